/*
 * Plays an audio generator with two channels behind a Unix socket that bears the source's id. A
 * thread of its own runs the line server, which passes each request to the handler and sends back
 * its answer. The handler changes the channels, and tests read them, count resets or order
 * failures from other threads, so one mutex guards them all. A byte in the wake pipe ends the
 * server before the descriptors are closed.
 */
#include "testkit/sim_audio_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "audio_wire.h"
#include "line_server.h"
#include "standin/line_endpoint.h"
#include "testkit/sim_fixture.h"

namespace testkit {

namespace {

// The casts matter: tolower is undefined for a negative char.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A finite number that is the whole word.
bool ParseNumber(const std::string& word, double* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(word.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

}  // namespace

SimAudioSource::SimAudioSource(std::string id, const SimFixture* jig, std::string description)
    : id_(std::move(id)), jig_(jig), description_(std::move(description)) {
  const std::filesystem::path folder = audiowire::Folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  ::chmod(folder.c_str(), 0700);
  ok_ = ::pipe2(wake_, O_CLOEXEC) == 0;
  const std::string path = (folder / id_).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Strictly shorter, because the copy below takes the terminating zero too.
  if (descriptor >= 0 && path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // bind fails on a path that exists, hence the unlink before it.
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(descriptor, 16) == 0)
      listener_ = descriptor;
  }
  // Reached when the socket, the path's length, bind or listen failed; the descriptor is closed
  // here because the destructor knows just listener_.
  if (listener_ < 0) {
    if (descriptor >= 0) ::close(descriptor);
    ok_ = false;
  }
  thread_ = std::thread([this] { Serve(); });
}

SimAudioSource::~SimAudioSource() {
  if (wake_[1] >= 0) {
    const char byte = 'x';
    (void)!::write(wake_[1], &byte, 1);
  }
  // The join comes before the closing, as the thread still uses the listener and the pipe until it
  // returns.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink((audiowire::Folder() / id_).c_str());
  }
  for (int descriptor : wake_)
    if (descriptor >= 0) ::close(descriptor);
}

void SimAudioSource::Serve() {
  LineServer server;
  server.handle = [this](size_t, const std::string& request) { return Handle(request); };
  server.Serve(wake_[0], {listener_});
}

std::string SimAudioSource::Handle(const std::string& request) {
  std::lock_guard<std::mutex> guard(lock_);
  // Recorded before the silent check, so the journal also shows requests that got no answer.
  journal_.push_back(request);
  if (silent_) return {};
  std::istringstream in(request);
  std::string verb, first, second, rest;
  in >> verb >> first >> second;
  std::getline(in, rest);
  if (verb == "HELLO") return first == "audio" && second.empty() ? "OK " + description_ : "ERR 2 Unknown family";
  if (verb == "RESET") {
    if (!first.empty()) return "ERR 2 Unexpected argument";
    // After FailResets(2, ...) two resets get the error and leave the channels as they were; the
    // third works.
    if (failResets_ > 0) {
      --failResets_;
      return failAnswer_;
    }
    for (Channel& channel : channels_) channel = Channel{};
    ++resets_;
    return "OK";
  }
  if (verb != "LEVEL" && verb != "FREQ" && verb != "OUTPUT") return "ERR 2 Unknown request";
  // The checks come before the assignment, so a refused request changes no channel.
  if (!rest.empty()) return "ERR 2 Unexpected argument";
  if (first != "11" && first != "12") return "ERR 2 Unknown channel";
  Channel& channel = channels_[first == "11" ? 0 : 1];
  if (verb == "OUTPUT") {
    if (second != "On" && second != "Off") return "ERR 2 Unknown value";
    channel.on = second == "On";
    return "OK";
  }
  double value = 0.0;
  if (!ParseNumber(second, &value) || value < 0.0) return "ERR 2 Invalid value";
  (verb == "LEVEL" ? channel.rms : channel.frequency) = value;
  return "OK";
}

SimAudioSource::Channel SimAudioSource::State(int channel) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (channel != 11 && channel != 12) return {};
  // Channel 11 is entry 0 and channel 12 entry 1; other numbers got a default Channel above.
  return channels_[channel - 11];
}

std::optional<SimAudioSource::Signal> SimAudioSource::SignalAt(std::string_view point) const {
  // The jig is asked before the lock is taken, so its own locking never nests inside this one.
  const bool reached = SameText(point, "AudioSource") || (jig_ != nullptr && jig_->Connected("AudioSource", point));
  if (!reached) return std::nullopt;
  std::lock_guard<std::mutex> guard(lock_);
  // With both channels on, channel 11 is the one heard.
  for (const Channel& channel : channels_)
    if (channel.on) return Signal{channel.rms, channel.frequency};
  return std::nullopt;
}

int SimAudioSource::Resets() const {
  std::lock_guard<std::mutex> guard(lock_);
  return resets_;
}

void SimAudioSource::FailResets(int times, int code, std::string text) {
  std::lock_guard<std::mutex> guard(lock_);
  failResets_ = times;
  failAnswer_ = "ERR " + std::to_string(code) + " " + text;
}

void SimAudioSource::SetSilent(bool silent) {
  std::lock_guard<std::mutex> guard(lock_);
  silent_ = silent;
}

std::vector<std::string> SimAudioSource::Journal() const {
  std::lock_guard<std::mutex> guard(lock_);
  return journal_;
}

void SimAudioSource::ClearJournal() {
  std::lock_guard<std::mutex> guard(lock_);
  journal_.clear();
}

}  // namespace testkit
