// Private helpers of the platform layer shared by paths.cpp, registry.cpp and
// profile.cpp: ASCII case folding, the syntactic part of the path mapping, and
// whole-file reads and atomic whole-file writes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace plat::detail {

// Case folding is ASCII only: the system's section, key and file names are
// ASCII; other bytes (UTF-8 text) compare as they are.
inline char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
  return true;
}

// Orders by the upper-case form, byte by byte (the registry's enumeration order).
inline int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(FoldUpper(a[i]));
    const unsigned char y = static_cast<unsigned char>(FoldUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Eight bytes at a time with ASCII upper case folded to lower case.
inline uint64_t FoldLower8(uint64_t w) {
  const uint64_t low7 = w & 0x7F7F7F7F7F7F7F7Full;
  const uint64_t aboveZ = low7 + 0x2525252525252525ull;  // bit 7 set where the byte > 'Z'
  const uint64_t fromA = low7 + 0x3F3F3F3F3F3F3F3Full;   // bit 7 set where the byte >= 'A'
  const uint64_t upper = ~w & (fromA ^ aboveZ) & 0x8080808080808080ull;
  return w | (upper >> 2);
}

struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ FoldLower8(w)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    if (n) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = (h ^ FoldLower8(w)) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 32;
    return static_cast<size_t>(h * 0xC4CEB9FE1A85EC53ull);
  }
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};

// True when `path` uses Windows syntax (a backslash or a drive letter), so
// that MapSyntax changes it.
bool HasWindowsSyntax(std::string_view path);

// The purely textual part of MapPath: drive and backslashes mapped, "." and
// empty components dropped, ".." applied lexically (never above a drive's
// root). No file-system access except reading the station root.
std::string MapSyntax(std::string_view path);

// Looks up, among the existing entries of each folder, the first component
// that does not exist with its exact name, without regard to case; missing
// components keep the case given.
std::string ResolveCase(const std::string& mapped);

// Reads a whole file. Missing: the file does not exist (ENOENT/ENOTDIR).
// TooBig: larger than `limit`. `st` (when given) receives the fstat of the
// file that was read.
enum class ReadStatus { Ok, Missing, TooBig, Error };
ReadStatus ReadWholeFile(const std::string& path, std::string& out, size_t limit, struct stat* st = nullptr);

// Writes `bytes` to a temporary file in the folder of `path`, gives it `mode`,
// fsyncs it and renames it over `path`. Never leaves a
// half-written `path`: on any failure the temporary file is removed and
// `path` is as it was. `st` (when given) receives the fstat of the new file
// taken after the rename. Returns 0 or an errno value.
int WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode, struct stat* st = nullptr);

// Blanks of the INI and registry text formats.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a'; }
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace plat::detail
