// The simulated 2G tester behind the real bus server (SimTester2gOnBus). It
// needs the bus server's device contract, so it is built into
// `simtester2gbus` (drivers/twog/CMakeLists.txt), which links the bus fake;
// in benchtestkit, which does not see the bus server, it compiles to nothing.
#if __has_include("busdevice.h")

#include <cstring>
#include <map>
#include <mutex>

#include "benchplat/registry.h"
#include "busdevice.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_tester2g.h"

namespace testkit {
namespace {

constexpr const char* kClassName = "CSimTester2g";
constexpr const char* kBusDeviceName = "SimTester2g";

std::mutex g_lock;
std::map<std::string, SimTester2g*>& Served() {
  static std::map<std::string, SimTester2g*> served;
  return served;
}
int g_adapters = 0;

SimTester2g* FindServed(const char* id) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto found = Served().find(id ? id : "");
  return found == Served().end() ? nullptr : found->second;
}

// A GPIB-like device whose far end is a SimTester2g. A read ends at the end
// of an answer, as a GPIB read ends at EOI; a read with nothing queued is a
// time-out at once (the simulated tester answers within its call).
class CSimTester2gDevice : public CBaseDevice {
 public:
  int Init(const plat::RegKey&, const plat::RegKey&, const char* instrumentId, std::string& busType) override {
    busType = "GPIB";
    tester_ = FindServed(instrumentId);
    return tester_ ? BUS_OK : BUS_ERR_NO_LISTENERS;
  }
  int Setting(SETTING_ID_T id, int) override { return id <= SETTING_EOS_CHAR ? BUS_OK : BUS_ERR_INVALID_ARGUMENT; }
  int Send(const char* data, int length) override {
    if (!tester_) return BUS_ERR_NO_LISTENERS;
    tester_->Write(std::string_view(data, static_cast<size_t>(length)));
    return BUS_OK;
  }
  int Receive(char* buffer, int* length, bool) override {
    if (!tester_) {
      *length = 0;
      return BUS_ERR_NO_LISTENERS;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (pending_.empty()) pending_ = tester_->Read();
    if (pending_.empty()) {
      *length = 0;
      return BUS_ERR_TIMEOUT;
    }
    const size_t n = std::min(pending_.size(), static_cast<size_t>(std::max(*length, 0)));
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    *length = static_cast<int>(n);
    return BUS_OK;
  }
  int SendReceive(const char* data, int length, char* answer, int* answerLength) override {
    return SendThenReceive(data, length, answer, answerLength);
  }
  int ReadStatusByte(int* status) override {
    if (!tester_) return BUS_ERR_NO_LISTENERS;
    *status = tester_->SerialPoll();
    return BUS_OK;
  }
  int DevClear() override {
    if (!tester_) return BUS_ERR_NO_LISTENERS;
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending_.clear();
    }
    tester_->DeviceClear();
    return BUS_OK;
  }
  int Trigger() override { return tester_ ? BUS_OK : BUS_ERR_NO_LISTENERS; }
  int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) override {
    StoreNotify(callback, userWord);
    return BUS_OK;
  }

 private:
  SimTester2g* tester_ = nullptr;
  std::mutex lock_;
  std::string pending_;  // the rest of an answer that a short read left
};

CBaseDevice* CreateSimTester2gDevice() { return new CSimTester2gDevice; }

}  // namespace

SimTester2gOnBus::SimTester2gOnBus(FakeBus&, const std::string& instrumentId, SimTester2g& tester)
    : id_(instrumentId) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_adapters++ == 0) RegisterBusDeviceClass(kClassName, &CreateSimTester2gDevice);
    Served()[id_] = &tester;
  }
  // Move the instrument onto a bus device of our class and have the bus
  // server read its tree again.
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  plat::RegStatus status = hklm.Edit([&](plat::RegKey& hive) {
    plat::RegKey* root = hive.Find("SOFTWARE\\Valmorin\\busbroker");
    if (!root) return false;
    plat::RegKey* instrument = root->Find("Instrument\\" + id_);
    if (!instrument) return false;
    root->Create("BusDevice").Create(kBusDeviceName).SetValue(plat::RegValue::String("Type", kClassName));
    instrument->SetValue(plat::RegValue::String("BusDevice", kBusDeviceName));
    return true;
  });
  ok_ = status == plat::RegStatus::Ok && BusReattachForTests();
}

SimTester2gOnBus::~SimTester2gOnBus() {
  std::lock_guard<std::mutex> guard(g_lock);
  Served().erase(id_);
  if (--g_adapters == 0) UnregisterBusDeviceClass(kClassName);
}

}  // namespace testkit

#endif  // __has_include("busdevice.h")
