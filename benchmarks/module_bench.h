// What the module benchmarks on the simulated bench share: the calling
// thread's CPU clock, the verdict against a limit, and a callback that drops
// the driver's and the phone library's messages.
#pragma once

#include <time.h>

namespace modulebench {

// The CPU time the calling thread has used, in seconds.
inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

inline const char* Verdict(bool within) { return within ? "within the limit" : "OVER THE LIMIT"; }

inline void Quiet(const char*, const char*) {}

}  // namespace modulebench
