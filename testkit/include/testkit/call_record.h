// One text per call, for recording models in driver tests:
// testkit::CallText("SetChannel", 12, 0.5) is "SetChannel(12,0.5)". Numbers
// are written in full (%.17g), texts as they are, other pointers as addresses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace testkit {

inline std::string CallArg(int v) { return std::to_string(v); }
inline std::string CallArg(bool v) { return v ? "true" : "false"; }
inline std::string CallArg(intptr_t v) { return "w" + std::to_string(static_cast<long long>(v)); }
inline std::string CallArg(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}
inline std::string CallArg(const void* p) {
  char text[40];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}
inline std::string CallArg(const char* text) { return text ? text : "(null)"; }
inline std::string CallArg(char* p) { return CallArg(static_cast<const void*>(p)); }
inline std::string CallArg(std::nullptr_t) { return CallArg(static_cast<const void*>(nullptr)); }
template <class R, class... A>
std::string CallArg(R (*f)(A...)) {
  return CallArg(reinterpret_cast<const void*>(f));
}

template <class... A>
std::string CallText(const char* name, A... args) {
  std::string text = std::string(name) + "(";
  bool first = true;
  ((text += (first ? "" : ","), text += CallArg(args), first = false), ...);
  return text + ")";
}

}  // namespace testkit
