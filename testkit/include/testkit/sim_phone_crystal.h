// The one crystal of a simulated phone: its trims, which both radio parts
// read (their frequency errors follow them) and the GSM/EDGE and WCDMA trim
// commands set. Its error in ppm is the hardware's (SimPhoneHardware) at the
// trims and the temperature.
//
// Flash holds it in two items: "LVCT" the coarse trim, "LVFT" the fine trim;
// item 1080 (GDWR=0,1080,<low>,<high>, or GDWR=0,1080,<value>) holds the fine
// trim as 2 x (1023 - fine) and writes "LVFT" too. At power-up the trims start
// from flash (the centres when it holds none).
//
//   phone.Firmware().Crystal().SetFine(600);
//   double ppm = phone.Firmware().Crystal().ErrorPpm(hw, 25.0);
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_hardware.h"

namespace testkit {

class SimPhoneCrystal {
 public:
  static constexpr int kFineItem = 1080;

  int Coarse() const;
  int Fine() const;
  // Clamped to the trim ranges.
  void SetCoarse(int coarse);
  void SetFine(int fine);
  double ErrorPpm(const SimPhoneHardware& hw, double temperatureC) const;

  // Takes the trims from flash once after each power-up.
  void StartFromFlash(const SimPhoneFlash& flash);
  void OnPowerLoss();

  // The trim commands both radio command sets send: CERA=49 and CERA=36
  // (the coarse trim), CERA=50 (the fine trim), with a value to set, without
  // one to read; LVCT=1,<coarse> and LVFT=1,<fine> store, LVCT=3 reads the
  // stored coarse trim; GDWR=0,1080,.. stores the fine trim. False for any
  // other line; else `payload` holds the answer, `refused` whether the
  // phone refuses it.
  bool OnCommand(const std::string& mnemonic, const std::vector<std::string>& fields, SimPhoneFlash& flash,
                 std::string& payload, bool& refused);

 private:
  mutable std::mutex mutex_;
  bool started_ = false;
  int coarse_ = SimPhoneHardware::kXoCoarseCentre;
  int fine_ = SimPhoneHardware::kXoFineCentre;
};

}  // namespace testkit
