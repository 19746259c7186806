// What the telephone server's tests share: report capture and a look at the
// settings the scripted bus received.
#pragma once

#include <utility>
#include <vector>

#include "benchplat/registry.h"
#include "busdevice.h"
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

// A serial bus device on COM `com` and the phone "SERPHONE" (logical id
// "PH_S") on it, added to the scripted bus's tree.
inline bool AddSerialPhone(int com) {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  plat::RegStatus status = hklm.Edit([com](plat::RegKey& hive) {
    plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
    plat::RegKey& device = root.Create("BusDevice").Create("PHONECOM");
    device.SetValue(plat::RegValue::String("Type", "CSerial"));
    device.SetValue(plat::RegValue::Dword("BoardId", com));
    plat::RegKey& phone = root.Create("Instrument").Create("SERPHONE");
    phone.SetValue(plat::RegValue::String("Type", "Phone"));
    phone.SetValue(plat::RegValue::String("BusDevice", "PHONECOM"));
    plat::RegKey& logical = root.Create("LogicalId").Create("PH_S");
    logical.SetValue(plat::RegValue::String("Instrument", "SERPHONE"));
    logical.SetValue(plat::RegValue::Dword("Slot", 1));
    return true;
  });
  return status == plat::RegStatus::Ok && BusReattachForTests();
}

inline bool BusHasSerialDevice() {
  CBusBroker probe(nullptr);
  return probe.Initialize("SERPHONE", static_cast<char*>(nullptr), 0) == BUS_OK;
}

}  // namespace linktest
