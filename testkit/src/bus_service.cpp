// The remote bus-server service (testkit/bus_service.h). It needs the bus
// server, so it is built into bustestkit (bus/CMakeLists.txt); in
// benchtestkit, which does not see the bus server, this file compiles to
// nothing.
#if __has_include("busdevice.h")

#include "testkit/bus_service.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "benchplat/pipe.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busbroker_pipe.h"

namespace testkit {

namespace {

// Serves CBusBroker instruments to remote clients over a local pipe and TCP, with a thread per
// listener and one per connection. A request goes from Connection through Next, which may log it
// and takes the next scripted action, to Answer, which decodes the command and calls the
// connection's broker. Init has to come before the other bus commands, as it picks the instrument:
// one that MapId opened beforehand and that connections use in turn, or one opened for this
// connection alone. State's mutex guards the map, script, log and workers; the broker's commands
// run outside it.
constexpr size_t kIdMax = 20;
// Bounds both waits for a mapped instrument: a new connection's in OpenFor and Unmap's in
// WaitFree.
constexpr int kReleaseWaitMs = 2000;

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The class name of the bus device that an instrument of the registry tree
// uses, or "" when the tree does not say.
std::string BusDeviceClassOf(const std::string& id) {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  // Reads the tree in two steps: the instrument's BusDevice value names a key under the tree's
  // BusDevice branch, and that key holds the class.
  std::optional<plat::RegKey> root = hklm.Read("SOFTWARE\\Valmorin\\busbroker");
  if (!root) return {};
  const plat::RegKey* instruments = root->Find("Instrument");
  const plat::RegKey* instrument = nullptr;
  if (instruments)
    for (const plat::RegKey* key : instruments->SubKeys())
      if (key->Name() == id) instrument = key;
  const plat::RegValue* busDevice = instrument ? instrument->Value("BusDevice") : nullptr;
  const plat::RegKey* devices = root->Find("BusDevice");
  if (!busDevice || !devices) return {};
  const std::string name = busDevice->AsString().c_str();
  for (const plat::RegKey* key : devices->SubKeys()) {
    // Device names are compared without regard to case, whereas the instrument's id above has to
    // match exactly.
    if (!EqualNoCase(key->Name(), name)) continue;
    const plat::RegValue* type = key->Value("Type");
    // Type is preferred; Class is looked at only when the key has no Type.
    if (!type) type = key->Value("Class");
    return type ? type->AsString().c_str() : std::string();
  }
  return {};
}

std::string StatusPayload(int status) {
  std::string out;
  buspipe::PutU32(out, static_cast<uint32_t>(status));
  return out;
}

}  // namespace

// A CBusBroker that serves one connection at a time, with the result of its
// Initialize.
struct Opened {
  // Null when Open refused the id or the mapped instrument stayed busy; Answer then replies
  // BUS_ERR_NOT_INITIALIZED to the bus commands.
  std::unique_ptr<CBusBroker> broker;
  int initResult = BUS_OK;
  // Set only for a mapped instrument while a connection has it. Release tells by it whether to
  // give the instrument back or just drop it.
  bool inUse = false;  // under the state's mutex
};

// Opens `id` unless it is itself a remote instrument (14).
std::shared_ptr<Opened> Open(const std::string& id) {
  auto opened = std::make_shared<Opened>();
  if (BusDeviceClassOf(id) == "CBusBrokerService") {
    opened->initResult = BUS_ERR_UNSUPPORTED_CLASS;
    return opened;
  }
  opened->broker = std::make_unique<CBusBroker>(nullptr);
  char type[BUS_ID_ROOM];
  // A failed Initialize keeps its broker, so later commands still reach it and get the broker's
  // own result codes.
  opened->initResult = opened->broker->Initialize(id.c_str(), type, BUS_ID_ROOM);
  return opened;
}

struct BusService::State {
  Options options;
  plat::PipeListener local, tcp;
  std::vector<std::thread> listeners;

  mutable std::mutex mutex;
  // Signals both a newly logged request and a released instrument. Waiters have different
  // conditions, so it is notified with notify_all.
  mutable std::condition_variable changed;
  bool stopping = false;
  // Mapped ids: the client's id -> the instrument opened for it by MapId.
  std::map<std::string, std::shared_ptr<Opened>> mapped;
  std::deque<Action> script;
  // Whole requests as received, with the four length bytes in front.
  std::vector<std::string> requests;
  int connections = 0;
  // One per connection; a finished one is joined and dropped (with its
  // descriptor) at the next accept, so a service that runs long keeps none.
  struct Worker {
    // Shared with the thread, so that the destructor can shut the stream down while Serve is
    // blocked reading it.
    std::shared_ptr<plat::PipeStream> stream;
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
  };
  std::vector<Worker> workers;

  void Listen(plat::PipeListener& listener) {
    for (;;) {
      auto stream = std::make_shared<plat::PipeStream>();
      // A failed Accept is how the loop ends; the destructor brings it about with Stop.
      if (!listener.Accept(*stream).ok()) return;
      std::vector<Worker> finished;
      {
        std::lock_guard<std::mutex> guard(mutex);
        if (stopping) return;
        ++connections;
        // Moves the connections still running to the front, so that the finished tail can be taken
        // out in one piece.
        auto split = std::stable_partition(workers.begin(), workers.end(), [](const Worker& w) { return !*w.done; });
        std::move(split, workers.end(), std::back_inserter(finished));
        workers.erase(split, workers.end());
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread holds its own references to stream and done, because its Worker moves about
        // when the vector grows or is partitioned.
        workers.push_back({stream, done, std::thread([this, stream, done] {
                             Serve(*stream);
                             *done = true;
                           })});
      }
      // Joined without the mutex. done is set after Serve has returned, so the join waits only for
      // the thread's last few instructions.
      for (Worker& w : finished) w.thread.join();
    }
  }

  Action Next(const std::string& request) {
    std::lock_guard<std::mutex> guard(mutex);
    // Logged before the action is taken, so requests that the script leaves unanswered or closes
    // on are in the log too. With record off the log stays empty.
    if (options.record) {
      requests.push_back(request);
      changed.notify_all();
    }
    if (script.empty()) return {};
    // One queue serves all connections: each action goes to whichever request arrives next, on any
    // of them.
    Action action = std::move(script.front());
    script.pop_front();
    return action;
  }

  // The instrument for a connection's Init: the mapped one when it is free,
  // else one opened now.
  std::shared_ptr<Opened> OpenFor(const std::string& id) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      auto found = mapped.find(id);
      if (found != mapped.end()) {
        // The connection before may not have seen its client go yet.
        std::shared_ptr<Opened> entry = found->second;
        // The wait lets go of the mutex, so Unmap may erase the map entry meanwhile; the local
        // reference keeps the instrument alive.
        changed.wait_for(lock, std::chrono::milliseconds(kReleaseWaitMs), [&] { return !entry->inUse; });
        if (entry->inUse) {
          // A separate entry without a broker, so that this connection's end does not free the
          // instrument that another one is using.
          auto busy = std::make_shared<Opened>();
          busy->initResult = BUS_ERR_ALREADY_CREATED;
          return busy;
        }
        entry->inUse = true;
        return entry;
      }
    }
    // Opened outside the mutex, so a slow Initialize does not hold up the other connections.
    return Open(id);
  }
  // Gives a mapped instrument back (the map keeps it); one opened for the
  // connection alone is closed.
  void Release(std::shared_ptr<Opened>& opened) {
    std::shared_ptr<Opened> mine = std::move(opened);
    // An instrument opened for this connection alone has inUse false, and its last reference goes
    // as this returns, which closes it.
    if (!mine || !mine->inUse) return;
    std::lock_guard<std::mutex> guard(mutex);
    mine->inUse = false;
    // Dropped before the mutex is freed, so that Unmap, once it wakes, holds the last reference
    // and the instrument is closed by the time it returns.
    mine.reset();
    changed.notify_all();
  }
  // Waits (bounded) until a mapped instrument is free.
  void WaitFree(const std::shared_ptr<Opened>& entry) {
    std::unique_lock<std::mutex> lock(mutex);
    // The result is not used: after the timeout the caller goes on with the instrument still in
    // use.
    changed.wait_for(lock, std::chrono::milliseconds(kReleaseWaitMs), [&] { return !entry->inUse; });
  }

  void Serve(plat::PipeStream& stream) {
    std::shared_ptr<Opened> opened;
    Connection(stream, opened);
    // Released before the stream is shut down, so a client that sees this end close finds the
    // mapped instrument free for its next connection.
    Release(opened);
    stream.Shutdown();
  }

  // Handles requests one after another until the stream fails or a request or action ends it.
  // opened is the caller's, so Serve can release it whichever way the loop is left.
  void Connection(plat::PipeStream& stream, std::shared_ptr<Opened>& opened) {
    for (;;) {
      unsigned char word[4];
      if (!stream.ReadAll(word, 4).ok()) break;
      const uint32_t length = buspipe::GetU32(word);
      // The length counts the body only, and a body needs at least its 4-byte command; a bare
      // command is thus 8 bytes in all. The upper bound is checked before the buffer grows to that
      // size.
      if (length < 4 || length > buspipe::kMaxRequest) break;
      std::string request(reinterpret_cast<char*>(word), 4);
      request.resize(4 + length);
      if (!stream.ReadAll(request.data() + 4, length).ok()) break;
      const Action action = Next(request);
      if (action.kind == Action::Kind::Close) break;
      // The request is used up without a reply and the connection stays open for the next one.
      if (action.kind == Action::Kind::Silence) continue;
      if (action.kind == Action::Kind::Raw || action.kind == Action::Kind::RawThenClose) {
        // Written as scripted, with no header added, so a test can send replies that break the
        // protocol.
        if (!stream.WriteAll(action.bytes.data(), action.bytes.size()).ok()) break;
        if (action.kind == Action::Kind::RawThenClose) break;
        continue;
      }
      std::optional<std::string> reply = Answer(std::string_view(request).substr(4), opened);
      if (!reply || !stream.WriteAll(reply->data(), reply->size()).ok()) break;
    }
  }

  // The reply to one request body; none for a malformed request.
  std::optional<std::string> Answer(std::string_view body, std::shared_ptr<Opened>& opened) {
    buspipe::Reader in(body);
    int32_t word = 0;
    if (!in.Int(word)) return std::nullopt;
    const uint32_t command = static_cast<uint32_t>(word);
    if (command == buspipe::kInit) {
      std::string_view block;
      if (!in.Block(block)) return std::nullopt;
      // The id has to end in its only NUL and have at most kIdMax characters: "abc" arrives as 4
      // bytes with strlen 3. The check of the last byte comes first, as it keeps strlen inside the
      // block.
      if (block.empty() || block.back() != '\0' || std::strlen(block.data()) != block.size() - 1 ||
          block.size() - 1 > kIdMax)
        return buspipe::Reply(BUS_ERR_NO_INSTRUMENT_TAG);
      // One Init per connection, even if it failed: opened is set then too, so a client has to
      // connect again to retry.
      if (opened) return buspipe::Reply(BUS_ERR_ALREADY_CREATED);
      opened = OpenFor(std::string(block.data()));
      return buspipe::Reply(opened->initResult);
    }
    CBusBroker* broker = opened ? opened->broker.get() : nullptr;
    // The range test needs the command codes from kSetting to kTrigger to be contiguous. A code
    // outside it gets BUS_ERR_NOT_SUPPORTED from the switch, with or without an instrument.
    const bool known = command >= buspipe::kSetting && command <= buspipe::kTrigger;
    if (known && !broker) return buspipe::Reply(BUS_ERR_NOT_INITIALIZED);
    switch (command) {
      case buspipe::kSetting: {
        int32_t id = 0, value = 0;
        if (!in.Int(id) || !in.Int(value)) return std::nullopt;
        return buspipe::Reply(broker->Setting(static_cast<SETTING_ID_T>(id), value));
      }
      case buspipe::kSend: {
        std::string_view block;
        if (!in.Block(block)) return std::nullopt;
        // Copied because the block is a view into the request without a terminator of its own; the
        // explicit size keeps NULs inside the data.
        const std::string data(block);
        return buspipe::Reply(broker->Send(data.c_str(), static_cast<int>(data.size())));
      }
      case buspipe::kReceive:
      case buspipe::kSendReceive: {
        std::string_view block;
        int32_t wanted = 0;
        // Only SendReceive carries a data block, and it stands before the wanted length, so the
        // order of these two reads matters.
        if (command == buspipe::kSendReceive && !in.Block(block)) return std::nullopt;
        if (!in.Int(wanted)) return std::nullopt;
        // A negative length becomes 0 and a huge one kMaxWanted, which bounds the buffer. A wanted
        // length of 10 gives a buffer and room of 11.
        wanted = std::clamp(wanted, 0, buspipe::kMaxWanted);
        std::string answer(static_cast<size_t>(wanted) + 1, '\0');
        int room = wanted + 1;
        int result;
        if (command == buspipe::kReceive) {
          result = broker->Receive(answer.data(), &room);
        } else {
          const std::string data(block);
          result = broker->SendReceive(data.c_str(), static_cast<int>(data.size()), answer.data(), &room);
        }
        // On success the broker has put the answer's length in room; on failure the reply carries
        // no data, whatever was written to the buffer.
        answer.resize(result == BUS_OK ? static_cast<size_t>(room) : 0);
        return buspipe::Reply(result, answer);
      }
      case buspipe::kReadStatusByte: {
        int status = -1;
        const int result = broker->ReadStatusByte(&status);
        return buspipe::Reply(result, result == BUS_OK ? StatusPayload(status) : std::string());
      }
      case buspipe::kDevClear: return buspipe::Reply(broker->DevClear());
      case buspipe::kTrigger: return buspipe::Reply(broker->Trigger());
      default: return buspipe::Reply(BUS_ERR_NOT_SUPPORTED);
    }
  }
};

BusService::BusService(Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  // Set before any thread starts and not changed afterwards, so Next reads it without further
  // care.
  s.options = options;
  if (options.local) {
    plat::PipeStatus st = s.local.ListenLocal(buspipe::kPipeName);
    if (!st.ok()) throw std::runtime_error("BusService: " + st.text);
  }
  if (options.tcp) {
    plat::PipeStatus st = s.tcp.ListenTcp(options.tcpAddress, options.tcpPort);
    if (!st.ok()) throw std::runtime_error("BusService: " + st.text);
  }
  // Threads start only after both listeners are up: a throw above with a running thread in the
  // vector would end the process through std::terminate.
  if (options.local) s.listeners.emplace_back([&s] { s.Listen(s.local); });
  if (options.tcp) s.listeners.emplace_back([&s] { s.Listen(s.tcp); });
}

BusService::~BusService() {
  State& s = *state_;
  // The listeners are stopped and joined first, so that no connection can be added while the
  // workers are collected below.
  s.local.Stop();
  s.tcp.Stop();
  for (std::thread& t : s.listeners) t.join();
  std::vector<State::Worker> workers;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    s.stopping = true;
    for (State::Worker& w : s.workers) w.stream->Shutdown();
    // Moved out and joined without the mutex, because a connection that is ending needs it in Next
    // and Release.
    workers = std::move(s.workers);
  }
  for (State::Worker& w : workers) w.thread.join();
  s.mapped.clear();
  s.local.Close();
  s.tcp.Close();
}

uint16_t BusService::TcpPort() const { return state_->tcp.Port(); }

void BusService::MapId(const std::string& from, const std::string& to) {
  Unmap(from);
  // The old instrument is let go before the new one opens, as both may be the same device. A
  // failed open is mapped as well, and clients get its result as their Init's reply.
  std::shared_ptr<Opened> opened = Open(to);
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->mapped[from] = std::move(opened);
}

void BusService::Unmap(const std::string& from) {
  std::shared_ptr<Opened> previous;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    auto found = state_->mapped.find(from);
    // The entry stays in the map during the wait, so a connection that comes in the meantime may
    // still take it.
    if (found != state_->mapped.end()) previous = found->second;
  }
  if (previous) {
    state_->WaitFree(previous);
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->mapped.erase(from);
  }
  previous.reset();  // closes the instrument unless a connection still holds it
}

void BusService::Script(std::vector<Action> actions) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // Added behind the actions not yet used; nothing is replaced.
  for (Action& a : actions) state_->script.push_back(std::move(a));
}

std::vector<std::string> BusService::Requests() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->requests;
}

bool BusService::WaitRequests(size_t count, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Counts the requests logged since the last ClearLog, including those already there when the
  // call starts.
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state_->requests.size() >= count; });
}

int BusService::Connections() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // Connections accepted so far, not those open now.
  return state_->connections;
}

void BusService::ClearLog() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->requests.clear();
}

}  // namespace testkit

#endif  // __has_include("busdevice.h")
