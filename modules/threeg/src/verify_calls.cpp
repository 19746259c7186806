// threegverify's call exports (a reference-measurement call set up and
// released) and the open-loop power accuracy.
#include "verify_support.h"

using namespace threeg;
using namespace threeg::verify;

namespace {

// The tester's RMC type of a data rate in kbit/s, or 0 for none.
int RmcType(double rate) {
  // The negated range also turns a NaN rate into 0, and the upper bound keeps rate * 10 far inside
  // the int range for the cast below.
  if (!(rate > 0 && rate < 100000)) return 0;
  // Tenths of a kbit/s let 12.2 be a case label: 12.2 becomes 122 and gives 101, 384 becomes 3840
  // and gives 104. Further decimals are cut, so 12.25 counts as 12.2.
  switch (static_cast<int>(rate * 10)) {
    case 122: return 101;
    case 640: return 102;
    case 1440: return 103;
    case 3840: return 104;
    default: return 0;
  }
}

// The call exports check no client up front: a missing tester fails its
// first operation as the tester client reports an unbound one.
C3gppMobileTester& TesterOrClientFailure(const char* exportName) {
  // The return below dereferences the tester, so this function relies on moduleframe::Fail not
  // coming back.
  if (!State().tester)
    moduleframe::Fail(C3gppMobileTester::MissingText(C3gppMobileTester::k_SetInstrumentMode), exportName,
                      C3gppMobileTester::kClientCode);
  return *State().tester;
}

}  // namespace

extern "C" {

// Sets up the tester's cell first and activates the phone against it afterwards. The phone is
// looked up only once the cell stands, so a missing phone is reported with the tester already
// configured.
int utmSetupCall(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmSetupCall";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::SetupCallIndata*>(in);
    auto* result = static_cast<threegverify::SetupCallOutdata*>(out);
    C3gppMobileTester& tester = TesterOrClientFailure(kName);

    // The cell.
    status = tester.SetInstrumentMode(1301);
    // The indata holds only the downlink channel; the uplink channel is derived from it, so the
    // two cannot disagree.
    status = tester.SetChannel(data->DownlinkChannel, DownlinkToUplinkUarfcn(data->DownlinkChannel));
    status = tester.SetDownlinkScramblingCodes(data->DownlinkScramblingCode, -1);
    status = tester.SetUplinkScramblingCodes(data->UplinkScramblingCode, -1);
    status = tester.SetPhysicalChannel(1000, data->CpichLevel, 1);
    status = tester.SetPhysicalChannel(1004, data->PccpchLevel, 1);
    status = tester.SetPhysicalChannel(1002, data->SchLevel, 1);
    status = tester.SetPhysicalChannel2(1006, data->PichCode, -1, -1);
    status = tester.SetPhysicalChannel(1006, data->PichLevel, 1);
    // The tester takes the data rate as this type code, while the phone further down gets
    // data->RMC itself. An unlisted rate stops the export before the DPCH is set.
    const int type = RmcType(data->RMC);
    if (type == 0) moduleframe::Fail("Invalid inparameter value set to indata label RMC.", kName, kCodeBadInput);
    status = tester.SetPhysicalChannel2(1011, data->DpchCode, type, -1);
    status = tester.SetPhysicalChannel(1011, data->DpchLevel, 1);
    status = tester.SetPhysicalChannel(1005, 0.0, 0);  // S-CCPCH off
    status = tester.SetPhysicalChannel(1008, 0.0, 0);  // AICH off
    status = tester.SetBetaFactors(data->BetaC, data->BetaD);
    status = tester.SetExpectedPowerLevel(data->ExpectedPower);
    status = tester.SetTransmissionPowerControl(121, 1, 1);  // all bits up
    status = SetDataPatternMobileTester(tester, data->DtchPattern);
    status = tester.SetDownlinkPowerLevel(data->DownlinkLevel);
    // utmDisconnectCall sends this same setting with 0 when the call is released.
    status = tester.SetDownlinkPowerLevel2(1);

    // The phone's side of the call, tried again after a refusal.
    CDutInterface& phone = RequirePhone(kName);
    status = phone.uddutSetRMCCtrl(data->DpchCode, data->UplinkScramblingCode);
    int activation = 0;
    // The first activation is attempt 0, so Retries = 2 allows three activations, and 0 or a
    // negative value allows one. The activation code goes to a local variable instead of status,
    // because a refusal has to reach the retry logic and finally result->Result.
    for (int attempt = 0;; ++attempt) {
      activation = phone.uddutSetRMCActivate(data->DownlinkChannel, data->RMC, data->BetaC, data->BetaD, 0);
      if (activation == 0 || attempt >= data->Retries) break;
      // The refusal's text is fetched before the phone is called again, since later calls may
      // store texts of their own.
      moduleframe::GetThreadErrorText(params->ErrorText, kUtmErrorTextSize);
      moduleframe::Message(params->LogCallback, params->ErrorText);
      phone.uddutSetRMCDeactivate();  // the result is not read
      status = phone.uddutDevClear();
      moduleframe::Message(params->LogCallback, "try again...");
    }
    // The caller judges the call by this result.
    result->Result = activation;
  });
}

// Takes the phone out of the call before the tester's downlink setting goes to 0. The tester is
// looked up only after the phone has been deactivated, and nothing is read from the indata or
// written to the outdata.
int utmDisconnectCall(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmDisconnectCall";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    status = RequirePhone(kName).uddutSetRMCDeactivate();
    status = TesterOrClientFailure(kName).SetDownlinkPowerLevel2(0);
  });
}

// Checks and logs the indata, then measures the target power on every listed channel. With R&D
// measurements on, it goes on to measure a list of power levels on one more channel.
int utmOpenLoop(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmOpenLoop";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::OpenLoopIndata*>(in);
    auto* result = static_cast<threegverify::OpenLoopOutdata*>(out);
    ClearPackedResults(*result);
    const int count = data->NumberOfChannels;
    const int levels = data->NumberOfRndLevels;
    constexpr int kMax = threegverify::kMaxChannels;
    if (count > kMax) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, kName,
                                                             "Number of channels are greater than max %d", kMax));
    }
    const bool rnd = IsYes(data->RndMeasurements);
    // This upper bound holds even with R&D measurements off. The lower bound is tested only with
    // them on, because only then does levels drive a loop.
    if (levels > kMax) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, kName,
                                                             "Number of power levels are greater than max %d", kMax));
    }
    if (count < 0)
      moduleframe::Fail("Invalid inparameter value set to indata variable NumberOfChannels.", kName, kCodeBadArgument);
    if (rnd && levels < 0)
      moduleframe::Fail("Invalid inparameter value set to indata variable NumberOfPowerLevels.", kName,
                        kCodeBadArgument);
    const UtmLogCallback log = params->LogCallback;
    Verbose(log, "Indata \n ");
    VerboseFormat(log, "Target Power: %.2f dBm", data->TargetPower);
    Verbose(log, "Measurement performed at");
    for (int i = 0; i < count; ++i) VerboseFormat(log, "Channel: %d", data->Channels[i]);
    Verbose(log, " \n");
    if (rnd) {
      VerboseFormat(log, "Perform R&D measurements : %3s", data->RndMeasurements);
      VerboseFormat(log, "Channel defined for R&D measurement: %d \n", data->RndChannel);
      for (int j = 0; j < levels; ++j) VerboseFormat(log, "Target Powers to be Measured: %.2f", data->RndTargetPowers[j]);
      Verbose(log, " \n");
    }

    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    int downlink[kMax] = {};
    // All channel numbers are converted before the first setting goes to the phone or tester, so a
    // failing conversion leaves no measurement half set up.
    for (int i = 0; i < count; ++i) downlink[i] = DownlinkOf(data->Channels[i], kName);
    const int rndDownlink = rnd ? DownlinkOf(data->RndChannel, kName) : 0;
    if (count == 0) return;  // nothing to measure, and no channel to set up on

    // One open-loop reading at `level`, packed as result number n.
    auto measure = [&](double level, int n, double* power) {
      // Starts the phone's power control for this reading and leaves it running. Each caller of
      // measure ends it with uddutSetPIARunTPC(0, 0) once the power is stored.
      status = phone.uddutSetPIAPowerOpenLoop(level, 0);
      status = phone.uddutSetPIARunTPC(0, 1);
      int integrity = 0, adjustments = 0;
      status = PowerMeasurementWithAdaptiveRefLvl(tester, 0, level, true, true, data->MaxRefLevelAdjustments, power,
                                                  &integrity, &adjustments);
      // Channels take result numbers 0 to count - 1 and the R&D levels follow: with 3 channels and
      // 2 levels, the levels are numbers 3 and 4. Both packed arrays use the same n.
      PackResult(result->IntegrityCodes, n, integrity, &result->LastWord);
      PackResult(result->RefLevelAdjustments, n, adjustments, &result->LastWord);
    };
    // An exception could leave the phone's power control running, so the handler switches it off
    // and passes the exception on.
    try {
      status = tester.SetInstrumentMode(1301);
      status = tester.SetChannel(downlink[0], data->Channels[0]);
      status = tester.SetExpectedPowerLevel(data->TargetPower);
      status = phone.uddutSetCompensation(2);
      status = phone.uddutSetTxContinuousModePosition(downlink[0], "WCDMA", 0);
      for (int j = 0; j < count; ++j) {
        status = tester.SetChannel(downlink[j], data->Channels[j]);
        // The phone was already put on downlink[0] by uddutSetTxContinuousModePosition above, so
        // it needs a channel change only from the second channel on.
        if (j > 0) status = phone.uddutSetChannel(downlink[j]);
        measure(data->TargetPower, j, &result->Power[j]);
        // The deviation is signed: a target of 10 dBm measured as 9 dBm gives -1.
        result->Deviation[j] = result->Power[j] - data->TargetPower;
        status = phone.uddutSetPIARunTPC(0, 0);
      }
      if (rnd) {
        status = tester.SetChannel(rndDownlink, data->RndChannel);
        status = phone.uddutSetChannel(rndDownlink);
        for (int j = 0; j < levels; ++j) {
          const double level = data->RndTargetPowers[j];
          // The channel loop needed the expected level only once, for TargetPower; here the target
          // changes with each reading, so the tester is told again every time.
          status = tester.SetExpectedPowerLevel(level);
          measure(level, count + j, &result->RndPower[j]);
          // Into an array of its own: the channels' deviations stay.
          result->RndDeviation[j] = result->RndPower[j] - level;
          status = phone.uddutSetPIARunTPC(0, 0);
        }
      }
    } catch (...) {
      PowerControlOff(phone);
      throw;
    }
  });
}

}  // extern "C"
