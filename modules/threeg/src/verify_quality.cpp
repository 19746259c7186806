// threegverify's transmitter quality: the modulation accuracy per uplink
// level.
#include <cfloat>

#include "verify_support.h"

using namespace threeg;
using namespace threeg::verify;

extern "C" {

int utmModulationAccuracy(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmModulationAccuracy";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::ModulationAccuracyIndata*>(in);
    auto* result = static_cast<threegverify::ModulationAccuracyOutdata*>(out);
    constexpr int kMax = threegverify::kMaxChannels;
    // An unmeasured level fails any upper limit, its power too.
    for (int i = 0; i < kMax; ++i)
      result->Evm[i] = result->IqImbalance[i] = result->FrequencyError[i] = result->OutputPower[i] = DBL_MAX;
    std::memset(result->IntegrityCodes, 0, sizeof result->IntegrityCodes);
    std::memset(result->RefLevelAdjustments, 0, sizeof result->RefLevelAdjustments);
    result->LastWord = 0;
    const bool evmOnly = data->MeasureAll != nullptr && strcasecmp(data->MeasureAll, "NO") == 0;
    const UtmLogCallback log = params->LogCallback;
    VerboseFormat(log, "Multi measurement count: %d", data->MultiMeasurementCount);
    VerboseFormat(log, "Total input power: %.2f", data->TotalInputPower);
    VerboseFormat(log, "DtchPattern: %s", data->DtchPattern ? data->DtchPattern : "");
    Verbose(log, " ");

    C3gppMobileTester& tester = RequireTester(kName);
    if (data->NumberOfLevels > kMax) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, kName,
                                                             "No of power levels are greater than max %d.", kMax));
    }
    status = tester.SetDownlinkPowerLevel(data->TotalInputPower);
    status = SetDataPatternMobileTester(tester, data->DtchPattern);
    status = tester.SetAverageCount(data->MultiMeasurementCount);
    Verbose(log, evmOnly ? "Uplink power level\t\tMeasured EVM"
                         : "Uplink power level\t\tMeasured EVM\t\tMeasured IQ imbalance\t\tMeasured Frequency Error");
    for (int i = 0; i < data->NumberOfLevels; ++i) {
      const double level = data->UplinkPowerLevels[i];
      const char* control = data->szTransmitPowerControl[i];
      if (control != nullptr && std::strcmp(control, "TPC_1") == 0) {
        status = tester.SetTransmissionPowerControl(121, 1, 1);
      } else if (control != nullptr && std::strcmp(control, "INNER_LOOP") == 0) {
        status = tester.SetTransmissionPowerControl(122, 1, 1);
        status = tester.SetUplinkPowerLevel(level);
      } else {
        moduleframe::Fail("Invalid inparameter value set in szTransmitPowerControl.", kName, kCodeBadInput);
      }
      if (data->Delay > 0) plat::Sleep(static_cast<uint32_t>(data->Delay));
      status = tester.SetExpectedPowerLevel(level);
      if (evmOnly) {
        result->OutputPower[i] = 0;
      } else {
        int code = 0, adjustments = 0;
        status = PowerMeasurementWithAdaptiveRefLvl(tester, 0, level, true, true, data->MaxRefLevelAdjustments,
                                                    &result->OutputPower[i], &code, &adjustments);
        PackResult(result->IntegrityCodes, 2 * i, code, &result->LastWord);
        PackResult(result->RefLevelAdjustments, 2 * i, adjustments, &result->LastWord);
      }
      status = tester.StartMeasurement(2);
      status = tester.WaitForMeasurementComplete(2);
      double peak = 0, phase = 0, magnitude = 0;
      int modulation = 0;
      status = tester.GetMeasuredVectorError2(&result->Evm[i], &peak, &phase, &magnitude, &modulation);
      if (!evmOnly) {
        double second = 0;
        int validity = 0;
        status = tester.GetMeasuredIQError2(&result->IqImbalance[i], &second, &validity);
        status = tester.GetMeasuredFrequencyError2(&result->FrequencyError[i], &validity);
      }
      PackResult(result->IntegrityCodes, 2 * i + 1, modulation, &result->LastWord);
      if (evmOnly) {
        VerboseFormat(log, "%.2f (dBm)\t\t\t%.2f (percent)", level, result->Evm[i]);
      } else {
        VerboseFormat(log, "%.2f (dBm)\t\t\t%.2f (percent)\t\t%.2f(percent)\t\t\t%.2f(Hz)", level, result->Evm[i],
                      result->IqImbalance[i], result->FrequencyError[i]);
      }
    }
    status = tester.SetAverageCount(1);
  });
}

}  // extern "C"
