// What the telephone server's tests share: report capture and a look at the
// settings the scripted bus received.
#pragma once

#include <utility>
#include <vector>

#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"

namespace linktest {

using testkit::Report;
using testkit::Reports;

using Setting = std::pair<int, int>;

// The Setting calls (id, value) the instrument received, in order.
inline std::vector<Setting> SettingsOf(const testkit::FakeInstrument& instrument) {
  std::vector<Setting> settings;
  for (const testkit::FakeCall& call : instrument.Calls())
    if (call.op == testkit::FakeOp::Setting) settings.emplace_back(call.settingId, call.value);
  return settings;
}

inline int CountOf(const testkit::FakeInstrument& instrument, testkit::FakeOp op) {
  int count = 0;
  for (const testkit::FakeCall& call : instrument.Calls())
    if (call.op == op) ++count;
  return count;
}

using testkit::MessageBoxMode;

}  // namespace linktest
