// The firmware of a simulated phone: one per SimPhone (phone.Firmware()). It
// owns the phone's input, byte and tick hooks and hands every byte and
// command line to the command sets registered with it, in the order they were
// added; the first part that takes a line answers it. A line that no part
// takes goes to the phone's own rules (SimPhone::On, OnLine), so tests still
// script answers and failures there (PassOn leaves a mnemonic to them).
//
//   testkit::SimPhone phone;
//   auto position = std::make_shared<testkit::SimPosition>();
//   phone.Firmware().AttachPosition(position);   // the phone runs on its feed
//   phone.Firmware().SetIdentity("DUT1", 7);     // hardware from seed and name, flash file of the name
//   testkit::SimPhoneService service(phone);     // a part: start-up, boot, service data
//   testkit::SimPhoneBaseband baseband(phone);   // a part: the baseband commands
//
// Parts: each command set is one part. A mnemonic that two sets share is
// answered by the one command that knows what the phone is doing (the first
// part that takes the line). Parts keep their working state in themselves and
// what survives a power cycle in the firmware's flash.
//
// Feed: with a position attached, the phone runs only while the position
// powers it. Without feed it takes every byte and answers nothing; when the
// feed goes, each part's OnPowerLoss drops its working state. When the feed
// comes back the phone boots (the position's mode Booting for kBootMs of the
// platform clock, then Idle). Without a position the phone always runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testkit/sim_phone.h"
#include "testkit/sim_phone_crystal.h"
#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_hardware.h"
#include "testkit/sim_position.h"

namespace testkit {

class SimPhoneFirmware;

// One command set of the phone. Every call runs on the phone's thread.
class SimPhonePart {
 public:
  virtual ~SimPhonePart() = default;
  // Each byte before lines are collected: true when this command set took it.
  virtual bool OnByte(SimPhoneFirmware& /*firmware*/, char /*byte*/) { return false; }
  // The line being collected after each byte (SimPhone::InputHook rules).
  virtual bool OnInput(SimPhoneFirmware& /*firmware*/, const std::string& /*pending*/) { return false; }
  // A whole command line without its CR: true when this command set took it.
  virtual bool OnCommand(SimPhoneFirmware& /*firmware*/, const std::string& /*line*/) { return false; }
  // Between bytes, at least every 10 ms of real time while the phone runs.
  virtual void OnTick(SimPhoneFirmware& /*firmware*/) {}
  // The feed went: working state is lost.
  virtual void OnPowerLoss(SimPhoneFirmware& /*firmware*/) {}
};

class SimPhoneFirmware {
 public:
  static constexpr uint32_t kBootMs = 500;

  explicit SimPhoneFirmware(SimPhone& phone);
  ~SimPhoneFirmware();
  SimPhoneFirmware(const SimPhoneFirmware&) = delete;
  SimPhoneFirmware& operator=(const SimPhoneFirmware&) = delete;

  SimPhone& Phone() { return phone_; }

  // Parts, in order. A removed part may still finish a call it is in.
  void Add(std::shared_ptr<SimPhonePart> part);
  void Remove(const SimPhonePart* part);
  void PassOn(const std::string& mnemonic);

  void AttachPosition(std::shared_ptr<SimPosition> position);
  std::shared_ptr<SimPosition> Position() const;
  // Whether the phone runs (its position powers it, or it has none).
  bool Running() const;

  // The phone's name and seed: its hardware is made from them (unless set
  // with SetHardware) and its flash is the file of the name. False for a name
  // that cannot name a file.
  bool SetIdentity(const std::string& name, uint64_t seed);
  void SetHardware(const SimPhoneHardware& hardware);
  SimPhoneHardware Hardware() const;
  SimPhoneFlash& Flash() { return flash_; }
  // The crystal both radio parts share.
  SimPhoneCrystal& Crystal() { return crystal_; }
  // A number from the phone's own noise source (standard normal).
  double Noise();

  // Sends an answer in the phone's dialect ("<MN>:<payload>,OK"), an error
  // answer ("<MN>:<text>") or raw bytes.
  void Answer(const std::string& mnemonic, const std::string& payload);
  void Refuse(const std::string& mnemonic, const std::string& text = "ERR");
  void SendRaw(const std::string& bytes);

 private:
  std::vector<std::shared_ptr<SimPhonePart>> Parts() const;
  bool OnByte(char byte);
  bool OnInput(const std::string& pending);
  void OnTick();
  // Follows the feed; false while the phone does not run.
  bool FollowFeed();

  SimPhone& phone_;
  // Held by a tick's work and by a change of identity or hardware: a tick
  // that writes the flash writes it whole into one phone's file.
  std::mutex switchMutex_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimPhonePart>> parts_;
  std::set<std::string> passedOn_;
  std::shared_ptr<SimPosition> position_;
  SimPhoneHardware hardware_;
  bool hardwareSet_ = false;
  uint64_t seed_ = 0;
  uint64_t noiseState_ = 0x9E3779B97F4A7C15ull;
  SimPhoneFlash flash_;
  SimPhoneCrystal crystal_;
  bool running_ = true;
  uint64_t bootUntilMs_ = 0;
};

}  // namespace testkit
