#include "age6601a.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace cellprobe2 {
namespace {

constexpr CAg8960x::TModeRow kModes[] = {
    {30,
     {"CALL:ACT:STATE OFF", "CALL:CELL:BCCODE 5", "CALL:CELL:NCCODE 1", "CALL:ACT:STATE ON", "CALL:OPER:MODE CELL"},
     0},
    {31, {}, 0},
    {32, {}, 1},
    {33, {"RFG:MOD:GCAL CW"}, -1},
    {34,
     {"CALL:OPER:MODE TEST", "CALL:FUNC:DOWN BCHTCH", "CALL:ACT:STAT OFF", "CALL:CELL:BCCODE 0",
      "CALL:CELL:NCCODE 0", "CALL:ACT:STAT ON"},
     0},
    {35, {"RFG:MOD:GCAL CW", "RFAN:CONT:POW:AUTO OFF", "SET:DPOW:TRIG:SOUR IMM"}, 0},
};

constexpr const char* kInitLate[] = {
    "STAT:OPER:NMRR:ENAB 4102", "STAT:OPER:NMRR:COMM:ENAB 10", "STAT:OPER:NMRR:GSM:PTR 1470",
    "STAT:OPER:NMRR:GSM:ENAB 1470", "STAT:QUES:ENAB 3072", "RFG:POW:STAT ON",
};

constexpr double kNoValueMark = kNoValue;

bool NoResult(double value) { return std::fabs(value - kNoResult) <= 0.00001; }

bool Integer(const std::string& answer, int n, int* value) {
  const double parsed = CBaseGsmMobileTester::ParseNthValue(answer.c_str(), n);
  if (parsed == kNoValueMark || NoResult(parsed) || parsed != std::floor(parsed) || std::fabs(parsed) > 1e6) return false;
  *value = static_cast<int>(parsed);
  return true;
}

double Value(const std::string& answer, int n) {
  const double parsed = CBaseGsmMobileTester::ParseNthValue(answer.c_str(), n);
  return parsed == kNoValueMark || NoResult(parsed) ? kNoValueMark : parsed;
}

constexpr const char* kIndexForm =
    "Invalid value found for index %d in instrument response in method %s. Instrument response: %s";
constexpr const char* kPlainForm = "Invalid value found in instrument response in method %s. Instrument response: %s";

}  // namespace

CAgE6601A::CAgE6601A() {
  forms_.modes = kModes;
  forms_.channel = "TRAN:CHAN:%s %d";
  forms_.band = "TRAN:BAND %s";
  forms_.downlink = "RFG:POW:AMPL %lf";
  forms_.downlinkOff = "RFG:POW:AMPL -127.0";
  forms_.expectedPower = "RFAN:MAN:MPOW:BURS %lfDBM";
  forms_.modulationCount = "SET:ORFS:MOD:COUN %d";
  forms_.switchingCount = "SET:ORFS:SWIT:COUN:NUMB %d";
  forms_.className = "AgE6601A";
  CAgE6601A::InvalidateCachedState();
}

void CAgE6601A::InvalidateCachedState() {
  CAg8960x::InvalidateCachedState();
  pmodCount_ = iqCountSent_ = -1;
  pmodTimeouts_.fill(-DBL_MAX);
  frequency_ = iqDelay_ = -DBL_MAX;
  fallingEdgeSent_ = false;
}

// ---------------------------------------------------------------------------
// Lifecycle

int CAgE6601A::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  constexpr const char* kMethod = "InitializeWithoutReset";
  InvalidateCachedState();
  oneTableInInstrument_ = true;
  tablesEvaluated_ = true;
  AdoptBus(bus);
  SetIdAndType(id, type);
  if (!Bus()) return BusError(7, kMethod);
  if (int result = Bus()->SetNotifyCallback(nullptr, reinterpret_cast<uintptr_t>(this))) return BusError(result, kMethod);
  for (const char* command : {"*CLS", "*SRE 0", "*ESE 1", "STAT:OPER:ENAB 512"})
    if (int code = Command(kMethod, "%s", command)) return code;
  constexpr const char* kOccurred = "Bus server error %d has occurred in method InitializeWithoutReset.";
  char answer[500] = {};
  int length = sizeof answer - 1;
  if (int result = SendReceive("SYST:APPL?", answer, &length)) return ReportError(5, kOccurred, result);
  answer[std::clamp(length, 0, static_cast<int>(sizeof answer) - 1)] = '\0';
  if (!std::strstr(answer, "GCAL"))
    if (int result = Send("SYST:APPL GCAL")) return ReportError(5, kOccurred, result);
  for (const char* command : kInitLate)
    if (int code = Command(kMethod, "%s", command)) return code;
  cellPowerOn_ = true;
  return CheckError();
}

int CAgE6601A::Reset() {
  constexpr const char* kMethod = "Reset";
  constexpr const char* kUnexpected = "Unexpected error (%d) in method Reset.";
  InvalidateCachedState();
  oneTableInInstrument_ = true;
  if (int code = Command(kMethod, "*RST")) return code;
  int result = SetNetworkParameters(22, -1, -1, -1, -1);
  if (result == 0) result = SetInstrumentMode(31);
  if (result == 0) result = SetParameterDouble(0, 3.0);
  if (result == 0) result = SetTrigger(91, -DBL_MAX);
  if (result != 0) return ReportError(3, kUnexpected, result);
  if (int code = Command(kMethod, "RFAN:BURS:TYPE TSC0")) return code;
  tsc_ = 100;
  if (int code = Command(kMethod, "SET:ORFS:SWIT:COUN 1")) return code;
  counts_.switchingSpectrum = 1;
  if (int code = Command(kMethod, "SET:ORFS:MOD:COUN 1")) return code;
  counts_.modulationSpectrum = 1;
  if ((result = SetParameterInteger(5, 1)) != 0) return ReportError(3, kUnexpected, result);
  if (int code = Command(kMethod, "RFG:POW:STAT ON")) return code;
  cellPowerOn_ = true;
  if (int failed = Send("RFAN:CONT:FREQ:AUTO ON"))
    return ReportError(5, "Bus server error %d has occurred in method Reset.", failed);
  return CheckError();
}

// ---------------------------------------------------------------------------
// Cell, call and set-up

int CAgE6601A::SetFrequencyToMeasure(double frequency) {
  constexpr const char* kMethod = "SetFrequencyToMeasure";
  if (!Same(frequency_, frequency)) {
    if (int code = Command(kMethod, "RFAN:CONT:FREQ:AUTO OFF")) return code;
    if (int code = Command(kMethod, "RFAN:MAN:FREQ %lfHZ", frequency)) return code;
    frequency_ = frequency;
  }
  return CheckError();
}

int CAgE6601A::SetRFAnalyzerFrequency(double frequency) { return AnalyzerFrequency(frequency); }

int CAgE6601A::SetUnmodulatedPowerMeasurementCondition(double frequency) {
  constexpr const char* kMethod = "SetUnmodulatedPowerMeasurementCondition";
  if (mode_ != 35) return ReportError(7, "Invalid instrument state in method SetUnmodulatedPowerMeasurementCondition.");
  const int channel = bandIndex_ >= 0 ? channel_[static_cast<size_t>(bandIndex_)] : -1;
  const double downlinkHz = channel != -1 && ValidArfcn(bandIndex_, channel) ? ArfcnToHz(bandIndex_, channel, 1) : 0.0;
  const int loss = ApplyChannelLoss(kMethod, frequency, downlinkHz, "SYST:CORR:SFR %.2f HZ,%.2f HZ");
  if (loss != 0 && loss != 1000) return loss;
  return CheckError();
}

int CAgE6601A::SetParameterInteger(int parameter, int value) {
  constexpr const char* kMethod = "SetParameter";
  switch (parameter) {
    case 1:
      if (value != 0 && value != 1) return ReportError(2, "Invalid Display State in method SetParameter.");
      if (!Same(display_, value)) {
        if (int code = Command(kMethod, value ? "DISP:MODE:TRAC ON" : "DISP:MODE:TRAC OFF")) return code;
        display_ = value;
      }
      break;
    case 3:
      if (value == 0) {
        if (int code = DownlinkOff(kMethod)) return code;
      } else if (value == 1) {
        for (const char* command : {"RFG:MOD:GCAL DSBS", "RFG:MOD:FREQ 100KHZ"})
          if (int code = Command(kMethod, "%s", command)) return code;
        const bool skip = StateTracking() && !(cellLevel_ == kDownlinkOff && rememberedLevel_ > kDownlinkOff);
        if (!skip && rememberedLevel_ != -DBL_MAX) {
          if (int code = Command(kMethod, "RFG:POW:AMPL %lf", rememberedLevel_)) return code;
          cellLevel_ = rememberedLevel_;
        }
      } else {
        return ReportError(2, "Invalid display parameter in method SetParameter.");
      }
      break;
    case 5:
      if (value != 0 && value != 1) return ReportError(2, "Invalid Display State in method SetParameter.");
      if (!Same(pvtLimit_, value)) {
        if (int code = Command(kMethod, value ? "SET:PMOD:PVT:LIM:ETSI:PCS REL" : "SET:PMOD:PVT:LIM:ETSI:PCS NARR"))
          return code;
        pvtLimit_ = value;
      }
      break;
    default:
      break;
  }
  return CheckError();
}

int CAgE6601A::SetParameterDouble(int parameter, double value) {
  if (parameter != 0) return CheckError();
  for (const char* name : {"ORFS", "PMOD", "PMOD", "PMOD", "DPOW"})
    if (int code = Command("SetParameter", "SET:%s:TIM:STIM %lf", name, value)) return code;
  timeout_.store(value);
  timeouts_.fill(value);
  pmodTimeouts_[0] = value;
  return CheckError();
}

int CAgE6601A::SetTrigger(int source, double) {
  constexpr const char* kMethod = "SetTrigger";
  if (StateTracking() && (triggerSet_ < 0 || trigger_[static_cast<size_t>(triggerSet_)] == source)) return CheckError();
  if (source == 90) return ReportError(5, "eMode == CGsmMobileTester::imPROTOCOL not suppoted for E6601.");
  if (source == 91) {
    for (const char* name : {"PMOD", "PMOD", "PMOD", "ORFS"})
      if (int code = Command(kMethod, "SET:%s:TRIG:SOUR RISE", name)) return code;
  } else if (source == 98) {
    if (triggerSet_ >= 0)
      if (int code = Command(kMethod, "SET:RFCH:TRIG:SOUR FALL")) return code;
  } else {
    return ReportError(2, "Invalid trigger source in method SetTrigger.");
  }
  if (triggerSet_ >= 0) trigger_[static_cast<size_t>(triggerSet_)] = source;
  return CheckError();
}

int CAgE6601A::SetFrequencyReference(int, double) { return CheckError(); }

// The phase and frequency error, power and power-versus-time counts are one
// instrument setting ("SET:PMOD:COUN:SNUM"): one cache for all three.
int CAgE6601A::SetModulationMeasurementConditions(int count) {
  if (!Same(pmodCount_, count)) {
    if (int code = Command("SetModulationMeasurementConditions", "SET:PMOD:COUN:SNUM %d", count)) return code;
    pmodCount_ = count;
  }
  counts_.pfer = count;
  return CheckError();
}

int CAgE6601A::SetPowerMeasurementConditions(int count) {
  if (!Same(pmodCount_, count)) {
    if (int code = Command("SetPowerMeasurementConditions", "SET:PMOD:COUN:SNUM %d", count)) return code;
    pmodCount_ = count;
  }
  counts_.power = count;
  return CheckError();
}

int CAgE6601A::SetPowerVersusTimeMeasurementConditions(int count, int statistic, double* times, int points) {
  constexpr const char* kMethod = "SetPowerVersusTimeMeasurementConditions";
  if (!Same(pmodCount_, count)) {
    if (int code = Command(kMethod, "SET:PMOD:COUN:SNUM %d", count)) return code;
    pmodCount_ = count;
  }
  counts_.pvt = count;
  std::string text = "SET:PMOD:PVT:TIME ";
  if (times && points > 0) {
    for (int k = 0; k < points; ++k) text += FormatC(k ? ",%.7f" : "%.7f", times[k]);
  } else {
    text += "-0.000028,-0.000018,-0.000010,0,0.0005428,0.0005528,0.0005608,0.0005708";
  }
  if (int code = Command(kMethod, "%s", text.c_str())) return code;
  if (statistic == 8 || statistic == 9 || statistic == 10) statistic_ = statistic;
  else if (statistic != -1)
    return ReportError(2, "Invalid statistical analaysis type in method SetPowerVersusTimeMeasurementConditions.");
  return CheckError();
}

int CAgE6601A::SetModulationSpectrumMeasurementConditions(int count, double* offsets, int offsetCount) {
  const int result = CAg8960x::SetModulationSpectrumMeasurementConditions(count, offsets, offsetCount);
  if (result == 0) {
    modulationOffsetList_.fill(-DBL_MAX);
    for (int k = 0; k < offsetCount; ++k) modulationOffsetList_[static_cast<size_t>(k)] = offsets[k];
  }
  return result;
}

int CAgE6601A::SetSwitchingSpectrumMeasurementConditions(int count, double* offsets, int offsetCount) {
  const int result = CAg8960x::SetSwitchingSpectrumMeasurementConditions(count, offsets, offsetCount);
  if (result == 0 && offsets) {
    switchingOffsetList_.fill(-DBL_MAX);
    for (int k = 0; k < offsetCount; ++k) switchingOffsetList_[static_cast<size_t>(k)] = offsets[k];
  }
  return result;
}

int CAgE6601A::SetIQVectorMeasurementConditions(double triggerDelay, double captureLength, int* sampleCount,
                                                double* sampleRate) {
  constexpr const char* kMethod = "SetIQVectorMeasurementConditions";
  constexpr const char* kOccurred = "Bus server error %d has occurred in method SetIQVectorMeasurementConditions.";
  for (const char* command : {"SET:RFCH:INIT IQC", "SETup:RFCHannel:CONTinuous OFF", "SETup:RFCHannel:COUNt 1",
                              "SETup:RFCHannel:FILTer BWKHZ640", "SETup:RFCHannel:IQCapture:FORMat UPOLar"})
    if (int code = Command(kMethod, "%s", command)) return code;
  if (!(StateTracking() && fallingEdgeSent_)) {
    if (int code = Command(kMethod, "SET:RFCH:TRIG:SOUR FALL")) return code;
    fallingEdgeSent_ = true;
  }
  if (sampleRate) *sampleRate = kIqSampleRate;
  if (!Same(iqDelay_, triggerDelay)) {
    if (int result = Send(FormatC("SET:RFCH:TRIG:DEL %f", triggerDelay).c_str())) return ReportError(5, kOccurred, result);
    iqDelay_ = triggerDelay;
  }
  const double samples = kIqSampleRate * captureLength;
  const int count = samples > 0 ? static_cast<int>(std::min(samples, 1e9)) : 0;
  if (sampleCount) *sampleCount = count;
  if (count > kMaxIqSamples)
    return ReportError(2, "Orvenna can only handle %d IQ-samples in method GetMeasuredIQVector.", kMaxIqSamples);
  if (!Same(iqCountSent_, count)) {
    if (int result = Send(FormatC("SET:RFCH:INT:SEL %f", captureLength).c_str()))
      return ReportError(5, kOccurred, result);
    iqCount_ = iqCountSent_ = count;
  }
  return CheckError();
}

int CAgE6601A::StartMeasurement(int bits) {
  constexpr const char* kMethod = "StartMeasurement";
  std::string names;
  lastStartWait_ = 0.0;
  // The three PMOD measurements share the instrument's one PMOD time-out:
  // it is set once, to what the longest of those started needs, so that a
  // later short one does not cut an earlier long one.
  double& pmod = pmodTimeouts_[0];
  double pmodCandidate = -1.0;
  if (bits & 0x1) pmodCandidate = std::max(pmodCandidate, counts_.pfer * 0.011 + 0.5);
  if (bits & 0x208) pmodCandidate = std::max(pmodCandidate, counts_.power * 0.006 + 0.5);
  if (bits & 0x10) pmodCandidate = std::max(pmodCandidate, counts_.pvt * 0.025 + 0.5);
  bool pmodApplied = false;
  auto applyPmod = [&]() {
    if (pmodApplied) return 0;
    pmodApplied = true;
    return ApplyTimeout("SET:PMOD:TIM:STIM %lf", pmodCandidate, pmod);
  };
  if (bits & 0x4) names += "DPOW;";
  if (bits & 0x1) {
    names += "PMOD MACC,PFER;";
    if (int code = applyPmod()) return code;
  }
  if (bits & 0x42) {
    names += "ORFS MOD;";
    double seconds = 0.0;
    if (bits == 0x40) seconds = counts_.switchingSpectrum * 0.006 * counts_.switchingOffsets + 0.5;
    else if (bits == 0x2) seconds = counts_.modulationSpectrum * 0.009 * counts_.modulationOffsets + 0.5;
    if (int code = ApplyTimeout("SET:ORFS:TIM:STIM %lf", seconds,
                                timeouts_[static_cast<size_t>(TimedMeasurement::Orfs)]))
      return code;
    if (bits == 0x2 && counts_.switchingSpectrum > counts_.modulationSpectrum) {
      if (int code = Command(kMethod, "SET:ORFS:SWIT:COUN:NUMB 1")) return code;
      counts_.switchingSpectrum = 1;
    } else if (bits == 0x40 && counts_.modulationSpectrum > counts_.switchingSpectrum) {
      if (int code = Command(kMethod, "SET:ORFS:MOD:COUN:NUMB 1")) return code;
      counts_.modulationSpectrum = 1;
    }
  }
  if (bits & 0x208) {
    names += "PMOD TXP;";
    if (int code = applyPmod()) return code;
  }
  if (bits & 0x10) {
    if (bandIndex_ >= 0 && requestedLevel_[static_cast<size_t>(bandIndex_)] != -1) {
      forceTransmitLevel_ = true;
      const int result = SetUplinkPowerLevel(requestedLevel_[static_cast<size_t>(bandIndex_)]);
      forceTransmitLevel_ = false;
      if (result != 0) return ReportError(3, "Unexpected error (%d) in method StartMeasurement.", result);
    }
    names += "PMOD;";
    if (int code = applyPmod()) return code;
    if (pvtLimit_ != 1) {
      if (int code = Command(kMethod, "SET:PMOD:PVT:LIM:ETSI:PCS REL")) return code;
      pvtLimit_ = 1;
    }
  }
  if (bits & 0x400) {
    if (int code = ApplyTimeout("SET:RFCH:TIM %lfS", iqCount_ * 0.00065 + 0.5, pmodTimeouts_[1])) return code;
    if (int code = Command(kMethod, "INIT:RFCH")) return code;
  }
  if (bits & 0x100) return ReportError(5, "imAAUDIO not supported by E6601 in method StartMeasurement.");
  if (bits & 0x80) return ReportError(5, "E6601 not supported in method StartMeasurement.");
  if (int code = OperationComplete(kMethod, "Bus server error %d has occured in method %s.", 0, false)) return code;
  if (names.empty()) return 0;
  names.pop_back();
  if (int code = Command(kMethod, "INIT:%s", names.c_str())) return code;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Not supported

int CAgE6601A::GetMeasuredBitErrorRate(double*, double*, double*, double*) {
  return ReportError(1, "E6601 not supported in method GetMeasuredBitErrorRate.");
}
int CAgE6601A::GetMeasuredBitErrorRate2(double*, double*, double*, double*, int*) {
  return ReportError(3, "E6601 not supported in method GetMeasuredBitErrorRate.");
}
int CAgE6601A::GetMeasuredFastBitErrorRate(double*) {
  return ReportError(3, "E6601 not supported  in method GetMeasuredFastBitErrorRate.");
}
int CAgE6601A::GetMeasuredFastBitErrorRate2(double*, int*) {
  return ReportError(3, "E6601 not supported  in method GetMeasuredFastBitErrorRate.");
}
int CAgE6601A::GetMeasuredMultiBurstPower(double*, int*, int) {
  return ReportError(1, "E6601 not supported in method GetMeasuredMultiBurstPower.");
}
int CAgE6601A::GetMeasuredMultiBurstPower2(double*, int*, int) {
  return ReportError(1, "E6601 not supported in instrument response in method GetMeasuredMultiBurstPower.");
}
int CAgE6601A::GetMsIdentity(char*, int*, char*, int*) {
  return ReportError(5, "Not supported by E6601 in method GetMsIdentity.");
}
int CAgE6601A::HandOver(int, double, int, int, int) { return ReportError(5, "Not supported by E6601 in method HandOver."); }
int CAgE6601A::SetBerMeasurementConditions(double, int, int, int) {
  return ReportError(5, "Not supported by E6601 in method SetBerMeasurementConditions.");
}
int CAgE6601A::GetMeasuredAFLevel(double*) { return ReportError(3, "Not supported by E6601 in method GetMeasuredAFLevel."); }
int CAgE6601A::GetMeasuredAFLevel2(double*, int*) {
  return ReportError(3, "Not supported by E6601 in method GetMeasuredAFLevel.");
}
int CAgE6601A::ConnectionStatus(int*) { return ReportError(5, "Not supported by E6601 in method ConnectionStatus."); }
int CAgE6601A::ReleaseConnection() { return ReportError(3, "Not supported by E6601 in method ReleaseConnection."); }

// ---------------------------------------------------------------------------
// Results

int CAgE6601A::FetchFields(const char* method, const char* query, int room, int integrityField, int* validity,
                           std::initializer_list<std::pair<int, double*>> values, bool plainIntegrity) {
  std::string answer;
  if (int code = Query(method, query, &answer, room)) return code;
  if (validity && integrityField > 0) {
    int integrity = 0;
    if (!Integer(answer, integrityField, &integrity)) {
      if (plainIntegrity) return ReportError(3, kPlainForm, method, answer.c_str());
      return ReportError(3, kIndexForm, integrityField, method, answer.c_str());
    }
    *validity = IntegrityToValidity(integrity);
  }
  int bad = 0;
  for (auto [field, out] : values) {
    if (!out) continue;
    *out = Value(answer, field);
    if (*out == kNoValue) bad = field;
  }
  if (bad && !validity) return ReportError(3, kIndexForm, bad, method, answer.c_str());
  return CheckError();
}

int CAgE6601A::GetMeasuredPower2(double* power, int* validity) {
  return FetchFields("GetMeasuredPower", "FETC:PMOD:TXP?", 400, 1, validity, {{2, power}}, false);
}

int CAgE6601A::GetMeasuredUnmodulatedPower(double* power, int* validity) {
  if (!power) return CheckError();
  return FetchFields("GetMeasuredUnmodulatedPower", "FETC:PMOD:TXP?", 400, 1, validity, {{2, power}}, false);
}

int CAgE6601A::GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency, int* validity) {
  return FetchFields("GetMeasuredPhaseAndFrequencyMaximumError", "FETC:PMOD:MACC:PFER?", 100, 1, validity,
                     {{2, rms}, {3, peak}, {4, frequency}}, false);
}

int CAgE6601A::GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) {
  constexpr const char* kMethod = "GetMeasuredPhaseAndFrequencyError";
  if (validity) {
    std::string answer;
    if (int code = Query(kMethod, "FETC:PMOD:INT?", &answer)) return code;
    int integrity = 0;
    if (!Integer(answer, 1, &integrity)) return ReportError(3, kPlainForm, kMethod, answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  struct {
    double* out;
    const char* query;
    int field;
  } values[] = {{rms, "FETC:PMOD:MACC:PFER:ALL?", 2}, {peak, "FETC:PMOD:MACC:PFER:ALL?", 3},
                {frequency, "FETC:PMOD:MACC:PFER?", 4}};
  for (auto& value : values) {
    if (!value.out) continue;
    std::string answer;
    if (int code = Query(kMethod, value.query, &answer)) return code;
    *value.out = Value(answer, value.field);
    if (*value.out == kNoValue && !validity) return ReportError(3, kPlainForm, kMethod, answer.c_str());
  }
  return CheckError();
}

int CAgE6601A::GetMeasuredModulationSpectrum2(double* reference, double* results, int length, int* validity) {
  constexpr const char* kMethod = "GetMeasuredModulationSpectrum";
  if (length < 0 || length > modulationCapacity_)
    return ReportError(2, "Invalid measurement array size in method GetMeasuredModulationSpectrum.");
  if (validity) {
    std::string answer;
    if (int code = Query(kMethod, "FETC:ORFS:INT?", &answer, 1200)) return code;
    int integrity = 0;
    if (!Integer(answer, 1, &integrity)) return ReportError(3, kPlainForm, kMethod, answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  std::string answer;
  if (int code = Query(kMethod, "FETC:ORFS:MOD?", &answer, 1200)) return code;
  int bad = 0;
  if (reference) {
    *reference = Value(answer, 3);
    if (*reference == kNoValue) bad = 1;
  }
  // The instrument delivers four offsets; the entries past them hold no value.
  constexpr int kFields[] = {7, 6, 8, 5};
  for (int k = 0; results && k < length; ++k) {
    results[k] = k < 4 ? Value(answer, kFields[k]) : kNoValue;
    if (results[k] == kNoValue) bad = k + 1 + 4;
  }
  if (bad && !validity) return ReportError(3, kIndexForm, bad, kMethod, answer.c_str());
  return CheckError();
}

int CAgE6601A::GetMeasuredSwitchingSpectrum2(double* results, int length, int* validity) {
  constexpr const char* kMethod = "GetMeasuredSwitchingSpectrum";
  std::string answer;
  if (int code = Query(kMethod, "FETC:ORFS?", &answer, 2000)) return code;
  if (validity) {
    int integrity = 0;
    if (!Integer(answer, 1, &integrity)) return ReportError(3, kPlainForm, kMethod, answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  constexpr int kFields[] = {10, 9, 11, 8};
  int bad = 0;
  for (int k = 0; results && k < length; ++k) {
    results[k] = k < 4 ? Value(answer, kFields[k]) : kNoValue;
    if (results[k] == kNoValue) bad = k + 1 + 2;
  }
  if (bad && !validity) return ReportError(3, kIndexForm, bad, kMethod, answer.c_str());
  return CheckError();
}

int CAgE6601A::GetMeasuredPowerVersusTime2(double* powers, int points, unsigned char* mask, double* power,
                                           int* validity) {
  constexpr const char* kMethod = "GetMeasuredPowerVersusTime";
  std::string answer;
  if (int code = Query(kMethod, "FETC:PMOD:PVT:POW?", &answer, 400)) return code;
  if (validity) {
    int integrity = 0;
    if (!Integer(answer, 1, &integrity)) return ReportError(3, kIndexForm, 1, kMethod, answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  int bad = 0;
  if (mask) {
    const double verdict = Value(answer, 2);
    *mask = verdict == 0.0 ? 1 : 0;
    if (verdict == kNoValue) bad = 2;
  }
  if (power) {
    *power = Value(answer, 3);
    if (*power == kNoValue) bad = 3;
  }
  if (bad && !validity) return ReportError(3, kIndexForm, bad, kMethod, answer.c_str());
  if (statistic_ != 9)
    return ReportError(2, "Invalid power versus time measurement mode set. Error in method GetMeasuredPowerVersusTime.");
  char buffer[400] = {};
  int length = sizeof buffer;
  if (int result = SendReceive("FETC:PMOD:PVT:POW?", buffer, &length))
    return ReportError(5, "Bus server error %d has occurred in method GetMeasuredPowerVersusTime.", result);
  const std::string levels(buffer, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
  pvtPoints_.clear();
  bad = 0;
  for (int k = 1; k <= points; ++k) {
    const double point = Value(levels, k);
    pvtPoints_.push_back(point);
    if (powers) powers[k - 1] = point;
    if (point == kNoValue) bad = k;
  }
  if (bad && !validity) return ReportError(3, kIndexForm, bad, kMethod, levels.c_str());
  return CheckError();
}

int CAgE6601A::GetMeasuredIQVector(double* i, double* q, int count, int* validity) {
  constexpr const char* kMethod = "GetMeasuredIQVector";
  std::string text;
  try {
    text.reserve(static_cast<size_t>(iqCount_) * 8 + 10);
  } catch (const std::bad_alloc&) {
    return ReportError(1, "Failed to create (malloc) szBuffer.");
  }
  if (!i || !q) return CheckError();
  if (count > iqCount_)
    return ReportError(2,
                       "Number of array length in method GetMeasuredIQVector is too big. In method "
                       "SetIQVectorMeasurementConditions the array length is set to %d.",
                       iqCount_);
  std::string answer;
  if (int code = Query(kMethod, "FETC:RFCH:IQC:TRAC:PAR?", &answer)) return code;
  int integrity = 0;
  if (!Integer(answer, 1, &integrity)) return ReportError(3, kPlainForm, kMethod, answer.c_str());
  if (validity) *validity = IntegrityToValidity(integrity);
  if (int result = Send("FETC:RFCH:IQC:TRAC?")) return BusError(result, kMethod);
  // The text comes in pieces of up to 6000 bytes: a shorter piece, or one
  // that ends in the answer's line feed, is the last. The text is bounded
  // by what the largest capture can take.
  constexpr size_t kMost = static_cast<size_t>(kMaxIqSamples) * 2 * 40 + 1000;
  std::string piece;
  for (;;) {
    char buffer[kIqPiece + 1];
    int length = kIqPiece;
    if (int result = Receive(buffer, &length)) return BusError(result, kMethod);
    length = std::clamp(length, 0, kIqPiece);
    piece.assign(buffer, static_cast<size_t>(length));
    text += piece;
    if (length <= kIqPiece - 2 || (length > 0 && buffer[length - 1] == '\n')) break;
    if (text.size() > kMost) return ReportError(5, "Not enough samples received in method GetMeasuredIQVector.");
  }
  std::vector<double> fields;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    fields.push_back(ParseNthValue(text.substr(start, comma - start).c_str(), 1));
    start = comma + 1;
  }
  if (static_cast<long>(fields.size() / 2) - 1 < count)
    return ReportError(5, "Not enough samples received in method GetMeasuredIQVector.");
  // Fields counted from 1; the first three carry no samples.
  auto field = [&](size_t n) { return n <= fields.size() ? fields[n - 1] : kNoValue; };
  const double scale = std::sqrt(20.0);
  int bad = 0;
  for (int k = 1; k <= count; ++k) {
    const double iValue = field(static_cast<size_t>(2 * k + 2));
    const double qValue = field(static_cast<size_t>(2 * k + 3));
    i[k - 1] = iValue == kNoValue ? kNoValue : iValue / scale;
    q[k - 1] = qValue;
    if (iValue == kNoValue) bad = 2 * k + 1;
    if (qValue == kNoValue) bad = 2 * k + 2;
  }
  if (bad && !validity) return ReportError(3, kIndexForm, bad, kMethod, piece.c_str());
  return CheckError();
}

}  // namespace cellprobe2
