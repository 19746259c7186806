// What the two serial bus devices (CSerial, CPnpSerial) share: the port
// defaults of Init, the mapping of a Setting id onto the line settings (the
// DCB) or the five time-outs, and the result codes of their failures.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "benchplat/serial.h"
#include "busbroker.h"

namespace busbroker::serial {

// The time-outs that Init sets on both devices: read interval 20 ms, read
// 1 ms per byte plus 200 ms, write 1 ms per byte plus 200 ms.
plat::SerialTimeouts DefaultTimeouts();

// 9600 baud, 8 data bits, no parity, one stop bit and the flags of Init: binary
// mode and continue-sending-after-XOFF on, every other flag off (no parity
// check, no CTS or DSR flow, DTR and RTS disabled, no XON/XOFF, no error or NUL
// handling, no abort on error); error, end-of-file and event characters 0.
// The XON/XOFF limits and characters are taken from `line` as they are.
void SetDefaultLine(plat::LineSettings& line);

// Which part of the port a Setting id changes.
enum class SettingTarget {
  kInvalid,   // not a serial setting (the serial-poll time-out, an unknown id): "Invalid argument"
  kEosMode,   // the end-of-string read mode, no port call
  kEosChar,   // the end-of-string character, which is also the DCB event character: line settings
  kLine,      // the line settings (DCB)
  kTimeouts,  // the time-outs
  kEscape,    // an extended line function
};

SettingTarget TargetOf(SETTING_ID_T id);

// Puts `value` into the field of `line` or `timeouts` that `id` names (kLine,
// kEosChar or kTimeouts ids). False when the value does not fit the field: a
// baud rate of 0 or less, a parity, byte-size or stop-bit code outside 0 to
// 255; nothing is changed then. Codes that fit but that the port cannot take
// (parity 7, 1.5 stop bits) are left to plat::ValidateLine and SetLine.
bool ChangeSetting(SETTING_ID_T id, int value, plat::LineSettings& line, plat::SerialTimeouts& timeouts);

// RTS handshake (SETTING_RTS_CONTROL 2) switches CTS output flow on with it:
// on Linux the two are one switch. True when the change from `before` to
// `after` did that, for the trace.
bool CtsFlowCoupled(const plat::LineSettings& before, const plat::LineSettings& after);

// The escape function of a SETTING_ESCAPE_FUNCTION value (any value: the port
// refuses the ones it does not know).
plat::EscapeFunction EscapeOf(int value);

// After the escape functions 3 to 6 the DCB follows the line they drove (3 RTS
// enabled, 4 RTS disabled, 5 DTR enabled, 6 DTR disabled), so that a later
// apply keeps the line where the function put it. Other values change nothing.
void FollowEscape(int value, plat::LineSettings& line);

// A refusal of what was asked (a value the port or Linux cannot take), as
// opposed to a port that failed or went away.
inline bool IsRefusal(const plat::SerialStatus& status) { return status.code == EINVAL || status.code == ENOTSUP; }

// The port has gone away (an unplugged adapter, a closed pseudo-terminal).
inline bool IsGone(const plat::SerialStatus& status) { return status.code == ENODEV; }

// The result of a write of `asked` bytes of which `written` went: 121 when
// fewer went, else 122 when the write reported a failure, else 0.
int SendResult(const plat::SerialStatus& status, size_t written, size_t asked);

// The result of a receive whose port read failed. The serial codes have none
// for reading, so a failed read (a port that went away, a read aborted by a
// purge, a port that was never opened) is "General error".
inline constexpr int kReceiveFailed = BUS_ERR_GENERAL;

// ReadWithEos does not pass on what ReadPort returned; the serial devices keep
// the first failure of the reads of a Receive here, per thread, while the
// Receive runs.
class ReadFailureScope {
 public:
  ReadFailureScope();
  ~ReadFailureScope();
  ReadFailureScope(const ReadFailureScope&) = delete;
  ReadFailureScope& operator=(const ReadFailureScope&) = delete;
  const plat::SerialStatus& Failure() const { return m_failure; }
  // Records a failure for the scope that runs on this thread (the first counts).
  static void Record(const plat::SerialStatus& status);

 private:
  plat::SerialStatus m_failure;
  ReadFailureScope* m_outer;
};

}  // namespace busbroker::serial
