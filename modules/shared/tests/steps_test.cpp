// The common module's set-up and clean-up, its phone communication, change,
// supply and jig-line exports.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "sharedsteps_support.h"

namespace {

using namespace sharedtest;
using Lines = std::vector<std::string>;
using clienttest::Mapped;

TEST_F(SharedStepsTest, SetUpCreatesTheRecordAndItsInstrumentsAndCleanUpFreesThem) {
  SetupIndata in = SetupRecord(3, true, true, true);
  EXPECT_EQ(module_.Call("utmSetup", in), 0) << module_.ErrorText();
  EXPECT_EQ(calls_.Lines(), (Lines{"uddutInitialize Zirovodur3-1 Tarquel 0", "dllConstructor",
                                   "dllInitialize PowerSupplyVbat3", "dllEnableErrorAlertInUserThread 1",
                                   "dllSetStateTracking 1", "dllConstructor", "dllInitialize PowerSupplyDCIO3",
                                   "dllEnableErrorAlertInUserThread 1", "dllSetStateTracking 1",
                                   "udControllerInitialize Controller3 1024", "udSwitchInitialize Switch3 1024"}));
  EXPECT_EQ(LogLines(), (Lines{"sharedsteps setup for DUT3", "Initializing handsetbasics for DUT3",
                            "Initializing PowerSupply Vbat for DUT3", "Initializing PowerSupply DCIO for DUT3",
                            "Initializing Switch and Controller for DUT3", "sharedsteps setup for DUT3 finished"}));
  // A second set-up of the DUT fails and leaves the first intact.
  Clear();
  EXPECT_EQ(module_.Call("utmSetup", in), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmSetup\nThe DutNo has already been initialized");
  EXPECT_TRUE(calls_.Lines().empty());
  // Another DUT keeps the libraries loaded when this one goes.
  SetupIndata fifth = SetupRecord(5);
  EXPECT_EQ(module_.Call("utmSetup", fifth), 0);
  DutIndata three{3}, five{5};
  Clear();
  EXPECT_EQ(module_.Call("utmCleanup", three), 0);
  EXPECT_EQ(LogLines(), (Lines{"sharedsteps cleanup for DUT3", "Deleting instruments for DUT3",
                            "utmCleanup for DUT3 finished"}));
  EXPECT_EQ(calls_.Lines(), (Lines{"dllDestructor", "dllDestructor", "udControllerCleanup", "udSwitchCleanup",
                                   "uddutClose"}));
  EXPECT_TRUE(Mapped("/fakebasics_full.so"));
  EXPECT_EQ(module_.Call("utmCleanup", three), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmCleanup\nThe given DutNo is not valid");
  // Every library goes with the last DUT; then another number of DUTs is fine.
  EXPECT_EQ(module_.Call("utmCleanup", five), 0);
  for (const char* file : {"/fakebasics_full.so", "/fakesupply_full.so", "/fakerig_full.so"})
    EXPECT_FALSE(Mapped(file)) << file;
  in = SetupRecord(2);
  in.NumberOfDuts = 2;
  EXPECT_EQ(module_.Call("utmSetup", in), 0) << module_.ErrorText();
}

TEST_F(SharedStepsTest, SetUpChecksItsRecordsAndUndoesAFailedDut) {
  struct Case {
    const char* what;
    std::function<void(SetupIndata&)> change;
    int result;
    const char* text;
  } cases[] = {
      {"controller file", [](SetupIndata& in) { in.ControllerFileName = nullptr; }, 2050,
       "utmSetup\nThe Controller filename string is NULL"},
      {"dcio name", [](SetupIndata& in) { in.PowerSupplyDCIOName = nullptr; }, 2050,
       "utmSetup\nThe Powersupply DCIO name string is NULL"},
      {"phone name", [](SetupIndata& in) { in.DutCommonName = nullptr; }, 2050,
       "utmSetup\nThe handsetbasics name string is NULL"},
      {"DutNo 0", [](SetupIndata& in) { in.DutNo = 0; }, 2050, "utmSetup\nThe given DutNo is not valid"},
      {"DutNo 9", [](SetupIndata& in) { in.DutNo = 9; }, 2050, "utmSetup\nThe given DutNo is not valid"},
      {"no DUTs", [](SetupIndata& in) { in.NumberOfDuts = 0; }, 2050,
       "InitializeDataArray\nThe given number of DUTs is not correct"},
      {"eleven channels", [](SetupIndata& in) { in.NumberOfSerialChannels = 11; }, 2050,
       "InitializeDataArray\nThe given number of serialchannels is not correct"},
      {"long name", [](SetupIndata& in) { in.ControllerName = "ControllerControllerControllerControllerController"
                                                               "ControllerControllerControllerControllerController"
                                                               "ControllerControllerController"; },
       2050, "CreateController\nController name could not be used"},
      {"no supply file", [](SetupIndata& in) { in.PowerSupplyVbatFileName = "nosuch.dll"; }, -1,
       "ERROR in wrapper object for file nosuch.dll\nUnable to load file nosuch.dll."},
      {"jig refuses", [](SetupIndata& in) { in.SwitchFileName = "fakerig_init3.dll"; }, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupIndata in = SetupRecord(4);
    c.change(in);
    EXPECT_EQ(module_.Call("utmSetup", in), c.result);
    if (c.text) {
      EXPECT_EQ(module_.ErrorText(), c.text);
    }
    // The DUT stays free and no table is left: a set-up with another number
    // of DUTs passes and a clean-up ends it.
    SetupIndata good = SetupRecord(4);
    good.NumberOfDuts = 4 + static_cast<int>(&c - cases);
    EXPECT_EQ(module_.Call("utmSetup", good), 0) << module_.ErrorText();
    DutIndata dut{4};
    EXPECT_EQ(module_.Call("utmCleanup", dut), 0);
  }
  // While a table exists, another number of DUTs is refused.
  ASSERT_EQ(SetUpDut(SetupRecord(1)), 0);
  SetupIndata other = SetupRecord(2);
  other.NumberOfDuts = 4;
  EXPECT_EQ(module_.Call("utmSetup", other), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "VerifySizeOfDataArray\nThe given number of DUTs is not correct");
  // The failure box of a set-up comes after the module lock: another
  // position's export runs while it is shown.
}

TEST_F(SharedStepsTest, TheCommunicationExportsCallTheirPhoneOperation) {
  ASSERT_EQ(SetUpDut(SetupRecord()), 0);
  AnswerOutdata answer{};
  struct Case {
    const char* exportName;
    std::function<int()> call;
    Lines calls;
    Lines lines;
  };
  ItpCommandIndata itp{1, 1, "VERS"};
  SendDutRawIndata raw{1, 1, "AT\r"};
  SendReceiveDutRawIndata rawQuery{1, 1, "AT\r"};
  ChannelIndata channel{1, 1};
  SetComSettingsIndata com{1, 1, 57600, 8, 1.0, "NoParity", 3000};
  SetTimeoutIndata timeout{1, 1, 2500};
  SetBaudrateIndata baud{1, 1, 9600};
  SetDtrIndata dtr{1, 1, 0};
  SetDefaultPortIndata port{1, 1, "usb"};
  DataLocationIndata location{1, 1, 1};
  SerialNumberOutdata serial{};
  ProductNumberOutdata product{};
  WriteSerialNumberIndata writeSerial{1, 1, 0, "SN-77"};
  WriteProductNumberIndata writeProduct{1, 1, 0, "KRH 101", "R2A"};
  ApprovedFlagOutdata flag{-1};
  SetApprovedFlagIndata setFlag{1, 1, 31};
  InternalTimeoutIndata internal{1, 1, 250};
  BootModeOutdata boot{};
  std::vector<Case> cases = {
      {"utmClearDevice", [&] { return module_.Call("utmClearDevice", channel); }, {"uddutClearDevice"},
       {"ClearDevice for DUT1 serialchannel 1"}},
      {"utmSendDutRaw", [&] { return module_.Call("utmSendDutRaw", raw); }, {"uddutClearDevice", "uddutSend AT\r"},
       {"Sending to DUT1: AT\r", "Send to DUT1 was OK"}},
      {"utmReceiveDutRaw", [&] { return module_.Call("utmReceiveDutRaw", channel, answer); }, {"uddutReceive 1024"},
       {"Receiving from DUT1: ", "Receive from DUT1 was OK"}},
      {"utmSendReceiveDutRaw", [&] { return module_.Call("utmSendReceiveDutRaw", rawQuery, answer); },
       {"uddutClearDevice", "uddutSendReceive AT\r 1024"}, {"Sending to DUT1: AT\r", "Send and receive to DUT1 was OK"}},
      {"utmSendItpCommand", [&] { return module_.Call("utmSendItpCommand", itp); },
       {"uddutClearDevice", "uddutSendItpCommand VERS"},
       {"Sending ITP command to DUT1: VERS", "ITP command to DUT1 was OK"}},
      {"utmSendReceiveItpCommand", [&] { return module_.Call("utmSendReceiveItpCommand", itp, answer); },
       {"uddutClearDevice", "uddutSendReceiveItpCommand VERS 1024"},
       {"Sending ITP command to DUT1: VERS", "Send and receive ITP command to DUT1 was OK"}},
      {"utmSetComSettings", [&] { return module_.Call("utmSetComSettings", com); },
       {"uddutConfigureComPort 57600 8 1 NoParity 3000"},
       {"Configuring ComPort settings for DUT1 serialchannel 1",
        "New ComPort settings for DUT1 serialchannel 1: 57600 bps, 8 databits, 1.0 stopbits, NoParity, timeout 3000 ms"}},
      {"utmSetTimeout", [&] { return module_.Call("utmSetTimeout", timeout); }, {"uddutSetTimeout 2500"},
       {"Setting timeout for DUT1 serialchannel 1", "New timeout set for DUT1 serialchannel 1: 2500 ms"}},
      {"utmSetBaudrate", [&] { return module_.Call("utmSetBaudrate", baud); }, {"uddutSetBaudrate 9600"},
       {"Setting baudrate for DUT1 serialchannel 1", "New baudrate set for DUT1 serialchannel 1: 9600 bps"}},
      {"utmSetDTR", [&] { return module_.Call("utmSetDTR", dtr); }, {"uddutSetDTR 0"},
       {"Setting the DTR signal for DUT1 serialchannel 1 to Off"}},
      {"utmSetDefaultPort", [&] { return module_.Call("utmSetDefaultPort", port); }, {"uddutSetDefaultPort usb"},
       {"Set default port for DUT1", "New default port was set for DUT1: usb"}},
      {"utmReadSerialNumber", [&] { return module_.Call("utmReadSerialNumber", location, serial); },
       {"uddutReadSerialNumber 1 256"},
       {"Reading serialnumber from DUT1 datalocation 1", "Read serialnumber from DUT1 datalocation 1: SN-1"}},
      {"utmWriteSerialNumber", [&] { return module_.Call("utmWriteSerialNumber", writeSerial); },
       {"uddutWriteSerialNumber 0 SN-77"}, {"Writing serialnumber to DUT1 datalocation 0: SN-77", "Writing to DUT1 OK"}},
      {"utmReadProductNumberAndRevisionState",
       [&] { return module_.Call("utmReadProductNumberAndRevisionState", location, product); },
       {"uddutReadProductNumberAndRevisionState 1 256 256"},
       {"Reading productnumber and revision from DUT1 datalocation 1",
        "Read productnumber and revision from DUT1 datalocation 1: KRH 101 01 R1A"}},
      {"utmWriteProductNumberAndRevisionState",
       [&] { return module_.Call("utmWriteProductNumberAndRevisionState", writeProduct); },
       {"uddutWriteProductNumberAndRevisionState 0 KRH 101 R2A"},
       {"Writing productnumber and revision to DUT1 datalocation 0: KRH 101 R2A", "Writing to DUT1 OK"}},
      {"utmGetApprovedFlag", [&] { return module_.Call("utmGetApprovedFlag", channel, flag); },
       {"uddutGetApprovedFlag"}, {"Reading approved flag from DUT1", "Approved flag read from DUT1: 31"}},
      {"utmSetApprovedFlag", [&] { return module_.Call("utmSetApprovedFlag", setFlag); }, {"uddutSetApprovedFlag 31"},
       {"Writing approved flag to DUT1", "New approved flag written to DUT1: 31"}},
      {"utmSetInternalWaitForStartSymbolTimeout",
       [&] { return module_.Call("utmSetInternalWaitForStartSymbolTimeout", internal); },
       {"uddutSetInternalWaitForStartSymbolTimeout 250"},
       {"Setting internal timeout for DUT1 serialchannel 1", "New internal timeout set for DUT1 serialchannel 1: 250 ms"}},
      {"utmWaitForStartSymbol", [&] { return module_.Call("utmWaitForStartSymbol", channel); },
       {"uddutWaitForItpStartSymbol"},
       {"Waiting for the start symbol for DUT1 serialchannel 1", "Received startsymbol from DUT1"}},
      {"utmSetDutInBootMode", [&] { return module_.Call("utmSetDutInBootMode", channel, boot); },
       {"uddutShowMessageBox 0", "uddutSetMessageBoxText Startup/Wait for start symbol/1", "uddutSetDutInBootMode"},
       {"Waiting for the power up symbol for DUT1 serialchannel 1", "DUT1 is now in bootmode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exportName);
    Clear();
    EXPECT_EQ(c.call(), 0) << module_.ErrorText();
    EXPECT_EQ(calls_.Lines(), c.calls);
    EXPECT_EQ(LogLines(), c.lines);
  }
  EXPECT_STREQ(answer.Text, "VERS:1,OK");
  EXPECT_STREQ(product.RevisionState, "R1A");
  EXPECT_EQ(flag.ApprovedFlag, 0x1F);
  EXPECT_EQ(boot.Byte0, 0x10);

  // Null texts fail before anything is sent; a wrong channel or DUT before that.
  Clear();
  ItpCommandIndata nullItp{1, 1, nullptr};
  WriteSerialNumberIndata otherChannel{1, 2, 0, "SN"};
  SendDutRawIndata otherDut{2, 1, "x"};
  EXPECT_EQ(module_.Call("utmSendItpCommand", nullItp), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmSendItpCommand\nThe ITP command string is NULL");
  EXPECT_EQ(module_.Call("utmWriteSerialNumber", otherChannel), kUtmInvalidArgument);
  EXPECT_EQ(Errors().back().message, "utmWriteSerialNumber\nThe given SerialChannel is not valid");
  EXPECT_EQ(module_.Call("utmSendDutRaw", otherDut), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmSendDutRaw\nThe given DutNo is not valid");
  EXPECT_TRUE(calls_.Lines().empty());
  // A refused answer leaves the out-data as it was.
  SetFake("flag-result", "300");
  flag.ApprovedFlag = -5;
  EXPECT_EQ(module_.Call("utmGetApprovedFlag", channel, flag), 300);
  EXPECT_EQ(flag.ApprovedFlag, -5);
}

TEST_F(SharedStepsTest, TheChangeExportsKeepOrStoreEachValueAndTheStartsUseThem) {
  ASSERT_EQ(SetUpDut(SetupRecord(1, false)), 0);
  ChangeTimeoutsIndata timeouts{1, -1, 20000};
  EXPECT_EQ(module_.Call("utmChangeTimeouts", timeouts), 0);
  EXPECT_EQ(LogLines(), (Lines{"Changing default timeout settings for DUT1",
                            "The old default standard timeout for DUT1 was kept: 4000 ms",
                            "The default startup timeout for DUT1 was changed: 20000 ms"}));
  Clear();
  ChangeComSettingsIndata nullParity{1, 7, 2.0, nullptr};
  EXPECT_EQ(module_.Call("utmChangeComSettings", nullParity), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmChangeComSettings\nszParity is NULL");
  ChangeComSettingsIndata com{1, 7, -1.0, "-1"};
  EXPECT_EQ(module_.Call("utmChangeComSettings", com), 0);
  ChangeBaudratesIndata bauds{1, 0, 19200};
  EXPECT_EQ(module_.Call("utmChangeBaudrates", bauds), 0);
  ChangeDelaysIndata delays{1, 0, -1, -1, 0};
  EXPECT_EQ(module_.Call("utmChangeDelays", delays), 0);
  ChangeMessageBoxTextIndata text{1, "Press the phone's key"};
  EXPECT_EQ(module_.Call("utmChangeMessageBoxText", text), 0);
  EXPECT_EQ(LogLines(), (Lines{"Changing default communication settings for DUT1",
                            "The default number of databits for DUT1 was changed: 7",
                            "The old default number of stopbits for DUT1 was kept: 1.0",
                            "The old default parity for DUT1 was kept: NoParity",
                            "Changing default baudrates for DUT1", "New bootmode baudrate set for DUT1: 19200 bps",
                            "New standard baudrate set for DUT1: 0 bps", "Changing default delay settings for DUT1",
                            "The old default controller delay for DUT1 was kept: 100 ms",
                            "The default powerdown delay for DUT1 was changed: 0 ms",
                            "The old default powerup delay for DUT1 was kept: 100 ms",
                            "The default startpulse delay for DUT1 was changed: 0 ms",
                            "Changing default StartDutMessageBoxText for DUT1",
                            "The default MessageBoxText for DUT1 was changed: Press the phone's key"}));
  // The next start uses them.
  Clear();
  StartDutIndata start{1, 1, 3.8, 1.5, 0.01};
  StartDutBootOutdata out{};
  const uint64_t before = clock_.NowMs();
  EXPECT_EQ(module_.Call("utmStartDutInBootModeVbus", start, out), 0);
  EXPECT_EQ(clock_.NowMs() - before, 100u) << "power-down delay 0, power-up delay 100";
  const Lines calls = calls_.Lines();
  EXPECT_EQ(calls[1], "uddutSetMessageBoxText Startup/Press the phone's key/1");
  EXPECT_EQ(calls[5], "uddutConfigureComPort 19200 7 1 NoParity 20000");
  EXPECT_EQ(calls.end()[-2], "uddutConfigureComPort 19200 7 1 NoParity 4000");
  ChangeDelaysIndata other{2, 1, 1, 1, 1};
  EXPECT_EQ(module_.Call("utmChangeDelays", other), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmChangeDelays\nThe given DutNo is not valid");
}

TEST_F(SharedStepsTest, SupplyAndLineExportsFollowTheDutsInstruments) {
  ASSERT_EQ(SetUpDut(SetupRecord(1, true, true, true)), 0);
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    Lines calls;
  };
  SetVbatIndata vbatOn{1, 1, 3.7}, vbatOff{1, 2, 3.7};
  SetVbatIndata dcioOn{1, 1, 5.0};
  SetVbatCurrentLimitIndata limit{1, 2.0, 0.05};
  MeasureCurrentIndata measure{1, 0.5, 4, 1.0};
  MeasureCurrentOutdata current{};
  SendPsuIndata psu{1, "OUTP?", 1};
  PsuAnswerOutdata psuAnswer{};
  SetLineIndata cts{1, 1}, vbus{1, 0};
  SetLevelIndata uartOn{1, 1, 2.8}, vppOff{1, 0, 0.0};
  SwitchIndata connect{1, 1, "SimVcc", "DMM"};
  std::vector<Case> cases = {
      {"vbat on", [&] { return module_.Call("utmSetVbat", vbatOn); }, 0,
       {"udControllerSetString PowerChannel0 On", "dllSetVoltage 3.7 0", "dllSetOutput 1"}},
      {"vbat off with 2", [&] { return module_.Call("utmSetVbat", vbatOff); }, 0,
       {"dllSetOutput 2", "dllSetVoltage 0 0", "udControllerSetString PowerChannel0 Off"}},
      {"dcio on", [&] { return module_.Call("utmSetDCIO", dcioOn); }, 0,
       {"udControllerSetString PowerChannel1 On", "dllSetVoltage 5 0", "dllSetOutput 1"}},
      {"limit", [&] { return module_.Call("utmSetVbatCurrentLimit", limit); }, 0, {"dllSetCurrentLimit 2 0.05 0"}},
      {"measure", [&] { return module_.Call("utmMeasureCurrent", measure, current); }, 0,
       {"dllSetCurrentMeasurementRange 0.5", "dllSetParameterInt 12 4 1", "dllSetParameterDouble 13 1 1",
        "dllMeasureCurrent"}},
      {"send receive psu", [&] { return module_.Call("utmSendReceivePSU", psu, psuAnswer); }, 0,
       {"dllSendReceive OUTP? 512"}},
      {"cts on", [&] { return module_.Call("utmSetCtsOn", cts); }, 0, {"udControllerSetString CTS_ON On"}},
      {"vbus off", [&] { return module_.Call("utmSetVbus", vbus); }, 0, {"udControllerSetString VBUS Off"}},
      {"uart on", [&] { return module_.Call("utmSetUart", uartOn); }, 0,
       {"udControllerSetDouble UartVoltage 2.8", "udControllerSetString Uart On"}},
      {"flash off", [&] { return module_.Call("utmSetFlashVpp", vppOff); }, 0,
       {"udControllerSetString FlashVpp Off", "udControllerSetDouble FlashVppVoltage 0"}},
      {"switch", [&] { return module_.Call("utmSwitch", connect); }, 0, {"udSwitchConnect SimVcc DMM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    EXPECT_EQ(c.call(), c.result) << module_.ErrorText();
    EXPECT_EQ(calls_.Lines(), c.calls);
  }
  EXPECT_DOUBLE_EQ(current.Current, 0.125);
  EXPECT_STREQ(psuAnswer.Text, "answer to OUTP?");
  Clear();
  SendPsuIndata wrongSupply{1, "OUTP ON", 2}, nullCommand{1, nullptr, 0};
  EXPECT_EQ(module_.Call("utmSendPSU", wrongSupply), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmSendPSU\nInvalid Power Supply selected, valid numbers are 0 and 1");
  EXPECT_EQ(module_.Call("utmSendPSU", nullCommand), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmSendPSU\nThe  command string is NULL");
  EXPECT_TRUE(calls_.Lines().empty());
}

TEST_F(SharedStepsTest, WithoutFixtureOrSupplyTheExportsDoNothingOrFailWith2060) {
  ASSERT_EQ(SetUpDut(SetupRecord(1, false, false)), 0);
  MeasureCurrentIndata measure{1, 0.5, 4, 1.0};
  MeasureCurrentOutdata current{-3.0};
  EXPECT_EQ(module_.Call("utmMeasureCurrent", measure, current), kUtmMissingObject);
  EXPECT_EQ(module_.ErrorText(), "utmMeasureCurrent\nThe DutNo does not use a Powersupply for Vbat");
  EXPECT_EQ(current.Current, -3.0);
  SendPsuIndata dcio{1, "OUTP ON", 1};
  EXPECT_EQ(module_.Call("utmSendPSU", dcio), kUtmMissingObject);
  EXPECT_EQ(module_.ErrorText(), "utmSendPSU\nThe DutNo does not use a Powersupply for DCIO");
  SwitchIndata nullDestination{1, 1, "BDATA", nullptr};
  EXPECT_EQ(module_.Call("utmSwitch", nullDestination), kUtmInvalidArgument);
  EXPECT_EQ(module_.ErrorText(), "utmSwitch\nPointer to szDestination is NULL");
  Clear();
  SetLevelIndata uart{1, 1, 2.8};
  SetVbatIndata vbat{1, 1, 3.8};
  EXPECT_EQ(module_.Call("utmSetUart", uart), 0);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(module_.Call("utmSetVbat", vbat), 0);
  EXPECT_TRUE(calls_.Lines().empty());
}

// An export of a DUT that is not set up, run while another DUT's last
// clean-up frees the table, only ever sees its check fail.
TEST_F(SharedStepsTest, ChecksOfOneDutDoNotRaceTheLastCleanUpOfAnother) {
  clock_.SetAutoAdvance(false);
  std::atomic<bool> done{false};
  std::thread other([&] {
    ItpCommandIndata itp{2, 1, "VERS"};
    Module module;
    while (!done) {
      const int result = module.Call("utmSendItpCommand", itp);
      if (result != kUtmInvalidArgument) ADD_FAILURE() << result;
    }
  });
  for (int round = 0; round < 100; ++round) {
    SetupIndata in = SetupRecord(1, false, false);
    ASSERT_EQ(module_.Call("utmSetup", in), 0);
    DutIndata dut{1};
    ASSERT_EQ(module_.Call("utmCleanup", dut), 0);
  }
  done = true;
  other.join();
}

}  // namespace

namespace {

using namespace sharedtest;

// A box that, while it is shown, has another position set up its DUT.
class BoxThatWaitsForAnotherSetUp : public plat::PromptSink {
 public:
  explicit BoxThatWaitsForAnotherSetUp(Module& module) : module_(module), previous_(plat::SetPromptSink(this)) {}
  ~BoxThatWaitsForAnotherSetUp() override { plat::SetPromptSink(previous_); }
  int Ask(const plat::Prompt& prompt) override {
    text = prompt.text;
    auto other = std::async(std::launch::async, [this] {
      SetupIndata in = SetupRecord(2, false, false);
      return module_.Call("utmSetup", in);
    });
    if (other.wait_for(std::chrono::seconds(10)) == std::future_status::ready) otherResult = other.get();
    return plat::kIdOk;
  }
  std::string text;
  int otherResult = -1;

 private:
  Module& module_;
  plat::PromptSink* previous_;
};

TEST_F(SharedStepsTest, TheFailureBoxOfASetUpComesAfterTheModuleLock) {
  Module other;
  BoxThatWaitsForAnotherSetUp box(other);
  SetupIndata in = SetupRecord(1);
  in.PowerSupplyVbatFileName = "nosuch.dll";
  plat::LibraryHandle library = plat::LoadLibrary("sharedsteps.dll");
  auto entry = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library, "utmSetup"));
  ASSERT_NE(entry, nullptr);
  SystemParams params{};
  params.ErrorCallback = UtmErrorSentinel(kUtmCallbackMessageBox);
  UtmNoData out{};
  EXPECT_EQ(entry(&in, &out, &params), -1);
  EXPECT_EQ(box.text, "ERROR in wrapper object for file nosuch.dll\nUnable to load file nosuch.dll.");
  EXPECT_EQ(box.otherResult, 0) << "the other set-up ran while the box was shown";
  plat::FreeLibrary(library);
}

}  // namespace
