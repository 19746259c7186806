// The headset connector tests, the tone generation test and the audio
// analysis, loop and calibration tests: the phone's audio lines meet the
// sound card through the jig's switch.
#include <cmath>

#include "periphery_bench.h"

namespace {

using boardtest::Contains;
using boardtest::Recorder;

// Each test drives one or more utm calls against a simulated sound card, jig and phone, then
// checks three traces: the value handed back, the switch requests in the jig's journal and the
// commands the phone received. The constructor makes the simulated card before SetUp asks the
// module to open "Audio1". Tests that call a function more than once clear the journal or the
// phone's log in between, because both only grow and the comparisons are on whole lists.
class AudioTest : public boardtest::PeripheryBench {
 protected:
  AudioTest() { audio_ = std::make_unique<testkit::SimAudioSource>("Audio1", &jig_); }
  void SetUp() override {
    // The bench brings up supplies, phone, switch and meter first. The audio source comes on top
    // of them, and the traces are cleared once more so that its setup cannot show up in a test's
    // lists.
    PeripheryBench::SetUp();
    boardverify::SetupAudioSourceIndata in{"", "Audio1", "NO", 0, true};
    UtmNoData none{};
    ASSERT_EQ(utmSetupAudioSource(&in, &none, &params_), 0) << ErrorText();
    jig_.ClearJournal();
    phone_.ClearLog();
  }
  // The microphone supply's level at the headset input under the jig's load.
  double Loaded(double bias) {
    // The supply's own resistance and the 22000 ohm load form a voltage divider. A source of 2200
    // ohm, for example, would leave 2.2 * 22000 / 24200 = 2.0 V at the input.
    const double load = 22000.0, source = phone_.Firmware().Hardware().micBiasOhms;
    return bias * load / (load + source);
  }
};

TEST_F(AudioTest, TheHeadsetInputUnderLoad) {
  boardverify::PhfMicIndata in{1, 5, 2.2};
  boardverify::PhfHookDetectOutdata adc{};
  ASSERT_EQ(utmPHF_HookDetect(&in, &adc, &params_), 0) << ErrorText();
  // The expected voltage is turned into counts of a 10-bit converter by dividing by the volts of
  // one count. The tolerance of 1.5 counts leaves room for rounding. The phone itself measures
  // here, so no DMM appears in the switch requests.
  EXPECT_NEAR(adc.AdcValue, Loaded(2.2) / (testkit::SimPhoneHardware::kAdcFullScaleVolts / 1024), 1.5);
  EXPECT_EQ(SwitchRequests(), (std::vector<std::string>{"CONNECT PHFAudioIn Load", "DISCONNECT PHFAudioIn Load"}));
  EXPECT_EQ(PhoneCommands("AUDC").back(), "AUDC=0x1,0x5,0x1,0x0") << "the supply off at the end";

  jig_.ClearJournal();
  boardverify::PhfMicIndata bias{1, 5, 2.4};
  boardverify::PhfMicBiasOutdata volts{};
  ASSERT_EQ(utmPHF_MicBias(&bias, &volts, &params_), 0) << ErrorText();
  EXPECT_NEAR(volts.Voltage, Loaded(2.4), 0.01);
  // The order is nested: the load goes on before the meter and comes off after it, so the meter
  // reads the loaded line. Without the ClearJournal above, the two requests of the hook test would
  // stand in front.
  EXPECT_EQ(SwitchRequests(), (std::vector<std::string>{"CONNECT PHFAudioIn Load", "CONNECT PHFAudioIn DMM",
                                                         "DISCONNECT PHFAudioIn DMM", "DISCONNECT PHFAudioIn Load"}));
  // 2.2 and 2.4 V were accepted, 3.0 V is refused. The refusal comes when the load is already
  // connected, which is why the path is still there afterwards.
  boardverify::PhfMicIndata wrong{1, 5, 3.0};
  EXPECT_EQ(utmPHF_HookDetect(&wrong, &adc, &params_), 200);
  EXPECT_NE(ErrorText().find("dMicSupplyVoltage out of range"), std::string::npos) << ErrorText();
  EXPECT_TRUE(jig_.Connected("PHFAudioIn", "Load")) << "a failing step leaves the path";
}

TEST_F(AudioTest, TheSenseLineGroundedAndReleased) {
  boardverify::PhfSenseIndata in{1, 5};
  // Both fields start at -1, so the expected 0 for the released line can only come from the call.
  boardverify::PhfSenseOutdata out{-1, -1};
  ASSERT_EQ(utmPHFSense(&in, &out, &params_), 0) << ErrorText();
  EXPECT_EQ(out.Grounded, 1);
  EXPECT_EQ(out.Released, 0);
  EXPECT_EQ(SwitchRequests(), (std::vector<std::string>{"CONNECT PHFSense GND", "DISCONNECT PHFSense GND"}));
}

// The instruments are taken away one at a time, the multimeter first. The bias test needs it and
// fails at once, while the hook and sense tests name the switch and are tried after that is gone
// too.
TEST_F(AudioTest, TheHeadsetTestsWithoutTheirInstruments) {
  UtmNoData none{};
  ASSERT_EQ(utmCleanupMultimeter(&none, &none, &params_), 0);
  boardverify::PhfMicIndata in{1, 5, 2.2};
  boardverify::PhfMicBiasOutdata volts{};
  EXPECT_EQ(utmPHF_MicBias(&in, &volts, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmPHF_MicBias\nInvalid MultiMeter object");
  ASSERT_EQ(utmCleanupSwitch(&none, &none, &params_), 0);
  boardverify::PhfHookDetectOutdata adc{};
  EXPECT_EQ(utmPHF_HookDetect(&in, &adc, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmPHF_HookDetect\nInvalid Switch object");
  boardverify::PhfSenseIndata sense{1, 5};
  boardverify::PhfSenseOutdata out{};
  EXPECT_EQ(utmPHFSense(&sense, &out, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmPHFSense\nInvalid Switch object");
  // The instruments are checked before the first command to the phone, so a refused test never
  // turns the microphone supply on.
  EXPECT_TRUE(PhoneCommands("AUDC").empty()) << "nothing was switched";
}

TEST_F(AudioTest, AToneOnAnOutputAndItsLevel) {
  const double tone = phone_.Firmware().Hardware().toneVolts;
  // One row gives the plain tone, one a gain of 6, which doubles the voltage (6 dB is a factor of
  // about 2), and one a frequency of 0, which must read 0 V. The output's name serves both as the
  // phone's channel and as the point measured.
  struct Case {
    const char* output;
    int frequency, gain;
    const char* second;
    double volts;
  } cases[] = {{"SPEAKER", 1000, 0, nullptr, tone},
               {"EARPHONE", 1000, 6, "EarphoneLoad", tone * 2.0},
               {"SPEAKER", 0, 0, nullptr, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + std::to_string(c.frequency));
    jig_.ClearJournal();
    phone_.ClearLog();
    boardverify::AudioGenerationIndata in{1, 5, c.frequency, c.output, c.gain, c.output, c.second};
    // Starting at -1 makes the 0 V of the last row a value that was really written.
    boardverify::AudioGenerationOutdata out{-1.0};
    ASSERT_EQ(utmAudioGeneration(&in, &out, &params_), 0) << ErrorText();
    EXPECT_NEAR(out.AcVoltage, c.volts, 0.002);
    std::vector<std::string> expected;
    // The optional second connection encloses the meter's: it is made first and released last. For
    // EARPHONE that gives EarphoneLoad on, DMM on, DMM off, EarphoneLoad off.
    if (c.second) expected.push_back(std::string("CONNECT ") + c.output + " " + c.second);
    expected.push_back(std::string("CONNECT ") + c.output + " DMM");
    expected.push_back(std::string("DISCONNECT ") + c.output + " DMM");
    if (c.second) expected.push_back(std::string("DISCONNECT ") + c.output + " " + c.second);
    EXPECT_EQ(SwitchRequests(), expected);
    EXPECT_EQ(PhoneCommands("TGEN").back(), "TGEN=0") << "the tone off at the end";
  }
  // The phone still accepts the tone command and the call still returns 0. A dead speaker shows
  // only in the measured voltage, so the caller has to judge the level.
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.speakerSilent = true; });
  boardverify::AudioGenerationIndata speaker{1, 5, 1000, "SPEAKER", 0, "SPEAKER", nullptr};
  boardverify::AudioGenerationOutdata out{};
  ASSERT_EQ(utmAudioGeneration(&speaker, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.AcVoltage, 0.0, 0.002) << "a silent speaker";
}

TEST_F(AudioTest, ToneGenerationFailures) {
  boardverify::AudioGenerationOutdata out{};
  // A null channel is refused with 2050 and printed as an empty name between the parentheses.
  boardverify::AudioGenerationIndata none{1, 5, 1000, nullptr, 0, "SPEAKER", nullptr};
  EXPECT_EQ(utmAudioGeneration(&none, &out, &params_), 2050);
  EXPECT_EQ(ErrorText(), "utmAudioGeneration\nInvalid audio channel ()");
  // The second point is the first connection made, so the injected failure hits it. The switch's
  // own code 2 appears only in the text; the call returns 4.
  jig_.FailNext("CONNECT", 2, "Relay stuck");
  boardverify::AudioGenerationIndata in{1, 5, 1000, "SPEAKER", 0, "SPEAKER", "Second"};
  EXPECT_EQ(utmAudioGeneration(&in, &out, &params_), 4);
  EXPECT_EQ(ErrorText(), "utmAudioGeneration\nSwitch error 2 when connecting SPEAKER to Second.");
  // A gain of 30 gives 200 with the meter already on the speaker, and that connection is not
  // undone. A caller that goes on after a failure finds the path still closed.
  boardverify::AudioGenerationIndata loud{1, 5, 1000, "SPEAKER", 30, "SPEAKER", nullptr};
  EXPECT_EQ(utmAudioGeneration(&loud, &out, &params_), 200);
  EXPECT_TRUE(jig_.Connected("SPEAKER", "DMM")) << "the path stays after a failure";
  UtmNoData nothing{};
  ASSERT_EQ(utmCleanupMultimeter(&nothing, &nothing, &params_), 0);
  EXPECT_EQ(utmAudioGeneration(&in, &out, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmAudioGeneration\nInvalid MultiMeter object");
}

TEST_F(AudioTest, ThePhoneAnalysesTheSourceOrItsOwnTone) {
  boardverify::AudioAnalyzeOutdata out{};
  // With "AudioSource" as signal point the sound card makes the tone and the switch carries it to
  // MIC1. The phone's answer then holds the frequency in Values[0], the level in dB in Values[1]
  // (20 * log10(0.1) = -20) and the RMS voltage in Values[5].
  boardverify::AudioAnalyzeIndata source{1, 5, 1000, 0.1, nullptr, "AudioSource", "MIC1", "MIC1", nullptr, nullptr,
                                         8000, 1, false, false};
  ASSERT_EQ(utmAudioAnalyze(&source, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.Values[0], 1000.0, 0.1);
  EXPECT_NEAR(out.Values[1], -20.0, 0.01) << "0.1 V RMS";
  EXPECT_NEAR(out.Values[5], 0.1, 1e-4);
  EXPECT_FALSE(audio_->State(12).on) << "the source is off at the end";
  EXPECT_EQ(SwitchRequests(), (std::vector<std::string>{"CONNECT AudioSource MIC1", "DISCONNECT AudioSource MIC1"}));

  struct Case {
    double amplitude;
    bool warned;
    const char* gainCommand;
  } cases[] = {{6.0, false, "AUGA=2,3,9"}, {6.5, true, "AUGA=2,3,9"}, {-6.5, true, "AUGA=2,3,7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amplitude);
    phone_.ClearLog();
    // Lines left from the previous run are thrown away, or the warning of one row could be found
    // in the next.
    Recorder::TakeLines();
    boardverify::AudioAnalyzeIndata tone{1, 5, 2000, c.amplitude, "EARPHONE", "Signal", "MIC2", "MIC2",
                                         "EARPHONE", nullptr, 16000, 1, false, false};
    ASSERT_EQ(utmAudioAnalyze(&tone, &out, &params_), 0) << ErrorText();
    EXPECT_EQ(Contains(Recorder::TakeLines(), "Warning: Amplitude converted to integer gain value."), c.warned);
    const std::vector<std::string> gains = PhoneCommands("AUGA=2");
    // An empty list has to end the test here, since front() on it is undefined.
    ASSERT_FALSE(gains.empty());
    EXPECT_EQ(gains.front(), c.gainCommand) << "the gain in 6 dB steps";
    EXPECT_NEAR(out.Values[0], 2000.0, 0.1) << "the phone hears its own tone";
    EXPECT_EQ(PhoneCommands("TGEN").back(), "TGEN=0");
  }
}

TEST_F(AudioTest, AnalysisValuesAndArguments) {
  boardverify::AudioAnalyzeOutdata out{};
  boardverify::AudioAnalyzeIndata in{1, 5, 1000, 0.1, nullptr, nullptr, "MIC1", "MIC1", nullptr, nullptr,
                                     8000, 1, false, false};
  struct Case {
    const char* answer;
    double sixth;
  } cases[] = {{"1,2,3,4,5", -999.0}, {"1,2,3,4,5,6,7", 6.0}};
  for (const Case& c : cases) {
    baseband_->Update([&](testkit::SimBasebandData& d) { d.analysis = c.answer; });
    ASSERT_EQ(utmAudioAnalyze(&in, &out, &params_), 0) << ErrorText();
    EXPECT_EQ(out.Values[2], 3.0);
    EXPECT_EQ(out.Values[5], c.sixth);
  }
  EXPECT_TRUE(SwitchRequests().empty()) << "one point alone switches nothing";
  jig_.ClearJournal();
  // The amplitude is checked when the sound card has to make the signal. Both refusals here return
  // 2050 before any switch request, as the empty journal shows.
  boardverify::AudioAnalyzeIndata silent = in;
  silent.Amplitude = 0.0;
  silent.SignalPoint = "AudioSource";
  EXPECT_EQ(utmAudioAnalyze(&silent, &out, &params_), 2050);
  EXPECT_EQ(ErrorText(), "utmAudioAnalyze\nAmplitude is not positve (0.000)");
  boardverify::AudioAnalyzeIndata noInput = in;
  noInput.PhoneInput = nullptr;
  EXPECT_EQ(utmAudioAnalyze(&noInput, &out, &params_), 2050);
  EXPECT_EQ(ErrorText(), "utmAudioAnalyze\nInvalid audio input ()");
  EXPECT_TRUE(SwitchRequests().empty());
  UtmNoData none{};
  // The missing switch is no error for an analysis without a signal point, unlike the headset
  // tests, which refuse to start without it.
  ASSERT_EQ(utmCleanupSwitch(&none, &none, &params_), 0);
  EXPECT_EQ(utmAudioAnalyze(&in, &out, &params_), 0) << "no switch needed: " << ErrorText();
}

TEST_F(AudioTest, TheAudioLoopAtTwoPoints) {
  const double gain = phone_.Firmware().Hardware().loopGain;
  // The asked 100 mV is multiplied by the 1.5 further on, so the source is set to 150 mV and the
  // outputs are expected at 0.15 V times the loop gain. The log names both: 150 mV as set and
  // 100.000 mVRMS as asked.
  boardverify::AudioLoopIndata in{1, 100.0, 1000.0, "MIC1", "SPEAKER", "MIC1", "SPEAKER", "SPEAKER", "ANALOG",
                                  true, "SpeakerLoad", "SpeakerLoad", 1.5, 0.0, 5};
  boardverify::AudioLoopOutdata out{-1.0, -1.0};
  Recorder::TakeLines();
  ASSERT_EQ(utmAudioLoop(&in, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.First, 0.15 * gain, 0.005);
  EXPECT_NEAR(out.Second, 0.15 * gain, 0.005);
  const std::vector<std::string> lines = Recorder::TakeLines();
  EXPECT_TRUE(Contains(lines, "Input voltage set to  150 mV (RMS)"));
  EXPECT_TRUE(Contains(lines, "Setting up Audio loop. In: MIC1, Out: SPEAKER, Mode: ANALOG "));
  EXPECT_TRUE(Contains(lines, "Input signal: 1000 Hz, 100.000 mVRMS "));
  EXPECT_EQ(PhoneCommands("AULO"), (std::vector<std::string>{"AULO=1,1,1", "AULO=0"}));
  EXPECT_TRUE(jig_.Connections().empty());
  EXPECT_FALSE(audio_->State(12).on);
  boardverify::AudioLoopIndata one = in;
  // Without a second measuring point the second result is left as the caller had it, so the preset
  // -1 survives.
  one.SecondMeasuringPoint = nullptr;
  out.Second = -1.0;
  ASSERT_EQ(utmAudioLoop(&one, &out, &params_), 0) << ErrorText();
  EXPECT_EQ(out.Second, -1.0);
}

TEST_F(AudioTest, CalibratingPathsAndTheirAmplification) {
  const double gain = phone_.Firmware().Hardware().loopGain;
  const double levels[] = {100.0, 200.0};
  double firstPath[2] = {}, secondPath[2] = {};
  // The results go to one row for each path, with one entry for each level. The caller owns the
  // rows, and they must be at least as long as the level list.
  double* table[] = {firstPath, secondPath};
  boardverify::CalibrateAudioIndata in{levels, 2, 1000.0, "MIC1", "ANALOG", "SPEAKER",
                                       {"MIC1", "NONE"}, {"Mic", "Open"}, {"SPEAKER", "AUXOUT"}, 1, 4.0, 5, 5};
  boardverify::CalibrateAudioOutdata out{table, 0.0};
  ASSERT_EQ(utmCalibrateAudio(&in, &out, &params_), 0) << ErrorText();
  // Levels and readings are both in millivolts, and the amplification is their ratio: a loop gain
  // of 0.5 would turn 100 and 200 into 50 and 100.
  EXPECT_NEAR(firstPath[0], 100.0 * gain, 2.0);
  EXPECT_NEAR(firstPath[1], 200.0 * gain, 2.0);
  EXPECT_NEAR(out.Amplification, gain, 0.02);
  EXPECT_TRUE(jig_.Connected("DMM", "SPEAKER")) << "the measuring point stays";
  // A path without a source reads nothing and fails its minimum.
  in.PathCount = 2;
  EXPECT_EQ(utmCalibrateAudio(&in, &out, &params_), 1020);
  EXPECT_NE(ErrorText().find("Measured amplification too low, 0.0"), std::string::npos) << ErrorText();

  struct Case {
    const char* name;
    int paths, levelCount;
    const double* levelList;
    int result;
  } cases[] = {{"five paths", 5, 2, levels, 2050}, {"null levels", 1, 2, nullptr, 2050},
               {"no level", 1, 0, levels, 1020}, {"no path", 0, 2, levels, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jig_.ClearJournal();
    boardverify::CalibrateAudioIndata bad = in;
    bad.PathCount = c.paths;
    bad.LevelCount = c.levelCount;
    bad.Levels = c.levelList;
    EXPECT_EQ(utmCalibrateAudio(&bad, &out, &params_), c.result) << ErrorText();
    if (c.paths == 0) {
      EXPECT_EQ(SwitchRequests(), (std::vector<std::string>{"DISCONNECT DMM AudioSource"}));
    }
  }
  boardverify::CalibrateAudioIndata unnamed = in;
  unnamed.PathCount = 1;
  // The count covers only the first path here, so its null name is what gets refused. The missing
  // table below is refused with the same 2050.
  unnamed.PathNames[0] = nullptr;
  EXPECT_EQ(utmCalibrateAudio(&unnamed, &out, &params_), 2050);
  EXPECT_EQ(ErrorText(), "utmCalibrateAudio\nInvalid input");
  boardverify::CalibrateAudioOutdata noTable{nullptr, 0.0};
  EXPECT_EQ(utmCalibrateAudio(&in, &noTable, &params_), 2050);
}

}  // namespace
