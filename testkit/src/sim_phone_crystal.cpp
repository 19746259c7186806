// The crystal of the simulated phone (testkit/sim_phone_crystal.h).
#include "testkit/sim_phone_crystal.h"

#include <algorithm>
#include <cstdlib>

#include "sim_phone_fields.h"

namespace testkit {

int SimPhoneCrystal::Coarse() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return coarse_;
}

int SimPhoneCrystal::Fine() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fine_;
}

void SimPhoneCrystal::SetCoarse(int coarse) {
  std::lock_guard<std::mutex> guard(mutex_);
  coarse_ = std::clamp(coarse, 0, SimPhoneHardware::kXoCoarseMax);
}

void SimPhoneCrystal::SetFine(int fine) {
  std::lock_guard<std::mutex> guard(mutex_);
  fine_ = std::clamp(fine, 0, SimPhoneHardware::kXoFineMax);
}

double SimPhoneCrystal::ErrorPpm(const SimPhoneHardware& hw, double temperatureC) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const int coarse = hw.xoTrimsIgnored ? SimPhoneHardware::kXoCoarseCentre : coarse_;
  const int fine = hw.xoTrimsIgnored ? SimPhoneHardware::kXoFineCentre : fine_;
  return hw.xoOffsetPpm + (coarse - SimPhoneHardware::kXoCoarseCentre) * hw.xoCoarsePpmPerStep +
         (fine - SimPhoneHardware::kXoFineCentre) * hw.xoFinePpmPerStep + (temperatureC - 25.0) * hw.xoPpmPerC;
}

void SimPhoneCrystal::StartFromFlash(const SimPhoneFlash& flash) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (started_) return;
  started_ = true;
  auto stored = [&](const char* key, int centre, int max) {
    const auto text = flash.Get(key);
    return text ? std::clamp(static_cast<int>(std::strtol(text->c_str(), nullptr, 10)), 0, max) : centre;
  };
  coarse_ = stored("LVCT", SimPhoneHardware::kXoCoarseCentre, SimPhoneHardware::kXoCoarseMax);
  fine_ = stored("LVFT", SimPhoneHardware::kXoFineCentre, SimPhoneHardware::kXoFineMax);
}

void SimPhoneCrystal::OnPowerLoss() {
  std::lock_guard<std::mutex> guard(mutex_);
  started_ = false;
}

namespace {

// Item 1080's value fields (after "GDWR=0,1080,") as the fine trim, or -1
// when they are not one value or a low and a high byte.
int FineOfItem(const std::vector<long>& values) {
  long encoded = -1;
  if (values.size() == 1) encoded = values[0];
  else if (values.size() == 2 && values[0] >= 0 && values[0] <= 0xFF && values[1] >= 0 && values[1] <= 0xFF)
    encoded = values[0] | (values[1] << 8);
  if (encoded < 0 || encoded > 2L * SimPhoneHardware::kXoFineMax) return -1;
  return SimPhoneHardware::kXoFineMax - static_cast<int>(encoded / 2);
}

}  // namespace

bool SimPhoneCrystal::OnCommand(const std::string& mn, const std::vector<std::string>& f, SimPhoneFlash& flash,
                                std::string& payload, bool& refused) {
  using phonefields::Number;
  const long sub = Number(f, 0, -1);
  const bool set = f.size() >= 2;
  payload.clear();
  refused = false;
  if (mn == "CERA" && (sub == 49 || sub == 36)) {
    if (set) SetCoarse(static_cast<int>(Number(f, 1)));
    else payload = std::to_string(Coarse());
  } else if (mn == "CERA" && sub == 50) {
    if (set) SetFine(static_cast<int>(Number(f, 1)));
    else payload = std::to_string(Fine());
  } else if ((mn == "LVCT" || mn == "LVFT") && sub == 1 && set) {
    flash.Set(mn, std::to_string(Number(f, 1)));
  } else if (mn == "LVCT" && sub == 3) {
    payload = flash.GetOr("LVCT", std::to_string(SimPhoneHardware::kXoCoarseCentre));
  } else if (mn == "GDWR" && f.size() >= 3 && Number(f, 1) == kFineItem) {
    std::vector<long> values;
    for (size_t i = 2; i < f.size(); ++i) values.push_back(Number(f, i));
    const int trim = FineOfItem(values);
    if (trim < 0) {
      refused = true;
    } else {
      flash.Set("GDWR." + std::to_string(kFineItem), std::to_string(2 * (SimPhoneHardware::kXoFineMax - trim)));
      flash.Set("LVFT", std::to_string(trim));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace testkit
