// Dynamic libraries loaded by file name at run time.
//
// A name keeps the form the configuration always had ("twogtrim.dll",
// "cellprobe2_3.dll"): a trailing ".dll" (any case) becomes ".so"; as on
// Windows, a file name without an extension gets one (".so") and a trailing
// dot means "no extension". A name with a folder is used as given (mapped with
// MapPath); a bare name is looked for in the program's library folder first,
// then in the working folder, without regard to case. Libraries
// are opened with RTLD_NOW | RTLD_LOCAL by absolute path, so every copy of a
// library keeps its own globals.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "benchplat/api.h"

namespace plat {

using LibraryHandle = void*;

BENCHPLAT_API LibraryHandle LoadLibrary(std::string_view name);
BENCHPLAT_API void* GetProcAddress(LibraryHandle library, const char* symbol);
BENCHPLAT_API bool FreeLibrary(LibraryHandle library);
// Why the last LoadLibrary on this thread failed (empty when it succeeded).
BENCHPLAT_API std::string LastLoadError();

// The folder the loader searches first: BENCHDESK_LIBDIR when set, else
// <program folder>/../lib when it exists, else the program's folder.
BENCHPLAT_API std::filesystem::path LibraryFolder();
// The file that holds the code or data at `address` (for files kept beside a
// library); empty when unknown.
BENCHPLAT_API std::filesystem::path ModuleFileOf(const void* address);

// Copies a library for one phone position: written to a temporary name in the
// target folder and renamed into place, so a copy that is loaded is never
// overwritten. False (and the target untouched) on failure.
BENCHPLAT_API bool CopyLibrary(const std::filesystem::path& from, const std::filesystem::path& to,
                               std::string* error = nullptr);

}  // namespace plat
