// The Agilent E6601A command set of the simulated 2G tester (GCAL): the
// transmitter (TRAN) and RF generator (RFG) commands set the cell, the PMOD
// measurement set and the RF channel IQ capture read the position's link.
// What it says as the 8960 does (identity, "*OPC?", the loss correction,
// kept settings) goes to the 8960's command set.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "sim_tester2g_pcal.h"
#include "sim_tester2g_scpi.h"
#include "testkit/sim_tester2g.h"

namespace testkit {

using namespace tester2g;

void SimTester2g::AgilentE6601AUnit(const std::string& header, const std::string& args) {
  double number = 0.0;
  const bool hasNumber = ParseNumber(args, &number);
  if (header == "SYST:APPL?") return Answer("\"" + config_.application + "\"");
  if (header == "SYST:APPL") {
    config_.application = Trim(args);
    return;
  }
  if (header == "TRAN:BAND") {
    band_ = Upper(args);
    return UpdateDownlink();
  }
  // "TRAN:CHAN:EGSM 10"
  if (header.rfind("TRAN:CHAN:", 0) == 0 && hasNumber) {
    channels_[header.substr(10)] = static_cast<int>(number);
    return UpdateDownlink();
  }
  if (header == "RFG:POW:AMPL" && hasNumber) {
    cellLevel_ = number;
    return UpdateDownlink();
  }
  if (header == "RFG:POW:STAT") {
    cellPower_ = Upper(args) != "OFF" && args != "0";
    return UpdateDownlink();
  }
  if (header == "RFG:MOD:GCAL") {
    downlinkFunction_ = Upper(args) == "CW" ? "CW" : "BCHTCH";
    return UpdateDownlink();
  }
  if (header == "RFAN:MAN:FREQ" && hasNumber) {
    analyzerHz_ = number;
    return;
  }
  // "INIT:PMOD MACC,PFER", "INIT:ORFS MOD", "INIT:RFCH".
  if (header.rfind("INIT:", 0) == 0) return Measure(header.substr(5));
  if (header.rfind("FETC:", 0) == 0) return Answer(AgilentE6601AFetch(header));
  Agilent8960Unit(header, args);
}

std::string SimTester2g::AgilentE6601AFetch(const std::string& header) {
  const bool rfch = header.rfind("FETC:RFCH", 0) == 0;
  if (rfch && header.rfind("FETC:RFCH:IQC:TRAC", 0) == 0 && results_.count("RFCH")) return RfchCapture(header);
  auto found = results_.find(rfch ? "RFCH" : header.rfind("FETC:ORFS", 0) == 0 ? "ORFS" : "PMOD");
  const bool present = found != results_.end() && found->second.present;
  const RadioLink::Uplink up = present ? found->second.up : RadioLink::Uplink{};
  const std::string integrity = present ? "0" : "1";
  auto value = [&](double v) { return present ? Number(v) : std::string(kNoResult); };
  const double power = up.powerDbm + CorrectionLossLocked(UplinkMHzLocked());
  if (header == "FETC:PMOD:TXP?") return integrity + "," + value(power);
  if (header == "FETC:PMOD:INT?" || header == "FETC:RFCH:IQC:TRAC:PAR?") return integrity;
  if (header == "FETC:PMOD:MACC:PFER:ALL?" || header == "FETC:PMOD:MACC:PFER?")
    return integrity + "," + value(up.phaseErrorDeg) + "," + value(up.phaseErrorDeg * 3.0) + "," +
           value(up.frequencyErrorHz);
  if (header == "FETC:PMOD:PVT:POW?") return integrity + ",0," + value(power);
  return integrity + "," + kNoResult;
}

// The RF channel's IQ capture (unnormalized polar): armed by "INIT:RFCH",
// taken on the first fetch after it, once the phone's burst has triggered it,
// "SET:RFCH:INT:SEL" seconds of it from "SET:RFCH:TRIG:DEL" on at 1.28 MHz
// (tester2g::PcalRecordOf). The parameters' answer is its integrity; the
// trace, three heading fields, then a magnitude and a phase (degrees) per sample.
std::string SimTester2g::RfchCapture(const std::string& header) {
  constexpr double kRateHz = 1280000.0;
  double seconds = 0.0, delay = 0.0;
  ParseNumber(settings_["SET:RFCH:INT:SEL"], &seconds);
  ParseNumber(settings_["SET:RFCH:TRIG:DEL"], &delay);
  const int samples = std::clamp(static_cast<int>(seconds * kRateHz), 0, 5000);
  const RadioLink::Burst2G& burst = PcalCapture("RFCH");
  const tester2g::PcalRecord record =
      tester2g::PcalRecordOf(burst, samples, kRateHz, delay, CorrectionLossLocked(UplinkMHzLocked()));
  const std::string integrity = record.present ? "0" : "1";
  if (header != "FETC:RFCH:IQC:TRAC?") return integrity;
  std::string text = integrity + ",0," + std::to_string(record.present ? samples : 0);
  for (size_t k = 0; record.present && k < record.magnitude.size(); ++k) {
    char pair[64];
    std::snprintf(pair, sizeof pair, ",%.5f,%.4f", record.magnitude[k], record.phaseDeg[k]);
    text += pair;
  }
  return text;
}

}  // namespace testkit
