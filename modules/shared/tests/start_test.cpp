// The start and shutdown sequences of the common module, against the calls
// that the test-tree supply, phone and jig libraries log in one journal.
#include <cmath>
#include <limits>

#include "sharedsteps_support.h"

namespace {

using namespace sharedtest;
using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Lines kDialog = {"uddutShowMessageBox 0", "uddutSetMessageBoxText Startup/Wait for start symbol/1"};
const Lines kJigOff = {"udControllerSetString CTS_ON Off",   "udControllerSetString VBUS Off",
                       "udControllerSetString Uart Off",     "udControllerSetDouble UartVoltage 0",
                       "udControllerSetString FlashVpp Off", "udControllerSetDouble FlashVppVoltage 0"};
const Lines kSupplyReset = {"dllSetOutput 2", "dllSetVoltage 0 0", "dllSetCurrentLimit 1.5 0.01 0"};
const Lines kSupplyOn = {"dllSetVoltage 3.8 0", "dllSetOutput 1"};

Lines Port(int baud, int timeout) {
  return {"uddutConfigureComPort " + std::to_string(baud) + " 8 1 NoParity " + std::to_string(timeout)};
}
Lines JigMiddle(int baud) {
  return Lines{"udControllerSetString PowerChannel0 Off", "udSwitchConnect BDATA Load"} + Port(baud, 15000) +
         Lines{"udControllerSetString PowerChannel0 On"} + kSupplyOn + Lines{"udControllerSetDouble UartVoltage 1.8"};
}
Lines Defaults(int baud) { return Port(baud, 4000) + Lines{"uddutClearDevice"}; }
const Lines kVbusWait = {"uddutSetTimeout 400", "uddutClearDevice", "uddutGetItpVersion 256"};
const Lines kPulse = {"udControllerSetString CTS_ON On", "udControllerSetString CTS_ON Off"};

struct Form {
  const char* exportName;
  bool fixture;
  bool boot;
  Lines calls;
  uint64_t virtualMs;  // the delays of the sequence
  const char* firstLine;
};

const Form kForms[] = {
    {"utmStartDutCtsOn", true, false,
     kDialog + kJigOff + kSupplyReset + JigMiddle(115200) +
         Lines{"udControllerSetString Uart On", "uddutClearDevice"} + kPulse +
         Lines{"uddutWaitForItpStartSymbol", "udControllerSetString VBUS On"} + Defaults(115200),
     1200, "Starting DUT1 with CTS_ON signal, fixture is used"},
    {"utmStartDutVbus", true, false,
     kDialog + kJigOff + kSupplyReset + JigMiddle(115200) +
         Lines{"udControllerSetString VBUS On", "uddutClearDevice", "uddutWaitForItpStartSymbol"} + kVbusWait +
         Lines{"udControllerSetString Uart On"} + Defaults(115200),
     700, "Starting DUT1 with VBUS signal, fixture is used"},
    {"utmStartDutInBootModeCtsOn", true, true,
     kDialog + kJigOff + kSupplyReset + JigMiddle(9600) +
         Lines{"udControllerSetString Uart On", "udControllerSetDouble FlashVppVoltage 5",
               "udControllerSetString FlashVpp On", "uddutClearDevice"} +
         kPulse +
         Lines{"uddutSetDutInBootMode", "udControllerSetString VBUS On", "udControllerSetDouble FlashVppVoltage 6.5"} +
         Defaults(9600),
     1200, "Starting DUT1 in bootmode with CTS_ON signal, fixture is used"},
    {"utmStartDutInBootModeVbus", true, true,
     kDialog + kJigOff + kSupplyReset + JigMiddle(9600) +
         Lines{"udControllerSetDouble FlashVppVoltage 5", "udControllerSetString FlashVpp On",
               "udControllerSetString VBUS On", "uddutSetDutInBootMode", "udControllerSetString Uart On",
               "udControllerSetDouble FlashVppVoltage 6.5"} +
         Defaults(9600),
     700, "Starting DUT1 in bootmode with VBUS signal, fixture is used"},
    {"utmStartDutCtsOn", false, false,
     kDialog + kSupplyReset + Port(115200, 15000) + Lines{"uddutSetDTR 1"} + kSupplyOn +
         Lines{"uddutClearDevice", "uddutWaitForItpStartSymbol"} + Defaults(115200),
     600, "Starting DUT1 with CTS_ON signal, no fixture"},
    {"utmStartDutVbus", false, false,
     kDialog + kSupplyReset + Port(115200, 15000) + kSupplyOn +
         Lines{"uddutClearDevice", "uddutWaitForItpStartSymbol"} + kVbusWait + Defaults(115200),
     600, "Starting DUT1 with VBUS signal, no fixture"},
    {"utmStartDutInBootModeCtsOn", false, true,
     kDialog + kSupplyReset + Port(9600, 15000) + Lines{"uddutSetDTR 1"} + kSupplyOn +
         Lines{"uddutClearDevice", "uddutSetDutInBootMode"} + Defaults(9600),
     600, "Starting DUT1 in bootmode with CTS_ON signal, no fixture"},
    {"utmStartDutInBootModeVbus", false, true,
     kDialog + kSupplyReset + Port(9600, 15000) + kSupplyOn + Lines{"uddutSetDutInBootMode"} + Defaults(9600), 600,
     "Starting DUT1 in bootmode with VBUS signal, no fixture"},
};

StartDutIndata Start(int dutNo = 1) { return StartDutIndata{dutNo, 1, 3.8, 1.5, 0.01}; }

TEST_F(SharedStepsTest, EachOfTheEightStartSequencesRunsItsStepsInOrder) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(std::string(form.exportName) + (form.fixture ? " with fixture" : " without fixture"));
    ASSERT_EQ(SetUpDut(SetupRecord(1, form.fixture)), 0);
    StartDutIndata in = Start();
    StartDutBootOutdata out{-1, -1, -1};
    const uint64_t before = clock_.NowMs();
    EXPECT_EQ(module_.Call(form.exportName, in, out), 0) << module_.ErrorText();
    EXPECT_EQ(calls_.Lines(), form.calls);
    const int startTime = form.boot ? out.StartTime : reinterpret_cast<StartDutOutdata&>(out).StartTime;
    EXPECT_EQ(static_cast<uint64_t>(startTime), clock_.NowMs() - before);
    EXPECT_EQ(clock_.NowMs() - before, form.virtualMs);
    if (form.boot) {
      EXPECT_EQ(out.Byte0, 0x10);
      EXPECT_EQ(out.Byte1, 0x20);
    }
    const Lines lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), form.firstLine);
    EXPECT_EQ(lines.back(), "Startsequence for DUT1 finished");
    if (!form.fixture) {
      for (const std::string& call : calls_.Lines()) EXPECT_EQ(call.find("udController"), std::string::npos) << call;
    }
    DutIndata dut{1};
    EXPECT_EQ(module_.Call("utmCleanup", dut), 0);
    Clear();
  }
}

TEST_F(SharedStepsTest, AFailedStartStopsAtItsStepAndWritesNoStartTime) {
  ASSERT_EQ(SetUpDut(SetupRecord()), 0);
  SetFake("start-result", "600");
  StartDutIndata in = Start();
  StartDutOutdata out{-7};
  EXPECT_EQ(module_.Call("utmStartDutCtsOn", in, out), 600);
  EXPECT_EQ(out.StartTime, -7);
  EXPECT_EQ(calls_.Lines().back(), "uddutWaitForItpStartSymbol") << "nothing is switched off after a failed start";

  // A channel without a phone link.
  in.SerialChannel = 2;
  EXPECT_EQ(module_.Call("utmStartDutCtsOn", in, out), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmStartDutCtsOn\nThe given SerialChannel is not valid");
}

TEST_F(SharedStepsTest, TheVbusWaitPassesAtTheKthQueryOrFailsWithTheTenthCode) {
  struct Case {
    int failures;
    const char* code;
    int result;
    size_t queries;
    const char* text;
  } cases[] = {
      {0, "600", 0, 1, nullptr},
      {6, "300", 0, 7, nullptr},
      {10, "300", 300, 10, nullptr},
      {10, "600", kUtmNoCommunication, 10,
       "WaitForVbusCommunication\nTimeout while waiting for VBUS communication modem to stabilize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    ASSERT_EQ(SetUpDut(SetupRecord()), 0);
    SetFake("version-failures", std::to_string(c.failures));
    SetFake("version-code", c.code);
    StartDutIndata in = Start();
    StartDutOutdata out{};
    EXPECT_EQ(module_.Call("utmStartDutVbus", in, out), c.result);
    EXPECT_EQ(calls_.Count("uddutGetItpVersion 256"), c.queries);
    if (c.text) {
      EXPECT_EQ(module_.ErrorText(), c.text);
    }
    DutIndata dut{1};
    EXPECT_EQ(module_.Call("utmCleanup", dut), 0);
    Clear();
  }
}

// Everything off: the jig's lines and values, both supplies, both power
// channels, the switch points apart.
const Lines kAllOff = kJigOff + Lines{"dllSetOutput 2", "dllSetVoltage 0 0", "udControllerSetString PowerChannel0 Off",
                                      "udSwitchDisconnect BDATA Load", "dllSetOutput 2",
                                      "udControllerSetString PowerChannel1 Off"};

TEST_F(SharedStepsTest, ShutdownWaitsForTheCurrentThenSwitchesEverythingOff) {
  ASSERT_EQ(SetUpDut(SetupRecord(1, true, true, true)), 0);
  // Below the threshold at the first reading: no pause.
  SetFake("supply-current", "0.001");
  ShutdownIndata in{1, 1, 0.01, 5.0};
  uint64_t before = clock_.NowMs();
  EXPECT_EQ(module_.Call("utmShutdownAndPowerOffDut", in), 0) << module_.ErrorText();
  EXPECT_EQ(clock_.NowMs(), before);
  EXPECT_EQ(calls_.Lines(), (Lines{"uddutShutdownItp", "dllMeasureCurrent"} + kAllOff));
  EXPECT_EQ(LogLines().back(), "Shutdown of DUT1 finished");

  // A phone that never shuts down: 2010 after about ShutdownTime, switched off.
  struct Case {
    const char* current;
    uint64_t atLeastMs, belowMs;
  } cases[] = {{"0.2", 2000, 2600}, {"nan", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    Clear();
    SetFake("supply-current", c.current);
    in.ShutdownTime = 2.0;
    before = clock_.NowMs();
    EXPECT_EQ(module_.Call("utmShutdownAndPowerOffDut", in), kUtmNoShutdown);
    EXPECT_EQ(module_.ErrorText(), "utmShutdownAndPowerOffDut\nThe DUT did not shutdown properly");
    EXPECT_GE(clock_.NowMs() - before, c.atLeastMs);
    EXPECT_LT(clock_.NowMs() - before, c.belowMs);
    const Lines calls = calls_.Lines();
    ASSERT_GE(calls.size(), kAllOff.size());
    EXPECT_EQ(Lines(calls.end() - static_cast<long>(kAllOff.size()), calls.end()), kAllOff);
  }
}

TEST_F(SharedStepsTest, WithoutASupplyTheShutdownWaitsThePlainTime) {
  ASSERT_EQ(SetUpDut(SetupRecord(1, false, false)), 0);
  ShutdownIndata in{1, 1, 0.01, 1.5};
  const uint64_t before = clock_.NowMs();
  EXPECT_EQ(module_.Call("utmShutdownAndPowerOffDut", in), 0);
  EXPECT_EQ(clock_.NowMs() - before, 1500u);
  EXPECT_EQ(calls_.Lines(), (Lines{"uddutShutdownItp"}));
  EXPECT_EQ(LogLines()[3], "Waiting for the specified time... ( 1.500000 seconds )");
}

TEST_F(SharedStepsTest, AThresholdOrShutdownTimeThatIsNoNumberIsRefusedBeforeAnythingIsSent) {
  ASSERT_EQ(SetUpDut(SetupRecord()), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double threshold, seconds;
    const char* text;
  } cases[] = {
      {nan, 1.0, "utmShutdownAndPowerOffDut\nThe given CurrentThreshold is not valid"},
      {0.01, nan, "utmShutdownAndPowerOffDut\nThe given ShutdownTime is not valid"},
      {0.01, inf, "utmShutdownAndPowerOffDut\nThe given ShutdownTime is not valid"},
      {0.01, 3e6, "utmShutdownAndPowerOffDut\nThe given ShutdownTime is not valid"},
  };
  for (const Case& c : cases) {
    ShutdownIndata in{1, 1, c.threshold, c.seconds};
    EXPECT_EQ(module_.Call("utmShutdownAndPowerOffDut", in), kUtmInvalidArgument);
    EXPECT_EQ(module_.ErrorText(), c.text);
  }
  EXPECT_TRUE(calls_.Lines().empty());
}

TEST_F(SharedStepsTest, PowerOffSwitchesEverythingOffAndAFailureStillTriesTheRest) {
  ASSERT_EQ(SetUpDut(SetupRecord(1, true, true, true)), 0);
  DutIndata in{1};
  EXPECT_EQ(module_.Call("utmPowerOffDut", in), 0);
  EXPECT_EQ(calls_.Lines(), kAllOff);
  EXPECT_EQ(LogLines(), (Lines{"Performing power off for DUT1", "Power off for DUT1 finished"}));
  Clear();
  SetFake("supply-result", "5");
  EXPECT_EQ(module_.Call("utmPowerOffDut", in), 5);
  // The failing supply step ends the sequence; the power-off of the failure
  // tries from the start again and stops at the same step.
  EXPECT_EQ(calls_.Count("dllSetOutput 2"), 2u);
}

}  // namespace
