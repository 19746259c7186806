// The simulated CMU200's W-CDMA FDD non-signalling group, its RF group and
// the base system, each reached by its secondary address: "<n>;<command>".
//
// - Address 0 (the base) always answers; 1 (RF_NSig), 3 (WCDMA19UEFDD_NSig)
//   and 12 (AUDIO_NSig) only once "0;SYST:REM:ADDR:SEC <n>,'<name>'"
//   assigned them, which needs the option in "*OPT?" (B21, K65, B41). A
//   command to an address without group goes to the error queue; a query
//   there is not answered.
// - Each group has its generator (INIT:RFG / ABOR:RFG, its level and
//   frequency); the one running is the position's downlink.
// - INIT:<measurement> measures the uplink at the analyser's frequency and
//   keeps the result; the fetches answer it field by field (the numbers of
//   testkit/sim_tester_wcdma.h), INV where nothing was measured. "*OPC?"
//   answers at once: a measurement here ends when it starts.
// - Losses: the user loss table of the base (DEF:USER:CORR:LOSS,
//   CONF:USER:CORR:LOSS:TABL:...), else the per-channel input and output
//   losses of each group.
// - "SYST:ERR?" pops the error queue ("0,\"No error\"" when empty).
// - With the GSM set of the same instrument as its partner (the CMU200 with
//   both standards): a GSM function group's address is the partner's alone;
//   on the base, RF and audio addresses every command reaches the partner
//   too, and a query this set does not know is the partner's to answer.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testkit/sim_tester_wcdma_sets.h"

namespace testkit {

using GsmPartner = std::function<void(const std::string& message, std::vector<std::string>& answers)>;

namespace {

constexpr const char* kWcdmaGroup = "WCDMA19UEFDD_NSig";

// Cuts blanks, tabs and line ends from both ends. Text made only of these gives an empty string;
// the early return keeps npos out of the substr arithmetic below.
std::string Trim(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
}

std::string Num(double v, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Reads the leading number and ignores what follows it, so "-50 DBM" gives -50. The fallback is
// returned only when the text does not start with a number, as with an empty string or "ON".
double Real(const std::string& text, double fallback = 0.0) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? fallback : v;
}

// A frequency in Hz, or with its unit ("800MHZ", the station's table).
double Hertz(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  std::string unit = Trim(end);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (unit == "KHZ") return v * 1e3;
  if (unit == "MHZ") return v * 1e6;
  if (unit == "GHZ") return v * 1e9;
  return v;
}

// Keeps empty parts: "a,,b" gives three parts and an empty text gives one empty part. The result
// therefore has at least one element, which the marker query relies on when it takes back().
std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= text.size()) {
    size_t next = text.find(by, at);
    if (next == std::string::npos) next = text.size();
    parts.push_back(Trim(text.substr(at, next - at)));
    at = next + 1;
  }
  return parts;
}

// A reply of n fields, each "INV" unless set.
class CFields {
 public:
  explicit CFields(int n) : fields_(static_cast<size_t>(n), "INV") {}
  // Fields count from 1, as the cmu200 constants do, and there is no range check: field must lie
  // between 1 and the n given to the constructor.
  void Set(int field, double v, int decimals = 2) { fields_[static_cast<size_t>(field - 1)] = Num(v, decimals); }
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < fields_.size(); ++i) text += (i ? "," : "") + fields_[i];
    return text;
  }

 private:
  std::vector<std::string> fields_;
};

struct TGroup {
  bool generatorOn = false;
  double levelDbm = -60.0;
  double generatorHz = 2140e6;
  double outputLoss = 0.0, inputLoss = 0.0;  // per-channel
  // Holds the group's name under "NAME" and the arguments of accepted settings under their full
  // header. No header in Known is called "NAME", so the two uses do not collide.
  std::map<std::string, std::string> settings;
};

// A snapshot taken when the measurement starts. Later changes of frequency, loss or phone state do
// not alter it until the same measurement is started again.
struct TMeasurement {
  bool started = false;
  WcdmaUplink up;
  double reading = 0.0;
  double compensation = 0.0;
};

class Cmu200Wcdma : public SimTester2gCommandSet {
 public:
  Cmu200Wcdma(const SimTester2gConfig& config, RadioLink* link) : config_(config), link_(link) {}

  // Runs the units of one message in order, all at the address in front: "1;SOUR:RFG:LEV
  // -50;INIT:RFG" sets the level at address 1 and then starts its generator. The lock is held for
  // the whole message, so units of two messages never mix.
  void Write(const std::string& message, std::vector<std::string>& answers) override {
    std::lock_guard<std::mutex> guard(lock_);
    int address = 0;
    std::string rest = message;
    const size_t semi = message.find(';');
    // The part before the first semicolon is an address only if it is all digits. In "3;INIT:RFG"
    // the first non-digit is the semicolon itself, giving address 3; in "*CLS;*RST" it is the star
    // at position 0, so the whole text goes to the base.
    if (semi != std::string::npos && semi > 0 &&
        message.find_first_not_of("0123456789") == semi) {
      address = std::stoi(message.substr(0, semi));
      rest = message.substr(semi + 1);
    }
    // A GSM function group's address is the GSM set's alone.
    if (gsm_ && gsmAddresses_.count(address)) return gsm_(message, answers);
    // Asks with count() because groups_[address] would create the group and so make an unassigned
    // address look assigned.
    const bool assigned = address == 0 || groups_.count(address) != 0;
    // The base, RF and audio groups are both standards'.
    const bool shared = gsm_ && (address == 0 || (assigned && groups_[address].settings["NAME"] != kWcdmaGroup));
    // The partner gets each unit as a message of its own, so the address has to be put in front
    // again.
    const std::string prefix = std::to_string(address) + ";";
    for (const std::string& unit : Split(rest, ';')) {
      if (unit.empty()) continue;
      const size_t space = unit.find(' ');
      const std::string header = unit.substr(0, space);
      const std::string args = space == std::string::npos ? "" : Trim(unit.substr(space + 1));
      const bool query = header.back() == '?';
      // One entry is queued for each command in the message, while queries are dropped without a
      // trace, so a caller waiting for an answer gets none.
      if (!assigned) {
        if (!query) errors_.push_back("-113,\"Undefined header; no function group at secondary address " +
                                      std::to_string(address) + "\"");
        continue;
      }
      // The order of the tests matters, because AssignsGsmGroup changes the address tables. It
      // must run only for an assignment at the base, and before Command. When it returns false,
      // the assignment carries on below like any other command.
      if (gsm_ && address == 0 && header == "SYST:REM:ADDR:SEC" && AssignsGsmGroup(args)) {
        gsm_(prefix + unit, answers);
        continue;
      }
      // A query goes to one set only: the partner is asked just when this set has no answer, so a
      // query never yields an answer from both.
      if (query) {
        std::string answer;
        if (Query(address, header.substr(0, header.size() - 1), args, &answer))
          answers.push_back(answer);
        else if (shared)
          gsm_(prefix + unit, answers);
        else
          errors_.push_back("-113,\"Undefined header;" + header + "\"");
        continue;
      }
      // Unlike a query, a command at a shared address runs here and at the partner as well. If
      // this set does not know it, no error is queued here, since the partner has received it too.
      const bool known = Command(address, header, args);
      if (shared)
        gsm_(prefix + unit, answers);
      else if (!known)
        errors_.push_back("-113,\"Undefined header;" + header + "\"");
    }
  }

  // The GSM set of the same instrument (CMU200 with both standards).
  void SetGsmPartner(GsmPartner gsm) { gsm_ = std::move(gsm); }

 private:
  // "n,'GSM900MS_NSig'" and the like: a GSM group takes address n from
  // whatever had it.
  bool AssignsGsmGroup(const std::string& args) {
    const std::vector<std::string> parts = Split(args, ',');
    if (parts.size() != 2) return false;
    std::string name = parts[1];
    std::erase_if(name, [](char c) { return c == '\'' || c == '"'; });
    const int n = static_cast<int>(Real(parts[0]));
    // A name that does not begin with GSM releases the address from the GSM side, even if Command
    // then refuses the assignment for a missing option.
    if (name.rfind("GSM", 0) != 0) {
      gsmAddresses_.erase(n);
      return false;
    }
    // Erasing the group drops its level, losses and settings. If the address later returns to a
    // group of this set, it starts from the defaults of TGroup.
    groups_.erase(n);
    gsmAddresses_.insert(n);
    return true;
  }

  // Interpolates linearly between the two neighbouring table points and holds the end values
  // outside them. With 1.0 dB at 1900 MHz and 2.0 dB at 2000 MHz, 1950 MHz gives t = 0.5 and 1.5
  // dB, and 2100 MHz gives 2.0 dB.
  double TableLoss(double hz) const {
    if (table_.empty()) return 0.0;
    // Also covers a table with a single point below or at its frequency, and ensures that the
    // loop, which starts at the second point, has a predecessor to interpolate from. Map keys are
    // distinct, so the division below never has a zero span.
    if (hz <= table_.begin()->first) return table_.begin()->second;
    for (auto it = std::next(table_.begin()); it != table_.end(); ++it)
      if (hz <= it->first) {
        auto before = std::prev(it);
        const double t = (hz - before->first) / (it->first - before->first);
        return before->second + t * (it->second - before->second);
      }
    return table_.rbegin()->second;
  }
  // An enabled but empty table does not count, so the per-channel losses stay in force until the
  // first line is entered.
  bool TableOn() const { return tableEnabled_ && !table_.empty(); }
  double InputCompensation(int address) {
    return TableOn() ? TableLoss(analyserHz_) : groups_[address].inputLoss;
  }
  // Works out the downlink afresh from the stored state, so the commands that change generator,
  // level, frequency or loss store their value first and then call this. Address 3 is looked at
  // before 1: if both generators are on, the one at 3 is sent.
  void UpdateDownlink() {
    if (!link_) return;
    for (int address : {3, 1}) {
      auto found = groups_.find(address);
      if (found != groups_.end() && found->second.generatorOn) {
        const TGroup& g = found->second;
        // The table is read at the generator's frequency here, but at the analyser's in
        // InputCompensation. With a level of -60 dBm and a loss of 10 dB, -50 dBm is sent.
        const double loss = TableOn() ? TableLoss(g.generatorHz) : g.outputLoss;
        SendWcdmaDownlink(*link_, true, g.generatorHz / 1e6, g.levelDbm + loss);
        return;
      }
    }
    SendWcdmaDownlink(*link_, false, 0.0, -200.0);
  }
  // Results are kept by measurement name and not by address, so starting the same measurement from
  // another group replaces the earlier result.
  void Measure(int address, const std::string& what) {
    TMeasurement& m = measurements_[what];
    m.started = true;
    // Without a link the uplink stays at its defaults, and the fetches answer as if no phone had
    // been heard.
    m.up = link_ ? ReceiveWcdma(*link_, analyserHz_ / 1e6) : WcdmaUplink{};
    m.compensation = InputCompensation(address);
    // Adds the configured loss back to the received power. A phone sending 21 dBm through 6 dB of
    // cable arrives at 15 dBm; with 6 dB of input loss configured the reading is 21 dBm again.
    m.reading = m.up.powerDbm + m.compensation;
  }
  // Gives null both when the measurement was never started and when it ran without receiving a
  // phone, so the fetches need only this one test to answer INV. The pointer refers into
  // measurements_ and is good only until that map is cleared.
  const TMeasurement* Result(const std::string& what) const {
    auto found = measurements_.find(what);
    return found != measurements_.end() && found->second.started && found->second.up.present ? &found->second : nullptr;
  }

  // Returns whether the header was recognised, not whether the command succeeded. On false, Write
  // queues the undefined header error, unless the address is shared with the partner.
  bool Command(int address, const std::string& header, const std::string& args) {
    if (header == "*CLS") {
      errors_.clear();
    } else if (header == "*RST") {
      measurements_.clear();
    } else if (header == "SYST:REM:ADDR:SEC") {
      const std::vector<std::string> parts = Split(args, ',');
      if (parts.size() != 2) return false;
      const int n = static_cast<int>(Real(parts[0]));
      std::string name = parts[1];
      name.erase(std::remove(name.begin(), name.end(), '\''), name.end());
      name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
      static const std::map<std::string, std::string> kNeeds = {
          {"RF_NSig", "B21"}, {kWcdmaGroup, "K65"}, {"AUDIO_NSig", "B41"}};
      auto need = kNeeds.find(name);
      // The option is looked for as plain text anywhere in the option string. An unknown name is
      // refused with the same error as a missing option.
      if (need == kNeeds.end() || config_.options.find(need->second) == std::string::npos) {
        errors_.push_back("-221,\"Settings conflict; option for " + name + " not installed\"");
        // True although refused: the error is already queued, and false would make Write add a
        // second one.
        return true;
      }
      // Assigning an address that already has a group changes only the name; its generator, losses
      // and other settings stay.
      groups_[n].settings["NAME"] = name;
    } else if (header == "INIT:RFG" || header == "ABOR:RFG") {
      groups_[address].generatorOn = header == "INIT:RFG";
      UpdateDownlink();
    } else if (header == "SOUR:RFG:OPOW" || header == "SOUR:RFG:LEV") {
      groups_[address].levelDbm = Real(args);
      // With the generator off the level is only stored. It takes effect when INIT:RFG calls
      // UpdateDownlink again.
      UpdateDownlink();
    } else if (header == "SOUR:RFG:FREQ") {
      groups_[address].generatorHz = Real(args);
      UpdateDownlink();
    } else if (header == "RFAN:FREQ" || (address == 1 && header == "SPEC:FREQ:CENT")) {
      analyserHz_ = Real(args);
    } else if (header == "CORR:LOSS:OUTP2:MAGN" || header == "SOUR:CORR:LOSS:OUTP2") {
      groups_[address].outputLoss = Real(args);
      UpdateDownlink();
    } else if (header == "SOUR:CORR:LOSS:INP2:MAGN" || header == "CORR:LOSS:INP2:MAGN" ||
               header == "SOUR:CORR:LOSS:INP2") {
      groups_[address].inputLoss = Real(args);
    } else if (header == "DEF:USER:CORR:LOSS") {
      table_.clear();
    } else if (header == "CONF:USER:CORR:LOSS:TABL:ENAB") {
      // Only the exact text "ON" enables the table; any other argument disables it.
      tableEnabled_ = args == "ON";
      UpdateDownlink();
    } else if (header.rfind("CONF:USER:CORR:LOSS:TABL:LINE", 0) == 0) {
      const std::vector<std::string> parts = Split(args, ',');
      if (parts.size() < 3) return false;
      // The frequency is the key, so the line number in the header plays no part and a second line
      // for the same frequency replaces the first. "800MHZ,0.5,0.7" stores 0.7 dB at 800e6 Hz; the
      // second value is not used.
      table_[Hertz(parts[0])] = Real(parts[2]);
      UpdateDownlink();
    } else if (header == "SORT:USER:CORR:LOSS:TABL") {
      // The table is kept in order of frequency.
    } else if (header == "INIT:SPEC:MFIL") {
      Measure(address, "MFIL");
    } else if (header.rfind("INIT:MOD:OVER:", 0) == 0) {
      // Every modulation overview shares one result, whatever follows the prefix, and the matching
      // FETC:MOD:OVER: queries read it.
      Measure(address, "MOD");
    } else if (header == "INIT:SPEC:MFFT") {
      Measure(address, "MFFT");
    } else if (header == "INIT:RXQ:BER") {
      Measure(address, "BER");
    } else if (header == "INIT:SPEC:EMAS") {
      Measure(address, "EMAS");
    } else if (header == "INIT:MOD:PHD") {
      Measure(address, "PHD");
    } else if (header == "INIT:POW:XSL") {
      Measure(address, "XSL");
    } else if (header == "INIT:SPEC" && address == 1) {
      Measure(address, "SPEC");
    } else if (Known(header)) {
      // The argument is kept without a check. Of these settings only CONF:POW:XSL:CONT:SCO and
      // CONF:MOD:PHD:CONT:MLEN are read again, as the number of values in a per-slot fetch.
      groups_[address].settings[header] = args;
    } else {
      return false;
    }
    return true;
  }

  static bool Known(const std::string& header) {
    // Headers must match exactly, including upper case. One added here is accepted and stored
    // without further effect, but a branch in Command that handles the same header comes first.
    static const std::set<std::string> kKept = {
        "*SRE", "*ESE", "SYST:NONV:DIS", "STAT:PRES", "SYST:GTRM:COMP", "TRAC:REM:MODE:DISP",
        "CONF:SYNC:FREQ:REF", "REF:MODE", "SOUR:RFG:LREF", "CONF:MOD:OVER:QPSK:CONT:MLEN",
        "CONF:MOD:OVER:WCDM:DPCH:EREP", "CONF:MOD:OVER:QPSK:EREP", "CONF:POW:XSL:CONT:PMW", "SWID",
        "CONF:POW:XSL:EREP", "CONF:SPEC:MFFT:CONT:MLEN", "CONF:SPEC:MFFT:EREP", "CONF:SPEC:EMAS:CONT:MLEN",
        "CONF:SPEC:EMAS:EREP", "CONF:SPEC:MFIL:EREP", "CONF:SPEC:MFIL:CONT:MLEN", "CONF:MOD:PHD:EREP",
        "CONF:RXQ:BER:EREP", "SOUR:RFG:DBCH:DPDC:CODE", "UNIT:RFG:FREQ", "UNIT:RFAN:FREQ", "LEV:ATT",
        "CONF:SPEC:EREP", "SOUR:RFG:TPC:PTYP1", "SOUR:RFG:TPC:PTYP2", "SOUR:RFG:TPC:PTYP3", "SOUR:RFG:TPC:PTYP4",
        "SOUR:RFG:TPC:PSET", "SOUR:RFG:TPC:MODE", "SOUR:RFG:TPC:SSIZE", "SOUR:RFG:TPC:PATT4", "SOUR:RFG:TPC:RPAT",
        "CONF:MOD:OVER:QPSK:CONT:STAT", "CONF:MOD:OVER:WCDM:DPCH:CONT:STAT", "CONF:SPEC:CONT",
        "CONF:SPEC:MFIL:CONT:STAT", "CONF:SPEC:MFFT:CONT:STAT", "CONF:SPEC:EMAS:CONT:STAT",
        "CONF:SPEC:MFIL:CONT:UEPM", "CONF:SPEC:MFIL:MEAS:CHAN1:ENAB", "CONF:SPEC:MFIL:MEAS:CHAN2:ENAB",
        "CONF:SPEC:MFIL:MEAS:CHAN3:ENAB", "CONF:SPEC:MFIL:MEAS:CHAN4:ENAB", "LEV:MODE", "LEV:MAX", "LEV:REF",
        "TRIG:SOUR", "SLOP", "TRIG:DEL", "TRIG:THR:IFP", "CONF:POW:XSL:CONT:MMOD", "CONF:POW:XSL:CONT:SCO",
        "CONF:MOD:PHD:CONT:MLEN", "SOUR:RFG:RCH:SDTC", "SOUR:RFG:SCOD:PRIM", "SOUR:RFG:SCOD:SEC",
        "SOUR:RFG:SCH:LEV:PCP", "SOUR:RFG:SCH:LEV:PSCH", "SOUR:RFG:SCH:LEV:SSCH", "SOUR:RFG:DBCH:LEV:PCCP",
        "SOUR:RFG:DBCH:LEV:PICH", "SOUR:RFG:DBCH:LEV:DPDC", "SOUR:RFG:DBCH:PICH:CODE", "SOUR:RFG:DBCH:DPDC:MODE",
        "SOUR:RFG:RCH:TYPE", "CONF:UEC:DPDC:AUTO:SRAT", "CONF:UEC:TPOW:VAL", "CONF:UEC:DPCH:SCOD",
        "CONF:RXQ:BER:CONT:TBL", "CONF:RXQ:BER:CONT:REP", "CONF:RXQ:BER:CURR:LIM:ASYM:UPP:VAL",
        "CONF:SPEC:EMAS:REL:AVER:LIM:LINE:SYMM:VAL", "CONF:SPEC:EMAS:ABS:AVER:LIM:LINE:SYMM:VAL",
        "CONF:SPEC:EMAS:ADD:AVER:LIM:LINE:SYMM:ENAB", "SPEC:FREQ:SPAN", "SPEC:FREQ:BAND", "SPEC:DET",
        "CONF:SPEC:CONT:MODE", "ABOR:POW:XSL", "STAT:OPER:CMU:SUM1:CMU1:ENAB", "STAT:OPER:CMU:SUM1:CMU2:ENAB",
        "STAT:OPER:CMU:SUM1:CMU4:ENAB",
    };
    return kKept.count(header) != 0;
  }

  // Takes the header without its question mark. On false, the caller does not use what is in out.
  bool Query(int address, const std::string& header, const std::string& args, std::string* out) {
    std::string& a = *out;
    if (header == "*IDN") a = config_.identity;
    else if (header == "*OPC") a = "1";
    else if (header == "*OPT") a = config_.options;
    else if (header == "*ESR") a = "0";
    else if (header == "STAT:OPER:EVEN") a = "0";
    else if (header == "SYST:ERR") {
      if (errors_.empty()) a = "0,\"No error\"";
      else {
        // Each query removes one entry, oldest first, so a caller has to repeat it until "No
        // error" to empty the queue.
        a = errors_.front();
        errors_.pop_front();
      }
    } else if (header == "SYST:OPT:INFO:CURR") a = "K65,WCDMA19UEFDD_NSig,1,V5.02\",\"B21\"";
    else if (header == "SENS:SYNC:FREQ:REF:LOCK") a = "ON";
    else if (header == "RFAN:FREQ") a = Num(analyserHz_, 0);
    else if (header == "STAT:OPER:SYMB") {
      // NONE until some measurement has been started since the last *RST. After that the phone is
      // listened for at the moment of the query, so the answer can differ from the stored results.
      a = measurements_.empty() ? "NONE" : (link_ && ReceiveWcdma(*link_, analyserHz_ / 1e6).present ? "OK" : "SLOS");
    } else if (header == "FETC:SPEC:MFIL:ABS" || header == "FETC:SPEC:MFIL:REL") {
      CFields f(cmu200::kMfilFields);
      const bool rel = header == "FETC:SPEC:MFIL:REL";
      if (const TMeasurement* m = Result("MFIL")) {
        f.Set(cmu200::kMfilFiltered, m->reading);
        f.Set(cmu200::kMfilBroadband, m->reading + 0.05);
        // Neighbour channels are given relative to base. With a reading of 21 dBm and an aclrDb of
        // 40, the lower 5 MHz field is -19.00 for ABS and -40.00 for REL. The filtered and
        // broadband fields are the same in both.
        const double base = rel ? 0.0 : m->reading;
        f.Set(cmu200::kMfilLow5, base - m->up.aclrDb);
        f.Set(cmu200::kMfilUp5, base - m->up.aclrDb - 0.5);
        f.Set(cmu200::kMfilLow10, base - m->up.aclrDb - 12.0);
        f.Set(cmu200::kMfilUp10, base - m->up.aclrDb - 12.5);
      }
      a = f.Text();
    } else if (header == "FETC:SPEC:MFIL:EXT:ABS") {
      CFields f(cmu200::kMfilExtFields);
      if (const TMeasurement* m = Result("MFIL")) {
        f.Set(cmu200::kMfilExtFiltered, m->reading);
        f.Set(cmu200::kMfilExtBroadband, m->reading + 0.05);
      }
      a = f.Text();
    } else if (header.rfind("FETC:MOD:OVER:", 0) == 0) {
      CFields f(cmu200::kModFields);
      if (const TMeasurement* m = Result("MOD")) {
        // Peak, magnitude, phase and I/Q figures are fixed multiples of the phone's EVM, so one
        // setting moves them together: an EVM of 4 % gives a peak of 10.00, a magnitude of 2.40
        // and an I/Q value of 0.040.
        f.Set(cmu200::kModEvm, m->up.evmPercent);
        f.Set(cmu200::kModPeakEvm, m->up.evmPercent * 2.5);
        f.Set(cmu200::kModMagnitude, m->up.evmPercent * 0.6);
        f.Set(cmu200::kModPhase, m->up.evmPercent * 0.5);
        f.Set(cmu200::kModOrigin, -45.0);
        f.Set(cmu200::kModIqDb, 0.01 * m->up.evmPercent, 3);
        f.Set(cmu200::kModFrequencyError, m->up.frequencyErrorHz);
      }
      a = f.Text();
    } else if (header == "FETC:SPEC:MFFT:ABS") {
      CFields f(cmu200::kMfftFields);
      // The bandwidth figures are constants; the phone only decides whether they appear or INV
      // does.
      if (Result("MFFT")) {
        f.Set(cmu200::kMfftObw, 4150000.0, 0);
        f.Set(cmu200::kMfftLower, -2075000.0, 0);
        f.Set(cmu200::kMfftUpper, 2075000.0, 0);
      }
      a = f.Text();
    } else if (header == "FETC:RXQ:BER") {
      a = Result("BER") ? "0.000,0.000,0" : "INV,INV,INV";
    } else if (header == "CALC:RXQ:BER:MATC:LIM") {
      a = Result("BER") ? "OK,OK" : "INV,INV";
    } else if (header == "FETC:RXQ:BER:CONF") {
      a = Result("BER") ? "EPAS,0" : "INV,INV";
    } else if (header == "CALC:ARR:SPEC:EMAS:AVER:MATC:LIM") {
      const bool ok = Result("EMAS") != nullptr;
      a.clear();
      for (int i = 0; i < 8; ++i) a += std::string(i ? "," : "") + (ok ? "OK" : "INV");
    } else if (header == "FETC:SPEC:EMAS:AVER:MARGIN") {
      CFields f(8);
      // The eight margins rise in steps of 0.5 from aclrDb minus 35: an aclrDb of 40 gives 5.00 up
      // to 8.50.
      if (const TMeasurement* m = Result("EMAS"))
        for (int i = 0; i < 8; ++i) f.Set(i + 1, m->up.aclrDb - 35.0 + i * 0.5);
      a = f.Text();
    } else if (header == "FETC:POW:XSL:CURR" || header.rfind("FETC:ARR:MOD:PHD:", 0) == 0) {
      const bool xsl = header == "FETC:POW:XSL:CURR";
      const TMeasurement* m = Result(xsl ? "XSL" : "PHD");
      // A count that was never configured is an empty string, which Real turns into the fallback
      // of 15. The lower bound of 1 keeps the reply from being empty when 0 was configured.
      const int n = xsl ? std::max(1, static_cast<int>(Real(groups_[address].settings["CONF:POW:XSL:CONT:SCO"], 15)))
                        : std::max(1, static_cast<int>(Real(groups_[address].settings["CONF:MOD:PHD:CONT:MLEN"], 15)));
      a.clear();
      for (int i = 0; i < n; ++i) {
        std::string v = "INV";
        if (m) {
          const size_t k = static_cast<size_t>(i);
          // Slots beyond the phone's list take its overall power: with 3 slot powers and 15 values
          // asked for, the last 12 are equal. The stored slot powers are uncorrected, so the
          // compensation is added here. The other quantities repeat one value for every slot.
          if (xsl || header == "FETC:ARR:MOD:PHD:UEP")
            v = Num((k < m->up.slotPowersDbm.size() ? m->up.slotPowersDbm[k] : m->up.powerDbm) + m->compensation);
          else if (header == "FETC:ARR:MOD:PHD:PHD") v = Num(1.5);
          else if (header == "FETC:ARR:MOD:PHD:CFER") v = Num(m->up.frequencyErrorHz);
          else v = Num(m->up.evmPercent);
        }
        a += (i ? "," : "") + v;
      }
    } else if (header.rfind("FETC:SPEC:MARK:", 0) == 0 && address == 1) {
      // The simulated spectrum falls by 1 dB for each 100 kHz away from the analyser frequency, so
      // a marker 200 kHz off reads 2 dB below the peak. The relative marker takes two frequencies
      // and answers the drop between them, -5.00 for 500 kHz.
      const TMeasurement* m = Result("SPEC");
      if (header == "FETC:SPEC:MARK:PEAK") a = m ? Num(analyserHz_, 0) + "," + Num(m->reading) : "INV,INV";
      else if (header == "FETC:SPEC:MARK:ABS") a = m ? Num(m->reading - std::fabs(Real(args) - analyserHz_) / 1e5) : "INV";
      else a = m ? Num(-std::fabs(Real(Split(args, ',').back()) - Real(args)) / 1e5) : "INV";
    } else {
      return false;
    }
    return true;
  }

  // Taken once in Write; the private methods expect it to be held. The partner is called under it
  // too, and as the mutex is not recursive, the partner must not call back into this set.
  std::mutex lock_;
  SimTester2gConfig config_;
  // Not owned, and may be null: then no downlink is sent and no uplink is received.
  RadioLink* link_;
  std::map<int, TGroup> groups_;
  std::map<std::string, TMeasurement> measurements_;
  // Loss in dB by frequency in Hz. One table serves both directions.
  std::map<double, double> table_;
  bool tableEnabled_ = false;
  // One analyser frequency for all groups: tuning it at one address also moves the measurements
  // started at another.
  double analyserHz_ = 1950e6;
  std::deque<std::string> errors_;
  GsmPartner gsm_;
  // Addresses held by GSM groups. Write looks here before it looks in groups_.
  std::set<int> gsmAddresses_;
};

}  // namespace

std::unique_ptr<SimTester2gCommandSet> MakeCmu200WcdmaSet(const SimTester2gConfig& config, RadioLink* link) {
  return std::make_unique<Cmu200Wcdma>(config, link);
}

std::unique_ptr<SimTester2gCommandSet> MakeCmu200BothSet(const SimTester2gConfig& config, RadioLink* link,
                                                         GsmPartner gsm) {
  auto set = std::make_unique<Cmu200Wcdma>(config, link);
  // The partner is set before the set is handed out, so no message can arrive without it. Whatever
  // the callback refers to must live as long as the set.
  set->SetGsmPartner(std::move(gsm));
  return set;
}

}  // namespace testkit
