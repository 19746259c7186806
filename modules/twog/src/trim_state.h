// The state of one copy of twogtrim (one copy per phone position) and the
// helpers its calibrations share.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

#include "moduleframe/frame.h"
#include "twogclients/dut_gsm_edge.h"
#include "twogclients/gsm_mobile_tester.h"
#include "power_cal.h"

namespace twogtrim {

inline constexpr int kBadArgument = 2050;
inline constexpr int kNoObject = 2060;
inline constexpr int kCreationFailed = 1030;
inline constexpr int kUnexpected = 2000;
inline constexpr int kMeasurementFailed = 1020;

struct ModuleState {
  std::unique_ptr<twogclients::CDutGSMEDGE> phone;
  std::unique_ptr<twogclients::CGsmMobileTester> tester;
  bool resetTesterAtNextSetup = true;
  std::string lastTesterType;
  CPowerCalAndPreDist power;  // its AM offset table is filled by utmAMOffsetCalibration
};
ModuleState& State();

// One log line, formatted (the format is always this module's own).
void LogF(SystemParams* params, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Both clients, or 2060 with the text of the one missing.
twogclients::CDutGSMEDGE& RequirePhone(const char* function);
twogclients::CGsmMobileTester& RequireTester(const char* function);

// The tester's network of a band; 2050 for an unknown (or null) name.
int SetNetworkParameters(twogclients::CGsmMobileTester& tester, const char* band);
// One frequency error (Hz) of the phone's burst after `delayMs`; 1020 for an
// integrity other than 0 and -1 (nothing written).
int MeasFreqError(twogclients::CGsmMobileTester& tester, double* hz, int delayMs);

}  // namespace twogtrim
