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

// The values joined with commas, as the phone answers a table.
inline std::string Join(const std::vector<int>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text;
}

// A comma-separated list of numbers (bases from their prefixes); none for an
// empty text.
inline std::vector<int> Ints(const std::string& text) {
  std::vector<int> values;
  if (text.empty()) return values;
  for (const std::string& piece : Split(text)) values.push_back(static_cast<int>(std::strtol(piece.c_str(), nullptr, 0)));
  return values;
}

}  // namespace testkit::phonefields
