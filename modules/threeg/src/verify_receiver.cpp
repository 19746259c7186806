// threegverify's receiver measurements (bit error ratio, CPICH, I/Q
// quality), the WCDMA radio's current and the raw tester texts.
#include <cfloat>

#include "verify_support.h"

using namespace threeg;
using namespace threeg::verify;

namespace {

constexpr const char* kNoSupply =
    "Power supply driver object pointer was uninitialized. Verify that utmSetup executed without errors.";
constexpr const char* kNoSendText = "Indata->szSendBuffer is empty. Please set input parameters correct.";

// Ends a raw answer at the bytes received (the last byte of the area at most).
void EndAnswer(char* answer, int length) {
  const int end = length >= 0 && length < threegverify::kAnswerSize ? length : threegverify::kAnswerSize - 1;
  answer[end] = '\0';
}

double Milliamperes(double amperes) { return amperes * 1000.0; }

}  // namespace

extern "C" {

int utmReferenceSensitivity(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmReferenceSensitivity";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::ReferenceSensitivityIndata*>(in);
    auto* result = static_cast<threegverify::ReferenceSensitivityOutdata*>(out);
    result->BitErrorRatio = DBL_MAX;  // an unread ratio fails any limit
    result->IntegrityCode = 0;
    const bool confidence = IsYes(data->UseConfidenceLevelTesting);
    const UtmLogCallback log = params->LogCallback;
    VerboseFormat(log, "DlPowerIor: %.2f ", data->DlPowerIor);
    VerboseFormat(log, "Expected uplink power: %.2f ", data->ExpectedUplinkPower);
    VerboseFormat(log, "NrOfBits: %d ", data->NrOfBits);
    VerboseFormat(log, "TimeDelay: %d ", data->TimeDelay);
    VerboseFormat(log, "Datapattern: %s ", data->Datapattern ? data->Datapattern : "");
    VerboseFormat(log, "Use confidence level testing: %s ",
                  data->UseConfidenceLevelTesting ? data->UseConfidenceLevelTesting : "");
    if (confidence) VerboseFormat(log, "BER requirement: %1.3f ", data->BerRequirement);

    RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    status = tester.SetExpectedPowerLevel(data->ExpectedUplinkPower);
    status = tester.SetTransmissionPowerControl(121, 1, 1);
    status = SetDataPatternMobileTester(tester, data->Datapattern);
    status = tester.SetDownlinkPowerLevel(data->DlPowerIor);
    Wait(data->TimeDelay);
    status = tester.SetReceiverMeasurementConditions2(data->NrOfBits, confidence ? data->BerRequirement : -DBL_MAX);
    status = tester.StartMeasurement(16);
    status = tester.WaitForMeasurementComplete(16);
    int integrity = 0;
    if (confidence) {
      int verdict = 0;
      status = tester.GetMeasuredBitErrorRate4(&verdict, &integrity);
      status = tester.GetMeasuredBitErrorRate3(&result->BitErrorRatio, static_cast<int*>(nullptr));
      result->VerdictFlag = verdict != 140 ? 1 : 0;
    } else {
      status = tester.GetMeasuredBitErrorRate3(&result->BitErrorRatio, &integrity);
    }
    result->IntegrityCode = integrity;
  });
}

int utmCPICHRSCP(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmCPICHRSCP";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::CPICHRSCPIndata*>(in);
    auto* result = static_cast<threegverify::CPICHRSCPOutdata*>(out);
    for (int i = 0; i < threegverify::kMaxChannels; ++i) result->FirstValue[i] = result->SecondValue[i] = -999;
    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    status = tester.SetTransmissionPowerControl(121, 1, 1);
    if (data->NumberOfLevels > threegverify::kMaxChannels) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, "WCDMA Test utmCPICHRSCP",
                                                             "Number of power levels are greater than max %d",
                                                             threegverify::kMaxChannels));
    }
    for (int i = 0; i < data->NumberOfLevels; ++i) {
      status = tester.SetDownlinkPowerLevel(data->Levels[i]);
      Wait(data->Delay);
      int third = -999;
      status = phone.uddutGetCPICHRSCP(&result->FirstValue[i], &result->SecondValue[i], &third);
    }
  });
}

int utmIAndQquality(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmIAndQquality";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::IAndQqualityIndata*>(in);
    auto* result = static_cast<threegverify::IAndQqualityOutdata*>(out);
    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    if (DownlinkUarfcnToHz(data->RxChannel) == kNoDownlinkFrequency) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, kName,
                                                             "The downlink channel %d lies in no band.",
                                                             data->RxChannel));
    }

    // What has been changed, so that every path puts it back.
    bool downlink = false, receiver = false, gainRead = false, agcRead = false;
    int gain1 = 0, gain2 = 0, savedAgc = 0;
    auto restore = [&] {
      if (gainRead) phone.uddutSetRxDigitalGain(gain1, gain2);
      if (receiver) phone.uddutSetRxDigitalDCComp(1, 1, 10, 0, 0);
      if (agcRead) phone.uddutSetAGCParameters(6, savedAgc);
      if (receiver) phone.uddutSetSystemControlSwitch(10, 0);
      if (downlink) tester.SetDownlinkPowerLevel2(0);
    };
    auto record = std::make_shared<ParallelStepRecord>();
    record->operation = 3;
    record->downlinkUarfcn = data->RxChannel;
    record->downlinkLevel = data->DownlinkLevel;
    auto phoneSetUp = [&] {
      return InOrder([&] { return phone.uddutSetCompensation(2); },
                     [&] { return phone.uddutSetRxContinuousMode(data->RxChannel); },
                     [&] {
                       receiver = true;
                       return phone.uddutSetSystemControlSwitch(10, 1);
                     },
                     [&] { return phone.uddutSetRxDigitalDCComp(1, 1, 10, 0, 0); },
                     [&] {
                       const int code = phone.uddutGetRxDigitalGain(&gain1, &gain2);
                       gainRead = code == 0;
                       return code;
                     },
                     [&] { return phone.uddutSetRxDigitalGain(data->DigitalGain1, data->DigitalGain2); });
    };
    try {
      downlink = true;
      if (State().parallel) {
        moduleframe::Message(params->LogCallback, "Parallel thread is used.");
        AlongsideWorker(record, tester, phone, kName, phoneSetUp);
      } else {
        RunParallelStep(record.get(), &tester, &phone);
        status = record->result;
        status = phoneSetUp();
      }
      double second = 0, third = 0;
      Wait(data->Delay);
      status = phone.uddutGetRxPower(data->RxReadingMode, &result->RxPower, &second, &third);
      gainRead = false;
      status = phone.uddutSetRxDigitalGain(gain1, gain2);
      status = phone.uddutGetAGCParameters(6, &savedAgc);
      agcRead = true;
      status = phone.uddutSetAGCParameters(6, data->AgcValue);
      double a = 0, b = 0, c = 0;
      Wait(data->Delay);
      status = phone.uddutGetRxPower(data->RxReadingMode, &a, &second, &third);
      status = phone.uddutSetRxDigitalDCComp(0, 1, 10, 32767, 0);
      Wait(data->Delay);
      status = phone.uddutGetRxPower(data->RxReadingMode, &b, &second, &third);
      status = phone.uddutSetRxDigitalDCComp(0, 1, 10, 0, 32767);
      Wait(data->Delay);
      status = phone.uddutGetRxPower(data->RxReadingMode, &c, &second, &third);
      result->AMinusC = a - c;
      result->AMinusB = a - b;
      receiver = agcRead = downlink = false;
      status = phone.uddutSetRxDigitalDCComp(1, 1, 10, 0, 0);
      status = phone.uddutSetAGCParameters(6, savedAgc);
      status = phone.uddutSetSystemControlSwitch(10, 0);
      status = tester.SetDownlinkPowerLevel2(0);
    } catch (...) {
      // A worker left running by a timed-out join ends before the tester's
      // downlink is switched off behind it.
      KeepingFailure([&] {
        ParallelStep::WaitPending();
        restore();
      });
      throw;
    }
  });
}

int utmWCDMACurrentConsumption(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmWCDMACurrentConsumption";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::WCDMACurrentConsumptionIndata*>(in);
    auto* result = static_cast<threegverify::WCDMACurrentConsumptionOutdata*>(out);
    CDutInterface& phone = RequirePhone(kName);
    if (!State().supply) moduleframe::Fail(kNoSupply, kName, kCodeBadInput);
    moduleframe::PowerSupplyWrapper& supply = *State().supply;
    double idle = 0, rx = 0, tx = 0;
    status = phone.uddutResetWCDMARadio();
    Wait(data->Delay);
    status = supply.MeasureCurrent(&idle);
    status = phone.uddutSetCompensation(2);
    status = phone.uddutSetRxContinuousMode(data->Channel);
    Wait(data->Delay);
    status = supply.MeasureCurrent(&rx);
    result->IdleCurrent = Milliamperes(idle);
    result->RxCurrent = Milliamperes(rx - idle);
    status = phone.uddutSetGainTableDownload(0);
    status = phone.uddutSetRxTxParamFromGDFS(1, 0);
    status = phone.uddutSetTxContinuousModePosition(data->Channel, data->ModulationType, data->TxPowerPosition);
    Wait(data->Delay);
    status = supply.MeasureCurrent(&tx);
    result->TxCurrent = Milliamperes(tx - rx);
  });
}

int utmSendWCDMATest(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmSendWCDMATest";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const char* text = static_cast<const threegverify::SendWCDMATestIndata*>(in)->szSendBuffer;
    if (text == nullptr) moduleframe::Fail(kNoSendText, kName, kCodeBadInput);
    C3gppMobileTester& tester = RequireTester(kName);
    moduleframe::MessageFormat(params->LogCallback, "Command %s sent to WCDMA Tester", text);
    status = tester.Send(text);
  });
}

int utmReceiveWCDMATest(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmReceiveWCDMATest";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    char* answer = static_cast<threegverify::ReceiveWCDMATestOutdata*>(out)->szReceiveBuffer;
    C3gppMobileTester& tester = RequireTester(kName);
    int length = threegverify::kAnswerSize;
    answer[0] = '\0';
    status = tester.Receive(answer, &length);
    EndAnswer(answer, length);
    moduleframe::MessageFormat(params->LogCallback, "Received: %s", answer);
  });
}

int utmSendReceiveWCDMATest(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmSendReceiveWCDMATest";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const char* text = static_cast<const threegverify::SendWCDMATestIndata*>(in)->szSendBuffer;
    char* answer = static_cast<threegverify::ReceiveWCDMATestOutdata*>(out)->szReceiveBuffer;
    if (text == nullptr) moduleframe::Fail(kNoSendText, kName, kCodeBadInput);
    C3gppMobileTester& tester = RequireTester(kName);
    moduleframe::MessageFormat(params->LogCallback, "Command %s sent to WCDMA Tester", text);
    int length = threegverify::kAnswerSize;
    answer[0] = '\0';
    status = tester.SendReceive(text, answer, &length);
    EndAnswer(answer, length);
    moduleframe::MessageFormat(params->LogCallback, "Received: %s", answer);
  });
}

}  // extern "C"
