// The scripted bench of the driver's tests: one 2G tester "GSMT1" on the
// scripted bus, reached by the logical ids "GsmMobileTester1" and
// "AudioGen12" (sub-part 12), the recording model in place of the tester
// classes, the event log and the operator's boxes captured, and the virtual
// clock running by itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cellprobe2.h"
#include "cgenerator.h"
#include "handles.h"
#include "recording_tester.h"
#include "testkit/capture.h"
#include "testkit/driver_bench.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace twogtest {

using A = testkit::Reports<11>;
using B = testkit::Reports<12>;

class TwogBench : public ::testing::Test {
 protected:
  TwogBench() { clock_.SetAutoAdvance(true); }
  ~TwogBench() override {
    for (CIfcGsmMobileTester* h : handles_) GsmMobileTester_Exit(h);
  }

  // The fixture's bus (one FakeBus at a time: tests that make their own
  // per case do not use it).
  testkit::FakeBus& Bus() {
    if (!bus_) bus_ = std::make_unique<testkit::FakeBus>();
    return *bus_;
  }

  // Declares the tester with its configured type and installs the tree;
  // `first` adds rules ahead of the identity script.
  void Install(const std::string& configuredType = "",
               const testkit::TwogIdentity& identity = testkit::kAgilent8960E1968A,
               const std::function<void(testkit::FakeInstrument&)>& first = {}) {
    tester_ = Bus().AddInstrument("GSMT1", configuredType);
    Bus().AddLogicalId("GsmMobileTester1", "GSMT1");
    Bus().AddLogicalId("AudioGen12", "GSMT1", -1, 12);
    other_ = Bus().AddInstrument("GSMT2", "");
    Bus().AddLogicalId("GsmMobileTester2", "GSMT2");
    ASSERT_TRUE(Bus().Install());
    if (first) first(tester_);
    testkit::ScriptTester(tester_, identity);
    A::Clear();
    B::Clear();
  }

  // A handle kept for the fixture to end.
  CIfcGsmMobileTester* Keep(CIfcGsmMobileTester* handle) {
    if (handle) handles_.push_back(handle);
    return handle;
  }
  void Forget(CIfcGsmMobileTester* handle) { std::erase(handles_, handle); }

  // The instrument can be opened afresh: nothing of the driver holds it.
  ::testing::AssertionResult InstrumentFree(const char* id = "GSMT1") { return testkit::InstrumentFree(id); }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  RecordingClasses classes_;
  std::unique_ptr<testkit::FakeBus> bus_;
  testkit::FakeInstrument tester_, other_;
  std::vector<CIfcGsmMobileTester*> handles_;
};

}  // namespace twogtest
