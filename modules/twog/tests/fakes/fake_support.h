// What the test-tree libraries of the GSM/EDGE clients share: a call log
// read through <Prefix>Standin_Calls (testkit::StandinLog), results scripted
// per entry point through <Prefix>Standin_SetResult, and entry points made
// to throw through <Prefix>Standin_SetThrow; out-values queued per name
// through <Prefix>Standin_Queue. Each library built from these
// sources has its own log and script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "benchplat/api.h"
#include "busbroker.h"

#define FAKE_EXPORT extern "C" BENCHDESK_EXPORT

namespace fake {

struct State {
  std::mutex mutex;
  std::string calls;
  std::map<std::string, int> results;
  std::set<std::string> throwing;
  std::map<std::string, std::deque<double>> values;  // out-values, taken in order
};
inline State& Shared() {
  static State state;
  return state;
}

inline std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace fake

inline std::string FakeArg(int value) { return std::to_string(value); }
inline std::string FakeArg(double value) { return fake::Number(value); }
inline std::string FakeArg(intptr_t value) { return std::to_string(value); }
inline std::string FakeArg(const char* text) { return text ? std::string("\"") + text + "\"" : "null"; }
inline std::string FakeArg(char* text) { return text ? "buffer" : "null"; }
inline std::string FakeArg(ErrorMessageCallback callback) {
  if (callback == nullptr) return "null";
  return reinterpret_cast<intptr_t>(callback) == -1 ? "-1" : "callback";
}
// In-arrays show their first value; out-pointers show whether one was given.
inline std::string FakeArg(const int* values) { return values ? "[" + std::to_string(*values) + "..]" : "null"; }
inline std::string FakeArg(const double* values) { return values ? "[" + fake::Number(*values) + "..]" : "null"; }
template <typename T>
std::string FakeArg(T* pointer) {
  return pointer ? "out" : "null";
}
template <typename T>
std::string FakeHandle(T* handle) {
  return handle ? "h" : "nohandle";
}

inline void FakeCall(const char* name, const std::string& arguments) {
  bool raise;
  {
    fake::State& state = fake::Shared();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.calls += name;
    if (!arguments.empty()) state.calls += " " + arguments;
    state.calls += "\n";
    raise = state.throwing.count(name) != 0;
  }
  if (raise) throw std::runtime_error(std::string(name) + " raised");
}

inline int FakeResult(const char* name) {
  fake::State& state = fake::Shared();
  std::lock_guard<std::mutex> guard(state.mutex);
  auto found = state.results.find(name);
  return found == state.results.end() ? 0 : found->second;
}

// The next scripted out-value of `name`; `otherwise` once none is left.
inline double FakeNext(const char* name, double otherwise) {
  fake::State& state = fake::Shared();
  std::lock_guard<std::mutex> guard(state.mutex);
  std::deque<double>& queue = state.values[name];
  if (queue.empty()) return otherwise;
  const double value = queue.front();
  queue.pop_front();
  return value;
}

// Writes the next scripted out-value of `name` into `*out` when one is
// queued and `out` is given; otherwise leaves `*out` as it is.
template <typename T>
void FakeOut(const char* name, T* out) {
  fake::State& state = fake::Shared();
  std::lock_guard<std::mutex> guard(state.mutex);
  auto found = state.values.find(name);
  if (out == nullptr || found == state.values.end() || found->second.empty()) return;
  *out = static_cast<T>(found->second.front());
  found->second.pop_front();
}

// The control exports of one library, named <prefix>Standin_....
#define FAKE_CONTROL_EXPORTS(prefix)                                                          \
  FAKE_EXPORT int prefix##Standin_Calls(char* text, int size) {                               \
    fake::State& state = fake::Shared();                                                      \
    std::lock_guard<std::mutex> guard(state.mutex);                                           \
    if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", state.calls.c_str()); \
    return static_cast<int>(state.calls.size());                                              \
  }                                                                                           \
  FAKE_EXPORT void prefix##Standin_ClearCalls() {                                             \
    fake::State& state = fake::Shared();                                                      \
    std::lock_guard<std::mutex> guard(state.mutex);                                           \
    state.calls.clear();                                                                      \
  }                                                                                           \
  FAKE_EXPORT void prefix##Standin_SetResult(const char* name, int result) {                  \
    fake::State& state = fake::Shared();                                                      \
    std::lock_guard<std::mutex> guard(state.mutex);                                           \
    state.results[name] = result;                                                             \
  }                                                                                           \
  FAKE_EXPORT void prefix##Standin_SetThrow(const char* name, int on) {                       \
    fake::State& state = fake::Shared();                                                      \
    std::lock_guard<std::mutex> guard(state.mutex);                                           \
    if (on) state.throwing.insert(name); else state.throwing.erase(name);                     \
  }                                                                                           \
  FAKE_EXPORT void prefix##Standin_Queue(const char* name, double value) {                   \
    fake::State& state = fake::Shared();                                                      \
    std::lock_guard<std::mutex> guard(state.mutex);                                           \
    state.values[name].push_back(value);                                                      \
  }                                                                                           \
  FAKE_EXPORT void prefix##Standin_Reset() {                                                  \
    fake::State& state = fake::Shared();                                                      \
    std::lock_guard<std::mutex> guard(state.mutex);                                           \
    state.calls.clear();                                                                      \
    state.results.clear();                                                                    \
    state.throwing.clear();                                                                   \
    state.values.clear();                                                                     \
  }
