// The command object of the GSM/EDGE command library: the state tracker,
// the command method pattern, the value-command builder and the answer
// parser.
#include "twog_methods.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "dutskeleton/answer_pieces.h"

namespace handsettwog {

namespace {

constexpr int kBadArgument = 200;
constexpr int kUnexpected = 800;
constexpr const char* kDoesNotFit = "Error handling string data: StringCchPrintf failed";

std::string Method(const char* method) { return std::string("CudDutMethods::") + method; }

}  // namespace

// --- State tracker ---------------------------------------------------------------------

bool CStateTracker::AlreadySent(const std::string& key, int value) const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!tracking_) return false;
  auto found = values_.find(key);
  return found != values_.end() && found->second == value;
}

void CStateTracker::Record(const std::string& key, int value) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (tracking_) values_[key] = value;
}

void CStateTracker::Forget(const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  values_.erase(key);
}

void CStateTracker::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  values_.clear();
}

void CStateTracker::SetTracking(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  tracking_ = on;
}

bool CStateTracker::Tracking() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return tracking_;
}

std::map<std::string, int> CStateTracker::Values() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return values_;
}

// --- The command method pattern -----------------------------------------------------------

CDutMethods* CudDutMethods::Create() { return new (std::nothrow) CudDutMethods; }

int CudDutMethods::Reported(const char* method, int code) {
  return dutskeleton::ReportMethodError(this, code, Method(method).c_str());
}

int CudDutMethods::Fail(const char* method, int code, const char* text, const char* function) {
  dutskeleton::StoreThreadError(text, function ? function : Method(method).c_str());
  return Reported(method, code);
}

bool CudDutMethods::Build(std::string& command, const char* method, const char* format, ...) {
  char buffer[kCommandRoom];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) {
    Fail(method, kUnexpected, kDoesNotFit);
    return false;
  }
  command = buffer;
  return true;
}

int CudDutMethods::Exchange(const char* method, const std::string& command, char* answer, int size) {
  if (command.size() >= kCommandRoom) return Fail(method, kUnexpected, kDoesNotFit);
  char internal[kAnswerRoom];
  if (!answer) {
    answer = internal;
    size = kAnswerRoom;
  }
  const int code = m_pZirovodur->SendReceiveCommand(command.c_str(), answer, size);
  return code == 0 ? 0 : Reported(method, code);
}

int CudDutMethods::Read(const char* method, const std::string& command, int* values, int count, int answerRoom,
                        std::string* payload) {
  std::vector<char> answer(static_cast<size_t>(answerRoom), '\0');
  if (command.size() >= kCommandRoom) return Fail(method, kUnexpected, kDoesNotFit);
  int code = m_pZirovodur->SendReceiveCommand(command.c_str(), answer.data(), answerRoom);
  if (code != 0) return Reported(method, code);
  if (payload) *payload = answer.data();
  std::vector<int> table(static_cast<size_t>(count > 0 ? count : 1), 0);
  if ((code = GetIntParametersFromString(answer.data(), table.data(), count)) != 0) return Reported(method, code);
  for (int i = 0; i < count; ++i) values[i] = table[static_cast<size_t>(i)];
  return 0;
}

namespace {

// "<head><v0>,...,<vN-1>\r" within the command buffer; false when it does not fit.
template <class Value>
bool ValueCommand(std::string& command, const std::string& head, const Value* values, int count) {
  command = head;
  for (int i = 0; i < count; ++i) {
    command += std::to_string(values[i]);
    command += i + 1 < count ? "," : "\r";
  }
  return command.size() < CudDutMethods::kCommandRoom;
}

}  // namespace

int CudDutMethods::SendValues(const char* method, const std::string& head, const int* values, int count) {
  std::string command;
  if (!ValueCommand(command, head, values, count)) return Fail(method, kUnexpected, kDoesNotFit);
  return Exchange(method, command);
}

int CudDutMethods::SendReals(const char* method, const std::string& head, const double* values, int count) {
  std::vector<int> whole(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double cut = std::trunc(values[i]);
    if (!std::isfinite(cut) || cut < INT_MIN || cut > INT_MAX)
      return Fail(method, kBadArgument, "Value does not fit a 32-bit integer");
    whole[static_cast<size_t>(i)] = static_cast<int>(cut);
  }
  return SendValues(method, head, whole.data(), count);
}

// --- The answer parser ----------------------------------------------------------------------

int CudDutMethods::GetIntParametersFromString(char* text, int* values, int max) {
  static constexpr const char* kParser = "CudDutMethods::GetIntParametersFromString";
  auto fail = [&](const char* message) {
    dutskeleton::StoreThreadError(message, kParser);
    return dutskeleton::ReportMethodError(this, kBadArgument, kParser);
  };
  if (!text) return fail("szParameterString not initialized");
  if (!values) return fail("rgnArray not initialized");
  if (text[0] == '\0') return 0;
  if (std::strspn(text, ",") == std::strlen(text)) return fail("Reading int value from string failed.");
  const std::vector<char*> pieces = dutskeleton::SplitAtCommas(text);
  int stored = 0;
  for (char* piece : pieces) {
    if (stored >= max) break;
    const char* at = piece;
    while (std::isspace(static_cast<unsigned char>(*at))) ++at;
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
      unsigned hex = 0;
      if (std::sscanf(at, "%x", &hex) != 1) return fail("Reading hex value from string failed.");
      values[stored++] = static_cast<int>(hex);
      continue;
    }
    long number = 0;
    if (std::sscanf(at, "%li", &number) != 1 && std::sscanf(at, "%ld", &number) != 1)
      return fail("Reading int value from string failed.");
    values[stored++] = static_cast<int>(number);
  }
  return 0;
}

}  // namespace handsettwog
