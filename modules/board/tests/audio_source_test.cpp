// boardverify's audio source set-up over the real sound-card generator
// library (wavesource, the default file) on the simulated sound card, whose
// signal the jig's switch carries.
#include <string>
#include <vector>

#include "board_bench.h"
#include "board_state.h"
#include "testkit/sim_audio_source.h"

namespace {

// Takes the audio source through set-up, reset retry and clean-up against a simulated card named
// Audio1 that is wired to the bench's jig. The table test varies how many resets fail and compares
// the result, the error text, the card's reset counter and its request journal. The second test
// follows the signal on through the switch, and the third asks for an id that no card has. The
// base fixture's SetUp has to run utmSetup first, and its TearDown cleans up a source that a test
// leaves behind.
class AudioSourceTest : public boardtest::BoardBench {
 protected:
  int SetupAudioSource(const char* reset, const char* id = "Audio1") {
    boardverify::SetupAudioSourceIndata in{"", id, reset, 0, true};
    UtmNoData none{};
    return utmSetupAudioSource(&in, &none, &params_);
  }

  // The base class is built first, so jig_ already exists when its address is taken, and this card
  // is destroyed before the jig.
  testkit::SimAudioSource card_{"Audio1", &jig_};
};

TEST_F(AudioSourceTest, TheSoundCardIsSetUpAndResetAgainAfterOneFailure) {
  ASSERT_TRUE(card_.Ok());
  struct Case {
    const char* name;
    const char* reset;
    int failingResets;
    int result;
    int resets;  // carried out by the card
    const char* errorText;
  } cases[] = {
      {"no reset", "NO", 0, 0, 0, ""},
      {"reset", "Yes", 0, 0, 1, ""},
      {"reset fails once", "YES", 1, 0, 1, ""},
      {"reset fails twice", "YES", 2, 4, 0, "utmSetupAudioSource\nUnable to reset instrument Audio1 "},
  };
  UtmNoData none{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter runs on over the cases, so each one compares the difference. A failed reset is
    // not counted: with two failures the journal shows two requests while the difference stays 0.
    const int before = card_.Resets();
    params_.ErrorText[0] = '\0';
    card_.ClearJournal();
    card_.FailResets(c.failingResets);
    EXPECT_EQ(SetupAudioSource(c.reset), c.result);
    EXPECT_EQ(ErrorText(), c.errorText);
    EXPECT_EQ(card_.Resets() - before, c.resets);
    std::vector<std::string> requests{"HELLO audio"};
    // One retry is the limit, so the journal holds min(failingResets + 1, 2) resets: 1 without a
    // failure, 2 after one failure and still 2 when both fail.
    for (int i = 0; i < std::min(c.failingResets + 1, 2) && std::string(c.reset) != "NO"; ++i)
      requests.push_back("RESET");
    EXPECT_EQ(card_.Journal(), requests);
    EXPECT_EQ(static_cast<bool>(boardverify::State().audioSource), c.result == 0);
    // This also runs after the failing case, where no source is stored, and must return 0 there
    // too.
    boardverify::CleanupAudioSourceIndata cleanup{"NO"};
    ASSERT_EQ(utmCleanupAudioSource(&cleanup, &none, &params_), 0);
  }
  const std::vector<std::string> lines = boardtest::Recorder::TakeLines();
  EXPECT_TRUE(boardtest::Contains(lines, "The instrument Audio1 is a: PCSoundCard"));
}

TEST_F(AudioSourceTest, TheSetUpSourceDrivesTheSignalThatTheSwitchCarries) {
  ASSERT_EQ(SetupAudioSource("YES"), 0) << ErrorText();
  ASSERT_EQ(SetupSwitch(), 0) << ErrorText();
  boardverify::ModuleState& s = boardverify::State();
  ASSERT_TRUE(s.audioSource && s.matrix);
  ASSERT_EQ(s.audioSource->SetAmplitudeUnit(imGEN_UNIT_DBV_RELATIVE), 0);
  ASSERT_EQ(s.audioSource->SetAmplitude(0.0), 0);
  ASSERT_EQ(s.audioSource->SetFrequency(1000.0), 0);
  ASSERT_EQ(s.audioSource->SetOutput(1), 0);
  // An output that is switched on is not enough; the signal appears at HeadsetMic once the matrix
  // has connected it.
  EXPECT_FALSE(card_.SignalAt("HeadsetMic"));
  ASSERT_EQ(s.matrix->Connect("AudioSource", "HeadsetMic"), 0);
  const auto signal = card_.SignalAt("HeadsetMic");
  ASSERT_TRUE(signal);
  EXPECT_NEAR(signal->rms, 0.7746, 1e-9);
  EXPECT_DOUBLE_EQ(signal->frequency, 1000.0);
  // State tracking is on after the set-up: the same frequency is not sent again.
  card_.ClearJournal();
  ASSERT_EQ(s.audioSource->SetFrequency(1000.0), 0);
  EXPECT_TRUE(card_.Journal().empty());
}

TEST_F(AudioSourceTest, AMissingSoundCardFailsTheSetUpWithTheDriversCodeAndText) {
  // Two codes are in play: the set-up returns 4, while the driver's own 5 appears in the error
  // text.
  EXPECT_EQ(SetupAudioSource("NO", "Audio2"), 4);
  EXPECT_FALSE(boardverify::State().audioSource);
  EXPECT_NE(ErrorText().find("Error code from intrument driver 5"), std::string::npos) << ErrorText();
}

}  // namespace
