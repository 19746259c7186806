// The commands of the SCPI models and the record of settings (state tracking).
#include "supply_bench.h"

#include <functional>

namespace supplytest {
namespace {

// Checks the commands the driver sends to several supply models and its record of the settings
// sent. A table case initialises a handle on a simulated supply, drops the start-up commands with
// Take, makes its call, and compares the return code, the exact command list and the reported
// message. A case without a message fails if anything was reported. In the tables 0 is success, 1
// a method that the model or channel lacks, and 2 a refused argument. Later tests make several
// calls on one handle, since equal values are skipped only between calls.
TEST_P(SupplyCommands, SendsWhatTheModelTakes) {
  const OpCase& c = GetParam();
  Bench bench(c.model());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  bench.Take();
  EXPECT_EQ(c.op(handle), c.expected);
  EXPECT_EQ(bench.Take(), c.commands);
  if (c.message) {
    EXPECT_TRUE(A().Has(c.message)) << (A().All().empty() ? "(nothing)" : A().All()[0].text);
  } else {
    EXPECT_TRUE(A().All().empty()) << A().All()[0].text;
  }
}

// Targets for the peak current cases. They are at namespace scope because the case lambdas capture
// nothing and can't reach a local of the test. The values are not checked, only the commands.
double g_high = -1, g_low = -1;

// The protection level goes out half a volt above the requested one and before the voltage, so 6
// becomes VOLT:PROT 6.500000. Setting a voltage or a current limit ends with a current query on
// this model. The delay 0.2 and the protection state passed with the limit send nothing. An
// accepted parameter may also send nothing; only the return code and the message tell it from a
// refused one.
INSTANTIATE_TEST_SUITE_P(
    E3632a, SupplyCommands,
    ::testing::Values(
        OpCase{"VoltageWithProtection", &testkit::SimSupply::E3632A, [](auto h) { return dllSetVoltage(h, 5, 6); },
               0, {"VOLT:PROT 6.500000", "VOLT:PROT:STAT ON", "VOLT 5.000000", "MEAS:CURR?"}},
        OpCase{"CurrentLimitReadsTheVoltageBack", &testkit::SimSupply::E3632A,
               [](auto h) { return dllSetCurrentLimit(h, 1.5, 0.2, 1); }, 0,
               {"VOLT:RANG LOW", "CURR 1.500000", "VOLT?", "MEAS:CURR?"}},
        OpCase{"ProtectionReset", &testkit::SimSupply::E3632A, [](auto h) { return dllResetProtection(h); }, 0,
               {"VOLT:PROT:STAT OFF", "VOLT:PROT:CLE"}},
        OpCase{"Range", &testkit::SimSupply::E3632A, [](auto h) { return dllSetCurrentMeasurementRange(h, 0.5); },
               0, {"VOLT:RANG LOW", "MEAS:CURR?"}},
        OpCase{"TriggerLevel", &testkit::SimSupply::E3632A,
               [](auto h) { return dllSetParameterDouble(h, imTriggerLevel, 0.25, true); }, 0, {"CURR:TRIG 0.250000"}},
        OpCase{"AcceptedDoubleParameter", &testkit::SimSupply::E3632A,
               [](auto h) { return dllSetParameterDouble(h, imIntegrationTime, 2, true); }, 0, {}},
        OpCase{"RefusedDoubleParameter", &testkit::SimSupply::E3632A,
               [](auto h) { return dllSetParameterDouble(h, imProtectionDelay + 1, 2, true); }, 2, {},
               "Invalid parameter in method SetParameter."},
        OpCase{"FilterCountAccepted", &testkit::SimSupply::E3632A,
               [](auto h) { return dllSetParameterInt(h, imFilterCount, 4, true); }, 0, {}},
        OpCase{"PowerIsCurrentTimesVoltage", &testkit::SimSupply::E3632A,
               [](auto h) {
                 // Starting at -1 tells an untouched result from a measured 0, the value expected
                 // here. An error code is passed on as it is, and any other power becomes 99,
                 // which no case expects.
                 double power = -1;
                 int r = dllMeasurePower(h, &power);
                 return r ? r : (power == 0 ? 0 : 99);
               },
               0, {"MEAS:CURR?", "MEAS:VOLT?"}},
        OpCase{"NullCurrentPointerStillQueries", &testkit::SimSupply::E3632A,
               [](auto h) { return dllMeasureCurrent(h, nullptr); }, 0, {"MEAS:CURR?"}},
        OpCase{"NoPeakCurrent", &testkit::SimSupply::E3632A,
               [](auto h) { double v; return dllMeasurePeakCurrent(h, &v, &v); }, 1, {},
               "Method MeasurePeakCurrent is not implemented."},
        OpCase{"NoPolarity", &testkit::SimSupply::E3632A, [](auto h) { return dllSwitchPolarity(h, imReversed); },
               1, {}, "Method SwitchPolarity is not implemented."}),
    [](const auto& info) { return std::string(info.param.name); });

// Arguments are checked when their turn comes, not up front: protection state 3 is refused with
// code 2 after the limit and the delay have gone out. A delay of -1 and imNoChange each leave
// their setting alone, so together only CURR remains. Unlike the E3632A table, a null current
// pointer sends no query, and a protection level needs no separate command to switch it on.
INSTANTIATE_TEST_SUITE_P(
    Hp66xxx, SupplyCommands,
    ::testing::Values(
        OpCase{"VoltageWithProtection", &testkit::SimSupply::Hp6642A, [](auto h) { return dllSetVoltage(h, 5, 6); },
               0, {"VOLT:PROT 6.500000", "VOLT 5.000000"}},
        OpCase{"CurrentLimitDelayAndProtection", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetCurrentLimit(h, 1.5, 0.2, imOn); }, 0,
               {"CURR 1.500000", "OUTP:PROT:DEL 0.200000", "CURR:PROT:STAT ON"}},
        OpCase{"NegativeDelayAndNoChange", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetCurrentLimit(h, 1.5, -1, imNoChange); }, 0, {"CURR 1.500000"}},
        OpCase{"RefusedProtectionStateAfterLimitAndDelay", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetCurrentLimit(h, 1.5, 0.2, 3); }, 2,
               {"CURR 1.500000", "OUTP:PROT:DEL 0.200000"},
               "Invalid current protection state in method SetCurrentLimit"},
        OpCase{"OutputOff", &testkit::SimSupply::Hp6642A, [](auto h) { return dllSetOutput(h, imOff); }, 0,
               {"OUTP OFF"}},
        OpCase{"NullCurrentPointerSkipsTheQuery", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllMeasureCurrent(h, nullptr); }, 0, {}},
        OpCase{"ProtectionDelayParameter", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetParameterDouble(h, imProtectionDelay, 0.3, false); }, 0,
               {"OUTP:PROT:DEL 0.300000"}},
        OpCase{"PulseParametersRefused", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetParameterDouble(h, imTriggerLevel, 0.3, true); }, 2, {},
               "Invalid parameter in method SetParameter."},
        OpCase{"NoIntParameters", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetParameterInt(h, imFilterCount, 3, true); }, 1, {},
               "Method SetParameter (int) is not implemented."},
        OpCase{"BoolParametersAccepted", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetParameterBool(h, imReadBackVoltage, true); }, 0, {}},
        OpCase{"BoolParameterRefused", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetParameterBool(h, 22, true); }, 2, {},
               "Invalid parameter in method SetParameter."},
        OpCase{"NoRange", &testkit::SimSupply::Hp6642A,
               [](auto h) { return dllSetCurrentMeasurementRange(h, 0.5); }, 1, {},
               "Method SetCurrentMeasurementRange is not implemented."}),
    [](const auto& info) { return std::string(info.param.name); });

// The low current range includes its limit: 0.02 selects MIN, 0.021 already MAX. Integer
// parameters are refused with code 2 for two reasons that only the message separates: a known
// parameter with a bad value (imOutputType with 19), and a parameter the model does not take
// (imFilterCount).
INSTANTIATE_TEST_SUITE_P(
    Hp663xb, SupplyCommands,
    ::testing::Values(
        OpCase{"LowRangeAtTwentyMilliamperes", &testkit::SimSupply::Hp66311B,
               [](auto h) { return dllSetCurrentMeasurementRange(h, 0.02); }, 0, {"SENS:CURR:RANG MIN"}},
        OpCase{"HighRangeAbove", &testkit::SimSupply::Hp66311B,
               [](auto h) { return dllSetCurrentMeasurementRange(h, 0.021); }, 0, {"SENS:CURR:RANG MAX"}},
        OpCase{"Polarity", &testkit::SimSupply::Hp66311B, [](auto h) { return dllSwitchPolarity(h, imReversed); },
               0, {"OUTP:REL:POL REV"}},
        OpCase{"PolarityRefused", &testkit::SimSupply::Hp66311B, [](auto h) { return dllSwitchPolarity(h, 7); }, 2,
               {}, "Invalid polarity state in method SwitchPolarity"},
        OpCase{"OutputType", &testkit::SimSupply::Hp66311B,
               [](auto h) { return dllSetParameterInt(h, imOutputType, imOutputTypeLow, true); }, 0,
               {"OUTP:TYPE LOW"}},
        OpCase{"OutputTypeValueRefused", &testkit::SimSupply::Hp66311B,
               [](auto h) { return dllSetParameterInt(h, imOutputType, 19, true); }, 2, {},
               "Invalid integer parameter in method SetParameter."},
        OpCase{"FilterCountRefused", &testkit::SimSupply::Hp66311B,
               [](auto h) { return dllSetParameterInt(h, imFilterCount, 4, true); }, 2, {},
               "Invalid EIfcPowerSupplyConstants parameter in method SetParameter."},
        OpCase{"PeakBothValues", &testkit::SimSupply::Hp66311B,
               [](auto h) { return dllMeasurePeakCurrent(h, &g_high, &g_low); }, 0,
               {"MEAS:CURR:MAX?", "MEAS:CURR:MIN?"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The trigger slope is set before a peak query, POS for the high value and NEG for the low one.
// One call handles one slope, so with both pointers given only the high value is measured.
// Commands for the second output carry a 2, as in VOLT2.
INSTANTIATE_TEST_SUITE_P(
    Hp66309x, SupplyCommands,
    ::testing::Values(
        OpCase{"PeakWithBothPointersMeasuresTheHighValueOnly", []() { return testkit::SimSupply::Hp66309D(); },
               [](auto h) { return dllMeasurePeakCurrent(h, &g_high, &g_low); }, 0,
               {"TRIG:SEQ2:SLOP:CURR POS", "MEAS:CURR:MAX?"}},
        OpCase{"PeakLowSelectsTheFallingSlope", []() { return testkit::SimSupply::Hp66309D(); },
               [](auto h) { return dllMeasurePeakCurrent(h, nullptr, &g_low); }, 0,
               {"TRIG:SEQ2:SLOP:CURR NEG", "MEAS:CURR:MIN?"}},
        OpCase{"PeakOnChannelTwo", []() { return testkit::SimSupply::Hp66309D(); },
               [](auto h) {
                 // Selecting a channel sends nothing, as the expected list shows. The slope
                 // command goes out before the channel is refused, so the call returns 1 although
                 // the supply has already received a command.
                 dllSetChannel(h, 2);
                 return dllMeasurePeakCurrent(h, &g_high, nullptr);
               },
               1, {"TRIG:SEQ2:SLOP:CURR POS"}, "Method MeasurePeakCurrent is not implemented for this channel."},
        OpCase{"ChannelTwoVoltageIgnoresTheProtectionLevel", []() { return testkit::SimSupply::Hp66309D(); },
               [](auto h) {
                 // The result of the selection is dropped, but a refusal would still fail the
                 // case, through its message and the missing 2 in the command. The level 5 is
                 // ignored without an error.
                 dllSetChannel(h, 2);
                 return dllSetVoltage(h, 4, 5);
               },
               0, {"VOLT2 4.000000"}},
        OpCase{"ChannelTwoMeasurements", []() { return testkit::SimSupply::Hp66309D(); },
               [](auto h) {
                 dllSetChannel(h, 2);
                 double v;
                 int r = dllMeasureCurrent(h, &v);
                 return r ? r : dllMeasurePower(h, &v);
               },
               0, {"MEAS:CURR2?", "MEAS:CURR2?", "MEAS:VOLT2?"}},
        OpCase{"ChannelTwoParameter", []() { return testkit::SimSupply::Hp66309D(); },
               [](auto h) {
                 dllSetChannel(h, 2);
                 return dllSetParameterDouble(h, imProtectionDelay, 0.1, true);
               },
               1, {}, "Method SetParameter is not implemented for this channel."},
        OpCase{"ChannelTwoRange", []() { return testkit::SimSupply::Hp66309D(); },
               [](auto h) {
                 dllSetChannel(h, 2);
                 return dllSetCurrentMeasurementRange(h, 0.1);
               },
               1, {}, "Method SetCurrentMeasurementRange is not implemented for this channel."},
        OpCase{"NoPolarity", []() { return testkit::SimSupply::Hp66309D(); },
               [](auto h) { return dllSwitchPolarity(h, imNormal); }, 1, {},
               "Method SwitchPolarity is not implemented for this instrument."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- State tracking

TEST_F(SupplyTest, WithoutTrackingEveryValueIsSentAgain) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  bench.Take();
  ASSERT_EQ(dllSetVoltage(handle, 5, 6), 0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 6), 0);
  ASSERT_EQ(dllSetOutput(handle, imOn), 0);
  ASSERT_EQ(dllSetOutput(handle, imOn), 0);
  EXPECT_EQ(bench.Take(), (std::vector<std::string>{"VOLT:PROT 6.500000", "VOLT 5.000000", "VOLT:PROT 6.500000",
                                                    "VOLT 5.000000", "OUTP ON", "OUTP ON"}));
}

// With tracking on, a command is left out when its value is within 0.00001 of the recorded one.
// Each setting is compared by itself, so a single call may send some of its commands and skip
// others.
TEST_F(SupplyTest, WithTrackingEqualValuesAreSkippedWithinTheTolerance) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 0x100), 0);  // low byte 0: off
  // Sent while tracking is off, yet it enters the record: once tracking is on, the same voltage
  // sends nothing. Level 0 sends no protection command.
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
  bench.Take();
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);        // sent above, so "VOLT 5" twice only without tracking
  ASSERT_EQ(dllSetVoltage(handle, 5.00001, 6), 0);  // exactly the tolerance: equal
  ASSERT_EQ(dllSetVoltage(handle, 5.00001, 6), 0);  // the protection level too
  // The voltage is 0.00003 above the 5 that was sent and 0.00002 above the last one requested,
  // past the tolerance either way, so it goes out. The level is within 0.00001 of 6 and is
  // skipped.
  ASSERT_EQ(dllSetVoltage(handle, 5.00003, 6.00001), 0);
  ASSERT_EQ(dllSetCurrentLimit(handle, 1, 0.5, imOn), 0);
  ASSERT_EQ(dllSetCurrentLimit(handle, 1, 0.5, imOn), 0);
  // Limit and delay match the record, so only CURR:PROT:STAT OFF is sent. Skipping the whole call
  // because the limit is equal would lose this change.
  ASSERT_EQ(dllSetCurrentLimit(handle, 1, 0.5, imOff), 0);
  ASSERT_EQ(dllSwitchPolarity(handle, imNormal), 0);  // the record after a reset: normal
  ASSERT_EQ(dllSetOutput(handle, imOff), 0);          // and off
  EXPECT_EQ(bench.Take(), (std::vector<std::string>{"VOLT:PROT 6.500000", "VOLT 5.000030", "CURR 1.000000",
                                                    "OUTP:PROT:DEL 0.500000", "CURR:PROT:STAT ON",
                                                    "CURR:PROT:STAT OFF"}));
}

// The current query is not a setting, so tracking must not drop it along with the voltage command.
// Three calls give three queries but only two VOLT commands.
TEST_F(SupplyTest, E3632aSettlingWaitAndTrackingKeepTheCurrentQuery) {
  Bench bench(testkit::SimSupply::E3632A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
  bench.Take();
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);  // no voltage command, no wait, still the current query
  ASSERT_EQ(dllSetVoltage(handle, 3, 0), 0);
  EXPECT_EQ(bench.Take(), (std::vector<std::string>{"VOLT 5.000000", "MEAS:CURR?", "MEAS:CURR?", "VOLT 3.000000",
                                                    "MEAS:CURR?"}));
}

// A clear is an action with no value to compare. The protection may have tripped again since the
// last one, so a skipped clear could leave the output shut down.
TEST_F(SupplyTest, ProtectionClearIsSentEveryTime) {
  Bench bench(testkit::SimSupply::Hp6642A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
  bench.Take();
  ASSERT_EQ(dllResetProtection(handle), 0);
  ASSERT_EQ(dllResetProtection(handle), 0);
  EXPECT_EQ(bench.Take(), (std::vector<std::string>{"OUTP:PROT:CLE", "OUTP:PROT:CLE"}));
}

// The reset switches the protection off, so the recorded level no longer describes the supply. If
// it were kept, the second call with level 8 would look unchanged and the protection would stay
// off. The recorded voltage stays valid, which is why no VOLT 5 is expected again.
TEST_F(SupplyTest, E3632aProtectionResetMakesTheNextLevelGoOutAgain) {
  Bench bench(testkit::SimSupply::E3632A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 8), 0);
  ASSERT_EQ(dllResetProtection(handle), 0);
  EXPECT_FALSE(bench.supply.Output(1).overVoltageOn);
  bench.Take();
  ASSERT_EQ(dllSetVoltage(handle, 5, 8), 0);
  EXPECT_EQ(bench.Take(), (std::vector<std::string>{"VOLT:PROT 8.500000", "VOLT:PROT:STAT ON", "MEAS:CURR?"}));
  EXPECT_TRUE(bench.supply.Output(1).overVoltageOn);
}

// Follows values from the simulated supply back to the caller: 4 V across 20 ohms gives 0.2 A, and
// 0.2 A times 4 V gives 0.8 W.
TEST_F(SupplyTest, MeasurementsReadTheSupplysAnswers) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  bench.supply.SetLoad(1, 20.0);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetVoltage(handle, 4, 0), 0);
  ASSERT_EQ(dllSetOutput(handle, imOn), 0);
  double current = 0, voltage = 0, power = 0;
  ASSERT_EQ(dllMeasureCurrent(handle, &current), 0);
  ASSERT_EQ(dllMeasureVoltage(handle, &voltage), 0);
  ASSERT_EQ(dllMeasurePower(handle, &power), 0);
  EXPECT_NEAR(current, 0.2, 1e-9);
  EXPECT_NEAR(voltage, 4.0, 1e-9);
  EXPECT_NEAR(power, 0.8, 1e-9);

  char answer[64];
  // Goes in as the size of the buffer and comes back as the number of characters received. The
  // string is built from that count, not from a terminator, and includes the line feed.
  int length = sizeof answer;
  ASSERT_EQ(dllSendReceive(handle, "VOLT?", answer, &length), 0);
  EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "+4.00000000E+00\n");
}

TEST_F(SupplyTest, AnAnswerThatDoesNotReadIsAnInvalidResponse) {
  Bench bench(testkit::SimSupply::E3632A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
  bench.supply.SetReply("MEAS:CURR?", "OVERLOAD");
  // The 7 is a marker: when the answer can't be read, the caller's variable must keep its old
  // value.
  double value = 7;
  EXPECT_EQ(dllMeasureCurrent(handle, &value), 3);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(A().Has("Invalid response from instrument in method MeasureCurrent."));

  // The limit went out before its read-back failed, and the record keeps it.
  bench.supply.SetReply("VOLT?", "?");
  EXPECT_EQ(dllSetCurrentLimit(handle, 2, -1, imNoChange), 3);
  EXPECT_TRUE(A().Has("Invalid response from instrument in method SetCurrentLimit."));
  EXPECT_NEAR(bench.supply.Output(1).currentLimit, 2.0, 1e-9);
  bench.supply.SetReply("MEAS:CURR?", "");
  bench.Take();
  // VOLT? still has its unreadable reply, so a result of 0 shows that the read-back was skipped.
  // The record already holds 2 A, which leaves only the current query; had the failed call dropped
  // the record, the limit would go out again.
  EXPECT_EQ(dllSetCurrentLimit(handle, 2, -1, imNoChange), 0);
  EXPECT_EQ(bench.Take(), std::vector<std::string>{"MEAS:CURR?"});
}

}  // namespace
}  // namespace supplytest
