// The simulated supply behind the real bus server (SimSupplyOnBus). It needs
// the bus server's device contract, so it is built into `simsupplybus`
// (drivers/supply/CMakeLists.txt), which links the bus fake; in benchtestkit,
// which does not see the bus server, this file compiles to nothing.
#if __has_include("busdevice.h")

#include "testkit/sim_supply.h"

#include <cstring>
#include <map>
#include <mutex>

#include "benchplat/registry.h"
#include "busdevice.h"
#include "testkit/fake_bus.h"

namespace testkit {
namespace {

constexpr const char* kClassName = "CSimSupply";
constexpr const char* kBusDeviceName = "SimSupply";

std::mutex g_lock;
std::map<std::string, SimSupply*>& Served() {
  static std::map<std::string, SimSupply*> served;
  return served;
}
int g_adapters = 0;

SimSupply* FindServed(const char* id) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto found = Served().find(id ? id : "");
  return found == Served().end() ? nullptr : found->second;
}

// A GPIB-like device whose far end is a SimSupply. Reads end at the end of an
// answer, as a GPIB read ends at EOI; a read with nothing queued is a time-out
// at once (the simulated supply answers within its call or not at all).
class CSimSupplyDevice : public CBaseDevice {
 public:
  ~CSimSupplyDevice() override {
    if (supply_) supply_->SetServiceRequestHandler(nullptr);
  }

  int Init(const plat::RegKey&, const plat::RegKey&, const char* instrumentId, std::string& busType) override {
    busType = "GPIB";
    supply_ = FindServed(instrumentId);
    if (!supply_) return BUS_ERR_NO_LISTENERS;
    supply_->SetServiceRequestHandler([this](uint8_t) {
      // The controller's serial poll on the request.
      if (supply_) Notify(BUS_NOTIFY_SRQ, static_cast<int8_t>(supply_->SerialPoll()));
    });
    return BUS_OK;
  }

  int Setting(SETTING_ID_T id, int) override { return id <= SETTING_EOS_CHAR ? BUS_OK : BUS_ERR_INVALID_ARGUMENT; }

  int Send(const char* data, int length) override {
    if (!supply_) return BUS_ERR_NO_LISTENERS;
    supply_->Write(std::string_view(data, static_cast<size_t>(length)));
    return BUS_OK;
  }

  int Receive(char* buffer, int* length, bool) override {
    if (!supply_) {
      *length = 0;
      return BUS_ERR_NO_LISTENERS;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (pending_.empty()) pending_ = supply_->Read();
    if (pending_.empty()) {
      *length = 0;
      return BUS_ERR_TIMEOUT;
    }
    size_t n = pending_.size() < static_cast<size_t>(*length) ? pending_.size() : static_cast<size_t>(*length);
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    *length = static_cast<int>(n);
    return BUS_OK;
  }

  int SendReceive(const char* data, int length, char* answer, int* answerLength) override {
    return SendThenReceive(data, length, answer, answerLength);
  }

  int ReadStatusByte(int* status) override {
    if (!supply_) return BUS_ERR_NO_LISTENERS;
    *status = supply_->SerialPoll();
    return BUS_OK;
  }

  int DevClear() override {
    if (!supply_) return BUS_ERR_NO_LISTENERS;
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending_.clear();
    }
    supply_->DeviceClear();
    return BUS_OK;
  }

  int Trigger() override { return supply_ ? BUS_OK : BUS_ERR_NO_LISTENERS; }

  int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) override {
    StoreNotify(callback, userWord);
    return BUS_OK;
  }

 private:
  SimSupply* supply_ = nullptr;
  std::mutex lock_;
  std::string pending_;  // the rest of an answer that a short read left
};

CBaseDevice* CreateSimSupplyDevice() { return new CSimSupplyDevice; }

}  // namespace

SimSupplyOnBus::SimSupplyOnBus(FakeBus&, const std::string& instrumentId, SimSupply& supply) : id_(instrumentId) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_adapters++ == 0) RegisterBusDeviceClass(kClassName, &CreateSimSupplyDevice);
    Served()[id_] = &supply;
  }
  // The FakeBus has written its tree (the station root is its own): move the
  // instrument onto a bus device of our class and have the bus server read the
  // tree again.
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

SimSupplyOnBus::~SimSupplyOnBus() {
  std::lock_guard<std::mutex> guard(g_lock);
  Served().erase(id_);
  if (--g_adapters == 0) UnregisterBusDeviceClass(kClassName);
}

}  // namespace testkit

#endif  // __has_include("busdevice.h")
