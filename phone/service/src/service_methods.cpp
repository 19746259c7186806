#include "service_methods.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "benchplat/clock.h"
#include "cancel_dialog.h"

namespace handsetbasics {

namespace {

using dutskeleton::kUnexpectedText;

constexpr int kBadArgument = 200;
constexpr int kBadAnswer = 300;
constexpr int kTimeout = 600;
constexpr int kUnexpected = 800;
constexpr int kNoObject = 100;

int Store(const char* text, const char* function, int code) {
  return dutskeleton::StoreThreadErrorCode(text, function, code);
}

std::string Lower(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Copies `length` bytes and a NUL into a caller's buffer of `size` bytes.
int CopyOut(const char* function, const char* data, size_t length, char* buffer, int size) {
  if (!buffer || size < 0 || length + 1 > static_cast<size_t>(size))
    return Store("Received string is too large", function, kBadArgument);
  std::memcpy(buffer, data, length);
  buffer[length] = '\0';
  return 0;
}

// A text that goes inside the quotes of a command: printable ASCII without a
// quote, so that it can neither end the quoted field nor the command.
bool QuotableText(const char* text) {
  for (const char* c = text; *c; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte > 0x7E || byte == '"') return false;
  }
  return true;
}

// Keeps the calling thread's stored failure while cleanup code that may
// store texts of its own (restoring the port time-out) runs.
class KeptFailure {
 public:
  KeptFailure() { dutskeleton::TakeThreadError(message_, sizeof message_, function_, sizeof function_); }
  ~KeptFailure() { dutskeleton::StoreThreadError(message_, function_); }

 private:
  char message_[dutskeleton::kStoreFormatRoom] = {};
  char function_[dutskeleton::kStoreFormatRoom] = {};
};

}  // namespace

CDutMethods* CudDutMethods::Create() { return new (std::nothrow) CudDutMethods; }

int CudDutMethods::Initialize(const char* id, const char* type, ErrorMessageCallback callback, CDutInterface* handle) {
  const int code = CDutMethods::Initialize(id, type, callback, handle);
  if (code != 0) return code;
  const int number = GetDutNoFromString(InstrumentId());
  if (number < 0) return kBadArgument;
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  m_dutNumber = number;
  m_dutNumberKnown = true;
  return 0;
}

int CudDutMethods::GetDutNoFromString(const char* id) {
  static constexpr const char* kFunction = "CudDutMethods::GetDutNoFromString";
  const char* digit = id;
  while (digit && *digit && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  if (!digit || !*digit) return Store("The DutNo is not valid", kFunction, -1);
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*digit)); ++digit) {
    value = value * 10 + (*digit - '0');
    if (value > INT_MAX) return Store("The DutNo is not valid", kFunction, -1);
  }
  return static_cast<int>(value);
}

int CudDutMethods::ConvertStopBits(double stopBits) {
  if (std::fabs(stopBits - 1.0) <= 0.01) return 0;
  if (std::fabs(stopBits - 1.5) <= 0.01) return 1;
  if (std::fabs(stopBits - 2.0) <= 0.01) return 2;
  return Store("The number of StopBits is not valid", "CudDutMethods::ConvertStopBits", -1);
}

int CudDutMethods::ConvertParity(const char* parity) {
  static constexpr const char* kNames[] = {"noparity", "oddparity", "evenparity", "markparity", "spaceparity"};
  if (parity) {
    const std::string lower = Lower(parity);
    for (int code = 0; code < 5; ++code)
      if (lower == kNames[code]) return code;
  }
  return Store("The parity is not valid", "CudDutMethods::ConvertParity", -1);
}

// --- Frame --------------------------------------------------------------------------

template <class Body>
int CudDutMethods::Run(const char* method, Body&& body) {
  int code;
  {
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    try {
      code = body();
    } catch (...) {
      code = Store(kUnexpectedText, method, kUnexpected);
    }
  }
  return code == 0 ? 0 : dutskeleton::ReportMethodError(this, code, method);
}

int CudDutMethods::Command(const char* method, const char* command, char* answer, int size) {
  CDutZirovodur* link = Zirovodur();
  if (!link) return Store("The CZirovodur object is not initialized", method, kNoObject);
  char own[kAnswerRoom];
  if (!answer) {
    answer = own;
    size = kAnswerRoom;
  }
  return link->SendReceiveCommand(command, answer, size);
}

int CudDutMethods::FormattedCommand(const char* method, char* answer, int size, const char* format, ...) {
  char command[kCommandRoom + 1];  // one more, to see a command that is too long
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(command, sizeof command, format, args);
  va_end(args);
  // Cutting would lose the command's CR and send a half command.
  if (length < 0 || static_cast<size_t>(length) > kCommandRoom - 1)
    return Store("The command does not fit in 127 characters", method, kBadArgument);
  return Command(method, command, answer, size);
}

// --- Start waits ------------------------------------------------------------------------

namespace {

// The frame that both start waits share: the dialog, the short port time-out
// for the single-character reads, the overall limit, and the clean-up on every
// way out. `onCharacter` sees each character and sets `done` when the wait is
// over; a non-zero result ends the wait with that code.
template <class OnCharacter>
int ReadStartOutput(CDutZirovodur& link, const char* function, size_t limit, const char* exhaustedText,
                    int portTimeoutMs, int internalWaitMs, bool showDialog, int dutNumber, const std::string& title,
                    const std::string& text, bool dutNumberKnown, OnCharacter&& onCharacter) {
  const uint32_t begin = plat::GetTickCount();
  const uint32_t limitMs = portTimeoutMs > 0 ? static_cast<uint32_t>(portTimeoutMs) : 0;
  auto timeUp = [&] { return plat::GetTickCount() - begin >= limitMs; };

  std::unique_ptr<CCancelDialog> dialog;
  bool dialogUp = false;
  int code = 0;
  try {
    if (showDialog) {
      dialog.reset(new CCancelDialog);
      code = dialog->Initialize();
      dialogUp = code == 0;
      if (code == 0) code = dialog->SetDialogText(dutNumber, title.c_str(), text.c_str(), dutNumberKnown);
      if (code == 0) code = dialog->Open();
    }
    if (code == 0) code = link.SetComPortTimeout(internalWaitMs);

    bool done = false;
    for (size_t count = 0; code == 0 && !done && count < limit; ++count) {
      char one[2] = {};
      int got = 0;
      for (;;) {
        got = static_cast<int>(sizeof one);
        if (link.Receive(one, &got) != 0) {
          code = Store("Error receiving data from DUT", function, kBadAnswer);
          break;
        }
        if (dialog && dialog->IsAborted()) {
          code = Store("Aborted by user", function, kTimeout);
          break;
        }
        if (got > 0 || timeUp()) break;
      }
      if (code != 0) break;
      if (timeUp()) {
        code = Store("Timeout occured", function, kTimeout);
        break;
      }
      code = onCharacter(one[0], done);
    }
    if (code == 0 && !done) code = Store(exhaustedText, function, kBadAnswer);
  } catch (...) {
    code = Store(kUnexpectedText, function, kUnexpected);
  }

  // Every way out puts the port time-out back and closes the dialog; a
  // failure keeps its own text in the store.
  int restored;
  if (code != 0) {
    KeptFailure kept;
    restored = link.SetComPortTimeout(portTimeoutMs);
    if (dialogUp) dialog->Close();
  } else {
    restored = link.SetComPortTimeout(portTimeoutMs);
    if (dialogUp) dialog->Close();
  }
  dialog.reset();
  return code != 0 ? code : restored;
}

}  // namespace

int CudDutMethods::WaitForStartStringCancelDialog(const std::string& start, const std::string& trigger,
                                                  const std::string& answer) {
  static constexpr const char* kFunction = "CudDutMethods::WaitForStartStringCancelDialog";
  CDutZirovodur* link = Zirovodur();
  if (!link) return Store("The CZirovodur object is not initialized", kFunction, kNoObject);
  std::string received;
  return ReadStartOutput(*link, kFunction, kStartBufferSize, "The correct start string was not received",
                         m_portTimeoutMs, m_internalWaitMs, m_showDialog.load(), m_dutNumber, m_dialogTitle,
                         m_dialogText, m_dutNumberKnown, [&](char c, bool& done) {
                           received += c;
                           if (EndsWith(received, trigger)) {
                             const int sent = link->Send(answer.c_str(), static_cast<int>(answer.size()));
                             if (sent != 0) return sent;
                           }
                           done = EndsWith(received, start);
                           return 0;
                         });
}

int CudDutMethods::WaitForPowerUpSymbolCancelDialog(const std::vector<unsigned char>& symbols, unsigned char* found) {
  static constexpr const char* kFunction = "CudDutMethods::WaitForPowerUpSymbolCancelDialog";
  CDutZirovodur* link = Zirovodur();
  if (!link) return Store("The CZirovodur object is not initialized", kFunction, kNoObject);
  return ReadStartOutput(*link, kFunction, kSymbolLimit, "The correct symbol was not received", m_portTimeoutMs,
                         m_internalWaitMs, m_showDialog.load(), m_dutNumber, m_dialogTitle, m_dialogText,
                         m_dutNumberKnown, [&](char c, bool& done) {
                           const unsigned char byte = static_cast<unsigned char>(c);
                           for (unsigned char symbol : symbols)
                             if (byte == symbol) {
                               *found = byte;
                               done = true;
                             }
                           return 0;
                         });
}

int CudDutMethods::WaitForItpStartSymbol() {
  return Run("CudDutMethods::WaitForItpStartSymbol",
             [&] { return WaitForStartStringCancelDialog("TP,OK\r\n", "0xF8\r\n", "i\r\n"); });
}

int CudDutMethods::WaitForPowerUpSymbol() {
  return Run("CudDutMethods::WaitForPowerUpSymbol", [&] {
    unsigned char found = 0;
    return WaitForPowerUpSymbolCancelDialog({0x5A, 0x7A, 0x81}, &found);
  });
}

int CudDutMethods::ReceiveBytes(unsigned char* buffer, int count, int* received) {
  *received = 0;
  while (*received < count) {
    char part[16] = {};
    int got = count - *received + 1;
    const int code = Zirovodur()->Receive(part, &got);
    if (code != 0) return code;
    if (got <= 0) break;
    if (got > count - *received) got = count - *received;
    std::memcpy(buffer + *received, part, static_cast<size_t>(got));
    *received += got;
  }
  return 0;
}

int CudDutMethods::SetDutInBootMode(int* byte0, int* byte1) {
  static constexpr const char* kMethod = "CudDutMethods::SetDutInBootMode";
  return Run(kMethod, [&]() -> int {
    if (!byte0) return Store("The inparameter piByte0 is 0", kMethod, kBadArgument);
    if (!byte1) return Store("The inparameter piByte1 is 0", kMethod, kBadArgument);
    unsigned char symbol = 0;
    int code = WaitForPowerUpSymbolCancelDialog({0x5A, 0x7A, 0x81, 0xAA}, &symbol);
    if (code != 0) return code;
    CDutZirovodur& link = *Zirovodur();

    switch (symbol) {
      case 0x5A:
      case 0x7A: {
        // The version answer: 8 bytes, with room for its NUL.
        char answer[9] = {};
        int got = static_cast<int>(sizeof answer);
        if ((code = link.SendReceive("?", answer, &got)) != 0) return code;
        if (got != 8) return Store("Timeout occured while receiving version from DUT", kMethod, kTimeout);
        *byte0 = static_cast<unsigned char>(answer[0]);
        *byte1 = static_cast<unsigned char>(answer[1]);
        return 0;
      }
      case 0x81: {
        char answer[9] = {};
        int got = static_cast<int>(sizeof answer);
        if ((code = link.SendReceive("D", answer, &got)) != 0) return code;
        if (got != 1)
          return Store("Timeout occurred while receiving connection confirmation from DUT", kMethod, kTimeout);
        static constexpr char kTimeoutCommand[2] = {'T', '\0'};
        if ((code = link.Send(kTimeoutCommand, 2)) != 0) return code;
        char acknowledgement[2] = {};
        got = static_cast<int>(sizeof acknowledgement);
        if ((code = link.Receive(acknowledgement, &got)) != 0) return code;
        if (got != 1)
          return Store("Timeout occurred while receiving command acknowledgement from DUT", kMethod, kTimeout);
        if (acknowledgement[0] != 'O')
          return Store("The DUT answer to the timeout command was not valid", kMethod, kBadAnswer);
        *byte0 = static_cast<unsigned char>(answer[0]);
        *byte1 = 0;
        return 0;
      }
      case 0xAA: {
        unsigned char header[7] = {};
        int got = 0;
        if ((code = ReceiveBytes(header, 6, &got)) != 0) return code;
        if (header[0] != 0xFB || header[1] != 0xEE || header[2] != 0xEE || header[3] != 0x00)
          return Store("DUT is not start in VELBOOT protocol.", kMethod, kTimeout);
        if (header[4] != 0x05 || header[5] != 0x00) return Store("DUT error, wrong packet size.", kMethod, kTimeout);
        unsigned char packet[8] = {};
        if ((code = ReceiveBytes(packet, 7, &got)) != 0) return code;
        if (packet[0] != 0x18) return Store("DUT error, wrong command.", kMethod, kTimeout);
        if (packet[1] != 0 || packet[2] != 0 || packet[3] != 0 || packet[4] != 0)
          return Store("DUT is not in service mode.", kMethod, kTimeout);
        if (packet[5] != 0xE8 || packet[6] != 0xEC) return Store("DUT error, wrong checksum.", kMethod, kTimeout);
        *byte0 = 0;
        *byte1 = 0;
        return 0;
      }
      default:
        return Store("Unknown power up symbol", kMethod, kBadAnswer);
    }
  });
}

int CudDutMethods::ShutdownItp() {
  static constexpr const char* kMethod = "CudDutMethods::ShutdownItp";
  return Run(kMethod, [&] { return Zirovodur()->Send("POFF\r\n", 0); });
}

// --- Phone data ---------------------------------------------------------------------------

int CudDutMethods::SetApprovedFlag(int flag) {
  static constexpr const char* kMethod = "CudDutMethods::SetApprovedFlag";
  return Run(kMethod, [&] {
    if (flag < 0 || flag > 255) return Store("iFlag is not within the limits", kMethod, kBadArgument);
    return FormattedCommand(kMethod, nullptr, 0, "PPWR=3,%d\r", flag);
  });
}

int CudDutMethods::GetApprovedFlag(unsigned int* flag) {
  static constexpr const char* kMethod = "CudDutMethods::GetApprovedFlag";
  return Run(kMethod, [&] {
    if (!flag) return Store("The inparameter piFlag is 0", kMethod, kBadArgument);
    char answer[kAnswerRoom] = {};
    const int code = Command(kMethod, "PPRE=3\r", answer, kAnswerRoom);
    if (code != 0) return code;
    char* end = nullptr;
    const unsigned long value = std::strtoul(answer, &end, 16);
    if (end == answer || value > 0xFF)
      return Store("The flag returned for the DUT is not within the limits", kMethod, kBadAnswer);
    *flag = static_cast<unsigned int>(value);
    return 0;
  });
}

int CudDutMethods::ReadSerialNumber(int part, char* serialNumber, int size) {
  static constexpr const char* kMethod = "CudDutMethods::ReadSerialNumber";
  return Run(kMethod, [&] {
    if (part != 0 && part != 1) return Store("iPart is not valid, must be 0 or 1", kMethod, kBadArgument);
    if (!serialNumber) return Store("The inparameter szSerialNumber is 0", kMethod, kBadArgument);
    return FormattedCommand(kMethod, serialNumber, size, "PPRE=0,%d\r", part);
  });
}

int CudDutMethods::WriteSerialNumber(int part, const char* serialNumber) {
  static constexpr const char* kMethod = "CudDutMethods::WriteSerialNumber";
  return Run(kMethod, [&] {
    if (part != 0 && part != 1) return Store("iPart is not valid, must be 0 or 1", kMethod, kBadArgument);
    if (!serialNumber) return Store("The inparameter szSerialNumber is 0", kMethod, kBadArgument);
    if (!QuotableText(serialNumber)) return Store("szSerialNumber is not valid", kMethod, kBadArgument);
    return FormattedCommand(kMethod, nullptr, 0, "PPWR=0,%d,\"%s\"\r", part, serialNumber);
  });
}

int CudDutMethods::ReadProductNumberAndRevisionState(int part, char* product, int productSize, char* revision,
                                                     int revisionSize) {
  static constexpr const char* kMethod = "CudDutMethods::ReadProductNumberAndRevisionState";
  static constexpr const char* kConvert = "CudDutMethods::ConvertStringToProductNumberAndRevisionState";
  return Run(kMethod, [&] {
    if (part != 0 && part != 1) return Store("iPart is not valid, must be 0 or 1", kMethod, kBadArgument);
    if (!product) return Store("The inparameter szProductNumber is 0", kMethod, kBadArgument);
    if (!revision) return Store("The inparameter szRevisionState is 0", kMethod, kBadArgument);
    char answer[kAnswerRoom] = {};
    const int code = FormattedCommand(kMethod, answer, kAnswerRoom, "PPRE=1,%d\r", part);
    if (code != 0) return code;
    const char* comma = std::strchr(answer, ',');
    if (!comma) return Store("The splitsymbol was not found in the given string", kConvert, kBadAnswer);
    const size_t productLength = static_cast<size_t>(comma - answer);
    const char* revisionText = comma + 1;
    const size_t revisionLength = std::strlen(revisionText);
    if (productSize < 0 || productLength + 1 > static_cast<size_t>(productSize))
      return Store("The szProduct string is not large enough", kConvert, kBadArgument);
    if (revisionSize < 0 || revisionLength + 1 > static_cast<size_t>(revisionSize))
      return Store("The szRevision string is not large enough", kConvert, kBadArgument);
    std::memcpy(product, answer, productLength);
    product[productLength] = '\0';
    std::memcpy(revision, revisionText, revisionLength + 1);
    return 0;
  });
}

int CudDutMethods::WriteProductNumberAndRevisionState(int part, const char* product, const char* revision) {
  static constexpr const char* kMethod = "CudDutMethods::WriteProductNumberAndRevisionState";
  return Run(kMethod, [&] {
    if (part != 0 && part != 1) return Store("iPart is not valid, must be 0 or 1", kMethod, kBadArgument);
    if (!product) return Store("The inparameter szProductNumber is 0", kMethod, kBadArgument);
    if (!revision) return Store("The inparameter szRevisionState is 0", kMethod, kBadArgument);
    if (!QuotableText(product)) return Store("szProductNumber is not valid", kMethod, kBadArgument);
    if (!QuotableText(revision)) return Store("szRevisionState is not valid", kMethod, kBadArgument);
    return FormattedCommand(kMethod, nullptr, 0, "PPWR=1,%d,\"%s\",\"%s\"\r", part, product, revision);
  });
}

// --- ITP commands ---------------------------------------------------------------------------

int CudDutMethods::SetDefaultPort(const char* port) {
  static constexpr const char* kMethod = "CudDutMethods::SetDefaultPort";
  return Run(kMethod, [&] {
    if (!port) return Store("The inparameter szPort is 0", kMethod, kBadArgument);
    const std::string name = Lower(port);
    int number;
    if (name == "uart0" || name == "acb")
      number = 0;
    else if (name == "uart1" || name == "edb")
      number = 1;
    else if (name == "usb")
      number = 2;
    else
      return Store("szPort is not valid", kMethod, kBadArgument);
    return FormattedCommand(kMethod, nullptr, 0, "DEFP=%d\r", number);
  });
}

int CudDutMethods::GetItpVersion(char* version, int size) {
  static constexpr const char* kMethod = "CudDutMethods::GetItpVersion";
  return Run(kMethod, [&] {
    if (!version) return Store("The inparameter szVersion is 0", kMethod, kBadArgument);
    char answer[kVersionRoom] = {};
    const int code = Command(kMethod, "VERS\r", answer, kVersionRoom);
    if (code != 0) return code;
    return CopyOut(kMethod, answer, std::strlen(answer), version, size);
  });
}

int CudDutMethods::SendItpCommand(const char* command) {
  static constexpr const char* kMethod = "CudDutMethods::SendItpCommand";
  return Run(kMethod, [&] {
    if (!command) return Store("The inparameter szCommand is 0", kMethod, kBadArgument);
    const std::string line = std::string(command) + "\r";
    char answer[kVersionRoom] = {};
    return Command(kMethod, line.c_str(), answer, kVersionRoom);
  });
}

int CudDutMethods::SendReceiveItpCommand(const char* command, char* answer, int size) {
  static constexpr const char* kMethod = "CudDutMethods::SendReceiveItpCommand";
  return Run(kMethod, [&] {
    if (!command) return Store("The inparameter szCommand is 0", kMethod, kBadArgument);
    const std::string line = std::string(command) + "\r";
    std::unique_ptr<char[]> payload(new char[kLongAnswerRoom]());
    const int code = Command(kMethod, line.c_str(), payload.get(), kLongAnswerRoom);
    if (code != 0) return code;
    return CopyOut(kMethod, payload.get(), std::strlen(payload.get()), answer, size);
  });
}

// --- Dialog settings ------------------------------------------------------------------------

int CudDutMethods::SetMessageBoxText(const char* title, const char* text, int dutNumber) {
  static constexpr const char* kMethod = "CudDutMethods::SetMessageBoxText";
  return Run(kMethod, [&] {
    if (!title) return Store("The inparameter szTitle is 0", kMethod, kBadArgument);
    if (!text) return Store("The inparameter szText is 0", kMethod, kBadArgument);
    m_dialogTitle = title;
    m_dialogText = text;
    m_dutNumber = dutNumber;
    m_dutNumberKnown = true;
    return 0;
  });
}

int CudDutMethods::ShowMessageBox(int show) {
  // Does not wait for a running start wait of the phone.
  m_showDialog.store((show & 0xFF) != 0);
  return 0;
}

int CudDutMethods::SetInternalWaitForStartSymbolTimeout(int timeoutMs) {
  static constexpr const char* kMethod = "CudDutMethods::SetInternalWaitForStartSymbolTimeout";
  return Run(kMethod, [&] {
    if (timeoutMs <= 0) return Store("iTimeoutMs must be larger than zero", kMethod, kBadArgument);
    m_internalWaitMs = timeoutMs;
    return 0;
  });
}

// --- The serial link ------------------------------------------------------------------------

int CudDutMethods::ConfigureComPort(int baudRate, int dataBits, double stopBits, const char* parity, int timeoutMs) {
  static constexpr const char* kMethod = "CudDutMethods::ConfigureComPort";
  return Run(kMethod, [&] {
    if (!parity) return Store("The inparameter szParity is 0", kMethod, kBadArgument);
    const int stopCode = ConvertStopBits(stopBits);
    if (stopCode < 0) return kBadArgument;
    const int parityCode = ConvertParity(parity);
    if (parityCode < 0) return kBadArgument;
    const int code = Zirovodur()->InitializeComPort(parityCode, baudRate, stopCode, dataBits, timeoutMs);
    if (code == 0) m_portTimeoutMs = timeoutMs;
    return code;
  });
}

int CudDutMethods::SetTimeout(int timeoutMs) {
  return Run("CudDutMethods::SetTimeout", [&] {
    const int code = Zirovodur()->SetComPortTimeout(timeoutMs);
    if (code == 0) m_portTimeoutMs = timeoutMs;
    return code;
  });
}

int CudDutMethods::SetBaudrate(int baudRate) {
  return Run("CudDutMethods::SetBaudrate", [&] { return Zirovodur()->SetComPortBaudrate(baudRate); });
}

int CudDutMethods::ClearDevice() {
  return Run("CudDutMethods::ClearDevice", [&] { return Zirovodur()->DevClear(); });
}

int CudDutMethods::SetDTR(int on) {
  return Run("CudDutMethods::SetDTR",
             [&] { return Zirovodur()->SetComProperties(COMM_ESCAPE_FUNCTION, (on & 0xFF) != 0 ? 5 : 6); });
}

int CudDutMethods::SendReceive(const char* text, char* answer, int size) {
  static constexpr const char* kMethod = "CudDutMethods::SendReceive";
  return Run(kMethod, [&] {
    if (!text) return Store("The inparameter szSend is 0", kMethod, kBadArgument);
    std::unique_ptr<char[]> received(new char[kLongAnswerRoom]());
    int got = kLongAnswerRoom;
    const int code = Zirovodur()->SendReceive(text, received.get(), &got);
    if (code != 0) return code;
    return CopyOut(kMethod, received.get(), got > 0 ? static_cast<size_t>(got) : 0, answer, size);
  });
}

int CudDutMethods::Send(const char* text) {
  static constexpr const char* kMethod = "CudDutMethods::Send";
  return Run(kMethod, [&] {
    if (!text) return Store("The inparameter Buffer is 0", kMethod, kBadArgument);
    return Zirovodur()->Send(text, 0);
  });
}

int CudDutMethods::Receive(char* answer, int size) {
  static constexpr const char* kMethod = "CudDutMethods::Receive";
  return Run(kMethod, [&] {
    std::unique_ptr<char[]> received(new char[kLongAnswerRoom]());
    int got = kLongAnswerRoom;
    const int code = Zirovodur()->Receive(received.get(), &got);
    if (code != 0) return code;
    return CopyOut(kMethod, received.get(), got > 0 ? static_cast<size_t>(got) : 0, answer, size);
  });
}

// --- Settings, for tests -------------------------------------------------------------------------

int CudDutMethods::PortTimeoutMs() const {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  return m_portTimeoutMs;
}

int CudDutMethods::InternalWaitMs() const {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  return m_internalWaitMs;
}

int CudDutMethods::DutNumber() const {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  return m_dutNumber;
}

bool CudDutMethods::DutNumberKnown() const {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  return m_dutNumberKnown;
}

}  // namespace handsetbasics
