// Dynamic libraries by configured name: mapping, search order, look-up,
// unloading, the file of an address and copies for phone positions.
#include "benchplat/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <vector>

#include "benchplat/paths.h"

namespace {

namespace fs = std::filesystem;

using BumpFn = int (*)();

// Where the build puts the tiny library (read before a test changes the
// library folder setting).
const fs::path& TinyLibrary() {
  static const fs::path file = plat::LibraryFolder() / "tinycounter.so";
  return file;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsLoaded(const fs::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// A scratch folder; the working folder and the library folder setting are put
// back afterwards.
class DynlibTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(TinyLibrary())) << TinyLibrary();
    scratch_ = fs::temp_directory_path() /
               ("benchdesk-dynlib-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    workingFolder_ = fs::current_path();
    if (const char* libdir = std::getenv("BENCHDESK_LIBDIR")) savedLibdir_ = libdir;
  }
  void TearDown() override {
    fs::current_path(workingFolder_);
    if (savedLibdir_)
      setenv("BENCHDESK_LIBDIR", savedLibdir_->c_str(), 1);
    else
      unsetenv("BENCHDESK_LIBDIR");
    fs::remove_all(scratch_);
  }

  fs::path scratch_;
  fs::path workingFolder_;
  std::optional<std::string> savedLibdir_;
};

TEST_F(DynlibTest, ConfiguredNamesMapToTheLibraryInTheLibraryFolder) {
  for (const char* name : {"tinycounter.dll", "TinyCounter.DLL", "tinycounter", "tinycounter.so"}) {
    SCOPED_TRACE(name);
    plat::LibraryHandle library = plat::LoadLibrary(name);
    ASSERT_NE(library, nullptr) << plat::LastLoadError();
    void* bump = plat::GetProcAddress(library, "tiny_bump_global");
    ASSERT_NE(bump, nullptr);
    EXPECT_TRUE(fs::equivalent(plat::ModuleFileOf(bump), TinyLibrary()));
    EXPECT_TRUE(plat::FreeLibrary(library));
  }
}

TEST_F(DynlibTest, MissingLibraryFailsWithAReasonKeptPerThread) {
  EXPECT_EQ(plat::LoadLibrary("nosuchlibrary.dll"), nullptr);
  std::string why = plat::LastLoadError();
  EXPECT_NE(why.find("nosuchlibrary"), std::string::npos) << why;
  EXPECT_EQ(std::async(std::launch::async, [] { return plat::LastLoadError(); }).get(), "");

  EXPECT_EQ(plat::LoadLibrary(""), nullptr);
  EXPECT_FALSE(plat::LastLoadError().empty());

  // A file that is not a library.
  std::ofstream(scratch_ / "broken.so") << "not a library";
  EXPECT_EQ(plat::LoadLibrary((scratch_ / "broken.dll").string()), nullptr);
  EXPECT_FALSE(plat::LastLoadError().empty());

  // A good load clears the reason.
  plat::LibraryHandle library = plat::LoadLibrary("tinycounter.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(plat::LastLoadError(), "");
  plat::FreeLibrary(library);
}

TEST_F(DynlibTest, LibraryFolderComesBeforeTheWorkingFolder) {
  fs::path libdir = scratch_ / "lib", workdir = scratch_ / "work";
  fs::create_directories(libdir);
  fs::create_directories(workdir);
  setenv("BENCHDESK_LIBDIR", libdir.c_str(), 1);
  EXPECT_EQ(plat::LibraryFolder(), libdir);
  fs::current_path(workdir);

  ASSERT_TRUE(plat::CopyLibrary(TinyLibrary(), workdir / "where.so"));
  plat::LibraryHandle library = plat::LoadLibrary("where.dll");
  ASSERT_NE(library, nullptr) << plat::LastLoadError();
  EXPECT_TRUE(fs::equivalent(plat::ModuleFileOf(plat::GetProcAddress(library, "tiny_bump_global")),
                             workdir / "where.so"));
  ASSERT_TRUE(plat::FreeLibrary(library));

  ASSERT_TRUE(plat::CopyLibrary(TinyLibrary(), libdir / "where.so"));
  library = plat::LoadLibrary("where.dll");
  ASSERT_NE(library, nullptr) << plat::LastLoadError();
  EXPECT_TRUE(fs::equivalent(plat::ModuleFileOf(plat::GetProcAddress(library, "tiny_bump_global")),
                             libdir / "where.so"));
  ASSERT_TRUE(plat::FreeLibrary(library));
}

TEST_F(DynlibTest, NamesWithAFolderAreUsedAsGivenAfterMapping) {
  ASSERT_TRUE(plat::CopyLibrary(TinyLibrary(), scratch_ / "pos_0.so"));
  plat::LibraryHandle library = plat::LoadLibrary((scratch_ / "pos_0.dll").string());
  ASSERT_NE(library, nullptr) << plat::LastLoadError();
  plat::FreeLibrary(library);

  // A trailing dot means "no extension", as on Windows.
  ASSERT_TRUE(plat::CopyLibrary(TinyLibrary(), scratch_ / "noext"));
  library = plat::LoadLibrary((scratch_ / "noext.").string());
  ASSERT_NE(library, nullptr) << plat::LastLoadError();
  plat::FreeLibrary(library);

  // A Windows-style path lands under the station root.
  plat::SetStationRoot(scratch_ / "root");
  fs::create_directories(scratch_ / "root" / "drive_c" / "Dist");
  ASSERT_TRUE(plat::CopyLibrary(TinyLibrary(), scratch_ / "root" / "drive_c" / "Dist" / "tiny.so"));
  library = plat::LoadLibrary("C:\\Dist\\tiny.dll");
  ASSERT_NE(library, nullptr) << plat::LastLoadError();
  plat::FreeLibrary(library);

  // A bare name is not looked for anywhere else.
  EXPECT_EQ(plat::LoadLibrary("pos_0.dll"), nullptr);
}

TEST_F(DynlibTest, LookUpAndFreeRefuseWhatIsNotThere) {
  plat::LibraryHandle library = plat::LoadLibrary("tinycounter.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(plat::GetProcAddress(library, "no_such_export"), nullptr);
  EXPECT_EQ(plat::GetProcAddress(library, nullptr), nullptr);
  EXPECT_EQ(plat::GetProcAddress(nullptr, "tiny_bump_global"), nullptr);
  EXPECT_FALSE(plat::FreeLibrary(nullptr));
  EXPECT_TRUE(plat::FreeLibrary(library));
}

TEST_F(DynlibTest, FreeLibraryReallyUnloads) {
  plat::LibraryHandle library = plat::LoadLibrary("tinycounter.dll");
  ASSERT_NE(library, nullptr);
  auto bump = reinterpret_cast<BumpFn>(plat::GetProcAddress(library, "tiny_bump_global"));
  ASSERT_NE(bump, nullptr);
  bump();
  bump();
  EXPECT_EQ(bump(), 3);
  ASSERT_TRUE(plat::FreeLibrary(library));
  EXPECT_FALSE(IsLoaded(TinyLibrary()));

  // Loaded again, it starts from fresh globals.
  library = plat::LoadLibrary("tinycounter.dll");
  ASSERT_NE(library, nullptr);
  bump = reinterpret_cast<BumpFn>(plat::GetProcAddress(library, "tiny_bump_global"));
  EXPECT_EQ(bump(), 1);
  ASSERT_TRUE(plat::FreeLibrary(library));
}

int FunctionOfTheProgram() { return 42; }

TEST_F(DynlibTest, ModuleFileOfTellsWhichFileHoldsAnAddress) {
  EXPECT_TRUE(fs::equivalent(plat::ModuleFileOf(reinterpret_cast<const void*>(&FunctionOfTheProgram)),
                             fs::read_symlink("/proc/self/exe")));
  EXPECT_TRUE(fs::equivalent(plat::ModuleFileOf(reinterpret_cast<const void*>(&plat::LoadLibrary)),
                             plat::LibraryFolder() / "benchplat.so"));
  int local = 0;
  EXPECT_TRUE(plat::ModuleFileOf(&local).empty());
  EXPECT_TRUE(plat::ModuleFileOf(nullptr).empty());
}

TEST_F(DynlibTest, LibraryFolderIsTheSettingOrTheProgramsLibFolder) {
  setenv("BENCHDESK_LIBDIR", "/opt/benchdesk/lib", 1);
  EXPECT_EQ(plat::LibraryFolder(), fs::path("/opt/benchdesk/lib"));
  unsetenv("BENCHDESK_LIBDIR");
  fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_TRUE(fs::equivalent(plat::LibraryFolder(), program.parent_path().parent_path() / "lib"));
}

TEST_F(DynlibTest, CopyLibraryWritesWholeCopiesAndLeavesNothingBehind) {
  fs::path target = scratch_ / "tinycounter_0.so";
  std::string error;
  ASSERT_TRUE(plat::CopyLibrary(TinyLibrary(), target, &error)) << error;
  EXPECT_EQ(Contents(target), Contents(TinyLibrary()));

  // Replacing a copy that is loaded: the loaded one keeps working.
  plat::LibraryHandle library = plat::LoadLibrary(target.string());
  ASSERT_NE(library, nullptr) << plat::LastLoadError();
  auto bump = reinterpret_cast<BumpFn>(plat::GetProcAddress(library, "tiny_bump_global"));
  EXPECT_EQ(bump(), 1);
  ASSERT_TRUE(plat::CopyLibrary(TinyLibrary(), target, &error)) << error;
  EXPECT_EQ(bump(), 2);
  ASSERT_TRUE(plat::FreeLibrary(library));

  // Failures say why and leave the target as it was.
  std::ofstream(scratch_ / "keep.so") << "old";
  EXPECT_FALSE(plat::CopyLibrary(scratch_ / "missing.so", scratch_ / "keep.so", &error));
  EXPECT_NE(error.find("missing.so"), std::string::npos) << error;
  EXPECT_EQ(Contents(scratch_ / "keep.so"), "old");
  EXPECT_FALSE(plat::CopyLibrary(TinyLibrary(), scratch_ / "no" / "such" / "folder.so", &error));
  EXPECT_FALSE(error.empty());
  fs::create_directories(scratch_ / "taken");  // a folder is in the way
  EXPECT_FALSE(plat::CopyLibrary(TinyLibrary(), scratch_ / "taken", nullptr));
  EXPECT_TRUE(fs::is_directory(scratch_ / "taken"));

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.so", "taken", "tinycounter_0.so"}));
}

}  // namespace
