/*
 * Runs one GPIB instrument per object through GPIB-32.DLL, using a device descriptor that Init
 * opens and the destructor takes offline. The transfer methods share one pattern: take m_lock,
 * check the descriptor, call the library, then turn that thread's status and error into a bus
 * code. Service requests arrive at GpibNotifyCallback, which reaches the object through a
 * NotifyState held by shared_ptr. That state records whether a handler is running, so switching
 * off and destruction can wait for it, and it outlives the object when the callback itself
 * destroys the device.
 */
#include "gpibni.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "ni488.h"
#include "benchplat/clock.h"
#include "benchplat/dynlib.h"
#include "diagnostics.h"
#include "regvalue.h"

namespace {

using busbroker::EventLogInfo;
using busbroker::EventLogWarning;

// The board library's calls, bound by name when the first device needs them.
struct NiLibrary {
  decltype(&ibfind) find = nullptr;
  decltype(&ibsic) sic = nullptr;
  decltype(&ibsre) sre = nullptr;
  decltype(&ibdev) dev = nullptr;
  decltype(&ibconfig) config = nullptr;
  decltype(&ibwrt) wrt = nullptr;
  decltype(&ibrd) rd = nullptr;
  decltype(&ibrsp) rsp = nullptr;
  decltype(&ibclr) clr = nullptr;
  decltype(&ibtrg) trg = nullptr;
  decltype(&ibnotify) notify = nullptr;
  decltype(&ibonl) onl = nullptr;
  // These three give the calling thread's own copy of the library's status, error and count. They
  // must be read on the thread that made the call, before its next library call replaces them.
  decltype(&ThreadIbsta) sta = nullptr;
  decltype(&ThreadIberr) err = nullptr;
  decltype(&ThreadIbcntl) cntl = nullptr;
};

// GetProcAddress returns an untyped address, so the name must belong to the member passed in; a
// mismatch would compile and fail only when called.
template <class Function>
bool Bind(plat::LibraryHandle library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(plat::GetProcAddress(library, name));
  return function != nullptr;
}

// Loads the library once per process; nullptr when it (or one of its calls)
// is missing. The library stays loaded for the life of the process: its
// notification threads may still be ending when the bus server goes.
const NiLibrary* Ni() {
  // C++ runs this initialiser once, even when two threads arrive together. A failure is kept as
  // well: after a null result later calls do not try to load again.
  static const NiLibrary* const library = []() -> const NiLibrary* {
    plat::LibraryHandle handle = plat::LoadLibrary("GPIB-32.DLL");
    if (!handle) return nullptr;
    auto* ni = new NiLibrary;
    bool ok = Bind(handle, "ibfind", ni->find) && Bind(handle, "ibsic", ni->sic) && Bind(handle, "ibsre", ni->sre) &&
              Bind(handle, "ibdev", ni->dev) && Bind(handle, "ibconfig", ni->config) &&
              Bind(handle, "ibwrt", ni->wrt) && Bind(handle, "ibrd", ni->rd) && Bind(handle, "ibrsp", ni->rsp) &&
              Bind(handle, "ibclr", ni->clr) && Bind(handle, "ibtrg", ni->trg) &&
              Bind(handle, "ibnotify", ni->notify) && Bind(handle, "ibonl", ni->onl) &&
              Bind(handle, "ThreadIbsta", ni->sta) && Bind(handle, "ThreadIberr", ni->err) &&
              Bind(handle, "ThreadIbcntl", ni->cntl);
    if (!ok) {
      // A partly filled table is never handed out, so callers test only the returned pointer and
      // not the single calls.
      delete ni;
      plat::FreeLibrary(handle);
      return nullptr;
    }
    return ni;
  }();
  return library;
}

// The boards 0 to 3 that a device of this process has set up.
constexpr uint32_t kBoards = 4;
// Separate from m_lock because the flags are shared by the devices of the process.
std::mutex g_boardLock;
bool g_boardSetUp[kBoards] = {};

// A registry number as an int for the library, which checks its range.
int AsInt(uint32_t value) {
  return static_cast<int>(std::min<uint32_t>(value, static_cast<uint32_t>(std::numeric_limits<int>::max())));
}

}  // namespace

// The state points back to the device without owning it; the destructor clears that pointer, which
// tells a late handler that the device is gone.
CGpibNi::CGpibNi() : m_state(std::make_shared<NotifyState>()) { m_state->device = this; }

CGpibNi::~CGpibNi() {
  const NiLibrary* ni = m_ud >= 0 ? Ni() : nullptr;
  const bool inside = OnNotifyThread();
  if (ni) {
    if (HasNotify()) {
      int status, error;
      {
        // This scope ends before SwitchNotifyOff, which waits for a running handler; the user
        // callback may need m_lock to finish.
        std::lock_guard<plat::CriticalSection> guard(m_lock);
        StoreNotify(nullptr, 0);
        ni->notify(m_ud, 0, &GpibNotifyCallback, nullptr);
        status = ni->sta();
        error = ni->err();
      }
      if (status & ERR)
        EventLogWarning("CGpibNi::SetNotifyCallback(%s)  Error from ibnotify: ibsta=0x%04X, iberr=%d", m_id.c_str(),
                        static_cast<unsigned>(status) & 0xFFFF, error);
      // With true the wait has no end, since the object is about to disappear; an ordinary
      // switch-off gives up after about four seconds.
      SwitchNotifyOff(true);
    }
    // The library ends the notification and waits for a running handler
    // (except when asked from inside it).
    ni->onl(m_ud, 0);
  }
  // Never free what a running handler still uses: wait for it, or, from
  // inside the handler itself, leave the state to the handler.
  std::unique_lock<std::mutex> lock(m_state->lock);
  m_state->device = nullptr;
  if (inside && m_state->inCallback) {
    // The state owns itself for the rest of the handler, because m_state goes with the object.
    // GpibNotifyCallback takes this reference over and so ends the cycle.
    m_state->self = m_state;
  } else {
    NotifyState& state = *m_state;
    plat::WaitFor(state.changed, lock, plat::kInfinite, [&state] { return !state.inCallback; });
  }
}

// Rounds up to the next step the library offers: 250 ms passes the limits up to 100, stops at 300
// with index 5 and gives T1ms + 5, the 300 ms code. Zero means no time-out at all, a negative
// value the shortest step used here, and anything above 300000 ms gives T1000s.
int CGpibNi::TimeoutCode(int milliseconds) {
  if (milliseconds == 0) return TNONE;
  if (milliseconds < 0) return T1ms;
  // The order must follow the library's consecutive codes from T1ms on, because the index is added
  // to T1ms.
  static constexpr int kLimits[] = {1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000};
  for (size_t i = 0; i < std::size(kLimits); ++i)
    if (milliseconds <= kLimits[i]) return T1ms + static_cast<int>(i);
  return T1000s;
}

// EABO says that the transfer was aborted, which is how the library reports an expired time-out.
int CGpibNi::MapError(int iberr) {
  switch (iberr) {
    case ENOL: return BUS_ERR_NO_LISTENERS;
    case EARG: return BUS_ERR_INVALID_ARGUMENT;
    case EABO: return BUS_ERR_TIMEOUT;
    case EBUS: return BUS_ERR_GPIB_BUS;
    default: return BUS_ERR_GENERAL;
  }
}

int CGpibNi::Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
                  std::string& busType) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  busType = "GPIB";
  m_id = instrumentId ? instrumentId : "";
  const char* id = m_id.c_str();

  std::optional<uint32_t> board = busbroker::DwordAny(busDevice, "BoardId");
  // The limit also protects the index into g_boardSetUp and the single digit in the board name.
  if (!board || *board >= kBoards) return BUS_ERR_NO_BOARD_ID;
  std::optional<uint32_t> address = busbroker::DwordAny(instrument, "Address");
  if (!address) return BUS_ERR_NO_ADDRESS;
  int secondary = 0;
  // The library expects secondary addresses with 96 added and takes 0 as none: a registry value of
  // 5 becomes 101, and 0 becomes 96, a real address. The cap comes before the addition because
  // 0xFFFFFFF0 + 96 would wrap round to 80.
  if (std::optional<uint32_t> value = busbroker::DwordAny(instrument, "SecondaryAddress"))
    secondary = AsInt(std::min<uint32_t>(*value, 0xFFFF) + 96);

  const NiLibrary* ni = Ni();
  if (!ni) return BUS_ERR_BOARD_NOT_FOUND;

  {
    std::lock_guard<std::mutex> boards(g_boardLock);
    // Done once per board and process: an interface clear resets the whole bus, so repeating it
    // for a later device would disturb the transfers of the others. An error returns before the
    // flag is set, and the next Init tries again.
    if (!g_boardSetUp[*board]) {
      char name[] = "GPIB0";
      // Replaces the digit, so board 2 is looked up as "GPIB2".
      name[4] = static_cast<char>('0' + *board);
      int ud = ni->find(name);
      if (ud < 0) return BUS_ERR_BOARD_NOT_FOUND;
      ni->sic(ud);
      if (int status = ni->sta(); status & ERR) {
        EventLogWarning("CGpibNi::Init(%s)  ibsic failed, ibsta=0x%04X, iberr=%d.", id,
                        static_cast<unsigned>(status) & 0xFFFF, ni->err());
        return BUS_ERR_GENERAL;
      }
      ni->sre(ud, 1);
      if (int status = ni->sta(); status & ERR) {
        EventLogWarning("CGpibNi::Init(%s)  ibsre failed, ibsta=0x%04X, iberr=%d.", id,
                        static_cast<unsigned>(status) & 0xFFFF, ni->err());
        return BUS_ERR_GENERAL;
      }
      g_boardSetUp[*board] = true;
    }
  }

  // The last three arguments are a 10 second time-out, EOI sent with the last byte of a write, and
  // no end-of-string character until Setting asks for one.
  int ud = ni->dev(static_cast<int>(*board), AsInt(*address), secondary, T10s, 1, 0);
  if (ud < 0) {
    int error = ni->err();
    EventLogWarning("CGpibNi::Init(%s)  Error from ibdev: ibsta=0x%04X, iberr=%d", id,
                    static_cast<unsigned>(ni->sta()) & 0xFFFF, error);
    return MapError(error);
  }
  // Serial polls have a time-out of their own, which IbcTMO does not change.
  ni->config(ud, IbcSPollTime, T10s);
  // Assigned only after success; the other methods take a negative descriptor as not initialised.
  m_ud = ud;
  return BUS_OK;
}

// Translates each setting to one ibconfig option. Time-outs are converted to library codes first,
// while the end-of-string values go through as given and are left for the library to judge.
int CGpibNi::Setting(SETTING_ID_T id, int value) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  if (m_ud < 0) return BUS_ERR_NOT_INITIALIZED;
  int option = 0;
  switch (id) {
    case SETTING_TIMEOUT:
      option = IbcTMO;
      value = TimeoutCode(value);
      break;
    case SETTING_SERIAL_POLL_TIMEOUT:
      option = IbcSPollTime;
      value = TimeoutCode(value);
      break;
    case SETTING_EOS_MODE: option = IbcEOSrd; break;
    case SETTING_EOS_CHAR: option = IbcEOSchar; break;
    default: return BUS_ERR_INVALID_ARGUMENT;
  }
  const NiLibrary* ni = Ni();
  ni->config(m_ud, option, value);
  if (int status = ni->sta(); status & ERR) {
    int error = ni->err();
    EventLogWarning("CGpibNi::Setting(%s)  Error from ibconfig: ibsta=0x%04X, iberr=%d", m_id.c_str(),
                    static_cast<unsigned>(status) & 0xFFFF, error);
    return MapError(error);
  }
  return BUS_OK;
}

// The status decides success; after an error the byte count is only logged, so the caller does not
// learn how much was sent.
int CGpibNi::Send(const char* data, int length) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  if (m_ud < 0) return BUS_ERR_NOT_INITIALIZED;
  const NiLibrary* ni = Ni();
  ni->wrt(m_ud, data, length);
  if (int status = ni->sta(); status & ERR) {
    int error = ni->err();
    EventLogWarning("CGpibNi::Send(%s)  Error from ibwrt: ibsta=0x%04X, iberr=%d, ibcntl=%d", m_id.c_str(),
                    static_cast<unsigned>(status) & 0xFFFF, error, static_cast<int>(ni->cntl()));
    return MapError(error);
  }
  return BUS_OK;
}

int CGpibNi::Receive(char* buffer, int* length, bool raw) {
  (void)raw;  // the library does the end-of-string handling either way
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  // Taken before the length is cleared, because the same variable brings the capacity in and takes
  // the count out.
  const int room = std::max(*length, 0);
  *length = 0;
  if (m_ud < 0) return BUS_ERR_NOT_INITIALIZED;
  const NiLibrary* ni = Ni();
  ni->rd(m_ud, buffer, room);
  // On an error this count goes only to the log and the caller's length stays 0, even if some
  // bytes arrived.
  const long count = ni->cntl();
  if (int status = ni->sta(); status & ERR) {
    int error = ni->err();
    EventLogWarning("CGpibNi::Receive(%s)  Error from ibrd: ibsta=0x%04X, iberr=%d, ibcntl=%d", m_id.c_str(),
                    static_cast<unsigned>(status) & 0xFFFF, error, static_cast<int>(count));
    return MapError(error);
  }
  *length = static_cast<int>(std::clamp<long>(count, 0, room));
  return BUS_OK;
}

// The lock is held over both halves, so another thread using this object cannot slip a transfer
// between question and answer.
int CGpibNi::SendReceive(const char* data, int length, char* answer, int* answerLength) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  if (m_ud < 0) {
    *answerLength = 0;
    return BUS_ERR_NOT_INITIALIZED;
  }
  return SendThenReceive(data, length, answer, answerLength);
}

// Leaves the caller's status untouched on failure, so the return code has to be checked first.
int CGpibNi::ReadStatusByte(int* status) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  if (m_ud < 0) return BUS_ERR_NOT_INITIALIZED;
  const NiLibrary* ni = Ni();
  char byte = 0;
  ni->rsp(m_ud, &byte);
  if (int ibsta = ni->sta(); ibsta & ERR) {
    int error = ni->err();
    EventLogWarning("CGpibNi::ReadStatusByte(%s)  Error from ibrsp: ibsta=0x%04X, iberr=%d", m_id.c_str(),
                    static_cast<unsigned>(ibsta) & 0xFFFF, error);
    return MapError(error);
  }
  *status = static_cast<signed char>(byte);
  return BUS_OK;
}

// Clears this one instrument through its descriptor, unlike the interface clear in Init, which
// acts on the whole bus.
int CGpibNi::DevClear() {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  if (m_ud < 0) return BUS_ERR_NOT_INITIALIZED;
  const NiLibrary* ni = Ni();
  ni->clr(m_ud);
  if (int status = ni->sta(); status & ERR) {
    int error = ni->err();
    EventLogWarning("CGpibNi::DevClear(%s)  Error from ibclr: ibsta=0x%04X, iberr=%d", m_id.c_str(),
                    static_cast<unsigned>(status) & 0xFFFF, error);
    return MapError(error);
  }
  return BUS_OK;
}

// Success means that the trigger was sent; the call does not wait for the instrument to finish
// what it starts.
int CGpibNi::Trigger() {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  if (m_ud < 0) return BUS_ERR_NOT_INITIALIZED;
  const NiLibrary* ni = Ni();
  ni->trg(m_ud);
  if (int status = ni->sta(); status & ERR) {
    int error = ni->err();
    EventLogWarning("CGpibNi::Trigger(%s)  Error from ibtrg: ibsta=0x%04X, iberr=%d", m_id.c_str(),
                    static_cast<unsigned>(status) & 0xFFFF, error);
    return MapError(error);
  }
  return BUS_OK;
}

// Arms or disarms the library's notification for RQS. The lock covers the change and the reading
// of its status but is released before the wait in SwitchNotifyOff, because a running handler may
// need it.
int CGpibNi::SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) {
  int status, error;
  {
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    if (m_ud < 0) return BUS_ERR_NOT_INITIALIZED;
    const NiLibrary* ni = Ni();
    if (callback) {
      // Stored before arming, since a request that is already pending can bring the handler in at
      // once.
      StoreNotify(callback, userWord);
      // The library gets a bare pointer and no share in the ownership; the destructor therefore
      // waits for the handler or leaves the state to it.
      ni->notify(m_ud, RQS, &GpibNotifyCallback, m_state.get());
    } else {
      StoreNotify(nullptr, 0);
      ni->notify(m_ud, 0, &GpibNotifyCallback, nullptr);
    }
    status = ni->sta();
    error = ni->err();
    // A callback that could not be armed is not kept.
    if (callback && (status & ERR)) StoreNotify(nullptr, 0);
  }
  if (status & ERR) {
    EventLogWarning("CGpibNi::SetNotifyCallback(%s)  Error from ibnotify: ibsta=0x%04X, iberr=%d", m_id.c_str(),
                    static_cast<unsigned>(status) & 0xFFFF, error);
    return MapError(error);
  }
  if (callback) return BUS_OK;
  return SwitchNotifyOff(false);
}

// False until the first notification has arrived, because the handler's thread id is recorded only
// then.
bool CGpibNi::OnNotifyThread() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->notifyThread != 0 && m_state->notifyThread == plat::CurrentThreadId();
}

// Called after the stored callback was cleared. On the handler's own thread it returns at once,
// and the handler completes the switch-off by returning 0 when it finds no callback.
int CGpibNi::SwitchNotifyOff(bool untilDone) {
  // A handler that switches itself off must not wait for itself.
  if (OnNotifyThread()) return BUS_OK;
  {
    NotifyState& state = *m_state;
    std::unique_lock<std::mutex> lock(state.lock);
    auto done = [&state] { return !state.inCallback; };
    // About four seconds: 201 looks 20 ms apart.
    if (!plat::WaitFor(state.changed, lock, 201 * 20, done)) {
      // Unlocked while logging, so the handler can mark itself finished in the meantime.
      lock.unlock();
      EventLogWarning("CGpibNi::SetNotifyCallback(%s)  Time-out while waiting for the callback to finish.",
                      m_id.c_str());
      lock.lock();
      // Only the destructor asks for this. An ordinary switch-off goes on although the handler
      // still runs.
      if (untilDone) plat::WaitFor(state.changed, lock, plat::kInfinite, done);
    }
  }
  // A notification that the library had already begun to deliver when it was
  // switched off is switched off once more.
  plat::Sleep(20);
  int status, error;
  {
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    const NiLibrary* ni = Ni();
    ni->notify(m_ud, 0, nullptr, nullptr);
    status = ni->sta();
    error = ni->err();
  }
  if (status & ERR) {
    EventLogWarning("CGpibNi::SetNotifyCallback(%s)  Error from ibnotify (second call): ibsta=0x%04X, iberr=%d",
                    m_id.c_str(), static_cast<unsigned>(status) & 0xFFFF, error);
    return MapError(error);
  }
  return BUS_OK;
}

// The returned mask tells the library what to watch for next: RQS arms the notification again, 0
// leaves it off. Work is bracketed by inCallback, which is set and cleared under the state's lock.
int CGpibNi::GpibNotifyCallback(int ud, int ibsta, int iberr, long ibcntl, void* refData) {
  (void)ud;
  (void)ibcntl;
  auto* state = static_cast<NotifyState*>(refData);
  // The calls that switch notification off pass no state, so a handler started with theirs has
  // nothing to do.
  if (!state) return 0;
  CGpibNi* device;
  {
    std::lock_guard<std::mutex> lock(state->lock);
    // Set in the same locked step that reads the device pointer. A destructor on another thread
    // has therefore either cleared the pointer already or sees the flag and waits.
    state->inCallback = true;
    if (state->firstNotification) {
      state->notifyThread = plat::CurrentThreadId();
      state->firstNotification = false;
    }
    device = state->device;
  }
  int mask = 0;
  if (device) {
    // An exception must not travel into the library's own frames, which called this function; it
    // ends here and notification stays off.
    try {
      mask = device->HandleNotify(*state, ibsta, iberr);
    } catch (...) {
      mask = 0;
    }
  }
  // Declared before the lock so that an orphaned state goes after the lock
  // is released.
  std::shared_ptr<NotifyState> orphaned;
  {
    std::lock_guard<std::mutex> lock(state->lock);
    state->inCallback = false;
    // The device was destroyed in the meantime, so nothing may be armed again. If the callback
    // destroyed it, self holds the last reference, and moving it out keeps the state alive until
    // the lock below is released.
    if (!state->device) {
      mask = 0;
      orphaned = std::move(state->self);
    }
    // Signalled with the lock still held: a waiting destructor can go on, and drop the state, only
    // after this block has ended.
    state->changed.notify_all();
  }
  return mask;
}

// Runs on the handler's thread and returns the mask for the next round. The argument state is used
// next to m_state because it stays valid when the callback destroys this object.
int CGpibNi::HandleNotify(NotifyState& state, int ibsta, int iberr) {
  // Without RQS there is no status byte to fetch; the event is logged and the notification kept
  // while a callback is stored.
  if (!(ibsta & RQS)) {
    EventLogInfo("Unhandled notify in GpibNotifyCallback(), ibsta=0x%X, iberr=0x%X.", static_cast<unsigned>(ibsta),
                 static_cast<unsigned>(iberr));
    return HasNotify() ? RQS : 0;
  }
  if (ibsta & ERR) {
    EventLogWarning(
        "Error in GpibNotifyCallback(), ibsta=0x%X, iberr=0x%X. The service request notification will be switch off.",
        static_cast<unsigned>(ibsta), static_cast<unsigned>(iberr));
    return 0;
  }
  const NiLibrary* ni = Ni();
  char byte = 0;
  // Reading the status byte also clears the request in the library, so a notification armed again
  // waits for a new one.
  ni->rsp(m_ud, &byte);
  if (int status = ni->sta(); status & ERR) {
    EventLogWarning(
        "CGpibNi::ReadStatusByte(%s)  Error from ibrsp: ibsta=0x%04X, iberr=%d. The service request notification will "
        "be switch off.",
        m_id.c_str(), static_cast<unsigned>(status) & 0xFFFF, ni->err());
    return 0;
  }
  // The cast through unsigned char prints 0xC1 as 0xC1; a negative char would be widened to
  // 0xFFFFFFC1.
  TraceDevice("SRQ", "Status byte 0x%02X...", static_cast<unsigned>(static_cast<unsigned char>(byte)));
  const auto start = std::chrono::steady_clock::now();
  // Another thread may have removed the callback since the request came in.
  if (!HasNotify()) return 0;
  try {
    // The sign is kept, so a status byte of 0xC1 reaches the callback as -63.
    Notify(BUS_NOTIFY_SRQ, static_cast<signed char>(byte));
  } catch (...) {
    EventLogWarning("CGpibNi::GpibNotifyCallback()  Exception in the user callback function.");
  }
  // The callback may have destroyed the device (its object went away); then
  // nothing of it may be touched any more.
  {
    // Goes through the parameter and not through m_state, which no longer exists if the object is
    // gone.
    std::lock_guard<std::mutex> lock(state.lock);
    if (!state.device) return 0;
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  TraceDevice("SRQ", "...time in user function: %f sec.", spent.count());
  // Asked again after the callback, which may have switched notification off; then 0 lets it end
  // here.
  return HasNotify() ? RQS : 0;
}
