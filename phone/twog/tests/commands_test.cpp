// The GSM/EDGE commands against the simulated phone: per export its
// arguments, the commands the phone received in order, the answers, the
// outputs and the code; the checks before anything is sent; null handles;
// the answer parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "twog_methods.h"
#include "twog_test_support.h"

using twogtest::Reports;

namespace {

using duttest::Fmt;

std::string Values(const char* head, int count, const std::function<std::string(int)>& value) {
  std::string line = head;
  for (int i = 0; i < count; ++i) line += value(i) + (i + 1 < count ? "," : "\r");
  return line;
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> answers;
  std::function<std::string(CudDutInterface*)> call;  // "<code>|<outputs>"
  std::vector<std::string> sent;
  std::string result;
};

class CommandsTest : public twogtest::TwoGTest {
 protected:
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      phone_.ClearRules();
      for (const auto& [mnemonic, payload] : c.answers) phone_.On(mnemonic).Payload(payload);
      uddutStateTrackToggle(handle_, 1);
      phone_.ClearLog();
      Reports<0>::Clear();
      EXPECT_EQ(c.call(handle_), c.result);
      EXPECT_EQ(phone_.Received(), c.sent);
      EXPECT_EQ(Reports<0>::Count(), 0u) << (Reports<0>::Count() ? Reports<0>::Last().text : "");
    }
  }
};

const double kReals33[33] = {2.99, -2.99, 12.9, -12.9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                             13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

TEST_F(CommandsTest, FastCallAndRawCommands) {
  Run({
      {"program", {{"ETPM", "done"}},
       [](auto h) {
         char answer[32] = {};
         const int code = uddutSetFastCallProcessingProgram(h, 1, answer, sizeof answer);
         return Fmt("%d|%s", code, answer);
       },
       {"ETPM=1\r"}, "0|done"},
      {"connect, release and settings", {{"FCCM", ""}},
       [](auto h) {
         const int code = uddutSetConnectFastCall(h, nullptr, 0) + uddutSetReleaseFastCall(h, nullptr, 0) +
                          uddutSetFastCallSystemType(h, 2, nullptr, 0) + uddutSetFastCallBroadcastChannel(h, 600, nullptr, 0) +
                          uddutSetFastCallTrafficChannel(h, 700, nullptr, 0) + uddutSetFastCallTimeslot(h, 3, nullptr, 0) +
                          uddutSetFastCallLoopbackType(h, 1, nullptr, 0) + uddutSetFastCallPowerLevel(h, 5, nullptr, 0);
         return Fmt("%d", code);
       },
       {"FCCM=1\r", "FCCM=0\r", "FCCM=2,0,2\r", "FCCM=2,1,600\r", "FCCM=2,2,700\r", "FCCM=2,3,3\r", "FCCM=2,4,1\r",
        "FCCM=2,5,5\r"},
       "0"},
      {"fast call data", {{"FCCM", "1,2,600,0x2BC"}},
       [](auto h) {
         int data[5] = {-1, -1, -1, -1, -1};
         char text[8];
         const int code = uddutGetFastCallData(h, data, 5, text, sizeof text);
         return Fmt("%d|%d,%d,%d,%d,%d|%s", code, data[0], data[1], data[2], data[3], data[4], text);
       },
       {"FCCM\r"}, "0|1,2,600,700,0|1,2,600"},
      {"raw command", {{"ABCD", "x,y"}},
       [](auto h) {
         char answer[16] = {};
         const int code = uddutSendReceiveCommand(h, "ABCD=1\r", answer, sizeof answer);
         return Fmt("%d|%s", code, answer);
       },
       {"ABCD=1\r"}, "0|x,y"},
  });
}

TEST_F(CommandsTest, RadioSetUpAndTestModes) {
  Run({
      {"band and modulation", {{"MODE", ""}},
       [](auto h) { return Fmt("%d", uddutSetFrequencyBandAndModulationType(h, "gsm900", "gmsk") +
                                      uddutSetFrequencyBandAndModulationType(h, "Dcs", "8psk")); },
       {"MODE=0,0\r", "MODE=2,1\r"}, "0"},
      {"switched TX, RX, static bursts", {{"SWTX", ""}, {"SWRX", ""}, {"STTX", ""}},
       [](auto h) {
         return Fmt("%d", uddutSetSwitchedTx0(h, 60, -1, -1, -1) + uddutSetSwitchedTx0(h, 60, 5, 6, 7) +
                              uddutSetSwitchedTx1(h, 1, 2) + uddutSetSwitchedRx(h, 3, 4) + uddutSetStaticTX0(h, 1, 2, 3, 4) +
                              uddutSetStaticTX2(h, 1, 2, 3, 4, 5));
       },
       {"SWTX=0,60\r", "SWTX=0,60,5,6,7\r", "SWTX=1,1,2\r", "SWRX=3,4\r", "STTX=0,1,2,3,4\r", "STTX=2,1,2,3,4,5\r"}, "0"},
      {"ramp, resets, registers, AM scale", {{"RMPC", ""}, {"RERA", ""}, {"CERA", ""}, {"EPDC", ""}},
       [](auto h) {
         return Fmt("%d", uddutRampControl(h, 10, 20, 30) + uddutResetRadio(h) + uddutSetInternalResets(h, 3) +
                              uddutControlEDGETransceiver(h, 7, 9) + uddutSetAMScale(h, 11));
       },
       {"RMPC=0,10\r", "RMPC=1,20\r", "RMPC=2,30\r", "RERA\r", "RERA=1,3\r", "CERA=7,9\r", "EPDC=1,11\r"}, "0"},
      {"look-up tables", {{"EPDC", ""}},
       [](auto h) { return Fmt("%d", uddutDisableLUT(h, 2) + uddutEnableLUT(h, 0) + uddutEnableLUT(h, 1)); },
       {"EPDC=0,1\r", "EPDC=6,1\r", "EPDC=7,1\r", "EPDC=0,0\r", "EPDC=6,0\r", "EPDC=0,0\r", "EPDC=7,0\r"}, "0"},
  });
}

TEST_F(CommandsTest, CrystalVcoPllAndMeasurements) {
  Run({
      {"crystal", {{"CERA", "0x1F"}, {"LVCT", ""}, {"LVFT", ""}},
       [](auto h) {
         int fine = -1, coarse = -1;
         const int code = uddutSetXoFineTune(h, 500) + uddutGetXoFineTune(h, &fine) + uddutSetXoCoarseTune(h, 30) +
                          uddutGetXoCoarseTune(h, &coarse) + uddutStoreXoCoarseTuneToGDFS(h, 30) +
                          uddutStoreXOFineTuneToGDFS(h, 500) + uddutSetPLLBandwith(h, 4);
         return Fmt("%d|%d|%d", code, fine, coarse);
       },
       {"CERA=50,500\r", "CERA=50\r", "CERA=49,30\r", "CERA=49\r", "LVCT=1,30\r", "LVFT=1,500\r", "CERA=62,4\r"},
       "0|31|31"},
      {"VCO gain and difference", {{"LVCO", "123,4"}},
       [](auto h) {
         double gain = 0, negative = 0;
         int difference = 0, other = 0;
         const int code = uddutGetVcoGainAndDiff(h, 1, 2.57, &gain, &difference) +
                          uddutGetVcoGainAndDiff(h, 1, -1.27, &negative, &other);
         return Fmt("%d|%.1f|%d", code, gain, difference);
       },
       {"LVCO=8,1,25\r", "LVCO=8,1,-12\r"}, "0|12.3|4"},
      {"VCO calibration writes the PLL value", {{"LVCO", "281,36"}, {"GDWR", ""}},
       [](auto h) {
         double gain = 0;
         int fm = -1, pll = -1;
         const int code = uddutVcoInternalCalibration(h, 2, &gain, &fm, &pll);
         return Fmt("%d|%.1f|%d|%d", code, gain, fm, pll);
       },
       {"LVCO=6,2\r", "GDWR=0,955,0\r", "GDWR=0,956,0\r", "GDWR=0,957,0\r", "GDWR=0,958,0\r"}, "0|28.1|36|0"},
      {"FM gain and PLL bandwidth", {{"LVCO", ""}, {"GDWR", ""}},
       [](auto h) {
         return Fmt("%d", uddutCalculateAndStoreFmGainAllBandsToGDFS(h, 1, 2) + uddutCalculateAndStoreFmGainToGDFS(h, 3, 4) +
                              uddutStorePllBwToGDFS(h, 9) + uddutStoreSingleBandPllBwToGDFS(h, 8) +
                              uddutStorePllBwTo2ndFmPathGDFS(h, 7));
       },
       {"LVCO=7,1,2\r", "LVCO=7,3,4,1\r", "LVCO=9,9\r", "GDWR=0,955,9\r", "GDWR=0,956,9\r", "GDWR=0,957,9\r",
        "GDWR=0,958,9\r", "LVCO=9,8,1\r", "GDWR=0,955,7\r", "GDWR=0,956,7\r", "GDWR=0,957,7\r", "GDWR=0,958,7\r"},
       "0"},
      {"temperature and ADC", {{"TEMP", "31"}, {"ADCR", "0x200"}},
       [](auto h) {
         int temperature = -1;
         double adc = -1;
         const int code = uddutReadRadioTemp(h, &temperature) + uddutGetValueFromGeneralPurposeADC(h, 6, &adc);
         return Fmt("%d|%d|%.1f", code, temperature, adc);
       },
       {"TEMP=0,2\r", "ADCR=6,1\r"}, "0|31|512.0"},
  });
}

TEST_F(CommandsTest, TablesLocalAndFlash) {
  const std::vector<double> r165(165, 7.5);
  const std::vector<double> r32(32, -1.5);
  const std::vector<int> i32(32, 3), i12(12, 4), i5{1, 2, 3, 4, 5};
  Run({
      {"clear", {{"LPLT", ""}, {"LPRT", ""}, {"LPTX", ""}},
       [](auto h) { return Fmt("%d", uddutClearLocalTables(h, 3) + uddutClearLocalTables(h, 1)); },
       {"LPLT=0\r", "LPRT=0\r", "LPTX=0\r", "LPRT=0\r"}, "0"},
      {"predistortion coefficients, b before a", {{"LPLT", ""}},
       [&](auto h) {
         return Fmt("%d", uddutStoreAMCoefficientsToLocalTable(h, 1, 2, kReals33) +
                              uddutStorePMCoefficientsToGDFS(h, 4, r165.data()) +
                              uddutWriteAMandPMCoefficientsInLocalTableTOGDFS(h, 5, 2));
       },
       {"LPLT=4,0,2,1,2,-2,12,-12,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28\r",
        Values("LPLT=4,1,4,", 165, [](int) { return "7"; }), "LPLT=1,0,5\r", "LPLT=1,1,5\r"},
       "0"},
      {"power table", {{"LPTX", ""}},
       [&](auto h) {
         return Fmt("%d", uddutStorePOWTXValuesToLocalTable(h, r32.data(), 2, 3) + uddutCompletePOWTXTable(h, 2) +
                              uddutWritePOWTXValuesToGDFS(h, 2) + uddutStoreAMGainValuesToGDFS(h, r32.data(), 6));
       },
       {Values("LPTX=4,2,3,", 32, [](int) { return "-1"; }), "LPTX=9,2\r", "LPTX=1,2\r",
        Values("LPTX=1,6,0,", 32, [](int) { return "-1"; })},
       "0"},
      {"AM gain, offset and remap", {{"LMPT", ""}, {"LMAM", ""}, {"LPRT", ""}, {"LAMO", ""}},
       [&](auto h) {
         return Fmt("%d", uddutStoreAMGainMSToLocalTable(h, i5.data(), 1, 2, 3) + uddutWriteAMGainMSLocalTableToGDFS(h, 1) +
                              uddutStoreAMGainMSToGDFS(h, i12.data(), 7) + uddutStoreAMOffsetMSToLocalTable(h, i5.data(), 3, 4, 2) +
                              uddutWriteAMOffsetMSLocalTableToGDFS(h, 3) + uddutStoreAMRemapValuesToLocalTable(h, i5.data(), 8) +
                              uddutWriteAMRemapValuesInLocalTableToGDFS(h, 8) + uddutStoreAMOffsetValuesToGDFS(h, i32.data(), 9));
       },
       {"LMPT=4,1,2,1,2,3\r", "LMPT=1,1\r", Values("LMPT=1,7,0,", 12, [](int) { return "4"; }), "LMAM=4,3,4,1,2\r",
        "LMAM=1,3\r", "LPRT=4,8,1,2,3,4,5\r", "LPRT=1,8\r", Values("LAMO=4,9,0,", 32, [](int) { return "3"; }),
        "LAMO=9,9\r", "LAMO=1,9\r"},
       "0"},
      {"AM offset coupling", {{"LAMO", "10,20,30"}},
       [&](auto h) {
         int out[3] = {};
         const int code = uddutMeasAmOffsetAmGainCoupling(h, 2, 3, i5.data(), out);
         return Fmt("%d|%d,%d,%d", code, out[0], out[1], out[2]);
       },
       {"LAMO=10,2,1,2,3\r"}, "0|10,20,30"},
      {"gain scale references", {{"LAGR", ""}},
       [&](auto h) { return Fmt("%d", uddutStoreGainScaleReferenceValuesToGDFS(h, i5.data(), 4)); },
       {"LAGR=0\r", "LAGR=4,4,1,2,3,4,5\r", "LAGR=1,4\r"}, "0"},
      {"RSSI and RX gain", {{"LRSI", "-3,57"}, {"LRGC", ""}},
       [](auto h) {
         int offset = 0, value = 0;
         const int code = uddutResetLocalRSSIOffsetTable(h) + uddutMeasRSSIAndCalcOffsetStoreLocal(h, "mid", 40, &offset, &value) +
                          uddutStoreRSSIOffsetTableToGDFS(h) + uddutLearnRXGainControlParameters(h, "gdfstolocal", 0) +
                          uddutLearnRXGainControlParameters(h, "localtogdfs", 5);
         return Fmt("%d|%d|%d", code, offset, value);
       },
       {"LRSI=0\r", "LRSI=5,2,40\r", "LRSI=1\r", "LRGC=3\r", "LRGC=4,2,5\r", "LRGC=1\r"}, "0|-3|57"},
      {"table reads", {{"LPPZ", [] {
          std::string text = Values("", 32, [](int i) { return std::to_string(i); });
          text.pop_back();
          return text;
        }()},
        {"LVGA", "5,6"}},
       [](auto h) {
         int pz[32] = {}, vga[32];
         std::fill(std::begin(vga), std::end(vga), -1);
         const int code = uddutGetPZTableFromGDFS(h, pz) + uddutGetVGAGAINTableFromGDFS(h, vga);
         return Fmt("%d|%d,%d|%d,%d,%d", code, pz[0], pz[31], vga[0], vga[1], vga[31]);
       },
       {"LPPZ=3\r", "LVGA=3\r"}, "0|0,31|5,6,0"},
  });
}

// --- Checks before sending -----------------------------------------------------------------

TEST_F(CommandsTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  struct Check {
    const char* name;
    std::function<int(CudDutInterface*)> call;
    int code;
    std::string report;
    std::vector<std::string> sent;  // what went out before the check failed
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> bad(33, 1.0);
  bad[20] = 3e10;
  int i = 0;
  double d = 0;
  int values[300] = {};
  using twogtest::TwoGTest;
  const std::vector<Check> checks = {
      {"program", [](auto h) { return uddutSetFastCallProcessingProgram(h, 2, nullptr, 0); }, 200,
       Text("SetFastCallProcessingProgram", "Incorrect Fast Call Processing Program"), {}},
      {"system type", [](auto h) { return uddutSetFastCallSystemType(h, 4, nullptr, 0); }, 200,
       Text("SetFastCallSystemType", "Incorrect EDutSystemType"), {}},
      {"fast call data array", [](auto h) { return uddutGetFastCallData(h, nullptr, 1, nullptr, 0); }, 200,
       Text("GetFastCallData", "rgnData not initialized"), {}},
      {"band null", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, nullptr, "GMSK"); }, 200,
       Text("SetFrequencyBandAndModulationType", "szFrequencyBand not initialized"), {}},
      {"modulation null", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "DCS", nullptr); }, 200,
       Text("SetFrequencyBandAndModulationType", "szModulationType not initialized"), {}},
      {"modulation", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "DCS", "QPSK"); }, 200,
       Text("SetFrequencyBandAndModulationType", "Invalid Modulation Type.", ""), {}},
      {"band", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "GSM1800", "GMSK"); }, 200,
       Text("SetFrequencyBandAndModulationType", "Invalid frequency band.", ""), {}},
      {"switched TX mixture", [](auto h) { return uddutSetSwitchedTx0(h, 60, 5, -1, -1); }, 200,
       Text("SetSwitchedTx0",
            "Invalid number of input parameters. Use ( nChannel ) or ( nChannel, iPowTx, VgaGain, AmOffset ) ) "),
       {}},
      {"LUT selection after its first command", [](auto h) { return uddutDisableLUT(h, 3); }, 200,
       Text("DisableLUT", "Invalid Table selection. Use 0-2"), {"EPDC=0,1\r"}},
      {"tracking option", [](auto h) { return uddutStateTrackToggle(h, 3); }, 200,
       Text("StateTrackToggle", "Unavailable StateTracking Option in StateTrackToggle"), {}},
      {"coarse trim pointer", [](auto h) { return uddutGetXoCoarseTune(h, nullptr); }, 200,
       Text("GetXoCoarseTune", "pnXoCoarse not initialized"), {}},
      {"fine trim pointer", [](auto h) { return uddutGetXoFineTune(h, nullptr); }, 200,
       Text("GetXoFineTune", "pnXoFine not initialized"), {}},
      {"VCO gain pointer", [&](auto h) { return uddutGetVcoGainAndDiff(h, 0, 1.0, nullptr, &i); }, 200,
       Text("GetVcoGainAndDiff", "pdVcoGainMeas not initialized"), {}},
      {"VCO difference pointer", [&](auto h) { return uddutGetVcoGainAndDiff(h, 0, 1.0, &d, nullptr); }, 200,
       Text("GetVcoGainAndDiff", "piVcoGainDiff not initialized"), {}},
      {"VCO offset not finite", [&](auto h) { return uddutGetVcoGainAndDiff(h, 0, nan, &d, &i); }, 200,
       Text("GetVcoGainAndDiff", "Value does not fit a 32-bit integer"), {}},
      {"VCO calibration pointers", [&](auto h) { return uddutVcoInternalCalibration(h, 0, &d, &i, nullptr); }, 200,
       Text("VcoInternalCalibration", "piFmGainCal not initialized"), {}},
      {"temperature pointer", [](auto h) { return uddutReadRadioTemp(h, nullptr); }, 200,
       Text("ReadRadioTemp", "pnTemp not initialized"), {}},
      {"ADC pointer", [](auto h) { return uddutGetValueFromGeneralPurposeADC(h, 1, nullptr); }, 200,
       Text("GetValueFromGeneralPurposeADC", "pdFilteredADCValue not initialized"), {}},
      {"table selection", [](auto h) { return uddutClearLocalTables(h, 4); }, 200,
       Text("ClearLocalTables", "Invalid Table selection. Use 0-3", ""), {}},
      {"coefficient table selection", [](auto h) { return uddutWriteAMandPMCoefficientsInLocalTableTOGDFS(h, 1, 3); },
       200, Text("WriteAMandPMCoefficientsInLocalTableTOGDFS", "Invalid Table selection. Use 0-2", ""), {}},
      {"AGC setting", [&](auto h) { return uddutMeasRSSIAndCalcOffsetStoreLocal(h, "Max", 1, &i, &i); }, 200,
       Text("MeasRSSIAndCalcOffsetStoreLocal", "Invalid input settings, use: High, Mid, Low or Off ", ""), {}},
      {"RSSI value pointer", [&](auto h) { return uddutMeasRSSIAndCalcOffsetStoreLocal(h, "Mid", 1, &i, nullptr); }, 200,
       Text("MeasRSSIAndCalcOffsetStoreLocal", "piRSSIValue not initialized"), {}},
      {"copy direction", [](auto h) { return uddutLearnRXGainControlParameters(h, "LocalToGDFS", -1); }, 200,
       Text("LearnRXGainControlParameters", "Invalid input settings", ""), {}},
      {"coefficients null", [](auto h) { return uddutStoreAMCoefficientsToLocalTable(h, 0, 0, nullptr); }, 200,
       Text("StoreAMCoefficientsToLocalTable", "rgdAMAMCoefficients not initialized"), {}},
      {"a coefficient beyond 32 bits", [&](auto h) { return uddutStorePMCoefficientsToLocalTable(h, 0, 0, bad.data()); },
       200, Text("StorePMCoefficientsToLocalTable", "Value does not fit a 32-bit integer"), {}},
      {"AM gain MS count 0", [&](auto h) { return uddutStoreAMGainMSToLocalTable(h, values, 0, 0, 0); }, 200,
       Text("StoreAMGainMSToLocalTable", "Array length must be greater than 0."), {}},
      {"AM offset MS count below 1", [&](auto h) { return uddutStoreAMOffsetMSToLocalTable(h, values, 0, 0, -3); }, 200,
       Text("StoreAMOffsetMSToLocalTable", "Array length must be greater than 0."), {}},
      {"coupling count 0", [&](auto h) { return uddutMeasAmOffsetAmGainCoupling(h, 0, 0, values, values); }, 200,
       Text("MeasAmOffsetAmGainCoupling", "Array length must be greater than 0."), {}},
      {"coupling count above 256", [&](auto h) { return uddutMeasAmOffsetAmGainCoupling(h, 0, 257, values, values); }, 200,
       Text("MeasAmOffsetAmGainCoupling", "Array length must not be greater than 256."), {}},
      {"coupling output null", [&](auto h) { return uddutMeasAmOffsetAmGainCoupling(h, 0, 1, values, nullptr); }, 200,
       Text("MeasAmOffsetAmGainCoupling", "rgiAMOffsetmilliVolt not initialized"), {}},
      {"gain scale table null", [](auto h) { return uddutGetAMGainScaleTableFromGDFS(h, nullptr); }, 200,
       Text("GetAMGainScaleTableFromGDFS", "rgiAMGainScale not initialized"), {}},
      {"a command longer than its buffer", [](auto h) { return uddutSendReceiveCommand(h, std::string(1600, 'X').c_str(), nullptr, 0); },
       800, Text("SendReceiveCommand", "Error handling string data: StringCchPrintf failed"), {}},
      {"a value command longer than its buffer",
       [&](auto h) {
         static int big[256];
         std::fill(std::begin(big), std::end(big), -1000000000);
         return uddutMeasAmOffsetAmGainCoupling(h, 0, 256, big, values);
       },
       800, Text("MeasAmOffsetAmGainCoupling", "Error handling string data: StringCchPrintf failed"), {}},
  };
  phone_.On("EPDC").Payload("");
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    Reports<0>::Clear();
    phone_.ClearLog();
    EXPECT_EQ(c.call(handle_), c.code);
    ASSERT_EQ(Reports<0>::Count(), 1u);
    EXPECT_EQ(Reports<0>::Last().text, c.report);
    EXPECT_EQ(Reports<0>::Last().caption, "ERROR in driver handsettwog for device Zirovodur4-1 (Tarquel)");
    phone_.WaitReceived(c.sent.size(), 300);
    EXPECT_EQ(phone_.Received(), c.sent);
  }
}

TEST(NullHandles, EveryCommandExportGives100AndDoesNothing) {
  Reports<0>::Clear();
  const std::vector<std::pair<const char*, std::function<int()>>> exports = {
      {"uddutSetFastCallProcessingProgram", [] { return uddutSetFastCallProcessingProgram(nullptr, 0, nullptr, 0); }},
      {"uddutSetReleaseFastCall", [] { return uddutSetReleaseFastCall(nullptr, nullptr, 0); }},
      {"uddutSetConnectFastCall", [] { return uddutSetConnectFastCall(nullptr, nullptr, 0); }},
      {"uddutSetFastCallSystemType", [] { return uddutSetFastCallSystemType(nullptr, 0, nullptr, 0); }},
      {"uddutSetFastCallBroadcastChannel", [] { return uddutSetFastCallBroadcastChannel(nullptr, 0, nullptr, 0); }},
      {"uddutSetFastCallTrafficChannel", [] { return uddutSetFastCallTrafficChannel(nullptr, 0, nullptr, 0); }},
      {"uddutSetFastCallTimeslot", [] { return uddutSetFastCallTimeslot(nullptr, 0, nullptr, 0); }},
      {"uddutSetFastCallLoopbackType", [] { return uddutSetFastCallLoopbackType(nullptr, 0, nullptr, 0); }},
      {"uddutSetFastCallPowerLevel", [] { return uddutSetFastCallPowerLevel(nullptr, 0, nullptr, 0); }},
      {"uddutGetFastCallData", [] { return uddutGetFastCallData(nullptr, nullptr, 0, nullptr, 0); }},
      {"uddutSendReceiveCommand", [] { return uddutSendReceiveCommand(nullptr, nullptr, nullptr, 0); }},
      {"uddutSetFrequencyBandAndModulationType", [] { return uddutSetFrequencyBandAndModulationType(nullptr, nullptr, nullptr); }},
      {"uddutSetSwitchedTx0", [] { return uddutSetSwitchedTx0(nullptr, 0, 0, 0, 0); }},
      {"uddutSetSwitchedTx1", [] { return uddutSetSwitchedTx1(nullptr, 0, 0); }},
      {"uddutSetSwitchedRx", [] { return uddutSetSwitchedRx(nullptr, 0, 0); }},
      {"uddutSetStaticTX0", [] { return uddutSetStaticTX0(nullptr, 0, 0, 0, 0); }},
      {"uddutSetStaticTX2", [] { return uddutSetStaticTX2(nullptr, 0, 0, 0, 0, 0); }},
      {"uddutRampControl", [] { return uddutRampControl(nullptr, 0, 0, 0); }},
      {"uddutResetRadio", [] { return uddutResetRadio(nullptr); }},
      {"uddutSetInternalResets", [] { return uddutSetInternalResets(nullptr, 0); }},
      {"uddutControlEDGETransceiver", [] { return uddutControlEDGETransceiver(nullptr, 0, 0); }},
      {"uddutSetAMScale", [] { return uddutSetAMScale(nullptr, 0); }},
      {"uddutDisableLUT", [] { return uddutDisableLUT(nullptr, 0); }},
      {"uddutEnableLUT", [] { return uddutEnableLUT(nullptr, 0); }},
      {"uddutStateTrackToggle", [] { return uddutStateTrackToggle(nullptr, 0); }},
      {"uddutSetXoFineTune", [] { return uddutSetXoFineTune(nullptr, 0); }},
      {"uddutGetXoFineTune", [] { return uddutGetXoFineTune(nullptr, nullptr); }},
      {"uddutSetXoCoarseTune", [] { return uddutSetXoCoarseTune(nullptr, 0); }},
      {"uddutGetXoCoarseTune", [] { return uddutGetXoCoarseTune(nullptr, nullptr); }},
      {"uddutStoreXoCoarseTuneToGDFS", [] { return uddutStoreXoCoarseTuneToGDFS(nullptr, 0); }},
      {"uddutStoreXOFineTuneToGDFS", [] { return uddutStoreXOFineTuneToGDFS(nullptr, 0); }},
      {"uddutSetPLLBandwith", [] { return uddutSetPLLBandwith(nullptr, 0); }},
      {"uddutGetVcoGainAndDiff", [] { return uddutGetVcoGainAndDiff(nullptr, 0, 0.0, nullptr, nullptr); }},
      {"uddutVcoInternalCalibration", [] { return uddutVcoInternalCalibration(nullptr, 0, nullptr, nullptr, nullptr); }},
      {"uddutCalculateAndStoreFmGainAllBandsToGDFS", [] { return uddutCalculateAndStoreFmGainAllBandsToGDFS(nullptr, 0, 0); }},
      {"uddutCalculateAndStoreFmGainToGDFS", [] { return uddutCalculateAndStoreFmGainToGDFS(nullptr, 0, 0); }},
      {"uddutStorePllBwToGDFS", [] { return uddutStorePllBwToGDFS(nullptr, 0); }},
      {"uddutStoreSingleBandPllBwToGDFS", [] { return uddutStoreSingleBandPllBwToGDFS(nullptr, 0); }},
      {"uddutStorePllBwTo2ndFmPathGDFS", [] { return uddutStorePllBwTo2ndFmPathGDFS(nullptr, 0); }},
      {"uddutReadRadioTemp", [] { return uddutReadRadioTemp(nullptr, nullptr); }},
      {"uddutGetValueFromGeneralPurposeADC", [] { return uddutGetValueFromGeneralPurposeADC(nullptr, 0, nullptr); }},
      {"uddutClearLocalTables", [] { return uddutClearLocalTables(nullptr, 0); }},
      {"uddutStoreRSSIOffsetTableToGDFS", [] { return uddutStoreRSSIOffsetTableToGDFS(nullptr); }},
      {"uddutResetLocalRSSIOffsetTable", [] { return uddutResetLocalRSSIOffsetTable(nullptr); }},
      {"uddutMeasRSSIAndCalcOffsetStoreLocal", [] { return uddutMeasRSSIAndCalcOffsetStoreLocal(nullptr, nullptr, 0, nullptr, nullptr); }},
      {"uddutLearnRXGainControlParameters", [] { return uddutLearnRXGainControlParameters(nullptr, nullptr, 0); }},
      {"uddutStoreAMCoefficientsToLocalTable", [] { return uddutStoreAMCoefficientsToLocalTable(nullptr, 0, 0, nullptr); }},
      {"uddutStorePMCoefficientsToLocalTable", [] { return uddutStorePMCoefficientsToLocalTable(nullptr, 0, 0, nullptr); }},
      {"uddutWriteAMandPMCoefficientsInLocalTableTOGDFS", [] { return uddutWriteAMandPMCoefficientsInLocalTableTOGDFS(nullptr, 0, 0); }},
      {"uddutStoreAMCoefficientsToGDFS", [] { return uddutStoreAMCoefficientsToGDFS(nullptr, 0, nullptr); }},
      {"uddutStorePMCoefficientsToGDFS", [] { return uddutStorePMCoefficientsToGDFS(nullptr, 0, nullptr); }},
      {"uddutStorePOWTXValuesToLocalTable", [] { return uddutStorePOWTXValuesToLocalTable(nullptr, nullptr, 0, 0); }},
      {"uddutCompletePOWTXTable", [] { return uddutCompletePOWTXTable(nullptr, 0); }},
      {"uddutWritePOWTXValuesToGDFS", [] { return uddutWritePOWTXValuesToGDFS(nullptr, 0); }},
      {"uddutStoreAMGainValuesToGDFS", [] { return uddutStoreAMGainValuesToGDFS(nullptr, nullptr, 0); }},
      {"uddutStoreAMGainMSToLocalTable", [] { return uddutStoreAMGainMSToLocalTable(nullptr, nullptr, 0, 0, 0); }},
      {"uddutWriteAMGainMSLocalTableToGDFS", [] { return uddutWriteAMGainMSLocalTableToGDFS(nullptr, 0); }},
      {"uddutStoreAMGainMSToGDFS", [] { return uddutStoreAMGainMSToGDFS(nullptr, nullptr, 0); }},
      {"uddutStoreAMOffsetMSToLocalTable", [] { return uddutStoreAMOffsetMSToLocalTable(nullptr, nullptr, 0, 0, 0); }},
      {"uddutWriteAMOffsetMSLocalTableToGDFS", [] { return uddutWriteAMOffsetMSLocalTableToGDFS(nullptr, 0); }},
      {"uddutStoreAMRemapValuesToLocalTable", [] { return uddutStoreAMRemapValuesToLocalTable(nullptr, nullptr, 0); }},
      {"uddutWriteAMRemapValuesInLocalTableToGDFS", [] { return uddutWriteAMRemapValuesInLocalTableToGDFS(nullptr, 0); }},
      {"uddutStoreAMOffsetValuesToGDFS", [] { return uddutStoreAMOffsetValuesToGDFS(nullptr, nullptr, 0); }},
      {"uddutMeasAmOffsetAmGainCoupling", [] { return uddutMeasAmOffsetAmGainCoupling(nullptr, 0, 0, nullptr, nullptr); }},
      {"uddutStoreGainScaleReferenceValuesToGDFS", [] { return uddutStoreGainScaleReferenceValuesToGDFS(nullptr, nullptr, 0); }},
      {"uddutGetPZTableFromGDFS", [] { return uddutGetPZTableFromGDFS(nullptr, nullptr); }},
      {"uddutGetAMGainScaleTableFromGDFS", [] { return uddutGetAMGainScaleTableFromGDFS(nullptr, nullptr); }},
      {"uddutGetAMGainScaleInvTableFromGDFS", [] { return uddutGetAMGainScaleInvTableFromGDFS(nullptr, nullptr); }},
      {"uddutGetVGAGAINTableFromGDFS", [] { return uddutGetVGAGAINTableFromGDFS(nullptr, nullptr); }},  };
  EXPECT_EQ(exports.size(), 69u);
  for (const auto& [name, call] : exports) EXPECT_EQ(call(), 100) << name;
  uddutClose(nullptr);
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

// --- Answers ----------------------------------------------------------------------------------

TEST_F(CommandsTest, UnreadableAnswersAndFailedExchanges) {
  phone_.On("CERA").Payload("abc");
  int value = 7;
  EXPECT_EQ(uddutGetXoFineTune(handle_, &value), 200);
  EXPECT_EQ(value, 7) << "nothing written";
  ASSERT_EQ(Reports<0>::Count(), 2u) << "the parser reports, then the command";
  EXPECT_EQ(Reports<0>::Take()[0].text,
            "CudDutMethods::GetIntParametersFromString \nCudDutMethods::GetIntParametersFromString \nReading int value "
            "from string failed.");

  // A 256-value table in its long answer.
  phone_.ClearRules();
  std::string big;
  for (int i = 0; i < 256; ++i) big += std::to_string(1000 + i) + (i < 255 ? "," : "");
  phone_.On("LAGS").Payload(big);
  int table[256] = {};
  EXPECT_EQ(uddutGetAMGainScaleTableFromGDFS(handle_, table), 0);
  EXPECT_EQ(table[0], 1000);
  EXPECT_EQ(table[255], 1255);

  // A failed exchange passes the server's code on; a sequence stops at it.
  phone_.ClearRules();
  Reports<0>::Clear();
  phone_.ClearLog();
  phone_.On("RMPC").Payload("").Error("ERR");
  EXPECT_EQ(uddutRampControl(handle_, 1, 2, 3), 305);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"RMPC=0,1\r", "RMPC=1,2\r"}));
}

TEST_F(CommandsTest, FastCallDataIsCutToItsSizeAndTerminated) {
  phone_.On("FCCM").Payload("1,2,3,4");
  int data[2];
  char text[6];
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(uddutGetFastCallData(handle_, data, 2, text, 4), 0);
  EXPECT_STREQ(text, "1,2") << "at most size - 1 characters and a terminator";
  EXPECT_EQ(text[4], '#');
  EXPECT_EQ(data[1], 2);
}

TEST(TwoGParser, PiecesAreReadByTheirPrefix) {
  handsettwog::CudDutMethods methods;
  struct Case {
    const char* text;
    int max;
    int code;
    std::vector<int> values;
  };
  for (const Case& c : {Case{"0x1F,-12,010", 5, 0, {31, -12, 8, 99, 99}}, Case{"12,,13", 5, 0, {12, 13, 99, 99, 99}},
                        Case{"1,2,3", 2, 0, {1, 2, 99, 99, 99}}, Case{"", 5, 0, {99, 99, 99, 99, 99}},
                        Case{"4x,5", 5, 0, {4, 5, 99, 99, 99}}, Case{",,", 5, 200, {99, 99, 99, 99, 99}},
                        Case{"1,q", 5, 200, {1, 99, 99, 99, 99}}}) {
    SCOPED_TRACE(c.text);
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    int values[5] = {99, 99, 99, 99, 99};
    EXPECT_EQ(methods.GetIntParametersFromString(text.data(), values, c.max), c.code);
    EXPECT_EQ(std::vector<int>(values, values + 5), c.values);
  }
  int one;
  EXPECT_EQ(methods.GetIntParametersFromString(nullptr, &one, 1), 200);
  char text[] = "1";
  EXPECT_EQ(methods.GetIntParametersFromString(text, nullptr, 1), 200);
}

}  // namespace
