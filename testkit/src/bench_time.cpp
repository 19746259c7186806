// The simulated bench's model of a real line's time (testkit/bench_time.h).
#include "testkit/bench_time.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "benchplat/clock.h"

namespace testkit::bench_time {

namespace {

// Makes the simulated far ends take the time of a real line and real instruments while g_on is
// set, and adds that time up by Kind. LineBytes sleeps for the bytes on the line.
// Instrument::Message never sleeps: it sorts the message into a Kind with TesterKind or SupplyKind
// and moves the instrument's deadlines, and Answer later sleeps until they have passed, so Message
// has to come before the Answer it belongs to. The switch and counters are process-wide atomics,
// while each Instrument keeps its deadlines under its own mutex.
std::mutex g_mutex;  // guards g_durations
Durations g_durations;
std::atomic<bool> g_on{false};
std::array<std::atomic<uint64_t>, kKinds> g_us{};
std::array<std::atomic<uint64_t>, kKinds> g_calls{};

// What a thread has spent below a millisecond, carried to its next wait.
thread_local uint64_t t_carryUs = 0;

void Count(Kind kind, uint64_t us) {
  const size_t k = static_cast<size_t>(kind);
  g_us[k].fetch_add(us, std::memory_order_relaxed);
  g_calls[k].fetch_add(1, std::memory_order_relaxed);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A program message's units (split at ';'), each as its header in upper case
// without the leading ':', and what follows the header.
struct Unit {
  std::string header;  // up to the first blank, '?' included
  std::string args;    // after the blanks
};
// Empty units are dropped, so ":call:pow -50;;*opc?" gives CALL:POW with "-50" and *OPC? with no
// args. A unit that is kept has at least one character in its header, which TesterKind relies on
// when it reads h[0].
std::vector<Unit> Units(std::string_view message) {
  std::vector<Unit> units;
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find(';', start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view text = message.substr(start, end - start);
    while (!text.empty() && (text.front() == ' ' || text.front() == ':')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    if (!text.empty()) {
      const size_t blank = text.find(' ');
      Unit unit;
      unit.header = Upper(text.substr(0, blank));
      if (blank != std::string_view::npos) {
        std::string_view args = text.substr(blank);
        while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
        unit.args = Upper(args);
      }
      units.push_back(std::move(unit));
    }
    start = end + 1;
  }
  return units;
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }
bool Query(const Unit& unit) { return unit.header.find('?') != std::string::npos; }

}  // namespace

std::string_view NameOf(Kind kind) {
  // Indexed by the Kind's value, so the names have to stay in the order of the enumerators.
  static constexpr std::string_view kNames[kKinds] = {"line", "setting", "measurement", "ramp",
                                                      "reading", "other", "answer"};
  return kNames[static_cast<size_t>(kind)];
}

void Set(bool on, const Durations& durations) {
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_durations = durations;
  }
  // Switched after the durations are stored: a thread that sees this switch go on and then calls
  // Current() gets these durations, not the ones before.
  g_on = on;
}

bool On() { return g_on.load(); }

Durations Current() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_durations;
}

Scope::Scope(bool on) : on_(on) {
  if (!on_) return;
  // Keeps the earlier state, so nested scopes restore it as they end in reverse order. Only the
  // switch is touched; the durations stay as Set left them.
  previous_ = g_on.exchange(true);
}

Scope::~Scope() {
  if (on_) g_on = previous_;
}

uint64_t LineBytes(size_t bytes) {
  if (bytes == 0 || !g_on.load(std::memory_order_relaxed)) return 0;
  const uint32_t baud = Current().lineBaud;
  // Ten bits a byte, for the start and stop bits around eight data bits. At 115200 baud one byte
  // is 10000000 / 115200 = 86 us; a baud of 0 costs no time.
  const uint64_t us = baud == 0 ? 0 : static_cast<uint64_t>(bytes) * 10u * 1000000u / baud;
  Count(Kind::Line, us);
  t_carryUs += us;
  // Sleeps whole milliseconds and carries the rest. Twelve single bytes of 86 us make 1032 us: the
  // first eleven calls do not sleep, the twelfth sleeps 1 ms and leaves 32 us.
  if (t_carryUs >= 1000) {
    const uint64_t ms = t_carryUs / 1000;
    t_carryUs %= 1000;
    plat::Sleep(static_cast<uint32_t>(ms));
  }
  return us;
}

Kind TesterKind(std::string_view message) {
  bool setting = false;
  for (const Unit& unit : Units(message)) {
    const std::string& h = unit.header;
    // A measurement anywhere in the message outranks the settings before it, so "CALL:POW
    // -50;INIT:TXP" is a Measurement. These prefixes count with or without '?', unlike SWP and
    // SNGLS below.
    if (StartsWith(h, "INIT") || StartsWith(h, "READ") || StartsWith(h, "MEAS")) return Kind::Measurement;
    if ((h == "SWP" || h == "SNGLS") && !Query(unit)) return Kind::Measurement;
    // Queries and common commands such as *RST settle nothing; a message of these alone ends up as
    // Other.
    setting = setting || (!Query(unit) && h[0] != '*');
  }
  return setting ? Kind::Setting : Kind::Other;
}

Kind SupplyKind(std::string_view message) {
  for (const Unit& unit : Units(message)) {
    std::string h = unit.header;
    // The optional SOURCE node is cut off, so that "SOUR:VOLT 3.8" and "VOLT 3.8" are judged
    // alike. The first unit that is a reading or a ramp decides for the whole message.
    if (StartsWith(h, "SOURCE:")) h.erase(0, 7);
    else if (StartsWith(h, "SOUR:")) h.erase(0, 5);
    if (StartsWith(h, "MEAS") || StartsWith(h, "READ")) return Kind::Reading;
    if (Query(unit)) continue;
    const bool outputOn = (h == "OUTP" || h == "OUTPUT" || h == "OUTP:STAT" || h == "OUTPUT:STATE") &&
                          (unit.args == "ON" || unit.args == "1");
    // Protection and range settings share the VOLT prefix but do not move the output, so "VOLT
    // 3.8" is a ramp and "VOLT:PROT 5" is not.
    const bool level = (StartsWith(h, "VOLT") && h.find("PROT") == std::string::npos &&
                        h.find("RANG") == std::string::npos && !unit.args.empty()) ||
                       StartsWith(h, "APPL");
    if (outputOn || level) return Kind::Ramp;
  }
  return Kind::Other;
}

void Instrument::Message(std::string_view message) {
  if (!g_on.load(std::memory_order_relaxed)) return;
  const Durations d = Current();
  const bool tester = family_ == Family::Tester;
  const Kind kind = tester ? TesterKind(message) : SupplyKind(message);
  const uint64_t now = plat::GetTickCount64();
  uint32_t ms = 0;
  std::lock_guard<std::mutex> guard(mutex_);
  switch (kind) {
    case Kind::Setting:  // settling starts again from now
    case Kind::Ramp:
      ms = kind == Kind::Setting ? d.testerSettleMs : d.supplyRampMs;
      // The maximum keeps a short settling from ending a longer one that is still running.
      settledMs_ = std::max(settledMs_, now + ms);
      break;
    case Kind::Measurement:  // after the settling and the measurements before it
    case Kind::Reading:
      ms = kind == Kind::Measurement ? d.testerMeasurementMs : d.supplyReadingMs;
      // Measurements queue up. With 50 ms settling set at 0 and a 200 ms measurement sent at 10,
      // doneMs_ is max(0, 50, 10) + 200 = 250.
      doneMs_ = std::max({doneMs_, settledMs_, now}) + ms;
      break;
    default:
      break;
  }
  Count(kind, static_cast<uint64_t>(ms) * 1000u);
}

uint64_t Instrument::Answer() {
  if (!g_on.load(std::memory_order_relaxed)) return 0;
  const Durations d = Current();
  const uint32_t turnAround = family_ == Family::Tester ? d.testerAnswerMs : d.supplyAnswerMs;
  const uint64_t now = plat::GetTickCount64();
  uint64_t waitMs = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Cannot go below zero, since the maximum is at least now. With doneMs_ 250, now 20 and a
    // turnaround of 5 the wait is 235 ms; without a pending measurement it is the turnaround
    // alone.
    waitMs = std::max(doneMs_, now) + turnAround - now;
  }
  Count(Kind::Answer, waitMs * 1000u);
  if (waitMs > 0) plat::Sleep(static_cast<uint32_t>(std::min<uint64_t>(waitMs, 60000)));
  return waitMs * 1000u;
}

uint64_t Tally::TotalUs() const {
  // Only these two kinds are time slept. The other kinds hold nominal durations that Answer's wait
  // already covers, so adding them would count the same time twice.
  return us[static_cast<size_t>(Kind::Line)] + us[static_cast<size_t>(Kind::Answer)];
}

Tally Spent() {
  Tally tally;
  for (size_t k = 0; k < kKinds; ++k) {
    tally.us[k] = g_us[k].load();
    tally.calls[k] = g_calls[k].load();
  }
  return tally;
}

void ResetTally() {
  // The carry belongs to the calling thread; other threads keep theirs.
  t_carryUs = 0;
  for (size_t k = 0; k < kKinds; ++k) {
    g_us[k] = 0;
    g_calls[k] = 0;
  }
}

}  // namespace testkit::bench_time
