// Per-position copies of a phone-side library: each copy that the station
// loads keeps its own error store and object list, and both unload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "benchplat/dynlib.h"
#include "dut_test_support.h"
#include "testkit/fake_bus.h"
#include "testkit/virtual_clock.h"

using duttest::Reports;

class CudDutInterface;

namespace {

class LibraryCopy {
 public:
  LibraryCopy(const std::filesystem::path& from, const std::filesystem::path& to) : path_(to) {
    std::string why;
    copied_ = plat::CopyLibrary(from, to, &why);
    EXPECT_TRUE(copied_) << why;
    module_ = plat::LoadLibrary(to.string());
    EXPECT_NE(module_, nullptr) << plat::LastLoadError();
    if (!module_) return;
    initialize = Bind<decltype(initialize)>("uddutInitialize");
    close = Bind<decltype(close)>("uddutClose");
    store = Bind<decltype(store)>("probeStoreError");
    take = Bind<decltype(take)>("probeTakeError");
    count = Bind<decltype(count)>("probeHandleCount");
    objectOf = Bind<decltype(objectOf)>("probeObjectOf");
  }
  ~LibraryCopy() {
    Unload();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  bool Unload() {
    if (!module_) return true;
    const bool freed = plat::FreeLibrary(module_);
    module_ = nullptr;
    return freed;
  }
  bool Loaded() const { return module_ != nullptr; }

  int (*initialize)(CudDutInterface**, ErrorMessageCallback, const char*, const char*, int) = nullptr;
  void (*close)(CudDutInterface*) = nullptr;
  void (*store)(const char*) = nullptr;
  int (*take)(char*, int) = nullptr;
  int (*count)(CudDutInterface*) = nullptr;
  const void* (*objectOf)(CudDutInterface*) = nullptr;

 private:
  template <class F>
  F Bind(const char* name) {
    F f = reinterpret_cast<F>(plat::GetProcAddress(module_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  std::filesystem::path path_;
  bool copied_ = false;
  plat::LibraryHandle module_ = nullptr;
};

std::filesystem::path CopyPath(int position) {
  return plat::LibraryFolder() / ("dutprobe_" + std::to_string(getpid()) + "_" + std::to_string(position) + ".so");
}

TEST(LibraryCopiesTest, EachCopyKeepsItsOwnStoreAndObjectList) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  testkit::FakeBus bus;
  testkit::FakeInstrument phone = bus.AddInstrument("PHONE1", "Phone");
  bus.AddLogicalId("Zirovodur1-1", "PHONE1", 1, -1);
  ASSERT_TRUE(bus.Install());

  const std::filesystem::path original = plat::LibraryFolder() / "dutprobe.so";
  LibraryCopy first(original, CopyPath(0));
  LibraryCopy second(original, CopyPath(1));
  ASSERT_TRUE(first.Loaded() && second.Loaded());
  ASSERT_NE(first.store, second.store) << "two copies, two instances";

  first.store("stored by the first copy");
  char text[64] = {};
  EXPECT_EQ(second.take(text, sizeof text), 0) << "the second copy's store is its own";
  EXPECT_EQ(first.take(text, sizeof text), 1);
  EXPECT_STREQ(text, "stored by the first copy");

  CudDutInterface* a1 = nullptr;
  CudDutInterface* a2 = nullptr;
  CudDutInterface* b1 = nullptr;
  ASSERT_EQ(first.initialize(&a1, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);
  ASSERT_EQ(first.initialize(&a2, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);
  ASSERT_EQ(second.initialize(&b1, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);
  EXPECT_EQ(first.objectOf(a1), first.objectOf(a2));
  EXPECT_NE(first.objectOf(a1), second.objectOf(b1)) << "each copy has its own command object";
  EXPECT_EQ(first.count(a1), 2);
  EXPECT_EQ(second.count(b1), 1);
  EXPECT_EQ(first.count(b1), 0) << "the first copy's list does not hold the second's object";

  first.close(a1);
  first.close(a2);
  EXPECT_TRUE(phone.HasDevice()) << "the telephone server's phone object stays for the second copy";
  second.close(b1);
  EXPECT_FALSE(phone.HasDevice());
  EXPECT_TRUE(first.Unload());
  EXPECT_TRUE(second.Unload());
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

}  // namespace
