// The Agilent 8960 command set of the simulated 2G tester: the GSM test
// application (and the GSM/GPRS/EDGE ones, which add the EDGE measurements).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "sim_tester2g_pcal.h"
#include "sim_tester2g_scpi.h"
#include "testkit/sim_tester2g.h"

namespace testkit {

using namespace tester2g;

namespace {
constexpr double kNormalCompressionDb = 6.0;
}  // namespace

void SimTester2g::Agilent8960Unit(const std::string& header, const std::string& args) {
  double number = 0.0;
  const bool hasNumber = ParseNumber(args, &number);
  if (header == "*IDN?") return Answer(config_.identity);
  if (header == "*OPC?") return OperationComplete();
  if (header == "*RST") return ResetState();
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
  if (header == "CALL:ACT:STAT" || header == "CALL:ACT:STATE") {
    cellActive_ = Upper(args) == "ON" || args == "1";
    return UpdateDownlink();
  }
  if (header.rfind("CALL:BCH:", 0) == 0 && hasNumber) {
    broadcast_[header.substr(9) == "GSM900" ? "EGSM" : header.substr(9)] = static_cast<int>(number);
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
    return UpdateDownlink();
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
  if ((header == "RFAN:MAN:FREQ" || header == "RFAN:MAN:MEAS:FREQ") && hasNumber) {
    analyzerHz_ = number;
    return;
  }
  if (header.rfind("INIT:", 0) == 0) {
    const std::string name = header.substr(5);
    if (name == "AAUD:OFF") return;
    // "INIT:EMAC:ON" starts the EDGE modulation accuracy.
    return Measure(name.substr(0, name.find(':')));
  }
  if (header == "FETC:PCAL:SAMP:ALL:BIN?") return Answer(PcalBlock());
  if (header.rfind("FETC:", 0) == 0) return Answer(Agilent8960Fetch(header));
  if (!header.empty() && header.back() == '?') {
    auto found = settings_.find(header.substr(0, header.size() - 1));
    return Answer(found == settings_.end() ? "0" : found->second);
  }
  settings_[header] = args;
}

std::string SimTester2g::Agilent8960Fetch(const std::string& header) {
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
  // A burst well above the expected power overflows the analyzer.
  auto expected = settings_.find("RFAN:EXP:POW");
  double expectedDbm = 0.0;
  const bool hot = present && expected != settings_.end() && ParseNumber(expected->second, &expectedDbm) &&
                   power > expectedDbm + kOverflowHeadroomDb;
  const std::string powerIntegrity = hot ? "5" : integrity;
  if (header == "FETC:TXP?" || header == "FETC:ETXP?") return powerIntegrity + "," + value(power);
  if (header == "FETC:TXP:INT?") return powerIntegrity;
  if (header == "FETC:PCAL:INT?") return PcalIntegrity();
  if (header == "FETC:PFER:INT?" || header == "FETC:EMAC:INT?") return integrity;
  // EDGE modulation accuracy: EVM in %, frequency error in Hz.
  if (header.rfind("FETC:EMAC:EVM", 0) == 0) return value(up.evmPercent);
  if (header.rfind("FETC:EMAC:FERR", 0) == 0) return value(up.frequencyErrorHz);
  if (header == "FETC:TXP:POW?" || header == "FETC:TXP:POW:AVER?") return value(power);
  if (header == "FETC:PFER?")
    return integrity + "," + value(up.phaseErrorDeg) + "," + value(up.phaseErrorDeg * 3.0) + "," +
           value(up.frequencyErrorHz);
  if (header == "FETC:PFER:RMS:AVER?" || header == "FETC:PFER:RMS?") return value(up.phaseErrorDeg);
  if (header == "FETC:PFER:PEAK:AVER?" || header == "FETC:PFER:PEAK?") return value(up.phaseErrorDeg * 3.0);
  if (header == "FETC:PFER:FERR:AVER?" || header == "FETC:PFER:FERR?") return value(up.frequencyErrorHz);
  if (header.rfind("FETC:ORFS", 0) == 0 || header.rfind("FETC:PVT", 0) == 0 || header == "FETC:FBER?")
    return Agilent8960Burst(header, present ? &up : nullptr, power, powerIntegrity);
  return integrity + "," + kNoResult;
}

// The burst's spectra, its power against time and the fast bit error rate:
// what the uplink (null: nothing measured) and the phone's call give.
//  - ORFS: the modulation spectrum (dB to the carrier at each offset of
//    "SET:ORFS:MOD:FREQ") and the switching transients (dBm at each offset of
//    "SET:ORFS:SWIT:FREQ"), both rising with the PA's compression;
//  - PVT: the mask verdict (0 pass; a burst driven 1.5 dB or more beyond the
//    usual compression fails), the carrier power and eight points in dB to it at
//    the times of "SET:PVT:TIME";
//  - FBER: the looped-back bits' errors in a call.
std::string SimTester2g::Agilent8960Burst(const std::string& header, const RadioLink::Uplink* up, double power,
                                          const std::string& integrity) {
  // The PA's soft saturation puts a burst at full power some 4 dB into
  // compression; only what lies beyond that spreads the spectrum.
  const double compression = up ? std::max(0.0, up->compressionDb - kNormalCompressionDb) : 0.0;
  auto offsetsKHz = [&](const char* setting) {
    std::vector<double> offsets = NumberList(settings_[setting]);
    for (double& offset : offsets) offset = std::fabs(offset) > 1e4 ? offset / 1e3 : offset;  // Hz or kHz
    return offsets;
  };
  auto value = [&](double v) { return up ? Number(v) : std::string(kNoResult); };
  if (header == "FETC:ORFS:INT?") return integrity;
  if (header == "FETC:ORFS:MOD?") {
    std::string answer = value(power);
    for (double offset : offsetsKHz("SET:ORFS:MOD:FREQ")) {
      const double at = std::fabs(offset);
      const double mask = at <= 100 ? -0.5 : at <= 200 ? -34.0 : at <= 250 ? -39.0 : at <= 400 ? -62.0 : -68.0;
      answer += "," + value(mask + 2.5 * compression);
    }
    return answer;
  }
  if (header == "FETC:ORFS?") {
    std::string answer = integrity + "," + value(power);
    for (double offset : offsetsKHz("SET:ORFS:SWIT:FREQ")) {
      const double at = std::fabs(offset);
      const double level = at <= 400 ? -26.0 : at <= 600 ? -33.0 : at <= 1200 ? -38.0 : -44.0;
      answer += "," + value(level + 3.0 * compression);
    }
    return answer;
  }
  if (header == "FETC:PVT?") return integrity + "," + (up ? (compression >= 1.5 ? "1" : "0") : kNoResult) + "," + value(power);
  if (header.rfind("FETC:PVT:POW", 0) == 0) {
    // The burst's edges: tens of dB down before and after, flat on its top.
    std::vector<double> times = NumberList(settings_["SET:PVT:TIME"]);
    if (times.empty()) times = {-0.000028, -0.000018, -0.00001, 0, 0.0005428, 0.0005528, 0.0005608, 0.0005708};
    std::string answer;
    for (double t : times) {
      const double us = t * 1e6;
      const double outside = us < 0 ? -us : us > 542.8 ? us - 542.8 : 0.0;
      const double level = outside <= 0 ? 0.0 : outside <= 10 ? -1.0 - outside * 0.2 : -30.0 - (outside - 18) * 2.0;
      answer += (answer.empty() ? "" : ",") + value(std::max(-70.0, level + (outside > 0 ? compression : 0.0)));
    }
    return answer;
  }
  // FBER: integrity, bits tested, errors in %, as counted when it started.
  auto found = results_.find("FBER");
  const std::optional<double> ber = found == results_.end() ? std::nullopt : found->second.bitErrorPercent;
  return std::string(ber ? "0" : "1") + "," + (ber ? "11400" : kNoResult) + "," + (ber ? Number(*ber) : kNoResult);
}

const RadioLink::Burst2G& SimTester2g::PcalCapture(const std::string& item) {
  Result& result = results_[item];
  if (!result.captured && link_) {
    result.burst = link_->ReceiveBurst(UplinkMHzLocked());
    result.present = result.burst.present;
    result.captured = true;
  }
  return result.burst;
}

// The IQ capture's record (tester2g::PcalRecord) at the connector, read
// with the loss the instrument corrects at the carrier added back.
tester2g::PcalRecord SimTester2g::PcalSamples() {
  double count = 0.0, delay = 0.0;
  ParseNumber(settings_["SET:PCAL:MEAS:COUN"], &count);  // "COUNT" in its short form
  ParseNumber(settings_["SET:PCAL:MEAS:DEL"], &delay);
  const int samples = std::clamp(static_cast<int>(count), 0, 5000);
  const RadioLink::Burst2G& burst = PcalCapture();
  return tester2g::PcalRecordOf(burst, samples, 13e6 / 12.0, delay, CorrectionLossLocked(UplinkMHzLocked()));
}

// 0, 1 without a burst, 5 (over range) when the burst's peak lies beyond the
// analyzer's headroom above the expected power.
std::string SimTester2g::PcalIntegrity() {
  const tester2g::PcalRecord record = PcalSamples();
  if (!record.present) return "1";
  double expected = 0.0;
  const std::string& burst = settings_["RFAN:MAN:POW:BURS1"];
  const std::string& cw = settings_["RFAN:EXP:POW"];
  const bool known = ParseNumber(burst.empty() ? cw : burst, &expected);
  return known && record.peakDbm > expected + kOverflowHeadroomDb ? "5" : "0";
}

// The PCAL capture as an IEEE 488.2 definite-length block of big-endian
// floats, per sample its magnitude (square root of mW) and phase (degrees).
std::string SimTester2g::PcalBlock() {
  const tester2g::PcalRecord record = PcalSamples();
  std::string data;
  auto put = [&](double value) {
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((bits >> shift) & 0xFF);
  };
  for (size_t k = 0; k < record.magnitude.size(); ++k) {
    put(record.magnitude[k]);
    put(record.phaseDeg[k]);
  }
  const std::string size = std::to_string(data.size());
  return "#" + std::to_string(size.size()) + size + data;
}

}  // namespace testkit
