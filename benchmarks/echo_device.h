// A bus device for the benchmarks of the bus server's own layers: each Send
// makes the fixed 20-byte answer of pty_exchange.h ready for the next
// Receive, which hands it out at once (nothing else is there to wait for).
#pragma once

#include <cstring>
#include <string>

#include "busdevice.h"
#include "pty_exchange.h"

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
