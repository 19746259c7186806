// CRsCmu200v30 (and CRsCmu200): measurement set-up, start, completion and
// the fetched results with their status words.
#include <benchplat/clock.h>
#include <driverframe/parse.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "rscmu200.h"

namespace cellprobe2 {
namespace {

using cmu200::kNoValue;
using cmu200::kUnknown;

constexpr int kModulation = 0x1, kModulationSpectrum = 0x2, kMultiBurst = 0x4, kPower = 0x8, kPvt = 0x10,
              kSwitching = 0x40, kBer = 0x80, kAudio = 0x100, kUnmodulated = 0x200, kIq = 0x400;

std::string BusText(const char* method) { return std::string("Bus server error %d has occurred in method ") + method + "."; }

constexpr double kModulationEnables[11] = {100, 200, 250, 400, 600, 800, 1000, 1200, 1400, 1600, 1800};
constexpr double kSwitchingEnables[4] = {400, 600, 1200, 1800};

}  // namespace

// ---------------------------------------------------------------------------
// Conditions

int CRsCmu200v30::SetRfAnalyzerAttenuation(int mode, int address) {
  const int target = address == -1 ? address_ : address;
  const char* command = mode == 110 ? "LEV:ATT NORM" : mode == 111 ? "LEV:ATT LNO" : mode == 112 ? "LEV:ATT LDIS" : nullptr;
  if (!command) return ReportError(2, "Invalid parameter in method SetParameter.");
  TAddress& a = at(target);
  if (StateTracking() && a.attenuation == mode) return 0;
  if (int code = To(target, "Bus server error %d has occurred in method SetRfAnalyzerAttenuation.", "%s", command))
    return code;
  a.attenuation = mode;
  return 0;
}

int CRsCmu200v30::SetTrigger(int mode, double level) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetTrigger.";
  TAddress& a = current();
  if (StateTracking() && a.triggerMode == mode && (level == -DBL_MAX || !Changed(a.triggerLevel, level)))
    return CheckError();
  std::string command;
  switch (mode) {
    case 90: command = "TRIG:SOUR FRUN"; break;
    case 91: command = "TRIG:SOUR RFP"; break;
    case 97:
    case 98: command = "TRIG:SOUR IFP"; break;
    default: return ReportError(2, "Invalid trigger mode in method SetTrigger.");
  }
  const int slope = mode == 98 ? 3 : 2;
  if (!(StateTracking() && a.triggerSlope == slope)) command += slope == 3 ? ";SLOP NEG" : ";SLOP POS";
  const bool levelChanged = level != -DBL_MAX && Changed(a.triggerLevel, level);
  if (levelChanged) {
    if (mode == 90) {
      command += driverframe::FormatText(";THR:FRUN %4.1f", level);
    } else if (mode == 97 || mode == 98) {
      command += driverframe::FormatText(";THR:IFP %4.1f", level);
    } else if (a.expectedPower != -DBL_MAX) {
      const double d = a.expectedPower - level;
      if (d < 6) command += ";THR:RFP HIGH";
      else if (d < 16) command += ";THR:RFP MED";
      else if (d < 26) command += ";THR:RFP LOW";
    }
  }
  if (int code = To(-1, kBus, "%s", command.c_str())) return code;
  a.triggerSlope = slope;
  if (levelChanged) a.triggerLevel = level;
  a.triggerMode = mode;
  return CheckError();
}

int CRsCmu200v30::SetModulationMeasurementConditions(int count) {
  TModulationCache& m = modulationCache();
  if (Changed(m.modCount, count)) {
    if (int code = To(-1, BusText("SetModulationMeasurementConditions").c_str(),
                      modulation_ ? "CONF:MOD:OVER:EPSK:CONT ARR,%d" : "CONF:MOD:CONT ARR,%d", count))
      return code;
    m.modCount = count;
  }
  return CheckError();
}

int CRsCmu200v30::SetPowerMeasurementConditions(int count) {
  TModulationCache& m = modulationCache();
  if (Changed(m.powerCount, count)) {
    if (int code = To(-1, "Bus server error %d has occurred in method SetPowerMeasurementConditions.",
                      "CONF:POW%s:CONT ARR,%d", suffix_.c_str(), count))
      return code;
    m.powerCount = count;
  }
  return CheckError();
}

int CRsCmu200v30::SetMultiBurstMeasurementConditions(int frames, double) {
  const std::string bus = BusText("SetMultiBurstMeasurementConditions");
  TAddress& a = current();
  if (Changed(a.multiBurstFrames, frames)) {
    if (int code = To(-1, bus.c_str(), "CONF:SUB:POW:FRAM ALL,0,%d", frames)) return code;
    if (int code = To(-1, bus.c_str(), "CONF:POW:FRAM:FCO %d", frames)) return code;
    a.multiBurstFrames = frames;
  }
  return CheckError();
}

int CRsCmu200v30::SetBerMeasurementConditions(double level, int frames, int classIbBits, int classIIBits) {
  const std::string bus = BusText("SetBerMeasurementConditions");
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method SetBerMeasurementConditions.");
  for (const char* command : {"CONF:RXQ:BER:TSET T1", "CONF:RXQ:CONT:HTIM 0.0,0.0", "CONF:RXQ:BER1:CONT:REP NONE,NONE"})
    if (int code = To(-1, bus.c_str(), "%s", command)) return code;
  if (int code = To(-1, bus.c_str(), "CONF:RXQ:BER1:CONT:LEV:UTIM %f", level)) return code;
  if (int code = To(-1, bus.c_str(), "CONF:RXQ:BER1:CONT:LEV:UNT %f", -(level + 130.0))) return code;
  const char* format = loopback_ == 40 ? "CONF:RXQ:BER1:CONT BER,%d" : loopback_ == 42 ? "CONF:RXQ:BER1:CONT RFER,%d"
                                                                                      : "CONF:RXQ:BER1:CONT BBB,%d";
  if (int code = To(-1, bus.c_str(), format, frames)) return code;
  if (classIbBits != 0 || classIIBits != 0)
    return ReportError(2,
                       "The CMU200 only supports nr of frames.\nSet the nr of ClassIb bits and ClassIIBits to zero for "
                       "BER in method SetBerMeasurementConditions.");
  return CheckError();
}

int CRsCmu200v30::SpectrumConditions(bool modulation, int count, double* offsets, int length) {
  const char* method = modulation ? "SetModulationSpectrumMeasurementConditions" : "SetSwitchingSpectrumMeasurementConditions";
  const std::string bus = BusText(method);
  if (!modulation && length > cmu200::kMaxOffsets)
    return ReportError(2, "CMU can only handle 32 samples of switching spectrum in method "
                          "SetSwitchingSpectrumMeasurementConditions.");
  TModulationCache& m = modulationCache();
  int& cachedCount = modulation ? m.modSpecCount : m.swSpecCount;
  if (Changed(cachedCount, count)) {
    if (int code = To(-1, bus.c_str(), modulation ? "CONF:SPEC:MOD%s:CONT ARR,%d" : "CONF:SPEC:SWIT%s:CONT ARR,%d",
                      suffix_.c_str(), count))
      return code;
    cachedCount = count;
  }
  const bool haveList = offsets && length >= 1;
  if (!haveList) {
    if (length == 0 || length > 13)
      return ReportError(2, "Invalid array length (nArrayLength) in method %s.", method);
    if (!offsets) return ReportError(2, "Invalid array value(s) in array pdFrequencyOffsetArray in method %s.", method);
  } else {
    if (length > cmu200::kMaxOffsets) return ReportError(2, "Invalid array length (nArrayLength) in method %s.", method);
    std::vector<double>& cached = modulation ? m.modSpecOffsets : m.swSpecOffsets;
    bool& known = modulation ? m.modSpecKnown : m.swSpecKnown;
    bool same = StateTracking() && known && static_cast<int>(cached.size()) == length;
    for (int i = 0; same && i < length; ++i) same = std::fabs(cached[static_cast<size_t>(i)] - offsets[i]) <= 0.00001;
    if (!same) {
      std::string command = modulation ? "CONF:SUB:SPEC:MOD" + suffix_ + " ARIT," : "CONF:SUB:SPEC:SWIT" + suffix_ + " ALL,";
      for (int i = 0; i < length; ++i) {
        const bool zero = modulation ? offsets[i] == 0.0 : std::fabs(offsets[i]) <= 0.00001;
        if (zero)
          return ReportError(2, modulation ? "Zero frequency offset is not a valid value in parameter pdFrequencyOffsetArray."
                                           : "Zero frequency offset is not a valid value in parameter "
                                             "pdFrequencyOffsetArray in method SetSwitchingSpectrumMeasurementConditions.");
        command += std::to_string(static_cast<int>(offsets[i])) + "kHz,1,";
      }
      command.pop_back();
      known = false;
      if (int code = To(-1, bus.c_str(), "%s", command.c_str())) return code;
      cached.assign(offsets, offsets + length);
      known = true;
      const double* enables = modulation ? kModulationEnables : kSwitchingEnables;
      const int n = modulation ? 11 : 4;
      for (int k = 0; k < n; ++k) {
        bool on = false;
        for (int i = 0; i < length; ++i) on = on || std::fabs(std::fabs(offsets[i]) - enables[k]) <= 0.00001;
        if (int code = To(-1, bus.c_str(), modulation ? "CONF:SPEC:MOD%s:CONT:MPO%d:ENAB %s" : "CONF:SPEC:SWIT%s:CONT:MPO%d:ENAB %s",
                          suffix_.c_str(), k + 1, on ? "ON" : "OFF"))
          return code;
      }
    }
  }
  if (int code = To(-1, bus.c_str(), "CONF:SPEC:IRDT MED")) return code;
  return CheckError();
}

int CRsCmu200v30::SetModulationSpectrumMeasurementConditions(int count, double* offsets, int length) {
  return SpectrumConditions(true, count, offsets, length);
}

int CRsCmu200v30::SetSwitchingSpectrumMeasurementConditions(int count, double* offsets, int length) {
  return SpectrumConditions(false, count, offsets, length);
}

int CRsCmu200v30::SetPowerVersusTimeMeasurementConditions(int count, int statistic, double* positions, int n) {
  constexpr const char* kMethod = "SetPowerVersusTimeMeasurementConditions";
  const std::string bus = BusText(kMethod);
  if (n > cmu200::kMaxPvtPoints)
    return ReportError(2, "CMU can only handle 32 samples of power versus time in method "
                          "SetPowerVersusTimeMeasurementConditions.");
  if (statistic != -1 && (statistic < 8 || statistic > 10))
    return ReportError(2, "Invalid eMode in method SetPowerVersusTimeMeasurementConditions.");
  if (statistic != -1) pvtStatistic_ = statistic;
  TModulationCache& m = modulationCache();
  if (Changed(m.powerCount, count)) {
    if (int code = To(-1, bus.c_str(), "CONF:POW%s:CONT ARR,%d", suffix_.c_str(), count)) return code;
    m.powerCount = count;
  }
  std::string command;
  std::array<TPvtPoint, cmu200::kMaxPvtPoints> table{};
  int points = 0, total = 0;
  if (n < 1) {
    command = "CONF:SUB:POW" + suffix_ + " ALL,-7.25,2,-4.50,2,-2.25,2,0.5,1,147.5,2,150.00,2,152.25,2,155.00,2";
    static constexpr TPvtPoint kDefaults[8] = {
        {-7.083333333, -7, -7.25, 2},     {-4.375, -4.25, -4.5, 2},       {-2.208333333, -2, -2.25, 2},
        {0.5, 0.5, -DBL_MAX, 1},          {147.5083333, 147.75, 147.5, 2}, {150.2166667, 150.25, 150, 2},
        {152.3833333, 152.5, 152.25, 2},  {155.0916667, 155.25, 155, 2}};
    for (const TPvtPoint& p : kDefaults) table[static_cast<size_t>(points++)] = p;
    total = 15;
  } else if (positions) {
    command = "CONF:SUB:POW" + suffix_ + " ALL,";
    for (int i = 0; i < n; ++i) {
      TPvtPoint p;
      p.position = positions[i] * 13e6 / 48.0 + 0.5;
      const int result = cmu200::CalculateQuarterBit(p.position, &p.upper, &p.lower);
      if (result == 1) {
        command += driverframe::FormatText(" %.2f ,1,", p.upper);
      } else if (result == 2) {
        command += driverframe::FormatText(" %.2f ,2,", p.lower);
      } else {
        return ReportError(2,
                           "CalculateQuarterBit returned an illegal value (%d) in method "
                           "SetPowerVersusTimeMeasurementConditions. Legal values are 1 and 2.",
                           result);
      }
      p.count = result;
      table[static_cast<size_t>(points++)] = p;
      total += result;
    }
    command.pop_back();
  }
  if (command.empty())
    return ReportError(2, "Internal error: String to send does not have a value in method "
                          "SetPowerVersusTimeMeasurementConditions.");
  pvt_ = table;
  pvtPoints_ = points;
  pvtTotal_ = total;
  if (!(StateTracking() && command == m.pvtCommand)) {
    if (int code = To(-1, bus.c_str(), "%s", command.c_str())) return code;
    m.pvtCommand = command;
  }
  return CheckError();
}

int CRsCmu200v30::SetIQVectorMeasurementConditions(double delay, double time, int* length, double* rate) {
  constexpr const char* kMethod = "SetIQVectorMeasurementConditions";
  const std::string bus = BusText(kMethod);
  if (state_ != 1) return ReportError(7, "Invalid instrument mode. Error in method SetIQVectorMeasurementConditions.");
  if (!StateTracking() || !iqSetUp_) {
    for (const char* command : {"CONF:IQR:CONT:CTIM 50", "CONF:IQR:CONT:RMOD PLUW"})
      if (int code = To(1, bus.c_str(), "%s", command)) return code;
    for (const char* command : {"CONF:IQR:CONT:FILT NYQ", "CONF:IQR:CONT:NFIL F1M"})
      if (int code = To(-1, bus.c_str(), "%s", command)) return code;
    if (int code = To(1, bus.c_str(), "CONF:IQR:CONT:LFOR VOLT")) return code;
    iqSetUp_ = true;
  }
  TAddress& a = current();
  double sampleRate = a.iqRate;
  if (!StateTracking() || sampleRate == -DBL_MAX) {
    std::string answer;
    if (int code = AskTo(-1, "Bus server error %d has occurred in method GetMeasuredBitErrorRate2.", "FETC:SCAL:IQR:FSBW?",
                         &answer, 100))
      return code;
    sampleRate = ParseNthValue(answer.c_str(), 2);
    if (sampleRate == kNoValue || sampleRate <= 0.0)
      return ReportError(3, "Invalid value found for index %d in instrument response in method "
                            "SetIQVectorMeasurementConditions. Instrument response: %s",
                         2, answer.c_str());
    a.iqRate = sampleRate;
  }
  if (rate) *rate = sampleRate;
  const double counted = sampleRate * time;
  const int samples = counted > 65536.0 ? 65537 : counted < 0 ? 0 : static_cast<int>(counted);
  if (length) *length = samples;
  if (samples > 65536) return ReportError(2, "The CMU200 can only handle %d IQ-samples in method GetMeasuredIQVector.", 65536);
  if (Changed(a.iqDelay, delay)) {
    if (int code = To(-1, bus.c_str(), "CONF:IQR:CONT:TDEL %d", static_cast<int>(delay * sampleRate))) return code;
    a.iqDelay = delay;
  }
  if (Changed(a.iqLength, samples)) {
    if (int code = To(-1, bus.c_str(), "CONF:IQR:CONT:CLEN %d", samples)) return code;
    a.iqLength = samples;
  }
  return CheckError();
}

int CRsCmu200v30::SetPhaseErrorVersusTimeMeasurementConditions(intptr_t, intptr_t, intptr_t, intptr_t) {
  return ReportError(1, "Method SetPhaseErrorVersusTimeMeasurementConditions is not implemented.");
}

// ---------------------------------------------------------------------------
// Start and wait

int CRsCmu200v30::StartMeasurement(int bits) {
  constexpr const char* kMethod = "StartMeasurement";
  const std::string bus = BusText(kMethod);
  std::string command = "INIT:";
  auto attenuation = [&](int mode, int address) -> int {
    if (int e = SetRfAnalyzerAttenuation(mode, address))
      return ReportError(3, "Unexpected error (%d) returned from method SetRfAnalyzerAttenuation in method StartMeasurement.", e);
    return 0;
  };
  TAddress& a = current();
  if (bits & kMultiBurst) {
    a.savedTriggerMode = a.triggerMode;
    a.savedTriggerLevel = a.triggerLevel;
    if (a.triggerMode != 97)
      if (int e = SetTrigger(97, -20.0)) return ReportError(e, "Failed to set trigger in method StartMeasurement, error %d.", e);
    command += "POW:FRAM;";
    if (int code = attenuation(111, -1)) return code;
  }
  if (bits & kModulation) {
    command += modulation_ ? "MOD:OVER:EPSK;" : "MOD;";
    if (int code = attenuation(112, -1)) return code;
  }
  if (bits & kModulationSpectrum) {
    command += "SPEC:MOD" + suffix_ + ";";
    if (int code = attenuation(111, -1)) return code;
  }
  if (bits & (kPower | kPvt)) {
    command += "POW" + suffix_ + ";";
    if (int code = attenuation(111, -1)) return code;
    if (bits & kPvt) {
      const int level = a.uplinkLevel[connected_ ? 1 : 0];
      if (level != kUnknown)
        if (int e = SetUplinkPowerLevel(level)) return ReportError(3, "Unexpected error (%d) in method StartMeasurement.", e);
    }
  }
  if (bits & kSwitching) {
    command += "SPEC:SWIT" + suffix_ + ";";
    if (int code = attenuation(111, -1)) return code;
  }
  if (bits & kBer) {
    command += "RXQ:BER;";
    if (int code = attenuation(111, -1)) return code;
  }
  if (bits & kIq)
    if (int code = attenuation(110, 1)) return code;
  if (bits & kUnmodulated)
    if (int code = attenuation(111, 1)) return code;
  if (int code = CheckOperationComplete(kMethod)) return code;
  if (command.back() == ';') command.pop_back();
  if (bits & kIq) {
    if (int code = To(1, bus.c_str(), "INIT:IQR")) return code;
  } else if (bits & kAudio) {
    if (int code = To(12, bus.c_str(), "INIT:AFAN")) return code;
  } else if (bits & kUnmodulated) {
    if (int code = To(1, bus.c_str(), "INIT:RFAN")) return code;
  } else {
    if (int code = To(-1, bus.c_str(), "%s", command.c_str())) return code;
  }
  if (bits == kMultiBurst)
    if (int code = CheckOperationComplete(kMethod)) return code;
  return CheckError();
}

int CRsCmu200v30::WaitForMeasurementComplete(int bits) {
  const double timeoutMs = Timeout() * 1000.0;
  const uint32_t waitMs = timeoutMs > 5000.0 ? static_cast<uint32_t>(std::min(timeoutMs, 4.0e9)) : 0;
  if (int code = CheckOperationComplete("WaitForMeasurementComplete", waitMs)) return code;
  if (bits & kMultiBurst) {
    TAddress& a = current();
    if (a.savedTriggerMode != -1)
      if (int e = SetTrigger(a.savedTriggerMode, a.savedTriggerLevel))
        return ReportError(e, "Failed to set trigger in method WaitForMeasurementComplete, error %d.", e);
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Results

double CRsCmu200v30::Field(const std::string& answer, int n, bool absolute, int* missingIndex) {
  const double value = ParseNthValue(answer.c_str(), n);
  if (value == kNoValue) {
    if (missingIndex) *missingIndex = n;
    return kNoValue;  // a missing value stays the no-value marker, also where its magnitude is asked for
  }
  return absolute ? std::fabs(value) : value;
}

int CRsCmu200v30::Missing(const char* method, int missingIndex, int* validity, const std::string& answer) {
  if (missingIndex == 0 || validity) return 0;
  return ReportError(3, "Invalid value found for index %d in instrument response in method %s. Instrument response: %s",
                     missingIndex, method, answer.c_str());
}

int CRsCmu200v30::GetMeasuredPower2(double* power, int* validity) {
  constexpr const char* kMethod = "GetMeasuredPower";
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:POW" + suffix_ + "?", &answer, 200)) return code;
  answer = answer.c_str();
  const bool signalling = state_ == 3;
  int missing = 0;
  const double value = Field(answer, signalling ? 7 : 5, false, &missing);
  if (power) *power = value;
  const int v = cmu200::ClassifyStatusText(answer.c_str(), signalling ? 6 : 4);
  if (validity) *validity = v;
  if (v != 0)
    if (int code = To(-1, BusText(kMethod).c_str(), "ABOR:POW%s", suffix_.c_str())) return code;
  if (int code = Missing(kMethod, missing, validity, answer)) return code;
  return CheckError();
}

int CRsCmu200v30::GetMeasuredUnmodulatedPower(double* power, int* validity) {
  constexpr const char* kMethod = "GetMeasuredUnmodulatedPower";
  if (!power) return CheckError();
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:RFAN:POW?", &answer, 1000)) return code;
  answer = answer.c_str();
  int missing = 0;
  if (answer.find("NAN") != std::string::npos) {
    *power = kNoValue;
    if (validity) *validity = 5;
    missing = 1;
  } else {
    *power = Field(answer, 1, false, &missing);
    if (validity) *validity = missing ? 5 : 0;
  }
  if (int code = Missing(kMethod, missing, validity, answer)) return code;
  return CheckError();
}

int CRsCmu200v30::GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) {
  constexpr const char* kMethod = "GetMeasuredMultiBurstPower";
  if (!powers) return CheckError();
  if (count != current().multiBurstFrames)
    return ReportError(2, "Invalid number of multi bursts or power array length in method GetMeasuredMultiBurstPower.");
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:SUB:POW:FRAM?", &answer, 8200)) return code;
  answer = answer.c_str();
  for (int i = 0; i < count; ++i) {
    if (validities) validities[i] = -1;
    powers[i] = ParseNthValue(answer.c_str(), i + 1);
    if (powers[i] == kNoValue)
      return ReportError(3,
                         "Invalid value found for index %d in instrument response in method "
                         "GetMeasuredMultiBurstPower. Instrument response: %s",
                         i, answer.c_str());
  }
  return CheckError();
}

int CRsCmu200v30::GetMeasuredMultiBurstPower(double* powers, int* validities, int count) {
  return GetMeasuredMultiBurstPower2(powers, validities, count);
}

int CRsCmu200v30::GetMeasuredPowerVersusTime2(double* powers, int points, unsigned char* mask, double* power,
                                              int* validity) {
  constexpr const char* kMethod = "GetMeasuredPowerVersusTime";
  const char* statistic = pvtStatistic_ == 8 ? "AVER" : pvtStatistic_ == 9 ? "MAX" : pvtStatistic_ == 10 ? "MIN" : nullptr;
  if (!statistic) return ReportError(2, "Invalid power versus time measurement mode set. Error in method GetMeasuredPowerVersusTime.");
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:SUB:POW" + suffix_ + ":" + statistic + "?", &answer, 1000)) return code;
  answer = answer.c_str();
  int missing = 0;
  if (powers) {
    std::vector<double> samples(static_cast<size_t>(pvtTotal_));
    for (int s = 0; s < pvtTotal_; ++s) samples[static_cast<size_t>(s)] = Field(answer, s + 1, false, &missing);
    int next = 0;
    for (int i = 0; i < points && i < pvtPoints_; ++i) {
      const TPvtPoint& p = pvt_[static_cast<size_t>(i)];
      const double s0 = next < pvtTotal_ ? samples[static_cast<size_t>(next)] : kNoValue;
      if (p.count == 1) {
        powers[i] = s0;
        next += 1;
      } else {
        const double s1 = next + 1 < pvtTotal_ ? samples[static_cast<size_t>(next + 1)] : kNoValue;
        powers[i] = s0 == kNoValue || s1 == kNoValue ? kNoValue : cmu200::InterpolatePvt(p.position, p.upper, p.lower, s0, s1);
        next += 2;
      }
    }
    for (int i = std::max(pvtPoints_, 0); i < points; ++i) powers[i] = kNoValue;
  }
  if (power || mask) {
    if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:POW" + suffix_ + "?", &answer, 1000)) return code;
    answer = answer.c_str();
  }
  const bool signalling = state_ == 3;
  if (validity) *validity = cmu200::ClassifyStatusText(answer.c_str(), signalling ? 6 : 4);
  if (power) *power = Field(answer, signalling ? 7 : 5, false, &missing);
  if (mask) *mask = answer.find("MATC") != std::string::npos ? 1 : 0;
  if (int code = Missing(kMethod, missing, validity, answer)) return code;
  return CheckError();
}

int CRsCmu200v30::GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) {
  constexpr const char* kMethod = "GetMeasuredPhaseAndFrequencyError";
  const bool epsk = modulation_ == 1;
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), epsk ? "FETC:MOD:OVER:EPSK?" : "FETC:MOD?", &answer, 1000)) return code;
  answer = answer.c_str();
  if (validity) {
    std::string status;
    if (int code = AskTo(-1, "Bus server error %d has occured in method GetMeasuredPhaseAndFrequencyError.",
                         "STAT:OPER:SYMB?", &status, 100))
      return code;
    *validity = cmu200::ClassifyStatusText(status.c_str(), 1);
  }
  int missing = 0;
  if (rms) *rms = Field(answer, epsk ? 20 : 5, true, &missing);
  if (peak) *peak = Field(answer, epsk ? 17 : 2, true, &missing);
  if (frequency) *frequency = Field(answer, epsk ? 26 : 8, false, &missing);
  if (int code = Missing(kMethod, missing, validity, answer)) return code;
  return CheckError();
}

int CRsCmu200v30::GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency,
                                                            int* validity) {
  constexpr const char* kMethod = "GetMeasuredPhaseAndFrequencyMaximumError";
  const bool epsk = modulation_ == 1;
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), epsk ? "FETC:MOD:OVER:EPSK?" : "FETC:MOD?", &answer, 1000)) return code;
  answer = answer.c_str();
  if (validity) {
    std::string status;
    if (int code = AskTo(-1, "Bus server error %d has occured in method GetMeasuredPhaseAndFrequencyError.",
                         "STAT:OPER:SYMB?", &status, 100))
      return code;
    *validity = cmu200::ClassifyStatusText(status.c_str(), 1);
  }
  int missing = 0;
  if (rms) *rms = Field(answer, epsk ? 21 : 6, true, &missing);
  if (peak) *peak = Field(answer, epsk ? 18 : 3, true, &missing);
  if (frequency) *frequency = Field(answer, epsk ? 27 : 9, false, &missing);
  if (int code = Missing(kMethod, missing, validity, answer)) return code;
  return CheckError();
}

int CRsCmu200v30::GetMeasuredVectorError2(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                                          double* origin, int* validity) {
  constexpr const char* kMethod = "GetMeasuredVectorError";
  if (modulation_ != 1) return ReportError(7, "Invalid instrument mode. Error in method GetMeasuredVectorError.");
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:MOD:OVER:EPSK?", &answer, 1000)) return code;
  answer = answer.c_str();
  if (validity) {
    std::string status;
    if (int code = AskTo(-1, "Bus server error %d has occured in method GetMeasuredPhaseAndFrequencyError.",
                         "STAT:OPER:SYMB?", &status, 100))
      return code;
    *validity = cmu200::ClassifyStatusText(status.c_str(), 1);
  }
  int missing = 0;
  if (rms) *rms = Field(answer, 8, false, &missing);
  if (peak) *peak = Field(answer, 5, false, &missing);
  if (phase) *phase = Field(answer, 20, true, &missing);
  if (magnitude) *magnitude = Field(answer, 14, false, &missing);
  if (evm95) *evm95 = Field(answer, 1, false, &missing);
  if (origin) *origin = Field(answer, 23, true, &missing);
  if (int code = Missing(kMethod, missing, validity, answer)) return code;
  return CheckError();
}

int CRsCmu200v30::GetMeasuredVectorErrorMaximum2(double* rms, double* peak, double* phase, double* magnitude,
                                                 double* evm95, double* origin, int* validity) {
  constexpr const char* kMethod = "GetMeasuredVectorErrorMaximum";
  if (modulation_ != 1) return ReportError(7, "Invalid instrument mode. Error in method GetMeasuredVectorErrorMaximum.");
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:MOD:OVER:EPSK?", &answer, 1000)) return code;
  answer = answer.c_str();
  if (validity) {
    std::string status;
    if (int code = AskTo(-1, "Bus server error %d has occured in method GetMeasuredPhaseAndFrequencyError.",
                         "STAT:OPER:SYMB?", &status, 100))
      return code;
    *validity = cmu200::ClassifyStatusText(status.c_str(), 1);
  }
  int missing = 0;
  if (rms) *rms = Field(answer, 9, false, &missing);
  if (peak) *peak = Field(answer, 6, false, &missing);
  if (phase) *phase = Field(answer, 21, true, &missing);
  if (magnitude) *magnitude = Field(answer, 15, false, &missing);
  if (evm95) *evm95 = Field(answer, 1, false, &missing);
  if (origin) *origin = Field(answer, 24, true, &missing);
  if (int code = Missing(kMethod, missing, validity, answer)) return code;
  return CheckError();
}

int CRsCmu200v30::GetMeasuredModulationSpectrum2(double* reference, double* results, int length, int* validity) {
  constexpr const char* kMethod = "GetMeasuredModulationSpectrum";
  if (length > cmu200::kMaxOffsets)
    return ReportError(2, "CMU can only handle 32 samples of modulation spectrum in method GetMeasuredModulationSpectrum.");
  int missing = 0;
  std::string answer;
  if (results) {
    if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:SUB:SPEC:MOD" + suffix_ + "?", &answer, 1000)) return code;
    answer = answer.c_str();
    for (int i = 0; i < length; ++i) results[i] = Field(answer, i + 1, false, &missing);
    if (int code = Missing(kMethod, missing, validity, answer)) return code;
  }
  if (validity) *validity = -1;
  if (reference) {
    if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:SPEC:MOD" + suffix_ + "?", &answer, 1000)) return code;
    answer = answer.c_str();
    *reference = Field(answer, 1, false, &missing);
    if (validity) *validity = cmu200::ClassifyStatusText(answer.c_str(), 2);
    if (int code = Missing(kMethod, missing, validity, answer)) return code;
  }
  return CheckError();
}

int CRsCmu200v30::GetMeasuredSwitchingSpectrum2(double* results, int length, int* validity) {
  constexpr const char* kMethod = "GetMeasuredSwitchingSpectrum";
  if (length > cmu200::kMaxOffsets)
    return ReportError(2, "CMU can only handle 32 samples of switching spectrum in method GetMeasuredSwitchingSpectrum.");
  int missing = 0;
  std::string answer;
  if (results) {
    if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:SUB:SPEC:SWIT" + suffix_ + "?", &answer, 1000)) return code;
    answer = answer.c_str();
    for (int i = 0; i < length; ++i) results[i] = Field(answer, i + 1, false, &missing);
    if (int code = Missing(kMethod, missing, validity, answer)) return code;
  }
  if (validity) {
    if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:SPEC:SWIT" + suffix_ + "?", &answer, 1000)) return code;
    *validity = cmu200::ClassifyStatusText(answer.c_str(), 2);
  }
  return CheckError();
}

int CRsCmu200v30::GetMeasuredBitErrorRate2(double* classIb, double* classII, double* crc, double* fe, int* validity) {
  constexpr const char* kMethod = "GetMeasuredBitErrorRate";
  if (loopback_ != 40 && loopback_ != 42) return CheckError();
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:RXQ:BER?", &answer, 100)) return code;
  answer = answer.c_str();
  int missing = 0;
  if (classIb) *classIb = Field(answer, 3, false, &missing);
  if (classII) *classII = Field(answer, 2, false, &missing);
  if (loopback_ == 40) {
    if (crc) *crc = Field(answer, 4, false, &missing);
    if (validity) *validity = cmu200::ClassifyStatusText(answer.c_str(), 5);
  } else {
    if (fe) *fe = Field(answer, 4, false, &missing);
    if (crc) *crc = Field(answer, 5, false, &missing);
    if (validity) *validity = cmu200::ClassifyStatusText(answer.c_str(), 6);
  }
  if (int code = Missing(kMethod, missing, validity, answer)) return code;
  return CheckError();
}

int CRsCmu200v30::GetMeasuredFastBitErrorRate2(double* result, int* validity) {
  constexpr const char* kMethod = "GetMeasuredFastBitErrorRate";
  if (loopback_ != 41) return ReportError(7, "Invalid loop back mode in method GetMeasuredFastBitErrorRate.");
  if (validity) *validity = -1;
  if (!result) return CheckError();
  std::string answer;
  if (int code = AskTo(-1, BusText(kMethod).c_str(), "FETC:RXQ:BER?", &answer, 100)) return code;
  answer = answer.c_str();
  int missing = 0;
  *result = Field(answer, 2, false, &missing);
  if (validity) *validity = cmu200::ClassifyStatusText(answer.c_str(), 4);
  // The bit-error-rate text, as the fast measurement shares its answer.
  if (missing && !validity)
    return ReportError(3, "Invalid value found for index %d in instrument response in method GetMeasuredBitErrorRate. "
                          "Instrument response: %s",
                       missing, answer.c_str());
  return CheckError();
}

int CRsCmu200v30::GetMeasuredAFLevel2(double* level, int* validity) {
  if (!level) return CheckError();
  std::string answer;
  if (int code = AskTo(12, "Bus server error %d has occured in method GetMeasuredAFLevel.", "FETC:AFAN?", &answer, 100))
    return code;
  answer = answer.c_str();
  int missing = 0;
  *level = Field(answer, 2, false, &missing);
  if (validity) *validity = cmu200::ClassifyStatusText(answer.c_str(), 7);
  if (missing && !validity)
    return ReportError(3, "Invalid value in instrument response in method GetMeasuredAFLevel. Instrument response: %s",
                       answer.c_str());
  return CheckError();
}

int CRsCmu200v30::GetMeasuredIQVector(double* i, double* q, int count, int* validity) {
  constexpr const char* kMethod = "GetMeasuredIQVector";
  constexpr const char* kInvalid = "Received invalid response from instrument in method GetMeasuredIQVector.";
  // The state and the capture length first: no buffer is sized from a
  // length that was never set.
  if (state_ != 1) return ReportError(7, "Invalid instrument mode. Error in method GetMeasuredIQVector.");
  const int length = current().iqLength;
  if (length == kUnknown || length < 0)
    return ReportError(2, "IQ vector measurement conditions must be set prior to GetMeasuredIQVector.");
  if (!i || !q) return CheckError();
  if (count > length)
    return ReportError(2,
                       "Number of array length in method GetMeasuredIQVector is too big. In method "
                       "SetIQVectorMeasurementConditions the array length is set to %d.",
                       length);
  const size_t room = static_cast<size_t>(length) * 8 + 16;
  std::string answer;
  try {
    if (int code = AskTo(1, BusText(kMethod).c_str(), "FETC:BIN:ARR:IQR:PL? ALT", &answer, static_cast<int>(room)))
      return code;
  } catch (const std::bad_alloc&) {
    return ReportError(1, "Failed to create buffer (malloc returned NULL) in method GetMeasuredIQVector.");
  }
  const int v = cmu200::ClassifyStatusText(answer.c_str(), 1);
  if (validity) *validity = v;
  if (v != 0) {
    for (int k = 0; k < count; ++k) i[k] = q[k] = kNoValue;
    return CheckError();
  }
  // "#", one digit d, d digits of byte count N, then N bytes.
  const size_t hash = answer.find('#');
  if (hash == std::string::npos || hash + 2 > answer.size()) return ReportError(3, "%s", kInvalid);
  const char digit = answer[hash + 1];
  if (digit < '1' || digit > '9') return ReportError(3, "%s", kInvalid);
  const size_t d = static_cast<size_t>(digit - '0');
  if (hash + 2 + d > answer.size()) return ReportError(3, "%s", kInvalid);
  size_t bytes = 0;
  for (size_t k = 0; k < d; ++k) {
    const char c = answer[hash + 2 + k];
    if (c < '0' || c > '9') return ReportError(3, "%s", kInvalid);
    bytes = bytes * 10 + static_cast<size_t>(c - '0');
  }
  const size_t data = hash + 2 + d;
  if (bytes > answer.size() - data) return ReportError(3, "%s", kInvalid);
  if (bytes / 8 < static_cast<size_t>(std::max(count, 0)))
    return ReportError(3,
                       "Received binary array length in method GetMeasuredIQVector is too big. In method "
                       "SetIQVectorMeasurementConditions the array length is set to %d.",
                       length);
  auto word = [&](size_t index) {
    const auto* b = reinterpret_cast<const unsigned char*>(answer.data() + data + index * 4);
    const double value = cmu200::FloatFromBytes(b[0], b[1], b[2], b[3]);
    return value <= -DBL_MAX ? kNoValue : value;
  };
  for (int k = 0; k < count; ++k) {
    q[k] = word(static_cast<size_t>(2 * k));
    i[k] = word(static_cast<size_t>(2 * k + 1));
    if (!validity && (q[k] == kNoValue || i[k] == kNoValue))
      return ReportError(3, "Invalid value found for index %d in instrument response in method GetMeasuredIQVector. "
                            "Instrument response: %s",
                         k, answer.substr(0, hash).c_str());
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Forwarders

#define CP2_CMU_FORWARD(name, params, call)                                                        \
  int CRsCmu200v30::name params {                                                                  \
    if (call != 0) return ReportError(3, "Invalid response from instrument in method " #name "."); \
    return CheckError();                                                                           \
  }
CP2_CMU_FORWARD(GetMeasuredPower, (double* power), GetMeasuredPower2(power, nullptr))
CP2_CMU_FORWARD(GetMeasuredPhaseAndFrequencyError, (double* rms, double* peak, double* frequency),
                GetMeasuredPhaseAndFrequencyError2(rms, peak, frequency, nullptr))
CP2_CMU_FORWARD(GetMeasuredPhaseAndFrequencyMaximumError, (double* rms, double* peak, double* frequency),
                GetMeasuredPhaseAndFrequencyMaximumError2(rms, peak, frequency, nullptr))
CP2_CMU_FORWARD(GetMeasuredVectorError,
                (double* rms, double* peak, double* phase, double* magnitude, double* evm95, double* origin),
                GetMeasuredVectorError2(rms, peak, phase, magnitude, evm95, origin, nullptr))
CP2_CMU_FORWARD(GetMeasuredVectorErrorMaximum,
                (double* rms, double* peak, double* phase, double* magnitude, double* evm95, double* origin),
                GetMeasuredVectorErrorMaximum2(rms, peak, phase, magnitude, evm95, origin, nullptr))
CP2_CMU_FORWARD(GetMeasuredModulationSpectrum, (double* reference, double* results, int length),
                GetMeasuredModulationSpectrum2(reference, results, length, nullptr))
CP2_CMU_FORWARD(GetMeasuredSwitchingSpectrum, (double* results, int length),
                GetMeasuredSwitchingSpectrum2(results, length, nullptr))
CP2_CMU_FORWARD(GetMeasuredPowerVersusTime, (double* powers, int points, unsigned char* mask, double* power),
                GetMeasuredPowerVersusTime2(powers, points, mask, power, nullptr))
CP2_CMU_FORWARD(GetMeasuredBitErrorRate, (double* classIb, double* classII, double* crc, double* fe),
                GetMeasuredBitErrorRate2(classIb, classII, crc, fe, nullptr))
CP2_CMU_FORWARD(GetMeasuredFastBitErrorRate, (double* result), GetMeasuredFastBitErrorRate2(result, nullptr))
CP2_CMU_FORWARD(GetMeasuredAFLevel, (double* level), GetMeasuredAFLevel2(level, nullptr))
#undef CP2_CMU_FORWARD

}  // namespace cellprobe2
