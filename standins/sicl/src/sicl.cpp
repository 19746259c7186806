// The SICL board library stand-in: interface and device ids, transfers to
// the simulated instruments over their endpoints, time-outs on the platform
// clock.
#include "sicl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "benchplat/clock.h"
#include "gpib_client.h"
#include "gpib_wire.h"

namespace {

using gpibclient::Outcome;

constexpr int kBoards = 16;
constexpr long kStartTimeoutMs = 10000;

struct Session {
  Session(int board, int primary, int secondary)
      : board(board), interface(primary < 0), link({board, std::max(primary, 0), secondary}) {}

  const int board;
  const bool interface;  // "hpib<b>": the board itself
  gpibclient::Link link;  // used under the board's bus lock

  std::mutex m;
  std::condition_variable cv;
  long timeoutMs = kStartTimeoutMs;
  int termChar = -1;
  bool closed = false;

  long Timeout() {
    std::lock_guard<std::mutex> lock(m);
    return timeoutMs;
  }
  int TermChar() {
    std::lock_guard<std::mutex> lock(m);
    return termChar;
  }

  // The instrument stays silent: the rest of the time-out runs out. The code
  // of the call.
  int WaitOut(uint64_t startMs, long timeout) {
    std::unique_lock<std::mutex> lock(m);
    bool wasClosed = gpibclient::WaitOut(cv, lock, startMs, static_cast<uint64_t>(timeout), [this] { return closed; });
    return wasClosed ? SICL_ERR_ABORTED : SICL_ERR_TIMEOUT;
  }

  int Settle(const Outcome& outcome, uint64_t startMs, long timeout) {
    switch (outcome.kind) {
      case Outcome::Done: return SICL_OK;
      case Outcome::Silent: return WaitOut(startMs, timeout);
      case Outcome::Dead: return SICL_ERR_TIMEOUT;
      case Outcome::Broken: return SICL_ERR_DATA;
      case Outcome::Error:
      case Outcome::NoListener: return SICL_ERR_IO;
    }
    return SICL_ERR_IO;
  }
};

struct Library {
  std::mutex tableMutex;
  std::map<INST, std::shared_ptr<Session>> sessions;
  INST nextId = 1;
  std::mutex bus[kBoards];

  std::shared_ptr<Session> Find(INST id) {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second;
  }
};

Library& Lib() {
  static Library library;
  return library;
}

// Parses one number of an address, 0 to `highest`.
bool Number(std::string_view& text, int highest, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() || value < 0 || value > highest) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

// "hpib<b>[,<p>[,<s>]]"; primary -1 for the interface.
bool ParseAddress(std::string_view text, int& board, int& primary, int& secondary) {
  primary = secondary = -1;
  constexpr std::string_view kPrefix = "hpib";
  if (text.size() <= kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i]) return false;
  text.remove_prefix(kPrefix.size());
  if (!std::isdigit(static_cast<unsigned char>(text.front())) || !Number(text, kBoards - 1, board)) return false;
  if (text.empty()) return true;
  if (text.front() != ',') return false;
  text.remove_prefix(1);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) || !Number(text, 30, primary))
    return false;
  if (text.empty()) return true;
  if (text.front() != ',') return false;
  text.remove_prefix(1);
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) && Number(text, 30, secondary) &&
         text.empty();
}

// A request without data on an instrument id.
int DeviceRequest(INST id, gpibwire::Type type, Outcome* result = nullptr) {
  std::shared_ptr<Session> s = Lib().Find(id);
  if (!s) return SICL_ERR_BADID;
  if (s->interface) return SICL_ERR_NOTSUPP;
  long timeout = s->Timeout();
  std::lock_guard<std::mutex> bus(Lib().bus[s->board]);
  uint64_t start = plat::GetTickCount64();
  Outcome outcome = s->link.Request(type);
  if (result) *result = outcome;
  return s->Settle(outcome, start, timeout);
}

}  // namespace

extern "C" {

INST iopen(const char* address) {
  int board = 0, primary = -1, secondary = -1;
  if (!address || !ParseAddress(address, board, primary, secondary)) return 0;
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.tableMutex);
  // Ids are not reused at once, so a stale id does not reach a newer session.
  while (lib.nextId <= 0 || lib.sessions.count(lib.nextId)) lib.nextId = lib.nextId <= 0 ? 1 : lib.nextId + 1;
  INST id = lib.nextId++;
  lib.sessions[id] = std::make_shared<Session>(board, primary, secondary);
  return id;
}

int iclose(INST id) {
  std::shared_ptr<Session> s;
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    auto it = lib.sessions.find(id);
    if (it == lib.sessions.end()) return SICL_ERR_BADID;
    s = it->second;
    lib.sessions.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->closed = true;
  }
  s->cv.notify_all();
  return SICL_OK;
}

int iwrite(INST id, const char* buffer, unsigned long length, int endi, unsigned long* written) {
  if (written) *written = 0;
  std::shared_ptr<Session> s = Lib().Find(id);
  if (!s) return SICL_ERR_BADID;
  if (s->interface) return SICL_ERR_NOTSUPP;
  if ((length > 0 && !buffer) || length > static_cast<unsigned long>(gpibwire::kMaxPayload) * 1024)
    return SICL_ERR_PARAM;
  long timeout = s->Timeout();
  std::lock_guard<std::mutex> bus(Lib().bus[s->board]);
  uint64_t start = plat::GetTickCount64();
  Outcome outcome = s->link.Write(buffer, static_cast<long>(length), endi != 0);
  long count = outcome.count;
#ifdef SICL_STANDIN_SHORT_WRITE
  // A test build: the instrument takes one byte less than it was given.
  if (outcome.kind == Outcome::Done && count > 0) --count;
#endif
  if (written) *written = static_cast<unsigned long>(count);
  return s->Settle(outcome, start, timeout);
}

int iread(INST id, char* buffer, unsigned long size, int* reason, unsigned long* count) {
  if (reason) *reason = 0;
  if (count) *count = 0;
  std::shared_ptr<Session> s = Lib().Find(id);
  if (!s) return SICL_ERR_BADID;
  if (s->interface) return SICL_ERR_NOTSUPP;
  if ((size > 0 && !buffer) || size > static_cast<unsigned long>(gpibwire::kMaxPayload) * 1024) return SICL_ERR_PARAM;
  long timeout = s->Timeout();
  int term = s->TermChar();
  std::lock_guard<std::mutex> bus(Lib().bus[s->board]);
  uint64_t start = plat::GetTickCount64();
  uint8_t flags = term >= 0 ? gpibwire::kFlagEosRead | gpibwire::kFlagEosBinary : 0;
  Outcome outcome = s->link.Read(buffer, static_cast<long>(size), flags, static_cast<uint8_t>(term & 0xFF));
  if (count) *count = static_cast<unsigned long>(outcome.count);
  if (int code = s->Settle(outcome, start, timeout); code != SICL_OK) return code;
  if (reason) {
    bool atChar = term >= 0 && outcome.count > 0 &&
                  static_cast<uint8_t>(buffer[outcome.count - 1]) == static_cast<uint8_t>(term);
    *reason = outcome.end ? (atChar ? SICL_TERM_CHR : SICL_TERM_END) : SICL_TERM_MAXCNT;
  }
  return SICL_OK;
}

int iclear(INST id) {
  std::shared_ptr<Session> s = Lib().Find(id);
  if (!s) return SICL_ERR_BADID;
  if (s->interface) {
    std::lock_guard<std::mutex> bus(Lib().bus[s->board]);
    gpibclient::ToEveryInstrument(s->board, gpibwire::kInterfaceClear, 0);
    return SICL_OK;
  }
  return DeviceRequest(id, gpibwire::kClear);
}

int ireadstb(INST id, unsigned char* status) {
  if (!status) return SICL_ERR_PARAM;
  Outcome outcome;
  int code = DeviceRequest(id, gpibwire::kSerialPoll, &outcome);
  if (code == SICL_OK) *status = static_cast<unsigned char>(outcome.reply.arg & 0xFF);
  return code;
}

int itrigger(INST id) { return DeviceRequest(id, gpibwire::kTrigger); }

int ionsrq(INST id, SrqHandler handler) {
  (void)handler;
  return Lib().Find(id) ? SICL_ERR_NOTSUPP : SICL_ERR_BADID;
}

int itermchr(INST id, int character) {
  std::shared_ptr<Session> s = Lib().Find(id);
  if (!s) return SICL_ERR_BADID;
  if (character < -1 || character > 0xFF) return SICL_ERR_PARAM;
  std::lock_guard<std::mutex> lock(s->m);
  s->termChar = character;
  return SICL_OK;
}

int itimeout(INST id, long milliseconds) {
  std::shared_ptr<Session> s = Lib().Find(id);
  if (!s) return SICL_ERR_BADID;
  if (milliseconds < 0) return SICL_ERR_PARAM;
  std::lock_guard<std::mutex> lock(s->m);
  s->timeoutMs = milliseconds;
  return SICL_OK;
}

int igpibrenctl(INST id, int ren) {
  std::shared_ptr<Session> s = Lib().Find(id);
  if (!s) return SICL_ERR_BADID;
  if (!s->interface) return SICL_ERR_NOTSUPP;
  std::lock_guard<std::mutex> bus(Lib().bus[s->board]);
  gpibclient::ToEveryInstrument(s->board, gpibwire::kRemoteEnable, ren ? 1 : 0);
  return SICL_OK;
}

int igpibsett1delay(INST id, int delay) {
  (void)delay;
  return Lib().Find(id) ? SICL_OK : SICL_ERR_BADID;
}

}  // extern "C"
