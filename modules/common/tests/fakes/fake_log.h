// The call log of the test-tree libraries: each call appends its entry
// point's name (and what it was given) as one line to the file that
// FAKE_CALL_LOG names, so the log outlives the library.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline void FakeLog(const std::string& line) {
  const char* path = std::getenv("FAKE_CALL_LOG");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}
