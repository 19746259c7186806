// Simulated GPIB instruments: the far end of the board library stand-in
// (GPIB-32.so, ni488.h).
//
// A GpibSim serves one instrument address: it binds the endpoint
// <station root>/run/gpib/<board>-<primary>[-<secondary>] (gpib_wire.h) when
// constructed and answers on a server thread of its own until it is
// destroyed, which stops and joins that thread and removes the endpoint. It
// serves any number of connections at once (every descriptor of every process
// that opens the address), all sharing one instrument state, as on a bus.
// Set plat::SetStationRoot before constructing it.
//
//   testkit::GpibSim supply(0, 5);                  // board 0, primary 5
//   supply.On("*IDN?", {"HEWLETT-PACKARD,E3632A,0,1.4-5.0-1.0"});
//   supply.On("MEAS:CURR?", {testkit::GpibSim::Reply::Silence(), "+1.0E-02"});
//   supply.OnPattern(R"(VOLT (\S+))", {"$1"});      // answers with the match
//   ... code under test ...
//   EXPECT_EQ(supply.Writes(), (std::vector<std::string>{"*IDN?", "*RST"}));
//
// Program messages
//   The bytes of the writes are collected until EOI or a line feed (which is
//   not part of the message); what was collected is one program message. A
//   completed message throws away answers to earlier queries that nobody read
//   (as an IEEE 488.2 instrument does; text put there with Push stays). The
//   message is looked up in the answer table with a trailing carriage return
//   taken off.
//
// The answer table
//   On (exact text) and OnPattern (ECMAScript regular expression that must
//   match the whole message) add a rule; the rule added last wins when several
//   match. Each message that matches takes the rule's next reply, and the last
//   reply repeats once the list is used up. A reply's text is queued with the
//   terminator ("\n" until SetTerminator) and EOI on its last byte; a pattern
//   rule's text may name the match ($&, $1, ...). Reply::Silence() queues
//   nothing, so the next read times out. A message that matches no rule is a
//   command when it does not end in '?' and is accepted without answer; an
//   unknown query is not answered either.
//
// Reads hand out queued bytes: at most the count asked for, ending after the
// last byte of an answer (with END) or after the end-of-string character when
// the reader asks for it. What is not read stays queued. With nothing queued
// the instrument is silent and the reader's time-out runs out.
//
// Status byte and service requests
//   SetStatusByte sets the byte that a serial poll reads; RequestService sets
//   it with RQS (0x40) and raises a service request, which reaches every
//   connection that watches for it (ibnotify). A serial poll clears RQS.
//
// Injected faults
//   Fail(op, error) makes the next `times` operations of that kind fail with
//   the NI error code; Silence(op) makes them silent (the caller times out).
//   An operation hit by a fault does nothing and is not logged.
//
// Every entry of the log is made before the reply to the operation leaves, so
// a test reads it as soon as its library call has returned.
//
// A Model takes the place of the answer table for instruments with behaviour
// of their own (a supply with a status model): it receives the program
// messages, supplies the answers and the status byte, and raises its service
// requests with RaiseServiceRequest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

class GpibSim {
 public:
  static constexpr int kNoSecondary = -1;

  enum class Op { Write, Read, SerialPoll, Clear, Trigger };

  struct Reply {
    Reply(const char* text) : text(text) {}
    Reply(std::string text) : text(std::move(text)) {}
    static Reply Silence() {
      Reply reply("");
      reply.silent = true;
      return reply;
    }
    std::string text;
    bool silent = false;
  };

  struct Entry {
    enum class Kind { Write, Read, SerialPoll, Clear, Trigger, InterfaceClear, RemoteEnable, RemoteDisable };
    Kind kind;
    // Write: the program message (no line feed); Read: the bytes handed out;
    // SerialPoll: the byte read; otherwise empty.
    std::string data;
  };

  // An instrument model in place of the answer table. Called on the server
  // thread, one call at a time.
  class Model {
   public:
    virtual ~Model() = default;
    virtual void Write(std::string_view message) = 0;  // one program message
    virtual std::string Read() = 0;                    // the next answer with its terminator; empty: none
    virtual uint8_t SerialPoll() = 0;                  // the status byte; clears RQS
    virtual void DeviceClear() = 0;
  };

  // Binds the endpoint of (board, primary, secondary); secondary 0 to 30 or
  // kNoSecondary. Throws std::runtime_error when the endpoint cannot be bound
  // (another instrument serves it, the folder cannot be made). The model, when
  // given, must outlive the simulator.
  GpibSim(int board, int primary, int secondary = kNoSecondary, Model* model = nullptr);
  ~GpibSim();
  GpibSim(const GpibSim&) = delete;
  GpibSim& operator=(const GpibSim&) = delete;

  // --- the answer table ---
  GpibSim& On(std::string message, std::vector<Reply> replies);
  GpibSim& OnPattern(const std::string& pattern, std::vector<Reply> replies);  // throws std::regex_error
  GpibSim& SetTerminator(std::string terminator);
  // Queues text as one answer (EOI on its last byte) without a query, for an
  // instrument that talks on its own; no terminator is added.
  void Push(std::string text);

  // --- status byte and service requests ---
  void SetStatusByte(uint8_t status);
  uint8_t StatusByte() const;
  void RequestService(uint8_t status);  // status | RQS, then a service request
  // A service request of the model's own (the model's status byte holds RQS).
  // Safe to call from inside the model's calls.
  void RaiseServiceRequest();

  // --- injected faults ---
  void Fail(Op op, int niError, int times = 1);
  void Silence(Op op, int times = 1);

  // --- what a test reads ---
  std::vector<std::string> Writes() const;  // the program messages, in order
  std::vector<Entry> Log() const;           // everything the instrument did, in order
  size_t Count(Entry::Kind kind) const;
  void ClearLog();
  bool RemoteEnabled() const;
  std::filesystem::path Endpoint() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Ready models of the instruments that the station identifies: the answers
// their "*IDN?" and the station's other queries get.
enum class GpibModel {
  E3632A,               // "HEWLETT-PACKARD,E3632A,..."
  Hp66311B,             // "HEWLETT-PACKARD,66311B,..."
  UnknownSupply,        // a supply the station does not know ("HEWLETT-PACKARD,E3631A,...")
  Agilent8960,          // 8960 test set running an application other than the fast switch one
  Agilent8960FastSwitch,
  RsCmu200,
  RsCmw,
};

// The "*IDN?" answer of a model, without its line end.
std::string_view IdentityOf(GpibModel model);
// Adds the model's answers to the simulator's table.
void ApplyModel(GpibSim& sim, GpibModel model);

}  // namespace testkit
