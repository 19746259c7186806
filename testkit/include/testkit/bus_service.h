// A remote bus-server service for tests and the demo bench: the far end of
// the pipe protocol (busbroker_pipe.h) that the bus device
// "CBusBrokerService" speaks.
//
//   testkit::BusService service({.tcp = true});        // local pipe and a loopback TCP port
//   service.MapId("REMOTE", "DMM");                    // the client's id served on this one
//   ... CBusBroker on an instrument whose bus device is CBusBrokerService ...
//   EXPECT_EQ(service.Requests()[0].substr(8), ...);  // the bytes of each request
//   service.Script({BusService::Raw(std::string(4, '\0'))});  // the next reply: length 0
//
// Where it listens: the local pipe <station root>/run/pipes/busbroker (set
// plat::SetStationRoot first) and, when asked, TCP on `tcpAddress` (loopback
// by default) and `tcpPort` (0: a free port, see TcpPort()).
//
// Each connection is served on its own thread by a CBusBroker opened with the
// id of its Init request. MapId(from, to) opens the instrument `to` at once
// and serves every connection whose Init id is `from` on it, one connection at
// a time (a second one at the same time gets 21): so the client and the
// instrument it reaches can live in one process and one registry tree (the
// client's Initialize holds the bus server's global lock while it waits for
// the Init reply, so the service cannot open an instrument of that process
// then). An instrument whose bus device is itself "CBusBrokerService" is
// refused with 14, so that a service never calls itself. A second Init on a
// connection is 21.
//
// What it checks: a request whose length is below 4 or above
// buspipe::kMaxRequest, or whose block runs past the message's end, closes the
// connection; a request before Init is answered 7; an Init id without its NUL
// or longer than 20 characters 11; an unknown command 15. A Receive asks for
// at most buspipe::kMaxWanted bytes.
//
// Scripting: each request that arrives (on any connection) takes the next
// scripted action, in order; once they are used up, requests are served.
// Raw sends the given bytes as the reply (RawThenClose closes the
// connection after them: a service that dies mid-reply), Silence sends nothing (the client's
// deadline runs out), Close closes the connection. Every request is recorded
// with its length field before it is acted on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

class BusService {
 public:
  struct Options {
    bool local = true;
    bool tcp = false;
    std::string tcpAddress = "127.0.0.1";
    uint16_t tcpPort = 0;
    bool record = true;  // keep every request for Requests(); off for a service that runs long
  };
  struct Action {
    enum class Kind { Serve, Raw, RawThenClose, Silence, Close } kind = Kind::Serve;
    std::string bytes;
  };
  static Action Serve() { return {}; }
  static Action Raw(std::string bytes) { return {Action::Kind::Raw, std::move(bytes)}; }
  static Action RawThenClose(std::string bytes) { return {Action::Kind::RawThenClose, std::move(bytes)}; }
  static Action Silence() { return {Action::Kind::Silence, {}}; }
  static Action Close() { return {Action::Kind::Close, {}}; }

  // Starts listening; throws std::runtime_error when it cannot.
  explicit BusService(Options options);
  BusService() : BusService(Options{}) {}
  // Stops listening, ends every connection and joins its threads.
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  uint16_t TcpPort() const;
  // Call after the bus server has read its tree (BusReattachForTests), and
  // before the client opens `from`.
  void MapId(const std::string& from, const std::string& to);
  // Closes the instrument mapped for `from`; `from` is served as it stands again.
  void Unmap(const std::string& from);
  void Script(std::vector<Action> actions);

  std::vector<std::string> Requests() const;  // every request, its length field included
  // Waits (real time, bounded) until `count` requests have arrived.
  bool WaitRequests(size_t count, uint32_t timeoutMs = 5000) const;
  int Connections() const;  // accepted so far
  void ClearLog();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace testkit
