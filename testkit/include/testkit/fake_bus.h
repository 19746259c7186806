// A scripted bus for driver tests: the real busbroker with a scripted bus
// device behind it, so that a driver is tested through the very CBusBroker
// calls it makes on the bench, without hardware.
//
//   testkit::FakeBus bus;                              // a fresh station root
//   testkit::FakeInstrument ps = bus.AddInstrument("PS1", "E3632A");
//   bus.AddLogicalId("PS_1", "PS1", /*slot=*/1);
//   ASSERT_TRUE(bus.Install());                        // before the first CBusBroker
//   ps.On("*IDN?\n").Answer("HEWLETT-PACKARD,E3632A,0,1.7-5.0-1.0\n");
//   ps.On("MEAS:CURR?\n").Answer("0.1\n").Answer("0.2\n");  // a sequence; the last repeats
//   ps.OnMatch("VOLT [0-9.]+\n");                      // accepted, no answer
//   ps.On("*OPC?\n").Timeout();                        // the receive times out (code 2)
//   ps.On("*TST?\n").Answer("0\n").Srq(0x50);          // a service request follows the send
//   ... run the driver ...
//   EXPECT_EQ(ps.Sent(), (std::vector<std::string>{"*IDN?\n", "VOLT 5.000000\n"}));
//
// How it sits in the bus server
//   FakeBus registers the test-only bus-device class "CScripted" with the
//   library's factory (RegisterBusDeviceClass) and writes a registry tree in
//   which every instrument it declares uses a bus device of that class. The
//   bus server reads its tree once per process, when it is loaded; Install
//   writes the tree and then has the library read it again
//   (BusReattachForTests), which it allows only while no CBusBroker object
//   exists. So: declare, Install, then create the objects under test. One
//   FakeBus at a time per process; it unregisters the class and puts the
//   previous station root back when it goes.
//
// What the scripted device does
//   - Every call that reaches it is recorded in order (Calls, Sent): Init,
//     Send, Receive, SendReceive, Setting, ReadStatusByte, DevClear, Trigger,
//     SetNotifyCallback, GetBytesInReceiveBuffer, with the data, the setting id
//     and value, the receive room and the clock's time.
//   - A send is matched against the rules in the order they were added: On
//     (the exact bytes) or OnMatch (an ECMAScript regex that must match the
//     whole sent text). A matching rule takes its next step (the last one
//     repeats); the step's answer joins the output queue. An unmatched send is
//     accepted and answers nothing (Unmatched lists them).
//   - A receive delivers from the front answer: at most the room given, and
//     no further than the end of that answer (a GPIB read ends at EOI) or, with
//     an end-of-string mode set, the end-of-string character. A longer answer
//     is delivered over several receives. With nothing to deliver the receive
//     waits the I/O time-out (SETTING_TIMEOUT, 10000 ms until set) on the
//     platform clock and returns BUS_ERR_TIMEOUT.
//   - Delay(ms) makes an answer ready that long after its send; a receive
//     waits for it, or times out first when the delay exceeds the time-out
//     (the answer then stays queued, as a late instrument's would).
//   - Injected results: Fail(code) on a step makes its Send return the code;
//     FailReceive(code) makes the receive that reaches the answer return it;
//     Timeout() queues an answer that times out; FailNext(op, code) makes the
//     next call of an operation return the code.
//   - Service requests: Srq(status) on a step, or RaiseServiceRequest(status)
//     at any time, calls the registered notify callback with BUS_NOTIFY_SRQ
//     and the status sign-extended from 8 bits, on a notifier thread of the
//     device (never on the caller's thread), after the step's delay.
//     WaitNotified waits until the queued ones were delivered. StatusBytes
//     scripts ReadStatusByte (the last repeats; 0 until set), each byte
//     sign-extended from 8 bits as a serial poll delivers it.
//   - Sleeps and time-outs use plat::Sleep / plat::WaitFor, so under a
//     testkit::VirtualClock a 10-second time-out takes no real time.
//     SendReceive is the bus server's shared send-then-receive, so the
//     instrument's "Sleep" (AddInstrument's sleepMs) passes on that clock too.
//
// Build: link `bustestkit` (defined in bus/CMakeLists.txt; it brings
// busbroker and benchtestkit).
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "busbroker.h"

namespace testkit {

enum class FakeOp {
  Init,
  Send,
  Receive,
  SendReceive,
  Setting,
  ReadStatusByte,
  DevClear,
  Trigger,
  SetNotifyCallback,
  GetBytesInReceiveBuffer,
};
const char* FakeOpName(FakeOp op);

struct FakeCall {
  FakeOp op = FakeOp::Send;
  std::string data;    // Send, SendReceive: the bytes sent; Receive, SendReceive: see `answer`
  std::string answer;  // Receive, SendReceive: the bytes delivered
  int settingId = 0;   // Setting
  int value = 0;       // Setting: the value; Receive, SendReceive: the room asked for;
                       // ReadStatusByte: the status; GetBytesInReceiveBuffer: the count
  bool raw = false;    // Receive
  int result = 0;      // what the device returned
  uint64_t atMs = 0;   // plat::GetTickCount64() when the call came in
};

class FakeInstrument;

// One rule; its steps are taken one per matching send, the last repeating.
// Each Answer/Timeout/NoAnswer call starts a new step; Fail, FailReceive,
// Delay and Srq modify the step last started (a rule without steps gets an
// empty one).
class FakeRule {
 public:
  FakeRule& Answer(std::string bytes);  // text or binary; any length
  FakeRule& NoAnswer();
  FakeRule& Timeout();                  // the receive that reaches it waits the time-out, returns 2
  FakeRule& Fail(int sendResult);       // the Send returns this code (and queues nothing)
  FakeRule& FailReceive(int code);      // the receive that reaches this answer returns the code
  FakeRule& Delay(uint32_t ms);         // the answer (and its Srq) are ready this long after the send
  FakeRule& Srq(int statusByte);        // a service request follows the send

  struct Step {
    bool hasAnswer = false;
    std::string answer;
    bool timeout = false;
    int sendResult = 0;
    int receiveResult = 0;
    uint32_t delayMs = 0;
    bool srq = false;
    int srqStatus = 0;
  };

 private:
  friend class FakeInstrument;
  friend class CScripted;  // the scripted bus device
  Step& Last();
  bool regex = false;
  std::string text;
  std::vector<Step> steps;
  size_t next = 0;
  int matches = 0;
};

struct FakeInstrumentState;

// A handle to one scripted instrument (cheap to copy; all copies share it).
// Safe to use from the test's thread while the driver runs on others.
class FakeInstrument {
 public:
  FakeInstrument() = default;
  explicit FakeInstrument(std::shared_ptr<FakeInstrumentState> state) : state_(std::move(state)) {}

  const std::string& Id() const;

  FakeRule& On(std::string exactBytes);
  FakeRule& OnMatch(std::string regex);
  // How often the rule for `text` (On or OnMatch text as given) matched.
  int Matches(const std::string& ruleText) const;

  void FailNext(FakeOp op, int code);
  void StatusBytes(std::initializer_list<int> statuses);
  void SetBusType(std::string busType);     // Init's bus type, "GPIB" by default
  void SetInitResult(int code);             // Init's result, 0 by default
  void SetBytesWaitingSupported(bool on);   // GetBytesInReceiveBuffer: count (default) or code 15
  void RaiseServiceRequest(int statusByte); // from the notifier thread, now
  void Notify(int event, int status);       // any event, from the notifier thread
  bool WaitNotified(uint32_t realTimeoutMs = 5000);  // all queued notifications delivered

  std::vector<FakeCall> Calls() const;
  std::vector<std::string> Sent() const;       // data of every Send and SendReceive, in order
  std::vector<std::string> Unmatched() const;  // sends that no rule matched
  std::map<int, int> Settings() const;         // the last value of each setting id
  bool HasDevice() const;                      // a CBusBroker holds it open now
  bool NotifyRegistered() const;               // a notify callback is registered now
  size_t PendingAnswers() const;               // answers queued and not yet received
  void ClearCalls();

 private:
  std::shared_ptr<FakeInstrumentState> state_;
};

class FakeBus {
 public:
  // The tree goes below `root` (a fresh temporary folder when empty), which
  // becomes the station root while the FakeBus lives.
  explicit FakeBus(std::filesystem::path root = {});
  ~FakeBus();
  FakeBus(const FakeBus&) = delete;
  FakeBus& operator=(const FakeBus&) = delete;

  // An instrument id on the scripted device, with its "Type" and "Sleep".
  FakeInstrument AddInstrument(const std::string& id, const std::string& type = "", uint32_t sleepMs = 0);
  void AddLogicalId(const std::string& id, const std::string& target, int slot = -1, int subPart = -1);
  // Writes the tree and has the bus server read it. False (nothing reloaded)
  // while a CBusBroker object exists or when the tree cannot be written.
  bool Install();

  FakeInstrument Instrument(const std::string& id) const;
  const std::filesystem::path& Root() const { return root_; }

 private:
  struct Logical {
    std::string id, target;
    int slot, subPart;
  };
  std::filesystem::path root_;
  std::filesystem::path previousRoot_;
  bool ownRoot_ = false;
  std::vector<std::shared_ptr<FakeInstrumentState>> instruments_;
  std::vector<Logical> logical_;
};

}  // namespace testkit
