// The Vanto adapter library stand-in (imVanto.h): adapters by instrument id,
// serial channels on ttys named under <station root>/vanto/<id>.
#include "imVanto.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "benchplat/paths.h"
#include "benchplat/serial.h"
#include "standin/tty_serving.h"

namespace {

struct Channel {
  plat::SerialPort port;
  plat::LineSettings line;
  plat::SerialTimeouts timeouts = standin::kDefaultTimeouts;
  int eosMode = 0;
  unsigned char eosChar = '\n';
};

struct Adapter {
  std::mutex mutex;  // serialises the calls on the adapter
  std::string id;
  std::map<int, std::unique_ptr<Channel>> channels;
};

struct Library {
  std::mutex mutex;
  std::map<VANTO_HANDLE, std::shared_ptr<Adapter>> adapters;
  VANTO_HANDLE next = 1;
  standin::CallLog calls;
};

Library& Lib() {
  static Library library;  // goes with the library, after its last handle
  return library;
}

std::shared_ptr<Adapter> Find(VANTO_HANDLE handle) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.mutex);
  auto found = lib.adapters.find(handle);
  return found == lib.adapters.end() ? nullptr : found->second;
}

// The adapter and its open channel, locked for the call.
class ChannelCall {
 public:
  ChannelCall(VANTO_HANDLE handle, int channel) : adapter_(Find(handle)) {
    if (!adapter_) {
      result_ = VANTO_ERR_INVALID_HANDLE;
      return;
    }
    lock_ = std::unique_lock<std::mutex>(adapter_->mutex);
    auto found = adapter_->channels.find(channel);
    if (found == adapter_->channels.end() || !found->second->port.IsOpen()) {
      result_ = VANTO_ERR_NOT_INITIALIZED;
      return;
    }
    channel_ = found->second.get();
  }
  int Result() const { return result_; }
  Channel& operator*() const { return *channel_; }
  Channel* operator->() const { return channel_; }

 private:
  std::shared_ptr<Adapter> adapter_;
  std::unique_lock<std::mutex> lock_;
  Channel* channel_ = nullptr;
  int result_ = VANTO_OK;
};

int Applied(const plat::SerialStatus& status) {
  if (status.ok()) return VANTO_OK;
  if (status.code == EINVAL || status.code == ENOTSUP) return VANTO_ERR_INVALID_ARGUMENT;
  return VANTO_ERR_IO;
}

int ReadSome(Channel& channel, char* into, size_t room, size_t& got) {
  got = 0;
  return Applied(channel.port.Read(into, room, got));
}

}  // namespace

extern "C" {

int Vanto_Initialize(VANTO_HANDLE* handle, const char* instrumentId, int reserved1, int reserved2) {
  Lib().calls.Add("Initialize %s %d %d", instrumentId ? instrumentId : "(null)", reserved1, reserved2);
  if (!handle) return VANTO_ERR_INVALID_ARGUMENT;
  *handle = 0;
  if (!instrumentId || !plat::IsPlainFileName(instrumentId)) return VANTO_ERR_INVALID_ARGUMENT;
  auto adapter = std::make_shared<Adapter>();
  adapter->id = instrumentId;
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.mutex);
  *handle = lib.next++;
  lib.adapters.emplace(*handle, std::move(adapter));
  return VANTO_OK;
}

int Vanto_Destructor(VANTO_HANDLE handle) {
  Lib().calls.Add("Destructor");
  std::shared_ptr<Adapter> adapter;
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    auto found = lib.adapters.find(handle);
    if (found == lib.adapters.end()) return VANTO_ERR_INVALID_HANDLE;
    adapter = std::move(found->second);
    lib.adapters.erase(found);
  }
  std::lock_guard<std::mutex> guard(adapter->mutex);
  adapter->channels.clear();
  return VANTO_OK;
}

int Vanto_SerialInitialize(VANTO_HANDLE handle, int channel, int baudRate, int dataBits, int parity, int stopBits) {
  Lib().calls.Add("SerialInitialize %d %d %d %d %d", channel, baudRate, dataBits, parity, stopBits);
  std::shared_ptr<Adapter> adapter = Find(handle);
  if (!adapter) return VANTO_ERR_INVALID_HANDLE;
  if (channel < 0 || baudRate <= 0 || dataBits < 5 || dataBits > 8 || parity < 0 || parity > 4 || stopBits < 0 ||
      stopBits > 2)
    return VANTO_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> guard(adapter->mutex);
  std::unique_ptr<Channel>& slot = adapter->channels[channel];
  if (!slot) slot = std::make_unique<Channel>();
  Channel& ch = *slot;
  ch.line.baudRate = static_cast<uint32_t>(baudRate);
  ch.line.byteSize = static_cast<uint8_t>(dataBits);
  ch.line.parity = static_cast<plat::Parity>(parity);
  ch.line.stopBits = static_cast<plat::StopBits>(stopBits);
  if (!ch.port.IsOpen()) {
    const std::filesystem::path device =
        plat::StationRoot() / "vanto" / adapter->id / ("channel" + std::to_string(channel));
    if (!ch.port.Open(device).ok()) {
      adapter->channels.erase(channel);
      return VANTO_ERR_NO_CHANNEL;
    }
  }
  int result = Applied(ch.port.SetLine(ch.line));
  if (result == VANTO_OK) result = Applied(ch.port.SetTimeouts(ch.timeouts));
  return result;
}

int Vanto_SerialSetting(VANTO_HANDLE handle, int channel, int settingId, int value) {
  Lib().calls.Add("SerialSetting %d %d %d", channel, settingId, value);
  ChannelCall ch(handle, channel);
  if (ch.Result() != VANTO_OK) return ch.Result();
  const uint32_t ms = static_cast<uint32_t>(value);
  auto timeouts = [&](uint32_t plat::SerialTimeouts::*field) {
    ch->timeouts.*field = ms;
    return Applied(ch->port.SetTimeouts(ch->timeouts));
  };
  auto line = [&](auto change) {
    plat::LineSettings next = ch->line;
    change(next);
    int result = Applied(ch->port.SetLine(next));
    if (result == VANTO_OK) ch->line = next;
    return result;
  };
  switch (settingId) {
    case 0:
      ch->timeouts.readTotalConstant = ms;
      ch->timeouts.writeTotalConstant = ms;
      return Applied(ch->port.SetTimeouts(ch->timeouts));
    case 2:
      if (value < 0 || value > 2) return VANTO_ERR_INVALID_ARGUMENT;
      ch->eosMode = value;
      return VANTO_OK;
    case 3:
      ch->eosChar = static_cast<unsigned char>(value & 0xFF);
      return VANTO_OK;
    case 4:
      if (value <= 0) return VANTO_ERR_INVALID_ARGUMENT;
      return line([&](plat::LineSettings& l) { l.baudRate = ms; });
    case 5:
      if (value < 0 || value > 4) return VANTO_ERR_INVALID_ARGUMENT;
      return line([&](plat::LineSettings& l) { l.parity = static_cast<plat::Parity>(value); });
    case 6:
      if (value < 5 || value > 8) return VANTO_ERR_INVALID_ARGUMENT;
      return line([&](plat::LineSettings& l) { l.byteSize = static_cast<uint8_t>(value); });
    case 7:
      if (value < 0 || value > 2) return VANTO_ERR_INVALID_ARGUMENT;
      return line([&](plat::LineSettings& l) { l.stopBits = static_cast<plat::StopBits>(value); });
    case 8:
      return line([&](plat::LineSettings& l) { l.outX = l.inX = value != 0; });
    case 9:
      return line([&](plat::LineSettings& l) { l.rtsControl = static_cast<plat::RtsControl>(value & 3); });
    case 10: {
      if (value < 3 || value > 6) return VANTO_ERR_INVALID_ARGUMENT;
      plat::SerialStatus status = ch->port.Escape(static_cast<plat::EscapeFunction>(value));
      return status.code == ENOTTY ? VANTO_OK : Applied(status);  // ENOTTY: no modem lines (a pty)
    }
    case 11:
    case 12:
      return VANTO_OK;  // output flow by CTS or DSR: the channels carry no such lines
    case 13: return timeouts(&plat::SerialTimeouts::readInterval);
    case 14: return timeouts(&plat::SerialTimeouts::readTotalMultiplier);
    case 15: return timeouts(&plat::SerialTimeouts::readTotalConstant);
    case 16: return timeouts(&plat::SerialTimeouts::writeTotalMultiplier);
    case 17: return timeouts(&plat::SerialTimeouts::writeTotalConstant);
    default:
      return VANTO_ERR_INVALID_ARGUMENT;
  }
}

int Vanto_SerialSend(VANTO_HANDLE handle, int channel, const char* data, int length, int flags) {
  Lib().calls.Add("SerialSend %d %d", channel, length);
  ChannelCall ch(handle, channel);
  if (ch.Result() != VANTO_OK) return ch.Result();
  if (!data || length < 0) return VANTO_ERR_INVALID_ARGUMENT;
  const size_t count = length == 0 ? std::strlen(data) : static_cast<size_t>(length);
  size_t done = 0;
  int result = Applied(ch->port.Write(data, count, done));
  if (result == VANTO_OK && done != count) result = VANTO_ERR_IO;
  return result;
}

int Vanto_SerialReceive(VANTO_HANDLE handle, int channel, char* buffer, int* length, int flags) {
  const int room = length ? *length : -1;
  ChannelCall ch(handle, channel);
  int result = ch.Result();
  if (result == VANTO_OK && (!buffer || !length || *length < 1)) result = VANTO_ERR_INVALID_ARGUMENT;
  if (result != VANTO_OK) {
    Lib().calls.Add("SerialReceive %d %d -> error %d", channel, room, result);
    return result;
  }
  result = standin::ReceiveByEos(buffer, length, ch->eosMode, ch->eosChar, VANTO_OK,
                                 [&](char* into, size_t room, size_t& got) { return ReadSome(*ch, into, room, got); });
  Lib().calls.Add("SerialReceive %d %d -> %d", channel, room, result == VANTO_OK ? *length : -result);
  return result;
}

int Vanto_SerialClearBuffers(VANTO_HANDLE handle, int channel) {
  Lib().calls.Add("SerialClearBuffers %d", channel);
  ChannelCall ch(handle, channel);
  if (ch.Result() != VANTO_OK) return ch.Result();
  return Applied(
      ch->port.Purge(plat::kPurgeTxAbort | plat::kPurgeRxAbort | plat::kPurgeTxClear | plat::kPurgeRxClear));
}

int Vanto_SerialModemStatus(VANTO_HANDLE handle, int channel, int* status) {
  Lib().calls.Add("SerialModemStatus %d", channel);
  ChannelCall ch(handle, channel);
  if (ch.Result() != VANTO_OK) return ch.Result();
  if (!status) return VANTO_ERR_INVALID_ARGUMENT;
  *status = 0;
  uint32_t bits = 0;
  plat::SerialStatus result = ch->port.GetModemStatus(bits);
  if (result.code == ENOTTY) return VANTO_OK;  // no modem lines (a pty)
  if (result.ok()) *status = static_cast<int>(bits);
  return Applied(result);
}

#define VANTO_DEFINE_NOT_OFFERED(name)                                        \
  int name(VANTO_HANDLE handle) {                                             \
    Lib().calls.Add("%s", #name + 6);                                                 \
    return Find(handle) ? VANTO_ERR_NOT_SUPPORTED : VANTO_ERR_INVALID_HANDLE; \
  }
VANTO_NOT_OFFERED_FUNCTIONS(VANTO_DEFINE_NOT_OFFERED)
#undef VANTO_DEFINE_NOT_OFFERED

int VantoStandin_Calls(char* buffer, int size) { return Lib().calls.Copy(buffer, size); }

void VantoStandin_ClearCalls() { Lib().calls.Clear(); }

}  // extern "C"
