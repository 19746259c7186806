/*
 * Stands in for an instrument by answering from an .ini file named after the instrument id, in the
 * folder of the library that holds this code, or with a few fixed texts when there is no such
 * file. A sent text picks a section of the file, and a counter per section picks the numbered
 * answer, so repeated queries can give a sequence. Send stores the answer in m_pending and m_state
 * says what the next Receive hands out; SendReceive does both in one step. The lookup and delivery
 * helpers use shared members and expect m_lock to be held by the caller.
 */
#include "offline.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "benchplat/dynlib.h"
#include "benchplat/paths.h"
#include "benchplat/profile.h"
#include "diagnostics.h"

namespace fs = std::filesystem;

namespace {

using busbroker::EventLogWarning;

constexpr const char* kGeneral = "General";
constexpr const char* kBinaryData = "BinaryData";
constexpr std::string_view kSingleReceive = "SingleReceive";
constexpr std::string_view kReadStatusByte = "ReadStatusByte";
constexpr std::string_view kNoResponse = "no response";
constexpr std::string_view kCopyDirective = "[COPY ";
constexpr int kDefaultStatus = 16;

// The room includes the closing zero, so the usable text is one character shorter.
constexpr size_t kAnswerChars = COffLine::kAnswerRoom - 1;
constexpr size_t kSectionChars = COffLine::kSectionRoom - 1;

// A default that no value of a profile file can equal (a value never holds a
// line break), so that a missing key is told from one that is present.
constexpr const char* kMissing = "\n";

// An address inside the library that holds this device, for finding the
// library's own file (a program linked with the library's static copy finds
// its own file instead).
void LibraryAnchor() {}

// An empty path means the file could not be found; Init then runs without a simulation file.
fs::path OwnFolder() {
  const fs::path file = plat::ModuleFileOf(reinterpret_cast<const void*>(&LibraryAnchor));
  return file.empty() ? fs::path() : file.parent_path();
}

// The error_code form reports a bad path as false instead of throwing. The file is also opened,
// since one that exists may still be unreadable.
bool CanRead(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  return in.is_open();
}

// One value of the simulation file into `out` (room COffLine::kAnswerRoom);
// false when the file has no such key.
bool ReadValue(const char* section, const char* key, char* out, uint32_t& count, const fs::path& file) {
  // A key that is present but empty gives count 0 and returns true, so "Answer2=" is an empty
  // answer and does not fall through to the section's default.
  count = plat::GetPrivateProfileString(section, key, kMissing, out, COffLine::kAnswerRoom, file);
  return !(count == 1 && out[0] == '\n');
}

// "<name><n>" into `key` (room 32).
const char* NumberedKey(char* key, const char* name, uint32_t n) {
  // A uint32_t has at most 10 digits, so "Answer" needs 16 characters and the zero. The end at key
  // + 31 keeps a place for that zero.
  const size_t length = std::strlen(name);
  std::memcpy(key, name, length);
  *std::to_chars(key + length, key + 31, n).ptr = '\0';
  return key;
}

// \r and \n become CR and LF; every other backslash is copied as it stands.
void TranslateEscapes(const char* value, size_t count, std::string& answer) {
  answer.clear();
  for (size_t i = 0; i < count; ++i) {
    // The bound on i + 1 lets a backslash at the very end be copied as it is. A doubled backslash
    // is no escape: of \\r the first backslash is copied and the rest becomes CR.
    if (value[i] == '\\' && i + 1 < count && (value[i + 1] == 'r' || value[i + 1] == 'n')) {
      answer.push_back(value[i + 1] == 'r' ? '\r' : '\n');
      ++i;
    } else {
      answer.push_back(value[i]);
    }
  }
}

// Only text is folded, and only A to Z, so word must be given in lower case.
bool EqualsNoCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Leading blanks, an optional sign, decimal digits; the rest is ignored. No
// digits gives 0; the value wraps modulo 2^32 rather than overflow.
int ParseDecimal(const char* text, size_t count) {
  // Unsigned arithmetic makes the wrap well defined: "-1" becomes 0u - 1 and then -1, and
  // "4294967312" gives 16.
  size_t i = 0;
  while (i < count && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < count && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < count && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int>(negative ? 0u - value : value);
}

// A whole token as a position: an optional sign and at most 9 digits.
std::optional<long> ParsePosition(std::string_view token) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  // Nine digits, at most 999999999, fit a 32-bit long, so the loop cannot overflow. An empty token
  // or a lone sign is refused here too.
  if (i == token.size() || token.size() - i > 9) return std::nullopt;
  long value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return std::nullopt;
    value = value * 10 + (token[i] - '0');
  }
  return negative ? -value : value;
}

// The blank-separated words of `text`, at most `max` + 1 of them (one more
// than wanted tells that there are too many).
size_t SplitWords(std::string_view text, std::string_view* words, size_t max) {
  size_t count = 0, i = 0;
  while (count <= max) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) break;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    // A surplus word is counted but not stored, so the array needs only max places: "a b c d" with
    // max 3 returns 4 and fills three.
    if (count < max) words[count] = text.substr(start, i - start);
    ++count;
  }
  return count;
}

}  // namespace

COffLine::COffLine() {
  // The buffers are sized once for the longest answer and section name, so lookups need not grow
  // them.
  m_pending.reserve(kAnswerRoom);
  m_scratch.reserve(kAnswerRoom);
  m_section.reserve(kSectionRoom);
}

// Drops the callback before the members go away.
COffLine::~COffLine() { StoreNotify(nullptr, 0); }

// Returns BUS_OK on every path; without a readable file m_hasFile stays false and the built-in
// answers are used.
int COffLine::Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
                   std::string& busType) {
  (void)busDevice;
  (void)instrument;
  std::lock_guard<std::mutex> guard(m_lock);
  m_id = instrumentId ? instrumentId : "";
  if (m_id.size() > kIdRoom - 1) m_id.resize(kIdRoom - 1);
  // Restarts the built-in sequence, so the next lookup without a file gives the identification
  // text again.
  m_noFileCount = 0;
  m_hasFile = false;
  m_split = false;
  busType = "GPIB";

  const fs::path folder = OwnFolder();
  if (folder.empty()) return BUS_OK;
  // The id names a file in the library's folder and nowhere else.
  std::optional<fs::path> file = plat::PathInFolder(folder, m_id + ".ini");
  if (!file) {
    EventLogWarning("COffLine::Init: the instrument id \"%s\" cannot name a simulation file; the device answers "
                    "without one.",
                    m_id.c_str());
    return BUS_OK;
  }
  m_file = std::move(*file);
  if (!CanRead(m_file)) return BUS_OK;

  m_hasFile = true;
  char type[kBusTypeChars + 1];
  plat::GetPrivateProfileString(kGeneral, "BusType", "GPIB", type, sizeof type, m_file);
  busType = type;
  m_split = plat::GetPrivateProfileInt(kGeneral, "DevideResponseIfStartwithCRLF", 0, m_file) != 0;
  return BUS_OK;
}

int COffLine::Setting(SETTING_ID_T id, int value) {
  (void)id;
  (void)value;
  return BUS_OK;
}

// A new lookup overwrites m_pending, so an answer not yet received is lost. The callback runs only
// when the answer is not empty, and gets the status looked up with it.
int COffLine::Send(const char* data, int length) {
  int status = kDefaultStatus;
  bool answered;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    answered = LookupAndHold(data, length, status);
  }
  // On the caller's thread, before Send returns; outside the lock, so that a
  // callback that does more than record and signal cannot dead-lock the device.
  if (answered) Notify(BUS_NOTIFY_OFFLINE_ANSWER, status);
  return BUS_OK;
}

int COffLine::Receive(char* buffer, int* length, bool raw) {
  (void)raw;
  if (!length) return BUS_OK;
  std::lock_guard<std::mutex> guard(m_lock);
  DeliverByState(buffer, length);
  return BUS_OK;
}

// Gives no notification, as the caller gets the answer right here. A split answer delivers only
// its CR LF; the rest waits for the next Receive.
int COffLine::SendReceive(const char* data, int length, char* answer, int* answerLength) {
  std::lock_guard<std::mutex> guard(m_lock);
  int status = kDefaultStatus;
  LookupAndHold(data, length, status);
  if (answerLength) DeliverByState(answer, answerLength);
  return BUS_OK;
}

int COffLine::ReadStatusByte(int* status) {
  std::lock_guard<std::mutex> guard(m_lock);
  int looked = kDefaultStatus;
  // The poll is an ordinary lookup in section "ReadStatusByte", so Status1, Status2 and so on step
  // with each poll. The answer text goes to m_scratch to leave a pending answer untouched.
  LookupOfflineAnswer(kReadStatusByte.data(), kReadStatusByte.size(), m_scratch, looked);
  if (status) *status = looked;
  return BUS_OK;
}

int COffLine::DevClear() { return BUS_OK; }

int COffLine::Trigger() { return BUS_OK; }

int COffLine::SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) {
  StoreNotify(callback, userWord);
  return BUS_OK;
}

int COffLine::GetBytesInReceiveBuffer(int* count) {
  // Reports 0 even while m_pending holds an answer, so a caller cannot wait on this count.
  if (count) *count = 0;
  return BUS_OK;
}

bool COffLine::LookupAndHold(const char* data, int length, int& status) {
  // A null or empty message is looked up as an empty text; data is replaced by "" because the
  // lookup builds a string_view on it.
  const size_t count = (data && length > 0) ? static_cast<size_t>(length) : 0;
  const bool answered = LookupOfflineAnswer(data ? data : "", count, m_pending, status);
  // More than two characters are required, so a bare CR LF is delivered whole. "\r\nOK" is split:
  // the first read gets CR LF, the second "OK".
  const bool split = m_split && m_pending.size() > 2 && m_pending[0] == '\r' && m_pending[1] == '\n';
  // An empty answer counts as pending too: the next Receive returns 0 bytes, and only the one
  // after it turns to "SingleReceive".
  m_state = split ? kSplitPending : kAnswerPending;
  return answered;
}

void COffLine::DeliverByState(char* buffer, int* length) {
  switch (m_state) {
    case kAnswerPending:
      Deliver(m_pending, buffer, length);
      // Whatever did not fit the caller's buffer is dropped: ten characters read into room for
      // four lose the last six.
      m_pending.clear();
      m_state = kNothingPending;
      break;
    case kSplitPending:
      // The line break is cut from the stored text and sent from the literal, leaving the
      // remainder as a normal pending answer.
      m_pending.erase(0, 2);
      Deliver("\r\n", buffer, length);
      m_state = kAnswerPending;
      break;
    // A read with nothing sent before it takes its answer from section "SingleReceive". The state
    // stays as it is, so further reads step through that section's numbered answers.
    default: {
      int status = kDefaultStatus;
      LookupOfflineAnswer(kSingleReceive.data(), kSingleReceive.size(), m_pending, status);
      Deliver(m_pending, buffer, length);
      m_pending.clear();
      break;
    }
  }
}

// *length is the room on entry and the copied count on return. No closing zero is written, and a
// null buffer or a negative room gives 0.
void COffLine::Deliver(std::string_view text, char* buffer, int* length) {
  size_t count = *length > 0 ? static_cast<size_t>(*length) : 0;
  if (!buffer) count = 0;
  if (count > text.size()) count = text.size();
  if (count) std::memcpy(buffer, text.data(), count);
  *length = static_cast<int>(count);
}

bool COffLine::LookupOfflineAnswer(const char* data, size_t length, std::string& answer, int& status) {
  status = kDefaultStatus;
  const std::string_view sent(data, length);
  if (m_hasFile) {
    // A profile section name ends at a zero byte, so messages holding one cannot name their own
    // section; they share "BinaryData" and its counter.
    if (std::memchr(sent.data(), '\0', sent.size())) {
      m_section.assign(kBinaryData);
    } else {
      // Line ends are not part of the name: "*IDN?\r\n" and "*IDN?" use the same section and the
      // same counter.
      size_t end = sent.size();
      while (end > 0 && (sent[end - 1] == '\r' || sent[end - 1] == '\n')) --end;
      if (end > kSectionChars) {
        EventLogWarning("COffLine [%s]: a sent text of %zu characters is longer than a section name; its first %zu "
                        "characters name the section.",
                        m_id.c_str(), end, kSectionChars);
        end = kSectionChars;
      }
      m_section.assign(sent.substr(0, end));
    }
    LookupInFile(m_section, answer, status);
  } else {
    ++m_noFileCount;
    LookupWithoutFile(sent, answer);
  }
  // The directive's positions count in the whole sent text, line ends included, not in the trimmed
  // section name; that name serves only the log message.
  ApplyCopyDirective(answer, sent, m_hasFile ? std::string_view(m_section) : sent);
  return !answer.empty();
}

void COffLine::LookupInFile(const std::string& section, std::string& answer, int& status) {
  auto counter = m_counters.find(std::string_view(section));
  if (counter == m_counters.end()) counter = m_counters.emplace(section, 0u).first;
  // Counts from 1 and moves on even when the numbered key is missing. The third "READ?" tries
  // Answer3, then the section's Default, then DefaultResponse in "General".
  const uint32_t n = ++counter->second;

  const char* name = section.c_str();
  char key[32];
  char value[kAnswerRoom];
  uint32_t count = 0;

  if (!ReadValue(name, NumberedKey(key, "Answer", n), value, count, m_file) &&
      !ReadValue(name, "Default", value, count, m_file))
    count = plat::GetPrivateProfileString(kGeneral, "DefaultResponse", "", value, sizeof value, m_file);
  TranslateEscapes(value, count, answer);
  // Clearing the text makes the lookup return false unless something is added later, which is how
  // a file keeps Send from notifying.
  if (EqualsNoCase(answer, kNoResponse)) answer.clear();

  // Uses the same n as the answer but falls back on its own, so Status3 may apply beside a default
  // answer. Reusing value is fine, as the answer has been copied out.
  if (!ReadValue(name, NumberedKey(key, "Status", n), value, count, m_file) &&
      !ReadValue(name, "DefaultStatus", value, count, m_file))
    count = plat::GetPrivateProfileString(kGeneral, "DefaultStatus", "16", value, sizeof value, m_file);
  status = ParseDecimal(value, count);
}

void COffLine::LookupWithoutFile(std::string_view sent, std::string& answer) {
  // The caller has already counted this lookup, so 1 means the first since Init, whatever text was
  // sent.
  if (m_noFileCount == 1)
    answer.assign(m_id == "MultiMeter" ? "HEWLETT-PACKARD,34401A,0,7-5-2." : "Unknown instrument!");
  else
    answer.assign(sent.find("TRIG:SOUR?") != std::string_view::npos ? "IMM" : "1.23");
}

// Replaces the first "[COPY word a b]" in the answer with characters a to b of the sent text,
// counted from 0 and both included. For "VOLT 5" sent, "V=[COPY x 5 5]" becomes "V=5". A directive
// that is malformed or out of range stays in the answer as plain text.
void COffLine::ApplyCopyDirective(std::string& answer, std::string_view sent, std::string_view section) const {
  const size_t start = answer.find(kCopyDirective);
  if (start == std::string::npos) return;
  const size_t inner = start + kCopyDirective.size();
  const size_t close = answer.find(']', inner);
  if (close == std::string::npos) return;

  std::string_view words[3];
  // Exactly three words are needed; the first is not looked at.
  if (SplitWords(std::string_view(answer).substr(inner, close - inner), words, 3) != 3) return;
  const std::optional<long> a = ParsePosition(words[1]);
  const std::optional<long> b = ParsePosition(words[2]);
  const long size = static_cast<long>(sent.size());
  if (!a || !b || *a < 0 || *a > *b || *a > size || *b > size) return;

  // Characters a to b that exist: b may stand at the end of the sent text.
  const size_t first = static_cast<size_t>(*a);
  // With six characters sent, b = 6 is lowered to 5. For an empty sent text size - 1 is negative,
  // but then the test on first below yields an empty piece and last is not used.
  const size_t last = static_cast<size_t>(*b < size ? *b : size - 1);
  const std::string_view piece = first < sent.size() ? sent.substr(first, last - first + 1) : std::string_view();

  std::string result;
  result.reserve(answer.size() + piece.size());
  result.append(answer, 0, start).append(piece).append(answer, close + 1);
  // The inserted piece can make the answer longer than a value read from the file, so the limit is
  // applied again here.
  if (result.size() > kAnswerChars) {
    EventLogWarning("COffLine [%s]: the copy directive of the answer to \"%.*s\" makes %zu characters; the answer is "
                    "cut to %zu.",
                    m_id.c_str(), static_cast<int>(section.size()), section.data(), result.size(), kAnswerChars);
    result.resize(kAnswerChars);
  }
  answer.swap(result);
}
