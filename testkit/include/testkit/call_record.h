// One text per call, for recording models in driver tests:
// testkit::CallText("SetChannel", 12, 0.5) is "SetChannel(12,0.5)". Numbers
// are written in full (%.17g), texts as they are, other pointers as addresses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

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

// A distinct value for argument k of each type, for calling an export with
// arguments it must pass on unchanged. Pointers point into scratch memory that
// CanonicalCall zeroes first, so an operation may still use them as buffers.
inline unsigned char (&CanonicalScratch())[8][512] {
  alignas(16) static unsigned char scratch[8][512];
  return scratch;
}

template <class T>
T CanonicalArg(size_t k) {
  if constexpr (std::is_same_v<T, int>)
    return static_cast<int>(100 + k);
  else if constexpr (std::is_same_v<T, intptr_t>)
    return static_cast<intptr_t>(1000 + k);
  else if constexpr (std::is_same_v<T, double>)
    return 0.25 + static_cast<double>(k);
  else
    return reinterpret_cast<T>(&CanonicalScratch()[k][0]);
}

// What the call gave, and what expect made of the same arguments.
struct CanonicalOutcome {
  int result;
  std::string expected;
};

template <class Handle, class... Args, class Expect, size_t... I>
CanonicalOutcome CanonicalCallAt(int (*exported)(Handle*, Args...), Handle* handle, Expect&& expect,
                                 std::index_sequence<I...>) {
  std::memset(CanonicalScratch(), 0, sizeof CanonicalScratch());
  std::string expected = expect(CanonicalArg<Args>(I)...);
  return {exported(handle, CanonicalArg<Args>(I)...), expected};
}

// Calls exported(handle, canonical arguments...) and expect(the same ones).
template <class Handle, class... Args, class Expect>
CanonicalOutcome CanonicalCall(int (*exported)(Handle*, Args...), Handle* handle, Expect&& expect) {
  return CanonicalCallAt(exported, handle, std::forward<Expect>(expect), std::index_sequence_for<Args...>{});
}

}  // namespace testkit
