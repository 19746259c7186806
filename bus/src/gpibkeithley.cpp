/*
 * Talks to one instrument per object through function pointers taken from IEEE_32M.DLL, while one
 * process-wide record keeps what the single board was last told. Init binds the library, sets the
 * board up once and enters the object in a shared table; m_lib is assigned last and is the sign
 * that the other calls may run. A transfer takes the process lock, matches the board to the
 * device, transmits an addressing string and only then moves data. SrqThread waits for service
 * requests without the lock and takes it to poll and call back, so whoever joins that thread must
 * not hold the lock.
 */
#include "gpibkeithley.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/threads.h"
#include "diagnostics.h"
#include "ieee488.h"
#include "libbind.h"
#include "regvalue.h"

using busbroker::BindExport;
using busbroker::CriticalErrorBox;
using busbroker::EventLogWarning;

// The library's calls as one device bound them. The handle is this device's
// reference to the library, freed with the object.
struct CGpibKeithley::Library {
  // Set before any binding is tried, so an early return from Init drops the shared_ptr and the
  // destructor releases the library.
  plat::LibraryHandle handle = nullptr;
  decltype(&ieee488_board_present) boardPresent = nullptr;
  decltype(&ieee488_initialize) initialize = nullptr;
  decltype(&ieee488_transmit) transmit = nullptr;
  decltype(&ieee488_spoll) spoll = nullptr;
  decltype(&ieee488_tarray) tarray = nullptr;
  decltype(&ieee488_rarray) rarray = nullptr;
  decltype(&ieee488_settimeout) settimeout = nullptr;
  decltype(&ieee488_setoutputEOS) setoutputEOS = nullptr;
  decltype(&ieee488_setinputEOS) setinputEOS = nullptr;
  decltype(&ieee488_receive) receive = nullptr;
  decltype(&ieee488_waitSRQ) waitSRQ = nullptr;  // optional

  // Runs when the last shared_ptr goes. SrqThread holds one too, so destroying the device cannot
  // unload the library while that thread is inside waitSRQ.
  ~Library() {
    if (handle) plat::FreeLibrary(handle);
  }
};

namespace {

// Floor that SrqThread puts under the board's time-out before a wait; a longer time-out set by a
// device is left as it is.
constexpr uint32_t kSrqMinimumTimeoutMs = 100;
// Longest wait for the service-request thread to end, 15 seconds. A thread still running then goes
// back to KeithleyProcess::thread if that place is free, so a later switch can try the join again.
constexpr uint32_t kThreadEndWaitMs = 15000;

// One device's row in the shared table, added by Init and removed by the destructor, with a null
// callback while notification is off. Rows can move when the vector changes, so code that may run
// a callback keeps the serial and looks the row up again.
struct SrqEntry {
  uint64_t serial;  // the device's entry number, never reused
  CGpibKeithley* device;
  int address;
  BusNotifyCallback callback = nullptr;
  uintptr_t userWord = 0;
};

// What every Keithley device of the process shares. It is never destroyed, so
// a device made while the last one goes never meets a deleted lock.
struct KeithleyProcess {
  // Guards the members below and the bus itself. It has to admit its owner again: SrqThread holds
  // it during a callback, and the callback may call device methods that take it.
  plat::CriticalSection lock;
  int devices = 0;
  // Stays false when no board is found, so the next Init tries the set-up again.
  bool boardInitialised = false;
  // The board's current time-out and input end-of-string character as the
  // devices last set them (nullopt: unknown).
  std::optional<long> boardTimeout;
  std::optional<int> boardEos;
  std::vector<SrqEntry> table;
  uint64_t nextSerial = 1;
  // The service-request thread: running while `thread` is set and `stop` is
  // false; asked to stop but not yet joined while `stop` is true.
  std::unique_ptr<plat::Thread> thread;
  bool stop = false;

  bool AnyCallback() const {
    return std::any_of(table.begin(), table.end(), [](const SrqEntry& e) { return e.callback != nullptr; });
  }
  // Null once the device has been destroyed; the pointer holds only until the table next changes.
  // Serials begin at 1, so an m_entry of 0 matches no row.
  SrqEntry* Entry(uint64_t serial) {
    for (SrqEntry& entry : table)
      if (entry.serial == serial) return &entry;
    return nullptr;
  }
  // Call and record go together: a settimeout made without the record would leave boardTimeout
  // stale, and ApplyBoardSettings would skip a needed write.
  void SetBoardTimeout(const CGpibKeithley::Library& lib, long ms) {
    lib.settimeout(ms);
    boardTimeout = ms;
  }
};

KeithleyProcess& Process() {
  static KeithleyProcess* const process = new KeithleyProcess;
  return *process;
}

// Caps the unsigned registry number at the largest int, so 0xFFFFFFFF becomes 2147483647 and not a
// negative address.
int AsAddress(uint32_t value) {
  return static_cast<int>(std::min<uint32_t>(value, static_cast<uint32_t>(std::numeric_limits<int>::max())));
}

}  // namespace

CGpibKeithley::CGpibKeithley() = default;

// Without m_lib the object never entered the table. Otherwise notification goes off first, before
// the lock is taken here, because SwitchNotifyOff may join a thread that needs it; then the row
// goes, so that thread can no longer find the device.
CGpibKeithley::~CGpibKeithley() {
  if (!m_lib) return;
  SwitchNotifyOff();
  KeithleyProcess& p = Process();
  std::lock_guard<plat::CriticalSection> guard(p.lock);
  std::erase_if(p.table, [this](const SrqEntry& e) { return e.serial == m_entry; });
  if (m_counted) --p.devices;
}

// Meant for failed calls: a status of 0 also gives BUS_ERR_GENERAL. The time-out bit wins over
// other bits, so 0x0A gives BUS_ERR_TIMEOUT and 0x02 BUS_ERR_GENERAL.
int CGpibKeithley::MapStatus(int status) { return (status & IEEE488_TIMEOUT) ? BUS_ERR_TIMEOUT : BUS_ERR_GENERAL; }

// Each string starts with UNL, which removes listeners left by an earlier transfer. For address 7
// without a secondary the listen string is "UNL LISTEN 7 MTA"; with secondary 0 it is "UNL LISTEN
// 7 SEC 0 MTA", since 0 is a real secondary address and only a negative value means none.
CGpibKeithley::Commands CGpibKeithley::BuildCommands(int a, int s) {
  // The longest form, the clear string with two ten-digit numbers, has 48 characters and fits. The
  // buffer is reused, so make copies each result out before the next call.
  char text[64];
  Commands c;
  auto make = [&text](const char* format, auto... args) {
    std::snprintf(text, sizeof text, format, args...);
    return std::string(text);
  };
  if (s < 0) {
    c.listen = make("UNL LISTEN %d MTA", a);
    c.talk = make("UNL MLA TALK %d", a);
    c.serialPoll = make("UNL MLA SPE TALK %d", a);
    c.clear = make("UNL UNT LISTEN %d SDC UNL", a);
    c.trigger = make("UNL UNT LISTEN %d GET", a);
  } else {
    c.listen = make("UNL LISTEN %d SEC %d MTA", a, s);
    c.talk = make("UNL MLA TALK %d SEC %d", a, s);
    c.serialPoll = make("UNL MLA SPE TALK %d SEC %d", a, s);
    c.clear = make("UNL UNT LISTEN %d SEC %d SDC UNL", a, s);
    c.trigger = make("UNL UNT LISTEN %d SEC %d GET", a, s);
  }
  return c;
}

// Works on a local Library object and hands it to m_lib only at the end, so a failed Init releases
// the library, leaves the device unregistered and may be called again.
int CGpibKeithley::Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
                        std::string& busType) {
  (void)busDevice;
  busType = "GPIB";
  m_id = instrumentId ? instrumentId : "";
  // A second call after success only refreshes the id and the bus type; going on would add another
  // row for the same device.
  if (m_lib) return BUS_OK;

  auto lib = std::make_shared<Library>();
  lib->handle = plat::LoadLibrary("IEEE_32M.DLL");
  if (!lib->handle) return BUS_ERR_KEITHLEY_DRIVER;
  plat::LibraryHandle h = lib->handle;
  bool ok = BindExport(h, "ieee488_board_present", lib->boardPresent) &&
            BindExport(h, "ieee488_initialize", lib->initialize) && BindExport(h, "ieee488_transmit", lib->transmit) &&
            BindExport(h, "ieee488_spoll", lib->spoll) && BindExport(h, "ieee488_tarray", lib->tarray) &&
            BindExport(h, "ieee488_rarray", lib->rarray) && BindExport(h, "ieee488_settimeout", lib->settimeout) &&
            BindExport(h, "ieee488_setoutputEOS", lib->setoutputEOS) &&
            BindExport(h, "ieee488_setinputEOS", lib->setinputEOS) && BindExport(h, "ieee488_receive", lib->receive);
  if (!ok) return BUS_ERR_PROC_ADDRESS;
  // A library without this export still gives a working device; SetNotifyCallback checks the
  // pointer before it relies on it.
  BindExport(h, "ieee488_waitSRQ", lib->waitSRQ);

  std::optional<uint32_t> address = busbroker::DwordAny(instrument, "Address");
  if (!address) return BUS_ERR_NO_ADDRESS;
  int secondary = -1;
  // A value with the top bit set counts as no secondary address: 0xFFFFFFFF reads as -1. Zero is
  // kept as an address.
  if (std::optional<uint32_t> value = busbroker::DwordAny(instrument, "SecondaryAddress"))
    secondary = static_cast<int32_t>(*value) < 0 ? -1 : static_cast<int32_t>(*value);
  m_address = AsAddress(*address);
  m_commands = BuildCommands(m_address, secondary);

  KeithleyProcess& p = Process();
  // Held to the end, so of two devices initialised at once the second waits and finds the board
  // already set up.
  std::lock_guard<plat::CriticalSection> guard(p.lock);
  if (!p.boardInitialised) {
    if (lib->boardPresent() == 0) return BUS_ERR_BOARD_NOT_FOUND;
    lib->initialize(0, 0);
    int status = 0;
    lib->transmit("REN", 0xFFFF, &status);
    // A failed REN (remote enable) is logged but does not fail Init.
    if (status != 0)
      EventLogWarning("CGpibKeithley::Init(); transmit returned status 0x%08X. Command: \"%s\".",
                      static_cast<unsigned>(status), "REN");
    p.boardInitialised = true;
  }
  // The end-of-string character is left to the first transfer: while boardEos is unknown,
  // ApplyBoardSettings writes it.
  p.SetBoardTimeout(*lib, m_timeout);
  m_entry = p.nextSerial++;
  p.table.push_back({m_entry, this, m_address});
  ++p.devices;
  m_counted = true;
  m_lib = std::move(lib);
  return BUS_OK;
}

// An empty optional differs from every number, so an unknown board state is always written. With
// device A at 10000 ms and B at 3000, alternating transfers write the time-out each time, while
// repeated transfers of A write it at most once.
void CGpibKeithley::ApplyBoardSettings() {
  KeithleyProcess& p = Process();
  if (p.boardTimeout != m_timeout) p.SetBoardTimeout(*m_lib, m_timeout);
  if (p.boardEos != m_eosChar) {
    m_lib->setinputEOS(m_eosChar);
    p.boardEos = m_eosChar;
  }
}

// Needs the process lock, because the string changes who is addressed on the one shared bus;
// callers keep the lock until the data that follows has been moved.
int CGpibKeithley::Transmit(const std::string& command) {
  int status = 0;
  m_lib->transmit(command.c_str(), 0xFFFF, &status);
  return status;
}

// A new time-out or end-of-string character goes to the board at once and also into this device's
// fields, from which ApplyBoardSettings restores it after another device has used the board.
int CGpibKeithley::Setting(SETTING_ID_T id, int value) {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  KeithleyProcess& p = Process();
  std::lock_guard<plat::CriticalSection> guard(p.lock);
  switch (id) {
    case SETTING_TIMEOUT:
      m_timeout = value;
      p.SetBoardTimeout(*m_lib, value);
      return BUS_OK;
    // Accepted without effect: the poll in ReadStatusByte runs under the device's ordinary
    // time-out.
    case SETTING_SERIAL_POLL_TIMEOUT: return BUS_OK;
    // Nothing is sent to the board; the flag only selects the library call that Receive uses.
    case SETTING_EOS_MODE: m_eosRead = value != 0; return BUS_OK;
    case SETTING_EOS_CHAR:
      // Only the low byte counts: 0x10A sets 0x0A.
      m_eosChar = value & 0xFF;
      m_lib->setinputEOS(m_eosChar);
      p.boardEos = m_eosChar;
      return BUS_OK;
    default: return BUS_ERR_INVALID_ARGUMENT;
  }
}

// The instrument must be listening before tarray sends, so a failed addressing string ends the
// call. That failure is BUS_ERR_GENERAL whatever its bits; only the status of the data transfer
// can yield BUS_ERR_TIMEOUT.
int CGpibKeithley::Send(const char* data, int length) {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  ApplyBoardSettings();
  if (int status = Transmit(m_commands.listen); status != 0) {
    EventLogWarning("CGpibKeithley::Send(); transmit returned status 0x%08X. Command: \"%s\".",
                    static_cast<unsigned>(status), m_commands.listen.c_str());
    return BUS_ERR_GENERAL;
  }
  int status = 0;
  m_lib->tarray(data, length, 1, &status);
  if (status != 0) {
    EventLogWarning("CGpibKeithley::Send(); tarray returned status 0x%08X.", static_cast<unsigned>(status));
    return MapStatus(status);
  }
  return BUS_OK;
}

int CGpibKeithley::Receive(char* buffer, int* length, bool raw) {
  (void)raw;  // the library does the end-of-string handling either way
  // Read before the length is cleared, as one variable carries the capacity in and the byte count
  // out. A negative capacity counts as 0.
  const long room = std::max(*length, 0);
  *length = 0;
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  ApplyBoardSettings();
  if (int status = Transmit(m_commands.talk); status != 0) {
    EventLogWarning("CGpibKeithley::Receive(); transmit returned status 0x%08X. Command: \"%s\".",
                    static_cast<unsigned>(status), m_commands.talk.c_str());
    return BUS_ERR_GENERAL;
  }
  long count = 0;
  int status = 0;
  int result = BUS_OK;
  // The two calls report success differently: receive with status 0, rarray with exactly
  // IEEE488_END. Either way the count is handed back even after a failure, so a time-out with a
  // count of 12 gives BUS_ERR_TIMEOUT and a length of 12.
  if (m_eosRead) {
    m_lib->receive(buffer, room, &count, &status);
    if (status != 0) {
      EventLogWarning("CGpibKeithley::Receive(); receive returned status 0x%08X", static_cast<unsigned>(status));
      result = MapStatus(status);
    }
  } else {
    m_lib->rarray(buffer, room, &count, &status);
    if (status != IEEE488_END)
      EventLogWarning("CGpibKeithley::Receive(); rarray returned status 0x%08X", static_cast<unsigned>(status));
    // The order matters: the time-out bit decides before END is looked at, and END together with
    // any other bit is still a failure.
    if (status == 0) {
      result = BUS_ERR_GENERAL;  // the buffer filled without END
    } else if (status & IEEE488_TIMEOUT) {
      result = BUS_ERR_TIMEOUT;
    } else if (status & IEEE488_END) {
      result = status == IEEE488_END ? BUS_OK : BUS_ERR_GENERAL;
    } else {
      result = BUS_ERR_GENERAL;
    }
  }
  *length = static_cast<int>(std::clamp<long>(count, 0, room));
  return result;
}

// Keeps the lock over question and answer, so neither another device's transfer nor the
// service-request poll can readdress the bus between them.
int CGpibKeithley::SendReceive(const char* data, int length, char* answer, int* answerLength) {
  if (!m_lib) {
    *answerLength = 0;
    return BUS_ERR_NOT_INITIALIZED;
  }
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  return SendThenReceive(data, length, answer, answerLength);
}

// Does a serial poll step by step: enables poll mode with the instrument as talker, reads one
// byte, then disables the mode and untalks. The caller's status is written only on full success.
int CGpibKeithley::ReadStatusByte(int* status) {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  ApplyBoardSettings();
  if (int st = Transmit(m_commands.serialPoll); st != 0) {
    EventLogWarning("CGpibKeithley::ReadStatusByte(); transmit returned status 0x%08X. Command: \"%s\".",
                    static_cast<unsigned>(st), m_commands.serialPoll.c_str());
    return BUS_ERR_GENERAL;
  }
  char byte = 0;
  long count = 0;
  int readStatus = 0;
  m_lib->rarray(&byte, 1, &count, &readStatus);
  // One byte fills the buffer, so status 0 is as good as END here, unlike in Receive.
  const bool readFailed = readStatus != 0 && readStatus != IEEE488_END;
  if (readFailed)
    EventLogWarning("CGpibKeithley::ReadStatusByte(); rarray returned status 0x%08X.",
                    static_cast<unsigned>(readStatus));
  // The bus is freed whatever the read gave.
  const int freeStatus = Transmit("SPD UNT");
  if (freeStatus != 0)
    EventLogWarning("CGpibKeithley::ReadStatusByte(); transmit returned status 0x%08X. Command: \"%s\".",
                    static_cast<unsigned>(freeStatus), "SPD UNT");
  // The read's error takes precedence; a failed release is reported only when the read itself
  // succeeded.
  if (readFailed) return MapStatus(readStatus);
  if (freeStatus != 0) return MapStatus(freeStatus);
  // Without this check a good status with no byte would pass the initial 0 off as the instrument's
  // answer.
  if (count != 1) return BUS_ERR_GENERAL;
  *status = static_cast<unsigned char>(byte);
  return BUS_OK;
}

// Has no data phase: the string itself carries SDC, selected device clear, to the addressed
// listener. Its status goes through MapStatus, so a time-out here is reported as one.
int CGpibKeithley::DevClear() {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  ApplyBoardSettings();
  if (int status = Transmit(m_commands.clear); status != 0) {
    EventLogWarning("CGpibKeithley::DevClear(); transmit returned status 0x%08X. Command: \"%s\".",
                    static_cast<unsigned>(status), m_commands.clear.c_str());
    return MapStatus(status);
  }
  return BUS_OK;
}

// Like DevClear a command string alone, here with GET, group execute trigger. The string leaves
// the instrument listening until the UNL that opens the next addressing string.
int CGpibKeithley::Trigger() {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  ApplyBoardSettings();
  if (int status = Transmit(m_commands.trigger); status != 0) {
    EventLogWarning("CGpibKeithley::Trigger(); transmit returned status 0x%08X. Command: \"%s\".",
                    static_cast<unsigned>(status), m_commands.trigger.c_str());
    return MapStatus(status);
  }
  return BUS_OK;
}

// --- service requests ------------------------------------------------------------

int CGpibKeithley::SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  // Tested before the null callback, so switching off also gives this code when the export is
  // absent.
  if (!m_lib->waitSRQ) return BUS_ERR_NOT_SUPPORTED_CONFIG;
  if (!callback) return SwitchNotifyOff();

  KeithleyProcess& p = Process();
  // A thread that was asked to stop is joined before another starts, without
  // the lock, which it may need to end. From inside a callback the thread
  // itself simply goes on.
  for (;;) {
    std::unique_ptr<plat::Thread> ending;
    {
      std::lock_guard<plat::CriticalSection> guard(p.lock);
      if (p.thread && p.stop && p.thread->Id() != plat::CurrentThreadId()) {
        // The move empties p.thread. After the join the loop looks at the shared state afresh,
        // since another device may have started a thread meanwhile.
        ending = std::move(p.thread);
      } else {
        SrqEntry* entry = p.Entry(m_entry);
        if (!entry) return BUS_ERR_NOT_INITIALIZED;
        const bool running = p.thread && !p.stop;
        // Stored under the lock and before a thread is started, so the first request handled
        // already finds it. A running thread needs no signal, as it reads the table after each
        // wait.
        entry->callback = callback;
        entry->userWord = userWord;
        if (running) return BUS_OK;
        if (p.thread) {  // the calling thread is the one asked to stop: it goes on
          p.stop = false;
          return BUS_OK;
        }
        // Still true after an earlier stop and join; a new thread would return at its first check.
        p.stop = false;
        try {
          std::shared_ptr<const Library> lib = m_lib;
          p.thread = std::make_unique<plat::Thread>([lib] { SrqThread(lib); }, false, "keithley-srq");
          return BUS_OK;
        } catch (...) {
          // No thread exists to serve it, so the callback is withdrawn; otherwise AnyCallback
          // would go on counting it.
          entry->callback = nullptr;
          entry->userWord = 0;
        }
      }
    }
    // Nothing to join means that the start failed; the other ways through the block have returned.
    if (!ending) {
      CriticalErrorBox("CGpibKeithley::SetNotifyCallback()\nCRITICAL ERROR failed to create the SRQ thread.");
      return BUS_ERR_GENERAL;
    }
    if (ending->WaitEnded(kThreadEndWaitMs) != plat::kWaitObject0) {
      CriticalErrorBox("CGpibKeithley::SetNotifyCallback()\nCRITICAL ERROR the SrqThread thread did not terminate!");
      std::lock_guard<plat::CriticalSection> guard(p.lock);
      if (!p.thread) p.thread = std::move(ending);  // kept, never forgotten
      return BUS_ERR_GENERAL;
    }
  }
}

// Stops the thread only when no other device has a callback left: with two devices listening, the
// first switch-off returns early and the second does the stopping. Outside a callback the caller
// must not hold the lock, or the join would block the very thread it waits for.
int CGpibKeithley::SwitchNotifyOff() {
  KeithleyProcess& p = Process();
  std::unique_ptr<plat::Thread> ending;
  {
    std::lock_guard<plat::CriticalSection> guard(p.lock);
    if (SrqEntry* entry = p.Entry(m_entry)) {
      entry->callback = nullptr;
      entry->userWord = 0;
    }
    if (p.AnyCallback() || !p.thread) return BUS_OK;
    // Already true when a callback switched the last notification off earlier; then only the join
    // is left to do.
    if (!p.stop) {
      p.stop = true;
      // A waiting ieee488_waitSRQ ends at once; the next transfer brings the
      // board back to its own device's time-out.
      p.SetBoardTimeout(*m_lib, 0);
    }
    // From inside a callback the thread only learns that it is to stop; it
    // is joined by the next switch-on or switch-off from another thread.
    if (p.thread->Id() == plat::CurrentThreadId()) return BUS_OK;
    ending = std::move(p.thread);
  }
  // Joined without the lock, which the thread takes to poll.
  if (ending->WaitEnded(kThreadEndWaitMs) != plat::kWaitObject0) {
    CriticalErrorBox("CGpibKeithley::SetNotifyCallback()\nCRITICAL ERROR the SrqThread thread did not terminate!");
    std::lock_guard<plat::CriticalSection> guard(p.lock);
    if (!p.thread) p.thread = std::move(ending);  // kept, never forgotten
  }
  // A join that ran out of time shows only in the message box; the callback is cleared in either
  // case.
  return BUS_OK;
}

// Waits without the lock so that transfers can go on, then handles a request under it. Stop flag
// and time-out are checked under one lock, so a stop that comes just after the check also sets the
// board to 0 and cuts short the wait that follows.
void CGpibKeithley::SrqThread(std::shared_ptr<const Library> lib) {
  KeithleyProcess& p = Process();
  for (;;) {
    {
      // The wait never runs with "do not wait" (a switch-off that another
      // switch-on took back, a device's time-out of 0): that would spin.
      std::lock_guard<plat::CriticalSection> guard(p.lock);
      if (p.stop) return;
      if (p.boardTimeout.value_or(0) < static_cast<long>(kSrqMinimumTimeoutMs))
        p.SetBoardTimeout(*lib, kSrqMinimumTimeoutMs);
    }
    int status = 0;
    lib->waitSRQ(&status);
    // A time-out or an error only leads back to the stop check.
    if (status != 0) continue;

    std::lock_guard<plat::CriticalSection> guard(p.lock);
    if (p.stop) return;
    // Entries are looked up again after every callback: one may have
    // destroyed its device or switched notification.
    std::vector<uint64_t> serials;
    // The serials are copied because a callback may add or remove rows, which would upset a loop
    // over the table itself.
    for (const SrqEntry& entry : p.table) serials.push_back(entry.serial);
    for (uint64_t serial : serials) {
      SrqEntry* entry = p.Entry(serial);
      if (!entry) continue;
      char byte = 0;
      int pollStatus = 0;
      // A row is polled with or without a callback: the instruments share one SRQ line, and a
      // serial poll makes a requesting one release it.
      lib->spoll(entry->address, &byte, &pollStatus);
      entry = p.Entry(serial);
      // Bit 0x40 marks the instrument that asked: 0x50 leads to the callback, 0x10 does not.
      if (!entry || pollStatus != 0 || !(byte & 0x40) || !entry->callback) continue;
      CGpibKeithley* device = entry->device;
      device->TraceDevice("SRQ", "Status byte 0x%02X...", static_cast<unsigned>(static_cast<unsigned char>(byte)));
      const auto start = std::chrono::steady_clock::now();
      try {
        // The cast keeps the sign, so 0xC1 arrives as -63. The lock stays held during the call,
        // and transfers from other threads wait until it returns.
        entry->callback(BUS_NOTIFY_SRQ, static_cast<signed char>(byte), entry->userWord);
      } catch (...) {
        EventLogWarning("CGpibKeithley::SrqThread()  Exception in the user callback function.");
      }
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
      // The device pointer is good only while its row exists, as the destructor removes the row.
      if (p.Entry(serial)) device->TraceDevice("SRQ", "...time in user function: %f sec.", spent.count());
    }
  }
}
