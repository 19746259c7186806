// What the tests of the two serial classes (CSerial, CPnpSerial) share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "busdevice.h"
#include "bus_tree.h"
#include "busbroker.h"
#include "testkit/capture.h"

namespace bustest {

// Waits in real time until `done` holds (bounded).
inline bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The bus device key `name` of a serial port on COM `com`.
inline plat::RegKey SerialDeviceKey(const std::string& name, int com) {
  plat::RegKey key(name);
  Dword(key, "BoardId", static_cast<uint32_t>(com));
  return key;
}

// What one Receive gives, or "<failed>".
inline std::string ReceiveText(CBaseDevice& device, int room = 64, bool raw = false) {
  std::string buffer(static_cast<size_t>(room), '\0');
  int length = room;
  if (device.Receive(buffer.data(), &length, raw) != BUS_OK) return "<failed>";
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

// The bus server's warnings (those that hold `part`).
inline size_t Warnings(const testkit::EventCapture& events, const std::string& part = {}) {
  return events.FindAll({.source = "busbroker", .type = plat::EventType::Warning, .text = part}).size();
}

}  // namespace bustest
