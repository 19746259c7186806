// Settings that hold a list used up one item a read (see fake_log.h).
#pragma once

#include <optional>
#include <string>

#include "fake_log.h"

// The first item of the setting `name` (the text before `separator`), the
// rest written back so the next read gets the next item; the last item
// stays. None when the setting is absent or empty.
inline std::optional<std::string> FakeTakeItem(const char* name, char separator = ',') {
  const std::string list = FakeSetting(name);
  if (list.empty()) return std::nullopt;
  const size_t at = list.find(separator);
  if (at == std::string::npos) return list;
  const char* path = std::getenv("FAKE_CALL_LOG");
  std::ofstream(std::filesystem::path(path).parent_path() / name, std::ios::trunc) << list.substr(at + 1);
  return list.substr(0, at);
}
