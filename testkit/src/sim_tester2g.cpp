#include "testkit/sim_tester2g.h"

#include <algorithm>
#include <utility>

#include "benchplat/clock.h"
#include "sim_tester2g_scpi.h"
#include "testkit/sim_tester2g_sets.h"
#include "testkit/sim_tester_wcdma_sets.h"

namespace testkit {

using namespace tester2g;

SimTester2g::SimTester2g(SimTester2gConfig config, RadioLink* link) : config_(std::move(config)), link_(link) {
  commands_ = MakeSimTester2gCommandSet(config_, link_);
  if (!commands_) commands_ = MakeWcdmaCommandSet(config_, link_);
  std::lock_guard<std::mutex> guard(lock_);
  if (commands_) return;
  UpdateDownlink();
}

void SimTester2g::Write(std::string_view message) {
  std::string text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  uint64_t holdUntil = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    writes_.push_back(text);
    if (commands_) return commands_->Write(text, answers_);
    holdUntilMs_ = 0;
    switch (config_.commandSet) {
      case SimTester2gConfig::CommandSet::Agilent8960:
        ScpiUnits(text, &SimTester2g::Agilent8960Unit);
        break;
      case SimTester2gConfig::CommandSet::AgilentE6601A:
        ScpiUnits(text, &SimTester2g::AgilentE6601AUnit);
        break;
      case SimTester2gConfig::CommandSet::AnritsuMt8820:
      case SimTester2gConfig::CommandSet::RohdeCmu200:
        break;  // their own sets (commands_) take the message
    }
    holdUntil = holdUntilMs_;
  }
  // A "*OPC?" while a measurement runs: its answer comes when it has ended.
  const uint64_t now = plat::GetTickCount64();
  if (holdUntil > now) plat::Sleep(static_cast<uint32_t>(holdUntil - now));
}

void SimTester2g::ScpiUnits(const std::string& text, UnitHandler handler) {
  // A unit without a path of its own continues the first keyword of the unit
  // before it ("INIT:PFER;TXP").
  std::string prefix;
  for (const std::string& part : Split(text, ';')) {
    std::string unit = Trim(part);
    if (unit.empty()) continue;
    const size_t space = unit.find(' ');
    std::string header = space == std::string::npos ? unit : unit.substr(0, space);
    const std::string args = space == std::string::npos ? "" : Trim(unit.substr(space + 1));
    if (header.find(':') == std::string::npos && header[0] != '*') header = prefix + header;
    const size_t colon = header.find(':', header[0] == ':' ? 1 : 0);
    if (header[0] != '*') prefix = colon == std::string::npos ? "" : header.substr(0, colon + 1);
    (this->*handler)(ShortHeader(header), args);
  }
}

std::string SimTester2g::Read() {
  std::lock_guard<std::mutex> guard(lock_);
  if (answers_.empty()) return "";
  std::string answer = answers_.front() + "\n";
  answers_.erase(answers_.begin());
  return answer;
}

uint8_t SimTester2g::SerialPoll() {
  std::lock_guard<std::mutex> guard(lock_);
  return answers_.empty() ? 0x00 : 0x10;
}

void SimTester2g::DeviceClear() {
  std::lock_guard<std::mutex> guard(lock_);
  answers_.clear();
}

void SimTester2g::Answer(std::string text) { answers_.push_back(std::move(text)); }

double SimTester2g::UplinkMHzLocked() const {
  if (analyzerHz_ > 0) return analyzerHz_ / 1e6;
  auto found = channels_.find(band_);
  return found == channels_.end() ? 0.0 : CarrierMHz(band_, found->second, false);
}

double SimTester2g::CorrectionLossLocked(double mhz) const {
  const size_t n = std::min(correctionHz_.size(), correctionGain_.size());
  if (n == 0) return 0.0;
  const double hz = mhz * 1e6;
  if (hz <= correctionHz_[0]) return -correctionGain_[0];
  for (size_t i = 1; i < n; ++i) {
    if (hz <= correctionHz_[i]) {
      const double t = (hz - correctionHz_[i - 1]) / (correctionHz_[i] - correctionHz_[i - 1]);
      return -(correctionGain_[i - 1] + t * (correctionGain_[i] - correctionGain_[i - 1]));
    }
  }
  return -correctionGain_[n - 1];
}

void SimTester2g::UpdateDownlink() {
  if (!link_) return;
  auto found = channels_.find(band_);
  const double mhz = found == channels_.end() ? 0.0 : CarrierMHz(band_, found->second, true);
  const bool on = cellPower_ && cellLevel_ > -127.0 && mhz > 0.0;
  // The instrument raises its output by the loss it was told to correct.
  link_->SetDownlink(on, mhz, cellLevel_ + CorrectionLossLocked(mhz), downlinkFunction_ != "CW");
  auto bch = broadcast_.find(band_);
  const double broadcastMHz = bch == broadcast_.end() ? mhz : CarrierMHz(band_, bch->second, true);
  // The GSM application's test cell, or the EDGE application's GSM BCH+TCH
  // test mode, which needs no activated cell.
  const bool cell = (cellActive_ && mode_ == "TEST" && downlinkFunction_ == "BCHTCH") || mode_ == "GBTT";
  link_->SetCell(on && cell, broadcastMHz);
}

void SimTester2g::OperationComplete() {
  Answer("1");
  holdUntilMs_ = std::max(holdUntilMs_, busyUntilMs_);
}

void SimTester2g::Measure(const std::string& name) {
  Result result;
  if (link_) {
    result.up = link_->Receive(UplinkMHzLocked());
    result.present = result.up.present;
    result.bitErrorPercent = link_->BitErrorPercent2G();
  }
  results_[name] = result;
  if (config_.measurementMs > 0) busyUntilMs_ = plat::GetTickCount64() + config_.measurementMs;
}

void SimTester2g::ResetState() {
  band_ = "EGSM";
  channels_.clear();
  broadcast_.clear();
  cellActive_ = false;
  cellLevel_ = -85.0;
  mode_ = "TEST";
  downlinkFunction_ = "BCHTCH";
  analyzerHz_ = 0.0;
  settings_.clear();
  results_.clear();
  // The correction is the station's, kept over a reset.
  UpdateDownlink();
}

std::string SimTester2g::Setting(const std::string& shortHeader) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = settings_.find(shortHeader);
  return found == settings_.end() ? "" : found->second;
}

std::vector<std::string> SimTester2g::Writes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return writes_;
}

double SimTester2g::CellLevelDbm() const {
  std::lock_guard<std::mutex> guard(lock_);
  return cellLevel_;
}

bool SimTester2g::CellOn() const {
  std::lock_guard<std::mutex> guard(lock_);
  return cellPower_ && cellLevel_ > -127.0;
}

double SimTester2g::AnalyzerMHz() const {
  std::lock_guard<std::mutex> guard(lock_);
  return analyzerHz_ / 1e6;
}

double SimTester2g::CorrectionLossAt(double mhz) const {
  std::lock_guard<std::mutex> guard(lock_);
  return CorrectionLossLocked(mhz);
}

size_t SimTester2g::CorrectionPoints() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::min(correctionHz_.size(), correctionGain_.size());
}

}  // namespace testkit
