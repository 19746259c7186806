// The Keithley battery simulators (2303, 2304A, 2306/2308): pending settings
// carried by the measurement lines, pulse currents, the channel-2 commands,
// the status decoding with its constant-current timing, the extra answer wait.
#include "supply_bench.h"

#include <benchplat/clock.h>

namespace supplytest {
namespace {

testkit::SimSupplyConfig Ki2308() { return testkit::SimSupply::Ki2306("2308"); }
testkit::SimSupplyConfig Ki2306() { return testkit::SimSupply::Ki2306(); }

// Several calls; the first failure ends them.
template <class... Body>
Op Calls(Body... bodies) {
  return [=](CIfcPowerSupply* h) {
    int result = 0;
    ((result = result ? result : bodies(h)), ...);
    return result;
  };
}
int Current(CIfcPowerSupply* h) {
  double value = 0;
  return dllMeasureCurrent(h, &value);
}
int Voltage(CIfcPowerSupply* h) {
  double value = 0;
  return dllMeasureVoltage(h, &value);
}
Op Channel2() {
  return [](CIfcPowerSupply* h) { return dllSetChannel(h, 2); };
}

INSTANTIATE_TEST_SUITE_P(
    Ki230x, SupplyCommands,
    ::testing::Values(
        OpCase{"IntegrationTimeStoredForTheNextMeasurement", &testkit::SimSupply::Ki2303,
               Calls([](auto h) { return dllSetParameterDouble(h, imIntegrationTime, 2.0, false); }, Current,
                     Current),
               0, {"SENS:FUNC 'CURR';:SENS:NPLC 2.000000;:MEAS?", "SENS:FUNC 'CURR';:MEAS?"}},
        OpCase{"IntegrationTimeAppliedNowGoesAlone", &testkit::SimSupply::Ki2303,
               Calls([](auto h) { return dllSetParameterDouble(h, imIntegrationTime, 2.0, true); }, Voltage), 0,
               {"SENS:NPLC 2.000000", "SENS:FUNC 'VOLT';:MEAS?"}},
        OpCase{"FilterCountTwentyOnlyForThePulses", &testkit::SimSupply::Ki2303,
               Calls([](auto h) { return dllSetParameterInt(h, imFilterCount, 20, true); }, Current), 0,
               {"SENS:PCUR:AVER 20", "SENS:FUNC 'CURR';:MEAS?"}},
        OpCase{"FilterCountFiveForEveryMeasurement", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetParameterInt(h, imFilterCount, 5, true); }, 0,
               {"SENS:PCUR:AVER 5", "SENS:FUNC 'CURR';:SENS:AVER 5", "SENS:FUNC 'VOLT';:SENS:AVER 5"}},
        OpCase{"FilterCountStoredGoesWithEachFunction", &testkit::SimSupply::Ki2303,
               Calls([](auto h) { return dllSetParameterInt(h, imFilterCount, 4, false); }, Voltage, Current,
                     Voltage),
               0,
               {"SENS:FUNC 'VOLT';:SENS:AVER 4;:MEAS?", "SENS:FUNC 'CURR';:SENS:AVER 4;:MEAS?",
                "SENS:FUNC 'VOLT';:MEAS?"}},
        OpCase{"PulseSettingStoredThenSentWithThePeak", &testkit::SimSupply::Ki2303,
               Calls([](auto h) { return dllSetParameterDouble(h, imHighIntegrationTime, 0.001, false); },
                     [](auto h) { return dllSetParameterInt(h, imFilterCount, 30, false); },
                     [](auto h) {
                       double high = -1;
                       int r = dllMeasurePeakCurrent(h, &high, nullptr);
                       return r == 4 && high == -1 ? 44 : r;
                     }),
               44, {"SENS:PCUR:MODE HIGH;:SENS:PCUR:AVER 30;:SENS:PCUR:TIME:HIGH 0.001000;:MEAS:PCUR?"},
               "Pulse high overflow in instrument in method MeasurePeakCurrent."},
        OpCase{"TriggerLevelAppliedNow", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetParameterDouble(h, imTriggerLevel, 0.3, true); }, 0,
               {"SENS:PCUR:SYNC:TLEV 0.300000"}},
        OpCase{"TriggerDelayAppliedNow", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetParameterDouble(h, imTriggerDelay, 0.001, true); }, 0,
               {"SENS:PCUR:SYNC:DEL 0.001000"}},
        OpCase{"ProtectionDelayWithoutCommand", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetParameterDouble(h, imProtectionDelay, 0.2, true); }, 0, {}},
        OpCase{"OtherDoubleParameterRefused", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetParameterDouble(h, imFilterCount, 2, true); }, 2, {},
               "Invalid parameter in method SetParameter."},
        OpCase{"TripWithoutDelay", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetCurrentLimit(h, 0.5, 0, imOn); }, 0,
               {"SOUR:CURR:LIM 0.500000", "SOUR:VOLT?", "CURR:LIM:TYPE TRIP"}},
        OpCase{"LimitWithDelay", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetCurrentLimit(h, 0.5, 0.1, imOn); }, 0,
               {"SOUR:CURR:LIM 0.500000", "SOUR:VOLT?", "CURR:LIM:TYPE LIM"}},
        OpCase{"LimitWhenProtectionOff", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetCurrentLimit(h, 0.5, -1, imOff); }, 0,
               {"SOUR:CURR:LIM 0.500000", "SOUR:VOLT?", "CURR:LIM:TYPE LIM"}},
        OpCase{"RefusedProtectionStateAfterLimit", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetCurrentLimit(h, 0.5, -1, 3); }, 2, {"SOUR:CURR:LIM 0.500000", "SOUR:VOLT?"},
               "Invalid current protection state in method SetCurrentLimit"},
        OpCase{"LimitWithoutVoltageReadBack", &testkit::SimSupply::Ki2303,
               Calls([](auto h) { return dllSetParameterBool(h, imReadBackVoltage, false); },
                     [](auto h) { return dllSetCurrentLimit(h, 0.5, -1, imNoChange); }),
               0, {"SOUR:CURR:LIM 0.500000"}},
        OpCase{"VoltageReadsTheLimitBack", &testkit::SimSupply::Ki2303, [](auto h) { return dllSetVoltage(h, 4, 5); },
               0, {"SOUR:VOLT 4.000000", "CURR:LIM?"}},
        OpCase{"VoltageWithoutReadBackWaitsForCompletion", &testkit::SimSupply::Ki2303,
               Calls([](auto h) { return dllSetParameterBool(h, imReadBackCurrentLimit, false); },
                     [](auto h) { return dllSetVoltage(h, 4, 0); }),
               0, {"SOUR:VOLT 4.000000", "*OPC?"}},
        OpCase{"AutomaticRange", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetCurrentMeasurementRange(h, 0); }, 0, {"SENS:CURR:RANG:AUTO 1"}},
        OpCase{"FiveMilliamperesIsTheLowRange", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetCurrentMeasurementRange(h, 0.005); }, 0, {"SENS:CURR:RANG MIN"}},
        OpCase{"AboveFiveMilliamperesTheHighRange", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetCurrentMeasurementRange(h, 0.0051); }, 0, {"SENS:CURR:RANG MAX"}},
        OpCase{"OutputOn", &testkit::SimSupply::Ki2303, [](auto h) { return dllSetOutput(h, imOn); }, 0,
               {"OUTP:STAT ON"}},
        OpCase{"RefusedOutputState", &testkit::SimSupply::Ki2303, [](auto h) { return dllSetOutput(h, 5); }, 2, {},
               "Invalid output state in method SetOutput"},
        OpCase{"ProtectionResetSendsNothing", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllResetProtection(h); }, 0, {}},
        OpCase{"AutoZeroAcceptedWithoutCommand", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetParameterBool(h, imAutoZero, false); }, 0, {}},
        OpCase{"NoResponseModeOnA2303", &testkit::SimSupply::Ki2303,
               [](auto h) { return dllSetParameterInt(h, imResponseMode, 1, true); }, 2, {},
               "Invalid parameter in method SetParameter."},
        OpCase{"NoPolarity", &testkit::SimSupply::Ki2303, [](auto h) { return dllSwitchPolarity(h, imNormal); }, 1,
               {}, "Method SwitchPolarity is not implemented."}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Ki2304, SupplyCommands,
    ::testing::Values(
        OpCase{"NormalResponse", &testkit::SimSupply::Ki2304A,
               [](auto h) { return dllSetParameterInt(h, imResponseMode, 1, true); }, 0, {"OUTP:RESP NORM"}},
        OpCase{"EnhancedResponse", &testkit::SimSupply::Ki2304A,
               [](auto h) { return dllSetParameterInt(h, imResponseMode, 0, true); }, 0, {"OUTP:RESP ENH"}},
        OpCase{"RefusedResponseMode", &testkit::SimSupply::Ki2304A,
               [](auto h) { return dllSetParameterInt(h, imResponseMode, 2, true); }, 2, {},
               "Invalid Response Mode value in method SetParameter."},
        OpCase{"FilterCountAsTheFamily", &testkit::SimSupply::Ki2304A,
               [](auto h) { return dllSetParameterInt(h, imFilterCount, 11, true); }, 0, {"SENS:PCUR:AVER 11"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Ki2306, SupplyCommands,
    ::testing::Values(
        OpCase{"ChannelTwoVoltage", &Ki2306, Calls(Channel2(), [](auto h) { return dllSetVoltage(h, 3, 0); }), 0,
               {"SOUR2:VOLT 3.000000", "SOUR2:CURR:LIM?"}},
        OpCase{"ChannelTwoLimitTrips", &Ki2306,
               Calls(Channel2(), [](auto h) { return dllSetCurrentLimit(h, 0.5, 0, imOn); }), 0,
               {"SOUR2:CURR:LIM 0.500000", "SOUR2:VOLT?", "SOUR2:CURR:LIM:TYPE TRIP"}},
        OpCase{"ChannelTwoOutput", &Ki2306, Calls(Channel2(), [](auto h) { return dllSetOutput(h, imOn); }), 0,
               {"OUTP2:STAT ON"}},
        OpCase{"ChannelTwoMeasurements", &Ki2306,
               Calls(Channel2(), [](auto h) { return dllSetParameterDouble(h, imIntegrationTime, 3, false); },
                     Current, Voltage),
               0, {"SENS2:FUNC 'CURR';:SENS2:NPLC 3.000000;:MEAS2?", "SENS2:FUNC 'VOLT';:MEAS2?"}},
        OpCase{"ChannelTwoFilterCount", &Ki2306,
               Calls(Channel2(), [](auto h) { return dllSetParameterInt(h, imFilterCount, 3, true); }), 0,
               {"SENS2:PCUR:AVER 3", "SENS2:FUNC 'CURR';:SENS2:AVER 3", "SENS2:FUNC 'VOLT';:SENS2:AVER 3"}},
        OpCase{"ChannelTwoPulseSettingAlone", &Ki2306,
               Calls(Channel2(), [](auto h) { return dllSetParameterDouble(h, imLowIntegrationTime, 0.002, true); }),
               0, {"SENS2:PCUR:TIME:LOW 0.002000"}},
        OpCase{"ChannelTwoRange", &Ki2306,
               Calls(Channel2(), [](auto h) { return dllSetCurrentMeasurementRange(h, 0.001); }), 0,
               {"SENS2:CURR:RANG MIN"}},
        OpCase{"ChannelOneStaysOnTheFirstOutput", &Ki2306, [](auto h) { return dllSetOutput(h, imOn); }, 0,
               {"OUTP:STAT ON"}},
        OpCase{"AutoZeroCommand", &Ki2306, [](auto h) { return dllSetParameterBool(h, imAutoZero, false); }, 0,
               {"SYST:AZER:STAT OFF"}},
        OpCase{"No2308SecondChannelByNumber", &Ki2308, Calls(Channel2()), 2, {},
               "The channel 2 is invalid for instrument KI2308!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// dllInitialize: type, the reset of each model and the four identification
// fields.
struct KeithleyInitCase {
  const char* name;
  testkit::SimSupplyConfig (*model)();
  const char* type;
  std::vector<std::string> reset;  // after "*CLS;*RST"
};
void PrintTo(const KeithleyInitCase& c, std::ostream* os) { *os << c.name; }
class KeithleyInitialize : public SupplyTest, public ::testing::WithParamInterface<KeithleyInitCase> {};

TEST_P(KeithleyInitialize, DetectsTheTypeAndResets) {
  const KeithleyInitCase& c = GetParam();
  Bench bench(c.model());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  std::string type;
  ASSERT_EQ(handle.Init("PS1", &type), 0) << (A().All().empty() ? "" : A().All()[0].text);
  EXPECT_EQ(type, c.type);
  auto writes = bench.Take();
  auto reset = std::find(writes.begin(), writes.end(), "*CLS;*RST");
  ASSERT_NE(reset, writes.end());
  EXPECT_EQ(std::vector<std::string>(reset + 1, writes.end()), c.reset);
  char maker[40], model[40], serial[40], revision[40];
  ASSERT_EQ(dllGetIdentification(handle, maker, sizeof maker, model, sizeof model, serial, sizeof serial, revision,
                                 sizeof revision),
            0);
  EXPECT_EQ(std::string(maker) + "," + model + "," + serial + "," + revision,
            bench.supply.Config().identity + "\n");
  EXPECT_TRUE(A().All().empty()) << A().All()[0].text;
  bench.Take();
  handle.Release();
  EXPECT_EQ(bench.Take(), std::vector<std::string>{"*SRE 0"});
}

const char* const kPulseLine1 =
    "SENS:PCUR:SYNC:TLEV 0.600000;:SENS:PCUR:TIME:HIGH 0.000500;:SENS:PCUR:TIME:LOW 0.003500";
const char* const kPulseLine2 =
    "SENS2:PCUR:SYNC:TLEV 0.600000;:SENS2:PCUR:TIME:HIGH 0.000500;:SENS2:PCUR:TIME:LOW 0.003500";

INSTANTIATE_TEST_SUITE_P(
    Models, KeithleyInitialize,
    ::testing::Values(
        KeithleyInitCase{"Ki2303", &testkit::SimSupply::Ki2303, "KI2303",
                         {"*ESE 1", "STAT:OPER:ENAB 88", "*SRE 180", "OUTP:STAT OFF", kPulseLine1}},
        KeithleyInitCase{"Ki2304A", &testkit::SimSupply::Ki2304A, "KI2304A",
                         {"*ESE 1", "STAT:OPER:ENAB 88", "*SRE 180", "OUTP:STAT OFF", "OUTP:RESP ENH", kPulseLine1}},
        KeithleyInitCase{"Ki2306", &Ki2306, "KI2306",
                         {"*ESE 1", "STAT:OPER:ENAB 472", "*SRE 180", "OUTP:STAT OFF", "OUTP2:STAT OFF", kPulseLine1,
                          kPulseLine2}},
        KeithleyInitCase{"Ki2308", &Ki2308, "KI2308",
                         {"*ESE 1", "STAT:OPER:ENAB 472", "*SRE 180", "OUTP:STAT OFF", "OUTP2:STAT OFF", kPulseLine1,
                          kPulseLine2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupplyTest, KeithleySecondChannelFromTheLogicalId) {
  Bench bench(Ki2308(), "", {{"Vbat2", -1, 2}});
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("Vbat2"), 0);
  bench.Take();
  EXPECT_EQ(dllSetOutput(handle, imOn), 0);
  EXPECT_EQ(bench.Take(), std::vector<std::string>{"OUTP2:STAT ON"});
}

TEST_F(SupplyTest, KeithleyPeakCurrentsOfAPulsedLoad) {
  Bench bench(testkit::SimSupply::Ki2303());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  bench.supply.SetPulse(1, 1.2, 0.1);
  ASSERT_EQ(dllSetOutput(handle, imOn), 0);
  bench.Take();
  double high = 0, low = 0;
  ASSERT_EQ(dllMeasurePeakCurrent(handle, &high, &low), 0);
  EXPECT_DOUBLE_EQ(high, 1.2);
  EXPECT_DOUBLE_EQ(low, 0.1);
  EXPECT_EQ(bench.Take(), (std::vector<std::string>{"SENS:PCUR:MODE HIGH;:MEAS:PCUR?", "SENS:PCUR:MODE LOW;:MEAS:PCUR?"}));

  // A trigger level above the pulses: no pulse to measure, nothing written.
  ASSERT_EQ(dllSetParameterDouble(handle, imTriggerLevel, 2.0, false), 0);
  high = low = -1;
  EXPECT_EQ(dllMeasurePeakCurrent(handle, nullptr, &low), 4);
  EXPECT_EQ(low, -1);
  EXPECT_TRUE(A().Has("Pulse low overflow in instrument in method MeasurePeakCurrent."));
  EXPECT_EQ(bench.supply.Output(1).triggerLevel, 2.0);
}

TEST_F(SupplyTest, KeithleyLowRangeAndWhatTheOutputReceived) {
  Bench bench(testkit::SimSupply::Ki2303());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  bench.supply.SetLoad(1, 100.0);
  ASSERT_EQ(dllSetVoltage(handle, 4, 0), 0);
  ASSERT_EQ(dllSetOutput(handle, imOn), 0);
  ASSERT_EQ(dllSetCurrentMeasurementRange(handle, 0.001), 0);
  double current = 0;
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 0);
  EXPECT_GE(current, 9.9e37);  // 40 mA does not fit the 5 mA range
  ASSERT_EQ(dllSetCurrentMeasurementRange(handle, 0), 0);
  ASSERT_EQ(dllSetParameterInt(handle, imFilterCount, 7, true), 0);
  ASSERT_EQ(dllSetParameterDouble(handle, imIntegrationTime, 0.5, true), 0);
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 0);
  EXPECT_NEAR(current, 0.04, 1e-9);
  auto out = bench.supply.Output(1);
  EXPECT_EQ(out.range, "AUTO");
  EXPECT_EQ(out.filterCount, 7);
  EXPECT_EQ(out.pulseFilterCount, 7);
  EXPECT_EQ(out.nplc, 0.5);
  EXPECT_EQ(out.function, "CURR");
}

TEST_F(SupplyTest, KeithleyLimitTypeFollowsTheProtectionAndTheLoad) {
  Bench bench(testkit::SimSupply::Ki2303());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
  bench.supply.SetLoad(1, 10.0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);
  ASSERT_EQ(dllSetCurrentLimit(handle, 0.2, 0.1, imOn), 0);  // LIM
  EXPECT_FALSE(bench.supply.Output(1).limitTrip);
  bench.Take();
  // State 1 again without a delay is TRIP: sent although the state is the same.
  ASSERT_EQ(dllSetCurrentLimit(handle, 0.2, 0, imOn), 0);
  EXPECT_EQ(bench.Take(), std::vector<std::string>{"CURR:LIM:TYPE TRIP"});
  EXPECT_TRUE(bench.supply.Output(1).limitTrip);
  // And the same once more is skipped.
  ASSERT_EQ(dllSetCurrentLimit(handle, 0.2, 0, imOn), 0);
  EXPECT_EQ(bench.Take(), std::vector<std::string>{});
  // The load draws 0.5 A: the output trips and switches off.
  dllSetOutput(handle, imOn);
  ASSERT_TRUE(A().WaitFor("Over current protection tripped."));
  EXPECT_FALSE(bench.supply.Output(1).on);
  EXPECT_TRUE(bench.supply.Output(1).overCurrentTripped);
}

TEST_F(SupplyTest, KeithleyFailedMeasurementLineSendsItsSettingsAgain) {
  Bench bench(testkit::SimSupply::Ki2303());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetTimeout(handle, 0.1), 0);
  ASSERT_EQ(dllSetParameterDouble(handle, imIntegrationTime, 2.0, false), 0);
  ASSERT_EQ(dllSetParameterInt(handle, imFilterCount, 3, false), 0);
  bench.Take();
  bench.supply.SetSilent(true);
  double current = 0;
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 5);
  bench.supply.SetSilent(false);
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 0);
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 0);
  const std::string line = "SENS:FUNC 'CURR';:SENS:AVER 3;:SENS:NPLC 2.000000;:MEAS?";
  EXPECT_EQ(bench.Take(), (std::vector<std::string>{line, line, "SENS:FUNC 'CURR';:MEAS?"}));
}

// --- on the bus fake -------------------------------------------------------

void ScriptKeithley(Scripted& s, const std::string& model) {
  s.ps.On("*IDN?").Answer("KEITHLEY INSTRUMENTS INC.,MODEL " + model + ",1,A01\n");
  s.Answer("SOUR:VOLT?", "+0.000000E+00");
  s.Answer("SOUR2:VOLT?", "+0.000000E+00");
  s.Answer("*ESR?", "0");
}

// A setting that cannot be sent changes neither what is asked nor what the
// supply is taken to have: the next measurement does not carry it.
TEST_F(SupplyTest, KeithleySettingThatCannotBeSentKeepsBothFields) {
  clock.SetAutoAdvance(false);
  Scripted s;
  ASSERT_TRUE(s.ok);
  ScriptKeithley(s, "2303");
  s.ps.On("SENS:NPLC 2.000000").Fail(BUS_ERR_GPIB_BUS);
  s.Answer("SENS:FUNC 'CURR';:MEAS?", "+1.000000E-01");
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  s.Take();
  EXPECT_EQ(dllSetParameterDouble(handle, imIntegrationTime, 2.0, true), 5);
  double current = 0;
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 0);
  EXPECT_DOUBLE_EQ(current, 0.1);
  EXPECT_EQ(s.Take(), (std::vector<std::string>{"SENS:NPLC 2.000000", "SENS:FUNC 'CURR';:MEAS?"}));
}

struct KeithleyStatusCase {
  const char* name;
  const char* model;  // the *IDN? model field
  int channel;
  int status;
  std::vector<std::pair<std::string, std::string>> answers;  // query, answer
  std::vector<std::string> reports;
};
void PrintTo(const KeithleyStatusCase& c, std::ostream* os) { *os << c.name; }
class KeithleyStatus : public SupplyTest, public ::testing::WithParamInterface<KeithleyStatusCase> {};

const char* const kSentinel = "Queue overflow";

TEST_P(KeithleyStatus, DecodesTheStatusByteIntoTheQueriesAndTexts) {
  const KeithleyStatusCase& c = GetParam();
  clock.SetAutoAdvance(false);  // answers come by notification
  Scripted s;
  ASSERT_TRUE(s.ok);
  ScriptKeithley(s, c.model);
  testkit::FakeRule* errors = nullptr;
  for (const auto& [query, answer] : c.answers) {
    testkit::FakeRule& rule = s.Answer(query, answer);
    if (query == "SYST:ERR?") errors = &rule;
  }
  const std::string sentinel = std::string("-350,\"") + kSentinel + "\"\n";
  if (errors) errors->Answer(sentinel).Srq(0x10);
  else s.ps.On("SYST:ERR?").Answer(sentinel).Srq(0x10);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0) << (A().All().empty() ? "" : A().All().back().text);
  if (c.channel != 1) {
    ASSERT_EQ(dllSetChannel(handle, c.channel), 0);
  }
  clock.Advance(10);  // the events come after the last change of the output
  ExpectStatusReports(s, handle, c.status, 0x04, kSentinel, c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, KeithleyStatus,
    ::testing::Values(
        KeithleyStatusCase{"ErrorQueueOneEntryPerEvent", "2303", 1, 0x04,
                           {{"SYST:ERR?", "-113,\"Undefined header\""}}, {"Undefined header"}},
        KeithleyStatusCase{"ErrorQueueEmpty", "2303", 1, 0x04, {{"SYST:ERR?", "0,\"No error\""}}, {}},
        KeithleyStatusCase{"EventStatusOnlyRead", "2303", 1, 0x20, {}, {}},
        KeithleyStatusCase{"ConstantCurrent", "2303", 1, 0x80, {{"STAT:OPER?", "8"}}, {"Constant current mode."}},
        KeithleyStatusCase{"Trip", "2304A", 1, 0x80, {{"STAT:OPER?", "16"}}, {"Over current protection tripped."}},
        KeithleyStatusCase{"Shutdown", "2303", 1, 0x80, {{"STAT:OPER?", "64"}}, {"Power supply shutdown."}},
        KeithleyStatusCase{"Dual2306ChannelOne", "2306", 1, 0x80, {{"STAT:OPER?", "136"}},
                           {"Constant current mode channel 1."}},
        KeithleyStatusCase{"Dual2306ChannelTwoIgnoresChannelOne", "2306", 2, 0x80, {{"STAT:OPER?", "24"}}, {}},
        KeithleyStatusCase{"Dual2306ChannelTwo", "2306", 2, 0x80, {{"STAT:OPER?", "128"}},
                           {"Constant current mode channel 2."}},
        KeithleyStatusCase{"Dual2306ChannelTwoTrip", "2306", 2, 0x80, {{"STAT:OPER?", "256"}},
                           {"Over current protection tripped channel 2."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Constant current is reported only once it has lasted the protection delay
// after the output went on.
TEST_F(SupplyTest, KeithleyConstantCurrentAfterTheProtectionDelay) {
  struct Case {
    uint64_t afterMs;
    bool reported;
  };
  for (const Case c : {Case{50, false}, Case{150, true}}) {
    SCOPED_TRACE(c.afterMs);
    A().Clear();
    clock.SetAutoAdvance(false);
    Scripted s;
    ASSERT_TRUE(s.ok);
    ScriptKeithley(s, "2303");
    s.Answer("STAT:OPER?", "8");
    s.Answer("SYST:ERR?", std::string("-350,\"") + kSentinel + "\"");
    Handle handle;
    ASSERT_EQ(handle.Init("PS1"), 0);
    ASSERT_EQ(dllSetCurrentLimit(handle, 0.5, 0.1, imNoChange), 0);
    ASSERT_EQ(dllSetOutput(handle, imOn), 0);
    clock.Advance(c.afterMs);
    s.ps.RaiseServiceRequest(0xC0);
    s.ps.RaiseServiceRequest(0x44);
    ASSERT_TRUE(A().WaitFor(kSentinel));
    EXPECT_EQ(A().Has("Constant current mode."), c.reported);
    EXPECT_EQ(A().Count(), c.reported ? 2u : 1u);
  }
}

// From a Reset until the first service request a query waits 5 s longer.
TEST_F(SupplyTest, KeithleyExtraAnswerWaitEndsAtTheFirstServiceRequest) {
  Scripted s;
  ASSERT_TRUE(s.ok);
  ScriptKeithley(s, "2303");
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetTimeout(handle, 1.0), 0);
  auto silentQuery = [&] {
    char answer[16];
    int length = sizeof answer;
    const uint64_t start = plat::GetTickCount64();
    EXPECT_EQ(dllSendReceive(handle, "NOANSWER?", answer, &length), 6);
    return plat::GetTickCount64() - start;
  };
  EXPECT_GE(silentQuery(), 6000u);
  EXPECT_GE(silentQuery(), 6000u);  // still no service request
  s.ps.RaiseServiceRequest(0x41);   // any kind of request ends it
  ASSERT_TRUE(s.ps.WaitNotified());
  const uint64_t waited = silentQuery();
  EXPECT_GE(waited, 1000u);
  EXPECT_LT(waited, 6000u);
  // A Reset starts it again.
  ASSERT_EQ(dllReset(handle), 0);
  EXPECT_GE(silentQuery(), 6000u);
}

}  // namespace
}  // namespace supplytest
