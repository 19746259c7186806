// The module-wide objects of one WCDMA module copy: made by the set-up
// exports, read by every step, freed by the clean-ups.
#pragma once

#include <memory>

#include "dut_interface.h"
#include "helpers.h"
#include "moduleframe/frame.h"
#include "moduleframe/power_supply_wrapper.h"
#include "tester_client.h"

namespace threeg {

struct ModuleState {
  std::unique_ptr<CDutInterface> phone;
  std::unique_ptr<moduleframe::PowerSupplyWrapper> supply;  // threegverify only
  std::unique_ptr<C3gppMobileTester> tester;
  std::unique_ptr<TesterTypeHolder> testerType;
  char storedTesterType[100] = {};
  bool keepTesterAtNextSetup = false;  // survives the clean-ups
  bool verbose = false;
  bool parallel = false;
  double reserved[2] = {};
};

// This module copy's objects.
ModuleState& State();

// An export of a WCDMA module: waits for a parallel worker that an earlier
// step left behind, then the frame's entry, body and catch-all.
template <typename Body>
int RunWcdmaExport(void* indata, void* outdata, SystemParams* params, const char* exportName, Body&& body) {
  ParallelStep::WaitPending();
  return moduleframe::RunExport(indata, outdata, params, exportName, static_cast<Body&&>(body));
}

}  // namespace threeg
