// Serial ports in the shape of the Win32 communications functions, on Linux
// ttys.
//
//   plat::SerialPort port;
//   if (auto st = port.Open(3); !st.ok()) ...          // COM3
//   plat::LineSettings line;                             // 9600 8N1, no flow control
//   line.baudRate = 115200;
//   port.SetLine(line);
//   port.SetTimeouts({.readInterval = 20, .readTotalMultiplier = 1, .readTotalConstant = 200,
//                     .writeTotalMultiplier = 1, .writeTotalConstant = 200});
//   size_t n = 0;
//   port.Write("*IDN?\r", 6, n);
//   port.Read(buffer, sizeof buffer, n);                 // n < size: a time-out ended it
//
// COM numbers
//   COM n is the device that the link <station root>/dosdevices/comN points
//   at when that link exists (even when it dangles: the port is then absent),
//   else /dev/ttyS<n-1>. A USB adapter or a pseudo-terminal becomes a COM port
//   by a link there.
//
// Opening
//   A port is opened exclusively: a second open, from this or another
//   process, fails with EBUSY (an advisory lock on the device plus TIOCEXCL).
//   The tty is put into raw binary mode at once (no echo, no line editing, no
//   translation of line ends, no signals, no XON/XOFF, modem control lines
//   ignored for reading), keeping the speed, framing and CTS/RTS flow control
//   it had; the time-outs start at zero (no time-outs).
//
// Line settings (the DCB)
//   SetLine applies speed (any rate: standard ones as such, others through
//   the kernel's arbitrary-rate interface), 5 to 8 data bits, parity none,
//   odd, even, mark and space, one or two stop bits, CTS output flow control,
//   XON/XOFF in either direction with their characters, parity checking, and
//   DTR/RTS as disabled, enabled or (RTS) handshake. After applying it reads
//   the tty back: what the driver silently left out is refused with ENOTSUP
//   and the port's settings are put back as they were. A pseudo-terminal
//   carries bytes without framing (the kernel keeps it at 8 bits without
//   parity); there data bits and parity are only recorded.
//   What Linux cannot do is refused with ENOTSUP and a text that names it,
//   never ignored: 1.5 stop bits, 4 data bits, RTS toggle, DTR handshake, DSR
//   output flow and DSR sensitivity, RTS handshake without CTS output flow
//   (the kernel couples the two), stopping transmission after sending XOFF
//   (txContinueOnXoff false with inX), error-character replacement, discarding
//   NUL bytes, abort on error and non-binary mode. Values out of range (a
//   parity code above 4, 9 data bits, a zero rate) are refused with EINVAL.
//   Notes on what is accepted: the XON/XOFF limits are recorded only (the
//   kernel uses its own thresholds); the event and end-of-file characters are
//   recorded only; with CTS output flow the kernel also lowers RTS while its
//   input queue is full; with parity checking a byte that arrives with a
//   parity or framing error is read as 0.
//   DTR and RTS follow their control fields at each SetLine, as they do on
//   Windows. A port without modem control lines (a pseudo-terminal) has no
//   wire to drive: it takes the control fields and the DTR/RTS escape
//   functions without effect, and GetModemStatus on it fails with ENOTTY (there
//   is no status to read). Setting or clearing RTS while RTS is under
//   handshake control is refused with EINVAL, on any port.
//
// Time-outs (COMMTIMEOUTS, milliseconds, kMaxDword = MAXDWORD)
//   Read of n bytes ends when n bytes have come, or:
//   - interval: when more than readInterval passes between two bytes; the
//     timer starts with the first byte, so it never ends a read before one
//     byte came (0: not used);
//   - total: when readTotalMultiplier * n + readTotalConstant has passed since
//     the call (both 0: not used);
//   - readInterval = kMaxDword with both total fields 0: returns at once with
//     what has already come, possibly nothing;
//   - readInterval = kMaxDword and readTotalMultiplier = kMaxDword with a
//     constant between 0 and kMaxDword (exclusive): returns at once with what
//     has come; with nothing there, waits up to the constant for a byte and
//     returns as soon as one comes;
//   - all fields 0: waits until all n bytes have come.
//   Write of n bytes ends when the kernel has taken all n bytes, or when
//   writeTotalMultiplier * n + writeTotalConstant has passed (both 0: no
//   limit). Bytes the kernel took may still be in the port's output queue
//   (GetQueueCounts).
//   A time-out is not a failure: the call succeeds with fewer bytes, as
//   ReadFile and WriteFile do.
//
// Failures
//   Every call returns a SerialStatus: 0 and an empty text on success, else an
//   errno value and a text that names the port and what failed. Codes a
//   caller may act on: EINVAL (bad argument or setting), ENOTSUP (the port or
//   Linux cannot do it), EBADF (the port is not open), EBUSY (in use),
//   ENOENT (no such device), ENOTTY (not a serial device, or no modem status),
//   ENODEV (the port has gone away: an unplugged adapter, a closed
//   pseudo-terminal), ECANCELED (a read or write ended by a purge with an
//   abort flag; the count says what was moved before it).
//
// Threads
//   One thread may read while another writes, sets up the port, purges or
//   queries it. Open and Close must not overlap any other call on the same
//   object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "benchplat/api.h"

namespace plat {

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

// The Win32 DCB codes.
enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : uint8_t { One = 0, OnePointFive = 1, Two = 2 };
enum class DtrControl : uint8_t { Disable = 0, Enable = 1, Handshake = 2 };
enum class RtsControl : uint8_t { Disable = 0, Enable = 1, Handshake = 2, Toggle = 3 };

// The fields of the Win32 DCB, with their meanings.
struct LineSettings {
  uint32_t baudRate = 9600;
  bool binary = true;                       // fBinary
  bool parityCheck = false;                 // fParity
  bool outxCtsFlow = false;                 // fOutxCtsFlow
  bool outxDsrFlow = false;                 // fOutxDsrFlow
  DtrControl dtrControl = DtrControl::Disable;
  bool dsrSensitivity = false;              // fDsrSensitivity
  bool txContinueOnXoff = true;             // fTXContinueOnXoff
  bool outX = false;                        // fOutX: XON/XOFF output flow control
  bool inX = false;                         // fInX: XON/XOFF input flow control
  bool errorCharOn = false;                 // fErrorChar
  bool discardNull = false;                 // fNull
  RtsControl rtsControl = RtsControl::Disable;
  bool abortOnError = false;                // fAbortOnError
  uint16_t xonLim = 2048;
  uint16_t xoffLim = 512;
  uint8_t byteSize = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  uint8_t xonChar = 0x11;
  uint8_t xoffChar = 0x13;
  uint8_t errorChar = 0;
  uint8_t eofChar = 0;
  uint8_t evtChar = 0;

  bool operator==(const LineSettings&) const = default;
};

// COMMTIMEOUTS.
struct SerialTimeouts {
  uint32_t readInterval = 0;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;

  bool operator==(const SerialTimeouts&) const = default;
};

// PurgeComm flags.
constexpr uint32_t kPurgeTxAbort = 0x0001;
constexpr uint32_t kPurgeRxAbort = 0x0002;
constexpr uint32_t kPurgeTxClear = 0x0004;
constexpr uint32_t kPurgeRxClear = 0x0008;

// EscapeCommFunction codes. Other values are refused with EINVAL.
enum class EscapeFunction : uint32_t {
  SetXoff = 1,   // transmission stops as if XOFF had come
  SetXon = 2,    // and goes on as if XON had come
  SetRts = 3,
  ClrRts = 4,
  SetDtr = 5,
  ClrDtr = 6,
  ResetDev = 7,  // refused with ENOTSUP
  SetBreak = 8,
  ClrBreak = 9,
};

// GetCommModemStatus bits.
constexpr uint32_t kModemCtsOn = 0x0010;
constexpr uint32_t kModemDsrOn = 0x0020;
constexpr uint32_t kModemRingOn = 0x0040;
constexpr uint32_t kModemRlsdOn = 0x0080;

// The queue counts of ClearCommError's COMSTAT.
struct QueueCounts {
  uint32_t inQueue = 0;   // bytes received and not yet read
  uint32_t outQueue = 0;  // bytes written and not yet sent
};

struct SerialStatus {
  int code = 0;      // an errno value; 0 on success
  std::string text;  // what failed, with the port's name; empty on success
  bool ok() const { return code == 0; }
};

// The COM number of a Windows port name: "COM3", "com3" or "\\.\COM3"; COM
// numbers run from 1 to 255 without leading zeros. nullopt for anything else.
BENCHPLAT_API std::optional<int> ParseComName(std::string_view name);

// The folder of the COM links: <station root>/dosdevices.
BENCHPLAT_API std::filesystem::path ComLinkFolder();
// The device of COM n as described above (the link, else /dev/ttyS<n-1>);
// nullopt for a number outside 1 to 255.
BENCHPLAT_API std::optional<std::filesystem::path> ComDevicePath(int comNumber);

// Checks settings without a port: what SetLine would refuse before it touches
// the tty (EINVAL, ENOTSUP). SetLine can still refuse what a given device
// does not take.
BENCHPLAT_API SerialStatus ValidateLine(const LineSettings& line);

// What the users of a serial port call. SerialPort is the tty; tests put a
// fake in its place (testkit/pty.h).
class BENCHPLAT_API SerialDevice {
 public:
  virtual ~SerialDevice();

  virtual SerialStatus Open(int comNumber) = 0;                       // CreateFile("\\.\COMn")
  virtual SerialStatus Open(const std::filesystem::path& device) = 0;  // a tty by its path
  virtual void Close() = 0;                                            // nothing when closed
  virtual bool IsOpen() const = 0;

  virtual SerialStatus GetLine(LineSettings& line) = 0;        // GetCommState
  virtual SerialStatus SetLine(const LineSettings& line) = 0;  // SetCommState
  virtual SerialStatus GetTimeouts(SerialTimeouts& timeouts) = 0;
  virtual SerialStatus SetTimeouts(const SerialTimeouts& timeouts) = 0;

  // ReadFile and WriteFile: `done` is the count moved, also on failure.
  virtual SerialStatus Read(void* buffer, size_t size, size_t& done) = 0;
  virtual SerialStatus Write(const void* data, size_t size, size_t& done) = 0;

  virtual SerialStatus Purge(uint32_t flags) = 0;  // kPurge* bits; others EINVAL
  virtual SerialStatus GetQueueCounts(QueueCounts& counts) = 0;
  virtual SerialStatus Escape(EscapeFunction function) = 0;
  virtual SerialStatus GetModemStatus(uint32_t& status) = 0;  // kModem* bits
};

class BENCHPLAT_API SerialPort final : public SerialDevice {
 public:
  SerialPort();
  ~SerialPort() override;  // closes the port
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  SerialStatus Open(int comNumber) override;
  SerialStatus Open(const std::filesystem::path& device) override;
  void Close() override;
  bool IsOpen() const override;

  SerialStatus GetLine(LineSettings& line) override;
  SerialStatus SetLine(const LineSettings& line) override;
  SerialStatus GetTimeouts(SerialTimeouts& timeouts) override;
  SerialStatus SetTimeouts(const SerialTimeouts& timeouts) override;

  SerialStatus Read(void* buffer, size_t size, size_t& done) override;
  SerialStatus Write(const void* data, size_t size, size_t& done) override;

  SerialStatus Purge(uint32_t flags) override;
  SerialStatus GetQueueCounts(QueueCounts& counts) override;
  SerialStatus Escape(EscapeFunction function) override;
  SerialStatus GetModemStatus(uint32_t& status) override;

  // "COM3" or the device path given to Open; empty when closed.
  std::string Name() const;
  // The tty's file descriptor, -1 when closed.
  int NativeHandle() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
