// The WCDMA test module's stand-in for the module-binding tests.
#include "fake_record.h"
#include "threegverify.h"

extern "C" {

int utmSetup(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const threegverify::SetupIndata*>(indata);
  return fake::Call("utmSetup", params,
                    fake::Fields()("reserved1", in->reserved1)("reserved2", in->reserved2)(
                        "phoneInstrumentId", in->phoneInstrumentId)("supplyInstrumentId", in->supplyInstrumentId)(
                        "phoneLibraryFile", in->phoneLibraryFile)("parallel", in->parallel)("verbose", in->verbose));
}

FAKE_PLAIN(utmCleanup)
FAKE_PLAIN(utmSetSystem)
FAKE_PLAIN(utmStationCableCompensation)

int utmSetup3gppMobileTester(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const threegverify::Setup3gppMobileTesterIndata*>(indata);
  const int code = fake::Call("utmSetup3gppMobileTester", params,
                              fake::Fields()("testerName", in->testerName)("driverFile", in->driverFile)(
                                  "resetTester", in->resetTester)("externalReference", in->externalReference));
  auto* out = static_cast<threegverify::TesterTypeOutdata*>(outdata);
  if (code == 0) fake::Answer(out->TesterType, sizeof out->TesterType, "MT8820C threegverify");
  return code;
}

int utmCleanup3gppMobileTester(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const threegverify::Cleanup3gppMobileTesterIndata*>(indata);
  return fake::Call("utmCleanup3gppMobileTester", params, fake::Fields()("keepTester", in->keepTester));
}

FAKE_PLAIN(utmInputOutputPowerCheck)
FAKE_PLAIN(utmMaximumOutputPower)
FAKE_PLAIN(utmFirmwareCheck)
FAKE_PLAIN(utmToggle3gppMobileTesterDisplay)
}
