// utmXOCalibration, utmXOCentering and utmXOTestRD: the phone's crystal tuned
// against the tester's frequency error while the phone sends WCDMA on a band
// I channel.
//
// Each search ends on its window, on a repeated setting, on a setting out of
// range, and also after 20 steps or on a step it cannot compute (a zero
// gradient, equal errors): those fail with 1020.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <algorithm>

#include "benchplat/clock.h"
#include "helpers.h"
#include "module_state.h"
#include "moduleframe/frame.h"
#include "threegtrim.h"

namespace threegtrim {
namespace {

using threeg::C3gppMobileTester;
using threeg::CDutInterface;
using moduleframe::Fail;
using moduleframe::Status;

// Tunes or characterises the phone's crystal by setting its DACs and reading the frequency error
// back from the tester. Each export runs its body inside RunWcdmaExport, takes phone and tester
// from Need, checks the channel, and sets up the tester before the phone starts to transmit.
// Calibration finds and stores the coarse setting with the fine DAC at 0, then finds and stores
// the fine setting on top of it. Centering corrects the fine setting in small steps and stores
// nothing. The third export measures two coarse settings for their slope and then puts the stored
// one back.
constexpr int kNoCompensation = -2147483647;
// The failure text in LineSearch spells this number out, so both have to change together.
constexpr int kSearchSteps = 20;
// Top of the fine DAC, whose settings run from 0 to 1023. It is also the divisor that turns the
// full range into a gradient per step.
constexpr int kFineMax = 1023;
// Selects the measurement. Start and wait must name the same one, or the wait would be for a
// measurement that was not started.
constexpr int kFrequencyError = 2;

// Holds references only. The objects belong to the module state, so a Clients value is meant for
// the one export call that obtained it.
struct Clients {
  CDutInterface& phone;
  C3gppMobileTester& tester;
};

// The phone is checked first, so with both missing the report names the DUT driver. The return
// line dereferences both pointers and relies on Fail not coming back.
Clients Need(const char* function) {
  threeg::ModuleState& state = threeg::State();
  if (!state.phone)
    Fail("DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.", function,
         kCodeBadInput);
  if (!state.tester)
    Fail("Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed without "
         "errors.",
         function, kCodeBadInput);
  return {*state.phone, *state.tester};
}

// Band I only: the uplink carrier is the channel times 200 kHz.
void CheckChannel(int uplink, const char* function) {
  // Both ends are accepted: 9612 is 1922.4 MHz and 9888 is 1977.6 MHz. The check also keeps the
  // divisor in Measure away from zero, so it has to run before the first measurement.
  if (uplink < 9612 || uplink > 9888)
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, function,
                                                           "The channel %d is no band I uplink channel.", uplink));
}

// The frequency error of one measurement in ppm (or ppb with `scale` 1e9).
double Measure(Clients& c, Status& status, int uplink, int delayMs, double scale) {
  // A delay of zero or less is skipped. A negative one cast to unsigned would become a wait of
  // many days.
  if (delayMs > 0) plat::Sleep(static_cast<uint32_t>(delayMs));
  status = c.tester.StartMeasurement(kFrequencyError);
  status = c.tester.WaitForMeasurementComplete(kFrequencyError);
  double hz = 0;
  int validity = 0;
  status = c.tester.GetMeasuredFrequencyError2(&hz, &validity);
  // On channel 9750 the carrier is 1950 MHz, so an error of 1950 Hz gives 1950 * 1e6 / 1.95e9 = 1
  // ppm, or 1000 with the ppb scale.
  return hz * scale / (uplink * 200000.0);
}

// Turns a computed setting into an int before it is compared with a range. A value that RoundToInt
// refuses ends the export with the caller's text and the search code.
int Rounded(double value, const char* text, const char* function) {
  int out = 0;
  if (!threeg::RoundToInt(value, &out)) Fail(text, function, kCodeSearchFailed);
  return out;
}

// The downlink channel lies 950 above the uplink, the 190 MHz duplex distance of band I: uplink
// 9612 goes with downlink 10562.
void SetUpTester(Clients& c, Status& status, int uplink, double expectedPower, int bursts) {
  status = c.tester.SetInstrumentMode(1301);
  status = c.tester.SetChannel(uplink + 950, uplink);
  status = c.tester.SetExpectedPowerLevel(expectedPower);
  status = c.tester.SetModulationMeasurementConditions(41);
  status = c.tester.SetAverageCount(bursts);
}

// The last argument differs by caller: calibration passes its OpenLoopArgument, utmXOTestRD its
// PowerPosition.
void StartTransmitter(Clients& c, Status& status, int uplink, int openLoopArgument) {
  status = c.phone.uddutSetGainTableDownload(255);
  status = c.phone.uddutSetRxTxParamFromGDFS(1, 0);
  // The phone is given the downlink number, while the rest of this code counts in uplink channels,
  // hence the conversion.
  status = c.phone.uddutSetTxContinuousMode(threeg::UplinkToDownlinkUarfcn(uplink), "WCDMA", 0, 0, 0, 0);
  status = c.phone.uddutSetPIARunOpenLoopProcess(openLoopArgument, 0);
  status = c.phone.uddutSetPIARunTPC(0, 1);
}

// The format is printf-style, so the arguments must match its conversions in number and type.
void Log(SystemParams* params, const char* format, auto... args) {
  moduleframe::MessageFormat(params->LogCallback, format, args...);
}

// A search along one DAC towards `target`: from (previous, previousError) and
// (current, currentError) the next setting by the line through both, until the
// error lies in [low, high]. Returns the setting it ended on.
struct Search {
  // Search is filled by position. The two texts share a type and so do the three doubles, so a
  // swapped pair compiles without complaint.
  const char* function;
  const char* rangeText;
  const char* repeatText;
  // Both ends are allowed settings.
  int minimum, maximum;
  // The target need not be the middle of the window: the coarse search aims at `low` itself, the
  // fine search at 0.
  double target, low, high;
};
// Both starting points must already be measured and `current` must still be set in the phone,
// because a window met at once returns without a single call. Each call of setAndMeasure adds one
// to *measurements, and *lastError belongs to the setting returned.
template <typename SetAndMeasure>
int LineSearch(const Search& s, SystemParams* params, int previous, double previousError, int current,
               double currentError, int* measurements, SetAndMeasure&& setAndMeasure, double* lastError) {
  // A NaN error fails both comparisons, so it never counts as being inside the window.
  for (int step = 0; !(s.low <= currentError && currentError <= s.high); ++step) {
    // The window is tested first, so a twentieth setting that lands inside it still succeeds.
    if (step == kSearchSteps) Fail("The search did not reach its window within 20 steps.", s.function, kCodeSearchFailed);
    // The difference of the two errors is the divisor of the next step.
    if (previousError == currentError)
      Fail("The search cannot go on: two settings gave the same error.", s.function, kCodeSearchFailed);
    // With 100 giving 6 ppm, 120 giving 2 ppm and a target of 0, this is 100 - 6 / 4 * (100 - 120)
    // = 130.
    const int next = Rounded(previous - (previousError - s.target) / (previousError - currentError) * (previous - current),
                             "The search cannot go on: the next setting is not a number.", s.function);
    // Tested before the setting goes to the phone, so no setting outside the range is ever sent
    // from here.
    if (next < s.minimum || next > s.maximum) Fail(s.rangeText, s.function, kCodeSearchFailed);
    // The line meets the target less than a step away and rounding leads back to the same setting.
    // That ends the search without failure: the setting is returned although its error lies
    // outside the window.
    if (next == current) {
      Log(params, "%s", s.repeatText);
      break;
    }
    // The older point drops out, so the next line runs through the two latest settings even when
    // both lie on the same side of the target.
    previous = current;
    previousError = currentError;
    current = next;
    currentError = setAndMeasure(current);
    ++*measurements;
  }
  *lastError = currentError;
  return current;
}

}  // namespace
}  // namespace threegtrim

using namespace threegtrim;

// The coarse result is stored in the phone before the fine search begins, so a fine search that
// fails does not undo it.
extern "C" BENCHDESK_EXPORT int utmXOCalibration(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmXOCalibration";
  return threeg::RunWcdmaExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = *static_cast<XoCalibrationIndata*>(indata);
    auto& out = *static_cast<XoCalibrationOutdata*>(outdata);
    Log(params, "Entering %s with the following input parameters;", name);
    Log(params, "MsTxChannel: %d", in.MsTxChannel);
    Log(params, "DelayTimeBeforeMeasure: %d", in.DelayTimeBeforeMeasure);
    Log(params, "ExpectedOutputPower: %4.2f", in.ExpectedOutputPower);
    Log(params, "MaxXOCoarseTuneSetting: %d", in.MaxXOCoarseTuneSetting);
    Log(params, "MinXOCoarseTuneSetting: %d", in.MinXOCoarseTuneSetting);
    Log(params, "MidXOCoarseTuneSetting: %d", (in.MaxXOCoarseTuneSetting - in.MinXOCoarseTuneSetting) / 2);
    Log(params, "NoOfBurstsForAvg: %d", in.NoOfBurstsForAvg);
    // Five bands need six bounds. The upper bound is exclusive, so bounds of 10 and 25 are logged
    // as 10 to 24 degrees.
    for (int k = 0; k < 5; ++k)
      Log(params,
          "XOCoarse Compensation will be: %d DAC steps if radio temperature is between: %d and %d degrees Celsius",
          in.CoarseCompensation[k], in.TemperatureBounds[k], in.TemperatureBounds[k + 1] - 1);
    Clients c = Need(name);
    CheckChannel(in.MsTxChannel, name);
    SetUpTester(c, status, in.MsTxChannel, in.ExpectedOutputPower, in.NoOfBurstsForAvg);
    StartTransmitter(c, status, in.MsTxChannel, in.OpenLoopArgument);

    double temperature = 0;
    status = c.phone.uddutGetTemperature(&temperature);
    // The cast cuts towards zero: 24.9 counts as 24 and -0.5 as 0.
    const int t = static_cast<int>(temperature);
    // This marker stays in the output when the temperature falls into none of the five bands.
    int compensation = kNoCompensation;
    // Runs from the highest index down, so where bands overlap the higher index wins.
    for (int k = 4; k >= 0; --k)
      if (t >= in.TemperatureBounds[k] && t < in.TemperatureBounds[k + 1]) {
        compensation = in.CoarseCompensation[k];
        break;
      }
    out.TemperatureCompensation = compensation;
    // The compensation shifts the window in ppm, since the errors compared with it are in ppm. A
    // compensation of 3 with an offset of 0.5 gives 3.5 to 5.5.
    const double low = compensation + in.CoarseTargetOffset;
    const double high = low + 2.0;
    // Measures whatever the phone is set to at that moment, so the DAC has to be set before each
    // call.
    auto measure = [&] { return Measure(c, status, in.MsTxChannel, in.DelayTimeBeforeMeasure, 1e6); };

    // The coarse search: one gradient step, then along the line.
    status = c.phone.uddutSetXoFineTune(0);
    int coarse = in.InitialCoarse;
    status = c.phone.uddutSetXoCoarseTune(coarse);
    double error = measure();
    int coarseMeasurements = 1;
    if (!(low <= error && error <= high)) {
      // Checked only once a step is needed. An infinite gradient would give a step of zero, and
      // NaN no step at all.
      if (in.CoarseGradient == 0 || !std::isfinite(in.CoarseGradient))
        Fail("The coarse gradient must not be zero.", name, kCodeSearchFailed);
      const char* gradientText =
          ":The gradient algorithm for the calibration did not succeed, new XOCoarseT dac setting were out of range";
      // Assumes that the error falls by CoarseGradient for each step up and aims at the low end of
      // the window. From 30 with 9 ppm, a low end of 3.5 and a gradient of 0.5, the step is 11 and
      // the next setting 41.
      const int next = Rounded(coarse + (error - low) / in.CoarseGradient, gradientText, name);
      if (next < in.MinXOCoarseTuneSetting || next > in.MaxXOCoarseTuneSetting) Fail(gradientText, name, kCodeSearchFailed);
      // Kept because the line search needs two measured points.
      const int previous = coarse;
      const double previousError = error;
      coarse = next;
      status = c.phone.uddutSetXoCoarseTune(coarse);
      error = measure();
      ++coarseMeasurements;
      // `low` is passed twice, as target and as lower window end, so the line aims where the
      // gradient step aimed.
      const Search search{name,
                          ":The piecewise linear interpolation algorithm for the calibration did not succeed, new "
                          "XOCoarseT dac setting were out of range",
                          "Error: The algorithm for the calibration did not succeed, new XOCoarse dac setting already "
                          "tried. ",
                          in.MinXOCoarseTuneSetting,
                          in.MaxXOCoarseTuneSetting,
                          low,
                          low,
                          high};
      coarse = LineSearch(search, params, previous, previousError, coarse, error, &coarseMeasurements,
                          [&](int setting) {
                            status = c.phone.uddutSetXoCoarseTune(setting);
                            return measure();
                          },
                          &error);
    }
    // The chosen setting is also the last one sent to the phone, so the fine stage below works on
    // top of it.
    status = c.phone.uddutStoreXoCoarseTuneToGDFS(coarse);
    out.CoarseStored = coarse;
    out.CoarseMeasurements = coarseMeasurements;
    out.ErrorAfterCoarse = error;

    // The fine DAC: its range, then the search towards 0 ppm from 512.
    status = c.phone.uddutSetXoFineTune(kFineMax);
    const double e1023 = measure();
    out.ErrorAtFine1023 = e1023;
    // The coarse errors were taken with the fine DAC at 0, so `error` is the other end of the
    // range and needs no new measurement.
    out.FineTuningRange = error - e1023;
    // Gives ppm per fine step with its sign: 4 ppm at 0 and -16.46 ppm at 1023 make a range of
    // 20.46 and a gradient of -0.02.
    const double gradient = out.FineTuningRange / -kFineMax;
    int fine = 512;
    status = c.phone.uddutSetXoFineTune(fine);
    double fineError = measure();
    // Counts the readings at 1023 and 512. The one at 0 is already in the coarse count.
    int fineMeasurements = 2;
    if (fineError > in.FineUpperLimit || fineError < in.FineLowerLimit) {
      const char* gradientText =
          ":The gradient algorithm for the calibration did not succeed, new XOFineT dac setting were out of range";
      if (gradient == 0) Fail("The fine DAC does not pull the crystal: its range is zero.", name, kCodeSearchFailed);
      // With that gradient and -6.24 ppm at 512, the next setting is 512 - 312 = 200.
      const int next = Rounded(512 - fineError / gradient, gradientText, name);
      if (next < 0 || next > kFineMax) Fail(gradientText, name, kCodeSearchFailed);
      const double previousError = fineError;
      fine = next;
      status = c.phone.uddutSetXoFineTune(fine);
      fineError = measure();
      ++fineMeasurements;
      const Search search{name,
                          ":The piecewise linear interpolation algorithm for the calibration did not succeed, new "
                          "XOFineT dac setting were out of range",
                          "Error: The algorithm for the calibration did not succeed, new XOFineT dac setting already "
                          "tried",
                          0,
                          kFineMax,
                          0.0,
                          in.FineLowerLimit,
                          in.FineUpperLimit};
      // The 512 is the setting at which previousError was measured, so it has to match the
      // starting value of `fine`.
      fine = LineSearch(search, params, 512, previousError, fine, fineError, &fineMeasurements,
                        [&](int setting) {
                          status = c.phone.uddutSetXoFineTune(setting);
                          return measure();
                        },
                        &fineError);
    }
    status = c.phone.uddutStoreXOFineTuneToGDFS(fine);
    out.FineStored = fine;
    out.FineMeasurements = fineMeasurements;
    out.FinalError = fineError;
    status = c.tester.SetModulationMeasurementConditions(40);
    status = c.phone.uddutSetPIARunTPC(0, 0);
  });
}

extern "C" BENCHDESK_EXPORT int utmXOCentering(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmXOCentering";
  return threeg::RunWcdmaExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = *static_cast<XoCenteringIndata*>(indata);
    auto& out = *static_cast<XoCenteringOutdata*>(outdata);
    // Marked before Need can fail, so the markers are in place when no measurement takes place.
    out.Measurements = -2147483647;
    out.LastError = -DBL_MAX;
    Clients c = Need(name);
    Log(params, "MsTxChannel: %d", in.MsTxChannel);
    Log(params, "DelayTimeBeforeMeasure: %d", in.DelayTimeBeforeMeasure);
    Log(params, "NumberofBurstsForAveraging: %d", in.NumberofBurstsForAveraging);
    Log(params, "PowerPosition: %d", in.PowerPosition);
    Log(params, "ExpectedPower: %d", in.ExpectedPower);
    // FineStep divides the error further down. Its sign decides which way a correction goes.
    if (in.FineStep == 0) Fail("Fine step must be larger than zero.", name, kCodeBadArgument);
    CheckChannel(in.MsTxChannel, name);
    SetUpTester(c, status, in.MsTxChannel, in.ExpectedPower, in.NumberofBurstsForAveraging);
    status = c.phone.uddutResetWCDMARadio();
    status = c.phone.uddutSetGainTableDownload(255);
    status = c.phone.uddutSetTxContinuousModePosition2(threeg::UplinkToDownlinkUarfcn(in.MsTxChannel), "WCDMA",
                                                       in.PowerPosition, 0, 0, 0);
    // The -1 is never sent: lastSet is used only after a correction has replaced it.
    int measurements = 0, corrections = 0, lastSet = -1;
    double error = 0;
    for (;;) {
      // Errors are in ppb here, so LowerLimit, UpperLimit and FineStep are in ppb as well.
      error = Measure(c, status, in.MsTxChannel, 0, 1e9);
      ++measurements;
      int fine = 0;
      // Each correction starts from the setting the phone reports, not from a value remembered
      // here.
      status = c.phone.uddutGetXoFineTune(&fine);
      // Running out of corrections is no failure. After 25 of them and 26 measurements the loop
      // ends normally, and LastError shows the caller whether the limits were met.
      if ((error >= in.LowerLimit && error <= in.UpperLimit) || corrections == 25) break;
      // At 512 with an error of 300 ppb and a FineStep of 20, the next setting is 512 + 15 = 527.
      const int next = fine + Rounded(error / in.FineStep, "The fine correction is not a number.", name);
      if (next < 0 || next > kFineMax)
        moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeSearchFailed, name,
                                                             "The centred fine setting %d lies outside 0..1023.", next));
      status = c.phone.uddutSetXoFineTune(next);
      lastSet = next;
      ++corrections;
    }
    status = c.phone.uddutResetWCDMARadio();
    // Set after the reset, so the phone is left with the corrected value whatever the reset does
    // to it. Without a correction nothing is sent.
    if (corrections > 0) status = c.phone.uddutSetXoFineTune(lastSet);
    out.Measurements = measurements;
    out.LastError = error;
  });
}

extern "C" BENCHDESK_EXPORT int utmXOTestRD(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmXOTestRD";
  return threeg::RunWcdmaExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = *static_cast<XoTestRdIndata*>(indata);
    auto& out = *static_cast<XoTestRdOutdata*>(outdata);
    // Markers for a run that ends before both errors are measured.
    out.ErrorLow = out.ErrorHigh = out.Gradient = -DBL_MAX;
    Clients c = Need(name);
    Log(params, "MsTxChannel: %d", in.MsTxChannel);
    Log(params, "DelayTimeBeforeMeasure: %d", in.DelayTimeBeforeMeasure);
    Log(params, "ExpectedOutputPower: %4.2f", in.ExpectedOutputPower);
    Log(params, "Power position: %d", in.PowerPosition);
    Log(params, "NoOfBurstsForAvg: %d", in.NoOfBurstsForAvg);
    Log(params, "GradLowXOCoarseTuneSetting: %d", in.GradLowXOCoarseTuneSetting);
    Log(params, "GradHighXOCoarseTuneSetting: %d", in.GradHighXOCoarseTuneSetting);
    CheckChannel(in.MsTxChannel, name);
    SetUpTester(c, status, in.MsTxChannel, in.ExpectedOutputPower, in.NoOfBurstsForAvg);
    StartTransmitter(c, status, in.MsTxChannel, in.PowerPosition);
    // The wait lies between setting and measuring, so Measure gets a delay of 0. Clamping at 0
    // keeps a negative delay from turning into a huge unsigned one.
    auto at = [&](int coarse) {
      status = c.phone.uddutSetXoCoarseTune(coarse);
      plat::Sleep(static_cast<uint32_t>(std::max(in.DelayTimeBeforeMeasure, 0)));
      return Measure(c, status, in.MsTxChannel, 0, 1e6);
    };
    // An error of 8 ppm at 20 and -2 ppm at 40 gives -10 / 20 = -0.5 ppm per step. The sign is
    // that of the slope, while utmXOCalibration takes a falling error as a positive
    // CoarseGradient.
    out.ErrorLow = at(in.GradLowXOCoarseTuneSetting);
    out.ErrorHigh = at(in.GradHighXOCoarseTuneSetting);
    // Equal settings give the division of doubles by zero, as measured.
    out.Gradient = (out.ErrorHigh - out.ErrorLow) /
                   static_cast<double>(in.GradHighXOCoarseTuneSetting - in.GradLowXOCoarseTuneSetting);
    int stored = 0;
    // Reads back the stored coarse setting so that the second test setting does not stay in force.
    status = c.phone.uddutGetXoCoarseTuneFromGDFS(&stored);
    status = c.phone.uddutSetXoCoarseTune(stored);
    status = c.tester.SetModulationMeasurementConditions(40);
  });
}
