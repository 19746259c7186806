// The flash of one simulated phone: what survives its power cycles. A text
// file <root>/bench/phones/<name>.flash of "key=value" lines (learnt items,
// the approved flag, serial and product numbers), read when the phone is
// named and written whole to a temporary file and renamed after each change,
// so that a new phone of the same name finds what the last one wrote. A
// phone without a name keeps its flash in memory.
//
// Keys and values are single lines (no CR or LF; a key holds no '='). A name
// that is not a plain file name is refused (it never leaves its folder).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace testkit {

class SimPhoneFlash {
 public:
  SimPhoneFlash() = default;  // in memory
  SimPhoneFlash(const SimPhoneFlash&) = delete;
  SimPhoneFlash& operator=(const SimPhoneFlash&) = delete;

  // Backs the flash by the file of `name` (the items read from it, or none
  // when it does not exist yet); false for a name that cannot be a file name
  // (the flash stays as it was).
  bool Name(const std::string& name);
  std::string Name() const;
  // The file of a name below the station root, or nullopt.
  static std::optional<std::filesystem::path> FileOf(const std::string& name);

  std::optional<std::string> Get(const std::string& key) const;
  std::string GetOr(const std::string& key, const std::string& fallback) const;
  // Stores the item and writes the file; false when the file could not be
  // written (the item is kept in memory).
  bool Set(const std::string& key, const std::string& value);
  bool Erase(const std::string& key);
  std::map<std::string, std::string> Items() const;

 private:
  bool WriteLocked() const;

  mutable std::mutex mutex_;
  std::string name_;
  std::optional<std::filesystem::path> file_;
  std::map<std::string, std::string> items_;
};

}  // namespace testkit
