// What the instrument-driver tests share on top of testkit/fake_bus.h.
#pragma once

#include <gtest/gtest.h>

#include "busbroker.h"

namespace testkit {

// The instrument can be opened afresh: nothing in the process holds it.
inline ::testing::AssertionResult InstrumentFree(const char* id) {
  CBusBroker probe(nullptr);
  int result = probe.Initialize(id, nullptr, 0);
  if (result != 0) return ::testing::AssertionFailure() << id << " is held (" << result << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace testkit
