/*
 * Simulates a tester's W-CDMA application, with an optional GSM tester behind it that takes the
 * messages meant for the other application. Write cuts a message into units and runs them under
 * the lock; what they answer is queued, and Read hands it out one answer at a time. An INIT unit
 * stores a reading from the radio link under its item's name, and a later FETC unit formats that
 * stored reading. Settings, the correction table, error queue and registers are shared by all
 * units, so the private helpers count on the caller holding the lock. Changes to the generator are
 * passed on to the link at once.
 */
#include "testkit/sim_tester_wcdma.h"

#include <benchplat/clock.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <utility>

namespace testkit {
namespace {

// Stands in an answer for a value without a reading; it is SCPI's "not a number".
constexpr const char* kNoResult = "9.91E37";

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for a negative char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t\r\n");
  // Text of blanks only must leave here, since substr would throw on a start of npos.
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
}

// Long keywords by their short form; others are taken as given.
constexpr std::pair<const char*, const char*> kLongForms[] = {
    {"SYSTEM", "SYST"},         {"APPLICATION", "APPL"}, {"FORMAT", "FORM"},     {"ERROR", "ERR"},
    {"ROSCILLATOR", "ROSC"},    {"CORRECTION", "CORR"},  {"SFREQUENCY", "SFR"},  {"FREQUENCY", "FREQ"},
    {"SGAIN", "SGA"},           {"STATUS", "STAT"},      {"OPERATION", "OPER"},  {"ENABLE", "ENAB"},
    {"INITIATE", "INIT"},       {"FETCH", "FETC"},       {"DPOWER", "DPOW"},     {"ARMED", "ARM"},
    {"RFANALYZER", "RFAN"},     {"RFGENERATOR", "RFG"},  {"MANUAL", "MAN"},      {"MEASUREMENT", "MEAS"},
    {"POWER", "POW"},           {"AMPLITUDE", "AMPL"},   {"STATE", "STAT"},      {"DISPLAY", "DISP"},
    {"CALCULATE", "CALC"},      {"MARKER1", "MARK1"},    {"INTEGRITY", "INT"},   {"TRACE", "TRAC"},
    {"CHANNEL", "CHAN"},        {"OPERATING", "OPER"},   {"LEVEL", "LEV"},       {"UPLINK", "UPL"},
};

std::string ShortKeyword(const std::string& keyword) {
  // The question mark is taken off for the lookup and put back after it, so "FREQUENCY?" becomes
  // "FREQ?". The keyword must be in upper case already, as the table is.
  const bool query = !keyword.empty() && keyword.back() == '?';
  const std::string bare = query ? keyword.substr(0, keyword.size() - 1) : keyword;
  for (const auto& [longForm, shortForm] : kLongForms)
    if (bare == longForm) return std::string(shortForm) + (query ? "?" : "");
  return keyword;
}

std::string ShortHeader(const std::string& header) {
  std::string out;
  size_t start = 0;
  // The loop also runs with start at the very end, where it adds nothing; start then passes the
  // size and ends it. Empty parts are skipped, so ":SYSTem:ERRor?" gives "SYST:ERR?".
  while (start <= header.size()) {
    size_t colon = header.find(':', start);
    if (colon == std::string::npos) colon = header.size();
    if (colon > start) {
      if (!out.empty()) out += ':';
      out += ShortKeyword(Upper(header.substr(start, colon - start)));
    }
    start = colon + 1;
  }
  // Common commands such as "*IDN?" are only put in upper case, without the keyword table.
  if (!header.empty() && header[0] == '*') return Upper(header);
  return out;
}

// A number with an optional unit, in the unit's base (Hz, s, dB).
bool ParseNumber(std::string_view text, double* value) {
  std::string s = Trim(std::string(text));
  const char* begin = s.c_str();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  // strtod also accepts "inf" and "nan", which would upset the range checks and the interpolation,
  // so they are refused. On a false return the caller's value is untouched.
  if (end == begin || !std::isfinite(v)) return false;
  const std::string unit = Upper(Trim(end));
  if (unit == "KHZ") v *= 1e3;
  else if (unit == "MHZ") v *= 1e6;
  else if (unit == "GHZ") v *= 1e9;
  else if (unit == "MS") v *= 1e-3;
  else if (unit == "US") v *= 1e-6;
  else if (!unit.empty() && unit != "HZ" && unit != "S" && unit != "DBM" && unit != "DB") return false;
  *value = v;
  return true;
}

bool NumberList(const std::string& args, std::vector<double>* values) {
  values->clear();
  size_t start = 0;
  while (start <= args.size()) {
    size_t comma = args.find(',', start);
    if (comma == std::string::npos) comma = args.size();
    double v = 0;
    // One bad or empty element fails the whole list, and so does an empty argument. The elements
    // before it are then left in the vector, so callers use it only after a true return.
    if (!ParseNumber(std::string_view(args).substr(start, comma - start), &v)) return false;
    values->push_back(v);
    start = comma + 1;
  }
  return true;
}

std::string Fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The first keywords and the measurement items the application knows.
const std::set<std::string> kRoots = {"SET", "CALL", "CALC", "DISP", "RFAN", "RFG", "SYST", "STAT", "INIT", "FETC"};
// The second keyword of a SET header has to be one of these, or Unit answers with error -113.
const std::set<std::string> kItems = {"WCP", "WTP", "WWQ", "WACL", "WOBW", "WBER", "WSEM", "WPD",
                                      "WDPA", "SMON", "WILP", "ALL", "DPOW", "WDPC"};

// The FDD (and COMM, FDD2) register bit each item sets when it is done.
struct TItemBits {
  // The name as Measure gets it: the INIT keyword, with the argument after a space where there is
  // one, as in "WDPC RRCP".
  const char* item;
  // Bit masks, not bit numbers; 0 leaves that register alone.
  int fdd, comm, fdd2;
};
constexpr TItemBits kItemBits[] = {
    {"WCP", 1 << 4, 0, 0},        {"WWQ", 1 << 3, 0, 0},         {"WACL", 1 << 2, 0, 0},
    {"WSEM", 1 << 6, 0, 0},       {"WOBW", 1 << 7, 0, 0},        {"WBER", 1 << 5, 0, 0},
    {"WPD", 1 << 13, 0, 0},       {"WILP", 1 << 9, 0, 0},        {"WDPA", 1, 0, 1 << 3},
    {"DPOW", 1, 0, 1 << 3},       {"SMON", 0, 1 << 3, 0},        {"WDPC RRCP", 1 << 4, 1 << 6, 0},
    {"WDPC MPOW", 1 << 4, 1 << 6, 0}, {"WDPC ACLR", 1 << 2, 0, 0}, {"WDPC SEM", 1 << 6, 0, 0},
};

}  // namespace

// loaded_ is read from the member config_, because the parameter has been moved from by then. This
// relies on config_ being declared before loaded_ in the class. Both pointers may be null: without
// a link nothing is measured, without a GSM tester every message is handled here.
SimTesterWcdma::SimTesterWcdma(SimTesterWcdmaConfig config, RadioLink* link, SimTester2g* gsm)
    : config_(std::move(config)), link_(link), gsm_(gsm), loaded_(config_.loaded) {
  errors_ = config_.queuedErrors;
}

void SimTesterWcdma::Write(std::string_view message) {
  std::string text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Worked out under the lock but slept after its release, so that other threads can still read or
  // poll during a load.
  uint64_t waitMs = 0;
  {
    std::unique_lock<std::mutex> guard(lock_);
    // Once a message starts with the configured text the tester stays silent; a device clear does
    // not end it. Units are still carried out, but Read returns nothing.
    if (!config_.silentFrom.empty() && text.rfind(config_.silentFrom, 0) == 0) silent_ = true;
    // The GSM application has everything while it is the one loaded, but the
    // switch to this one.
    // The application's name is the box's (the format is WCDMA or GSM).
    const bool name = Upper(text).find("SYST:APPL:NAME?") != std::string::npos ||
                      Upper(text).find("SYSTEM:APPLICATION:NAME?") != std::string::npos;
    // The choice is made for the message as a whole, not unit by unit. A message passed on is not
    // recorded in writes_.
    if (gsm_ && ((!loaded_ && !ApplicationSwitch(text)) || name)) {
      // The lock is given up first, so that it is not held while the GSM tester works.
      guard.unlock();
      gsm_->Write(message);
      return;
    }
    writes_.push_back(text);
    // Units split at ';'; a unit without a leading ':' continues the path of
    // the one before (its header less the last keyword); ":" starts afresh.
    std::string path;
    // For example "CALL:POW:AMPL -60;STAT ON" runs CALL:POW:AMPL, keeps the path "CALL:POW:" and
    // so runs CALL:POW:STAT next.
    size_t start = 0;
    while (start <= text.size()) {
      size_t semi = text.find(';', start);
      if (semi == std::string::npos) semi = text.size();
      std::string unit = Trim(text.substr(start, semi - start));
      start = semi + 1;
      if (unit.empty()) continue;
      const size_t space = unit.find(' ');
      std::string header = space == std::string::npos ? unit : unit.substr(0, space);
      const std::string args = space == std::string::npos ? "" : Trim(unit.substr(space + 1));
      // A common command leaves the path as it was, so a relative unit after it still continues
      // the one before.
      if (header[0] == '*') {
        Unit(ShortHeader(header), args);
        continue;
      }
      if (header[0] == ':')
        header = header.substr(1);
      else
        header = path + header;
      const size_t colon = header.rfind(':');
      // The path keeps the spelling that was sent; the long forms are shortened only when the
      // joined header goes to Unit.
      path = colon == std::string::npos ? "" : header.substr(0, colon + 1);
      Unit(ShortHeader(header), args);
    }
    // The time is taken after the units have run, so an application switch and "*OPC?" in the same
    // message wait for that switch. The wait below is capped at a minute.
    const uint64_t now = plat::GetTickCount64();
    if (Upper(text).find("*OPC?") != std::string::npos && readyAt_ > now) waitMs = readyAt_ - now;
  }
  // The answer to "*OPC?" leaves once a loading application is ready.
  if (waitMs) plat::Sleep(static_cast<uint32_t>(std::min<uint64_t>(waitMs, 60000)));
}

std::string SimTesterWcdma::Read() {
  std::unique_lock<std::mutex> guard(lock_);
  // Silence comes before everything else: queued answers are dropped, and the GSM tester is not
  // asked either.
  if (silent_) {
    answers_.clear();
    return "";
  }
  // This application's own answers go out first; the GSM tester is read only when there are none.
  if (answers_.empty()) {
    guard.unlock();
    return gsm_ ? gsm_->Read() : "";
  }
  std::string answer = answers_.front() + "\n";
  answers_.erase(answers_.begin());
  return answer;
}

// Builds the IEEE 488 status byte: 0x10 for a waiting answer, 0x04 for a queued error, 0x20 for an
// enabled standard event. The GSM tester's bits are merged in, and polling clears none of the
// state here.
uint8_t SimTesterWcdma::SerialPoll() {
  std::unique_lock<std::mutex> guard(lock_);
  uint8_t status = 0;
  if (!answers_.empty() && !silent_) status |= 0x10;
  if (!errors_.empty()) status |= 0x04;
  if (esr_ & ese_) status |= 0x20;
  guard.unlock();
  if (gsm_) status |= gsm_->SerialPoll();
  return status;
}

// Drops waiting answers only; errors, registers, settings and results stay. The inner block ends
// the lock before the GSM tester is called.
void SimTesterWcdma::DeviceClear() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    answers_.clear();
  }
  if (gsm_) gsm_->DeviceClear();
}

// The box's own switch between its applications: the E5515's
// "SYST:APPL:FORM <name>", the E6601A's "SYST:APPL <name>".
bool SimTesterWcdma::ApplicationSwitch(const std::string& text) const {
  // The E5515 form is matched anywhere in the message, so its query "SYST:APPL:FORM?" is answered
  // here too, even while GSM is loaded.
  if (!E6601()) return Upper(text).find(":FORM") != std::string::npos;
  std::string unit = Trim(text.substr(0, text.find(';')));
  if (!unit.empty() && unit[0] == ':') unit = unit.substr(1);
  const size_t space = unit.find(' ');
  // Only the first unit counts, and it needs an argument: "SYST:APPL WCAL" is a switch, while
  // "SYST:APPL?" goes to the GSM tester as long as that is loaded.
  return space != std::string::npos && ShortHeader(unit.substr(0, space)) == "SYST:APPL";
}

// Each answer is an entry of its own, so a message with two queries takes two reads.
void SimTesterWcdma::Answer(std::string text) { answers_.push_back(std::move(text)); }

void SimTesterWcdma::Error(int code, const char* text) {
  char entry[160];
  // The sign is always printed, giving entries such as -113,"Undefined header", the form in which
  // "SYST:ERR?" returns them.
  std::snprintf(entry, sizeof entry, "%+d,\"%s\"", code, text);
  errors_.push_back(entry);
  esr_ |= 0x20;  // command error
}

// Queues the error itself, so a caller only has to return on false; its value is then unchanged.
bool SimTesterWcdma::Number(const std::string& args, double* value) {
  if (ParseNumber(args, value)) return true;
  Error(-121, "Invalid character in number");
  return false;
}

double SimTesterWcdma::CorrectionLossLocked(double mhz) const {
  // Frequencies and gains arrive in separate commands, so for a while the lists can differ in
  // length. Only complete pairs count, and with none the loss is 0.
  const size_t n = std::min(correctionHz_.size(), correctionGain_.size());
  if (n == 0) return 0.0;
  std::vector<std::pair<double, double>> points;
  for (size_t i = 0; i < n; ++i) points.emplace_back(correctionHz_[i], correctionGain_[i]);
  // The points may be sent in any order; the search below needs them rising in frequency.
  std::sort(points.begin(), points.end());
  const double hz = mhz * 1e6;
  // Outside the table the nearest end point holds. The sign turns because the table stores gains
  // while callers want a loss.
  if (hz <= points.front().first) return -points.front().second;
  for (size_t i = 1; i < n; ++i) {
    if (hz <= points[i].first) {
      // With -0.5 dB at 1900 MHz and -0.7 dB at 2000 MHz, 1950 MHz gives t = 0.5 and a loss of 0.6
      // dB. The divisor cannot be zero, since the frequency lies above the previous point and not
      // above this one, even when a frequency is listed twice.
      const double t = (hz - points[i - 1].first) / (points[i].first - points[i - 1].first);
      return -(points[i - 1].second + t * (points[i].second - points[i - 1].second));
    }
  }
  return -points.back().second;
}

// Has to follow every change of level, frequency, power state, modulation, correction or loaded
// application, or the phone keeps seeing the former carrier. The carrier counts as on only while
// this application is loaded. A level of -60 with a loss of 0.6 goes out as -59.4.
void SimTesterWcdma::UpdateDownlink() {
  if (!link_) return;
  const double mhz = generatorHz_ / 1e6;
  // The instrument raises its output by the loss it was told to correct.
  link_->SetDownlink3G(downlinkOn_ && loaded_, mhz, downlinkLevel_ + CorrectionLossLocked(mhz),
                       mode_ != "CW" && cwModulation_ != "CW");
}

void SimTesterWcdma::Measure(const std::string& item) {
  // The item counts as running even without a link; its result then simply stays unmeasured.
  running_.insert(item);
  Results results;
  if (link_) {
    results.up = link_->Receive3G(analyserHz_ / 1e6);
    results.berPercent = link_->BitErrorPercent3G();
    results.measured = true;
  }
  // The slot power: WDPA on the E5515, DPOW on the E6601A, each with its own
  // trigger and step settings.
  auto source = settings_.find("SET:" + item + ":TRIG:SOUR");
  // With a rising trigger the reading just taken does not count. Clearing the measured flag makes
  // the first fetch take a new one, after the phone has run its pattern.
  if ((item == "WDPA" || item == "DPOW") && source != settings_.end() && Upper(source->second) == "RISE") {
    results.triggered = true;
    results.measured = false;
  }
  // Starting an item again replaces its former result, so a triggered one is armed afresh.
  results_[item] = results;
  // A measurement is done as soon as it is started, so its register bits go up here. WCP for
  // example sets bit 4, value 16, of FDD.
  for (const TItemBits& bits : kItemBits) {
    if (item != bits.item) continue;
    events_["FDD"] |= bits.fdd;
    events_["COMM"] |= bits.comm;
    events_["FDD2"] |= bits.fdd2;
  }
}

// A triggered slot measurement reads, once it is fetched, the pattern the
// phone ran after it was armed (with none run, what the phone sends then),
// the slots it was told to take.
void SimTesterWcdma::TriggeredSlotsLocked(Results& results) {
  // Once measured, the slots stay as they are, so repeated fetches agree until the next INIT.
  if (!results.triggered || results.measured || !link_) return;
  RadioLink::Uplink3G up = link_->Receive3G(analyserHz_ / 1e6);
  // With no signal the measurement stays armed, and a later fetch tries again.
  if (!up.present) return;
  auto steps = settings_.find(E6601() ? "SET:DPOW:STEP" : "SET:WDPA:STEP");
  // A missing or unreadable count becomes 0, which keeps all slots. Otherwise the list is only
  // ever shortened: 15 wanted out of 30 leaves the first 15.
  const long wanted = steps == settings_.end() ? 0 : std::atol(steps->second.c_str());
  if (wanted > 0 && static_cast<size_t>(wanted) < up.slotPowersDbm.size()) up.slotPowersDbm.resize(static_cast<size_t>(wanted));
  results.up = up;
  results.measured = true;
}

// Gives 1 without a reading, 5 when it lies too far above the expected power, 6 when too far
// below, else 0. An expected power of NaN, as after a reset, switches the level check off.
int SimTesterWcdma::IntegrityLocked(const Results& results) const {
  if (!results.measured || !results.up.present) return 1;
  if (!std::isnan(expectedDbm_)) {
    // A triggered slot measurement reads its strongest slot.
    const std::vector<double>& slots = results.up.slotPowersDbm;
    const double at = results.triggered && !slots.empty() ? *std::max_element(slots.begin(), slots.end())
                                                          : results.up.powerDbm;
    const double reading = at + CorrectionLossLocked(analyserHz_ / 1e6);
    // With 20 dBm expected, readings from 0 to 28 dBm pass, both limits included.
    if (reading > expectedDbm_ + 8.0) return 5;
    if (reading < expectedDbm_ - 20.0) return 6;
  }
  return 0;
}

// The names returned must be spelled as Measure stored them, space included, or Fetch finds no
// result.
std::string SimTesterWcdma::Resolve(const std::string& header) const {
  // The E6601A's result names to the item that measures them.
  if (header.rfind("FETC:WDPC:RRCP", 0) == 0) return "WDPC RRCP";
  if (header.rfind("FETC:WDPC:MPOW", 0) == 0) return "WDPC MPOW";
  if (header.rfind("FETC:WDPC:ACLR", 0) == 0) return "WDPC ACLR";
  if (header.rfind("FETC:WDPC:SEM", 0) == 0) return "WDPC SEM";
  // This power is derived from the WCP reading, so it is there once WCP has been started.
  if (header.rfind("FETC:WTP", 0) == 0) return "WCP";
  const size_t colon = header.find(':', 5);
  // "FETC:WACL:ALL?" gives "WACL". Without a second colon the question mark is still attached, as
  // in "WDPA?", and comes off below.
  std::string item = header.substr(5, colon == std::string::npos ? std::string::npos : colon - 5);
  if (!item.empty() && item.back() == '?') item.pop_back();
  return item;
}

std::string SimTesterWcdma::Fetch(const std::string& header, const std::string& args) {
  const std::string item = Resolve(header);
  auto found = results_.find(item);
  // Must come before the result is copied, since it fills in the stored entry of an armed slot
  // measurement.
  if (found != results_.end()) TriggeredSlotsLocked(found->second);
  // A result outlives "INIT:...:OFF" in the map, but only a running item may show it.
  const bool running = running_.count(item) && found != results_.end();
  const Results results = running ? found->second : Results{};
  const int integrity = IntegrityLocked(results);
  const bool have = results.measured && results.up.present;
  const RadioLink::Uplink3G& up = results.up;
  const double correction = CorrectionLossLocked(analyserHz_ / 1e6);
  const double power = up.powerDbm + correction;
  auto value = [&](double v) { return have ? Fixed(v) : std::string(kNoResult); };
  const std::string lead = std::to_string(integrity);
  auto trace = [&](const std::vector<double>& values, bool skipFirst) {
    std::string text;
    // A discontinuity belongs to the step between two slots, so the first slot has none and gets a
    // zero in its place.
    if (skipFirst) text = have ? "0.00" : kNoResult;
    for (double v : values) text += (text.empty() ? "" : ",") + value(v);
    return text.empty() ? std::string(kNoResult) : text;
  };
  std::vector<double> slots = up.slotPowersDbm;
  for (double& s : slots) s += correction;
  // Without a slot list a steady power is assumed over the 15 slots of a frame. This follows the
  // loop above because power already includes the correction.
  if (slots.empty() && have) slots.assign(15, power);

  // Without the RRC filter the channel power takes in a little more.
  const bool unfiltered = settings_.count("SET:WCP:FILT") && Upper(settings_.at("SET:WCP:FILT")) == "OFF";
  if (header == "FETC:WCP:ALL?" || header == "FETC:WCP?") return lead + "," + value(unfiltered ? power + 0.3 : power);
  if (header == "FETC:WTP:ALL?") return lead + "," + value(power + 0.3);
  if (header == "FETC:WDPC:RRCP?" || header == "FETC:WDPC:MPOW?")
    return lead + ",0," + value(header == "FETC:WDPC:MPOW?" ? power + 0.3 : power);
  // Catches the integrity query of every item, so the branches below need not handle it.
  if (header.rfind("FETC:", 0) == 0 && header.size() > 5 && header.find(":INT?") != std::string::npos) return lead;
  // The single modulation values are answered bare, without the integrity in front.
  if (header == "FETC:WWQ:FERR?") return value(up.frequencyErrorHz);
  if (header == "FETC:WWQ:EVM:AVER?") return value(up.evmPercent);
  if (header == "FETC:WWQ:EVM:PEAK?") return value(up.peakEvmPercent);
  if (header == "FETC:WWQ:PERR:AVER?") return value(up.phaseErrorDeg);
  if (header == "FETC:WWQ:MERR:AVER?") return value(up.magnitudeErrorPercent);
  if (header == "FETC:WWQ:OOFF:AVER?") return value(up.originOffsetDb);
  if (header == "FETC:WWQ:IQG:AVER?") return value(up.iqGainDb);
  if (header == "FETC:WACL:ALL?" || header == "FETC:WDPC:ACLR?") {
    std::string text = lead + (header == "FETC:WDPC:ACLR?" ? ",+0.00E+00" : "");
    for (double v : up.aclrDb) text += "," + value(v);
    return text;
  }
  if (header == "FETC:WOBW:BAND?") return value(up.occupiedBandwidthHz);
  // The error rate depends on the item running, not on an uplink being present, unlike the other
  // values.
  if (header == "FETC:WBER:ALL?") return lead + "," + (running ? Fixed(results.berPercent) : kNoResult) + ",10000";
  if (header == "FETC:WBER:RAT:FAIL?") {
    auto req = settings_.find("SET:WBER:REQ");
    const double limit = req == settings_.end() ? 0.1 : std::atof(req->second.c_str());
    // The limit is 0.1 percent unless set otherwise; a rate equal to it passes, and an item that
    // is not running fails.
    return running && results.berPercent <= limit ? "0" : "1";
  }
  if (header == "FETC:WSEM:FAIL?" || header == "FETC:WDPC:SEM?") {
    // No reading counts as a failure. A margin of exactly 0 still passes.
    bool failed = !have;
    for (double margin : up.maskMarginDb) failed = failed || margin < 0;
    return lead + "," + (failed ? "1" : "0");
  }
  if (header == "FETC:WSEM:RANG:ALL?" || header == "FETC:WDPC:SEM:RANG?") {
    constexpr double kOffsetMHz[4] = {2.5, 3.5, 7.5, 8.5};
    std::string text;
    for (int band = 0; band < 4; ++band) {
      const double margin = up.maskMarginDb[band];
      if (band) text += ",";
      // The level is worked back from the margin: at 20 dBm and a margin of 10, the first range
      // reads 20 - 35 - 10 = -25 and the third, 10 lower, -35.
      text += value(kOffsetMHz[band]) + "," + value(power - 35.0 - 5.0 * band - margin) + "," + value(margin) + "," +
              (have ? (margin < 0 ? "1" : "0") : kNoResult);
    }
    return text;
  }
  if (header == "FETC:WPD:TRAC?") {
    const std::string kind = Upper(args);
    if (kind == "DISC") return trace(up.phaseDiscontinuityDeg, true);
    // Frequency error and EVM exist once per reading, so that one value is repeated for each slot.
    if (kind == "FERR") return trace(std::vector<double>(slots.size(), up.frequencyErrorHz), false);
    if (kind == "EVM") return trace(std::vector<double>(slots.size(), up.evmPercent), false);
    if (kind == "POW") return trace(slots, false);
    return kNoResult;
  }
  if (header == "FETC:WDPA?" || header == "FETC:DPOW:SPOW?")
    return lead + "," + std::to_string(have ? slots.size() : 0) + "," + trace(slots, false);
  if (header == "FETC:WILP:NSLOTS?") return have ? "10" : "0";
  if (header == "FETC:WILP:TRAC?" || header == "FETC:WILP:TRAC:MASK?") {
    // Ten slots stepping by the power control in force.
    const std::string tpc = settings_.count("CALL:FDDT:CLPC:UPL:MODE") ? settings_.at("CALL:FDDT:CLPC:UPL:MODE") : "UP";
    // Any mode other than up or down gives a flat trace.
    const double step = Upper(tpc) == "DOWN" ? -1.0 : Upper(tpc) == "UP" ? 1.0 : 0.0;
    std::vector<double> values;
    // The last slot has the measured power and the others lead up to it: at 10 dBm with "UP" the
    // trace runs from 1 to 10.
    for (int i = 0; i < 10; ++i) values.push_back(header == "FETC:WILP:TRAC?" ? power + step * (i - 9) : 0.0);
    return trace(values, false);
  }
  // An unknown result name is answered without a value and raises no error.
  return lead + "," + kNoResult;
}

// Runs one unit; the header must be in its short upper-case form. Order matters: exact commands
// and the register tree come before the check of the root keyword, and whatever is left at the end
// is kept as a plain setting.
void SimTesterWcdma::Unit(const std::string& header, const std::string& args) {
  double number = 0.0;
  const bool query = !header.empty() && header.back() == '?';
  const std::string root = header.substr(0, header.find(':'));
  // Common commands.
  if (header == "*IDN?") return Answer(config_.identity);
  // The answer is queued at once; the delay of a loading application is made in Write.
  if (header == "*OPC?") return Answer("1");
  if (header == "*OPC") {
    esr_ |= 1;
    return;
  }
  if (header == "*CLS") {
    esr_ = 0;
    errors_.clear();
    events_.clear();
    return;
  }
  if (header == "*ESE" || header == "*SRE") {
    if (!Number(args, &number)) return;
    (header == "*ESE" ? ese_ : sre_) = static_cast<int>(number);
    return;
  }
  if (header == "*ESR?") {
    // Reading the event register clears it, so the value is saved first.
    const int value = esr_;
    esr_ = 0;
    return Answer(std::to_string(value));
  }
  // The loaded application, error queue and registers survive a reset. The link has to be told
  // afterwards, because the carrier is now off.
  if (header == "*RST") {
    generatorHz_ = 2140e6;
    downlinkLevel_ = -60.0;
    downlinkOn_ = false;
    mode_ = "FDDT";
    analyserHz_ = 1950e6;
    expectedDbm_ = std::nan("");
    cwModulation_.clear();
    settings_.clear();
    running_.clear();
    results_.clear();
    // The correction is the station's, kept over a reset.
    return UpdateDownlink();
  }
  if (header[0] == '*') return Error(-113, "Undefined header");

  // The application.
  const char* format = E6601() ? "WCAL" : "WCDMA";
  if (header == "SYST:APPL:FORM?" || header == "SYST:APPL?" || header == "SYST:APPL:NAME?")
    return Answer(std::string("\"") + (loaded_ ? format : E6601() ? "GSM" : "GSM/GPRS") + "\"");
  if (header == "SYST:APPL:FORM" || header == "SYST:APPL") {
    std::string name = Upper(args);
    // The name may come in single or double quotes, or in none.
    name.erase(std::remove(name.begin(), name.end(), '\''), name.end());
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    const bool wanted = name == format;
    // Compared before loaded_ changes, so choosing the application that is already loaded costs no
    // load time. Any name but this application's own unloads it.
    if (wanted != loaded_) readyAt_ = plat::GetTickCount64() + config_.loadMs;
    loaded_ = wanted;
    return UpdateDownlink();
  }
  if (header == "SYST:ERR?") {
    if (errors_.empty()) return Answer("+0,\"No error\"");
    // The oldest error comes first and leaves the queue.
    std::string entry = errors_.front();
    errors_.erase(errors_.begin());
    return Answer(entry);
  }
  if (header == "SYST:ROSC?") return Answer(config_.reference);
  if (header == "SYST:ROSC:LOCK?") return Answer(config_.referenceLocked ? "1" : "0");
  if (header == "SYST:MEAS:RES") {
    running_.clear();
    results_.clear();
    return;
  }

  // Registers.
  if (root == "STAT") {
    const std::string name = header.size() > 5 ? header.substr(5) : "";
    if (name.size() > 5 && name.substr(name.size() - 5) == ":ENAB") {
      if (!Number(args, &number)) return;
      std::string reg = name.substr(0, name.size() - 5);
      const size_t last = reg.rfind(':');
      // Masks are kept under the last keyword alone: "STAT:OPER:NMRR:FDD:ENAB 16" is stored for
      // "FDD".
      enables_[last == std::string::npos ? reg : reg.substr(last + 1)] = static_cast<int>(number);
      return;
    }
    // Reading a register clears all of its bits, including those the mask hides. Without a mask
    // all 15 usable bits show.
    auto take = [&](const char* reg) {
      const int value = events_[reg] & (enables_.count(reg) ? enables_[reg] : 0x7FFF);
      events_[reg] = 0;
      return value;
    };
    // The same masking without clearing, so that reading a summary does not use up the events
    // beneath it.
    auto enabled = [&](const char* reg) { return events_[reg] & (enables_.count(reg) ? enables_[reg] : 0x7FFF); };
    if (name == "OPER:NMRR:FDD?") return Answer(std::to_string(take("FDD")));
    if (name == "OPER:NMRR:FDD2?") return Answer(std::to_string(take("FDD2")));
    if (name == "OPER:NMRR:COMM?") return Answer(std::to_string(take("COMM")));
    // After WCP, FDD holds 16, which shows as bit 10 (1024) here and as bit 9 (512) in the
    // operation register above.
    const int nmrr = (enabled("FDD") ? 1 << 10 : 0) | (enabled("COMM") ? 1 << 1 : 0);
    if (name == "OPER:NMRR?") return Answer(std::to_string(nmrr & (enables_.count("NMRR") ? enables_["NMRR"] : 0x7FFF)));
    if (name == "OPER?") {
      const int nmrrEnabled = nmrr & (enables_.count("NMRR") ? enables_["NMRR"] : 0x7FFF);
      return Answer(std::to_string(nmrrEnabled ? 1 << 9 : 0));
    }
    return Error(-113, "Undefined header");
  }

  if (!kRoots.count(root)) return Error(-113, "Undefined header");
  if (root == "SET") {
    const size_t colon = header.find(':', 4);
    if (!kItems.count(header.substr(4, colon == std::string::npos ? std::string::npos : colon - 4)))
      return Error(-113, "Undefined header");
  }

  // Correction.
  if (header == "SYST:CORR:SGA" || header == "SYST:CORR:SGAIN") {
    correctionHz_.clear();
    correctionGain_.clear();
    return UpdateDownlink();
  }
  if (header == "SYST:CORR:SFR" || header == "SYST:CORR:FREQ" || header == "SYST:CORR") {
    std::vector<double> values;
    // The values go into a local list first, so a bad list leaves the stored table as it was.
    if (!NumberList(args, &values)) return Error(-121, "Invalid character in number");
    if (header == "SYST:CORR")
      correctionGain_ = values;
    else
      correctionHz_ = values;
    return UpdateDownlink();
  }

  // Generator.
  auto range = [&](double low, double high) {
    // Tests the number parsed last, so Number has to run before it; the callers' "||" ensures
    // that. Both limits are allowed, and a refused value leaves the setting unchanged.
    if (number >= low && number <= high) return true;
    Error(-222, "Data out of range");
    return false;
  };
  if (header == "CALL:RFG:FREQ" || header == "RFG:FREQ:WCAL") {
    if (!Number(args, &number) || !range(200e6, 2.7e9)) return;
    generatorHz_ = number;
    return UpdateDownlink();
  }
  if (header == "CALL:RFG:FREQ?" || header == "RFAN:MAN:MFR:SEL?") return Answer(Fixed(generatorHz_));
  if (header == "CALL:POW:AMPL" || header == "RFG:POW:AMPL") {
    if (!Number(args, &number) || !range(-140.0, -10.0)) return;
    downlinkLevel_ = number;
    return UpdateDownlink();
  }
  if (header == "CALL:POW:STAT" || header == "RFG:POW:STAT" || header == "CALL:CELL:POW:STAT") {
    // Anything other than "ON" or "1" switches the carrier off.
    downlinkOn_ = Upper(args) == "ON" || args == "1";
    return UpdateDownlink();
  }
  if (header == "CALL:OPER:MODE") {
    mode_ = Upper(args);
    return UpdateDownlink();
  }
  if (header == "RFG:MOD:WCAL") {
    cwModulation_ = Upper(args);
    return UpdateDownlink();
  }
  if (header == "CALL:FDDT:CLPC:UPL:MODE") {
    // Kept as a setting as well, because the slot trace of WILP takes its direction from it.
    settings_[header] = args;
    const std::string mode = Upper(args);
    // Up and down reach the phone at once, as a step of 1 or -1; other modes are only stored.
    if (link_ && (mode == "UP" || mode == "DOWN")) link_->SendPowerControl(mode == "UP" ? 1 : -1);
    return;
  }

  // Analyser.
  if (header == "RFAN:MAN:MEAS:FREQ" || header == "RFAN:MAN:UPL:FREQ") {
    if (!Number(args, &number) || !range(200e6, 2.7e9)) return;
    analyserHz_ = number;
    return;
  }
  if (header == "RFAN:MAN:CHAN:WCAL") {
    if (!Number(args, &number) || !range(0, 16383)) return;
    // W-CDMA channels lie 200 kHz apart, counted from zero: channel 9750 is 1950 MHz.
    analyserHz_ = number * 200e3;
    return;
  }
  if (header == "CALL:MS:POW:TARG" || header == "RFAN:MAN:POW" || header == "RFAN:CW:EXP:POW") {
    if (!Number(args, &number) || !range(-80.0, 50.0)) return;
    // From here on, fetched readings are judged against this power.
    expectedDbm_ = number;
    return;
  }

  // Markers.
  if (header == "CALC:SMON:MARK1:FREQ" && !query) {
    if (!Number(args, &number)) return;
    markerHz_ = number;
    return;
  }
  if (header == "CALC:SMON:MARK1:PEAK:MAX") {
    // The carrier is taken to peak at its centre, so no search is needed.
    markerHz_ = analyserHz_;
    return;
  }
  if (header == "CALC:SMON:MARK1:FREQ?") return Answer(Fixed(markerHz_));
  if (header == "CALC:SMON:MARK1:AMPL?") {
    auto found = results_.find("SMON");
    const bool have = running_.count("SMON") && found != results_.end() && found->second.up.present;
    const double power = have ? found->second.up.powerDbm + CorrectionLossLocked(analyserHz_ / 1e6) : -200.0;
    // Within 2.5 MHz of the analyser's frequency, half a W-CDMA carrier, the marker reads 30 dB
    // below the power, so 20 dBm shows as -10. Farther off, or without a reading, it shows a floor
    // of -90.
    return Answer(Fixed(have && std::fabs(markerHz_ - analyserHz_) <= 2.5e6 ? power - 30.0 : -90.0));
  }

  // Measurements.
  if (root == "INIT") {
    std::string item = header.substr(5);
    if (item == "DPOW:ARM?") return Answer("1");
    if (item.size() > 4 && item.substr(item.size() - 4) == ":OFF") {
      // Only the running mark goes; the stored result stays but can no longer be fetched.
      running_.erase(item.substr(0, item.size() - 4));
      return;
    }
    // Joins the argument to the name, so "INIT:WDPC rrcp" becomes "WDPC RRCP", the spelling of the
    // bit table and of Resolve.
    if (!args.empty()) item += " " + Upper(args);
    return Measure(item);
  }
  if (root == "FETC") return Answer(Fetch(header, args));
  if (query) {
    auto found = settings_.find(header.substr(0, header.size() - 1));
    // A setting that was never sent reads as "0".
    return Answer(found == settings_.end() ? "0" : found->second);
  }
  // An unknown header under a known root is kept without an error and can be queried back.
  settings_[header] = args;
}

bool SimTesterWcdma::Loaded() const {
  std::lock_guard<std::mutex> guard(lock_);
  return loaded_;
}

std::vector<std::string> SimTesterWcdma::Writes() const {
  std::lock_guard<std::mutex> guard(lock_);
  // A copy made under the lock, so a caller can go through it while messages still arrive.
  return writes_;
}

std::vector<std::string> SimTesterWcdma::ErrorQueue() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Unlike "SYST:ERR?", this leaves the queue as it is.
  return errors_;
}

double SimTesterWcdma::CorrectionLossAt(double mhz) const {
  std::lock_guard<std::mutex> guard(lock_);
  return CorrectionLossLocked(mhz);
}

size_t SimTesterWcdma::CorrectionPoints() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::min(correctionHz_.size(), correctionGain_.size());
}

std::string SimTesterWcdma::CorrectionTable() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::string text;
  char point[64];
  for (size_t i = 0; i < std::min(correctionHz_.size(), correctionGain_.size()); ++i) {
    // Points appear in the order sent, in MHz and as losses: 1950 MHz with a gain of -0.6 gives
    // "1950:0.6".
    std::snprintf(point, sizeof point, "%s%g:%g", i ? "," : "", correctionHz_[i] / 1e6, -correctionGain_[i]);
    text += point;
  }
  return text;
}

double SimTesterWcdma::DownlinkLevelDbm() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The level as commanded, without the correction that the link gets on top.
  return downlinkLevel_;
}

bool SimTesterWcdma::DownlinkOn() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The switch as commanded; it can be on while the link has no carrier because the other
  // application is loaded.
  return downlinkOn_;
}

double SimTesterWcdma::AnalyserMHz() const {
  std::lock_guard<std::mutex> guard(lock_);
  return analyserHz_ / 1e6;
}

std::set<std::string> SimTesterWcdma::Running() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

}  // namespace testkit
