// twogverify's fast call (set-up, hand-over, release), receiver tests,
// current measurement, the tester's cable calibration and raw tester access.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <shared_mutex>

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
using twogverify::kNoObject;
using twogverify::kUnmeasured;
using twogverify::kUnmeasuredInt;
using twogverify::Log;
using twogverify::LogF;
using twogverify::Measured;
using twogverify::State;

using Shared = std::shared_lock<std::shared_mutex>;

const char* Shown(const char* text) { return text ? text : "(null)"; }

// The phone's call data: 9 values, value 1 non-zero while a call is up,
// value 8 the RXLEV the phone reports.
constexpr int kCallDataCount = 9;
constexpr int kCallUp = 0;
constexpr int kRxLevel = 7;

template <typename Body>
int RunShared(void* in, void* out, SystemParams* params, const char* name, Body&& body) {
  return moduleframe::RunExport(in, out, params, name, [&](Status& status) {
    Shared guard(State().lock);
    body(status);
  });
}

// The phone and tester set-up of the receiver tests: the call that is up
// moves to the channel and level, the tester sends the downlink level.
void MoveCall(Status& status, Entry& entry, CDutGSMEDGE& phone, CGsmMobileTester& tester, const char* band,
              int channel, int level, double bsPower) {
  status = twogverify::SetDutFastCallSystemType(entry, band);
  status = phone.SetFastCallTrafficChannel(channel, nullptr, 0);
  status = phone.SetFastCallPowerLevel(level, nullptr, 0);
  status = twogverify::SetTesterNetwork(entry, band);
  status = tester.SetUplinkPowerLevelAndTrafficChannel(level, channel, -1);
  status = tester.SetDownlinkPowerLevel(bsPower);
}

}  // namespace

extern "C" int utmSetupCall(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmSetupCall";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* data = static_cast<twogverify::SetupCallIndata*>(in);
    auto* result = static_cast<twogverify::CallStateOutdata*>(out);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    result->CallState = 0;
    LogF(params, "Indata->szSystemType: %s", Shown(data->szSystemType));
    LogF(params, "Indata->nBsControlChannel: %d", data->nBsControlChannel);
    LogF(params, "Indata->nMsTxPowerLevel: %d", data->nMsTxPowerLevel);
    LogF(params, "Indata->nMsTxChannel: %d", data->nMsTxChannel);
    LogF(params, "Indata->nMsTxTimeslot: %d", data->nMsTxTimeslot);
    LogF(params, "Indata->dBsPower: %f", data->dBsPower);
    LogF(params, "Indata->nDelayTimeBeforeMeasure: %d", data->nDelayTimeBeforeMeasure);
    LogF(params, "Indata->nMaxNoOfTries: %d", data->nMaxNoOfTries);
    CDutGSMEDGE& phone = twogverify::RequirePhone(entry, kName);
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    status = phone.SetFastCallProcessingProgram(1, nullptr, 0);
    status = twogverify::SetDutFastCallSystemType(entry, data->szSystemType);
    status = phone.SetFastCallBroadcastChannel(data->nBsControlChannel, nullptr, 0);
    status = tester.SetInstrumentMode(34);
    status = twogverify::SetTesterNetwork(entry, data->szSystemType);
    status = tester.SetBroadcastPowerLevelAndChannel(data->dBsPower, data->nBsControlChannel);
    status = phone.SetFastCallLoopbackType(2, nullptr, 0);
    status = phone.SetFastCallTimeslot(data->nMsTxTimeslot, nullptr, 0);
    status = phone.SetFastCallTrafficChannel(data->nMsTxChannel, nullptr, 0);
    status = phone.SetFastCallPowerLevel(data->nMsTxPowerLevel, nullptr, 0);
    status = tester.SetUplinkPowerLevelAndTrafficChannel(data->nMsTxPowerLevel, data->nMsTxChannel,
                                                         data->nMsTxTimeslot);
    status = tester.SetDownlinkPowerLevel(data->dBsPower);
    status = tester.SetLoopbackMode(41, 47);
    status = tester.SetParameterInteger(2, 1);
    twogverify::WaitMs(data->nDelayTimeBeforeMeasure);
    if (const int connect = phone.SetConnectFastCall(nullptr, 0); connect != 0) {
      result->CallState = twogverify::kCallNotConnected;
      LogF(params, "Call could not be connected, Error code =%d.", connect);
      Log(params, "Exiting signaling mode.");
      status = phone.SetFastCallProcessingProgram(0, nullptr, 0);
      return;
    }
    result->CallState = twogverify::kCallConnected;
    bool up = false;
    for (int poll = 0; poll < data->nMaxNoOfTries && !up; ++poll) {
      twogverify::WaitMs(200);
      int values[kCallDataCount] = {};  // a short read is no call
      status = phone.GetFastCallData(values, kCallDataCount, nullptr, 0);
      up = values[kCallUp] != 0;
    }
    if (up) {
      Log(params, "Call connected.");
      status = tester.SetParameterInteger(4, 1);
      status = twogverify::SetDutFastCallSystemType(entry, data->szSystemType);
      return;
    }
    LogF(params, "Could not get any data in FastCall mode, tried %d times.", data->nMaxNoOfTries);
    Log(params, "Releasing call.");
    result->CallState = twogverify::kCallWithoutData;
    status = phone.SetReleaseFastCall(nullptr, 0);
    status = tester.ReleaseConnection();
    Log(params, "Exiting signaling mode.");
    status = phone.SetFastCallProcessingProgram(0, nullptr, 0);
  });
}

extern "C" int utmReleaseCall(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmReleaseCall";
  return RunShared(in, out, params, kName, [&](Status& status) {
    Entry& entry = twogverify::EntryOf(static_cast<twogverify::DutIndata*>(in)->DutNo, kName);
    LogF(params, "Entering %s", kName);
    CDutGSMEDGE& phone = twogverify::RequirePhone(entry, kName);
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    status = phone.SetReleaseFastCall(nullptr, 0);
    int values[kCallDataCount] = {};
    status = phone.GetFastCallData(values, kCallDataCount, nullptr, 0);
    status = tester.ReleaseConnection();
    status = phone.SetFastCallProcessingProgram(0, nullptr, 0);
    status = tester.SetInstrumentMode(31);
    status = twogverify::SetTesterNetwork(entry, "GSM900");
    if (values[kCallUp] != 0) Fail("Failed to release call.", kName, kNoObject);
    Log(params, "Call released.");
  });
}

extern "C" int utmHandOver(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmHandOver";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* data = static_cast<twogverify::HandOverIndata*>(in);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    if (data->szSystemType == nullptr)
      Fail("Indata->szDutControl is NULL, set input parameters correct.", kName, kMissingArgument);
    LogF(params, "Indata->szSystemType: %s", data->szSystemType);
    LogF(params, "Indata->nMsTxPowerLevel: %d", data->nMsTxPowerLevel);
    LogF(params, "Indata->nMsTxChannel: %d", data->nMsTxChannel);
    LogF(params, "Indata->dBsPower: %f", data->dBsPower);
    CDutGSMEDGE& phone = twogverify::RequirePhone(entry, kName);
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    // The tester's network and the phone's system type of each band.
    struct Band {
      const char* name;
      int network;
      int systemType;
    };
    static constexpr Band kBands[] = {{"GSM", 22, 0}, {"DCS", 23, 2}, {"PCS", 24, 1}, {"GSM850", 21, 3}};
    const Band* band = nullptr;
    for (const Band& candidate : kBands)
      if (Is(data->szSystemType, candidate.name)) band = &candidate;
    if (band == nullptr) Fail("Invalide Frequency band setting. ", kName, kMissingArgument);
    status = tester.HandOver(band->network, data->dBsPower, data->nMsTxPowerLevel, data->nMsTxChannel, -1);
    status = phone.SetFastCallSystemType(band->systemType, nullptr, 0);
    status = phone.SetFastCallTrafficChannel(data->nMsTxChannel, nullptr, 0);
    status = phone.SetFastCallPowerLevel(data->nMsTxPowerLevel, nullptr, 0);
  });
}

extern "C" int utmReceiverRXLevel(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmReceiverRXLevel";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* data = static_cast<twogverify::ReceiverRXLevelIndata*>(in);
    auto* result = static_cast<twogverify::ReceiverRXLevelOutdata*>(out);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    result->RxLevel = kUnmeasuredInt;
    LogF(params, "SystemType: %s", Shown(data->SystemType));
    LogF(params, "MsTxChannel: %d", data->MsTxChannel);
    LogF(params, "MsTxPowerLevel: %d", data->MsTxPowerLevel);
    LogF(params, "BsPower: %f", data->BsPower);
    LogF(params, "MsRxLevelLowLimit: %d", data->MsRxLevelLowLimit);
    LogF(params, "MsRxLevelHighLimit: %d", data->MsRxLevelHighLimit);
    LogF(params, "Absolute: %d", data->Absolute);
    LogF(params, "ExpectedRxLevel: %d", data->ExpectedRxLevel);
    LogF(params, "DelayTimeBeforeMeasure: %d", data->DelayTimeBeforeMeasure);
    LogF(params, "NoOffRetries: %d", data->NoOffRetries);
    CDutGSMEDGE& phone = twogverify::RequirePhone(entry, kName);
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    MoveCall(status, entry, phone, tester, data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->BsPower);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    const int readings = std::max(1, data->NoOffRetries);
    for (int reading = 1; reading <= readings; ++reading) {
      int values[kCallDataCount];
      std::fill(std::begin(values), std::end(values), kUnmeasuredInt);
      phone.GetFastCallData(values, kCallDataCount, nullptr, 0);  // a failed read leaves the presets
      if (values[kRxLevel] == kUnmeasuredInt) {
        result->RxLevel = kUnmeasuredInt;
      } else {
        long long level = values[kRxLevel];
        if (data->Absolute == 0) level -= data->ExpectedRxLevel;
        result->RxLevel = static_cast<int>(std::clamp<long long>(level, -INT_MAX, INT_MAX));
        if (result->RxLevel >= data->MsRxLevelLowLimit && result->RxLevel <= data->MsRxLevelHighLimit) break;
      }
      if (reading < readings) twogverify::WaitMs(250);
    }
  });
}

extern "C" int utmReceiverSensitivity(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmReceiverSensitivity";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* data = static_cast<twogverify::ReceiverSensitivityIndata*>(in);
    auto* result = static_cast<twogverify::ReceiverSensitivityOutdata*>(out);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    result->BitErrorRate = kUnmeasured;
    LogF(params, "SystemType: %s", Shown(data->SystemType));
    LogF(params, "MsTxChannel: %d", data->MsTxChannel);
    LogF(params, "MsTxPowerLevel: %d", data->MsTxPowerLevel);
    LogF(params, "BsPower: %f", data->BsPower);
    LogF(params, "BsBERPower: %f", data->BsBERPower);
    LogF(params, "NoOfFramesForAvg: %d", data->NoOfFramesForAvg);
    LogF(params, "DelayTimeBeforeMeasure: %d", data->DelayTimeBeforeMeasure);
    CDutGSMEDGE& phone = twogverify::RequirePhone(entry, kName);
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    MoveCall(status, entry, phone, tester, data->SystemType, data->MsTxChannel, data->MsTxPowerLevel, data->BsPower);
    status = tester.SetBerMeasurementConditions(data->BsBERPower, data->NoOfFramesForAvg, 0, 0);
    twogverify::WaitMs(data->DelayTimeBeforeMeasure);
    status = tester.StartMeasurement(0x80);
    status = tester.WaitForMeasurementComplete(0x80);
    double ber = kUnmeasured;
    int integrity = -1;
    status = tester.GetMeasuredFastBitErrorRate2(&ber, &integrity);
    if (integrity != 0 && integrity != -1)
      LogF(params, ":Problem to measure FastBitErrorRate. cellprobe2 driver returned Integrity = %d", integrity);
    if (Measured(integrity, ber)) result->BitErrorRate = ber;
  });
}

extern "C" int utmCurrentMeasure(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmCurrentMeasure";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* data = static_cast<twogverify::CurrentMeasureIndata*>(in);
    auto* result = static_cast<twogverify::CurrentMeasureOutdata*>(out);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    if (data->szTxOrRx == nullptr)
      Fail("Indata->szTxOrRx is NULL, set input parameters correct.", kName, kMissingArgument);
    if (data->szPeakOrAvg == nullptr)
      Fail("Indata->szPeakOrAvg is NULL, set input parameters correct.", kName, kMissingArgument);
    *result = {kUnmeasured, kUnmeasured, kUnmeasured, kUnmeasured};
    Log(params, "Entering uCpnTest_CurrentMeasureTm");
    LogF(params, "Indata->szSystemType: %s", Shown(data->szSystemType));
    LogF(params, "Indata->szModulationType: %s", Shown(data->szModulationType));
    LogF(params, "Indata->szTxOrRx: %s", data->szTxOrRx);
    LogF(params, "Indata->szPeakOrAvg: %s", data->szPeakOrAvg);
    LogF(params, "Indata->nMsTxChannel: %d", data->nMsTxChannel);
    LogF(params, "Indata->nMsTxPowerLevel: %d", data->nMsTxPowerLevel);
    LogF(params, "Indata->nDelayTimeBeforeMeasure: %d", data->nDelayTimeBeforeMeasure);
    CDutGSMEDGE& phone = twogverify::RequirePhone(entry, kName);
    if (!entry.supply) Fail("Power supply not initialized.", kName, kNoObject);
    moduleframe::PowerSupplyWrapper& supply = *entry.supply;
    if (data->MeasureOutputPower != 0 && !entry.tester)
      Fail("Gsm Mobile Tester not initialized. Set MeasureOutputPower to 0 to measure current without "
           "GSMMobileTester.",
           kName, kNoObject);
    status = twogverify::SetDutBandAndModulation(entry, data->szSystemType, data->szModulationType);
    if (Is(data->szTxOrRx, "TX")) {
      status = phone.SetSwitchedTx1(data->nMsTxChannel, data->nMsTxPowerLevel);
    } else if (Is(data->szTxOrRx, "RX")) {
      status = phone.ResetRadio();
      status = phone.SetSwitchedRx(data->nMsTxChannel, 2);
    } else {
      // The path text is data, never a format.
      char title[1024];
      std::snprintf(title, sizeof title, "Unrecognised path %s (should be TX or RX)", data->szTxOrRx);
      moduleframe::ErrorMessage(params->ErrorCallback, kUtmErrorCoded, kBadArgument, title, data->szTxOrRx);
      Fail("Please use TX or RX ). ", kName, kBadArgument);
    }
    if (data->MeasureOutputPower != 0) {
      CGsmMobileTester& tester = *entry.tester;
      status = twogverify::SetTesterModulation(entry, data->szModulationType);
      status = twogverify::SetTesterNetwork(entry, data->szSystemType);
      status = tester.SetUplinkPowerLevelAndTrafficChannel(data->nMsTxPowerLevel, data->nMsTxChannel, -1);
      status = tester.SetPowerMeasurementConditions(data->nPowerMeasurementCondition);
      twogverify::WaitMs(data->nDelayTimeBeforeMeasure);
      status = tester.StartMeasurement(8);
      status = tester.WaitForMeasurementComplete(8);
      double power = kUnmeasured;
      status = tester.GetMeasuredPower(&power);
      if (Measured(0, power)) result->OutputPower = power;
    }
    if (Is(data->szPeakOrAvg, "PEAK")) {
      LogF(params, "Indata->dPsHighIntegrationTime: %f", data->dPsHighIntegrationTime);
      LogF(params, "Indata->dPsLowIntegrationTime: %f", data->dPsLowIntegrationTime);
      LogF(params, "Indata->nPsNumberOfPeaksForAverage: %d", data->nPsNumberOfPeaksForAverage);
      LogF(params, "Indata->dPsCurrentTriggerLevel: %f", data->dPsCurrentTriggerLevel);
      LogF(params, "Indata->dPsTriggerDelay: %f", data->dPsTriggerDelay);
      // Kept by the supply and sent with the measurement.
      status = supply.SetParameterDouble(8, data->dPsCurrentTriggerLevel, false);
      status = supply.SetParameterDouble(9, data->dPsHighIntegrationTime, false);
      status = supply.SetParameterDouble(10, data->dPsLowIntegrationTime, false);
      status = supply.SetParameterInt(12, data->nPsNumberOfPeaksForAverage, false);
      status = supply.SetParameterDouble(11, data->dPsTriggerDelay, false);
      twogverify::WaitMs(data->nDelayTimeBeforeMeasure);
      double high = kUnmeasured, low = kUnmeasured;
      status = supply.MeasurePeakCurrent(&high, &low);
      result->PeakCurrentHigh = high;
      result->PeakCurrentLow = low;
    } else if (Is(data->szPeakOrAvg, "AVG")) {
      twogverify::WaitMs(data->nDelayTimeBeforeMeasure);
      double average = kUnmeasured;
      status = supply.MeasureCurrent(&average);
      result->AverageCurrent = average;
    } else {
      Fail("Unrecognised measurement type, please use PEAK or AVG ). ", kName, kBadArgument);
    }
    status = phone.ResetRadio();
  });
}

extern "C" int utmGSMMobileTesterCableCalibration(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmGSMMobileTesterCableCalibration";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* data = static_cast<twogverify::GSMMobileTesterCableCalibrationIndata*>(in);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    if (data->szUpOrDownlink == nullptr)
      Fail("Indata->szUpOrDownlink is NULL, set input parameters correct.", kName, kMissingArgument);
    LogF(params, "szUpOrDownlink: %s", data->szUpOrDownlink);
    int direction = 0;
    if (Is(data->szUpOrDownlink, twogverify::kUplink)) direction = 95;
    else if (Is(data->szUpOrDownlink, twogverify::kDownlink)) direction = 96;
    else Fail("szUpOrDownlink must be 'Up' or 'Down'", kName, kBadArgument);
    const int points = std::clamp(data->nPoints, 0, twogverify::kCableCalibrationPoints);
    for (int k = 0; k < points; ++k) status = tester.SetCalibrationFactor(data->dFrequency[k], data->dLoss[k], direction);
  });
}

extern "C" int utmSendGSMTest(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmSendGSMTest";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* data = static_cast<twogverify::SendGSMTestIndata*>(in);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    if (data->szSendBuffer == nullptr)
      Fail("Indata->szSendBuffer is NULL, set input parameters correct.", kName, kMissingArgument);
    twogverify::RequirePhone(entry, kName);
    status = twogverify::RequireTester(entry, kName).Send(data->szSendBuffer);
  });
}

namespace {

// The answer room handed to the driver leaves place for the terminator,
// which is always written.
void Terminate(twogverify::TesterAnswerOutdata* answer, int length) {
  const int end = std::clamp(length, 0, twogverify::kTesterAnswerSize - 1);
  answer->Answer[end] = '\0';
  answer->Answer[twogverify::kTesterAnswerSize - 1] = '\0';
}

}  // namespace

extern "C" int utmReceiveGSMTest(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmReceiveGSMTest";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* answer = static_cast<twogverify::TesterAnswerOutdata*>(out);
    Entry& entry = twogverify::EntryOf(static_cast<twogverify::DutIndata*>(in)->DutNo, kName);
    twogverify::RequirePhone(entry, kName);
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    answer->Answer[0] = '\0';
    int length = twogverify::kTesterAnswerSize - 1;
    const int result = tester.Receive(answer->Answer, &length);
    Terminate(answer, length);
    status = result;
  });
}

extern "C" int utmSendReceiveGSMTest(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmSendReceiveGSMTest";
  return RunShared(in, out, params, kName, [&](Status& status) {
    auto* data = static_cast<twogverify::SendGSMTestIndata*>(in);
    auto* answer = static_cast<twogverify::TesterAnswerOutdata*>(out);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    if (data->szSendBuffer == nullptr)
      Fail("Indata->szSendBuffer is NULL, set input parameters correct.", kName, kMissingArgument);
    twogverify::RequirePhone(entry, kName);
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    answer->Answer[0] = '\0';
    int length = twogverify::kTesterAnswerSize - 1;
    const int result = tester.SendReceive(data->szSendBuffer, answer->Answer, &length);
    Terminate(answer, length);
    status = result;
  });
}
