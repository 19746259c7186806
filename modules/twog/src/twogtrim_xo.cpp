// twogtrim: the crystal oscillator's calibration, centring and gradient test.
#include <cfloat>
#include <cmath>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "gsm_numerics.h"
#include "trim_state.h"
#include "twogtrim.h"

namespace {

using moduleframe::Fail;
using moduleframe::Status;
using twogclients::CDutGSMEDGE;
using twogclients::CGsmMobileTester;
using namespace twogtrim;

constexpr int kMaxMeasurements = 24;
constexpr int kFineTop = 1023;

// Tester and phone set-up shared by the calibration and the gradient test:
// measurement mode, network, channel, expected power, averaging, band and
// modulation. The channel's uplink frequency (Hz).
double PrepareTransmitter(Status& status, CGsmMobileTester& tester, CDutGSMEDGE& phone, const char* function,
                          const char* band, const char* modulation, int channel, double expectedPower, int bursts) {
  if (modulation != nullptr && strcasecmp(modulation, "GMSK") == 0) status = tester.SetInstrumentMode(31);
  else if (modulation != nullptr && strcasecmp(modulation, "8PSK") == 0) status = tester.SetInstrumentMode(32);
  else Fail("Invalid modulation type.", function, kBadArgument);
  status = SetNetworkParameters(tester, band);
  status = tester.SetTrafficChannel(channel, -1);
  status = tester.SetExpectedPowerLevel(expectedPower);
  status = tester.SetModulationMeasurementConditions(bursts);
  status = phone.SetFrequencyBandAndModulationType(band, modulation);
  double hz = 0;
  if (ArfcnToUplinkHzByBand(band, channel, &hz) != 0)
    Fail("Channel is outside its frequency band.", function, kBadChannel);
  return hz;
}

// A DAC value a search proposes, checked as a real before it becomes an
// int (NaN and huge values fail like any other value out of range).
int CheckedDac(double value, int low, int high, const char* text, const char* function) {
  if (!(value >= low && value <= high)) Fail(text, function, kMeasurementFailed);
  return static_cast<int>(value);
}

// The measurements of one calibration, counted; each in ppm of the channel.
class XoMeter {
 public:
  XoMeter(Status& status, CGsmMobileTester& tester, double hz, int delay, int* counter, const char* function)
      : status_(status), tester_(tester), hz_(hz), delay_(delay), counter_(counter), function_(function) {}
  double Ppm() {
    double error = 0;
    status_ = MeasFreqError(tester_, &error, delay_);
    ++count_;
    if (counter_) *counter_ = count_;
    if (count_ > kMaxMeasurements)
      Fail("Max number of Iteration steps (measurements) exceeded", function_, kMeasurementFailed);
    return error * 1e6 / hz_;
  }
  int Count() const { return count_; }

 private:
  Status& status_;
  CGsmMobileTester& tester_;
  double hz_;
  int delay_;
  int* counter_;
  const char* function_;
  int count_ = 0;
};

struct SearchTexts {
  const char* gradientOut;
  const char* interpolationOut;
  const char* alreadyTried;
};

// Gradient step then piecewise-linear interpolation towards `target` within
// `tolerance`, over DAC values low..high; `set` writes a DAC value. The
// final (value, error) pair; `error0` is the error at `start`.
template <typename Set>
std::pair<int, double> Search(SystemParams* params, XoMeter& meter, Set set, int start, double error0, double target,
                              double tolerance, double gradient, int low, int high, const SearchTexts& texts,
                              const char* function, double* latest) {
  auto inside = [&](double e) { return e >= target - tolerance && e <= target + tolerance; };
  if (inside(error0)) return {start, error0};
  const int c1 = CheckedDac(start - RoundHalfUp((error0 - target) / gradient), low, high, texts.gradientOut, function);
  set(c1);
  double e1 = meter.Ppm();
  if (latest) *latest = e1;
  int cP = start, cN = c1;
  double eP = error0, eN = e1;
  while (!inside(eN)) {
    const double d = eP - eN;
    if (d == 0) Fail("Prevented division by zero for dFreqErrorDiff", function, kMeasurementFailed);
    const int x = CheckedDac(RoundHalfUp(cP - (eP - target) / d * (cP - cN)), low, high, texts.interpolationOut,
                             function);
    if (x == cN) {
      LogF(params, "%s", texts.alreadyTried);
      break;
    }
    set(x);
    const double e = meter.Ppm();
    if (latest) *latest = e;
    cP = cN;
    eP = eN;
    cN = x;
    eN = e;
  }
  return {cN, eN};
}

}  // namespace

extern "C" int utmXOCalibration(void* in, void* out, SystemParams* params) {
  constexpr const char* kFunction = "utmXOCalibration";
  return moduleframe::RunExport(in, out, params, kFunction, [&](Status& status) {
    auto* data = static_cast<XOCalibrationIndata*>(in);
    auto* result = static_cast<XOCalibrationOutdata*>(out);
    *result = {-DBL_MAX, -2147483647, -2147483647, -2147483647, -DBL_MAX, -DBL_MAX, -DBL_MAX, 0};
    CDutGSMEDGE& phone = RequirePhone(kFunction);
    CGsmMobileTester& tester = RequireTester(kFunction);
    const int n = data->NumberOfTemperatures;
    // The tables hold 30 boundaries: a larger count would read past them.
    if (n < 2 || n > kXoTemperatures) Fail("Number of temperatures must be 2 to 30.", kFunction, kBadArgument);
    if (!std::isfinite(data->Gradient) || data->Gradient == 0)
      Fail("Gradient must be a finite value other than zero.", kFunction, kBadArgument);
    LogF(params, "MsTxChannel: %d", data->MsTxChannel);
    LogF(params, "FrequencyBand: %s", data->FrequencyBand ? data->FrequencyBand : "");
    LogF(params, "DelayTimeBeforeMeasure: %d", data->DelayTimeBeforeMeasure);
    LogF(params, "MaxXOCoarseTuneSetting: %d", data->MaxXOCoarseTuneSetting);
    LogF(params, "MinXOCoarseTuneSetting: %d", data->MinXOCoarseTuneSetting);
    LogF(params, "XOCoarseTInit: %d", data->XOCoarseTInit);
    LogF(params, "XOFineTInit: %d", data->XOFineTInit);
    LogF(params, "Gradient: %4.2f", data->Gradient);
    LogF(params, "TarFeXOFineTMin: %4.2f", data->TarFeXOFineTMin);
    LogF(params, "TarFeXOFineTMax: %4.2f", data->TarFeXOFineTMax);
    for (int k = 0; k < n - 1; ++k)
      LogF(params, "Radio temp comp table for target freq err: %4.1f ppm, for %d and %d deg Celsius",
           data->PpmTargets[k], data->TemperatureBoundaries[k], data->TemperatureBoundaries[k + 1] - 1);
    const double hz = PrepareTransmitter(status, tester, phone, kFunction, data->FrequencyBand, data->ModulationType,
                                         data->MsTxChannel, data->ExpectedPowerLevel,
                                         data->NumberofBurstsForAveraging);
    if (!(hz > 0)) Fail("Channel frequency must be larger then zero.", kFunction, kBadArgument);
    status = phone.SetSwitchedTx0(data->MsTxChannel, data->iPowTx, data->VgaGain, data->AmOffset);
    int temperature = 0;
    status = phone.ReadRadioTemp(&temperature);
    const int* bounds = data->TemperatureBoundaries;
    if (temperature < bounds[0] || temperature >= bounds[n - 1]) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "Radio Temperature Interval out of limits. Current Temp = %d degrees Celsius", temperature);
      Fail(text, kFunction, kMeasurementFailed);
    }
    int k = 0;
    while (!(bounds[k] <= temperature && temperature < bounds[k + 1])) ++k;
    const double f = data->PpmTargets[k];
    result->PpmTarget = f;

    XoMeter meter(status, tester, hz, data->DelayTimeBeforeMeasure, &result->IterationSteps, kFunction);
    const int low = data->MinXOCoarseTuneSetting, high = data->MaxXOCoarseTuneSetting;
    // Coarse search at fine tune 0.
    const double g = f + data->TarFeXOFineTMin;
    status = phone.SetXoFineTune(0);
    const int c0 = data->XOCoarseTInit;
    status = phone.SetXoCoarseTune(c0);
    const double e0 = meter.Ppm();
    result->TarFreqErrXOFineTMin = e0;
    auto setCoarse = [&](int value) { status = phone.SetXoCoarseTune(value); };
    const SearchTexts coarseTexts{
        ":The gradient algorithm for the calibration did not succeed, new XOCoarseT dac setting were out of range",
        ":The piecewise linear interpolation algorithm for the calibration did not succeed, new XOCoarseT dac "
        "setting were out of range",
        "Error: The algorithm for the calibration did not succeed, new XOCoarse dac setting already tried"};
    auto [cc, ec] = Search(params, meter, setCoarse, c0, e0, g, 2.0, data->Gradient, low, high, coarseTexts,
                           kFunction, &result->TarFreqErrXOFineTMin);
    // A rising DAC lowers the frequency: step down until the error reaches g.
    while (ec < g) {
      --cc;
      if (cc < low || cc > high) Fail(":The ReqXOCoarseT value decreased out of limit", kFunction, kMeasurementFailed);
      status = phone.SetXoCoarseTune(cc);
      ec = meter.Ppm();
      result->TarFreqErrXOFineTMin = ec;
    }
    result->CalibrationOK = 1;
    status = phone.StoreXoCoarseTuneToGDFS(cc);
    result->CalibratedXOCoarseT = cc;

    // Fine search.
    status = phone.SetXoFineTune(kFineTop);
    const double eMax = meter.Ppm();
    result->TarFreqErrXOFineTMax = eMax;
    result->CalibrationOK = eMax <= f + data->TarFeXOFineTMax ? 1 : 0;
    const double slope = (ec - eMax) / -static_cast<double>(kFineTop);
    if (slope == 0) Fail("Prevented division by zero for dXOFineTGradient", kFunction, kMeasurementFailed);
    const double t = f + data->TarFeXOFineT;
    const int a0 = data->XOFineTInit;
    status = phone.SetXoFineTune(a0);
    const double ea = meter.Ppm();
    result->FreqErrAtCalibPoint = ea;
    auto setFine = [&](int value) { status = phone.SetXoFineTune(value); };
    const SearchTexts fineTexts{
        ":The gradient algorithm for the calibration did not succeed, new XOFineT dac setting were out of range",
        ":The piecewise linear interpolation algorithm for the calibration did not succeed, new XOFineT dac "
        "setting were out of range",
        "Error: The algorithm for the calibration did not succeed, new XOFineT dac setting already tried"};
    const int fine = Search(params, meter, setFine, a0, ea, t, data->XOFineTTolerance, slope, 0, kFineTop, fineTexts,
                            kFunction, &result->FreqErrAtCalibPoint)
                         .first;
    status = phone.StoreXOFineTuneToGDFS(fine);
    result->CalibratedXOFineT = fine;
    result->IterationSteps = meter.Count();
  });
}

extern "C" int utmXOTestRD(void* in, void* out, SystemParams* params) {
  constexpr const char* kFunction = "utmXOTestRD";
  return moduleframe::RunExport(in, out, params, kFunction, [&](Status& status) {
    auto* data = static_cast<XOTestRDIndata*>(in);
    auto* result = static_cast<XOTestRDOutdata*>(out);
    *result = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    CDutGSMEDGE& phone = RequirePhone(kFunction);
    CGsmMobileTester& tester = RequireTester(kFunction);
    const int lowSetting = data->GradLowXOCoarseTuneSetting, highSetting = data->GradHighXOCoarseTuneSetting;
    // Equal settings leave no gradient to compute.
    if (lowSetting == highSetting) Fail("The two coarse settings must differ.", kFunction, kBadArgument);
    LogF(params, "MsTxChannels: %d", data->MsTxChannels);
    LogF(params, "FrequencyBand: %s", data->FrequencyBand ? data->FrequencyBand : "");
    LogF(params, "DelayTimeBeforeMeasure: %d", data->DelayTimeBeforeMeasure);
    LogF(params, "GradLowXOCoarseTuneSetting: %d", lowSetting);
    LogF(params, "GradHighXOCoarseTuneSetting: %d", highSetting);
    const double hz = PrepareTransmitter(status, tester, phone, kFunction, data->FrequencyBand, data->ModulationType,
                                         data->MsTxChannels, data->ExpectedPowerLevel,
                                         data->NumberofBurstsForAveraging);
    status = phone.SetSwitchedTx0(data->MsTxChannels, data->iPowTx, data->VgaGain, data->AmOffset);
    XoMeter meter(status, tester, hz, data->DelayTimeBeforeMeasure, nullptr, kFunction);
    status = phone.SetXoFineTune(0);
    status = phone.SetXoCoarseTune(lowSetting);
    result->FreqOffLowXOCoarseT = meter.Ppm();
    status = phone.SetXoCoarseTune(highSetting);
    result->FreqOffHighXOCoarseT = meter.Ppm();
    result->Gradient =
        (result->FreqOffHighXOCoarseT - result->FreqOffLowXOCoarseT) / static_cast<double>(highSetting - lowSetting);
  });
}

extern "C" int utmXOCentering(void* in, void* out, SystemParams* params) {
  constexpr const char* kFunction = "utmXOCentering";
  constexpr int kMaxPasses = 25;
  return moduleframe::RunExport(in, out, params, kFunction, [&](Status& status) {
    auto* data = static_cast<XOCenteringIndata*>(in);
    auto* result = static_cast<XOCenteringOutdata*>(out);
    *result = {-2147483647, -DBL_MAX};
    CDutGSMEDGE& phone = RequirePhone(kFunction);
    CGsmMobileTester& tester = RequireTester(kFunction);
    LogF(params, "MsTxChannel: %d", data->MsTxChannel);
    LogF(params, "FrequencyBand: %s", data->FrequencyBand ? data->FrequencyBand : "");
    LogF(params, "DelayTimeBeforeMeasure: %d", data->DelayTimeBeforeMeasure);
    LogF(params, "NumberofBurstsForAveraging: %d", data->NumberofBurstsForAveraging);
    LogF(params, "PowerLevel: %d", data->PowerLevel);
    LogF(params, "ModulationType: %s ", data->ModulationType ? data->ModulationType : "");
    // A step of zero divides; a negative one walks away from the window.
    if (data->FineStep <= 0) Fail("Fine step must be larger than zero.", kFunction, kBadArgument);
    double hz = 0;
    if (ArfcnToUplinkHzByBand(data->FrequencyBand, data->MsTxChannel, &hz) != 0)
      Fail("Channel is outside its frequency band.", kFunction, kBadChannel);
    if (!(hz > 0)) Fail("Channel frequency must be larger then zero.", kFunction, kBadArgument);
    const char* modulation = data->ModulationType;
    if (modulation != nullptr && strcasecmp(modulation, "GMSK") == 0) status = tester.SetInstrumentMode(31);
    else if (modulation != nullptr && strcasecmp(modulation, "8PSK") == 0) status = tester.SetInstrumentMode(32);
    else Fail("Invalid modulation type.", kFunction, kBadArgument);
    status = SetNetworkParameters(tester, data->FrequencyBand);
    status = tester.SetTrafficChannel(data->MsTxChannel, -1);
    status = tester.SetExpectedPowerLevel(5.0);
    status = tester.SetModulationMeasurementConditions(data->NumberofBurstsForAveraging);
    status = phone.ResetRadio();
    status = phone.SetFrequencyBandAndModulationType(data->FrequencyBand, modulation);
    status = phone.SetSwitchedTx1(data->MsTxChannel, data->PowerLevel);
    int passes = 0;
    double ppb = -DBL_MAX;
    bool moved = false;
    int fine = 0;
    for (;;) {
      double error = 0;
      status = MeasFreqError(tester, &error, data->DelayTimeBeforeMeasure);
      ppb = error / hz * 1e9;
      result->Measurements = passes + 1;
      result->LastErrorPpb = ppb;
      int current = 0;
      status = phone.GetXoFineTune(&current);
      const bool outside = ppb < data->LowerLimit || ppb > data->UpperLimit;
      if (!outside || passes >= kMaxPasses) {
        ++passes;
        break;
      }
      fine = CheckedDac(RoundHalfUp(ppb / data->FineStep) + current, 0, kFineTop,
                        ":The gradient algorithm for the calibration did not succeed, new XOFineT dac setting were "
                        "out of range",
                        kFunction);
      status = phone.SetXoFineTune(fine);
      moved = true;
      ++passes;
    }
    status = phone.ResetRadio();
    if (moved) status = phone.SetXoFineTune(fine);
    result->Measurements = passes;
    result->LastErrorPpb = ppb;
  });
}
