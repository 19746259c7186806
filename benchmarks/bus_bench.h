// What the benchmarks of the bus server's own layers share: an echo bus
// device, and a temporary station root with the bus server's tree in it.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busdevice.h"
#include "pty_exchange.h"

// Each Send makes the fixed 20-byte answer of pty_exchange.h ready for the
// next Receive, which hands it out at once (nothing else is there to wait for).
class EchoDevice : public CBaseDevice {
 public:
  static constexpr const char* kClass = "CBenchEcho";
  static CBaseDevice* Create() { return new EchoDevice; }

  int Init(const plat::RegKey&, const plat::RegKey&, const char*, std::string& busType) override {
    busType = "GPIB";
    return BUS_OK;
  }
  int Setting(SETTING_ID_T, int) override { return BUS_OK; }
  int Send(const char*, int) override {
    ready_ = true;
    return BUS_OK;
  }
  int Receive(char* buffer, int* length, bool) override {
    const int count = ready_ ? std::min<int>(*length, static_cast<int>(kLength)) : 0;
    std::memcpy(buffer, kAnswer, static_cast<size_t>(count));
    *length = count;
    ready_ = false;
    return BUS_OK;
  }
  int SendReceive(const char* data, int length, char* answer, int* answerLength) override {
    Send(data, length);
    return Receive(answer, answerLength, false);
  }
  int ReadStatusByte(int* status) override {
    *status = 0;
    return BUS_OK;
  }
  int DevClear() override { return BUS_OK; }
  int Trigger() override { return BUS_OK; }
  int SetNotifyCallback(BusNotifyCallback, uintptr_t) override { return BUS_ERR_NOT_SUPPORTED; }

 private:
  bool ready_ = false;
};

// A temporary station root for the run, the echo device's class registered,
// and the tree below SOFTWARE\Valmorin\busbroker that `fill` writes, read
// by the bus server.
class BenchTree {
 public:
  // The root, first.
  bool MakeRoot(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return Fail("no temporary folder");
    root_ = pattern;
    plat::SetStationRoot(root_);
    RegisterBusDeviceClass(EchoDevice::kClass, &EchoDevice::Create);
    return true;
  }
  // Then the tree, before the first CBusBroker.
  bool Install(const std::function<void(plat::RegKey& tree)>& fill) {
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    const plat::RegStatus written = hklm.Edit([&](plat::RegKey& hive) {
      fill(hive.Create("SOFTWARE\\Valmorin\\busbroker"));
      return true;
    });
    if (written != plat::RegStatus::Ok) return Fail("cannot write the registry tree");
    if (!BusReattachForTests()) return Fail("the bus server did not read the tree again");
    return true;
  }
  ~BenchTree() {
    UnregisterBusDeviceClass(EchoDevice::kClass);
    if (!root_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(root_, ignored);
    }
  }
  const std::string& Failure() const { return failure_; }
  bool Fail(std::string what) {
    failure_ = std::move(what);
    return false;
  }

 private:
  std::filesystem::path root_;
  std::string failure_;
};
