#include "serialsettings.h"

namespace busbroker::serial {

plat::SerialTimeouts DefaultTimeouts() {
  return {.readInterval = 20,
          .readTotalMultiplier = 1,
          .readTotalConstant = 200,
          .writeTotalMultiplier = 1,
          .writeTotalConstant = 200};
}

void SetDefaultLine(plat::LineSettings& line) {
  line.baudRate = 9600;
  line.byteSize = 8;
  line.parity = plat::Parity::None;
  line.stopBits = plat::StopBits::One;
  line.binary = true;
  line.txContinueOnXoff = true;
  line.parityCheck = false;
  line.outxCtsFlow = false;
  line.outxDsrFlow = false;
  line.dtrControl = plat::DtrControl::Disable;
  line.dsrSensitivity = false;
  line.outX = false;
  line.inX = false;
  line.errorCharOn = false;
  line.discardNull = false;
  line.rtsControl = plat::RtsControl::Disable;
  line.abortOnError = false;
  line.errorChar = 0;
  line.eofChar = 0;
  line.evtChar = 0;
}

SettingTarget TargetOf(SETTING_ID_T id) {
  switch (id) {
    case SETTING_EOS_MODE: return SettingTarget::kEosMode;
    case SETTING_EOS_CHAR: return SettingTarget::kEosChar;
    case SETTING_TIMEOUT:
    case SETTING_READ_INTERVAL_TIMEOUT:
    case SETTING_READ_TOTAL_MULTIPLIER:
    case SETTING_READ_TOTAL_CONSTANT:
    case SETTING_WRITE_TOTAL_MULTIPLIER:
    case SETTING_WRITE_TOTAL_CONSTANT: return SettingTarget::kTimeouts;
    case SETTING_BAUDRATE:
    case SETTING_PARITY:
    case SETTING_BYTE_SIZE:
    case SETTING_STOP_BITS:
    case SETTING_XON_XOFF:
    case SETTING_RTS_CONTROL:
    case SETTING_CTS_FLOW:
    case SETTING_DSR_FLOW: return SettingTarget::kLine;
    case SETTING_ESCAPE_FUNCTION: return SettingTarget::kEscape;
    case SETTING_SERIAL_POLL_TIMEOUT: break;
  }
  return SettingTarget::kInvalid;
}

bool ChangeSetting(SETTING_ID_T id, int value, plat::LineSettings& line, plat::SerialTimeouts& timeouts) {
  const auto code = static_cast<uint8_t>(value);
  const bool fitsByte = value >= 0 && value <= 0xFF;
  const auto ms = static_cast<uint32_t>(value);  // the DWORD of the Win32 field
  switch (id) {
    case SETTING_TIMEOUT: timeouts.readTotalConstant = timeouts.writeTotalConstant = ms; return true;
    case SETTING_READ_INTERVAL_TIMEOUT: timeouts.readInterval = ms; return true;
    case SETTING_READ_TOTAL_MULTIPLIER: timeouts.readTotalMultiplier = ms; return true;
    case SETTING_READ_TOTAL_CONSTANT: timeouts.readTotalConstant = ms; return true;
    case SETTING_WRITE_TOTAL_MULTIPLIER: timeouts.writeTotalMultiplier = ms; return true;
    case SETTING_WRITE_TOTAL_CONSTANT: timeouts.writeTotalConstant = ms; return true;
    case SETTING_EOS_CHAR: line.evtChar = static_cast<uint8_t>(value & 0xFF); return true;
    case SETTING_BAUDRATE:
      if (value <= 0) return false;
      line.baudRate = ms;
      return true;
    case SETTING_PARITY:
      if (!fitsByte) return false;
      line.parity = static_cast<plat::Parity>(code);
      return true;
    case SETTING_BYTE_SIZE:
      if (!fitsByte) return false;
      line.byteSize = code;
      return true;
    case SETTING_STOP_BITS:
      if (!fitsByte) return false;
      line.stopBits = static_cast<plat::StopBits>(code);
      return true;
    case SETTING_XON_XOFF: line.outX = line.inX = value != 0; return true;
    case SETTING_RTS_CONTROL:
      line.rtsControl = static_cast<plat::RtsControl>(value & 3);
      // Linux has one switch for both: RTS handshake is CTS output flow too.
      if (line.rtsControl == plat::RtsControl::Handshake) line.outxCtsFlow = true;
      return true;
    case SETTING_CTS_FLOW: line.outxCtsFlow = (value & 1) != 0; return true;
    case SETTING_DSR_FLOW: line.outxDsrFlow = (value & 1) != 0; return true;
    default: return false;
  }
}

bool CtsFlowCoupled(const plat::LineSettings& before, const plat::LineSettings& after) {
  return !before.outxCtsFlow && after.outxCtsFlow && after.rtsControl == plat::RtsControl::Handshake &&
         before.rtsControl != plat::RtsControl::Handshake;
}

plat::EscapeFunction EscapeOf(int value) { return static_cast<plat::EscapeFunction>(static_cast<uint32_t>(value)); }

void FollowEscape(int value, plat::LineSettings& line) {
  switch (value) {
    case 3: line.rtsControl = plat::RtsControl::Enable; break;
    case 4: line.rtsControl = plat::RtsControl::Disable; break;
    case 5: line.dtrControl = plat::DtrControl::Enable; break;
    case 6: line.dtrControl = plat::DtrControl::Disable; break;
    default: break;
  }
}

int SendResult(const plat::SerialStatus& status, size_t written, size_t asked) {
  if (written < asked) return BUS_ERR_SERIAL_INCOMPLETE_WRITE;
  if (!status.ok()) return BUS_ERR_SERIAL_WRITE;
  return BUS_OK;
}

}  // namespace busbroker::serial

namespace busbroker::serial {

namespace {
thread_local ReadFailureScope* t_readScope = nullptr;
}

ReadFailureScope::ReadFailureScope() : m_outer(t_readScope) { t_readScope = this; }
ReadFailureScope::~ReadFailureScope() { t_readScope = m_outer; }

void ReadFailureScope::Record(const plat::SerialStatus& status) {
  if (t_readScope && t_readScope->m_failure.ok()) t_readScope->m_failure = status;
}

}  // namespace busbroker::serial
