// The scripted bench of cellprobe3's tests: one 3GPP tester "UMTS1" on the
// scripted bus, reached by the logical id "3gppMobileTester1", the recording
// model in place of the tester classes, the event log and boxes captured and
// the virtual clock running by itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cellprobe3.h"
#include "ifc_tester.h"
#include "recording_tester.h"
#include "testkit/capture.h"
#include "testkit/driver_bench.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace threegtest {

using A = testkit::Reports<41>;
using B = testkit::Reports<42>;

inline const char* const kAgilentE5515C = "Agilent Technologies,8960 Series 10 E5515C,GB1,A.08.14\n";

class ThreegBench : public ::testing::Test {
 protected:
  ThreegBench() { clock_.SetAutoAdvance(true); }
  ~ThreegBench() override {
    for (CIfc3gppMobileTester* h : handles_) ThreegppMobileTester_Exit(h);
  }

  testkit::FakeBus& Bus() {
    if (!bus_) bus_ = std::make_unique<testkit::FakeBus>();
    return *bus_;
  }
  void Install(const std::string& configuredType = "", const std::string& idn = kAgilentE5515C,
               const std::function<void(testkit::FakeInstrument&)>& first = {}) {
    tester_ = Bus().AddInstrument("UMTS1", configuredType);
    Bus().AddLogicalId("3gppMobileTester1", "UMTS1");
    ASSERT_TRUE(Bus().Install());
    if (first) first(tester_);
    tester_.On("*IDN?").Answer(idn);
    A::Clear();
    B::Clear();
  }
  CIfc3gppMobileTester* Keep(CIfc3gppMobileTester* handle) {
    if (handle) handles_.push_back(handle);
    return handle;
  }
  void Forget(CIfc3gppMobileTester* handle) { std::erase(handles_, handle); }
  ::testing::AssertionResult InstrumentFree(const char* id = "UMTS1") { return testkit::InstrumentFree(id); }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  RecordingClasses classes_;
  std::unique_ptr<testkit::FakeBus> bus_;
  testkit::FakeInstrument tester_;
  std::vector<CIfc3gppMobileTester*> handles_;
};

}  // namespace threegtest
