// The fixture of a phone-side command library's tests: a phone behind the
// Vanto adapter stand-in and a handle of the "Tarquel" type on it that
// reports to Reports<0>. Include the library's own header first: the fixture
// opens and closes the handle through its uddutInitialize and uddutClose.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dut_test_support.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/sim_phone.h"

namespace duttest {

class PhoneLibraryTest : public ::testing::Test {
 protected:
  static constexpr const char* kId = "Zirovodur4-1";

  PhoneLibraryTest() {
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kId, "VANTO1", 1, 4);
    Reports<0>::Clear();
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel4");
    ASSERT_EQ(uddutInitialize(&handle_, Reports<0>::Mode(), kId, "Tarquel", 0), 0);
  }
  void TearDown() override { uddutClose(handle_); }

  // "CudDutMethods::<method> \n<function> \n<message>".
  static std::string Text(const std::string& method, const std::string& message, const char* function = nullptr) {
    return "CudDutMethods::" + method + " \n" + (function ? function : "CudDutMethods::" + method) + " \n" + message;
  }

  testkit::FakeBus bus_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  testkit::SimPhone phone_;
  CudDutInterface* handle_ = nullptr;
};

}  // namespace duttest
