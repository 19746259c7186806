// threegverify's station steps: the band, the maximum (and the least) output
// power, the combined transmitter/receiver check and the tester's firmware
// check.
#include "verify_support.h"

using namespace threeg;
using namespace threeg::verify;

namespace {

// The power of each channel with the phone's power control at one end.
struct PowerAtChannels {
  enum End { kMaximum, kMinimum };
  const int* channels;
  int count;
  int txPowerPosition;
  double expectedLevel;
  const char* modulationType;
  int maxRefLevelAdjustments;
  End end;
};

void MeasurePowerAtChannels(const PowerAtChannels& data, threegverify::MaximumOutputPowerOutdata& out,
                            SystemParams* params, const char* exportName, moduleframe::Status& status) {
  const bool maximum = data.end == PowerAtChannels::kMaximum;
  ClearPackedResults(out);
  const int count = data.count;
  const UtmLogCallback log = params->LogCallback;
  Verbose(log, "Indata \n ");
  VerboseFormat(log, "RBSS expected power level: %.2f", data.expectedLevel);
  if (maximum) VerboseFormat(log, "ModulationType: %s", data.modulationType ? data.modulationType : "");
  Verbose(log, "Measurement performed at");
  for (int i = 0; i < count && i < threegverify::kMaxChannels; ++i) VerboseFormat(log, "Channel: %d", data.channels[i]);
  Verbose(log, " \n");

  CDutInterface& phone = RequirePhone(exportName);
  C3gppMobileTester& tester = RequireTester(exportName);
  if (count > threegverify::kMaxChannels) {
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, exportName,
                                                           "No of channels are greater than max %d",
                                                           threegverify::kMaxChannels));
  }
  if (count < 0)
    moduleframe::Fail("Invalid inparameter value set to indata variable NumberOfChannels.", exportName, kCodeBadArgument);
  int downlink[threegverify::kMaxChannels] = {};
  for (int i = 0; i < count; ++i) downlink[i] = DownlinkOf(data.channels[i], exportName);
  if (count == 0) return;  // nothing to measure, and no channel to set up on

  try {
    status = tester.SetInstrumentMode(1301);
    status = tester.SetExpectedPowerLevel(data.expectedLevel);
    status = phone.uddutSetCompensation(2);
    status = phone.uddutSetTxContinuousModePosition(downlink[0], data.modulationType, data.txPowerPosition);
    for (int i = 0; i < count; ++i) {
      status = tester.SetChannel(downlink[i], data.channels[i]);
      if (i > 0) status = phone.uddutSetChannel(downlink[i]);
      status = maximum ? phone.uddutSetPIARunTPC(1, 1) : phone.uddutSetPIARunTPC(-1, 1);
      int integrity = 0, adjustments = 0;
      // The broadband power at full power, the RRC-filtered one at the least.
      status = PowerMeasurementWithAdaptiveRefLvl(tester, maximum ? 1 : 0, data.expectedLevel, true, true,
                                                  data.maxRefLevelAdjustments, &out.Power[i], &integrity,
                                                  &adjustments);
      PackResult(out.IntegrityCodes, i, integrity, &out.LastWord);
      PackResult(out.RefLevelAdjustments, i, adjustments, &out.LastWord);
      status = phone.uddutSetPIARunTPC(0, 0);
    }
  } catch (...) {
    PowerControlOff(phone);
    throw;
  }
}

}  // namespace


extern "C" {

int utmSetSystem(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmSetSystem";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::SetSystemIndata*>(in);
    status = RequirePhone(kName).uddutSetSystemType(data->Band);
  });
}

int utmMaximumOutputPower(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmMaximumOutputPower";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::MaximumOutputPowerIndata*>(in);
    const PowerAtChannels run{data->Channels, data->NumberOfChannels, data->TxPowerPosition, data->ExpectedPowerLevel,
                              data->ModulationType, data->MaxRefLevelAdjustments, PowerAtChannels::kMaximum};
    MeasurePowerAtChannels(run, *static_cast<threegverify::MaximumOutputPowerOutdata*>(out), params, kName, status);
  });
}

int utmMinimumOutputPower(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmMinimumOutputPower";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::MinimumOutputPowerIndata*>(in);
    const PowerAtChannels run{data->Channels, data->NumberOfChannels, data->TxPowerPosition, data->ExpectedPowerLevel,
                              "WCDMA", data->MaxRefLevelAdjustments, PowerAtChannels::kMinimum};
    MeasurePowerAtChannels(run, *static_cast<threegverify::MaximumOutputPowerOutdata*>(out), params, kName, status);
  });
}

int utmInputOutputPowerCheck(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmInputOutputPowerCheck";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::InputOutputPowerCheckIndata*>(in);
    auto* result = static_cast<threegverify::InputOutputPowerCheckOutdata*>(out);
    result->iIntegrityCode = 0;
    result->iNumberOfRefLevelTries = 0;
    const UtmLogCallback log = params->LogCallback;
    Verbose(log, "Indata \n ");
    VerboseFormat(log, "RBSS expected input level: %.2f", data->RbssExpectedInputLevel);
    VerboseFormat(log, "RBSS output level: %.2f", data->RbssOutputLevel);
    VerboseFormat(log, "TX channel: %d", data->TxChannel);
    VerboseFormat(log, "RX channel: %d", data->RxChannel);
    VerboseFormat(log, "APC value: %d", data->ApcValue);
    VerboseFormat(log, "DPC value: %d", data->DpcValue);
    VerboseFormat(log, "PABias: %d", data->PaBias);
    VerboseFormat(log, "DCDCRef: %d", data->DcdcRef);
    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    const int txDownlink = DownlinkOf(data->TxChannel, kName);
    const double rxHz = DownlinkUarfcnToHz(data->RxChannel);
    if (rxHz == kNoDownlinkFrequency) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, kName,
                                                             "The downlink channel %d lies in no band.",
                                                             data->RxChannel));
    }
    const bool parallel = State().parallel;

    // The tester's TX set-up and the phone's transmitter.
    auto record = std::make_shared<ParallelStepRecord>();
    record->form = ParallelStepRecord::Form::Verify;
    record->operation = 0;
    record->firstChannel = txDownlink;
    record->secondChannel = data->TxChannel;
    record->expectedLevel = data->RbssExpectedInputLevel;
    auto transmitter = [&] {
      return InOrder([&] { return phone.uddutSetGainTableDownload(255); },
                     [&] {
                       return phone.uddutSetTxContinuousMode(data->RxChannel, "WCDMA", data->ApcValue,
                                                             data->DpcValue, data->PaBias, data->DcdcRef);
                     });
    };
    if (parallel) {
      moduleframe::Message(log, "Parallel Tx setup thread is used.");
      AlongsideWorker(record, tester, phone, kName, transmitter);
    } else {
      status = transmitter();
      RunParallelStep(record.get(), &tester, &phone);
      status = record->result;
    }

    // Output power, and the phone's power sense.
    auto measure = [&] {
      return PowerMeasurementWithAdaptiveRefLvl(tester, 1, data->RbssExpectedInputLevel, true, true,
                                                data->MaxRefLevelAdjustments, &result->dOutputPower,
                                                &result->iIntegrityCode, &result->iNumberOfRefLevelTries);
    };
    if (parallel) {
      record = std::make_shared<ParallelStepRecord>();
      record->operation = 1;
      record->delayMs = data->Delay;
      record->powerSenseArgument = 4;
      moduleframe::Message(log, "Parallel Tx measurement thread is used.");
      AlongsideWorker(record, tester, phone, kName, measure);
      result->iPowerSense = record->adcResult;
    } else {
      status = measure();
      status = phone.uddutGetPowerSense(4, &result->iPowerSense);
    }
    moduleframe::MessageFormat(log, "Power ADC value: %d .", result->iPowerSense);

    // The receiver: the tester's generator on the RX channel.
    auto generator = [&] {
      return InOrder([&] { return tester.SetInstrumentMode(1302); },
                     [&] { return tester.SetGeneratorFrequency(50, rxHz); },
                     [&] { return tester.SetDownlinkPowerLevel(data->RbssOutputLevel); },
                     [&] { return tester.SetDownlinkPowerLevel2(1); });
    };
    if (parallel) {
      record = std::make_shared<ParallelStepRecord>();
      record->operation = 2;
      record->firstChannel = data->RxChannel + 5;
      moduleframe::Message(log, "Parallel Rx setup thread is used.");
      AlongsideWorker(record, tester, phone, kName, generator);
    } else {
      status = generator();
      status = phone.uddutSetRxContinuousMode(data->RxChannel + 5);
    }
    const uint32_t delay = data->Delay > 0 ? static_cast<uint32_t>(data->Delay) : 0;
    double power = 0, second = 0, third = 0;
    plat::Sleep(delay);
    status = phone.uddutGetRxPower(data->RxReadingMode, &power, &second, &third);
    result->iAkAverage = RoundedPower(power);

    if (IsYes(data->Diversity)) {
      status = phone.uddutSetRFPath("Diversity");
      Verbose(log, "Diversity branch is tested");
      status = phone.uddutSetRxContinuousMode(data->RxChannel + 5);
      plat::Sleep(delay);
      status = phone.uddutGetRxPower(data->RxReadingMode, &power, &second, &third);
      result->iAkAverageDiversity = RoundedPower(power);
      status = phone.uddutSetRFPath("Main");
    } else {
      Verbose(log, "Diversity branch is not tested");
    }
    status = tester.SetDownlinkPowerLevel2(0);
  });
}

int utmFirmwareCheck(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmFirmwareCheck";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    auto* result = static_cast<threegverify::FirmwareCheckOutdata*>(out);
    C3gppMobileTester& tester = RequireTester(kName);
    // The driver writes at most 100 characters with the terminator; the
    // buffers have room for more and are ended here in any case.
    char used[threegverify::kFirmwareTextSize] = {}, recommended[threegverify::kFirmwareTextSize] = {};
    int verdict = 0;
    status = tester.VerifyFirmwareVersion(&verdict, used, recommended);
    used[sizeof used - 1] = '\0';
    recommended[sizeof recommended - 1] = '\0';
    result->iFirmwareCheck = verdict;
    std::memcpy(result->UsedFirmware, used, sizeof used);
    std::memcpy(result->RecommendedFirmware, recommended, sizeof recommended);
    if (strcasecmp(used, recommended) != 0) {
      moduleframe::MessageFormat(params->LogCallback, "Firmware used is \"%s\" and recommended firmware is \"%s\"",
                                 used, recommended);
    } else {
      moduleframe::MessageFormat(params->LogCallback, "The recommended firmware \"%s\" is used", recommended);
    }
  });
}

}  // extern "C"
