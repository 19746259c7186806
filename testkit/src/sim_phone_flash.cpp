// The hardware and the flash of a simulated phone (testkit/sim_phone_hardware.h,
// testkit/sim_phone_flash.h).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <system_error>

#include "benchplat/paths.h"
#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_hardware.h"

namespace testkit {

// --- Hardware -----------------------------------------------------------------

SimPhoneHardware SimPhoneHardware::Made(uint64_t seed, const std::string& name) {
  // FNV-1a of the name, mixed with the seed.
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  // The same seed and name give the same hardware on every run.
  std::mt19937_64 random(seed ^ hash);
  // Each call takes two numbers from the engine, so the order of the draws below is part of the
  // result: a draw inserted between them changes every later figure.
  auto normal = [&](double mean, double deviation) {
    // Box-Muller from the engine's own numbers, the same on every library.
    const double u1 = (static_cast<double>(random() >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(random() >> 11) / 9007199254740992.0;
    return mean + deviation * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  };
  SimPhoneHardware hw;
  hw.adcGain = normal(1.0, 0.01);
  hw.adcOffsetVolts = normal(0.0, 0.004);
  hw.senseGain = normal(1.0, 0.02);
  hw.senseOffsetAmps = normal(0.0, 0.0005);
  hw.temperatureOffsetC = normal(0.0, 1.0);
  hw.rtcPpm = normal(0.0, 15.0);
  hw.groundResistanceOhms = normal(0.05, 0.005);
  hw.idleAmps = normal(0.045, 0.002);
  hw.xoOffsetPpm = normal(0.0, 3.0);
  hw.xoCoarsePpmPerStep = -normal(0.4, 0.02);  // a rising trim lowers the frequency
  hw.xoFinePpmPerStep = -normal(0.004, 0.0002);
  for (int band = 0; band < 4; ++band) {
    // Multiplying or adding spreads the default the struct already holds, while the plain
    // assignments replace it.
    hw.vcoGainMHzPerV[band] *= normal(1.0, 0.05);
    hw.paSaturationDbm[band] += normal(0.0, 0.4);
    hw.paGainDb[band] += normal(0.0, 0.8);
    hw.rxGainErrorDb[band] = normal(0.0, 1.5);
  }
  hw.sensitivityDbm = normal(-108.0, 1.0);
  // The WCDMA radio, drawn after the GSM/EDGE one so that its figures stay.
  for (int band = 0; band < 8; ++band) {
    hw.wTxBaseDbm[band] += normal(0.0, 1.0);
    hw.wPaSaturationDbm[band] += normal(0.0, 0.4);
    hw.wRxGainErrorDb[band] = normal(0.0, 1.5);
  }
  hw.wDetectorOffset += normal(0.0, 10.0);
  hw.wDetectorPerDb *= normal(1.0, 0.02);
  // A further draw belongs after this one if the figures above are to stay the same for a given
  // seed.
  hw.wDiversityErrorDb = normal(0.0, 1.0);
  return hw;
}

// --- Flash --------------------------------------------------------------------

std::optional<std::filesystem::path> SimPhoneFlash::FileOf(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return plat::PathInFolder(plat::StationRoot() / "bench" / "phones", name + ".flash");
}

// Reads the file into a local map first and then swaps name, path and items together under the
// lock. A file that does not exist gives an empty flash and still true; a refused name keeps the
// current one.
bool SimPhoneFlash::Name(const std::string& name) {
  const std::optional<std::filesystem::path> file = FileOf(name);
  if (!file) return false;
  std::map<std::string, std::string> items;
  std::ifstream in(*file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    // Splits at the first equals sign, so a=b=c gives key a with value b=c. If a key occurs twice,
    // the later line wins.
    items[line.substr(0, equals)] = line.substr(equals + 1);
  }
  std::lock_guard<std::mutex> guard(mutex_);
  name_ = name;
  file_ = file;
  items_ = std::move(items);
  return true;
}

std::string SimPhoneFlash::Name() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return name_;
}

std::optional<std::string> SimPhoneFlash::Get(const std::string& key) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = items_.find(key);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

// A stored empty value is returned as it is; the fallback serves only a missing key.
std::string SimPhoneFlash::GetOr(const std::string& key, const std::string& fallback) const {
  return Get(key).value_or(fallback);
}

namespace {

bool SingleLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

}  // namespace

bool SimPhoneFlash::Set(const std::string& key, const std::string& value) {
  // A line break would split one record into two on reading, and an equals sign in the key would
  // move the split. In the value it does no harm.
  if (key.empty() || key.find('=') != std::string::npos || !SingleLine(key) || !SingleLine(value)) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  items_[key] = value;
  // Memory changes before the file does, so after a failed write Get still returns the new value.
  return WriteLocked();
}

bool SimPhoneFlash::Erase(const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  items_.erase(key);
  return WriteLocked();
}

std::map<std::string, std::string> SimPhoneFlash::Items() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return items_;
}

// The caller holds mutex_. The whole map is written each time.
bool SimPhoneFlash::WriteLocked() const {
  // A flash without a name lives in memory only, which counts as success.
  if (!file_) return true;
  std::error_code error;
  std::filesystem::create_directories(file_->parent_path(), error);
  std::filesystem::path temporary = *file_;
  // The temporary file lies beside the target so that the rename can replace it in one step, and a
  // failed write leaves the old file whole. The process id keeps two processes from writing the
  // same temporary file.
  temporary += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [key, value] : items_) out << key << '=' << value << '\n';
    // Buffered data must go out before the check below, or a write error would be missed.
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, *file_, error);
  return !error;
}

}  // namespace testkit
