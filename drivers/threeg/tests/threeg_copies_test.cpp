// cellprobe3.so as the WCDMA modules load it: by path, one copy per
// position. The 99 names resolve, nothing else is exported, and two copies
// keep their own lists and unload.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "benchplat/dynlib.h"
#include "cellprobe3.h"
#include "testkit/capture.h"
#include "testkit/elf_exports.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/virtual_clock.h"

namespace {

namespace fs = std::filesystem;
using R = testkit::Reports<51>;

// The names of cellprobe3.h, read from the header itself.
std::set<std::string> HeaderNames() {
  // A header that can't be opened gives an empty set and no error here, so the caller has to check
  // the count.
  std::set<std::string> names;
  const fs::path header = fs::path(CELLPROBE3_HEADER);
  std::ifstream in(header);
  for (std::string line; std::getline(in, line);) {
    const std::string mark = "BENCHDESK_EXPORT int ";
    size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    size_t from = at + mark.size();
    // For a line starting "BENCHDESK_EXPORT int ThreegppMobileTester_Exit(", from is 21 and the
    // parenthesis is at 46, so 25 characters are taken. A declaration is found only if the marker
    // and the name share a line; with no parenthesis on it, substr runs to the line's end.
    names.insert(line.substr(from, line.find('(', from) - from));
  }
  return names;
}

class ThreegCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetAutoAdvance(true);
    // The process id keeps test runs going on at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("benchdesk-threeg-copies-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value;
  // callers must check for null themselves. Each copy needs its own file name, since loading one
  // file twice would not give two modules.
  plat::LibraryHandle Load(const std::string& name) {
    std::string error;
    EXPECT_TRUE(plat::CopyLibrary(plat::LibraryFolder() / "cellprobe3.so", folder_ / name, &error)) << error;
    plat::LibraryHandle module = plat::LoadLibrary((folder_ / name).string());
    EXPECT_NE(module, nullptr) << plat::LastLoadError();
    return module;
  }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  fs::path folder_;
};

TEST_F(ThreegCopies, TheNinetyNineNamesAndNothingElse) {
  const std::set<std::string> names = HeaderNames();
  ASSERT_EQ(names.size(), 99u);
  // Comparing whole sets fails on a missing export as well as on an extra one.
  EXPECT_EQ(testkit::ExportedNames(plat::LibraryFolder() / "cellprobe3.so"), names);
  plat::LibraryHandle module = Load("cellprobe3_0.so");
  ASSERT_NE(module, nullptr);
  for (const std::string& name : names) EXPECT_NE(plat::GetProcAddress(module, name.c_str()), nullptr) << name;
  EXPECT_EQ(plat::GetProcAddress(module, "ThreegppMobileTester_GetMeasuredErrorVector2"), nullptr);
  EXPECT_TRUE(plat::FreeLibrary(module));
}

TEST_F(ThreegCopies, CopiesKeepTheirOwnListsAndUnload) {
  testkit::FakeBus bus;
  testkit::FakeInstrument tester = bus.AddInstrument("UMTS1", "");
  bus.AddLogicalId("3gppMobileTester1", "UMTS1");
  ASSERT_TRUE(bus.Install());
  tester.On("*IDN?").Answer("Agilent Technologies,8960 Series 10 E5515C,GB1,A.08.14\n");
  plat::LibraryHandle first = Load("cellprobe3_0.so");
  plat::LibraryHandle second = Load("cellprobe3_1.so");
  ASSERT_TRUE(first && second);
  using Init = decltype(&ThreegppMobileTester_InitializeWithoutReset);
  using Exit = decltype(&ThreegppMobileTester_Exit);
  // The cast is unchecked; taking the types from the header's declarations keeps the signatures in
  // step with it.
  auto init1 = reinterpret_cast<Init>(plat::GetProcAddress(first, "ThreegppMobileTester_InitializeWithoutReset"));
  auto init2 = reinterpret_cast<Init>(plat::GetProcAddress(second, "ThreegppMobileTester_InitializeWithoutReset"));
  auto exit1 = reinterpret_cast<Exit>(plat::GetProcAddress(first, "ThreegppMobileTester_Exit"));
  auto exit2 = reinterpret_cast<Exit>(plat::GetProcAddress(second, "ThreegppMobileTester_Exit"));
  ASSERT_TRUE(init1 && init2 && exit1 && exit2);
  // Equal addresses would mean both handles are one module, and the rest of the test would prove
  // nothing about separate lists.
  ASSERT_NE(init1, init2);

  // Each copy has its own list of tester objects: the second does not find
  // the first's E5515 and finds the instrument held (the bus server's 21);
  // once the first lets go, the second makes its own.
  tester.On("*OPC?").Answer("1\n");
  tester.On("SYST:APPL:FORM?").Answer("\"WCDMA\"\n");
  CIfc3gppMobileTester* handle1 = nullptr;
  CIfc3gppMobileTester* handle2 = nullptr;
  char type[256] = {};
  ASSERT_EQ(init1(&handle1, R::Mode(), "3gppMobileTester1", type), 0) << R::Last().text;
  EXPECT_STREQ(type, "AGE5515C");
  EXPECT_TRUE(tester.HasDevice());
  EXPECT_EQ(init2(&handle2, R::Mode(), "3gppMobileTester1", type), 21);
  // Exit has to return 0 even for what a failed initialize left in the handle.
  EXPECT_EQ(exit2(handle2), 0);
  EXPECT_EQ(exit1(handle1), 0);
  EXPECT_FALSE(tester.HasDevice());
  // Starts the retry from null, not from a value left by the calls above.
  handle2 = nullptr;
  ASSERT_EQ(init2(&handle2, R::Mode(), "3gppMobileTester1", type), 0) << R::Last().text;
  EXPECT_EQ(exit2(handle2), 0);
  EXPECT_FALSE(tester.HasDevice());
  // An instrument another holder has open: the bus server's 21, unchanged.
  {
    // Here the test itself opens UMTS1, with no tester live in either copy. The block keeps the
    // holder alive across both calls and ends it before the unload.
    CBusBroker holder(nullptr);
    ASSERT_EQ(holder.Initialize("UMTS1", nullptr, 0), 0);
    CIfc3gppMobileTester* handle = nullptr;
    char type[256] = {};
    EXPECT_EQ(init2(&handle, R::Mode(), "3gppMobileTester1", type), 21);
    EXPECT_EQ(exit2(handle), 0);
  }
  // Both copies have had their exits by now; the four function pointers must not be called after
  // this.
  EXPECT_TRUE(plat::FreeLibrary(first));
  EXPECT_TRUE(plat::FreeLibrary(second));
}

}  // namespace
