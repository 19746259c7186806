// utmTXOutputPowerCalibration: the phone's WCDMA transmitter power control,
// calibrated against the tester and written into the phone's flash.
//
// One CTxCalibration object per call runs the steps in their fixed order. A
// step returns 0 or the failing call's code (its text is in the thread's
// store). kPhoneFailure marks a phone that cannot be calibrated: the export
// then returns 0 and the station judges the out-data, which stays -999 where
// the calibration stopped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchplat/clock.h"
#include "helpers.h"
#include "module_state.h"
#include "moduleframe/frame.h"
#include "threegtrim.h"
#include "tx_numerics.h"

namespace threegtrim {
namespace {

using threeg::C3gppMobileTester;
using threeg::CDutInterface;
using threeg::ParallelStep;
using threeg::ParallelStepRecord;

// Separates a phone that cannot be calibrated from a fault of the station or its in-data. The
// export compares the final code with this value, so another kind of failure must not use it.
constexpr int kPhoneFailure = kCodePhoneFailure;
constexpr int kTablePositions = HANDSETTHREEG_TX_TABLE_VALUES;  // 0..86
constexpr int kMaxChannels = HANDSETTHREEG_TXAO_VALUES;         // the phone's offset commands carry 13
// Selects the measurement in both StartMeasurement and WaitForMeasurementComplete; the two calls
// of a pair must get the same value. The same holds for kSlotPower.
constexpr int kBroadband = 1024;
constexpr int kSlotPower = 64;
// Limits the corrections in ReachPfsr and ReachPpmax. With the first measurement that makes at
// most 11 power readings per call. The sweeps have retry limits of their own.
constexpr int kRetries = 10;

// Evaluates the call once and leaves the innermost function on a non-zero code. Inside a lambda
// that is the lambda, so its caller needs a TRY as well. Don't use it while a parallel step is
// running, because the return would skip ParallelStep::Finish.
#define TRY(call)                    \
  do {                               \
    if (int code_ = (call)) return code_; \
  } while (0)

// Case-sensitive and exact: a null pointer, "yes" or "YES " all switch the option off.
bool Yes(const char* text) { return text != nullptr && std::strcmp(text, "YES") == 0; }

// Lets a step store its error text and return the code in one statement.
int Store(int code, const char* function, const char* text) {
  return moduleframe::StoreThreadErrorCode(text, function, code);
}

// Holds the working copies and the results one step leaves for the next. The methods depend on
// their order: posMax_ and the phone's tables come from the transmitter start, apc_ carries the
// present gain between the power searches, and am_, rm_ and merged_ pass the sweeps on to the
// table calculation.
class CTxCalibration {
 public:
  // Works on copies of the three structures. The caller's data stay untouched until ReturnStruct,
  // even though some steps change the in-data.
  CTxCalibration(const TxCalibrationIndata& in, const TxCalibrationOutdata& out, const SystemParams& params)
      : in_(std::make_unique<TxCalibrationIndata>(in)),
        out_(std::make_unique<TxCalibrationOutdata>(out)),
        params_(params) {}

  // The model's counts and indices, before the phone is touched.
  int CheckIndata() {
    const char* f = "CTxCalibration::CheckIndata";
    const TxCalibrationIndata& d = *in_;
    if (d.NumberOfChannels < 1 || d.NumberOfChannels > kMaxChannels)
      return moduleframe::StoreThreadErrorFormat(kCodeBadArgument, f, "The number of channels %d lies outside 1..%d.", d.NumberOfChannels,
                                               kMaxChannels);
    // Both indices are used unchecked in later steps, CHfsrIndex from the transmitter start on and
    // ReferenceIndex for offsets and sweeps.
    if (d.CHfsrIndex < 0 || d.CHfsrIndex >= d.NumberOfChannels || d.ReferenceIndex < 0 ||
        d.ReferenceIndex >= d.NumberOfChannels)
      return Store(kCodeBadArgument, f, "The CHfsr or reference channel index lies outside the channel list.");
    // At least two are needed because a sweep loses its first point: two settings leave one
    // measured point, one would leave none for OffsetAbsolutePowerSweep to anchor on.
    if (d.NumberOfPointerSettings < 2 || d.NumberOfPointerSettings > kTablePositions)
      return Store(kCodeBadArgument, f, "The number of PointerSettings values lies outside 2..87.");
    // Checks against the fixed table size only. The phone's own top position may be lower and is
    // compared in TransmitterStart and ConfigureAmPowerSweep, once it has been read.
    for (int k = 0; k < d.NumberOfPointerSettings; ++k)
      if (d.PointerSettings[k] < 0 || d.PointerSettings[k] >= kTablePositions)
        return Store(kCodeBadArgument, f, "A PointerSettings value lies outside the TX table.");
    // The step is a divisor in TransmitterStart and the decrement of the loop in
    // ConfigureRmPowerSweep. Zero would divide by zero there, and a negative step would run the
    // loop upwards.
    if (d.RmPositionStep <= 0) return Store(kCodeBadArgument, f, "The RM sweep's position step must be above 0.");
    // ApcMaximum is the upper bound of several std::clamp calls with lower bound 0; a negative one
    // would make them undefined.
    if (d.ApcMaximum < 0 || d.AdcMaximum <= 0)
      return Store(kCodeBadArgument, f, "The APC and ADC maximums must not be negative.");
    return 0;
  }

  void Log(const std::string& line) const { moduleframe::Message(params_.LogCallback, line); }

  // --- 9.111: up to the APC offsets ---------------------------------------

  int InitializeStruct() {
    // Neither value is changed later; PrepareSweep copies both into the record of the tester's
    // slot measurement.
    slotParameter2_ = 0.0001;
    slotParameter3_ = 0.000467;
    TxCalibrationOutdata& o = *out_;
    auto doubles = [](double* values, int n) { std::fill(values, values + n, -999.0); };
    auto ints = [](int* values, int n) { std::fill(values, values + n, -999); };
    o.Pfsrcal = o.Pfsrtest = o.PmaxOnCHfsr = o.Tpabs = o.MrCheck = o.PowerRippleVsFreq = o.DeltaPowerDeltaFreqCL =
        o.Kp = o.AmPowerOffset = o.PowerRangeAmSweep = o.PowerRangeRmSweep = -999.0;
    o.APCfsrcal = o.APCfsrtest = o.ADCfsrtest = o.ApcCHfsrFirstPass = o.MrCheckChannel = o.ADCinit = o.ADC_FSR =
        o.AmAdcOffset = o.AdcRangeAmSweep = o.PosCL = o.Sth = o.PosCLLessOffset = o.AdcTargetPosMax = o.PosPmin =
            o.RmSweepPoints = o.MergedPoints = o.MergedPointCount = o.AmApcOffset = o.SW1 = o.SW2 = -999;
    for (double* a : {o.PpmaxChannel, o.PpmaxChannelFirstPass, o.AmSweepPower, o.AmPowerStepDifferences,
                      o.RmPowerStepDifferences, o.MergedPower, o.MergedNewApc, o.MergedApcCorrection,
                      o.ApcCorrectionPerPosition})
      doubles(a, kTxEntries);
    for (auto& row : o.SwitchPointGain) doubles(row, kTxEntries);
    for (int* a : {o.ApcChannel, o.AdcChannel, o.AdcChannelFirstPass, o.FinalApcChannel, o.AdcFreqOffset,
                   o.ApcFreqOffset, o.AmSweepAdc, o.AmSweepApc, o.AmSweepDpc, o.AmAdcStepDifferences, o.MergedApc,
                   o.AdcTarget, o.CalibratedApc, o.ClosedLoop, o.MergedPositions, o.MergedPositionsForTable,
                   o.ApcPerDbChannel})
      ints(a, kTxEntries);
    // These are flags and a status code, so they start at 0 instead of -999 and change only when a
    // later step finds something to report.
    o.AdcFreqOffsetOutOfRange = o.ApcFreqOffsetOutOfRange = o.AdcTargetOutOfRange = o.IntegrityCode = 0;
    lowest_ = 0;
    limitFailure_ = 0;
    return 0;
  }

  // With a parallel step the tester is set up while this thread starts the phone. Without one the
  // tester follows the phone, and is left alone if the phone failed.
  int InitializeAndStartTransmitter() {
    const char* f = "CTxCalibration::InitializeAndStartTransmitter";
    const TxCalibrationIndata& d = *in_;
    threeg::ModuleState& state = threeg::State();
    std::shared_ptr<ParallelStepRecord> parallel;
    if (state.parallel && state.tester && state.phone) {
      Log("Parallel thread No 1.0 is used.");
      parallel = TesterSetupRecord(0, d.Channels[d.CHfsrIndex], d.PfsrTarget);
      ParallelStep::Start(parallel, state.tester.get(), state.phone.get());
    }
    if (!state.phone) {
      if (parallel) ParallelStep::Finish(parallel, f);
      return Store(kCodeBadInput, f,
                   "DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.");
    }
    if (!state.tester) {
      if (parallel) ParallelStep::Finish(parallel, f);
      return Store(kCodeBadInput, f,
                   "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed "
                   "without errors.");
    }
    // Its code is kept and not returned at once, because the running parallel step uses the tester
    // and phone objects and must be finished first. When both fail, the phone's code is returned.
    const int joined = TransmitterStart(f);
    const int finished = parallel ? ParallelStep::Finish(parallel, f) : 0;
    if (joined) return joined;
    if (finished) return finished;
    if (!parallel) TRY(TesterSetup(d.Channels[d.CHfsrIndex], d.PfsrTarget));
    return 0;
  }

  // Called with true it starts at the APC of the top table position and yields the ADCinit for the
  // full-scale calculation. Called with false it goes on from the current apc_, under the new full
  // scale, and yields the test values that ReachPpmax and CalculateMrCheck need.
  int ReachPfsr(bool cal) {
    const char* f = "CTxCalibration::ReachPfsr";
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    if (cal) apc_ = table_.apc[static_cast<size_t>(posMax_)];
    double power = 0;
    TRY(MeasureBroadband(&power, f, false));
    int corrections = 0;
    double slope = 0;
    // The limits are inclusive. Writing the test as a negated range makes a NaN reading count as
    // missed, so it leads to a correction and not to a silent pass.
    while (corrections < kRetries && !(d.PfsrLow <= power && power <= d.PfsrHigh)) {
      moduleframe::MessageFormat(params_.LogCallback, "Power target missed in ReachPfsr(). Target: %1.2f<Pfsr<%1.2f dBm, Measured: %1.2f dBm. Trying "
                 "again.",
                 d.PfsrLow, d.PfsrHigh, power);
      // The slope is looked up at the top position's table APC, not at the current one, so it
      // stays the same through the loop.
      TRY(Slope(table_.apc[static_cast<size_t>(posMax_)], &slope, f));
      // Converts the power error to APC steps. With a slope of 20 steps per dB, a target of 24.0
      // and a reading of 23.5, the APC rises by 10.
      TRY(NextApc(slope * (d.PfsrTarget - power), f));
      TRY(SetGain(apc_, posMax_));
      TRY(MeasureBroadband(&power, f, true));
      ++corrections;
    }
    int adc = 0;
    // Read after the search has ended, so the ADC value belongs to the final APC and power.
    TRY(phone().uddutGetPowerSense(d.PowerSenseArgument, &adc));
    if (cal) {
      o.Pfsrcal = power;
      o.APCfsrcal = apc_;
      o.ADCinit = adc;
      if (corrections == kRetries) {
        moduleframe::MessageFormat(params_.LogCallback, "Pfsrcal Power out of limit. \nPfsrcal: %0.2f dBm \nAPCfsrcal: %d DEC \nADC: %d DEC", power, apc_,
                   adc);
        // A missed limit does not end the calibration: the values are kept, the flag is set and
        // the step still returns 0.
        limitFailure_ = -1;
      }
      if (adc < d.AdcInitLow || adc > d.AdcInitHigh) {
        moduleframe::MessageFormat(params_.LogCallback, "ADCinit out of limit. \nPfsrcal: %0.2f dBm \nAPCfsrcal: %d DEC \nADC: %d DEC", power, apc_, adc);
        limitFailure_ = -1;
      }
    } else {
      o.Pfsrtest = power;
      o.APCfsrtest = apc_;
      // Preliminary entries for the reference channel; ReachPpmax replaces both with the values at
      // its own target.
      o.PpmaxChannel[d.CHfsrIndex] = power;
      o.ApcChannel[d.CHfsrIndex] = apc_;
      o.ADCfsrtest = adc;
      if (corrections == kRetries) {
        // The test value shows what was reached: ADCfsrtest, not ADCinit.
        moduleframe::MessageFormat(params_.LogCallback, "Pfsrtest Power out of limit. \nPfsrtest: %0.2f dBm \nAPCfsrtest: %d DEC \nADC: %d DEC", power,
                   apc_, adc);
        limitFailure_ = -1;
      }
    }
    return 0;
  }

  // Derives the full scale from the temperature and ADCinit and sets it in the phone.
  // ReachPfsr(true) must have run before, and ReachPfsr(false) afterwards reads the ADC under the
  // new scale.
  int CalculateADC_FSR() {
    const TxCalibrationIndata& d = *in_;
    double temperature = 0;
    TRY(phone().uddutGetTemperature(&temperature));
    // Kept for GetAPCandADCTempOffset. ADC_FSRChanged reads the temperature again but leaves this
    // value as it is.
    out_->Tpabs = temperature;
    if (temperature < d.TemperatureLow || temperature > d.TemperatureHigh) {
      moduleframe::MessageFormat(params_.LogCallback, "Temperature out of limit. Measured temperature %f", temperature);
      limitFailure_ = -1;
    }
    int fsr = 0;
    if (AdcFsr(Formula(), temperature, out_->ADCinit, &fsr) != Calc::kOk)
      return Store(kPhoneFailure, "CTxCalibration::CalculateADC_FSR",
                   "The ADC full scale range can not be calculated from these values.");
    out_->ADC_FSR = fsr;
    return ApplyFsr(fsr);
  }

  // Predicts the first APC from the test point instead of searching from scratch. With a slope of
  // 20, Pfsrtest at 24.0 and a target of 23.0, it starts 20 steps below APCfsrtest, then corrects
  // as ReachPfsr does.
  int ReachPpmax() {
    const char* f = "CTxCalibration::ReachPpmax";
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    const int r = d.CHfsrIndex;
    // Sets the starting point explicitly, because the prediction below is relative to the APC at
    // which Pfsrtest was measured.
    apc_ = o.APCfsrtest;
    double slope = 0;
    TRY(Slope(table_.apc[static_cast<size_t>(posMax_)], &slope, f));
    TRY(NextApc(slope * (d.PpmaxTarget - o.Pfsrtest), f));
    TRY(SetGain(apc_, posMax_));
    TRY(MeasureBroadband(&o.PpmaxChannel[r], f, false));
    int corrections = 0;
    while (corrections < kRetries && !(d.PpmaxLow <= o.PpmaxChannel[r] && o.PpmaxChannel[r] <= d.PpmaxHigh)) {
      moduleframe::MessageFormat(params_.LogCallback, "Power target missed in ReachPpmax(). Target: %1.2f<Pmax<%1.2f dBm, Measured: %1.2f dBm. Trying "
                 "again.",
                 d.PpmaxLow, d.PpmaxHigh, o.PpmaxChannel[r]);
      TRY(Slope(table_.apc[static_cast<size_t>(posMax_)], &slope, f));
      TRY(NextApc(slope * (d.PpmaxTarget - o.PpmaxChannel[r]), f));
      TRY(SetGain(apc_, posMax_));
      TRY(MeasureBroadband(&o.PpmaxChannel[r], f, false));
      ++corrections;
    }
    o.ApcChannel[r] = apc_;
    TRY(phone().uddutGetPowerSense(d.PowerSenseArgument, &o.AdcChannel[r]));
    // PpmaxChannel is overwritten by the later passes over the channels. This copy keeps the
    // value, which PerformModulatedPowerSweep hands to the tester as expected level.
    o.PmaxOnCHfsr = o.PpmaxChannel[r];
    if (corrections == kRetries) {
      moduleframe::MessageFormat(params_.LogCallback, "Pmax Power out of limits \nPpmax: %0.2f dBm \nAPCpmax: %d DEC \nADCpmax: %d DEC", o.PmaxOnCHfsr,
                 apc_, o.AdcChannel[r]);
      limitFailure_ = -1;
    }
    return 0;
  }

  // Keeps the gain found by ReachPpmax and changes just the channel, so differences in power and
  // ADC show the frequency response.
  int PpmaxAllChannels() {
    const char* f = "CTxCalibration::PpmaxAllChannels";
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    const int apcFsr = o.ApcChannel[d.CHfsrIndex];
    for (int i = 0; i < d.NumberOfChannels; ++i) {
      TRY(phone().uddutSetChannel(threeg::UplinkToDownlinkUarfcn(d.Channels[i])));
      if (i == 0 && Parallel()) Log("Parallel thread No 2.0 will be used for all channels.");
      TRY(MeasureChannel(i, 1, f));
      o.ApcChannel[i] = apcFsr;
      // PpmaxAllChannelsAPC measures into the same arrays again. CalculateAPCdBChFactor needs both
      // passes, so the first one is saved here.
      o.PpmaxChannelFirstPass[i] = o.PpmaxChannel[i];
      o.AdcChannelFirstPass[i] = o.AdcChannel[i];
    }
    // The spread over the channels: a highest reading of 23.4 and a lowest of 22.9 give 0.5.
    o.PowerRippleVsFreq =
        threeg::MaxOfDoubles(o.PpmaxChannel, d.NumberOfChannels) - threeg::MinOfDoubles(o.PpmaxChannel, d.NumberOfChannels);
    o.ApcCHfsrFirstPass = apcFsr;
    return 0;
  }

  // True when the ripple is above the limit.
  int CalculateMrCheck(bool* above) {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    MrCheckResult r;
    std::string message;
    if (threegtrim::CalculateMrCheck(o.PpmaxChannel, o.AdcChannel, d.Channels, d.NumberOfChannels, d.CHfsrIndex,
                                     o.Pfsrtest, o.ADCfsrtest, &r, &message) != Calc::kOk)
      return Store(kPhoneFailure, "CTxCalibration::CalculateMrCheck", message.c_str());
    o.Kp = r.kp;
    o.MrCheck = r.mrCheck;
    o.MrCheckChannel = r.channel;
    o.DeltaPowerDeltaFreqCL = r.spread;
    *above = r.mrCheck > d.MrCheckLimit;
    if (*above) {
      moduleframe::MessageFormat(params_.LogCallback, "Mrcheck is above limit, checking if new ADCfsr is needed. Mrcheck: %1.2f, Limit: %1.2f", r.mrCheck,
                 d.MrCheckLimit);
      // Formula() reads this limit, so the full scale calculated next by ADC_FSRChanged takes the
      // measured ripple into account. ReturnStruct hands the raised limit back to the station.
      in_->MrCheckLimit = r.mrCheck;
    }
    return 0;
  }

  // Repeats the full-scale calculation with the raised ripple limit and a fresh temperature, but
  // the same ADCinit. When the integer result is unchanged the phone is not written and the export
  // skips the repeated measurements.
  int ADC_FSRChanged(bool* changed) {
    double temperature = 0;
    TRY(phone().uddutGetTemperature(&temperature));
    int fsr = 0;
    if (AdcFsr(Formula(), temperature, out_->ADCinit, &fsr) != Calc::kOk)
      return Store(kPhoneFailure, "CTxCalibration::ADC_FSRChanged",
                   "The ADC full scale range can not be calculated from these values.");
    *changed = fsr != out_->ADC_FSR;
    if (!*changed) {
      Log("No new ADCfsr is needed.");
      return 0;
    }
    Log("New ADCfsr is calculated and applied.");
    out_->ADC_FSR = fsr;
    return ApplyFsr(fsr);
  }

  // Returns to the test point after the channel pass. That pass left the phone and tester on the
  // last channel and apc_ at the Ppmax value, while ReachPfsr(false) measures first with whatever
  // is set.
  int StartTransmitterfsrtest() {
    const TxCalibrationIndata& d = *in_;
    apc_ = out_->APCfsrtest;
    TRY(StartTransmitter(Channel(d.CHfsrIndex), "", apc_, posMax_));
    Settle();
    return TesterSetup(d.Channels[d.CHfsrIndex], d.PfsrTarget);
  }

  // Leaves apcPerDb_ for the switch point and per-channel factor calculations. ApcChannel is
  // passed along, and the next step starts the transmitter with its entries.
  int CalculateCompensationAPC() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    std::string message;
    if (CompensationApc(o.PpmaxChannel, o.ApcChannel, d.NumberOfChannels, d.CHfsrIndex, o.Pfsrtest, o.APCfsrtest,
                        d.PpmaxTarget, d.ApcMaximum, &apcPerDb_, &message) != Calc::kOk)
      return Store(kPhoneFailure, "CTxCalibration::CalculateCompensationAPC",
                   message.empty() ? "The APC per dB factor can not be calculated from these values." : message.c_str());
    return 0;
  }

  // The second channel pass, with an APC per channel in place of the common one. The first-pass
  // arrays must stay unchanged, since later calculations compare the two.
  int PpmaxAllChannelsAPC() {
    const char* f = "CTxCalibration::PpmaxAllChannelsAPC";
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    for (int i = 0; i < d.NumberOfChannels; ++i) {
      // Set again for each channel because SwitchPointPowers leaves the tester at the level of its
      // last switch point.
      TRY(tester().SetExpectedPowerLevel(d.PfsrTarget));
      // A full start and not just a channel change: SwitchPointPowers may have left the
      // transmitter at another table position.
      TRY(StartTransmitter(Channel(i), "", o.ApcChannel[i], posMax_));
      if (i == 0 && Parallel()) Log("Parallel thread No 3.0 will be used for all channels.");
      TRY(MeasureChannel(i, 2, f));
      if (Yes(d.UsePaSwitchPoints)) TRY(SwitchPointPowers(i, f));
    }
    // Waits until the loop is done, because the deltas relate to the reference channel, which can
    // stand anywhere in the list.
    if (Yes(d.UsePaSwitchPoints)) SwitchPointDeltas();
    return 0;
  }

  // Compares the two channel passes, in which the APC of a channel may differ. The minimum
  // differences of the in-data and the common apcPerDb_ go along with the readings.
  int CalculateAPCdBChFactor() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    if (ApcPerDbFactors(o.PpmaxChannelFirstPass, o.PpmaxChannel, o.ApcChannel, d.NumberOfChannels, o.ApcCHfsrFirstPass,
                        d.MinPowerDifference, d.MinApcDifference, apcPerDb_, o.ApcPerDbChannel) != Calc::kOk)
      return Store(kPhoneFailure, "CTxCalibration::CalculateAPCdBChFactor",
                   "The APC per dB factors can not be calculated from these values.");
    return 0;
  }

  int CalculateAdcOffset() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    if (AdcOffsets(o.PpmaxChannel, o.AdcChannel, d.NumberOfChannels, d.ReferenceIndex, o.Kp, o.AdcFreqOffset) !=
        Calc::kOk)
      return moduleframe::StoreThreadErrorFormat(kPhoneFailure, "CTxCalibration::CalculateAdcOffset", "Div 0 exception, Kp = %f", o.Kp);
    return 0;
  }

  int CalculateAPCOffset() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    // The test power must lie above Ppmax on the same channel; equal values are refused too. The
    // check precedes the calculation, so FinalApcChannel and ApcFreqOffset keep -999 when it
    // fails.
    if (o.PpmaxChannel[d.CHfsrIndex] >= o.Pfsrtest)
      return moduleframe::StoreThreadErrorFormat(kPhoneFailure, "CTxCalibration::CalculateAPCOffset", "Pfsrtest is less or equal to Ppmax not possible to calculate APC frequency compensation "
                          "values\nPfsrtest: %0.2f dBm\nPpmax: %0.2f dBm",
                          o.Pfsrtest, o.PpmaxChannel[d.CHfsrIndex]);
    bool outOfRange = false;
    if (ApcOffsets(o.PpmaxChannel, o.ApcChannel, o.ApcPerDbChannel, d.NumberOfChannels, d.ReferenceIndex,
                   d.PpmaxTarget, d.ApcMaximum, o.FinalApcChannel, o.ApcFreqOffset, &outOfRange) != Calc::kOk)
      return Store(kPhoneFailure, "CTxCalibration::CalculateAPCOffset",
                   "The APC offsets can not be calculated from these values.");
    // Only ever raised to 1 here, and an out-of-range offset is reported without stopping the run.
    if (outOfRange) o.ApcFreqOffsetOutOfRange = 1;
    return 0;
  }

  // --- 9.112: sweeps, tables, storage -------------------------------------

  int ConfigureAmPowerSweep() {
    const TxCalibrationIndata& d = *in_;
    am_ = {};
    for (int k = 0; k < d.NumberOfPointerSettings; ++k) {
      const int position = posMax_ - d.PointerSettings[k];
      if (position < 0)
        return Store(kCodeBadArgument, "CTxCalibration::ConfigureAmPowerSweep",
                     "A PointerSettings value lies above the phone's top table position.");
      am_.positions.push_back(position);
      if (k == 0) {
        // The sweep starts from the APC measured for the reference channel, not from the table.
        am_.apc.push_back(out_->ApcChannel[d.ReferenceIndex]);
        amDpc_.assign(1, Column(table_.dpc, position));
      } else {
        const int previous = am_.positions[static_cast<size_t>(k - 1)];
        // Follows the shape of the phone's table from the measured start. If the table holds 500
        // and then 480, a start of 510 is followed by 490.
        am_.apc.push_back(am_.apc.back() + Column(table_.apc, position) - Column(table_.apc, previous));
        amDpc_.push_back(amDpc_.back() + Column(table_.dpc, position) - Column(table_.dpc, previous));
      }
    }
    return 0;
  }

  // Runs the AM sweep and brings the lists into step with its readings. ConfigureAmPowerSweep must
  // have filled am_ and amDpc_, and OffsetAbsolutePowerSweep then corrects the raw values stored
  // here.
  int PerformModulatedPowerSweep() {
    const char* f = "CTxCalibration::PerformModulatedPowerSweep";
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    const int count = static_cast<int>(am_.positions.size());
    TRY(PrepareSweep(am_, amDpc_, d.AmTrigger, o.PmaxOnCHfsr, false, "Parallel thread No 4.0 is used.", f));
    std::vector<double> power;
    std::vector<int> adc;
    const int result = ModulatedSweeps(count, &power, &adc, f);
    if (result) {
      // A sweep that failed between starting and stopping the pattern would leave it running in
      // the phone.
      StopPattern();
      return result;
    }
    // The first slot and the first sweep point go.
    am_.positions.erase(am_.positions.begin());
    am_.apc.erase(am_.apc.begin());
    amDpc_.erase(amDpc_.begin());
    // Sweep has already left out slot 0 of both reading lists. After the erasures above, index k
    // means the same slot in positions, APC, DPC, power and ADC.
    am_.powers = power;
    amAdc_ = adc;
    // Matches the number of points that remain. The changed count goes back to the station through
    // ReturnStruct.
    in_->NumberOfPointerSettings -= 1;
    for (size_t k = 0; k < am_.positions.size(); ++k) {
      o.AmSweepPower[k] = am_.powers[k];
      o.AmSweepAdc[k] = amAdc_[k];
      o.AmSweepApc[k] = am_.apc[k];
      o.AmSweepDpc[k] = amDpc_[k];
    }
    return phone().uddutSetPIAConfParameters(85, d.PowerSenseArgument, 0);
  }

  // Shifts the sweep so that its first point agrees with the reference channel's own measurement,
  // leaving the steps between powers and ADC values unchanged. It overwrites the raw out-data of
  // the sweep.
  int OffsetAbsolutePowerSweep() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    if (am_.powers.empty()) return Store(kPhoneFailure, "CTxCalibration::OffsetAbsolutePowerSweep", "No AM sweep points.");
    // A first point of 22.6 against a reference of 23.0 gives -0.4, and subtracting it lifts the
    // whole sweep by 0.4.
    const double powerOffset = am_.powers[0] - o.PpmaxChannel[d.ReferenceIndex];
    for (double& p : am_.powers) p -= powerOffset;
    const int adcOffset = amAdc_[0] - o.AdcChannel[d.ReferenceIndex];
    for (int& a : amAdc_) a -= adcOffset;
    double slope = 0;
    TRY(Slope(am_.apc[0], &slope, "CTxCalibration::OffsetAbsolutePowerSweep"));
    int apcOffset = 0;
    // Carries the ADC shift over to the APC. A slope of 20, an ADC offset of 5 and a Kp of 0.1
    // give 10 steps to take off each point. The clamp below can shorten steps at the ends of the
    // range.
    if (!threeg::RoundToInt(slope * adcOffset * o.Kp, &apcOffset))
      return Store(kPhoneFailure, "CTxCalibration::OffsetAbsolutePowerSweep",
                   "The APC offset of the AM sweep can not be calculated from these values.");
    for (int& a : am_.apc) a = std::clamp(a - apcOffset, 0, d.ApcMaximum);
    o.AmPowerOffset = powerOffset;
    o.AmAdcOffset = adcOffset;
    o.AmApcOffset = apcOffset;
    for (size_t k = 0; k < am_.positions.size(); ++k) {
      o.AmSweepPower[k] = am_.powers[k];
      o.AmSweepAdc[k] = amAdc_[k];
      o.AmSweepApc[k] = am_.apc[k];
    }
    return 0;
  }

  // Continues downwards from the last AM point, so it needs the AM lists after their offset
  // correction. With start 40, step 10 and lowest_ 0 it yields 40, 40, 30, 20, 10; the lowest
  // position itself is not included.
  int ConfigureRmPowerSweep() {
    const TxCalibrationIndata& d = *in_;
    rm_ = {};
    rmDpc_.clear();
    const int start = am_.positions.back();
    // The start is listed twice because the first slot of a sweep is discarded. The second entry
    // preserves a reading at the position where the AM sweep ended.
    rm_.positions = {start, start};
    rm_.apc = {am_.apc.back(), am_.apc.back()};
    rmDpc_ = {amDpc_.back(), amDpc_.back()};
    for (int position = start - d.RmPositionStep; position > lowest_; position -= d.RmPositionStep) {
      const int above = position + d.RmPositionStep;
      rm_.positions.push_back(position);
      // Floored at 0, and the floored value is the base of the next step, so the following entries
      // build on 0 and not on a negative sum.
      rm_.apc.push_back(std::max(rm_.apc.back() + Column(table_.apc, position) - Column(table_.apc, above), 0));
      rmDpc_.push_back(std::max(rmDpc_.back() + Column(table_.dpc, position) - Column(table_.dpc, above), 0));
    }
    return 0;
  }

  // The counterpart of the AM sweep, without ADC readings and with its own trigger and expected
  // power. The first entries are dropped here so that the lists match the powers, which come
  // without slot 0.
  int PerformUnModulatedPowerSweep() {
    const char* f = "CTxCalibration::PerformUnModulatedPowerSweep";
    const TxCalibrationIndata& d = *in_;
    const int count = static_cast<int>(rm_.positions.size());
    TRY(PrepareSweep(rm_, rmDpc_, d.RmTrigger, d.RmExpectedPower, true, "Parallel thread No 4.1 is used.", f));
    std::vector<double> power;
    const int result = UnmodulatedSweeps(count, &power, f);
    if (result) {
      StopPattern();
      return result;
    }
    rm_.positions.erase(rm_.positions.begin());
    rm_.apc.erase(rm_.apc.begin());
    rmDpc_.erase(rmDpc_.begin());
    rm_.powers = power;
    return phone().uddutSetPIAConfParameters(85, d.PowerSenseArgument, 0);
  }

  // Uses the temperature saved by CalculateADC_FSR. The ADC offset goes into CalculateADCTarget
  // and the APC offset into MergeAmAndRmSweep, so it must run before both.
  int GetAPCandADCTempOffset() {
    return phone().uddutGetTxADCandAPCTempOffsets(out_->Tpabs, &adcTemperatureOffset_, &apcTemperatureOffset_);
  }

  // Relies on the AM powers and ADC values after the offset correction; the raw sweep would not
  // agree with the reference channel.
  int CalculateADCTarget() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    bool limited = false;
    std::string message;
    if (AdcTargets(nominal_, am_.powers.data(), amAdc_.data(), static_cast<int>(am_.powers.size()),
                   adcTemperatureOffset_, d.AdcMaximum, o.AdcTarget, &limited, &message) != Calc::kOk)
      return Store(kPhoneFailure, "CTxCalibration::CalculateADCTarget",
                   message.empty() ? "The ADC targets can not be calculated from these values." : message.c_str());
    if (limited) o.AdcTargetOutOfRange = 1;
    return 0;
  }

  // The merged list stays in merged_ for Offlinecalculation. The copy to the out-data stops at
  // kTxEntries, while the member keeps its full length.
  int MergeAmAndRmSweep() {
    TxCalibrationOutdata& o = *out_;
    merged_ = MergeSweeps(am_, rm_, apcTemperatureOffset_);
    const size_t n = std::min(merged_.positions.size(), static_cast<size_t>(kTxEntries));
    for (size_t k = 0; k < n; ++k) {
      o.MergedPower[k] = merged_.powers[k];
      o.MergedApc[k] = merged_.apc[k];
      o.MergedPositions[k] = merged_.positions[k];
    }
    // Counts the points of both sweeps, not the length of the merged list.
    o.MergedPoints = o.MergedPointCount = static_cast<int>(am_.positions.size() + rm_.positions.size());
    return 0;
  }

  int CalculateStaticPIAParameters() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    // Needs the finished ADC targets. pia8_ is the value read from the phone before
    // TransmitterStart set that parameter to 0, and amAdc_.back() is the ADC value of the last AM
    // point.
    const StaticPia pia =
        CalculateStaticPia(o.AdcTarget, posMax_, pia8_, d.PiaAdcMargin, amAdc_.back(), d.PiaPositionOffset);
    if (!pia.found) {
      Log("Couldn't find any sth value");
      limitFailure_ = -1;
    }
    // Stored even when no sth value was found, so the out-data show what the search returned; the
    // limit flag records the miss.
    o.PosCL = pia.posCL;
    o.Sth = pia.sth;
    o.PosCLLessOffset = pia.posCLLessOffset;
    o.AdcTargetPosMax = pia.adcTargetPosMax;
    for (int j = 0; j <= posMax_; ++j) o.ClosedLoop[j] = pia.closedLoop[static_cast<size_t>(j)];
    return 0;
  }

  // Turns the merged sweep into one calibrated APC per table position. SaveCalibrationTables later
  // writes that column to the phone.
  int Offlinecalculation() {
    TxCalibrationOutdata& o = *out_;
    OfflineResult result;
    std::vector<std::string> log;
    std::string message;
    const Calc calc = OfflineCalculation(merged_, table_, slopes_, nominal_, posMax_, lowest_, in_->ApcMaximum,
                                         &result, &log, &message);
    // Written before the result is judged, so the lines are in the log for a failed calculation
    // too.
    for (const std::string& line : log) Log(line);
    if (calc != Calc::kOk)
      return Store(kPhoneFailure, "CTxCalibration::Offlinecalculation",
                   message.empty() ? "The APC table can not be calculated from these values." : message.c_str());
    for (size_t k = 0; k < result.positions.size() && k < static_cast<size_t>(kTxEntries); ++k) {
      o.MergedNewApc[k] = result.newApc[k];
      o.MergedApcCorrection[k] = result.correction[k];
      o.MergedPositionsForTable[k] = result.positions[k];
    }
    // The per-position arrays are indexed by table position, unlike the merged ones above, which
    // are indexed by sweep point. Entries above posMax_ keep -999.
    for (int l = lowest_; l <= posMax_; ++l) {
      o.ApcCorrectionPerPosition[l] = result.interpolated[static_cast<size_t>(l)];
      o.CalibratedApc[l] = result.calibratedApc[static_cast<size_t>(l)];
    }
    return 0;
  }

  // Writes the results to the phone in a fixed order: PIA parameters, tables, upload and GDFS,
  // then offsets and factors. An error returns at once, and nothing here takes back what was
  // written before it.
  int SaveCalibrationTables() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    const int n = d.NumberOfChannels;
    // Searches upwards for the first position whose APC is above 0. With pia8_ 5 and an APC of 0,
    // 0 and 12 at positions 5, 6 and 7, posPmin becomes 7.
    int posPmin = pia8_;
    while (posPmin <= posMax_ && o.CalibratedApc[posPmin] <= 0) ++posPmin;
    o.PosPmin = posPmin;
    const int pia = phone().uddutSetTxStaticPIAParameters(o.PosCLLessOffset, o.Sth, o.AdcTargetPosMax, o.PosCL, posPmin);
    // An error ends the step only if all limits were met. After a missed limit the phone may
    // refuse these parameters, and the remaining tables are written all the same.
    if (pia != 0 && limitFailure_ == 0) return pia;
    // Parameters 11 and 8 were set to 0 for the measurements in TransmitterStart; both now receive
    // the position found above.
    TRY(phone().uddutSetPIAParameters(11, posPmin));
    TRY(phone().uddutSetPIAParameters(8, posPmin));
    TRY(WriteTable(1, o.CalibratedApc));
    TRY(WriteTable(0, o.AdcTarget));
    TRY(WriteTable(4, o.ClosedLoop));
    TRY(phone().uddutSetGainTableUpload(0));
    TRY(phone().uddutSetRxTxParamToGDFS1(1));
    const int adc = phone().uddutSetTxADCFreqOffset(o.AdcFreqOffset, n);
    // The answer 1 means an offset out of range: it becomes a flag for the station and the run
    // goes on. Other non-zero codes end the step. The APC offsets below are treated alike.
    if (adc == 1) o.AdcFreqOffsetOutOfRange = 1;
    else if (adc != 0) return adc;
    const int apc = phone().uddutSetTxAPCFreqOffset(o.ApcFreqOffset, n);
    if (apc == 1) o.ApcFreqOffsetOutOfRange = 1;
    else if (apc != 0) return apc;
    if (Yes(d.UsePaSwitchPoints)) {
      // Rows 0 and 1 of SwitchPointGain hold the deltas from SwitchPointDeltas; the rows above
      // them hold the powers they came from.
      if (Yes(d.CalibrateSwitchPoint1)) TRY(phone().uddutStoreTxDeltaGainSwPoint(o.SwitchPointGain[0], n, 1));
      if (Yes(d.CalibrateSwitchPoint2)) TRY(phone().uddutStoreTxDeltaGainSwPoint(o.SwitchPointGain[1], n, 2));
    }
    TRY(phone().uddutSetTxCalibratedPower(d.PpmaxTarget));
    return phone().uddutStoreTxAPCdBChFactor(o.ApcPerDbChannel, n);
  }

  // Copies the in-data back as well, so the caller sees the raised MrCheckLimit and the reduced
  // NumberOfPointerSettings if those steps were reached.
  void ReturnStruct(TxCalibrationIndata* in, TxCalibrationOutdata* out) const {
    *in = *in_;
    *out = *out_;
  }

 private:
  // Unchecked access to the module state. InitializeAndStartTransmitter tests both pointers first,
  // so a step that uses phone() or tester() must come after it.
  static CDutInterface& phone() { return *threeg::State().phone; }
  static C3gppMobileTester& tester() { return *threeg::State().tester; }
  static bool Parallel() { return threeg::State().parallel; }

  // A position outside the column reads as 0 instead of overrunning the vector.
  static int Column(const std::vector<int>& column, int position) {
    return position >= 0 && static_cast<size_t>(position) < column.size() ? column[static_cast<size_t>(position)] : 0;
  }

  int Channel(int index) const { return threeg::UplinkToDownlinkUarfcn(in_->Channels[index]); }

  // Built anew for each calculation, because CalculateMrCheck changes MrCheckLimit in between. The
  // values are matched to the members of FsrFormula by order alone.
  FsrFormula Formula() const {
    const TxCalibrationIndata& d = *in_;
    return {d.MrCheckLimit, d.FsrTemperatureCoefficient, d.UpperReferenceTemperature, d.LowerReferenceTemperature,
            d.FsrDivisor,   d.FsrFactor,                 d.AdcMaximum,                d.InitialAdcFsr};
  }

  void Settle() const {
    if (in_->SettlingDelay > 0) plat::Sleep(static_cast<uint32_t>(in_->SettlingDelay));
  }

  // The phone's answer 1 means the value is out of range. It is turned into a limit failure and
  // the calibration continues; other codes are passed on.
  int ApplyFsr(int fsr) {
    const int result = phone().uddutSetSystemControlSwitch(7, fsr);
    if (result == 1) {
      Log("Calculated ADC full scale range, out of range");
      limitFailure_ = -1;
      return 0;
    }
    return result;
  }

  // Interpolates in the slope table read at the transmitter start. The log lines are passed on
  // before the result is tested, and fewer than 2 breakpoints count as a phone failure.
  int Slope(int apc, double* slope, const char* function) {
    std::vector<std::string> log;
    const Calc calc = InterpolatedApcSlope(slopes_, apc, slope, &log);
    for (const std::string& line : log) Log(line);
    if (calc != Calc::kOk)
      return Store(kPhoneFailure, function, "The phone's APC slope table holds fewer than 2 breakpoints.");
    return 0;
  }

  // The current APC moved by `steps`, limited to 0..the APC maximum.
  int NextApc(double steps, const char* function) {
    int delta = 0;
    if (!threeg::RoundToInt(steps, &delta))
      return Store(kPhoneFailure, function, "The APC correction can not be calculated from these values.");
    // The sum is formed in long long so that a large correction cannot overflow before the clamp.
    // With an APC of 1000, a maximum of 1023 and a correction of 50, the result is 1023.
    apc_ = static_cast<int>(std::clamp<long long>(static_cast<long long>(apc_) + delta, 0, in_->ApcMaximum));
    return 0;
  }

  // Changes the APC freely but takes DPC, PA bias and DC/DC values from the table row of the
  // position, so these always belong together.
  int SetGain(int apc, int position) {
    return phone().uddutSetTxGainControl(apc, Column(table_.dpc, position), Column(table_.paBias, position),
                                         Column(table_.dcdc, position));
  }

  int StartTransmitter(int downlink, const char* mode, int apc, int position) {
    return phone().uddutSetTxContinuousMode(downlink, mode, apc, Column(table_.dpc, position),
                                            Column(table_.paBias, position), Column(table_.dcdc, position));
  }

  int TesterSetup(int uplink, double level) {
    TRY(tester().SetInstrumentMode(1301));
    TRY(tester().SetChannel(threeg::UplinkToDownlinkUarfcn(uplink), uplink));
    return tester().SetExpectedPowerLevel(level);
  }

  // The level and channel are copied into the record, and the shared pointer lets the record
  // outlive this call while the step runs.
  std::shared_ptr<ParallelStepRecord> TesterSetupRecord(int operation, int uplink, double level) const {
    auto record = std::make_shared<ParallelStepRecord>();
    record->form = ParallelStepRecord::Form::Trim;
    record->operation = operation;
    record->uplinkUarfcn = uplink;
    record->expectedLevel = level;
    record->powerSenseArgument = in_->PowerSenseArgument;
    return record;
  }

  // The phone's table, slope table and switch points, then the transmitter.
  int TransmitterStart(const char* f) {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    TRY(phone().uddutSetCompensation(0));
    TRY(phone().uddutSetGainTableDownload(255));
    TRY(phone().uddutGetPIAParameters(7, &posMax_));
    TRY(phone().uddutGetPIAParameters(8, &pia8_));
    // Position 0 as the top is refused, since the table would have no range. The upper bound keeps
    // later indices inside the fixed out-data and upload tables.
    if (posMax_ < 1 || posMax_ >= kTablePositions)
      return moduleframe::StoreThreadErrorFormat(kPhoneFailure, f, "The phone's top table position %d lies outside 1..86.", posMax_);
    // An unusable start position is replaced by the bottom of the table; it later serves as the
    // start of the search for posPmin.
    if (pia8_ < 0 || pia8_ > posMax_) pia8_ = 0;
    const int lastPointer = d.PointerSettings[d.NumberOfPointerSettings - 1];
    if (lastPointer > posMax_)
      return Store(kCodeBadArgument, f, "A PointerSettings value lies above the phone's top table position.");
    // A rounded-up division. With posMax_ 86, a last setting of 46 and a step of 10 it gives (40 +
    // 9) / 10 + 1 = 5, the length of the RM list including its doubled start.
    o.RmSweepPoints = (posMax_ - lastPointer + d.RmPositionStep - 1) / d.RmPositionStep + 1;
    TRY(phone().uddutSetPIAParameters(11, 0));
    if (pia8_ != 0) TRY(phone().uddutSetPIAParameters(8, 0));

    int values[HANDSETTHREEG_ARRAY_ROOM] = {};
    const size_t rows = static_cast<size_t>(posMax_ + 1);
    auto column = [&](int type, std::vector<int>* target) {
      // The buffer is shared by the four reads. Clearing it keeps a value of the previous column
      // from showing up where the phone fills fewer entries.
      std::fill(std::begin(values), std::end(values), 0);
      const int result = phone().uddutGetTxTable(type, values);
      target->assign(values, values + rows);
      return result;
    };
    TRY(column(1, &table_.apc));
    TRY(column(3, &table_.dpc));
    TRY(column(7, &table_.paBias));
    TRY(column(8, &table_.dcdc));
    double reals[HANDSETTHREEG_ARRAY_ROOM] = {};
    TRY(phone().uddutGetTxTableDouble(9, reals));
    table_.expansion.assign(reals, reals + rows);
    int breakpoints[HANDSETTHREEG_ARRAY_ROOM] = {}, slopes[HANDSETTHREEG_ARRAY_ROOM] = {}, count = 0;
    TRY(phone().uddutGetAPCSlopeTables(breakpoints, slopes, &count));
    // Limited before use, because the count comes from the phone and sets the end of both copies
    // below.
    count = std::clamp(count, 0, HANDSETTHREEG_APC_SLOPE_VALUES);
    slopes_.breakpoints.assign(breakpoints, breakpoints + count);
    slopes_.slopes.assign(slopes, slopes + count);
    if (count < 2) return Store(kPhoneFailure, f, "The phone's APC slope table holds fewer than 2 breakpoints.");

    // Must follow the read of posMax_, against which the switch points and their pointer settings
    // are checked.
    if (Yes(d.UsePaSwitchPoints)) TRY(ReadSwitchPoints(f));
    nominal_ = NominalPowers(d.PpmaxTarget, posMax_);
    // Sets a known full scale before the first ADC reading; the same value is part of the formula
    // that calculates the new one.
    TRY(phone().uddutSetSystemControlSwitch(7, d.InitialAdcFsr));
    apc_ = table_.apc[static_cast<size_t>(posMax_)];
    TRY(StartTransmitter(Channel(d.CHfsrIndex), "WCDMA", apc_, posMax_));
    Settle();
    return 0;
  }

  // A linear search of the pointer settings, which are distances from the top position and not
  // positions themselves.
  bool Pointer(int value) const {
    const TxCalibrationIndata& d = *in_;
    return std::find(d.PointerSettings, d.PointerSettings + d.NumberOfPointerSettings, value) !=
           d.PointerSettings + d.NumberOfPointerSettings;
  }

  int ReadSwitchPoints(const char* f) {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    int points[HANDSETTHREEG_ARRAY_ROOM] = {};
    TRY(phone().uddutGetPaSwitchPoints(points));
    o.SW1 = points[0];
    o.SW2 = points[1];
    const bool one = Yes(d.CalibrateSwitchPoint1), two = Yes(d.CalibrateSwitchPoint2);
    if (one) moduleframe::MessageFormat(params_.LogCallback, "Using SwitchModePA\nSwitchPoint1: %i", o.SW1);
    if (two) moduleframe::MessageFormat(params_.LogCallback, "\nSwitchPoint2: %i", o.SW2);
    // The bounds leave a neighbour on both sides, because SwitchPointPowers also measures SW1 - 1
    // and SW2 + 1. A point that is not to be calibrated is checked as 1.
    for (int sw : {one ? o.SW1 : 1, two ? o.SW2 : 1})
      if (sw < 1 || sw > posMax_ - 1)
        return moduleframe::StoreThreadErrorFormat(kPhoneFailure, f, "The phone's PA switch point %d lies outside its table.", sw);
    // Both positions around the switch must be points of the AM sweep. With posMax_ 86 and SW1 60,
    // the settings 26 and 27 have to be in the list.
    if (one && (!Pointer(posMax_ - o.SW1) || !Pointer(posMax_ - o.SW1 + 1)))
      return moduleframe::StoreThreadErrorFormat(kCodeUnexpected, f, "Switchpointpos: %i or pos %i are not present in label 'PointerSettings' in criteria.\nCheck "
                          "that values %i and %i are present in label in criteria",
                          o.SW1, o.SW1 - 1, posMax_ - o.SW1, posMax_ - o.SW1 + 1);
    // The second point pairs with the position above it: with posMax_ 86 and SW2 50, the settings
    // 36 and 35 are required.
    if (two && (!Pointer(posMax_ - o.SW2) || !Pointer(posMax_ - o.SW2 - 1)))
      return moduleframe::StoreThreadErrorFormat(kCodeUnexpected, f, "Switchpointpos: %i or pos %i are not present in label 'PointerSettings' in criteria. "
                          "\nCheck that values %i and %i are present in label in criteria",
                          o.SW2, o.SW2 + 1, posMax_ - o.SW2, posMax_ - o.SW2 - 1);
    return 0;
  }

  // Blocks until the reading is complete, so the caller must have set the gain before. The last
  // argument affects only the error text.
  int MeasureBroadband(double* power, const char* function, bool retryText) {
    int integrity = 0;
    TRY(tester().StartMeasurement(kBroadband));
    TRY(tester().WaitForMeasurementComplete(kBroadband));
    return ReadBroadband(power, &integrity, function, retryText);
  }

  int ReadBroadband(double* power, int* integrity, const char* function, bool retryText) {
    TRY(tester().GetMeasuredBroadBandPower2(power, integrity));
    if (*integrity == 0) return 0;
    // A non-zero integrity code makes the reading unusable even though the call itself succeeded.
    // The code is kept for the station and the run ends as a phone failure.
    out_->IntegrityCode = *integrity;
    return moduleframe::StoreThreadErrorFormat(kPhoneFailure, function, retryText ? "Instrument couldn't handle the measurment, integrity code: %d DEC"
                                  : "Instrument couldn't handle the measurement, integrity code: %d DEC",
                        *integrity);
  }

  // One channel's power and ADC; the ADC read overlaps the measurement on
  // the parallel step (operation 1 or 2).
  int MeasureChannel(int i, int operation, const char* f) {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    std::shared_ptr<ParallelStepRecord> record;
    if (Parallel()) {
      record = TesterSetupRecord(operation, d.Channels[i], 0);
      ParallelStep::Start(record, &tester(), &phone());
    }
    // The codes are chained without TRY so that control reaches Finish below in every case; the
    // parallel step works on the same tester and phone.
    int code = tester().SetChannel(Channel(i), d.Channels[i]);
    if (!code) code = tester().StartMeasurement(kBroadband);
    // Without a parallel step the ADC is read between start and wait, so that it falls into the
    // time of the power measurement.
    if (!code && !record) code = phone().uddutGetPowerSense(d.PowerSenseArgument, &o.AdcChannel[i]);
    if (!code) code = tester().WaitForMeasurementComplete(kBroadband);
    int integrity = 0;
    if (!code) code = ReadBroadband(&o.PpmaxChannel[i], &integrity, f, false);
    if (record) {
      const int joined = ParallelStep::Finish(record, f);
      // The result is taken only after Finish and only if both sides succeeded; otherwise the
      // channel keeps its earlier ADC value.
      if (!code && !joined) o.AdcChannel[i] = record->adcResult;
      if (!code) code = joined;
    }
    return code;
  }

  // Measures the power on both sides of each enabled switch point for channel i. The first-pass
  // and second-pass powers of the channel must already be there.
  int SwitchPointPowers(int i, const char* f) {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    struct Point {
      bool on;
      int first, second, row;
      double level;
    };
    // Counts 1 dB per table position: with a target of 23, posMax_ 86 and SW1 60, the expected
    // level is 23 - 26 = -3 dBm.
    const double levelOne = d.PpmaxTarget - (posMax_ - o.SW1);
    // The fourth value is the first of two rows in SwitchPointGain: rows 2 and 3 hold SW1 and SW1
    // - 1, rows 4 and 5 hold SW2 and SW2 + 1. SwitchPointDeltas depends on this layout.
    const Point points[] = {
        {Yes(d.CalibrateSwitchPoint1), o.SW1, o.SW1 - 1, 2, levelOne},
        {Yes(d.CalibrateSwitchPoint2), o.SW2, o.SW2 + 1, 4, levelOne + 1.0},
    };
    for (const Point& p : points) {
      if (!p.on) continue;
      TRY(tester().SetExpectedPowerLevel(p.level));
      int row = p.row;
      for (int position : {p.first, p.second}) {
        int step = 0;
        // Adds the channel's power errors of both passes. With 20 steps per dB, a target of 23.0
        // and readings of 22.5 and 22.9, the table's APC is raised by 10 + 2 = 12.
        if (!threeg::RoundToInt(apcPerDb_ * (d.PpmaxTarget - o.PpmaxChannelFirstPass[i]) +
                                    apcPerDb_ * (d.PpmaxTarget - o.PpmaxChannel[i]),
                                &step))
          return Store(kPhoneFailure, f, "The switch point APC can not be calculated from these values.");
        const int apc = std::clamp(step + Column(table_.apc, position), 0, d.ApcMaximum);
        TRY(StartTransmitter(Channel(i), "", apc, position));
        TRY(MeasureBroadband(&o.SwitchPointGain[row++][i], f, false));
      }
    }
    return 0;
  }

  void SwitchPointDeltas() {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    const int ref = d.ReferenceIndex;
    auto* gain = o.SwitchPointGain;
    if (Yes(d.CalibrateSwitchPoint1)) {
      // The power step across the switch on the reference channel. A step of 1.3 on another
      // channel against 1.0 here gives a delta of 0.3, and the reference channel itself gets 0.
      const double reference = gain[2][ref] - gain[3][ref];
      for (int i = 0; i < d.NumberOfChannels; ++i) {
        gain[0][i] = (gain[2][i] - gain[3][i]) - reference;
        moduleframe::MessageFormat(params_.LogCallback, "DeltaPower switchpoint 1 @ Channel %d: %1.2f dB.", d.Channels[i], gain[0][i]);
      }
    }
    if (Yes(d.CalibrateSwitchPoint2)) {
      // The rows are subtracted the other way round than for point 1, because row 5 holds the
      // upper position here. Both deltas are therefore upper minus lower.
      const double reference = gain[5][ref] - gain[4][ref];
      for (int i = 0; i < d.NumberOfChannels; ++i) {
        gain[1][i] = (gain[5][i] - gain[4][i]) - reference;
        moduleframe::MessageFormat(params_.LogCallback, "DeltaPower switchpoint 2 @ Channel %d: %1.2f dB.", d.Channels[i], gain[1][i]);
      }
    }
  }

  // The phone's open-loop run and the tester's slot measurement of a sweep.
  int PrepareSweep(const SweepPoints& sweep, const std::vector<int>& dpc, double trigger, double level, bool square,
                   const char* parallelLine, const char* f) {
    const TxCalibrationIndata& d = *in_;
    const int count = static_cast<int>(sweep.positions.size());
    std::shared_ptr<ParallelStepRecord> record;
    // Fills the record for the parallel and the inline path alike, so the tester gets the same
    // slot measurement whichever is used.
    auto fill = [&](ParallelStepRecord& r) {
      r.form = ParallelStepRecord::Form::Trim;
      r.operation = 3;
      r.uplinkUarfcn = d.SweepUarfcn;
      r.slotExpectedLevel = level;
      r.triggerParameter = trigger;
      r.slotParameter2 = slotParameter2_;
      r.slotParameter3 = slotParameter3_;
      r.slots = count;
    };
    if (Parallel()) {
      Log(parallelLine);
      record = std::make_shared<ParallelStepRecord>();
      fill(*record);
      ParallelStep::Start(record, &tester(), &phone());
    }
    const int downlink = threeg::UplinkToDownlinkUarfcn(d.SweepUarfcn);
    std::vector<int> steps;
    // Differences for the phone's pointer sequence, positive when the sweep goes down and one
    // fewer than the points. Positions 40, 40, 30 give 0 and 10.
    for (int k = 1; k < count; ++k) steps.push_back(sweep.positions[k - 1] - sweep.positions[k]);
    int code = square ? phone().uddutSetTxContinuousModePosition(downlink, "Square", lowest_)
                      : phone().uddutSetTxContinuousMode(downlink, "", Column(table_.apc, count - 1),
                                                         Column(table_.dpc, posMax_), Column(table_.paBias, posMax_),
                                                         Column(table_.dcdc, posMax_));
    if (!code)
      code = phone().uddutSetPIAConfParametersAll(sweep.positions[0], d.PowerSenseArgument, 0, sweep.apc[0], dpc[0]);
    if (!code) code = phone().uddutSetPIAConfPointerSequence(steps.data(), static_cast<int>(steps.size()));
    if (record) {
      // Finished whether or not the phone succeeded, as the step still uses the tester. The
      // phone's code takes precedence over the step's.
      const int joined = ParallelStep::Finish(record, f);
      return code ? code : joined;
    }
    if (code) return code;
    ParallelStepRecord inline_;
    fill(inline_);
    // Without a parallel thread the tester is prepared after the phone, and only if the phone's
    // set-up succeeded.
    threeg::RunParallelStep(&inline_, &tester(), &phone());
    return inline_.result;
  }

  // One sweep: the slot powers and (when asked) the ADC per slot, without the first slot.
  int Sweep(int count, std::vector<double>* power, std::vector<int>* adc, const char* f) {
    std::vector<double> slots(static_cast<size_t>(count) + HANDSETTHREEG_ARRAY_ROOM, 0.0);
    int readings[HANDSETTHREEG_ARRAY_ROOM] = {};
    // The tester is started before the phone's pattern, so that it is already waiting when the
    // first slot is sent. The pattern is stopped once the measurement is complete.
    TRY(tester().StartMeasurement(kSlotPower));
    TRY(phone().uddutSetPIARunOpenLoopPattern(readings, 1));
    TRY(tester().WaitForMeasurementComplete(kSlotPower));
    TRY(phone().uddutSetPIARunOpenLoopPattern(readings, 0));
    int integrity = 0;
    TRY(tester().GetMeasuredSlotPower2(slots.data(), count, &integrity));
    if (integrity != 0) {
      out_->IntegrityCode = integrity;
      return moduleframe::StoreThreadErrorFormat(kPhoneFailure, f, "Instrument couldn't handle the measurement, integrity code: %d DEC", integrity);
    }
    // Slot 0 is left out, so count slots yield count - 1 powers, and index 0 of the result is slot
    // 1. Callers drop the first entry of their own lists to match.
    power->assign(slots.begin() + 1, slots.begin() + count);
    // The second stop call above filled readings last. The end is limited to the buffer's size, in
    // case a sweep has more slots than that.
    if (adc) adc->assign(readings + 1, readings + std::min(count, HANDSETTHREEG_ARRAY_ROOM));
    return 0;
  }

  // Both ends are exclusive, unlike the inclusive power limits in ReachPfsr. NaN is outside.
  static bool Within(double value, double low, double high) { return low < value && value < high; }

  // The first falling step not larger than `minimum`: its slot, or -1.
  static int NotFalling(const std::vector<double>& power, double minimum, double* step) {
    // For 20.0, 19.0, 18.9 and a minimum of 0.5 the first step of 1.0 passes, the second of about
    // 0.1 does not, and the result is 2 with that step size. A single point has no step and
    // passes.
    for (size_t k = 1; k < power.size(); ++k) {
      *step = power[k - 1] - power[k];
      if (!(power[k] < power[k - 1]) || *step <= minimum) return static_cast<int>(k);
    }
    return -1;
  }

  // Out-of-limit readings are repeated and finally accepted with limitFailure_ set; only a failing
  // call or an empty sweep returns a code. A single sweep takes at most 2 x 2 = 4 runs, a double
  // sweep at most 4 x 2 x 2 = 16.
  int ModulatedSweeps(int count, std::vector<double>* power, std::vector<int>* adc, const char* f) {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    auto ranges = [&](const std::vector<double>& p, const std::vector<int>& a) {
      o.PowerRangeAmSweep = p.front() - p.back();
      o.AdcRangeAmSweep = a.front() - a.back();
      return Within(o.PowerRangeAmSweep, d.AmPowerRangeLow, d.AmPowerRangeHigh) &&
             o.AdcRangeAmSweep > d.AmAdcRangeLow && o.AdcRangeAmSweep < d.AmAdcRangeHigh;
    };
    auto rangedSweep = [&](int number, std::vector<double>* p, std::vector<int>* a) {
      for (int attempt = 0; attempt < 2; ++attempt) {
        TRY(Sweep(count, p, a, f));
        // Tested before ranges(), which takes the first and last elements.
        if (p->empty() || a->empty()) return Store(kPhoneFailure, f, "The sweep gave no slots.");
        if (ranges(*p, *a)) return 0;
        if (attempt == 0) {
          Log(number == 1 ? "Power or ADC range out of limit when performing modulated power sweep 1. Trying again..."
                          : "Power or ADC range out of limit when performing modulated power sweep 2. Trying again.");
        } else {
          moduleframe::MessageFormat(params_.LogCallback, number == 1 ? "Power or ADC range out of limit when performing modulated power sweep 1. \nPower "
                                   "range %f \nADC range %d"
                                 : "Power or ADC range out of limit when performing modulated modulated power sweep 2 "
                                   ".\nPower range %f \nADC range %d",
                     o.PowerRangeAmSweep, o.AdcRangeAmSweep);
          limitFailure_ = -1;
        }
      }
      return 0;
    };
    if (!Yes(d.DoubleSweep)) {
      for (int attempt = 0; attempt < 2; ++attempt) {
        TRY(rangedSweep(1, power, adc));
        double step = 0;
        const int slot = NotFalling(*power, d.AmMinimumStep, &step);
        if (slot < 0) return 0;
        if (attempt == 0) {
          Log("Measured Power are not monotone or step size is not greater than Minimum Step Limit when performing "
              "modulated power sweep. \nTrying again...");
        } else {
          moduleframe::MessageFormat(params_.LogCallback, "Measured Power are not monotone or step size is not greater than Minimum Step Limit when "
                     "performing modulated power sweep. \nSlot number: %d \nStep size: %f \n",
                     slot, step);
          limitFailure_ = -1;
        }
      }
      return 0;
    }
    // The caller receives the first sweep of the last attempt; the second serves for comparison.
    // This path judges repeatability and does not test for falling power.
    for (int attempt = 1; attempt <= 4; ++attempt) {
      std::vector<double> second;
      std::vector<int> secondAdc;
      TRY(rangedSweep(1, power, adc));
      TRY(rangedSweep(2, &second, &secondAdc));
      bool agree = true;
      double worstPower = 0;
      int worstAdc = 0;
      const size_t n = std::min({power->size(), second.size(), adc->size(), secondAdc.size()});
      for (size_t k = 1; k + 1 < n; ++k) {
        // Compares steps, not powers, so a constant shift between the two sweeps cancels out.
        // Steps of 1.0 and 1.3 differ by 0.3.
        const double dp = std::fabs((power->at(k) - power->at(k - 1)) - (second[k] - second[k - 1]));
        const int da = std::abs((adc->at(k) - adc->at(k - 1)) - (secondAdc[k] - secondAdc[k - 1]));
        o.AmPowerStepDifferences[k] = dp;
        o.AmAdcStepDifferences[k] = da;
        if (dp > d.AmPowerStepDifference || da > d.AmAdcStepDifference) {
          agree = false;
          worstPower = std::max(worstPower, dp);
          worstAdc = std::max(worstAdc, da);
        }
      }
      if (agree) return 0;
      if (attempt < 4) {
        Log("Power difference between the two modulated sweeps are out of limits. Trying again.");
      } else {
        moduleframe::MessageFormat(params_.LogCallback, "Power step or ADC step out of limit when performing modulated power sweep. \nPower step %0.2f "
                   "\nADC step %d",
                   worstPower, worstAdc);
        limitFailure_ = -1;
      }
    }
    return 0;
  }

  // Follows the logic of ModulatedSweeps with power alone: Sweep gets a null ADC list, and the
  // range and step limits are those of the RM sweep.
  int UnmodulatedSweeps(int count, std::vector<double>* power, const char* f) {
    const TxCalibrationIndata& d = *in_;
    TxCalibrationOutdata& o = *out_;
    auto rangedSweep = [&](int number, std::vector<double>* p) {
      for (int attempt = 0; attempt < 2; ++attempt) {
        TRY(Sweep(count, p, nullptr, f));
        if (p->empty()) return Store(kPhoneFailure, f, "The sweep gave no slots.");
        // The first minus the last power, positive for a falling sweep. The out-data keep the
        // range of the latest run, including one that missed the limits.
        o.PowerRangeRmSweep = p->front() - p->back();
        if (Within(o.PowerRangeRmSweep, d.RmPowerRangeLow, d.RmPowerRangeHigh)) return 0;
        if (attempt == 0) {
          Log(number == 1 ? "Power range out of limit when performing unmodulated power sweep 1. Trying again..."
                          : "Power range out of limit when performing unmodulated power sweep 2. Trying again.");
        } else {
          moduleframe::MessageFormat(params_.LogCallback, number == 1 ? "Power range out of limit when performing unmodulated power sweep 1. \nPower range %f"
                                 : "Power range out of limit when performing unmodulated power sweep 2. \nPower range %f",
                     o.PowerRangeRmSweep);
          limitFailure_ = -1;
        }
      }
      return 0;
    };
    if (!Yes(d.DoubleSweep)) {
      for (int attempt = 0; attempt < 2; ++attempt) {
        TRY(rangedSweep(1, power));
        double step = 0;
        const int slot = NotFalling(*power, d.RmMinimumStep, &step);
        if (slot < 0) return 0;
        if (attempt == 0) {
          Log("Measured Power are not monotone or step size is not greater than Minimum Step Limit when performing "
              "unmodulated power sweep. \nTrying again...");
        } else {
          moduleframe::MessageFormat(params_.LogCallback, "Measured Power are not monotone or step size is not greater than Minimum Step Limit when "
                     "performing unmodulated power sweep. \nSlot number: %d \nStep size: %f \n",
                     slot, step);
          limitFailure_ = -1;
        }
      }
      return 0;
    }
    for (int attempt = 1; attempt <= 4; ++attempt) {
      std::vector<double> second;
      TRY(rangedSweep(1, power));
      TRY(rangedSweep(2, &second));
      bool agree = true;
      const size_t n = std::min(power->size(), second.size());
      for (size_t k = 1; k + 1 < n; ++k) {
        const double dp = std::fabs((power->at(k) - power->at(k - 1)) - (second[k] - second[k - 1]));
        // Overwritten on each attempt, so the out-data show the differences of the last
        // comparison.
        o.RmPowerStepDifferences[k] = dp;
        if (dp > d.RmPowerStepDifference) agree = false;
      }
      if (agree) return 0;
      if (attempt < 4) {
        Log("Power difference between the two unmodulated sweeps are out of limits. Trying again.");
      } else {
        Log("Power step out of limit when performing unmodulated power sweep.");
        limitFailure_ = -1;
      }
    }
    return 0;
  }

  // Ignores the phone's answer, because the caller is about to return the failure that led here.
  void StopPattern() {
    int readings[HANDSETTHREEG_ARRAY_ROOM] = {};
    phone().uddutSetPIARunOpenLoopPattern(readings, 0);
  }

  int WriteTable(int type, const int* column) {
    // Positions above posMax_ are sent as 0. Copying the whole out-data column would send its -999
    // marks to the phone.
    int values[kTablePositions] = {};
    for (int l = 0; l <= posMax_ && l < kTablePositions; ++l) values[l] = column[l];
    return phone().uddutSetTxTableAll(type, values);
  }

  std::unique_ptr<TxCalibrationIndata> in_;
  std::unique_ptr<TxCalibrationOutdata> out_;
  SystemParams params_;
  TxTableColumns table_;
  ApcSlopeTable slopes_;
  std::vector<double> nominal_;
  // The top usable table position. It is read from the phone, and table_ has posMax_ + 1 rows.
  int posMax_ = 0;
  int pia8_ = 0;
  int lowest_ = 0;
  // The APC last chosen by the power searches. NextApc moves it, and it must match what the phone
  // is set to before a correction is calculated from a reading.
  int apc_ = 0;
  int apcPerDb_ = 0;
  int adcTemperatureOffset_ = 0;
  int apcTemperatureOffset_ = 0;
  // 0, or -1 after a missed limit; no step resets it after InitializeStruct. It is read when the
  // static PIA parameters are written.
  int limitFailure_ = 0;
  double slotParameter2_ = 0;
  double slotParameter3_ = 0;
  // In these lists index k means one sweep point across positions, APC and powers, and likewise in
  // amDpc_, rmDpc_ and amAdc_. An insertion or removal has to be made in all lists of the sweep.
  SweepPoints am_, rm_, merged_;
  std::vector<int> amDpc_, rmDpc_, amAdc_;
};

#undef TRY

}  // namespace
}  // namespace threegtrim

using threegtrim::CTxCalibration;

extern "C" BENCHDESK_EXPORT int utmTXOutputPowerCalibration(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmTXOutputPowerCalibration";
  return threeg::RunWcdmaExport(indata, outdata, params, name, [&](moduleframe::Status& status) {
    auto* in = static_cast<threegtrim::TxCalibrationIndata*>(indata);
    auto* out = static_cast<threegtrim::TxCalibrationOutdata*>(outdata);
    moduleframe::Message(params->LogCallback, "Under execution please wait...");
    auto calibration = std::make_unique<CTxCalibration>(*in, *out, *params);
    char step[256] = {};
    auto named = [&step](const char* text) { std::snprintf(step, sizeof step, "%s", text); };
    int code = 0;
    // Skips the step once a code is set, so the long sequence below needs no checks of its own.
    // The name is stored after that test, which leaves the failing step's name in place.
    auto run = [&](const char* text, auto&& call) {
      if (code != 0) return false;
      named(text);
      // Exceptions become codes here, so that control still reaches ReturnStruct and the caller
      // gets the results gathered so far.
      try {
        code = call();
      } catch (const moduleframe::UtmFailure& failure) {
        code = failure.code;
      } catch (...) {
        code = moduleframe::StoreThreadErrorCode("An unexpected error has occurred.", "CTxCalibration::Step",
                                                 threegtrim::kCodeUnexpected);
      }
      return code == 0;
    };
    CTxCalibration& c = *calibration;
    run("Initialize struct", [&] { return c.InitializeStruct(); });
    run("Initialize struct", [&] { return c.CheckIndata(); });
    run("Initialize And Start Transmitter", [&] { return c.InitializeAndStartTransmitter(); });
    run("Adjust APC until target Power (Pfsrcal) is reached, reads ADC when power taget is reached",
        [&] { return c.ReachPfsr(true); });
    run("Get temperature and calculate ADC_FSR", [&] { return c.CalculateADC_FSR(); });
    run("Adjust APC until target Power (Pfsrtest) is reached, reads ADC when power taget is reached",
        [&] { return c.ReachPfsr(false); });
    run("Adjust APC until target Power (Ppmax) is reached, reads ADC when power taget is reached",
        [&] { return c.ReachPpmax(); });
    run("Measure Ppmax and ADC on all channels", [&] { return c.PpmaxAllChannels(); });
    bool above = false, changed = false;
    run("Calculate MrCheck", [&] { return c.CalculateMrCheck(&above); });
    // Stays false if an earlier step failed, because CalculateMrCheck sets it only after its
    // calculation has succeeded.
    if (above) {
      run("Calculate MrCheck", [&] { return c.ADC_FSRChanged(&changed); });
      // A new full scale makes the earlier ADC readings incomparable, so the test power, Ppmax and
      // the channel pass are measured again. MrCheck is not calculated a second time.
      if (changed) {
        run("Start transmitter on CHfsr and Initialize with APCfsrtest", [&] { return c.StartTransmitterfsrtest(); });
        run("Adjust APC after FSR has changed until target Power (Pfsrtest) is reached, reads ADC when power taget is "
            "reached",
            [&] { return c.ReachPfsr(false); });
        run("Adjust APC after FSR has changed until target Power (Ppmax) is reached, reads ADC when power taget is "
            "reached",
            [&] { return c.ReachPpmax(); });
        run("Measure Ppmax and ADC on all channels after FSR has changed", [&] { return c.PpmaxAllChannels(); });
      }
    }
    run("Calculate compensation APC", [&] { return c.CalculateCompensationAPC(); });
    run("Measure Ppmax and ADC on all channels using calculated APC values", [&] { return c.PpmaxAllChannelsAPC(); });
    run("Calculate APCdb", [&] { return c.CalculateAPCdBChFactor(); });
    run("Calculate ADC offset", [&] { return c.CalculateAdcOffset(); });
    run("Calculate APC offset", [&] { return c.CalculateAPCOffset(); });
    run("Configure AM power sweep", [&] { return c.ConfigureAmPowerSweep(); });
    run("Run AM power sweep", [&] { return c.PerformModulatedPowerSweep(); });
    run("Offset AM power sweep", [&] { return c.OffsetAbsolutePowerSweep(); });
    run("Configure RM power sweep", [&] { return c.ConfigureRmPowerSweep(); });
    run("Run RM power sweep", [&] { return c.PerformUnModulatedPowerSweep(); });
    run("Read Temperature Compensation values from GDFS", [&] { return c.GetAPCandADCTempOffset(); });
    run("Calculate ADC target values", [&] { return c.CalculateADCTarget(); });
    run("Merge AM and RM sweep", [&] { return c.MergeAmAndRmSweep(); });
    run("Calculate Static PIA parameters", [&] { return c.CalculateStaticPIAParameters(); });
    run("Offline calculation", [&] { return c.Offlinecalculation(); });
    run("Save calibration tables to GDFS", [&] { return c.SaveCalibrationTables(); });
    const int failed = code;
    // Copied before named() overwrites the buffer with the text of the return step.
    const std::string failedStep = step;  // the step a phone failure is reported in
    named("Return Struct from Tx calibration class");
    // Outside run(), so the structures are returned after a failure as well.
    c.ReturnStruct(in, out);
    if (failed == threegtrim::kCodePhoneFailure) {
      char text[kUtmErrorTextSize] = {};
      moduleframe::GetThreadErrorText(text, sizeof text);
      std::snprintf(params->ErrorText, sizeof params->ErrorText, "%s", text);
      moduleframe::MessageFormat(params->LogCallback, "DUT error, utmTXOutputPowerCalibration\n%s\n%s", failedStep.c_str(),
                                 text);
      return;
    }
    status = failed;
  });
}
