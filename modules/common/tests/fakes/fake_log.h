// The call log of the test-tree libraries: each call appends its entry
// point's name (and what it was given) as one line to the file that
// FAKE_CALL_LOG names, so the log outlives the library and the libraries of
// one test write one log in the order of their calls. A test steers their
// answers with small files beside the log (FakeSetting).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline void FakeLog(const std::string& line) {
  const char* path = std::getenv("FAKE_CALL_LOG");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// The text of the setting file `name` beside the log; empty when absent.
inline std::string FakeSetting(const char* name) {
  const char* path = std::getenv("FAKE_CALL_LOG");
  if (path == nullptr) return {};
  std::ifstream in(std::filesystem::path(path).parent_path() / name);
  std::string text;
  std::getline(in, text);
  return text;
}

inline int FakeInt(const char* name, int otherwise) {
  const std::string text = FakeSetting(name);
  return text.empty() ? otherwise : std::atoi(text.c_str());
}

// A counter file: its value, then one less is written back (not below 0).
inline int FakeCountDown(const char* name) {
  const int value = FakeInt(name, 0);
  if (value > 0) {
    const char* path = std::getenv("FAKE_CALL_LOG");
    std::ofstream(std::filesystem::path(path).parent_path() / name, std::ios::trunc) << value - 1;
  }
  return value;
}

inline std::string FakeNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
