// Private entry points of the profile (INI) functions: the parser and the
// text editor behind GetPrivateProfileString and WritePrivateProfileString,
// for the fuzz target and the benchmark's "one parse" peer. Exported from
// benchplat but not part of its interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/api.h"
#include "paths_internal.h"

namespace plat::detail {

// One line of an INI file, classified the way every reader and the editor see
// it (the line without its terminator).
struct ProfileLine {
  enum Kind { Blank, Comment, Section, Key, Bare };
  Kind kind = Blank;
  std::string_view name;   // Section: the name inside the brackets, trimmed; Key: the key, trimmed; Bare: the line
  std::string_view value;  // Key: the text after the first '=', trimmed (quotes kept)
};
BENCHPLAT_API ProfileLine ClassifyProfileLine(std::string_view line);

// A value as the string functions return it: one pair of matching quotes
// ('...' or "...") around it removed.
inline std::string_view StripQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

// A case-insensitive index of names (views that outlive it) to positions;
// the first name inserted wins. Open addressing over a power-of-two table.
class NoCaseIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  void Reserve(size_t count) {
    size_t cap = 8;
    while (cap < count * 2) cap *= 2;
    if (cap > slots_.size()) Rehash(cap);
  }
  void Insert(std::string_view name, uint32_t index) {
    if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 8 : slots_.size() * 2);
    const uint64_t h = NoCaseHash{}(name);
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (s.index == kNone) {
        s = Slot{name, h, index};
        ++count_;
        return;
      }
      if (s.hash == h && EqualsNoCase(s.name, name)) return;  // the first one stays
    }
  }
  uint32_t Find(std::string_view name) const {
    if (slots_.empty()) return kNone;
    const uint64_t h = NoCaseHash{}(name);
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.index == kNone) return kNone;
      if (s.hash == h && EqualsNoCase(s.name, name)) return s.index;
    }
  }

 private:
  struct Slot {
    std::string_view name;
    uint64_t hash = 0;
    uint32_t index = kNone;
  };
  void Rehash(size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    count_ = 0;
    for (const Slot& s : old)
      if (s.index != kNone) {
        size_t i = s.hash & (cap - 1);
        while (slots_[i].index != kNone) i = (i + 1) & (cap - 1);
        slots_[i] = s;
        ++count_;
      }
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

struct ProfileEntry {
  std::string_view name;   // Key: the key name; Bare: the whole (trimmed) line
  std::string_view value;  // Key only
  bool isKey = false;
};

struct ProfileSectionData {
  std::string_view name;
  std::vector<ProfileEntry> entries;  // key and bare lines in file order
  NoCaseIndex firstKey;  // the first key of each name: its index into entries
};

// A parsed file. Names and values are views into `text`.
class BENCHPLAT_API ProfileDoc {
 public:
  explicit ProfileDoc(std::string bytes);
  ProfileDoc(const ProfileDoc&) = delete;
  ProfileDoc& operator=(const ProfileDoc&) = delete;

  const std::string& Text() const { return text_; }
  const std::vector<ProfileSectionData>& Sections() const { return sections_; }
  // The first section of that name (the name trimmed, without regard to case).
  const ProfileSectionData* FindSection(std::string_view name) const;
  // The first key of that name in the first section of that name.
  const ProfileEntry* FindKey(std::string_view section, std::string_view key) const;

 private:
  std::string text_;
  std::vector<ProfileSectionData> sections_;
  NoCaseIndex firstSection_;
};

// Parses a whole file's bytes (counted by ProfileParseCount).
BENCHPLAT_API std::shared_ptr<const ProfileDoc> ParseProfile(std::string bytes);

// The key in the first section of that name. `hint` (optional) remembers the
// section found last in this parse, for callers that read a section's keys
// one after the other.
BENCHPLAT_API const ProfileEntry* FindKeyHinted(const ProfileDoc& doc, std::string_view section,
                                                std::string_view key, const ProfileSectionData** hint);

// Buffer functions over a parsed file (null: no file), exactly as the public
// functions answer them.
BENCHPLAT_API uint32_t ProfileDocString(const ProfileDoc* doc, const char* section, const char* key,
                                        const char* defaultValue, char* out, uint32_t size,
                                        const ProfileSectionData** hint = nullptr);
BENCHPLAT_API uint32_t ProfileDocSection(const ProfileDoc* doc, const char* section, char* out, uint32_t size);
BENCHPLAT_API int ProfileDocInt(const ProfileDoc* doc, const char* section, const char* key, int defaultValue,
                                const ProfileSectionData** hint = nullptr);
// The integer rule of GetPrivateProfileInt applied to a value's text.
BENCHPLAT_API int ParseProfileInt(std::string_view text);

// The edit of WritePrivateProfileString on a file's text: a null key deletes
// the section, a null value the key. Returns nullopt when the arguments are
// refused (see profile.h); `changed` tells whether the text differs.
BENCHPLAT_API std::optional<std::string> EditProfileText(std::string_view text, const char* section, const char* key,
                                                         const char* value, bool* changed);

// Largest file the profile functions read or write (bigger ones read as missing).
constexpr size_t kProfileFileLimit = 64u << 20;

}  // namespace plat::detail
