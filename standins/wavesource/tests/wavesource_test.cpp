// wavesource against SimAudioSource: the units and channels, state tracking,
// reset and time-out, the failures of a card and of its endpoint, and the
// calls that are not implemented. The jig (through rigmate) connects the
// card's signal to the points it reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgenerator.h"
#include "rigmate.h"
#include "testkit/report_capture.h"
#include "testkit/sim_audio_source.h"
#include "testkit/sim_fixture.h"
#include "testkit/temp_root.h"

namespace {

using testkit::Reports;

// Runs the generator library against a simulated sound card and checks result codes, reported
// texts and what arrived at the card. Tests get a bound handle from Open, act through the exported
// calls, and then look at the card's journal of request lines or its state per channel. The report
// capture is static and shared by the tests, so it is cleared before each one. Handles are
// destroyed in TearDown, while card, jig and station root still exist; those members depend on
// each other in the order in which they are declared.
class WavesourceTest : public ::testing::Test {
 protected:
  void SetUp() override { Reports<1>::Clear(); }
  void TearDown() override {
    for (CGeneratorIfc* handle : handles_) CGenerator_Destructor(handle);
  }
  CGeneratorIfc* Open(const char* id = "Audio1") {
    CGeneratorIfc* handle = nullptr;
    // The macro takes its arguments by reference, so `handle` is read after the constructor has
    // filled it. This checks that the returned and the stored pointer agree.
    EXPECT_EQ(CGenerator_Constructor(&handle, Reports<1>::Mode()), handle);
    // Recorded before Initialize, so TearDown frees the handle even when the card refuses.
    handles_.push_back(handle);
    char type[32] = {};
    EXPECT_EQ(CGenerator_Initialize(handle, id, type, sizeof type), 0) << Reports<1>::Last().text;
    EXPECT_STREQ(type, "PCSoundCard");
    return handle;
  }

  // The root comes first because the endpoint folder lies below it, and the jig precedes the card,
  // which keeps a pointer to it. Destruction runs the other way round.
  testkit::TempStationRoot root_;
  testkit::SimFixture jig_{{"Switch1"}};
  testkit::SimAudioSource card_{"Audio1", &jig_};
  std::vector<CGeneratorIfc*> handles_;
};

TEST_F(WavesourceTest, AmplitudesInEachUnitReachTheCardAsRmsVolts) {
  ASSERT_TRUE(card_.Ok());
  CGeneratorIfc* generator = Open();
  // The expected values by hand: -20 dB is a factor of 0.1, so 0.7746 V becomes 0.07746 V; 0.001 W
  // into 600 ohms is the root of 0.001 * 600 = 0.6, about 0.7746 V.
  struct Case {
    int unit;
    double amplitude;
    double rms;
  } cases[] = {
      {imGEN_UNIT_VOLT, 1.0, 1.0 / std::sqrt(2.0)},    // volts peak
      {imGEN_UNIT_DBV_RELATIVE, 0.0, 0.7746},          // dB relative to 0.7746 V
      {imGEN_UNIT_DB_RELATIVE, -20.0, 0.07746},
      {imGEN_UNIT_WATT_600, 0.001, std::sqrt(0.6)},    // watts into 600 ohms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    // The unit has to be set first, since SetAmplitude converts with the unit stored at that
    // moment.
    ASSERT_EQ(CGenerator_SetAmplitudeUnit(generator, c.unit), 0);
    ASSERT_EQ(CGenerator_SetAmplitude(generator, c.amplitude), 0) << Reports<1>::Last().text;
    EXPECT_NEAR(card_.State(11).rms, c.rms, 1e-6);
  }
  // The second channel keeps a unit of its own (volts peak until set).
  ASSERT_EQ(CGenerator_SetChannel(generator, imGEN_CHANNEL_2), 0);
  // 2 V peak divided by the root of 2 is the root of 2 as RMS.
  ASSERT_EQ(CGenerator_SetAmplitude(generator, 2.0), 0);
  EXPECT_NEAR(card_.State(12).rms, std::sqrt(2.0), 1e-6);
  // Channel 11 still has the level of the last case, so the request above went to channel 12
  // alone.
  EXPECT_NEAR(card_.State(11).rms, std::sqrt(0.6), 1e-6);
}

TEST_F(WavesourceTest, TheSignalIsOnTheAudioSourcePointAndWhatTheJigConnectsWhileOn) {
  CGeneratorIfc* generator = Open();
  // A peak of 0.7071 V, chosen so that the card receives exactly 0.5 V RMS.
  ASSERT_EQ(CGenerator_SetAmplitude(generator, std::sqrt(2.0) * 0.5), 0);
  ASSERT_EQ(CGenerator_SetFrequency(generator, 1000.0), 0);
  EXPECT_FALSE(card_.SignalAt("AudioSource"));  // output still off
  ASSERT_EQ(CGenerator_SetOutput(generator, 1), 0);
  // The lower-case spelling is deliberate: point names are matched without regard to case.
  auto signal = card_.SignalAt("audiosource");
  ASSERT_TRUE(signal);
  EXPECT_NEAR(signal->rms, 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(signal->frequency, 1000.0);
  EXPECT_FALSE(card_.SignalAt("MicIn"));  // not connected
  RigHandle jig = 0;
  ASSERT_EQ(udSwitchInitialize(&jig, "Switch1", nullptr, 0, nullptr), 0);
  ASSERT_EQ(udSwitchConnect(jig, "MicIn", "AudioSource"), 0);
  signal = card_.SignalAt("MicIn");
  ASSERT_TRUE(signal);
  EXPECT_NEAR(signal->rms, 0.5, 1e-9);
  // Names the two points in the opposite order to the connect call; the pair has no direction.
  ASSERT_EQ(udSwitchDisconnect(jig, "AudioSource", "MicIn"), 0);
  EXPECT_FALSE(card_.SignalAt("MicIn"));
  udSwitchCleanup(jig);
  ASSERT_EQ(CGenerator_SetOutput(generator, 2), 0);  // anything but 1 is off
  EXPECT_FALSE(card_.State(11).on);
  EXPECT_FALSE(card_.SignalAt("AudioSource"));
}

TEST_F(WavesourceTest, StateTrackingSkipsWhatTheCardHasAndAResetForgetsIt) {
  CGeneratorIfc* generator = Open();
  ASSERT_EQ(CGenerator_SetStateTracking(generator, 1), 0);
  // Drops the HELLO line that Open caused, so the comparison below sees only the settings.
  card_.ClearJournal();
  // Four calls but two journal lines: the second round finds both values recorded and sends
  // nothing.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CGenerator_SetFrequency(generator, 440.0), 0);
    ASSERT_EQ(CGenerator_SetOutput(generator, 1), 0);
  }
  EXPECT_EQ(card_.Journal(), (std::vector<std::string>{"FREQ 11 440", "OUTPUT 11 On"}));
  // The reset leaves the card silent: an output off is known, a frequency of
  // 440 Hz is sent again.
  ASSERT_EQ(CGenerator_Reset(generator), 0);
  EXPECT_EQ(card_.Resets(), 1);
  card_.ClearJournal();
  ASSERT_EQ(CGenerator_SetOutput(generator, 0), 0);
  ASSERT_EQ(CGenerator_SetFrequency(generator, 440.0), 0);
  EXPECT_EQ(card_.Journal(), (std::vector<std::string>{"FREQ 11 440"}));
  // Without tracking every setting is sent.
  ASSERT_EQ(CGenerator_SetStateTracking(generator, 0), 0);
  card_.ClearJournal();
  // The same value as the last one sent, so only the missing tracking can explain the new line.
  ASSERT_EQ(CGenerator_SetFrequency(generator, 440.0), 0);
  EXPECT_EQ(card_.Journal(), (std::vector<std::string>{"FREQ 11 440"}));
}

TEST_F(WavesourceTest, ARefusedResetPassesTheCardsCodeAndTextAndTheNextOneWorks) {
  CGeneratorIfc* generator = Open();
  // One reset is to fail, with this code and text.
  card_.FailResets(1, 5, "Sound card busy");
  // This 5 comes from the card's ERR line and not from a lost connection; the text checked next
  // proves it.
  EXPECT_EQ(CGenerator_Reset(generator), 5);
  EXPECT_EQ(Reports<1>::Last().text, "Sound card busy in CGenerator_Reset.");
  EXPECT_EQ(Reports<1>::Last().caption, "ERROR in interface object of file wavesource.dll.");
  EXPECT_EQ(CGenerator_Reset(generator), 0);
  // The refused attempt is not counted, only the one that worked.
  EXPECT_EQ(card_.Resets(), 1);
}

TEST_F(WavesourceTest, BadArgumentsAreRefusedWithTwoAndNothingIsSent) {
  CGeneratorIfc* generator = Open();
  card_.ClearJournal();
  EXPECT_EQ(CGenerator_SetChannel(generator, 13), 2);
  // 70 and 75 are the direct neighbours of the valid range 71 to 74.
  EXPECT_EQ(CGenerator_SetAmplitudeUnit(generator, 70), 2);
  EXPECT_EQ(CGenerator_SetAmplitudeUnit(generator, 75), 2);
  EXPECT_EQ(CGenerator_SetAmplitude(generator, NAN), 2);
  // Choosing watts matters: in a dB unit -1 would be an ordinary level. Setting the unit sends
  // nothing, so the journal stays empty.
  ASSERT_EQ(CGenerator_SetAmplitudeUnit(generator, imGEN_UNIT_WATT_600), 0);
  EXPECT_EQ(CGenerator_SetAmplitude(generator, -1.0), 2);  // a negative power
  EXPECT_EQ(CGenerator_SetFrequency(generator, -1.0), 2);
  EXPECT_EQ(CGenerator_SetTimeout(generator, 0.0), 2);
  EXPECT_TRUE(card_.Journal().empty());
  EXPECT_TRUE(Reports<1>::Contains("Unsupported unit in method SetAmplitudeUnit."));
}

TEST_F(WavesourceTest, InitializeFailsOnBadIdsAndMissingCardsAndBindsOnlyOnce) {
  // The ids fail at different stages: null, empty and "Audio 1" in the library's own check, the
  // path in Connect because it holds neither blanks nor control characters, and Audio2 because no
  // such card is running. The text needs to be only a part of the report.
  struct Case {
    const char* id;
    int code;
    const char* text;
  } cases[] = {
      {nullptr, 2, "The sound card id (null) is not valid."},
      {"", 2, "The sound card id  is not valid."},
      {"../fixture/Switch1", 2, "is not valid."},
      {"Audio 1", 2, "is not valid."},
      {"Audio2", 5, "Nobody answers at the sound card Audio2."},
  };
  for (const Case& c : cases) {
    // A null pointer cannot be streamed as text, hence the substitute.
    SCOPED_TRACE(c.id ? c.id : "null");
    CGeneratorIfc* handle = CGenerator_Constructor(nullptr, Reports<1>::Mode());
    handles_.push_back(handle);
    EXPECT_EQ(CGenerator_Initialize(handle, c.id, nullptr, 0), c.code);
    EXPECT_NE(Reports<1>::Last().text.find(c.text), std::string::npos) << Reports<1>::Last().text;
    EXPECT_EQ(CGenerator_SetOutput(handle, 1), 1);  // not bound
  }
  CGeneratorIfc* generator = Open();
  char type[6] = {};
  // The other id is ignored and the type is cut to the buffer: five characters and the terminator.
  EXPECT_EQ(CGenerator_Initialize(generator, "Audio2", type, sizeof type), 0);  // already bound
  EXPECT_STREQ(type, "PCSou");
  // The single HELLO is from Open; neither the failed cases nor the repeated call reached the
  // card.
  EXPECT_EQ(card_.Journal(), (std::vector<std::string>{"HELLO audio"}));
}

TEST_F(WavesourceTest, ASilentCardTimesOutWithinTheTimeoutAndAVanishedOneIsLost) {
  CGeneratorIfc* generator = Open();
  // Shortens the wait from 3000 ms to 200 ms; it must follow Open, as an unbound handle is
  // refused.
  ASSERT_EQ(CGenerator_SetTimeout(generator, 0.2), 0);
  card_.SetSilent(true);
  EXPECT_EQ(CGenerator_SetFrequency(generator, 1000.0), 6);
  EXPECT_EQ(Reports<1>::Last().text, "The sound card Audio1 did not answer in time in CGenerator_SetFrequency.");
  card_.SetSilent(false);
  // The connection was dropped with the time-out.
  EXPECT_EQ(CGenerator_SetFrequency(generator, 1000.0), 5);
  EXPECT_EQ(Reports<1>::Last().text, "The connection to the sound card Audio1 is lost in CGenerator_SetFrequency.");
}

TEST_F(WavesourceTest, TheCallsNoModuleMakesGiveOneNotImplemented) {
  CGeneratorIfc* generator = Open();
  char text[8];
  // The calls run while the array is being filled, so all the reports are there before the loop
  // starts.
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"CGenerator_GetIdentification", CGenerator_GetIdentification(generator, text, 8, text, 8, text, 8, text, 8)},
      {"CGenerator_ShowWindow", CGenerator_ShowWindow(generator, 1)},
      {"CGenerator_SetFrequencyReference", CGenerator_SetFrequencyReference(generator, 2, 0.0)},
      {"CGenerator_SetParameterString", CGenerator_SetParameterString(generator, 0, "x")},
      {"CGenerator_SetParameterDouble", CGenerator_SetParameterDouble(generator, 0, 1.0)},
      {"CGenerator_SetParameterInteger", CGenerator_SetParameterInteger(generator, 0, 1)},
      {"CGenerator_SetAmplitudeOffset", CGenerator_SetAmplitudeOffset(generator, 1.0)},
      {"CGenerator_SetCalibrationFactor", CGenerator_SetCalibrationFactor(generator, 1000.0, 1.0)},
      {"CGenerator_SetModulation", CGenerator_SetModulation(generator, 0, 0, 0.0)},
      {"CGenerator_SetModulation2", CGenerator_SetModulation2(generator, 0, 0, 0, 0)},
      {"CGenerator_SetModulation3", CGenerator_SetModulation3(generator, 0, 0, 0)},
      {"CGenerator_SetPhase", CGenerator_SetPhase(generator, 90.0)},
      {"CGenerator_SetWaveform", CGenerator_SetWaveform(generator, 1)},
      {"CGenerator_SetTimeslot", CGenerator_SetTimeslot(generator, 0, 0, 0, 0)},
      {"CGenerator_SweepControl", CGenerator_SweepControl(generator, 0, 0)},
      {"CGenerator_SetTrigger", CGenerator_SetTrigger(generator, 0, 0, 0.0, 0.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, 1);
    EXPECT_TRUE(Reports<1>::Contains(std::string("Method ") + c.name + " is not implemented."));
  }
  // One report for each of the 16 calls above; a call added to the table changes this number.
  EXPECT_EQ(Reports<1>::Count(), 16u);
  // A null or freed handle gives 1 without a report.
  Reports<1>::Clear();
  // SetPhase checks only that the handle is live and Reset also that it is bound; null has to stop
  // at both.
  EXPECT_EQ(CGenerator_SetPhase(nullptr, 0.0), 1);
  EXPECT_EQ(CGenerator_Reset(nullptr), 1);
  EXPECT_EQ(Reports<1>::Count(), 0u);
  CGenerator_Destructor(nullptr);
}

}  // namespace
