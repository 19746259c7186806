// A file-backed registry with the semantics the system's code expects of the
// Windows registry.
//
// One file per hive under <root>/registry ("HKEY_LOCAL_MACHINE" is the file
// <root>/registry/HKLM.reg). Key and value names are compared without regard
// to case and stored with the case they were created with; subkeys and values
// enumerate in a stable order (subkeys sorted without regard to case, values in
// the order they were created). Every write reads the file, changes it and
// writes it whole to a temporary file that is renamed into place, under an
// exclusive file lock, so two processes never see half a tree. Reads take a
// shared lock.
//
// The file is plain text a person can read:
//   [SOFTWARE\Valmorin\busbroker\Instrument\PS1]
//   "Type"=sz:"E3632A"
//   "Address"=dword:5
//   "Rect"=hex:01,00,00,00
// Every key has its own [path] line (the root's values go under "[]"); lines
// may end in CR LF; blank lines and lines starting with ';' or '#' are
// comments. Names and string data are quoted with \" \\ \n \r \t and \xHH
// escapes (every control byte is escaped; other bytes, UTF-8 included, are
// written as they are). A dword is written in decimal (0x... is read too), a
// binary value as comma-separated hex bytes.
//
// Limits (a tree beyond them is refused with Invalid, a file beyond them reads
// as Corrupt): key names 1..255 bytes without '\\', '/' or control bytes;
// value names up to 16383 bytes without NUL; data up to 1 MiB per value;
// string data without NUL; dword data exactly 4 bytes; 512 levels of keys;
// 64 MiB per hive file.
//
// Case: names are compared with ASCII letters folded (other bytes as they
// are); subkeys enumerate in the order of their upper-cased names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/api.h"

namespace plat {

enum class RegType : uint32_t { String = 1, Binary = 3, Dword = 4 };

struct BENCHPLAT_API RegValue {
  std::string name;
  RegType type = RegType::String;
  std::vector<uint8_t> data;  // String: the text without a NUL; Dword: 4 bytes, little endian

  static RegValue String(std::string name, std::string_view text);
  static RegValue Dword(std::string name, uint32_t value);
  static RegValue Binary(std::string name, std::vector<uint8_t> bytes);
  std::string AsString() const;  // the bytes as text (any type)
  uint32_t AsDword() const;      // the first four bytes, little endian; 0 when shorter
};

// One key of a tree in memory: what a read returns and what an edit changes.
class BENCHPLAT_API RegKey {
 public:
  explicit RegKey(std::string name = {});
  RegKey(const RegKey&);
  RegKey& operator=(const RegKey&);
  RegKey(RegKey&&) noexcept;
  RegKey& operator=(RegKey&&) noexcept;
  ~RegKey();

  const std::string& Name() const { return name_; }

  // Path lookups below this key: components separated by '\\' (or '/'); empty
  // components are skipped, so "A\\B\\" is "A\\B" and "" is this key.
  const RegKey* Find(std::string_view path) const;
  RegKey* Find(std::string_view path);
  RegKey& Create(std::string_view path);      // creates missing keys on the way
  bool Delete(std::string_view path);         // deletes the key and its subtree

  std::vector<const RegKey*> SubKeys() const;  // stable order (see above)
  const std::vector<RegValue>& Values() const { return values_; }
  const RegValue* Value(std::string_view name) const;
  void SetValue(RegValue value);  // replaces a value of the same name, keeps its place and name
  bool DeleteValue(std::string_view name);

 private:
  std::string name_;
  std::vector<RegValue> values_;
  std::vector<std::unique_ptr<RegKey>> subkeys_;
};

// Invalid: a hive name that is not one, a tree outside the limits above, or a
// DeleteTree of the hive itself.
enum class RegStatus { Ok, NotFound, Corrupt, IoError, Invalid };

// A hive: "HKEY_LOCAL_MACHINE" / "HKLM", "HKEY_CURRENT_USER" / "HKCU" (also
// HKCR, HKU and HKCC), without regard to case. The file is <root>/registry/
// <short name>.reg under the station root at construction; its folder is
// created by the first write. Writes hold an exclusive flock on "<file>.lock"
// while they read, change, write a temporary file, fsync and rename it; reads
// hold a shared one. An unknown hive name gives an empty File() and every
// call answers Invalid.
class BENCHPLAT_API Registry {
 public:
  explicit Registry(std::string_view hive = "HKEY_LOCAL_MACHINE");
  const std::string& File() const { return file_; }

  // A copy of the key at `path` with its whole subtree, or nullopt when the
  // key does not exist. A missing file is an empty hive. A corrupt file reads
  // as an empty hive and `status` (when given) says Corrupt; an unreadable one
  // gives nullopt and IoError. The path "" is the hive's root (named by the
  // hive's short name), which always exists.
  std::optional<RegKey> Read(std::string_view path, RegStatus* status = nullptr) const;
  // The value, or nullopt when it or its key is absent or the file is corrupt
  // or unreadable.
  std::optional<RegValue> GetValue(std::string_view path, std::string_view name) const;

  // Runs `edit` on the whole hive and writes the result atomically; nothing is
  // written when `edit` returns false or changes nothing. A corrupt file is
  // refused (Corrupt) and left as it is; a tree outside the limits is refused
  // (Invalid) and nothing is written. An exception from `edit` passes through
  // with nothing written. Each write costs a disk flush (fsync, some
  // milliseconds): a caller that writes many values, like the station's
  // start-up tree, should make them one Edit rather than many SetValue calls.
  RegStatus Edit(const std::function<bool(RegKey& root)>& edit);

  RegStatus SetValue(std::string_view path, RegValue value);  // creates the key
  // NotFound when absent; Invalid for the root ("" or only separators).
  RegStatus DeleteTree(std::string_view path);

 private:
  std::string hive_;  // short name: "HKLM", "HKCU", ...
  std::string file_;
};

}  // namespace plat
