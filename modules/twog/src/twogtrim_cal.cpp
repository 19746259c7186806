// twogtrim: the VCO, receiver level (RSSI/AGC) and AM offset calibrations.
#include <cfloat>
#include <cmath>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "benchplat/clock.h"
#include "gsm_numerics.h"
#include "trim_state.h"
#include "twogtrim.h"

namespace {

using moduleframe::Fail;
using moduleframe::Status;
using twogclients::CDutGSMEDGE;
using twogclients::CGsmMobileTester;
using namespace twogtrim;

constexpr int kUnsetInt = -2147483647;

const char* Shown(const char* text) { return text ? text : ""; }

CDutGSMEDGE& RequireDut(const char* function) {
  if (!State().phone) Fail("No DUT object initialized", function, kNoObject);
  return *State().phone;
}

// The threshold index that the VCO gain difference `d` selects; the range
// and the table's order are checked first, so nothing is stored from a
// table that cannot select.
int Select(const double* thresholds, int first, int last, double d, const char* lastBelowFirst, const char* function) {
  if (last < first) Fail(lastBelowFirst, function, kBadArgument);
  if (first < 0 || last >= kVcoThresholds)
    Fail("Threshold indices must lie in 0..14.", function, kBadArgument);
  if (!ThresholdsDescend(thresholds, first, last))
    Fail("Thresholds must be descending.", function, kBadArgument);
  return SelectByThresholds(thresholds, first, last, d);
}

int SetInstrumentModeFor(CGsmMobileTester& tester, const char* modulation, const char* function) {
  if (modulation != nullptr && strcasecmp(modulation, "GMSK") == 0) return tester.SetInstrumentMode(31);
  if (modulation != nullptr && strcasecmp(modulation, "8PSK") == 0) return tester.SetInstrumentMode(32);
  Fail("Invalid modulation type.", function, kBadArgument);
}

}  // namespace

extern "C" int utmVCOFullCalibration(void* in, void* out, SystemParams* params) {
  constexpr const char* kFunction = "utmVCOFullCalibration";
  return moduleframe::RunExport(in, out, params, kFunction, [&](Status& status) {
    auto* data = static_cast<VCOFullCalibrationIndata*>(in);
    auto* result = static_cast<VCOFullCalibrationOutdata*>(out);
    *result = {kUnsetInt, kUnsetInt, -DBL_MAX};
    LogF(params, "MsTxChannel: %d", data->MsTxChannel);
    LogF(params, "FrequencyBand: %s", Shown(data->FrequencyBand));
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    LogF(params, "FMGain first value: %d", data->FMGainFirst);
    LogF(params, "FMGain last value: %d", data->FMGainLast);
    LogF(params, "PLLBw first value: %d", data->PLLBwFirst);
    LogF(params, "PLLBw last value: %d", data->PLLBwLast);
    if (data->SingleBandVCOCal == 1) {
      LogF(params, "Single Band Calibration");
      if (data->SecondFmPath == 1) LogF(params, "2nd FM path Calibration");
    }
    CDutGSMEDGE& phone = RequireDut(kFunction);
    status = phone.SetFrequencyBandAndModulationType(data->FrequencyBand, data->ModulationType);
    double gain = -DBL_MAX;
    int difference = 0;
    status = phone.GetVcoGainAndDiff(data->MsTxChannel, data->ReferenceVcoGain, &gain, &difference);
    result->dMeasuredVcoGain = gain;
    result->iFMGainMid = Select(data->FMGainThresholds, data->FMGainFirst, data->FMGainLast, difference,
                                "FMGainLast must be higher than FMGainFirst.", kFunction);
    result->iPLLBWMid = Select(data->PLLBwThresholds, data->PLLBwFirst, data->PLLBwLast, difference,
                               "PLLBwLast must be higher than PLLBwFirst.", kFunction);
    if (data->SingleBandVCOCal == 0) {
      status = phone.CalculateAndStoreFmGainAllBandsToGDFS(data->MsTxChannel, result->iFMGainMid);
      status = phone.StorePllBwToGDFS(result->iPLLBWMid);
    } else if (data->SingleBandVCOCal == 1) {
      status = phone.CalculateAndStoreFmGainToGDFS(data->MsTxChannel, result->iFMGainMid);
      status = phone.StoreSingleBandPllBwToGDFS(result->iPLLBWMid);
      if (data->SecondFmPath == 1) status = phone.StorePllBwTo2ndFmPathGDFS(result->iPLLBWMid);
    } else {
      Fail("SingleBandVCOCal can only be 0 or 1", kFunction, kBadArgument);
    }
  });
}

extern "C" int utmVCOInternalCalibration(void* in, void* out, SystemParams* params) {
  constexpr const char* kFunction = "utmVCOInternalCalibration";
  return moduleframe::RunExport(in, out, params, kFunction, [&](Status& status) {
    auto* data = static_cast<VCOInternalCalibrationIndata*>(in);
    auto* result = static_cast<VCOInternalCalibrationOutdata*>(out);
    *result = {-DBL_MAX, kUnsetInt, kUnsetInt};
    LogF(params, "MsTxChannel: %d", data->MsTxChannel);
    LogF(params, "FrequencyBand: %s", Shown(data->FrequencyBand));
    CDutGSMEDGE& phone = RequireDut(kFunction);
    status = phone.SetFrequencyBandAndModulationType(data->FrequencyBand, "GMSK");
    double gain = -DBL_MAX;
    int first = kUnsetInt, second = kUnsetInt;
    status = phone.VcoInternalCalibration(data->MsTxChannel, &gain, &first, &second);
    *result = {gain, first, second};
  });
}

extern "C" int utmVCOTestRnD(void* in, void* out, SystemParams* params) {
  constexpr const char* kFunction = "utmVCOTestRnD";
  return moduleframe::RunExport(in, out, params, kFunction, [&](Status& status) {
    auto* data = static_cast<VCOTestRnDIndata*>(in);
    auto* result = static_cast<VCOTestRnDOutdata*>(out);
    for (int& value : result->FmGain) value = kUnsetInt;
    for (int& value : result->SubBandOffset) value = kUnsetInt;
    for (double& value : result->VcoGain) value = -DBL_MAX;
    const int* ch = data->MsTxChannel;
    LogF(params, "MsTxChannel: %d %d %d %d %d", ch[0], ch[1], ch[2], ch[3], ch[4]);
    LogF(params, "FrequencyBand: %s", Shown(data->FrequencyBand));
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    LogF(params, "FMGain first value: %d", data->FMGainFirst);
    LogF(params, "FMGain last value: %d", data->FMGainLast);
    CDutGSMEDGE& phone = RequireDut(kFunction);
    status = phone.SetFrequencyBandAndModulationType(data->FrequencyBand, data->ModulationType);
    for (int c = 0; c < kVcoTestChannels; ++c) {
      double gain = -DBL_MAX;
      int difference = 0;
      status = phone.GetVcoGainAndDiff(ch[c], data->ReferenceVcoGain, &gain, &difference);
      result->VcoGain[c] = gain;
      result->FmGain[c] = Select(data->FMGainThresholds, data->FMGainFirst, data->FMGainLast, difference,
                                 "FMGainLast must be higher than FMGainFirst.", kFunction);
    }
    const int middle = result->FmGain[2];
    const int others[] = {0, 1, 3, 4};
    for (int k = 0; k < 4; ++k) result->SubBandOffset[k] = result->FmGain[others[k]] - middle;
  });
}

extern "C" int utmRSSICalibrationAndAGC(void* in, void* out, SystemParams* params) {
  constexpr const char* kFunction = "utmRSSICalibrationAndAGC";
  return moduleframe::RunExport(in, out, params, kFunction, [&](Status& status) {
    auto* data = static_cast<RSSICalibrationAndAGCIndata*>(in);
    auto* result = static_cast<RSSICalibrationAndAGCOutdata*>(out);
    *result = {kUnsetInt, kUnsetInt, kUnsetInt};
    LogF(params, "Entering utmRSSICalibrationAndAGC with following input;");
    LogF(params, "Channel: %d", data->Channel);
    LogF(params, "FrequencyBand: %s", Shown(data->FrequencyBand));
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    LogF(params, "DelayTimeBeforeMeasure: %d", data->DelayTimeBeforeMeasure);
    LogF(params, "BsPowerAGCHigh: %4.2f", data->BsPowerAGCHigh);
    LogF(params, "BsPowerAGCMid: %4.2f", data->BsPowerAGCMid);
    LogF(params, "BsPowerAGCLow: %4.2f", data->BsPowerAGCLow);
    CDutGSMEDGE& phone = RequirePhone(kFunction);
    CGsmMobileTester& tester = RequireTester(kFunction);
    status = phone.SetFrequencyBandAndModulationType(data->FrequencyBand, data->ModulationType);
    status = phone.SetSwitchedRx(data->Channel, 3);
    status = SetInstrumentModeFor(tester, data->ModulationType, kFunction);
    status = SetNetworkParameters(tester, data->FrequencyBand);
    status = phone.ResetLocalRSSIOffsetTable();
    struct Level {
      const char* setting;
      double dbm;
      int* value;
    };
    const Level levels[] = {{"High", data->BsPowerAGCHigh, &result->iRSSIValueAGCHigh},
                            {"Mid", data->BsPowerAGCMid, &result->iRSSIValueAGCMid},
                            {"Low", data->BsPowerAGCLow, &result->iRSSIValueAGCLow}};
    int offsets[3] = {INT_MAX, INT_MAX, INT_MAX};
    try {
      for (int k = 0; k < 3; ++k) {
        const Level& level = levels[k];
        status = tester.SetContinuousModulatedDownlink(50, data->Channel, level.dbm);
        plat::Sleep(static_cast<uint32_t>(std::max(data->DelayTimeBeforeMeasure, 0)));
        // A level beyond what an int holds hands the nearest one.
        const double whole = std::trunc(std::clamp(level.dbm, double{INT_MIN}, double{INT_MAX}));
        offsets[k] = INT_MAX;
        status = phone.MeasRSSIAndCalcOffsetStoreLocal(level.setting, static_cast<int>(whole), &offsets[k],
                                                       level.value);
      }
    } catch (...) {
      tester.SetContinuousModulatedDownlink(0, -1, -1000);  // the failure stands, not this result
      throw;
    }
    status = tester.SetContinuousModulatedDownlink(0, -1, -1000);
    status = phone.StoreRSSIOffsetTableToGDFS();
    status = phone.LearnRXGainControlParameters("GDFSToLocal", -1);
    const long long span = static_cast<long long>(offsets[2]) - offsets[0];
    status = phone.LearnRXGainControlParameters("LocalToGDFS",
                                                static_cast<int>(std::clamp<long long>(span, INT_MIN, INT_MAX)));
  });
}

extern "C" int utmAMOffsetCalibration(void* in, void* out, SystemParams* params) {
  constexpr const char* kFunction = "utmAMOffsetCalibration";
  return moduleframe::RunExport(in, out, params, kFunction, [&](Status& status) {
    auto* data = static_cast<AMOffsetCalibrationIndata*>(in);
    auto* result = static_cast<AMOffsetCalibrationOutdata*>(out);
    const int ref = data->AMOffsetRefValue;
    *result = {-DBL_MAX, kUnsetInt, -DBL_MAX, ref};
    CDutGSMEDGE& phone = RequirePhone(kFunction);
    int* table = State().power.amOffsetTable;
    if (data->NoCalibration == 1) {
      LogF(params, "No calibration, using reference value instead.");
      std::fill(table, table + kAmGainCodes, ref);
      result->dMaxDiff_AMOffsetVolt_AllAMGain = 0;
      result->iMaxDiff_AMOffset_CalRef = 0;
      result->dADC_Offset = 0;
      return;
    }
    const double step = data->AMOffsetStepSize;
    LogF(params, "AMOffsetRefValue: %d", ref);
    LogF(params, "AMOffsetStepSize: %.2f mV", step * 1000);
    constexpr int kPoints = kAMGainCalibPoints + 1;
    int g[kPoints] = {0};
    for (int j = 1; j < kPoints; ++j) g[j] = data->rgiAMGainCalibPoints[j - 1];
    // The points index the 256-entry table and must rise; the step divides.
    if (!(step > 0) || !std::isfinite(step)) Fail("AMOffsetStepSize must be larger than zero.", kFunction, kBadArgument);
    for (int j = 1; j < kPoints; ++j) {
      if (g[j] == g[j - 1])
        Fail("DIV0 avoided. Two consecutive numbers in Indata->rgiAMGainCalibPoints may not be equal.", kFunction,
             kNoObject);
      if (g[j] < g[j - 1] || g[j] > kAmGainCodes - 1)
        Fail("AM gain calibration points must ascend within 1..255.", kFunction, kBadArgument);
    }
    double v[kPoints] = {0};
    if (data->UseAverage == 1) {
      LogF(params, "Use Average Measurement");
      int readings[3][kPoints] = {};
      for (auto& reading : readings) status = phone.MeasAmOffsetAmGainCoupling(ref, kPoints, g, reading);
      double spread = 0;
      for (int j = 0; j < kPoints; ++j) {
        const int low = std::min({readings[0][j], readings[1][j], readings[2][j]});
        const int high = std::max({readings[0][j], readings[1][j], readings[2][j]});
        spread = std::max(spread, static_cast<double>(high) - low);
        v[j] = AmOffsetVoltageOfThree(readings[0][j], readings[1][j], readings[2][j]);
      }
      result->dMaxDiff_AMOffsetVolt_AllAMGain = spread * 0.001;
    } else {
      int reading[kPoints] = {};
      status = phone.MeasAmOffsetAmGainCoupling(ref, kPoints, g, reading);
      for (int j = 0; j < kPoints; ++j) v[j] = reading[j] * 0.001;
      result->dMaxDiff_AMOffsetVolt_AllAMGain = 0;
    }
    const double r = ref * step;
    result->dADC_Offset = (r - v[0]) * 1000;
    if (data->UseAdcOffset == 1) {
      LogF(params, "Use ADC offset calibration");
      const double shift = r - v[0];
      for (double& value : v) value += shift;
    }
    // The voltage per gain code, linear between the points; codes above the
    // last point continue its last segment.
    double w[kAmGainCodes] = {0};
    for (int j = kPoints - 1; j >= 1; --j) {
      const double slope = (v[j] - v[j - 1]) / (g[j] - g[j - 1]);
      for (int k = g[j]; k >= g[j - 1]; --k) w[k] = v[j] - (g[j] - k) * slope;
      if (j == kPoints - 1)
        for (int k = g[j] + 1; k < kAmGainCodes; ++k) w[k] = v[j] + (k - g[j]) * slope;
    }
    int codes[kAmGainCodes];
    for (int k = 0; k < kAmGainCodes; ++k) {
      const double t = std::floor(w[k] / step + 0.5);
      const double entry = 2.0 * ref - t;
      if (!(entry >= INT_MIN && entry <= INT_MAX))
        Fail("AM offset code out of range.", kFunction, kMeasurementFailed);
      codes[k] = static_cast<int>(entry);
    }
    std::copy(codes, codes + kAmGainCodes, table);
    long long largest = 0;
    for (int k = 0; k < kAmGainCodes; ++k) largest = std::max(largest, std::llabs(static_cast<long long>(codes[k]) - ref));
    result->iMaxDiff_AMOffset_CalRef = static_cast<int>(std::min<long long>(largest, INT_MAX));
  });
}
