// boardverify's set-up and clean-up exports over the real libraries on the
// simulated bench, and over test-tree generator and multimeter libraries.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "board_bench.h"
#include "board_state.h"

namespace {

using boardtest::Contains;
using boardtest::Recorder;

class SetupTest : public boardtest::BoardBench {
 protected:
  void Setting(const char* name, const std::string& value) {
    std::ofstream(bus_.Root() / name, std::ios::trunc) << value;
  }
  size_t Resets() const {
    const std::vector<std::string> writes = supplies_->Supply().Writes();
    return std::count_if(writes.begin(), writes.end(),
                         [](const std::string& w) { return w.find("*RST") != std::string::npos; });
  }
};

TEST_F(SetupTest, TheSupplyVariantSelectsItsSlotAndOthersAreRefused) {
  struct Case {
    const char* variant;
    int result;
    const char* text;
  } cases[] = {
      {"vbat", 0, ""},
      {"DcIo", 0, ""},
      {"VBUS", 2050, "utmSetupPowerSupply\n'VBUS' is not a valid powersupply variant, valid are 'DCIO' and 'VBAT'"},
      {nullptr, 2050, "utmSetupPowerSupply\nThe field Variant is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant ? c.variant : "(null)");
    params_.ErrorText[0] = '\0';
    boardverify::SetupPowerSupplyIndata in{"", c.variant, false, "PowerSupplyVbat1", -1.0, 0.0, true};
    UtmNoData out{};
    EXPECT_EQ(utmSetupPowerSupply(&in, &out, &params_), c.result);
    EXPECT_EQ(ErrorText(), c.text);
  }
  EXPECT_TRUE(boardverify::State().vbat);
  EXPECT_TRUE(boardverify::State().dcio);
  EXPECT_EQ(boardverify::CheckInstruments(boardverify::kVbatSupplyBit | boardverify::kDcioSupplyBit, 0, "t"), 0);
}

TEST_F(SetupTest, TheSupplyIsResetOnlyWithOneHandleOrWhenAsked) {
  ASSERT_EQ(SetupSupply("VBAT", false, 0.5), 0) << ErrorText();
  std::vector<std::string> lines = Recorder::TakeLines();
  EXPECT_TRUE(Contains(lines, "The instrument object PowerSupplyVbat1 has driver instance number: 1"));
  EXPECT_TRUE(Contains(lines, "Performing instrument reset on PowerSupplyVbat1"));
  EXPECT_DOUBLE_EQ(Supply().Output(1).currentLimit, 0.5);
  // The DCIO supply shares the instrument: two handles, no reset; a limit of
  // -1 leaves the limit alone.
  size_t resets = Resets();
  ASSERT_EQ(SetupSupply("DCIO"), 0) << ErrorText();
  lines = Recorder::TakeLines();
  EXPECT_TRUE(Contains(lines, "has driver instance number: 2"));
  EXPECT_FALSE(Contains(lines, "Performing instrument reset"));
  EXPECT_EQ(Resets(), resets);
  EXPECT_DOUBLE_EQ(Supply().Output(1).currentLimit, 0.5);
  // Again, on the wrapper that is there, with a reset asked for.
  ASSERT_EQ(SetupSupply("VBAT", true), 0) << ErrorText();
  lines = Recorder::TakeLines();
  EXPECT_TRUE(Contains(lines, "A VBAT powersupply object already exist. No new object will be created but settings "
                              "will be applied"));
  EXPECT_TRUE(Contains(lines, "Performing instrument reset on PowerSupplyVbat1"));
  EXPECT_EQ(Resets(), resets + 1);
  // 0 A is a limit.
  ASSERT_EQ(SetupSupply("VBAT", false, 0.5), 0) << ErrorText();
  ASSERT_EQ(SetupSupply("VBAT", false, 0.0), 0) << ErrorText();
  EXPECT_DOUBLE_EQ(Supply().Output(1).currentLimit, 0.0);
}

// A new supply whose set-up fails after its initialise is released and
// deleted, so it leaves no handle behind; a reused one stays in its slot.
TEST_F(SetupTest, AFailingNewSupplyLeavesNoHandleBehind) {
  std::ofstream(bus_.Root() / "supply-protection", std::ios::trunc) << 4;
  EXPECT_EQ(SetupSupply("VBAT", false, -1.0, "fakesupply_full.dll"), 4);
  EXPECT_FALSE(boardverify::State().vbat);
  EXPECT_EQ(calls_.Count("dllDestructor"), 1u);
  EXPECT_FALSE(clienttest::Mapped("/fakesupply_full.so"));
  std::ofstream(bus_.Root() / "supply-protection", std::ios::trunc) << 0;
  ASSERT_EQ(SetupSupply("VBAT", false, -1.0, "fakesupply_full.dll"), 0) << ErrorText();
  std::ofstream(bus_.Root() / "supply-protection", std::ios::trunc) << 4;
  EXPECT_EQ(SetupSupply("VBAT", false, -1.0, "fakesupply_full.dll"), 4);
  EXPECT_TRUE(boardverify::State().vbat);
  EXPECT_EQ(calls_.Count("dllDestructor"), 1u);
}

TEST_F(SetupTest, ThePhoneChannelsNumbersFilesAndSettings) {
  struct Case {
    int number;
    const char* file;
    int result;
    const char* text;  // start of the error text
  } cases[] = {
      {9, "handsetboard.dll", 2050, "utmSetupDutComChannel\nThe DUT number (9) is outside the range of number of DUTs (8)"},
      {0, "handsetboard.dll", 2050, "utmSetupDutComChannel\nThe DUT number (0) is outside"},
      {1, nullptr, 2050, "utmSetupDutComChannel\nThe field FileName is null"},
      {1, "", 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(SetupDut(c.number, c.file), c.result);
    EXPECT_EQ(ErrorText().substr(0, std::string(c.text).size()), c.text);
    EXPECT_FALSE(boardverify::State().duts) << "no table after a failure";
  }
  ASSERT_EQ(SetupDut(1, "handsetboard.dll", 1500, 115200), 0) << ErrorText();
  EXPECT_TRUE(Contains(Recorder::TakeLines(), "The instrument Zirovodur2-1 is a: Tarquel"));
  ASSERT_EQ(SetupDut(1, "handsetboard.dll"), 0);
  EXPECT_TRUE(Contains(Recorder::TakeLines(), "A object already exists for DUT No 1."));
  EXPECT_EQ(boardverify::CheckInstruments(boardverify::kDutBit, 1, "t"), 0);
  // A failing DUT set-up takes every channel with it.
  EXPECT_EQ(SetupDut(12), 2050);
  EXPECT_FALSE(boardverify::State().duts);
}

TEST_F(SetupTest, AJigObjectIsMadeOnceAndItsNotPresentTextIsLogged) {
  ASSERT_EQ(SetupController(), 0) << ErrorText();
  EXPECT_TRUE(Contains(Recorder::TakeLines(), "The instrument Controller1 is a: SimFixture jig"));
  EXPECT_TRUE(Recorder::TakeErrors().empty());
  ASSERT_EQ(SetupController(), 0);
  const std::vector<boardtest::Error> errors = Recorder::TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].type, -1000);
  EXPECT_EQ(errors[0].code, 2060);
  EXPECT_EQ(errors[0].title, "utmSetupController");
  EXPECT_EQ(errors[0].message, "A Controller1 object already exists  ");
  EXPECT_EQ(SetupSwitch(false), 0);
  EXPECT_TRUE(Contains(Recorder::TakeLines(), "The Instrument 'Switch1' is listed as not present, and will not be "
                                              "Initialized. Any use of this instrument will generate a failure"));
  EXPECT_FALSE(boardverify::State().matrix);
  // The controller's reset line.
  EXPECT_EQ(utmResetController(&params_), 0);
  EXPECT_TRUE(jig_.Line("Uart"));
  UtmNoData none{};
  EXPECT_EQ(utmCleanupController(&none, &none, &params_), 0);
  EXPECT_EQ(utmResetController(&params_), 2060);
  EXPECT_EQ(ErrorText(), "utmResetController\nInvalid Controller object");
  // A jig that is not there: the library's code, and no object.
  boardverify::SetupJigIndata fixture{"", "NoSuchJig", true};
  EXPECT_NE(utmSetupFixture(&fixture, &none, &params_), 0);
  EXPECT_FALSE(boardverify::State().fixture);
}

TEST_F(SetupTest, TheMultimeterIsSetUpInItsOrderAndAFailedOneIsReleased) {
  ASSERT_EQ(SetupMeter(), 0) << ErrorText();
  EXPECT_EQ(meter_.Commands(), (std::vector<std::string>{"*IDN?", "*RST", "*CLS", "TRIG:SOUR IMM;TRIG:DEL:AUTO ON"}));
  EXPECT_TRUE(Contains(Recorder::TakeLines(), "The instrument Multimeter1 is a: 34401A"));
  ASSERT_EQ(SetupMeter(), 0);
  ASSERT_EQ(Recorder::TakeErrors().at(0).message, "A Multimeter1 object allready exists");
  UtmNoData none{};
  ASSERT_EQ(utmCleanupMultimeter(&none, &none, &params_), 0);
  // A meter that fails its initialise: the driver's code, and the handle and
  // library released.
  Setting("meter-init", "3");
  calls_.Clear();
  EXPECT_EQ(SetupMeter("fakemeter.dll"), 3);
  EXPECT_FALSE(boardverify::State().multimeter);
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"CMultiMeter_Constructor", "CMultiMeter_Initialize Multimeter1",
                                                      "CMultiMeter_Destructor"}));
  EXPECT_FALSE(clienttest::Mapped("/fakemeter.so"));
  // A silent meter: the driver's time-out.
  meter_.SetSilent(true);
  EXPECT_EQ(SetupMeter(), 6);
  EXPECT_FALSE(boardverify::State().multimeter);
}

TEST_F(SetupTest, TheAudioSourceIsResetWhenAskedAndRetriedOnceAfterATimeOut) {
  struct Case {
    const char* name;
    const char* reset;
    int failingResets;
    bool resetNextTime;
    int result;
    std::vector<std::string> calls;
  } cases[] = {
      {"no reset", "NO", 0, false, 0,
       {"CGenerator_Constructor", "CGenerator_Initialize Audio1", "CGenerator_SetErrorMessageCallback",
        "CGenerator_SetStateTracking 0", "CGenerator_SetStateTracking 1"}},
      {"reset fails once", "yes", 1, false, 0,
       {"CGenerator_Constructor", "CGenerator_Initialize Audio1", "CGenerator_SetErrorMessageCallback",
        "CGenerator_SetStateTracking 0", "CGenerator_Reset", "CGenerator_SetTimeout 5", "CGenerator_Reset",
        "CGenerator_SetStateTracking 1"}},
      {"reset fails twice", "YES", 2, false, 4,
       {"CGenerator_Constructor", "CGenerator_Initialize Audio1", "CGenerator_SetErrorMessageCallback",
        "CGenerator_SetStateTracking 0", "CGenerator_Reset", "CGenerator_SetTimeout 5", "CGenerator_Reset",
        "CGenerator_Destructor"}},
      {"reset asked by the clean-up", "NO", 0, true, 0,
       {"CGenerator_Constructor", "CGenerator_Initialize Audio1", "CGenerator_SetErrorMessageCallback",
        "CGenerator_SetStateTracking 0", "CGenerator_Reset", "CGenerator_SetStateTracking 1"}},
  };
  UtmNoData none{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boardverify::CleanupAudioSourceIndata cleanup{c.resetNextTime ? "Yes" : "NO"};
    ASSERT_EQ(utmCleanupAudioSource(&cleanup, &none, &params_), 0);
    Setting("generator-reset-fails", std::to_string(c.failingResets));
    calls_.Clear();
    boardverify::SetupAudioSourceIndata in{"fakegenerator_full.dll", "Audio1", c.reset, 0, true};
    EXPECT_EQ(utmSetupAudioSource(&in, &none, &params_), c.result);
    EXPECT_EQ(calls_.Lines(), c.calls);
    if (c.result != 0) {
      EXPECT_EQ(ErrorText(), "utmSetupAudioSource\nUnable to reset instrument Audio1 ");
    }
    EXPECT_EQ(static_cast<bool>(boardverify::State().audioSource), c.result == 0);
  }
  // After the clean-up asked for it, the reset that succeeded cleared the flag.
  EXPECT_FALSE(boardverify::State().resetGeneratorNextTime);
}

TEST_F(SetupTest, NullTextFieldsAreRefusedNamingTheField) {
  UtmNoData none{};
  boardverify::SetupJigIndata jig{"", nullptr, true};
  boardverify::SetupMultimeterIndata meter{nullptr, "Multimeter1", true};
  boardverify::SetupJtagIndata jtag{"", nullptr, true};
  boardverify::SetupAudioSourceIndata audio{"", "Audio1", nullptr, 0, true};
  boardverify::SetupPowerSupplyIndata supply{"", "VBAT", false, nullptr, -1.0, 0.0, true};
  boardverify::SetupDutComChannelIndata dut{1, "handsetboard.dll", nullptr, -1, -1, true};
  struct Case {
    int result;
    const char* text;
  } cases[] = {
      {utmSetupSwitch(&jig, &none, &params_), "utmSetupSwitch\nThe field InstrumentName is null"},
      {utmSetupMultimeter(&meter, &none, &params_), "utmSetupMultimeter\nThe field FileName is null"},
      {utmSetupJTAG(&jtag, &none, &params_), "utmSetupJTAG\nThe field InstrumentName is null"},
      {utmSetupAudioSource(&audio, &none, &params_), "utmSetupAudioSource\nThe field Reset is null"},
      {utmSetupPowerSupply(&supply, &none, &params_), "utmSetupPowerSupply\nThe field InstrumentId is null"},
      {utmSetupDutComChannel(&dut, &none, &params_), "utmSetupDutComChannel\nThe field InstrumentId is null"},
  };
  std::vector<boardtest::Error> errors = Recorder::TakeErrors();
  ASSERT_EQ(errors.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].result, 2050) << cases[i].text;
    EXPECT_EQ(errors[i].message, cases[i].text);
  }
}

TEST_F(SetupTest, TheJtagPlayerWithoutAFileGivesItsMissingEntryPoint) {
  UtmNoData none{};
  boardverify::SetupJtagIndata empty{"", "Jtag1", true};
  ASSERT_EQ(utmSetupJTAG(&empty, &none, &params_), 0);
  EXPECT_TRUE(Contains(Recorder::TakeLines(), "The instrument Jtag1 "));
  EXPECT_EQ(boardverify::State().jtag->SVFload("board.svf"), 154);
  ASSERT_EQ(utmCleanupJTAG(&none, &none, &params_), 0);
  boardverify::SetupJtagIndata player{"fakejtag.dll", "Jtag1", true};
  ASSERT_EQ(utmSetupJTAG(&player, &none, &params_), 0);
  std::ofstream(bus_.Root() / "jtag-result", std::ios::trunc) << 17;
  EXPECT_EQ(boardverify::State().jtag->SVFload("board.svf"), 17);
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"SVFload board.svf"}));
}

}  // namespace
