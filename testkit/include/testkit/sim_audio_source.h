// A simulated PC sound card: the far end of the sound-card generator
// library's audio endpoints (standins/wavesource, audio_wire.h) at
// <station root>/run/audio/<id> (the folder made with mode 0700; peers of
// another user are refused). Set the station root before constructing it; it
// serves on a thread of its own until destroyed.
//
//   testkit::SimFixture jig({"Switch1"});
//   testkit::SimAudioSource card("Audio1", &jig);
//   ... the code under test sets 1 kHz, 0.5 V RMS on channel 11 and the output on ...
//   EXPECT_DOUBLE_EQ(card.State(11).rms, 0.5);
//   card.FailResets(2, 5, "Sound card busy");   // the next two RESETs are refused
//   // the signal on a point the jig connects to "AudioSource":
//   std::optional<testkit::SimAudioSource::Signal> s = card.SignalAt("MicIn");
//
// State per channel (11 and 12): the RMS level in volts, the frequency in
// hertz and the output, Off with 0 V and 0 Hz at start and after a reset.
// While a channel's output is on, its signal is on the "AudioSource" point
// and on every point the jig connects to it (channel 11 first when both are
// on).
#pragma once

#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testkit {

class SimFixture;

class SimAudioSource {
 public:
  struct Channel {
    double rms = 0.0;
    double frequency = 0.0;
    bool on = false;
  };
  struct Signal {
    double rms = 0.0;
    double frequency = 0.0;
  };

  explicit SimAudioSource(std::string id = "Audio1", const SimFixture* jig = nullptr,
                          std::string description = "SimAudioSource sound card");
  ~SimAudioSource();
  SimAudioSource(const SimAudioSource&) = delete;
  SimAudioSource& operator=(const SimAudioSource&) = delete;

  bool Ok() const { return ok_; }  // the endpoint is bound

  // --- state ---
  Channel State(int channel) const;  // 11 or 12; other channels: all zero
  std::optional<Signal> SignalAt(std::string_view point) const;
  int Resets() const;  // the resets carried out

  // --- faults ---
  // The next `times` RESET requests are answered "ERR <code> <text>".
  void FailResets(int times, int code = 5, std::string text = "Sound card busy");
  // While silent, requests are read and journalled but get no answer.
  void SetSilent(bool silent);

  // --- what a test reads ---
  std::vector<std::string> Journal() const;  // the requests, without line ends
  void ClearJournal();

 private:
  void Serve();
  std::string Handle(const std::string& request);

  std::string id_;
  const SimFixture* jig_;
  std::string description_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  bool ok_ = false;

  mutable std::mutex lock_;
  Channel channels_[2];
  int resets_ = 0;
  int failResets_ = 0;
  std::string failAnswer_;
  bool silent_ = false;
  std::vector<std::string> journal_;

  std::thread thread_;
};

}  // namespace testkit
