// The fake virtual COM port driver (testkit/fake_tapwire.h). It needs the bus
// server's driver contract, so it is built into bustestkit
// (bus/CMakeLists.txt); in benchtestkit, which does not see the bus server,
// this file compiles to nothing.
#if __has_include("busdevice.h")

#include "testkit/fake_tapwire.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "busdevice.h"

namespace testkit {

namespace {

// Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
std::string Le(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}
// Reverse of Le, as a signed number: FF FF FF FF gives -1. Fewer than 4 bytes give 0 and bytes
// after the fourth are ignored. Reading through unsigned char keeps a high byte from being
// sign-extended into the others.
int32_t FromLe(const std::string& in) {
  if (in.size() < 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(in.data());
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Number of request slots. KindOf returns 0 to 2, and the test methods cast Kind to the same
// index, so the enum's order has to agree with KindOf.
constexpr int kKinds = 3;

}  // namespace

// The driver that the server talks to. A write, read or setting request stays pending in its slot
// until the test completes it or CancelIo ends it; the condition variable tells waiting test calls
// about each change.
struct FakeTapwire::State : CTapwireDriver {
  // The out buffer and the done event belong to the requester and are only borrowed. They are
  // written or set under the mutex and only while the request is pending.
  struct Slot {
    bool pending = false;
    void* out = nullptr;
    uint32_t outSize = 0;
    plat::Event* done = nullptr;
    uint32_t count = 0;
    bool ok = false;
    int issued = 0;
    std::string lastInput;
  };

  mutable std::mutex mutex;
  std::condition_variable changed;
  CTapwireDriver* previous = nullptr;
  int inUse = 0;
  uint32_t openError = 0;
  bool failPort = false;
  bool refused[kKinds] = {};
  int opened = -1;
  std::vector<int> ports;
  Slot slots[kKinds];
  // A PORT request completes at once; its count is kept here.
  plat::Event* portDone = nullptr;
  uint32_t portCount = 0;

  static int KindOf(uint32_t code) {
    switch (code) {
      case IOCTL_TAPWIRE_WRITE: return 0;
      case IOCTL_TAPWIRE_READ: return 1;
      case IOCTL_TAPWIRE_SETTING: return 2;
      default: return -1;
    }
  }

  // Instances from 1 up to the InUse count are taken: after InUse(2), opening 1 or 2 is refused
  // and 3 works. Only one instance can be open at a time, until Close.
  uint32_t Open(int instance, Handle* handle, std::string* why) override {
    std::lock_guard<std::mutex> guard(mutex);
    if (openError != 0) {
      *why = "the fake driver is told to fail";
      return openError;
    }
    if (instance <= inUse || opened != -1) return TAPWIRE_ERROR_IN_USE;
    opened = instance;
    *handle = reinterpret_cast<Handle>(static_cast<intptr_t>(instance));
    return 0;
  }
  void Close(Handle) override {
    // Called before the lock is taken, because CancelIo locks the same non-recursive mutex. It
    // wakes requesters that still wait on their events.
    CancelIo(nullptr);
    std::lock_guard<std::mutex> guard(mutex);
    opened = -1;
    changed.notify_all();
  }
  bool Request(Handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
               plat::Event* done) override {
    std::unique_lock<std::mutex> lock(mutex);
    if (code == IOCTL_TAPWIRE_PORT) {
      // Keeps the first input byte as the port number, or -1 when the request had no input.
      ports.push_back(inSize >= 1 ? *static_cast<const uint8_t*>(in) : -1);
      portDone = done;
      portCount = failPort ? 0 : 1;
      // Set last, so a requester that wakes up finds the count and the event already stored for
      // Result.
      done->Set();
      return true;
    }
    const int kind = KindOf(code);
    // An unknown or refused request leaves its slot untouched, so Issued does not count it.
    if (kind < 0 || refused[kind]) return false;
    Slot& slot = slots[kind];
    slot.pending = true;
    slot.out = out;
    slot.outSize = outSize;
    slot.done = done;
    slot.count = 0;
    slot.ok = false;
    // Copied, so the test can read the input later without relying on the requester's buffer.
    slot.lastInput.assign(static_cast<const char*>(in), inSize);
    ++slot.issued;
    changed.notify_all();
    return true;
  }
  // Finds the request by its event. A request still pending, or an event that is not known, gives
  // false; so does a cancelled one, with a count of zero.
  bool Result(Handle, plat::Event* done, uint32_t* count) override {
    std::lock_guard<std::mutex> guard(mutex);
    if (done == portDone) {
      *count = portCount;
      return true;
    }
    for (Slot& slot : slots)
      if (slot.done == done && !slot.pending) {
        *count = slot.count;
        return slot.ok;
      }
    return false;
  }
  void CancelIo(Handle) override {
    // The events are set under the lock: once any CancelIo has returned, no
    // other one still reaches an event whose requester may now free it.
    std::lock_guard<std::mutex> guard(mutex);
    for (Slot& slot : slots)
      if (slot.pending) {
        slot.pending = false;
        slot.ok = false;
        slot.out = nullptr;
        slot.done->Set();
      }
    changed.notify_all();
  }

  // Measured in real time. The mutex is released during the wait, and held again when the
  // condition is checked and on return.
  bool WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, const std::function<bool()>& ready) {
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
};

// Installs this driver and keeps the one it replaces, which the destructor puts back. Nested fakes
// must therefore be destroyed in reverse order.
FakeTapwire::FakeTapwire() : state_(std::make_unique<State>()) { state_->previous = SetTapwireDriver(state_.get()); }

FakeTapwire::~FakeTapwire() { SetTapwireDriver(state_->previous); }

void FakeTapwire::InUse(int count) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->inUse = count;
}
void FakeTapwire::FailOpen(uint32_t osError) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->openError = osError;
}
void FakeTapwire::FailPort(bool fail) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->failPort = fail;
}
void FakeTapwire::Refuse(Kind kind, bool refuse) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->refused[static_cast<int>(kind)] = refuse;
}
int FakeTapwire::OpenedInstance() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->opened;
}
std::vector<int> FakeTapwire::PortRequests() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->ports;
}
int FakeTapwire::Issued(Kind kind) const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->slots[static_cast<int>(kind)].issued;
}

// True as soon as a request of this kind is pending; it neither completes nor changes it.
bool FakeTapwire::WaitPending(Kind kind, uint32_t timeoutMs) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.WaitFor(lock, timeoutMs, [&] { return s.slots[static_cast<int>(kind)].pending; });
}

// Waits for a pending request of this kind and finishes it with the given bytes. False means none
// arrived in time.
bool FakeTapwire::Complete(Kind kind, std::string_view output, uint32_t timeoutMs) {
  State& s = *state_;
  State::Slot& slot = s.slots[static_cast<int>(kind)];
  // The event is set under the lock, as CancelIo sets it (see there).
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.WaitFor(lock, timeoutMs, [&] { return slot.pending; })) return false;
  // Output beyond the requester's buffer is cut off: 10 bytes for a buffer of 4 copy 4 and report
  // 4.
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(output.size(), slot.outSize));
  if (count) std::memcpy(slot.out, output.data(), count);
  slot.count = count;
  slot.ok = true;
  slot.pending = false;
  slot.lastInput.clear();
  slot.done->Set();
  return true;
}

// Returns the input of the request pending now without using it up; a second call before it is
// completed gives the same bytes.
std::optional<std::string> FakeTapwire::WaitNext(Kind kind, uint32_t timeoutMs) {
  State& s = *state_;
  State::Slot& slot = s.slots[static_cast<int>(kind)];
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.WaitFor(lock, timeoutMs, [&] { return slot.pending; })) return std::nullopt;
  return slot.lastInput;
}

// Each answer travels in the input of the next request: completing one write hands over the bytes,
// and the server's following write request starts with the 4-byte result. Nothing is returned if
// either step takes longer than timeoutMs, so the whole call may take up to twice that.
std::optional<int32_t> FakeTapwire::Write(std::string_view bytes, uint32_t timeoutMs) {
  if (!Complete(Kind::Write, bytes, timeoutMs)) return std::nullopt;
  std::optional<std::string> next = WaitNext(Kind::Write, timeoutMs);
  if (!next) return std::nullopt;
  return FromLe(*next);
}

// The number of bytes wanted goes out as 4 bytes. The next read request brings back a 4-byte
// result followed by the data, so an input of 4 bytes or fewer means no data.
std::optional<FakeTapwire::ReadBack> FakeTapwire::Read(int32_t wanted, uint32_t timeoutMs) {
  if (!Complete(Kind::Read, Le(static_cast<uint32_t>(wanted)), timeoutMs)) return std::nullopt;
  std::optional<std::string> next = WaitNext(Kind::Read, timeoutMs);
  if (!next) return std::nullopt;
  return ReadBack{FromLe(*next), next->size() > 4 ? next->substr(4) : std::string()};
}

std::optional<int32_t> FakeTapwire::Setting(std::string_view block, uint32_t timeoutMs) {
  if (!Complete(Kind::Setting, block, timeoutMs)) return std::nullopt;
  std::optional<std::string> next = WaitNext(Kind::Setting, timeoutMs);
  if (!next) return std::nullopt;
  return FromLe(*next);
}

std::string FakeTapwire::Code(uint32_t code) { return Le(code); }
// Setting blocks are the control code followed by its arguments, 4 bytes each: for 9600 (0x2580)
// the rate part is 80 25 00 00.
std::string FakeTapwire::BaudRate(uint32_t rate) { return Le(IOCTL_SERIAL_SET_BAUD_RATE) + Le(rate); }
std::string FakeTapwire::Timeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readConstant,
                                  uint32_t writeMultiplier, uint32_t writeConstant) {
  return Le(IOCTL_SERIAL_SET_TIMEOUTS) + Le(readInterval) + Le(readMultiplier) + Le(readConstant) +
         Le(writeMultiplier) + Le(writeConstant);
}

}  // namespace testkit

#endif  // __has_include("busdevice.h")
