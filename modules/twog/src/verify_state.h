// The state of one copy of twogverify (one copy per phone position): the
// entry array, the module lock, and the helpers its tests share.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "moduleframe/frame.h"
#include "moduleframe/power_supply_wrapper.h"
#include "twogclients/dut_gsm_edge.h"
#include "twogclients/gsm_mobile_tester.h"
#include "twogverify.h"
#include "verify_numerics.h"

namespace twogverify {

inline constexpr int kBadArgument = 2050;
inline constexpr int kMissingArgument = 2060;
inline constexpr int kNoObject = 1030;
inline constexpr int kUnexpected = 2000;
inline constexpr int kBadOption = 200;

// One phone position's objects.
struct Entry {
  std::unique_ptr<twogclients::CDutGSMEDGE> phone;
  std::unique_ptr<moduleframe::PowerSupplyWrapper> supply;
  std::unique_ptr<twogclients::CGsmMobileTester> tester;
  bool resetAtNextSetup = true;
  std::string lastTesterType;
};

struct ModuleState {
  // The set-up and clean-up exports hold it exclusively, every other export
  // shared: a clean-up never frees the array under a running test.
  std::shared_mutex lock;
  bool allocated = false;
  int count = 0;  // kept when the array is freed
  std::vector<Entry> entries;
};
ModuleState& State();

// One log line, formatted (the format is always this module's own).
void LogF(SystemParams* params, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(SystemParams* params, const std::string& line);

// 2060 "DataArray is not initialized." without the array, 2050 "The given
// DutNo is not valid" for an index outside it, else 0; the text is stored
// under `function`.
int CheckDutIndex(long long index, const char* function);
// CheckDutIndex(DutNo - 1) raised, then the entry.
Entry& EntryOf(int dutNo, const char* function);

// The entry's clients, or 1030 with "No DUT initialized." / "Gsm Mobile
// Tester not initialized.".
twogclients::CDutGSMEDGE& RequirePhone(Entry& entry, const char* function);
twogclients::CGsmMobileTester& RequireTester(Entry& entry, const char* function);

// The radio helpers (results are codes; texts stored under their own name).
int SetDutBandAndModulation(Entry& entry, const char* band, const char* modulation);
int SetTesterModulation(Entry& entry, const char* modulation);
int SetTesterNetwork(Entry& entry, const char* band);
int SetDutFastCallSystemType(Entry& entry, const char* band);

// Whether a fetch measured: the integrity is valid (0), not written (-1) or
// under range (3), and the value is not the tester's "no value".
bool Measured(int integrity, double value = 0.0);

// Text comparison without regard to case; null matches nothing.
bool Is(const char* text, const char* name);

// Waits `ms` on the platform clock (nothing for 0 or less).
void WaitMs(int ms);

}  // namespace twogverify
