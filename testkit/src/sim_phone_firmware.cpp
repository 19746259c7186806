// The firmware of a simulated phone (testkit/sim_phone_firmware.h).
#include "testkit/sim_phone_firmware.h"

#include <cmath>

#include "benchplat/clock.h"

namespace testkit {

// Routes a simulated phone's bytes, pending input and ticks to a list of parts, and boots the
// phone or shuts it down as its position gains or loses power. The constructor installs three
// hooks that capture this and the destructor clears them, so the phone must outlive the firmware.
// FollowFeed runs before any byte, input or tick is handed on, and without power none is. Parts
// are asked in the order they were added, and the first to return true ends the search. mutex_ is
// released before a part is called, because parts call back into methods that lock it.
SimPhoneFirmware::SimPhoneFirmware(SimPhone& phone) : phone_(phone) {
  phone_.SetByteHook([this](char byte) { return OnByte(byte); });
  phone_.SetInputHook([this](const std::string& pending) { return OnInput(pending); });
  phone_.SetTickHook([this] { OnTick(); });
}

SimPhoneFirmware::~SimPhoneFirmware() {
  phone_.SetByteHook(nullptr);
  phone_.SetInputHook(nullptr);
  phone_.SetTickHook(nullptr);
}

void SimPhoneFirmware::Add(std::shared_ptr<SimPhonePart> part) {
  std::lock_guard<std::mutex> guard(mutex_);
  parts_.push_back(std::move(part));
}

void SimPhoneFirmware::Remove(const SimPhonePart* part) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::erase_if(parts_, [part](const std::shared_ptr<SimPhonePart>& p) { return p.get() == part; });
}

void SimPhoneFirmware::PassOn(const std::string& mnemonic) {
  std::lock_guard<std::mutex> guard(mutex_);
  passedOn_.insert(mnemonic);
}

// Returns a copy, so callers walk the list without holding mutex_, and its shared pointers keep a
// part alive even if Remove drops it meanwhile.
std::vector<std::shared_ptr<SimPhonePart>> SimPhoneFirmware::Parts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return parts_;
}

void SimPhoneFirmware::AttachPosition(std::shared_ptr<SimPosition> position) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    position_ = std::move(position);
    running_ = false;  // FollowFeed boots it when the feed is there
  }
  // Called after the block above has released mutex_, which FollowFeed locks itself.
  FollowFeed();
}

std::shared_ptr<SimPosition> SimPhoneFirmware::Position() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return position_;
}

bool SimPhoneFirmware::Running() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return running_;
}

// switchMutex_ keeps a tick from running between the change of flash and the change of hardware;
// it is taken before mutex_. A name the flash refuses leaves seed, noise and hardware as they
// were.
bool SimPhoneFirmware::SetIdentity(const std::string& name, uint64_t seed) {
  std::lock_guard<std::mutex> switching(switchMutex_);
  if (!flash_.Name(name)) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  seed_ = seed;
  noiseState_ = seed ^ 0x9E3779B97F4A7C15ull;
  // Hardware given through SetHardware survives a change of identity.
  if (!hardwareSet_) hardware_ = SimPhoneHardware::Made(seed, name);
  return true;
}

void SimPhoneFirmware::SetHardware(const SimPhoneHardware& hardware) {
  std::lock_guard<std::mutex> switching(switchMutex_);
  std::lock_guard<std::mutex> guard(mutex_);
  hardware_ = hardware;
  hardwareSet_ = true;
}

SimPhoneHardware SimPhoneFirmware::Hardware() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return hardware_;
}

double SimPhoneFirmware::Noise() {
  std::lock_guard<std::mutex> guard(mutex_);
  // splitmix64 and Box-Muller: the same numbers on every library.
  auto next = [this] {
    uint64_t z = (noiseState_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  // Adding 1 moves the 53-bit draw from 0..2^53-1 to 1..2^53, so u1 is never 0 and the logarithm
  // stays finite.
  const double u1 = (static_cast<double>(next() >> 11) + 1.0) / 9007199254740993.0;
  const double u2 = static_cast<double>(next() >> 11) / 9007199254740992.0;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

void SimPhoneFirmware::Answer(const std::string& mnemonic, const std::string& payload) {
  phone_.SendNow(phone_.PayloadAnswer(mnemonic, payload));
}

void SimPhoneFirmware::Refuse(const std::string& mnemonic, const std::string& text) {
  phone_.SendNow(phone_.ErrorAnswer(mnemonic, text));
}

void SimPhoneFirmware::SendRaw(const std::string& bytes) { phone_.SendNow(bytes); }

// Compares the feed with running_ and acts only on a change; the result tells whether the phone
// has power. With no position attached it counts as powered and never boots.
bool SimPhoneFirmware::FollowFeed() {
  std::shared_ptr<SimPosition> position;
  bool was;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    position = position_;
    was = running_;
  }
  if (!position) return true;
  const bool now = position->Powered();
  if (now == was) {
    // There is no boot timer: the phone turns idle on the first call made once bootUntilMs_ is
    // reached.
    if (now && position->Mode() == SimPhoneMode::Booting && plat::GetTickCount64() >= bootUntilMs_) {
      position->SetMode(SimPhoneMode::Idle);
      position->SetLoad("base", Hardware().idleAmps);
    }
    return now;
  }
  const SimPhoneHardware hw = Hardware();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = now;
    bootUntilMs_ = plat::GetTickCount64() + kBootMs;
  }
  if (now) {
    position->SetMode(SimPhoneMode::Booting);
    position->SetLoad("base", hw.bootAmps);
  } else {
    crystal_.OnPowerLoss();
    for (const auto& part : Parts()) part->OnPowerLoss(*this);
    position->SetMode(SimPhoneMode::Off);
  }
  return now;
}

bool SimPhoneFirmware::OnByte(char byte) {
  if (!FollowFeed()) return true;  // no feed: the phone hears nothing
  for (const auto& part : Parts())
    if (part->OnByte(*this, byte)) return true;
  return false;
}

bool SimPhoneFirmware::OnInput(const std::string& pending) {
  if (!FollowFeed()) return true;
  const auto parts = Parts();
  // Parts see the raw input first, even before a carriage return, since some exchanges consist of
  // a single character.
  for (const auto& part : parts)
    if (part->OnInput(*this, pending)) return true;
  if (pending.empty() || pending.back() != '\r') return false;
  const std::string line = pending.substr(0, pending.size() - 1);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Holds back OnCommand only, as the parts' OnInput has already had its turn. The first four
    // characters count, so AT+KEYLIGHT is matched as AT+K.
    if (passedOn_.count(line.substr(0, 4))) return false;
  }
  for (const auto& part : parts)
    if (part->OnCommand(*this, line)) return true;
  return false;  // for the phone's own rules
}

void SimPhoneFirmware::OnTick() {
  std::lock_guard<std::mutex> switching(switchMutex_);
  if (!FollowFeed()) return;
  for (const auto& part : Parts()) part->OnTick(*this);
}

}  // namespace testkit
