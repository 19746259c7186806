// What the model classes share for talking to their instrument inside one
// operation: commands and queries with the operation's bus, conversion and
// "*OPC?" messages, a failure thrown as its (already reported) code, and the
// guard that turns it back into the operation's result. Also the caches of
// the settings a model tracks, keyed by name.
#pragma once

#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base_tester.h"

namespace cellprobe3 {

// Runs body; a code thrown by a step (reported where it arose) is the result.
template <class Body>
int Guarded(Body&& body) {
  try {
    return body();
  } catch (int code) {
    return code;
  }
}

class COperation {
 public:
  static constexpr size_t kCommandRoom = 255;

  COperation(CBase3gppMobileTester& tester, const char* method) : tester_(tester), method_(method) {}
  const char* Method() const { return method_; }

  // Reports and throws.
  [[noreturn]] void Fail(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The command text, or the conversion message (3) when it does not fit.
  std::string Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Sends a formatted command; a bus failure gives the bus message (5).
  void Send(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SendText(const std::string& command);
  // The answer of a query of at most `room` bytes (the text up to the first
  // NUL); a bus failure gives the bus message (5).
  std::string Ask(const std::string& command, int room = 100);
  // "*OPC?" must answer "1" and a line feed.
  void Opc(int room = 100);
  // A value read with "%lf" from the start of text.
  static bool Real(std::string_view text, double* value);
  static bool Integer(std::string_view text, int* value);
  // The comma-separated fields of text.
  static std::vector<std::string> Fields(std::string_view text);

 private:
  CBase3gppMobileTester& tester_;
  const char* method_;
};

// Settings last sent, by name; a missing name is an unknown setting.
class CSettingCache {
 public:
  void Clear() {
    numbers_.clear();
    texts_.clear();
  }
  bool Get(const std::string& key, double* value) const {
    auto found = numbers_.find(key);
    if (found == numbers_.end()) return false;
    *value = found->second;
    return true;
  }
  bool Known(const std::string& key) const { return numbers_.count(key) != 0; }
  double Value(const std::string& key, double unknown = -DBL_MAX) const {
    double v = unknown;
    Get(key, &v);
    return v;
  }
  // The value is held within the tolerance.
  bool Holds(const std::string& key, double value, double tolerance = 0.00001) const {
    double v = 0;
    return Get(key, &v) && std::fabs(v - value) <= tolerance;
  }
  void Set(const std::string& key, double value) { numbers_[key] = value; }
  void Forget(const std::string& key) { numbers_.erase(key); }
  bool HoldsText(const std::string& key, const std::string& text, bool noCase = false) const;
  void SetText(const std::string& key, const std::string& text) { texts_[key] = text; }
  std::string Text(const std::string& key) const {
    auto found = texts_.find(key);
    return found == texts_.end() ? std::string() : found->second;
  }

 private:
  std::map<std::string, double> numbers_;
  std::map<std::string, std::string> texts_;
};

}  // namespace cellprobe3
