#include "phone_objects.h"

#include <cstring>
#include <new>

#include "serial_router.h"

using handsetlink::CSerialRouter;

namespace {

constexpr const char* kCaption = "ERROR in file handsetlink.dll";
constexpr int kNoLink = ZIROVODUR_LINK_NONE;
constexpr int kWaitTrigRoom = 300;      // the buffer WaitTrigReceive fills, NUL included
constexpr int kCommandAnswerRoom = 100; // SendReceiveCommand without an answer buffer
constexpr int kDrainLimit = 64 * 1024;  // bytes dropped after a cut line, at most

// Removes every CR and LF at the end of the text.
void StripLineEnds(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = '\0';
}

const char* Shown(const char* text) { return text ? text : ""; }

}  // namespace

CBaseZirovodur::CBaseZirovodur(ErrorMessageCallback errorMode) : m_errorMode(errorMode) {}

CBaseZirovodur::~CBaseZirovodur() {
  if (m_link) {
    Guard guard(m_lock);
    m_link->Setting(SETTING_ESCAPE_FUNCTION, 4);  // clear RTS
    m_link.reset();
  }
}

CBaseZirovodur* CBaseZirovodur::Create(const char* type, ErrorMessageCallback errorMode) {
  if (!type) return nullptr;
  if (std::strcmp(type, ZIROVODUR_TYPE_ORVANE) == 0) return new (std::nothrow) COrvane(errorMode);
  if (std::strcmp(type, ZIROVODUR_TYPE_PEXWIN) == 0) return new (std::nothrow) CPexwin(errorMode);
  if (std::strcmp(type, ZIROVODUR_TYPE_SULMOOR) == 0) return new (std::nothrow) CSulmoor(errorMode);
  if (std::strcmp(type, ZIROVODUR_TYPE_BASE) == 0) return new (std::nothrow) CBaseZirovodur(errorMode);
  if (std::strcmp(type, ZIROVODUR_TYPE_TARQUEL) == 0) return new (std::nothrow) CTarquel(errorMode);
  return nullptr;
}

void CBaseZirovodur::Report(const char* format, ...) {
  const ErrorMessageCallback mode = m_errorMode.load();
  if (!mode) return;
  va_list args;
  va_start(args, format);
  std::string text = handsetlink::FormatV(handsetlink::kReportRoom, format, args);
  va_end(args);
  handsetlink::Deliver(mode, std::move(text), kCaption);
}

void CBaseZirovodur::SetErrorMessageCallback(ErrorMessageCallback errorMode) {
  // Not in the middle of another thread's exchange: its reports go to the
  // mode that was set for it. The link reports through the same mode, so that
  // no report goes to a function that a caller set long ago (and whose
  // library may be gone since).
  Guard guard(m_lock);
  m_errorMode.store(errorMode);
  if (m_link) m_link->SetErrorMessageCallback(errorMode);
}

int CBaseZirovodur::LinkSetting(SETTING_ID_T id, int value) { return m_link ? m_link->Setting(id, value) : kNoLink; }

// --- Initialize -------------------------------------------------------------

int CBaseZirovodur::InitializeAs(const TypeDefaults& defaults, const char* id, const char* type) {
  Guard guard(m_lock);
  m_id = Shown(id);
  m_type = Shown(type);
  m_link.reset(new (std::nothrow) CSerialRouter(defaults.linkWithErrorMode ? m_errorMode.load() : nullptr));
  if (!m_link) {
    Report("%s", defaults.allocationFailure);
    return ZIROVODUR_ERROR;
  }
  int result = m_link->Initialize(m_id.c_str(), nullptr, 0);
  if (result != 0) return result;
  if (defaults.setsSerialLine) {
    if ((result = LinkSetting(SETTING_PARITY, 0)) != 0) return result;
    if ((result = LinkSetting(SETTING_BAUDRATE, 9600)) != 0) return result;
    if ((result = LinkSetting(SETTING_STOP_BITS, 0)) != 0) return result;
    if ((result = LinkSetting(SETTING_BYTE_SIZE, 8)) != 0) return result;
  }
  if (defaults.raisesDtr && (result = LinkSetting(SETTING_ESCAPE_FUNCTION, 5)) != 0) return result;
  if (defaults.timeoutMs > 0) {
    m_link->SetErrorMessageCallback(m_errorMode.load());
    if ((result = LinkSetting(SETTING_TIMEOUT, defaults.timeoutMs)) != 0) return result;
  }
  if (defaults.bootDefaults) {
    LinkSetting(SETTING_PARITY, 0);
    LinkSetting(SETTING_BAUDRATE, 9600);
    LinkSetting(SETTING_STOP_BITS, 0);
    LinkSetting(SETTING_BYTE_SIZE, 8);
    LinkSetting(SETTING_TIMEOUT, 200);
  }
  return 0;
}

int CBaseZirovodur::Initialize(const char* id, const char* type) {
  static constexpr TypeDefaults kDefaults{
      true, false, false, 0, false, "Unable to create a CSerialRouter object in CBaseZirovodur::Initialize."};
  return InitializeAs(kDefaults, id, type);
}

int COrvane::Initialize(const char* id, const char* type) {
  static constexpr TypeDefaults kDefaults{false, true, false, 200, true,
                                          "Initialize: Unable to create the busbroker object"};
  return InitializeAs(kDefaults, id, type);
}

int CPexwin::Initialize(const char* id, const char* type) {
  static constexpr TypeDefaults kDefaults{true, true, false, 200, false, "Unable to create the busbroker object."};
  return InitializeAs(kDefaults, id, type);
}

int CSulmoor::Initialize(const char* id, const char* type) {
  static constexpr TypeDefaults kDefaults{true, true, true, 200, false, "Unable to create the busbroker object."};
  return InitializeAs(kDefaults, id, type);
}

int CTarquel::Initialize(const char* id, const char* type) {
  static constexpr TypeDefaults kDefaults{true, true, false, 1000, false, "Unable to create the busbroker object."};
  return InitializeAs(kDefaults, id, type);
}

// --- Line control and settings ------------------------------------------------

int CBaseZirovodur::ShowWindow(int mode) { return m_link ? m_link->ShowWindow(mode) : kNoLink; }

int CBaseZirovodur::DevClear() { return m_link ? m_link->DevClear() : kNoLink; }

int CBaseZirovodur::GetModemStatus(int* status) { return m_link ? m_link->GetModemStatus(status) : kNoLink; }

int CBaseZirovodur::InitializeComPort(int parity, int baudRate, int stopBits, int dataBits, int timeoutMs) {
  Guard guard(m_lock);
  int result;
  if ((result = LinkSetting(SETTING_PARITY, parity)) != 0) return result;
  if ((result = LinkSetting(SETTING_BAUDRATE, baudRate)) != 0) return result;
  if ((result = LinkSetting(SETTING_STOP_BITS, stopBits)) != 0) return result;
  if ((result = LinkSetting(SETTING_BYTE_SIZE, dataBits)) != 0) return result;
  return LinkSetting(SETTING_TIMEOUT, timeoutMs);
}

int CBaseZirovodur::SetComPortTimeout(int timeoutMs) { return LinkSetting(SETTING_TIMEOUT, timeoutMs); }

int CBaseZirovodur::SetComPortBaudrate(int baudRate) { return LinkSetting(SETTING_BAUDRATE, baudRate); }

int CBaseZirovodur::SetComProperties(COMM_PROPERTIES property, int value) {
  static constexpr SETTING_ID_T kSettings[] = {
      SETTING_READ_INTERVAL_TIMEOUT,  SETTING_READ_TOTAL_MULTIPLIER, SETTING_READ_TOTAL_CONSTANT,
      SETTING_WRITE_TOTAL_MULTIPLIER, SETTING_WRITE_TOTAL_CONSTANT,  SETTING_XON_XOFF,
      SETTING_ESCAPE_FUNCTION};
  const int index = property - COMM_READ_INTERVAL_TIMEOUT;
  const SETTING_ID_T id =
      index >= 0 && index < 7 ? kSettings[index] : static_cast<SETTING_ID_T>(static_cast<int>(property));
  return LinkSetting(id, value);
}

int CBaseZirovodur::ComPortRTS(COMPORT_CONTROL control) {
  if (control == COMPORT_RTS_ON) return LinkSetting(SETTING_ESCAPE_FUNCTION, 3);
  if (control == COMPORT_RTS_OFF) return LinkSetting(SETTING_ESCAPE_FUNCTION, 4);
  return 0;
}

int CBaseZirovodur::SetFlowControl(COMPORT_CONTROL control, int value) {
  if (control == COMPORT_CTS_FLOW) return LinkSetting(SETTING_CTS_FLOW, value);
  if (control == COMPORT_DSR_FLOW) return LinkSetting(SETTING_DSR_FLOW, value);
  return ZIROVODUR_ERROR;
}

int CBaseZirovodur::EnterTransparentMode(const char* path) {
  Report("Method EnterTransparentMode is not implemented for phone %s of type %s", m_id.c_str(), m_type.c_str());
  return ZIROVODUR_ERROR;
}

// --- End of string ------------------------------------------------------------

int CBaseZirovodur::SetEosMode(int mode) {
  if (mode == m_eosMode) return 0;
  int result;
  switch (mode) {
    case 0:
      result = LinkSetting(SETTING_EOS_MODE, 0);
      break;
    case 1:
    case 2:
      result = LinkSetting(SETTING_EOS_CHAR, mode == 1 ? '\n' : '\r');
      if (result == 0) result = LinkSetting(SETTING_EOS_MODE, 1);
      break;
    default:
      Report("Invalid EOS mode wanted (%d)", mode);
      return 0;
  }
  if (result == 0) m_eosMode = mode;
  return result;
}

int CBaseZirovodur::ReceiveLine(char* buffer, int size, const char* command) {
  int length = size;
  int result = m_link ? m_link->Receive(buffer, &length) : kNoLink;
  if (result != 0) {
    buffer[0] = '\0';
    return result;
  }
  if (length < 0 || length > size - 1) length = 0;
  buffer[length] = '\0';
  const char end = m_eosMode == 2 ? '\r' : '\n';
  if (length == size - 1 && buffer[length - 1] != end) {
    // The buffer is full and the line end has not come yet: read the rest of
    // the line, so that it is not taken for the answer of the next command.
    // When the rest is only the line end, the text fitted.
    char rest[256];
    int dropped = 0;
    bool cut = false;
    while (dropped < kDrainLimit) {
      int got = static_cast<int>(sizeof rest);
      if (m_link->Receive(rest, &got) != 0 || got <= 0) break;
      if (got > static_cast<int>(sizeof rest) - 1) got = static_cast<int>(sizeof rest) - 1;
      dropped += got;
      for (int i = 0; i < got; ++i)
        if (rest[i] != '\r' && rest[i] != '\n') cut = true;
      if (rest[got - 1] == end) break;
    }
    if (cut) {
      if (command)
        Report("The answer after command \"%s\" does not fit in %d characters and was cut to \"%s\".", command,
               size, buffer);
      else
        Report("The received line does not fit in %d characters and was cut to \"%s\".", size, buffer);
      return ZIROVODUR_BUFFER_TOO_SMALL;
    }
  }
  StripLineEnds(buffer);
  return 0;
}

// --- Exchanges ----------------------------------------------------------------

int CBaseZirovodur::SendReceive(const char* text, char* answer, int* length) {
  if (!answer || !length || *length <= 0) return ZIROVODUR_BUFFER_TOO_SMALL;
  Guard guard(m_lock);
  int result = SetEosMode(0);
  if (result == 0) result = m_link ? m_link->SendReceive(text, answer, length) : kNoLink;
  if (result != 0) answer[0] = '\0';
  return result;
}

int CBaseZirovodur::SendReceiveUntilCR(const char* text, char* answer, int size) {
  if (!answer || size < 2) return ZIROVODUR_BUFFER_TOO_SMALL;
  Guard guard(m_lock);
  int result = m_link ? m_link->Send(text, 0) : kNoLink;
  if (result == 0) result = SetEosMode(2);
  if (result != 0) {
    answer[0] = '\0';
    return result;
  }
  return ReceiveLine(answer, size, text);
}

int CBaseZirovodur::SendReceiveUntilLF(const char* text, char* answer, int size) {
  if (!answer || size < 2) return ZIROVODUR_BUFFER_TOO_SMALL;
  Guard guard(m_lock);
  int result = m_link ? m_link->Send(text, 0) : kNoLink;
  if (result == 0) result = SetEosMode(1);
  if (result != 0) {
    answer[0] = '\0';
    return result;
  }
  return ReceiveLine(answer, size, text);
}

int CBaseZirovodur::SendReceiveCommand(const char* command, char* answer, int size) {
  Guard guard(m_lock);
  char own[kCommandAnswerRoom];
  char* line = answer ? answer : own;
  const int room = answer ? size : kCommandAnswerRoom;
  int result = SendReceiveUntilLF(command, line, room);
  if (result != 0) return result;

  const char* shown = Shown(command);
  const size_t length = std::strlen(line);
  if (length == 0) {
    Report("SendReceiveCommand():  Empty string received from DUT after command \"%s\".", shown);
    return ZIROVODUR_EMPTY_ANSWER;
  }
  if (length < 7) {
    Report("SendReceiveCommand():  The answer (\"%s\") after command \"%s\" is to short.", line, shown);
    return ZIROVODUR_ANSWER_TOO_SHORT;
  }
  if (std::strlen(shown) < 4 || std::strncmp(line, shown, 4) != 0) {
    Report("SendReceiveCommand():  The command id is not right in the answer \"%s\" after command \"%s\".", line,
           shown);
    return ZIROVODUR_WRONG_MNEMONIC;
  }
  if (std::strcmp(line + length - 3, ",OK") != 0) {
    Report("SendReceiveCommand():  The command \"%s\" failed. Answer: \"%s\"", shown, line);
    return ZIROVODUR_NOT_OK;
  }
  if (answer) {
    const size_t payload = length > 8 ? length - 8 : 0;  // between "ABCD:" and ",OK"
    std::memmove(answer, answer + 5, payload);
    answer[payload] = '\0';
  }
  return 0;
}

int CBaseZirovodur::Send(const char* data, int length) {
  if (length == 0 && data) length = static_cast<int>(std::strlen(data));
  Guard guard(m_lock);
  return m_link ? m_link->Send(data, length) : kNoLink;
}

int CBaseZirovodur::Receive(char* buffer, int* length) {
  if (!buffer || !length || *length < 2) return ZIROVODUR_BUFFER_TOO_SMALL;
  Guard guard(m_lock);
  int result = SetEosMode(0);
  if (result != 0) {
    buffer[0] = '\0';
    return result;
  }
  return m_link ? m_link->Receive(buffer, length) : kNoLink;
}

int CBaseZirovodur::ReceiveUntilCR(char* buffer, int size) {
  if (!buffer || size < 2) return ZIROVODUR_BUFFER_TOO_SMALL;
  Guard guard(m_lock);
  int result = SetEosMode(2);
  if (result != 0) {
    buffer[0] = '\0';
    return result;
  }
  return ReceiveLine(buffer, size, nullptr);
}

int CBaseZirovodur::ReceiveUntilLF(char* buffer, int size) {
  if (!buffer || size < 2) return ZIROVODUR_BUFFER_TOO_SMALL;
  Guard guard(m_lock);
  int result = SetEosMode(1);
  if (result != 0) {
    buffer[0] = '\0';
    return result;
  }
  return ReceiveLine(buffer, size, nullptr);
}

int CBaseZirovodur::WaitTrigReceive(char* buffer, int firstTimeoutMs, int nextTimeoutMs) {
  if (!buffer) return ZIROVODUR_BUFFER_TOO_SMALL;
  Guard guard(m_lock);
  buffer[0] = '\0';
  int result = LinkSetting(SETTING_TIMEOUT, firstTimeoutMs);
  if (result == 0) result = SetEosMode(0);
  if (result != 0) return result;

  char one[2];
  int got = 2;
  if ((result = m_link->Receive(one, &got)) != 0) return result;
  if (got <= 0) return ZIROVODUR_NOTHING_RECEIVED;
  int stored = 0;
  buffer[stored++] = one[0];
  buffer[stored] = '\0';
  if ((result = LinkSetting(SETTING_TIMEOUT, nextTimeoutMs)) != 0) return result;
  while (stored < kWaitTrigRoom - 1) {
    got = 2;
    if ((result = m_link->Receive(one, &got)) != 0) return result;
    if (got <= 0) break;
    buffer[stored++] = one[0];
    buffer[stored] = '\0';
  }
  return 0;
}

// --- The Tarquel dialect --------------------------------------------------------

int CTarquel::SendReceiveUntilLF(const char* text, char* answer, int size) {
  if (!answer || size < 2) return ZIROVODUR_BUFFER_TOO_SMALL;
  Guard guard(m_lock);

  // "ABCD 1 2\r" goes out as "ABCD=1,2\r".
  const char* command = text;
  const size_t length = text ? std::strlen(text) : 0;
  if (length >= 7 && length < kCommandRoom && text[4] == ' ') {
    for (size_t i = 0; i <= length; ++i) m_command[i] = text[i] == ' ' ? ',' : text[i];
    m_command[4] = '=';
    command = m_command;
  }

  int result = m_link ? m_link->Send(command, 0) : kNoLink;
  if (result == 0) result = SetEosMode(1);
  if (result == 0) result = ReceiveLine(answer, size, command);
  if (result == 0 && answer[0] == '\0') result = ReceiveLine(answer, size, command);  // a bare line end came first
  if (result != 0) {
    if (result != ZIROVODUR_BUFFER_TOO_SMALL) answer[0] = '\0';
    return result;
  }

  // "ABCD: 1,2, OK" is read as "ABCD,1,2,OK"; "ABCD: , OK" as "ABCD,OK".
  const size_t n = std::strlen(answer);
  if (n >= 10 && answer[4] == ':' && std::strcmp(answer + n - 4, ", OK") == 0) {
    if (n == 10) {
      std::memcpy(answer + 4, ",OK", 4);
    } else {
      const size_t middle = n - 4 - 6;  // from the seventh character to the final ", OK"
      answer[4] = ',';
      std::memmove(answer + 5, answer + 6, middle);
      std::memcpy(answer + 5 + middle, ",OK", 4);
    }
  }
  return 0;
}
