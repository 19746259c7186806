// Simulated GPIB instrument: the endpoint server and the answer table.
#include "testkit/gpib_sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "benchplat/threads.h"
#include "gpib_wire.h"

namespace testkit {

namespace {

using gpibwire::Header;
using Kind = GpibSim::Entry::Kind;

// Limit for one blocked send. A single thread serves all clients, so one that stops reading may
// hold up the others only this long before it is dropped.
constexpr int kSendGuardSeconds = 5;

// mkdir -p with mode 0700 for the folders it makes.
void MakeFolders(const std::filesystem::path& folder) {
  // Builds the path one part at a time. A part that already exists is accepted and keeps its mode.
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot make " + partial.string() + ": " + std::strerror(errno));
  }
}

// A send may take only part of the data, so it goes on until all is out. MSG_NOSIGNAL turns a
// closed peer into an error return; otherwise SIGPIPE could end the test process. An expired send
// timeout also gives false.
bool SendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Shared by the test's thread and the server thread. The mutex guards the script, the queues and
// the log; the clients belong to the server thread alone until it has been joined.
struct GpibSim::State {
  struct Rule {
    bool pattern = false;
    std::string text;
    std::regex re;
    std::vector<Reply> replies;
    size_t next = 0;
  };
  struct Output {
    std::string bytes;  // EOI with the last one
    bool answer = true;  // to a query: dropped by the next program message
  };
  struct Fault {
    bool silent = false;
    int error = 0;
  };
  // Bytes collect in the input buffer until a whole frame is there. A client to be closed is only
  // marked, and Run removes it at the end of the round, so indexes and references stay valid
  // meanwhile.
  struct Client {
    int fd = -1;
    std::string in;
    bool watcher = false;
    uint32_t sentRequest = 0;
    bool drop = false;
  };

  int board = 0, primary = 0, secondary = kNoSecondary;
  Model* model = nullptr;
  std::filesystem::path path;
  // Identifies the socket file made here, so the destructor does not remove one that another
  // instrument has put at the same path.
  ino_t inode = 0;
  int listenFd = -1;
  int wakeFd = -1;

  mutable std::mutex m;
  std::vector<Rule> rules;
  std::string terminator = "\n";
  std::string input;
  std::deque<Output> output;
  uint8_t status = 0;
  std::map<Op, std::deque<Fault>> faults;
  std::vector<Entry> log;
  bool remote = false;
  uint32_t polledAt = 0;  // the request count at the last serial poll

  std::atomic<uint32_t> requests{0};
  std::atomic<bool> stop{false};
  std::vector<Client> clients;  // server thread only
  std::unique_ptr<plat::Thread> thread;

  // The server thread sleeps in poll without a time limit; writing to the eventfd makes it look at
  // the stop flag and the request count.
  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof(one));
  }

  // A fault waiting for this operation, taken off its queue.
  bool TakeFault(Op op, Header& reply) {
    auto it = faults.find(op);
    if (it == faults.end() || it->second.empty()) return false;
    Fault fault = it->second.front();
    it->second.pop_front();
    reply.result = fault.silent ? gpibwire::kResultSilent : gpibwire::kResultError;
    reply.error = static_cast<uint8_t>(fault.error);
    return true;
  }

  // Handles one complete program message. It goes into the log as received, and answers to earlier
  // queries that were not fetched are dropped; pushed output stays.
  void Message(std::string message) {
    log.push_back({Kind::Write, message});
    std::erase_if(output, [](const Output& o) { return o.answer; });
    if (model) {
      // A model replaces the answer table completely, and it gets the message with a trailing CR
      // still on it.
      model->Write(message);
      return;
    }
    if (!message.empty() && message.back() == '\r') message.pop_back();
    // Searched from the newest rule back, so a later On overrides an earlier one for the same
    // message. A message that fits no rule is left without an answer.
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
      std::smatch match;
      bool hit = rule->pattern ? std::regex_match(message, match, rule->re) : message == rule->text;
      if (!hit) continue;
      if (rule->replies.empty()) return;
      // The last reply repeats: with two replies, four queries use 0, 1, 1, 1. A silent reply also
      // uses up its place.
      const Reply& reply = rule->replies[std::min(rule->next, rule->replies.size() - 1)];
      if (rule->next < rule->replies.size()) ++rule->next;
      if (reply.silent) return;
      // A pattern's reply may refer to its groups: for the pattern "VOLT (.+)" and the reply "$1",
      // the message "VOLT 5" is answered "5" plus the terminator.
      std::string text = rule->pattern ? match.format(reply.text) : reply.text;
      output.push_back({text + terminator, true});
      return;
    }
  }

  // A message ends at a line feed or at EOI. "A\nB" without EOI handles A and keeps B for the next
  // write; "A\n" with EOI gives one message, as nothing is left after the line feed.
  void Write(const Header& request, const std::string& payload) {
    for (char c : payload) {
      if (c == '\n') {
        Message(std::move(input));
        input.clear();
      } else {
        input.push_back(c);
      }
    }
    if ((request.flags & gpibwire::kFlagEoi) && !input.empty()) {
      Message(std::move(input));
      input.clear();
    }
  }

  // Hands out queued bytes; false when there are none (silence).
  bool Read(const Header& request, Header& reply, std::string& bytes) {
    // A read of zero bytes succeeds without touching the queue or the log.
    if (request.arg == 0) return true;
    // The model is asked only when nothing is queued, so pushed text and the rest of a partly read
    // answer come first.
    if (output.empty() && model) {
      std::string answer = model->Read();
      if (!answer.empty()) output.push_back({std::move(answer), true});
    }
    if (output.empty()) return false;
    bool eosRead = request.flags & gpibwire::kFlagEosRead;
    bool binary = request.flags & gpibwire::kFlagEosBinary;
    Output& front = output.front();
    size_t n = 0;
    bool end = false;
    while (n < front.bytes.size() && n < request.arg) {
      uint8_t b = static_cast<uint8_t>(front.bytes[n++]);
      // The EOS byte is included in the bytes returned and ends the read even when more of the
      // answer is left.
      if (eosRead && gpibwire::IsEos(b, request.eos, binary)) {
        end = true;
        break;
      }
    }
    bytes = front.bytes.substr(0, n);
    // END is reported with the last byte of an answer or on EOS. "ABCDE" read 3 bytes at a time
    // gives ABC without END, then DE with it.
    if (n == front.bytes.size()) {
      end = true;
      output.pop_front();
    } else {
      front.bytes.erase(0, n);
    }
    if (end) reply.flags |= gpibwire::kFlagEnd;
    log.push_back({Kind::Read, bytes});
    return true;
  }

  // Handles one request under the lock; false drops the connection.
  bool Handle(Client& client, const Header& request, const std::string& payload, Header& reply,
              std::string& replyPayload) {
    reply.type = gpibwire::kReply;
    switch (request.type) {
      case gpibwire::kWrite:
        // A queued fault takes the place of the operation: the payload is neither processed nor
        // logged.
        if (!TakeFault(Op::Write, reply)) Write(request, payload);
        break;
      case gpibwire::kRead:
        if (!TakeFault(Op::Read, reply) && !Read(request, reply, replyPayload)) reply.result = gpibwire::kResultSilent;
        break;
      case gpibwire::kSerialPoll:
        if (!TakeFault(Op::SerialPoll, reply)) {
          uint8_t byte = status;
          if (model) {
            byte = model->SerialPoll();
          } else {
            // The poll returns the byte as it was and then clears bit 0x40, leaving the other
            // bits: 0x45 is reported once, then 0x05. With a model, its own byte is returned and
            // this status is not used.
            status &= static_cast<uint8_t>(~0x40);
          }
          // Notes which service requests this poll covers, so SendRequests does not announce them
          // afterwards.
          polledAt = requests.load();
          reply.arg = byte;
          reply.arg2 = polledAt;
          log.push_back({Kind::SerialPoll, std::string(1, static_cast<char>(byte))});
        }
        break;
      case gpibwire::kClear:
        if (!TakeFault(Op::Clear, reply)) {
          // Drops a half-received message and all queued output, pushed text included.
          input.clear();
          output.clear();
          if (model) model->DeviceClear();
          log.push_back({Kind::Clear, {}});
        }
        break;
      case gpibwire::kTrigger:
        if (!TakeFault(Op::Trigger, reply)) log.push_back({Kind::Trigger, {}});
        break;
      case gpibwire::kInterfaceClear:
        log.push_back({Kind::InterfaceClear, {}});
        break;
      case gpibwire::kRemoteEnable:
        remote = request.arg != 0;
        log.push_back({remote ? Kind::RemoteEnable : Kind::RemoteDisable, {}});
        break;
      case gpibwire::kWatchSrq:
        // The client's count of heard requests is still 0 here, so a request raised before it
        // began to watch is announced too, unless a serial poll has ended it.
        client.watcher = true;
        break;
      default:
        return false;
    }
    return true;
  }

  // Takes the complete frames out of a client's buffer and answers them.
  void Serve(Client& client) {
    // One receive may bring several frames or part of one. The loop answers the complete ones in
    // order and leaves the rest in the buffer for the next round.
    while (!client.drop && client.in.size() >= sizeof(Header)) {
      Header request;
      std::memcpy(&request, client.in.data(), sizeof(request));
      // After a bad header there is no way to tell where the next frame starts, so the connection
      // is dropped.
      if (!gpibwire::Valid(request) || !gpibwire::IsRequest(request.type)) {
        client.drop = true;
        return;
      }
      if (client.in.size() < sizeof(Header) + request.length) return;
      std::string payload = client.in.substr(sizeof(Header), request.length);
      client.in.erase(0, sizeof(Header) + request.length);
      Header reply;
      std::string replyPayload;
      {
        // Held for the handling only. The reply is sent after the lock is released, so a slow
        // client does not block the test's own calls.
        std::lock_guard<std::mutex> lock(m);
        if (!Handle(client, request, payload, reply, replyPayload)) {
          client.drop = true;
          return;
        }
      }
      reply.length = static_cast<uint32_t>(replyPayload.size());
      if (!SendAll(client.fd, &reply, sizeof(reply)) ||
          (!replyPayload.empty() && !SendAll(client.fd, replyPayload.data(), replyPayload.size())))
        client.drop = true;
    }
  }

  // Tells every watcher about a service request it has not heard of and that
  // no serial poll has ended yet.
  void SendRequests() {
    uint32_t current = requests.load();
    uint32_t polled;
    {
      std::lock_guard<std::mutex> lock(m);
      polled = polledAt;
    }
    for (Client& client : clients) {
      if (!client.watcher || client.drop) continue;
      // Requests raised close together merge into one event that carries the latest count: three
      // before this round give a single event with 3.
      if (current > client.sentRequest && current > polled) {
        Header event;
        event.type = gpibwire::kSrqEvent;
        event.arg2 = current;
        if (!SendAll(client.fd, &event, sizeof(event))) client.drop = true;
      }
      // Updated even when no event went out, so a request that a poll has already ended is not
      // announced later.
      client.sentRequest = current;
    }
  }

  void Accept() {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // The check comes before any byte is read; a peer that fails it is closed without a reply.
    if (!gpibwire::PeerIsSameUser(fd)) {
      ::close(fd);
      return;
    }
    timeval guard{};
    guard.tv_sec = kSendGuardSeconds;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof(guard));
    Client client;
    client.fd = fd;
    clients.push_back(std::move(client));
  }

  // Body of the server thread. Each round waits for input, serves the clients, accepts a new one,
  // announces service requests and finally removes the dropped clients.
  void Run() {
    std::vector<pollfd> fds;
    while (!stop.load()) {
      fds.clear();
      fds.push_back({wakeFd, POLLIN, 0});
      fds.push_back({listenFd, POLLIN, 0});
      for (const Client& client : clients) fds.push_back({client.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents) {
        uint64_t count;
        // Reading resets the eventfd's counter; otherwise poll would return at once from then on.
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof(count));
      }
      if (stop.load()) break;
      size_t known = clients.size();
      // Entry i + 2 of the poll list belongs to client i, as the first two are the wake and listen
      // descriptors.
      for (size_t i = 0; i < known; ++i) {
        if (!fds[i + 2].revents) continue;
        Client& client = clients[i];
        char buffer[65536];
        ssize_t n = ::recv(client.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          client.drop = true;
          continue;
        }
        if (n > 0) {
          client.in.append(buffer, static_cast<size_t>(n));
          Serve(client);
        }
      }
      // Accepted only after the loop, because adding a client may move the vector's elements, and
      // the new one has no poll entry in this round.
      if (fds[1].revents) Accept();
      SendRequests();
      std::erase_if(clients, [](const Client& client) {
        if (client.drop) ::close(client.fd);
        return client.drop;
      });
    }
  }
};

GpibSim::GpibSim(int board, int primary, int secondary, Model* model) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.board = board;
  s.primary = primary;
  s.secondary = secondary;
  s.model = model;
  std::filesystem::path folder = gpibwire::EndpointFolder();
  MakeFolders(folder);
  ::chmod(folder.c_str(), 0700);
  s.path = gpibwire::EndpointPath(board, primary, secondary);

  // A file already at the path is replaced only if it is a socket and nobody answers a connect on
  // it. Anything else makes the constructor throw and leaves the file alone.
  struct stat st {};
  if (::lstat(s.path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) throw std::runtime_error("not an endpoint: " + s.path.string());
    gpibwire::SocketAddress address(s.path);
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool inUse = probe >= 0 && address.ok() && ::connect(probe, address.addr(), address.size()) == 0;
    if (probe >= 0) ::close(probe);
    if (inUse) throw std::runtime_error("endpoint in use: " + s.path.string());
    ::unlink(s.path.c_str());  // left behind by an instrument that is gone
  }

  gpibwire::SocketAddress address(s.path);
  s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listenFd < 0 || !address.ok() || ::bind(s.listenFd, address.addr(), address.size()) != 0 ||
      ::listen(s.listenFd, 64) != 0) {
    // The text is taken before close, which may change errno.
    std::string why = std::strerror(errno);
    if (s.listenFd >= 0) ::close(s.listenFd);
    throw std::runtime_error("cannot bind " + s.path.string() + ": " + why);
  }
  ::chmod(s.path.c_str(), 0600);
  if (::stat(s.path.c_str(), &st) == 0) s.inode = st.st_ino;
  s.wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (s.wakeFd < 0) {
    ::close(s.listenFd);
    ::unlink(s.path.c_str());
    throw std::runtime_error("cannot make an eventfd");
  }
  // Started last, when path, descriptors and model are in place, since the thread uses them
  // without further setup.
  s.thread = std::make_unique<plat::Thread>([&s] { s.Run(); }, false, "gpib-sim");
}

// The stop flag is set before the wake, so the thread sees it when poll returns. Once the thread
// is gone, the descriptors can be closed with nobody using them. A model must live until then, as
// the thread may still call it.
GpibSim::~GpibSim() {
  State& s = *state_;
  s.stop.store(true);
  s.Wake();
  s.thread.reset();
  for (auto& client : s.clients) ::close(client.fd);
  ::close(s.listenFd);
  ::close(s.wakeFd);
  struct stat st {};
  if (::stat(s.path.c_str(), &st) == 0 && st.st_ino == s.inode) ::unlink(s.path.c_str());
}

GpibSim& GpibSim::On(std::string message, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(state_->m);
  State::Rule rule;
  rule.text = std::move(message);
  rule.replies = std::move(replies);
  state_->rules.push_back(std::move(rule));
  return *this;
}

// The pattern is compiled before the lock is taken; a malformed one throws std::regex_error and
// adds no rule. It has to match the whole message.
GpibSim& GpibSim::OnPattern(const std::string& pattern, std::vector<Reply> replies) {
  State::Rule rule;
  rule.pattern = true;
  rule.text = pattern;
  rule.re = std::regex(pattern, std::regex::ECMAScript);
  rule.replies = std::move(replies);
  std::lock_guard<std::mutex> lock(state_->m);
  state_->rules.push_back(std::move(rule));
  return *this;
}

GpibSim& GpibSim::SetTerminator(std::string terminator) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->terminator = std::move(terminator);
  return *this;
}

// Queued exactly as given, without the terminator. It is not marked as an answer, so later
// messages do not discard it, but a device clear does. Empty text is ignored.
void GpibSim::Push(std::string text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(state_->m);
  state_->output.push_back({std::move(text), false});
}

// Changes only what a serial poll reads; watchers are not told. RequestService does both.
void GpibSim::SetStatusByte(uint8_t status) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->status = status;
}

uint8_t GpibSim::StatusByte() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->status;
}

void GpibSim::RequestService(uint8_t status) {
  {
    // The status is set before the request is announced, so a watcher that polls on the event
    // finds it: 0x05 is stored as 0x45.
    std::lock_guard<std::mutex> lock(state_->m);
    state_->status = status | 0x40;
  }
  RaiseServiceRequest();
}

void GpibSim::RaiseServiceRequest() {
  // Counted before the wake, so the server thread finds the new number when it gets to
  // SendRequests.
  state_->requests.fetch_add(1);
  state_->Wake();
}

// Adds to the same queue as Silence, so mixed faults for one operation come in the order they were
// asked for, one per request.
void GpibSim::Fail(Op op, int niError, int times) {
  std::lock_guard<std::mutex> lock(state_->m);
  for (int i = 0; i < times; ++i) state_->faults[op].push_back({false, niError});
}

void GpibSim::Silence(Op op, int times) {
  std::lock_guard<std::mutex> lock(state_->m);
  for (int i = 0; i < times; ++i) state_->faults[op].push_back({true, 0});
}

std::vector<std::string> GpibSim::Writes() const {
  std::lock_guard<std::mutex> lock(state_->m);
  std::vector<std::string> writes;
  for (const Entry& entry : state_->log)
    if (entry.kind == Entry::Kind::Write) writes.push_back(entry.data);
  return writes;
}

std::vector<GpibSim::Entry> GpibSim::Log() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->log;
}

size_t GpibSim::Count(Entry::Kind kind) const {
  std::lock_guard<std::mutex> lock(state_->m);
  return static_cast<size_t>(
      std::count_if(state_->log.begin(), state_->log.end(), [kind](const Entry& e) { return e.kind == kind; }));
}

// Empties the log only; rules, reply positions, queued output and faults stay.
void GpibSim::ClearLog() {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->log.clear();
}

bool GpibSim::RemoteEnabled() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->remote;
}

// Needs no lock: the path is fixed before the server thread starts and is not changed afterwards.
std::filesystem::path GpibSim::Endpoint() const { return state_->path; }

}  // namespace testkit
