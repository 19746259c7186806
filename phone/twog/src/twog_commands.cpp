// The GSM/EDGE commands: fast call, radio set-up and test modes, crystal,
// VCO and PLL, measurements (handsettwog.h).
#include <strings.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "twog_commands.h"

namespace handsettwog {

namespace {

constexpr int kBadArgument = 200;

}  // namespace

// --- Fast call -----------------------------------------------------------------------------

int SetFastCallProcessingProgram(CudDutMethods& m, int program, char* answer, int size) {
  const char* method = "SetFastCallProcessingProgram";
  if (program != 0 && program != 1) return m.Fail(method, kBadArgument, "Incorrect Fast Call Processing Program");
  if (m.Tracker().Tracking()) m.Tracker().Clear();
  std::string command;
  if (!m.Build(command, method, "ETPM=%i\r", program)) return 800;
  return m.Exchange(method, command, answer, size);
}

int SetFastCall(CudDutMethods& m, const char* method, const char* command, char* answer, int size) {
  return m.Exchange(method, command, answer, size);
}

int SetFastCallSystemType(CudDutMethods& m, int type, char* answer, int size) {
  const char* method = "SetFastCallSystemType";
  if (type < 0 || type > 3) return m.Fail(method, kBadArgument, "Incorrect EDutSystemType");
  if (m.Tracker().AlreadySent(CStateTracker::kSystemType, type)) return 0;
  std::string command;
  if (!m.Build(command, method, "FCCM=2,0,%i\r", type)) return 800;
  if (int code = m.Exchange(method, command, answer, size)) return code;
  m.Tracker().Record(CStateTracker::kSystemType, type);
  m.Tracker().Forget(CStateTracker::kPower);
  m.Tracker().Forget(CStateTracker::kChannel);
  return 0;
}

int SetFastCallValue(CudDutMethods& m, const char* method, int item, int value, const char* key, char* answer,
                     int size) {
  if (key && m.Tracker().AlreadySent(key, value)) return 0;
  std::string command;
  if (!m.Build(command, method, "FCCM=2,%d,%i\r", item, value)) return 800;
  if (int code = m.Exchange(method, command, answer, size)) return code;
  if (key) m.Tracker().Record(key, value);
  return 0;
}

int GetFastCallData(CudDutMethods& m, int* data, int count, char* text, int size) {
  const char* method = "GetFastCallData";
  if (!data) return m.Fail(method, kBadArgument, "rgnData not initialized");
  std::string payload;
  std::vector<int> values(static_cast<size_t>(count > 0 ? count : 0), 0);
  if (int code = m.Read(method, "FCCM\r", values.data(), count > 0 ? count : 0, CudDutMethods::kAnswerRoom, &payload))
    return code;
  if (text && size > 0) dutskeleton::CopyCut(text, static_cast<size_t>(size) - 1, payload.c_str());
  for (int i = 0; i < count; ++i) data[i] = values[static_cast<size_t>(i)];
  return 0;
}

// --- Radio set-up and test modes --------------------------------------------------------------

int SetFrequencyBandAndModulationType(CudDutMethods& m, const char* band, const char* modulation) {
  const char* method = "SetFrequencyBandAndModulationType";
  if (!band) return m.Fail(method, kBadArgument, "szFrequencyBand not initialized");
  if (!modulation) return m.Fail(method, kBadArgument, "szModulationType not initialized");
  int modulationCode = -1;
  if (strcasecmp(modulation, "GMSK") == 0) modulationCode = 0;
  if (strcasecmp(modulation, "8PSK") == 0) modulationCode = 1;
  if (modulationCode < 0) return m.Fail(method, kBadArgument, "Invalid Modulation Type.", "");
  int bandCode = -1;
  if (strcasecmp(band, "GSM900") == 0) bandCode = 0;
  if (strcasecmp(band, "DCS") == 0) bandCode = 2;
  if (strcasecmp(band, "PCS") == 0) bandCode = 1;
  if (strcasecmp(band, "GSM850") == 0) bandCode = 3;
  if (bandCode < 0) return m.Fail(method, kBadArgument, "Invalid frequency band.", "");
  if (m.Tracker().AlreadySent(CStateTracker::kBand, bandCode) &&
      m.Tracker().AlreadySent(CStateTracker::kModulation, modulationCode))
    return 0;
  std::string command;
  if (!m.Build(command, method, "MODE=%d,%d\r", bandCode, modulationCode)) return 800;
  if (int code = m.Exchange(method, command)) return code;
  m.Tracker().Record(CStateTracker::kBand, bandCode);
  m.Tracker().Record(CStateTracker::kModulation, modulationCode);
  return 0;
}

int SetSwitchedTx0(CudDutMethods& m, int channel, int powTx, int vgaGain, int amOffset) {
  const char* method = "SetSwitchedTx0";
  const int unset = (powTx == -1) + (vgaGain == -1) + (amOffset == -1);
  std::string command;
  if (unset == 3) {
    if (!m.Build(command, method, "SWTX=0,%d\r", channel)) return 800;
  } else if (unset == 0) {
    if (!m.Build(command, method, "SWTX=0,%d,%d,%d,%d\r", channel, powTx, vgaGain, amOffset)) return 800;
  } else {
    return m.Fail(method, kBadArgument,
                  "Invalid number of input parameters. Use ( nChannel ) or ( nChannel, iPowTx, VgaGain, AmOffset ) ) ");
  }
  return m.Exchange(method, command);
}

int Sequence(CudDutMethods& m, const char* method, std::initializer_list<std::string> commands) {
  for (const std::string& command : commands)
    if (int code = m.Exchange(method, command)) return code;
  return 0;
}

int SwitchLUT(CudDutMethods& m, const char* method, int table, bool enable) {
  const char* state = enable ? "0" : "1";
  if (int code = m.Exchange(method, std::string("EPDC=0,") + state + "\r")) return code;
  switch (table) {
    case 0: return m.Exchange(method, std::string("EPDC=6,") + state + "\r");
    case 1: return m.Exchange(method, std::string("EPDC=7,") + state + "\r");
    case 2: return Sequence(m, method, {std::string("EPDC=6,") + state + "\r", std::string("EPDC=7,") + state + "\r"});
    default: return m.Fail(method, kBadArgument, "Invalid Table selection. Use 0-2");
  }
}

int StateTrackToggle(CudDutMethods& m, int option) {
  switch (option) {
    case 0: m.Tracker().SetTracking(false); return 0;
    case 1: m.Tracker().Clear(); m.Tracker().SetTracking(true); return 0;
    case 2: m.Tracker().Clear(); return 0;
    default:
      return m.Fail("StateTrackToggle", kBadArgument, "Unavailable StateTracking Option in StateTrackToggle");
  }
}

// --- Crystal oscillator, VCO and PLL -----------------------------------------------------------

int GetSingle(CudDutMethods& m, const char* method, const char* command, int* value, const char* nullText) {
  if (!value) return m.Fail(method, kBadArgument, nullText);
  int read = 0;
  if (int code = m.Read(method, command, &read, 1)) return code;
  *value = read;
  return 0;
}

int GetVcoGainAndDiff(CudDutMethods& m, int a, double offset, double* gain, int* difference) {
  const char* method = "GetVcoGainAndDiff";
  if (!gain) return m.Fail(method, kBadArgument, "pdVcoGainMeas not initialized");
  if (!difference) return m.Fail(method, kBadArgument, "piVcoGainDiff not initialized");
  const double tenths = std::trunc(offset * 10.0);
  if (!std::isfinite(tenths) || tenths < INT_MIN || tenths > INT_MAX)
    return m.Fail(method, kBadArgument, "Value does not fit a 32-bit integer");
  std::string command;
  if (!m.Build(command, method, "LVCO=8,%d,%d\r", a, static_cast<int>(tenths))) return 800;
  int values[2] = {};
  if (int code = m.Read(method, command, values, 2)) return code;
  *gain = values[0] / 10.0;
  *difference = values[1];
  return 0;
}

int StorePllBw(CudDutMethods& m, const char* method, int value) {
  for (int id = 955; id <= 958; ++id) {
    std::string command;
    if (!m.Build(command, method, "GDWR=0,%d,%d\r", id, value)) return 800;
    if (int code = m.Exchange(method, command)) return code;
  }
  return 0;
}

int VcoInternalCalibration(CudDutMethods& m, int a, double* gain, int* fmGain, int* pllValue) {
  const char* method = "VcoInternalCalibration";
  if (!gain) return m.Fail(method, kBadArgument, "pdVcoGainMeas not initialized");
  if (!fmGain || !pllValue) return m.Fail(method, kBadArgument, "piFmGainCal not initialized");
  std::string command;
  if (!m.Build(command, method, "LVCO=6,%d\r", a)) return 800;
  int values[3] = {};
  if (int code = m.Read(method, command, values, 3)) return code;
  *gain = values[0] / 10.0;
  *fmGain = values[1];
  *pllValue = values[2];
  return StorePllBw(m, method, values[2]);
}

// --- Measurements --------------------------------------------------------------------------------

int GetValueFromGeneralPurposeADC(CudDutMethods& m, int channel, double* value) {
  const char* method = "GetValueFromGeneralPurposeADC";
  if (!value) return m.Fail(method, kBadArgument, "pdFilteredADCValue not initialized");
  std::string command;
  if (!m.Build(command, method, "ADCR=%d,1\r", channel)) return 800;
  int read = 0;
  if (int code = m.Read(method, command, &read, 1)) return code;
  *value = read;
  return 0;
}

}  // namespace handsettwog
