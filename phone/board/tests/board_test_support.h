// What the baseband library's tests share: a phone behind the Vanto adapter
// stand-in, a handle on it that stores into the test's maps and reports to
// Reports<0>, and short forms for the outputs of a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchplat/threads.h"
#include "dut_test_support.h"
#include "handsetboard.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/sim_phone.h"

namespace boardtest {

using duttest::Reports;

using duttest::Fmt;

// A phone on channel 3 of the Vanto adapter VANTO1, as "Zirovodur3-1", with a
// handle of the "Tarquel" type on it.
class BoardTest : public ::testing::Test {
 protected:
  static constexpr const char* kId = "Zirovodur3-1";

  BoardTest() {
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kId, "VANTO1", 1, 3);
    Reports<0>::Clear();
    Messages().clear();
    Functions().clear();
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel3");
    ASSERT_EQ(uddutInitialize(&handle_, &Messages(), &Functions(), Reports<0>::Mode(), kId, "Tarquel", 0), 0);
  }
  void TearDown() override { uddutClose(handle_); }

  // The maps the library stores into (they outlive every test).
  static MessageMap& Messages() {
    static MessageMap map;
    return map;
  }
  static FunctionMap& Functions() {
    static FunctionMap map;
    return map;
  }
  // What the calling thread has stored, "" when nothing.
  static std::string StoredMessage() {
    auto found = Messages().find(plat::CurrentThreadId());
    return found == Messages().end() ? std::string() : found->second;
  }
  static std::string StoredFunction() {
    auto found = Functions().find(plat::CurrentThreadId());
    return found == Functions().end() ? std::string() : found->second;
  }
  static void ClearStore() {
    Messages().clear();
    Functions().clear();
  }
  // "<method> \n<function> \n<message>": the text of a report of a method
  // that stored its own failure.
  static std::string Text(const std::string& method, const std::string& message) {
    return "CudDutMethods::" + method + " \nCudDutMethods::" + method + " \n" + message;
  }

  testkit::FakeBus bus_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  testkit::SimPhone phone_;
  CudDutInterface* handle_ = nullptr;
};

}  // namespace boardtest
