// CPowerCalAndPreDist: capture, measurement loop over the power zones, and
// the writing of the results into the phone.
#include "power_cal.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchplat/clock.h"
#include "benchplat/dynlib.h"
#include "benchplat/paths.h"
#include "gsm_numerics.h"
#include "moduleframe/frame.h"
#include "trim_state.h"
#include "twogtrim.h"

namespace twogtrim {

namespace {

using moduleframe::Status;
using moduleframe::UtmFailure;

// A failure of this object: the text, then the names of the levels it passes.
[[noreturn]] void Fail(const char* text, const char*, int code) { moduleframe::Fail(text, "", code); }

constexpr double kSymbolRate = 270833.3333333333;
constexpr int kLutTable = 2;

// The thread's stored error as "<function>\n<message>", or the message
// alone when it was stored without a function (this object's own failures,
// whose level names follow in the chain).
std::string ThreadEntry() {
  char text[kUtmErrorTextSize] = {};
  moduleframe::GetThreadErrorText(text, sizeof text);
  return text[0] == '\n' ? std::string(text + 1) : std::string(text);
}

void Append(SystemParams* params, const std::string& line) {
  if (line.empty()) return;
  const size_t used = strnlen(params->ErrorText, kUtmErrorTextSize - 1);
  std::string piece = used > 0 ? "\n" + line : line;
  const size_t room = kUtmErrorTextSize - 1 - used;
  piece.resize(std::min(piece.size(), room));
  std::memcpy(params->ErrorText + used, piece.data(), piece.size());
  params->ErrorText[used + piece.size()] = '\0';
}

}  // namespace

int AccumulatingExit(SystemParams* params, int status, const char* function, bool report) {
  if (status == 0) {
    moduleframe::StoreThreadError("An unexpected error has occured. ", function);
    if (params) {
      Append(params, ThreadEntry());
      moduleframe::ErrorMessage(params->ErrorCallback, kUtmErrorUnexpected, kUtmUnexpected, function,
                                params->ErrorText);
    }
    return kUtmUnexpected;
  }
  if (params) {
    Append(params, ThreadEntry());
    Append(params, function);
    if (report) {
      moduleframe::ErrorMessage(params->ErrorCallback, kUtmErrorCoded, status, function, params->ErrorText);
      params->ErrorText[0] = '\0';
    }
  }
  return status;
}

struct CPowerCalAndPreDist::Run {
  SystemParams* params;
  twogclients::CDutGSMEDGE& phone;
  twogclients::CGsmMobileTester& tester;
  const PowerCalAndPreDistIndata* in;
  PowerCalAndPreDistOutdata* out;
  Status status;
};

namespace {

// Runs one method: a failure inside adds the method's name to the chain
// and goes on up.
template <typename Body>
void Level(SystemParams* params, const char* name, Body&& body) {
  try {
    body();
  } catch (const UtmFailure& failure) {
    throw UtmFailure{AccumulatingExit(params, failure.code, name, false)};
  } catch (...) {
    // Not reported here: the export reports the whole chain once.
    moduleframe::StoreThreadError("An unexpected error has occured. ", "");
    throw UtmFailure{AccumulatingExit(params, kUtmUnexpected, name, false)};
  }
}

const char* BandName(int band) {
  switch (band) {
    case 850: return "GSM850";
    case 900: return "GSM900";
    case 1800: return "DCS";
    case 1900: return "PCS";
    default: return nullptr;
  }
}

// A gain code that indexes the 256-entry tables, or the overflow failure.
int CheckedCode(double code, const char* function) {
  if (!(code >= 0 && code < kAmGainCodes)) Fail("Overflow check: out of bounds", function, kMeasurementFailed);
  return static_cast<int>(code);
}

void Normalise(std::array<double, kAmGainCodes>& table, const int* raw, double divisor) {
  for (int k = 0; k < kAmGainCodes; ++k) table[static_cast<size_t>(k)] = raw[k];
  if (divisor == 0) return;  // left as read: a zero divides nothing
  for (double& value : table) value /= divisor;
}

}  // namespace

// --- set-up --------------------------------------------------------------------------------------

void CPowerCalAndPreDist::SetupPowerCalAndPreDist(SystemParams* params, twogclients::CDutGSMEDGE& phone,
                                                  twogclients::CGsmMobileTester& tester,
                                                  const SetupPowerCalAndPreDistIndata& in) {
  constexpr const char* kName = "CPowerCalAndPreDist::SetupPowerCalAndPreDist";
  Run run{params, phone, tester, nullptr, nullptr, {}};
  Level(params, kName, [&] {
    setUp_ = false;
    rampStart_ = in.RampStart;
    rampTop_ = in.RampTop;
    rampSlope_ = in.iRampSlope;
    ramps_ = in.NumberOfRamps;
    oversampling_ = in.OversamplingFactor;
    averageWindow_ = in.AverageWindow;
    windowOffset_ = in.WindowOffset;
    referenceAmplitude_ = 4096 - rampStart_;
    rampSpan_ = rampTop_ - rampStart_;
    if (rampSlope_ <= 0) {
      char text[128];
      std::snprintf(text, sizeof text, "Error in Indata: iRampSlope is: %d. Can not be below or equal to zero.",
                    rampSlope_);
      Fail(text, kName, kMeasurementFailed);
    }
    // A top at 4096 or above leaves no ramp; no ramps or no samples leave nothing to capture.
    if (rampTop_ >= 4096 || rampStart_ < 0 || rampStart_ >= rampTop_)
      Fail("Error in Indata: the ramp must rise from its start to a top below 4096.", kName, kMeasurementFailed);
    if (ramps_ < 1 || oversampling_ < 1)
      Fail("Error in Indata: number of ramps and oversampling must be at least 1.", kName, kMeasurementFailed);
    rampPeriod_ = (8192.0 - 2.0 * rampTop_) / (rampSlope_ * 3.25e6);
    captureLengthUs_ = static_cast<int>(std::ceil((ramps_ + 0.2) * rampPeriod_ * 1e6));
    int scale[kAmGainCodes] = {}, inverse[kAmGainCodes] = {};
    run.status = phone.GetAMGainScaleTableFromGDFS(scale);
    run.status = phone.GetAMGainScaleInvTableFromGDFS(inverse);
    const int largest = *std::max_element(scale, scale + kAmGainCodes);
    const int smallest = *std::min_element(scale, scale + kAmGainCodes);
    Normalise(amGainScale_, scale, largest);
    Normalise(amGainScaleInv_, inverse, smallest);
    SetupAndGetMeasCond(run, in.TriggerDelay);
    sampleRate_ *= oversampling_;
    triggerOffset_ = sampleRate_ * in.TriggerDelay;
    if (sampleRate_ != 0) filter_ = DesignLowPass(sampleRate_);
    referenceRamp_ = ReferenceRamp(rampSpan_, referenceAmplitude_, rampPeriod_, ramps_, sampleRate_);
    setUp_ = true;
  });
}

void CPowerCalAndPreDist::SetupAndGetMeasCond(Run& run, double triggerDelay) {
  Level(run.params, "CPowerCalAndPreDist::SetupAndGetMeasCond", [&] {
    run.status = run.tester.SetInstrumentMode(33);
    int samples = 0;
    double rate = 0;
    run.status = run.tester.SetIQVectorMeasurementConditions(
        triggerDelay, captureLengthUs_ * 1e-6 - triggerDelay + 0.00005, &samples, &rate);
    iqSamples_ = samples;
    sampleRate_ = rate;
    LogF(run.params, "Number of IQMeasurements: %d", samples);
  });
}

// --- the calibration -----------------------------------------------------------------------------

void CPowerCalAndPreDist::PowerCalAndPreDist(SystemParams* params, twogclients::CDutGSMEDGE& phone,
                                             twogclients::CGsmMobileTester& tester,
                                             const PowerCalAndPreDistIndata& in, PowerCalAndPreDistOutdata& out) {
  constexpr const char* kName = "CPowerCalAndPreDist::PowerCalAndPreDist";
  Run run{params, phone, tester, &in, &out, {}};
  try {
    Level(params, kName, [&] {
      if (!setUp_) Fail("utmSetupPowerCalAndPreDist has not been completed.", kName, kBadArgument);
      SetupInstrumentsAndDut(run);
      MeasurementAndCalc(run);
      WriteAmGainAmRemapAmOffset8pskToGDFS(run);
      WriteAmGainAmRemapAmOffsetGMSKToGDFS(run);
      WriteAMandPMCoefficientsInDut(run, in.GdfsTableIndex);
      run.status = phone.EnableLUT(kLutTable);
    });
  } catch (...) {
    if (setUp_) phone.EnableLUT(kLutTable);  // the tables in force again, whatever failed
    amplitude_.clear();
    phase_.clear();
    work_.clear();
    throw;
  }
}

void CPowerCalAndPreDist::SetupInstrumentsAndDut(Run& run) {
  constexpr const char* kName = "CPowerCalAndPreDist::SetupInstrumentsAndDut";
  Level(run.params, kName, [&] {
    const PowerCalAndPreDistIndata& in = *run.in;
    PowerCalAndPreDistOutdata& out = *run.out;
    for (int& flag : out.ZoneFlags) flag = -999;
    out.NegativeOverflowZone = -999;
    out.ReferenceBurstPower = -999.0;
    out.Pz1BurstPower = -999.0;
    out.Pz1AMGain = -999;
    run.status = run.tester.SetInstrumentMode(33);
    run.status = run.tester.SetTrigger2(98, in.ExpectedPower + 5.0);
    const char* band = BandName(in.Band);
    if (band == nullptr) Fail("Invalid PreDist frequency band or could not get power zone map from GD.", kName, kNoObject);
    run.status = run.phone.SetFrequencyBandAndModulationType(band, "8PSK");
    pz8psk_.fill(0);
    run.status = run.phone.GetPZTableFromGDFS(pz8psk_.data());
    run.status = run.phone.SetFrequencyBandAndModulationType(band, "GMSK");
    pzGmsk_.fill(0);
    run.status = run.phone.GetPZTableFromGDFS(pzGmsk_.data());
    band_ = band;
    const bool low = in.Band == 850 || in.Band == 900;
    gmskFirst_ = low ? 5 : 0;
    gmskLast_ = low ? 19 : 15;
    epskFirst_ = low ? 8 : 2;
    epskLast_ = low ? 19 : 15;
    run.status = run.phone.SetAMScale(in.AMScale);
    run.status = run.phone.RampControl(rampTop_, rampStart_, rampSlope_);
    vgaGain_.fill(0);
    run.status = run.phone.GetVGAGAINTableFromGDFS(vgaGain_.data());
    run.status = run.phone.DisableLUT(kLutTable);
    if (ArfcnToUplinkHzByBand(band, in.Channel, &carrierHz_) != 0)
      Fail("Channel is outside its frequency band.", kName, kBadChannel);
    run.status = run.tester.SetRFAnalyzerFrequency(carrierHz_);
    run.status = run.phone.ClearLocalTables(0);
  });
}

void CPowerCalAndPreDist::MeasurementAndCalc(Run& run) {
  constexpr const char* kName = "CPowerCalAndPreDist::MeasurementAndCalc";
  Level(run.params, kName, [&] {
    const PowerCalAndPreDistIndata& in = *run.in;
    PowerCalAndPreDistOutdata& out = *run.out;
    double g = in.StartAMGain;
    double gmax = g;
    for (auto& list : remap_) list.clear();
    gmskAmGain_.fill(0);
    epskAmGain_.fill(0);
    gmskAmOffset_.fill(0);
    epskAmOffset_.fill(0);
    amLut_.fill(0);
    pmLut_.fill(0);
    for (int a = 0; a <= kZones; ++a) {
      amplitude_.reserve(static_cast<size_t>(oversampling_) * static_cast<size_t>(std::max(iqSamples_, 0)));
      run.status = run.tester.SetExpectedPowerLevel(in.ZoneTargets[a] + 1.0);
      currentPcl_ = -1;
      for (int i = gmskFirst_; i <= gmskLast_; ++i) {
        if (a == 0 || pzGmsk_[static_cast<size_t>(i)] >= a) {
          currentPcl_ = i;
          break;
        }
      }
      GetSamplesFromMobileTester(run, g, in.ZoneTargets[a], a == 0 ? in.ReferenceCaptureDelay : in.ZoneCaptureDelay);
      const double m = MeasBurstMag(run);
      const double power = PowerOfVoltage(m);
      LogF(run.params, "BurstAmp: %.2f dBm for PZ%d", power, a);
      if (a == 1) {
        out.Pz1BurstPower = power;
        out.Pz1AMGain = static_cast<int>(g);
      }
      if (!(m > 0)) Fail("Error, measured burst amp below or equal to zero", kName, kMeasurementFailed);
      const double k = referenceAmplitude_ / m;
      if (a == 0) {
        if (m < in.MinBurstMagnitude) Fail("Measured burst magnitude too low", kName, kMeasurementFailed);
        out.ReferenceBurstPower = power;
      } else {
        zoneAmGain_[static_cast<size_t>(a)] = static_cast<int>(g);
        CalibPLGMSK(run, a, m, g);
        CalibPL8PSK(run, a, m, g);
        MsTables(run, a, m, g);
      }
      PreCondition(run, k, a == 0 ? 0.3 : 0.1);
      if (a >= 1) {
        const LutResult lut = LutCoeffCalc(run);
        const size_t z = static_cast<size_t>(a - 1);
        for (int f = 0; f < kLutFlags; ++f) out.ZoneFlags[f * kZones + static_cast<int>(z)] = lut.flags[static_cast<size_t>(f)];
        if (!lut.error.empty()) Fail(lut.error.c_str(), "CPowerCalAndPreDist::LutCoeffCalc", kMeasurementFailed);
        lutExponent_[static_cast<size_t>(a)] = lut.exponent;
        out.ZoneFlags[kZoneLutExponent + static_cast<int>(z)] = lut.exponent;
        double lowest = 0;
        for (double value : lut.am) lowest = std::min(lowest, value * (1 << lut.exponent));
        if (lowest < -1024) out.NegativeOverflowZone = a;
        else if (out.NegativeOverflowZone <= 0) out.NegativeOverflowZone = 0;
        std::copy(lut.am.begin(), lut.am.end(), amLut_.begin() + static_cast<long>(z) * kLutPoints);
        std::copy(lut.pm.begin(), lut.pm.end(), pmLut_.begin() + static_cast<long>(z) * kLutPoints);
      }
      if (in.Debug != 0) WriteDebugFiles(run, a);
      if (a == 0) {
        const double d = power - in.BackOff;
        gmax = SearchAmGain(run, true, g, m, d, k);
        if (d >= in.ZoneTargets[1]) {
          g = SearchAmGain(run, false, g, m, in.ZoneTargets[1], k);
        } else {
          g = SearchAmGain(run, true, g, m, d, k);
          LogF(run.params,
               "PA in compression, target for PZ1 from back-off point. New target: %.2f dBm, AMGain for PZ1: %.0f", d,
               g);
        }
      } else if (a < kZones) {
        g = SearchAmGain(run, false, g, m, in.ZoneTargets[a + 1], k);
      }
      g = std::min(g, gmax);
      amplitude_.clear();
      phase_.clear();
      work_.clear();
    }
  });
}

void CPowerCalAndPreDist::GetSamplesFromMobileTester(Run& run, double gain, double expectedPower, int delayMs) {
  constexpr const char* kName = "CPowerCalAndPreDist::GetSamplesFromMobileTester";
  Level(run.params, kName, [&] {
    const size_t n = static_cast<size_t>(std::max(iqSamples_, 0));
    std::vector<double> amplitude(n, 0.0), phase(n, 0.0);
    for (int attempt = 0; attempt < 2; ++attempt) {
      run.status = run.tester.StartMeasurement(1024);
      run.status = run.phone.SetPLLBandwith(15);
      plat::Sleep(static_cast<uint32_t>(std::max(delayMs, 0)));
      if (gain >= 0 && gain < kAmGainCodes && currentPcl_ >= 0 && currentPcl_ <= 31) {
        const int code = static_cast<int>(gain);
        run.status = run.phone.SetStaticTX2(run.in->Channel, code, vgaGain_[static_cast<size_t>(currentPcl_)],
                                            amOffsetTable[code], captureLengthUs_);
      } else {
        char text[128];
        std::snprintf(text, sizeof text, "AMGain or Current Power Level out of bounds. AMGain: %.2f, CurrentPL: %.2d",
                      gain, currentPcl_);
        Fail(text, kName, kMeasurementFailed);
      }
      run.status = run.tester.WaitForMeasurementComplete(1024);
      int integrity = -1;
      run.status = run.tester.GetMeasuredIQVector(amplitude.data(), phase.data(), static_cast<int>(n), &integrity);
      if (integrity == 0) break;
      // A second bad capture fails: an overflowing one holds clipped samples.
      if (attempt == 1) {
        char text[128];
        std::snprintf(text, sizeof text, "Error in measurement: Integrity value = %d received from GSM Mobile Tester",
                      integrity);
        Fail(text, kName, kMeasurementFailed);
      }
      if (integrity == 2) {
        run.status = run.tester.SetExpectedPowerLevel(expectedPower + 5.0);
        LogF(run.params, "Overflow detected. Max power level increased.");
      } else {
        LogF(run.params, "Timeout in WaitForMeasurementComplete ocurred. Retesting measurement");
      }
    }
    amplitude_.clear();
    phase_.clear();
    const int u = oversampling_;
    for (size_t s = 0; s + 1 < n; ++s) {
      for (int j = 0; j < u; ++j) {
        amplitude_.push_back(amplitude[s] + j * (amplitude[s + 1] - amplitude[s]) / u);
        phase_.push_back(phase[s] + j * (phase[s + 1] - phase[s]) / u);
      }
    }
    if (n > 0) {
      amplitude_.insert(amplitude_.end(), static_cast<size_t>(u), amplitude[n - 1]);
      phase_.insert(phase_.end(), static_cast<size_t>(u), phase[n - 1]);
    }
  });
}

double CPowerCalAndPreDist::MeasBurstMag(Run& run) {
  constexpr const char* kName = "CPowerCalAndPreDist::MeasBurstMag";
  double result = -9999;
  Level(run.params, kName, [&] {
    const double s = sampleRate_ / kSymbolRate;
    const double end = -triggerOffset_ - std::floor(s * windowOffset_);
    const double start = end - std::floor(averageWindow_ * s);
    // The window must lie within the capture.
    if (!(start >= 0 && end <= static_cast<double>(amplitude_.size())))
      Fail("The burst window lies outside the captured record.", kName, kMeasurementFailed);
    double sum = 0;
    int count = 0;
    for (size_t i = static_cast<size_t>(std::ceil(start)); static_cast<double>(i) < end; ++i) {
      sum += amplitude_[i];
      ++count;
    }
    if (count == 0) Fail("Eliminated division by zero.", kName, kCreationFailed);
    result = sum / count;
  });
  return result;
}

void CPowerCalAndPreDist::CalibPLGMSK(Run& run, int zone, double m, double g) {
  constexpr const char* kName = "CPowerCalAndPreDist::CalibPLGMSK";
  Level(run.params, kName, [&] {
    std::vector<int>& list = remap_[static_cast<size_t>(zone)];
    for (int i = gmskFirst_; i <= gmskLast_; ++i) {
      if (pzGmsk_[static_cast<size_t>(i)] != zone) continue;
      const double code = std::min<double>(
          LinearToGainCode(GainCodeToLinear(g) * VoltageOfPower(run.in->GmskTargets[i]) / m, false), g);
      if (i >= kPowerLevels || !(code >= 0 && code < kAmGainCodes) || list.size() >= static_cast<size_t>(kPcls))
        Fail("Overflow check: out of bounds", kName, kMeasurementFailed);
      gmskAmGain_[static_cast<size_t>(i)] = code;
      gmskAmOffset_[static_cast<size_t>(i)] = amOffsetTable[static_cast<int>(code)];
      list.push_back(list.empty() ? static_cast<int>(g) : static_cast<int>(g - code));
    }
  });
}

void CPowerCalAndPreDist::CalibPL8PSK(Run& run, int zone, double m, double g) {
  constexpr const char* kName = "CPowerCalAndPreDist::CalibPL8PSK";
  Level(run.params, kName, [&] {
    for (int i = epskFirst_; i <= epskLast_; ++i) {
      if (pz8psk_[static_cast<size_t>(i)] != zone) continue;
      const double code = std::min<double>(
          LinearToGainCode(GainCodeToLinear(g) * VoltageOfPower(run.in->EpskTargets[i]) / m, false), g);
      if (i >= kPowerLevels || !(code >= 0 && code < kAmGainCodes))
        Fail("Overflow check: out of bounds", kName, kMeasurementFailed);
      epskAmGain_[static_cast<size_t>(i)] = code;
      epskAmOffset_[static_cast<size_t>(i)] = amOffsetTable[static_cast<int>(code)];
    }
  });
}

void CPowerCalAndPreDist::MsTables(Run& run, int zone, double m, double g) {
  constexpr const char* kName = "CPowerCalAndPreDist::MeasurementAndCalc";
  const PowerCalAndPreDistIndata& in = *run.in;
  auto fill = [&](const double* targets, std::array<int, 12>& gains, std::array<int, 12>& offsets, size_t from) {
    for (size_t k = from; k < 12; ++k) {
      const double code =
          std::min<double>(LinearToGainCode(GainCodeToLinear(g) * VoltageOfPower(targets[k]) / m, false), g);
      gains[k] = CheckedCode(code, kName);
      offsets[k] = amOffsetTable[gains[k]];
    }
  };
  // From the first entry below the zone's first power level.
  auto firstBelow = [&](const std::array<int, 32>& pz, int first, int last, const double* levels,
                        const double* targets) -> size_t {
    for (int i = first; i <= last; ++i) {
      if (pz[static_cast<size_t>(i)] != zone) continue;
      for (size_t k = 0; k < 12; ++k)
        if (targets[k] < levels[i]) return k;
      return 12;
    }
    return 12;
  };
  if (zone == 1) {
    fill(in.GmskMsTargets, gmskMsGain_, gmskMsOffset_, 0);
    fill(in.EpskMsTargets, epskMsGain_, epskMsOffset_, 0);
  } else {
    fill(in.GmskMsTargets, gmskMsGain_, gmskMsOffset_,
         firstBelow(pzGmsk_, gmskFirst_, gmskLast_, in.GmskTargets, in.GmskMsTargets));
    fill(in.EpskMsTargets, epskMsGain_, epskMsOffset_,
         firstBelow(pz8psk_, epskFirst_, epskLast_, in.EpskTargets, in.EpskMsTargets));
  }
}

void CPowerCalAndPreDist::PreCondition(Run& run, double k, double fraction) {
  constexpr const char* kName = "CPowerCalAndPreDist::PreCondition";
  Level(run.params, kName, [&] {
    if (!(triggerOffset_ < 0)) Fail("InstrTrigDelay is not negative", kName, kMeasurementFailed);
    const size_t trigger = static_cast<size_t>(-triggerOffset_);
    if (trigger >= amplitude_.size()) Fail("The trigger lies outside the captured record.", kName, kMeasurementFailed);
    std::vector<double> measured, phase;
    for (size_t i = trigger; i < amplitude_.size(); ++i) {
      measured.push_back(amplitude_[i] * k);
      phase.push_back(phase_[i]);
    }
    const double largest = *std::max_element(measured.begin(), measured.end());
    if (!(largest > 0)) Fail("Couldn't find max in AMMeasUnscaled. Prevented division by zero", kName, kMeasurementFailed);
    const int period = static_cast<int>(rampPeriod_ * sampleRate_);
    const size_t window = static_cast<size_t>(std::floor(rampPeriod_ * sampleRate_ * 0.05));
    if (window == 0) Fail("AverageWindowSize is zero", kName, kMeasurementFailed);
    // The first ramp top of the capture, then the shift within one period
    // around it that best matches the reference ramp.
    size_t top = 0;
    while (top < measured.size() && measured[top] < 0.9 * referenceAmplitude_) ++top;
    if (top == measured.size()) Fail("Couldn't find the top of the ramp in the captured burst.", kName, kMeasurementFailed);
    const long centre = static_cast<long>(top) - period / 2;
    const long low = std::max(0L, centre - period / 2), high = centre + period / 2;
    const long available = static_cast<long>(measured.size()) - high;
    const long length = std::min<long>(static_cast<long>(referenceRamp_.size()), available);
    if (length < 2L * period) Fail("To few samples, more than two ramps needed for pre-distortion.", kName, kMeasurementFailed);
    double best = 9e10;
    long shift = low;
    for (long s = low; s <= high; ++s) {
      double sum = 0;
      for (long n = 0; n < length && sum < best; ++n) {
        const double d = measured[static_cast<size_t>(s + n)] - referenceRamp_[static_cast<size_t>(n)];
        sum += d * d;
      }
      if (sum < best) {
        best = sum;
        shift = s;
      }
    }
    // Moving averages over the window on the aligned record; the reference
    // is averaged alike, so the rounded ramp tops still compare equal.
    std::vector<double> ref(static_cast<size_t>(length)), am(ref.size()), pm(ref.size());
    const long half = static_cast<long>(window / 2);
    for (long n = 0; n < length; ++n) {
      double sr = 0, sa = 0, sp = 0;
      int count = 0;
      for (long j = std::max(-half, -n); j <= half && n + j < length; ++j) {
        sr += referenceRamp_[static_cast<size_t>(n + j)];
        sa += measured[static_cast<size_t>(shift + n + j)];
        sp += phase[static_cast<size_t>(shift + n + j)];
        ++count;
      }
      ref[static_cast<size_t>(n)] = sr / count;
      am[static_cast<size_t>(n)] = sa / count;
      pm[static_cast<size_t>(n)] = sp / count;
    }
    const std::string failure = FreqCorr(pm, period);
    if (!failure.empty()) Fail(failure.c_str(), "CPowerCalAndPreDist::FreqCorr", kMeasurementFailed);
    // The working set: 512 points over the record, the settling part of the
    // first period left out.
    const long skip = static_cast<long>(fraction * period);
    const long span = length - skip;
    constexpr int kPoints = 512;
    work_.clear();
    for (int p = 0; p < kPoints; ++p) {
      const size_t n = static_cast<size_t>(skip + span * p / kPoints);
      work_.push_back({ref[n], am[n], pm[n]});
    }
  });
}

LutResult CPowerCalAndPreDist::LutCoeffCalc(Run&) { return twogtrim::LutCoeffCalc(work_, referenceAmplitude_); }

double CPowerCalAndPreDist::SearchAmGain(Run& run, bool roundDown, double g, double m, double target, double k) {
  constexpr const char* kName = "CPowerCalAndPreDist::SearchAmGain";
  double result = g;
  Level(run.params, kName, [&] {
    const double t = k * VoltageOfPower(target);
    double width = 0, sum = 0;
    int count = 0;
    while (count < 11) {
      width += t / 100;
      const double half = width / 2;
      if (!(half < t) || !std::isfinite(t))
        Fail("Too few measured points near the target amplitude.", kName, kMeasurementFailed);
      sum = 0;
      count = 0;
      for (const WorkPoint& point : work_) {
        if (point.measured > t - half && point.measured < t + half) {
          sum += point.reference;
          ++count;
        }
      }
    }
    const double a = sum / count;
    result = LinearToGainCode(GainCodeToLinear(g) * (a / k) / m, roundDown);
  });
  return result;
}

// --- writing into the phone ----------------------------------------------------------------------

void CPowerCalAndPreDist::WriteAmGainAmRemapAmOffset8pskToGDFS(Run& run) {
  Level(run.params, "CPowerCalAndPreDist::WriteAmGainAmRemapAmOffset8pskToGDFS", [&] {
    const int t = run.in->GdfsTableIndex;
    run.status = run.phone.SetFrequencyBandAndModulationType(band_.c_str(), "8PSK");
    const int* zoneGains = zoneAmGain_.data() + 1;
    run.status = run.phone.StoreGainScaleReferenceValuesToGDFS(zoneGains, t);
    run.status = run.phone.StoreAMGainValuesToGDFS(epskAmGain_.data(), t);
    run.status = run.phone.StoreAMRemapValuesToLocalTable(zoneGains, t);
    run.status = run.phone.WriteAMRemapValuesInLocalTableToGDFS(t);
    run.status = run.phone.StoreAMOffsetValuesToGDFS(epskAmOffset_.data(), t);
    run.status = run.phone.StoreAMGainMSToGDFS(epskMsGain_.data(), t);
    run.status = run.phone.StoreAMOffsetMSToLocalTable(epskMsOffset_.data(), t, 0, 12);
    run.status = run.phone.WriteAMOffsetMSLocalTableToGDFS(t);
  });
}

void CPowerCalAndPreDist::WriteAmGainAmRemapAmOffsetGMSKToGDFS(Run& run) {
  Level(run.params, "CPowerCalAndPreDist::WriteAmGainAmRemapAmOffsetGMSKToGDFS", [&] {
    const int t = run.in->GdfsTableIndex;
    run.status = run.phone.SetFrequencyBandAndModulationType(band_.c_str(), "GMSK");
    run.status = run.phone.StoreAMOffsetValuesToGDFS(gmskAmOffset_.data(), t);
    const int* zoneGains = zoneAmGain_.data() + 1;
    run.status = run.phone.StoreGainScaleReferenceValuesToGDFS(zoneGains, t);
    run.status = run.phone.StoreAMGainValuesToGDFS(gmskAmGain_.data(), t);
    run.status = run.phone.StoreAMRemapValuesToLocalTable(zoneGains, t);
    run.status = run.phone.WriteAMRemapValuesInLocalTableToGDFS(t);
    run.status = run.phone.StoreAMGainMSToGDFS(gmskMsGain_.data(), t);
    run.status = run.phone.StoreAMOffsetMSToLocalTable(gmskMsOffset_.data(), t, 0, 12);
    run.status = run.phone.WriteAMOffsetMSLocalTableToGDFS(t);
  });
}

void CPowerCalAndPreDist::WriteAMandPMCoefficientsInDut(Run& run, int table) {
  Level(run.params, "CPowerCalAndPreDist::WriteAMandPMCoefficientsInDut", [&] {
    run.status = run.phone.StoreAMCoefficientsToGDFS(table, amLut_.data());
    run.status = run.phone.StorePMCoefficientsToGDFS(table, pmLut_.data());
  });
}

// --- debug files ---------------------------------------------------------------------------------

void CPowerCalAndPreDist::WriteDebugFiles(Run&, int zone) {
  // Beside the other copies' files: one folder per module copy.
  const std::filesystem::path self = plat::ModuleFileOf(reinterpret_cast<const void*>(&AccumulatingExit));
  const std::filesystem::path folder = plat::MapPath("C:\\") / (self.empty() ? std::string("twogtrim") : self.stem().string());
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  auto number = [](double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return std::string(text);
  };
  char name[64];
  if (zone >= 1) {
    std::snprintf(name, sizeof name, "LUT_PZ%d.txt", zone);
    std::ofstream lut(folder / name);
    const size_t from = static_cast<size_t>(zone - 1) * kLutPoints;
    lut << "AM_LUT\t";
    for (int i = 0; i < kLutPoints; ++i) lut << number(amLut_[from + static_cast<size_t>(i)]) << ",";
    lut << "\nPM_LUT\t";
    for (int i = 0; i < kLutPoints; ++i) lut << number(pmLut_[from + static_cast<size_t>(i)]) << ",";
    lut << "\n";
    if (zone == kZones) {
      lut << "AMGainGMSK\t";
      for (int i = 0; i < 32; ++i) lut << number(gmskAmGain_[static_cast<size_t>(i)]) << ",";
      lut << "\nAMGain8PSK\t";
      for (int i = 0; i < 32; ++i) lut << number(epskAmGain_[static_cast<size_t>(i)]) << ",";
      lut << "\n";
    }
  }
  std::snprintf(name, sizeof name, "Samples%d.txt", zone);
  std::ofstream samples(folder / name);
  samples << "\n\n******************** PZ: " << zone << " ********************\n";
  for (size_t i = 0; i < amplitude_.size(); ++i) samples << number(amplitude_[i]) << " " << number(phase_[i]) << "\n";
  std::snprintf(name, sizeof name, "Measured_Data_PZ%d.txt", zone);
  std::ofstream measured(folder / name);
  measured << "n AMRef AMMeasScal AMPreDist PM_PreDist PM_PrefCorr\n";
  for (size_t i = 0; i < work_.size(); ++i) {
    const WorkPoint& p = work_[i];
    measured << i << " " << number(p.reference) << " " << number(p.measured) << " " << number(p.measured - p.reference)
             << " " << number(p.phase) << " " << number(p.phase) << "\n";
  }
}

}  // namespace twogtrim

// --- exports -------------------------------------------------------------------------------------

namespace {

// The power exports: the entry check, then the accumulating exit (reported).
template <typename Body>
int RunPowerExport(void* in, void* out, SystemParams* params, const char* name, Body&& body) {
  if (params) params->ErrorText[0] = '\0';  // no chain left from an earlier call
  try {
    moduleframe::Raise(moduleframe::EnterUTMFunction(in, out, params, name));
    body();
    return 0;
  } catch (const moduleframe::UtmFailure& failure) {
    return twogtrim::AccumulatingExit(params, failure.code, name, true);
  } catch (...) {
    return twogtrim::AccumulatingExit(params, 0, name, true);
  }
}

twogclients::CGsmMobileTester& PowerTester() {
  if (!twogtrim::State().tester) moduleframe::Fail("Gsm Mobile Tester not initialized.", "", twogtrim::kNoObject);
  return *twogtrim::State().tester;
}

}  // namespace

extern "C" int utmSetupPowerCalAndPreDist(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmSetupPowerCalAndPreDist";
  return RunPowerExport(in, out, params, kName, [&] {
    twogclients::CGsmMobileTester& tester = PowerTester();
    if (!twogtrim::State().phone) moduleframe::Fail("Invalid telephone object.", "", twogtrim::kNoObject);
    twogtrim::State().power.SetupPowerCalAndPreDist(params, *twogtrim::State().phone, tester,
                                                    *static_cast<twogtrim::SetupPowerCalAndPreDistIndata*>(in));
  });
}

extern "C" int utmPowerCalAndPreDist(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmPowerCalAndPreDist";
  return RunPowerExport(in, out, params, kName, [&] {
    if (!twogtrim::State().phone) moduleframe::Fail("No DUT initialized.", "", twogtrim::kNoObject);
    twogclients::CGsmMobileTester& tester = PowerTester();
    twogtrim::State().power.PowerCalAndPreDist(params, *twogtrim::State().phone, tester,
                                               *static_cast<twogtrim::PowerCalAndPreDistIndata*>(in),
                                               *static_cast<twogtrim::PowerCalAndPreDistOutdata*>(out));
  });
}
