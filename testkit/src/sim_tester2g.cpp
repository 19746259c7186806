#include "testkit/sim_tester2g.h"

#include "testkit/sim_tester2g_sets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace testkit {
namespace {

constexpr const char* kNoResult = "9.91E+37";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The long forms of the keywords the instrument knows, by their short form;
// any other keyword is taken as given.
constexpr std::pair<const char*, const char*> kLongForms[] = {
    {"RFANALYZER", "RFAN"}, {"SYSTEM", "SYST"},     {"CORRECTION", "CORR"}, {"SFREQUENCY", "SFR"},
    {"FREQUENCY", "FREQ"},  {"MANUAL", "MAN"},      {"FETCH", "FETC"},      {"TXPOWER", "TXP"},
    {"POWER", "POW"},       {"AMPLITUDE", "AMPL"},  {"STATE", "STAT"},      {"INITIATE", "INIT"},
    {"SEQUENCE", "SEQ"},    {"OPERATING", "OPER"},  {"OPERATION", "OPER"},  {"FUNCTION", "FUNC"},
    {"DOWNLINK", "DOWN"},   {"APPLICATION", "APPL"}, {"CURRENT", "CURR"},   {"AVERAGE", "AVER"},
    {"INTEGRITY", "INT"},   {"EXPECTED", "EXP"},    {"TRIGGER", "TRIG"},    {"SOURCE", "SOUR"},
    {"COUNT", "COUN"},      {"NUMBER", "NUMB"},     {"TIMEOUT", "TIM"},     {"STIMEOUT", "STIM"},
    {"SNUMBER", "SNUM"},    {"FERROR", "FERR"},     {"REFERENCE", "REF"},   {"ROSCILLATOR", "ROSC"},
    {"STATUS", "STAT"},     {"CONNECTED", "CONN"},  {"ACTIVE", "ACT"},
};

std::string ShortKeyword(const std::string& keyword) {
  const bool query = !keyword.empty() && keyword.back() == '?';
  const std::string bare = query ? keyword.substr(0, keyword.size() - 1) : keyword;
  for (const auto& [longForm, shortForm] : kLongForms)
    if (bare == longForm) return std::string(shortForm) + (query ? "?" : "");
  return keyword;
}

std::string ShortHeader(const std::string& header) {
  std::string out;
  size_t start = 0;
  while (start <= header.size()) {
    size_t colon = header.find(':', start);
    if (colon == std::string::npos) colon = header.size();
    if (colon > start) {
      if (!out.empty()) out += ':';
      out += ShortKeyword(Upper(header.substr(start, colon - start)));
    }
    start = colon + 1;
  }
  return out;
}

// A number with an optional unit suffix, in the unit's base (Hz, s, dB).
bool ParseNumber(std::string_view text, double* value) {
  std::string s(text);
  const char* begin = s.c_str();
  while (*begin == ' ') ++begin;
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin) return false;
  std::string unit = Upper(std::string(end));
  unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
  if (unit == "KHZ") v *= 1e3;
  else if (unit == "MHZ") v *= 1e6;
  else if (unit == "GHZ") v *= 1e9;
  else if (unit == "MS") v *= 1e-3;
  else if (!unit.empty() && unit != "HZ" && unit != "S" && unit != "DBM" && unit != "DB") return false;
  *value = v;
  return true;
}

std::vector<double> NumberList(const std::string& args) {
  std::vector<double> values;
  size_t start = 0;
  while (start <= args.size()) {
    size_t comma = args.find(',', start);
    if (comma == std::string::npos) comma = args.size();
    double v = 0;
    if (ParseNumber(std::string_view(args).substr(start, comma - start), &v)) values.push_back(v);
    start = comma + 1;
  }
  return values;
}

std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Carrier of a channel of a band, MHz (0: not a channel of the band).
double CarrierMHz(const std::string& band, int arfcn, bool downlink) {
  if (band == "GSM850" && arfcn >= 128 && arfcn <= 251) return (downlink ? 869.2 : 824.2) + (arfcn - 128) * 0.2;
  if (band == "EGSM" || band == "PGSM" || band == "GSM900") {
    if (arfcn >= 0 && arfcn <= 124) return (downlink ? 935.0 : 890.0) + arfcn * 0.2;
    if (arfcn >= 975 && arfcn <= 1023) return (downlink ? 925.2 : 880.2) + (arfcn - 975) * 0.2;
  }
  if (band == "DCS" && arfcn >= 512 && arfcn <= 885) return (downlink ? 1805.2 : 1710.2) + (arfcn - 512) * 0.2;
  if (band == "PCS" && arfcn >= 512 && arfcn <= 810) return (downlink ? 1930.2 : 1850.2) + (arfcn - 512) * 0.2;
  return 0.0;
}

}  // namespace

SimTester2g::SimTester2g(SimTester2gConfig config, RadioLink* link) : config_(std::move(config)), link_(link) {
  commands_ = MakeSimTester2gCommandSet(config_, link_);
  std::lock_guard<std::mutex> guard(lock_);
  if (commands_) return;
  UpdateDownlink();
}

void SimTester2g::Write(std::string_view message) {
  std::string text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::lock_guard<std::mutex> guard(lock_);
  writes_.push_back(text);
  if (commands_) return commands_->Write(text, answers_);
  // Units split at ';'. A unit without a path of its own continues the
  // first keyword of the unit before it ("INIT:PFER;TXP").
  std::string prefix;
  size_t start = 0;
  while (start <= text.size()) {
    size_t semi = text.find(';', start);
    if (semi == std::string::npos) semi = text.size();
    std::string unit = Trim(text.substr(start, semi - start));
    if (!unit.empty()) {
      const size_t space = unit.find(' ');
      std::string header = space == std::string::npos ? unit : unit.substr(0, space);
      const std::string args = space == std::string::npos ? "" : Trim(unit.substr(space + 1));
      if (header.find(':') == std::string::npos && header[0] != '*') header = prefix + header;
      const size_t colon = header.find(':');
      if (header[0] != '*') prefix = colon == std::string::npos ? "" : header.substr(0, colon + 1);
      Unit(header, args);
    }
    start = semi + 1;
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
}

void SimTester2g::Unit(const std::string& rawHeader, const std::string& args) {
  const std::string header = ShortHeader(rawHeader);
  double number = 0.0;
  const bool hasNumber = ParseNumber(args, &number);
  if (header == "*IDN?") return Answer(config_.identity);
  if (header == "*OPC?") return Answer("1");
  if (header == "*RST") {
    band_ = "EGSM";
    channels_.clear();
    cellLevel_ = -85.0;
    mode_ = "TEST";
    downlinkFunction_ = "BCHTCH";
    analyzerHz_ = 0.0;
    settings_.clear();
    results_.clear();
    // The correction is the station's, kept over a reset.
    return UpdateDownlink();
  }
  if (header == "SYST:APPL?" || header == "SYST:APPL:NAME?") return Answer("\"" + config_.application + "\"");
  if (header == "SYST:CURR:TA:MODEL?") return Answer("\"" + config_.taModel + "\"");
  if (header == "SYST:ROSC?") return Answer("INT");
  if (header == "SYST:ROSC:LOCK?") return Answer("1");
  if (header == "CALL:STAT?") return Answer("IDLE");
  if (header == "CALL:CONN?") return Answer("0");
  if (header == "SYST:CORR:SGAIN") {
    correctionHz_.clear();
    correctionGain_.clear();
    return UpdateDownlink();
  }
  if (header == "SYST:CORR:SFR") {
    correctionHz_ = NumberList(args);
    return UpdateDownlink();
  }
  if (header == "SYST:CORR") {
    correctionGain_ = NumberList(args);
    return UpdateDownlink();
  }
  if (header == "CALL:BAND") {
    band_ = Upper(args);
    return UpdateDownlink();
  }
  if (header == "CALL:POW:AMPL" && hasNumber) {
    cellLevel_ = number;
    return UpdateDownlink();
  }
  if (header == "CALL:POW:STAT") {
    cellPower_ = Upper(args) != "OFF" && args != "0";
    return UpdateDownlink();
  }
  if (header == "CALL:OPER:MODE") {
    mode_ = Upper(args);
    return;
  }
  if (header == "CALL:FUNC:DOWN") {
    downlinkFunction_ = Upper(args);
    return UpdateDownlink();
  }
  // "CALL:TCH:EGSM:SEQ 10", "CALL:TCH:ARFC:EGSM 10" and the like.
  if (header.rfind("CALL:TCH:", 0) == 0 && hasNumber) {
    for (const char* band : {"GSM850", "EGSM", "DCS", "PCS"}) {
      if (header.find(std::string(":") + band) != std::string::npos) {
        channels_[band] = static_cast<int>(number);
        return UpdateDownlink();
      }
    }
  }
  if (header == "RFAN:MAN:FREQ" && hasNumber) {
    analyzerHz_ = number;
    return;
  }
  if (header.rfind("INIT:", 0) == 0) {
    const std::string name = header.substr(5);
    if (name == "AAUD:OFF") return;
    Result result;
    if (link_) {
      result.up = link_->Receive(UplinkMHzLocked());
      result.present = result.up.present;
    }
    results_[name] = result;
    return;
  }
  if (header.rfind("FETC:", 0) == 0) return Answer(Fetch(header));
  if (!header.empty() && header.back() == '?') {
    auto found = settings_.find(header.substr(0, header.size() - 1));
    return Answer(found == settings_.end() ? "0" : found->second);
  }
  settings_[header] = args;
}

std::string SimTester2g::Fetch(const std::string& header) {
  const std::string name = header.substr(5, header.find(':', 5) == std::string::npos
                                                 ? header.size() - 6
                                                 : header.find(':', 5) - 5);
  auto found = results_.find(name);
  const bool present = found != results_.end() && found->second.present;
  const RadioLink::Uplink up = present ? found->second.up : RadioLink::Uplink{};
  const std::string integrity = present ? "0" : "1";
  auto value = [&](double v) { return present ? Number(v) : std::string(kNoResult); };
  // The reading adds back the loss the instrument corrects at the carrier.
  const double power = up.powerDbm + CorrectionLossLocked(UplinkMHzLocked());
  if (header == "FETC:TXP?") return integrity + "," + value(power);
  if (header == "FETC:TXP:INT?" || header == "FETC:PFER:INT?") return integrity;
  if (header == "FETC:TXP:POW?" || header == "FETC:TXP:POW:AVER?") return value(power);
  if (header == "FETC:PFER?")
    return integrity + "," + value(up.phaseErrorDeg) + "," + value(up.phaseErrorDeg * 3.0) + "," +
           value(up.frequencyErrorHz);
  if (header == "FETC:PFER:RMS:AVER?" || header == "FETC:PFER:RMS?") return value(up.phaseErrorDeg);
  if (header == "FETC:PFER:PEAK:AVER?" || header == "FETC:PFER:PEAK?") return value(up.phaseErrorDeg * 3.0);
  if (header == "FETC:PFER:FERR:AVER?" || header == "FETC:PFER:FERR?") return value(up.frequencyErrorHz);
  return integrity + "," + kNoResult;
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
