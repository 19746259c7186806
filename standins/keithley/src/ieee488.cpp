// The Keithley IEEE-488 board library stand-in: the command language and bus
// state of board 0, transfers to the simulated instruments over their
// endpoints, and the wait for service requests.
#include "ieee488.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/threads.h"
#include "gpib_client.h"
#include "gpib_wire.h"

namespace {

using gpibclient::Address;
using gpibclient::Outcome;

constexpr int kBoard = 0;
constexpr long kStartTimeoutMs = 10000;

int Status(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Done: return 0;
    case Outcome::Silent:
    case Outcome::Dead: return IEEE488_TIMEOUT;
    case Outcome::Error: return IEEE488_DEVICE_ERROR;
    case Outcome::NoListener: return IEEE488_NO_LISTENER;
    case Outcome::Broken: return IEEE488_BUS_ERROR;
  }
  return IEEE488_BUS_ERROR;
}

// The service requests of one instrument, as its watching connection tells
// them.
struct Watch {
  Address address;
  int fd = -1;
  uint32_t lastRequest = 0;
  uint32_t polledUpTo = 0;
  bool Pending() const { return lastRequest > polledUpTo; }
};

class Board {
 public:
  ~Board() {
    {
      std::lock_guard<std::mutex> lock(srqMutex_);
      stopWatching_ = true;
    }
    WakeWatcher();
    watcher_.reset();  // joins
    for (auto& [endpoint, watch] : watches_) ::close(watch.fd);
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }

  // --- settings (never wait for the bus) ---

  void SetTimeout(long ms) {
    {
      std::lock_guard<std::mutex> lock(srqMutex_);
      timeoutMs_ = std::max<long>(ms, 0);
      ++timeoutChanges_;
    }
    srqChanged_.notify_all();
  }
  long TimeoutMs() {
    std::lock_guard<std::mutex> lock(srqMutex_);
    return timeoutMs_;
  }
  void SetInputEos(int character) { inputEos_.store(static_cast<uint8_t>(character & 0xFF)); }
  void SetOutputEos(int first, int second) {
    outputEos_[0].store(first);
    outputEos_[1].store(second);
  }

  // --- the bus ---

  int Initialize() {
    if (!Present()) return IEEE488_NO_BOARD;
    std::lock_guard<std::mutex> bus(busMutex_);
    gpibclient::ToEveryInstrument(kBoard, gpibwire::kInterfaceClear, 0);
    listeners_.clear();
    talker_.reset();
    boardTalks_ = boardListens_ = serialPoll_ = false;
    last_ = Last::None;
    initialized_ = true;
    return 0;
  }

  static bool Present() {
    std::error_code ec;
    return std::filesystem::is_directory(gpibwire::EndpointFolder(), ec);
  }

  int Transmit(std::string_view commands) {
    std::lock_guard<std::mutex> bus(busMutex_);
    if (!initialized_) return IEEE488_NO_BOARD;
    size_t at = 0;
    for (;;) {
      std::string_view word = NextWord(commands, at);
      if (word.empty()) return 0;
      if (int status = Word(word, commands, at); status != 0) return status;
    }
  }

  int Write(const char* data, long count, bool eoi) {
    uint64_t start = plat::GetTickCount64();
    long timeout = TimeoutMs();
    std::lock_guard<std::mutex> bus(busMutex_);
    if (!initialized_) return IEEE488_NO_BOARD;
    if (!boardTalks_ || listeners_.empty()) return IEEE488_NOT_ADDRESSED;
    for (const Address& listener : listeners_) {
      Outcome outcome = LinkTo(listener).Write(data, count, eoi);
      if (int status = Settle(outcome, start, timeout); status != 0) return status;
    }
    return 0;
  }

  // rarray (eos false) and receive (eos true).
  int Read(char* buffer, long maximum, long& count, bool eos) {
    count = 0;
    uint64_t start = plat::GetTickCount64();
    long timeout = TimeoutMs();
    std::lock_guard<std::mutex> bus(busMutex_);
    if (!initialized_) return IEEE488_NO_BOARD;
    if (!boardListens_ || !talker_) return IEEE488_NOT_ADDRESSED;
    if (serialPoll_) {
      if (maximum == 0) return 0;
      uint8_t byte = 0;
      int status = Poll(*talker_, byte, start, timeout);
      if (status == 0) {
        buffer[0] = static_cast<char>(byte);
        count = 1;
      }
      return status;
    }
    uint8_t flags = eos ? gpibwire::kFlagEosRead | gpibwire::kFlagEosBinary : 0;
    Outcome outcome = LinkTo(*talker_).Read(buffer, maximum, flags, inputEos_.load());
    count = outcome.count;
    if (int status = Settle(outcome, start, timeout); status != 0) return status;
    return outcome.end && !eos ? IEEE488_END : 0;
  }

  int SerialPoll(int address, uint8_t& byte) {
    uint64_t start = plat::GetTickCount64();
    long timeout = TimeoutMs();
    std::lock_guard<std::mutex> bus(busMutex_);
    if (!initialized_) return IEEE488_NO_BOARD;
    if (address < 0 || address > 30) return IEEE488_BAD_ADDRESS;
    talker_.reset();
    boardTalks_ = false;
    serialPoll_ = false;
    return Poll({kBoard, address, -1}, byte, start, timeout);
  }

  // --- service requests ---

  int WaitSrq() {
    if (!initialized_.load()) return IEEE488_NO_BOARD;
    WatchEveryInstrument();
    uint64_t start = plat::GetTickCount64();
    std::unique_lock<std::mutex> lock(srqMutex_);
    for (;;) {
      if (AnyPending()) return 0;
      uint64_t total = static_cast<uint64_t>(timeoutMs_);
      uint64_t elapsed = plat::GetTickCount64() - start;
      if (total == 0 || elapsed >= total) return IEEE488_TIMEOUT;
      uint64_t changes = timeoutChanges_;
      uint32_t rest = static_cast<uint32_t>(std::min<uint64_t>(total - elapsed, plat::kInfinite - 1));
      plat::WaitFor(srqChanged_, lock, rest,
                    [this, changes] { return AnyPending() || timeoutChanges_ != changes || stopWatching_; });
      if (stopWatching_) return IEEE488_TIMEOUT;
    }
  }

 private:
  enum class Last { None, Listener, Talker };

  static std::string_view NextWord(std::string_view text, size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t begin = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(begin, at - begin);
  }

  static bool Is(std::string_view word, std::string_view name) {
    if (word.size() != name.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(word[i])) != name[i]) return false;
    return true;
  }

  // The number after LISTEN, TALK or SEC: 0 on success with `value` set.
  static int Number(std::string_view text, size_t& at, int& value) {
    std::string_view word = NextWord(text, at);
    if (word.empty()) return IEEE488_SYNTAX;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (end != word.data() + word.size()) return IEEE488_SYNTAX;
    if (ec != std::errc() || value < 0 || value > 30) return IEEE488_BAD_ADDRESS;
    return 0;
  }

  // Carries out one word (with its number); under the bus lock.
  int Word(std::string_view word, std::string_view text, size_t& at) {
    int n = 0;
    if (Is(word, "UNL")) {
      listeners_.clear();
      boardListens_ = false;
      last_ = Last::None;
    } else if (Is(word, "UNT")) {
      talker_.reset();
      boardTalks_ = false;
      last_ = Last::None;
    } else if (Is(word, "LISTEN")) {
      if (int status = Number(text, at, n); status != 0) return status;
      Address address{kBoard, n, -1};
      if (std::find(listeners_.begin(), listeners_.end(), address) == listeners_.end()) listeners_.push_back(address);
      last_ = Last::Listener;
      lastListener_ = address;
    } else if (Is(word, "TALK")) {
      if (int status = Number(text, at, n); status != 0) return status;
      talker_ = Address{kBoard, n, -1};
      boardTalks_ = false;
      last_ = Last::Talker;
    } else if (Is(word, "SEC")) {
      if (last_ == Last::None) return IEEE488_SYNTAX;
      if (int status = Number(text, at, n); status != 0) return status;
      if (last_ == Last::Talker) {
        talker_->secondary = n;
      } else {
        auto it = std::find(listeners_.begin(), listeners_.end(), lastListener_);
        lastListener_.secondary = n;
        if (it != listeners_.end()) *it = lastListener_;
      }
      last_ = Last::None;
    } else if (Is(word, "MTA")) {
      talker_.reset();
      boardTalks_ = true;
      last_ = Last::None;
    } else if (Is(word, "MLA")) {
      boardListens_ = true;
      last_ = Last::None;
    } else if (Is(word, "SPE")) {
      serialPoll_ = true;
    } else if (Is(word, "SPD")) {
      serialPoll_ = false;
    } else if (Is(word, "SDC") || Is(word, "GET")) {
      return ToListeners(Is(word, "SDC") ? gpibwire::kClear : gpibwire::kTrigger);
    } else if (Is(word, "REN")) {
      gpibclient::ToEveryInstrument(kBoard, gpibwire::kRemoteEnable, 1);
    } else {
      return IEEE488_SYNTAX;
    }
    return 0;
  }

  int ToListeners(gpibwire::Type type) {
    uint64_t start = plat::GetTickCount64();
    long timeout = TimeoutMs();
    if (listeners_.empty()) return IEEE488_NOT_ADDRESSED;
    for (const Address& listener : listeners_)
      if (int status = Settle(LinkTo(listener).Request(type), start, timeout); status != 0) return status;
    return 0;
  }

  // A serial poll of one address; under the bus lock.
  int Poll(const Address& address, uint8_t& byte, uint64_t start, long timeout) {
    Outcome outcome = LinkTo(address).Request(gpibwire::kSerialPoll);
    if (int status = Settle(outcome, start, timeout); status != 0) return status;
    byte = static_cast<uint8_t>(outcome.reply.arg & 0xFF);
    Polled(address, outcome.reply.arg2);
    return 0;
  }

  // The status of an outcome; silence first lets the rest of the time-out run
  // out.
  static int Settle(const Outcome& outcome, uint64_t start, long timeout) {
    if (outcome.kind == Outcome::Silent) {
      uint64_t elapsed = plat::GetTickCount64() - start;
      if (elapsed < static_cast<uint64_t>(timeout)) plat::Sleep(static_cast<uint32_t>(timeout - elapsed));
    }
    return Status(outcome);
  }

  gpibclient::Link& LinkTo(const Address& address) {
    std::unique_ptr<gpibclient::Link>& link = links_[address];
    if (!link) link = std::make_unique<gpibclient::Link>(address);
    return *link;
  }

  // --- service requests ---

  bool AnyPending() const {
    for (const auto& [endpoint, watch] : watches_)
      if (watch.Pending()) return true;
    return false;
  }

  // A poll answered the instrument's requests up to `request`.
  void Polled(const Address& address, uint32_t request) {
    {
      std::lock_guard<std::mutex> lock(srqMutex_);
      // The endpoint of the address, else the one of its primary address
      // alone (which serves it when none is bound for the secondary).
      bool exact = false;
      for (const auto& [endpoint, watch] : watches_) exact = exact || watch.address == address;
      Address served = exact ? address : Address{address.board, address.primary, -1};
      for (auto& [endpoint, watch] : watches_)
        if (watch.address == served) watch.polledUpTo = std::max(watch.polledUpTo, request);
    }
    srqChanged_.notify_all();
  }

  // An endpoint as bound now: its path and inode, so that an instrument
  // bound anew at an address (or one in another station root) is watched
  // apart from the one before it.
  static std::string EndpointKey(const Address& address) {
    std::filesystem::path path = gpibwire::EndpointPath(address.board, address.primary, address.secondary);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return path.string() + "@" + std::to_string(st.st_ino);
  }

  // Starts watching every instrument of the board that is not yet watched.
  void WatchEveryInstrument() {
    std::vector<Address> found = gpibclient::EndpointsOnBoard(kBoard);
    bool added = false;
    for (const Address& address : found) {
      std::string key = EndpointKey(address);
      if (key.empty()) continue;
      {
        std::lock_guard<std::mutex> lock(srqMutex_);
        if (watches_.count(key)) continue;
      }
      gpibclient::Io io;
      int fd = gpibclient::OpenWatch(address, io);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(srqMutex_);
      Watch& watch = watches_[key];
      watch.address = address;
      watch.fd = fd;
      added = true;
    }
    std::lock_guard<std::mutex> lock(srqMutex_);
    if (added && !watcher_) {
      wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
      watcher_ = std::make_unique<plat::Thread>([this] { RunWatcher(); }, false, "ieee488-srq");
    }
    if (added) WakeWatcherLocked();
  }

  void WakeWatcher() {
    std::lock_guard<std::mutex> lock(srqMutex_);
    WakeWatcherLocked();
  }
  void WakeWatcherLocked() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
  }

  // The watcher thread: turns the watching connections' service requests
  // into the pending state that WaitSrq waits for. Only this thread closes a
  // watching connection.
  void RunWatcher() {
    std::vector<pollfd> fds;
    std::vector<std::string> endpoints;
    for (;;) {
      fds.clear();
      endpoints.clear();
      {
        std::lock_guard<std::mutex> lock(srqMutex_);
        if (stopWatching_) return;
        fds.push_back({wakeFd_, POLLIN, 0});
        for (const auto& [endpoint, watch] : watches_) {
          fds.push_back({watch.fd, POLLIN, 0});
          endpoints.push_back(endpoint);
        }
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof(count));
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        gpibwire::Header event;
        std::string payload;
        gpibclient::Io io = gpibclient::RecvFrame(fds[i].fd, event, payload);
        bool lost = io != gpibclient::Io::Ok || event.type != gpibwire::kSrqEvent;
        {
          std::lock_guard<std::mutex> lock(srqMutex_);
          auto it = watches_.find(endpoints[i - 1]);
          if (it == watches_.end()) continue;
          if (lost) {
            ::close(it->second.fd);
            watches_.erase(it);
          } else if (event.arg2 > it->second.lastRequest) {
            it->second.lastRequest = event.arg2;
          }
        }
        srqChanged_.notify_all();
      }
    }
  }

  // Bus state, under busMutex_.
  std::mutex busMutex_;
  std::atomic<bool> initialized_{false};
  std::vector<Address> listeners_;
  std::optional<Address> talker_;
  bool boardTalks_ = false, boardListens_ = false, serialPoll_ = false;
  Last last_ = Last::None;
  Address lastListener_;
  std::map<Address, std::unique_ptr<gpibclient::Link>> links_;

  std::atomic<uint8_t> inputEos_{0};
  std::atomic<int> outputEos_[2] = {-1, -1};

  // Time-out and service requests, under srqMutex_.
  std::mutex srqMutex_;
  std::condition_variable srqChanged_;
  long timeoutMs_ = kStartTimeoutMs;
  uint64_t timeoutChanges_ = 0;
  std::map<std::string, Watch> watches_;  // by EndpointKey
  bool stopWatching_ = false;
  int wakeFd_ = -1;
  std::unique_ptr<plat::Thread> watcher_;
};

Board& TheBoard() {
  static Board board;
  return board;
}

void Set(int* status, int value) {
  if (status) *status = value;
}

}  // namespace

extern "C" {

int ieee488_board_present(void) { return Board::Present() ? 1 : 0; }

int ieee488_initialize(int address, int level) {
  (void)address;
  (void)level;
  return TheBoard().Initialize();
}

void ieee488_transmit(const char* commands, int terminator, int* status) {
  if (!commands) return Set(status, IEEE488_BAD_ARGUMENT);
  std::string_view text(commands);
  if (terminator >= 0 && terminator <= 0xFF && terminator != 0)
    text = text.substr(0, std::min(text.size(), text.find(static_cast<char>(terminator))));
  Set(status, TheBoard().Transmit(text));
}

void ieee488_tarray(const char* data, long count, int eoi, int* status) {
  if (count < 0 || (count > 0 && !data)) return Set(status, IEEE488_BAD_ARGUMENT);
  Set(status, TheBoard().Write(data, count, eoi != 0));
}

void ieee488_rarray(char* buffer, long maximum, long* count, int* status) {
  if (maximum < 0 || (maximum > 0 && !buffer)) return Set(status, IEEE488_BAD_ARGUMENT);
  long got = 0;
  int result = TheBoard().Read(buffer, maximum, got, false);
  if (count) *count = got;
  Set(status, result);
}

void ieee488_receive(char* buffer, long maximum, long* count, int* status) {
  if (maximum < 0 || (maximum > 0 && !buffer)) return Set(status, IEEE488_BAD_ARGUMENT);
  long got = 0;
  int result = TheBoard().Read(buffer, maximum, got, true);
  if (count) *count = got;
  Set(status, result);
}

void ieee488_spoll(int address, char* byte, int* status) {
  if (!byte) return Set(status, IEEE488_BAD_ARGUMENT);
  uint8_t value = 0;
  int result = TheBoard().SerialPoll(address, value);
  if (result == 0) *byte = static_cast<char>(value);
  Set(status, result);
}

void ieee488_settimeout(long milliseconds) { TheBoard().SetTimeout(milliseconds); }

void ieee488_setoutputEOS(int first, int second) { TheBoard().SetOutputEos(first, second); }

void ieee488_setinputEOS(int character) { TheBoard().SetInputEos(character); }

void ieee488_waitSRQ(int* status) { Set(status, TheBoard().WaitSrq()); }

}  // extern "C"
