// twogverify's transmitter tests: output power, phase and frequency error,
// EVM, modulation and switching spectrum, burst timing, the rough output
// power check and the frequency adjustment of Agilent testers.
//
// Every result a test does not measure keeps its preset: a fetch whose
// integrity tells an overflow, an unreadable or a failed measurement, or a
// value the tester gives as -999999, writes nothing into the out-data.
#include <cmath>
#include <cstring>
#include <shared_mutex>

#include "gsm_numerics.h"
#include "verify_state.h"

namespace {

using moduleframe::Fail;
using moduleframe::Status;
using twogclients::CDutGSMEDGE;
using twogclients::CGsmMobileTester;
using twogverify::Entry;
using twogverify::Is;
using twogverify::kBadArgument;
using twogverify::kMissingArgument;
using twogverify::kUnmeasured;
using twogverify::Log;
using twogverify::LogF;
using twogverify::Measured;
using twogverify::State;

using Shared = std::shared_lock<std::shared_mutex>;

const char* Shown(const char* text) { return text ? text : "(null)"; }

// What every test shares: its entry, its two clients once checked, and the
// phone and tester set-up of its control mode.
struct TxTest {
  SystemParams* params;
  const char* name;
  Status& status;
  Entry* entry = nullptr;
  CDutGSMEDGE* phone = nullptr;
  CGsmMobileTester* tester = nullptr;

  void Open(int dutNo) { entry = &twogverify::EntryOf(dutNo, name); }
  void RequireControl(const char* control) const {
    if (control == nullptr) Fail("Indata->szDutControl is NULL, set input parameters correct.", name, kMissingArgument);
  }
  void LogCommon(const char* band, int channel, int level, int bursts, int delay) const {
    LogF(params, "SystemType: %s", Shown(band));
    LogF(params, "MsTxChannel: %d", channel);
    LogF(params, "MsTxPowerLevel: %d", level);
    LogF(params, "NoOfBurstsForAvg: %d", bursts);
    LogF(params, "DelayTimeBeforeMeasure: %d", delay);
  }
  void RequireObjects() {
    phone = &twogverify::RequirePhone(*entry, name);
    tester = &twogverify::RequireTester(*entry, name);
  }
  // Test mode: the phone transmits switched on the channel at the level.
  void TestMode(const char* band, const char* modulation, int channel, int level) {
    status = twogverify::SetDutBandAndModulation(*entry, band, modulation);
    status = phone->SetSwitchedTx1(channel, level);
    status = twogverify::SetTesterModulation(*entry, modulation);
    status = twogverify::SetTesterNetwork(*entry, band);
    status = tester->SetUplinkPowerLevelAndTrafficChannel(level, channel, -1);
  }
  // Reduced signalling: the call that is up moves to the channel and level.
  void ReducedSignalling(const char* band, int channel, int level, double bsPower, const char* powerFormat = "BsPower: %f") {
    LogF(params, powerFormat, bsPower);
    status = twogverify::SetDutFastCallSystemType(*entry, band);
    status = phone->SetFastCallTrafficChannel(channel, nullptr, 0);
    status = phone->SetFastCallPowerLevel(level, nullptr, 0);
    status = twogverify::SetTesterNetwork(*entry, band);
    status = tester->SetUplinkPowerLevelAndTrafficChannel(level, channel, -1);
    status = tester->SetDownlinkPowerLevel(bsPower);
  }
  // Test mode with `modulation` or reduced signalling, by the control text;
  // any other text fails with `code` and `refusal`.
  void ByControl(const char* control, const char* band, const char* modulation, int channel, int level,
                 double bsPower, int code, const char* refusal, const char* powerFormat = "BsPower: %f") {
    if (Is(control, twogverify::kTestMode)) {
      TestMode(band, modulation, channel, level);
    } else if (Is(control, twogverify::kReducedSignalling)) {
      ReducedSignalling(band, channel, level, bsPower, powerFormat);
    } else {
      Fail(refusal, name, code);
    }
  }
  void Measure(int mask) {
    status = tester->StartMeasurement(mask);
    status = tester->WaitForMeasurementComplete(mask);
  }
  // The integrity line of the tests that report it.
  void ReportIntegrity(const char* what, int integrity) const {
    if (integrity != 0 && integrity != -1)
      LogF(params, ":Problem to measure %s. cellprobe2 driver returned Integrity = %d", what, integrity);
  }
  // Runs `measure` (start, wait and fetch; it returns the fetch's integrity)
  // and repeats it while the tester saw more power than expected: the k-th
  // overflow raises the expected level by 3 k dB, at most `raises` times; no
  // measurement follows the last raise. A raised level is restored at the
  // end. Returns the last integrity.
  template <typename Measurement>
  int WithOverflowRetry(double expected, int raises, const char* raisedFormat, Measurement&& measure) {
    int integrity = -1;
    bool raised = false;
    for (int k = 1;; ++k) {
      integrity = measure();
      if (integrity != 2) break;
      status = tester->SetExpectedPowerLevel(expected + 3.0 * k);
      LogF(params, raisedFormat, 3 * k);
      raised = true;
      if (k >= raises) break;
    }
    if (raised) status = tester->SetExpectedPowerLevel(expected);
    return integrity;
  }
};

template <typename Body>
int RunTest(void* in, void* out, SystemParams* params, const char* name, Body&& body) {
  return moduleframe::RunExport(in, out, params, name, [&](Status& status) {
    Shared guard(State().lock);
    TxTest test{params, name, status};
    body(test);
  });
}

// A value into its out-data place when it was measured.
void Keep(double* place, double value, int integrity) {
  if (Measured(integrity, value)) *place = value;
}

}  // namespace

extern "C" int utmOutputPower(void* in, void* out, SystemParams* params) {
  return RunTest(in, out, params, "utmOutputPower", [&](TxTest& t) {
    auto* data = static_cast<twogverify::OutputPowerIndata*>(in);
    auto* result = static_cast<twogverify::OutputPowerOutdata*>(out);
    t.Open(data->DutNo);
    t.RequireControl(data->szDutControl);
    result->Power = kUnmeasured;
    t.LogCommon(data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->NoOfBurstsForAvg,
                data->DelayTimeBeforeMeasure);
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    t.RequireObjects();
    t.ByControl(data->szDutControl, data->SystemType, data->ModulationType, data->MsTxChannel, data->MsTxPowerLevel,
                data->BsPower, kMissingArgument,
                "Test can only handle Test Mode (TM) and Redused Signaling (RS). ");
    t.status = t.tester->SetPowerMeasurementConditions(data->NoOfBurstsForAvg);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    const double expected =
        twogverify::ExpectedPowerFromPcl(data->MsTxPowerLevel, data->SystemType, data->ModulationType);
    double power = kUnmeasured;
    const int integrity = t.WithOverflowRetry(expected, 3, "RF owerflow was detected expected powerlevel increased %d dB", [&] {
      t.Measure(8);
      int fetched = -1;
      power = kUnmeasured;
      t.status = t.tester->GetMeasuredPower2(&power, &fetched);
      return fetched;
    });
    t.ReportIntegrity("OutputPower", integrity);
    Keep(&result->Power, power, integrity);
  });
}

extern "C" int utmPhaseAndFrequencyError(void* in, void* out, SystemParams* params) {
  return RunTest(in, out, params, "utmPhaseAndFrequencyError", [&](TxTest& t) {
    auto* data = static_cast<twogverify::PhaseAndFrequencyErrorIndata*>(in);
    auto* result = static_cast<twogverify::PhaseAndFrequencyErrorOutdata*>(out);
    t.Open(data->DutNo);
    t.RequireControl(data->szDutControl);
    *result = {kUnmeasured, kUnmeasured, kUnmeasured};
    t.LogCommon(data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->NoOfBurstsForAvg,
                data->DelayTimeBeforeMeasure);
    t.RequireObjects();
    t.ByControl(data->szDutControl, data->SystemType, "GMSK", data->MsTxChannel, data->MsTxPowerLevel,
                data->BsPower, kMissingArgument, "Test can only handle Test Mode (TM) and Reduced Signaling (RS).");
    t.status = t.tester->SetModulationMeasurementConditions(data->NoOfBurstsForAvg);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    t.Measure(1);
    double rms = kUnmeasured, peak = kUnmeasured, frequency = kUnmeasured;
    int integrity = -1;
    t.status = t.tester->GetMeasuredPhaseAndFrequencyMaximumError2(&rms, &peak, &frequency, &integrity);
    t.ReportIntegrity("PhaseAndFrequencyError", integrity);
    Keep(&result->RmsPhaseError, rms, integrity);
    Keep(&result->PeakPhaseError, peak, integrity);
    Keep(&result->FrequencyError, frequency, integrity);
  });
}

extern "C" int utmEVMAndFrequencyError(void* in, void* out, SystemParams* params) {
  return RunTest(in, out, params, "utmEVMAndFrequencyError", [&](TxTest& t) {
    auto* data = static_cast<twogverify::EVMAndFrequencyErrorIndata*>(in);
    auto* result = static_cast<twogverify::EVMAndFrequencyErrorOutdata*>(out);
    t.Open(data->DutNo);
    for (double& value : result->Values) value = kUnmeasured;
    t.LogCommon(data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->NoOfBurstsForAvg,
                data->DelayTimeBeforeMeasure);
    t.RequireObjects();
    t.TestMode(data->SystemType, "8PSK", data->MsTxChannel, data->MsTxPowerLevel);
    t.status = t.tester->SetModulationMeasurementConditions(data->NoOfBurstsForAvg);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    t.Measure(1);
    double average[6] = {kUnmeasured, kUnmeasured, kUnmeasured, kUnmeasured, kUnmeasured, kUnmeasured};
    int integrity = -1;
    t.status = t.tester->GetMeasuredVectorError2(nullptr, &average[1], &average[2], &average[3], &average[4],
                                                 &average[5], &integrity);
    t.ReportIntegrity("EVM", integrity);
    for (int k = 1; k < 6; ++k) Keep(&result->Values[k], average[k], integrity);
    double maximum = kUnmeasured;
    int maximumIntegrity = -1;
    t.status = t.tester->GetMeasuredVectorErrorMaximum2(&maximum, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        &maximumIntegrity);
    t.ReportIntegrity("EVM", maximumIntegrity);
    Keep(&result->Values[0], maximum, maximumIntegrity);
  });
}

extern "C" int utmModulationSpectrum(void* in, void* out, SystemParams* params) {
  return RunTest(in, out, params, "utmModulationSpectrum", [&](TxTest& t) {
    auto* data = static_cast<twogverify::ModulationSpectrumIndata*>(in);
    auto* result = static_cast<twogverify::ModulationSpectrumOutdata*>(out);
    t.Open(data->DutNo);
    t.RequireControl(data->szDutControl);
    if (data->nOffsets < 0 || data->nOffsets > twogverify::kSpectrumOffsets)
      Fail("Indata->nOffsets must lie between 0 and 12.", t.name, kBadArgument);
    const int count = data->nOffsets;
    result->Reference = kUnmeasured;
    for (int k = 0; k < count; ++k) result->Results[k] = kUnmeasured;
    t.LogCommon(data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->NoOfBurstsForAvg,
                data->DelayTimeBeforeMeasure);
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    t.RequireObjects();
    t.ByControl(data->szDutControl, data->SystemType, data->ModulationType, data->MsTxChannel, data->MsTxPowerLevel,
                data->BsPower, kBadArgument, "Test can only handle Test Mode (TM) and Redused Signaling (RS). ",
                "BsPower: %4.2f");
    Log(params, "FreqOffsetToMeas:");
    for (int k = 0; k < count; ++k) LogF(params, ": %5.0f kHz", data->FreqOffsetToMeas[k]);
    double offsets[twogverify::kSpectrumOffsets];
    std::memcpy(offsets, data->FreqOffsetToMeas, sizeof offsets);
    t.status = t.tester->SetModulationSpectrumMeasurementConditions(data->NoOfBurstsForAvg, offsets, count);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    const double expected =
        twogverify::ExpectedPowerFromPcl(data->MsTxPowerLevel, data->SystemType, data->ModulationType);
    double reference = kUnmeasured;
    double results[twogverify::kSpectrumOffsets];
    const int integrity =
        t.WithOverflowRetry(expected, 3, "An RF overflow was detected, expected power level increased %d dB", [&] {
          t.Measure(2);
          reference = kUnmeasured;
          for (double& value : results) value = kUnmeasured;
          int fetched = -1;
          t.status = t.tester->GetMeasuredModulationSpectrum2(&reference, results, count, &fetched);
          return fetched;
        });
    t.ReportIntegrity("ModulationSpectrum", integrity);
    Keep(&result->Reference, reference, integrity);
    for (int k = 0; k < count; ++k) Keep(&result->Results[k], results[k], integrity);
  });
}

extern "C" int utmTXSwitchingTransientSpectrum(void* in, void* out, SystemParams* params) {
  return RunTest(in, out, params, "utmTXSwitchingTransientSpectrum", [&](TxTest& t) {
    auto* data = static_cast<twogverify::TXSwitchingTransientSpectrumIndata*>(in);
    auto* result = static_cast<twogverify::TXSwitchingTransientSpectrumOutdata*>(out);
    t.Open(data->DutNo);
    t.RequireControl(data->szDutControl);
    *result = {kUnmeasured, kUnmeasured};
    t.LogCommon(data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->NoOfBurstsForAvg,
                data->DelayTimeBeforeMeasure);
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    t.RequireObjects();
    t.ByControl(data->szDutControl, data->SystemType, data->ModulationType, data->MsTxChannel, data->MsTxPowerLevel,
                data->BsPower, kMissingArgument, "Test can only handle Test Mode (TM) and Redused Signaling (RS).");
    double offsets[2] = {-static_cast<double>(data->FreqOffsetToMeas), static_cast<double>(data->FreqOffsetToMeas)};
    t.status = t.tester->SetSwitchingSpectrumMeasurementConditions(data->NoOfBurstsForAvg, offsets, 2);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    const double expected =
        twogverify::ExpectedPowerFromPcl(data->MsTxPowerLevel, data->SystemType, data->ModulationType);
    double results[2] = {kUnmeasured, kUnmeasured};
    const int integrity =
        t.WithOverflowRetry(expected, 5, "An RF owerflow was detected expected powerlevel increased %d dB", [&] {
          t.Measure(0x40);
          results[0] = results[1] = kUnmeasured;
          int fetched = -1;
          t.status = t.tester->GetMeasuredSwitchingSpectrum2(results, 2, &fetched);
          return fetched;
        });
    t.ReportIntegrity("SwitchingSpectrum", integrity);
    Keep(&result->Minus, results[0], integrity);
    Keep(&result->Plus, results[1], integrity);
  });
}

extern "C" int utmBurstTiming(void* in, void* out, SystemParams* params) {
  return RunTest(in, out, params, "utmBurstTiming", [&](TxTest& t) {
    auto* data = static_cast<twogverify::BurstTimingIndata*>(in);
    auto* result = static_cast<twogverify::BurstTimingOutdata*>(out);
    t.Open(data->DutNo);
    t.RequireControl(data->szDutControl);
    for (double& value : result->Points) value = kUnmeasured;
    result->CarrierPower = kUnmeasured;
    result->MaskPassed = false;
    t.LogCommon(data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->NoOfBurstsForAvg,
                data->DelayTimeBeforeMeasure);
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    t.RequireObjects();
    t.ByControl(data->szDutControl, data->SystemType, data->ModulationType, data->MsTxChannel, data->MsTxPowerLevel,
                data->BsPower, kMissingArgument, "Test can only handle Test Mode (TM) and Reduced Signaling (RS). ");
    t.status = t.tester->SetPowerVersusTimeMeasurementConditions(data->NoOfBurstsForAvg, 8, nullptr, 0);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    const double expected =
        twogverify::ExpectedPowerFromPcl(data->MsTxPowerLevel, data->SystemType, data->ModulationType);
    double points[twogverify::kPowerVersusTimePoints];
    double carrier = kUnmeasured;
    unsigned char maskPassed = 0;
    bool fetchedAll = false;
    const int integrity =
        t.WithOverflowRetry(expected, 3, "An RF overflow was detected, expected powerlevel increased %d dBm", [&] {
          // Only the start counts here; a wait or fetch that fails leaves
          // the results unmeasured.
          t.status = t.tester->StartMeasurement(0x10);
          const int waited = t.tester->WaitForMeasurementComplete(0x10);
          for (double& value : points) value = kUnmeasured;
          carrier = kUnmeasured;
          maskPassed = 0;
          int fetched = -1;
          const int read = t.tester->GetMeasuredPowerVersusTime2(points, twogverify::kPowerVersusTimePoints,
                                                                 &maskPassed, &carrier, &fetched);
          LogF(params, "Eintegrity: %d", fetched);
          fetchedAll = waited == 0 && read == 0;
          return fetched;
        });
    if (!fetchedAll || !Measured(integrity)) {
      t.ReportIntegrity("PowerVersusTime", integrity);
      return;
    }
    for (int k = 0; k < twogverify::kPowerVersusTimePoints; ++k) Keep(&result->Points[k], points[k], integrity);
    Keep(&result->CarrierPower, carrier, integrity);
    result->MaskPassed = maskPassed != 0;
  });
}

extern "C" int utmRoughOutputPowerCheck(void* in, void* out, SystemParams* params) {
  return RunTest(in, out, params, "utmRoughOutputPowerCheck", [&](TxTest& t) {
    auto* data = static_cast<twogverify::RoughOutputPowerCheckIndata*>(in);
    auto* result = static_cast<twogverify::RoughOutputPowerCheckOutdata*>(out);
    t.Open(data->DutNo);
    result->Power = kUnmeasured;
    t.LogCommon(data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->NoOfBurstsForAvg,
                data->DelayTimeBeforeMeasure);
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    t.RequireObjects();
    t.status = twogverify::SetDutBandAndModulation(*t.entry, data->SystemType, data->ModulationType);
    t.status = t.phone->SetSwitchedTx1(data->MsTxChannel, data->MsTxPowerLevel);
    if (Is(data->ModulationType, "GMSK")) t.status = t.tester->SetInstrumentMode(31);
    else if (Is(data->ModulationType, "8PSK")) t.status = t.tester->SetInstrumentMode(32);
    else Fail("Illegal instrumente mode", t.name, kMissingArgument);
    t.status = twogverify::SetTesterNetwork(*t.entry, data->SystemType);
    t.status = t.tester->SetUplinkPowerLevelAndTrafficChannel(data->MsTxPowerLevel, data->MsTxChannel, -1);
    t.status = t.tester->SetPowerMeasurementConditions(data->NoOfBurstsForAvg);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    t.Measure(8);
    double power = kUnmeasured;
    int integrity = -1;
    t.status = t.tester->GetMeasuredPower2(&power, &integrity);
    t.ReportIntegrity("OutputPower", integrity);
    Keep(&result->Power, power, integrity);
  });
}

extern "C" int utmFrequencyAdjustment_Agilent(void* in, void* out, SystemParams* params) {
  return RunTest(in, out, params, "utmFrequencyAdjustment_Agilent", [&](TxTest& t) {
    auto* data = static_cast<twogverify::FrequencyAdjustmentIndata*>(in);
    auto* result = static_cast<twogverify::FrequencyAdjustmentOutdata*>(out);
    t.Open(data->DutNo);
    t.LogCommon(data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->NoOfBurstsForAvg,
                data->DelayTimeBeforeMeasure);
    LogF(params, "ModulationType: %s", Shown(data->ModulationType));
    LogF(params, "MaxXOCoarseTuneSetting: %d", data->MaxXOCoarseTuneSetting);
    LogF(params, "MinXOCoarseTuneSetting: %d", data->MinXOCoarseTuneSetting);
    if (!(data->dXOstep > 0.0)) Fail("Illegal XOstep value. Check: Indata->dXOstep", t.name, kBadArgument);
    LogF(params, "XOstep: %f", data->dXOstep);
    t.RequireObjects();
    result->CoarseTuneChanged = false;
    // Four fields of 100 characters; the maker is the first.
    char identification[4 * 100] = {};
    t.status = t.tester->GetIdentification(identification);
    identification[99] = '\0';
    if (std::strstr(identification, "Agilent") == nullptr) {
      Log(params, "Frequency adjustment is not necessary");
      return;
    }
    t.TestMode(data->SystemType, data->ModulationType, data->MsTxChannel, data->MsTxPowerLevel);
    t.status = t.tester->SetModulationMeasurementConditions(data->NoOfBurstsForAvg);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    t.Measure(1);
    double error = kUnmeasured;
    int integrity = -1;
    t.status = t.tester->GetMeasuredPhaseAndFrequencyError2(nullptr, nullptr, &error, &integrity);
    t.ReportIntegrity("PhaseAndFrequencyError", integrity);
    double hz = 0.0;
    if (twogtrim::ArfcnToUplinkHzByBand(data->SystemType, data->MsTxChannel, &hz) != 0)
      Fail("The channel is not a channel of the band. Check: Indata->szSystemType and Indata->nMsTxChannel", t.name,
           twogtrim::kBadChannel);
    if (!(hz > 0.0))
      Fail("Internal parameter dChannelFrequency is 0. Possible missing data in Indata->szSystemType or "
           "Indata->nMsTxChannel",
           t.name, kBadArgument);
    if (!Measured(integrity, error) || !std::isfinite(error)) {
      Log(params, "No frequency error measured, the coarse tune is left as it is.");
      return;
    }
    const double ppm = error * 1e6 / hz;
    if (std::fabs(ppm) <= 1.5) {
      Log(params, "Frequency adjustment is not necessary");
      return;
    }
    int current = 0;
    t.status = t.phone->GetXoCoarseTune(&current);
    // In doubles, so no step count can overflow; clamped to the limits.
    const double steps = std::trunc(twogtrim::RoundHalfUp(ppm / data->dXOstep));
    const double wanted = current + steps;
    if (wanted > data->MaxXOCoarseTuneSetting) {
      t.status = t.phone->SetXoCoarseTune(data->MaxXOCoarseTuneSetting);
      Log(params, "Calculated XoCoarseTune setting out of bounds -> Set to MaxXOCoarseTuneSetting ");
    } else if (wanted < data->MinXOCoarseTuneSetting) {
      t.status = t.phone->SetXoCoarseTune(data->MinXOCoarseTuneSetting);
      Log(params, "Calculated XoCoarseTune setting out of bounds -> Set to MinXOCoarseTuneSetting ");
    } else {
      t.status = t.phone->SetXoCoarseTune(static_cast<int>(wanted));
    }
    result->CoarseTuneChanged = true;
  });
}
