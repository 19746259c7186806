#include "probe_module.h"

#include <stdexcept>

#include "moduleframe/frame.h"

#ifndef PROBE_WCDMA
#define PROBE_WCDMA 0
#endif
MODULEFRAME_MODULE(PROBE_NAME, 1, 2, 3, 4, .moduleName = PROBE_NAME, .mapsInstalledFromOutside = PROBE_INSTALLED_MAPS != 0,
                   .formatStore = PROBE_INSTALLED_MAPS != 0, .setupOnlyInstalls = PROBE_INSTALLED_MAPS != 0,
                   .versionCached = PROBE_WCDMA != 0, .occurredSpelling = PROBE_WCDMA != 0,
                   .messageFirst = PROBE_WCDMA != 0, .refuseLongLogLines = PROBE_WCDMA != 0)

extern "C" {

int utmSetup(void* indata, void* outdata, SystemParams* params) {
  if (moduleframe::ModulePolicy().setupOnlyInstalls) return moduleframe::InstallingSetup();
  return moduleframe::RunExport(indata, outdata, params, "utmSetup", [](moduleframe::Status&) {});
}

int utmProbePass(void* indata, void* outdata, SystemParams* params) {
  return moduleframe::RunExport(indata, outdata, params, "utmProbePass",
                                [&](moduleframe::Status&) { moduleframe::Message(params->LogCallback, "body"); });
}

int utmProbeFail(void* indata, void* outdata, SystemParams* params) {
  return moduleframe::RunExport(indata, outdata, params, "utmProbeFail", [&](moduleframe::Status& status) {
    const auto* data = static_cast<const ProbeIndata*>(indata);
    if (data->Code == -1) return;
    if (data->Message) moduleframe::StoreThreadError(data->Message, data->Function ? data->Function : "utmProbeFail");
    if (data->Code == 0) throw std::runtime_error("no code");
    status = data->Code;
  });
}

int utmProbeLog(void* indata, void* outdata, SystemParams* params) {
  return moduleframe::RunExport(indata, outdata, params, "utmProbeLog", [&](moduleframe::Status&) {
    const auto* data = static_cast<const ProbeIndata*>(indata);
    moduleframe::Message(params->LogCallback, data->Message ? data->Message : "");
    moduleframe::MessageFormat(params->LogCallback, "%s", data->Message ? data->Message : "");
  });
}

void ProbeVersionReadFails(int fails) { moduleframe::SetVersionReadFailsForTests(fails != 0); }
void ProbeVersionKeyMissing(int missing) { moduleframe::SetVersionKeyMissingForTests(missing != 0); }
void ProbeStoreTesterError(const char* text, const char* caption) {
  moduleframe::StoreThreadErrorForTester(text, caption);
}

void ProbeStoreError(const char* text, const char* caption) { moduleframe::StoreThreadError(text, caption); }

void ProbeTakeErrorText(char* out, int capacity) { moduleframe::GetThreadErrorText(out, capacity); }

}  // extern "C"

MODULEFRAME_NOT_BUILT(utmProbeNotBuilt)
