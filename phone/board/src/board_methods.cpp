// The command object of the baseband command library: the phone link under
// the command lock, the command sender, the answer parsers and the
// power-management and peripheral commands.
#include "board_methods.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "board_support.h"

#include "dutskeleton/answer_pieces.h"

namespace handsetboard {

using namespace boardsupport;

CDutMethods* CudDutMethods::Create() { return new (std::nothrow) CudDutMethods; }

// --- Reports --------------------------------------------------------------------

int CudDutMethods::Reported(const char* function, int code) {
  return dutskeleton::ReportMethodError(this, code, function);
}

int CudDutMethods::FailReported(const char* function, int code, const char* format, ...) {
  char text[dutskeleton::kStoreFormatRoom];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  dutskeleton::StoreThreadError(text, function);
  return Reported(function, code);
}

// --- The phone link ---------------------------------------------------------------

template <class Call>
int CudDutMethods::PortLevel(const char* function, Call&& call) {
  int code;
  {
    std::lock_guard<plat::CriticalSection> guard(dutskeleton::CommandLock());
    code = call(*m_pZirovodur);
  }
  return code == 0 ? 0 : Reported(function, code);
}

int CudDutMethods::InitializeComPort(int parity, int baudRate, int stopBits, int dataBits, int timeoutMs) {
  return PortLevel(FN("InitializeComPort"), [&](CDutZirovodur& link) {
    return link.InitializeComPort(parity, baudRate, stopBits, dataBits, timeoutMs);
  });
}

int CudDutMethods::DevClear() {
  return PortLevel(FN("DevClear"), [&](CDutZirovodur& link) { return link.DevClear(); });
}

int CudDutMethods::ShowWindow(int mode) {
  return PortLevel(FN("ShowWindow"), [&](CDutZirovodur& link) { return link.ShowWindow(mode); });
}

int CudDutMethods::SendReceive(const char* command, char* answer, int* length) {
  return PortLevel(FN("SendReceive"), [&](CDutZirovodur& link) { return link.SendReceive(command, answer, length); });
}

int CudDutMethods::SendReceiveUntilCR(const char* command, char* answer, int size) {
  return PortLevel(FN("SendReceiveUntilCR"),
                   [&](CDutZirovodur& link) { return link.SendReceiveUntilCR(command, answer, size); });
}

int CudDutMethods::SendReceiveUntilLF(const char* command, char* answer, int size) {
  return PortLevel(FN("SendReceiveUntilLF"),
                   [&](CDutZirovodur& link) { return link.SendReceiveUntilLF(command, answer, size); });
}

int CudDutMethods::SendReceiveCommand(const char* command, char* answer, int size) {
  return PortLevel(FN("SendReceiveCommand"),
                   [&](CDutZirovodur& link) { return link.SendReceiveCommand(command, answer, size); });
}

int CudDutMethods::Send(const char* data, int length) {
  return PortLevel(FN("Send"), [&](CDutZirovodur& link) { return link.Send(data, length); });
}

int CudDutMethods::Receive(char* buffer, int* length) {
  return PortLevel(FN("Receive"), [&](CDutZirovodur& link) { return link.Receive(buffer, length); });
}

int CudDutMethods::WaitTrigReceive(char* buffer, int nLongTimeOut, int nShortTimeOut) {
  if (nShortTimeOut >= nLongTimeOut || nShortTimeOut < 0)
    return FailReported(FN("WaitTrigReceive"), kBadAnswer,
                        "nLongTimeOut % d is less then nShortTimeOut %d or one of the is negative", nLongTimeOut,
                        nShortTimeOut);
  return PortLevel(FN("WaitTrigReceive"),
                   [&](CDutZirovodur& link) { return link.WaitTrigReceive(buffer, nLongTimeOut, nShortTimeOut); });
}

int CudDutMethods::ReceiveUntilCR(char* buffer, int size) {
  return PortLevel(FN("ReceiveUntilCR"), [&](CDutZirovodur& link) { return link.ReceiveUntilCR(buffer, size); });
}

int CudDutMethods::ReceiveUntilLF(char* buffer, int size) {
  return PortLevel(FN("ReceiveUntilLF"), [&](CDutZirovodur& link) { return link.ReceiveUntilLF(buffer, size); });
}

int CudDutMethods::SetComPortTimeout(int timeoutMs) {
  return PortLevel(FN("SetComPortTimeout"), [&](CDutZirovodur& link) { return link.SetComPortTimeout(timeoutMs); });
}

int CudDutMethods::SetComProperties(COMM_PROPERTIES property, int value) {
  return PortLevel(FN("SetComProperties"),
                   [&](CDutZirovodur& link) { return link.SetComProperties(property, value); });
}

int CudDutMethods::SetComPortBaudrate(int baudRate) {
  return PortLevel(FN("SetComPortBaudrate"), [&](CDutZirovodur& link) { return link.SetComPortBaudrate(baudRate); });
}

int CudDutMethods::ComPortRTS(COMPORT_CONTROL control) {
  return PortLevel(FN("ComPortRTS"), [&](CDutZirovodur& link) { return link.ComPortRTS(control); });
}

int CudDutMethods::SetFlowControl(COMPORT_CONTROL control, int value) {
  return PortLevel(FN("SetFlowControl"), [&](CDutZirovodur& link) { return link.SetFlowControl(control, value); });
}

// --- The command sender -------------------------------------------------------------

int CudDutMethods::SendCommand(const char* command, char* answer, int size) {
  char local[kCommandRoom];
  CopyCut(local, sizeof local, command);
  const size_t length = std::strlen(local);
  if (length > 5) {
    if (m_separator != '=') local[4] = m_separator;
    if (m_delimiter != ',')
      for (size_t i = 5; i < length; ++i)
        if (local[i] == ',') local[i] = m_delimiter;
  }
  (void)m_formatMode;  // commands go out as built
  return m_pZirovodur->SendReceiveCommand(local, answer, size);
}

int CudDutMethods::Get(const char* function, const char* command, char* internal) {
  internal[0] = '\0';
  const int code = SendCommand(command, internal, kAnswerRoom);
  return code == 0 ? 0 : Reported(function, code);
}

int CudDutMethods::Set(const char* function, const char* command, char* answer, int n) {
  const int code = SendCommand(command, answer, n);
  return code == 0 ? 0 : Reported(function, code);
}

// --- The answer parsers -------------------------------------------------------------

namespace {

// One number of a piece: "0x..." read as unsigned hexadecimal, anything else
// with the base from its prefix. False when it starts with no number.
bool ReadInteger(const char* piece, int& value) {
  const char* at = piece;
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
    unsigned hex = 0;
    if (std::sscanf(at, "%X", &hex) != 1) return false;
    value = static_cast<int>(hex);
    return true;
  }
  long number = 0;
  if (std::sscanf(at, "%li", &number) != 1 && std::sscanf(at, "%ld", &number) != 1) return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

int CudDutMethods::GetIntParameters(char* text, int* values, int max, int* lastIndex) {
  static constexpr const char* kFunction = "CudDutMethods::GetIntParameters";
  if (!text) return dutskeleton::StoreThreadErrorCode("szParameterString NULL", kFunction, kBadArgument);
  if (text[0] == '\0') return kOk;  // no value
  if (std::strspn(text, ",") == std::strlen(text))
    return dutskeleton::StoreThreadErrorFormat(kBadAnswer, kFunction, "unexpected response: %s", text);
  const std::vector<char*> pieces = dutskeleton::SplitAtCommas(text);
  int handled = 0;
  for (char* piece : pieces) {
    if (handled >= max) break;
    int value = 0;
    if (!ReadInteger(piece, value))
      return dutskeleton::StoreThreadErrorFormat(kBadAnswer, kFunction, "unexpected response: %s", text);
    if (values) values[handled] = value;
    ++handled;
  }
  if (lastIndex) *lastIndex = handled - 1;
  return kOk;
}

int CudDutMethods::GetCharacters(const char* text, char* characters, int count) {
  if (!text || !characters) return kBadArgument;
  if (count <= 0) return kOk;
  std::string pieces(text);
  std::string collected;
  int index = 0;
  size_t start = 0;
  while (index < count && start <= pieces.size()) {
    size_t comma = pieces.find(',', start);
    const std::string piece = pieces.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) {
      char word[kAnswerRoom];
      if (std::sscanf(piece.c_str(), "%1499s", word) != 1) return kBadArgument;
      collected.resize(std::min<size_t>(collected.size(), static_cast<size_t>(index)));
      collected += word;
      ++index;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  CopyCut(characters, static_cast<size_t>(count) + 1, collected.c_str());
  return kOk;
}

int CudDutMethods::ParseHexList(const char* text, std::vector<int>& values) {
  if (!text) return -1;
  const std::string all(text);
  size_t start = 0;
  while (true) {
    const size_t comma = all.find(',', start);
    const std::string piece = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    unsigned value = 0;
    if (std::sscanf(piece.c_str(), "%x", &value) != 1) return -1;
    values.push_back(static_cast<int>(value));
    if (comma == std::string::npos) return 0;
    start = comma + 1;
  }
}

void CudDutMethods::ParseDoubleList(const char* text, std::vector<double>& values) {
  if (!text) return;
  const std::string all(text);
  size_t start = 0;
  while (true) {
    const size_t comma = all.find(',', start);
    const std::string piece = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    values.push_back(piece == "inf" ? HUGE_VAL : std::atof(piece.c_str()));
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

}  // namespace handsetboard
