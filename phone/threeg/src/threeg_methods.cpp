// The command object of the WCDMA command library: the command method
// pattern and the two answer parsers.
#include "threeg_methods.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dutskeleton/answer_pieces.h"

namespace handsetthreeg {

namespace {

constexpr int kBadArgument = 200;
constexpr int kRefused = 1;

std::string Method(const char* method) { return std::string("CudDutMethods::") + method; }

const char* SkipSpace(const char* at) {
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  return at;
}

bool IsHex(const char* at) { return at[0] == '0' && (at[1] == 'x' || at[1] == 'X'); }

// One value of a piece; false when it reads as none.
bool ReadInt(const char* piece, int& value) {
  const char* at = SkipSpace(piece);
  if (IsHex(at)) {
    unsigned hex = 0;
    if (std::sscanf(at, "%x", &hex) != 1) return false;
    // Going through unsigned keeps all 32 bits, so 0xFFFFFFFF becomes -1 here, while ReadReal
    // gives 4294967295 for the same piece.
    value = static_cast<int>(hex);
    return true;
  }
  // Only the front of the piece has to be a number: "1.5" gives 1 and "-3.9" gives -3, as the
  // conversion stops at the point.
  long number = 0;
  if (std::sscanf(at, "%li", &number) != 1 && std::sscanf(at, "%ld", &number) != 1) return false;
  value = static_cast<int>(number);
  return true;
}

bool ReadReal(const char* piece, double& value) {
  const char* at = SkipSpace(piece);
  if (IsHex(at)) {
    unsigned hex = 0;
    if (std::sscanf(at, "%x", &hex) != 1) return false;
    value = static_cast<double>(hex);
    return true;
  }
  return std::sscanf(at, "%lf", &value) == 1;
}

// Shared by both parsers. The count is 0 from the start and gets its final value only on success,
// so after a 200 it reads 0 although the values ahead of the bad piece are already in the array.
template <class Value, class Reader>
int Parse(char* text, Value* values, int max, int* count, Reader read) {
  if (count) *count = 0;
  if (!text || !values) return kBadArgument;
  const std::vector<char*> pieces = dutskeleton::SplitAtCommas(text);
  int stored = 0;
  if (pieces.empty()) {
    // A text without any piece is read once as a single value.
    Value value{};
    if (max > 0 && read(text, value)) values[stored++] = value;
  }
  for (char* piece : pieces) {
    // The limit is tested before the piece is read, so an unreadable piece past it does no harm:
    // "1,2,abc" with a max of 2 gives two values and 0.
    if (stored >= max) break;
    Value value{};
    if (!read(piece, value)) return kBadArgument;
    values[stored++] = value;
  }
  if (count) *count = stored;
  return 0;
}

}  // namespace

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs a copy of its own.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

CDutMethods* CudDutMethods::Create() { return new (std::nothrow) CudDutMethods; }

int CudDutMethods::GetIntParameters(char* text, int* values, int max, int* count) {
  return Parse(text, values, max, count, ReadInt);
}

int CudDutMethods::GetDoubleParameters(char* text, double* values, int max, int* count) {
  return Parse(text, values, max, count, ReadReal);
}

bool CudDutMethods::Nearest(double value, double scale, int& result) {
  const double nearest = std::floor(value * scale + 0.5);
  // The range is checked before the cast, because converting a double that does not fit an int is
  // undefined. NaN needs the isfinite test, as it compares false with both limits.
  if (!std::isfinite(nearest) || nearest < INT_MIN || nearest > INT_MAX) return false;
  result = static_cast<int>(nearest);
  return true;
}

int CudDutMethods::Reported(const char* method, int code) {
  return dutskeleton::ReportMethodError(this, code, Method(method).c_str());
}

// The text is stored before the report is made. A null function becomes the method's full name,
// while an empty string is passed on as it is.
int CudDutMethods::Fail(const char* method, int code, const char* text, const char* function) {
  dutskeleton::StoreThreadError(text, function ? function : Method(method).c_str());
  return Reported(method, code);
}

int CudDutMethods::Exchange(const char* method, const std::string& command, Refusal refusal, char* answer, int size,
                            int room) {
  // Declared outside the branch because the refusal search below still reads the answer after the
  // exchange.
  std::vector<char> own;
  if (!answer) {
    own.assign(static_cast<size_t>(room), '\0');
    answer = own.data();
    size = room;
  }
  int code = m_pZirovodur->SendReceiveCommand(command.c_str(), answer, size);
  if (code == 0) return 0;
  if (refusal != Refusal::None && size > 0) {
    // The search is bounded by size, so it needs no terminator in the buffer.
    const std::string raw(answer, strnlen(answer, static_cast<size_t>(size)));
    if (raw.find("ParameterOutOfRange") != std::string::npos ||
        (refusal == Refusal::OutOfRangeOrNotValid && raw.find("NotValidParameter") != std::string::npos))
      code = kRefused;
  }
  // A refusal is reported too, with 1 in place of the link's code.
  return Reported(method, code);
}

// Writes only as many entries as the answer holds and leaves the rest of the array alone. A failed
// exchange touches neither the values nor the count.
int CudDutMethods::ReadIntArray(const char* method, const std::string& command, int* values, int* read, int room) {
  std::vector<char> answer(static_cast<size_t>(room), '\0');
  if (int code = m_pZirovodur->SendReceiveCommand(command.c_str(), answer.data(), room)) return Reported(method, code);
  if (GetIntParameters(answer.data(), values, kTableValues, read)) return Reported(method, kBadArgument);
  return 0;
}

int CudDutMethods::ReadRealArray(const char* method, const std::string& command, double* values, int* read,
                                 int room) {
  std::vector<char> answer(static_cast<size_t>(room), '\0');
  if (int code = m_pZirovodur->SendReceiveCommand(command.c_str(), answer.data(), room)) return Reported(method, code);
  if (GetDoubleParameters(answer.data(), values, kTableValues, read)) return Reported(method, kBadArgument);
  return 0;
}

// Goes through a zeroed table, so values missing from the answer become 0 and a failure leaves the
// caller's values as they were. count must not exceed kTableValues; read gets the size of the
// whole answer, which can be larger than count.
int CudDutMethods::ReadInts(const char* method, const std::string& command, int* values, int count, int* read,
                            int room) {
  std::vector<int> table(kTableValues, 0);
  if (int code = ReadIntArray(method, command, table.data(), read, room)) return code;
  for (int i = 0; i < count; ++i) values[i] = table[static_cast<size_t>(i)];
  return 0;
}

int CudDutMethods::ReadReals(const char* method, const std::string& command, double* values, int count, int room) {
  std::vector<double> table(kTableValues, 0.0);
  if (int code = ReadRealArray(method, command, table.data(), nullptr, room)) return code;
  for (int i = 0; i < count; ++i) values[i] = table[static_cast<size_t>(i)];
  return 0;
}

}  // namespace handsetthreeg
