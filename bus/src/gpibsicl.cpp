/*
 * Drives an instrument through SICL32.DLL, loaded by name and bound into a Library object that the
 * device owns. Init binds the calls, sets up the board's interface if the shared table shows no
 * open device on it, opens the instrument and enters it in that table. A non-null m_lib is the
 * mark of a usable device: the I/O methods test it first, then take the process-wide lock and make
 * their library call. Failures are logged where they happen and turned into bus codes by MapError.
 * The destructor undoes Init by removing the table entry and closing the session before the
 * library is released.
 */
#include "gpibsicl.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/threads.h"
#include "diagnostics.h"
#include "libbind.h"
#include "regvalue.h"
#include "sicl.h"

using busbroker::BindExport;
using busbroker::EventLogWarning;

// The library's calls as one device bound them, with this device's reference
// to the library.
struct CGpibSicl::Library {
  plat::LibraryHandle handle = nullptr;
  decltype(&iopen) open = nullptr;
  decltype(&iclose) close = nullptr;
  decltype(&iwrite) write = nullptr;
  decltype(&iread) read = nullptr;
  decltype(&iclear) clear = nullptr;
  decltype(&ireadstb) readstb = nullptr;
  decltype(&itrigger) trigger = nullptr;
  decltype(&ionsrq) onsrq = nullptr;
  decltype(&itermchr) termchr = nullptr;
  decltype(&itimeout) timeout = nullptr;
  decltype(&igpibrenctl) renctl = nullptr;
  decltype(&igpibsett1delay) sett1delay = nullptr;

  // Runs for a partly bound Library too, so an early return from Init still gives back its
  // reference. Sessions must be closed before this, because the bound pointers lead into the
  // library.
  ~Library() {
    if (handle) plat::FreeLibrary(handle);
  }
};

namespace {

// Ten seconds; stays in force until the caller sends SETTING_TIMEOUT.
constexpr long kStartTimeoutMs = 10000;

// One open session and the board it is on. Two devices on board 0 make two entries, so the board
// counts as in use until both are gone.
struct OpenDevice {
  int inst;
  int board;
};

// What every SICL device of the process shares; never destroyed.
struct SiclProcess {
  plat::CriticalSection lock;
  int devices = 0;
  std::vector<OpenDevice> table;

  // Call with the lock held, and keep it until the new entry is added. Otherwise two devices could
  // both find the board unused, and the second interface clear would disturb the first device's
  // traffic.
  bool BoardHasDevice(int board) const {
    return std::any_of(table.begin(), table.end(), [board](const OpenDevice& d) { return d.board == board; });
  }
};

// Created on first use and deliberately not freed, so a device destroyed late in process shutdown
// still finds a valid lock and table.
SiclProcess& Process() {
  static SiclProcess* const process = new SiclProcess;
  return *process;
}

}  // namespace

CGpibSicl::CGpibSicl() = default;

// A device whose Init failed has no session and no table entry, so there is nothing to undo.
// Otherwise the session is closed here in the body, while m_lib still exists; the member is
// destroyed afterwards and then frees the library.
CGpibSicl::~CGpibSicl() {
  if (!m_lib) return;
  SiclProcess& p = Process();
  std::lock_guard<plat::CriticalSection> guard(p.lock);
  --p.devices;
  SetNotifyCallback(nullptr, 0);
  std::erase_if(p.table, [this](const OpenDevice& d) { return d.inst == m_inst; });
  m_lib->close(m_inst);
}

int CGpibSicl::MapError(int code) { return code == SICL_ERR_TIMEOUT ? BUS_ERR_TIMEOUT : BUS_ERR_GENERAL; }

const char* CGpibSicl::ErrorText(int code) {
  switch (code) {
    case 0: return "Successful completion";
    case 1: return "Syntax error occurred parsing address";
    case 2: return "Invalid symbolic name given";
    case 3:
    case 21: return "Invalid address";
    case 4: return "The specified INST id is invalid";
    case 5: return "Invalid parameter";
    case 6: return "No connection to remote";
    case 7: return "Permission denied";
    case 8: return "Operation not supported";
    case 9: return "Out of system resources";
    case 10: return "Interface is not active";
    case 11: return "Resource already locked by another process";
    case 12: return "An iunlock() on device that wasn't locked";
    case 13: return "Invalid format for iprintf/iscanf/ipromtf";
    case 14: return "Data integrity violation";
    case 15: return "Timeout occurred";
    case 16: return "Arithmetic overflow";
    case 17: return "Generic I/O error";
    case 18: return "Generic O.S. error";
    case 19: return "Invalid map request";
    case 20: return "Device is not active";
    case 22: return "Not supported on this implementation";
    case 23: return "Function call aborted by iabort() or external means";
    case 24: return "Invalid configuration identified";
    case 25: return "Commander not active or available";
    case 27: return "Task attempted function call before previous call completed (WIN16)";
    case 28: return "Interface not available for use by the library";
    default: return "";
  }
}

// Opens a session on the interface itself ("hpib0" for board 0), separate from the instrument's
// session, and needs it only for the two set-up calls. m_lib must already be set.
int CGpibSicl::SetUpInterface(int board) {
  const char* id = m_id.c_str();
  char name[32];
  std::snprintf(name, sizeof name, "hpib%d", board);
  INST intf = m_lib->open(name);
  if (intf == 0) {
    EventLogWarning("CGpibSicl::Init(%s)  iopen(%s) failed.", id, name);
    return BUS_ERR_GENERAL;
  }
  int result = BUS_OK;
  // Remote enable is tried only after a successful clear, so result holds the first error.
  if (int code = m_lib->clear(intf); code != 0) {
    EventLogWarning("CGpibSicl::Init(%s)  iclear(%s) failed, %d.", id, name, code);
    result = MapError(code);
  } else if (int code = m_lib->renctl(intf, 1); code != 0) {
    EventLogWarning("CGpibSicl::Init(%s)  igpibrenctl(%s) failed, %d.", id, name, code);
    result = MapError(code);
  }
  // Closed on every way out, so a failed set-up leaves no interface open.
  if (int code = m_lib->close(intf); code != 0) {
    EventLogWarning("CGpibSicl::Init(%s)  iclose(%s) failed.", id, name);
    // A close error counts only when the set-up went well; it must not hide the earlier cause.
    if (result == BUS_OK) result = MapError(code);
  }
  return result;
}

// Builds the Library in a local pointer and moves it to m_lib only once the exports and registry
// values are there, so those early returns leave the device uninitialized and unload the library
// by themselves.
int CGpibSicl::Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
                    std::string& busType) {
  busType = "GPIB";
  m_id = instrumentId ? instrumentId : "";
  // A repeated Init on a working device only refreshes m_id and keeps the open session.
  if (m_lib) return BUS_OK;

  auto lib = std::make_unique<Library>();
  lib->handle = plat::LoadLibrary("SICL32.DLL");
  if (!lib->handle) return BUS_ERR_SICL_DRIVER;
  plat::LibraryHandle h = lib->handle;
  bool ok = BindExport(h, "iopen", lib->open) && BindExport(h, "iclose", lib->close) &&
            BindExport(h, "iwrite", lib->write) && BindExport(h, "iread", lib->read) &&
            BindExport(h, "iclear", lib->clear) && BindExport(h, "ireadstb", lib->readstb) &&
            BindExport(h, "itrigger", lib->trigger) && BindExport(h, "ionsrq", lib->onsrq) &&
            BindExport(h, "itermchr", lib->termchr) && BindExport(h, "itimeout", lib->timeout) &&
            BindExport(h, "igpibrenctl", lib->renctl) && BindExport(h, "igpibsett1delay", lib->sett1delay);
  if (!ok) return BUS_ERR_PROC_ADDRESS;

  std::optional<uint32_t> board = busbroker::DwordAny(busDevice, "BoardId");
  if (!board) return BUS_ERR_NO_BOARD_ID;
  std::optional<uint32_t> address = busbroker::DwordAny(instrument, "Address");
  if (!address) return BUS_ERR_NO_ADDRESS;
  // The cap keeps the conversion to int from turning negative: 0xFFFFFFFF becomes 32767, which the
  // library can then refuse as an address.
  const int boardNumber = static_cast<int>(std::min<uint32_t>(*board, 0x7FFF));
  const int addressNumber = static_cast<int>(std::min<uint32_t>(*address, 0x7FFF));

  SiclProcess& p = Process();
  // Held from the table check to the new entry, so that checking, setting up and registering are
  // one step for other devices.
  std::lock_guard<plat::CriticalSection> guard(p.lock);
  // Has to come before SetUpInterface, which calls through m_lib.
  m_lib = std::move(lib);
  int result = BUS_OK;
  if (!p.BoardHasDevice(boardNumber)) result = SetUpInterface(boardNumber);
  if (result == BUS_OK) {
    char name[48];
    std::snprintf(name, sizeof name, "hpib%d,%d", boardNumber, addressNumber);
    m_inst = m_lib->open(name);
    if (m_inst == 0) {
      EventLogWarning("CGpibSicl::Init(%s)  iopen(%s) failed.", m_id.c_str(), name);
      result = BUS_ERR_GENERAL;
    } else if (int code = m_lib->timeout(m_inst, kStartTimeoutMs); code != 0) {
      EventLogWarning("CGpibSicl::Init(%s)  itimeout failed, %d.", m_id.c_str(), code);
      // The session is open but not yet in the table, so it must be closed here, before the reset
      // below drops the library.
      m_lib->close(m_inst);
      result = MapError(code);
    }
  }
  if (result != BUS_OK) {
    // Back to the state before Init, so later calls answer BUS_ERR_NOT_INITIALIZED and the
    // destructor does nothing.
    m_lib.reset();
    m_inst = 0;
    return result;
  }
  p.table.push_back({m_inst, boardNumber});
  ++p.devices;
  return BUS_OK;
}

int CGpibSicl::Setting(SETTING_ID_T id, int value) {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  switch (id) {
    case SETTING_TIMEOUT:
      if (int code = m_lib->timeout(m_inst, value); code != 0) {
        EventLogWarning("CGpibSicl::Setting()  itimeout failed, %d %s.", code, ErrorText(code));
        return MapError(code);
      }
      return BUS_OK;
    // Accepted without effect, so a caller can send the same settings to any device; status polls
    // run under the session's ordinary time-out.
    case SETTING_SERIAL_POLL_TIMEOUT: return BUS_OK;
    case SETTING_EOS_MODE:
      // -1 tells the library to use no termination character.
      if (int code = m_lib->termchr(m_inst, value != 0 ? m_eosChar : -1); code != 0) {
        EventLogWarning("CGpibSicl::Setting()  itermchr failed, %d %s.", code, ErrorText(code));
        return MapError(code);
      }
      return BUS_OK;
    // Only stored; the library gets the character with the next SETTING_EOS_MODE, so set the
    // character first and the mode after it.
    case SETTING_EOS_CHAR: m_eosChar = value & 0xFF; return BUS_OK;
    default: return BUS_ERR_INVALID_ARGUMENT;
  }
}

int CGpibSicl::Send(const char* data, int length) {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  unsigned long written = 0;
  const unsigned long wanted = static_cast<unsigned long>(std::max(length, 0));
  // The 1 asks the library to mark the last byte with the END indicator (EOI on GPIB).
  if (int code = m_lib->write(m_inst, data, wanted, 1, &written); code != 0) {
    EventLogWarning("CGpibSicl::Send()  iwrite failed, %d %s.", code, ErrorText(code));
    return MapError(code);
  }
  // A short write that the library reports as success is still a failure for the caller.
  if (written != wanted) {
    EventLogWarning("CGpibSicl::Send()  All bytes have not been sent.");
    return BUS_ERR_GENERAL;
  }
  return BUS_OK;
}

int CGpibSicl::Receive(char* buffer, int* length, bool raw) {
  (void)raw;  // the library does the end-of-string handling either way
  // *length carries the buffer's room in and the byte count out, so the room is read before the
  // count is zeroed. A negative room counts as 0.
  const unsigned long room = static_cast<unsigned long>(std::max(*length, 0));
  *length = 0;
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  int reason = 0;
  unsigned long count = 0;
  int code = m_lib->read(m_inst, buffer, room, &reason, &count);
  *length = static_cast<int>(std::min(count, room));
  // The count is set before this test, so bytes that came in before an error are still reported:
  // 12 bytes and then a time-out give *length 12 with BUS_ERR_TIMEOUT.
  if (code != 0) {
    EventLogWarning("CGpibSicl::Receive()  iread failed, %d %s.", code, ErrorText(code));
    return MapError(code);
  }
  return BUS_OK;
}

int CGpibSicl::SendReceive(const char* data, int length, char* answer, int* answerLength) {
  if (!m_lib) {
    *answerLength = 0;
    return BUS_ERR_NOT_INITIALIZED;
  }
  // Held over both halves, so no other SICL device of the process gets between the query and its
  // answer.
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  return SendThenReceive(data, length, answer, answerLength, false);
}

int CGpibSicl::ReadStatusByte(int* status) {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  // Unsigned, so the caller gets 0 to 255, not a sign-extended value. On failure *status is left
  // as it was.
  unsigned char byte = 0;
  if (int code = m_lib->readstb(m_inst, &byte); code != 0) {
    EventLogWarning("CGpibSicl::ReadStatusByte()  ireadstb failed, %d %s.", code, ErrorText(code));
    return MapError(code);
  }
  *status = byte;
  return BUS_OK;
}

int CGpibSicl::DevClear() {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  // Clears the instrument's own session, so unlike the clear in SetUpInterface it is not an
  // interface clear.
  if (int code = m_lib->clear(m_inst); code != 0) {
    EventLogWarning("CGpibSicl::DevClear()  iclear failed, %d %s.", code, ErrorText(code));
    return MapError(code);
  }
  return BUS_OK;
}

int CGpibSicl::Trigger() {
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  std::lock_guard<plat::CriticalSection> guard(Process().lock);
  if (int code = m_lib->trigger(m_inst); code != 0) {
    EventLogWarning("CGpibSicl::Trigger()  itrigger failed, %d %s.", code, ErrorText(code));
    return MapError(code);
  }
  return BUS_OK;
}

int CGpibSicl::SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) {
  (void)callback;
  (void)userWord;
  if (!m_lib) return BUS_ERR_NOT_INITIALIZED;
  EventLogWarning("CGpibSicl::SetNotifyCallback()  SRQ notify callback is not supported with GPIB boards from HP.");
  return BUS_ERR_NOT_SUPPORTED_CONFIG;
}
