// The LED current tests, the USB charging test, the JTAG test and the charge
// current calibration.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "board_state.h"
#include "boardverify.h"
#include "moduleframe/frame.h"

using namespace boardverify;
using moduleframe::MessageFormat;
using moduleframe::RunExport;
using moduleframe::Status;
using moduleframe::StoreThreadErrorFormat;

namespace {

UtmLogCallback Log(SystemParams* params) { return params != nullptr ? params->LogCallback : nullptr; }

// Refuses a negative delay openly, because SleepMs would skip it without a word and the current
// would be read with no settling time.
void CheckDelay(int delay, const char* function) {
  if (delay < 0) moduleframe::Raise(StoreThreadErrorFormat(300, function, "MeasDelay is negative (%d)", delay));
}

// The phone's light types of the three LEDs.
constexpr int kRed = 1, kGreen = 0, kBlue = 10;
// Bounds the repeats in utmTricolorLEDMultisample, where a disturbed reading starts another pass.
constexpr int kMaximumLedPasses = 10;

void LedsOn(moduleframe::DutLibraryWrapper& phone, const char* const* colours, int count, int intensity,
            const char* function, Status& status) {
  // Keeps the index inside the colour array whatever count is passed: 0 or less still reads the
  // first entry, and more than kColourNames stops at the last.
  const int used = count < 1 ? 1 : count > kColourNames ? kColourNames : count;
  for (int i = 0; i < used; ++i) {
    const char* name = colours[i] != nullptr ? colours[i] : "";
    const bool all = strcasecmp(name, "ALL") == 0;
    const bool red = all || strcasecmp(name, "RED") == 0;
    const bool green = all || strcasecmp(name, "GREEN") == 0;
    const bool blue = all || strcasecmp(name, "BLUE") == 0;
    // "END" is accepted but lights nothing, and it does not stop the loop, so entries after it are
    // still handled. A null entry was turned into an empty name and is refused here.
    if (!red && !green && !blue && strcasecmp(name, "END") != 0)
      status = StoreThreadErrorFormat(kUtmInvalidArgument, function, "Invalid color: %s", name);
    if (red) status = phone.SetLight(kRed, 1, intensity, nullptr, 0);
    if (green) status = phone.SetLight(kGreen, 1, intensity, nullptr, 0);
    if (blue) status = phone.SetLight(kBlue, 1, intensity, nullptr, 0);
  }
}

// Switches all three lights off whichever were lit, so it needs no colour list.
void LedsOff(moduleframe::DutLibraryWrapper& phone, Status& status) {
  for (int light : {kBlue, kRed, kGreen}) status = phone.SetLight(light, 0, 0, nullptr, 0);
}

// One step of an export with its own name in reports: its catch-all gives
// the step's code.
template <typename Body>
int RunStep(SystemParams* params, const char* name, Body&& body) {
  Status status;
  try {
    body(status);
    // Nothing reads status after the body returns, so a failure reaches the caller only if it
    // leaves the body as an exception.
    return kUtmOk;
  } catch (const moduleframe::UtmFailure& failure) {
    return moduleframe::ReportUTMFunctionError(params, failure.code, name);
  } catch (...) {
    return moduleframe::ReportUTMFunctionError(params, 0, name);
  }
}

}  // namespace

extern "C" int utmTrickleLED(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmTrickleLED";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<TrickleLEDIndata*>(in);
    auto* result = static_cast<LedCurrentOutdata*>(out);
    status = CheckInstruments(kVbatSupplyBit | kDutBit | kControllerBit, data->DutNumber, kExport);
    CheckDelay(data->MeasuringDelay, kExport);
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    double base = 0.0, lit = 0.0;
    // Taken with the LED still off. The window is four readings less than 4 mA apart, the same as
    // for the lit current, so the two averages are comparable.
    status = MeasureUnstableCurrent(&base, 4, 0.004, s.vbat.get(), params);
    status = phone.SetTrickleLED(1, nullptr, 0);
    SleepMs(data->MeasuringDelay);
    status = MeasureUnstableCurrent(&lit, 4, 0.004, s.vbat.get(), params);
    status = phone.SetTrickleLED(0, nullptr, 0);
    // The difference removes what the phone draws anyway: 0.065 A lit against 0.050 A before gives
    // 15 mA.
    result->LedCurrent = (lit - base) * 1000.0;
  });
}

extern "C" int utmTricolorLED(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmTricolorLED";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<TricolorLEDIndata*>(in);
    auto* result = static_cast<LedCurrentOutdata*>(out);
    status = CheckInstruments(kDutBit, data->DutNumber, kExport);
    CheckDelay(data->MeasuringDelay, kExport);
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    double base = 0.0, lit = 0.0;
    // The instrument check above names only the phone, so a missing supply is caught in this call,
    // which returns an error code for a null pointer.
    status = MeasureUnstableCurrent(&base, 4, 0.004, s.vbat.get(), params);
    LedsOn(phone, data->Colours, data->ColourCount, data->Intensity, kExport, status);
    SleepMs(data->MeasuringDelay);
    status = MeasureUnstableCurrent(&lit, 4, 0.004, s.vbat.get(), params);
    result->LedCurrent = (lit - base) * 1000.0;
    LedsOff(phone, status);
  });
}

extern "C" int utmTricolorLEDMultisample(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmTricolorLEDMultisample";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<TricolorLEDMultisampleIndata*>(in);
    auto* result = static_cast<LedCurrentOutdata*>(out);
    status = CheckInstruments(kDutBit, data->DutNumber, kExport);
    CheckDelay(data->MeasuringDelay, kExport);
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    // Each pass measures before, during and after the light. It ends with a result, or starts over
    // when the lit reading was broken by a sudden drop.
    for (int pass = 0;; ++pass) {
      if (pass >= kMaximumLedPasses)
        status = StoreThreadErrorFormat(kUtmErrorCoded, kExport, "The LED current was not clean in %d passes",
                                        kMaximumLedPasses);
      double base = 0.0, lit = 0.0, after = 0.0;
      // With clearOnJump true, a sudden drop discards the samples and the measurement goes on, so
      // the base comes from readings after the drop.
      status = MultisampleLedCurrent(&base, 4, data->Tolerance, data->JumpThreshold, true, s.vbat.get());
      LedsOn(phone, data->Colours, data->ColourCount, data->Intensity, kExport, status);
      SleepMs(data->MeasuringDelay);
      // With clearOnJump false, a sudden drop ends the call with -1 and a value of 0. That is a
      // reason to repeat and not an error, so only positive codes go into status.
      const int litResult = MultisampleLedCurrent(&lit, 4, data->Tolerance, data->JumpThreshold, false, s.vbat.get());
      if (litResult > 0) status = litResult;
      // Provisional: the check after the lights are off may replace it, and so may a later pass.
      result->LedCurrent = (lit - base) * 1000.0;
      LedsOff(phone, status);
      SleepMs(data->MeasuringDelay);
      // JumpThreshold also serves as the tolerance here, so it has to lie between 0.0001 and 1.0
      // or the call is rejected.
      const int afterResult =
          MultisampleLedCurrent(&after, 3, data->JumpThreshold, data->JumpThreshold, false, s.vbat.get());
      if (afterResult > 0) status = afterResult;
      // If the unlit current moved by more than 12 mA during the pass, the later reading becomes
      // the base. With 0.050 before, 0.110 lit and 0.080 after, the result is 30 mA and not 60.
      if (afterResult == 0 && std::fabs(after - base) > 0.012) {
        result->LedCurrent = (lit - after) * 1000.0;
        return;
      }
      if (litResult == 0) return;
    }
  });
}

extern "C" int utmUSBCharging(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmUSBCharging";
  // Entry is checked by hand because the two steps below report under their own names. It has to
  // succeed before in and out are used.
  if (const int entry = moduleframe::EnterUTMFunction(in, out, params, kExport); entry != 0)
    return moduleframe::ReportUTMFunctionError(params, entry, kExport);
  auto* data = static_cast<USBChargingIndata*>(in);
  auto* result = static_cast<USBChargingOutdata*>(out);
  const int measured = RunStep(params, "Measure", [&](Status& status) {
    status = CheckInstruments(kVbatSupplyBit | kDutBit, data->DutNumber, "Measure");
    CheckDelay(data->MeasuringDelay, "Measure");
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    moduleframe::PowerSupplyWrapper& vbat = *State().vbat;
    double off = 0.0, on = 0.0;
    // Charging is switched off first so that the reference reading does not depend on the state
    // the phone was left in.
    status = phone.SetPWMCUSBCharging(0, 0.0, nullptr, 0);
    SleepMs(data->MeasuringDelay);
    status = vbat.MeasureCurrent(&off);
    MessageFormat(Log(params), "No charging VBAT current = %f", off);
    status = phone.SetPWMCUSBCharging(1, data->ChargeCurrent * 0.001, nullptr, 0);
    SleepMs(data->MeasuringDelay);
    status = vbat.MeasureCurrent(&on);
    MessageFormat(Log(params), "Charging VBAT current = %f", on);
    // Positive when charging takes load off the battery supply: 0.200 A without and -0.250 A with
    // charging gives 450 mA.
    result->CurrentDrop = (off - on) * 1000.0;
  });
  // Runs whatever the first step returned, since RunStep turns exceptions into codes. Charging is
  // therefore ended after a failed measurement too.
  const int exited = RunStep(params, "Exit", [&](Status& status) {
    status = CheckInstruments(kDutBit, data->DutNumber, "Exit");
    status = Phone(data->DutNumber).SetPWMCUSBCharging(0, 0.0, nullptr, 0);
  });
  // The measurement's code has priority; a failure in the second step shows only if the first
  // succeeded.
  return measured != 0 ? measured : exited;
}

namespace {

// Pairs a number returned by SVFload with the text that utmJtagTest hands to its caller.
struct Verdict {
  int result;
  const char* text;
};
constexpr Verdict kVerdicts[] = {{144, "PASSED"},
                                 {145, "CANT_OPEN_SVF_FILE"},
                                 {146, "SVF_FILE_ERROR"},
                                 {147, "FAILED or not connected JTAG"},
                                 {148, "PROGRAMMING_ABORTED"},
                                 {149, "UNKNOWN_SVF_FAILURE"},
                                 {150, "FLASHPROGRAMMER_DEVICE_BUSY"},
                                 {151, "FLASHPROGRAMMER_ERASE_REQUEST"}};

}  // namespace

extern "C" int utmJtagTest(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmJtagTest";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<JtagTestIndata*>(in);
    auto* result = static_cast<JtagTestOutdata*>(out);
    // Emptied before the first check, so a run that fails early leaves no old verdict behind.
    result->Verdict[0] = '\0';
    ModuleState& s = State();
    status = CheckInstruments(kControllerBit, 0, kExport);
    if (!s.jtag) status = moduleframe::StoreThreadErrorCode("Marbeck not found", kExport, 300);
    const char* file = Required(data->SvfFile, "SvfFile", kExport);
    status = s.controller->SetString("JTAG", "On");
    SleepMs(data->WaitMs);
    const int played = s.jtag->SVFload(file);
    // This code and kNoEntryPoint mean that the player itself could not work, so they are reported
    // as errors and do not become a verdict.
    if (played == 153) status = StoreThreadErrorFormat(300, kExport, "GiveIO not started");
    if (played == CimJTAG::kNoEntryPoint) status = StoreThreadErrorFormat(300, kExport, "Marbeck not found");
    // Stays for a number that is not in the table. A bad outcome such as 147 is also delivered as
    // text here and not as an error, so callers have to read the verdict.
    const char* verdict = "UNKNOWN";
    for (const Verdict& v : kVerdicts)
      if (v.result == played) verdict = v.text;
    std::strncpy(result->Verdict, verdict, kJtagVerdictSize - 1);
    // strncpy adds no terminator when the text fills the space it is given.
    result->Verdict[kJtagVerdictSize - 1] = '\0';
    status = s.controller->SetString("JTAG", "Off");
  });
}

extern "C" int utmCurrentCalibration(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmCurrentCalibration";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<CurrentCalibrationIndata*>(in);
    auto* result = static_cast<CurrentCalibrationOutdata*>(out);
    status = CheckInstruments(kDcioSupplyBit | kDutBit, data->DutNumber, kExport);
    ModuleState& s = State();
    moduleframe::PowerSupplyWrapper& dcio = *s.dcio;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    // Any exception from here on passes through the handler below, so the supply output and the
    // power channel are not left on by a failed step.
    try {
      // The controller is not among the instruments demanded above, so each use of it is
      // conditional.
      if (s.controller) status = s.controller->SetString("PowerChannel1", "On");
      status = dcio.SetVoltage(data->DcioVoltage, 0.0);
      status = dcio.SetCurrentLimit(data->CurrentLimit, -1.0, 0);
      // Voltage and current limit are set before this call, so the output does not start with
      // older settings.
      status = dcio.SetOutput(1);
      status = phone.SetLearnIMEASValue(0, nullptr, 0);
      double measured[2] = {};
      int sent[2] = {};
      const int startCurrents[2] = {data->FirstStartCurrent, data->SecondStartCurrent};
      for (int i = 0; i < 2; ++i) {
        status = phone.SetStartChargeCurrent(startCurrents[i], nullptr, 0);
        SleepMs(data->SettleTime);
        status = dcio.MeasureCurrent(&measured[i]);
        // Converts amperes to tenths of a milliampere; the 0.5 rounds to the nearest, because
        // WholeNumber cuts the fraction. 0.45678 A becomes 4568.3 and is sent as 4568.
        sent[i] = WholeNumber(measured[i] * 10000.0 + 0.5, "The charge current in 0.1 mA", kExport);
        status = phone.SetStoredADCValue(sent[i], data->StoreCount, nullptr, 0);
      }
      status = phone.SetStartChargeCurrent(0, nullptr, 0);
      // A FinalVoltage of zero or below leaves the supply at DcioVoltage.
      if (data->FinalVoltage > 2.220446e-16) status = dcio.SetVoltage(data->FinalVoltage, 0.0);
      status = phone.SetLearnIMEASValue(1, nullptr, 0);
      int adc[2] = {}, stored[2] = {};
      char answer[128] = {};
      status = phone.GetLearnChargeCurrent(1, &adc[0], &stored[0], &adc[1], &stored[1], answer, sizeof answer);
      MessageFormat(Log(params), "Values stored in GDFS: '%s'", answer);
      // Tenths of a milliampere per ADC count: stored values 1000 and 5000 at counts 200 and 1000
      // give 4000 / 800 = 5.
      result->Slope = static_cast<double>(stored[1] - stored[0]) / static_cast<double>(adc[1] - adc[0]);
      // A positive result is the measured current in mA and confirms that the phone kept the
      // number sent. Otherwise the stored number is returned negated and in its own unit: 4568
      // sent but 4500 stored gives -4500.
      result->FirstCurrent = stored[0] == sent[0] ? measured[0] * 1000.0 : -static_cast<double>(stored[0]);
      result->SecondCurrent = stored[1] == sent[1] ? measured[1] * 1000.0 : -static_cast<double>(stored[1]);
      status = dcio.SetOutput(2);
      if (s.controller) status = s.controller->SetString("PowerChannel1", "Off");
    } catch (...) {
      // The return values are dropped here so that the failure already under way is the one that
      // throw passes on.
      dcio.SetOutput(2);
      if (s.controller) s.controller->SetString("PowerChannel1", "Off");
      throw;
    }
  });
}
