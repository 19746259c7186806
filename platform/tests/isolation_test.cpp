// One instance per phone position: two copies of one library, loaded at once,
// keep separate globals of every kind, carry their own version record, and
// both unload.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "benchplat/dynlib.h"
#include "benchplat/version.h"

BENCHDESK_LIBRARY_VERSION("platform_isolation_test", 9, 8, 7, 6)

namespace {

namespace fs = std::filesystem;

using BumpFn = int (*)();
using NameFn = const char* (*)();

struct Copy {
  plat::LibraryHandle handle = nullptr;
  BumpFn global = nullptr, local = nullptr, templated = nullptr;
  NameFn versionName = nullptr;
  BumpFn versionBuild = nullptr;
};

Copy Bind(plat::LibraryHandle handle) {
  Copy copy;
  copy.handle = handle;
  copy.global = reinterpret_cast<BumpFn>(plat::GetProcAddress(handle, "tiny_bump_global"));
  copy.local = reinterpret_cast<BumpFn>(plat::GetProcAddress(handle, "tiny_bump_local"));
  copy.templated = reinterpret_cast<BumpFn>(plat::GetProcAddress(handle, "tiny_bump_template"));
  copy.versionName = reinterpret_cast<NameFn>(plat::GetProcAddress(handle, "tiny_version_name"));
  copy.versionBuild = reinterpret_cast<BumpFn>(plat::GetProcAddress(handle, "tiny_version_build"));
  return copy;
}

bool IsLoaded(const fs::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(Isolation, TwoCopiesOfALibraryKeepTheirOwnGlobalsAndBothUnload) {
  fs::path folder = fs::temp_directory_path() / ("benchdesk-isolation-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::path original = plat::LibraryFolder() / "tinycounter.so";
  fs::path files[2] = {folder / "tinycounter_0.so", folder / "tinycounter_1.so"};
  for (const fs::path& file : files) {
    std::string error;
    ASSERT_TRUE(plat::CopyLibrary(original, file, &error)) << error;
  }

  Copy copies[2];
  for (int i = 0; i < 2; ++i) {
    // Loaded by the configured form of the name, as the station does.
    plat::LibraryHandle handle = plat::LoadLibrary((folder / ("tinycounter_" + std::to_string(i) + ".dll")).string());
    ASSERT_NE(handle, nullptr) << plat::LastLoadError();
    copies[i] = Bind(handle);
    ASSERT_TRUE(copies[i].global && copies[i].local && copies[i].templated && copies[i].versionName);
  }
  ASSERT_NE(copies[0].handle, copies[1].handle);
  ASSERT_NE(copies[0].global, copies[1].global);

  // Position 0 counts three times, position 1 once: neither sees the other.
  for (int n = 0; n < 3; ++n) {
    copies[0].global();
    copies[0].local();
    copies[0].templated();
  }
  EXPECT_EQ(copies[1].global(), 1);
  EXPECT_EQ(copies[1].local(), 1);
  EXPECT_EQ(copies[1].templated(), 1);
  EXPECT_EQ(copies[0].global(), 4);
  EXPECT_EQ(copies[0].local(), 4);
  EXPECT_EQ(copies[0].templated(), 4);

  // Each library reads its own version record; so does this program.
  for (const Copy& copy : copies) {
    EXPECT_STREQ(copy.versionName(), "tinycounter");
    EXPECT_EQ(copy.versionBuild(), 3);
  }
  EXPECT_STREQ(LibraryVersion().name, "platform_isolation_test");
  EXPECT_EQ(LibraryVersion().Text(), "9.8.7.6");

  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(plat::FreeLibrary(copies[i].handle));
    EXPECT_FALSE(IsLoaded(files[i])) << files[i] << " is still loaded";
  }
  fs::remove_all(folder);
}

}  // namespace
