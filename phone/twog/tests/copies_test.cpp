// Per-position copies of handsettwog.so, as the station loads them: each
// copy has its own command objects and state trackers, and both unload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "dut_test_support.h"
#include "handsettwog.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"

using duttest::Reports;

namespace {

class TwoGCopy {
 public:
  explicit TwoGCopy(int position)
      : path_(plat::LibraryFolder() /
              ("handsettwog_" + std::to_string(getpid()) + "_" + std::to_string(position) + ".so")) {
    std::string why;
    EXPECT_TRUE(plat::CopyLibrary(plat::LibraryFolder() / "handsettwog.so", path_, &why)) << why;
    module_ = plat::LoadLibrary(path_.string());
    EXPECT_NE(module_, nullptr) << plat::LastLoadError();
    if (!module_) return;
    initialize = reinterpret_cast<decltype(initialize)>(plat::GetProcAddress(module_, "uddutInitialize"));
    close = reinterpret_cast<decltype(close)>(plat::GetProcAddress(module_, "uddutClose"));
    power = reinterpret_cast<decltype(power)>(plat::GetProcAddress(module_, "uddutSetFastCallPowerLevel"));
  }
  ~TwoGCopy() {
    if (module_) plat::FreeLibrary(module_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  bool Unload() {
    const bool freed = plat::FreeLibrary(module_);
    module_ = nullptr;
    return freed;
  }

  decltype(&uddutInitialize) initialize = nullptr;
  decltype(&uddutClose) close = nullptr;
  decltype(&uddutSetFastCallPowerLevel) power = nullptr;

 private:
  std::filesystem::path path_;
  plat::LibraryHandle module_ = nullptr;
};

TEST(TwoGCopies, EachCopyTracksWhatItSentItself) {
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  bus.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
  ASSERT_TRUE(bus.Install());
  testkit::SimPhone phone;
  phone.LinkAt(bus.Root() / "vanto/VANTO1/channel1");
  phone.On("FCCM").Payload("");

  TwoGCopy one(1), two(2);
  ASSERT_TRUE(one.initialize && two.initialize && one.power && two.power);
  CudDutInterface* h1 = nullptr;
  CudDutInterface* h2 = nullptr;
  ASSERT_EQ(one.initialize(&h1, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);
  ASSERT_EQ(two.initialize(&h2, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);

  EXPECT_EQ(one.power(h1, 5, nullptr, 0), 0);
  EXPECT_EQ(one.power(h1, 5, nullptr, 0), 0);  // skipped by the first copy's tracker
  EXPECT_EQ(two.power(h2, 5, nullptr, 0), 0);  // the second copy has not sent it
  EXPECT_EQ(phone.Received(), (std::vector<std::string>{"FCCM=2,5,5\r", "FCCM=2,5,5\r"}));

  one.close(h1);
  two.close(h2);
  EXPECT_TRUE(one.Unload());
  EXPECT_TRUE(two.Unload());
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

}  // namespace
