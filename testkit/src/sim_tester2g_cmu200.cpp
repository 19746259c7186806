// The simulated tester's CMU200 command set: "<address>;<command>" routed to
// the function group registered at the address, "*OPT?" from the bench's
// options, per-function channels, levels, generator and signalling states,
// FETC answers with their status words (power, modulation, the modulation and
// switching spectra, the bit error rate of a call in loopback), the user
// correction table, the IQ block and the reference lock.
#include <algorithm>
#include <cmath>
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

struct TFunctionName {
  const char* name;
  const char* option;
  int band;
  bool signalling, rf, audio;
};
constexpr TFunctionName kFunctions[] = {
    {"RF_NSig", "B21", 0, false, true, false},          {"AUDIO_NSig", "B41", 0, false, false, true},
    {"GSM400MS_Sig", "K20", 20, true, false, false},    {"GSM400MS_NSig", "K20", 20, false, false, false},
    {"GSM850MS_Sig", "K24", 21, true, false, false},    {"GSM850MS_NSig", "K24", 21, false, false, false},
    {"GSM900MS_Sig", "K21", 22, true, false, false},    {"GSM900MS_NSig", "K21", 22, false, false, false},
    {"GSM1800MS_Sig", "K22", 23, true, false, false},   {"GSM1800MS_NSig", "K22", 23, false, false, false},
    {"GSM1900MS_Sig", "K23", 24, true, false, false},   {"GSM1900MS_NSig", "K23", 24, false, false, false},
};

// The IQ recorder's sample rate ("FETC:SCAL:IQR:FSBW?").
constexpr double kIqSampleRateHz = 1625000.0;

void LittleEndian(float value, std::string* out) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

}  // namespace

SimCmu200Commands::SimCmu200Commands(const SimTester2gConfig& config, RadioLink* link) : config_(config), link_(link) {
  // The RF function answers on address 1 from power-on.
  if (config_.options.find("B21") != std::string::npos) {
    Function rf;
    rf.name = "RF_NSig";
    rf.rf = true;
    functions_[1] = rf;
  }
  UpdateDownlink();
}

std::string SimCmu200Commands::FunctionAt(int address) const {
  auto found = functions_.find(address);
  return found == functions_.end() ? "" : found->second.name;
}

double SimCmu200Commands::UserCorrectionAt(double mhz) const {
  if (!userTableOn_) return 0.0;
  return twogsim::Interpolate(userTable_, mhz * 1e6, [](const auto& p) { return p.first; },
                              [](const auto& p) { return p.second; });
}

bool SimCmu200Commands::CallEstablished(int address) const {
  auto found = functions_.find(address);
  if (found == functions_.end() || !found->second.signalling || !found->second.callRequested) return false;
  using Mode = SimPositionState::Radio2G::Mode;
  return link_ && link_->Position().Powered() && link_->Position().Snapshot().radio2g.mode == Mode::FastCall;
}

double SimCmu200Commands::UplinkMHz(const Function& f) const {
  if (f.rf) return f.analyzerHz / 1e6;
  return twogsim::CarrierMHz(f.band, f.signalling ? f.trafficChannel : f.analyzerChannel, false);
}

double SimCmu200Commands::DownlinkMHz(const Function& f) const {
  if (f.rf) return f.generatorHz / 1e6;
  return twogsim::CarrierMHz(f.band, f.trafficChannel, true);
}

double SimCmu200Commands::CorrectionLoss(const Function& f, double mhz) const { return UserCorrectionAt(mhz) + f.inputLoss; }

// The downlink of whichever function sends: a running generator or a
// switched-on signalling function.
void SimCmu200Commands::UpdateDownlink() {
  if (!link_) return;
  for (const auto& [address, f] : functions_) {
    if (!(f.generatorOn || f.signallingOn)) continue;
    const double mhz = DownlinkMHz(f);
    link_->SetDownlink(mhz > 0.0, mhz, f.downlinkLevel + UserCorrectionAt(mhz) + f.outputLoss, true);
    return;
  }
  link_->SetDownlink(false, 0.0, -200.0, true);
}

void SimCmu200Commands::Write(const std::string& message, std::vector<std::string>& answers) {
  // "<address>;<command>"; a message without an address is the base
  // system's (the station's "*IDN?").
  long address = 0;
  std::string rest = message;
  const size_t semi = message.find(';');
  if (semi != std::string::npos && semi > 0) {
    char* end = nullptr;
    const long parsed = std::strtol(message.c_str(), &end, 10);
    if (end == message.c_str() + semi) {
      address = parsed;
      rest = message.substr(semi + 1);
    }
  }
  // Units split at ';' ("TRIG:SOUR IFP;THR:IFP -20").
  for (const std::string& unit : Split(rest, ';')) {
    if (unit.empty()) continue;
    const size_t blank = unit.find(' ');
    std::string header = Upper(blank == std::string::npos ? unit : unit.substr(0, blank));
    const std::string args = blank == std::string::npos ? "" : Trim(unit.substr(blank + 1));
    if (address == 0) {
      Base(header, args, answers);
      continue;
    }
    auto found = functions_.find(static_cast<int>(address));
    if (found == functions_.end()) continue;  // nothing registered there: no answer
    Command(static_cast<int>(address), found->second, header, args, answers);
  }
}

void SimCmu200Commands::Base(const std::string& header, const std::string& args, std::vector<std::string>& answers) {
  if (header == "*IDN?") return answers.push_back(config_.identity);
  if (header == "*OPC?") return answers.push_back("1");
  if (header == "*OPT?") return answers.push_back(config_.options);
  if (header == "SYST:REM:ADDR:SEC") {
    const std::vector<std::string> fields = Split(args, ',');
    if (fields.size() < 2) return;
    const int address = std::atoi(fields[0].c_str());
    std::string name = fields[1];
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    for (const TFunctionName& known : kFunctions) {
      if (Upper(name) != Upper(known.name) || config_.options.find(known.option) == std::string::npos) continue;
      Function f;
      f.name = known.name;
      f.band = known.band;
      f.signalling = known.signalling;
      f.rf = known.rf;
      f.audio = known.audio;
      functions_[address] = f;
    }
    return;
  }
  if (header == "DEF:USER:CORR:LOSS") return;
  if (header == "CONF:USER:CORR:LOSS:TABL:ENAB") {
    userTableOn_ = Upper(args) == "ON";
    if (!userTableOn_) userTable_.clear();
    return UpdateDownlink();
  }
  if (header.rfind("CONF:USER:CORR:LOSS:TABL:LINE", 0) == 0) {
    const std::vector<std::string> fields = Split(args, ',');
    double hz = 0, loss = 0;
    if (fields.size() >= 3 && Number(fields[0], &hz) && Number(fields[2], &loss)) {
      std::erase_if(userTable_, [&](const auto& p) { return std::fabs(p.first - hz) < 0.5; });
      userTable_.emplace_back(hz, loss);
      std::sort(userTable_.begin(), userTable_.end());
      userTableOn_ = true;
    }
    return UpdateDownlink();
  }
  if (header == "CONF:SYNC:FREQ:REF") {
    externalReference_ = Upper(args).find("EXT") != std::string::npos;
    return;
  }
  if (header == "REF:MODE") {
    externalReference_ = Upper(args) == "EXT";
    return;
  }
  if (header == "SYNC:FREQ:REF:LOCK?") return answers.push_back(!externalReference_ || referenceLocks_ ? "ON" : "OFF");
  if (!header.empty() && header.back() == '?') return answers.push_back("0");
}

void SimCmu200Commands::Command(int address, Function& f, const std::string& header, const std::string& args,
                                std::vector<std::string>& answers) {
  double number = 0.0;
  const bool hasNumber = Number(args, &number);
  auto answer = [&](std::string text) { answers.push_back(std::move(text)); };
  if (header == "*OPC?") return answer("1");
  if (header == "INIT:RFG") {
    f.generatorOn = true;
    return UpdateDownlink();
  }
  if (header == "ABOR:RFG") {
    f.generatorOn = false;
    return UpdateDownlink();
  }
  if (header == "PROC:SIGN:ACT") {
    const std::string what = Upper(args);
    if (what == "SON") f.signallingOn = true;
    if (what == "SOFF") f.signallingOn = f.callRequested = false;
    if (what == "MTC") f.callRequested = true;
    return UpdateDownlink();
  }
  if (header == "SIGN:STAT?" || header == "SENS:SIGN:STAT?") {
    if (!f.signallingOn) return answer("SOFF");
    return answer(CallEstablished(address) ? "CEST" : f.callRequested ? "SYNC" : "SON");
  }
  if (header == "SIGN:PDAT:STAT?") return answer("IDLE");
  if ((header == "SOUR:RFG:FREQ:CHAN" || header == "CONF:BSS:CHAN" || header == "PROC:SIGN:CHAN") && hasNumber) {
    f.trafficChannel = static_cast<int>(number);
    if (f.signalling) {
      f.analyzerChannel = f.trafficChannel;
      tunedAddress_ = address;
    }
    return UpdateDownlink();
  }
  if (header == "RFAN:CHAN" && hasNumber) {
    f.analyzerChannel = static_cast<int>(number);
    tunedAddress_ = address;
    return;
  }
  if ((header == "SOUR:RFG:LEV:UTIM" || header == "CONF:BSS:LEV:UTIM" || header == "PROC:BSS:LEV:UTIM" ||
       header == "SOUR:RFG:LEV") &&
      hasNumber) {
    f.downlinkLevel = number;
    return UpdateDownlink();
  }
  if (header == "RFAN:FREQ" && hasNumber) {
    f.analyzerHz = number;
    tunedAddress_ = address;
    return;
  }
  if (header == "SOUR:RFG:FREQ" && hasNumber) {
    f.generatorHz = number;
    return UpdateDownlink();
  }
  if ((header == "SOUR:CORR:LOSS:INP2:MAGN" || header == "SENS:CORR:LOSS:INP2") && hasNumber) {
    f.inputLoss = number;
    return;
  }
  if ((header == "CORR:LOSS:OUTP2:MAGN" || header == "SENS:CORR:LOSS:OUTP2") && hasNumber) {
    f.outputLoss = number;
    return UpdateDownlink();
  }
  if (header == "CONF:RXQ:BER1:CONT") {
    f.berMode = Upper(Split(args, ',')[0]);
    return;
  }
  if (header == "CONF:IQR:CONT:CLEN" && hasNumber) {
    f.iqLength = static_cast<int>(number);
    return;
  }
  if (header == "CONF:IQR:CONT:TDEL" && hasNumber) {
    f.iqDelaySamples = static_cast<int>(number);
    return;
  }
  // The IQ recorder is armed: the phone sends its burst after the start, so
  // the capture is taken at the first fetch.
  if (header == "INIT:IQR") {
    f.iqArmed = true;
    f.measured = true;
    return;
  }
  if (header.rfind("INIT:", 0) == 0) {
    f.result = link_ ? link_->Receive(UplinkMHz(f)) : RadioLink::Uplink{};
    f.measured = true;
    return;
  }
  if (header == "FETC:SCAL:IQR:FSBW?") return answer("0," + std::to_string(static_cast<int>(kIqSampleRateHz)));
  if (header.rfind("FETC:", 0) == 0) return answer(Fetch(address, f, header));
  if (header == "SYST:OPT:INFO:CURR?") return answer("\"" + f.name + ",1100.5005.02,K21,V5.03\"");
  if (header == "SENS:MSS:IMEI:TAC?") return answer("351234");
  if (header == "SENS:MSS:IMEI:FAC?") return answer("56");
  if (header == "SENS:MSS:IMEI:SNR?") return answer("789012");
  if (header == "SENS:MSS:IMSI:MCC?") return answer("001");
  if (header == "SENS:MSS:IMSI:MNC?") return answer("01");
  if (header == "SENS:MSS:IMSI:MSIN?") return answer("0123456789");
  if (header == "RREP:RXL?" || header == "RREP:RXQ?") {
    const double level = link_ ? link_->Position().Snapshot().radio2g.rssiReportDbm : -120.0;
    return answer(header == "RREP:RXQ?" ? "0" : std::to_string(std::clamp(static_cast<int>(std::lround(level + 110.0)), 0, 63)));
  }
  if (header == "CONF:MSS:MS:PCL?") return answer("5");
  if (!header.empty() && header.back() == '?') return answer("0");
}

std::string SimCmu200Commands::Fetch(int address, Function& f, const std::string& header) {
  (void)address;
  const bool present = f.measured && f.result.present;
  const RadioLink::Uplink& up = f.result;
  const double power = up.powerDbm + CorrectionLoss(f, UplinkMHz(f));
  auto value = [&](double v) { return present ? Fixed(v) : std::string("NAN"); };
  const std::string status = present ? "OK" : "INV";
  const std::string lead = f.signalling ? "MATC,MATC,MATC,0.00,0.00" : "MATC,MATC,MATC";
  if (header == "FETC:POW?" || header == "FETC:POW:EPSK?") return lead + "," + status + "," + value(power);
  if (header == "FETC:RFAN:POW?") return value(power);
  if (header == "FETC:MOD?" || header == "FETC:MOD:OVER:EPSK?") {
    // GMSK: 2 peak, 3 peak max, 5 rms, 6 rms max, 8 frequency, 9 frequency max.
    std::vector<std::string> fields(30, "0.00");
    fields[0] = status;
    fields[1] = value(up.phaseErrorDeg * 3.0);
    fields[2] = value(up.phaseErrorDeg * 3.2);
    fields[4] = value(up.phaseErrorDeg);
    fields[5] = value(up.phaseErrorDeg * 1.1);
    fields[7] = value(up.frequencyErrorHz);
    fields[8] = value(up.frequencyErrorHz * 1.05);
    if (header != "FETC:MOD?") {
      fields[0] = value(up.evmPercent * 1.6);
      fields[4] = value(up.evmPercent * 3.0);
      fields[7] = value(up.evmPercent);
      fields[16] = value(up.phaseErrorDeg * 3.0);
      fields[19] = value(up.phaseErrorDeg);
      fields[25] = value(up.frequencyErrorHz);
      fields[26] = value(up.frequencyErrorHz * 1.05);
    }
    std::string text;
    for (const std::string& field : fields) text += (text.empty() ? "" : ",") + field;
    return text;
  }
  // The spectra: the levels at the 32 offsets relative to the carrier, and
  // the reference (the carrier's power) with its status word.
  const bool modulation = header.rfind("FETC:SUB:SPEC:MOD", 0) == 0, switching = header.rfind("FETC:SUB:SPEC:SWIT", 0) == 0;
  if (modulation || switching) {
    std::string text;
    for (int i = 0; i < 32; ++i) {
      const double relative = modulation ? -(30.0 + 2.0 * i) : -(25.0 + 1.5 * i);
      text += (i ? "," : "") + value(relative + (present ? up.evmPercent * 0.1 : 0.0));
    }
    return text;
  }
  if (header.rfind("FETC:SPEC:MOD", 0) == 0 || header.rfind("FETC:SPEC:SWIT", 0) == 0) return value(power) + "," + status;
  // The bit error rate of a call in loopback: the phone's, by the kind of
  // measurement configured ("BER", "RFER" or the fast "BBB").
  if (header == "FETC:RXQ:BER?") {
    const bool inCall = CallEstablished(address);
    const double ber = inCall && link_ ? link_->Position().Snapshot().radio2g.bitErrorPercent : 0.0;
    auto rate = [&](double v) { return f.measured && inCall ? Fixed(v) : std::string("NAN"); };
    const std::string word = f.measured && inCall ? "OK" : "INV";
    if (f.berMode == "RFER") return rate(ber) + "," + rate(ber) + "," + rate(ber * 0.5) + "," + rate(0.0) + "," + rate(0.0) + "," + word;
    if (f.berMode == "BBB") return rate(ber) + "," + rate(ber) + "," + rate(0.0) + "," + word;
    return rate(ber) + "," + rate(ber) + "," + rate(ber * 0.5) + "," + rate(0.0) + "," + word;
  }
  if (header.rfind("FETC:BIN:ARR:IQR:PL", 0) == 0) return IqBlock(f);
  return status + ",NAN";
}

// The IQ recorder's polar record of the phone's ramped burst, as the one
// analyzer tuned last sees it (corrected by that function's loss): per sample
// the phase in degrees, then the magnitude in volts into 50 ohms, each a
// little-endian float, after the status word. "INV" without a capture or a
// burst.
std::string SimCmu200Commands::IqBlock(Function& f) {
  auto tuned = functions_.find(tunedAddress_);
  const Function& analyzer = tuned == functions_.end() ? f : tuned->second;
  const double mhz = UplinkMHz(analyzer);
  if (f.iqArmed && link_) {
    f.iqBurst = link_->ReceiveBurst(mhz);
    f.iqArmed = false;
  }
  if (!f.measured || !f.iqBurst.present) return "INV,#10";
  const tester2g::PcalRecord record = tester2g::PcalRecordOf(
      f.iqBurst, std::max(f.iqLength, 0), kIqSampleRateHz, f.iqDelaySamples / kIqSampleRateHz, CorrectionLoss(analyzer, mhz));
  std::string data;
  for (size_t k = 0; k < record.magnitude.size(); ++k) {
    LittleEndian(static_cast<float>(record.phaseDeg[k]), &data);
    LittleEndian(static_cast<float>(record.magnitude[k] / std::sqrt(20.0)), &data);
  }
  const std::string count = std::to_string(data.size());
  return "OK,#" + std::to_string(count.size()) + count + data;
}

}  // namespace testkit
