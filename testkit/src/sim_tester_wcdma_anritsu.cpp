// The simulated MT8820A/B in its W-CDMA standard ("STDSEL WCDMA"): the
// instrument's own mnemonics, program messages of units split at ';'.
//
// - Settings that only hold a value are kept by mnemonic; the ones the
//   physics reads act: channels and frequencies (Hz), output and input
//   levels, the downlink switch, the external losses (per channel, or the
//   loss table with "COMMON"), the screens and measurement items.
// - "SNGLS" measures what the items ask for on the uplink carrier and keeps
//   it; "SWP?" answers 1 while the measurement runs (on the platform clock),
//   then 0. Fetches answer the kept results, 999999 where
//   nothing was measured; "MSTAT?" 0 for a measured signal, 5 for none. The
//   measurement runs the configuration's measureSeconds.
// - Calls: "CALLSTAT?" 1 (idle) until the running phone hears the downlink,
//   2 (registered) then; "CALLSA" connects (7) a registered phone in the test
//   mode asked, "CALLSO" releases it.
// - "*ESR?" reads and clears the standard event register: a mnemonic the
//   instrument does not know sets the command error bit (5), a query it
//   cannot answer the query error bit (2).
#include <benchplat/clock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testkit/sim_tester_wcdma_sets.h"

namespace testkit {
namespace {

// Plays the instrument for one W-CDMA bench: text commands set up a simulated downlink and answers
// are drawn from what the simulated phone sends back. Write splits a message, Unit sends each
// piece to Command or Query, and a false return from either becomes an error bit. Commands that
// touch the downlink push it to the radio link at once, while uplink results stay frozen from one
// SNGLS to the next. Set the uplink frequency, losses, screen and items before SNGLS, because the
// fetches read only what that run kept. Call state is worked out when asked for, not tracked in
// the background.
constexpr double kNone = 999999.0;

std::string Trim(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
}

// Fixed-point text, two decimals unless told otherwise. With 0 decimals kNone comes out as 999999,
// the form the fetches use for no result.
std::string Num(double v, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Takes the leading number and ignores what follows it, so 4.52A reads as 4.52. The fallback is
// returned only when no number can be read at all, as with empty text.
double Real(const std::string& text, double fallback = 0.0) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? fallback : v;
}

// The settings that are only kept (mnemonics of the commands the instrument
// takes without acting on them here).
const std::set<std::string>& KeptSettings() {
  static const std::set<std::string> kept = {
      "*CLS", "*SRE", "*ESE", "ESE2", "ESE3", "DATE", "TIME", "DISPL", "SCREEN", "REMDISP", "TIMEOUT", "DCCHPAT",
      "SPMAVG", "PWR_AVG", "FREQ_AVG", "MOD_AVG", "OBW_AVG", "INC_ORGNOFS", "MEASOBJ", "TIMSPAN", "TRGDELAY",
      "SLOTLIST", "DELSLOTLIST", "TDM_RRC", "VFILTLEN", "TDM_MEASMODE", "OBW_DET", "SMASK_DET", "DTCHPAT",
      "PRISCRCODE", "DDPCHSSCRCODE", "ILP_TPC", "MA_MEASOBJ", "MCC", "MNC", "LAC", "IMSI", "AUTHENT_KEYALL",
      "INTEGRITY", "PWRCALSTTM", "PWRCALDURAT", "CPICHPWR", "CPICH", "SCHPWR", "SCH", "PCCPCHPWR", "PCCPCH",
      "SCCPCHPWR", "SCCPCH", "PICHPWR", "PICH", "AICHPWR", "AICH", "DDPCHPWR", "DDPCH", "DDPCCHPWR", "DDPCCH",
      "DDPDCHPWR", "DDPDCH", "AWGNPWR", "AWGNLVL", "SCCPCHCODE", "SCCPCHRATE", "SCCPCHTOFS", "PICHCODE", "AICHCODE",
      "CHCODING", "MAXRATE", "DDPCHCODE", "DDPCHSACODE", "DDPCHTOFS", "PRACHRATE", "UDPCHRATE", "BER_SAMPLE",
      "RX_TIMEOUT", "BER_LIMIT", "CONF_MEAS", "SEQOUTSTEP", "SEQOUTLENG", "SEQOUTSW", "TEMPOPN", "TEMPLVL_SMASK",
      "LMTLVL_SMASK", "TEMPCLS", "SMASK_ADDLIMIT", "SPMSPAN", "SPMRBW", "SPMDETECT", "TPCPAT", "TPCSTEP", "TPCALGO",
      "TRGSRC", "UDPCHSCRCODE", "PRACHSCRCODE", "UDPCCHBETAC", "UDPDCHBETAD", "ZMKR_SPM", "FASTPWRMODE",
      "FASTPWR_RRC", "TESTMODE", "REGSLOTLIST", "MOD", "CALLPROC",
  };
  return kept;
}

// One measured item as it stood at SNGLS. The compensation is kept beside the reading because slot
// powers are corrected only when they are fetched, and must use the loss that applied during the
// run.
struct TResult {
  bool measured = false;  // SNGLS ran with the item on
  WcdmaUplink up;
  double reading = 0.0;   // up.powerDbm plus the compensated loss
  double compensation = 0.0;
};

// Holds the whole instrument state behind one lock. The link is not owned and may be null: the
// downlink is then not sent, the uplink counts as absent and the call state stays 1.
class AnritsuWcdma : public SimTester2gCommandSet {
 public:
  AnritsuWcdma(const SimTester2gConfig& config, RadioLink* link) : config_(config), link_(link) {
    b_ = config.identity.find("MT8820B") != std::string::npos || config.identity.find("MT8815B") != std::string::npos;
    // An A unit with the base software of a B (above 9.9) is one.
    size_t firmware = 0;
    // Finds the third comma, after which the firmware field starts. For MAKER,MODEL,SERIAL,10.42
    // the commas are at 5, 11 and 18, and the text from 19 reads as 10.42, which is above 9.9.
    // With fewer than three commas the search ends at npos and the model name alone decides.
    for (int commas = 0; commas < 3 && firmware != std::string::npos; ++commas)
      firmware = config.identity.find(',', firmware == 0 ? 0 : firmware + 1);
    if (firmware != std::string::npos && Real(config.identity.substr(firmware + 1)) > 9.9) b_ = true;
  }

  void Write(const std::string& message, std::vector<std::string>& answers) override {
    // Held for the whole message, so units from two callers never interleave. The private methods
    // rely on it and take no lock themselves; calling Write from one of them would deadlock.
    std::lock_guard<std::mutex> guard(lock_);
    size_t start = 0;
    // The last unit has no semicolon, so its end is the message size and start then becomes size +
    // 1, which ends the loop. Empty units, as from a trailing semicolon, are skipped without an
    // error.
    while (start <= message.size()) {
      size_t semi = message.find(';', start);
      if (semi == std::string::npos) semi = message.size();
      const std::string unit = Trim(message.substr(start, semi - start));
      if (!unit.empty()) Unit(unit, answers);
      start = semi + 1;
    }
  }

 private:
  // The question mark must end the mnemonic, not the unit: AVG_MODPWR? LOW5,DBM is a query with
  // arguments. A failed query adds no answer, so later answers in the same message move up one
  // place. Error bits add up until read: one failure of each kind gives 4 + 32 = 36.
  void Unit(const std::string& unit, std::vector<std::string>& answers) {
    const size_t space = unit.find(' ');
    const std::string mn = unit.substr(0, space);
    const std::string args = space == std::string::npos ? "" : Trim(unit.substr(space + 1));
    if (!mn.empty() && mn.back() == '?') {
      std::string answer;
      if (Query(mn.substr(0, mn.size() - 1), args, &answer))
        answers.push_back(answer);
      else
        esr_ |= 0x04;
      return;
    }
    if (!Command(mn, args)) esr_ |= 0x20;
  }

  // --- losses

  double TableLoss(double hz, bool downlink) const {
    if (table_.empty()) return 0.0;
    auto value = [&](const TLossRow& row) { return downlink ? row.dl : row.ul; };
    if (hz <= table_.front().hz) return value(table_.front());
    for (size_t i = 1; i < table_.size(); ++i)
      if (hz <= table_[i].hz) {
        const double t = (hz - table_[i - 1].hz) / (table_[i].hz - table_[i - 1].hz);
        return value(table_[i - 1]) + t * (value(table_[i]) - value(table_[i - 1]));
      }
    return value(table_.back());
  }
  // Any switch text other than ON or COMMON means no compensation.
  double UplinkCompensation() const {
    if (ulSwitch_ == "ON") return ulExtLoss_;
    if (ulSwitch_ == "COMMON") return TableLoss(ulHz_, false);
    return 0.0;
  }
  double DownlinkCompensation() const {
    if (dlSwitch_ == "ON") return dlExtLoss_;
    if (dlSwitch_ == "COMMON") return TableLoss(dlHz_, true);
    return 0.0;
  }
  // Call this after each change to the level, frequency, switch or downlink loss, as the link
  // knows only what was last sent. The loss is added to the level: OLVL -60 with a 1.5 dB loss
  // goes out as -58.5.
  void UpdateDownlink() {
    if (link_) SendWcdmaDownlink(*link_, lvlOn_ && dlHz_ > 0, dlHz_ / 1e6, olvl_ + DownlinkCompensation());
  }

  // --- calls

  int CallState() {
    const bool hears = link_ && lvlOn_ && PhoneRunning(*link_);
    if (!hears) {
      if (connected_) Release();
      return 1;
    }
    return connected_ ? 7 : 2;
  }
  void Release() {
    connected_ = false;
    if (link_) link_->Position().Update([](SimPositionState& s) { s.radio3g.referenceChannel = false; });
  }

  // --- measurement

  void Measure() {
    for (int bit : {1, 2, 4, 8, 16, 32}) results_[bit] = TResult{};
    slots_ = TResult{};
    const WcdmaUplink up = link_ ? ReceiveWcdma(*link_, ulHz_ / 1e6) : WcdmaUplink{};
    const double compensation = UplinkCompensation();
    auto take = [&](TResult& r) {
      r.measured = true;
      r.up = up;
      r.compensation = compensation;
      r.reading = up.powerDbm + compensation;
    };
    // The slot screen fills only slots_, and any other screen only the item results, so fetches
    // belonging to the other kind answer 999999.
    if (screen_ == "TDMEAS") {
      take(slots_);
    } else {
      const bool fast = settings_["FASTPWRMODE"] == "ON";
      // Fast power mode measures item 1 even when PWR_MEAS is off.
      for (int bit : {1, 2, 4, 8, 16, 32})
        if (items_ & bit || (fast && bit == 1)) take(results_[bit]);
    }
    signal_ = up.present;
    // Results are complete at once; only the busy answer is delayed. 0.25 seconds gives 250 ms,
    // and a negative setting counts as zero.
    busyUntil_ = plat::GetTickCount64() + static_cast<uint64_t>(std::max(0.0, config_.measureSeconds) * 1000.0);
  }
  // A value of an item's result, or 999999.
  std::string Value(int bit, double (*of)(const TResult&), int decimals = 2) {
    const TResult& r = results_[bit];
    if (!r.measured || !r.up.present) return Num(kNone, 0);
    return Num(of(r), decimals);
  }
  // Answers one value per slot in the registered range, comma separated: the default 0 to 14 gives
  // 15. At least one value is returned even when the last slot lies before the first.
  std::string SlotList(double (*of)(const TResult&, size_t)) {
    const int first = regFirst_, last = regLast_;
    const int n = std::max(1, last - first + 1);
    std::string text;
    for (int i = 0; i < n; ++i) {
      if (i) text += ',';
      text += slots_.measured && slots_.up.present ? Num(of(slots_, static_cast<size_t>(i))) : Num(kNone, 0);
    }
    return text;
  }

  bool Command(const std::string& mn, const std::string& args) {
    if (mn == "*RST") {
      Preset();
    } else if (mn == "STDSEL") {
      standard_ = args;
    } else if (mn == "SCRSEL") {
      screen_ = args;
    } else if (mn.size() > 5 && mn.substr(mn.size() - 5) == "_MEAS") {
      // Items are a bit mask whose bits are also the keys of results_. FREQ_MEAS and MOD_MEAS
      // share bit 2 and so one result. Items with 0 are accepted but change nothing. With items_
      // at 5, ADJ_MEAS OFF leaves 5 & ~4 = 1.
      static const std::map<std::string, int> kBits = {{"PWR_MEAS", 1},   {"FREQ_MEAS", 2}, {"MOD_MEAS", 2},
                                                        {"ADJ_MEAS", 4},   {"OBW_MEAS", 8},  {"BER_MEAS", 16},
                                                        {"SMASK_MEAS", 32}, {"PCDE_MEAS", 0}, {"BLER_MEAS", 0}};
      auto found = kBits.find(mn);
      if (found == kBits.end()) return false;
      items_ = args == "ON" ? (items_ | found->second) : (items_ & ~found->second);
    } else if (mn == "SNGLS") {
      Measure();
    } else if (mn == "DLCHAN") {
      // Channels are 200 kHz apart, so channel 10700 becomes 2140000000 Hz.
      dlHz_ = Real(args) * 200000.0;
      UpdateDownlink();
    } else if (mn == "ULCHAN") {
      ulHz_ = Real(args) * 200000.0;
    } else if (mn == "RFREQ") {
      dlHz_ = Real(args);
      UpdateDownlink();
    } else if (mn == "TFREQ") {
      ulHz_ = Real(args);
    } else if (mn == "OLVL") {
      olvl_ = Real(args);
      UpdateDownlink();
    } else if (mn == "ILVL") {
      ilvl_ = Real(args);
    } else if (mn == "LVL") {
      lvlOn_ = args == "ON";
      UpdateDownlink();
    } else if (mn == "DELLOSSTBL") {
      table_.clear();
    } else if (mn == "LOSSTBLVAL") {
      std::vector<double> v;
      size_t at = 0;
      while (at <= args.size()) {
        size_t comma = args.find(',', at);
        if (comma == std::string::npos) comma = args.size();
        v.push_back(Real(args.substr(at, comma - at)));
        at = comma + 1;
      }
      // The fields are frequency in Hz, downlink loss and uplink loss, as in 2140000000,1.2,0.9.
      // Fewer than three sets the command error bit; extra ones are ignored.
      if (v.size() < 3) return false;
      TLossRow row{v[0], v[1], v[2]};
      // Inserting at the sorted place keeps the order TableLoss depends on, whatever order the
      // rows arrive in.
      auto place = std::lower_bound(table_.begin(), table_.end(), row.hz,
                                    [](const TLossRow& r, double hz) { return r.hz < hz; });
      table_.insert(place, row);
      UpdateDownlink();
    } else if (mn == "DLEXTLOSSW") {
      dlSwitch_ = args;
      UpdateDownlink();
    } else if (mn == "ULEXTLOSSW") {
      ulSwitch_ = args;
    } else if (mn == "EXTLOSSW") {
      dlSwitch_ = ulSwitch_ = args;
      UpdateDownlink();
    } else if (mn == "DLEXTLOSS") {
      dlExtLoss_ = Real(args);
      UpdateDownlink();
    } else if (mn == "ULEXTLOSS") {
      ulExtLoss_ = Real(args);
    } else if (mn == "CALLSA") {
      // Only a registered phone connects. In any other state the command is still accepted, so the
      // caller learns the outcome from CALLSTAT? and not from the error register.
      if (CallState() == 2) {
        connected_ = true;
        if (link_) link_->Position().Update([](SimPositionState& s) { s.radio3g.referenceChannel = true; });
      }
    } else if (mn == "CALLSO") {
      Release();
    } else if (mn == "FULLCAL") {
      const plat::LocalTime t = plat::GetLocalTime();
      char text[64];
      std::snprintf(text, sizeof text, "%04d,%02d,%02d,%02d,%02d", t.year, t.month, t.day, t.hour, t.minute);
      fullcal_ = text;
    } else if (mn == "BANDCAL") {
      ++bandcals_;
    } else if (mn == "REF") {
      reference_ = args;
    } else if (mn == "ZMKRP_SPM") {
      markerHz_ = Real(args);
    } else if (KeptSettings().count(mn)) {
      settings_[mn] = args;
      if (mn == "REGSLOTLIST") {
        // The search starts at index 1 so that a leading minus sign is not taken for the range
        // dash. 2-6 gives first 2 and last 6.
        const size_t dash = args.find('-', 1);
        regFirst_ = static_cast<int>(Real(args.substr(0, dash)));
        if (dash != std::string::npos) regLast_ = static_cast<int>(Real(args.substr(dash + 1)));
      }
    } else {
      return false;
    }
    return true;
  }

  // Returns false only for an unknown name. A known query with nothing measured still succeeds and
  // answers its no-result text.
  bool Query(const std::string& mn, const std::string& args, std::string* out) {
    std::string& a = *out;
    auto power = [](const TResult& r) { return r.reading; };
    if (mn == "*IDN") a = config_.identity;
    else if (mn == "*OPC") a = "1";
    else if (mn == "*ESR") {
      a = std::to_string(esr_);
      esr_ = 0;
    } else if (mn == "ESR2" || mn == "ESR3") a = "0";
    else if (mn == "SWP") a = plat::GetTickCount64() < busyUntil_ ? "1" : "0";
    else if (mn == "MSTAT") a = signal_ ? "0" : "5";
    else if (mn == "SCRSEL") a = screen_;
    else if (mn == "STDSEL") a = standard_;
    else if (mn == "OLVL") a = Num(olvl_);
    else if (mn == "ILVL") a = Num(ilvl_);
    else if (mn == "TFREQ" || mn == "ULFREQ") a = Num(ulHz_, 0);
    else if (mn == "RFREQ") a = Num(dlHz_, 0);
    else if (mn == "SPMSPAN") a = settings_.count("SPMSPAN") ? settings_["SPMSPAN"] : "5";
    else if (mn == "AVG_FILTPWR") a = Value(1, power);
    else if (mn == "AVG_POWER") a = Value(1, [](const TResult& r) { return r.reading + 0.05; });
    else if (mn == "TTL_CARRFERR") {
      const std::string fe = Value(2, [](const TResult& r) { return r.up.frequencyErrorHz; });
      // The first field is the error in ppm, hertz divided by a carrier of 1950 MHz: 195 Hz gives
      // 0.100. The hertz value then follows twice.
      a = Value(2, [](const TResult& r) { return r.up.frequencyErrorHz / 1950.0; }, 3) + "," + fe + "," + fe;
    } else if (mn == "AVG_EVM") a = Value(2, [](const TResult& r) { return r.up.evmPercent; });
    else if (mn == "AVG_PVECTERR") a = Value(2, [](const TResult& r) { return r.up.evmPercent * 2.5; });
    else if (mn == "AVG_PHASEERR") a = Value(2, [](const TResult& r) { return r.up.evmPercent * 0.5; });
    else if (mn == "AVG_MAGTDERR") a = Value(2, [](const TResult& r) { return r.up.evmPercent * 0.6; });
    else if (mn == "AVG_ORGNOFS") a = Value(2, [](const TResult&) { return -45.0; });
    else if (mn == "AVG_IQIMB") a = Value(2, [](const TResult& r) { return 100.0 + r.up.evmPercent * 0.1; });
    else if (mn == "AVG_MODPWR") {
      const size_t comma = args.find(',');
      const std::string side = args.substr(0, comma);
      const bool dbm = comma != std::string::npos && args.substr(comma + 1) == "DBM";
      // Each side gets a fixed extra on top of the ACLR, and any unlisted side counts as the upper
      // 10 MHz one. With a reading of 20 dBm and an ACLR of 40 dB, LOW10 answers -52 relative, or
      // 20 - 40 - 12 = -32 with DBM.
      const double extra = side == "LOW5" ? 0.0 : side == "UP5" ? 0.5 : side == "LOW10" ? 12.0 : 12.5;
      const TResult& r = results_[4];
      if (!r.measured || !r.up.present) a = Num(kNone, 0);
      else a = Num(dbm ? r.reading - r.up.aclrDb - extra : -(r.up.aclrDb + extra));
    } else if (mn == "OBW") a = Value(8, [](const TResult&) { return 4150000.0; }, 0);
    else if (mn == "OBWFREQ") {
      const TResult& r = results_[8];
      a = r.measured && r.up.present ? Num(args == "LOWER" ? -2075000.0 : 2075000.0, 0) : Num(kNone, 0);
    }
    else if (mn == "SMASKPASS") a = results_[32].measured ? (results_[32].up.present ? "PASS" : "----") : "----";
    else if (mn == "TTL_WORST_SMASK") {
      const TResult& r = results_[32];
      a.clear();
      for (int i = 0; i < 4; ++i) {
        // The margin follows the ACLR: at 45 dB the four pairs carry 10, 11, 12 and 13 dB, at
        // offsets from 2.5 to 5.5 MHz.
        const double margin = r.measured && r.up.present ? 10.0 + i + r.up.aclrDb - 45.0 : kNone;
        a += (i ? "," : "") + Num(margin) + "," + Num(2.5e6 + i * 1e6, 0);
      }
    } else if (mn == "BER") {
      const bool hears = connected_ && results_[16].measured;
      a = hears ? "0.00" : Num(kNone, 0);
    } else if (mn == "BERPASS") a = connected_ && results_[16].measured ? "PASS" : "FAIL";
    else if (mn == "SLOT_PWR") a = SlotList([](const TResult& r, size_t i) {
      // Slots beyond the received list fall back to the mean power. The loss is added here because
      // the slot powers are kept as received.
      return (i < r.up.slotPowersDbm.size() ? r.up.slotPowersDbm[i] : r.up.powerDbm) + r.compensation;
    });
    else if (mn == "SLOT_FERR") a = SlotList([](const TResult& r, size_t) { return r.up.frequencyErrorHz; });
    else if (mn == "SLOT_EVM") a = SlotList([](const TResult& r, size_t) { return r.up.evmPercent; });
    else if (mn == "SLOT_PHASEDISC") a = SlotList([](const TResult&, size_t) { return 1.5; });
    else if (mn == "CALLSTAT") a = std::to_string(CallState());
    else if (mn == "FULLCAL_TM") a = fullcal_;
    else if (mn == "CALCHK_TEMP") a = "0.5,25.0";
    else if (mn == "MCMSV") a = b_ ? "BASE 12.03,WCDMA 10.42,GSM 10.40" : "BASE 4.52,WCDMA 4.57,GSM 4.50";
    else if (mn == "EXTREF") a = reference_.find("EXT") != std::string::npos ? "LOCKED" : "INT";
    else if (mn == "ZMKRF_SPM") a = Num(markerHz_, 0);
    else if (mn == "ZMKRL_SPM") {
      // The marker receives the uplink afresh, so it needs no SNGLS and follows the present loss
      // settings. The level falls 1 dB per 100 kHz from the carrier: 20 dBm without loss reads -10
      // at 1 MHz away. With no signal it reads -110.
      const WcdmaUplink up = link_ ? ReceiveWcdma(*link_, ulHz_ / 1e6) : WcdmaUplink{};
      const double offset = std::fabs(markerHz_ - ulHz_);
      a = Num(up.present ? up.powerDbm + UplinkCompensation() - 20.0 - offset / 1e5 : -110.0);
    } else
      return false;
    return true;
  }

  // The switch and level must be reset before UpdateDownlink, which then tells the link that the
  // carrier is off. Frequencies, losses and kept results are left as they were.
  void Preset() {
    items_ = 0;
    screen_ = "FMEAS";
    lvlOn_ = false;
    olvl_ = -50.0;
    ilvl_ = 10.0;
    settings_.clear();
    connected_ = false;
    UpdateDownlink();
  }

  struct TLossRow {
    double hz, dl, ul;
  };

  std::mutex lock_;
  SimTester2gConfig config_;
  RadioLink* link_;
  bool b_ = false;
  std::string standard_ = "WCDMA";
  std::string screen_ = "FMEAS";
  int items_ = 0;
  std::map<std::string, std::string> settings_;
  double dlHz_ = 2140e6, ulHz_ = 1950e6;
  double olvl_ = -50.0, ilvl_ = 10.0;
  bool lvlOn_ = false;
  std::vector<TLossRow> table_;
  std::string dlSwitch_ = "OFF", ulSwitch_ = "OFF";
  double dlExtLoss_ = 0.0, ulExtLoss_ = 0.0;
  // Keyed by item bit (1, 2, 4, 8, 16, 32), not by index. Before the first SNGLS it is empty, and
  // looking up a key creates an unmeasured result.
  std::map<int, TResult> results_;
  TResult slots_;
  int regFirst_ = 0, regLast_ = 14;
  bool signal_ = false;
  // Platform tick in milliseconds at which the running measurement ends; 0 means none has run.
  uint64_t busyUntil_ = 0;
  bool connected_ = false;
  std::string fullcal_ = "--";
  int bandcals_ = 0;
  std::string reference_ = "10MHZINT";
  double markerHz_ = 0.0;
  int esr_ = 0;
};

}  // namespace

// The returned set keeps the raw link pointer, so the link must outlive it. The configuration is
// copied.
std::unique_ptr<SimTester2gCommandSet> MakeAnritsuWcdmaSet(const SimTester2gConfig& config, RadioLink* link) {
  return std::make_unique<AnritsuWcdma>(config, link);
}

}  // namespace testkit
