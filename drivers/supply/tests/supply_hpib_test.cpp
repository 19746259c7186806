// The supplies that speak the HP-IB language (HP6621A-6627A, HP6632A-6634A):
// identification, commands, the polling query and the status decoding.
#include "supply_bench.h"

#include <benchplat/clock.h>

namespace supplytest {
namespace {

// OpCase and TrackingCase hold a pointer to a function without arguments, and Hp662xA takes the
// number of channels, so each model used here gets a function of its own. HpibTracking also
// compares that pointer with &Hp6623A to choose its extra steps.
testkit::SimSupplyConfig Hp6623A() { return testkit::SimSupply::Hp662xA(3); }
testkit::SimSupplyConfig Hp6621A() { return testkit::SimSupply::Hp662xA(2); }

// dllSetChannel then the operation.
template <class Body>
Op OnChannel(int channel, Body body) {
  // Channel and body are captured by value, because the Op runs long after OnChannel has returned.
  // A refused channel ends the operation before the body: channel 4 of an HP6623A gives 2 and no
  // command is sent.
  return [channel, body](CIfcPowerSupply* h) {
    int result = dllSetChannel(h, channel);
    return result ? result : body(h);
  };
}

// Each command carries the channel, and a voltage or current setting is followed by a query of the
// other one (VSET, then ISET?). The delay goes out in steps of 4 ms: 0.1 s gives 25, 0.05 s gives
// 12 (12.5 without its fraction), and 1.0 s would give 250 but is cut to 32. A negative delay
// sends no DLY. SetCurrentLimit checks the protection state only after the limit has gone out, so
// the refused case still lists ISET and VSET?.
INSTANTIATE_TEST_SUITE_P(
    Hp662xa, SupplyCommands,
    ::testing::Values(
        OpCase{"VoltageReadsTheLimitBack", &Hp6623A, [](auto h) { return dllSetVoltage(h, 5, 6); }, 0,
               {"OVSET 1,6.000000", "VSET 1,5.000000", "ISET? 1"}},
        OpCase{"LimitWithShortDelay", &Hp6623A, [](auto h) { return dllSetCurrentLimit(h, 0.5, 0.1, imOn); }, 0,
               {"ISET 1,0.500000", "VSET? 1", "DLY 1,25", "OCP 1,1"}},
        OpCase{"DelayCutAtTheLongestStep", &Hp6623A, [](auto h) { return dllSetCurrentLimit(h, 0.5, 1.0, imOff); },
               0, {"ISET 1,0.500000", "VSET? 1", "DLY 1,32", "OCP 1,0"}},
        OpCase{"RefusedProtectionStateAfterLimit", &Hp6623A,
               [](auto h) { return dllSetCurrentLimit(h, 0.5, -1, 3); }, 2, {"ISET 1,0.500000", "VSET? 1"},
               "Invalid current protection state in method SetCurrentLimit."},
        OpCase{"OutputOn", &Hp6623A, [](auto h) { return dllSetOutput(h, imOn); }, 0, {"OUT 1,1"}},
        OpCase{"RefusedOutputState", &Hp6623A, [](auto h) { return dllSetOutput(h, 3); }, 2, {},
               "Invalid output state in method SetOutput."},
        OpCase{"NullCurrentPointerStillQueries", &Hp6623A, [](auto h) { return dllMeasureCurrent(h, nullptr); }, 0,
               {"IOUT? 1"}},
        OpCase{"PowerIsCurrentTimesVoltage", &Hp6623A,
               [](auto h) {
                 // Starts at a value the supply cannot give, so a 0 afterwards was written by the
                 // driver.
                 double power = -1;
                 int r = dllMeasurePower(h, &power);
                 // The driver's own code comes first; 99 stands for a wrong power, so that it
                 // cannot be taken for the expected 0.
                 return r ? r : (power == 0 ? 0 : 99);
               },
               0, {"IOUT? 1", "VOUT? 1"}},
        OpCase{"ProtectionResetOfTheChannel", &Hp6623A, [](auto h) { return dllResetProtection(h); }, 0,
               {"OCRST 1;OVRST 1"}},
        OpCase{"ProtectionDelayParameter", &Hp6623A,
               [](auto h) { return dllSetParameterDouble(h, imProtectionDelay, 0.05, false); }, 0, {"DLY 1,12"}},
        OpCase{"NegativeDelayParameterSendsNothing", &Hp6623A,
               [](auto h) { return dllSetParameterDouble(h, imProtectionDelay, -1, true); }, 0, {}},
        OpCase{"OtherDoubleParameterRefused", &Hp6623A,
               [](auto h) { return dllSetParameterDouble(h, imTriggerLevel, 0.3, true); }, 2, {},
               "Invalid parameter in method SetParameter."},
        OpCase{"BoolParametersAccepted", &Hp6623A, [](auto h) { return dllSetParameterBool(h, imAutoZero, true); },
               0, {}},
        OpCase{"NoIntParameters", &Hp6623A, [](auto h) { return dllSetParameterInt(h, imFilterCount, 3, true); }, 1,
               {}, "Method SetParameter (int) is not implemented."},
        OpCase{"NoPeakCurrent", &Hp6623A, [](auto h) { double v; return dllMeasurePeakCurrent(h, &v, &v); }, 1, {},
               "Method MeasurePeakCurrent is not implemented."},
        OpCase{"NoRange", &Hp6623A, [](auto h) { return dllSetCurrentMeasurementRange(h, 0.5); }, 1, {},
               "Method SetCurrentMeasurementRange is not implemented."},
        OpCase{"ThirdChannelOfA6623A", &Hp6623A, OnChannel(3, [](auto h) { return dllSetOutput(h, imOn); }), 0,
               {"OUT 3,1"}},
        OpCase{"NoFourthChannelOnA6623A", &Hp6623A, OnChannel(4, [](auto h) { return dllSetOutput(h, imOn); }), 2,
               {}, "The channel 4 is invalid for instrument HP6623A!\n"},
        OpCase{"NoThirdChannelOnA6621A", &Hp6621A, OnChannel(3, [](auto h) { return dllSetOutput(h, imOn); }), 2,
               {}, "The channel 3 is invalid for instrument HP6621A!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The single-channel models take no channel number, get the delay in seconds as it is (0.1 s is
// "DLY 0.100000") and are not queried after a setting. Their refusal texts end without a full
// stop, unlike those of the HP662xA. As there, the limit is sent before the protection state is
// refused. An output state of 0 is refused too: off is imOff, which is a different value.
INSTANTIATE_TEST_SUITE_P(
    Hp663xa, SupplyCommands,
    ::testing::Values(
        OpCase{"Voltage", &testkit::SimSupply::Hp6632A, [](auto h) { return dllSetVoltage(h, 5, 6); }, 0,
               {"OVSET 6.000000", "VSET 5.000000"}},
        OpCase{"LimitDelayInSeconds", &testkit::SimSupply::Hp6632A,
               [](auto h) { return dllSetCurrentLimit(h, 0.5, 0.1, imOn); }, 0,
               {"ISET 0.500000", "DLY 0.100000", "OCP 1"}},
        OpCase{"RefusedProtectionStateAfterLimit", &testkit::SimSupply::Hp6632A,
               [](auto h) { return dllSetCurrentLimit(h, 0.5, -1, 3); }, 2, {"ISET 0.500000"},
               "Invalid current protection state in method SetCurrentLimit"},
        OpCase{"OutputOff", &testkit::SimSupply::Hp6632A, [](auto h) { return dllSetOutput(h, imOff); }, 0,
               {"OUT 0"}},
        OpCase{"RefusedOutputState", &testkit::SimSupply::Hp6632A, [](auto h) { return dllSetOutput(h, 0); }, 2,
               {}, "Invalid output state in method SetOutput"},
        OpCase{"Current", &testkit::SimSupply::Hp6632A,
               [](auto h) { double v; return dllMeasureCurrent(h, &v); }, 0, {"IOUT?"}},
        OpCase{"ProtectionReset", &testkit::SimSupply::Hp6632A, [](auto h) { return dllResetProtection(h); }, 0,
               {"RST"}},
        OpCase{"ProtectionDelayParameter", &testkit::SimSupply::Hp6632A,
               [](auto h) { return dllSetParameterDouble(h, imProtectionDelay, 0.2, true); }, 0,
               {"DLY 0.200000"}},
        OpCase{"OnlyOneChannel", &testkit::SimSupply::Hp6632A,
               OnChannel(2, [](auto h) { return dllSetOutput(h, imOn); }), 2, {},
               "The channel 2 is invalid for instrument HP6632A!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// With state tracking, a setting equal to what was sent is not sent again.
struct TrackingCase {
  const char* name;
  // Kept as a pointer, not as a configuration, so that the test can tell the models apart by
  // comparing it.
  testkit::SimSupplyConfig (*model)();
};
void PrintTo(const TrackingCase& c, std::ostream* os) { *os << c.name; }
class HpibTracking : public SupplyTest, public ::testing::WithParamInterface<TrackingCase> {};

// The first round of settings fills the driver's record, the second repeats it and must send
// nothing. Tracking has to be on before the comparison, as without it each setting is sent.
TEST_P(HpibTracking, SkipsSettingsThatAreUnchanged) {
  Bench bench(GetParam().model());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 6), 0);
  ASSERT_EQ(dllSetCurrentLimit(handle, 0.5, 0.1, imOn), 0);
  ASSERT_EQ(dllSetOutput(handle, imOn), 0);
  // Drops the commands of the initialisation and the first round, so that the next Take shows the
  // repeated calls alone.
  bench.Take();
  EXPECT_EQ(dllSetVoltage(handle, 5, 6), 0);
  EXPECT_EQ(dllSetCurrentLimit(handle, 0.5, 0.1, imOn), 0);
  EXPECT_EQ(dllSetOutput(handle, imOn), 0);
  // The delay set through SetCurrentLimit and the one set as a parameter share one record: 0.1 s
  // is already there, so no DLY goes out.
  EXPECT_EQ(dllSetParameterDouble(handle, imProtectionDelay, 0.1, true), 0);
  // For the HP6623A this also means that a skipped setting is not followed by its read-back query.
  EXPECT_EQ(bench.Take(), std::vector<std::string>{});
  // A delay beyond the longest step counts as the longest step.
  if (GetParam().model == &Hp6623A) {
    // 1.0 s is 250 steps, cut to 32, and 32 differs from the recorded 25, so DLY is sent. 2.0 s is
    // 500 steps, also cut to 32, and now matches. The comparison is thus made on the cut value.
    // The limit of 0.5 is unchanged and imNoChange leaves OCP out.
    ASSERT_EQ(dllSetCurrentLimit(handle, 0.5, 1.0, imNoChange), 0);
    ASSERT_EQ(bench.Take(), std::vector<std::string>{"DLY 1,32"});
    EXPECT_EQ(dllSetCurrentLimit(handle, 0.5, 2.0, imNoChange), 0);
    EXPECT_EQ(bench.Take(), std::vector<std::string>{});
  }
  // The message is evaluated only when the check fails, so index 0 is not read from an empty list.
  EXPECT_TRUE(A().All().empty()) << A().All()[0].text;
}

INSTANTIATE_TEST_SUITE_P(Models, HpibTracking,
                         ::testing::Values(TrackingCase{"Hp6623A", &Hp6623A},
                                           TrackingCase{"Hp6632A", &testkit::SimSupply::Hp6632A}),
                         [](const auto& info) { return std::string(info.param.name); });

// A read-back that cannot be parsed makes the call return 3, but the setting has already reached
// the supply and the record. A caller that repeats the call gets 0 and nothing is sent.
TEST_F(SupplyTest, HpibReadBacksFailAfterTheSettingWasSentAndStored) {
  struct Case {
    const char* query;
    Op op;
    const char* sent;
    const char* message;
  };
  const Case cases[] = {
      {"ISET? 1", [](auto h) { return dllSetVoltage(h, 5, 0); }, "VSET 1,5.000000",
       "Invalid response from instrument in method SetVoltage."},
      {"VSET? 1", [](auto h) { return dllSetCurrentLimit(h, 0.5, -1, imNoChange); }, "ISET 1,0.500000",
       "Invalid response from instrument in method SetCurrentLimit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The recorder is shared by the whole program: without this the second case could find the
    // first one's report.
    A().Clear();
    Bench bench(Hp6623A());
    ASSERT_TRUE(bench.ok);
    // Declared after the bench so that it is destroyed first: releasing the driver object still
    // sends a command to the supply.
    Handle handle;
    ASSERT_EQ(handle.Init("PS1"), 0);
    ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
    // Set after Init, so that the initialisation runs against proper answers.
    bench.supply.SetReply(c.query, "garbage");
    bench.Take();
    EXPECT_EQ(c.op(handle), 3);
    EXPECT_TRUE(A().Has(c.message));
    EXPECT_TRUE(Contains(bench.Take(), c.sent));
    // Stored: the same setting again is skipped.
    EXPECT_EQ(c.op(handle), 0);
    EXPECT_FALSE(Contains(bench.Take(), c.sent));
  }
}

// dllInitialize: the "ID?" road whether "*IDN?" stays silent or answers
// without a comma, and the reset of each model.
struct HpibInitCase {
  const char* name;
  testkit::SimSupplyConfig config;
  const char* type;
  // What is sent from "CLR" to the end of the initialisation, in order.
  std::vector<std::string> reset;
};
void PrintTo(const HpibInitCase& c, std::ostream* os) { *os << c.name; }
class HpibInitialize : public SupplyTest, public ::testing::WithParamInterface<HpibInitCase> {};

// Changes only the "*IDN?" answer of a copy. A text without a comma does not count as an
// identification, so the driver goes on to "ID?".
testkit::SimSupplyConfig Answering(testkit::SimSupplyConfig config, const char* idn) {
  config.identity = idn;
  return config;
}

// Both kinds of case must take the same road: "*IDN?" first, then "ID?", then the reset of the
// model found. The identification is read afterwards from the same driver object.
TEST_P(HpibInitialize, IdentifiesThroughIdAndResets) {
  const HpibInitCase& c = GetParam();
  Bench bench(c.config);
  ASSERT_TRUE(bench.ok);
  Handle handle;
  std::string type;
  ASSERT_EQ(handle.Init("PS1", &type), 0) << (A().All().empty() ? "" : A().All()[0].text);
  EXPECT_EQ(type, c.type);
  auto writes = bench.Take();
  // Makes sure that the two indexes below exist.
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], "*IDN?");
  EXPECT_EQ(writes[1], "ID?");
  // What comes before "CLR" differs between the models and is left out here. From "CLR" on the
  // whole rest is compared, so an extra command at the end fails too.
  auto clr = std::find(writes.begin(), writes.end(), "CLR");
  ASSERT_NE(clr, writes.end());
  EXPECT_EQ(std::vector<std::string>(clr, writes.end()), c.reset);
  EXPECT_TRUE(A().All().empty()) << A().All()[0].text;

  // The revision starts as "x", so the empty text expected below must have been written by the
  // driver.
  char maker[40], model[40], serial[40], revision[40] = "x";
  ASSERT_EQ(dllGetIdentification(handle, maker, sizeof maker, model, sizeof model, serial, sizeof serial, revision,
                                 sizeof revision),
            0);
  EXPECT_STREQ(maker, "HEWLETT-PACKARD");
  // The model is given without its maker's letters: "6623A" for the type "HP6623A".
  EXPECT_EQ(std::string("HP") + model, c.type);
  EXPECT_STREQ(serial, "0");
  EXPECT_STREQ(revision, "");
  // The simulated supply has found no fault with any command of the initialisation.
  EXPECT_EQ(bench.supply.HpibError(), 0);
}

// The HP6623A gets an UNMASK and an OUT for each of its three channels, the HP6632A one of each
// without a channel. In both, SRQ comes last: service requests are enabled only once the masks are
// set and the outputs are off.
INSTANTIATE_TEST_SUITE_P(
    Models, HpibInitialize,
    ::testing::Values(
        HpibInitCase{"Hp6623ASilentIdn", Hp6623A(), "HP6623A",
                     {"CLR", "PON 0", "UNMASK 1, 254", "OUT 1,0", "UNMASK 2, 254", "OUT 2,0", "UNMASK 3, 254",
                      "OUT 3,0", "SRQ 3"}},
        HpibInitCase{"Hp6623AIdnWithoutComma", Answering(Hp6623A(), "HP6623A"), "HP6623A",
                     {"CLR", "PON 0", "UNMASK 1, 254", "OUT 1,0", "UNMASK 2, 254", "OUT 2,0", "UNMASK 3, 254",
                      "OUT 3,0", "SRQ 3"}},
        HpibInitCase{"Hp6632ASilentIdn", testkit::SimSupply::Hp6632A(), "HP6632A",
                     {"CLR", "UNMASK 990", "OUT 0", "SRQ 1"}},
        HpibInitCase{"Hp6632AIdnWithoutComma", Answering(testkit::SimSupply::Hp6632A(), "6632A"), "HP6632A",
                     {"CLR", "UNMASK 990", "OUT 0", "SRQ 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// On this model "PON 0" goes out directly before "CLR", on the HP662xA after it; the table above
// starts at "CLR" and would not notice its absence.
TEST_F(SupplyTest, Hp6632ASwitchesPowerOnServiceOffBeforeItsReset) {
  Bench bench(testkit::SimSupply::Hp6632A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  auto writes = bench.Take();
  auto pon = std::find(writes.begin(), writes.end(), "PON 0");
  ASSERT_NE(pon, writes.end());
  EXPECT_EQ(*(pon + 1), "CLR");
  // Released by hand, before the scope ends, so that the command sent on the way out can still be
  // looked at.
  handle.Release();
  EXPECT_EQ(bench.Take(), std::vector<std::string>{"SRQ 0"});
}

// The bus fake as an HP-IB supply: "*IDN?" times out, "ID?" answers, and
// every poll finds an answer waiting unless a test scripts the polls.
void ScriptHpib(Scripted& s, const char* id) {
  // To be called before Init, which needs the time-out and the "ID?" answer to find the model.
  s.ps.On("*IDN?").Timeout();
  s.ps.On("ID?").Answer(id);
  s.ps.StatusBytes({0x10});
}

struct HpibStatusCase {
  const char* name;
  const char* id;
  // Without RQS: ExpectStatusReports adds 0x40 when it raises the request.
  int status;
  std::vector<std::pair<std::string, std::string>> answers;  // query, answer
  // The expected texts in order, without the sentinel; an empty list means that the status is
  // decoded in silence.
  std::vector<std::string> reports;
};
void PrintTo(const HpibStatusCase& c, std::ostream* os) { *os << c.name; }
class HpibStatus : public SupplyTest, public ::testing::WithParamInterface<HpibStatusCase> {};

// Lines up the answers to the driver's queries, raises the case's status and then an error event
// as the end mark. Because the texts are compared as a whole, a silent case is proved by the
// sentinel standing alone.
TEST_P(HpibStatus, DecodesTheStatusByteIntoTheQueriesAndTexts) {
  const HpibStatusCase& c = GetParam();
  Scripted s;
  ASSERT_TRUE(s.ok);
  ScriptHpib(s, c.id);
  // "662" is found in "HP6623A" but not in "HP6632A". The two families have different texts for
  // error 1, which the sentinel uses.
  const bool multi = std::string(c.id).find("662") != std::string::npos;
  // After the case's own event, an error event whose text marks the end.
  const std::string sentinel = multi ? "Invalid character." : "EEPROM save failed";
  // Remembers the "ERR?" rule of a case that has one, because the sentinel needs the same query.
  testkit::FakeRule* errors = nullptr;
  for (const auto& [query, answer] : c.answers) {
    testkit::FakeRule& rule = s.ps.On(query).Answer(answer + "\r\n");
    if (query == "ERR?") errors = &rule;
  }
  // A case with its own "ERR?" answer gets the 1 as the second answer of that rule: the first
  // query belongs to the case, the next to the sentinel. Otherwise "ERR?" is asked for the
  // sentinel alone.
  if (errors) errors->Answer("1\r\n");
  else s.ps.On("ERR?").Answer("1\r\n");
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0) << (A().All().empty() ? "" : A().All().back().text);
  // 0x20 is the error bit in both families: it makes the driver ask "ERR?".
  ExpectStatusReports(s, handle, c.status, 0x20, sentinel, c.reports);
}

// For the HP662xA the low bits of the status name the channels: 0x05 is 1 + 4, so channels 1 and 3
// are asked for their faults, and 0x02 is channel 2. A fault answer is a sum of bits, reported
// from the lowest up: 72 is 8 (overvoltage) + 64 (overcurrent). For the HP6632A, 6 is 2 + 4 and
// gives two texts, while 544 is 512 + 32 and gives one, as 32 has no text. Error 0 is reported by
// the first family and passed over by the second.
INSTANTIATE_TEST_SUITE_P(
    Tables, HpibStatus,
    ::testing::Values(
        HpibStatusCase{"Hp662xaErrorZeroIsUnknown", "HP6623A\r\n", 0x20, {{"ERR?", "0"}}, {"Unknown error."}},
        HpibStatusCase{"Hp662xaInvalidString", "HP6623A\r\n", 0x20, {{"ERR?", "28"}}, {"Invalid string."}},
        HpibStatusCase{"Hp662xaFaultsOfChannelsOneAndThree", "HP6623A\r\n", 0x05,
                       {{"FAULT? 1", "2"}, {"FAULT? 3", "72"}},
                       {"Constant current mode on channel 1.", "Overvoltage protection on channel 3.",
                        "Overcurrent protection on channel 3."}},
        HpibStatusCase{"Hp662xaRangeChange", "HP6623A\r\n", 0x02, {{"FAULT? 2", "128"}},
                       {"Range change on channel 2."}},
        HpibStatusCase{"Hp663xaErrorZeroSilent", "HP6632A\r\n", 0x20, {{"ERR?", "0"}}, {}},
        HpibStatusCase{"Hp663xaErrorTwoSilent", "HP6632A\r\n", 0x20, {{"ERR?", "2"}}, {}},
        HpibStatusCase{"Hp663xaErrorThreeUnknown", "HP6632A\r\n", 0x20, {{"ERR?", "3"}}, {"Unknown error."}},
        HpibStatusCase{"Hp663xaUnrecognizedHeader", "HP6632A\r\n", 0x20, {{"ERR?", "11"}}, {"Unrecognized header"}},
        HpibStatusCase{"Hp663xaFaultBitFiveSilent", "HP6632A\r\n", 0x01, {{"FAULT?", "544"}},
                       {"Negative current limit"}},
        HpibStatusCase{"Hp663xaFaultTable", "HP6632A\r\n", 0x01, {{"FAULT?", "6"}},
                       {"Constant current mode", "Unregulated power"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupplyTest, HpibQueryWaitsByPollingTheStatusByte) {
  Scripted s;
  ASSERT_TRUE(s.ok);
  ScriptHpib(s, "HP6623A\r\n");
  s.ps.On("VOUT? 1").Answer("4.5000\r\n");
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  // Counts the serial polls since the last ClearCalls.
  auto polls = [&] {
    int n = 0;
    for (const testkit::FakeCall& call : s.ps.Calls()) n += call.op == testkit::FakeOp::ReadStatusByte;
    return n;
  };

  // Found on the third poll.
  s.ps.StatusBytes({0x00, 0x40, 0x10});
  // Drops the polls made during Init, which would spoil the count.
  s.ps.ClearCalls();
  double voltage = 0;
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 0);
  EXPECT_EQ(voltage, 4.5);
  EXPECT_EQ(polls(), 3);

  // Never an answer: 6 once the time-out has passed.
  s.ps.StatusBytes({0x00});
  // Keeps the wait for an answer that never comes short.
  EXPECT_EQ(dllSetTimeout(handle, 0.1), 0);
  char answer[32] = {};
  int length = sizeof answer;
  EXPECT_EQ(dllSendReceive(handle, "VOUT? 1", answer, &length), 6);
  EXPECT_TRUE(A().Has("Timeout during wait for message available in method SendReceive."));

  // A failing serial poll ends the query with the bus server's code, unreported.
  A().Clear();
  // The polls would find an answer again, so only the failure injected next can end the query.
  s.ps.StatusBytes({0x10});
  s.ps.FailNext(testkit::FakeOp::ReadStatusByte, BUS_ERR_GPIB_BUS);
  // The length is passed by address, so it is set back to the full buffer size before it is used
  // again.
  length = sizeof answer;
  EXPECT_EQ(dllSendReceive(handle, "VOUT? 1", answer, &length), BUS_ERR_GPIB_BUS);
  // Only the bus server's own report (through the callback it was given).
  EXPECT_FALSE(A().Has("Error code"));
  EXPECT_FALSE(A().Has("Timeout"));
  // The failure was for one poll: the next query works again.
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 0);
}

// The service request that a query's poll takes off the bus is decoded as
// one that came by notification.
TEST_F(SupplyTest, HpibPollThatFindsAServiceRequestPassesItOn) {
  Scripted s;
  ASSERT_TRUE(s.ok);
  ScriptHpib(s, "HP6623A\r\n");
  s.ps.On("VOUT? 1").Answer("4.5000\r\n");
  s.ps.On("FAULT? 1").Answer("64\r\n");
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  // 0x41 is RQS with the bit of channel 1 and no MAV, so the query polls on and finds its answer
  // with 0x10. The channel bit must not be lost: it has to reach the status thread, which asks
  // "FAULT? 1" and gets 64, overcurrent.
  s.ps.StatusBytes({0x41, 0x10});
  double voltage = 0;
  int result = dllMeasureVoltage(handle, &voltage);
  // 4 when the status thread's report came before the call returned, 0 when it came later. The
  // voltage is delivered in both cases.
  EXPECT_TRUE(result == 0 || result == 4) << result;
  EXPECT_EQ(voltage, 4.5);
  ASSERT_TRUE(A().WaitFor("Overcurrent protection on channel 1."));
  // One report in all: the request is decoded once, and the poll adds no text of its own.
  EXPECT_EQ(A().Count(), 1u);
}

TEST_F(SupplyTest, HpibDelayedOverCurrentTripIsReportedAsAFault) {
  Bench bench(Hp6623A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  // 10 ohms at 5 V would draw 0.5 A, five times the limit of 0.1 A set below, so switching on
  // leads to constant current at once. The protection is on with a delay of 0.1 s, and only after
  // that does it trip.
  bench.supply.SetLoad(1, 10.0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);
  ASSERT_EQ(dllSetCurrentLimit(handle, 0.1, 0.1, imOn), 0);
  // The status thread may find the constant-current state while the call
  // is still running, which then returns it as 4.
  const int switched = dllSetOutput(handle, imOn);
  ASSERT_TRUE(switched == 0 || switched == 4) << switched;
  ASSERT_TRUE(A().WaitFor("Constant current mode on channel 1."));
  EXPECT_FALSE(bench.supply.Output(1).overCurrentTripped);  // the delay has not passed
  // 150 ms on the virtual clock, past the delay of 100 ms.
  plat::Sleep(150);
  double current = 0;
  // The result is not checked, since a report still pending from the status thread may come back
  // here as 4.
  dllMeasureCurrent(handle, &current);
  ASSERT_TRUE(A().WaitFor("Overcurrent protection on channel 1."));
  EXPECT_TRUE(bench.supply.Output(1).overCurrentTripped);
  // The text came from asking the supply for its faults, not from the status byte alone.
  EXPECT_TRUE(Contains(bench.supply.Writes(), "FAULT? 1"));
}

}  // namespace
}  // namespace supplytest
