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

  // Path lookups below this key: components separated by '\\' (or '/').
  const RegKey* Find(std::string_view path) const;
  RegKey* Find(std::string_view path);
  RegKey& Create(std::string_view path);      // creates missing keys on the way
  bool Delete(std::string_view path);         // deletes the key and its subtree

  std::vector<const RegKey*> SubKeys() const;  // stable order (see above)
  const std::vector<RegValue>& Values() const { return values_; }
  const RegValue* Value(std::string_view name) const;
  void SetValue(RegValue value);  // replaces a value of the same name, keeps its place
  bool DeleteValue(std::string_view name);

 private:
  std::string name_;
  std::vector<RegValue> values_;
  std::vector<std::unique_ptr<RegKey>> subkeys_;
};

enum class RegStatus { Ok, NotFound, Corrupt, IoError };

// A hive: "HKEY_LOCAL_MACHINE" / "HKLM", "HKEY_CURRENT_USER" / "HKCU".
class BENCHPLAT_API Registry {
 public:
  explicit Registry(std::string_view hive = "HKEY_LOCAL_MACHINE");
  const std::string& File() const { return file_; }

  // A copy of the key at `path` with its whole subtree, or nullopt when the
  // key does not exist. A corrupt file reads as an empty hive and `status`
  // (when given) says Corrupt.
  std::optional<RegKey> Read(std::string_view path, RegStatus* status = nullptr) const;
  std::optional<RegValue> GetValue(std::string_view path, std::string_view name) const;

  // Runs `edit` on the whole hive and writes the result atomically; nothing is
  // written when `edit` returns false. A corrupt file is refused (Corrupt) and
  // left as it is.
  RegStatus Edit(const std::function<bool(RegKey& root)>& edit);

  RegStatus SetValue(std::string_view path, RegValue value);  // creates the key
  RegStatus DeleteTree(std::string_view path);                // NotFound when absent

 private:
  std::string file_;
};

}  // namespace plat
