/*
 * Simulates bench power supplies that are driven by text messages, in SCPI or in the older HP-IB
 * command language. Write takes the lock, picks the language from the configured family, splits
 * the message into units and lets each one change the shared State or produce a reply, which Read
 * later hands out in order. After a message or a change on the bench side, Refresh recomputes
 * voltages, currents and trips from the settings and the load, then derives the status byte and
 * any new service request. Requests and output changes are collected under the lock and delivered
 * after it is released, so callbacks may call back into the supply.
 */
#include "testkit/sim_supply.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>

#include "benchplat/clock.h"
#include "testkit/journal.h"

namespace testkit {
namespace {

// Status byte bits.
constexpr uint8_t kQues = 0x08, kMav = 0x10, kEsb = 0x20, kRqs = 0x40, kOper = 0x80;
// *ESR bits.
constexpr uint8_t kOpc = 0x01, kDeviceError = 0x08, kExecError = 0x10, kCommandError = 0x20;

// A SCPI keyword in its mixed form: the capitals are the short form.
struct Keyword {
  const char* mixed;
};
// Two spellings of an entry are accepted: "VOLTage" matches "VOLT" and "VOLTAGE", but not "VOLTA".
// A header node absent from this table makes the whole header undefined, so a new command needs
// its words here as well as a branch in the dispatcher.
constexpr Keyword kKeywords[] = {
    {"VOLTage"},    {"CURRent"},     {"MEASure"}, {"STATus"},   {"QUEStionable"}, {"OPERation"},
    {"ENABle"},     {"PTRansition"}, {"NTRansition"}, {"CONDition"}, {"EVENt"},   {"PROTection"},
    {"STATe"},      {"CLEar"},       {"OUTPut"},  {"SYSTem"},   {"LANGuage"},     {"ERRor"},
    {"DELay"},      {"RELay"},       {"POLarity"}, {"TYPE"},    {"SENSe"},        {"RANGe"},
    {"TRIGger"},    {"SEQuence"},    {"SLOPe"},   {"INSTrument"}, {"COUPle"},     {"LEVel"},
    {"IMMediate"},  {"AMPLitude"},   {"MAXimum"}, {"MINimum"},  {"SOURce"},       {"DC"},
    {"FUNCtion"},   {"AVERage"},     {"NPLCycles"}, {"PCURrent"}, {"SYNChronize"},  {"TLEVel"},
    {"TIME"},       {"HIGH"},        {"LOW"},     {"MODE"},     {"LIMit"},        {"AZERo"},
    {"RESPonse"},   {"AUTO"},
};

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: toupper has undefined behaviour for a negative char other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // The result is a view into the argument, so the caller's text has to outlive it.
  return text;
}

// The short form of a header node, or an empty text for an unknown keyword.
const std::string& ShortForm(const std::string& node) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const std::string none;
  // Both forms of every keyword lead to the short one; worked out once.
  static const std::unordered_map<std::string, std::string> forms = [] {
    std::unordered_map<std::string, std::string> all;
    for (const Keyword& k : kKeywords) {
      std::string shortForm;
      for (const char* c = k.mixed; *c; ++c)
        if (std::isupper(static_cast<unsigned char>(*c))) shortForm += *c;
      all.emplace(Upper(k.mixed), shortForm);
      // For a word that is all capitals, such as "DC", both forms are the same key and this second
      // emplace does nothing.
      all.emplace(shortForm, shortForm);
    }
    return all;
  }();
  auto found = forms.find(node);
  return found == forms.end() ? none : found->second;
}

// Nodes that a header may leave out.
bool Optional(const std::string& node) {
  // Takes short forms. Dropping these nodes lets one key serve many spellings:
  // "SOUR:VOLT:LEV:IMM:AMPL" and "VOLT" both end up as "VOLT", and "MEAS:VOLT:DC" as "MEAS:VOLT".
  return node == "SOUR" || node == "LEV" || node == "IMM" || node == "AMPL" || node == "DC";
}

// Numbers on the wire are in the "C" form whatever the process's locale:
// "+4.50000000E+00".
std::string FormatNumber(double value) {
  char text[40];
  // Conversion starts at text + 1 to leave room for a sign. A negative value brings its own '-'
  // and is copied from there; for a positive one the copy starts at text and the spare character
  // becomes '+'. So 4.5 goes from "4.50000000e+00" to "+4.50000000E+00".
  auto [end, error] = std::to_chars(text + 1, text + sizeof text, value, std::chars_format::scientific, 8);
  if (error != std::errc()) return "+0.00000000E+00";
  std::string out(value < 0 ? text + 1 : text, end);
  if (value >= 0) out[0] = '+';
  for (char& c : out)
    if (c == 'e') c = 'E';
  return out;
}

// "4.5000": the HP-IB supplies' bare numbers.
std::string FormatFixed(double value, int decimals) {
  char text[40];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // A value too long for the buffer is reported as "0" instead of a cut number.
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

// One SCPI status register group. The condition follows the present state, while the event bits
// latch changes of it. With the default filters a bit latches when it rises and not when it falls.
struct Register {
  uint16_t condition = 0, event = 0, enable = 0, ptr = 0xFFFF, ntr = 0;
  void Update(uint16_t now) {
    uint16_t rising = static_cast<uint16_t>(now & ~condition), falling = static_cast<uint16_t>(condition & ~now);
    // Events accumulate until they are read or cleared. Going from condition 0 to 0x200 latches
    // 0x200 through ptr; going back to 0 gives falling 0x200, which ntr = 0 filters out, and the
    // latched event stays.
    event = static_cast<uint16_t>(event | (rising & ptr) | (falling & ntr));
    condition = now;
  }
  // Reading clears the event bits but leaves the condition, so a condition that persists does not
  // latch again until it has gone away and returned.
  uint16_t TakeEvent() {
    uint16_t value = event;
    event = 0;
    return value;
  }
};

}  // namespace

// Everything the simulated instrument remembers. The lock of SimSupply guards all of it, and
// SimSupplyEngine works on it by reference.
struct SimSupply::State {
  // One output. The load, the models, the pulse currents and tripAmps describe the bench and
  // survive a reset; nearly all the rest are settings, latches or results that Reset puts back to
  // their defaults.
  struct Out {
    double setVoltage = 0, currentLimit = 0, overVoltage = 0, delay = 0;
    bool overVoltageOn = false, currentProtectionOn = false, on = false, wasOn = false;
    // The trips are latches: while one is set the output delivers nothing, even if on is still
    // true.
    bool ovTrip = false, ocTrip = false, reversed = false, highType = true;
    double load = std::numeric_limits<double>::infinity();
    std::function<double(double)> loadModel;  // in place of `load` while set
    // Results of the last Evaluate, not settings. They are stale between a change and the next
    // evaluation.
    double voltage = 0, current = 0;
    bool cc = false;
    uint64_t ccSince = 0;  // platform clock, ms
    // HP-IB: latched FAULT? bits, the UNMASK mask, the conditions last seen.
    int faults = 0, faultMask = 0, faultConditions = 0;
    // Keithley measurement settings.
    double nplc = 1, triggerLevel = 0.6, highTime = 0.0005, lowTime = 0.0035, triggerDelay = 0;
    int filterCount = 1, pulseFilterCount = 1;
    std::string function = "VOLT", pulseMode = "HIGH", range = "AUTO";
    bool limitTrip = false;
    double pulseHigh = 0, pulseLow = 0;
    // The high and low current of the load's pulses, in place of pulseHigh
    // and pulseLow while set.
    std::function<std::pair<double, double>()> pulseModel;
    double tripAmps = std::numeric_limits<double>::infinity();  // a worn protection's own level
  };

  // Sized once by the constructor. Output numbers on the wire and in the public methods start at
  // 1, so output n is at index n - 1.
  std::vector<Out> outputs;
  // One entry for each response message, oldest first. The message available bit of the status
  // byte is up while this is not empty.
  std::deque<std::string> answers;
  std::deque<std::pair<int, std::string>> errors;
  Register ques, oper;
  // Condition bits forced from outside. Evaluate starts from them and adds what the outputs cause,
  // and a reset leaves them alone.
  uint16_t manualQues = 0, manualOper = 0;
  int hpibError = 0;  // the number ERR? reads
  int srqMask = 0;    // HP-IB SRQ n
  bool autoZero = true;
  std::string responseMode = "NORM";
  uint8_t esr = 0, ese = 0, sre = 0;
  // Set by Refresh when a new reason for service appears, and cleared by SerialPoll.
  bool rqs = false;
  // The enabled status bits at the last Refresh, kept so that a reason that merely persists does
  // not request service again.
  uint8_t lastSummary = 0;
  std::string language;
  bool lowRange = false;  // 663xB current measurement range MIN
  bool lowVoltageRange = true;  // E3632A 15 V / 7 A range
  bool silent = false;
  std::vector<std::string> writes;
  std::vector<std::pair<std::string, std::string>> replies;  // query overrides
  std::vector<uint8_t> raised;  // service requests to hand out once the lock is released
  std::vector<std::pair<uint64_t, std::string>> journal;
  std::map<int, std::function<void(const SimSupply::OutputChange&)>> observers;
  int nextObserver = 1;
};

SimSupplyConfig SimSupply::E3632A() {
  // The values are the family, the *IDN? answer, the ID? answer, the language, the number of
  // outputs, and the rated volts and amps. An empty text means the supply does not support that
  // query.
  return {SimSupplyFamily::E3632A, "HEWLETT-PACKARD,E3632A,0,1.7-5.0-1.0", "", "", 1, 30.0, 7.0};
}
SimSupplyConfig SimSupply::Hp6642A() {
  return {SimSupplyFamily::Hp66xx, "HEWLETT-PACKARD,6642A,0,A.00.04", "", "TMSL", 1, 20.0, 10.0};
}
SimSupplyConfig SimSupply::Hp66311B() {
  return {SimSupplyFamily::Hp663xB, "HEWLETT-PACKARD,66311B,0,A.02.01", "", "SCPI", 1, 15.0, 3.0};
}
SimSupplyConfig SimSupply::Hp66309D(const std::string& firmware) {
  return {SimSupplyFamily::Hp66309, "HEWLETT-PACKARD,66309D,0," + firmware, "", "SCPI", 2, 15.0, 3.0};
}

SimSupplyConfig SimSupply::Hp662xA(int outputs) {
  // The count selects the model, so it is forced into the range that has one: 1 is treated as 2
  // and gives the 6621A, and 7 is treated as 4 and gives the 6624A.
  outputs = std::clamp(outputs, 2, 4);
  const char* model = outputs == 2 ? "6621A" : outputs == 3 ? "6623A" : "6624A";
  // The identity carries its own line end because ID? queues it as it stands, while the other
  // HP-IB replies get theirs appended.
  return {SimSupplyFamily::Hp662xA, "", std::string("HP") + model + "\r\n", "", outputs, 20.0, 5.0};
}
SimSupplyConfig SimSupply::Hp6632A() {
  return {SimSupplyFamily::Hp663xA, "", "HP6632A\r\n", "", 1, 20.0, 5.0};
}
SimSupplyConfig SimSupply::Ki2303() {
  return {SimSupplyFamily::Keithley, "KEITHLEY INSTRUMENTS INC.,MODEL 2303,1043212,B05 /A02", "", "", 1, 15.0, 3.0};
}
SimSupplyConfig SimSupply::Ki2304A() {
  return {SimSupplyFamily::Keithley, "KEITHLEY INSTRUMENTS INC.,MODEL 2304A,1043213,A04 /A02", "", "", 1, 20.0, 5.0};
}
SimSupplyConfig SimSupply::Ki2306(const std::string& model) {
  return {SimSupplyFamily::Keithley, "KEITHLEY INSTRUMENTS INC.,MODEL " + model + ",1043214,B06 /A02", "", "", 2,
          15.0, 5.0};
}

SimSupply::SimSupply(SimSupplyConfig config) : config_(std::move(config)), state_(std::make_unique<State>()) {
  // Several commands use outputs[0] without a check, so there must be at least one output.
  if (config_.outputs < 1) config_.outputs = 1;
  state_->outputs.resize(static_cast<size_t>(config_.outputs));
  state_->language = config_.language;
  // Power-on state: as after *RST (CLR in the HP-IB language).
  const bool hpib = config_.family == SimSupplyFamily::Hp662xA || config_.family == SimSupplyFamily::Hp663xA;
  // Going through Write gives the power-on state and a reset command the same family defaults. The
  // record is then cleared, so a test sees just the messages it sent itself.
  Write(hpib ? "CLR" : "*RST");
  ClearWrites();
}

// Defaulted here, where State is complete, because the unique_ptr has to destroy it.
SimSupply::~SimSupply() = default;

// Runs f under the lock and calls the service request handler after releasing it, so the handler
// can call SerialPoll without a deadlock. The mutex is not recursive, so f itself must not call a
// public method that locks. The pending requests are taken and the handler copied while still
// locked, which keeps both consistent if another thread writes or replaces the handler meanwhile.
template <class F>
auto SimSupply::Locked(F&& f) {
  std::vector<uint8_t> raised;
  std::function<void(uint8_t)> handler;
  auto finish = [&] {
    raised.swap(state_->raised);
    handler = handler_;
  };
  // Two branches are needed because a void result cannot be kept in a variable until the lock is
  // released.
  if constexpr (std::is_void_v<decltype(f())>) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      f();
      finish();
    }
    if (handler)
      for (uint8_t status : raised) handler(status);
  } else {
    decltype(f()) result;
    {
      std::lock_guard<std::mutex> guard(lock_);
      result = f();
      finish();
    }
    if (handler)
      for (uint8_t status : raised) handler(status);
    return result;
  }
}

namespace {

// One command unit after parsing.
struct Unit {
  std::vector<std::string> nodes;  // short forms
  int suffix = 1;                  // the numeric suffix of the header, 1 when none
  bool query = false;
  bool common = false;             // '*' command
  std::vector<std::string> args;   // upper case, trimmed
};

}  // namespace

// The engine: everything below runs with the lock held.
class SimSupplyEngine {
 public:
  SimSupplyEngine(const SimSupplyConfig& config, SimSupply::State& s) : config_(config), s_(s) {}

  // Handles one SCPI message. The units share a header path, and their replies are joined into a
  // single answer: "VOLT?;CURR?" queues two numbers separated by ';' and ended by one newline.
  void Message(std::string_view message, int& requests) {
    std::string_view text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    s_.writes.emplace_back(text);
    std::vector<std::string> replies;
    std::vector<std::string> path;
    size_t start = 0;
    // The last unit sets end to text.size() and start one past it, which ends the loop. "VOLT 1;"
    // therefore has an empty last unit that is ignored, whereas in ";VOLT 1" the empty unit ends
    // before the text does and is an error.
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view unit = Trim(text.substr(start, end - start));
      if (!unit.empty()) Execute(unit, path, replies);
      // A unit left empty before another (a line starting with ';').
      else if (end < text.size()) PushError(-102, "Syntax error", kCommandError);
      start = end + 1;
    }
    // In silent mode the units have still run, with side effects such as a cleared event register;
    // just the answer is withheld.
    if (!replies.empty() && !s_.silent) {
      std::string answer;
      for (size_t i = 0; i < replies.size(); ++i) answer += (i ? ";" : "") + replies[i];
      s_.answers.push_back(answer + "\n");
    }
    // One refresh for the whole message, so the status reflects the state after its last unit.
    Refresh(requests);
  }

  // Brings the outputs and status up to date and raises a service request for newly set enabled
  // bits. With *SRE 32, a first command error that *ESE lets through turns the summary from 0 to
  // 0x20 and requests service. A second error leaves it at 0x20 and is quiet until *ESR? or *CLS
  // has dropped the bit. Callers run this after any change that can affect the status.
  void Refresh(int& requests) {
    Evaluate();
    uint8_t stb = Stb();
    uint8_t summary = Hpib() ? HpibRequestable(stb) : static_cast<uint8_t>(stb & s_.sre & ~kRqs);
    uint8_t rising = static_cast<uint8_t>(summary & ~s_.lastSummary);
    s_.lastSummary = summary;
    if (rising) {
      // A new reason for service: RQS stays up until a serial poll.
      s_.rqs = true;
      ++requests;
      // Queued instead of calling the handler here, because the lock is still held.
      s_.raised.push_back(static_cast<uint8_t>(stb | kRqs));
    }
  }

  // Builds the status byte from the present state without changing anything. Bit 0x40 is left to
  // the callers, since a serial poll and *STB? define it differently.
  uint8_t Stb() const {
    uint8_t stb = 0;
    if (Hpib()) {
      for (size_t i = 0; i < s_.outputs.size(); ++i)
        if (s_.outputs[i].faults & s_.outputs[i].faultMask)
          stb |= Family(SimSupplyFamily::Hp662xA) ? static_cast<uint8_t>(1u << i) : uint8_t{0x01};
      if (!s_.answers.empty()) stb |= kMav;
      if (s_.hpibError != 0) stb |= kEsb;
      return stb;
    }
    if (Family(SimSupplyFamily::Keithley) && !s_.errors.empty()) stb |= 0x04;
    if (s_.ques.event & s_.ques.enable) stb |= kQues;
    if (!s_.answers.empty()) stb |= kMav;
    if (s_.esr & s_.ese) stb |= kEsb;
    if (HasOper() && (s_.oper.event & s_.oper.enable)) stb |= kOper;
    return stb;
  }

  void PushError(int code, std::string_view text, uint8_t esrBit) {
    if (s_.errors.size() >= 20) {
      // A full queue keeps its older errors and loses the newest entry to the overflow mark. The
      // event bit below is set all the same.
      s_.errors.back() = {-350, "Queue overflow"};
    } else {
      s_.errors.emplace_back(code, std::string(text));
    }
    s_.esr |= esrBit;
  }

  // Restores the defaults of the family. Status enables, latched events, the error queue and the
  // SRQ mask are outside a reset and keep their values.
  void Reset() {
    for (auto& o : s_.outputs) {
      // The bench side is saved before the output is replaced by a fresh one and put back
      // afterwards, since an instrument reset does not unplug the load.
      double load = o.load, pulseHigh = o.pulseHigh, pulseLow = o.pulseLow, tripAmps = o.tripAmps;
      int faultMask = o.faultMask;
      auto loadModel = std::move(o.loadModel);  // the bench side stays
      auto pulseModel = std::move(o.pulseModel);
      o = SimSupply::State::Out{};
      o.load = load;
      o.tripAmps = tripAmps;  // a reset mends no worn protection
      o.loadModel = std::move(loadModel);
      o.pulseModel = std::move(pulseModel);
      o.pulseHigh = pulseHigh;
      o.pulseLow = pulseLow;
      if (Hpib()) {
        // CLR keeps the fault masks; the outputs are off, at zero volts.
        o.faultMask = faultMask;
        o.currentLimit = config_.maxCurrent;
        // A 20 V supply starts with its over-voltage level at 24 V here; the SCPI families other
        // than the E3632A use a factor of 1.1 below, which gives 22 V.
        o.overVoltage = config_.maxVoltage * 1.2;
        o.overVoltageOn = true;
        continue;
      }
      if (Family(SimSupplyFamily::Keithley)) {
        o.currentLimit = 0.25;
        continue;
      }
      o.currentLimit = Family(SimSupplyFamily::E3632A) ? 7.0 : config_.maxCurrent;
      o.overVoltage = Family(SimSupplyFamily::E3632A) ? 32.0 : config_.maxVoltage * 1.1;
      // The E3632A starts with over-voltage protection off, the others that reach this line with
      // it on.
      o.overVoltageOn = !Family(SimSupplyFamily::E3632A);
    }
    s_.lowRange = false;
    s_.lowVoltageRange = true;
    s_.autoZero = true;
    s_.responseMode = "NORM";
    s_.hpibError = 0;
  }

  // --- the HP-IB language ---

  void HpibMessage(std::string_view text, int& requests) {
    // Unlike SCPI, this language has no header path, each query queues an answer of its own, and
    // empty units are ignored without an error.
    s_.writes.emplace_back(text);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view unit = Trim(text.substr(start, end - start));
      if (!unit.empty()) HpibUnit(unit);
      start = end + 1;
    }
    Refresh(requests);
  }

  // Service requests: 662xA SRQ bit 0 faults, bit 1 errors; 663xA any mask
  // both.
  uint8_t HpibRequestable(uint8_t stb) const {
    const bool multi = Family(SimSupplyFamily::Hp662xA);
    const bool faults = multi ? (s_.srqMask & 1) != 0 : s_.srqMask != 0;
    const bool errors = multi ? (s_.srqMask & 2) != 0 : s_.srqMask != 0;
    uint8_t bits = 0;
    // The low four bits are the output faults as Stb places them. SRQ 2 on a 662xA thus passes
    // errors but no faults, while on a 663xA it passes both.
    if (faults) bits |= static_cast<uint8_t>(stb & 0x0F);
    if (errors) bits |= static_cast<uint8_t>(stb & kEsb);
    return bits;
  }

  // Executes one HP-IB command. Errors go into hpibError, where ERR? reads them, instead of a
  // queue, so a later error replaces an earlier one.
  void HpibUnit(std::string_view unit) {
    // Prepared replies come before parsing, so they can replace a known query or answer one that
    // the simulation does not know.
    for (const auto& [query, reply] : s_.replies)
      if (Upper(unit) == query) {
        if (!s_.silent) s_.answers.push_back(reply + "\r\n");
        return;
      }
    const bool multi = Family(SimSupplyFamily::Hp662xA);
    size_t space = unit.find_first_of(" \t");
    const std::string header = Upper(unit.substr(0, space));
    std::vector<std::string> args;
    // Splits the rest at commas: "VSET 2,5.5" gives the header VSET and the arguments "2" and
    // "5.5".
    if (space != std::string_view::npos) {
      std::string_view rest = Trim(unit.substr(space));
      size_t start = 0;
      while (!rest.empty() && start <= rest.size()) {
        size_t end = rest.find(',', start);
        if (end == std::string_view::npos) end = rest.size();
        args.push_back(Upper(Trim(rest.substr(start, end - start))));
        start = end + 1;
      }
    }
    // The two language variants number the same mistakes differently.
    auto syntaxError = [&] { s_.hpibError = multi ? 4 : 11; };
    auto rangeError = [&] { s_.hpibError = multi ? 5 : 22; };
    auto reply = [&](const std::string& text) {
      if (!s_.silent) s_.answers.push_back(text + "\r\n");
    };
    auto replyNumber = [&](double value) { reply(FormatFixed(value, 4)); };
    // The output a command names (the first argument of a 662xA), and the
    // index of its value argument.
    size_t valueAt = multi ? 1 : 0;
    // Returns null after recording the error itself, so callers just leave. On a 662xA the text
    // "2" selects outputs[1]; 0, 2.5 or a number above the output count is a range error. The
    // 663xA commands name no output.
    auto output = [&]() -> SimSupply::State::Out* {
      if (!multi) return &s_.outputs[0];
      double channel = 0;
      if (args.empty() || !Number(args[0], channel)) {
        syntaxError();
        return nullptr;
      }
      if (channel < 1 || channel > static_cast<double>(s_.outputs.size()) || channel != std::floor(channel)) {
        rangeError();
        return nullptr;
      }
      return &s_.outputs[static_cast<size_t>(channel) - 1];
    };
    // The value argument within [low, high].
    auto value = [&](double low, double high, double& v) {
      // valueAt is captured by reference, so commands without an output argument can move it to 0
      // before calling this.
      if (args.size() <= valueAt || !Number(args[valueAt], v)) {
        syntaxError();
        return false;
      }
      if (v < low || v > high) {
        rangeError();
        return false;
      }
      return true;
    };
    using Out = SimSupply::State::Out;
    // The pointer to member lets one loop serve the setting and its query for all three headers.
    struct Setting {
      const char* header;
      double Out::*field;
      double high;
    };
    // Settings may go 2 % above the rating, so a 20 V output accepts VSET up to 20.4; the
    // over-voltage level may reach 24.
    const Setting settings[] = {
        {"VSET", &Out::setVoltage, config_.maxVoltage * 1.02},
        {"ISET", &Out::currentLimit, config_.maxCurrent * 1.02},
        {"OVSET", &Out::overVoltage, config_.maxVoltage * 1.2},
    };
    for (const Setting& setting : settings) {
      const std::string name = setting.header;
      if (header == name) {
        Out* o = output();
        double v = 0;
        // The output is checked first, so its error is the one recorded, and the setting stays
        // unchanged if either check fails.
        if (o && value(0, setting.high, v)) o->*setting.field = v;
        return;
      }
      if (header == name + "?") {
        if (Out* o = output()) replyNumber(o->*setting.field);
        return;
      }
    }
    if (header == "ID?") {
      if (config_.hpibIdentity.empty()) return syntaxError();
      if (!s_.silent) s_.answers.push_back(config_.hpibIdentity);
      return;
    }
    if (header == "*IDN?") {
      if (config_.identity.empty()) return syntaxError();
      return reply(config_.identity);
    }
    if (header == "CLR") return Reset();
    if (header == "PON" || header == "SRQ") {
      // These two act on the whole instrument, so even on a 662xA the first argument is the value.
      // PON is checked for its range and not stored.
      valueAt = 0;
      double v = 0;
      if (!value(0, 255, v)) return;
      if (header == "SRQ") s_.srqMask = static_cast<int>(v);
      return;
    }
    if (header == "ERR?") {
      reply(std::to_string(s_.hpibError));
      // Reading the number clears it, so the next ERR? answers 0 unless something failed in
      // between.
      s_.hpibError = 0;
      return;
    }
    if (header == "VOUT?" || header == "IOUT?") {
      Out* o = output();
      if (!o) return;
      // Earlier units of the same message may have changed settings. Without this, "VSET 5;VOUT?"
      // on a single-output supply would answer with the voltage from before the message.
      Evaluate();
      return replyNumber(header == "VOUT?" ? o->voltage : o->current);
    }
    if (header == "OUT" || header == "OCP") {
      Out* o = output();
      double v = 0;
      if (!o || !value(0, 1, v)) return;
      (header == "OUT" ? o->on : o->currentProtectionOn) = v != 0;
      // Restarts the protection delay. The old start would otherwise still count after "OUT 0;OUT
      // 1" in one message, as nothing is evaluated in between.
      if (header == "OUT" && v != 0) o->ccSince = plat::GetTickCount64();
      return;
    }
    if (header == "DLY") {
      Out* o = output();
      double v = 0;
      // 4 ms steps on the multiple-output models, seconds on the others.
      if (!o || !value(0, multi ? 32 : 32.0, v)) return;
      // The delay is kept in seconds. "DLY 1,20" on a multiple-output model means 20 steps of 4
      // ms, or 0.08 s, the same as "DLY 0.08" on a single one.
      o->delay = multi ? std::floor(v) * 0.004 : v;
      return;
    }
    if (header == "UNMASK") {
      Out* o = output();
      double v = 0;
      if (!o || !value(0, multi ? 255 : 1023, v)) return;
      o->faultMask = static_cast<int>(v);
      return;
    }
    if (header == "FAULT?") {
      Out* o = output();
      if (!o) return;
      Evaluate();
      // The answer is limited to the unmasked bits, but all latched faults are cleared. A
      // condition that persists is not latched again: in constant current, with the bit unmasked,
      // the first FAULT? answers 2 and the next 0.
      reply(std::to_string(o->faults & o->faultMask));
      o->faults = 0;
      return;
    }
    if ((multi && (header == "OCRST" || header == "OVRST")) || (!multi && header == "RST")) {
      Out* o = output();
      if (!o) return;
      // OCRST and OVRST each clear their own trip, and RST clears both. An over-voltage trip whose
      // cause remains comes back in the refresh that closes the message.
      if (header != "OVRST") o->ocTrip = false;
      if (header != "OCRST") o->ovTrip = false;
      return;
    }
    syntaxError();
  }

  // --- the Keithley language (after the common commands and the status
  // registers) ---

  int DispatchKeithley(const std::string& key, const Unit& u, std::vector<std::string>& replies) {
    // The suffix selects the output. One that the supply lacks makes the header undefined, so
    // "VOLT2 1" on a single-output model gives error -113. The helpers below return the result
    // codes of Dispatch.
    auto* o = OutputOf(u.suffix);
    if (!o) return 1;
    const std::string none;
    const std::string& arg = u.args.empty() ? none : u.args[0];
    auto number = [&](double low, double high, double& target) -> int {
      if (u.args.empty()) return 4;
      double value = 0;
      if (arg == "MAX" || arg == "MAXIMUM") value = high;
      else if (!Number(arg, value)) return 2;
      if (value < low || value > high) return 3;
      // The target is written after all checks, so a refused value leaves the old setting in
      // place.
      target = value;
      return 0;
    };
    auto count = [&](int high, int& target) -> int {
      double value = 0;
      // Range comes before wholeness: with a limit of 10, the value 11 is out of range (3) and 2.5
      // is an illegal parameter (2).
      if (int r = number(1, high, value)) return r;
      if (value != std::floor(value)) return 2;
      target = static_cast<int>(value);
      return 0;
    };
    // Accepts one of a fixed set of words, with or without matching quotes, and stores it without
    // them: 'CURR' in quotes becomes CURR.
    auto choice = [&](std::initializer_list<const char*> allowed, std::string& target) -> int {
      if (u.args.empty()) return 4;
      std::string value = arg;
      if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      for (const char* word : allowed)
        if (value == word) {
          target = value;
          return 0;
        }
      return 2;
    };
    auto query = [&](double value) {
      replies.push_back(FormatNumber(value));
      return 0;
    };
    struct Setting {
      const char* key;
      double SimSupply::State::Out::*field;
      double low, high;
    };
    const Setting settings[] = {
        {"VOLT", &SimSupply::State::Out::setVoltage, 0, config_.maxVoltage},
        {"CURR:LIM", &SimSupply::State::Out::currentLimit, 0, config_.maxCurrent},
        {"SENS:NPLC", &SimSupply::State::Out::nplc, 0.002, 10},
        {"SENS:PCUR:SYNC:TLEV", &SimSupply::State::Out::triggerLevel, 0, config_.maxCurrent},
        {"SENS:PCUR:TIME:HIGH", &SimSupply::State::Out::highTime, 0.00002, 0.8333},
        {"SENS:PCUR:TIME:LOW", &SimSupply::State::Out::lowTime, 0.00002, 0.8333},
        {"SENS:PCUR:SYNC:DEL", &SimSupply::State::Out::triggerDelay, 0, 0.1},
    };
    // The same table serves both directions: a query reports the field, and a command checks it
    // against its limits and stores it.
    for (const Setting& setting : settings)
      if (key == setting.key) return u.query ? query(o->*setting.field) : number(setting.low, setting.high, o->*setting.field);

    if (key == "SENS:AVER") return count(10, o->filterCount);
    if (key == "SENS:PCUR:AVER") return count(100, o->pulseFilterCount);
    if (key == "SENS:FUNC") return choice({"CURR", "VOLT"}, o->function);
    if (key == "SENS:PCUR:MODE") return choice({"HIGH", "LOW"}, o->pulseMode);
    if (key == "CURR:LIM:TYPE") {
      std::string type;
      if (int r = choice({"LIM", "TRIP"}, type)) return r;
      o->limitTrip = type == "TRIP";
      return 0;
    }
    if (key == "SENS:CURR:RANG:AUTO") {
      bool on = false;
      if (!Bool(arg, on)) return u.args.empty() ? 4 : 2;
      // Turning automatic ranging off has to leave some fixed range. It becomes MAX, unless MIN or
      // MAX was already chosen, which then stays.
      if (on) o->range = "AUTO";
      else if (o->range == "AUTO") o->range = "MAX";
      return 0;
    }
    if (key == "SENS:CURR:RANG") return choice({"MAX", "MIN"}, o->range);
    if ((key == "OUTP:STAT" || key == "OUTP")) {
      if (u.query) {
        replies.push_back(o->on ? "1" : "0");
        return 0;
      }
      bool on = false;
      if (!Bool(arg, on)) return u.args.empty() ? 4 : 2;
      o->on = on;
      // A trip switches a Keithley output off, and switching it on again is what clears the latch.
      // If the current is still too high, the refresh at the end of the message trips it once
      // more.
      if (on) o->ocTrip = false;
      return 0;
    }
    // The response mode and auto zero belong to the whole instrument, so they are accepted without
    // a suffix or with 1.
    if (key == "OUTP:RESP" && u.suffix == 1) return choice({"ENH", "NORM"}, s_.responseMode);
    if (key == "SYST:AZER:STAT" && u.suffix == 1) {
      if (!Bool(arg, s_.autoZero)) return u.args.empty() ? 4 : 2;
      return 0;
    }
    if (key == "MEAS" && u.query) {
      // SENS:FUNC decides whether volts or amps are returned. On the MIN range a current beyond 5
      // mA in either direction reads as 9.9e37, the overflow value.
      Evaluate();
      if (o->function == "VOLT") return query(o->voltage);
      if (o->range == "MIN" && std::fabs(o->current) > 0.005) return query(9.9e37);
      return query(o->current);
    }
    if (key == "MEAS:PCUR" && u.query) {
      Evaluate();
      // A pulse model is asked at the moment of the measurement, and its pair replaces the stored
      // pulse currents.
      if (o->pulseModel) std::tie(o->pulseHigh, o->pulseLow) = o->pulseModel();
      // A pulse counts if the output is on and the high level reaches the trigger level. At the
      // default 0.6 A, pulses of 1.2 and 0.2 A measure 1.2 or 0.2 depending on the mode, while a
      // high level of 0.5 A never triggers and reads 9.9e37.
      const bool crossing = o->on && o->pulseHigh > 0 && o->pulseHigh >= o->triggerLevel;
      if (!crossing) return query(9.9e37);
      return query(o->pulseMode == "HIGH" ? o->pulseHigh : o->pulseLow);
    }
    return 1;
  }

  bool Family(SimSupplyFamily f) const { return config_.family == f; }
  bool Hpib() const { return Family(SimSupplyFamily::Hp662xA) || Family(SimSupplyFamily::Hp663xA); }
  bool HasOper() const { return !Family(SimSupplyFamily::E3632A) && !Hpib(); }
  bool Scpi66() const { return Family(SimSupplyFamily::Hp663xB) || Family(SimSupplyFamily::Hp66309); }

  // QUES bits of the family.
  uint16_t OvBit() const { return Family(SimSupplyFamily::E3632A) ? 0x200 : 0x1; }
  uint16_t OcBit(int output) const {
    if (Family(SimSupplyFamily::E3632A)) return 0x400;
    return output == 2 ? 0x2000 : 0x2;
  }

  // Recomputes what each output delivers from its settings, its load and the clock, latches trips,
  // and updates the status registers. Voltage and current are valid just as of this call, so
  // queries run it before reading them. It raises no service request; that is left to Refresh.
  void Evaluate() {
    const bool keithley = Family(SimSupplyFamily::Keithley);
    const uint64_t now = plat::GetTickCount64();
    uint16_t ques = s_.manualQues;
    uint16_t oper = keithley ? s_.manualOper : 0;
    for (size_t i = 0; i < s_.outputs.size(); ++i) {
      auto& o = s_.outputs[i];
      int output = static_cast<int>(i) + 1;
      // The over-voltage trip compares the set voltage, not the delivered one. The small margin
      // keeps a level equal to the setting from tripping through rounding.
      if (o.on && o.overVoltageOn && o.setVoltage > o.overVoltage + 1e-9) {
        o.ovTrip = true;
      }
      bool enabled = o.on && !o.ovTrip && !o.ocTrip;
      // Saved before cc is cleared, so constant current that continues keeps its original start
      // time.
      const bool wasCc = o.cc;
      o.cc = false;
      o.voltage = 0;
      o.current = 0;
      if (enabled) {
        // A model wins over the resistance, and an infinite resistance is an open output with no
        // current. Otherwise it is Ohm's law: 5 V into 10 ohms draws 0.5 A.
        double current = o.loadModel ? o.loadModel(o.setVoltage) : std::isinf(o.load) ? 0.0 : o.setVoltage / o.load;
        if (current > o.tripAmps) {
          // A worn protection trips at its own level, whatever was set.
          o.ocTrip = true;
          if (keithley) o.on = false;
        } else if (current > o.currentLimit + 1e-12) {
          o.cc = true;
          if (!wasCc) o.ccSince = now;
          o.current = o.currentLimit;
          // In constant current the load sets the voltage: a 0.25 A limit into 10 ohms leaves 2.5
          // V of the 5 V that were set.
          o.voltage = o.currentLimit * o.load;
          // The HP-IB supplies trip once constant current has lasted the
          // protection delay; a Keithley set to TRIP switches its output off.
          const bool protect = keithley ? o.limitTrip : o.currentProtectionOn;
          // Outside the HP-IB families an enabled protection trips at once. For HP-IB the delay in
          // seconds is turned into milliseconds, so 0.08 waits until 80 ms have passed since
          // ccSince. Time is noticed when something evaluates the outputs, not by a timer.
          const bool delayOver = !Hpib() || now - o.ccSince >= static_cast<uint64_t>(o.delay * 1000.0);
          if (protect && delayOver) {
            // The output stops delivering but, except on a Keithley, its on setting stays true, so
            // clearing the latch brings it back.
            o.ocTrip = true;
            o.cc = false;
            o.current = 0;
            o.voltage = 0;
            if (keithley) o.on = false;
          }
        } else {
          o.current = current;
          o.voltage = o.setVoltage;
        }
      }
      if (Hpib()) {
        // FAULT? bits: 1 constant current, 3 over-voltage, 6 over-current,
        // latched as they come up.
        int conditions = (o.cc ? 0x02 : 0) | (o.ovTrip ? 0x08 : 0) | (o.ocTrip ? 0x40 : 0);
        // Latches the conditions that were not there last time. Going from 0x02 to 0x42 adds 0x40
        // alone, so a constant current bit already read by FAULT? does not reappear.
        o.faults |= conditions & ~o.faultConditions;
        o.faultConditions = conditions;
        continue;
      }
      if (keithley) {
        if (o.cc) oper |= output == 2 ? 0x80 : 0x08;
        if (o.ocTrip) oper |= output == 2 ? 0x100 : 0x10;
        continue;
      }
      if (o.ovTrip && output == 1) ques |= OvBit();
      if (o.ocTrip) ques |= OcBit(output);
      if (o.cc) oper |= output == 2 ? 0x1000 : 0x400;
      // On the low measurement range more than 20 mA is an overload, and it is also flagged in the
      // questionable register.
      if (output == 1 && s_.lowRange && Scpi66() && o.current > 0.02) ques |= 0x4000;
    }
    // Updated once with the bits of all outputs together, so the registers see one transition for
    // each evaluation and no false falling edges between outputs.
    s_.ques.Update(ques);
    if (HasOper()) s_.oper.Update(oper);
  }

  // Turns a number counted from 1 into an output, or null if it is out of range.
  SimSupply::State::Out* OutputOf(int suffix) {
    if (suffix < 1 || suffix > static_cast<int>(s_.outputs.size())) return nullptr;
    return &s_.outputs[static_cast<size_t>(suffix - 1)];
  }

  // Splits one unit into header nodes, suffix and arguments. The path carries over between units:
  // after "OUTP:PROT:CLE" it is OUTP, PROT, so a following "DEL 1" is read as "OUTP:PROT:DEL 1".
  // Common commands and undefined headers leave the path as it was. Returns false for an undefined
  // header.
  bool ParseUnit(std::string_view text, std::vector<std::string>& path, Unit& unit) {
    size_t space = text.find_first_of(" \t");
    std::string header = Upper(text.substr(0, space));
    std::string_view params = space == std::string_view::npos ? std::string_view{} : Trim(text.substr(space));
    if (!header.empty() && header.back() == '?') {
      unit.query = true;
      header.pop_back();
    }
    if (!params.empty()) {
      size_t start = 0;
      while (start <= params.size()) {
        size_t end = params.find(',', start);
        if (end == std::string_view::npos) end = params.size();
        unit.args.push_back(Upper(Trim(params.substr(start, end - start))));
        start = end + 1;
      }
    }
    if (!header.empty() && header[0] == '*') {
      unit.common = true;
      // The asterisk stays in the node and the question mark is already gone, so "*IDN?" becomes
      // "*IDN" with query set.
      unit.nodes.push_back(header);
      return true;
    }
    std::vector<std::string> nodes;
    if (!header.empty() && header[0] == ':') {
      // A leading colon starts again at the root; otherwise the nodes are added below the path of
      // the previous unit.
      header.erase(0, 1);
    } else {
      nodes = path;
    }
    size_t start = 0;
    while (start <= header.size()) {
      size_t end = header.find(':', start);
      if (end == std::string::npos) end = header.size();
      std::string node = header.substr(start, end - start);
      start = end + 1;
      // Catches an empty header and doubled or trailing colons. It also ensures that nodes has at
      // least one entry when its last one is cut off for the path.
      if (node.empty()) return false;
      size_t digits = node.size();
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(node[digits - 1]))) --digits;
      if (digits < node.size()) {
        // "OUTP2" becomes the node "OUTP" with suffix 2. If several nodes carry a number, the last
        // one counts.
        unit.suffix = std::atoi(node.c_str() + digits);
        node.resize(digits);
      }
      const std::string& shortForm = ShortForm(node);
      if (shortForm.empty()) return false;
      nodes.push_back(shortForm);
    }
    // The next unit continues below the last node's parent.
    path.assign(nodes.begin(), nodes.end() - 1);
    // Optional nodes are dropped just for the lookup; the path above still holds them.
    for (const std::string& node : nodes)
      if (!Optional(node)) unit.nodes.push_back(node);
    return true;
  }

  // Reads a number that fills the whole argument, so "5V" is refused. Arguments are upper case by
  // now, and from_chars ignores the locale.
  static bool Number(const std::string& arg, double& value) {
    if (arg == "MIN" || arg == "MINIMUM") {
      value = 0;
      return true;
    }
    const char* begin = arg.c_str();
    const char* last = begin + arg.size();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (begin != last && *begin == '+') ++begin;
    auto [end, error] = std::from_chars(begin, last, value);
    return error == std::errc() && begin != last && end == last;
  }
  // Leaves the value untouched on any other word, so a caller may pass a setting directly.
  static bool Bool(const std::string& arg, bool& value) {
    if (arg == "ON" || arg == "1") value = true;
    else if (arg == "OFF" || arg == "0") value = false;
    else return false;
    return true;
  }

  // Runs one SCPI unit and turns the result of the dispatcher into an entry in the error queue. A
  // prepared reply is matched against the upper-cased unit first and skips parsing, so it does not
  // move the header path.
  void Execute(std::string_view text, std::vector<std::string>& path, std::vector<std::string>& replies) {
    for (const auto& [query, reply] : s_.replies)
      if (Upper(text) == query) {
        replies.push_back(reply);
        return;
      }
    Unit u;
    if (!ParseUnit(text, path, u)) {
      PushError(-113, "Undefined header", kCommandError);
      return;
    }
    std::string key;
    for (const std::string& node : u.nodes) key += (key.empty() ? "" : ":") + node;
    int result = Dispatch(key, u, replies);
    if (result == 1) PushError(-113, "Undefined header", kCommandError);
    if (result == 2) PushError(-224, "Illegal parameter value", kExecError);
    if (result == 3) PushError(-222, "Data out of range", kExecError);
    if (result == 4) PushError(-109, "Missing parameter", kCommandError);
  }

  // 0 done, 1 unknown header, 2 bad parameter, 3 out of range, 4 missing parameter.
  int Dispatch(const std::string& key, const Unit& u, std::vector<std::string>& replies) {
    const bool e3632 = Family(SimSupplyFamily::E3632A);
    const bool dual = Family(SimSupplyFamily::Hp66309);
    // A missing argument reads as an empty text, so it matches no keyword; the branches then check
    // args.empty() to tell a missing parameter from a wrong one.
    auto arg = [&](size_t i) -> const std::string& {
      static const std::string none;
      return i < u.args.size() ? u.args[i] : none;
    };
    auto number = [&](double& value) -> int {
      if (u.args.empty()) return 4;
      return Number(arg(0), value) ? 0 : 2;
    };
    // The register is written after the range check, and a fraction is cut off: 16.7 stores 16.
    auto reg16 = [&](uint16_t& target) -> int {
      double value = 0;
      if (int r = number(value)) return r;
      if (value < 0 || value > 65535) return 3;
      target = static_cast<uint16_t>(value);
      return 0;
    };

    // Common commands.
    if (u.common) {
      if (key == "*IDN" && u.query) {
        replies.push_back(config_.identity);
        return 0;
      }
      if (key == "*RST" && !u.query) {
        Reset();
        return 0;
      }
      if (key == "*CLS" && !u.query) {
        // Clears what has been latched. The enable masks, the conditions and answers waiting to be
        // read are kept.
        s_.esr = 0;
        s_.ques.event = 0;
        s_.oper.event = 0;
        s_.errors.clear();
        return 0;
      }
      if (key == "*ESE" || key == "*SRE") {
        uint8_t& target = key == "*ESE" ? s_.ese : s_.sre;
        if (u.query) {
          replies.push_back(std::to_string(target));
          return 0;
        }
        double value = 0;
        if (int r = number(value)) return r;
        if (value < 0 || value > 255) return 3;
        target = static_cast<uint8_t>(value);
        return 0;
      }
      if (key == "*ESR" && u.query) {
        replies.push_back(std::to_string(s_.esr));
        s_.esr = 0;
        return 0;
      }
      if (key == "*STB" && u.query) {
        // The summary bit is worked out from the enabled bits, and the service request latch is
        // left for SerialPoll to clear. The reply is not queued until the message ends, so it does
        // not count as an available message here.
        replies.push_back(std::to_string(Stb() | ((Stb() & s_.sre & ~kRqs) ? kRqs : 0)));
        return 0;
      }
      if (key == "*OPC") {
        // Commands finish as they are executed, so nothing is pending and the answer is immediate.
        if (u.query) replies.push_back("1");
        else s_.esr |= kOpc;
        return 0;
      }
      return 1;
    }

    // A header made up of optional nodes, such as "SOUR", leaves an empty key.
    if (key.empty()) return 1;

    if (key == "SYST:ERR" && u.query) {
      if (s_.errors.empty()) {
        replies.push_back("+0,\"No error\"");
      } else {
        // Errors come out oldest first, one for each query, with an explicit sign: -113,"Undefined
        // header".
        auto [code, text] = s_.errors.front();
        s_.errors.pop_front();
        char head[16];
        std::snprintf(head, sizeof head, "%+d", code);
        replies.push_back(std::string(head) + ",\"" + text + "\"");
      }
      return 0;
    }
    // A supply configured without a language falls through to the undefined header error.
    if (key == "SYST:LANG" && !s_.language.empty()) {
      if (u.query) {
        replies.push_back(s_.language);
        return 0;
      }
      if (arg(0) != "TMSL" && arg(0) != "SCPI" && arg(0) != "COMP") return 2;
      s_.language = arg(0) == "SCPI" ? "SCPI" : arg(0);
      return 0;
    }

    // Status registers.
    if (key.rfind("STAT:QUES", 0) == 0 || (HasOper() && key.rfind("STAT:OPER", 0) == 0)) {
      Register& r = key.rfind("STAT:QUES", 0) == 0 ? s_.ques : s_.oper;
      // Both prefixes have nine characters, so what remains is the same for either register:
      // empty, ":EVEN", ":COND", ":ENAB", ":PTR" or ":NTR".
      std::string rest = key.substr(9);
      if ((rest.empty() || rest == ":EVEN") && u.query) {
        // Reading the event part clears it, whereas the condition and the masks can be read
        // repeatedly.
        replies.push_back(std::to_string(r.TakeEvent()));
        return 0;
      }
      if (rest == ":COND" && u.query) {
        replies.push_back(std::to_string(r.condition));
        return 0;
      }
      uint16_t* target = rest == ":ENAB" ? &r.enable : rest == ":PTR" ? &r.ptr : rest == ":NTR" ? &r.ntr : nullptr;
      if (!target) return 1;
      if (u.query) {
        replies.push_back(std::to_string(*target));
        return 0;
      }
      return reg16(*target);
    }

    // The Keithley supplies share the common commands, the error queue and the status registers
    // above, and nothing below.
    if (Family(SimSupplyFamily::Keithley)) return DispatchKeithley(key, u, replies);

    // Measurements.
    if (key.rfind("MEAS:", 0) == 0 && u.query) {
      auto* o = OutputOf(u.suffix);
      // Just the dual-output family accepts a suffix above 1; elsewhere it makes the header
      // undefined.
      if (!o || (u.suffix > 1 && !dual)) return 1;
      Evaluate();
      if (key == "MEAS:CURR" || ((key == "MEAS:CURR:MAX" || key == "MEAS:CURR:MIN") && Scpi66())) {
        // Output 1 on its low range cannot show more than 20 mA and answers with the overload
        // number.
        bool overload = u.suffix == 1 && s_.lowRange && Scpi66() && o->current > 0.02;
        replies.push_back(overload ? "+9.91000000E+37" : FormatNumber(o->current));
        return 0;
      }
      if (key == "MEAS:VOLT") {
        replies.push_back(FormatNumber(o->voltage));
        return 0;
      }
      return 1;
    }

    // Output settings.
    if (key == "VOLT" || key == "CURR") {
      auto* o = OutputOf(u.suffix);
      if (!o || (u.suffix > 1 && !dual)) return 1;
      double& target = key == "VOLT" ? o->setVoltage : o->currentLimit;
      if (u.query) {
        replies.push_back(FormatNumber(target));
        return 0;
      }
      double value = 0;
      if (int r = number(value)) return r;
      // The E3632A trades volts for amps between its ranges: 15.45 V with 7.14 A on the low one,
      // 30.6 V with 4.12 A on the high one. The other families allow 2 % above their ratings.
      double limit = key == "VOLT" ? (e3632 && s_.lowVoltageRange ? 15.45 : config_.maxVoltage * 1.02)
                                   : (e3632 && !s_.lowVoltageRange ? 4.12 : config_.maxCurrent * 1.02);
      if (arg(0) == "MAX" || arg(0) == "MAXIMUM") value = limit;
      if (value < 0 || value > limit) return 3;
      target = value;
      return 0;
    }
    if (key == "VOLT:PROT") {
      // The over-voltage level is set on output 1 alone, even on the dual supply.
      auto& o = s_.outputs[0];
      if (u.query) {
        replies.push_back(FormatNumber(o.overVoltage));
        return 0;
      }
      double value = 0;
      if (int r = number(value)) return r;
      // For a 20 V supply this allows 24 V.
      if (value < 0 || value > config_.maxVoltage * 1.1 + 2) return 3;
      o.overVoltage = value;
      return 0;
    }
    if (key == "VOLT:PROT:STAT" && e3632) {
      bool on = false;
      if (!Bool(arg(0), on)) return u.args.empty() ? 4 : 2;
      s_.outputs[0].overVoltageOn = on;
      return 0;
    }
    if (key == "VOLT:PROT:CLE" && e3632) {
      auto& o = s_.outputs[0];
      // The trip can only be cleared once its cause is gone.
      if (o.overVoltageOn && o.setVoltage > o.overVoltage) return 0;
      o.ovTrip = false;
      o.ocTrip = false;
      return 0;
    }
    if (key == "VOLT:RANG" && e3632) {
      if (arg(0) == "LOW" || arg(0) == "P15V") s_.lowVoltageRange = true;
      else if (arg(0) == "HIGH" || arg(0) == "P30V") s_.lowVoltageRange = false;
      else return u.args.empty() ? 4 : 2;
      return 0;
    }
    if (key == "CURR:TRIG" && e3632) {
      double value = 0;
      return number(value);
    }
    if (key == "CURR:PROT:STAT" && !e3632) {
      bool on = false;
      if (!Bool(arg(0), on)) return u.args.empty() ? 4 : 2;
      // One protection switch covers all outputs of the supply.
      for (auto& o : s_.outputs) o.currentProtectionOn = on;
      return 0;
    }
    if (key == "OUTP") {
      auto* o = OutputOf(u.suffix);
      if (!o || (u.suffix > 1 && !dual)) return 1;
      if (u.query) {
        replies.push_back(o->on ? "1" : "0");
        return 0;
      }
      bool on = false;
      if (!Bool(arg(0), on)) return u.args.empty() ? 4 : 2;
      // Unlike the Keithley command, this does not clear a trip; OUTP:PROT:CLE or its E3632A
      // counterpart does.
      o->on = on;
      return 0;
    }
    if (key == "OUTP:PROT:CLE" && !e3632) {
      for (auto& o : s_.outputs) {
        // An over-voltage trip whose cause is still there latches again when the message is
        // refreshed.
        o.ovTrip = false;
        o.ocTrip = false;
      }
      return 0;
    }
    if (key == "OUTP:PROT:DEL" && !e3632) {
      double value = 0;
      if (int r = number(value)) return r;
      if (value < 0 || value > 2.5) return 3;
      // Stored so that Output can report it; Evaluate applies a delay in the HP-IB families alone.
      s_.outputs[0].delay = value;
      return 0;
    }
    if (key == "OUTP:REL:POL" && Family(SimSupplyFamily::Hp663xB)) {
      if (arg(0) == "NORM" || arg(0) == "NORMAL") s_.outputs[0].reversed = false;
      else if (arg(0) == "REV" || arg(0) == "REVERSE") s_.outputs[0].reversed = true;
      else return u.args.empty() ? 4 : 2;
      return 0;
    }
    if (key == "OUTP:TYPE" && Scpi66()) {
      if (arg(0) == "HIGH") s_.outputs[0].highType = true;
      else if (arg(0) == "LOW") s_.outputs[0].highType = false;
      else return u.args.empty() ? 4 : 2;
      return 0;
    }
    if (key == "SENS:CURR:RANG" && Scpi66()) {
      double value = 0;
      if (arg(0) == "MIN" || arg(0) == "MINIMUM") s_.lowRange = true;
      else if (arg(0) == "MAX" || arg(0) == "MAXIMUM") s_.lowRange = false;
      else if (Number(arg(0), value)) s_.lowRange = value <= 0.02;
      else return u.args.empty() ? 4 : 2;
      return 0;
    }
    if (key == "TRIG:SEQ:SLOP:CURR" && dual && u.suffix == 2) {
      // The parameter of this command and of the coupling command below is checked, and nothing is
      // stored.
      if (arg(0) != "POS" && arg(0) != "NEG" && arg(0) != "EITH") return u.args.empty() ? 4 : 2;
      return 0;
    }
    if (key == "INST:COUP:OUTP:STAT" && dual) {
      if (arg(0) != "NONE" && arg(0) != "ALL") return u.args.empty() ? 4 : 2;
      return 0;
    }
    return 1;
  }

  const SimSupplyConfig& config_;
  SimSupply::State& s_;
};

// Passes a message to the supply and reports the outputs it changed. The service request handler
// runs first, when Locked releases the lock, and the observers follow.
void SimSupply::Write(std::string_view message) {
  const uint64_t sequence = NextJournalSequence();
  std::vector<OutputChange> changes;
  std::vector<std::function<void(const OutputChange&)>> observers;
  // An observer cares about what is delivered, so a trip counts as switching off. A new set
  // voltage is reported even while the output is off.
  auto state = [](const State::Out& o) { return std::make_pair(o.on && !o.ovTrip && !o.ocTrip, o.setVoltage); };
  Locked([&] {
    std::vector<std::pair<bool, double>> before;
    bool modelled = false;
    for (const State::Out& o : state_->outputs) {
      // Taken before the modelled load is refreshed, so a trip found by that refresh is reported
      // as a change of this message too.
      before.push_back(state(o));
      modelled = modelled || static_cast<bool>(o.loadModel);
    }
    // A modelled load changes with time: what the message measures is now.
    if (modelled) SimSupplyEngine(config_, *state_).Refresh(requests_);
    WriteLocked(message);
    // The journal keeps the message as it was sent, line end included, while the list of writes
    // holds it without one.
    state_->journal.emplace_back(sequence, std::string(message));
    for (size_t i = 0; i < state_->outputs.size(); ++i) {
      const auto now = state(state_->outputs[i]);
      if (now != before[i]) changes.push_back({static_cast<int>(i) + 1, now.first, now.second, sequence});
    }
    if (!changes.empty())
      for (const auto& [id, observer] : state_->observers) observers.push_back(observer);
  });
  for (const OutputChange& change : changes)
    for (const auto& observer : observers) observer(change);
}

// Chooses the language and needs the lock held. The line end is cut first because neither parser
// treats it as part of a command.
void SimSupply::WriteLocked(std::string_view message) {
  {
    std::string_view text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    SimSupplyEngine engine(config_, *state_);
    if (engine.Hpib()) return engine.HpibMessage(text, requests_);
    // The HP-IB language's identification query.
    if (!config_.hpibIdentity.empty() && Upper(Trim(text)) == "ID?") {
      // This shortcut bypasses the SCPI parser, so it records the message and refreshes the status
      // itself.
      state_->writes.emplace_back(text);
      if (!state_->silent) state_->answers.push_back(config_.hpibIdentity);
      engine.Refresh(requests_);
      return;
    }
    engine.Message(text, requests_);
  }
}

// Replaces the fixed resistance by a function from the set voltage to a current; an empty function
// brings the resistance back. The model is called with the lock held, so it must not call the
// supply.
void SimSupply::SetLoadModel(int output, std::function<double(double volts)> model) {
  Locked([&] {
    if (output >= 1 && output <= static_cast<int>(state_->outputs.size()))
      state_->outputs[static_cast<size_t>(output - 1)].loadModel = std::move(model);
    SimSupplyEngine(config_, *state_).Refresh(requests_);
  });
}

// Numbers start at 1 and are not reused. The map is ordered by number, so observers are called in
// the order they were added.
int SimSupply::AddObserver(std::function<void(const OutputChange&)> observer) {
  std::lock_guard<std::mutex> guard(lock_);
  const int id = state_->nextObserver++;
  state_->observers[id] = std::move(observer);
  return id;
}

void SimSupply::RemoveObserver(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  // An unknown number is ignored.
  state_->observers.erase(id);
}

std::vector<std::pair<uint64_t, std::string>> SimSupply::Journal() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->journal;
}

// Takes the oldest answer, or returns an empty text if none is waiting.
std::string SimSupply::Read() {
  return Locked([&] {
    std::string answer;
    if (!state_->answers.empty()) {
      answer = std::move(state_->answers.front());
      state_->answers.pop_front();
    }
    // Taking the last answer drops the message available bit. Recording that here lets the next
    // answer count as a new reason for service.
    SimSupplyEngine(config_, *state_).Refresh(requests_);
    return answer;
  });
}

bool SimSupply::HasAnswer() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !state_->answers.empty();
}

// Returns the status byte with the service request latch in bit 0x40 and clears the latch. The
// reason itself stays recorded in lastSummary, so it does not request service again while it
// persists.
uint8_t SimSupply::SerialPoll() {
  std::lock_guard<std::mutex> guard(lock_);
  SimSupplyEngine engine(config_, *state_);
  // A supply that is polled for its answers keeps its protection timing; the
  // service requests it causes are raised by the next message.
  if (engine.Hpib()) engine.Evaluate();
  uint8_t stb = engine.Stb();
  if (state_->rqs) stb |= kRqs;
  state_->rqs = false;
  return stb;
}

// Looks at the status without the side effects of a poll: nothing is evaluated, and the service
// request latch stays as it is.
uint8_t SimSupply::StatusByte() const {
  std::lock_guard<std::mutex> guard(lock_);
  SimSupplyEngine engine(config_, *state_);
  uint8_t stb = engine.Stb();
  if (stb & state_->sre & ~kRqs) stb |= kRqs;
  return stb;
}

// Throws away unread answers; settings, errors and status registers stay.
void SimSupply::DeviceClear() {
  Locked([&] {
    state_->answers.clear();
    SimSupplyEngine(config_, *state_).Refresh(requests_);
  });
}

void SimSupply::SetServiceRequestHandler(std::function<void(uint8_t)> handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handler_ = std::move(handler);
}

// The new resistance takes effect at once and may start constant current, trip a protection or
// request service. A load model, if set, takes precedence over it.
void SimSupply::SetLoad(int output, double ohms) {
  Locked([&] {
    if (output >= 1 && output <= static_cast<int>(state_->outputs.size()))
      state_->outputs[static_cast<size_t>(output - 1)].load = ohms;
    SimSupplyEngine(config_, *state_).Refresh(requests_);
  });
}

// Adds or removes bits without touching the others. The refresh turns a newly set bit into a
// latched event.
void SimSupply::SetQuestionableCondition(uint16_t bits, bool on) {
  Locked([&] {
    if (on) state_->manualQues = static_cast<uint16_t>(state_->manualQues | bits);
    else state_->manualQues = static_cast<uint16_t>(state_->manualQues & ~bits);
    SimSupplyEngine(config_, *state_).Refresh(requests_);
  });
}

// These bits reach the operation register of the Keithley family alone, since Evaluate ignores
// them for the others.
void SimSupply::SetOperationCondition(uint16_t bits, bool on) {
  Locked([&] {
    if (on) state_->manualOper = static_cast<uint16_t>(state_->manualOper | bits);
    else state_->manualOper = static_cast<uint16_t>(state_->manualOper & ~bits);
    SimSupplyEngine(config_, *state_).Refresh(requests_);
  });
}

// The model is asked when pulses are measured, so no refresh is needed. It runs with the lock held
// and must not call the supply.
void SimSupply::SetPulseModel(int output, std::function<std::pair<double, double>()> model) {
  Locked([&] {
    if (output >= 1 && output <= static_cast<int>(state_->outputs.size()))
      state_->outputs[static_cast<size_t>(output - 1)].pulseModel = std::move(model);
  });
}

// Sets the current above which the output trips whatever its limit; it applies from the next
// evaluation.
void SimSupply::SetTripAmps(int output, double amps) {
  Locked([&] {
    if (output >= 1 && output <= static_cast<int>(state_->outputs.size())) {
      state_->outputs[static_cast<size_t>(output - 1)].tripAmps = amps;
    }
  });
}

void SimSupply::SetPulse(int output, double highAmps, double lowAmps) {
  Locked([&] {
    if (output >= 1 && output <= static_cast<int>(state_->outputs.size())) {
      auto& o = state_->outputs[static_cast<size_t>(output - 1)];
      o.pulseHigh = highAmps;
      o.pulseLow = lowAmps;
    }
  });
}

// Reports an error that no command caused, which is why it sets the device error bit of the event
// status register.
void SimSupply::PushError(int code, std::string_view text) {
  Locked([&] {
    SimSupplyEngine engine(config_, *state_);
    engine.PushError(code, text, kDeviceError);
    engine.Refresh(requests_);
  });
}

// While silent, commands still take effect and new replies are dropped. Answers queued earlier can
// still be read.
void SimSupply::SetSilent(bool silent) {
  std::lock_guard<std::mutex> guard(lock_);
  state_->silent = silent;
}

void SimSupply::SetIdentity(std::string identity) {
  std::lock_guard<std::mutex> guard(lock_);
  config_.identity = std::move(identity);
}

// The query is compared with the whole unit in upper case, so it has to be given that way,
// question mark included. A second reply for the same query replaces the first, and an empty one
// removes it.
void SimSupply::SetReply(const std::string& query, std::string reply) {
  std::lock_guard<std::mutex> guard(lock_);
  auto& list = state_->replies;
  std::erase_if(list, [&](const auto& entry) { return entry.first == query; });
  if (!reply.empty()) list.emplace_back(query, std::move(reply));
}

std::vector<std::string> SimSupply::Writes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->writes;
}

void SimSupply::ClearWrites() {
  std::lock_guard<std::mutex> guard(lock_);
  state_->writes.clear();
  state_->journal.clear();
}

int SimSupply::ServiceRequests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

// A snapshot as of the last evaluation; asking for it does not evaluate the outputs or clear any
// fault. An output number out of range gives a default OutputState.
SimSupply::OutputState SimSupply::Output(int output) const {
  std::lock_guard<std::mutex> guard(lock_);
  OutputState out;
  if (output < 1 || output > static_cast<int>(state_->outputs.size())) return out;
  const auto& o = state_->outputs[static_cast<size_t>(output - 1)];
  out.setVoltage = o.setVoltage;
  out.currentLimit = o.currentLimit;
  out.overVoltage = o.overVoltage;
  out.overVoltageOn = o.overVoltageOn;
  out.currentProtectionOn = o.currentProtectionOn;
  out.on = o.on;
  out.overVoltageTripped = o.ovTrip;
  out.overCurrentTripped = o.ocTrip;
  out.constantCurrent = o.cc;
  out.reversed = o.reversed;
  out.voltage = o.voltage;
  out.current = o.current;
  out.protectionDelay = o.delay;
  out.faults = o.faults;
  out.faultMask = o.faultMask;
  out.nplc = o.nplc;
  out.triggerLevel = o.triggerLevel;
  out.highTime = o.highTime;
  out.lowTime = o.lowTime;
  out.triggerDelay = o.triggerDelay;
  out.filterCount = o.filterCount;
  out.pulseFilterCount = o.pulseFilterCount;
  out.function = o.function;
  out.pulseMode = o.pulseMode;
  out.range = o.range;
  out.limitTrip = o.limitTrip;
  return out;
}

uint16_t SimSupply::Questionable() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The present condition, not the latched events, so a test can look at it without disturbing
  // what STAT:QUES? will answer.
  return state_->ques.condition;
}
uint16_t SimSupply::Operation() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->oper.condition;
}
std::string SimSupply::Language() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->language;
}
bool SimSupply::LowCurrentRange() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->lowRange;
}
int SimSupply::ServiceRequestEnable() const {
  std::lock_guard<std::mutex> guard(lock_);
  const bool hpib = config_.family == SimSupplyFamily::Hp662xA || config_.family == SimSupplyFamily::Hp663xA;
  // The HP-IB families have no *SRE mask; their SRQ setting plays that part.
  return hpib ? state_->srqMask : state_->sre;
}
int SimSupply::HpibError() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->hpibError;
}
bool SimSupply::AutoZero() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->autoZero;
}
std::string SimSupply::ResponseMode() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->responseMode;
}
int SimSupply::EventStatusEnable() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->ese;
}
uint16_t SimSupply::QuestionableEnable() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->ques.enable;
}
uint16_t SimSupply::OperationEnable() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_->oper.enable;
}

}  // namespace testkit
