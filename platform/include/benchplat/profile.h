// Profile (INI) files with the Windows private-profile semantics.
//
// Reading:
//  - Sections and keys are found without regard to case (ASCII letters), the
//    names asked for trimmed of blanks; the first section of a name is the one
//    read (keys of a later section of the same name are not seen), and in it
//    the first key of a name.
//  - "[name]" starts a section (the name is what stands between '[' and the
//    last ']', trimmed). A key line is "key=value": the key is the text before
//    the first '=', the value the text after it, both trimmed of blanks; one
//    pair of matching quotes ('...' or "...") around a value is removed. Lines
//    whose first non-blank character is ';' are comments; a ';' later in a line
//    is part of the value. Keys before the first section are ignored.
//  - A line without '=' in a section is not a key: reading it by name gives the
//    default and the key list does not name it; GetPrivateProfileSection
//    lists it as it stands (as Windows does). A key with an empty name
//    ("=value") is read by the key "" but not listed by name.
//  - Lines end in LF or CR LF; a UTF-8 byte-order mark is skipped; a NUL byte
//    ends its line's text. Files are read as UTF-8 bytes.
//  - A missing, unreadable or over-large (64 MiB) file reads as an empty one.
//  - Defaults lose trailing spaces (not leading ones, nor other characters),
//    as on Windows; a null default is "".
//
// Buffer rules, as callers rely on them:
//  - GetPrivateProfileString copies at most size-1 characters and a NUL and
//    returns the number copied; a cut value returns size-1.
//  - With a null section it lists the section names (those not empty, every
//    section as often as it stands in the file), with a null key the key names
//    of the section (duplicates included): each name NUL-ended, the list ended
//    by a second NUL, and the result is the length without that last NUL. A
//    list that needs the whole buffer or more is cut: as much as fits in
//    size-2 characters (the last name cut where it must be), then two NULs, and
//    the result is size-2 (a list of exactly `size` characters counts as cut).
//  - With a null key and a section that is missing or has no keys, the default
//    is copied like a value (with a second NUL when there is room).
//  - GetPrivateProfileSection lists the section's lines the same way: "key=
//    value" (the value trimmed, quotes kept) and the lines without '=';
//    comments and blank lines are left out. A missing section is an empty list.
//  - A size of 0 (or a null buffer) copies nothing and returns 0.
//
// Caching: each file's parse is cached under the file's identity (device,
// inode), size and modification and change times with nanoseconds, so reading
// an unchanged file many times parses it once. Every read checks the file
// (stat), except that a read that starts within a few microseconds (twice
// what the check took, at most 10 us) after the file's last check began reuses
// that check when the file had not changed for a second before it: a change
// that a writer made by opening, changing and closing the file before the read
// started is always seen. A file changed within the last 100 ms is also
// compared byte for byte when it is checked, so a change that keeps its size
// within one tick of the file-system clock is not missed. Writes through
// WritePrivateProfileString update the cache at once; WritePrivateProfileString
// (NULL, NULL, NULL, file) drops the file from the cache, as on Windows. The
// cache is safe for any number of threads reading and writing at once.
//
// Paths: `file` may be a Windows-style path; it is mapped as MapPath maps it
// (paths.h), an existing file found without regard to case.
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

// The value read as GetPrivateProfileString reads it (quotes removed), then as
// an integer: leading blanks, an optional sign, then decimal digits, or
// hexadecimal digits after "0x"/"0X"; the rest of the text is ignored, and the
// number wraps modulo 2^32 like the Windows conversion ("4294967295" is -1).
// `defaultValue` when the key is missing or its value is empty; a value that
// does not start with a number gives 0, as on Windows. The station's own files
// only hold decimal numbers; "0x" is accepted because a value written that way
// has no other sensible reading.
BENCHPLAT_API int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                                       const std::filesystem::path& file);

BENCHPLAT_API uint32_t GetPrivateProfileSection(const char* section, char* out, uint32_t size,
                                                const std::filesystem::path& file);
BENCHPLAT_API uint32_t GetPrivateProfileSectionNames(char* out, uint32_t size, const std::filesystem::path& file);

// Writes key=value into the first section of that name, creating the file and
// the section as needed; every other line (comments, order, blank lines, other
// keys' spelling) stays as it was. An existing key's line becomes
// "<key as spelled in the file>=value"; a new key goes after the section's last
// key (before the blank lines and comments that end it); a new section goes at
// the end of the file, after a blank line. Lines written use CR LF when the
// file's first line ends in CR LF (LF in a new file). When the value equals
// what the file holds (trimmed), nothing is written.
// A null key deletes every section of that name; a null value deletes every
// line of that key in the first section of that name; all three null flushes
// the cache entry of the file (true).
// The file is written to a temporary file in its folder, fsynced and renamed
// into place (keeping its permissions); writers of one folder take turns under
// an flock on the folder. False, with the file left as it was, when the folder
// does not exist (it is not created, as on Windows), when the file cannot be
// read or written, or when the arguments are refused: a null or blank section,
// a blank key, a key with '=' or that starts with ';' or '[', a line break in
// any of them, a section or key over 64 KiB, a value over 1 MiB.
BENCHPLAT_API bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                                             const std::filesystem::path& file);

// Conveniences over the same cache and rules, without buffer limits.
BENCHPLAT_API std::string ProfileString(const std::filesystem::path& file, std::string_view section,
                                        std::string_view key, std::string_view defaultValue = {});
// The section names as GetPrivateProfileSectionNames lists them.
BENCHPLAT_API std::vector<std::string> ProfileSectionNames(const std::filesystem::path& file);
// The key names of the first section of that name, in file order, each name
// once (its first occurrence, as spelled there).
BENCHPLAT_API std::vector<std::string> ProfileKeys(const std::filesystem::path& file, std::string_view section);
// "key=value" pairs of a section in file order (first occurrence of each key),
// the values as ProfileString returns them (quotes removed).
BENCHPLAT_API std::vector<std::pair<std::string, std::string>> ProfileSection(const std::filesystem::path& file,
                                                                               std::string_view section);

// Number of times a file was parsed since the process started (for tests and
// benchmarks of the cache).
BENCHPLAT_API uint64_t ProfileParseCount();

}  // namespace plat
