// Dynamic libraries by their configured (Windows-style) names.
#include "benchplat/dynlib.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "benchplat/paths.h"

namespace plat {
namespace fs = std::filesystem;

namespace {

thread_local std::string t_lastLoadError;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i)
    if (Lower(text[i]) != Lower(tail[i])) return false;
  return true;
}

bool HasFolder(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
}

// "twogtrim.dll" -> "twogtrim.so". As on Windows, a name without an extension
// gets the library extension, and a trailing dot means "no extension".
std::string MapLibraryName(std::string_view name) {
  std::string mapped(name);
  size_t slash = mapped.find_last_of("/\\");
  std::string_view file = std::string_view(mapped).substr(slash == std::string::npos ? 0 : slash + 1);
  if (EndsWithNoCase(file, ".dll")) {
    mapped.replace(mapped.size() - 4, 4, ".so");
  } else if (!file.empty() && file.back() == '.') {
    mapped.pop_back();
  } else if (!file.empty() && file.find('.') == std::string_view::npos) {
    mapped += ".so";
  }
  return mapped;
}

fs::path ProgramFile() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

// The file to open for `name`, or an empty path (and the reason) when a bare
// name is in neither folder.
fs::path Resolve(std::string_view name, std::string& why) {
  std::string mapped = MapLibraryName(name);
  std::error_code ec;
  if (HasFolder(mapped)) {
    fs::path path = MapPath(mapped);
    return path.is_absolute() ? path : fs::absolute(path, ec);
  }
  fs::path folders[] = {LibraryFolder(), fs::current_path(ec)};
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    // MapPath finds the file without regard to case, as the names in the
    // configuration were written for a file system that ignores it.
    fs::path candidate = MapPath((folder / mapped).string());
    if (fs::is_regular_file(candidate, ec)) return candidate.is_absolute() ? candidate : fs::absolute(candidate, ec);
  }
  why = std::string(name) + ": " + mapped + " is neither in " + folders[0].string() + " nor in " +
        folders[1].string();
  return {};
}

}  // namespace

LibraryHandle LoadLibrary(std::string_view name) {
  t_lastLoadError.clear();
  if (name.empty()) {
    t_lastLoadError = "empty library name";
    return nullptr;
  }
  fs::path path = Resolve(name, t_lastLoadError);
  if (path.empty()) return nullptr;
  dlerror();
  // By absolute path and RTLD_LOCAL: every copy of a library is a library of
  // its own, with its own globals, and none lends its symbols to the others.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    t_lastLoadError = reason ? std::string(reason) : path.string() + ": cannot be loaded";
  }
  return handle;
}

void* GetProcAddress(LibraryHandle library, const char* symbol) {
  if (library == nullptr || symbol == nullptr) return nullptr;
  return dlsym(library, symbol);
}

bool FreeLibrary(LibraryHandle library) {
  if (library == nullptr) return false;
  return dlclose(library) == 0;
}

std::string LastLoadError() { return t_lastLoadError; }

fs::path LibraryFolder() {
  if (const char* folder = std::getenv("BENCHDESK_LIBDIR"); folder && *folder) return fs::path(folder);
  fs::path exe = ProgramFile();
  if (exe.empty()) return {};
  fs::path programFolder = exe.parent_path();
  fs::path lib = programFolder.parent_path() / "lib";
  std::error_code ec;
  if (fs::is_directory(lib, ec)) return lib;
  return programFolder;
}

fs::path ModuleFileOf(const void* address) {
  if (address == nullptr) return {};
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) return {};
  // The program itself has no name in the loader's list (dladdr would answer
  // with whatever argv[0] said); libraries carry the path they were opened by.
  if (map->l_name == nullptr || map->l_name[0] == '\0') return ProgramFile();
  return fs::path(map->l_name);
}

bool CopyLibrary(const fs::path& from, const fs::path& to, std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return fail(from.string() + ": no such library file");
  fs::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  if (to.filename().empty()) return fail(to.string() + ": not a file name");

  // A name of our own in the target folder, so the rename below stays within
  // one file system and is atomic: a process that has the old copy loaded
  // keeps it, and nobody ever sees a half-written library under `to`.
  static std::atomic<unsigned> serial{0};
  fs::path temporary = folder / ("." + to.filename().string() + ".tmp." + std::to_string(getpid()) + "." +
                                 std::to_string(serial.fetch_add(1)));
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail("cannot copy " + from.string() + " to " + temporary.string() + ": " + ec.message());
  }
  fs::rename(temporary, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail("cannot rename " + temporary.string() + " to " + to.string() + ": " + ec.message());
  }
  return true;
}

}  // namespace plat
