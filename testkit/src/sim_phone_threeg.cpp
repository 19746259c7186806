// The WCDMA radio of the simulated phone (testkit/sim_phone_threeg.h).
#include "testkit/sim_phone_threeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
constexpr int kTxPositions = 87;
constexpr int kTxColumns = 10;
constexpr double kRxHalfBandwidthMHz = 2.5;
constexpr int kAdcMaximum = 1023;
constexpr int kApcMaximum = 1023;
constexpr int kNominalFsr = 512;  // the detector's full-scale range at power-up
// The factory TX table (columns by type: 0 ADC target, 1 APC, 2 GPCtr, 3 DPC,
// 4 CLDPC, 5 DPCph, 6 Gexp, 7 PaBias, 8 DCDC, 9 Expansion in 1/32): one dB a
// position, the top position (PIA parameter 7) at kTopPowerDbm. From
// kApcFloor up the APC word sets the power with the DPC at unity; below it
// the APC stays and the DPC falls by 1 dB a position. The PA bias steps down
// at the two switch points.
constexpr int kTxTop = 80;
constexpr int kApcFloor = 66;
constexpr int kSwitchPoint2 = kApcFloor - 10;
constexpr double kTopPowerDbm = 24.0;
constexpr int kDpcUnity = 16384;
constexpr int kExpansionOne = 32;
constexpr int kSlopeValues = 42;  // breakpoints, then as many slopes
enum TxColumn { kAdcColumn = 0, kApcColumn = 1, kDpcColumn = 3, kClosedLoopColumn = 4, kBiasColumn = 7, kDcdcColumn = 8,
                kExpansionColumn = 9 };
// With its AGC held (AGCP=0,0,0) the receiver reads on the Ak table's scale
// (tenths of a dBm) this much below the calibrated reading: its AGC
// compensation range.
constexpr int kHeldAgcTenths = 16;
// The power control run (PIAR=1,<a>,<b>): all up drives the PA with its APC
// at full scale, all down holds the table's lowest position, <0>,<1> the
// open-loop target (PIAR=5).
constexpr int kFullScaleApc = 255;
constexpr double kReceiveAmps = 0.12;  // the receiver's draw (WRXC) above idle

using phonefields::Ints;
using phonefields::Join;
using phonefields::Number;
using phonefields::Split;

int Index(int band) { return std::clamp(band, 1, 8) - 1; }

// The TX ripple over the channels.
double Ripple(const SimPhoneHardware& hw, int channel) {
  return hw.channelRippleDb * std::sin(2.0 * kPi * (channel % 50) / 50.0);
}

constexpr int kRates[] = {600,   1200,  2400,   4800,   9600,   14400,  19200,  28800,
                          38400, 57600, 115200, 230400, 460800, 921600, 1843200};

}  // namespace

struct SimPhoneThreeG::Part : SimPhonePart {
  using Mode = SimPositionState::Radio3G::Mode;

  explicit Part(SimPhone& phone) : phone(phone) {}

  bool OnByte(SimPhoneFirmware& firmware, char byte) override;
  bool OnCommand(SimPhoneFirmware& firmware, const std::string& line) override;
  void OnTick(SimPhoneFirmware& firmware) override;
  void OnPowerLoss(SimPhoneFirmware& firmware) override;

  // With mutex held.
  void StartFromFlash(SimPhoneFlash& flash);
  void Load(SimPhoneFlash& flash, const std::string& key);
  void Store(SimPhoneFlash& flash, const std::string& key);
  double Output(const SimPhoneHardware& hw, double temperature, int b, int apcWord, int dpcWord, int biasWord,
                int dcdcWord, int onChannel) const;
  double Saturation(const SimPhoneHardware& hw, int b, int biasWord, int dcdcWord) const;
  double Compression(const SimPhoneHardware& hw, int b, int biasWord, int dcdcWord, double linear) const;
  double Power(const SimPhoneHardware& hw, double temperature) const;
  double RunPower(const SimPhoneHardware& hw, double temperature) const;  // Power without a calibration's miss
  // The power detector: monotone in the power, its gain set by the full-scale
  // range (SCSW=7,<range>; the nominal range gives the hardware's own gain),
  // clipped to the ADC's codes.
  int Detector(const SimPhoneHardware& hw, double dbm) const {
    if (hw.wDetectorStuckAdc >= 0) return hw.wDetectorStuckAdc;
    const double reading = (hw.wDetectorOffset + hw.wDetectorPerDb * dbm) * kNominalFsr / adcFsr;
    return static_cast<int>(std::lround(std::clamp(reading, 0.0, static_cast<double>(kAdcMaximum))));
  }
  std::vector<int>& Table(int t) {
    std::vector<int>& table = working["TT." + std::to_string(t)];
    if (table.size() < static_cast<size_t>(kTxPositions)) table.resize(kTxPositions, 0);
    return table;
  }
  // The downlink at the connector: nothing while the tester's output is off
  // or, in band I, when it lies outside the 5 MHz channel the receiver is on.
  double AtConnector(const SimPositionState& s) const {
    if (!s.radio3g.downlinkOn) return -130.0;
    if (band == 1 && std::fabs(s.radio3g.downlinkMHz - rxChannel / 5.0) > kRxHalfBandwidthMHz) return -130.0;
    return s.radio3g.downlinkLevelDbm - CableLossAt(s.cableLossDb, s.radio3g.downlinkMHz);
  }
  double Received(const SimPhoneHardware& hw, const SimPositionState& s, bool diversity) const {
    const double level = AtConnector(s) + hw.wRxGainErrorDb[Index(band)] + (diversity ? hw.wDiversityErrorDb : 0.0) +
                         0.2 * std::sin(2.0 * kPi * (rxChannel % 50) / 50.0);
    // The noise floor adds to what is received.
    return 10.0 * std::log10(std::pow(10.0, level / 10.0) + std::pow(10.0, hw.wNoiseFloorDbm / 10.0));
  }
  void Publish(SimPhoneFirmware& firmware);
  void FactoryTables();
  void RunPattern(const SimPhoneHardware& hw, double temperature);

  SimPhone& phone;
  mutable std::mutex mutex;
  bool started = false;
  int band = 1;
  Mode mode = Mode::Off;
  int channel = 10700, signal = -1, rxChannel = 10700, path = 0;
  int apc = 0, dpc = 0, bias = 255, dcdc = 255;
  bool fixedPower = false;
  double fixedDbm = 0.0;
  int tpcOffsetDb = 0;
  size_t tpcSeen = 0;
  enum class Run { None, Maximum, Minimum, OpenLoop };
  Run run = Run::None;
  double openLoopDbm = 0.0;  // PIAR=5, dBm
  bool receiving = false;    // WRXC: the receiver is on
  // PIAR's verification runs: the power control run and the open-loop
  // target; false for the sub-commands the rest of PIAR serves.
  bool PowerControlRun(long sub, const std::vector<std::string>& f);
  int adcFsr = kNominalFsr;
  bool agcHeld = false;
  // The Ak readings RTCA collected since RTCL, in tenths of a dBm.
  std::vector<int> collected;
  std::vector<int> pointers;
  std::vector<double> slots;
  std::vector<int> slotReadings;  // the power sense of each slot of the last pattern
  int patternApc = 0, patternDpc = 0;
  bool referenceChannel = false;
  int rate = 0;  // 0: any
  std::map<int, int> registers;
  std::map<std::string, std::vector<int>> config;  // TX3E, TX3C, ... and PIAC, AGCE, AGCP by key
  // The working set: "TT.<t>" TX table columns, "APCS", "RSSI", "AK", "RSFC", "TXAO.<k>".
  std::map<std::string, std::vector<int>> working;
};

SimPhoneThreeG::SimPhoneThreeG(SimPhone& phone) : phone_(phone), part_(std::make_shared<Part>(phone)) {
  phone.Firmware().Add(part_);
}

SimPhoneThreeG::~SimPhoneThreeG() { phone_.Firmware().Remove(part_.get()); }

double SimPhoneThreeG::OutputDbm(int band, int apc, int dpc, int bias, int dcdc, int channel) const {
  const SimPhoneHardware hw = phone_.Firmware().Hardware();
  const auto position = phone_.Firmware().Position();
  const double temperature = position ? position->Temperature() : 25.0;
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->Output(hw, temperature, band, apc, dpc, bias, dcdc, channel);
}

std::vector<int> SimPhoneThreeG::TxTable(int table) const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->Table(table);
}

int SimPhoneThreeG::LineRate() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->rate;
}

// --- Physics ------------------------------------------------------------------------------

double SimPhoneThreeG::Part::Saturation(const SimPhoneHardware& hw, int b, int biasWord, int dcdcWord) const {
  // Low PA bias and DC/DC words lower the saturation point.
  return hw.wPaSaturationDbm[Index(b)] - 6.0 * (1.0 - std::clamp(biasWord, 0, 255) / 255.0) -
         4.0 * (1.0 - std::clamp(dcdcWord, 0, 255) / 255.0);
}

double SimPhoneThreeG::Part::Compression(const SimPhoneHardware& hw, int b, int biasWord, int dcdcWord,
                                         double linear) const {
  const double saturation = Saturation(hw, b, biasWord, dcdcWord);
  return linear - 10.0 * std::log10(1.0 + std::pow(10.0, (linear - saturation) / 10.0));
}

double SimPhoneThreeG::Part::Output(const SimPhoneHardware& hw, double temperature, int b, int apcWord, int dpcWord,
                                    int biasWord, int dcdcWord, int onChannel) const {
  if (apcWord <= 0) return -100.0;
  // The digital gain: 20 log10(DPC / unity); a DPC word of 0 leaves the
  // digital stage out.
  const double digital = dpcWord > 0 ? 20.0 * std::log10(static_cast<double>(dpcWord) / kDpcUnity) : 0.0;
  double linear = hw.wTxBaseDbm[Index(b)] + apcWord * hw.wApcDbPerStep + digital +
                  Ripple(hw, onChannel) +
                  (temperature - 25.0) * hw.wDriftDbPerC;
  if (apcWord >= hw.wPaSwitchApc) linear += hw.wPaHighGainDb;
  return Compression(hw, b, biasWord, dcdcWord, linear);
}

double SimPhoneThreeG::Part::Power(const SimPhoneHardware& hw, double temperature) const {
  return RunPower(hw, temperature) + hw.wUncalibratedDb;
}

double SimPhoneThreeG::Part::RunPower(const SimPhoneHardware& hw, double temperature) const {
  switch (run) {
    case Run::Maximum: return Output(hw, temperature, band, kFullScaleApc, 0, bias, dcdc, channel);
    case Run::Minimum: return Output(hw, temperature, band, working.count("TT.0") ? working.at("TT.0")[0] : 20,
                                     working.count("TT.1") ? working.at("TT.1")[0] : 0, bias, dcdc, channel);
    case Run::OpenLoop:
      return Compression(hw, band, bias, dcdc,
                         openLoopDbm + Ripple(hw, channel));
    case Run::None: break;
  }
  if (fixedPower) return Compression(hw, band, bias, dcdc, fixedDbm + tpcOffsetDb);
  return Output(hw, temperature, band, apc, dpc, bias, dcdc, channel) + tpcOffsetDb;
}

void SimPhoneThreeG::Part::Load(SimPhoneFlash& flash, const std::string& key) {
  if (const auto stored = flash.Get("W." + key)) working[key] = Ints(*stored);
}

void SimPhoneThreeG::Part::Store(SimPhoneFlash& flash, const std::string& key) {
  auto found = working.find(key);
  if (found != working.end()) flash.Set("W." + key, Join(found->second));
}

void SimPhoneThreeG::Part::StartFromFlash(SimPhoneFlash& flash) {
  if (started) return;
  started = true;
  working.clear();
  FactoryTables();
  for (int t = 0; t < kTxColumns; ++t) Load(flash, "TT." + std::to_string(t));
  for (const char* key : {"APCS", "RSSI", "AK", "RSFC", "TXAO.0", "TXAO.1", "TXAO.4", "TXAO.5", "TXAO.6", "PIAS",
                          "PIAP.7", "PIAP.8", "PIAP.11"})
    Load(flash, key);
}

void SimPhoneThreeG::Part::FactoryTables() {
  // From the nominal hardware, not this phone's own: what calibration mends.
  SimPhoneHardware nominal;
  nominal.channelRippleDb = 0.0;
  auto apcFor = [&](double dbm) {
    auto miss = [&](int apc) { return std::fabs(Output(nominal, 25.0, 1, apc, kDpcUnity, 255, 255, 0) - dbm); };
    int best = 0;
    double bestMiss = miss(best);
    for (int apc = 1; apc <= kApcMaximum; ++apc) {
      const double m = miss(apc);
      if (m < bestMiss) {
        best = apc;
        bestMiss = m;
      }
    }
    return best;
  };
  const int floorApc = apcFor(kTopPowerDbm - (kTxTop - kApcFloor));
  for (int p = 0; p < kTxPositions; ++p) {
    const size_t i = static_cast<size_t>(p);
    const double dbm = kTopPowerDbm - (kTxTop - p);
    const bool apcControl = p >= kApcFloor;
    Table(kApcColumn)[i] = apcControl ? apcFor(dbm) : floorApc;
    Table(kDpcColumn)[i] =
        apcControl ? kDpcUnity : static_cast<int>(std::lround(kDpcUnity * std::pow(10.0, (p - kApcFloor) / 20.0)));
    Table(kBiasColumn)[i] = p >= kApcFloor ? 255 : p >= kSwitchPoint2 ? 200 : 150;
    Table(kDcdcColumn)[i] = 255;
    Table(kExpansionColumn)[i] = kExpansionOne;
    Table(kClosedLoopColumn)[i] = p >= kApcFloor ? 1 : 0;
    const double reading = nominal.wDetectorOffset + nominal.wDetectorPerDb * dbm;
    Table(kAdcColumn)[i] = static_cast<int>(std::lround(std::clamp(reading, 0.0, static_cast<double>(kAdcMaximum))));
  }
  // The APC slope table: APC steps per dB of the nominal chain at breakpoints
  // falling evenly from the top word to 0.
  std::vector<int>& slopes = working["APCS"];
  slopes.assign(2 * kSlopeValues, 0);
  for (int j = 0; j < kSlopeValues; ++j) {
    const int apc = kApcMaximum - static_cast<int>(std::lround(j * static_cast<double>(kApcMaximum) / (kSlopeValues - 1)));
    const int from = std::clamp(apc, 2, kApcMaximum - 2);
    const double dbPerStep = (Output(nominal, 25.0, 1, from + 2, kDpcUnity, 255, 255, 0) -
                              Output(nominal, 25.0, 1, from - 2, kDpcUnity, 255, 255, 0)) / 4.0;
    slopes[static_cast<size_t>(j)] = apc;
    slopes[static_cast<size_t>(kSlopeValues + j)] =
        dbPerStep > 0.01 ? std::clamp(static_cast<int>(std::lround(1.0 / dbPerStep)), 1, 1000) : 1000;
  }
  working["PIAP.7"] = {kTxTop};
  working["PIAP.8"] = {0};
  working["PIAP.11"] = {0};
}

// PIAR=3,1: one slot a position, from the first point (PIAC=4) down the
// pointer sequence's position steps, the APC and DPC words moving by the
// table's differences; each slot's power sense is kept.
void SimPhoneThreeG::Part::RunPattern(const SimPhoneHardware& hw, double temperature) {
  slots.clear();
  slotReadings.clear();
  const std::vector<int> first = config["PIAC.4"];
  auto at = [&](size_t i) { return i < first.size() ? first[i] : 0; };
  int position = std::clamp(at(0), 0, kTxPositions - 1);
  int apcWord = at(3), dpcWord = at(4);
  auto slot = [&] {
    const size_t p = static_cast<size_t>(position);
    const double dbm = Output(hw, temperature, band, std::clamp(apcWord, 0, kApcMaximum), dpcWord, Table(kBiasColumn)[p],
                              Table(kDcdcColumn)[p], channel);
    slots.push_back(dbm);
    slotReadings.push_back(Detector(hw, dbm));
  };
  slot();
  for (int step : pointers) {
    const int next = std::clamp(position - step, 0, kTxPositions - 1);
    apcWord += Table(kApcColumn)[static_cast<size_t>(next)] - Table(kApcColumn)[static_cast<size_t>(position)];
    dpcWord += Table(kDpcColumn)[static_cast<size_t>(next)] - Table(kDpcColumn)[static_cast<size_t>(position)];
    position = next;
    slot();
  }
  patternApc = std::clamp(apcWord, 0, kApcMaximum);
  patternDpc = dpcWord;
}

void SimPhoneThreeG::Part::Publish(SimPhoneFirmware& firmware) {
  const std::shared_ptr<SimPosition> position = firmware.Position();
  if (!position) return;
  const SimPhoneHardware hw = firmware.Hardware();
  const SimPositionState s = position->Snapshot();
  // The tester's power-control commands in a reference channel.
  if (referenceChannel && s.radio3g.tpcCommands.size() > tpcSeen) {
    for (size_t i = tpcSeen; i < s.radio3g.tpcCommands.size(); ++i) tpcOffsetDb += s.radio3g.tpcCommands[i] > 0 ? 1 : -1;
    tpcSeen = s.radio3g.tpcCommands.size();
  }
  const bool transmitting = mode != Mode::Off;
  const double power = transmitting ? Power(hw, s.temperatureC) : -100.0;
  // What compression costs: the linear power's distance to the output, at
  // the saturation point the PA bias and DC/DC words leave.
  double squeeze = 0.0;
  if (transmitting) {
    const double saturation = Saturation(hw, band, bias, dcdc);
    const double linear = power + 10.0 * std::log10(1.0 + std::pow(10.0, (power - saturation) / 10.0));
    squeeze = std::max(0.0, linear - power);
  }
  const double mhz = SimPhoneThreeG::UplinkMHz(band, channel);
  const double ppm = firmware.Crystal().ErrorPpm(hw, s.temperatureC);
  position->Update([&](SimPositionState& st) {
    SimPositionState::Radio3G& r = st.radio3g;
    r.mode = mode;
    r.band = band;
    r.channel = channel;
    r.uplinkMHz = mhz;
    r.signal = signal;
    r.outputPowerDbm = power;
    r.frequencyErrorHz = transmitting ? mhz * ppm : 0.0;
    r.evmPercent = transmitting ? 2.0 + 0.8 * squeeze : 0.0;
    r.aclrDb = transmitting ? std::max(10.0, hw.wPaAclrDb - 2.5 * squeeze) : 0.0;
    r.slotPowersDbm = slots;
    r.tpcAnswers = static_cast<int>(tpcSeen);
  });
  // The receiver draws beside the transmitter: the radio is full duplex.
  position->SetLoad("radio3g",
                    (transmitting ? hw.wTransmitAmps * std::max(0.2, std::pow(10.0, (power - 24.0) / 10.0)) : 0.0) +
                        (receiving ? kReceiveAmps : 0.0));
}

void SimPhoneThreeG::Part::OnTick(SimPhoneFirmware& firmware) {
  std::lock_guard<std::mutex> guard(mutex);
  StartFromFlash(firmware.Flash());
  firmware.Crystal().StartFromFlash(firmware.Flash());
  Publish(firmware);
}

void SimPhoneThreeG::Part::OnPowerLoss(SimPhoneFirmware& firmware) {
  std::lock_guard<std::mutex> guard(mutex);
  started = false;
  mode = Mode::Off;
  referenceChannel = false;
  fixedPower = false;
  tpcOffsetDb = 0;
  run = Run::None;
  receiving = false;
  slots.clear();
  slotReadings.clear();
  agcHeld = false;
  collected.clear();
  adcFsr = kNominalFsr;
  rate = 0;
  const std::shared_ptr<SimPosition> position = firmware.Position();
  if (position) {
    position->Update([](SimPositionState& st) { st.radio3g.mode = Mode::Off; st.radio3g.outputPowerDbm = -100.0; });
    position->SetLoad("radio3g", 0.0);
  }
}

bool SimPhoneThreeG::Part::OnByte(SimPhoneFirmware& /*firmware*/, char /*byte*/) {
  std::lock_guard<std::mutex> guard(mutex);
  if (rate == 0) return false;
  // A byte at another rate than the phone's is garbage.
  return static_cast<int>(phone.Pty().Termios().ospeed) != rate;
}

// --- Commands ---------------------------------------------------------------------------------

bool SimPhoneThreeG::Part::PowerControlRun(long sub, const std::vector<std::string>& f) {
  if (sub == 5) {
    openLoopDbm = Number(f, 1) / 10.0;
    return true;
  }
  if (sub != 1) return false;
  const long a = Number(f, 1), b = Number(f, 2);
  run = a > 0 ? Run::Maximum : a < 0 ? Run::Minimum : b != 0 ? Run::OpenLoop : Run::None;
  return true;
}

bool SimPhoneThreeG::Part::OnCommand(SimPhoneFirmware& firmware, const std::string& line) {
  static const std::set<std::string> kMnemonics = {
      "MODE", "WTXC", "TX3E", "TX3C", "TX3H", "TX3T", "TX3R", "TXGA", "TXSW", "PIAS", "TXPC", "PSRE", "PIAC", "PIAR",
      "PIAP", "LPSP", "TTWR", "TTRO", "APCS", "TXAO", "TNAO", "WRXC", "AGCE", "AGCP", "RTCA", "RTIN", "RTCL", "RTRO",
      "RTWR", "RXPW", "WRME", "RXDG", "RXDC", "RSFC", "WCMP", "RMCA", "RMCC", "SCSW", "WADL", "WAUL", "AKDL", "AKUL",
      "TGDL", "TGUL", "GDWP", "GDRE", "WRST", "WRFC", "RDIV", "BAUD", "CERA", "LVCT", "GDWR"};
  const std::string mn = line.substr(0, 4);
  if (!kMnemonics.count(mn) || (line.size() > 4 && line[4] != '=')) return false;
  const std::vector<std::string> f = line.size() > 5 ? Split(line.substr(5)) : std::vector<std::string>{};
  if (mn == "MODE" && f.size() != 1) return false;  // the GSM/EDGE part's two-field MODE
  const bool trim = mn == "CERA" || mn == "LVCT" || mn == "GDWR";  // only the crystal's: others go on
  const SimPhoneHardware hw = firmware.Hardware();
  SimPhoneFlash& flash = firmware.Flash();
  const std::shared_ptr<SimPosition> position = firmware.Position();
  const SimPositionState s = position ? position->Snapshot() : SimPositionState{};
  std::string payload;
  const char* refusal = nullptr;
  int newRate = 0;
  {
    std::lock_guard<std::mutex> guard(mutex);
    StartFromFlash(flash);
    firmware.Crystal().StartFromFlash(flash);
    auto valuesFrom = [&](size_t from) {
      std::vector<int> values;
      for (size_t i = from; i < f.size(); ++i) values.push_back(static_cast<int>(Number(f, i)));
      return values;
    };
    const long sub = Number(f, 0, -1);
    bool refused = false;
    if (firmware.Crystal().OnCommand(mn, f, flash, payload, refused)) {
      if (refused) refusal = "ERR";
    } else if (trim) {
      return false;
    } else if (mn == "MODE") {
      band = std::clamp(static_cast<int>(sub) - 3, 1, 8);
    } else if (mn == "WTXC") {
      channel = static_cast<int>(Number(f, 0, channel));
      rxChannel = channel;  // the downlink channel: the receiver follows
      if (f.size() >= 3 && !f[2].empty()) {
        signal = f[1].empty() ? -1 : static_cast<int>(Number(f, 1));
        fixedPower = false;
        if (f.size() >= 6) {
          apc = static_cast<int>(Number(f, 2));
          dpc = static_cast<int>(Number(f, 3));
          bias = static_cast<int>(Number(f, 4));
          dcdc = static_cast<int>(Number(f, 5));
        } else {
          const size_t p = static_cast<size_t>(std::clamp<long>(Number(f, 2), 0, kTxPositions - 1));
          apc = Table(kApcColumn)[p];
          dpc = Table(kDpcColumn)[p];
          bias = Table(kBiasColumn)[p];
          dcdc = Table(kDcdcColumn)[p];
        }
        mode = Mode::Continuous;
        run = Run::None;
      }
    } else if (mn == "TX3E" || mn == "TX3C" || mn == "TX3H" || mn == "TX3T" || mn == "TX3R" || mn == "AGCE" ||
               mn == "RXDC" || mn == "WCMP" || mn == "RMCC" || mn == "TXSW") {
      config[mn] = valuesFrom(0);
    } else if (mn == "AGCP" && f.size() == 3) {
      agcHeld = Number(f, 0) == 0 && Number(f, 1) == 0 && Number(f, 2) == 0;
      config["AGCP.dynamic"] = valuesFrom(0);
    } else if (mn == "PIAP" || mn == "AGCP") {
      // <item>,<value>[,..] sets an item, <item> reads it. PIA parameters
      // belong to the working set.
      std::vector<int>& item = mn == "PIAP" ? working[mn + "." + std::to_string(sub)] : config[mn + "." + std::to_string(sub)];
      if (f.size() == 1) payload = std::to_string(item.empty() ? 0 : item[0]);
      else item = valuesFrom(1);
    } else if (mn == "TXGA") {
      apc = static_cast<int>(Number(f, 0));
      dpc = static_cast<int>(Number(f, 1));
      bias = static_cast<int>(Number(f, 2, 255));
      dcdc = static_cast<int>(Number(f, 3, 255));
      fixedPower = false;
    } else if (mn == "PIAS" && !f.empty() && f[0].empty()) {
      // PIAS=,<PosCL less offset>,<Sth>,<ADC target of the top>,,,<PosCL>,<PosPmin>:
      // the static PIA parameters.
      std::vector<int> values;
      for (size_t i : {1, 2, 3, 6, 7}) values.push_back(static_cast<int>(Number(f, i)));
      working["PIAS"] = values;
    } else if (mn == "PIAS") {
      apc = static_cast<int>(Number(f, 1));
      dpc = static_cast<int>(Number(f, 2));
      bias = static_cast<int>(Number(f, 3, 255));
      dcdc = static_cast<int>(Number(f, 6, 255));
      fixedPower = false;
    } else if (mn == "TXPC") {
      fixedPower = true;
      fixedDbm = Number(f, 0) / 10.0;
    } else if (mn == "PSRE") {
      payload = std::to_string(Detector(hw, mode == Mode::Off ? -100.0 : Power(hw, s.temperatureC)));
    } else if (mn == "PIAC") {
      if (sub == 2) pointers = valuesFrom(1);
      else config["PIAC." + std::to_string(sub)] = valuesFrom(1);
    } else if (mn == "PIAR" && PowerControlRun(sub, f)) {
    } else if (mn == "PIAR") {
      if (sub == 3 && Number(f, 1) == 1) {
        RunPattern(hw, s.temperatureC);
        mode = Mode::OpenLoopPattern;
        payload = Join(slotReadings);
      } else if (sub == 3) {
        // Stopped: the readings of the last run; the transmitter stays on
        // the last slot's words.
        if (mode == Mode::OpenLoopPattern) {
          mode = Mode::Continuous;
          apc = patternApc;
          dpc = patternDpc;
        }
        payload = Join(slotReadings);
      } else if (sub == 4) {
        mode = Mode::Off;
      } else if (sub < 0 || sub > 5) {
        refusal = "ParameterOutOfRange";
      }
    } else if (mn == "LPSP") {
      payload = Join({kApcFloor, kSwitchPoint2});
    } else if (mn == "TTWR") {
      std::vector<int>& table = Table(static_cast<int>(std::clamp<long>(sub, 0, kTxColumns - 1)));
      if (f.size() == 1 + static_cast<size_t>(kTxPositions)) {
        table = valuesFrom(1);
      } else if (f.size() == 3) {
        const long p = Number(f, 1);
        if (p < 0 || p >= kTxPositions) refusal = "ParameterOutOfRange";
        else table[static_cast<size_t>(p)] = static_cast<int>(Number(f, 2));
      } else {
        refusal = "ParameterOutOfRange";
      }
    } else if (mn == "TTRO") {
      if (sub == 0) payload = Join(Table(static_cast<int>(std::clamp<long>(Number(f, 1), 0, kTxColumns - 1))));
      else refusal = "ParameterOutOfRange";
    } else if (mn == "APCS") {
      std::vector<int>& slopes = working["APCS"];
      if (slopes.size() < 84) slopes.resize(84, 0);
      if (sub == 3 && f.size() == 86) slopes = valuesFrom(2);
      else if (sub == 0 && Number(f, 1) == 0) payload = Join(slopes);
      else if (f.size() == 1 && sub >= 0 && sub < 84) payload = std::to_string(slopes[static_cast<size_t>(sub)]);
      else refusal = "ParameterOutOfRange";
    } else if (mn == "TXAO") {
      const std::vector<int> values = valuesFrom(1);
      const bool inRange = std::all_of(values.begin(), values.end(), [](int v) { return v >= -10000 && v <= 10000; });
      if (!inRange || (sub != 0 && sub != 1 && sub != 4 && sub != 5 && sub != 6)) refusal = "ParameterOutOfRange";
      else {
        // The offsets go into the flash as they are written.
        working["TXAO." + std::to_string(sub)] = values;
        Store(flash, "TXAO." + std::to_string(sub));
      }
    } else if (mn == "TNAO") {
      const long t = Number(f, 0);
      payload = Join({static_cast<int>(std::lround((t - 25) * 0.5)), static_cast<int>(std::lround((t - 25) * hw.wDriftDbPerC * -40))});
    } else if (mn == "WRXC") {
      rxChannel = static_cast<int>(Number(f, 0, rxChannel));
      receiving = true;
    } else if (mn == "RDIV") {
      path = static_cast<int>(Number(f, 0));
    } else if (mn == "RXPW" || mn == "RTCA" || mn == "WRME" || mn == "RTIN") {
      const double main = Received(hw, s, false), diversity = Received(hw, s, true);
      auto tenths = [](double v) { return std::to_string(static_cast<int>(std::lround(v * 10))) ; };
      if (mn == "RXPW" && agcHeld) {
        const int held = static_cast<int>(std::lround((path == 2 ? diversity : main) * 10)) - kHeldAgcTenths;
        payload = Join({held, held, held});
      } else if (mn == "RXPW") {
        payload = Join({static_cast<int>(std::lround(path == 2 ? diversity : main)), static_cast<int>(std::lround(main)),
                        static_cast<int>(std::lround(diversity))});
      } else if (mn == "WRME") {
        // RSCP of the pilot, 10 dB below the carrier.
        payload = Join({static_cast<int>(std::lround(main - 10.0)), static_cast<int>(std::lround(diversity - 10.0)),
                        static_cast<int>(std::lround(std::max(main, diversity) - 10.0))});
      } else if (mn == "RTCA") {
        // The expected level in hundredths: the raw reading, the offset to
        // the expected level and the AGC step.
        const double expected = Number(f, 0) / 100.0;
        payload = tenths(path == 2 ? diversity : main) + "," + tenths(expected - (path == 2 ? diversity : main)) + "," +
                  std::to_string(Number(f, 1));
        collected.push_back(static_cast<int>(std::lround((path == 2 ? diversity : main) * 10)));
      } else {
        // RTIN: the collected readings become the Ak table and, spread over
        // the RSSI table, its interpolation; the answer is the smallest and
        // the largest step between neighbouring readings (dB, as the phone
        // gives them: negative for falling levels) and 0, or 1 with fewer
        // than two readings.
        std::vector<int> steps;
        for (size_t i = 1; i < collected.size(); ++i) steps.push_back(collected[i] - collected[i - 1]);
        if (steps.empty()) {
          payload = "0,0,1";
        } else {
          auto [small, large] = std::minmax_element(steps.begin(), steps.end(),
                                                    [](int a, int b) { return std::abs(a) < std::abs(b); });
          char text[64];
          std::snprintf(text, sizeof text, "%.1f,%.1f,0", -std::abs(*small) / 10.0, -std::abs(*large) / 10.0);
          payload = text;
          working["AK"] = collected;
          working["RSSI"] = collected;
        }
      }
    } else if (mn == "RXDG") {
      if (f.empty()) payload = Join({static_cast<int>(std::lround(-Received(hw, s, false))), static_cast<int>(std::lround(-Received(hw, s, true)))});
      else config["RXDG"] = valuesFrom(0);
    } else if (mn == "RTCL") {
      working["RSSI"].clear();
      collected.clear();
    } else if (mn == "RTWR") {
      std::vector<int>& rssi = working["RSSI"];
      const size_t index = static_cast<size_t>(std::clamp<long>(sub, 0, 499));
      if (rssi.size() <= index) rssi.resize(index + 1, 0);
      rssi[index] = static_cast<int>(Number(f, 1));
    } else if (mn == "RTRO") {
      std::string text;
      for (size_t i = 0; i < working["RSSI"].size(); ++i)
        text += (i ? "," : "") + std::to_string(working["RSSI"][i] / 10.0).substr(0, 6);
      payload = text;
    } else if (mn == "RSFC") {
      if (sub == 4) working["RSFC"] = valuesFrom(1);
    } else if (mn == "RMCA") {
      if (sub == 0) {
        referenceChannel = false;
        mode = Mode::Off;
      } else if (!s.radio3g.downlinkOn || std::fabs(s.radio3g.downlinkMHz - sub / 5.0) > kRxHalfBandwidthMHz) {
        refusal = "ERR";  // no cell on the channel asked for
      } else {
        channel = rxChannel = static_cast<int>(sub);
        referenceChannel = true;
        tpcSeen = s.radio3g.tpcCommands.size();
        tpcOffsetDb = 0;
        mode = Mode::ReferenceChannel;
      }
    } else if (mn == "SCSW" && sub == 7) {
      const long range = Number(f, 1, -1);
      if (range < 1 || range > kAdcMaximum) refusal = "ParameterOutOfRange";
      else adcFsr = static_cast<int>(range);
    } else if (mn == "SCSW") {
      if (sub < 0 || sub > 15 || (Number(f, 1) != 0 && Number(f, 1) != 1)) refusal = "ParameterOutOfRange";
    } else if (mn == "WADL" || mn == "AKDL" || mn == "TGDL") {
      if (mn == "AKDL") Load(flash, "AK");
      else if (mn == "TGDL") Load(flash, "TT." + std::to_string(sub));
      else for (const auto& [key, values] : std::map<std::string, std::vector<int>>(working)) Load(flash, key);
    } else if (mn == "WAUL" || mn == "AKUL" || mn == "TGUL") {
      if (mn == "AKUL") Store(flash, "AK");
      else if (mn == "TGUL") Store(flash, "TT." + std::to_string(sub));
      else for (const auto& entry : working) Store(flash, entry.first);
    } else if (mn == "GDWP") {
      flash.Set("GD." + std::to_string(Number(f, 1)), Join(valuesFrom(3)));
    } else if (mn == "GDRE") {
      // GDRE=0,<id> or GDRE=0,<block>,<id>.
      const long id = Number(f, f.size() >= 3 ? 2 : 1);
      payload = flash.GetOr("GD." + std::to_string(id), id == 935 ? "1" : "0");
    } else if (mn == "WRST") {
      mode = Mode::Off;
      referenceChannel = false;
      fixedPower = false;
      run = Run::None;
      receiving = false;
    } else if (mn == "WRFC") {
      if (f.size() >= 2) registers[static_cast<int>(sub)] = static_cast<int>(Number(f, f.size() - 1));
      else payload = std::to_string(registers[static_cast<int>(sub)]);
    } else if (mn == "BAUD") {
      const long code = Number(f, 1, -1);
      if (code < 0 || code >= static_cast<long>(std::size(kRates))) refusal = "ParameterOutOfRange";
      else newRate = kRates[code];
    }
    Publish(firmware);
  }
  if (refusal) firmware.Refuse(mn, refusal);
  else firmware.Answer(mn, payload);
  if (newRate) {
    std::lock_guard<std::mutex> guard(mutex);
    rate = newRate;  // after the answer went out
  }
  return true;
}

}  // namespace testkit
