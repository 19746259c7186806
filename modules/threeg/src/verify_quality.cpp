// threegverify's transmitter quality: the adjacent channel leakage, the
// spectrum emission mask, the spurious emissions and the modulation
// accuracy.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "verify_support.h"

using namespace threeg;
using namespace threeg::verify;

namespace {

bool IsHsdpa(const char* type) { return type != nullptr && strcasecmp(type, "HSDPA") == 0; }

void LogSignalTypes(UtmLogCallback log, const char* const* types, const int* betaC, const int* betaD,
                    const int* ahsIndex, int count) {
  for (int j = 0; j < count && j < threegverify::kMaxChannels; ++j) {
    VerboseFormat(log, "Uplink signal type: %s", types[j] ? types[j] : "");
    if (IsHsdpa(types[j])) {
      VerboseFormat(log, "BetaC: %d", betaC[j]);
      VerboseFormat(log, "BetaD: %d", betaD[j]);
      VerboseFormat(log, "AhsIndex: %d", ahsIndex[j]);
    }
  }
}

// The mask's channels and bands against what the in-data holds.
void CheckMaskSize(const char* name, int channels, int bands) {
  constexpr int kMax = threegverify::kMaxChannels;
  if (channels >= kMax) {
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, name,
                                                           "Number of channels are greater than max %d", kMax));
  }
  if (bands > threegverify::kMaxMaskBands) {
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, name,
                                                           "Number of bands are greater than max %d",
                                                           threegverify::kMaxMaskBands));
  }
}

// The out-data holds 51 ACLR measurements.
void CheckAclrMeasurements(const char* name, int channels, int types) {
  if (static_cast<long>(channels) * types > threegverify::kMaxAclrMeasurements) {
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, name,
                                                           "No of measurements are greater than max %d",
                                                           threegverify::kMaxAclrMeasurements));
  }
}

// The phone's continuous transmission of one uplink signal type.
int ContinuousMode(CDutInterface& phone, int downlink, const char* type, int position, int betaC, int betaD,
                   int ahsIndex) {
  if (IsHsdpa(type)) return phone.uddutSetTxContinuousModePosition2(downlink, type, position, betaC, betaD, ahsIndex);
  return phone.uddutSetTxContinuousModePosition(downlink, type, position);
}

// The measured mask's verdict and, with `margins`, its bands' margins into
// `band`; a non-zero integrity code of either reading goes to `code`.
bool ReadMask(C3gppMobileTester& tester, moduleframe::Status& status, bool margins, double* band, int bands,
              int* code) {
  bool pass = false;
  int integrity = 0;
  status = tester.GetMeasuredSpectrumEmissionMask3(&pass, nullptr, 0, &integrity);
  if (integrity != 0) *code = integrity;
  if (margins) {
    status = tester.GetMeasuredSpectrumEmissionMask3(&pass, band, bands, &integrity);
    if (integrity != 0) *code = integrity;
  }
  return pass;
}

// The channels and uplink signal types a transmitter measurement sweeps.
struct TxSweep {
  double expectedPower = 0;
  bool channelPower = false;  // the channel power conditions are set (the ACLR is read)
  bool typesOuter = false;    // each type over every channel, the phone retuned; else each channel over every type
  const int* channels = nullptr;
  const int* downlink = nullptr;
  int channelCount = 0;
  const char* const* types = nullptr;
  const int* betaC = nullptr;
  const int* betaD = nullptr;
  const int* ahsIndex = nullptr;
  int typeCount = 0;
  int position = 0;
  int delay = 0;  // ms before each measurement
};

template <class Indata>
TxSweep SweepOf(const Indata& data, const int* downlink, int channels, int types) {
  TxSweep sweep;
  sweep.expectedPower = data.ExpectedPowerLevel;
  sweep.channels = data.Channels;
  sweep.downlink = downlink;
  sweep.channelCount = channels;
  sweep.types = data.SignalTypes;
  sweep.betaC = data.BetaC;
  sweep.betaD = data.BetaD;
  sweep.ahsIndex = data.AhsIndex;
  sweep.typeCount = types;
  sweep.position = data.TxPowerPosition;
  return sweep;
}

// Sets the tester and the phone up, then calls measure(channel, type) once
// for each channel and signal type while the phone transmits under power
// control. The power control is turned off when any step fails.
template <class Measure>
void SweepTransmitter(CDutInterface& phone, C3gppMobileTester& tester, moduleframe::Status& status,
                      const TxSweep& sweep, Measure measure) {
  auto transmit = [&](int downlink, int j) {
    status = ContinuousMode(phone, downlink, sweep.types[j], sweep.position, sweep.betaC[j], sweep.betaD[j],
                            sweep.ahsIndex[j]);
  };
  auto once = [&](int i, int j) {
    status = phone.uddutSetPIARunTPC(1, 1);
    Wait(sweep.delay);
    measure(i, j);
    status = phone.uddutSetPIARunTPC(0, 0);
  };
  try {
    status = tester.SetInstrumentMode(1301);
    status = tester.SetExpectedPowerLevel(sweep.expectedPower);
    if (sweep.channelPower) status = tester.SetChannelPowerMeasurementConditions(18, 2);
    status = phone.uddutSetCompensation(2);
    if (sweep.typesOuter) {
      for (int j = 0; j < sweep.typeCount; ++j) {
        transmit(sweep.downlink[0], j);
        for (int i = 0; i < sweep.channelCount; ++i) {
          if (i > 0) status = phone.uddutSetChannel(sweep.downlink[i]);
          status = tester.SetChannel(sweep.downlink[i], sweep.channels[i]);
          once(i, j);
        }
      }
    } else {
      for (int i = 0; i < sweep.channelCount; ++i) {
        status = tester.SetChannel(sweep.downlink[i], sweep.channels[i]);
        for (int j = 0; j < sweep.typeCount; ++j) {
          transmit(sweep.downlink[i], j);
          once(i, j);
        }
      }
    }
  } catch (...) {
    PowerControlOff(phone);
    throw;
  }
}

}  // namespace

extern "C" {

int utmACLR(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmACLR";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::ACLRIndata*>(in);
    auto* result = static_cast<threegverify::ACLROutdata*>(out);
    constexpr int kMax = threegverify::kMaxChannels;
    result->IntegrityCode = 0;
    const int channels = data->NumberOfChannels, types = data->NumberOfSignalTypes;
    const UtmLogCallback log = params->LogCallback;
    Verbose(log, "Indata \n ");
    VerboseFormat(log, "RBSS expected power level: %.2f", data->ExpectedPowerLevel);
    Verbose(log, "ACLR is measured for the following uplink signal types:");
    LogSignalTypes(log, data->SignalTypes, data->BetaC, data->BetaD, data->AhsIndex, types);
    Verbose(log, "Channels:");
    for (int i = 0; i < channels && i < kMax; ++i) VerboseFormat(log, "Channel: %d", data->Channels[i]);
    Verbose(log, " \n");

    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    if (channels > kMax) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, kName,
                                                             "No of channels are greater than max %d", kMax));
    }
    if (channels < 0 || types < 0 || types > kMax)
      moduleframe::Fail("Invalid inparameter value set to indata variable NumberOfSignalTypes.", kName,
                        kCodeBadArgument);
    CheckAclrMeasurements(kName, channels, types);
    int downlink[kMax] = {};
    for (int i = 0; i < channels; ++i) downlink[i] = DownlinkOf(data->Channels[i], kName);
    if (channels == 0 || types == 0) return;  // nothing to measure

    TxSweep sweep = SweepOf(*data, downlink, channels, types);
    sweep.channelPower = true;
    sweep.delay = data->Delay;
    SweepTransmitter(phone, tester, status, sweep, [&](int i, int j) {
      const int m = i * types + j;
      status = tester.StartMeasurement(4);
      status = tester.WaitForMeasurementComplete(4);
      double values[5] = {};
      int integrity = 0;
      status = tester.GetMeasuredAdjacentChannelLeakagePower2(5, values, 5, &integrity);  // relative to the carrier
      if (integrity != 0) result->IntegrityCode = integrity;
      result->Values[kMax + 5 * m] = values[0];
      for (int k = 1; k < 5; ++k) result->Values[5 * m + k] = values[k];
    });
  });
}

int utmSpectrumEmissionMask(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmSpectrumEmissionMask";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::SpectrumEmissionMaskIndata*>(in);
    auto* result = static_cast<threegverify::SpectrumEmissionMaskOutdata*>(out);
    constexpr int kMax = threegverify::kMaxChannels;
    result->IntegrityCode = 0;
    const int channels = data->NumberOfChannels, types = data->NumberOfSignalTypes, bands = data->NumberOfBands;
    CheckMaskSize(kName, channels, bands);
    // The out-data holds 128 channels of 2 signal types.
    if (channels > threegverify::kMaxMaskChannels || types > threegverify::kMaxMaskTypes || channels < 0 ||
        types < 0 || bands < 0) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(
          kCodeBadArgument, kName, "The mask is measured on at most %d channels of %d signal types.",
          threegverify::kMaxMaskChannels, threegverify::kMaxMaskTypes));
    }
    const UtmLogCallback log = params->LogCallback;
    Verbose(log, "Indata \n ");
    VerboseFormat(log, "RBSS expected power level: %.2f", data->ExpectedPowerLevel);
    LogSignalTypes(log, data->SignalTypes, data->BetaC, data->BetaD, data->AhsIndex, types);
    Verbose(log, "Measurement performed at");
    for (int i = 0; i < channels; ++i) VerboseFormat(log, "Channel: %d", data->Channels[i]);
    Verbose(log, " \n");

    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    int downlink[kMax] = {};
    for (int i = 0; i < channels; ++i) downlink[i] = DownlinkOf(data->Channels[i], kName);
    if (channels == 0 || types == 0) return;  // nothing to measure
    const bool margins = IsYes(data->ReadMargins);
    SweepTransmitter(phone, tester, status, SweepOf(*data, downlink, channels, types), [&](int i, int j) {
      status = tester.StartMeasurement(32);
      status = tester.WaitForMeasurementComplete(32);
      double band[threegverify::kMaxMaskBands] = {};
      const bool pass = ReadMask(tester, status, margins, band, bands, &result->IntegrityCode);
      for (int k = 0; margins && k < bands; ++k) result->Margins[8 * i + 4 * j + k] = band[k];
      result->Pass[2 * i + j] = pass ? 1 : 0;
    });
  });
}

int utmSpectrumEmissionMaskAndACLR(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmSpectrumEmissionMaskAndACLR";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::SpectrumEmissionMaskAndACLRIndata*>(in);
    auto* result = static_cast<threegverify::SpectrumEmissionMaskAndACLROutdata*>(out);
    constexpr int kMax = threegverify::kMaxChannels;
    constexpr int kAclr = 4, kMask = 32;
    result->IntegrityCode = 0;
    const int channels = data->NumberOfChannels, types = data->NumberOfSignalTypes, bands = data->NumberOfBands;
    CheckMaskSize(kName, channels, bands);
    if (channels < 0 || bands < 0 || types < 0 || types > kMax || data->NumberOfSelected > kMax)
      moduleframe::Fail("Invalid inparameter value set to indata variable NumberOfSignalTypes.", kName,
                        kCodeBadArgument);
    CheckAclrMeasurements(kName, channels, types);
    const UtmLogCallback log = params->LogCallback;
    Verbose(log, "Indata \n ");
    VerboseFormat(log, "RBSS expected power level: %.2f", data->ExpectedPowerLevel);
    for (int j = 0; j < types; ++j)
      VerboseFormat(log, "ModulationType: %s", data->SignalTypes[j] ? data->SignalTypes[j] : "");
    Verbose(log, "Measurement performed at");
    for (int i = 0; i < channels; ++i) VerboseFormat(log, "Channel: %d", data->Channels[i]);
    Verbose(log, " \n");
    int kinds = 0;
    for (int n = 0; n < data->NumberOfSelected; ++n) {
      const char* name = data->Selected[n];
      if (name != nullptr && strcasecmp(name, "ACLR") == 0) kinds += kAclr;
      if (name != nullptr && strcasecmp(name, "SEM") == 0) kinds += kMask;
    }
    if (kinds & kAclr) Verbose(log, "Perform ACLR measurements \n ");
    if (kinds & kMask) Verbose(log, "Perform Spectrum emission mask measurements \n ");
    if (kinds == 0) Verbose(log, "No measurements are performed \n ");
    Verbose(log, " \n");

    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    int downlink[kMax] = {};
    for (int i = 0; i < channels; ++i) downlink[i] = DownlinkOf(data->Channels[i], kName);
    if (channels == 0 || types == 0) return;  // nothing to measure
    const bool margins = IsYes(data->ReadMargins);
    double aclr[5] = {};  // the last ACLR read
    auto keep = [result](int integrity) {
      if (integrity != 0) result->IntegrityCode = integrity;
    };
    TxSweep sweep = SweepOf(*data, downlink, channels, types);
    sweep.channelPower = true;
    sweep.typesOuter = true;
    sweep.delay = data->Delay;
    SweepTransmitter(phone, tester, status, sweep, [&](int i, int j) {
      char supported = 0;
      status = tester.GetInstrumentPropertyParallelTest(kinds, &supported);
      auto measure = [&](int kind) {
        status = tester.StartMeasurement(kind);
        status = tester.WaitForMeasurementComplete(kind);
      };
      if (supported) measure(kinds);
      if (kinds & kAclr) {
        if (!supported) measure(kAclr);
        int integrity = 0;
        status = tester.GetMeasuredAdjacentChannelLeakagePower2(5, aclr, 5, &integrity);
        keep(integrity);
      }
      if (kinds & kMask) {
        if (!supported) measure(kMask);
        double band[threegverify::kMaxMaskBands] = {};
        const bool pass = ReadMask(tester, status, margins, band, bands, &result->IntegrityCode);
        // Over the signal types a channel passes only when each passed,
        // and keeps each band's smallest margin.
        const bool first = j == 0;
        result->Pass[i] = (first || result->Pass[i] == 1) && pass ? 1 : 0;
        for (int k = 0; margins && k < bands; ++k) {
          double& margin = result->Margins[4 * i + k];
          margin = first ? band[k] : std::min(margin, band[k]);
        }
      }
      const int m = j * channels + i;
      result->AclrFirstValues[5 * m] = aclr[0];
      for (int k = 1; k < 5; ++k) result->AclrValues[5 * m + k] = aclr[k];
    });
  });
}

int utmSpuriousEmissions(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmSpuriousEmissions";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::SpuriousEmissionsIndata*>(in);
    auto* result = static_cast<threegverify::SpuriousEmissionsOutdata*>(out);
    result->IntegrityCode = 0;
    const int sweeps = data->NumberOfSweeps;
    if (sweeps > threegverify::kMaxChannels) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, kName,
                                                             "Number of frequencies are greater than max %d",
                                                             threegverify::kMaxChannels));
    }
    std::vector<double> amplitudes(static_cast<size_t>(std::max(sweeps, 0)), 0.0);
    const UtmLogCallback log = params->LogCallback;
    Verbose(log, "Indata \n ");
    VerboseFormat(log, "RBSS expected carrier influence reference level: %.2f", data->CarrierInfluenceLevel);
    VerboseFormat(log, "RBSS expected max spurious reference level: %.2f", data->MaxSpuriousLevel);
    Verbose(log, "Measurement performed at");
    VerboseFormat(log, "Channel %d", data->Channel);
    for (int k = 0; k < sweeps; ++k) {
      VerboseFormat(log, "Settings for Sweep: %d ", k + 1);
      VerboseFormat(log, "Center Frequency: %f Span: %.0f kHz RBW: %.0f kHz ", data->CenterMHz[k], data->SpanKHz[k],
                    data->ResolutionBandwidthKHz[k]);
    }

    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    const int downlink = DownlinkOf(data->Channel, kName);
    try {
      status = tester.SetInstrumentMode(1301);
      status = tester.SetSpuriousEmissionMeasurementConditions(data->CarrierInfluenceLevel, data->MaxSpuriousLevel);
      status = phone.uddutSetCompensation(2);
      status = phone.uddutSetTxContinuousModePosition(downlink, "WCDMA", data->TxPowerPosition);
      status = phone.uddutSetPIARunTPC(1, 1);
      status = tester.SetTrigger(31, 2, 0.0, 0.0);
      status = tester.SetAverageCount(data->MultiMeasurementCount);
      status = tester.SetFrequencyMarker2(1);
      for (int k = 0; k < sweeps; ++k) {
        status = tester.SetSpectrumCenterFrequency(data->CenterMHz[k] * 1e6);
        status = tester.SetSpectrumMeasurementConditions(data->SpanKHz[k], data->ResolutionBandwidthKHz[k], 20);
        status = tester.StartMeasurement(128);
        status = tester.WaitForMeasurementComplete(128);
        status = tester.FindPeak(42);
        int integrity = 0;
        status = tester.MarkerAmplitude2(&amplitudes[static_cast<size_t>(k)], &integrity);
        if (integrity != 0) result->IntegrityCode = integrity;
      }
      status = phone.uddutSetPIARunTPC(0, 0);
      status = tester.SetFrequencyMarker2(0);
      result->HighestAmplitude = MaxOfDoubles(amplitudes.data(), sweeps);
      status = tester.SetAverageCount(1);
    } catch (...) {
      PowerControlOff(phone);
      throw;
    }
  });
}

int utmModulationAccuracy(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmModulationAccuracy";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::ModulationAccuracyIndata*>(in);
    auto* result = static_cast<threegverify::ModulationAccuracyOutdata*>(out);
    constexpr int kMax = threegverify::kMaxChannels;
    // An unmeasured level fails any upper limit, its power too.
    for (int i = 0; i < kMax; ++i)
      result->Evm[i] = result->IqImbalance[i] = result->FrequencyError[i] = result->OutputPower[i] = DBL_MAX;
    ClearPackedResults(*result);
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
      Wait(data->Delay);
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
