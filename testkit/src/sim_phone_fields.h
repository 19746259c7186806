// The arguments of a command line as the simulated phone's parts read them.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace testkit::phonefields {

// The text split at every comma (empty fields kept).
inline std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Field `index` as a number with the base from its prefix; `fallback` when it
// is missing or empty.
inline long Number(const std::vector<std::string>& fields, size_t index, long fallback = 0) {
  if (index >= fields.size() || fields[index].empty()) return fallback;
  return std::strtol(fields[index].c_str(), nullptr, 0);
}

}  // namespace testkit::phonefields
