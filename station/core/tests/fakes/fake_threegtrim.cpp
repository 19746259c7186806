// The WCDMA tuning module's stand-in for the module-binding tests. Built
// with FAKE_PARTIAL it lacks utmCleanUp and utmTXOutputPowerCalibration.
#include <string>

#include "fake_record.h"
#include "threegtrim.h"

extern "C" {

int utmSetup(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const threegtrim::SetupIndata*>(indata);
  return fake::Call("utmSetup", params,
                    fake::Fields()("phoneInstrumentId", in->phoneInstrumentId)("phoneLibraryFile", in->phoneLibraryFile)(
                        "parallel", in->parallel));
}

#ifndef FAKE_PARTIAL
FAKE_PLAIN(utmCleanUp)
FAKE_PLAIN(utmTXOutputPowerCalibration)
#endif

int utmSetup3gppMobileTester(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const threegtrim::Setup3gppMobileTesterIndata*>(indata);
  const int code = fake::Call("utmSetup3gppMobileTester", params,
                              fake::Fields()("testerName", in->testerName)("driverFile", in->driverFile)(
                                  "resetTester", in->resetTester)("externalReference", in->externalReference));
  // A type that fills the whole buffer, without a terminating zero: the
  // station must not read past it.
  auto* out = static_cast<threegtrim::TesterTypeOutdata*>(outdata);
  if (code == 0) std::string(sizeof out->TesterType, 'T').copy(out->TesterType, sizeof out->TesterType);
  return code;
}

int utmCleanup3gppMobileTester(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const threegtrim::Cleanup3gppMobileTesterIndata*>(indata);
  return fake::Call("utmCleanup3gppMobileTester", params, fake::Fields()("keepTester", in->keepTester));
}

FAKE_PLAIN(utmRXRSSIFreqCompensation)
FAKE_PLAIN(utmRXAGCDynamicsAndRSSITable)
}
