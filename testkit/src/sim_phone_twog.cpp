// The GSM/EDGE radio of the simulated phone (testkit/sim_phone_twog.h).
#include "testkit/sim_phone_twog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim_phone_fields.h"
#include "testkit/sim_phone_firmware.h"

namespace testkit {

namespace {

constexpr double kPi = 3.14159265358979323846;

using phonefields::Ints;
using phonefields::Join;
using phonefields::Number;
using phonefields::Split;

// The drive word of a ramped burst at the ramp's full scale per unit of its
// AM gain's linear value.
constexpr double kDrivePerAmGain = 4.0;

// An AM gain code's linear value: 3 bits of exponent, 5 of mantissa.
double AmGainLinear(int code) {
  code = std::clamp(code, 0, 255);
  return std::ldexp(1.0 + (code & 31) / 32.0, (code >> 5) & 7);
}

// The PA's phase turn (AM/PM) at an output: paPhaseDeg x the output's share
// of saturation.
double AmPmDeg(const SimPhoneHardware& hw, int b, double outDbm) {
  return hw.paPhaseDeg[b] * std::pow(10.0, (outDbm - hw.paSaturationDbm[b]) / 10.0);
}

double Ripple(const SimPhoneHardware& hw, int channel) {
  return hw.channelRippleDb * std::sin(2.0 * kPi * (channel % 64) / 64.0);
}

// The modulator: the design's VCO gain per band, at which the factory FM gain
// code deviates the carrier right; each code above it adds 1/27 of the
// deviation. The GMSK phase error grows by kPhaseDegPerDeviation per unit of
// the deviation's error, above the transmitter's own kPhaseErrorDeg.
constexpr double kVcoDesignMHzPerV[4] = {28.0, 52.0, 50.0, 27.0};
constexpr int kFactoryFmGain = 4;
constexpr double kFmGainStep = 1.0 / 27.0;
constexpr double kPhaseErrorDeg = 1.5;
constexpr double kPhaseDegPerDeviation = 5.0;

// The VCO gain (MHz/V) at an uplink carrier: it rises over the band by
// vcoGainSlope from its value at the band's middle.
double VcoGainAt(const SimPhoneHardware& hw, int b, double carrierMHz) {
  static constexpr double kLow[4] = {880.0, 1850.0, 1710.0, 824.0}, kHigh[4] = {915.0, 1910.0, 1785.0, 849.0};
  const double place = (carrierMHz - kLow[b]) / (kHigh[b] - kLow[b]);
  return hw.vcoGainMHzPerV[b] * (1 + hw.vcoGainSlope * (place - 0.5));
}

}  // namespace

double SimPhoneTwoG::UplinkMHz(int band, int channel) {
  switch (band) {
    case 0: return channel >= 975 ? 890.0 + 0.2 * (channel - 1024) : 890.0 + 0.2 * channel;
    case 1: return 1850.2 + 0.2 * (channel - 512);
    case 2: return 1710.2 + 0.2 * (channel - 512);
    case 3: return 824.2 + 0.2 * (channel - 128);
    default: return 0.0;
  }
}

double SimPhoneTwoG::DownlinkMHz(int band, int channel) {
  static constexpr double kDuplex[] = {45.0, 80.0, 95.0, 45.0};
  return band >= 0 && band <= 3 ? UplinkMHz(band, channel) + kDuplex[band] : 0.0;
}

struct SimPhoneTwoG::Part : SimPhonePart {
  using Mode = SimPositionState::Radio2G::Mode;

  explicit Part(SimPhone& phone) : phone(phone) {}

  bool OnCommand(SimPhoneFirmware& firmware, const std::string& line) override;
  void OnTick(SimPhoneFirmware& firmware) override;
  void OnPowerLoss(SimPhoneFirmware& firmware) override;

  // With mutex held.
  void StartFromFlash(SimPhoneFirmware& firmware);
  std::vector<int> PowerZones() const;
  double PaOutput(const SimPhoneHardware& hw, int b, double drive, int vga, int channel) const;
  std::vector<int> PowerTable(SimPhoneFlash& flash, int b) const;
  int AgcOf(double level) const { return level < -80.0 ? 3 : level < -50.0 ? 2 : 1; }
  std::string LocalOrFlash(SimPhoneFlash& flash, const std::string& key) const;
  void Publish(SimPhoneFirmware& firmware);
  void RampedBurstCurve(const SimPhoneHardware& hw, int onChannel, std::vector<double>& dbm,
                        std::vector<double>& degrees) const;

  SimPhone& phone;
  mutable std::mutex mutex;
  int band = 0, modulation = 0;
  Mode mode = Mode::Off;
  int channel = 1, drive = 0, vga = 0, amOffset = 0, rxChannel = 0;
  bool receiving = false;  // SWRX until the radio is reset
  int burstAmGain = -1;  // the AM gain code of a ramped burst (STTX=2); -1: none
  std::vector<double> ramp = {0, 0, 0};
  int amScale = 0;
  bool lutMaster = true, amamOn = true, ampmOn = true;
  int pllBandwidth = 0;
  std::map<int, int> registers;
  // The fast call.
  int program = 0, systemType = 0, bcch = 0, tch = 0, timeslot = 0, loopback = 0, level = 5;
  bool connected = false;
  int callReads = 0;  // reads of the call data since the connect: data from the third on
  int rxLevel = 0;    // the RXLEV the phone reports of the downlink (0..63)
  // Local tables, by key ("LPTX.<band>", "LPLT.0", "LRSI.<band>.<agc>", ...).
  std::map<std::string, std::string> local;
  // The hardware's temperature seen last.
  double temperature = 25.0;
};

SimPhoneTwoG::SimPhoneTwoG(SimPhone& phone) : phone_(phone), part_(std::make_shared<Part>(phone)) {
  phone.Firmware().Add(part_);
}

SimPhoneTwoG::~SimPhoneTwoG() { phone_.Firmware().Remove(part_.get()); }

int SimPhoneTwoG::XoCoarse() const { return phone_.Firmware().Crystal().Coarse(); }

int SimPhoneTwoG::XoFine() const { return phone_.Firmware().Crystal().Fine(); }

double SimPhoneTwoG::XoErrorPpm() const {
  const SimPhoneHardware hw = phone_.Firmware().Hardware();
  const auto position = phone_.Firmware().Position();
  const double temperature = position ? position->Temperature() : 25.0;
  return phone_.Firmware().Crystal().ErrorPpm(hw, temperature);
}

double SimPhoneTwoG::PaOutputDbm(int band, double drive, int vga, int channel) const {
  const SimPhoneHardware hw = phone_.Firmware().Hardware();
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->PaOutput(hw, band, drive, vga, channel);
}

int SimPhoneTwoG::PowerTableWord(int band, int level) const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  const std::vector<int> table = part_->PowerTable(phone_.Firmware().Flash(), band);
  return level >= 0 && level < static_cast<int>(table.size()) ? table[static_cast<size_t>(level)] : 0;
}

// --- Physics ------------------------------------------------------------------------------

double SimPhoneTwoG::Part::PaOutput(const SimPhoneHardware& hw, int b, double word, int vgaSteps,
                                    int onChannel) const {
  b = std::clamp(b, 0, 3);
  if (word <= 0) return -100.0;
  const double linear = hw.paGainDb[b] + 20.0 * std::log10(word / 256.0) + vgaSteps * hw.vgaStepDb +
                        Ripple(hw, onChannel);
  return linear - 10.0 * std::log10(1.0 + std::pow(10.0, (linear - hw.paSaturationDbm[b]) / 10.0));
}

std::string SimPhoneTwoG::Part::LocalOrFlash(SimPhoneFlash& flash, const std::string& key) const {
  auto found = local.find(key);
  if (found != local.end()) return found->second;
  return flash.GetOr(key, "");
}

std::vector<int> SimPhoneTwoG::Part::PowerTable(SimPhoneFlash& flash, int b) const {
  std::vector<int> table = Ints(LocalOrFlash(flash, "LPTX." + std::to_string(b)));
  if (table.size() >= 32) return table;
  // The factory table: about 2 dB a level from the top; the levels the power
  // calibration stored AM gains for send those at the ramp's full scale.
  table.assign(32, 0);
  for (int l = 0; l < 32; ++l) table[static_cast<size_t>(l)] = std::max(8, static_cast<int>(600 * std::pow(10.0, -l / 10.0)));
  const std::vector<int> gains = Ints(flash.GetOr("LPTX.AMGAIN." + std::to_string(b), ""));
  for (size_t l = 0; l < gains.size() && l < table.size(); ++l)
    if (gains[l] > 0 && gains[l] <= 255) table[l] = static_cast<int>(std::lround(AmGainLinear(gains[l]) * kDrivePerAmGain));
  return table;
}

void SimPhoneTwoG::Part::StartFromFlash(SimPhoneFirmware& firmware) {
  SimPhoneFlash& flash = firmware.Flash();
  firmware.Crystal().StartFromFlash(flash);
  // The factory tables, made once for each phone (a phone put in the jig
  // gets them on its first tick). The VGA gain of every power level is
  // step 0: the AM gains alone set the levels.
  if (!flash.Get("LAGS")) {
    const SimPhoneHardware hw = firmware.Hardware();
    std::vector<int> scale(256), inverse(256), vgaTable(32, 0);
    for (int i = 0; i < 256; ++i) {
      scale[static_cast<size_t>(i)] = static_cast<int>(std::lround(4 * i * (1.0 + 0.001 * hw.paGainDb[0])));
      inverse[static_cast<size_t>(i)] = 1023 - scale[static_cast<size_t>(i)] / 2;
    }
    flash.Set("LAGS", Join(scale));
    flash.Set("LAGI", Join(inverse));
    flash.Set("LVGA", Join(vgaTable));
  }
}

// The power zone of each power level 0..31 on the band and modulation in
// force: the band's calibrated levels (GSM850/GSM900 5..19 GMSK, 8..19 8PSK;
// DCS/PCS 0..15 and 2..15) split evenly into zones 1 (the highest powers) to
// 5; the levels outside them zone 0.
std::vector<int> SimPhoneTwoG::Part::PowerZones() const {
  const bool low = band == 0 || band == 3;
  const int first = low ? (modulation == 1 ? 8 : 5) : (modulation == 1 ? 2 : 0);
  const int last = low ? 19 : 15;
  std::vector<int> zones(32, 0);
  for (int i = first; i <= last; ++i) zones[static_cast<size_t>(i)] = 1 + (i - first) * 5 / (last - first + 1);
  return zones;
}

// The ramped burst through the band's PA: the modulator's amplitude u (0..1
// of the ramp's full scale) drives the word u x linear(AM gain) x
// kDrivePerAmGain at the burst's VGA gain; the PA compresses it (AM/AM) and
// turns its phase (AM/PM).
void SimPhoneTwoG::Part::RampedBurstCurve(const SimPhoneHardware& hw, int onChannel, std::vector<double>& dbm,
                                          std::vector<double>& degrees) const {
  const int b = std::clamp(band, 0, 3);
  const int points = SimPositionState::Radio2G::kBurstCurvePoints;
  const double fullWord = AmGainLinear(burstAmGain) * kDrivePerAmGain;
  for (int i = 0; i < points; ++i) {
    const double out = PaOutput(hw, b, fullWord * i / (points - 1), vga, onChannel);
    dbm.push_back(out);
    degrees.push_back(AmPmDeg(hw, b, out));
  }
}

void SimPhoneTwoG::Part::Publish(SimPhoneFirmware& firmware) {
  const std::shared_ptr<SimPosition> position = firmware.Position();
  if (!position) return;
  const SimPhoneHardware hw = firmware.Hardware();
  SimPhoneFlash& flash = firmware.Flash();
  const SimPositionState snapshot = position->Snapshot();
  temperature = snapshot.temperatureC;
  const bool calling = connected && mode == Mode::FastCall;
  const int uplink = calling ? tch : channel;
  const double mhz = SimPhoneTwoG::UplinkMHz(band, uplink);
  double power = -100.0;
  if (mode == Mode::Switched || mode == Mode::StaticBurst) power = PaOutput(hw, band, drive, vga, uplink);
  if (calling) {
    const std::vector<int> table = PowerTable(flash, band);
    power = PaOutput(hw, band, table[static_cast<size_t>(std::clamp(level, 0, 31))], 0, uplink);
  }
  // 8PSK quality: the AM/AM table in force against the PA's own compression
  // at 33 drive points.
  double evm = 0.0;
  if (modulation == 1) {
    evm = 9.0;
    const std::vector<int> amam = Ints(LocalOrFlash(flash, "LPLT.0"));
    if (lutMaster && amamOn && amam.size() >= 33) {
      double mismatch = 0.0;
      for (int i = 0; i < 33; ++i) {
        const double word = 32.0 * (i + 1);
        const double linear = hw.paGainDb[band] + 20.0 * std::log10(word / 256.0);
        const double compression = (linear - PaOutput(hw, band, word, 0, 0)) * 100.0;
        mismatch += std::fabs(amam[static_cast<size_t>(i)] - compression) / 100.0;
      }
      evm = 2.0 + 7.0 * std::min(1.0, mismatch / 33.0 / 3.0);
    }
  }
  // GMSK phase error: the deviation from the VCO gain at the carrier and
  // the FM gain in force (the stored one, else the factory one).
  const int b = std::clamp(band, 0, 3);
  const std::string fmText = flash.GetOr("LVCO.7." + std::to_string(b), "");
  const int fmGain = fmText.empty() ? kFactoryFmGain : std::atoi(fmText.c_str());
  const double deviation = VcoGainAt(hw, b, mhz) / kVcoDesignMHzPerV[b] * (1.0 + kFmGainStep * (fmGain - kFactoryFmGain));
  const double phaseError = kPhaseErrorDeg + kPhaseDegPerDeviation * std::fabs(deviation - 1.0);
  // The receiver.
  const double atPhone = snapshot.radio2g.downlinkOn
                             ? snapshot.radio2g.downlinkLevelDbm - CableLossAt(snapshot.cableLossDb, snapshot.radio2g.downlinkMHz)
                             : -130.0;
  const double raw = atPhone + hw.rxGainErrorDb[std::clamp(band, 0, 3)] + Ripple(hw, calling ? tch : rxChannel);
  const std::string offsetKey = "LRSI." + std::to_string(band) + "." + std::to_string(AgcOf(raw));
  const std::string offsetText = LocalOrFlash(flash, offsetKey);
  const double offset = offsetText.empty() ? 0.0 : std::strtol(offsetText.c_str(), nullptr, 10);
  const double ber = atPhone < -125.0 ? 50.0 : std::min(50.0, 2.0 * std::pow(10.0, (hw.sensitivityDbm - atPhone) / 3.0));

  std::vector<std::pair<double, double>> amam, ampm;
  for (int i = 1; i <= 8; ++i) {
    const double word = drive * i / 8.0;
    const double out = PaOutput(hw, band, word, vga, uplink);
    amam.emplace_back(20.0 * std::log10(i / 8.0), out);
    ampm.emplace_back(20.0 * std::log10(i / 8.0), AmPmDeg(hw, std::clamp(band, 0, 3), out));
  }
  std::vector<double> burstDbm, burstDeg;
  if (mode == Mode::StaticBurst && burstAmGain >= 0) RampedBurstCurve(hw, uplink, burstDbm, burstDeg);
  position->Update([&](SimPositionState& s) {
    SimPositionState::Radio2G& r = s.radio2g;
    r.mode = calling ? Mode::FastCall : (mode == Mode::FastCall ? Mode::Off : mode);
    r.band = band;
    r.modulation = modulation;
    r.channel = uplink;
    r.uplinkMHz = mhz;
    r.frequencyErrorHz = mhz * firmware.Crystal().ErrorPpm(hw, s.temperatureC);
    r.outputPowerDbm = r.mode == Mode::Off ? -100.0 : power;
    r.phaseErrorDeg = r.mode == Mode::Off ? 0.0 : phaseError;
    r.evmPercent = r.mode == Mode::Off ? 0.0 : evm;
    r.ramp = ramp;
    r.amam = amam;
    r.ampm = ampm;
    r.burstOutputDbm = burstDbm;
    r.burstPhaseDeg = burstDeg;
    r.powerLevel = calling ? level : -1;
    r.rssiReportDbm = std::round(raw + offset);
    rxLevel = static_cast<int>(std::clamp(std::round(raw + offset) + 110.0, 0.0, 63.0));
    r.bitErrorPercent = calling && loopback ? ber : 0.0;
    r.loopedBack = calling && loopback != 0;
    r.sensitivityDbm = hw.sensitivityDbm;
  });
  // Bursts of one slot a frame while it sends; the receiver's draw while it
  // only receives.
  const bool transmitting = mode == Mode::Switched || mode == Mode::StaticBurst || calling;
  const double burst = transmitting ? hw.transmitAmps * std::max(0.15, std::pow(10.0, (power - 33.0) / 10.0)) : 0.0;
  position->Update([&](SimPositionState& s) { s.radio2g.burstAmps = burst; });
  position->SetLoad("radio2g", transmitting ? hw.paLeakAmps + burst / SimPosition::kBurstSlots
                               : receiving  ? hw.receiveAmps
                                            : 0.0);
}

void SimPhoneTwoG::Part::OnTick(SimPhoneFirmware& firmware) {
  std::lock_guard<std::mutex> guard(mutex);
  StartFromFlash(firmware);
  Publish(firmware);  // the downlink and the temperature change by themselves
}

void SimPhoneTwoG::Part::OnPowerLoss(SimPhoneFirmware& firmware) {
  std::lock_guard<std::mutex> guard(mutex);
  mode = Mode::Off;
  connected = false;
  receiving = false;
  local.clear();
  drive = vga = amOffset = 0;
  const std::shared_ptr<SimPosition> position = firmware.Position();
  if (position) {
    position->Update([](SimPositionState& s) {
      s.radio2g.mode = Mode::Off;
      s.radio2g.outputPowerDbm = -100.0;
      s.radio2g.burstAmps = 0.0;
    });
    position->SetLoad("radio2g", 0.0);
  }
}

// --- Commands ---------------------------------------------------------------------------------

bool SimPhoneTwoG::Part::OnCommand(SimPhoneFirmware& firmware, const std::string& line) {
  static const std::set<std::string> kMnemonics = {"MODE", "SWTX", "SWRX", "STTX", "RMPC", "RERA", "CERA", "EPDC",
                                                   "ETPM", "FCCM", "LVCO", "LVCT", "LVFT", "GDWR", "LRSI", "LRGC",
                                                   "LPLT", "LPRT", "LPTX", "LMPT", "LMAM", "LAMO", "LAGR", "LPPZ",
                                                   "LAGS", "LAGI", "LVGA"};
  const std::string mn = line.substr(0, 4);
  if (!kMnemonics.count(mn) || (line.size() > 4 && line[4] != '=')) return false;
  const std::vector<std::string> f = line.size() > 5 ? Split(line.substr(5)) : std::vector<std::string>{};
  if (mn == "MODE" && f.size() < 2) return false;  // the WCDMA part's one-field MODE
  const SimPhoneHardware hw = firmware.Hardware();
  SimPhoneFlash& flash = firmware.Flash();
  std::string payload;
  bool refuse = false;
  {
    std::lock_guard<std::mutex> guard(mutex);
    StartFromFlash(firmware);
    const long sub = Number(f, 0, -1);
    // The values after `from` fields, as text.
    auto valuesFrom = [&](size_t from) {
      std::vector<int> values;
      for (size_t i = from; i < f.size(); ++i) values.push_back(static_cast<int>(Number(f, i)));
      return values;
    };
    // A table's local copy: =0 clears, =4 loads, =1 writes to flash (values after
    // `valueFrom` fields when given).
    auto table = [&](const std::string& key, size_t valueFrom) {
      if (sub == 0) {
        for (auto it = local.begin(); it != local.end();) it = it->first.rfind(key, 0) == 0 ? local.erase(it) : std::next(it);
      } else if (sub == 4) {
        local[key] = Join(valuesFrom(valueFrom));
      } else if (sub == 1) {
        if (f.size() > valueFrom) flash.Set(key, Join(valuesFrom(valueFrom)));
        else if (local.count(key)) flash.Set(key, local[key]);
      } else if (sub == 9) {
        // completed as loaded
      } else {
        refuse = true;
      }
    };
    if (firmware.Crystal().OnCommand(mn, f, flash, payload, refuse)) {
      // the crystal's trims
    } else if (mn == "MODE") {
      band = static_cast<int>(std::clamp<long>(Number(f, 0), 0, 3));
      modulation = Number(f, 1) == 1 ? 1 : 0;
    } else if (mn == "SWTX") {
      if (sub == 0) {
        mode = Mode::Switched;
        channel = static_cast<int>(Number(f, 1));
        if (f.size() >= 5) {
          drive = static_cast<int>(Number(f, 2));
          vga = static_cast<int>(Number(f, 3));
          amOffset = static_cast<int>(Number(f, 4));
        } else {
          drive = PowerTable(flash, band)[5];
          vga = amOffset = 0;
        }
      } else if (sub == 1 && f.size() >= 3) {
        // At a power level: the drive of its entry in the table in force.
        mode = Mode::Switched;
        channel = static_cast<int>(Number(f, 1));
        const std::vector<int> table = PowerTable(flash, band);
        const size_t level = static_cast<size_t>(std::clamp<long>(Number(f, 2), 0, static_cast<long>(table.size()) - 1));
        drive = table.empty() ? 0 : table[level];
        vga = amOffset = 0;
      } else {
        mode = Mode::Off;
      }
    } else if (mn == "SWRX") {
      rxChannel = static_cast<int>(Number(f, 0));
      receiving = true;
    } else if (mn == "STTX") {
      mode = Mode::StaticBurst;
      channel = static_cast<int>(Number(f, 1));
      vga = static_cast<int>(Number(f, 3));
      amOffset = static_cast<int>(Number(f, 4));
      // STTX=2 ramps its burst at an AM gain code; the others send a drive word.
      burstAmGain = sub == 2 ? static_cast<int>(std::clamp<long>(Number(f, 2), 0, 255)) : -1;
      drive = sub == 2 ? static_cast<int>(std::lround(AmGainLinear(burstAmGain) * kDrivePerAmGain))
                       : static_cast<int>(Number(f, 2));
    } else if (mn == "RMPC") {
      if (sub >= 0 && sub <= 2) ramp[static_cast<size_t>(sub)] = static_cast<double>(Number(f, 1));
      else refuse = true;
    } else if (mn == "RERA") {
      mode = Mode::Off;
      connected = false;
      receiving = false;
    } else if (mn == "CERA") {
      const bool set = f.size() >= 2;
      const int value = static_cast<int>(Number(f, 1));
      if (sub == 62 && set) {
        pllBandwidth = value;
      } else if (set) {
        registers[static_cast<int>(sub)] = value;
      } else {
        payload = std::to_string(registers[static_cast<int>(sub)]);
      }
    } else if (mn == "EPDC") {
      const bool off = Number(f, 1) == 1;
      if (sub == 0) lutMaster = !off;
      else if (sub == 6) amamOn = !off;
      else if (sub == 7) ampmOn = !off;
      else if (sub == 1) amScale = static_cast<int>(Number(f, 1));
      else refuse = true;
    } else if (mn == "ETPM") {
      program = static_cast<int>(sub);
      connected = false;
      if (mode == Mode::FastCall) mode = Mode::Off;
    } else if (mn == "FCCM") {
      if (f.empty()) {
        // The call's data: up, system type, broadcast and traffic channels,
        // timeslot, loopback, power level, RXLEV, bit errors in 0.1 %. A call
        // shows as up from the third read after its connect.
        const bool up = connected && ++callReads >= 3;
        const SimPositionState::Radio2G r = firmware.Position() ? firmware.Position()->Snapshot().radio2g
                                                                : SimPositionState::Radio2G{};
        payload = Join({up ? 1 : 0, systemType, bcch, tch, timeslot, loopback, level, up ? rxLevel : 0,
                        up ? static_cast<int>(std::lround(r.bitErrorPercent * 10.0)) : 0});
      } else if (sub == 0) {
        connected = false;
        callReads = 0;
        mode = Mode::Off;
      } else if (sub == 1) {
        // Only a signalling cell on the phone's band and broadcast channel
        // takes the call.
        const SimPositionState::Radio2G r = firmware.Position() ? firmware.Position()->Snapshot().radio2g
                                                                : SimPositionState::Radio2G{};
        if (r.cellActive && std::fabs(r.broadcastMHz - SimPhoneTwoG::DownlinkMHz(systemType, bcch)) < 0.1) {
          connected = true;
          callReads = 0;
          mode = Mode::FastCall;
          band = systemType;
        } else {
          refuse = true;
        }
      } else if (sub == 2) {
        const int value = static_cast<int>(Number(f, 2));
        switch (Number(f, 1)) {
          case 0: systemType = std::clamp(value, 0, 3); if (connected) band = systemType; break;
          case 1: bcch = value; break;
          case 2: tch = value; break;
          case 3: timeslot = value; break;
          case 4: loopback = value; break;
          case 5: level = value; break;
          default: refuse = true;
        }
      } else {
        refuse = true;
      }
    } else if (mn == "LVCO") {
      const double gain = hw.vcoGainMHzPerV[std::clamp(band, 0, 3)];
      if (sub == 6) {
        payload = Join({static_cast<int>(std::lround(gain * 10)), static_cast<int>(std::lround(1000.0 / gain)), 20 + band});
      } else if (sub == 8) {
        const int b = std::clamp(band, 0, 3);
        const int measured = static_cast<int>(std::lround(VcoGainAt(hw, b, UplinkMHz(b, static_cast<int>(Number(f, 1)))) * 10));
        payload = Join({measured, measured - static_cast<int>(Number(f, 2))});
      } else if (sub == 7 && f.size() >= 3) {
        // The FM gain code, for every band or (",1") the band in force.
        const std::string code = std::to_string(std::clamp<long>(Number(f, 2), 0, 14));
        if (f.size() >= 4 && Number(f, 3) == 1) {
          flash.Set("LVCO.7." + std::to_string(std::clamp(band, 0, 3)), code);
        } else {
          for (int each = 0; each < 4; ++each) flash.Set("LVCO.7." + std::to_string(each), code);
        }
      } else if (sub == 9) {
        flash.Set("LVCO.9", std::to_string(Number(f, 1)));
      } else {
        refuse = true;
      }
    } else if (mn == "LVCT" || mn == "LVFT") {
      refuse = true;  // not a store the crystal takes
    } else if (mn == "GDWR") {
      if (f.size() >= 3) flash.Set("GDWR." + std::to_string(Number(f, 1)), std::to_string(Number(f, 2)));
      else refuse = true;
    } else if (mn == "LRSI") {
      const std::string prefix = "LRSI." + std::to_string(band) + ".";
      if (sub == 0) {
        for (auto it = local.begin(); it != local.end();) it = it->first.rfind("LRSI.", 0) == 0 ? local.erase(it) : std::next(it);
      } else if (sub == 1) {
        for (const auto& [key, value] : local)
          if (key.rfind("LRSI.", 0) == 0) flash.Set(key, value);
      } else if (sub == 5 && f.size() >= 3) {
        const std::shared_ptr<SimPosition> position = firmware.Position();
        const SimPositionState s = position ? position->Snapshot() : SimPositionState{};
        const double atPhone = s.radio2g.downlinkOn
                                   ? s.radio2g.downlinkLevelDbm - CableLossAt(s.cableLossDb, s.radio2g.downlinkMHz)
                                   : -130.0;
        const long raw = std::lround(atPhone + hw.rxGainErrorDb[std::clamp(band, 0, 3)] + Ripple(hw, rxChannel));
        const long offset = Number(f, 2) - raw;
        local[prefix + std::to_string(Number(f, 1))] = std::to_string(offset);
        payload = std::to_string(offset) + "," + std::to_string(raw);
      } else {
        refuse = true;
      }
    } else if (mn == "LRGC") {
      if (sub == 3) local["LRGC"] = flash.GetOr("LRGC", "0");
      else if (sub == 4) local["LRGC"] = std::to_string(Number(f, 2));
      else if (sub == 1) flash.Set("LRGC", local.count("LRGC") ? local["LRGC"] : "0");
      else refuse = true;
    } else if (mn == "LPLT") {
      // 4,<table>,<b>,<a>,33 values (local) or 4,<table>,<a>,165 values (GDFS);
      // 1,<table>,<a> writes the local one.
      const std::string key = "LPLT." + std::to_string(Number(f, 1));
      if (sub == 4) {
        const size_t values = f.size() >= 4 ? f.size() - 4 : 0;
        if (values == 33) local[key] = Join(valuesFrom(4));
        else flash.Set(key + ".GDFS", Join(valuesFrom(3)));
      } else if (sub == 1) {
        if (local.count(key)) flash.Set(key, local[key]);
      } else if (sub == 0) {
        local.erase("LPLT.0");
        local.erase("LPLT.1");
      } else {
        refuse = true;
      }
    } else if (mn == "LPTX") {
      // 4,<a>,<b>,32 words: the band's local table; 1,<a>: write it; 1,<a>,0,32: AM gains.
      const std::string key = "LPTX." + std::to_string(band);
      if (sub == 4) local[key] = Join(valuesFrom(3));
      else if (sub == 1 && f.size() > 3) flash.Set("LPTX.AMGAIN." + std::to_string(band), Join(valuesFrom(3)));
      else if (sub == 1) { if (local.count(key)) flash.Set(key, local[key]); }
      else if (sub == 0) local.erase(key);
      else if (sub != 9) refuse = true;
    } else if (mn == "LPRT" || mn == "LMPT" || mn == "LMAM" || mn == "LAGR") {
      table(mn, mn == "LMPT" && sub == 1 ? 3 : (mn == "LPRT" || mn == "LAGR" ? 2 : 3));
    } else if (mn == "LAMO") {
      if (sub == 10) {
        std::vector<int> offsets;
        for (size_t i = 2; i < f.size(); ++i)
          offsets.push_back(static_cast<int>(
              std::lround(hw.amOffsetBaseMv + Number(f, i) * hw.amOffsetMvPerCode + hw.amOffsetAdcMv)));
        payload = Join(offsets);
      } else {
        table("LAMO", 3);
      }
    } else if (mn == "LPPZ") {
      if (sub == 3) payload = Join(PowerZones());
      else refuse = true;
    } else if (mn == "LAGS" || mn == "LAGI" || mn == "LVGA") {
      if (sub == 3) payload = flash.GetOr(mn, "");
      else refuse = true;
    }
    Publish(firmware);
  }
  if (refuse) firmware.Refuse(mn);
  else firmware.Answer(mn, payload);
  return true;
}

}  // namespace testkit
