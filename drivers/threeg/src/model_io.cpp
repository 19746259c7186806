/*
 * Carries out the steps of one instrument operation: it formats command text, hands it to the
 * tester's bus calls, checks the answers and cuts them into values. A step that goes wrong reports
 * its message through the tester and throws the int code that comes back, so the remaining steps
 * of the operation are skipped and Guarded makes the code the operation's result. The conversion
 * helpers do not throw; they return false and leave the message to their caller.
 */
#include "model_io.h"

#include <driverframe/parse.h>

#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace cellprobe3 {

// What is thrown is the value ReportErrorText returns, as an int, because Guarded catches exactly
// that type. A body that calls a step outside Guarded lets the code escape to its own caller.
void COperation::Fail(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = driverframe::FormatTextCV(format, args);
  va_end(args);
  throw tester_.ReportErrorText(code, message);
}

// vsnprintf returns the length the full text would need, so a cut-off text is noticed: 255
// characters pass, 256 give the conversion message although the buffer was filled without overrun.
// The result is built from the returned length, not by searching for the NUL.
std::string COperation::Format(const char* format, ...) {
  char text[kCommandRoom + 1];
  va_list args;
  va_start(args, format);
  int n = 0;
  {
    // The scope surrounds just the formatting, so numbers get a decimal point whatever locale the
    // program runs in. A decimal comma would read as a parameter separator in a command.
    driverframe::CCLocaleScope c;
    n = std::vsnprintf(text, sizeof text, format, args);
  }
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) > kCommandRoom) Fail(3, "Conversion error in method %s.", method_);
  return std::string(text, static_cast<size_t>(n));
}

void COperation::SendText(const std::string& command) {
  if (int result = tester_.Send(command.c_str()))
    Fail(5, "Bus server error %d has occurred in method %s.", result, method_);
}

// Formats by itself because a variable argument list cannot be passed on to Format. The finished
// text then goes to SendText, which does not interpret it again, so a percent sign that came in
// through an argument does no harm.
void COperation::Send(const char* format, ...) {
  char text[kCommandRoom + 1];
  va_list args;
  va_start(args, format);
  int n = 0;
  {
    driverframe::CCLocaleScope c;
    n = std::vsnprintf(text, sizeof text, format, args);
  }
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) > kCommandRoom) Fail(3, "Conversion error in method %s.", method_);
  SendText(text);
}

// The buffer is zeroed and one byte longer than room, so the text stays terminated even when the
// answer fills it. length goes in as the capacity and comes back as the number of bytes received.
std::string COperation::Ask(const std::string& command, int room) {
  std::vector<char> answer(static_cast<size_t>(room) + 1, '\0');
  int length = room;
  if (int result = tester_.SendReceive(command.c_str(), answer.data(), &length))
    Fail(5, "Bus server error %d has occurred in method %s.", result, method_);
  // The reported length is not relied on: it is brought into 0 to room before it limits the search
  // for the NUL, so the read cannot leave the buffer.
  if (length < 0) length = 0;
  if (length > room) length = room;
  return std::string(answer.data(), strnlen(answer.data(), static_cast<size_t>(length)));
}

void COperation::Opc(int room) {
  // The instrument answers *OPC? once its pending operations are done, so this call also serves as
  // the wait. The comparison covers the whole answer: "1" without its line feed counts as a
  // failure.
  if (Ask("*OPC?", room) != "1\n") Fail(5, "Did not get 1 as responce from *OPC? in method %s.", method_);
}

bool COperation::Real(std::string_view text, double* value) { return driverframe::ParseReal(text, value); }

// Text after the number is ignored, so an error entry such as -113,"Undefined header" gives -113.
// On false, value keeps what it held.
bool COperation::Integer(std::string_view text, int* value) {
  std::string s(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(begin, &end, 10);
  // The range is tested on the long before it is narrowed, since a 64-bit long takes numbers that
  // an int cannot hold; ERANGE covers what even the long could not.
  if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// The result has at least one element: empty text gives one empty field, "a,,b" gives three with
// an empty one in the middle. GetMeasuredBitErrorRate4 takes element 0 unchecked because of this.
// Commas inside quotes split as well.
std::vector<std::string> COperation::Fields(std::string_view text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    fields.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

// An unknown key gives false even when compared with empty text, whereas Text() returns an empty
// string both for an unknown key and for a stored empty one.
bool CSettingCache::HoldsText(const std::string& key, const std::string& text, bool noCase) const {
  auto found = texts_.find(key);
  if (found == texts_.end()) return false;
  return noCase ? strcasecmp(found->second.c_str(), text.c_str()) == 0 : found->second == text;
}

}  // namespace cellprobe3
