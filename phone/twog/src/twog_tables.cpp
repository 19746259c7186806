// The GSM/EDGE table commands: local tables, GDFS writes and reads.
#include <strings.h>

#include <string>
#include <vector>

#include "handsettwog.h"
#include "twog_commands.h"

namespace handsettwog {

namespace {

constexpr int kBadArgument = 200;

}  // namespace

int ClearLocalTables(CudDutMethods& m, int table) {
  const char* method = "ClearLocalTables";
  switch (table) {
    case 0: return m.Exchange(method, "LPLT=0\r");
    case 1: return m.Exchange(method, "LPRT=0\r");
    case 2: return m.Exchange(method, "LPTX=0\r");
    case 3: return Sequence(m, method, {"LPLT=0\r", "LPRT=0\r", "LPTX=0\r"});
    default: return m.Fail(method, kBadArgument, "Invalid Table selection. Use 0-3", "");
  }
}

int WriteAMandPMCoefficients(CudDutMethods& m, int a, int table) {
  const char* method = "WriteAMandPMCoefficientsInLocalTableTOGDFS";
  const std::string am = "LPLT=1,0," + std::to_string(a) + "\r";
  const std::string pm = "LPLT=1,1," + std::to_string(a) + "\r";
  switch (table) {
    case 0: return m.Exchange(method, am);
    case 1: return m.Exchange(method, pm);
    case 2: return Sequence(m, method, {am, pm});
    default: return m.Fail(method, kBadArgument, "Invalid Table selection. Use 0-2", "");
  }
}

int MeasRSSIAndCalcOffsetStoreLocal(CudDutMethods& m, const char* setting, int a, int* offset, int* value) {
  const char* method = "MeasRSSIAndCalcOffsetStoreLocal";
  if (!setting) return m.Fail(method, kBadArgument, "szAGCSetting not initialized");
  if (!offset) return m.Fail(method, kBadArgument, "piRSSIOffset not initialized");
  if (!value) return m.Fail(method, kBadArgument, "piRSSIValue not initialized");
  int code = -1;
  if (strcasecmp(setting, "High") == 0) code = 3;
  if (strcasecmp(setting, "Mid") == 0) code = 2;
  if (strcasecmp(setting, "Low") == 0) code = 1;
  if (strcasecmp(setting, "Off") == 0) code = 0;
  if (code < 0) return m.Fail(method, kBadArgument, "Invalid input settings, use: High, Mid, Low or Off ", "");
  std::string command;
  if (!m.Build(command, method, "LRSI=5,%d,%d\r", code, a)) return 800;
  int values[2] = {};
  if (int result = m.Read(method, command, values, 2)) return result;
  *offset = values[0];
  *value = values[1];
  return 0;
}

int LearnRXGainControlParameters(CudDutMethods& m, const char* direction, int a) {
  const char* method = "LearnRXGainControlParameters";
  if (!direction) return m.Fail(method, kBadArgument, "szCopyDirection not initialized");
  if (strcasecmp(direction, "GDFSToLocal") == 0) return m.Exchange(method, "LRGC=3\r");
  if (strcasecmp(direction, "LocalToGDFS") == 0 && a != -1)
    return Sequence(m, method, {"LRGC=4,2," + std::to_string(a) + "\r", "LRGC=1\r"});
  return m.Fail(method, kBadArgument, "Invalid input settings", "");
}

int StoreReals(CudDutMethods& m, const char* method, const double* values, const char* nullText,
               const std::string& head, int count) {
  if (!values) return m.Fail(method, kBadArgument, nullText);
  return m.SendReals(method, head, values, count);
}

int StoreInts(CudDutMethods& m, const char* method, const int* values, const char* nullText, const std::string& head,
              int count) {
  if (!values) return m.Fail(method, kBadArgument, nullText);
  if (count < 1) return m.Fail(method, kBadArgument, "Array length must be greater than 0.");
  return m.SendValues(method, head, values, count);
}

int StoreAMOffsetValuesToGDFS(CudDutMethods& m, const int* values, int a) {
  const char* method = "StoreAMOffsetValuesToGDFS";
  const std::string n = std::to_string(a);
  if (int code = StoreInts(m, method, values, "rgiAMOffset not initialized", "LAMO=4," + n + ",0,",
                           HANDSETTWOG_AM_OFFSET_VALUES))
    return code;
  return Sequence(m, method, {"LAMO=9," + n + "\r", "LAMO=1," + n + "\r"});
}

int MeasAmOffsetAmGainCoupling(CudDutMethods& m, int a, int count, const int* points, int* offsets) {
  const char* method = "MeasAmOffsetAmGainCoupling";
  if (!points) return m.Fail(method, kBadArgument, "rgiAMGainCalibPoint not initialized");
  if (!offsets) return m.Fail(method, kBadArgument, "rgiAMOffsetmilliVolt not initialized");
  if (count < 1) return m.Fail(method, kBadArgument, "Array length must be greater than 0.");
  if (count > HANDSETTWOG_COUPLING_POINTS)
    return m.Fail(method, kBadArgument, "Array length must not be greater than 256.");
  std::string command = "LAMO=10," + std::to_string(a) + ",";
  for (int i = 0; i < count; ++i) command += std::to_string(points[i]) + (i + 1 < count ? "," : "\r");
  if (command.size() >= CudDutMethods::kCommandRoom)
    return m.Fail(method, 800, "Error handling string data: StringCchPrintf failed");
  std::vector<int> table(HANDSETTWOG_COUPLING_POINTS, 0);
  if (int code = m.Read(method, command, table.data(), count)) return code;
  for (int i = 0; i < count; ++i) offsets[i] = table[static_cast<size_t>(i)];
  return 0;
}

int StoreGainScaleReferenceValuesToGDFS(CudDutMethods& m, const int* values, int a) {
  const char* method = "StoreGainScaleReferenceValuesToGDFS";
  if (!values) return m.Fail(method, kBadArgument, "rgiPZReferenceAMGainValue not initialized");
  const std::string n = std::to_string(a);
  if (int code = m.Exchange(method, "LAGR=0\r")) return code;
  if (int code = m.SendValues(method, "LAGR=4," + n + ",", values, HANDSETTWOG_GAIN_SCALE_REFERENCES)) return code;
  return m.Exchange(method, "LAGR=1," + n + "\r");
}

int ReadTable(CudDutMethods& m, const char* method, const char* command, int* table, const char* nullText, int size,
              int answerRoom) {
  if (!table) return m.Fail(method, kBadArgument, nullText);
  std::vector<int> read(static_cast<size_t>(size), 0);
  if (int code = m.Read(method, command, read.data(), size, answerRoom)) return code;
  for (int i = 0; i < size; ++i) table[i] = read[static_cast<size_t>(i)];
  return 0;
}

}  // namespace handsettwog
