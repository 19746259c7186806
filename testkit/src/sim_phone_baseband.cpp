// The baseband part of the simulated phone's firmware
// (testkit/sim_phone_baseband.h).
#include "testkit/sim_phone_baseband.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "benchplat/clock.h"
#include "sim_phone_fields.h"
#include "testkit/sim_audio_source.h"
#include "testkit/sim_fixture.h"
#include "testkit/sim_phone_firmware.h"

namespace testkit {

namespace {

constexpr double kLsbVolts = SimPhoneHardware::kAdcFullScaleVolts / (SimPhoneHardware::kAdcMax + 1);
constexpr uint32_t kRtcStart = 1700000000u;  // seconds of the clock when the phone is made
constexpr double kThermistorVolts = 1.25;     // at 25 °C, falling 12 mV per degree

using phonefields::Number;
using phonefields::Split;

std::string Hex(long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value) & 0xFFFFFFFFul);
  return text;
}

// "<adc>,<mV>,<adc>,<mV>" of up to two points, zeros for the missing ones.
std::string PointsText(const std::vector<std::pair<int, int>>& points) {
  std::string text;
  for (size_t i = 0; i < 2; ++i) {
    const std::pair<int, int> point = i < points.size() ? points[i] : std::pair<int, int>{0, 0};
    text += (i ? "," : "") + std::to_string(point.first) + "," + std::to_string(point.second);
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The phone's audio outputs by the tone generator's number and by the audio
// loop's number, and its inputs by the loop's number and the analyser's.
const char* const kToneOutputs[] = {"", "SPEAKER", "EARPHONE", "AUXOUT", "AUDIOOUT_R", "AUDIOOUT_L"};
const char* const kLoopOutputs[] = {"", "SPEAKER", "EARPHONE", "AUXOUT"};
const std::vector<std::string> kLoopInputs[] = {{}, {"MIC1"}, {"MIC2", "PHFIN"}, {"MIC3"}, {"MIC4"}, {"LINEIN1"},
                                                {"LINEIN2"}};
const std::vector<std::string> kAnalyserInputs[] = {{}, {"MIC1"}, {"MIC2"}, {"MIC3", "AUDIOIN_R"},
                                                    {"MIC4", "AUDIOIN_L"}, {"PHFIN"}};
constexpr double kBDataCompliance = 2.8;  // V, the source's most on an open line

}  // namespace

struct SimPhoneBaseband::Part : SimPhonePart {
  explicit Part(SimPhone& phone) : phone(phone) {
    startMs = lastMs = plat::GetTickCount64();
  }

  bool OnCommand(SimPhoneFirmware& firmware, const std::string& line) override;
  void OnTick(SimPhoneFirmware& firmware) override;
  void OnPowerLoss(SimPhoneFirmware& firmware) override;

  // --- The physics (with mutex held).
  double LineVolts(SimPhoneFirmware& firmware, int channel);
  int Adc(SimPhoneFirmware& firmware, double volts, int samples);
  double Measured(const SimPhoneHardware& hw, double amps) const { return amps * hw.senseGain + hw.senseOffsetAmps; }
  void Integrate(SimPhoneFirmware& firmware);
  uint32_t Rtc(const SimPhoneHardware& hw) const;
  void WriteLoads(SimPhoneFirmware& firmware);
  // The jig (with mutex held).
  std::set<std::string> Net(const std::string& point) const;
  double SimVolts(const SimPhoneHardware& hw, const std::string& contact) const;
  double BDataAmps(const SimPhoneHardware& hw) const;
  double BDataVolts(const SimPhoneHardware& hw) const;
  double BDataOhms() const;
  double MicVolts(const SimPhoneHardware& hw, const SimPositionState& s) const;
  double InputRms(const std::vector<std::string>& points, double* hertz) const;
  double OutputVolts(const SimPhoneHardware& hw, const SimPositionState& s, const std::string& output,
                     double* hertz = nullptr) const;
  double Read(const SimPhoneHardware& hw, SimMultimeter::Function function, bool* mine) const;

  SimPhone& phone;
  mutable std::mutex mutex;
  SimBasebandData data;
  SimBasebandState state;
  // Working copies of the learnt items.
  std::vector<std::pair<int, int>> vbat;  // (adc, mV), by voltage
  int imeas = 0, storedAdc = 0, storedCount = 0;
  int groundMilliohms = 0;
  int lsb[3] = {};
  int pendingIntensity[5] = {};
  bool analysing = false;
  int analysedInput = 1;
  int periods = 0;
  // Clocks.
  uint64_t startMs = 0;
  uint64_t lastMs = 0;
  double charge = 0.0;  // As, as the phone's sense measures it
  // The periphery's working items.
  std::vector<std::pair<int, int>> chargePoints;  // (sense reading, value)
  int bdataValue = 0;
  double fuelCorrection[2] = {1.0, 1.0};
  const SimFixture* jig = nullptr;
  const SimAudioSource* audio = nullptr;
};

SimPhoneBaseband::SimPhoneBaseband(SimPhone& phone) : phone_(phone), part_(std::make_shared<Part>(phone)) {
  phone.Firmware().Add(part_);
}

SimPhoneBaseband::~SimPhoneBaseband() { phone_.Firmware().Remove(part_.get()); }

void SimPhoneBaseband::Update(const std::function<void(SimBasebandData&)>& change) {
  std::lock_guard<std::mutex> guard(part_->mutex);
  change(part_->data);
}

SimBasebandState SimPhoneBaseband::State() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->state;
}

uint32_t SimPhoneBaseband::RtcSeconds() const {
  const SimPhoneHardware hw = phone_.Firmware().Hardware();
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->Rtc(hw);
}

int64_t SimPhoneBaseband::FuelGaugeCount() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return static_cast<int64_t>(std::llround(part_->charge / SimPhoneHardware::kFuelGaugeLsbAmps));
}

void SimPhoneBaseband::AttachJig(const SimFixture* jig, const SimAudioSource* audio) {
  std::lock_guard<std::mutex> guard(part_->mutex);
  part_->jig = jig;
  part_->audio = audio;
}

SimMultimeter::Source SimPhoneBaseband::MultimeterSource(SimMultimeter::Source other) const {
  std::shared_ptr<Part> part = part_;
  return [part, other](SimMultimeter::Function function) {
    const SimPhoneHardware hw = part->phone.Firmware().Hardware();
    bool mine = false;
    double value = 0.0;
    {
      std::lock_guard<std::mutex> guard(part->mutex);
      value = part->Read(hw, function, &mine);
    }
    if (mine) return value;
    if (other) return other(function);
    return function == SimMultimeter::Function::Resistance ? SimMultimeter::kOverload : 0.0;
  };
}

// --- The jig ---------------------------------------------------------------------------

std::set<std::string> SimPhoneBaseband::Part::Net(const std::string& point) const {
  std::set<std::string> net = {Upper(point)};
  if (jig == nullptr) return net;
  const std::vector<std::pair<std::string, std::string>> links = jig->Connections();
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& [a, b] : links) {
      const bool hasA = net.count(Upper(a)) > 0, hasB = net.count(Upper(b)) > 0;
      if (hasA != hasB) {
        net.insert(Upper(hasA ? b : a));
        grown = true;
      }
    }
  }
  return net;
}

double SimPhoneBaseband::Part::SimVolts(const SimPhoneHardware& hw, const std::string& contact) const {
  if (Upper(hw.openSimLine) == contact || contact == "SIMGND") return 0.0;
  const double regulator = state.simRegulator == 3 ? 3.0 : state.simRegulator == 4 ? 1.8 : 0.0;
  const double vcc = state.simSupply ? regulator : 0.0;
  if (contact == "SIMVCC") return vcc;
  if (contact == "SIMRST") return state.simReset ? vcc : 0.0;
  if (contact == "SIMDAT") return state.simData ? vcc : 0.0;
  if (contact == "SIMCLK") return state.simClock == 3 ? vcc : state.simClock == 2 ? 0.0 : vcc / 2;
  return 0.0;
}

double SimPhoneBaseband::Part::BDataAmps(const SimPhoneHardware& hw) const {
  const double nominal = state.bdataSource == 1 ? 15e-6 : state.bdataSource == 2 ? 7.5e-6 : 0.0;
  return nominal * hw.bdataSourceGain;
}

double SimPhoneBaseband::Part::BDataOhms() const {
  const std::set<std::string> net = Net("BDATA");
  double conductance = 0.0;
  if (net.count("DMM")) conductance += 1.0 / data.bdataOhms;
  if (net.count("LOAD")) conductance += 1.0 / data.loadOhms;
  return conductance > 0.0 ? 1.0 / conductance : SimMultimeter::kOverload;
}

double SimPhoneBaseband::Part::BDataVolts(const SimPhoneHardware& hw) const {
  const double amps = BDataAmps(hw);
  if (amps <= 0.0) return 0.0;
  return std::min(kBDataCompliance, amps * BDataOhms());
}

double SimPhoneBaseband::Part::MicVolts(const SimPhoneHardware& hw, const SimPositionState& s) const {
  const double bias = s.lines.micBiasVolts;
  if (!Net("PHFAudioIn").count("LOAD")) return bias;
  return bias * data.headsetLoadOhms / (data.headsetLoadOhms + hw.micBiasOhms);
}

double SimPhoneBaseband::Part::InputRms(const std::vector<std::string>& points, double* hertz) const {
  if (audio == nullptr) return 0.0;
  for (const std::string& point : points)
    if (std::optional<SimAudioSource::Signal> signal = audio->SignalAt(point)) {
      if (hertz) *hertz = signal->frequency;
      return signal->rms;
    }
  return 0.0;
}

double SimPhoneBaseband::Part::OutputVolts(const SimPhoneHardware& hw, const SimPositionState& s,
                                           const std::string& output, double* hertz) const {
  if (hw.speakerSilent && output == "SPEAKER") return 0.0;
  if (s.lines.toneOn && s.lines.toneOutput == output) {
    if (hertz) *hertz = s.lines.toneFrequencyHz;
    return hw.toneVolts * std::pow(10.0, state.toneGainDb / 20.0);
  }
  if (s.lines.loopOn && s.lines.loopOutput >= 1 && s.lines.loopOutput <= 3 &&
      kLoopOutputs[s.lines.loopOutput] == output && s.lines.loopInput >= 1 && s.lines.loopInput <= 6)
    return InputRms(kLoopInputs[s.lines.loopInput], hertz) * hw.loopGain;
  return 0.0;
}

double SimPhoneBaseband::Part::Read(const SimPhoneHardware& hw, SimMultimeter::Function function, bool* mine) const {
  const std::set<std::string> net = Net("DMM");
  const std::shared_ptr<SimPosition> position = phone.Firmware().Position();
  const SimPositionState s = position ? position->Snapshot() : SimPositionState{};
  *mine = true;
  switch (function) {
    case SimMultimeter::Function::VoltageDc:
      for (const char* contact : {"SIMVCC", "SIMRST", "SIMCLK", "SIMDAT", "SIMGND"})
        if (net.count(contact)) return SimVolts(hw, contact);
      if (net.count("PHFAUDIOIN")) return MicVolts(hw, s);
      if (net.count("BDATA")) return BDataVolts(hw);
      break;
    case SimMultimeter::Function::VoltageAc:
      for (const char* output : {"SPEAKER", "EARPHONE", "AUXOUT", "AUDIOOUT_L", "AUDIOOUT_R"})
        if (net.count(output)) return OutputVolts(hw, s, output);
      break;
    case SimMultimeter::Function::Resistance: {
      if (!net.count("BDATA")) break;
      double conductance = 1.0 / data.bdataOhms;
      if (net.count("LOAD")) conductance += 1.0 / data.loadOhms;
      return 1.0 / conductance;
    }
  }
  *mine = false;
  return 0.0;
}

// --- Physics -------------------------------------------------------------------------

double SimPhoneBaseband::Part::LineVolts(SimPhoneFirmware& firmware, int channel) {
  const std::shared_ptr<SimPosition> position = firmware.Position();
  switch (channel) {
    case 5:
    case 10: return position ? position->BatteryVolts() : 3.8;
    case 4: return position ? position->ChargerVolts() : 0.0;
    case 6: return kThermistorVolts - 0.012 * ((position ? position->Temperature() : 25.0) - 25.0);
    default: break;
  }
  auto found = data.adcVolts.find(channel);
  if (found != data.adcVolts.end()) return found->second;
  if (channel != 2) return 0.0;
  const SimPhoneHardware hw = firmware.Hardware();
  const SimPositionState s = position ? position->Snapshot() : SimPositionState{};
  if (s.lines.micBiasVolts > 0.0) return MicVolts(hw, s);
  if (state.bdataSource == 0) return 0.9;  // the battery-data line of a standard battery
  // The line against the phone's ground, which the battery current lifts.
  const double lift = (position ? position->BatteryCurrent() : 0.0) * hw.groundResistanceOhms;
  return std::max(0.0, BDataVolts(hw) - lift);
}

int SimPhoneBaseband::Part::Adc(SimPhoneFirmware& firmware, double volts, int samples) {
  const SimPhoneHardware hw = firmware.Hardware();
  samples = std::clamp(samples, 1, 1024);
  double sum = 0.0;
  for (int i = 0; i < samples; ++i) sum += firmware.Noise() * hw.adcNoiseLsb;
  const double reading = (volts * hw.adcGain + hw.adcOffsetVolts) / kLsbVolts + sum / samples;
  return std::clamp(static_cast<int>(std::lround(reading)), 0, SimPhoneHardware::kAdcMax);
}

void SimPhoneBaseband::Part::Integrate(SimPhoneFirmware& firmware) {
  const uint64_t now = plat::GetTickCount64();
  const double seconds = now > lastMs ? (now - lastMs) / 1000.0 : 0.0;
  lastMs = now;
  const std::shared_ptr<SimPosition> position = firmware.Position();
  if (!position || seconds <= 0.0) return;
  const double amps = position->BatteryCurrent();
  if (amps != 0.0) charge += Measured(firmware.Hardware(), amps) * seconds;
}

uint32_t SimPhoneBaseband::Part::Rtc(const SimPhoneHardware& hw) const {
  const uint64_t now = plat::GetTickCount64();
  const double elapsed = now > startMs ? (now - startMs) / 1000.0 * (1.0 + hw.rtcPpm * 1e-6) : 0.0;
  return kRtcStart + static_cast<uint32_t>(elapsed);
}

void SimPhoneBaseband::Part::WriteLoads(SimPhoneFirmware& firmware) {
  const std::shared_ptr<SimPosition> position = firmware.Position();
  if (!position) return;
  const SimPhoneHardware hw = firmware.Hardware();
  double lights = 0.0;
  for (int led = 1; led <= 4; ++led)
    if (!(hw.deadLeds & (1 << (led - 1)))) lights += state.leds[led] / 100.0 * hw.ledAmps * hw.ledShare[led];
  for (int light = 1; light <= 3; ++light) lights += state.backlights[light] / 100.0 * hw.backlightAmps;
  position->SetLoad("lights", lights);
  position->SetLoad("vibrator", state.vibrator ? hw.vibratorAmps : 0.0);
  static const double kUsbAmps[] = {0.0, 0.075, 0.175, 0.275};
  position->SetLoad("usb", state.usbCharging >= 1 && state.usbCharging <= 3 ? -kUsbAmps[state.usbCharging] : 0.0);
  position->Update([&](SimPositionState& s) {
    s.chargeFetOn = state.chargeFet;
    s.chargeFetOhms = hw.chargeFetOhms;
  });
  const bool charging = state.chargeMilliamps > 0 && position->ChargerVolts() >= SimPosition::kMinimumRunVolts;
  position->SetChargeCurrent(charging ? state.chargeMilliamps / 1000.0 : 0.0);
}

void SimPhoneBaseband::Part::OnTick(SimPhoneFirmware& firmware) {
  const SimPhoneHardware hw = firmware.Hardware();
  bool fire = false;
  {
    std::lock_guard<std::mutex> guard(mutex);
    Integrate(firmware);
    if (state.alarmSet && Rtc(hw) >= state.alarm) {
      state.alarmSet = false;
      ++state.alarms;
      fire = true;
    }
  }
  if (fire) {
    firmware.Answer("IRQT", "0x2");
    firmware.Answer("IRQT", "0x10");
  }
}

void SimPhoneBaseband::Part::OnPowerLoss(SimPhoneFirmware& firmware) {
  std::lock_guard<std::mutex> guard(mutex);
  vbat.clear();
  imeas = storedAdc = storedCount = groundMilliohms = 0;
  std::fill(std::begin(lsb), std::end(lsb), 0);
  std::fill(std::begin(pendingIntensity), std::end(pendingIntensity), 0);
  state = SimBasebandState{};
  analysing = false;
  chargePoints.clear();
  bdataValue = 0;
  fuelCorrection[0] = fuelCorrection[1] = 1.0;
  WriteLoads(firmware);
}

// --- Commands ------------------------------------------------------------------------

bool SimPhoneBaseband::Part::OnCommand(SimPhoneFirmware& firmware, const std::string& line) {
  static const std::set<std::string> kMnemonics = {
      "ADCR", "TEMP", "LVBA", "LIMS", "LBDA", "LGND", "LFUG", "RFUG", "RRTC", "CRTC", "MRTC", "IRQT", "MMID",
      "MCDE", "SICT", "SIMC", "KEYB", "PCTR", "PDIN", "PDOU", "GDCL", "CFET", "USBC", "AULO", "AUGA", "TGEN",
      "AUAN", "AUDC", "DSWI", "DPAT", "DISL", "CAMV", "CAML", "CAMC", "LEDC", "BCTR", "VIBC", "FLIP", "PHFS",
      "ILOP", "IDRE", "RFID", "BRST", "BMID", "WTFD", "WLID", "STST", "VERS"};
  const std::string mn = line.substr(0, 4);
  if (!kMnemonics.count(mn)) return false;
  const bool hasArguments = line.size() > 5 && line[4] == '=';
  if (mn == "VERS" && !hasArguments) return false;  // the service part's
  if (line.size() > 4 && line[4] != '=') return false;
  const std::string arguments = hasArguments ? line.substr(5) : std::string();
  const std::vector<std::string> f = hasArguments ? Split(arguments) : std::vector<std::string>{};
  const SimPhoneHardware hw = firmware.Hardware();
  SimPhoneFlash& flash = firmware.Flash();
  const std::shared_ptr<SimPosition> position = firmware.Position();

  std::string payload;
  bool answer = true;   // false: no answer at all
  bool refuse = false;  // an error answer
  {
    std::lock_guard<std::mutex> guard(mutex);
    Integrate(firmware);
    auto readItem = [&](const std::string& key, const std::string& working, bool fromFlash) {
      return fromFlash ? flash.GetOr(key, "") : working;
    };
    if (auto replaced = data.answers.find(line); replaced != data.answers.end()) {
      payload = replaced->second;
    } else if (mn == "ADCR") {
      const int channel = static_cast<int>(Number(f, 0, -1));
      const int samples = f.size() >= 4 ? static_cast<int>(Number(f, 3, 1)) : (Number(f, 1) == 1 ? 4 : 1);
      if (channel < 0) refuse = true;
      else payload = std::to_string(Adc(firmware, LineVolts(firmware, channel), samples));
    } else if (mn == "TEMP") {
      const long format = Number(f, 1, 2);
      const int raw = Adc(firmware, LineVolts(firmware, 6), 1);
      const double celsius = (position ? position->Temperature() : 25.0) + hw.temperatureOffsetC;
      if (format == 0) payload = std::to_string(raw);
      else if (format == 1) payload = std::to_string(std::lround(raw * kLsbVolts * 1000.0));
      else if (format == 2) payload = std::to_string(std::lround(celsius));
      else refuse = true;
    } else if (mn == "LVBA") {
      const long action = Number(f, 0, -1);
      auto keep = [&](int adc, int mv) {
        auto same = std::find_if(vbat.begin(), vbat.end(), [&](const auto& p) { return p.second == mv; });
        if (same != vbat.end()) {
          same->first = adc;
        } else if (vbat.size() < 2) {
          vbat.emplace_back(adc, mv);
        } else {
          auto nearer = std::abs(vbat[0].second - mv) <= std::abs(vbat[1].second - mv) ? vbat.begin() : vbat.begin() + 1;
          *nearer = {adc, mv};
        }
        std::sort(vbat.begin(), vbat.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
      };
      if (action == 0) vbat.clear();
      else if (action == 1) flash.Set("LVBA", PointsText(vbat));
      else if (action == 2) payload = PointsText(vbat);
      else if (action == 3) payload = flash.GetOr("LVBA", PointsText({}));
      else if (action == 4 && f.size() >= 3) keep(static_cast<int>(Number(f, 2)), static_cast<int>(Number(f, 1)));
      else if (action == 5 && f.size() >= 2)
        keep(Adc(firmware, LineVolts(firmware, 5), static_cast<int>(Number(f, 2, 1))), static_cast<int>(Number(f, 1)));
      else refuse = true;
    } else if (mn == "LIMS") {
      const long action = Number(f, 0, -1);
      std::vector<std::pair<int, int>> points = chargePoints;
      points.resize(2);
      const std::string working = std::to_string(points[0].first) + "," + std::to_string(points[0].second) + "," +
                                  std::to_string(points[1].first) + "," + std::to_string(points[1].second);
      if (action == 0) {
        chargePoints.clear();
      } else if (action == 1) {
        flash.Set("LIMS", working);
      } else if (action == 2 || action == 3) {
        payload = readItem("LIMS", working, action == 3);
        if (payload.empty()) payload = "0,0,0,0";
      } else if (action == 5 && f.size() >= 2) {
        // The charger input's current as its sense reads it.
        const double amps = position ? position->ChargerCurrent() : 0.0;
        const int sense = static_cast<int>(std::lround((amps * hw.chargeAdcGain + hw.chargeAdcOffsetAmps) /
                                                       SimPhoneHardware::kChargeAdcLsbAmps + firmware.Noise() * 0.3));
        if (chargePoints.size() >= 2) chargePoints.erase(chargePoints.begin());
        chargePoints.emplace_back(sense, static_cast<int>(Number(f, 1)));
      } else if (action == 6 && f.size() >= 2) {
        state.chargeMilliamps = static_cast<int>(Number(f, 1)) * 100;
      } else {
        refuse = true;
      }
    } else if (mn == "LBDA") {
      const long action = Number(f, 0, -1);
      if (action == 0) {
        bdataValue = 0;
      } else if (action == 1 && (Number(f, 1) == 1 || Number(f, 1) == 2)) {
        flash.Set("LBDA." + std::to_string(Number(f, 1)), std::to_string(bdataValue));
      } else if (action == 3) {
        payload = flash.GetOr(f.size() >= 2 && Number(f, 1) == 2 ? "LBDA.2" : "LBDA.1", "0");
      } else if (action == 4 && f.size() >= 2) {
        bdataValue = static_cast<int>(Number(f, 1));
      } else if (action == 5 && f.size() >= 2) {
        const int mode = static_cast<int>(Number(f, 1));
        const int value = static_cast<int>(Number(f, 2));
        state.bdataSource = mode == 1 || mode == 2 ? mode : 0;
        if (position)
          position->Update([&](SimPositionState& s) {
            s.lines.batteryDataMode = mode;
            s.lines.batteryDataValue = value;
          });
        payload = Hex(Adc(firmware, LineVolts(firmware, 2), 4)) + "," + Hex(mode);
      } else {
        refuse = true;
      }
    } else if (mn == "LGND") {
      const long action = Number(f, 0, -1);
      if (action == 0)
        groundMilliohms =
            static_cast<int>(std::lround(hw.groundResistanceOhms * 1000.0 + firmware.Noise() * 0.5));
      else if (action == 1) flash.Set("LGND", std::to_string(groundMilliohms));
      else if (action == 2) payload = Hex(groundMilliohms);
      else if (action == 3) payload = Hex(std::strtol(flash.GetOr("LGND", "0").c_str(), nullptr, 10));
      else if (action == 4 && f.size() >= 2) groundMilliohms = static_cast<int>(Number(f, 1));
      else refuse = true;
    } else if (mn == "LFUG") {
      const long action = Number(f, 0, -1);
      const std::string working = std::to_string(lsb[0]) + "," + std::to_string(lsb[1]) + "," + std::to_string(lsb[2]);
      if (action == 0) {
        std::fill(std::begin(lsb), std::end(lsb), 0);
        fuelCorrection[0] = fuelCorrection[1] = 1.0;
      } else if (action == 1 && (Number(f, 1) == 0 || Number(f, 1) == 1)) {
        flash.Set("LFUG", working);
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", fuelCorrection[Number(f, 1)]);
        flash.Set("LFUG.c" + std::to_string(Number(f, 1)), text);
      } else if (action == 2 || action == 3) {
        payload = readItem("LFUG", working, action == 3);
        if (payload.empty()) payload = "0,0,0";
      } else if (action == 5 && f.size() >= 3 && Number(f, 1) >= 0 && Number(f, 1) <= 2) {
        // The known current against what the sense reads of the battery current.
        const double told = Number(f, 2) / 1000.0;
        const double amps = std::fabs(position ? position->BatteryCurrent() : hw.idleAmps);
        const double sensed = Measured(hw, amps);
        const int raw = static_cast<int>(std::lround(sensed / SimPhoneHardware::kFuelGaugeLsbAmps));
        lsb[Number(f, 1)] = raw;
        if (Number(f, 1) <= 1 && sensed > 0.0) fuelCorrection[Number(f, 1)] = told / sensed;
        payload = std::to_string(raw) + "," +
                  std::to_string(std::lround(hw.senseOffsetAmps / SimPhoneHardware::kFuelGaugeLsbAmps));
      } else if (action == 6 && f.size() >= 2) {
        state.chargeMilliamps = static_cast<int>(Number(f, 1)) * 100;
      } else {
        refuse = true;
      }
    } else if (mn == "RFUG") {
      const long mode = std::clamp<long>(Number(f, 0, 0), 0, 1);
      const long kind = Number(f, 1, -1);
      const double amps = position ? position->BatteryCurrent() : hw.idleAmps;
      double correction = fuelCorrection[mode];
      if (correction == 1.0)
        correction = std::strtod(flash.GetOr("LFUG.c" + std::to_string(mode), "1").c_str(), nullptr);
      const long raw = std::lround(Measured(hw, amps) / SimPhoneHardware::kFuelGaugeLsbAmps);
      const long reading = std::lround(Measured(hw, amps) * correction / SimPhoneHardware::kFuelGaugeLsbAmps);
      if (kind == 0) payload = Hex(reading) + "," + Hex(raw);
      else if (kind == 1) payload = Hex(std::llround(charge / SimPhoneHardware::kFuelGaugeLsbAmps));
      else refuse = true;
    } else if (mn == "RRTC") {
      const uint32_t now = Rtc(hw);
      payload = "0,0," + std::to_string(now & 0xFF) + "," + std::to_string((now >> 8) & 0xFF) + "," +
                std::to_string((now >> 16) & 0xFF) + "," + std::to_string((now >> 24) & 0xFF);
    } else if (mn == "CRTC" && f.size() == 4) {
      uint32_t alarm = 0;
      for (int i = 0; i < 4; ++i) alarm |= static_cast<uint32_t>(Number(f, i) & 0xFF) << (8 * i);
      state.alarm = alarm;
      state.alarmSet = true;
    } else if (mn == "MRTC") {
      const long action = Number(f, 0, -1);
      if (action == 1) periods = 512 << std::clamp<long>(Number(f, 1), 0, 7);
      else if (action == 2)
        payload = std::to_string(std::lround(periods / 32768.0 * 1e6 / (1.0 + hw.rtcPpm * 1e-6)));
      else if (action == 0) periods = 0;
      else refuse = true;
    } else if (mn == "IRQT") {
      if (Number(f, 0, -1) == 2) {
        payload = "0x" + Hex(data.eventRegister);
      } else {
        data.eventRegister = 0;
        answer = false;  // cleared without an answer
      }
    } else if (mn == "MMID") {
      const long item = Number(f, 0, -1);
      if (item >= 0 && item <= 2) payload = data.mmcId[item];
      else refuse = true;
    } else if (mn == "MCDE") {
      payload = data.mmcDetect;
    } else if (mn == "SICT") {
      payload = hw.openSimLine.empty() ? data.simResult : "0";
    } else if (mn == "SIMC" && f.size() >= 2) {
      const long line = Number(f, 0, -1), value = Number(f, 1, -1);
      if (line == 0) state.simRegulator = static_cast<int>(value);
      else if (line == 5) state.simSupply = value != 0;
      else if (line == 1) state.simReset = value != 0;
      else if (line == 2) state.simData = value != 0;
      else if (line == 3) state.simClock = static_cast<int>(value);
      else refuse = true;
    } else if (mn == "KEYB") {
      auto found = data.keys.find(static_cast<int>(Number(f, 0)));
      payload = found != data.keys.end() ? found->second : "0";
    } else if (mn == "PDIN") {
      auto found = data.portInputs.find(static_cast<int>(Number(f, 0) * 100 + Number(f, 1)));
      payload = found != data.portInputs.end() ? found->second : "0";
    } else if (mn == "IDRE" || mn == "RFID" || mn == "BMID" || mn == "WLID" || mn == "VERS") {
      auto found = data.revisions.find(line);
      if (found != data.revisions.end()) payload = found->second;
      else refuse = true;
    } else if (mn == "FLIP") {
      payload = data.flipOpen;
    } else if (mn == "PHFS") {
      payload = Net("PHFSense").count("GND") || (position && position->HeadsetPresent()) ? "1" : "0";
    } else if (mn == "ILOP") {
      refuse = !data.irdaLoop;
    } else if (mn == "STST") {
      payload = data.sleepResult;
    } else if (mn == "LEDC") {
      const long led = Number(f, 0, -1);
      if (led < 1 || led > 4) {
        refuse = true;
      } else if (f.size() == 3 && Number(f, 1) == 3) {
        pendingIntensity[led] = static_cast<int>(std::clamp<long>(Number(f, 2), 0, 100));
      } else if (f.size() == 2) {
        const bool on = Number(f, 1) != 0;
        state.leds[led] = on ? (pendingIntensity[led] > 0 ? pendingIntensity[led] : 100) : 0;
      } else {
        refuse = true;
      }
    } else if (mn == "BCTR") {
      const long light = Number(f, 0, -1);
      if (light == 0) std::fill(std::begin(state.backlights), std::end(state.backlights), 0);
      else if (light >= 1 && light <= 3) state.backlights[light] = static_cast<int>(std::clamp<long>(Number(f, 1), 0, 100));
      else refuse = true;
    } else if (mn == "VIBC") {
      state.vibrator = Number(f, 0) != 0 || f.size() > 1;
    } else if (mn == "AUGA" && f.size() >= 3) {
      if (Number(f, 0) == 2) state.toneGainDb = static_cast<int>(Number(f, 2) - 8) * 6;
    } else if (mn == "CFET") {
      state.chargeFet = Number(f, 0) != 0;
    } else if (mn == "USBC") {
      state.usbCharging = static_cast<int>(Number(f, 0));
    } else if (mn == "AUDC" && f.size() == 4 && position) {
      const long item = Number(f, 2);
      const long value = Number(f, 3);
      position->Update([&](SimPositionState& s) {
        if (item == 2) s.lines.micBiasVolts = value ? 2.4 : 2.2;  // the level, in force once on
        if (item == 1 && !value) s.lines.micBiasVolts = 0.0;
        if (item == 1 && value && s.lines.micBiasVolts == 0.0) s.lines.micBiasVolts = 2.2;
      });
    } else if (mn == "TGEN" && position) {
      static const char* kOutputs[] = {"", "SPEAKER", "EARPHONE", "AUXOUT", "AUDIOOUT_R", "AUDIOOUT_L"};
      const bool on = Number(f, 0) == 1;
      const long output = Number(f, 2);
      position->Update([&](SimPositionState& s) {
        s.lines.toneOn = on;
        s.lines.toneFrequencyHz = on ? static_cast<double>(Number(f, 1)) : 0.0;
        s.lines.toneOutput = on && output >= 1 && output <= 5 ? kOutputs[output] : "";
        s.lines.toneGainDb = state.toneGainDb;
      });
      if (!on) state.toneGainDb = 0;
    } else if (mn == "AULO" && position) {
      position->Update([&](SimPositionState& s) {
        s.lines.loopOn = Number(f, 0) != 0;
        s.lines.loopInput = static_cast<int>(Number(f, 0));
        s.lines.loopOutput = static_cast<int>(Number(f, 1));
        s.lines.loopMode = static_cast<int>(Number(f, 2));
      });
    } else if (mn == "AUAN") {
      const long action = Number(f, 0, -1);
      if (action == 1) {
        analysing = true;
        analysedInput = static_cast<int>(Number(f, 2, 1));
      }
      else if (action == 0) analysing = false;
      else if (action == 4 && !data.analysis.empty()) payload = data.analysis;
      else if (action == 4) {
        const SimPositionState s = position ? position->Snapshot() : SimPositionState{};
        const std::vector<std::string>& points =
            kAnalyserInputs[analysedInput >= 1 && analysedInput <= 5 ? analysedInput : 1];
        double hertz = 0.0;
        double rms = InputRms(points, &hertz);
        // A phone output that the jig connects to the input.
        for (const std::string& point : points)
          for (const std::string& other : Net(point))
            for (const char* output : kToneOutputs)
              if (rms <= 0.0 && *output && other == output) rms = OutputVolts(hw, s, output, &hertz);
        if (rms <= 0.0 && s.audio.inputOn) {
          hertz = s.audio.inputFrequencyHz;
          rms = std::pow(10.0, s.audio.inputLevelDbv / 20.0);
        }
        char text[160];
        std::snprintf(text, sizeof text, "%.1f,%.2f,0.10,60.0,0.05,%.4f", rms > 0.0 ? hertz : 0.0,
                      rms > 0.0 ? 20.0 * std::log10(rms) : -120.0, rms);
        payload = text;
      } else refuse = true;
    }
    if (!refuse && answer) state.lastSet[mn] = arguments;
    WriteLoads(firmware);
  }
  if (!answer) return true;
  if (refuse) firmware.Refuse(mn);
  else firmware.Answer(mn, payload);
  return true;
}

}  // namespace testkit
