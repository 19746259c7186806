// Profile (INI) files with the Windows private-profile semantics.
//
// Sections and keys are found without regard to case, the first match wins;
// values and defaults are trimmed of surrounding blanks, and one pair of
// matching quotes around a value is removed; lines that begin with ';' are
// comments. Files are read as UTF-8 (a byte-order mark is skipped).
//
// Buffer rules, as callers rely on them:
//  - GetPrivateProfileString copies at most size-1 characters and a NUL and
//    returns the number copied; a cut value returns size-1.
//  - With a null section it lists the section names, with a null key the key
//    names of the section: each name NUL-ended, the list ended by a second NUL;
//    a list that does not fit is cut at a name boundary... or in the name, and
//    the return is size-2 (both NULs still written).
//  - GetPrivateProfileSection lists "key=value" lines the same way.
//  - A size of 0 copies nothing and returns 0.
//
// Each file's parse is cached under the file's identity (device, inode), size
// and modification time, so reading an unchanged file many times parses it
// once. Writes keep the rest of the file as it was and refresh the cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/api.h"

namespace plat {

BENCHPLAT_API uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                               char* out, uint32_t size, const std::filesystem::path& file);

// The value parsed as a decimal integer (leading blanks, a sign and digits, the
// rest ignored); `defaultValue` when the key is missing or does not start with
// a number.
BENCHPLAT_API int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                                       const std::filesystem::path& file);

BENCHPLAT_API uint32_t GetPrivateProfileSection(const char* section, char* out, uint32_t size,
                                                const std::filesystem::path& file);
BENCHPLAT_API uint32_t GetPrivateProfileSectionNames(char* out, uint32_t size, const std::filesystem::path& file);

// Writes key=value into the section (creating file and section as needed). A
// null key deletes the whole section, a null value deletes the key. The file is
// written to a temporary name and renamed into place. False when the file
// cannot be written.
BENCHPLAT_API bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                                             const std::filesystem::path& file);

// Conveniences over the same cache, without buffer limits.
BENCHPLAT_API std::string ProfileString(const std::filesystem::path& file, std::string_view section,
                                        std::string_view key, std::string_view defaultValue = {});
BENCHPLAT_API std::vector<std::string> ProfileSectionNames(const std::filesystem::path& file);
BENCHPLAT_API std::vector<std::string> ProfileKeys(const std::filesystem::path& file, std::string_view section);
// "key=value" pairs of a section in file order (first occurrence of each key).
BENCHPLAT_API std::vector<std::pair<std::string, std::string>> ProfileSection(const std::filesystem::path& file,
                                                                               std::string_view section);

// Number of times a file was parsed since the process started (for tests and
// benchmarks of the cache).
BENCHPLAT_API uint64_t ProfileParseCount();

}  // namespace plat
