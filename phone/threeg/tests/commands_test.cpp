// The WCDMA commands against the simulated phone: per export its arguments,
// the commands the phone received in order, the answers, the outputs and the
// code; the checks before anything is sent; refusals; null handles; the
// parsers and the nearest-integer rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "threeg_methods.h"
#include "threeg_test_support.h"

using threegtest::Reports;

namespace {

using duttest::Fmt;

// Builds an expected command: List("TTWR=3", {1, 2}) gives "TTWR=3,1,2\r". The head carries no
// trailing comma, since each value brings its own in front.
std::string List(const char* head, const std::vector<int>& values) {
  std::string line = head;
  for (int v : values) line += "," + std::to_string(v);
  return line + "\r";
}

// Consecutive values make a swapped or shifted entry visible: Range(87, -40) runs from -40 to 46,
// so each position holds a different number.
std::vector<int> Range(int count, int from = 0) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(from + i);
  return values;
}

// The counterpart of List for payloads: commas only between the values and no CR, so {1, 2} gives
// "1,2" and no values give an empty text.
std::string Join(const std::vector<int>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text;
}

// One row of a table-driven test. answers sets the payload for each mnemonic, and sent must match
// the whole log in content and order. A row usually makes several calls and adds up their codes,
// so one failing call with a positive code spoils the expected 0.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> answers;
  std::function<std::string(CudDutInterface*)> call;  // "<code>|<outputs>"
  std::vector<std::string> sent;
  std::string result;
};

// Holds the runner for the cases that succeed. Tests of failures use the fixture's phone and
// handle directly, because Run insists that nothing was reported.
class CommandsTest : public threegtest::ThreeGTest {
 protected:
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Rules from the case before would otherwise still answer, and a case that forgot its own
      // rule could pass by accident.
      phone_.ClearRules();
      for (const auto& [mnemonic, payload] : c.answers) phone_.On(mnemonic).Payload(payload);
      // The log is emptied just before the call, so that the comparison below sees this case's
      // commands and no others.
      phone_.ClearLog();
      Reports<0>::Clear();
      // The call has to come before the next two checks, since it fills both the phone's log and
      // the report list they look at.
      EXPECT_EQ(c.call(handle_), c.result);
      EXPECT_EQ(phone_.Received(), c.sent);
      // The last report is added to the message only when there is one, so Last is never asked for
      // an entry of an empty list.
      EXPECT_EQ(Reports<0>::Count(), 0u) << (Reports<0>::Count() ? Reports<0>::Last().text : "");
    }
  }
};

TEST_F(CommandsTest, LinkSystemAndRFControl) {
  Run({
      {"baud rate with an answer text", {{"BAUD", "ok"}},
       [](auto h) {
         // The expected commands show the translation: port 5 is sent as 0, and ports 1 and 6 as
         // 1. The rates 600, 115200 and 1843200 go out as the indexes 0, 10 and 14, which places
         // the lowest and the highest of them on either side of an ordinary one.
         char answer[16] = {};
         const int code = uddutSetBaudrate(h, 5, 115200, answer, sizeof answer) +
                          uddutSetBaudrate(h, 1, 600, answer, sizeof answer) +
                          uddutSetBaudrate(h, 6, 1843200, answer, sizeof answer);
         return Fmt("%d|%s", code, answer);
       },
       {"BAUD=0,10\r", "BAUD=1,0\r", "BAUD=1,14\r"}, "0|ok"},
      {"system type, control switch, channel, reset", {{"MODE", ""}, {"SCSW", ""}, {"WTXC", ""}, {"WRST", ""}},
       [](auto h) {
         // System type 1 is sent as 4, so the argument is translated and not passed through. The
         // channel command keeps two empty fields after the number, and the reset has no fields
         // and no equals sign.
         return Fmt("%d", uddutSetSystemType(h, 1) + uddutSetSystemControlSwitch(h, 2, 3) + uddutSetChannel(h, 9612) +
                              uddutResetWCDMARadio(h));
       },
       {"MODE=4\r", "SCSW=2,3\r", "WTXC=9612,,\r", "WRST\r"}, "0"},
      {"RF registers", {{"WRFC", "0x1F"}},
       [](auto h) {
         // Starts at -1, so the 31 can only come from the answer "0x1F". The same mnemonic serves
         // the bit write with three fields, the register write with two and the read with one, and
         // the rule answers all of them.
         int value = -1;
         const int code = uddutSetRFRegisterControlBit(h, 1, 2, 3) + uddutSetRFRegisterControl(h, 4, 5) +
                          uddutGetRFRegisterControl(h, 6, &value);
         return Fmt("%d|%d", code, value);
       },
       {"WRFC=1,2,3\r", "WRFC=4,5\r", "WRFC=6\r"}, "0|31"},
      {"RF path in any case", {{"RDIV", ""}},
       [](auto h) {
         // Each name is spelled in a different case and still finds its number: default is 0, main
         // is 1 and diversity is 2.
         return Fmt("%d", uddutSetRFPath(h, "default") + uddutSetRFPath(h, "mAiN") + uddutSetRFPath(h, "DIVERSITY"));
       },
       {"RDIV=0\r", "RDIV=1\r", "RDIV=2\r"}, "0"},
      {"temperature as a real", {{"TEMP", "23.5"}},
       [](auto h) {
         // The answer "23.5" must keep its fraction, which an integer read would cut to 23.
         double t = 0;
         const int code = uddutGetTemperature(h, &t);
         return Fmt("%d|%.2f", code, t);
       },
       {"TEMP=0,2\r"}, "0|23.50"},
  });
}

TEST_F(CommandsTest, Transmitter) {
  // 87 values from -40 to 46, so negative entries and zero are sent as well.
  const std::vector<int> table = Range(87, -40);
  // The two tables have ranges that do not overlap, 100 to 141 and 200 to 241, so a value that
  // lands in the wrong table shows at once.
  std::vector<int> apc1 = Range(42, 100), apc2 = Range(42, 200);
  Run({
      {"gain, switch, table entry", {{"TXGA", ""}, {"TXSW", ""}, {"TTWR", ""}},
       [](auto h) {
         return Fmt("%d", uddutSetTxGainControl(h, 1, 2, 3, 4) + uddutSetTxSwitch(h, 1, 0) + uddutSetTxTable(h, 9, 10, 11));
       },
       {"TXGA=1,2,3,4\r", "TXSW=1,0\r", "TTWR=9,10,11\r"}, "0"},
      {"whole TX table", {{"TTWR", ""}}, [&](auto h) { return Fmt("%d", uddutSetTxTableAll(h, 3, table.data())); },
       {List("TTWR=3", table)}, "0"},
      {"TX table read into the caller's array", {{"TTRO", "5,0x10,-7"}},
       [](auto h) {
         // Filled with -1 to tell untouched entries from those read. The answer has three values,
         // of which 0x10 is 16, and the fourth entry must still be -1 afterwards.
         int values[HANDSETTHREEG_ARRAY_ROOM];
         std::fill(std::begin(values), std::end(values), -1);
         const int code = uddutGetTxTable(h, 2, values);
         return Fmt("%d|%d,%d,%d,%d", code, values[0], values[1], values[2], values[3]);
       },
       {"TTRO=0,2\r"}, "0|5,16,-7,-1"},
      {"power sense, PA switch points, APC slope", {{"PSRE", "812"}, {"LPSP", "3,4"}, {"APCS", "17"}},
       [](auto h) {
         // Three reads with different shapes: one value for an argument, a list without an
         // argument, and again one value. Each has its own mnemonic and payload, so mixed-up
         // answers would show in the result.
         int sense = 0, slope = 0, points[HANDSETTHREEG_ARRAY_ROOM] = {};
         const int code = uddutGetPowerSense(h, 1, &sense) + uddutGetPaSwitchPoints(h, points) + uddutGetAPCSlope(h, 5, &slope);
         return Fmt("%d|%d|%d,%d|%d", code, sense, points[0], points[1], slope);
       },
       {"PSRE=1\r", "LPSP\r", "APCS=5\r"}, "0|812|3,4|17"},
      {"APC slope tables written, table 1 first", {{"APCS", ""}},
       [&](auto h) { return Fmt("%d", uddutSetAPCSlopeTables(h, apc1.data(), apc2.data())); },
       {[&] {
         // The write sends both tables in one command, 84 values after the two leading fields,
         // with 100 to 141 ahead of 200 to 241.
         std::vector<int> both = apc1;
         both.insert(both.end(), apc2.begin(), apc2.end());
         return List("APCS=3,0", both);
       }()},
       "0"},
      {"APC slope tables read and halved", {{"APCS", [&] {
                                               // The answer has the same layout as the write, with
                                               // both tables in one list and no marker between
                                               // them, so the reader has to find the border by
                                               // halving.
                                               std::vector<int> both = apc1;
                                               both.insert(both.end(), apc2.begin(), apc2.end());
                                               return Join(both);
                                             }()}},
       [](auto h) {
         // 84 values give a count of 42, the size of one half and not of the whole answer. The
         // first and last entry of each table pin the border: t1 ends at 141 and t2 starts at 200.
         int t1[42] = {}, t2[42] = {}, count = 0;
         const int code = uddutGetAPCSlopeTables(h, t1, t2, &count);
         return Fmt("%d|%d|%d,%d|%d,%d", code, count, t1[0], t1[41], t2[0], t2[41]);
       },
       {"APCS=0,0\r"}, "0|42|100,141|200,241"},
      {"temperature offsets to the nearest degree", {{"TNAO", "3,4"}},
       [](auto h) {
         // The temperature goes out as a whole number with halves rounded up: 24.5 plus 0.5 is 25,
         // and -1.5 plus 0.5 is -1, not -2.
         int adc = 0, apc = 0;
         const int code = uddutGetTxADCandAPCTempOffsets(h, 24.5, &adc, &apc) +
                          uddutGetTxADCandAPCTempOffsets(h, -1.5, &adc, &apc);
         return Fmt("%d|%d,%d", code, adc, apc);
       },
       {"TNAO=25\r", "TNAO=-1\r"}, "0|3,4"},
      {"static PIA and calibrated power, halves up", {{"PIAS", ""}, {"TXPC", ""}},
       [](auto h) {
         // The power is sent in tenths: 12.25 gives 122.5 and so 123, while -1.26 gives -12.6 and
         // so -13. The PIA command leaves its first, fifth and sixth fields empty, which puts the
         // five arguments in fields two to four and seven and eight.
         return Fmt("%d", uddutSetTxStaticPIAParameters(h, 1, 2, 3, 4, 5) + uddutSetTxCalibratedPower(h, 12.25) +
                              uddutSetTxCalibratedPower(h, -1.26));
       },
       {"PIAS=,1,2,3,,,4,5\r", "TXPC=123\r", "TXPC=-13\r"}, "0"},
      {"HSDPA and enhanced uplink configuration", {{"TX3C", ""}, {"TX3T", ""}, {"TX3R", ""}},
       [](auto h) {
         return Fmt("%d", uddutSetTX3Config(h, 1, 2, 3, 4, 5, 6, 7) + uddutSetTX3Test(h, 1, 2, 3, 4) + uddutSetTX3RunMode(h, 5));
       },
       {"TX3C=1,2,3,4,5,6,7\r", "TX3T=1,2,3,4\r", "TX3R=5\r"}, "0"},
  });
}

// The first field tells the tables apart: 0 for the APC offsets, 1 for the ADC offsets, 4 for the
// dB factors, and 5 or 6 for the delta gains of switch points 1 and 2. Shorter lists are filled
// with zeros, but a longer one is not cut.
TEST_F(CommandsTest, FrequencyOffsetsAndDeltaGainsAreFilledUpToThirteen) {
  // Three values need ten zeros to reach thirteen. Fourteen are one more than that, and all of
  // them must be sent.
  const std::vector<int> three = {5, -6, 7}, fourteen = Range(14, 1);
  // Times 10000 these are 300, -300 and 0.5. The last is the edge case, as the half goes up to 1
  // and would be 0 if the fraction were simply cut.
  const double gains[] = {0.03, -0.03, 0.00005};
  Run({
      {"three APC offsets", {{"TXAO", ""}},
       [&](auto h) { return Fmt("%d", uddutSetTxAPCFreqOffset(h, three.data(), 3)); },
       {"TXAO=0,5,-6,7,0,0,0,0,0,0,0,0,0,0\r"}, "0"},
      {"no ADC offsets", {{"TXAO", ""}}, [&](auto h) { return Fmt("%d", uddutSetTxADCFreqOffset(h, nullptr, 0)); },
       {"TXAO=1,0,0,0,0,0,0,0,0,0,0,0,0,0\r"}, "0"},
      {"fourteen factors all sent", {{"TXAO", ""}},
       [&](auto h) { return Fmt("%d", uddutStoreTxAPCdBChFactor(h, fourteen.data(), 14)); },
       {List("TXAO=4", fourteen)}, "0"},
      {"delta gains times 10000", {{"TXAO", ""}},
       [&](auto h) {
         // The same array is passed twice with different counts. The second call has a count of 1,
         // so only 300 is taken from it and the two other gains must not appear in the command.
         return Fmt("%d", uddutStoreTxDeltaGainSwPoint(h, gains, 3, 1) + uddutStoreTxDeltaGainSwPoint(h, gains, 1, 2));
       },
       {"TXAO=5,300,-300,1,0,0,0,0,0,0,0,0,0,0\r", "TXAO=6,300,0,0,0,0,0,0,0,0,0,0,0,0\r"}, "0"},
  });
}

TEST_F(CommandsTest, PowerAmplifierControl) {
  // The two sequences are sent interleaved, as 1,-1,2,-2,3,-3. Opposite signs make it plain which
  // array each value came from. The pointers go out in their own order.
  const int first[] = {1, 2, 3}, second[] = {-1, -2, -3}, pointers[] = {10, 20};
  Run({
      {"configuration", {{"PIAC", ""}},
       [&](auto h) {
         // Both parameter calls use the same leading 4, one with five values and the other with
         // three. The sequences are told apart by 3 and 2 in that place.
         return Fmt("%d", uddutSetPIAConfParametersAll(h, 1, 2, 3, 4, 5) + uddutSetPIAConfParameters(h, 6, 7, 8) +
                              uddutSetPIAConfTPCSequence(h, first, second, 3) +
                              uddutSetPIAConfPointerSequence(h, pointers, 2));
       },
       {"PIAC=4,1,2,3,4,5\r", "PIAC=4,6,7,8\r", "PIAC=3,1,-1,2,-2,3,-3\r", "PIAC=2,10,20\r"}, "0"},
      {"runs", {{"PIAR", "900,901"}},
       [](auto h) {
         // Zeroed first, so the third slot shows that only two values were read. The rule gives
         // "900,901" to every PIAR command, but only the open-loop pattern call has an array to
         // put them in.
         int slots[HANDSETTHREEG_ARRAY_ROOM] = {};
         // The leading field counts the kinds of run from 0 to 5. The open-loop power is sent in
         // tenths with halves up: -10.05 is -100.5, which becomes -100.
         const int code = uddutSetPIARunOpenLoopProcess(h, 1, 2) + uddutSetPIARunTPC(h, 3, 4) + uddutSetPIARunTFC(h, 5, 6) +
                          uddutSetPIARunOpenLoopPattern(h, slots, 7) + uddutSetPIARunNormal(h, 8) +
                          uddutSetPIAPowerOpenLoop(h, -10.05, 9);
         return Fmt("%d|%d,%d,%d", code, slots[0], slots[1], slots[2]);
       },
       {"PIAR=0,1,2\r", "PIAR=1,3,4\r", "PIAR=2,5,6\r", "PIAR=3,7\r", "PIAR=4,8\r", "PIAR=5,-100,9\r"}, "0|900,901,0"},
      {"parameters", {{"PIAP", "44"}},
       [](auto h) {
         // With two fields the command writes and with one it reads, so a single mnemonic covers
         // both calls, and the 44 must come from the read.
         int value = 0;
         const int code = uddutSetPIAParameters(h, 1, 2) + uddutGetPIAParameters(h, 3, &value);
         return Fmt("%d|%d", code, value);
       },
       {"PIAP=1,2\r", "PIAP=3\r"}, "0|44"},
  });
}

TEST_F(CommandsTest, ReceiverRssiAndAgc) {
  const int three[] = {4, 5, 6};
  Run({
      {"continuous mode, RSSI table", {{"WRXC", ""}, {"RTCL", ""}, {"RTRO", "-10.5,0x20,3"}, {"RTWR", ""}},
       [](auto h) {
         // "0x20" among decimal values checks that the real parser takes hexadecimal pieces too
         // and gives 32.00. The count comes from the answer, here 3. The written value is sent in
         // tenths with halves up: -60.25 is -602.5, so -602.
         double table[HANDSETTHREEG_ARRAY_ROOM] = {};
         int count = 0;
         const int code = uddutSetRxContinuousMode(h, 1) + uddutSetRxRSSITableClear(h) + uddutGetRSSITable(h, table, &count) +
                          uddutSetRSSITable(h, 4, -60.25);
         return Fmt("%d|%d|%.2f,%.2f,%.2f", code, count, table[0], table[1], table[2]);
       },
       {"WRXC=1\r", "RTCL\r", "RTRO=0\r", "RTWR=4,-602\r"}, "0|3|-10.50,32.00,3.00"},
      {"calibrate, interpolate, power", {{"RTCA", "1.5,2.5,3.5"}, {"RTIN", "1,2,-3.7"}, {"RXPW", "-70.1,-71.2"}},
       [](auto h) {
         // r starts at 9 because the power answer has just two values, and the missing third must
         // come back as 0.0 instead of keeping the 9.
         double x = 0, y = 0, z = 0, p = 0, q = 0, r = 9;
         int whole = 0;
         // The level is sent in hundredths: -60.255 gives -6025.5, which goes up to -6025. The
         // third interpolated value is returned as an integer, so -3.7 ends as -3.
         const int code = uddutGetRxTableCalibrate(h, -60.255, 1, &x, &y, &z) + uddutSetRxTableInterpolate(h, &p, &q, &whole);
         // A statement of its own, so that it runs after the interpolation. Both fill p and q, and
         // the result expects the values of this later call, -70.1 and -71.2.
         const int more = uddutGetRxPower(h, 2, &p, &q, &r);
         return Fmt("%d|%.1f,%.1f,%.1f|%d|%.1f,%.1f,%.1f", code + more, x, y, z, whole, p, q, r);
       },
       {"RTCA=-6025,1\r", "RTIN\r", "RXPW=2\r"}, "0|1.5,2.5,3.5|-3|-70.1,-71.2,0.0"},
      {"frequency compensation filled up to twelve", {{"RSFC", ""}, {"WCMP", ""}},
       [&](auto h) {
         // The first 4 in the long command is the command's own field and the second is the first
         // array value. Nine zeros fill the three values up to twelve. The same mnemonic with a
         // single field is the plain call.
         return Fmt("%d", uddutSetRSSIFreqCompWrite(h, three, 3) + uddutSetRSSIFreqComp(h, 2) + uddutSetCompensation(h, 1));
       },
       {"RSFC=4,4,5,6,0,0,0,0,0,0,0,0,0\r", "RSFC=2\r", "WCMP=1\r"}, "0"},
      {"AGC", {{"AGCE", ""}, {"AGCP", "12"}},
       [](auto h) {
         // The maximum alone is sent through the command of the algorithm settings, with the other
         // three fields left empty. AGCP writes with two or three fields and reads with one, which
         // gives the 12.
         int value = 0;
         const int code = uddutSetAGCAlgorithmEN(h, 1, 2, 3, 4) + uddutSetAGCMax(h, 5) + uddutSetAGCParameters(h, 6, 7) +
                          uddutSetAGCParametersDynamic(h, 8, 9, 10) + uddutGetAGCParameters(h, 11, &value);
         return Fmt("%d|%d", code, value);
       },
       {"AGCE=1,2,3,4\r", "AGCE=,,5,\r", "AGCP=6,7\r", "AGCP=8,9,10\r", "AGCP=11\r"}, "0|12"},
      {"digital gain and RSCP", {{"RXDC", ""}, {"RXDG", "3,-4"}, {"WRME", "-80,-81,-82"}},
       [](auto h) {
         // RXDG with two fields sets the gains, and without any it reads them back. The five
         // results come from two answers with different signs and sizes, so an exchanged output
         // pointer would show.
         int x = 0, y = 0, a = 0, b = 0, c = 0;
         const int code = uddutSetRxDigitalDCComp(h, 1, 2, 3, 4, 5) + uddutSetRxDigitalGain(h, 6, 7) +
                          uddutGetRxDigitalGain(h, &x, &y) + uddutGetCPICHRSCP(h, &a, &b, &c);
         return Fmt("%d|%d,%d|%d,%d,%d", code, x, y, a, b, c);
       },
       {"RXDC=1,2,3,4,5\r", "RXDG=6,7\r", "RXDG\r", "WRME\r"}, "0|3,-4|-80,-81,-82"},
      {"reference channel", {{"RMCC", ""}, {"RMCA", ""}},
       [](auto h) {
         // The rates 12.2, 64, 144 and 384 are sent as 0, 1, 2 and 3. The last argument of the
         // activation is not part of the command: the 99 of the first call appears nowhere.
         // Deactivation is the same mnemonic with a single 0.
         return Fmt("%d", uddutSetRMCCtrl(h, 1, 2) + uddutSetRMCActivate(h, 1, 12.2, 2, 3, 99) +
                              uddutSetRMCActivate(h, 1, 64, 2, 3, 0) + uddutSetRMCActivate(h, 1, 144, 2, 3, 0) +
                              uddutSetRMCActivate(h, 1, 384, 2, 3, 0) + uddutSetRMCDeactivate(h));
       },
       {"RMCC=1,2\r", "RMCA=1,0,2,3\r", "RMCA=1,1,2,3\r", "RMCA=1,2,2,3\r", "RMCA=1,3,2,3\r", "RMCA=0\r"}, "0"},
  });
}

TEST_F(CommandsTest, ParameterSetsGdfsAndCrystal) {
  // These two follow the address fields of the partial write, so the command ends in "7,8".
  const int values[] = {7, 8};
  Run({
      {"downloads and uploads",
       {{"WADL", ""}, {"WAUL", ""}, {"AKDL", ""}, {"AKUL", ""}, {"TGDL", ""}, {"TGUL", ""}, {"GDWP", ""}},
       [&](auto h) {
         // Each pair of calls checks the short and the long form of a transfer: WADL alone moves
         // everything, while two arguments become two fields. The table transfers without an
         // argument have no equals sign at all.
         return Fmt("%d", uddutSetRxTxParamFromGDFSAll(h) + uddutSetRxTxParamFromGDFS(h, 1, 2) + uddutSetRxTxParamToGDFS1(h, 3) +
                              uddutSetRxTxParamToGDFS(h, 4, 5) + uddutSetAkTableDownload(h) + uddutSetAkTableUpload(h) +
                              uddutSetGainTableDownload(h, 6) + uddutSetGainTableUpload(h, 7) +
                              uddutSetWriteToGDPartial(h, 100, 2, values, 2));
       },
       {"WADL\r", "WADL=1,2\r", "WAUL=3\r", "WAUL=4,5\r", "AKDL\r", "AKUL\r", "TGDL=6\r", "TGUL=7\r", "GDWP=0,100,2,7,8\r"},
       "0"},
      {"GDFS item cut toward zero", {{"GDRE", "-3.9,1"}},
       [](auto h) {
         // The item is returned as an integer, so "-3.9" becomes -3 and not -4. The second value
         // of the answer is not used.
         int value = 0;
         const int code = uddutGetGlobalDataFlashStorageRead(h, 0, 935, &value);
         return Fmt("%d|%d", code, value);
       },
       {"GDRE=0,0,935\r"}, "0|-3"},
      {"crystal", {{"CERA", "0x1F"}, {"LVCT", "33"}, {"GDWR", ""}},
       [](auto h) {
         // The fine trim is addressed with 50 and the coarse trim with 36, and a second field
         // turns the read into a write. Both reads get the same "0x1F", hence 31 twice, while the
         // stored trim has its own mnemonic and gives 33.
         int fine = 0, coarse = 0, stored = 0;
         // The two fine trim stores fit 2046 minus twice the value, sent as two bytes with the low
         // one first. For 1000 that is 46, or 0x2e and 0x0; for 0 it is 2046, which is 0x7fe and
         // goes out as 0xfe and 0x7.
         const int code = uddutSetXoFineTune(h, 500) + uddutGetXoFineTune(h, &fine) + uddutSetXoCoarseTune(h, 30) +
                          uddutGetXoCoarseTune(h, &coarse) + uddutStoreXoCoarseTuneToGDFS(h, 30) +
                          uddutGetXoCoarseTuneFromGDFS(h, &stored) + uddutStoreXOFineTuneToGDFS(h, 1000) +
                          uddutStoreXOFineTuneToGDFS(h, 0);
         return Fmt("%d|%d,%d,%d", code, fine, coarse, stored);
       },
       {"CERA=50,500\r", "CERA=50\r", "CERA=36,30\r", "CERA=36\r", "LVCT=1,30\r", "LVCT=3\r", "GDWR=0,1080,0x2e,0x0\r",
        "GDWR=0,1080,0xfe,0x7\r"},
       "0|31,31,33"},
  });
}

TEST_F(CommandsTest, TxTableAsRealsIsScaledByItem935ForTable9) {
  // The values run from 32 to 121. Entry 86, the last one scaled, is 118, and entry 87, the first
  // one left alone, is 119.
  const std::string table = Join(Range(90, 32));  // 90 values: only the first 87 are scaled
  // first, last and beyond are the expected entries 0, 86 and 87, which are both ends of the
  // scaled part and its neighbour.
  struct Scaling {
    int table;
    const char* item;
    std::vector<std::string> sent;
    double first, last, beyond;
  };
  // With the item at 1 the factor is 1/32, so 32 becomes 1.0; with 0 it is 1/16 and gives 2.0.
  // Table 3 keeps its raw values, and its list of commands has no item read.
  const std::vector<Scaling> cases = {
      {9, "1", {"TTRO=0,9\r", "GDRE=0,935\r"}, 1.0, 118.0 / 32, 119.0},
      {9, "0", {"TTRO=0,9\r", "GDRE=0,935\r"}, 2.0, 118.0 / 16, 119.0},
      {3, "1", {"TTRO=0,3\r"}, 32.0, 118.0, 119.0},
  };
  for (const Scaling& c : cases) {
    SCOPED_TRACE(c.table);
    phone_.ClearRules();
    phone_.ClearLog();
    phone_.On("TTRO").Payload(table);
    // Set for table 3 as well, although it is not needed there. If the item were read for that
    // table, the scaled values and the extra command would both give it away.
    phone_.On("GDRE").Payload(c.item);
    double values[HANDSETTHREEG_ARRAY_ROOM] = {};
    EXPECT_EQ(uddutGetTxTableDouble(handle_, c.table, values), 0);
    EXPECT_DOUBLE_EQ(values[0], c.first);
    EXPECT_DOUBLE_EQ(values[86], c.last);
    // Guards the upper bound of the scaling loop: one step too far would turn 119 into a fraction.
    EXPECT_DOUBLE_EQ(values[87], c.beyond);
    EXPECT_EQ(phone_.Received(), c.sent);
  }
  // A failing item read leaves the table unscaled.
  phone_.ClearRules();
  phone_.On("TTRO").Payload(table);
  phone_.On("GDRE").Error("ERR");
  double values[HANDSETTHREEG_ARRAY_ROOM] = {};
  // The code of the failing second command is passed on, even though the table itself was read
  // without trouble.
  EXPECT_EQ(uddutGetTxTableDouble(handle_, 9, values), 305);
  // The first read has already written to the caller's array by then, so a caller that gets an
  // error still finds raw values in it.
  EXPECT_DOUBLE_EQ(values[0], 32.0);
}

TEST_F(CommandsTest, TxTableInGdFormatIsTheBlockAfterItsLineCutAtOk) {
  // The raw answer has two lines. The first is taken off by the line read and thrown away, and the
  // second is the block with its closing ", OK" and line end.
  phone_.OnLine("TTRO=4").Raw("TTRO: GD table\r\n0x01 0x02 0x03, OK\r\n");
  char text[256] = {};
  // Goes in as the room of the buffer and comes back as the length of the text.
  int length = sizeof text;
  EXPECT_EQ(uddutGetTxTableGDFormat(handle_, text, &length), 0);
  EXPECT_STREQ(text, "0x01 0x02 0x03");
  // Three groups of four characters and two spaces make 14. The length has to agree with the cut
  // text, without the ", OK" and the line end behind it.
  EXPECT_EQ(length, 14);
}

TEST_F(CommandsTest, RefusalsGiveOne) {
  // code is what the call must give for this error text: 1 where the command counts it as a
  // refusal, and 305 where the link's own code is passed through.
  struct Refusal {
    const char* name;
    const char* mnemonic;
    const char* text;
    std::function<int(CudDutInterface*)> call;
    int code;
  };
  const int values[] = {1};
  const double reals[] = {1.0};
  // The rows cover the three settings of the refusal rule. The control switch accepts both texts,
  // the TXAO commands only the out-of-range one, and the gain command none, so the same text gives
  // 1 for one command and 305 for another.
  const std::vector<Refusal> cases = {
      {"switch out of range", "SCSW", "ParameterOutOfRange", [](auto h) { return uddutSetSystemControlSwitch(h, 9, 9); }, 1},
      {"switch not valid", "SCSW", "NotValidParameter", [](auto h) { return uddutSetSystemControlSwitch(h, 9, 9); }, 1},
      {"switch other error", "SCSW", "ERR", [](auto h) { return uddutSetSystemControlSwitch(h, 9, 9); }, 305},
      {"APC offsets", "TXAO", "ParameterOutOfRange", [&](auto h) { return uddutSetTxAPCFreqOffset(h, values, 1); }, 1},
      {"ADC offsets", "TXAO", "ParameterOutOfRange", [&](auto h) { return uddutSetTxADCFreqOffset(h, values, 1); }, 1},
      {"dB per channel", "TXAO", "ParameterOutOfRange", [&](auto h) { return uddutStoreTxAPCdBChFactor(h, values, 1); }, 1},
      {"delta gain", "TXAO", "ParameterOutOfRange", [&](auto h) { return uddutStoreTxDeltaGainSwPoint(h, reals, 1, 2); }, 1},
      {"TXAO not valid is no refusal", "TXAO", "NotValidParameter", [&](auto h) { return uddutSetTxAPCFreqOffset(h, values, 1); }, 305},
      {"another command is never a refusal", "TXGA", "ParameterOutOfRange", [](auto h) { return uddutSetTxGainControl(h, 1, 2, 3, 4); }, 305},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.ClearRules();
    // Only the error text differs between the rows of one command, so the change of code can come
    // from nothing else.
    phone_.On(c.mnemonic).Error(c.text);
    Reports<0>::Clear();
    // Calls that end in 1 and calls that end in 305 go through the same checks, since turning the
    // code into 1 does not skip the report.
    EXPECT_EQ(c.call(handle_), c.code);
    EXPECT_EQ(Reports<0>::Count(), 1u) << "a refusal is reported like any failure";
  }
}

// --- Checks before sending -----------------------------------------------------------------

TEST_F(CommandsTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  // report is the full expected message. The code is not part of the row, because every check here
  // gives 200.
  struct Check {
    const char* name;
    std::function<int(CudDutInterface*)> call;
    std::string report;
  };
  // NaN cannot be caught by comparing with limits, so it needs rows of its own beside the values
  // that are merely too large.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Outside the 32-bit range even without a scale factor, so it serves the unscaled temperature as
  // well as the tenths and hundredths.
  const double huge = 3e10;
  int i = 0, i2 = 0;
  double d = 0, d2 = 0;
  // Large enough for any of the calls below, so that a missing check shows as a wrong code and not
  // as a write past the array.
  int values[HANDSETTHREEG_ARRAY_ROOM] = {};
  char answer[16];
  // The message names the method, which is not always the export: the variants ending in 2 report
  // under the name without it. Where several pointers are passed, just one is null, and the text
  // must name that one. Rows with an empty last argument to Text expect a report without a
  // function name.
  const std::vector<Check> checks = {
      {"com port", [&](auto h) { return uddutSetBaudrate(h, 2, 115200, answer, 16); }, Text("SetBaudrate", "Invalid com port.", "")},
      {"baud rate", [&](auto h) { return uddutSetBaudrate(h, 0, 100000, nullptr, 0); }, Text("SetBaudrate", "Invalid baud rate.", "")},
      {"RF path empty", [](auto h) { return uddutSetRFPath(h, ""); },
       Text("SetRFPath", "Invalid RF path name should be Main or Diversity.", "")},
      {"RF path null", [](auto h) { return uddutSetRFPath(h, nullptr); },
       Text("SetRFPath", "Invalid RF path name should be Main or Diversity.", "")},
      {"reference channel rate", [](auto h) { return uddutSetRMCActivate(h, 1, 100, 2, 3, 0); },
       Text("SetRMCActivate", "Not a valid reference measurement channel.", "")},
      {"reference channel rate not finite", [&](auto h) { return uddutSetRMCActivate(h, 1, nan, 2, 3, 0); },
       Text("SetRMCActivate", "Not a valid reference measurement channel.", "")},
      {"pointer sequence empty", [&](auto h) { return uddutSetPIAConfPointerSequence(h, values, 0); },
       Text("SetPIAConfPointerSequence", "Array length must be greater than 0.", "")},
      {"frequency compensation empty", [&](auto h) { return uddutSetRSSIFreqCompWrite(h, values, -1); },
       Text("SetRSSIFreqCompWrite", "Array length must be greater than 0.", "")},
      {"switch point", [&](auto h) { return uddutStoreTxDeltaGainSwPoint(h, &d, 1, 3); },
       Text("StoreTxDeltaGainSwPoint", "Invalid indata on iSwitchPointNr.", "")},
      {"mode text in the wrong case", [](auto h) { return uddutSetTxContinuousMode(h, 9750, "eul_case1", 1, 2, 3, 4); },
       Text("SetTxContinuousMode", "Invalid modulation type.", "")},
      {"mode text unknown", [](auto h) { return uddutSetTxContinuousModePosition2(h, 9750, "QPSK", 1, 2, 3, 4); },
       Text("SetTxContinuousModePosition", "Invalid modulation type.", "")},
      {"mode text null", [](auto h) { return uddutSetTxContinuousMode2(h, 9750, nullptr, 1, 2, 3, 4, 5, 6, 7); },
       Text("SetTxContinuousMode", "Invalid modulation type.", "")},
      {"calibrated power not finite", [&](auto h) { return uddutSetTxCalibratedPower(h, nan); },
       Text("SetTxCalibratedPower", "Value does not fit a 32-bit integer")},
      {"RSSI value beyond 32 bits", [&](auto h) { return uddutSetRSSITable(h, 1, huge); },
       Text("SetRSSITable", "Value does not fit a 32-bit integer")},
      {"level beyond 32 bits", [&](auto h) { return uddutGetRxTableCalibrate(h, huge, 1, &d, &d, &d); },
       Text("GetRxTableCalibrate", "Value does not fit a 32-bit integer")},
      {"open-loop power not finite", [&](auto h) { return uddutSetPIAPowerOpenLoop(h, -nan, 1); },
       Text("SetPIAPowerOpenLoop", "Value does not fit a 32-bit integer")},
      {"temperature beyond 32 bits", [&](auto h) { return uddutGetTxADCandAPCTempOffsets(h, -huge, &i, &i2); },
       Text("GetTxADCandAPCTempOffsets", "Value does not fit a 32-bit integer")},
      {"delta gain beyond 32 bits", [&](auto h) {
         // The first gain fits, as 0.1 becomes 1000, and the second does not, as 1e6 becomes 1e10.
         // The call must fail as a whole, so all the gains have to be converted before the command
         // is sent.
         const double g[] = {0.1, 1e6};
         return uddutStoreTxDeltaGainSwPoint(h, g, 2, 1);
       }, Text("StoreTxDeltaGainSwPoint", "Value does not fit a 32-bit integer")},
      {"coarse trim pointer", [](auto h) { return uddutGetXoCoarseTune(h, nullptr); }, Text("GetXoCoarseTune", "pnXoCoarse not initialized")},
      {"stored coarse trim pointer", [](auto h) { return uddutGetXoCoarseTuneFromGDFS(h, nullptr); },
       Text("GetXoCoarseTuneFromGDFS", "piXoCoarse not initialized")},
      {"fine trim pointer", [](auto h) { return uddutGetXoFineTune(h, nullptr); }, Text("GetXoFineTune", "pnXoFine not initialized")},
      {"power sense pointer", [](auto h) { return uddutGetPowerSense(h, 1, nullptr); }, Text("GetPowerSense", "pnValue not initialized")},
      {"temperature pointer", [](auto h) { return uddutGetTemperature(h, nullptr); }, Text("GetTemperature", "pdTemperature not initialized")},
      {"TX table pointer", [](auto h) { return uddutGetTxTable(h, 1, nullptr); }, Text("GetTxTable", "pnValues not initialized")},
      {"TX table of reals pointer", [](auto h) { return uddutGetTxTableDouble(h, 9, nullptr); }, Text("GetTxTableDouble", "pdValues not initialized")},
      {"whole TX table null", [](auto h) { return uddutSetTxTableAll(h, 1, nullptr); }, Text("SetTxTableAll", "pnValues not initialized")},
      {"GD format length", [&](auto h) { return uddutGetTxTableGDFormat(h, answer, nullptr); }, Text("GetTxTableGDFormat", "pnLength not initialized")},
      {"APC slope count", [&](auto h) { return uddutGetAPCSlopeTables(h, values, values, nullptr); }, Text("GetAPCSlopeTables", "pnCount not initialized")},
      {"APC slope table 2 written", [&](auto h) { return uddutSetAPCSlopeTables(h, values, nullptr); }, Text("SetAPCSlopeTables", "pnTable2 not initialized")},
      {"temperature offsets pointer", [&](auto h) { return uddutGetTxADCandAPCTempOffsets(h, 25, &i, nullptr); },
       Text("GetTxADCandAPCTempOffsets", "pnApc not initialized")},
      {"open-loop pattern pointer", [](auto h) { return uddutSetPIARunOpenLoopPattern(h, nullptr, 1); },
       Text("SetPIARunOpenLoopPattern", "pnValues not initialized")},
      {"PA switch points pointer", [](auto h) { return uddutGetPaSwitchPoints(h, nullptr); }, Text("GetPaSwitchPoints", "pnValues not initialized")},
      {"RSSI table count", [&](auto h) { return uddutGetRSSITable(h, &d, nullptr); }, Text("GetRSSITable", "pnCount not initialized")},
      {"calibrate pointer", [&](auto h) { return uddutGetRxTableCalibrate(h, -60, 1, &d, nullptr, &d2); },
       Text("GetRxTableCalibrate", "pdY not initialized")},
      {"interpolate pointer", [&](auto h) { return uddutSetRxTableInterpolate(h, &d, &d2, nullptr); }, Text("SetRxTableInterpolate", "pnZ not initialized")},
      {"RX power pointer", [&](auto h) { return uddutGetRxPower(h, 1, nullptr, &d, &d2); }, Text("GetRxPower", "pdX not initialized")},
      {"digital gain pointer", [&](auto h) { return uddutGetRxDigitalGain(h, &i, nullptr); }, Text("GetRxDigitalGain", "pnY not initialized")},
      {"RSCP pointer", [&](auto h) { return uddutGetCPICHRSCP(h, &i, &i2, nullptr); }, Text("GetCPICHRSCP", "pnZ not initialized")},
      {"GDFS item pointer", [](auto h) { return uddutGetGlobalDataFlashStorageRead(h, 0, 1, nullptr); },
       Text("GetGlobalDataFlashStorageRead", "pnValue not initialized")},
      {"TPC sequence null", [&](auto h) { return uddutSetPIAConfTPCSequence(h, values, nullptr, 2); },
       Text("SetPIAConfTPCSequence", "pnSequence2 not initialized")},
      {"offsets null with a count", [](auto h) { return uddutSetTxAPCFreqOffset(h, nullptr, 2); },
       Text("SetTxAPCFreqOffset", "pnValues not initialized")},
      {"raw exchange command", [&](auto h) { return uddutSendReceive(h, nullptr, answer, &i); },
       Text("SendReceive", "szCommand not initialized")},
  };
  // Reports and the log are cleared for each row, so a report or command left by one check cannot
  // be counted for the next.
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    Reports<0>::Clear();
    phone_.ClearLog();
    EXPECT_EQ(c.call(handle_), 200);
    // Stops the test when there is not exactly one report, because the lines below read the last
    // one.
    ASSERT_EQ(Reports<0>::Count(), 1u);
    EXPECT_EQ(Reports<0>::Last().text, c.report);
    EXPECT_EQ(Reports<0>::Last().caption, "ERROR in driver handsetthreeg for device Zirovodur4-1 (Tarquel)");
    // The point of the test: a bad argument is found before the phone hears anything, so its state
    // cannot have changed.
    EXPECT_TRUE(phone_.Received().empty());
  }
}

// --- Answers ----------------------------------------------------------------------------------

TEST_F(CommandsTest, ApcSlopeReadsOfAWrongCountLeaveBothTablesUntouched) {
  // 83 is odd and cannot be halved. 86 is even but more than the 84 that two tables of 42 can
  // hold. 500 is the most values the array read takes from an answer.
  for (int count : {83, 86, 500}) {
    SCOPED_TRACE(count);
    phone_.ClearRules();
    phone_.On("APCS").Payload(Join(Range(count)));
    Reports<0>::Clear();
    // The count starts at -1 and the tables are filled with -9, values the answer does not
    // contain, so any write shows. The tables have just the 42 entries each that a correct answer
    // needs.
    int t1[42], t2[42], n = -1;
    std::fill(std::begin(t1), std::end(t1), -9);
    std::fill(std::begin(t2), std::end(t2), -9);
    EXPECT_EQ(uddutGetAPCSlopeTables(handle_, t1, t2, &n), 200);
    EXPECT_EQ(t1[0], -9);
    EXPECT_EQ(t2[41], -9);
    // The count is left alone as well, so a caller must look at the code before using it.
    EXPECT_EQ(n, -1);
    ASSERT_EQ(Reports<0>::Count(), 1u);
    EXPECT_EQ(Reports<0>::Last().text,
              Text("GetAPCSlopeTables", "Invalid number of parameters read from APCSlopeTable."));
  }
  // Fewer than 84: halves of what came.
  phone_.ClearRules();
  // An even number below 84 is accepted. Four values give two per table: 1 and 2 go to the first,
  // 3 and 4 to the second.
  phone_.On("APCS").Payload("1,2,3,4");
  int t1[42] = {}, t2[42] = {}, n = 0;
  EXPECT_EQ(uddutGetAPCSlopeTables(handle_, t1, t2, &n), 0);
  // The count is again that of one table, so it tells the caller how many entries of each array
  // are filled.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(t1[1], 2);
  EXPECT_EQ(t2[0], 3);
}

TEST_F(CommandsTest, UnreadableAndMissingAnswerValues) {
  // result joins the code and the outputs as text, and reports is the number of error reports, 1
  // for a failure and 0 for success.
  struct Answer {
    const char* name;
    const char* mnemonic;
    const char* payload;
    std::function<std::string(CudDutInterface*)> call;
    std::string result;
    size_t reports;
  };
  // The outputs start at 7 to separate two outcomes. An unreadable value gives 200 and leaves the
  // 7, while a missing one counts as success and is set to 0. The flash storage item is the
  // exception: an empty answer there is a failure and leaves the 7 too.
  const std::vector<Answer> cases = {
      {"unreadable integer", "PSRE", "abc", [](auto h) { int v = 7; const int code = uddutGetPowerSense(h, 1, &v); return Fmt("%d|%d", code, v); }, "200|7", 1},
      {"unreadable real", "TEMP", "x1", [](auto h) { double v = 7; const int code = uddutGetTemperature(h, &v); return Fmt("%d|%.0f", code, v); }, "200|7", 1},
      {"missing values are 0", "RXDG", "5", [](auto h) { int x = 7, y = 7; const int code = uddutGetRxDigitalGain(h, &x, &y); return Fmt("%d|%d,%d", code, x, y); }, "0|5,0", 0},
      {"an empty item", "GDRE", "", [](auto h) { int v = 7; const int code = uddutGetGlobalDataFlashStorageRead(h, 0, 1, &v); return Fmt("%d|%d", code, v); }, "200|7", 1},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.ClearRules();
    phone_.On(c.mnemonic).Payload(c.payload);
    Reports<0>::Clear();
    EXPECT_EQ(c.call(handle_), c.result);
    EXPECT_EQ(Reports<0>::Count(), c.reports);
  }
  // The loop compares only codes, outputs and the number of reports. The empty item is run once
  // more to check its message, which differs from that of an unreadable value.
  phone_.ClearRules();
  phone_.On("GDRE").Payload("");
  Reports<0>::Clear();
  int v = 0;
  uddutGetGlobalDataFlashStorageRead(handle_, 0, 1, &v);
  // Makes sure there is a report before its text is read.
  ASSERT_EQ(Reports<0>::Count(), 1u);
  EXPECT_EQ(Reports<0>::Last().text, Text("GetGlobalDataFlashStorageRead", "Received number of values not correct", ""));
}

// These calls act on the link itself. They neither send a command to the phone nor report, and the
// code they return is all a caller gets to know.
TEST_F(CommandsTest, LinkForwardersReportNothing) {
  Reports<0>::Clear();
  EXPECT_EQ(uddutSetComPortTimeout(handle_, 300), 0);
  EXPECT_EQ(uddutDevClear(handle_), 0);
  EXPECT_EQ(uddutSetComPortBaudrate(handle_, 9600), 0);
  // The code is left unchecked on purpose of the test's claim, which is only that no report
  // appears, even with unusual settings.
  uddutSetComProperties(handle_, 999, 1);  // whatever the link says, nothing is reported
  EXPECT_EQ(Reports<0>::Count(), 0u);
  // Confirms that the settings reach no further than the link, as the phone's log stays empty.
  EXPECT_TRUE(phone_.Received().empty());
}

TEST_F(CommandsTest, PlainExchangeGivesTheRawAnswer) {
  // The rule matches the whole line and answers with raw text, so nothing is added or removed on
  // the phone's side.
  phone_.OnLine("ABCD=1").Raw("ABCD:1,OK\r\n");
  char answer[64] = {};
  // In and out: the room of the buffer before the call and the number of characters received after
  // it.
  int length = sizeof answer;
  EXPECT_EQ(uddutSendReceive(handle_, "ABCD=1\r", answer, &length), 0);
  // The string is built from the returned length, which checks text and length together. Mnemonic,
  // status and line end are all still there, unlike in the payloads the other calls work with.
  EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "ABCD:1,OK\r\n");
}

TEST_F(CommandsTest, TwoThreadsOnOnePhoneEachReadTheirOwnAnswers) {
  // Each call receives into a buffer of its own: a reader never sees the
  // other thread's answer.
  phone_.On("PSRE").Payload("812");
  // The two answers differ in type and sign, so a reader that got the other thread's text would
  // see a wrong value or fail.
  phone_.On("TEMP").Payload("-3.5");
  // Each counter is changed by one thread only and compared after the join, so plain integers are
  // enough.
  int wrongSense = 0, wrongTemperature = 0;
  // Both threads use the same handle and so the same command object. Failures are counted here and
  // checked at the end, which keeps the loop free of test macros.
  std::thread sensing([&] {
    for (int i = 0; i < 100; ++i) {
      int value = 0;
      // A failing code counts like a wrong value, since a mixed-up answer could show as either.
      if (uddutGetPowerSense(handle_, 0, &value) != 0 || value != 812) ++wrongSense;
    }
  });
  for (int i = 0; i < 100; ++i) {
    double value = 0;
    if (uddutGetTemperature(handle_, &value) != 0 || value != -3.5) ++wrongTemperature;
  }
  // Has to come before the comparisons: until then the other thread may still be changing
  // wrongSense.
  sensing.join();
  EXPECT_EQ(wrongSense, 0);
  EXPECT_EQ(wrongTemperature, 0);
  // A report would mean that some exchange failed, even if the values looked right in the end.
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST(NullHandles, EveryCommandExportGives100AndDoesNothing) {
  Reports<0>::Clear();
  // One integer, one real and four characters stand in for all the arrays. That is enough only
  // because the handle is checked before any pointer is used; a whole TX table, for instance,
  // would need 87 values.
  int i = 0;
  double d = 0;
  char c[4];
  // The other arguments are mostly ones that would pass the checks, so the 100 comes from the null
  // handle and not from them.
  const std::vector<std::function<int()>> exports = {
      [&] { return uddutSetBaudrate(nullptr, 0, 9600, c, 4); },
      [&] { return uddutInitializeComPort(nullptr, 0, 9600, 0, 8, 100); },
      [&] { return uddutSetComPortTimeout(nullptr, 1); },
      [&] { return uddutSetComPortBaudrate(nullptr, 9600); },
      [&] { return uddutSetComProperties(nullptr, 0, 0); },
      [&] { return uddutDevClear(nullptr); },
      [&] { return uddutSendReceive(nullptr, "A", c, &i); },
      [&] { return uddutSetSystemType(nullptr, 0); },
      [&] { return uddutSetSystemControlSwitch(nullptr, 0, 0); },
      [&] { return uddutSetChannel(nullptr, 0); },
      [&] { return uddutResetWCDMARadio(nullptr); },
      [&] { return uddutSetRFRegisterControlBit(nullptr, 0, 0, 0); },
      [&] { return uddutSetRFRegisterControl(nullptr, 0, 0); },
      [&] { return uddutGetRFRegisterControl(nullptr, 0, &i); },
      [&] { return uddutSetRFPath(nullptr, "Main"); },
      [&] { return uddutGetTemperature(nullptr, &d); },
      [&] { return uddutSetTxGainControl(nullptr, 0, 0, 0, 0); },
      [&] { return uddutSetTxSwitch(nullptr, 0, 0); },
      [&] { return uddutSetTxTable(nullptr, 0, 0, 0); },
      [&] { return uddutSetTxTableAll(nullptr, 0, &i); },
      [&] { return uddutGetTxTable(nullptr, 0, &i); },
      [&] { return uddutGetTxTableDouble(nullptr, 0, &d); },
      [&] { return uddutGetTxTableGDFormat(nullptr, c, &i); },
      [&] { return uddutSetTxContinuousMode(nullptr, 0, "WCDMA", 0, 0, 0, 0); },
      [&] { return uddutSetTxContinuousMode2(nullptr, 0, "WCDMA", 0, 0, 0, 0, 0, 0, 0); },
      [&] { return uddutSetTxContinuousModePosition(nullptr, 0, "WCDMA", 0); },
      [&] { return uddutSetTxContinuousModePosition2(nullptr, 0, "WCDMA", 0, 0, 0, 0); },
      [&] { return uddutSetTX3Config(nullptr, 0, 0, 0, 0, 0, 0, 0); },
      [&] { return uddutSetTX3Test(nullptr, 0, 0, 0, 0); },
      [&] { return uddutSetTX3RunMode(nullptr, 0); },
      [&] { return uddutGetPowerSense(nullptr, 0, &i); },
      [&] { return uddutGetPaSwitchPoints(nullptr, &i); },
      [&] { return uddutSetAPCSlopeTables(nullptr, &i, &i); },
      [&] { return uddutGetAPCSlopeTables(nullptr, &i, &i, &i); },
      [&] { return uddutGetAPCSlope(nullptr, 0, &i); },
      [&] { return uddutSetTxAPCFreqOffset(nullptr, &i, 1); },
      [&] { return uddutSetTxADCFreqOffset(nullptr, &i, 1); },
      [&] { return uddutStoreTxAPCdBChFactor(nullptr, &i, 1); },
      [&] { return uddutStoreTxDeltaGainSwPoint(nullptr, &d, 1, 1); },
      [&] { return uddutGetTxADCandAPCTempOffsets(nullptr, 0, &i, &i); },
      [&] { return uddutSetTxStaticPIAParameters(nullptr, 0, 0, 0, 0, 0); },
      [&] { return uddutSetTxCalibratedPower(nullptr, 0); },
      [&] { return uddutSetPIAConfParametersAll(nullptr, 0, 0, 0, 0, 0); },
      [&] { return uddutSetPIAConfParameters(nullptr, 0, 0, 0); },
      [&] { return uddutSetPIAConfTPCSequence(nullptr, &i, &i, 1); },
      [&] { return uddutSetPIAConfPointerSequence(nullptr, &i, 1); },
      [&] { return uddutSetPIARunOpenLoopProcess(nullptr, 0, 0); },
      [&] { return uddutSetPIARunTPC(nullptr, 0, 0); },
      [&] { return uddutSetPIARunTFC(nullptr, 0, 0); },
      [&] { return uddutSetPIARunOpenLoopPattern(nullptr, &i, 0); },
      [&] { return uddutSetPIARunNormal(nullptr, 0); },
      [&] { return uddutSetPIAPowerOpenLoop(nullptr, 0, 0); },
      [&] { return uddutSetPIAParameters(nullptr, 0, 0); },
      [&] { return uddutGetPIAParameters(nullptr, 0, &i); },
      [&] { return uddutSetRxContinuousMode(nullptr, 0); },
      [&] { return uddutSetRxRSSITableClear(nullptr); },
      [&] { return uddutGetRSSITable(nullptr, &d, &i); },
      [&] { return uddutSetRSSITable(nullptr, 0, 0); },
      [&] { return uddutGetRxTableCalibrate(nullptr, 0, 0, &d, &d, &d); },
      [&] { return uddutSetRxTableInterpolate(nullptr, &d, &d, &i); },
      [&] { return uddutGetRxPower(nullptr, 0, &d, &d, &d); },
      [&] { return uddutSetRSSIFreqCompWrite(nullptr, &i, 1); },
      [&] { return uddutSetRSSIFreqComp(nullptr, 0); },
      [&] { return uddutSetCompensation(nullptr, 0); },
      [&] { return uddutSetAGCAlgorithmEN(nullptr, 0, 0, 0, 0); },
      [&] { return uddutSetAGCMax(nullptr, 0); },
      [&] { return uddutSetAGCParameters(nullptr, 0, 0); },
      [&] { return uddutSetAGCParametersDynamic(nullptr, 0, 0, 0); },
      [&] { return uddutGetAGCParameters(nullptr, 0, &i); },
      [&] { return uddutSetRxDigitalDCComp(nullptr, 0, 0, 0, 0, 0); },
      [&] { return uddutSetRxDigitalGain(nullptr, 0, 0); },
      [&] { return uddutGetRxDigitalGain(nullptr, &i, &i); },
      [&] { return uddutGetCPICHRSCP(nullptr, &i, &i, &i); },
      [&] { return uddutSetRMCCtrl(nullptr, 0, 0); },
      [&] { return uddutSetRMCActivate(nullptr, 0, 12.2, 0, 0, 0); },
      [&] { return uddutSetRMCDeactivate(nullptr); },
      [&] { return uddutSetRxTxParamFromGDFSAll(nullptr); },
      [&] { return uddutSetRxTxParamFromGDFS(nullptr, 0, 0); },
      [&] { return uddutSetRxTxParamToGDFS1(nullptr, 0); },
      [&] { return uddutSetRxTxParamToGDFS(nullptr, 0, 0); },
      [&] { return uddutSetAkTableDownload(nullptr); },
      [&] { return uddutSetAkTableUpload(nullptr); },
      [&] { return uddutSetGainTableDownload(nullptr, 0); },
      [&] { return uddutSetGainTableUpload(nullptr, 0); },
      [&] { return uddutSetWriteToGDPartial(nullptr, 0, 0, &i, 1); },
      [&] { return uddutGetGlobalDataFlashStorageRead(nullptr, 0, 0, &i); },
      [&] { return uddutSetXoFineTune(nullptr, 0); },
      [&] { return uddutGetXoFineTune(nullptr, &i); },
      [&] { return uddutSetXoCoarseTune(nullptr, 0); },
      [&] { return uddutGetXoCoarseTune(nullptr, &i); },
      [&] { return uddutStoreXoCoarseTuneToGDFS(nullptr, 0); },
      [&] { return uddutGetXoCoarseTuneFromGDFS(nullptr, &i); },
      [&] { return uddutStoreXOFineTuneToGDFS(nullptr, 0); },
  };
  // Pins the length of the list, so a row lost or added by accident is noticed. Whoever adds an
  // export adds its row and raises this number.
  EXPECT_EQ(exports.size(), 93u);
  // The index is printed on failure, as the rows have no names; it counts from 0.
  for (size_t k = 0; k < exports.size(); ++k) EXPECT_EQ(exports[k](), 100) << k;
  // Outside the list because no code is expected from it. It only has to return without harm and,
  // as the next line checks, without a report.
  uddutClose(nullptr);
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

// --- Parsers and the nearest integer -------------------------------------------------------------

TEST(ThreeGParsers, PiecesAreReadByTheirPrefix) {
  using handsetthreeg::CudDutMethods;
  // One text with the values expected from each parser. The two lists differ only where a piece
  // has a fraction.
  struct Case {
    const char* text;
    int max;
    int code;
    int count;
    std::vector<int> ints;
    std::vector<double> reals;
  };
  // Empty pieces are skipped and not counted as 0, so ",,5,,-6," holds two values. With a max of 2
  // the third value is dropped without an error. In " 7, 1.5" the leading blanks are passed over
  // and the integer parser keeps the 1. An empty text is a success with no values, while a piece
  // without a number gives 200.
  const std::vector<Case> cases = {
      {"0x1F", 5, 0, 1, {31}, {31.0}},
      {"1,2,3", 5, 0, 3, {1, 2, 3}, {1, 2, 3}},
      {",,5,,-6,", 5, 0, 2, {5, -6}, {5, -6}},
      {"1,2,3", 2, 0, 2, {1, 2}, {1, 2}},
      {" 7, 1.5", 5, 0, 2, {7, 1}, {7, 1.5}},
      {"", 5, 0, 0, {}, {}},
      {"1,abc", 5, 200, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each parser gets its own copy, since splitting changes the text and the second parser would
    // not see the original.
    std::string a = c.text, b = c.text;
    // The counts start at -1, so a count of 0 for the empty text must have been written by the
    // parser.
    int ints[8] = {}, n = -1, m = -1;
    double reals[8] = {};
    EXPECT_EQ(CudDutMethods::GetIntParameters(a.data(), ints, c.max, &n), c.code);
    EXPECT_EQ(CudDutMethods::GetDoubleParameters(b.data(), reals, c.max, &m), c.code);
    // After an error only the code is checked; the row's count and values are not compared.
    if (c.code) continue;
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(m, c.count);
    for (int k = 0; k < c.count; ++k) {
      EXPECT_EQ(ints[k], c.ints[static_cast<size_t>(k)]);
      EXPECT_DOUBLE_EQ(reals[k], c.reals[static_cast<size_t>(k)]);
    }
  }
  int ints[1];
  // A null text is an error, not an empty answer, and a null count is accepted alongside it.
  EXPECT_EQ(CudDutMethods::GetIntParameters(nullptr, ints, 1, nullptr), 200);
}

TEST(ThreeGParsers, NearestIntegerHalvesGoUp) {
  using handsetthreeg::CudDutMethods;
  // fits is the expected return value, and result is looked at only when it is true.
  struct Case {
    double value, scale;
    bool fits;
    int result;
  };
  // Halves go up and not away from zero, so -1.25 times 10 gives -12 and -2.5 gives -2. At the
  // limits the half decides: 2147483647.5 becomes 2147483648 and no longer fits, while
  // -2147483648.4 is lifted to the smallest integer and still does. Infinity and NaN fit at no
  // scale.
  const std::vector<Case> cases = {
      {12.25, 10, true, 123}, {-1.26, 10, true, -13}, {-1.25, 10, true, -12}, {0.03, 10000, true, 300},
      {-0.03, 10000, true, -300}, {-60.255, 100, true, -6025}, {24.5, 1, true, 25}, {-2.5, 1, true, -2},
      {2147483647.0, 1, true, 2147483647}, {2147483647.5, 1, false, 0}, {-2147483648.4, 1, true, INT32_MIN},
      {std::numeric_limits<double>::infinity(), 1, false, 0}, {std::nan(""), 10, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int result = 0;
    EXPECT_EQ(CudDutMethods::Nearest(c.value, c.scale, result), c.fits);
    // The output is not written when the value does not fit, so there is nothing to compare in
    // that case.
    if (c.fits) EXPECT_EQ(result, c.result);
  }
}

}  // namespace
