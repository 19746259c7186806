// The GSM/EDGE test module's stand-in for the module-binding tests.
#include "fake_record.h"
#include "twogverify.h"

extern "C" {

int utmSetup(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const twogverify::SetupIndata*>(indata);
  return fake::Call("utmSetup", params,
                    fake::Fields()("DutNo", in->DutNo)("nNumberOfDuts", in->nNumberOfDuts)("szDutId", in->szDutId)(
                        "szPowerSupplyId", in->szPowerSupplyId)("szDutLibrary", in->szDutLibrary)(
                        "szPowerSupplyLibrary", in->szPowerSupplyLibrary)("bUsePowerSupply", in->bUsePowerSupply));
}

int utmCleanup(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const twogverify::DutIndata*>(indata);
  return fake::Call("utmCleanup", params, fake::Fields()("DutNo", in->DutNo));
}

int utmSetupGSMMobileTester(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const twogverify::SetupGSMMobileTesterIndata*>(indata);
  const int code = fake::Call("utmSetupGSMMobileTester", params,
                              fake::Fields()("DutNo", in->DutNo)("szTesterId", in->szTesterId)(
                                  "szTesterLibrary", in->szTesterLibrary)("szReset", in->szReset)(
                                  "nFrequencyReference", in->nFrequencyReference));
  auto* out = static_cast<twogverify::TesterTypeOutdata*>(outdata);
  if (code == 0) fake::Answer(out->TesterType, sizeof out->TesterType, "CMU200 twogverify");
  return code;
}

int utmCleanupGSMMobileTester(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const twogverify::CleanupGSMMobileTesterIndata*>(indata);
  return fake::Call("utmCleanupGSMMobileTester", params,
                    fake::Fields()("DutNo", in->DutNo)("szResetNextTime", in->szResetNextTime));
}

FAKE_PLAIN(utmGSMMobileTesterCableCalibration)
FAKE_PLAIN(utmRoughOutputPowerCheck)
FAKE_PLAIN(utmToggleGsmMobileTesterDisplay)
}
