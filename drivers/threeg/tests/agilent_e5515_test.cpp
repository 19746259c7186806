// The E5515 model on the scripted bus: what it sends and how it reads what
// the tester answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "agilent_fixture.h"

namespace agilenttest {
namespace {

using cellprobe3::CAgE5515x;

// The commands start-up sends before and after the optional loading of the application. Whole
// lists are compared, so one command added, dropped or moved fails the test.
const Lines kStartUpHead = {"*IDN?", "*CLS", "*SRE 0", "*OPC?", "SYST:APPL:FORM?"};
// The enable masks cover the register replies used in
// StatusThreadReadsTheRegistersAndTheErrorQueue: 512 and 1026 match exactly, 17 lies within 16383,
// and 8 lies within both 10 and 14. Change a mask and those replies need another look.
const Lines kStartUpTail = {"STAT:OPER:ENAB 512;NMRR:ENAB 1026;COMM:ENAB 14", "STAT:OPER:NMRR:FDD:ENAB 16383",
                            "STAT:OPER:NMRR:FDD2:ENAB 10", "DISP:MESS:MASK:STAT OFF", "DISP:MODE FAST", "*OPC?"};

// Appends the parts in order. An empty part adds nothing, so a case that expects no extra commands
// can pass an empty list.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The tests script the tester's replies with Reply, call Mark, run a model method, and compare
// what Since returns, the commands sent after the last Mark. A scripted reply stays in force until
// another replaces it. The results the tests expect are 0 for success, 1 not implemented, 2 a
// refused argument, 3 an unusable reply or conversion, 4 an error the instrument told of, 5 a bus
// or completion failure and 7 a call made in the wrong state.
class E5515 : public AgilentBench {};

// The query for the running application is part of start-up, so its reply has to be scripted
// before the handle is made. Each case therefore builds a bus of its own instead of using Install.
TEST_F(E5515, StartUpLoadsTheWcdmaApplicationOnlyWhenAnotherRuns) {
  struct Case {
    const char* application;
    Lines load;
  } cases[] = {
      {"\"WCDMA\"\n", {}},
      {"\"GSM/GPRS\"\n", {"SYST:APPL:FORM 'WCDMA'", "*OPC?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    // The bus lives for one pass of the loop, so the handle must be given up with Exit before the
    // pass ends.
    testkit::FakeBus bus;
    testkit::FakeInstrument tester = bus.AddInstrument("UMTS1");
    bus.AddLogicalId("3gppMobileTester1", "UMTS1");
    ASSERT_TRUE(bus.Install());
    tester.On("*IDN?").Answer(kE5515Idn);
    tester.On("*OPC?").Answer("1\n");
    tester.On("SYST:APPL:FORM?").Answer(c.application);
    CIfc3gppMobileTester* handle = nullptr;
    char type[256] = {};
    ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle, R::Mode(), "3gppMobileTester1", type), 0);
    std::vector<std::string> sent;
    // Only calls that carry a command are kept; other bus traffic would otherwise appear in the
    // list.
    for (const testkit::FakeCall& call : tester.Calls())
      if (call.op == testkit::FakeOp::Send || call.op == testkit::FakeOp::SendReceive) sent.push_back(call.data);
    EXPECT_EQ(sent, Join({kStartUpHead, c.load, kStartUpTail}));
    ThreegppMobileTester_Exit(handle);
    // The object's end switches service requests off.
    EXPECT_EQ(tester.Sent().back(), "*SRE 0");
  }
}

TEST_F(E5515, ResetRunsItsScriptAndLeavesFddTestMode) {
  Install();
  ASSERT_EQ(Open(), 0);
  Mark();
  ASSERT_EQ(Model()->Reset(), 0);
  Lines expected = {"*RST", "CALL:CELL:POW:STAT OFF", "DISP:MODE FAST", "SYST:MEAS:RES"};
  // These ten items get 20 seconds each; WDPA follows with its own 5 seconds.
  for (const char* item : {"WCP", "WTP", "WWQ", "WACL", "WOBW", "WBER", "WSEM", "WPD", "SMON", "WILP"})
    expected.push_back(std::string("SET:") + item + ":TIM 20.0S");
  for (const char* line :
       {"SET:WDPA:TIM 5.0S", "CALL:FDDT:TFCI '003'", "SET:ALL:CONT:OFF", "SET:WCP:TRIG:SOUR IMM",
        "SET:WWQ:TRIG:SOUR IMM", "SET:WACL:TRIG:SOUR IMM", "SET:WSEM:TRIG:SOUR IMM", "SET:WOBW:TRIG:SOUR IMM",
        "SET:SMON:TRIG:SOUR IMM", "CALL:POW:STAT OFF", "CALL:OPER:MODE FDDT", "CALL:CONT:DOWN:FREQ:AUTO OFF",
        "RFAN:CONT:MEAS:FREQ:AUTO OFF", "RFAN:CONT:UPL:FREQ:AUTO OFF", "SET:WWQ:TSL 0", "SET:SMON:BWID:AUTO 0",
        "CALL:FDDT:CLPC:UPL:MODE UP", "SET:WILP:MS:RANG:TIME:CONT:AUTO OFF"})
    expected.push_back(line);
  EXPECT_EQ(Since(), expected);
  // Half a second above the longest time set in the instrument, 20.0S, so the instrument's own
  // limit runs out before the bus wait does.
  EXPECT_DOUBLE_EQ(Model()->Timeout(), 20.5);

  // The display state chosen before survives the reset; so do the loss flags.
  ASSERT_EQ(Model()->SetParameterInteger(4, 1), 0);
  // One loss followed by a SetChannel is enough to get the table processed, which gives the reset
  // below something to keep.
  ASSERT_EQ(Model()->SetCalibrationFactor(2.0e9, 1.0, 95), 0);
  ASSERT_EQ(Model()->SetChannel(10700, 9750), 0);
  // Taken before the reset and compared after it, so the test asks only that the flag is kept,
  // whichever value it has.
  const bool held = Model()->LossTableHeld();
  Mark();
  ASSERT_EQ(Model()->Reset(), 0);
  // Index 2 is the third command, DISP:MODE, which read FAST in the first reset above.
  EXPECT_EQ(Since()[2], "DISP:MODE TRAC");
  EXPECT_TRUE(Model()->LossTableProcessed());
  EXPECT_EQ(Model()->LossTableHeld(), held);
}

// The sent commands depend on what the step before left running, so the order of the steps
// matters. Bit 512 asks for WCP with the filter on, 1024 for WCP with it off, 2 for WWQ and 4 for
// WACL. Bits 2 and 4 together, and 4 alone, also start WCP. After {6}, step {0} has to stop WCP,
// WWQ and WACL; after {0}, step {4} has nothing to stop.
TEST_F(E5515, StartMeasurementSwitchesOffWhatRunsAndWasNotAskedFor) {
  Install();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Model()->Reset(), 0);
  struct Step {
    int bits;
    Lines sent;
  } steps[] = {
      // The first start after a reset: every other item counts as running.
      {512,
       {"SET:WCP:FILT ON", "INIT:WWQ:OFF", "INIT:WACL:OFF", "INIT:WOBW:OFF", "INIT:WBER:OFF", "INIT:WSEM:OFF",
        "INIT:WPD:OFF", "INIT:WDPA:OFF", "INIT:SMON:OFF", "INIT:WILP:OFF", "*OPC?", "INIT:WCP"}},
      {6, {"SET:WCP:FILT ON", "*OPC?", "INIT:WCP;WWQ;WACL"}},
      {0, {"INIT:WCP:OFF", "INIT:WWQ:OFF", "INIT:WACL:OFF", "*OPC?"}},
      {4, {"SET:WCP:FILT ON", "*OPC?", "INIT:WCP;WACL"}},
      {512 | 1024, {"SET:WCP:FILT ON", "SET:WCP:FILT OFF", "INIT:WACL:OFF", "*OPC?", "INIT:WCP;WCP"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bits);
    Mark();
    EXPECT_EQ(Model()->StartMeasurement(step.bits), 0);
    EXPECT_EQ(Since(), step.sent);
    // The bits come back as they were asked for: after 4 the answer is 4, although WCP was started
    // as well.
    EXPECT_EQ(Model()->StartedMeasurements(), step.bits);
  }
  // With tracking the filter is not sent again.
  Model()->SetStateTracking(true);
  Mark();
  // The last step sent FILT ON and then FILT OFF, so the filter already stands as 1024 wants it.
  // WCP is asked for again, so nothing is stopped either.
  ASSERT_EQ(Model()->StartMeasurement(1024), 0);
  EXPECT_EQ(Since(), (Lines{"*OPC?", "INIT:WCP"}));
}

TEST_F(E5515, WaitingPollsTheOperationCompleteQueryPerMeasurement) {
  Install();
  ASSERT_EQ(Open(), 0);
  // The number of queries follows the items a request stands for, not its bits: 4 needs two, for
  // WACL and the WCP that goes with it, and 2 | 32 | 64 needs three. Nothing has been started
  // here, so the wait goes by its argument alone.
  struct Case {
    int bits;
    size_t queries;
  } cases[] = {{4, 2}, {512, 1}, {2 | 32 | 64, 3}, {0, 0}};
  for (const Case& c : cases) {
    Mark();
    EXPECT_EQ(Model()->WaitForMeasurementComplete(c.bits), 0);
    EXPECT_EQ(Since(), Lines(c.queries, "*OPC?")) << c.bits;
  }
  // Any answer but 1 must end the wait with an error. The message is compared letter by letter,
  // its spelling included.
  Reply("*OPC?", "0\n");
  EXPECT_EQ(Model()->WaitForMeasurementComplete(512), 5);
  EXPECT_EQ(LastReport(), "Did not get 1 as responce from *OPC? in method WaitForMeasurementComplete.");
}

// A loss table is either loaded once and held in the instrument, or worked out for each channel
// pair and sent with every SetChannel. Direction 95 supplies the uplink value and 96 the downlink
// one; with 95 alone it serves both. The instrument wants corrections, so every loss changes sign,
// and the downlink comes first in each pair: 1.2 on 96 and 1.0 on 95 become "-1.20,-1.00".
TEST_F(E5515, LossTablesDownloadOnceOrApplyPerChannel) {
  struct Point {
    double hz, loss;
    int direction;
  };
  std::vector<Point> apart = {{1.9e9, 1.0, 95}, {2.2e9, 1.0, 95}, {1.9e9, 1.2, 96}, {2.2e9, 1.2, 96}};
  std::vector<Point> flat = {{1.9e9, 1.5, 95}, {2.0e9, 1.5, 95}, {2.1e9, 1.5, 95},
                             {1.9e9, 1.5, 96}, {2.0e9, 1.5, 96}, {2.1e9, 1.5, 96}};
  // Steps of 20 MHz from 1.8 to 2.2 GHz, with 1.0 dB at even points and 1.1 dB at odd ones. 2140
  // MHz is point 17, hence 1.10; 1950 MHz lies halfway between points 7 and 8, hence 1.05. 2112.4
  // MHz lies 0.62 of the way from point 15 to 16, which gives 1.038, sent as 1.04.
  std::vector<Point> many;
  for (int i = 0; i < 21; ++i) many.push_back({1.8e9 + i * 20e6, 1.0 + 0.1 * (i % 2), 95});
  // A negative loss is a gain. The sign must be changed on the number: a minus written in front of
  // the text would give "--0.50" instead of "0.50".
  std::vector<Point> gain = {{1.9e9, -0.5, 95}, {2.2e9, -0.5, 95}, {1.9e9, -0.5, 96}, {2.2e9, -0.5, 96}};
  std::vector<Point> gainApart = {{1.9e9, -0.5, 95}, {2.2e9, -0.5, 95}, {1.9e9, -0.7, 96}, {2.2e9, -0.7, 96}};
  // Channel numbers count in steps of 0.2 MHz: 10700 gives 2140 MHz and 9750 gives 1950 MHz.
  const Lines tune = {"CALL:RFG:FREQ 2140.000000MHz", "RFAN:MAN:MEAS:FREQ 1950.000000MHZ",
                      "RFAN:MAN:UPL:FREQ 1950.000000MHZ"};
  // By the same rule 10562 gives 2112.4 MHz and 9612 gives 1922.4 MHz.
  const Lines retune = {"CALL:RFG:FREQ 2112.400000MHz", "RFAN:MAN:MEAS:FREQ 1922.400000MHZ",
                        "RFAN:MAN:UPL:FREQ 1922.400000MHZ"};
  struct Case {
    const char* name;
    std::vector<Point> points;
    // True when the whole table sits in the instrument, which makes a second SetChannel send the
    // frequencies only.
    bool held;
    Lines first, second;  // what the first and a second SetChannel send
  } cases[] = {
      {"0.2 dB apart: per channel on every SetChannel", apart, false,
       Join({tune, {"SYST:CORR:FREQ 2140.000000MHZ,1950.000000MHZ", "SYST:CORR -1.20,-1.00"}}),
       Join({retune, {"SYST:CORR:FREQ 2112.400000MHZ,1922.400000MHZ", "SYST:CORR -1.20,-1.00"}})},
      {"flat: one point", flat, true,
       Join({tune, {"SYST:CORR:SGAIN", "SYST:CORR:SFR 1900000000.00HZ", "SYST:CORR -1.50"}}), retune},
      {"21 points: per channel", many, false,
       Join({tune, {"SYST:CORR:FREQ 2140.000000MHZ,1950.000000MHZ", "SYST:CORR -1.10,-1.05"}}),
       Join({retune, {"SYST:CORR:FREQ 2112.400000MHZ,1922.400000MHZ", "SYST:CORR -1.04,-1.01"}})},
      {"a flat gain: one point, negated as a number", gain, true,
       Join({tune, {"SYST:CORR:SGAIN", "SYST:CORR:SFR 1900000000.00HZ", "SYST:CORR 0.50"}}), retune},
      {"two points", {{1.9e9, 1.0, 95}, {2.2e9, 2.0, 95}}, true,
       Join({tune, {"SYST:CORR:SGAIN", "SYST:CORR:SFR 1900000000.00HZ,2200000000.00HZ", "SYST:CORR -1.00,-2.00"}}),
       retune},
      {"gains apart: negated per channel", gainApart, false,
       Join({tune, {"SYST:CORR:FREQ 2140.000000MHZ,1950.000000MHZ", "SYST:CORR 0.70,0.50"}}),
       Join({retune, {"SYST:CORR:FREQ 2112.400000MHZ,1922.400000MHZ", "SYST:CORR 0.70,0.50"}})},
  };
  Install();
  ASSERT_EQ(Open(true), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tables and remembered settings are both dropped between cases, so each case starts from its
    // own points and not from what the previous one left.
    ASSERT_EQ(Model()->ClearCalibrationFactorTable(), 0);
    Model()->InvalidateCachedState();
    for (const Point& p : c.points) ASSERT_EQ(Model()->SetCalibrationFactor(p.hz, p.loss, p.direction), 0);
    Mark();
    ASSERT_EQ(Model()->SetChannel(10700, 9750), 0) << LastReport();
    EXPECT_EQ(Since(), c.first);
    EXPECT_TRUE(Model()->LossTableProcessed());
    EXPECT_EQ(Model()->LossTableHeld(), c.held);
    Mark();
    ASSERT_EQ(Model()->SetChannel(10562, 9612), 0);
    EXPECT_EQ(Since(), c.second);
  }
  // Clearing the tables clears the instrument's correction.
  Mark();
  ASSERT_EQ(Model()->ClearCalibrationFactorTable(), 0);
  EXPECT_EQ(Since(), (Lines{"SYST:CORR:SGA"}));
  EXPECT_FALSE(Model()->LossTableProcessed());
}

// The pairs are both channels bad, only the uplink bad, and only the downlink bad. One bad channel
// must stop the good one from being sent too, or the tester would be left half tuned.
TEST_F(E5515, ChannelsOfNoBandAreRefusedBeforeAnythingIsSent) {
  Install();
  ASSERT_EQ(Open(), 0);
  for (auto [down, up] : {std::pair{-990, -990}, std::pair{10700, -993}, std::pair{-991, 9750}}) {
    Mark();
    EXPECT_EQ(Model()->SetChannel(down, up), 2);
    EXPECT_EQ(LastReport(), "Invalid channel in method SetChannel.");
    EXPECT_TRUE(Since().empty());
  }
}

// Covers three things in turn: the version compare, the table that turns integrity into validity,
// and the check of the frequency reference.
TEST_F(E5515, FirmwareReferenceAndIntegrity) {
  struct Firmware {
    const char* idn;
    int result;
  } firmware[] = {
      {"Agilent Technologies,8960 Series 10 E5515C,GB1,A.08.14\n", 0},
      {"Agilent Technologies,8960 Series 10 E5515C,GB1,A.08.20\n", 1},
      {"Agilent Technologies,8960 Series 10 E5515C,GB1,A.08.10\n", -1},
  };
  for (const Firmware& f : firmware) {
    testkit::FakeBus bus;
    testkit::FakeInstrument tester = bus.AddInstrument("UMTS1");
    ASSERT_TRUE(bus.Install());
    tester.On("*IDN?").Answer(f.idn);
    tester.On("*OPC?").Answer("1\n");
    tester.On("SYST:APPL:FORM?").Answer("\"WCDMA\"\n");
    CIfc3gppMobileTester* handle = nullptr;
    char type[256] = {};
    ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle, R::Mode(), "UMTS1", type), 0);
    // 7 is none of the three possible results, so an output left unwritten shows up as a failure.
    int result = 7;
    char installed[100] = {}, expected[100] = {};
    EXPECT_EQ(handle->Object()->VerifyFirmwareVersion(&result, installed, expected), 0);
    EXPECT_EQ(result, f.result) << f.idn;
    EXPECT_STREQ(expected, "BASE A.08.14");
    EXPECT_EQ(std::string(installed).substr(0, 7), "BASE A.");
    ThreegppMobileTester_Exit(handle);
  }

  // Codes 5 and 6 have validities of their own, 7 and four higher codes share 4, and the small
  // codes 1 and 3 as well as -1 end at 5. The function is static, so no tester is needed for this
  // part.
  const std::pair<int, int> integrity[] = {{0, 0},  {5, 2},  {6, 3},  {7, 4}, {10, 4}, {11, 4},
                                           {17, 4}, {25, 4}, {3, 5}, {1, 5}, {-1, 5}};
  for (auto [in, out] : integrity) EXPECT_EQ(CAgE5515x::IntegrityToValidity(in), out) << in;

  Install();
  ASSERT_EQ(Open(), 0);
  // The reference is checked, never switched.
  Reply("SYST:ROSC?", "INT\n");
  Reply("SYST:ROSC:LOCK?", "1\n");
  // Source 32 accepts the answer INT; 30 refuses the same answer and needs EXT.
  EXPECT_EQ(Model()->SetFrequencyReference(32, 0.0), 0);
  EXPECT_EQ(Model()->SetFrequencyReference(30, 0.0), 3);
  EXPECT_EQ(LastReport(), "Response error in method SetFrequencyReference. Instrument response: INT\n.");
  Reply("SYST:ROSC?", "EXT\n");
  EXPECT_EQ(Model()->SetFrequencyReference(30, 0.0), 0);
  // The right source is not enough: with EXT still answered, a reference that is not locked gives
  // the same error code.
  Reply("SYST:ROSC:LOCK?", "0\n");
  EXPECT_EQ(Model()->SetFrequencyReference(30, 0.0), 3);
  Mark();
  EXPECT_EQ(Model()->SetFrequencyReference(31, 0.0), 2);
  EXPECT_EQ(LastReport(), "Invalid frequency source in method SetFrequencyReference.TJOHOO!");
  EXPECT_TRUE(Since().empty());
}

TEST_F(E5515, StatusThreadReadsTheRegistersAndTheErrorQueue) {
  Install();
  ASSERT_EQ(Open(), 0);
  Reply("STAT:OPER?", "512\n");
  Reply("STAT:OPER:NMRR?", "1026\n");
  Reply("STAT:OPER:NMRR:FDD?", "17\n");
  Reply("STAT:OPER:NMRR:FDD2?", "8\n");
  Reply("STAT:OPER:NMRR:COMM?", "8\n");
  // The queue is read until it answers +0, hence two SYST:ERR? queries for one error. The text
  // holds a semicolon and a percent sign, which must arrive unchanged; used as a format string, "%
  // o" would be taken for a conversion.
  tester_.On("SYST:ERR?").Answer("-113,\"Undefined header; 5% off\"\n").Answer("+0,\"No error\"\n");
  Mark();
  // The replies must be in place before this line, since another thread reads them from here on.
  // Of the status byte, bit 7 is the SCPI operation summary and bit 2 the error queue, so both the
  // registers and the queue get read.
  tester_.RaiseServiceRequest(0x84);
  ASSERT_TRUE(tester_.WaitNotified());
  // *CLS is the thread's last command. Looking at Since before it has gone out would catch an
  // unfinished list.
  ASSERT_TRUE(WaitForSend("*CLS"));
  EXPECT_EQ(Since(), (Lines{"STAT:OPER?", "STAT:OPER:NMRR?", "STAT:OPER:NMRR:FDD?", "STAT:OPER:NMRR:FDD2?",
                            "STAT:OPER:NMRR:COMM?", "SYST:ERR?", "SYST:ERR?", "*CLS"}));
  EXPECT_TRUE(R::Contains("Error reported from instrument in method SrqProcessor: Undefined header; 5% off"));
  // The caller's next operation reports it.
  EXPECT_EQ(Model()->SetDownlinkScramblingCodes(5, 0), 4);
  // The error is handed over once: the same call that has just failed with 4 now succeeds.
  EXPECT_EQ(Model()->SetDownlinkScramblingCodes(5, 0), 0);
}

// An instrument that never answers +0 would keep the reading loop going for ever, so it ends after
// 100 queries and still sends *CLS.
TEST_F(E5515, AnInstrumentRepeatingAnErrorDoesNotHoldTheStatusThread) {
  Install();
  ASSERT_EQ(Open(), 0);
  Reply("SYST:ERR?", "-350,\"Queue overflow\"\n");
  Mark();
  tester_.RaiseServiceRequest(0x04);
  ASSERT_TRUE(tester_.WaitNotified());
  ASSERT_TRUE(WaitForSend("*CLS"));
  EXPECT_EQ(tester_.Matches("SYST:ERR?"), 100);
}

// ---------------------------------------------------------------------------
// Fetches and setters

TEST_F(E5515, FetchesReadIntegrityValuesAndMissingValues) {
  Install();
  ASSERT_EQ(Open(), 0);
  struct Case {
    const char* name;
    const char* query;
    const char* reply;
    bool withValidity;
    int result;
    double value;
    int validity;
    const char* message;
  } cases[] = {
      {"a value", "FETC:WCP:ALL?", "0,-10.25\n", true, 0, -10.25, 0, nullptr},
      {"not available", "FETC:WCP:ALL?", "0,9.91E37\n", true, 0, -999999.0, 0, nullptr},
      {"over range", "FETC:WCP:ALL?", "5,30.0\n", true, 0, 30.0, 2, nullptr},
      {"over range without validity", "FETC:WCP:ALL?", "5,30.0\n", false, 4, 30.0, -1,
       "GetMeasuredFilterPower measurement error. Integrity = 5"},
      {"no comma", "FETC:WCP:ALL?", "0\n", true, 3, 0.0, -1,
       "No value found in instrument response in method GetMeasuredFilterPower ."},
      {"unreadable integrity", "FETC:WCP:ALL?", "x,1\n", true, 3, 0.0, -1,
       "Conversion error in method GetMeasuredFilterPower. Instrument response: x,1\n"},
      {"unreadable value", "FETC:WCP:ALL?", "0,abc\n", true, 3, 0.0, -1,
       "Conversion error in method GetMeasuredFilterPower. Instrument response: abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply(c.query, c.reply);
    double value = 0.0;
    // -1 is what stays when the method writes no validity, as in the cases where the reply cannot
    // be read.
    int validity = -1;
    EXPECT_EQ(Model()->GetMeasuredFilterPower(&value, c.withValidity ? &validity : nullptr), c.result);
    // The value is delivered along with result 4 too, so it is compared there; after result 3
    // nothing is asked of it.
    if (c.result == 0 || c.result == 4) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
    EXPECT_EQ(validity, c.validity);
    if (c.message) {
      EXPECT_EQ(LastReport(), c.message);
    }
  }
  // A silent tester: the operation's bus message.
  ReplyTimeout("FETC:WCP:ALL?");
  double value = 0.0;
  EXPECT_EQ(Model()->GetMeasuredFilterPower(&value, nullptr), 5);
  EXPECT_EQ(LastReport(), "Bus server error 2 has occurred in method GetMeasuredFilterPower.");
}

// The reply carries the integrity, then a 6 that is not handed out, then six values. Asked for
// ten, the method writes 1 to 6 and fills the other four with -999999.0.
TEST_F(E5515, TraceFetchesFillTheirArraysAndNoFurther) {
  Install();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Model()->Reset(), 0);
  ASSERT_EQ(Model()->StartMeasurement(64), 0);
  Reply("FETC:WDPA?", "0,6,1,2,3,4,5,6\n");
  // One element more than is asked for: the eleventh keeps its 42 unless a fetch writes past the
  // count.
  double values[11];
  std::fill(std::begin(values), std::end(values), 42.0);
  int validity = -1;
  ASSERT_EQ(Model()->GetMeasuredSlotPower(values, 10, &validity), 0);
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(values[i], i + 1.0);
  for (int i = 6; i < 10; ++i) EXPECT_DOUBLE_EQ(values[i], -999999.0);
  EXPECT_DOUBLE_EQ(values[10], 42.0);
  // Without a validity there is nowhere to mark a short trace, so the first missing value, index 6
  // counted from 0, becomes an error.
  EXPECT_EQ(Model()->GetMeasuredSlotPower(values, 10, nullptr), 3);
  EXPECT_EQ(LastReport(), "No value found in instrument response for index 6 in method GetMeasuredSlotPower.");
  Reply("FETC:WDPA?", "0\n");
  EXPECT_EQ(Model()->GetMeasuredSlotPower(values, 10, &validity), 3);
  EXPECT_EQ(LastReport(),
            "Failed to find integrity value in instrument response to \"FETC:WDPA?\" - instrument responded: 0\n");
  // A count below one writes nothing.
  Reply("FETC:WDPA?", "0,6,1,2,3,4,5,6\n");
  values[0] = 42.0;
  EXPECT_EQ(Model()->GetMeasuredSlotPower(values, 0, &validity), 0);
  EXPECT_DOUBLE_EQ(values[0], 42.0);
  // With no measurement started the fetch is refused with 7, although a readable reply is still
  // scripted.
  ASSERT_EQ(Model()->StartMeasurement(0), 0);
  EXPECT_EQ(Model()->GetMeasuredSlotPower(values, 10, &validity), 7);

  // The inner loop power: the slot count is kept within the array.
  Reply("FETC:WILP:INT?", "0\n");
  // The instrument claims 99 slots while the array holds 4. The smaller number has to win, and
  // values[4] shows that it does.
  Reply("FETC:WILP:NSLOTS?", "99\n");
  Reply("FETC:WILP:TRAC?", "1,2,3,4\n");
  // The third slot's flag is not 0, and one such slot is enough for pass to become 0.
  Reply("FETC:WILP:TRAC:MASK?", "0,0,2,0\n");
  values[4] = 42.0;
  char pass = 7;
  EXPECT_EQ(Model()->GetMeasuredInnerLoopPower(values, 4, &pass), 0);
  EXPECT_DOUBLE_EQ(values[3], 4.0);
  EXPECT_DOUBLE_EQ(values[4], 42.0);
  EXPECT_EQ(pass, 0);
  // A negative count is taken as no slots: the array gets the missing value and no flag is looked
  // at, so pass is 1 although the mask reply still holds a 2.
  Reply("FETC:WILP:NSLOTS?", "-5\n");
  EXPECT_EQ(Model()->GetMeasuredInnerLoopPower(values, 4, &pass), 0);
  EXPECT_DOUBLE_EQ(values[0], -999999.0);
  EXPECT_EQ(pass, 1);
}

TEST_F(E5515, TheMaskVerdictCountsEveryBandAndMarginsNeverRaiseIt) {
  Install();
  ASSERT_EQ(Open(), 0);
  // Four fields per band, of which the third is the margin and the fourth the fail flag;
  // margins[0] is 10.1 and margins[2] is 12.3. Band 4 has a margin of -1.5 throughout, yet with
  // flag 0 it passes: the flags decide, not the sign of the margin.
  auto ranges = [](const char* band4Flag) {
    return std::string("2.5,-40,10.1,0,3.5,-45,11.2,0,7.5,-50,12.3,0,8.5,-55,-1.5,") + band4Flag + "\n";
  };
  struct Case {
    const char* name;
    const char* verdict;
    std::string ranges;
    char pass;
  } cases[] = {
      {"all pass", "0,0\n", ranges("0"), 1},
      {"band 4 fails", "0,0\n", ranges("1"), 0},
      {"the instrument failed it", "0,1\n", ranges("0"), 0},
      {"band 4 flag missing", "0,0\n", "2.5,-40,10.1,0,3.5,-45,11.2,0,7.5,-50,12.3,0,8.5,-55,1.5\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply("FETC:WSEM:FAIL?", c.verdict);
    Reply("FETC:WSEM:RANG:ALL?", c.ranges);
    char pass = 7;
    double margins[4] = {};
    int validity = -1;
    ASSERT_EQ(Model()->GetMeasuredSpectrumEmissionMask(&pass, margins, 4, &validity), 0) << LastReport();
    EXPECT_EQ(pass, c.pass);
    EXPECT_DOUBLE_EQ(margins[0], 10.1);
    EXPECT_DOUBLE_EQ(margins[2], 12.3);
  }
  char pass = 0;
  double margins[4] = {};
  // The array must take four margins, one per band; a count of 3 is refused, and so is a missing
  // pass pointer on the next line.
  EXPECT_EQ(Model()->GetMeasuredSpectrumEmissionMask(&pass, margins, 3, nullptr), 2);
  EXPECT_EQ(Model()->GetMeasuredSpectrumEmissionMask(nullptr, margins, 4, nullptr), 2);
  // The index in the message counts from 0: three fields are 0 to 2, so the first one missing is
  // 3.
  Reply("FETC:WSEM:RANG:ALL?", "1,2,3\n");
  EXPECT_EQ(Model()->GetMeasuredSpectrumEmissionMask(&pass, margins, 4, nullptr), 3);
  EXPECT_EQ(LastReport(), "No value found in instrument response for index 3 in method GetMeasuredSpectrumEmissionMask.");
}

TEST_F(E5515, MeasurementEdgeCases) {
  Install();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Model()->Reset(), 0);

  // The thermal power only above -21 dBm expected.
  Reply("FETC:WCP:ALL?", "0,-30.5\n");
  Reply("FETC:WTP:ALL?", "0,-30.0\n");
  // At -30 dBm expected the second query is left out and thermal keeps its 42.
  ASSERT_EQ(Model()->SetUplinkPowerLevel(-30.0), 0);
  double channel = 0.0, thermal = 42.0;
  int validity = -1;
  Mark();
  EXPECT_EQ(Model()->GetMeasuredPower(&channel, &thermal, &validity), 0);
  EXPECT_DOUBLE_EQ(channel, -30.5);
  EXPECT_DOUBLE_EQ(thermal, 42.0);
  EXPECT_EQ(Since(), (Lines{"FETC:WCP:ALL?"}));
  // Requests above the range are brought down to 28, not refused. The higher level also lets the
  // thermal power be read below.
  ASSERT_EQ(Model()->SetUplinkPowerLevel(35.0), 0);
  EXPECT_EQ(tester_.Sent().back(), "CALL:MS:POW:TARG 28.000000");
  EXPECT_EQ(Model()->GetMeasuredPower(&channel, &thermal, &validity), 0);
  EXPECT_DOUBLE_EQ(thermal, -30.0);

  // Spans and bandwidths round up to what the instrument has.
  Mark();
  // 130 kHz goes up to the next span, 500 kHz, and 2 kHz to the next bandwidth, 3 kHz. A request
  // above the largest step has nothing to round up to and is refused, as the two calls after this
  // show.
  EXPECT_EQ(Model()->SetSpectrumMeasurementConditions(130000, 2000, 15), 0);
  EXPECT_EQ(Since(), (Lines{"SET:SMON:FREQ:SPAN 500000", "SET:SMON:BWID:MAN:RES 3000", "SET:SMON:DET:TYPE PEAK"}));
  EXPECT_EQ(Model()->SetSpectrumMeasurementConditions(2e8, 2000, 15), 2);
  EXPECT_EQ(Model()->SetSpectrumMeasurementConditions(1e6, 6e6, 15), 2);

  // A call-only channel outside call mode sends nothing.
  Mark();
  // The call succeeds although it sends nothing, so a result of 0 does not prove that the channel
  // was set.
  EXPECT_EQ(Model()->SetPhysicalChannel(1005, -10, 1), 0);
  EXPECT_TRUE(Since().empty());
  EXPECT_EQ(Model()->SetPhysicalChannel(1000, -10, 1), 0);
  EXPECT_EQ(Since(), (Lines{"CALL:FDDT:CPIC:STAT 1", "CALL:FDDT:CPIC:LEV -10.000000"}));

  // IQ imbalance from the gain imbalance.
  Reply("FETC:WWQ:INT?", "0\n");
  Reply("FETC:WWQ:OOFF:AVER?", "-45.0\n");
  Reply("FETC:WWQ:IQG:AVER?", "0\n");
  double offset = 0.0, imbalance = 42.0;
  EXPECT_EQ(Model()->GetMeasuredIQError(&offset, &imbalance, &validity), 0);
  EXPECT_DOUBLE_EQ(imbalance, 0.0);
  EXPECT_DOUBLE_EQ(offset, -45.0);
  // 1 dB is a voltage ratio g of 1.12202, and 100 * (g - 1) / (g + 1) gives 5.7501 percent. At 0
  // dB the ratio is 1 and the imbalance 0. The origin pointer may be null.
  Reply("FETC:WWQ:IQG:AVER?", "1.0\n");
  EXPECT_EQ(Model()->GetMeasuredIQError(nullptr, &imbalance, &validity), 0);
  EXPECT_NEAR(imbalance, 5.7501, 0.0001);

  // BER above 10 % fails.
  Reply("FETC:WBER:ALL?", "0,12.5,1000\n");
  double ber = 0.0;
  char pass = 7;
  EXPECT_EQ(Model()->GetMeasuredBitErrorRate(&ber, &pass, &validity), 0);
  EXPECT_DOUBLE_EQ(ber, 12.5);
  EXPECT_EQ(pass, 0);
  // This reply has no third field, which the fetch accepts.
  Reply("FETC:WBER:ALL?", "0,0.05\n");
  EXPECT_EQ(Model()->GetMeasuredBitErrorRate(&ber, &pass, &validity), 0);
  EXPECT_EQ(pass, 1);

  // ACLR: relative values as read, absolute ones on the filtered power.
  Reply("FETC:WCP:ALL?", "0,20.0\n");
  // With two pairs set, the array is the filtered power followed by four leakage values, five in
  // all.
  Reply("FETC:WACL:ALL?", "0,-45.0,-46.0,-55.0,-56.0\n");
  ASSERT_EQ(Model()->SetChannelPowerMeasurementConditions(-1, 2), 0);
  double aclr[5] = {};
  EXPECT_EQ(Model()->GetMeasuredAdjacentChannelLeakagePower(5, aclr, 5, &validity), 0);
  EXPECT_EQ((std::vector<double>(aclr, aclr + 5)), (std::vector<double>{20.0, -45.0, -46.0, -55.0, -56.0}));
  // Type 4 turns relative into absolute: 20.0 dBm of filtered power and -45.0 dB give -25.0 dBm.
  // Type 5 above passes the -45.0 on unchanged.
  EXPECT_EQ(Model()->GetMeasuredAdjacentChannelLeakagePower(4, aclr, 3, &validity), 0);
  EXPECT_DOUBLE_EQ(aclr[1], -25.0);
  EXPECT_EQ(Model()->GetMeasuredAdjacentChannelLeakagePower(5, aclr, 1, &validity), 2);
  // Two values would fill the three places asked for, but two pairs are still set and the reply
  // must hold all four.
  Reply("FETC:WACL:ALL?", "0,-45.0,-46.0\n");
  EXPECT_EQ(Model()->GetMeasuredAdjacentChannelLeakagePower(5, aclr, 3, &validity), 3);
}

// A refused call must leave the tester untouched, so each row also checks that nothing was sent.
// The checks therefore have to come before the first command, not between two of them.
TEST_F(E5515, SettersRefuseWhatTheyCannotSendAndSendNothing) {
  Install();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Model()->Reset(), 0);
  struct Case {
    const char* name;
    // Takes the model as an argument, so that the table can be written without a captured pointer;
    // -DBL_MAX in the trigger rows stands for a value not given.
    std::function<int(CAgE5515x&)> call;
    int result;
    const char* message;
  } cases[] = {
      {"microseconds beyond an int", [](CAgE5515x& m) { return m.SetParameterDouble(2, 3000.0); }, 3,
       "Conversion error in method SetParameter."},
      {"a negative delay beyond an int", [](CAgE5515x& m) { return m.SetParameterDouble(2, -3000.0); }, 3,
       "Conversion error in method SetParameter."},
      {"display value", [](CAgE5515x& m) { return m.SetParameterInteger(4, 2); }, 2,
       "Invalid display parameter in method SetParameter."},
      {"origin offset off", [](CAgE5515x& m) { return m.SetParameterInteger(5, 0); }, 2,
       "Origin offset can not be turned off on Agilent5515 in method SetParameter."},
      {"echo pattern", [](CAgE5515x& m) { return m.SetDataPattern(114); }, 2,
       "imECHO can not be set in method SetDataPattern."},
      {"trigger delay", [](CAgE5515x& m) { return m.SetTrigger(32, 0, -DBL_MAX, 0.5); }, 2,
       "Invalid trigger delay in method SetTrigger."},
      {"trigger slope", [](CAgE5515x& m) { return m.SetTrigger(33, 1, -DBL_MAX, -DBL_MAX); }, 2,
       "Invalid trigger slope parameter in method SetTrigger."},
      {"no marker", [](CAgE5515x& m) { return m.FindPeak(42); }, 7, "No marker has been set in method FindPeak."},
      {"instrument mode", [](CAgE5515x& m) { return m.SetInstrumentMode(1299); }, 2,
       "Invalid instrument mode in method SetInstrumentMode."},
      {"not implemented", [](CAgE5515x& m) { return m.SetupConnection(60); }, 1,
       "Method SetupConnection is not implemented."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mark();
    EXPECT_EQ(c.call(*Model()), c.result);
    EXPECT_EQ(LastReport(), c.message);
    EXPECT_TRUE(Since().empty());
  }
  Mark();
  // Seconds become microseconds. The delay is sent as a whole number, which is why 3000 s, or
  // 3,000,000,000 microseconds, does not fit an int in the rows above; the interval keeps its
  // decimals.
  EXPECT_EQ(Model()->SetParameterDouble(2, 0.0001), 0);
  EXPECT_EQ(Model()->SetParameterDouble(3, 0.0005), 0);
  EXPECT_EQ(Since(), (Lines{"SET:WDPA:TRIG:DEL 100US", "SET:WDPA:INT 500.000000US"}));
  Mark();
  // The level goes to WDPA only and the delay to SMON only, in seconds as given. Slope 2 becomes
  // RISE, while slope 1 with the same source is refused above.
  EXPECT_EQ(Model()->SetTrigger(33, 2, -20.0, 0.001), 0);
  EXPECT_EQ(Since(), (Lines{"SET:SMON:TRIG:SOUR RISE", "SET:WDPA:TRIG:SOUR RISE", "SET:WDPA:TRIG:QUAL:STAT ON",
                            "SET:WDPA:TRIG:QUAL:TYP RISE", "SET:WDPA:TRIG:THR -20.000000",
                            "SET:SMON:TRIG:DEL 0.001000"}));
}

}  // namespace
}  // namespace agilenttest
