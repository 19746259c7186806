// The frame of the test tree's stand-ins for the test modules: each export
// records its call (the export's name and its in-data, field by field) in the
// library's own log, sends its banner through the log callback as a module
// does, and fails when the test asked for it. Every library that is built
// from these sources keeps its own log, so two copies of one stand-in show
// whether they share their globals.
#pragma once

#include <cstdint>
#include <string>

#include "utm.h"

namespace fake {

// The in-data of one call as "name=value" words.
class Fields {
 public:
  Fields& operator()(const char* name, const char* text);
  Fields& operator()(const char* name, int value);
  Fields& operator()(const char* name, double value);
  Fields& operator()(const char* name, bool value);
  Fields& operator()(const char* name, uint8_t value) { return (*this)(name, static_cast<int>(value)); }
  const std::string& Text() const { return text_; }

 private:
  void Add(const char* name, const std::string& value);
  std::string text_;
};

// Records "<export> <fields>" and returns the export's result: 0, or the
// code of a failure asked for with fakeFailNext (reported through the error
// callback and the error text as a module reports one).
int Call(const char* exportName, SystemParams* params, const Fields& fields = {});

// Copies a text into a module's out-data buffer (cut to fit, zero-ended).
void Answer(char* buffer, size_t size, const std::string& text);

}  // namespace fake

// A null record is refused as the modules refuse it.
#define FAKE_ENTER(in, out, params) \
  if ((in) == nullptr || (out) == nullptr || (params) == nullptr) return kUtmInvalidArgument

// An export that only records its call.
#define FAKE_PLAIN(name)                                             \
  int name(void* indata, void* outdata, SystemParams* params) {      \
    FAKE_ENTER(indata, outdata, params);                             \
    return fake::Call(#name, params);                                \
  }

extern "C" {
// The calls so far, one line each; copies at most size - 1 characters and a
// zero, and returns the length of the whole log.
BENCHDESK_EXPORT int fakeLog(char* out, int size);
BENCHDESK_EXPORT void fakeClear();
// The next call of the export fails with `code`.
BENCHDESK_EXPORT void fakeFailNext(const char* exportName, int code);
// Counts up a global of this library: 1 at the first call.
BENCHDESK_EXPORT int fakeBump();
}
