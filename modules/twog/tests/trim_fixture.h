// What the tests of twogtrim's calibrations share: the module loaded with
// both clients set up over the test-tree tester and phone, on the virtual
// clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "client_fixture.h"
#include "testkit/virtual_clock.h"
#include "twogtrim.h"

namespace twogtest {

class TrimModule : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetAutoAdvance(true);  // the waits before each measurement pass at once
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    twogtrim::SetupIndata phone{"Zirovodur2-1", "faketwog_full.dll"};
    ASSERT_EQ(Call("utmSetup", &phone), 0) << params_.ErrorText;
    twogtrim::SetupGSMMobileTesterIndata tester{"GsmMobileTester1", "faketester_full.dll", "YES", 0};
    twogtrim::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetupGSMMobileTester", &tester, &type), 0) << params_.ErrorText;
    phone_.Clear();
    tester_.Clear();
  }
  void TearDown() override {
    UtmNoData none{};
    Call("utmCleanup", &none);
    if (module_) plat::FreeLibrary(module_);
  }
  int Call(const char* name, void* in, void* out = nullptr) {
    UtmNoData none{};
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    if (fn == nullptr) {
      ADD_FAILURE() << name << " is not exported";
      return -1;
    }
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none, &params_);
  }
  // The message line of the error text (after the function name).
  std::string Message() const {
    const std::string text = params_.ErrorText;
    const size_t cut = text.find('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
  }
  // The phone calls whose text contains `part`, in order.
  static std::vector<std::string> Matching(const std::vector<std::string>& calls, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : calls)
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }

  testkit::ScopedVirtualClock clock_;
  plat::LibraryHandle module_ = plat::LoadLibrary("twogtrim.dll");
  FakeLibrary tester_{"faketester_full.dll", "FakeTester"};
  FakeLibrary phone_{"faketwog_full.dll", "FakeTwog"};
  SystemParams params_{};
};

}  // namespace twogtest
