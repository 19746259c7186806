// CRsCmu200v30 (and CRsCmu200): network and cell, neighbour cells,
// hand-over, GPRS coding, loopback, channels, levels, generator and analyzer
// frequencies, frequency reference, audio, phone reports, and the loss
// correction (the instrument's user table or per-frequency loss).
#include <benchplat/clock.h>
#include <driverframe/parse.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rscmu200.h"

namespace cellprobe2 {
namespace {

using cmu200::kUnknown;

const char* BandText(int band) {
  switch (band) {
    case 20: return "GSM400";
    case 21: return "GSM850";
    case 22: return "GSM900";
    case 23: return "GSM1800";
    case 24: return "GSM1900";
    default: return nullptr;
  }
}

std::string Digits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

}  // namespace

int CRsCmu200v30::SetNetworkParameters(int band, int mcc, int mnc, int ncc, int lac) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetNetworkParameters.";
  const char* name = BandText(band);
  if (!name) return ReportError(2, "Unknown network type in method SetNetworkParameters.");
  if (!at(cmu200::SignallingAddress(band)).present)
    return ReportError(2, "No %s option found in instrument. Error in method SetNetworkParameters.", name);
  if (instrumentMode_ == -1 || instrumentMode_ == 33) {
    band_ = band;
  } else if (int f = SetInstrumentAddress(instrumentMode_, band)) {
    return ReportError(f, "Failed to set instrument address in method SetNetworkParameters, error %d.", f);
  }
  if (state_ == 3) {
    TAddress& a = current();
    struct {
      int value;
      int* cache;
      const char* format;
    } items[] = {{ncc, &a.ncc, "CONF:NETW:IDEN:NCC %d"},
                 {mnc, &a.mnc, "CONF:NETW:IDEN:MNC %d"},
                 {mcc, &a.mcc, "CONF:NETW:IDEN:MCC %d"},
                 {lac, &a.lac, "CONF:NETW:IDEN:LAC %d"}};
    for (auto& item : items) {
      if (item.value < 0 || !Changed(*item.cache, item.value)) continue;
      if (item.cache == &a.lac && lac == 0) return ReportError(2, "LAC can not be set to zero in method SetNetworkParameters");
      if (int code = To(-1, kBus, item.format, item.value)) return code;
      *item.cache = item.value;
    }
  }
  return CheckError();
}

int CRsCmu200v30::HandOver(int band, double level, int pcl, int arfcn, int timeslot) {
  constexpr const char* kBus = "Bus server error %d has occurred in method Handover.";
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method HandOver.");
  const char* name = BandText(band);
  if (!name) return ReportError(2, "Invalid network parameter in method HandOver.");
  const int t = cmu200::SignallingAddress(band);
  if (!at(t).present) return ReportError(2, "No %s option found in instrument. Error in method HandOver.", name);
  if (int code = SetupSignallingSystem(t)) return code;
  // A value given as "keep" (-1 or -DBL_MAX) is not sent.
  if (level != -1.0 && level != -DBL_MAX)
    if (int code = To(t, kBus, "CONF:BSS:LEV:UTIM %lf dBm", level)) return code;
  if (arfcn != -1)
    if (int code = To(t, kBus, "CONF:BSS:CHAN %d", arfcn)) return code;
  int slot = timeslot;
  if (slot < 0) slot = current().timeslot;
  if (slot >= 0 && slot != kUnknown) {
    if (int code = To(t, kBus, "CONF:BSS:TCH:TIM %d", slot)) return code;
    at(t).timeslot = slot;
  }
  if (pcl != -1)
    if (int code = To(t, kBus, "CONF:NETW:POW %d", pcl)) return code;
  if (int code = To(-1, kBus, "CONF:HAND:TARG '%sMsDualBand'", name)) return code;
  if (int code = To(-1, kBus, "PROC:SIGN:ACT HAND")) return code;
  {
    char answer[100] = {};
    int length = sizeof answer;
    if (int result = SendReceiveToSecondaryAddress(0, "*OPC?", answer, &length)) return ReportError(5, kBus, result);
    answer[sizeof answer - 1] = '\0';
    if (std::strcmp(answer, "1\n") != 0) return ReportError(5, "Did not get 1 as responce from *OPC? in method Handover.");
  }
  const uint64_t start = plat::GetTickCount64();
  const uint64_t limit = static_cast<uint64_t>(std::max(0.0, Timeout() * 1000.0));
  for (;;) {
    std::string answer;
    if (int code = AskTo(t, kBus, "SENS:SIGN:STAT?", &answer, 100)) return code;
    if (std::strncmp(answer.c_str(), "CED", 3) == 0) break;
    if (plat::GetTickCount64() - start >= limit) return ReportError(5, "Bus server error %d has occurred in method HandOver.", 0);
    plat::Sleep(100);
  }
  band_ = band;
  address_ = t;
  TAddress& a = current();
  if (arfcn != -1) a.trafficChannel = arfcn;
  if (pcl != -1) a.uplinkLevel[connected_ ? 1 : 0] = pcl;
  if (level != -1.0 && level != -DBL_MAX) a.downlinkLevel = level;
  return CheckError();
}

int CRsCmu200v30::SetBroadcastPowerLevelAndChannel(double level, int channel) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetBroadcastPowerLevelAndChannel.";
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method SetBroadcastPowerLevelAndChannel.");
  TAddress& a = current();
  if (Changed(a.bcchLevel, level)) {
    if (int code = To(-1, kBus, "CONF:BSS:CCH:LEV:ABS %lf", level)) return code;
    a.bcchLevel = level;
  }
  if (Changed(a.bcchChannel, channel)) {
    if (int code = To(-1, kBus, "CONF:BSS:CCH:CHAN %d", channel)) return code;
    a.bcchChannel = channel;
  }
  return CheckError();
}

int CRsCmu200v30::SetNeighbourCellAllocation(int cell, int arfcn) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetNeighbourCellAllocation.";
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method SetNeighbourCellAllocation.");
  if (cell != -1 && (cell < 1 || cell > 16))
    return ReportError(2, "Cell number can only be 1 - 16 in method SetNeighbourCellAllocation.");
  TAddress& a = current();
  if (cell == -1) {
    if (int code = To(-1, kBus, "CONF:NETW:BAL OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF,OFF")) return code;
    a.neighbours.fill(kUnknown);
    return CheckError();
  }
  int& entry = a.neighbours[static_cast<size_t>(cell - 1)];
  if (StateTracking() && entry == arfcn) return CheckError();
  std::array<int, 16> list = a.neighbours;
  list[static_cast<size_t>(cell - 1)] = arfcn < 1 ? kUnknown : arfcn;
  std::string command = "CONF:NETW:BAL ";
  for (int channel : list) command += channel == kUnknown ? std::string("OFF,") : std::to_string(channel) + ",";
  command.pop_back();
  if (int code = To(-1, kBus, "%s", command.c_str())) return code;
  a.neighbours = list;
  return CheckError();
}

int CRsCmu200v30::SetGprsParameters(int testMode, int codingScheme) {
  if (!StateTracking() || testMode != gprsTestMode_ || codingScheme != codingScheme_) {
    std::string scheme;
    if (testMode == 52) {
      if (codingScheme < 70 || codingScheme > 73) return ReportError(2, "Invalid coding scheme in method SetGprsParameters.");
      scheme = "CSCH CS" + std::to_string(codingScheme - 69);
    } else if (testMode == 53) {
      if (codingScheme < 74 || codingScheme > 82) return ReportError(2, "Invalid coding scheme in method SetGprsParameters.");
      scheme = "CSCH MCS" + std::to_string(codingScheme - 73);
    } else {
      return ReportError(2, "Invalid test mode in method SetGprsParameters.");
    }
    if (int code = To(-1, "Bus server error %d has occurred in method SetGprsParameters.", "%s%s",
                      connected_ ? "PROC:NETW:PDAT:" : "CONF:NETW:PDAT:", scheme.c_str()))
      return code;
    // Cached once the instrument took them.
    gprsTestMode_ = testMode;
    codingScheme_ = codingScheme;
  }
  return CheckError();
}

int CRsCmu200v30::SetLoopbackMode(int mode, int bits) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetLoopbackMode.";
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method SetLoopbackMode.");
  if (mode == 0) {
    loopback_ = 0;
    return CheckError();
  }
  if (mode < 40 || mode > 42) return ReportError(2, "Invalid loop back mode in method SetLoopbackMode.");
  if (Changed(bits_, bits)) {
    if (bits != 46 && bits != 47) return ReportError(2, "Invalid bit sequence in method SetLoopbackMode.");
    const bool echo = bits == 46;
    if (connected_) {
      if (int code = To(-1, kBus, echo ? "PROC:NETW:SMOD:BITS ECHO" : "PROC:NETW:SMOD:BITS PR15")) return code;
    } else {
      for (int s = 2; s <= 10; s += 2) {
        if (!at(s).present) continue;
        // The current address must take it; the others are best effort.
        const bool mine = s == address_;
        for (const char* command : {echo ? "CONF:NETW:SMOD:BITS ECHO" : "CONF:NETW:SMOD:BITS PR15",
                                    echo ? nullptr : "CONF:RXQ:BITS PR15"}) {
          if (!command) continue;
          const int result = SendToSecondaryAddress(s, command);
          if (result != 0 && mine) return ReportError(5, kBus, result);
        }
      }
    }
    bits_ = bits;
  }
  loopback_ = mode;
  return CheckError();
}

int CRsCmu200v30::LossCorrection(double downlinkHz, double uplinkHz, const char* evalText, const char* busText) {
  TAddress& a = current();
  if (tablesChanged_ && !a.tablesEvaluated && SetCableLossFactorsInInstrument() != 0)
    return ReportError(3, "%s", evalText);
  if (a.oneTable) return 0;
  if (Changed(a.lastOutputLossHz, downlinkHz)) {
    const double loss = GetCalibrationFactor(downlinkHz, 96);
    if (loss == -DBL_MAX) return 2;
    if (int code = To(-1, busText, "CORR:LOSS:OUTP2:MAGN %f", loss)) return code;
    a.lastOutputLossHz = downlinkHz;
  }
  if (Changed(a.lastInputLossHz, uplinkHz)) {
    const double loss = GetCalibrationFactor(uplinkHz, 95);
    if (loss == -DBL_MAX) return 2;
    if (int code = To(-1, busText, "SOUR:CORR:LOSS:INP2:MAGN %f", loss)) return code;
    a.lastInputLossHz = uplinkHz;
  }
  return 0;
}

int CRsCmu200v30::SetTrafficChannel(int arfcn, int timeslot) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetTrafficChannel.";
  TAddress& a = current();
  if (Changed(a.trafficChannel, arfcn)) {
    if (state_ == 2) {
      if (int code = To(-1, kBus, "SOUR:RFG:FREQ:CHAN %dCH", arfcn)) return code;
    } else if (state_ == 3) {
      if (int code = To(-1, kBus, connected_ ? "PROC:SIGN:CHAN %d" : "CONF:BSS:CHAN %d", arfcn)) return code;
    }
    a.trafficChannel = arfcn;
  }
  if (Changed(a.analyzerChannel, arfcn)) {
    if (state_ == 2)
      if (int code = To(-1, kBus, "RFAN:CHAN %dCH", arfcn)) return code;
    a.analyzerChannel = arfcn;
  }
  if (timeslot >= 0 && Changed(a.timeslot, timeslot)) {
    if (state_ == 2) return ReportError(2, "Timeslot can not be set in non signalling mode in method SetTrafficChannel.");
    if (state_ == 3) {
      if (connected_) {
        if (int code = To(-1, kBus, "PROC:SIGN:TIM %d", timeslot)) return code;
      } else {
        if (int code = To(-1, kBus, "CONF:BSS:SSL:TIM %d", timeslot)) return code;
        a.timeslot = timeslot;
      }
    }
  }
  if (int code = LossCorrection(ArfcnToDownlinkHz(arfcn, band_), ArfcnToUplinkHz(arfcn, band_),
                                "Invalid response from instrument in method SetTrafficChannel.",
                                "Bus server error %d has occured in method SetTrafficChannel."))
    return code;
  return CheckError();
}

int CRsCmu200v30::SetRFAnalyzerFrequency(double frequency) {
  constexpr const char* kMethod = "SetRFAnalyzerFrequency";
  if (state_ != 1) return ReportError(7, "Invalid instrument mode. Error in method SetRFAnalyzerFrequency.");
  if (!Changed(analyzerHz_, frequency)) return CheckError();
  if (int code = To(-1, "Bus server error %d has occurred in method SetRFAnalyzerFrequency.", "RFAN:FREQ %lfMHZ",
                    frequency / 1e6))
    return code;
  if (int code = CheckOperationComplete(kMethod)) return code;
  analyzerHz_ = frequency;
  if (int code = LossCorrection(frequency, frequency, "Invalid response from instrument in method SetRFAnalyzerFrequency.",
                                "Bus server error %d has occured in method SetRFAnalyzerFrequency."))
    return code;
  return CheckError();
}

int CRsCmu200v30::SetCableLossFactorsInInstrument() {
  constexpr const char* kBus = "Bus server error %d has occured in method SetCableLossFactorsInInstrument.";
  TAddress& a = current();
  a.tablesEvaluated = true;
  a.oneTable = true;
  for (double f = 10e6; f <= 2.7e9 + 1.0; f += 1e6) {
    const double down = GetCalibrationFactor(f, 96), up = GetCalibrationFactor(f, 95);
    if (down == -DBL_MAX || up == -DBL_MAX) {
      a.tablesEvaluated = false;
      return 2;
    }
    if (std::fabs(down - up) > 0.1) {
      a.oneTable = false;
      break;
    }
  }
  if (!a.oneTable) return 0;
  struct TPoint {
    double frequency, loss;
  };
  std::vector<TPoint> merged;
  int upCount = 0, downCount = 0;
  for (int i = 0; i < driverframe::CCalibrationTable::kSize && uplink_[i].frequency != 0.0; ++i) ++upCount;
  for (int i = 0; i < driverframe::CCalibrationTable::kSize && downlink_[i].frequency != 0.0; ++i) ++downCount;
  if (upCount > 1023 || downCount > 1023 || upCount + downCount > 2047) {
    a.tablesEvaluated = false;
    return ReportError(2, "Data overflow in calibration factors array in method Initialize.");
  }
  int u = 0, d = 0;
  while (u < upCount || d < downCount) {
    TPoint p{};
    if (d < downCount && (u == upCount || downlink_[d].frequency < uplink_[u].frequency)) {
      p = {downlink_[d].frequency, downlink_[d].value};
      ++d;
    } else if (u < upCount && d < downCount && std::fabs(downlink_[d].frequency - uplink_[u].frequency) <= 0.00001 &&
               std::fabs(downlink_[d].value - uplink_[u].value) <= 0.00001) {
      p = {uplink_[u].frequency, uplink_[u].value};
      ++u;
      ++d;
    } else {
      p = {uplink_[u].frequency, uplink_[u].value};
      ++u;
    }
    merged.push_back(p);
  }
  if (merged.size() >= 2 && std::fabs(merged.back().loss - merged[merged.size() - 2].loss) <= 0.00001) merged.pop_back();
  if (merged.size() > 50) {
    a.oneTable = false;
    return 0;
  }
  if (merged.empty()) return 0;
  auto failed = [&](int code) {
    // The tables are evaluated again at the next channel or frequency.
    a.tablesEvaluated = false;
    return code;
  };
  if (int code = To(0, kBus, "DEF:USER:CORR:LOSS ON")) return failed(code);
  if (int code = To(0, kBus, "CONF:USER:CORR:LOSS:TABL:ENAB ON")) return failed(code);
  for (size_t i = 0; i < merged.size(); ++i)
    if (int code = To(0, kBus, "CONF:USER:CORR:LOSS:TABL:LINE%d %.2f,OFF,%.2f,OFF,OFF", static_cast<int>(i + 1),
                      merged[i].frequency, merged[i].loss))
      return failed(code);
  return 0;
}

int CRsCmu200v30::ClearCalibrationFactorTable() {
  constexpr const char* kBus = "Bus server error %d has occured in method ClearCalibrationFactorTable.";
  for (int i = 0; i < cmu200::kAddresses; ++i) {
    if (int code = To(0, kBus, "DEF:USER:CORR:LOSS ON")) return code;
    if (int code = To(0, kBus, "CONF:USER:CORR:LOSS:TABL:ENAB OFF")) return code;
  }
  // A clear and a reload take effect: the tables are evaluated again.
  for (TAddress& a : addresses_) {
    a.tablesEvaluated = a.oneTable = false;
    a.lastInputLossHz = a.lastOutputLossHz = -DBL_MAX;
  }
  return CBaseGsmMobileTester::ClearCalibrationFactorTable();
}

int CRsCmu200v30::SetUplinkPowerLevel(int pcl) {
  if (state_ == 2) return SetExpectedPowerClassLevel(pcl);
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method SetUplinkPowerLevel.");
  int& cache = current().uplinkLevel[connected_ ? 1 : 0];
  if (Changed(cache, pcl)) {
    if (int code = To(-1, "Bus server error %d has occurred in method SetUplinkPowerLevel.",
                      connected_ ? "PROC:SIGN:MS:PCL %d" : "CONF:MSS:MS:PCL %d", pcl))
      return code;
    cache = pcl;
  }
  return CheckError();
}

int CRsCmu200v30::SetUplinkPowerLevelAndTrafficChannel(int level, int arfcn, int timeslot) {
  int result = SetTrafficChannel(arfcn, timeslot);
  if (result == 0) result = SetUplinkPowerLevel(level);
  if (result != 0) return ReportError(3, "Unexpected error (%d) in method SetUplinkPowerLevelAndTrafficChannel.", result);
  return CheckError();
}

int CRsCmu200v30::SetExpectedPowerClassLevel(int pcl) {
  double power = 0.0;
  if (!cmu200::PowerClassLevelDbm(band_, pcl, &power))
    return ReportError(7, "Unsupported network type in method SetExpectedPowerClassLevel.");
  int& cache = current().uplinkLevel[connected_ ? 1 : 0];
  if (Changed(cache, pcl)) {
    if (int code = To(-1, "Bus server error %d has occurred in method SetExpectedPowerClassLevel.", "CONF:RFAN:TPCL %d", pcl))
      return code;
    cache = pcl;
  }
  if (int e = SetExpectedPowerLevel(power))
    return ReportError(3, "Unexpected error (%d) returned from method SetExpectedPowerClassLevel in method "
                          "SetExpectedPowerClassLevel.",
                       e);
  return CheckError();
}

int CRsCmu200v30::SetExpectedPowerLevel(double power) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetExpectedPowerLevel.";
  const double m = power + 6.0 + (modulation_ == 1 ? 4.0 : 0.0);
  TAddress& a = current();
  if (Changed(a.expectedPower, m)) {
    if (int code = To(-1, kBus, "LEV:MODE MAN")) return code;
    if (int code = To(-1, kBus, "LEV:MAX %4.2f", m)) return code;
    a.expectedPower = m;
  }
  return CheckError();
}

int CRsCmu200v30::SetUplinkTimingAdvance(int ta) {
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method SetUplinkTimingAdvance.");
  TAddress& a = current();
  if (Changed(a.timingAdvance, ta)) {
    if (int code = To(-1, "Bus server error %d has occurred in method SetUplinkTimingAdvance.",
                      connected_ ? "PROC:SIGN:TADV %d" : "CONF:MSS:TADV %d", ta))
      return code;
    a.timingAdvance = ta;
  }
  return CheckError();
}

int CRsCmu200v30::SetTrainingSequenceCode(int code) {
  if (state_ != 2)
    return ReportError(7, "Invalid instrument mode. Must be NonSignalling mode for SetTrainingSequenceCode.");
  if (code < 100 || code > 107) return ReportError(2, "Invalid training sequence in method SetTrainingSequenceCode.");
  if (Changed(tsc_, code)) {
    if (int failed = To(-1, "Bus server error %d has occured in method SetTrainingSequenceCode.", "RFAN:TSEQ GSM%d", code - 100))
      return failed;
    tsc_ = code;
  }
  return CheckError();
}

int CRsCmu200v30::SetDownlinkPowerLevel2(int, int) {
  return ReportError(1, "CMU200 currently does not support the metod SetDownlinkPowerLevel.");
}

int CRsCmu200v30::SetDownlinkPowerLevel(double level) {
  constexpr const char* kMethod = "SetDownlinkPowerLevel";
  constexpr const char* kBus = "Bus server error %d has occurred in method SetDownlinkPowerLevel.";
  TAddress& a = current();
  if (state_ == 2) {
    if (Changed(a.downlinkLevel, level)) {
      if (int code = To(-1, kBus, "SOUR:RFG:LEV:UTIM %lf dBm", level)) return code;
      a.downlinkLevel = level;
    }
    if (!StateTracking() || !a.active) {
      if (int code = To(-1, kBus, "INIT:RFG")) return code;
      a.active = true;
    }
  } else if (state_ == 1) {
    if (Changed(a.downlinkLevel, level)) {
      if (int code = To(-1, kBus, "SOUR:RFG:LEV %lf dBm", level)) return code;
      a.downlinkLevel = level;
    }
  } else if (state_ == 3) {
    if (Changed(a.downlinkLevel, level)) {
      if (int code = To(-1, kBus, connected_ ? "PROC:BSS:LEV:UTIM %lf dBm" : "CONF:BSS:LEV:UTIM %lf dBm", level)) return code;
      a.downlinkLevel = level;
    }
  } else {
    return ReportError(7, "Invalid instrument mode. Error in method SetDownlinkPowerLevel.");
  }
  if (int code = CheckOperationComplete(kMethod)) return code;
  return CheckError();
}

int CRsCmu200v30::SetContinuousModulatedDownlink(int state, int channel, double level) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetContinuousModulatedDownlink.";
  auto apply = [&]() -> int {
    if (int c = SetTrafficChannel(channel, -1))
      return ReportError(c, "Failed to set traffic channel in method SetContinuousModulatedDownlink, error %d.", c);
    return 0;
  };
  auto applyLevel = [&]() -> int {
    if (int d = SetDownlinkPowerLevel(level))
      return ReportError(d, "Failed to set downlink power level in method SetContinuousModulatedDownlink, error %d.", d);
    return 0;
  };
  double unused = 0.0;
  if (state == 50) {
    if (channel < 1) return ReportError(2, "Invalid value on downlink channel in method SetContinuousModulatedDownlink.");
    if (int code = apply()) return code;
    if (level == -1000.0) return ReportError(2, "Invalid value on downlink power level in method SetContinuousModulatedDownlink.");
    if (int code = applyLevel()) return code;
  } else if (state == 0) {
    if (channel > 0)
      if (int code = apply()) return code;
    if (level != -1000.0)
      if (int code = applyLevel()) return code;
    if (!StateTracking() || current().active) {
      if (int code = To(-1, kBus, "ABOR:RFG")) return code;
      current().active = false;
    }
    unused = -80.0;
  } else {
    return ReportError(2, "Invalid state selected in method SetContinuousModulatedDownlink.");
  }
  TAddress& a = current();
  if (state_ == 2) {
    if (state == 0) return CheckError();
    if (Changed(a.unusedLevel, unused)) {
      if (int code = To(-1, kBus, "SOUR:RFG:LEV:UNT %lf", unused)) return code;
      a.unusedLevel = unused;
    }
    if (!(StateTracking() && a.active)) {
      if (int code = To(-1, kBus, "INIT:RFG")) return code;
      a.active = true;
    }
  } else if (state_ == 3) {
    if (state == 0) return CheckError();
    if (int code = To(-1, kBus, connected_ ? "PROC:BSS:LEV:UNT %lf" : "CONF:BSS:LEV:UNT %lf", unused)) return code;
    a.unusedLevel = unused;
  } else {
    return ReportError(7, "Invalid instrument state, only non-signalling and signalling state allowed in method "
                          "SetContinuousModulatedDownlink.");
  }
  return CheckError();
}

int CRsCmu200v30::SetGeneratorFrequency(double frequency) {
  constexpr const char* kMethod = "SetGeneratorFrequency";
  if (state_ != 1) return ReportError(7, "Invalid instrument mode. Error in method SetGeneratorFrequency.");
  if (Changed(generatorHz_, frequency)) {
    if (int code = To(-1, "Bus server error %d has occurred in method SetGeneratorFrequency.", "SOUR:RFG:FREQ %lfMHZ",
                      frequency / 1e6))
      return code;
    if (int code = CheckOperationComplete(kMethod)) return code;
    generatorHz_ = frequency;
  }
  return CheckError();
}

int CRsCmu200v30::SetUnmodulatedPowerMeasurementCondition(double frequency) {
  constexpr const char* kMethod = "SetUnmodulatedPowerMeasurementCondition";
  if (state_ != 1) return ReportError(7, "Invalid instrument mode. Error in method SetUnmodulatedPowerMeasurementCondition.");
  if (Changed(analyzerHz_, frequency)) {
    constexpr const char* kBus = "Bus server error %d has occured in method SetUnmodulatedPowerMeasurementCondition.";
    if (int code = To(-1, kBus, "RFAN:FREQ %lfMHZ", frequency / 1e6)) return code;
    const double loss = GetCalibrationFactor(frequency, 95);
    if (loss == -DBL_MAX) return 2;
    if (int code = To(-1, kBus, "SOUR:CORR:LOSS:INP2:MAGN %f", loss)) return code;
    if (int code = CheckOperationComplete(kMethod)) return code;
    analyzerHz_ = frequency;
  }
  return CheckError();
}

int CRsCmu200v30::SetFrequencyReference(int source, double frequency) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetFrequencyReference.";
  if (StateTracking() && source == refSource_ && frequency == refHz_) return CheckError();
  if (frequency < 50e3 || frequency > 50e6) return ReportError(2, "Invalid reference frequency in method SetFrequencyReference.");
  if (source == 7) {
    if (int code = To(0, kBus, "CONF:SYNC:FREQ:REF %.0fMHZ;REF:MODE INT", frequency / 1e6)) return code;
  } else if (source == 6) {
    if (int code = To(0, kBus, "CONF:SYNC:FREQ:REF %.0fMHZ;REF:MODE EXT", frequency / 1e6)) return code;
    plat::Sleep(1000);
    bool locked = false;
    for (int i = 0; i < 100 && !locked; ++i) {
      if (i > 0) plat::Sleep(100);
      std::string answer;
      if (int code = AskTo(0, kBus, "SYNC:FREQ:REF:LOCK?", &answer, 100)) return code;
      locked = std::strcmp(answer.c_str(), "ON\n") == 0;
    }
    if (!locked) return ReportError(7, "Instrument is not locked to frequency reference in method SetFrequencyReference.");
  } else {
    return ReportError(2, "Invalid reference frequency source in method SetFrequencyReference.");
  }
  refSource_ = source;
  refHz_ = frequency;
  return CheckError();
}

int CRsCmu200v30::SetAFSignalOutput(double frequency, double level, int output) {
  constexpr const char* kBus = "Bus server error %d has occured in method SetAFSignalOutput.";
  const int ch = SelectedChannel();
  if (!ValidChannel(ch)) return ReportError(2, "Invalid channel for method SetAFSignalOutput.");
  const size_t c = static_cast<size_t>(ch);
  bool sent = false;
  if (output != -1 && Changed(afOn_, output)) {
    if (int code = To(12, kBus, output == 1 ? "INIT:AFG" : "ABORT:AFG")) return code;
    afOn_ = output;
    sent = true;
  }
  if (frequency != -1.0 && Changed(afFrequency_[c], frequency)) {
    if (int code = To(12, kBus, "SOUR:AFG:FREQ %lf HZ", frequency)) return code;
    afFrequency_[c] = frequency;
    sent = true;
  }
  if (level != -1.0 && Changed(afLevel_[c], level)) {
    if (int code = To(12, kBus, "SOUR:AFG:LEV %lf", level)) return code;
    afLevel_[c] = level;
    sent = true;
  }
  if (sent)
    if (int code = CheckOperationComplete("SetAFSignalOutput")) return code;
  return CheckError();
}

int CRsCmu200v30::SetAFRelativeLevel(double level) {
  if (Changed(afRelative_, level)) {
    if (int code = To(12, "Bus server error %d has occured in method SetAFRelativeLevel.", "AFL:MAX %lf", level)) return code;
    afRelative_ = level;
  }
  return CheckError();
}

int CRsCmu200v30::SetAmplitude(double amplitude) {
  const double voltage = AmplitudeUnitConversion(amplitude);
  if (voltage == -DBL_MAX) return 2;  // reported by the conversion; the marker is never sent
  return SetAFSignalOutput(-1.0, voltage / std::sqrt(2.0), -1);
}

int CRsCmu200v30::SetWaveform(int waveform) {
  const int channel = SelectedChannel();
  if (channel != 11 && channel != 12) return ReportError(2, "Invalid channel for method SetWaveform.");
  int& cached = waveform_[static_cast<size_t>(channel)];
  if (Changed(cached, waveform)) {
    if (waveform != 60 && waveform != 67)
      return ReportError(2, "Invalid waveform for method SetWaveform for this instrument.");
    if (SendToSecondaryAddress(12, waveform == 60 ? "SOUR:AFG:SMOD AC" : "SOUR:AFG:SMOD DC") != 0) return 5;
    cached = waveform;
  }
  return CheckError();
}

int CRsCmu200v30::GetMsIdentity(char* imei, int* imeiLength, char* imsi, int* imsiLength) {
  constexpr const char* kBus = "Bus server error %d has occurred in method GetMsIdentity.";
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method GetMsIdentity.");
  const int imeiRoom = imeiLength ? *imeiLength : 0;
  if (imeiRoom < 14) return ReportError(2, "Invalid value of equipment length (%d) in method GetMsIdentity.", imeiRoom);
  auto read = [&](std::initializer_list<const char*> queries, std::string* digits) -> int {
    for (const char* query : queries) {
      std::string answer;
      if (int code = AskTo(-1, kBus, query, &answer, 100)) return code;
      *digits += Digits(answer.c_str());
    }
    return 0;
  };
  // The equipment identity is TAC, FAC and SNR; the subscriber's MCC, MNC
  // and MSIN; digits only. The lengths go back as the bus server's do.
  std::string equipment;
  if (int code = read({"SENS:MSS:IMEI:TAC?", "SENS:MSS:IMEI:FAC?", "SENS:MSS:IMEI:SNR?"}, &equipment)) return code;
  if (static_cast<int>(equipment.size()) >= imeiRoom)
    return ReportError(2, "Invalid value of equipment length (%d) in method GetMsIdentity.", imeiRoom);
  if (imei) std::memcpy(imei, equipment.c_str(), equipment.size() + 1);
  *imeiLength = static_cast<int>(equipment.size());
  if (imsi && imsiLength && *imsiLength != 0) {
    const int imsiRoom = *imsiLength;
    if (imsiRoom < 15) return ReportError(2, "Invalid value of subscriber length (%d) in method GetMsIdentity.", imsiRoom);
    std::string subscriber;
    if (int code = read({"SENS:MSS:IMSI:MCC?", "SENS:MSS:IMSI:MNC?", "SENS:MSS:IMSI:MSIN?"}, &subscriber)) return code;
    if (static_cast<int>(subscriber.size()) >= imsiRoom)
      return ReportError(2, "Invalid value of subscriber length (%d) in method GetMsIdentity.", imsiRoom);
    std::memcpy(imsi, subscriber.c_str(), subscriber.size() + 1);
    *imsiLength = static_cast<int>(subscriber.size());
  }
  return CheckError();
}

int CRsCmu200v30::GetMsRxLevelAndQuality(int* level, int* quality) {
  constexpr const char* kBus = "Bus server error %d has occurred in method GetMsRxLevelAndQuality.";
  for (auto [query, out] : {std::pair{"RREP:RXL?", level}, std::pair{"RREP:RXQ?", quality}}) {
    if (!out) continue;
    std::string answer;
    if (int code = AskTo(-1, kBus, query, &answer, 100)) return code;
    const double value = ParseNthValue(answer.c_str(), 1);
    if (value == cmu200::kNoValue)
      return ReportError(3, "Invalid value in instrument response in method GetMsRxLevelAndQuality. Instrument response: %s",
                         answer.c_str());
    *out = static_cast<int>(value);
  }
  return CheckError();
}

}  // namespace cellprobe2
