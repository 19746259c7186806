// The baseband test module's stand-in for the module-binding tests. Built
// with FAKE_PARTIAL it lacks utmBatteryVoltageCalibration.
#include "boardverify.h"
#include "fake_record.h"

extern "C" {

#ifndef FAKE_PARTIAL
FAKE_PLAIN(utmBatteryVoltageCalibration)
#endif
FAKE_PLAIN(utmSetup)
FAKE_PLAIN(utmCleanupPowerSupply)
FAKE_PLAIN(utmCleanupDutComChannel)

int utmSetupPowerSupply(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const boardverify::SetupPowerSupplyIndata*>(indata);
  return fake::Call("utmSetupPowerSupply", params,
                    fake::Fields()("FileName", in->FileName)("Variant", in->Variant)("Reset", in->Reset)(
                        "InstrumentId", in->InstrumentId)("CurrentLimit", in->CurrentLimit)(
                        "ProtectionDelay", in->ProtectionDelay)("Present", in->Present));
}

int utmSetupDutComChannel(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const boardverify::SetupDutComChannelIndata*>(indata);
  return fake::Call("utmSetupDutComChannel", params,
                    fake::Fields()("DutNumber", in->DutNumber)("FileName", in->FileName)("InstrumentId", in->InstrumentId)(
                        "Timeout", in->Timeout)("Baudrate", in->Baudrate)("Present", in->Present));
}
}
