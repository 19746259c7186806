// threegtrim's bench tests on the simulated WCDMA bench (threeg_bench.h): the
// module's log lines, the faults a bench file plants, and the fixture with
// both clients of threegtrim set up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/sim_bench.h"
#include "threeg_bench.h"
#include "threegtrim.h"

namespace trimbench {

using threegbench::kAddress;
using threegbench::kPhoneId;
using testkit::SimPhoneHardware;

inline std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void RecordLine(const char* line) { Lines().emplace_back(line ? line : ""); }
inline bool Logged(const std::string& line) { return std::find(Lines().begin(), Lines().end(), line) != Lines().end(); }

// A fault as a bench file plants it ("FAULT_<k>=<text>") in the hardware.
inline void Plant(const std::string& text, SimPhoneHardware& hw) {
  const std::optional<testkit::BenchFault> fault = testkit::ParseBenchFault(text);
  if (!fault || !testkit::ApplyRadioFault(*fault, hw)) ADD_FAILURE() << "no radio fault: " << text;
}

class TrimBench : public threegbench::WcdmaBench {
 protected:
  TrimBench() : WcdmaBench("threegtrim.dll") {}
  void SetUp() override {
    WcdmaBench::SetUp();
    if (HasFatalFailure()) return;
    Lines().clear();
    params_.LogCallback = &RecordLine;
    position_->Update([](testkit::SimPositionState& s) { s.cableLossDb = {{1900.0, 1.5}, {2200.0, 1.8}}; });
  }
  // A fresh phone of the test's name in the jig, its hardware changed by
  // `change`, and both clients set up.
  void Jig(const std::function<void(SimPhoneHardware&)>& change, bool parallel = false) {
    PlacePhone(change);
    if (HasFatalFailure()) return;
    threegtrim::SetupIndata setup{kPhoneId, "handsetthreeg.dll", static_cast<uint8_t>(parallel ? 1 : 0)};
    ASSERT_EQ(Call("utmSetup", &setup), 0) << params_.ErrorText;
    threegtrim::Setup3gppMobileTesterIndata tester{"3gppMobileTester1", "cellprobe3.dll", "NO", 0};
    threegtrim::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetup3gppMobileTester", &tester, &type), 0) << params_.ErrorText;
  }
  void Unjig() override {
    Call("utmCleanup3gppMobileTester", &keep_);
    Call("utmCleanUp", &none_);
  }

  threegtrim::Cleanup3gppMobileTesterIndata keep_{"NO"};
};

}  // namespace trimbench
