// The JTAG player: reads an SVF file, walks the TAP through its statements
// and shifts the scans through the probe endpoint, comparing TDO.
#include "marbeck.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/paths.h"
#include "jtag_wire.h"
#include "standin/line_endpoint.h"

namespace {

using jtagwire::Bits;

constexpr int kProbeTimeoutMs = 5000;
constexpr size_t kMaxScanBits = 1u << 20;  // a scan longer than this is not a sane file

enum State { RESET, IDLE, DRSELECT, DRCAPTURE, DRSHIFT, DREXIT1, DRPAUSE, DREXIT2, DRUPDATE, IRSELECT, IRCAPTURE,
             IRSHIFT, IREXIT1, IRPAUSE, IREXIT2, IRUPDATE, kStates };

constexpr const char* kStateNames[kStates] = {"RESET",   "IDLE",    "DRSELECT", "DRCAPTURE", "DRSHIFT", "DREXIT1",
                                              "DRPAUSE", "DREXIT2", "DRUPDATE", "IRSELECT",  "IRCAPTURE",
                                              "IRSHIFT", "IREXIT1", "IRPAUSE",  "IREXIT2",   "IRUPDATE"};

// The TAP's next state for TMS 0 and 1.
constexpr std::array<std::array<State, 2>, kStates> kNext = {{
    {IDLE, RESET},          {IDLE, DRSELECT},       {DRCAPTURE, IRSELECT}, {DRSHIFT, DREXIT1},
    {DRSHIFT, DREXIT1},     {DRPAUSE, DRUPDATE},    {DRPAUSE, DREXIT2},    {DRSHIFT, DRUPDATE},
    {IDLE, DRSELECT},       {IRCAPTURE, RESET},     {IRSHIFT, IREXIT1},    {IRSHIFT, IREXIT1},
    {IRPAUSE, IRUPDATE},    {IRPAUSE, IREXIT2},     {IRSHIFT, IRUPDATE},   {IDLE, DRSELECT},
}};

std::optional<State> StateNamed(const std::string& name) {
  for (int s = 0; s < kStates; ++s)
    if (strcasecmp(name.c_str(), kStateNames[s]) == 0) return static_cast<State>(s);
  return std::nullopt;
}

bool Stable(State s) { return s == RESET || s == IDLE || s == DRPAUSE || s == IRPAUSE; }

// The shortest TMS sequence from one state to another.
std::vector<bool> Path(State from, State to) {
  if (to == RESET) return std::vector<bool>(5, true);
  std::array<int, kStates> previous;
  std::array<bool, kStates> tmsInto{};
  previous.fill(-1);
  std::vector<State> queue = {from};
  previous[from] = from;
  for (size_t i = 0; i < queue.size() && previous[to] < 0; ++i)
    for (int tms = 0; tms < 2; ++tms) {
      const State next = kNext[queue[i]][tms];
      if (previous[next] >= 0) continue;
      previous[next] = queue[i];
      tmsInto[next] = tms;
      queue.push_back(next);
    }
  std::vector<bool> path;
  for (State s = to; s != from; s = static_cast<State>(previous[s])) path.push_back(tmsInto[s]);
  std::reverse(path.begin(), path.end());
  return path;
}

struct Failure {
  int code;
};
[[noreturn]] void Raise(int code) { throw Failure{code}; }

class Probe {
 public:
  void Open() {
    if (endpoint_.Connect(jtagwire::Folder(), jtagwire::kProbeName) != standin::LineEndpoint::Result::Ok)
      Raise(MARBECK_OTHER);
    std::string answer;
    if (endpoint_.Exchange("HELLO", answer, kProbeTimeoutMs) != standin::LineEndpoint::Result::Ok ||
        answer.rfind("OK", 0) != 0)
      Raise(MARBECK_OTHER);
  }
  // Clocks the bits; returns TDO.
  Bits Shift(const Bits& tms, const Bits& tdi) {
    Bits tdo;
    for (size_t at = 0; at < tms.size(); at += jtagwire::kMaxShiftBits) {
      const size_t n = std::min(jtagwire::kMaxShiftBits, tms.size() - at);
      const Bits part(tms.begin() + static_cast<long>(at), tms.begin() + static_cast<long>(at + n));
      const Bits data(tdi.begin() + static_cast<long>(at), tdi.begin() + static_cast<long>(at + n));
      std::string answer;
      const std::string request =
          "SHIFT " + std::to_string(n) + " " + jtagwire::ToHex(part) + " " + jtagwire::ToHex(data);
      if (endpoint_.Exchange(request, answer, kProbeTimeoutMs) != standin::LineEndpoint::Result::Ok ||
          answer.rfind("OK ", 0) != 0)
        Raise(MARBECK_OTHER);
      Bits got;
      if (!jtagwire::FromHex(answer.substr(3), n, got)) Raise(MARBECK_OTHER);
      tdo.insert(tdo.end(), got.begin(), got.end());
    }
    return tdo;
  }
  void Reset() {
    std::string answer;
    if (endpoint_.Exchange("RESET", answer, kProbeTimeoutMs) != standin::LineEndpoint::Result::Ok || answer != "OK")
      Raise(MARBECK_OTHER);
  }

 private:
  standin::LineEndpoint endpoint_;
};

// One scan's remembered fields (SVF keeps TDI and MASK for the same length).
struct ScanFields {
  size_t length = 0;
  Bits tdi, tdo, mask, smask;
  bool compare = false;
};

class Player {
 public:
  explicit Player(Probe& probe) : probe_(probe) {}

  void Run(const std::vector<std::vector<std::string>>& statements) {
    for (const std::vector<std::string>& words : statements) Statement(words);
    if (failed_) Raise(MARBECK_FAILED);
  }

 private:
  void MoveTo(State target) {
    if (target == state_ && target != RESET) return;
    const std::vector<bool> tms = Path(state_, target);
    probe_.Shift(Bits(tms.begin(), tms.end()), Bits(tms.size(), false));
    state_ = target;
  }

  static size_t Number(const std::string& word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || !std::isfinite(value) || value < 0 ||
        value > static_cast<double>(kMaxScanBits))
      Raise(MARBECK_FILE_ERROR);
    return static_cast<size_t>(value);
  }

  // "<command> <length> [TDI (..)] [TDO (..)] [MASK (..)] [SMASK (..)]".
  void Fields(const std::vector<std::string>& words, ScanFields& fields) {
    if (words.size() < 2) Raise(MARBECK_FILE_ERROR);
    const size_t length = Number(words[1]);
    if (length != fields.length) {
      fields = ScanFields{};
      fields.length = length;
      fields.tdi.assign(length, false);
      fields.mask.assign(length, true);
      fields.smask.assign(length, true);
    }
    fields.compare = false;
    for (size_t i = 2; i < words.size(); i += 2) {
      if (i + 1 >= words.size() || words[i + 1].size() < 2 || words[i + 1].front() != '(' ||
          words[i + 1].back() != ')')
        Raise(MARBECK_FILE_ERROR);
      Bits bits;
      if (!jtagwire::FromHex(words[i + 1].substr(1, words[i + 1].size() - 2), length, bits)) Raise(MARBECK_FILE_ERROR);
      const std::string& key = words[i];
      if (strcasecmp(key.c_str(), "TDI") == 0) fields.tdi = bits;
      else if (strcasecmp(key.c_str(), "TDO") == 0) fields.tdo = bits, fields.compare = true;
      else if (strcasecmp(key.c_str(), "MASK") == 0) fields.mask = bits;
      else if (strcasecmp(key.c_str(), "SMASK") == 0) fields.smask = bits;
      else Raise(MARBECK_FILE_ERROR);
    }
  }

  void Scan(bool instruction, const std::vector<std::string>& words) {
    ScanFields& fields = instruction ? ir_ : dr_;
    Fields(words, fields);
    const ScanFields& header = instruction ? hir_ : hdr_;
    const ScanFields& trailer = instruction ? tir_ : tdr_;
    // The trailer's bits go out first, the header's last.
    Bits tdi = trailer.tdi;
    tdi.insert(tdi.end(), fields.tdi.begin(), fields.tdi.end());
    tdi.insert(tdi.end(), header.tdi.begin(), header.tdi.end());
    if (tdi.empty()) return;
    MoveTo(instruction ? IRSHIFT : DRSHIFT);
    Bits tms(tdi.size(), false);
    tms.back() = true;
    const Bits tdo = probe_.Shift(tms, tdi);
    state_ = instruction ? IREXIT1 : DREXIT1;
    if (fields.compare)
      for (size_t i = 0; i < fields.length; ++i)
        if (fields.mask[i] && tdo[trailer.tdi.size() + i] != fields.tdo[i]) failed_ = true;
    MoveTo(instruction ? endIr_ : endDr_);
  }

  void Statement(const std::vector<std::string>& words) {
    const std::string& command = words.front();
    auto is = [&](const char* name) { return strcasecmp(command.c_str(), name) == 0; };
    auto stableState = [&](const std::string& name) {
      const std::optional<State> s = StateNamed(name);
      if (!s || !Stable(*s)) Raise(MARBECK_FILE_ERROR);
      return *s;
    };
    if (is("SIR") || is("SDR")) {
      Scan(is("SIR"), words);
    } else if (is("HIR") || is("TIR") || is("HDR") || is("TDR")) {
      ScanFields& fields = is("HIR") ? hir_ : is("TIR") ? tir_ : is("HDR") ? hdr_ : tdr_;
      Fields(words, fields);
    } else if (is("ENDIR") || is("ENDDR")) {
      if (words.size() != 2) Raise(MARBECK_FILE_ERROR);
      (is("ENDIR") ? endIr_ : endDr_) = stableState(words[1]);
    } else if (is("STATE")) {
      if (words.size() < 2) Raise(MARBECK_FILE_ERROR);
      for (size_t i = 1; i < words.size(); ++i) {
        const std::optional<State> s = StateNamed(words[i]);
        if (!s) Raise(MARBECK_FILE_ERROR);
        MoveTo(*s);
      }
      if (!Stable(state_)) Raise(MARBECK_FILE_ERROR);
    } else if (is("RUNTEST")) {
      RunTest(words);
    } else if (is("TRST")) {
      if (words.size() != 2) Raise(MARBECK_FILE_ERROR);
      if (strcasecmp(words[1].c_str(), "ON") == 0) {
        probe_.Reset();
        state_ = RESET;
      } else if (strcasecmp(words[1].c_str(), "OFF") != 0 && strcasecmp(words[1].c_str(), "Z") != 0 &&
                 strcasecmp(words[1].c_str(), "ABSENT") != 0) {
        Raise(MARBECK_FILE_ERROR);
      }
    } else if (is("FREQUENCY")) {
      // The probe's clock is its own.
    } else {
      Raise(MARBECK_FILE_ERROR);
    }
  }

  void RunTest(const std::vector<std::string>& words) {
    size_t i = 1;
    State run = runState_;
    if (i < words.size() && StateNamed(words[i])) {
      run = *StateNamed(words[i]);
      if (!Stable(run)) Raise(MARBECK_FILE_ERROR);
      ++i;
    }
    size_t cycles = 0;
    double seconds = 0.0;
    State end = run;
    bool any = false;
    while (i < words.size()) {
      if (strcasecmp(words[i].c_str(), "ENDSTATE") == 0 && i + 1 < words.size()) {
        const std::optional<State> s = StateNamed(words[i + 1]);
        if (!s || !Stable(*s)) Raise(MARBECK_FILE_ERROR);
        end = *s;
        i += 2;
      } else if (strcasecmp(words[i].c_str(), "MAXIMUM") == 0 && i + 2 < words.size()) {
        i += 3;
      } else if (i + 1 < words.size()) {
        char* stop = nullptr;
        const double value = std::strtod(words[i].c_str(), &stop);
        if (stop == words[i].c_str() || *stop != '\0' || !std::isfinite(value) || value < 0) Raise(MARBECK_FILE_ERROR);
        const std::string& unit = words[i + 1];
        if (strcasecmp(unit.c_str(), "TCK") == 0 || strcasecmp(unit.c_str(), "SCK") == 0) {
          if (value > static_cast<double>(kMaxScanBits)) Raise(MARBECK_FILE_ERROR);
          cycles = static_cast<size_t>(value);
        } else if (strcasecmp(unit.c_str(), "SEC") == 0) {
          seconds = std::min(value, 60.0);
        } else {
          Raise(MARBECK_FILE_ERROR);
        }
        any = true;
        i += 2;
      } else {
        Raise(MARBECK_FILE_ERROR);
      }
    }
    if (!any) Raise(MARBECK_FILE_ERROR);
    runState_ = run;
    MoveTo(run);
    if (cycles > 0) probe_.Shift(Bits(cycles, run == RESET), Bits(cycles, false));
    if (seconds > 0.0) plat::Sleep(static_cast<uint32_t>(std::ceil(seconds * 1000.0)));
    MoveTo(end);
  }

  Probe& probe_;
  State state_ = RESET;
  State endIr_ = IDLE, endDr_ = IDLE, runState_ = IDLE;
  ScanFields ir_, dr_, hir_, tir_, hdr_, tdr_;
  bool failed_ = false;
};

// The file's statements: words split at blanks, a parenthesised vector one
// word (blanks inside dropped), comments gone, each ended by ';'.
std::optional<std::vector<std::vector<std::string>>> Statements(const std::string& text) {
  std::vector<std::vector<std::string>> statements;
  std::vector<std::string> words;
  std::string word;
  bool inVector = false;
  auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inVector && (c == '!' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/'))) {
      while (i < text.size() && text[i] != '\n') ++i;
      flush();
      continue;
    }
    if (inVector) {
      if (c == ')') {
        word += c;
        inVector = false;
        flush();
      } else if (!std::isspace(static_cast<unsigned char>(c))) {
        word += c;
      }
    } else if (c == '(') {
      flush();
      word = "(";
      inVector = true;
    } else if (c == ';') {
      flush();
      if (!words.empty()) statements.push_back(words);
      words.clear();
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  if (inVector || !words.empty()) return std::nullopt;  // an unended vector or statement
  return statements;
}

}  // namespace

extern "C" int SVFload(const char* file) {
  try {
    if (file == nullptr || *file == '\0') return MARBECK_CANT_OPEN;
    std::ifstream in(plat::MapPath(file), std::ios::binary);
    if (!in) return MARBECK_CANT_OPEN;
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return MARBECK_CANT_OPEN;
    const std::optional<std::vector<std::vector<std::string>>> statements = Statements(text.str());
    if (!statements) return MARBECK_FILE_ERROR;
    Probe probe;
    probe.Open();
    Player player(probe);
    player.Run(*statements);
    return MARBECK_PASSED;
  } catch (const Failure& failure) {
    return failure.code;
  } catch (...) {
    return MARBECK_OTHER;
  }
}
