// The simulated tester's MT8815/MT8820 command set: native mnemonics, the
// measurement items switched on and off, a single sweep measuring the
// position's RadioLink, "SWP?" busy then done, the measurement status and
// error register, the call from the phone's side, the loss table and the
// per-band external losses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sim_tester2g_pcal.h"
#include "sim_tester2g_text.h"
#include "testkit/sim_tester2g_sets.h"

namespace testkit {
namespace {

using twogsim::Fixed;
using twogsim::Number;
using twogsim::Split;
using twogsim::Trim;
using twogsim::Upper;

constexpr const char* kNoResult = "999999";

int LossBand(double mhz) {
  if (mhz > 30.0 && mhz < 800.0) return 1;
  if (mhz > 800.0 && mhz < 1600.0) return 2;
  if (mhz > 1600.0 && mhz < 2700.0) return 3;
  return -1;
}

}  // namespace

SimMt8820Commands::SimMt8820Commands(const SimTester2gConfig& config, RadioLink* link) : config_(config), link_(link) {
  UpdateDownlink();
}

double SimMt8820Commands::UplinkCorrectionAt(double mhz) const {
  if (lossMode_ == "COMMON")
    return twogsim::Interpolate(lossTable_, mhz * 1e6, [](const TablePoint& p) { return p.hz; },
                                [](const TablePoint& p) { return p.uplink; });
  if (lossMode_ == "ON") {
    auto found = uplinkLoss_.find(LossBand(mhz));
    return found == uplinkLoss_.end() ? 0.0 : found->second;
  }
  return 0.0;
}

double SimMt8820Commands::DownlinkCorrectionAt(double mhz) const {
  if (lossMode_ == "COMMON")
    return twogsim::Interpolate(lossTable_, mhz * 1e6, [](const TablePoint& p) { return p.hz; },
                                [](const TablePoint& p) { return p.downlink; });
  if (lossMode_ == "ON") {
    auto found = downlinkLoss_.find(LossBand(mhz));
    return found == downlinkLoss_.end() ? 0.0 : found->second;
  }
  return 0.0;
}

// The band of the channel: the GSM channel ranges do not overlap but for
// DCS and PCS, which SYSCMB tells apart.
static int BandOf(const std::string& system, int channel) {
  if (channel >= 512 && channel <= 885) return system == "PCS1900" && channel <= 810 ? 24 : 23;
  if (channel >= 128 && channel <= 251) return 21;
  if ((channel >= 259 && channel <= 293) || (channel >= 306 && channel <= 340)) return 20;
  return 22;
}

double SimMt8820Commands::UplinkMHz() const {
  if (analyzerHz_ > 0.0) return analyzerHz_ / 1e6;
  return twogsim::CarrierMHz(BandOf(system_, channel_), channel_, false);
}

double SimMt8820Commands::DownlinkMHz() const { return twogsim::CarrierMHz(BandOf(system_, channel_), channel_, true); }

void SimMt8820Commands::UpdateDownlink() {
  if (!link_) return;
  const double mhz = DownlinkMHz();
  link_->SetDownlink(outputOn_ && mhz > 0.0, mhz, outputLevel_ + DownlinkCorrectionAt(mhz), modulationOn_);
}

void SimMt8820Commands::Write(const std::string& message, std::vector<std::string>& answers) {
  for (const std::string& unit : Split(message, ';')) {
    if (unit.empty()) continue;
    const size_t blank = unit.find(' ');
    const std::string mnemonic = Upper(blank == std::string::npos ? unit : unit.substr(0, blank));
    const std::string args = blank == std::string::npos ? "" : Trim(unit.substr(blank + 1));
    Unit(mnemonic, args, answers);
  }
}

std::string SimMt8820Commands::ResultOf(const std::string& query, const std::string& args) {
  const RadioLink::Uplink& up = result_;
  if (!measured_ || !up.present) return kNoResult;
  const double power = up.powerDbm + UplinkCorrectionAt(UplinkMHz());
  if (query == "AVG_TXPWR?" || query == "MAX_TXPWR?" || query == "MIN_TXPWR?") return Fixed(power);
  if (query == "AVG_CARRFERR?" || query == "MAX_CARRFERR?") return Fixed(up.frequencyErrorHz);
  if (query == "AVG_PHASEERR?" || query == "MAX_PHASEERR?") return Fixed(up.phaseErrorDeg);
  if (query == "MIN_PHASEERR?") return Fixed(-up.phaseErrorDeg * 0.8);
  if (query == "AVG_PPHASEERR?" || query == "MAX_PPHASEERR?") return Fixed(up.phaseErrorDeg * 3.0);
  if (query == "MIN_PPHASEERR?") return Fixed(-up.phaseErrorDeg * 2.5);
  if (query == "AVG_EVM?" || query == "MAX_EVM?") return Fixed(up.evmPercent);
  if (query == "AVG_PEVM?" || query == "MAX_PEVM?") return Fixed(up.evmPercent * 3.0);
  if (query == "EVM95PCT?") return Fixed(up.evmPercent * 1.6);
  if (query == "AVG_MAGTDERR?" || query == "MAX_MAGTDERR?") return Fixed(up.evmPercent * 0.7);
  if (query == "AVG_ORGNOFS?" || query == "MAX_ORGNOFS?" || query == "MIN_ORGNOFS?") return "-45.00";
  (void)args;
  return kNoResult;
}

void SimMt8820Commands::Unit(const std::string& mnemonic, const std::string& args, std::vector<std::string>& answers) {
  double number = 0.0;
  const bool hasNumber = Number(args, &number);
  auto answer = [&](std::string text) { answers.push_back(std::move(text)); };
  const bool present = measured_ && result_.present;
  if (mnemonic == "*IDN?") return answer(config_.identity);
  if (mnemonic == "*OPC?") return answer("1");
  if (mnemonic == "*RST") {
    system_ = "GSM";
    opeMode_ = "GSM";
    channel_ = 1;
    analyzerHz_ = 0.0;
    outputLevel_ = -60.0;
    outputOn_ = false;
    items_.clear();
    measured_ = false;
    callRequested_ = false;
    return UpdateDownlink();
  }
  if (mnemonic == "MCMSV?") return answer("BASE 12.03,GSM 10.31,WCDMA 10.10");
  if (mnemonic == "SYSCMB") {
    system_ = Upper(args);
    return UpdateDownlink();
  }
  if (mnemonic == "OPEMODE") {
    opeMode_ = Upper(args);
    return;
  }
  if (mnemonic == "OPEMODE?") return answer(opeMode_);
  if (mnemonic == "CHAN" && hasNumber) {
    channel_ = static_cast<int>(number);
    analyzerHz_ = 0.0;
    return UpdateDownlink();
  }
  if (mnemonic == "ULFREQ" && hasNumber) {
    analyzerHz_ = number;
    return;
  }
  if (mnemonic == "OLVL" && hasNumber) {
    outputLevel_ = number;
    return UpdateDownlink();
  }
  if (mnemonic == "OLVL?") return answer(Fixed(outputLevel_));
  if (mnemonic == "ILVL" && hasNumber) {
    inputLevel_ = number;
    return;
  }
  if (mnemonic == "ILVL?") return answer(Fixed(inputLevel_));
  if (mnemonic == "LVL") {
    outputOn_ = Upper(args) == "ON";
    return UpdateDownlink();
  }
  if (mnemonic == "MOD") {
    modulationOn_ = Upper(args) != "OFF";
    return UpdateDownlink();
  }
  // Loss correction.
  if (mnemonic == "DELLOSSTBL") {
    lossTable_.clear();
    return UpdateDownlink();
  }
  if (mnemonic == "EXTLOSSW") {
    lossMode_ = Upper(args);
    return UpdateDownlink();
  }
  if (mnemonic == "LOSSTBLVAL") {
    const std::vector<std::string> fields = Split(args, ',');
    double hz = 0, down = 0, up = 0;
    if (fields.size() >= 3 && Number(fields[0], &hz) && Number(fields[1], &down) && Number(fields[2], &up)) {
      // A frequency given again replaces its point.
      std::erase_if(lossTable_, [&](const TablePoint& p) { return std::fabs(p.hz - hz) < 0.5; });
      auto at = std::upper_bound(lossTable_.begin(), lossTable_.end(), hz,
                                 [](double f, const TablePoint& p) { return f < p.hz; });
      lossTable_.insert(at, TablePoint{hz, down, up});
    }
    return UpdateDownlink();
  }
  if (mnemonic == "DLEXTLOSS" || mnemonic == "ULEXTLOSS") {
    const std::vector<std::string> fields = Split(args, ',');
    double loss = 0;
    if (fields.size() >= 2 && Upper(fields[0]).rfind("BAND", 0) == 0 && Number(fields[1], &loss)) {
      const int band = std::atoi(fields[0].c_str() + 4);
      (mnemonic == "DLEXTLOSS" ? downlinkLoss_ : uplinkLoss_)[band] = loss;
    }
    return UpdateDownlink();
  }
  // Measurements.
  if (mnemonic.size() > 5 && mnemonic.compare(mnemonic.size() - 5, 5, "_MEAS") == 0) {
    items_[mnemonic] = Upper(args) == "ON";
    return;
  }
  if (mnemonic == "SNGLS" || mnemonic == "SWPMRFPWR" || mnemonic == "SWPPREDISTE") {
    result_ = link_ ? link_->Receive(UplinkMHz()) : RadioLink::Uplink{};
    measured_ = true;
    sweepPolls_ = 1;  // one "SWP?" still busy
    if (mnemonic == "SWPPREDISTE") {
      const std::vector<std::string> fields = Split(args, ',');
      iqDelaySamples_ = fields.size() >= 2 ? std::atoi(fields[1].c_str()) : 0;
      iqArmed_ = true;
    }
    return;
  }
  if (mnemonic == "SWP?") {
    if (sweepPolls_ > 0) {
      --sweepPolls_;
      return answer("1");
    }
    return answer("0");
  }
  // The IQ capture of the phone's ramped burst (tester2g::PcalRecordOf at
  // 1.625 MHz from the trigger delay on, corrected by the uplink loss): the
  // skipped count, then per sample a phase in degrees and an amplitude in
  // millivolts into 50 ohms (little-endian singles).
  if (mnemonic == "PREDISTE_STAT?" || mnemonic == "PREDISTE_BIN?") {
    if (iqArmed_ && link_) {
      iqBurst_ = link_->ReceiveBurst(UplinkMHz());
      iqArmed_ = false;
    }
    const bool captured = measured_ && iqBurst_.present;
    if (mnemonic == "PREDISTE_STAT?") return answer(captured ? "0" : measured_ ? "6" : "1");
    const std::vector<std::string> fields = Split(args, ',');
    const int count = fields.size() >= 2 ? std::clamp(std::atoi(fields[1].c_str()), 0, 7999) : 0;
    constexpr double kRateHz = 1625000.0;
    const tester2g::PcalRecord record = tester2g::PcalRecordOf(iqBurst_, captured ? count : 0, kRateHz,
                                                               iqDelaySamples_ / kRateHz, UplinkCorrectionAt(UplinkMHz()));
    std::string block;
    auto put = [&](float value) {
      uint32_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      for (int i = 0; i < 4; ++i) block.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    };
    put(static_cast<float>(count));
    for (int k = 0; k < count; ++k) {
      const bool sample = static_cast<size_t>(k) < record.magnitude.size();
      put(static_cast<float>(sample ? record.phaseDeg[static_cast<size_t>(k)] : 0.0));
      put(static_cast<float>(sample ? record.magnitude[static_cast<size_t>(k)] / std::sqrt(20.0) * 1000.0 : 0.0));
    }
    return answer(block);
  }
  if (mnemonic == "MSTAT?") return answer(present ? "0" : measured_ ? "6" : "1");
  if (mnemonic == "ESR3?") return answer(!measured_ || present ? "0" : "4");
  if (mnemonic == "MRFPWRSTAT?" || mnemonic == "MRFPWR?") return answer(present ? (mnemonic == "MRFPWR?" ? ResultOf("AVG_TXPWR?", "") : "15") : kNoResult);
  // The call, from the phone's side.
  if (mnemonic == "CALLSA") {
    callRequested_ = true;
    return;
  }
  if (mnemonic == "CALLSO") {
    callRequested_ = false;
    return;
  }
  if (mnemonic == "CALLSTAT?") {
    using Mode = SimPositionState::Radio2G::Mode;
    const bool inCall = link_ && link_->Position().Powered() && link_->Position().Snapshot().radio2g.mode == Mode::FastCall;
    return answer(callRequested_ ? (inCall ? "7" : "3") : "1");
  }
  if (mnemonic == "CALLIMEI?") return answer("1,354321098765432");
  if (mnemonic == "CALLIMSI?") return answer("1,001010123456789");
  if (mnemonic == "CALLREP?") {
    const double level = link_ ? link_->Position().Snapshot().radio2g.rssiReportDbm : -120.0;
    return answer("1," + std::to_string(std::clamp(static_cast<int>(std::lround(level + 110.0)), 0, 63)) + ",0");
  }
  // Internal calibration, clock and reference.
  if (mnemonic == "FULLCAL") {
    settings_["FULLCAL_TM"] = "2026,12,30,12,0";
    return;
  }
  if (mnemonic == "FULLCAL_TM?") {
    auto found = settings_.find("FULLCAL_TM");
    return answer(found == settings_.end() ? "----,--,--,--,--" : found->second);
  }
  if (mnemonic == "CALCHK_TEMP?") return answer("0.5");
  if (mnemonic == "TXPWRLVL?") {
    const RadioLink::Uplink up = link_ ? link_->Receive(UplinkMHz()) : RadioLink::Uplink{};
    return answer(Fixed(up.present ? up.powerDbm : -80.0));
  }
  if (mnemonic == "DATE" || mnemonic == "TIME") {
    settings_[mnemonic] = args;
    return;
  }
  if (mnemonic == "DATE?" || mnemonic == "TIME?") {
    auto found = settings_.find(mnemonic.substr(0, mnemonic.size() - 1));
    return answer(found == settings_.end() ? "" : found->second);
  }
  if (mnemonic == "EXTREF?") return answer("EXT");
  if (!mnemonic.empty() && mnemonic.back() == '?') {
    const std::string result = ResultOf(mnemonic, args);
    if (result != kNoResult || mnemonic.find("AVG_") == 0 || mnemonic.find("MAX_") == 0 || mnemonic.find("MIN_") == 0)
      return answer(result);
    auto found = settings_.find(mnemonic.substr(0, mnemonic.size() - 1));
    return answer(found == settings_.end() ? "0" : found->second);
  }
  settings_[mnemonic] = args;
}

}  // namespace testkit
