// What the phone service library's tests share: a simulated phone behind the
// Vanto adapter stand-in (the bus server's tree only names the adapter), the
// adapter's call log, and views of the wait dialog that a test controls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cancel_dialog.h"
#include "dut_test_support.h"
#include "handsetbasics.h"
#include "service_methods.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_service.h"

namespace servicetest {

using duttest::Reports;

// The calls the Vanto stand-in took, one per line.
class VantoLog : public testkit::StandinLog {
 public:
  VantoLog() : StandinLog("imVanto.dll", "VantoStandin_Calls", "VantoStandin_ClearCalls") {}
};

// Views of the wait dialog for the length of a test: what each view was
// shown, and the operator's Abort.
class FakeViews {
 public:
  FakeViews() {
    previous_ = handsetbasics::SetDialogViewFactory(
        [this](handsetbasics::DialogActions& actions) { return std::make_unique<View>(*this, actions); });
  }
  ~FakeViews() { handsetbasics::SetDialogViewFactory(previous_); }

  // Every state shown, by every view, in order.
  std::vector<handsetbasics::DialogState> Shown() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return shown_;
  }
  int Made() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return made_;
  }
  bool Open() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return current_ != nullptr;
  }
  // Waits (real time) until a view is shown.
  bool WaitVisible(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return visible_; });
  }
  // The operator presses Abort on the view that is open now.
  bool PressAbort() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!current_) return false;
    current_->Cancel();
    return true;
  }

 private:
  class View : public handsetbasics::DialogView {
   public:
    View(FakeViews& owner, handsetbasics::DialogActions& actions) : owner_(owner) {
      std::lock_guard<std::mutex> guard(owner_.mutex_);
      ++owner_.made_;
      owner_.current_ = &actions;
    }
    ~View() override {
      std::lock_guard<std::mutex> guard(owner_.mutex_);
      owner_.current_ = nullptr;
      owner_.visible_ = false;
    }
    void Show(const handsetbasics::DialogState& state) override {
      {
        std::lock_guard<std::mutex> guard(owner_.mutex_);
        owner_.shown_.push_back(state);
        owner_.visible_ = state.visible;
      }
      owner_.changed_.notify_all();
    }

   private:
    FakeViews& owner_;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<handsetbasics::DialogState> shown_;
  handsetbasics::DialogActions* current_ = nullptr;
  bool visible_ = false;
  int made_ = 0;
  handsetbasics::DialogViewFactory previous_;
};

// A phone on channel 3 of the Vanto adapter VANTO1, as "Zirovodur3-1" (DUT 3),
// with a handle on it that reports to Reports<0>.
class ServiceTest : public ::testing::Test {
 protected:
  static constexpr const char* kId = "Zirovodur3-1";

  ServiceTest() {
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kId, "VANTO1", 1, 3);
    bus_.AddLogicalId("NoDigitPhone", "VANTO1", 1, 3);
    bus_.AddLogicalId("Zirovodur5-1", "VANTO1", 1, 5);
    Reports<0>::Clear();
    Reports<1>::Clear();
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel3");
    ASSERT_EQ(uddutInitialize(&handle_, Reports<0>::Mode(), kId, "Tarquel", 0), 0);
    vanto_.Clear();
  }
  void TearDown() override { uddutClose(handle_); }

  handsetbasics::CudDutMethods& Methods() const {
    return static_cast<handsetbasics::CudDutMethods&>(*handle_->m_pDutMethods);
  }
  // The last report's text, and whether nothing else was reported.
  static std::string LastText() { return Reports<0>::Last().text; }
  // "<method> \n<function> \n<message>", the text of a report of this library.
  static std::string Text(const std::string& method, const std::string& function, const std::string& message) {
    return "CudDutMethods::" + method + " \n" + function + " \n" + message;
  }

  testkit::FakeBus bus_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  VantoLog vanto_;
  testkit::SimPhone phone_;
  testkit::SimPhoneService service_{phone_};
  CudDutInterface* handle_ = nullptr;
};

}  // namespace servicetest
