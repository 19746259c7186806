// The temperature, real-time clock, SIM, memory-card, reset-logic and
// component-revision tests.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchplat/clock.h"
#include "board_state.h"
#include "boardverify.h"
#include "moduleframe/frame.h"

using namespace boardverify;
using moduleframe::MessageFormat;
using moduleframe::RunExport;
using moduleframe::Status;
using moduleframe::StoreThreadErrorFormat;

namespace {

// A null params gives a null callback, which is then handed to MessageFormat as it is.
UtmLogCallback Log(SystemParams* params) { return params != nullptr ? params->LogCallback : nullptr; }

// A number of the phone's answer that must fit an int: 300 otherwise.
int AnswerNumber(long long value, bool parsed, const char* answer, const char* function) {
  // The value arrives as long long so that the range is tested before the cast cuts it down.
  // Hexadecimal 80000000 is 2147483648, one above INT_MAX, and is refused instead of turning
  // negative.
  if (!parsed || value < INT_MIN || value > INT_MAX)
    moduleframe::Raise(StoreThreadErrorFormat(300, function, "The phone's answer \"%s\" holds no number that fits",
                                              answer));
  return static_cast<int>(value);
}

}  // namespace

extern "C" int utmADTemp(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmADTemp";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<ADTempIndata*>(in);
    auto* result = static_cast<ADTempOutdata*>(out);
    status = CheckInstruments(kDutBit, data->DutNumber, kExport);
    const char* format = Required(data->Format, "Format", kExport);
    status = Phone(data->DutNumber).GetTemperature(data->Sensor, format, &result->Value, nullptr, 0);
  });
}

extern "C" int utmDiffRTemp(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmDiffRTemp";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<DiffRTempIndata*>(in);
    auto* result = static_cast<DiffRTempOutdata*>(out);
    status = CheckInstruments(kDutBit, data->DutNumber, kExport);
    ModuleState& s = State();
    // Stays 0.0 when no fixture is present; the branch that uses it as the reference asks for the
    // fixture first.
    double fixtureTemperature = 0.0;
    if (s.fixture) {
      status = s.fixture->GetDouble("TempSensor1", &fixtureTemperature);
      MessageFormat(Log(params), "Temp in fixture is %f C", fixtureTemperature);
    }
    double reference = data->OutsideTemperature;
    // Any outside temperature between -1 and 1, both excluded, selects the fixture's sensor: 0.5
    // and -0.9 do, while 1.0 and -3.0 are taken as given. A real reference that close to zero
    // therefore cannot be passed in.
    if (std::fabs(data->OutsideTemperature) < 1.0) {  // cut to an integer it is 0
      // The fixture is demanded only on this path, so a caller who supplies the temperature can
      // run without one.
      status = CheckInstruments(kFixtureBit, data->DutNumber, kExport);
      reference = fixtureTemperature;
    } else {
      MessageFormat(Log(params), "Temp set by outside source to %f C", reference);
    }
    result->ReferenceTemperature = reference;
    int radio = 0;
    status = Phone(data->DutNumber).GetTemperature(1, "degrees", &radio, nullptr, 0);
    MessageFormat(Log(params), "Measured radio temp value %d degrees C", radio);
    result->RadioTemperature = radio;
    // Positive when the phone reads warmer than the reference: 31 against 24.5 gives 6.5. The
    // phone's value is a whole number, so any fraction comes from the reference.
    result->Difference = radio - reference;
  });
}

extern "C" int utmRTCCheck(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmRTCCheck";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<RTCCheckIndata*>(in);
    auto* result = static_cast<RTCCheckOutdata*>(out);
    status = CheckInstruments(kDutBit, data->DutNumber, kExport);
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    // Taken before the alarm is set, so the elapsed time covers the setting and both interrupt
    // queries.
    const uint32_t start = plat::GetTickCount();
    // Dividing by 1000.0 keeps the fraction: 1500 ms is passed on as 1.5.
    status = phone.SetAlarmOffset(data->AlarmOffsetMs / 1000.0, nullptr, 0);
    status = phone.GetPWMCIRQ(&result->InterruptResult, 0, nullptr, 0);
    // Both queries write to the same field, so an answer from this second one replaces that of the
    // first.
    status = phone.GetPWMCIRQ(&result->InterruptResult, 1, nullptr, 0);
    // The unsigned subtraction stays right when the tick counter wraps: from 4294967000 to 704 is
    // 1000 ms, hence 1 second. The division drops the remainder, so 1999 ms also counts as 1.
    result->ElapsedSeconds = static_cast<int>(static_cast<uint32_t>(plat::GetTickCount() - start) / 1000u);
  });
}

extern "C" int utmRTCPeriod(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmRTCPeriod";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<RTCPeriodIndata*>(in);
    auto* result = static_cast<RTCPeriodOutdata*>(out);
    status = CheckInstruments(kDutBit, data->DutNumber, kExport);
    status = Phone(data->DutNumber).GetRTCPeriod(&result->Count, data->Periods, nullptr, 0);
  });
}

extern "C" int utmSIMCommunication(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmSIMCommunication";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<SIMCommunicationIndata*>(in);
    auto* result = static_cast<SIMCommunicationOutdata*>(out);
    status = CheckInstruments(kDutBit | kSwitchBit, data->DutNumber, kExport);
    // The pointer is dereferenced without a test of its own, so the check with kSwitchBit has to
    // come first.
    moduleframe::imSwitch& matrix = *State().matrix;
    status = matrix.Connect("SimCard", "SimConnector");
    // The phone is queried between Connect and Disconnect, while the card is joined to the
    // connector.
    status = Phone(data->DutNumber).GetSIMComResult(&result->Result, data->SimVoltage, nullptr, 0);
    status = matrix.Disconnect("SimCard", "SimConnector");
  });
}

extern "C" int utmSIMTest(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmSIMTest";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<SIMTestIndata*>(in);
    auto* result = static_cast<SIMTestOutdata*>(out);
    status = CheckInstruments(kMultimeterBit | kDutBit | kSwitchBit, data->DutNumber, kExport);
    ModuleState& s = State();
    moduleframe::imSwitch& matrix = *s.matrix;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    // Leaves the line connected to both the meter and the load, so a release of the same line has
    // to follow before another line is measured. The wait comes after both connections, which lets
    // the loaded line settle before the reading.
    auto measure = [&](const char* line, double* field) {
      status = matrix.Connect(line, "DMM");
      status = matrix.Connect(line, "Load");
      SleepMs(data->SettleTime);
      status = DmmMeasureVoltageDc(s.multimeter.get(), field, 8.0, 0.01);
    };
    auto release = [&](const char* line) {
      status = matrix.Disconnect(line, "DMM");
      status = matrix.Disconnect(line, "Load");
    };
    auto pair = [&](int a, int b) { status = phone.SetSIM2(a, b, nullptr, 0); };

    // Set once, ahead of the first reading; the later measurements do not repeat it.
    status = s.multimeter->SetTrigger(0, -1.0);
    const char* option = Required(data->VoltageOption, "VoltageOption", kExport);
    // The option only selects the second number of the first pair, 7 or 8, ignoring case. It is
    // examined before any line is connected.
    if (strcasecmp(option, "3.0V LDO") == 0) {
      pair(0, 7);
    } else if (strcasecmp(option, "1.8V LDO") == 0) {
      pair(0, 8);
    } else {
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "Not a valid voltage option '%s'", option);
    }
    pair(4, 9);
    measure("SimVcc", &result->SupplyFirst);
    // Without FullTest the reset, clock and data fields are not written, so they keep whatever the
    // caller had in them.
    if (data->FullTest) {
      pair(1, 1);
      pair(3, 4);
      release("SimVcc");
      measure("SimRst", &result->ResetFirst);
      release("SimRst");
      measure("SimClk", &result->ClockFirst);
      // Reset and clock are each measured twice, first after pairs (1, 1) and (3, 4), then after
      // (1, 0) and (3, 3). The new pairs are sent before the next measure, whose settling wait
      // then covers the change.
      pair(1, 0);
      pair(3, 3);
      release("SimClk");
      measure("SimRst", &result->ResetSecond);
      release("SimRst");
      measure("SimClk", &result->ClockSecond);
      pair(1, 0);
      pair(3, 4);
      pair(2, 1);
      release("SimClk");
      measure("SimDat", &result->DataFirst);
      pair(2, 0);
      // SimDat is still connected from the measure before, so only the wait and the reading are
      // repeated for the second data level.
      SleepMs(data->SettleTime);
      status = DmmMeasureVoltageDc(s.multimeter.get(), &result->DataSecond, 8.0, 0.01);
    } else {
      release("SimVcc");  // the ground is not measured against the supply
    }
    release("SimDat");
    measure("SimGnd", &result->Ground);
    // Sent before SimVcc is connected again, so SupplyLast shows the supply after this pair,
    // whereas SupplyFirst was read after the voltage option's pair.
    pair(0, 5);
    release("SimGnd");
    measure("SimVcc", &result->SupplyLast);
    pair(0, 5);
    release("SimVcc");
  });
}

extern "C" int utmTestMMC(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmTestMMC";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<TestMMCIndata*>(in);
    auto* result = static_cast<TestMMCOutdata*>(out);
    status = CheckInstruments(kDutBit, data->DutNumber, kExport);
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    const char* item = Required(data->Item, "Item", kExport);
    status = phone.DevClear();
    char answer[128] = {};
    if (strcasecmp(item, "MEMID") == 0 || strcasecmp(item, "Size") == 0) {
      status = phone.GetMMCInfo(strcasecmp(item, "MEMID") == 0 ? 0 : 1, nullptr, answer, sizeof answer);
      char* end = nullptr;
      // strtoll reports overflow through errno but does not clear it on success, so an old ERANGE
      // would make a good answer look bad.
      errno = 0;
      const long long value = std::strtoll(answer, &end, 16);
      // Only an answer without leading hexadecimal digits counts as unparsed; text after them is
      // ignored. "1F" and "1F MB" both give 31.
      result->Value = AnswerNumber(value, end != answer && errno == 0, answer, kExport);
    } else if (strcasecmp(item, "AssemblyDate") == 0) {
      status = phone.GetMMCInfo(2, nullptr, answer, sizeof answer);
      // Each digit counts at its place; other characters are places without value.
      const size_t length = std::strlen(answer);
      long long value = 0;
      bool fits = true;
      // "05/2009" becomes 502009: the slash adds a zero place after the 5, and then 2009 follows.
      // An empty answer skips the loop and gives 0.
      for (size_t i = 0; i < length && fits; ++i) {
        const int digit = answer[i] >= '0' && answer[i] <= '9' ? answer[i] - '0' : 0;
        // Tests before multiplying that another place, even a 9, still fits a long long, because
        // signed overflow is undefined. A false fits ends the loop and makes AnswerNumber refuse
        // the answer.
        if (value > (LLONG_MAX - 9) / 10) fits = false;
        else value = value * 10 + digit;
      }
      result->Value = AnswerNumber(value, fits, answer, kExport);
    } else if (strcasecmp(item, "Presence") == 0) {
      status = phone.GetMMCDetect(&result->Value, nullptr, 0);
    } else {
      // Written before the refusal, so the output does not keep an old value for an unknown item.
      result->Value = -1;
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "Not accepted:%s", item);
    }
  });
}

extern "C" int utmTestResetLogic(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmTestResetLogic";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<TestResetLogicIndata*>(in);
    auto* result = static_cast<TestResetLogicOutdata*>(out);
    status = CheckInstruments(kVbatSupplyBit | kDutBit | kControllerBit, data->DutNumber, kExport);
    // A step that is not above 0 would never end the loop or raise the battery.
    if (!(data->VoltageStep > 0.0) || !std::isfinite(data->VoltageStep))
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "The voltage step (%g V) is not above 0",
                                      data->VoltageStep);
    // A NaN would defeat the comparisons below: volts < StopVoltage would stay false and the loop
    // would not end there, and a NaN threshold could never be undercut.
    for (double volts : {data->StartVoltage, data->StopVoltage, data->ResetVoltageLimit, data->CurrentThreshold})
      if (!std::isfinite(volts))
        status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport,
                                        "The start, stop and reset voltages and the threshold must be finite");
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    moduleframe::imController& controller = *s.controller;
    // Any mode other than 1 stores the complement to 255, so a FlagValue of 1 is written as 254.
    const int flag = data->FlagMode == 1 ? data->FlagValue : 255 - data->FlagValue;
    MessageFormat(Log(params), "Writing pass/fail-flag to PP area: %d", flag);
    status = phone.SetLastApprTestParamInGD(flag, nullptr, 0);
    SleepMs(data->WaitMs);
    // Mode 2 performs both closes, 0 and then 1. A value outside 0 to 2 sends no close at all.
    if (data->CloseMode == 2) {
      status = phone.SetGlobalDataClose(0, nullptr, 0);
      status = phone.SetGlobalDataClose(1, nullptr, 0);
    } else if (data->CloseMode == 0 || data->CloseMode == 1) {
      status = phone.SetGlobalDataClose(data->CloseMode, nullptr, 0);
    }
    status = controller.SetString("Vbus", "Off");
    status = controller.SetString("Uart", "Off");
    double current = 0.0;
    // If the start already lies below the stop voltage, the loop body does not run and the result
    // is this voltage with a current of 0.
    double volts = data->StartVoltage;
    bool warned = false;
    // Each voltage from the start, so that the steps do not add up rounding.
    for (long step = 1; !(volts < data->StopVoltage); ++step) {
      status = s.vbat->SetVoltage(volts, 0.0);
      SleepMs(data->SettleTime);
      status = s.vbat->MeasureCurrent(&current);
      // Leaving here keeps volts at the supply voltage at which the current fell below the
      // threshold. If that never happens, volts ends one step past the range without being
      // applied: 3.0 down to 2.0 in steps of 0.5 measures 3.0, 2.5 and 2.0 and reports 1.5.
      if (current < data->CurrentThreshold) break;
      if (volts < data->ResetVoltageLimit && !warned) {
        warned = true;
        // Uart was switched off before the loop and is switched on again before the phone is
        // addressed. The flag is then replaced by its complement, and warned keeps this from being
        // repeated at each lower voltage.
        status = controller.SetString("Uart", "On");
        status = phone.SetLastApprTestParamInGD(255 - flag, nullptr, 0);
        MessageFormat(Log(params), "Error: DUT still running below Reset Voltage limit= %fV", data->ResetVoltageLimit);
      }
      volts = data->StartVoltage - static_cast<double>(step) * data->VoltageStep;
    }
    result->CurrentMilliamps = current * 1000.0;
    result->Voltage = volts;
  });
}

extern "C" int utmCheckCompRevision(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmCheckCompRevision";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<CheckCompRevisionIndata*>(in);
    auto* result = static_cast<CheckCompRevisionOutdata*>(out);
    status = CheckInstruments(kDutBit, data->DutNumber, kExport);
    // Defaults for the paths that fill less: the STRING format passes no place for a number, so
    // Revision remains -1 there.
    result->Revision = -1;
    result->Answer[0] = '\0';
    char component[kRevisionTextSize] = {};
    // The buffer starts zeroed and the copy stops one short of its size, so the text stays
    // terminated; a longer name is cut.
    std::strncpy(component, Required(data->Component, "Component", kExport), sizeof component - 1);
    const char* format = Required(data->Format, "Format", kExport);
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    if (strcasecmp(format, "INT") == 0)
      status = phone.GetCompRev1(component, &result->Revision, result->Answer, kRevisionTextSize);
    else if (strcasecmp(format, "STRING") == 0)
      status = phone.GetCompRev2(component, result->Answer, kRevisionTextSize, nullptr, 0);
    else
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "Specified format '%s' is not supported", format);
  });
}
