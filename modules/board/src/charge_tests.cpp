// The battery-data current calibration, the charge and battery calibration
// and the fuel-gauge calibration tests.
#include <strings.h>

#include <algorithm>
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

// Accepts null params, so callers can log without testing it first; the result is then a null
// callback.
UtmLogCallback Log(SystemParams* params) { return params != nullptr ? params->LogCallback : nullptr; }

// Zero passes, as SleepMs simply does not wait for it. The failure goes through Raise because no
// Status is at hand here.
void CheckDelay(int delay, const char* function) {
  if (delay < 0) moduleframe::Raise(StoreThreadErrorFormat(300, function, "MeasDelay is negative (%d)", delay));
}

// Runs `body`; on any failure runs `cleanup` (whose results are not looked
// at) and passes the failure on.
template <typename Body, typename Cleanup>
void WithCleanup(Body&& body, Cleanup&& cleanup) {
  // The cleanup must cope with a body that stopped at any step. It has to drop the codes of its
  // calls: assigning one to the export's status could end the cleanup early and replace the first
  // failure. The bare rethrow keeps the original exception for RunExport.
  try {
    body();
  } catch (...) {
    cleanup();
    throw;
  }
}

// A resistance the BDATA current is computed over: finite and above 0.
void CheckResistance(double ohms, const char* function) {
  // The comparison is negated so that NaN, for which every comparison is false, is refused as
  // well; isfinite is left to catch positive infinity.
  if (!(ohms > 0.0) || !std::isfinite(ohms))
    moduleframe::Raise(StoreThreadErrorFormat(kUtmInvalidArgument, function, "The resistance (%g ohm) is not above 0",
                                              ohms));
}

// Phone battery-data modes: 3 the 15 uA source, 7 the 7.5 uA source.
constexpr int kBData15 = 3, kBData7p5 = 7;

}  // namespace

// Computes the current of the phone's BDATA source by Ohm's law from one DMM voltage over a known
// resistance, stores it in the phone in tenths of a microampere and reads the stored value back.
extern "C" int utmBDataCalibration(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmBDataCalibration";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<BDataCalibrationIndata*>(in);
    auto* result = static_cast<BDataCalibrationOutdata*>(out);
    result->CurrentMicroamps = 0.0;
    result->StoredValue = 0;
    // The dereferences below rely on this check: a failing code assigned to status leaves the
    // body, so a missing object is never reached through its null pointer. The mask must therefore
    // name every instrument that the body uses.
    status = CheckInstruments(kMultimeterBit | kDutBit | kSwitchBit, data->DutNumber, kExport);
    ModuleState& s = State();
    moduleframe::imSwitch& matrix = *s.matrix;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    status = s.multimeter->SetTrigger(0, -1.0);
    // The mode name is compared without regard to case. Any other text fails, so the initial mode
    // 0 never reaches the phone as a source.
    const char* modeText = Required(data->CurrentMode, "CurrentMode", kExport);
    int mode = 0;
    if (strcasecmp(modeText, "7P5MICROAMP") == 0) mode = kBData7p5;
    else if (strcasecmp(modeText, "15MICROAMP") == 0) mode = kBData15;
    else status = moduleframe::StoreThreadErrorCode("Invalid mode", kExport, kUtmInvalidArgument);
    CheckResistance(data->Resistance, kExport);
    // The whole number serves the log line alone; the current is computed from the unrounded
    // resistance. Converting it here makes a resistance too large for an int fail before the
    // switch matrix is changed.
    const int ohms = WholeNumber(data->Resistance + 0.5, "The resistance", kExport);
    // With LoadConnected set, LOAD leaves BDATA before the DMM joins it and returns only after the
    // DMM has gone, so this export never has both on the line.
    if (data->LoadConnected) status = matrix.Disconnect("BDATA", "LOAD");
    status = matrix.Connect("BDATA", "DMM");
    status = phone.SetLearnBattData1(0, 3, nullptr, 0);
    status = phone.SetPWMCUARTModeControl(mode, nullptr, data->ModeControlValue, nullptr, 0);
    SleepMs(data->SettleTime);
    double volts = 0.0;
    status = DmmMeasureVoltageDc(s.multimeter.get(), &volts, -1.0, -1.0);
    MessageFormat(Log(params), "Measured %.3f V over %d ohm.", volts, ohms);
    // For example, 1.5 V over 100000 ohm is 15 uA. Times 10 plus 0.5 that is 150.5, which is cut
    // to 150, the value in 0.1 uA sent to the phone.
    result->CurrentMicroamps = volts / data->Resistance * 1000000.0;
    const int value = WholeNumber(result->CurrentMicroamps * 10.0 + 0.5, "The BDATA current in 0.1 uA", kExport);
    status = phone.SetLearnBattData2(2, value, nullptr, 0);
    status = phone.SetLearnBattData1(1, mode, nullptr, 0);
    status = phone.GetLearnBattData(1, &result->StoredValue, mode, nullptr, 0);
    status = phone.SetPWMCUARTModeControl(0, nullptr, 1, nullptr, 0);
    status = matrix.Disconnect("BDATA", "DMM");
    if (data->LoadConnected) status = matrix.Connect("BDATA", "LOAD");
  });
}

// Runs up to five calibrations, chosen by flags, over one low and one high charge current, so that
// they share the settling times and the VBAT readings. Each part collects its raw values at the
// two points, and the results are computed once charging has been stopped. The order of the steps
// matters: every reading belongs to the charge current and the BDATA mode set just before it.
extern "C" int utmChargeandBatteryCalibration(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmChargeandBatteryCalibration";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<ChargeandBatteryCalibrationIndata*>(in);
    auto* result = static_cast<ChargeandBatteryCalibrationOutdata*>(out);
    status = CheckInstruments(kMultimeterBit | kVbatSupplyBit | kDcioSupplyBit | kDutBit | kControllerBit | kSwitchBit,
                              data->DutNumber, kExport);
    CheckDelay(data->Delay, kExport);
    // The flags select the parts, and each step below runs when at least one part that needs it is
    // selected. The counter part (n) uses the high point alone, which is why it is missing from
    // the conditions of the low point.
    const bool g = data->GroundResistance, i = data->ChargeCurrent, b = data->BDataCurrent, f = data->VbatAdc,
               n = data->FuelGaugeCounter;
    if (b) CheckResistance(data->BDataResistance, kExport);
    ModuleState& s = State();
    moduleframe::imSwitch& matrix = *s.matrix;
    moduleframe::PowerSupplyWrapper& vbat = *s.vbat;
    moduleframe::PowerSupplyWrapper& dcio = *s.dcio;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    // This is a twentieth of Delay in whole milliseconds: 1000 gives 50, and anything below 20
    // gives 0, which means no wait.
    const int fifth = data->Delay / 20;
    // Takes the reading that the switch to mode 7 returns; nothing uses it.
    int scratch = 0;

    status = s.controller->SetString("PowerChannel1", "On");
    // Voltage and current limit are set before the output is switched on, so the supply does not
    // start with values left from an earlier test.
    status = dcio.SetVoltage(data->DcioVoltage, 0.0);
    status = dcio.SetCurrentLimit(data->CurrentLimit, -1.0, 0);
    status = dcio.SetOutput(1);
    // Fields of parts that are not selected stay 0. A failure before this line leaves the caller's
    // result as it was.
    std::memset(result, 0, sizeof *result);

    // Each selected part except the counter opens its learning here, before the first charge
    // current is set. The matching calls with 1 or 2 as first argument follow when the values are
    // known.
    if (i) status = phone.SetLearnIMEASValue(0, nullptr, 0);
    if (g) status = phone.SetLearnGroundResistance1(0, nullptr, 0);
    if (b) status = phone.SetLearnBattData1(0, 3, nullptr, 0);
    if (f) status = phone.SetLearnVBAT(0, -1.0, -1, 1, nullptr, 0);

    // One BDATA reading: the current of the source in 0.1 uA, sent capped.
    auto bdata = [&](int* value, int learnMode) {
      // The current is rounded with floor, since WholeNumber cuts toward zero and would be off for
      // negative values: -0.7 plus 0.5 is -0.2, which floor takes to -1 and a plain cut to 0. 1.5
      // V over 100000 ohm gives 150.
      SleepMs(fifth);
      double volts = 0.0;
      status = DmmMeasureVoltageDc(s.multimeter.get(), &volts, -1.0, -1.0);
      MessageFormat(Log(params), "Measured %.3f V over %d ohm.", volts,
                    WholeNumber(data->BDataResistance + 0.5, "The BDATA resistance", kExport));
      *value = WholeNumber(std::floor(volts / data->BDataResistance * 10000000.0 + 0.5), "The BDATA current in 0.1 uA",
                           kExport);
      // Only the phone gets the capped number; the result keeps the full one. A reading of 260 is
      // reported as 260 and sent as 255.
      status = phone.SetLearnBattData2(2, std::min(*value, 255), nullptr, 0);
      status = phone.SetLearnBattData1(1, learnMode, nullptr, 0);
    };
    int gpadcLow = 0, gpadcHigh = 0;

    // The low point.
    if (i || g || f) {
      status = phone.SetStartChargeCurrent(data->LowChargeCurrent, nullptr, 0);
      SleepMs(data->Delay);
    }
    if (b || g) {
      // The 7.5 uA source is measured first. The ground part then switches to mode 3, so the BDATA
      // reading in mode 7 has to be finished before that.
      status = phone.SetPWMCUARTModeControl(7, &scratch, data->ModeControlValue, nullptr, 0);
      if (data->LoadConnected) status = matrix.Disconnect("BDATA", "LOAD");
      status = matrix.Connect("BDATA", "DMM");
    }
    if (b) bdata(&result->BDataLow, 7);
    if (g) {
      // Both ground readings are taken in mode 3, at the low and at the high charge current. The
      // source is thus the same, and the difference of the two ADC values reflects the change of
      // the charge current.
      status = phone.SetPWMCUARTModeControl(3, &result->LowBDataAdc, data->ModeControlValue, nullptr, 0);
      MessageFormat(Log(params), "Measured %d bdataAdcLow", result->LowBDataAdc);
      SleepMs(fifth);
      status = DmmMeasureVoltageDc(s.multimeter.get(), &result->LowBDataVoltage, -1.0, -1.0);
      MessageFormat(Log(params), "Measured %f VBdataLow", result->LowBDataVoltage);
    }
    if (g || f) {
      // The ground and the VBAT ADC part share this reading; either one alone is enough to take
      // it.
      status = vbat.MeasureCurrent(&result->LowVbatCurrent);
      MessageFormat(Log(params), "Measured %f IVbatLow", result->LowVbatCurrent);
    }
    if (f) {
      status = vbat.MeasureVoltage(&result->LowVbatVoltage);
      // Must be read while the low charge current still flows, because the offset computed later
      // pairs this ADC value with LowVbatCurrent.
      status = phone.GetGPADCValue2(6, &gpadcLow, 0, 2, data->ModeControlValue, nullptr, 0);
    }
    if (i) {
      status = dcio.MeasureCurrent(&result->LowDcioCurrent);
      // The phone gets whole milliamperes, rounded: 0.1006 A becomes 101.1 and is cut to 101.
      status = phone.SetStoredADCValue(
          WholeNumber(result->LowDcioCurrent * 1000.0 + 0.5, "The low DCIO current in mA", kExport), 1, nullptr, 0);
    }

    // The high point.
    if (i || g || n || f) {
      // The change to the high current ends the low point, so every low reading must be complete
      // by now.
      status = phone.SetStartChargeCurrent(data->HighChargeCurrent, nullptr, 0);
      SleepMs(data->Delay);
    }
    // The battery-data learning is opened again for the second source, as the low point has
    // already completed one round with mode 7.
    if (b) status = phone.SetLearnBattData1(0, 3, nullptr, 0);
    if (b || g) {
      // Also switches BDATA to the 15 uA source that the bdata call below measures, so it runs for
      // the battery-data part even when no ground resistance is asked for.
      status = phone.SetPWMCUARTModeControl(3, &result->HighBDataAdc, data->ModeControlValue, nullptr, 0);
      MessageFormat(Log(params), "Measured %d bdataAdcHigh", result->HighBDataAdc);
    }
    if (b) bdata(&result->BDataHigh, 3);
    if (g) {
      // The bdata call has already waited this long in the same mode; the wait is needed only when
      // that call was skipped.
      if (!b) SleepMs(fifth);
      status = DmmMeasureVoltageDc(s.multimeter.get(), &result->HighBDataVoltage, -1.0, -1.0);
      MessageFormat(Log(params), "Measured %f VBdataHigh", result->HighBDataVoltage);
    }
    if (g || f || n) {
      status = vbat.MeasureCurrent(&result->HighVbatCurrent);
      MessageFormat(Log(params), "Measured %f IVbatHigh", result->HighVbatCurrent);
    }
    if (f) {
      status = vbat.MeasureVoltage(&result->HighVbatVoltage);
      status = phone.GetGPADCValue2(6, &gpadcHigh, 0, 2, data->ModeControlValue, nullptr, 0);
    }
    if (i) {
      status = dcio.MeasureCurrent(&result->HighDcioCurrent);
      status = phone.SetStoredADCValue(
          WholeNumber(result->HighDcioCurrent * 1000.0 + 0.5, "The high DCIO current in mA", kExport), 1, nullptr, 0);
    }
    // Read while the high charge current still flows, so that the counter and HighVbatCurrent,
    // which CounterRatio combines, belong to the same state.
    if (n) status = phone.GetFuelGaugeCounter(9, &result->CounterValue, 0, nullptr, 0);

    // The end of charging and the results.
    if (i || g || n || f) {
      status = phone.SetStartChargeCurrent(0, nullptr, 0);
      status = phone.SetPWMCUARTModeControl(0, nullptr, 1, nullptr, 0);
    }
    if (i) {
      // The learning is closed before the ADC and stored pairs are fetched, since the slope is
      // computed from those pairs.
      status = phone.SetLearnIMEASValue(1, nullptr, 0);
      int adc1 = 0, stored1 = 0, adc2 = 0, stored2 = 0;
      status = phone.GetLearnChargeCurrent(1, &adc1, &stored1, &adc2, &stored2, nullptr, 0);
      // The slope is ten times the stored difference per ADC count. Stored values 100 and 500 at
      // ADC values 20 and 100 give 4000 / 80 = 50. The factor 10.0 also keeps the division from
      // being an integer one.
      result->ChargeSlope = (stored2 - stored1) * 10.0 / static_cast<double>(adc2 - adc1);
    }
    if (g) {
      // The ADC difference is scaled to GroundScale over 1023 counts and divided by the drop of
      // the VBAT current. With a difference of 341, a scale of 1.5 and currents of 0.2 A and -0.8
      // A, this is 0.5 / 1.0 = 0.5 ohm, reported as 500 milliohm. The divisor is low minus high
      // because the current drawn from the VBAT supply falls as charging rises.
      const double ohms = (result->HighBDataAdc - result->LowBDataAdc) / 1023.0 * data->GroundScale /
                          (result->LowVbatCurrent - result->HighVbatCurrent);
      MessageFormat(Log(params), "Calculated %f Rgnd", ohms);
      // Equal VBAT currents make the quotient infinite or NaN; WholeNumber refuses that here,
      // before the phone is told anything.
      result->GroundResistance = WholeNumber(ohms * 1000.0, "The ground resistance in milliohm", kExport);
      // The phone gets 0 for a negative resistance, while the result keeps the sign.
      status = phone.SetLearnGroundResistance2(2, ohms < 0.0 ? 0.0 : ohms, nullptr, 0);
      status = phone.SetLearnGroundResistance1(1, nullptr, 0);
    }
    if (f) {
      // The offset is the ideal ADC value of the low VBAT voltage minus the reading extrapolated
      // in a straight line to zero VBAT current. Take AdcZero 2 V, AdcFullScale 4 V, 3.5 V
      // measured, readings 758 and 778 at -0.25 A and -1.25 A. The step is 1/512 V, the ideal
      // value 768, the extrapolated one 758 + 20 * -0.25 / 1 = 753, and the offset 15.
      const double step = (data->AdcFullScale - data->AdcZero) / 1024.0;
      const double offset =
          (result->LowVbatVoltage - data->AdcZero) / step -
          (gpadcLow + (gpadcHigh - gpadcLow) * result->LowVbatCurrent / (result->LowVbatCurrent - result->HighVbatCurrent));
      const double points[2] = {data->FirstVbatPoint, data->SecondVbatPoint};
      // Each point's ideal value is lowered by the offset: with the numbers above, a point of 3 V
      // is 512 - 15 = 497. The phone learns the voltage and this value as a pair.
      for (int k = 0; k < 2; ++k) {
        result->VbatAdc[k] = WholeNumber((points[k] - data->AdcZero) / step - offset, "The VBAT ADC value", kExport);
        status = phone.SetLearnVBAT(2, points[k], result->VbatAdc[k], 1, nullptr, 0);
      }
      // These are the same two points without the offset, 512 in the example, so a caller can
      // compare them with VbatAdc.
      result->FirstIdealAdc = WholeNumber((points[0] - data->AdcZero) / step, "The first ideal ADC value", kExport);
      result->SecondIdealAdc = WholeNumber((points[1] - data->AdcZero) / step, "The second ideal ADC value", kExport);
    }
    // The minus sign makes the ratio positive for a charging current, which the VBAT supply
    // measures as negative: -0.5 A and a counter of 1000 give 5000.
    if (n) result->CounterRatio = result->HighVbatCurrent * -10000000.0 / result->CounterValue;
    // The condition repeats the one under which LOAD was taken off, so the line is restored only
    // if this export changed it.
    if ((b || g) && data->LoadConnected) status = matrix.Connect("BDATA", "LOAD");
    status = matrix.Disconnect("BDATA", "DMM");
    status = dcio.SetOutput(2);
    status = s.controller->SetString("PowerChannel1", "Off");
  });
}

// Finds the DCIO voltage at which the chosen supply shows TargetCurrent: it measures the current
// at two voltages, draws a straight line through them, sets the voltage found and measures both
// supplies there.
extern "C" int utmCalculateFuelGaugeVoltage(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmCalculateFuelGaugeVoltage";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<CalculateFuelGaugeVoltageIndata*>(in);
    auto* result = static_cast<CalculateFuelGaugeVoltageOutdata*>(out);
    ModuleState& s = State();
    WithCleanup(
        [&] {
          status = CheckInstruments(kVbatSupplyBit | kDcioSupplyBit | kDutBit | kControllerBit, data->DutNumber, kExport);
          CheckDelay(data->Delay, kExport);
          moduleframe::PowerSupplyWrapper& vbat = *s.vbat;
          moduleframe::PowerSupplyWrapper& dcio = *s.dcio;
          moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
          // The DCIO current is negated so that a charging current has the same sign from either
          // supply. The name is compared with regard to case, and null counts as empty and is
          // refused. That happens only after the outputs are on, so the cleanup has real work to
          // do then.
          auto measured = [&](double* amps) {
            const char* supply = data->MeasuringSupply != nullptr ? data->MeasuringSupply : "";
            if (std::strcmp(supply, "DCIO") == 0) {
              status = dcio.MeasureCurrent(amps);
              *amps = -*amps;
            } else if (std::strcmp(supply, "VBAT") == 0) {
              status = vbat.MeasureCurrent(amps);
            } else {
              status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "Not accepted:%s", supply);
            }
          };
          status = s.controller->SetString("PowerChannel1", "On");
          status = dcio.SetCurrentLimit(data->CurrentLimit, -1.0, 0);
          status = dcio.SetVoltage(data->FirstVoltage, 0.0);
          status = dcio.SetOutput(1);
          status = phone.SetControlChargeFET(1, nullptr, 0);
          double first = 0.0, second = 0.0;
          SleepMs(data->Delay);
          measured(&first);
          status = dcio.SetVoltage(data->SecondVoltage, 0.0);
          SleepMs(data->Delay);
          measured(&second);
          // With -0.5 A at 4.0 V, -0.1 A at 3.0 V and a target of -0.3 A, this is 3.0 + (-0.2 *
          // 1.0) / -0.4 = 3.5 V. Equal readings divide by zero, and the infinite or NaN result is
          // stopped by the range check before it reaches the supply.
          const double volts = data->SecondVoltage + (data->TargetCurrent - second) *
                                                         (data->FirstVoltage - data->SecondVoltage) / (first - second);
          // Written so that NaN fails as well.
          if (!(volts >= 1.0 && volts <= 4.0))
            status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "dDCIOVoltage is out of range :%f Volt", volts);
          status = dcio.SetVoltage(volts, 0.0);
          SleepMs(data->Delay);
          double vbatAmps = 0.0, dcioAmps = 0.0;
          status = vbat.MeasureCurrent(&vbatAmps);
          status = dcio.MeasureCurrent(&dcioAmps);
          status = phone.SetControlChargeFET(0, nullptr, 0);
          // Results are written only after the measurements and the FET call have succeeded, so an
          // earlier failure leaves them untouched. Currents are reported in mA, with the DCIO sign
          // turned as in the measuring helper.
          result->Voltage = volts;
          result->VbatCurrent = vbatAmps * 1000.0;
          result->SecondCurrent = second * 1000.0;
          result->FirstCurrent = first * 1000.0;
          result->DcioCurrent = dcioAmps * -1000.0;
          status = dcio.SetVoltage(0.0, 0.0);
          status = dcio.SetOutput(2);
          status = s.controller->SetString("PowerChannel1", "Off");
        },
        [&] {
          // The instrument check runs inside the body, so this may be entered with objects
          // missing; hence the tests for null.
          if (s.vbat && s.dcio) {
            double volts = 0.0;
            s.vbat->MeasureVoltage(&volts);
            s.dcio->SetVoltage(volts, 0.0);
            s.dcio->SetOutput(2);
          }
          if (s.controller) s.controller->SetString("PowerChannel1", "Off");
        });
  });
}

extern "C" int utmResistorCalibrationBDATA(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmResistorCalibrationBDATA";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* result = static_cast<ResistorCalibrationOutdata*>(out);
    // Checked outside WithCleanup, because both the body and the cleanup use the matrix without a
    // test. No DUT is in the mask, so 0 is passed as its number.
    status = CheckInstruments(kMultimeterBit | kSwitchBit, 0, kExport);
    ModuleState& s = State();
    moduleframe::imSwitch& matrix = *s.matrix;
    WithCleanup(
        [&] {
          status = matrix.Connect("DMM", "BDATA");
          status = matrix.Connect("LOAD", "BDATA");
          status = s.multimeter->MeasureResistance(&result->Ohms, -1.0, -1.0);
          MessageFormat(Log(params), "Measured  %f Ohm", result->Ohms);
          status = matrix.Disconnect("DMM", "BDATA");
          status = matrix.Disconnect("LOAD", "BDATA");
        },
        [&] {
          // Both paths are opened whichever step failed, even if the second one was never
          // connected.
          matrix.Disconnect("DMM", "BDATA");
          matrix.Disconnect("LOAD", "BDATA");
        });
  });
}

namespace {

// The four fuel-gauge exports share this mask. The body of each, and the two helpers below, use
// all of these objects without further tests.
constexpr int kFuelGaugeMask = kVbatSupplyBit | kDcioSupplyBit | kDutBit | kControllerBit;
constexpr int kNormal = 8, kCharging = 9;

// The mA whole number the phone is told: not finite or out of range fails.
int Milliamps(double value, const char* function) { return WholeNumber(value, "The current in mA", function); }

// The clean-up of the charging exports after a failure.
void StopCharging(int dutNumber) {
  // Dereferences the supply, the controller and the phone directly, so it may be called only after
  // CheckInstruments has passed with kFuelGaugeMask.
  ModuleState& s = State();
  Phone(dutNumber).SetFuelGaugeForCharging(0, nullptr, 0);
  s.dcio->SetOutput(2);
  s.controller->SetString("PowerChannel1", "Off");
}

// The DCIO supply back to the battery's voltage.
void FollowBattery(Status& status) {
  // Failures leave through the caller's status, so this belongs in a body and not in a cleanup.
  ModuleState& s = State();
  double volts = 0.0;
  status = s.vbat->MeasureVoltage(&volts);
  status = s.dcio->SetVoltage(volts, 0.0);
}

}  // namespace

extern "C" int utmFuelGaugeCharging(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmFuelGaugeCharging";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<FuelGaugeChargingIndata*>(in);
    auto* result = static_cast<FuelGaugeOutdata*>(out);
    // The check stands before WithCleanup because StopCharging needs the objects it confirms.
    status = CheckInstruments(kFuelGaugeMask, data->DutNumber, kExport);
    CheckDelay(data->Delay, kExport);
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    WithCleanup(
        [&] {
          status = s.controller->SetString("PowerChannel1", "On");
          status = s.dcio->SetVoltage(data->DcioVoltage, 0.0);
          status = s.dcio->SetCurrentLimit(data->CurrentLimit, -1.0, 0);
          status = s.dcio->SetOutput(1);
          status = phone.SetFuelGaugeForCharging(Milliamps(data->ChargeCurrent * 1000.0, kExport), nullptr, 0);
          SleepMs(data->Delay);
          status = s.vbat->MeasureCurrent(&result->BatteryCurrent);
          // Turns the VBAT supply's amperes into a charging current in mA: -0.5 A becomes 500.
          result->BatteryCurrent *= -1000.0;
          // Calibration needs a current that really flows into the battery. For zero or less the
          // phone's gauge is left alone and both LSB values are 0, without an error.
          if (result->BatteryCurrent > 0.0) {
            status = phone.GetFuelGaugeCalibrateLSB(kCharging, Milliamps(result->BatteryCurrent + 0.5, kExport),
                                                    &result->FirstLsb, &result->SecondLsb, nullptr, 0);
            status = phone.SetFuelGauge(1, kCharging, nullptr, 0);
          } else {
            result->FirstLsb = result->SecondLsb = 0;
          }
          status = phone.SetFuelGaugeForCharging(0, nullptr, 0);
          FollowBattery(status);
          status = s.controller->SetString("PowerChannel1", "Off");
          status = s.dcio->SetOutput(2);
        },
        [&] { StopCharging(data->DutNumber); });
  });
}

extern "C" int utmFuelGaugeChargingRD(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmFuelGaugeChargingRD";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<FuelGaugeChargingRDIndata*>(in);
    auto* result = static_cast<FuelGaugeTableOutdata*>(out);
    status = CheckInstruments(kFuelGaugeMask, data->DutNumber, kExport);
    // Null lists are accepted when Count is 0. The lists belong to the caller and need at least
    // Count entries, since the loop writes by index without another check.
    if (data->Count > 0 && (data->ChargeCurrents == nullptr || result->FirstLsb == nullptr ||
                            result->BatteryCurrents == nullptr || result->SecondLsb == nullptr))
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "A list of %u entries is null", data->Count);
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    WithCleanup(
        [&] {
          // One current limit covers the whole list, a tenth above its largest entry: 0.1 A and
          // 0.5 A give 0.55 A.
          double largest = 0.0;
          for (unsigned k = 0; k < data->Count; ++k) largest = std::max(largest, data->ChargeCurrents[k]);
          status = s.controller->SetString("PowerChannel1", "On");
          status = s.dcio->SetVoltage(data->DcioVoltage, 0.0);
          status = s.dcio->SetCurrentLimit(1.1 * largest, -1.0, 0);
          status = s.dcio->SetOutput(1);
          for (unsigned k = 0; k < data->Count; ++k) {
            status = phone.SetFuelGaugeForCharging(Milliamps(data->ChargeCurrents[k] * 1000.0 + 0.5, kExport), nullptr, 0);
            SleepMs(data->SettleTime);
            double amps = 0.0;
            status = s.vbat->MeasureCurrent(&amps);
            // Entries are written as they are measured, so after a failure those before it keep
            // their values. The LSBs are cleared first and stay 0 when no charging current was
            // seen.
            result->BatteryCurrents[k] = amps * -1000.0;
            result->FirstLsb[k] = result->SecondLsb[k] = 0;
            if (result->BatteryCurrents[k] > 0.0)
              status = phone.GetFuelGaugeCalibrateLSB(kCharging, Milliamps(result->BatteryCurrents[k] + 0.5, kExport),
                                                      &result->FirstLsb[k], &result->SecondLsb[k], nullptr, 0);
          }
          status = phone.SetFuelGaugeForCharging(0, nullptr, 0);
          FollowBattery(status);
          status = s.dcio->SetOutput(2);
          status = s.controller->SetString("PowerChannel1", "Off");
        },
        [&] { StopCharging(data->DutNumber); });
  });
}

extern "C" int utmFuelGaugeNormal(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmFuelGaugeNormal";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<FuelGaugeNormalIndata*>(in);
    auto* result = static_cast<FuelGaugeOutdata*>(out);
    ModuleState& s = State();
    WithCleanup(
        [&] {
          status = CheckInstruments(kFuelGaugeMask, data->DutNumber, kExport);
          CheckDelay(data->Delay, kExport);
          moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
          status = s.controller->SetString("PowerChannel1", "On");
          status = s.dcio->SetVoltage(data->DcioVoltage, 0.0);
          status = s.dcio->SetCurrentLimit(data->CurrentLimit, -1.0, 0);
          status = s.dcio->SetOutput(1);
          // The delay is spent twice: once for the supply after its output is on, and again for
          // the current after the FET has been switched.
          SleepMs(data->Delay);
          status = phone.SetControlChargeFET(1, nullptr, 0);
          SleepMs(data->Delay);
          double amps = 0.0;
          status = s.vbat->MeasureCurrent(&amps);
          int first = 0, second = 0;
          // The floor rounds negative currents properly too: -100.6 mA becomes -101, where a plain
          // cut after adding 0.5 would give -100.
          status = phone.GetFuelGaugeCalibrateLSB(kNormal, Milliamps(std::floor(amps * 1000.0 + 0.5), kExport), &first,
                                                  &second, nullptr, 0);
          status = phone.SetFuelGauge(1, kNormal, nullptr, 0);
          status = phone.SetControlChargeFET(0, nullptr, 0);
          result->FirstLsb = first;
          // The current is stored in amperes here, while utmFuelGaugeCharging puts mA into the
          // same field.
          result->BatteryCurrent = amps;
          result->SecondLsb = second;
          status = s.dcio->SetVoltage(0.0, 0.0);
          status = s.dcio->SetOutput(2);
          status = s.controller->SetString("PowerChannel1", "Off");
        },
        [&] {
          // The supplies may be missing, as the instrument check is part of the body.
          if (s.vbat && s.dcio) {
            double volts = 0.0;
            s.vbat->MeasureVoltage(&volts);
            s.dcio->SetVoltage(volts, 0.0);
            s.dcio->SetOutput(2);
          }
          if (s.controller) s.controller->SetString("PowerChannel1", "Off");
        });
  });
}

extern "C" int utmFuelGaugeNormalRD(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmFuelGaugeNormalRD";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<FuelGaugeNormalRDIndata*>(in);
    auto* result = static_cast<FuelGaugeTableOutdata*>(out);
    status = CheckInstruments(kFuelGaugeMask, data->DutNumber, kExport);
    if (data->Count > 0 && (data->DcioVoltages == nullptr || result->FirstLsb == nullptr ||
                            result->BatteryCurrents == nullptr || result->SecondLsb == nullptr))
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "A list of %u entries is null", data->Count);
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    WithCleanup(
        [&] {
          status = s.controller->SetString("PowerChannel1", "On");
          status = s.dcio->SetCurrentLimit(data->CurrentLimit, -1.0, 0);
          // The DCIO supply starts at the battery's own voltage, so the two are level when the FET
          // is switched on; the list's voltages are applied only after that.
          double start = 0.0;
          status = s.vbat->MeasureVoltage(&start);
          status = s.dcio->SetVoltage(start, 0.0);
          status = s.dcio->SetOutput(1);
          status = phone.SetControlChargeFET(1, nullptr, 0);
          for (unsigned k = 0; k < data->Count; ++k) {
            status = s.dcio->SetVoltage(data->DcioVoltages[k], 0.0);
            SleepMs(data->SettleTime);
            double amps = 0.0;
            status = s.vbat->MeasureCurrent(&amps);
            // The sign is kept, unlike in the charging table: a positive value means that the VBAT
            // supply delivers current. Only such entries are calibrated; the others keep LSBs of
            // 0.
            result->BatteryCurrents[k] = amps * 1000.0;
            result->FirstLsb[k] = result->SecondLsb[k] = 0;
            if (result->BatteryCurrents[k] > 0.0)
              status = phone.GetFuelGaugeCalibrateLSB(kNormal, Milliamps(result->BatteryCurrents[k] + 0.5, kExport),
                                                      &result->FirstLsb[k], &result->SecondLsb[k], nullptr, 0);
          }
          status = phone.SetControlChargeFET(0, nullptr, 0);
          // The supply returns to the starting voltage once the FET is off, and only then is its
          // output ended.
          status = s.dcio->SetVoltage(start, 0.0);
          status = s.dcio->SetOutput(2);
          status = s.controller->SetString("PowerChannel1", "Off");
        },
        [&] {
          // No test for null is needed, since the instrument check passed before WithCleanup was
          // entered.
          phone.SetControlChargeFET(0, nullptr, 0);
          s.dcio->SetOutput(2);
          s.controller->SetString("PowerChannel1", "Off");
        });
  });
}
