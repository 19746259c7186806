// A simulated GPIB instrument behind the real bus server: a bus device class
// whose far end is a simulator (Write, Read, SerialPoll, DeviceClear; a
// supply's service requests as SRQ notifications), and the tree edit that
// moves an instrument onto it. Used by the sources of SimSupplyOnBus and
// SimTester2gOnBus, which need the bus server's device contract.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "benchplat/registry.h"
#include "busdevice.h"
#include "testkit/fake_bus.h"

namespace testkit::onbus {

// The simulators served under one device class, by instrument id.
template <class Sim>
struct Served {
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::map<std::string, Sim*>& Map() {
    static std::map<std::string, Sim*> served;
    return served;
  }
  static inline int adapters = 0;
  static Sim* Find(const char* id) {
    std::lock_guard<std::mutex> guard(Lock());
    auto found = Map().find(id ? id : "");
    return found == Map().end() ? nullptr : found->second;
  }
};

// A GPIB-like device whose far end is a Sim. A read ends at the end of an
// answer, as a GPIB read ends at EOI; a read with nothing queued is a time-out
// at once (the simulator answers within its call or not at all).
template <class Sim>
class SimDevice : public CBaseDevice {
 public:
  ~SimDevice() override {
    if constexpr (kRequests) {
      if (sim_) sim_->SetServiceRequestHandler(nullptr);
    }
  }
  int Init(const plat::RegKey&, const plat::RegKey&, const char* instrumentId, std::string& busType) override {
    busType = "GPIB";
    sim_ = Served<Sim>::Find(instrumentId);
    if (!sim_) return BUS_ERR_NO_LISTENERS;
    if constexpr (kRequests) {
      sim_->SetServiceRequestHandler([this](uint8_t) {
        // The controller's serial poll on the request.
        if (sim_) Notify(BUS_NOTIFY_SRQ, static_cast<int8_t>(sim_->SerialPoll()));
      });
    }
    return BUS_OK;
  }
  int Setting(SETTING_ID_T id, int) override { return id <= SETTING_EOS_CHAR ? BUS_OK : BUS_ERR_INVALID_ARGUMENT; }
  int Send(const char* data, int length) override {
    if (!sim_) return BUS_ERR_NO_LISTENERS;
    sim_->Write(std::string_view(data, static_cast<size_t>(length)));
    return BUS_OK;
  }
  int Receive(char* buffer, int* length, bool) override {
    if (!sim_) {
      *length = 0;
      return BUS_ERR_NO_LISTENERS;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (pending_.empty()) pending_ = sim_->Read();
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
    if (!sim_) return BUS_ERR_NO_LISTENERS;
    *status = sim_->SerialPoll();
    return BUS_OK;
  }
  int DevClear() override {
    if (!sim_) return BUS_ERR_NO_LISTENERS;
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending_.clear();
    }
    sim_->DeviceClear();
    return BUS_OK;
  }
  int Trigger() override { return sim_ ? BUS_OK : BUS_ERR_NO_LISTENERS; }
  int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) override {
    StoreNotify(callback, userWord);
    return BUS_OK;
  }

 private:
  static constexpr bool kRequests = requires(Sim& s) { s.SetServiceRequestHandler(nullptr); };
  Sim* sim_ = nullptr;
  std::mutex lock_;
  std::string pending_;  // the rest of an answer that a short read left
};

// Serves `sim` as `instrumentId` under the device class `className` (registered
// while any instrument is served): moves the instrument of the FakeBus's tree
// onto a bus device `deviceName` of that class and has the bus server read
// the tree again. False when the tree has no such instrument.
template <class Sim>
bool Attach(const std::string& instrumentId, Sim& sim, const char* className, const char* deviceName) {
  {
    std::lock_guard<std::mutex> guard(Served<Sim>::Lock());
    if (Served<Sim>::adapters++ == 0)
      RegisterBusDeviceClass(className, [] { return static_cast<CBaseDevice*>(new SimDevice<Sim>); });
    Served<Sim>::Map()[instrumentId] = &sim;
  }
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  plat::RegStatus status = hklm.Edit([&](plat::RegKey& hive) {
    plat::RegKey* root = hive.Find("SOFTWARE\\Valmorin\\busbroker");
    if (!root) return false;
    plat::RegKey* instrument = root->Find("Instrument\\" + instrumentId);
    if (!instrument) return false;
    root->Create("BusDevice").Create(deviceName).SetValue(plat::RegValue::String("Type", className));
    instrument->SetValue(plat::RegValue::String("BusDevice", deviceName));
    return true;
  });
  return status == plat::RegStatus::Ok && BusReattachForTests();
}

// Ends serving `instrumentId` (the class goes with the last one).
template <class Sim>
void Detach(const std::string& instrumentId, const char* className) {
  std::lock_guard<std::mutex> guard(Served<Sim>::Lock());
  Served<Sim>::Map().erase(instrumentId);
  if (--Served<Sim>::adapters == 0) UnregisterBusDeviceClass(className);
}

}  // namespace testkit::onbus
