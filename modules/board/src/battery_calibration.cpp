// utmBatteryVoltageCalibration: teaches the phone two battery-voltage points
// with the voltage it really sees, and reads back what it stored.
#include <climits>
#include <cmath>
#include <string>

#include "benchplat/clock.h"
#include "board_state.h"
#include "boardverify.h"
#include "moduleframe/frame.h"

namespace {

constexpr const char* kExport = "utmBatteryVoltageCalibration";

// A reading that becomes the phone's millivolts: finite and within what the
// phone can be taught (an overload of the meter is neither).
bool Teachable(double volts) {
  if (!std::isfinite(volts)) return false;
  const double millivolts = volts * 1000.0 + 0.5;
  return millivolts > static_cast<double>(INT_MIN) && millivolts < static_cast<double>(INT_MAX);
}

}  // namespace

using namespace boardverify;

extern "C" int utmBatteryVoltageCalibration(void* in, void* out, SystemParams* params) {
  return moduleframe::RunExport(in, out, params, kExport, [&](moduleframe::Status& status) {
    auto* data = static_cast<BatteryVoltageCalibrationIndata*>(in);
    auto* result = static_cast<BatteryVoltageCalibrationOutdata*>(out);
    // This has to come before the two references below, which dereference the DUT entry and the
    // supply without a test of their own.
    status = CheckInstruments(kVbatSupplyBit | kDutBit, data->DutNumber, kExport);
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = *s.duts[data->DutNumber];
    moduleframe::PowerSupplyWrapper& vbat = *s.vbat;

    bool measuring = false;
    // The meter is used only if the switch, the multimeter and a measuring point all exist.
    // Otherwise the voltage asked of the supply is taught as it stands.
    if (s.matrix && s.multimeter) {
      status = s.multimeter->SetTrigger(0, -1.0);
      if (data->MeasuringPoint != nullptr) {
        status = s.matrix->Connect("DMM", data->MeasuringPoint);
        measuring = true;
      }
    }
    // The first argument is 0 once before the points, 3 for each point and 1 once after them, and
    // the read-back follows that last call. Keep this order.
    status = phone.SetLearnVBAT(0, -1.0, -1, 1, nullptr, 0);
    for (double point : {data->LowVoltage, data->HighVoltage}) {
      status = vbat.SetVoltage(point, 0.0);
      // A negative time counts as zero; cast directly, -1 would become a wait of 4294967295.
      plat::Sleep(data->SettleTime > 0 ? static_cast<uint32_t>(data->SettleTime) : 0);
      double applied = point;
      if (measuring) {
        status = DmmMeasureVoltageDc(s.multimeter.get(), &applied, 8.0, 0.01);
        // This test must precede the conversion to int below, which is undefined for an infinite
        // or NaN reading.
        if (!Teachable(applied)) {
          moduleframe::StoreThreadErrorFormat(kUtmInvalidArgument, kExport,
                                              "The multimeter reading (%g V) on %s cannot be taught", applied,
                                              data->MeasuringPoint);
          status = kUtmInvalidArgument;
        }
        // Rounded to whole millivolts without sign: 3.6 V set and 3.587 V measured gives 13.5,
        // logged as 13.
        const int difference = static_cast<int>(std::fabs(point - applied) * 1000.0 + 0.5);
        moduleframe::MessageFormat(params->LogCallback, "Set voltage is %.3f V, measured is %.3f V, difference is %d mV.",
                                   point, applied, difference);
      } else {
        moduleframe::MessageFormat(params->LogCallback, "Set voltage is %.3f V. Assuming DUT voltage is same.", point);
      }
      status = phone.SetLearnVBAT(3, applied, data->AdcValue, 1, nullptr, 0);
    }
    status = vbat.SetVoltage(data->FinalVoltage, 0.0);
    status = phone.SetLearnVBAT(1, -1.0, -1, 1, nullptr, 0);
    int lowAdc = 0, highAdc = 0;
    double low = 0, high = 0;
    // The values go to locals first, so the out record is written only once the reading and the
    // disconnect are done.
    status = phone.GetLearnVBAT(1, &lowAdc, &low, &highAdc, &high, nullptr, 0);
    if (measuring) status = s.matrix->Disconnect("DMM", data->MeasuringPoint);
    result->LowAdc = lowAdc;
    result->LowVoltage = low;
    result->HighAdc = highAdc;
    result->HighVoltage = high;
  });
}
