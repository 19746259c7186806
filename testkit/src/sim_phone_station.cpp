// The station-side part of the simulated phone's firmware
// (testkit/sim_phone_station.h).
#include "testkit/sim_phone_station.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "benchplat/clock.h"
#include "sim_phone_fields.h"
#include "testkit/sim_phone_firmware.h"

namespace testkit {

namespace {

using phonefields::Number;
using phonefields::Split;

constexpr double kThermistorVolts = 1.25;  // at 25 °C, falling 12 mV per degree
// The codes run from 0 to kAdcMax, so there is one more of them than the highest code.
constexpr double kLsbVolts = SimPhoneHardware::kAdcFullScaleVolts / (SimPhoneHardware::kAdcMax + 1);

// Days since 1970-01-01 of a civil date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For 2024-03-01 this is 0, doe is 24 * 365 + 6 = 8766, and the result is 5
  // * 146097 + 8766 - 719468 = 19783.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil with the time of day added, fields unpadded: 0 gives
// 1970,1,1,0,0,0.
std::string CivilText(long long seconds) {
  long long days = seconds / 86400, rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 need a day borrowed: -1 becomes day -1 with
  // 86399 s, the last second of 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%lld,%u,%u,%lld,%lld,%lld", y, m, d, rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

// The local wall clock counted as if it had no time zone, so it jumps whenever local time does.
long long LocalSeconds() {
  const plat::LocalTime t = plat::GetLocalTime();
  return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
         t.hour * 3600LL + t.minute * 60LL + t.second;
}

// The text between the quotes of a field, or nullopt when it is not quoted.
std::optional<std::string> Unquoted(const std::string& field) {
  // The length check keeps a lone quote from serving as both ends. A pair of quotes gives an empty
  // text, not nullopt.
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::nullopt;
  return field.substr(1, field.size() - 2);
}

}  // namespace

// Answers the station's commands. Update sets data, commands leave their effects in state for
// State() to read, and lasting values go to the flash. Power loss clears state and the clock
// offset, but not data or the flash.
struct SimPhoneStationSide::Part : SimPhonePart {
  bool OnCommand(SimPhoneFirmware& firmware, const std::string& line) override;
  void OnPowerLoss(SimPhoneFirmware&) override {
    std::lock_guard<std::mutex> guard(mutex);
    rtcOffset = 0;
    state = {};
  }

  mutable std::mutex mutex;
  SimStationSideData data;
  SimStationSideState state;
  long long rtcOffset = 0;  // the phone's clock less the local time, in s
};

bool SimPhoneStationSide::Part::OnCommand(SimPhoneFirmware& firmware, const std::string& line) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  const std::string name = line.substr(0, equals);
  static const char* const kNames[] = {"temp",         "RRTC",         "HWVR",        "CALD",        "AT+GETTESTNV",
                                       "AT+SETTESTNV", "AT+HEADINFO",  "AT+GPSSTEST", "AT+KEYLIGHT", "AT+DISPTEST"};
  bool ours = false;
  // The whole name is compared because four letters do not suffice: AT+SETTESTNV and AT+DISPTEST
  // differ there, but all AT commands share their first three. The answer still carries only the
  // first four.
  for (const char* known : kNames) ours = ours || name == known;
  if (!ours) return false;
  const std::vector<std::string> f = Split(line.substr(equals + 1));
  // A missing or empty action gives -1, while text that is no number reads as 0.
  const long action = Number(f, 0, -1);
  if (name == "RRTC" && action != 1 && action != 2) return false;  // the baseband part's
  const std::string mn = line.substr(0, 4);
  SimPhoneFlash& flash = firmware.Flash();

  std::optional<std::string> payload;  // nullopt: the error answer
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (name == "temp") {
      if (action >= 0 && Number(f, 1, 0) == 0) {
        // A fixed raw reading bypasses temperature, hardware errors and noise.
        if (data.thermistorRaw) {
          payload = std::to_string(*data.thermistorRaw);
        } else {
          const SimPhoneHardware hw = firmware.Hardware();
          const std::shared_ptr<SimPosition> position = firmware.Position();
          const double celsius = position ? position->Temperature() : 25.0;
          // The voltage falls as it gets warmer: without an offset, 35 °C gives 1.25 - 0.12 = 1.13
          // V. The next line turns it into ADC codes with this phone's gain, offset and noise.
          const double volts = kThermistorVolts - 0.012 * (celsius + hw.temperatureOffsetC - 25.0);
          const double lsb = (volts * hw.adcGain + hw.adcOffsetVolts) / kLsbVolts + firmware.Noise() * hw.adcNoiseLsb;
          payload = std::to_string(std::lround(std::fmax(0.0, std::fmin(lsb, SimPhoneHardware::kAdcMax))));
        }
      }
    } else if (name == "RRTC" && action == 2 && f.size() == 7) {
      const long long set = DaysFromCivil(Number(f, 1), static_cast<unsigned>(Number(f, 2)),
                                          static_cast<unsigned>(Number(f, 3))) * 86400 +
                            Number(f, 4) * 3600LL + Number(f, 5) * 60LL + Number(f, 6);
      // Only the difference is kept, so the clock runs on with local time. The drift is added
      // once, at setting: with 3, the clock reads 3 s ahead from then on.
      rtcOffset = set - LocalSeconds() + data.rtcDriftSeconds;
      payload = "";
    } else if (name == "RRTC" && action == 1) {
      payload = CivilText(LocalSeconds() + rtcOffset);
    } else if (name == "HWVR" && action == 2 && f.size() >= 2) {
      // The version may hold commas: everything after "2," is the quoted text.
      if (auto version = Unquoted(line.substr(equals + 3))) {
        // Stored and answered without the quotes. HWVR=2,"A,B" splits into three fields, which is
        // why the condition asks for at least two.
        flash.Set("HWVR", *version);
        payload = *version;
      }
    } else if (name == "HWVR" && action == 1) {
      payload = flash.GetOr("HWVR", "");
    } else if (name == "CALD" && action == 2 && f.size() == 2 && Unquoted(f[1])) {
      flash.Set("CALD", *Unquoted(f[1]));
      // Answers with the quotes as received, though the flash holds the text without them.
      payload = f[1];
    } else if (name == "AT+GETTESTNV" && action >= 0 && f.size() == 1) {
      // Items never written read as N, except item 4, which takes its default from data.
      const std::string fallback = action == 4 ? data.boardTestFlag : "N";
      payload = std::to_string(action) + "," + flash.GetOr("TESTNV" + std::to_string(action), fallback);
    } else if (name == "AT+SETTESTNV" && action >= 0 && f.size() == 2 && Unquoted(f[1])) {
      flash.Set("TESTNV" + std::to_string(action), *Unquoted(f[1]));
      // AT+SETTESTNV=4,"P" stores P under TESTNV4 and answers 4,P, the same payload AT+GETTESTNV=4
      // then gives.
      payload = std::to_string(action) + "," + *Unquoted(f[1]);
    } else if (name == "AT+HEADINFO") {
      const std::string serial = flash.GetOr("SERIAL", flash.Name());
      payload = "HEADINFO\r" + flash.Name() + "\r" + serial + "\rDEMO_X\r01\rKR\r0\r" + flash.GetOr("CALD", "") +
                "\r" + data.softwareVersion;
    } else if (name == "AT+GPSSTEST" && action == 0 && f.size() == 2) {
      state.gpsOn = Number(f, 1) == 1;
      payload = "";
    } else if (name == "AT+GPSSTEST" && action == 1 && state.gpsOn) {
      // Reached only after AT+GPSSTEST=0,1 has switched it on; otherwise the payload stays unset
      // and the command is refused.
      payload = "1," + std::to_string(data.gpsSensitivity);
    } else if (name == "AT+KEYLIGHT") {
      state.keyLight = line.substr(equals + 1);
      payload = "";
    } else if (name == "AT+DISPTEST") {
      state.display = line.substr(equals + 1);
      payload = "";
    }
  }
  // Sent after the mutex is released. A known name counts as taken even when refused, so no later
  // part sees it.
  if (payload) firmware.Answer(mn, *payload);
  else firmware.Refuse(mn);
  return true;
}

SimPhoneStationSide::SimPhoneStationSide(SimPhone& phone) : phone_(phone), part_(std::make_shared<Part>()) {
  phone.Firmware().Add(part_);
}

SimPhoneStationSide::~SimPhoneStationSide() { phone_.Firmware().Remove(part_.get()); }

void SimPhoneStationSide::Update(const std::function<void(SimStationSideData&)>& change) {
  std::lock_guard<std::mutex> guard(part_->mutex);
  change(part_->data);
}

SimStationSideState SimPhoneStationSide::State() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->state;
}

}  // namespace testkit
