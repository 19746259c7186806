// The GSM/EDGE tuning module's stand-in for the module-binding tests.
#include "fake_record.h"
#include "twogtrim.h"

extern "C" {

int utmSetup(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const twogtrim::SetupIndata*>(indata);
  return fake::Call("utmSetup", params, fake::Fields()("szDutId", in->szDutId)("DutLibraryFile", in->DutLibraryFile));
}

FAKE_PLAIN(utmCleanup)

int utmSetupGSMMobileTester(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const twogtrim::SetupGSMMobileTesterIndata*>(indata);
  const int code = fake::Call("utmSetupGSMMobileTester", params,
                              fake::Fields()("TesterName", in->TesterName)("TesterLibraryFile", in->TesterLibraryFile)(
                                  "Reset", in->Reset)("FrequencyReference", in->FrequencyReference));
  auto* out = static_cast<twogtrim::TesterTypeOutdata*>(outdata);
  if (code == 0) fake::Answer(out->TesterType, sizeof out->TesterType, "E5515C twogtrim");
  return code;
}

int utmCleanupGSMMobileTester(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const twogtrim::CleanupGSMMobileTesterIndata*>(indata);
  return fake::Call("utmCleanupGSMMobileTester", params, fake::Fields()("ResetAtNextSetup", in->ResetAtNextSetup));
}

FAKE_PLAIN(utmXOCalibration)
FAKE_PLAIN(utmXOTestRD)
FAKE_PLAIN(utmVCOFullCalibration)
FAKE_PLAIN(utmVCOTestRnD)
FAKE_PLAIN(utmRSSICalibrationAndAGC)
FAKE_PLAIN(utmSetupPowerCalAndPreDist)
FAKE_PLAIN(utmPowerCalAndPreDist)
FAKE_PLAIN(utmAMOffsetCalibration)
FAKE_PLAIN(utmResetRadio)
}
