// The scripted bench of the Agilent models' tests: one tester "UMTS1" on the
// scripted bus (logical id "3gppMobileTester1"), the real E5515 and E6601A
// classes registered, reports captured, the virtual clock running by itself.
// Open() binds a handle with the start-up answered; Mark() and Since() give
// the program messages sent from a point on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "agilent_wcdma.h"
#include "cellprobe3.h"
#include "ifc_tester.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace agilenttest {

using R = testkit::Reports<61>;

inline const char* const kE5515Idn = "Agilent Technologies,8960 Series 10 E5515C,GB1,A.08.14\n";
inline const char* const kE6601Idn = "Agilent Technologies,E6601A,MY1,A.05.11\n";

class AgilentBench : public ::testing::Test {
 protected:
  AgilentBench() {
    clock_.SetAutoAdvance(true);
    cellprobe3::RegisterTesterClass(0, &cellprobe3::CAgE5515x::Create);
    cellprobe3::RegisterTesterClass(4, &cellprobe3::CAgE6601A::Create);
  }
  ~AgilentBench() override {
    if (handle_) ThreegppMobileTester_Exit(handle_);
  }
  // Waits (in real time, bounded) until `text` was sent since the mark.
  bool WaitForSend(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      for (const std::string& sent : Since())
        if (sent == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The tester with its identity; `answers` before the start-up's own.
  void Install(const char* idn = kE5515Idn, const std::string& application = "\"WCDMA\"\n") {
    bus_ = std::make_unique<testkit::FakeBus>();
    tester_ = bus_->AddInstrument("UMTS1");
    bus_->AddLogicalId("3gppMobileTester1", "UMTS1");
    ASSERT_TRUE(bus_->Install());
    Reply("*IDN?", idn);
    Reply("*OPC?", "1\n");
    Reply("SYST:APPL:FORM?", application);
    Reply("SYST:APPL?", application);
    Reply("INITiate:DPOWer:ARMed?", "1\n");
    R::Clear();
  }
  // From now on `query` answers `answer` (each reply given before must have
  // been taken: a scripted rule hands its answers out in order).
  void Reply(const std::string& query, const std::string& answer) { Next(query).Answer(answer); }
  void ReplyTimeout(const std::string& query) { Next(query).Timeout(); }
  // Binds the handle without reset; the model's start-up result.
  int Open(bool tracking = false) {
    char type[256] = {};
    const int result = ThreegppMobileTester_InitializeWithoutReset(&handle_, R::Mode(), "3gppMobileTester1", type);
    if (result == 0) {
      Model()->SetStateTracking(tracking);
      R::Clear();
    }
    return result;
  }
  cellprobe3::CAgE5515x* Model() { return dynamic_cast<cellprobe3::CAgE5515x*>(handle_->Object()); }

  void Mark() { mark_ = tester_.Calls().size(); }
  // The program messages since the mark (commands and queries in order).
  std::vector<std::string> Since() const {
    std::vector<std::string> sent;
    const std::vector<testkit::FakeCall> calls = tester_.Calls();
    for (size_t i = mark_; i < calls.size(); ++i)
      if (calls[i].op == testkit::FakeOp::Send || calls[i].op == testkit::FakeOp::SendReceive)
        sent.push_back(calls[i].data);
    return sent;
  }
  std::string LastReport() const { return R::Last().text; }

  testkit::FakeRule& Next(const std::string& query) {
    auto found = rules_.find(query);
    if (found == rules_.end()) {
      testkit::FakeRule& rule = tester_.On(query);
      rules_[query] = {&rule, 1};
      return rule;
    }
    EXPECT_GE(tester_.Matches(query), found->second.second) << query << ": an earlier reply was never taken";
    ++found->second.second;
    return *found->second.first;
  }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  std::unique_ptr<testkit::FakeBus> bus_;  // one at a time: tests with benches of their own leave it unmade
  testkit::FakeInstrument tester_;
  CIfc3gppMobileTester* handle_ = nullptr;
  size_t mark_ = 0;
  std::map<std::string, std::pair<testkit::FakeRule*, int>> rules_;
};

using Lines = std::vector<std::string>;

}  // namespace agilenttest
