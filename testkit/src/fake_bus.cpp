// The scripted bus (testkit/fake_bus.h). It needs the bus server's device
// contract, so it is built into bustestkit (bus/CMakeLists.txt), which links
// busbroker; in benchtestkit, which does not see the bus server, this file
// compiles to nothing.
#if __has_include("busdevice.h")

#include "testkit/fake_bus.h"

#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "benchplat/clock.h"
#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "benchplat/threads.h"
#include "busdevice.h"

namespace testkit {

namespace {
constexpr const char* kClassName = "CScripted";
constexpr const char* kBusDeviceName = "Scripted";
// Receive timeout in milliseconds, used until a SETTING_TIMEOUT reaches the device and replaces
// it.
constexpr int kDefaultTimeoutMs = 10000;
}  // namespace

const char* FakeOpName(FakeOp op) {
  switch (op) {
    case FakeOp::Init: return "Init";
    case FakeOp::Send: return "Send";
    case FakeOp::Receive: return "Receive";
    case FakeOp::SendReceive: return "SendReceive";
    case FakeOp::Setting: return "Setting";
    case FakeOp::ReadStatusByte: return "ReadStatusByte";
    case FakeOp::DevClear: return "DevClear";
    case FakeOp::Trigger: return "Trigger";
    case FakeOp::SetNotifyCallback: return "SetNotifyCallback";
    case FakeOp::GetBytesInReceiveBuffer: return "GetBytesInReceiveBuffer";
  }
  return "?";
}

// ---------------------------------------------------------------------------
// Rules

FakeRule::Step& FakeRule::Last() {
  // Fail, FailReceive, Delay and Srq change the newest step. On a rule that has no step yet, a
  // blank one is made first, so On("X").Fail(5) works without a preceding Answer.
  if (steps.empty()) steps.emplace_back();
  return steps.back();
}

// Adds a step; it does not replace the earlier one. Matching sends use up one step each and the
// last step repeats: after Answer("1").Answer("2"), three sends are answered 1, 2, 2.
FakeRule& FakeRule::Answer(std::string bytes) {
  Step step;
  step.hasAnswer = true;
  step.answer = std::move(bytes);
  steps.push_back(std::move(step));
  return *this;
}

// A step left at its defaults. It holds a place in the sequence, so a rule can stay quiet for one
// send and answer the next.
FakeRule& FakeRule::NoAnswer() {
  steps.emplace_back();
  return *this;
}

// The send itself succeeds. The step queues an output entry marked as a timeout, and the receive
// that reaches it waits out the full timeout and then fails.
FakeRule& FakeRule::Timeout() {
  Step step;
  step.timeout = true;
  steps.push_back(step);
  return *this;
}

// A result other than BUS_OK makes DoSend return before it queues anything, so an answer, delay or
// service request on the same step has no effect.
FakeRule& FakeRule::Fail(int sendResult) {
  Last().sendResult = sendResult;
  return *this;
}

// The matching send still succeeds; the code comes back from the receive that reaches this entry.
// DoSend queues an entry for it even when the step has no answer.
FakeRule& FakeRule::FailReceive(int code) {
  Last().receiveResult = code;
  return *this;
}

// Counted from the matching send. It moves both the moment the answer is ready and the moment a
// service request of the same step is due.
FakeRule& FakeRule::Delay(uint32_t ms) {
  Last().delayMs = ms;
  return *this;
}

// Ties a service request to the matching send; the notifier thread delivers it, not the thread
// that sends.
FakeRule& FakeRule::Srq(int statusByte) {
  Step& step = Last();
  step.srq = true;
  step.srqStatus = statusByte;
  return *this;
}

// ---------------------------------------------------------------------------
// Instrument state, shared by the test's handles and the device

class CScripted;

// Owned jointly through shared_ptr by the FakeBus and the device that opened it, so neither has to
// outlive the other. The id, type and sleepMs are filled in before the state is published and are
// read without the mutex; the fields below the mutex are read and written under it.
struct FakeInstrumentState {
  // One queued answer or one scripted receive failure. The offset counts the bytes already handed
  // out, so a short receive leaves the rest for the next one; readyAt is a tick count of the
  // platform clock.
  struct Output {
    std::string bytes;
    size_t offset = 0;
    bool timeout = false;
    int receiveResult = 0;
    uint64_t readyAt = 0;
  };
  struct Note {
    int event;
    int status;
    uint64_t dueMs;
  };

  std::string id;
  std::string type;
  uint32_t sleepMs = 0;

  // Where a device method also needs the device's own lock_, it takes lock_ first and this mutex
  // second. Keep that order in new methods, or two threads can block each other.
  mutable std::mutex mutex;
  std::condition_variable cv;  // notes queued or delivered, device stopping
  // Held by pointer because On and OnMatch hand out references to the rules; those stay valid when
  // the vector grows.
  std::vector<std::unique_ptr<FakeRule>> rules;
  std::deque<Output> output;
  // Result codes to return from coming calls, one queue per operation, oldest first.
  std::map<FakeOp, std::deque<int>> failNext;
  std::vector<int> statuses;
  size_t statusNext = 0;
  std::string busType = "GPIB";
  int initResult = 0;
  bool bytesWaiting = true;
  int timeoutMs = kDefaultTimeoutMs;
  std::vector<FakeCall> calls;
  std::vector<std::string> unmatched;
  std::map<int, int> settings;
  // Delivered in the order queued, not sorted by due time: a note that is due later holds back the
  // ones behind it.
  std::deque<Note> notes;
  // True while a note is off the queue but its callback still runs. Without it, WaitNotified would
  // see an empty queue and return before the receiver has finished.
  bool delivering = false;
  // Not owned. Init sets it and the device's destructor clears it.
  CScripted* device = nullptr;
  bool notifyRegistered = false;

  // With mutex held.
  bool TakeFailure(FakeOp op, int* code) {
    // Leaves *code alone when no failure is queued, so callers preset it with the result they want
    // in the normal case.
    auto found = failNext.find(op);
    if (found == failNext.end() || found->second.empty()) return false;
    *code = found->second.front();
    found->second.pop_front();
    return true;
  }
  // Returns an index, not a reference, because a receive releases the mutex while it waits, and
  // another call recorded meanwhile may make the vector move its elements.
  size_t Record(FakeOp op, std::string data = {}) {
    FakeCall call;
    call.op = op;
    call.data = std::move(data);
    call.atMs = plat::GetTickCount64();
    calls.push_back(std::move(call));
    return calls.size() - 1;
  }
};

namespace {

std::mutex g_registryLock;
// Weak pointers, so the map alone keeps no state alive. The map is null while no FakeBus exists.
std::map<std::string, std::weak_ptr<FakeInstrumentState>>* g_states = nullptr;  // of the FakeBus alive

// Gives null for a null id, an unknown id, a state already gone, or when no FakeBus is alive. The
// caller gets shared ownership, so the state cannot vanish after the registry lock is released.
std::shared_ptr<FakeInstrumentState> FindState(const char* id) {
  std::lock_guard<std::mutex> guard(g_registryLock);
  if (!g_states || !id) return nullptr;
  auto found = g_states->find(id);
  return found == g_states->end() ? nullptr : found->second.lock();
}

}  // namespace

// ---------------------------------------------------------------------------
// The scripted bus device

class CScripted : public CBaseDevice {
 public:
  // Shutdown has three stages: raise the stop flag under the mutex, so the notifier cannot miss it
  // between its check and its wait; join the thread with the mutex free, as the loop needs it to
  // get out; then clear what the state still says about this device.
  ~CScripted() override {
    if (!state_) return;
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      stopping_ = true;
      state_->cv.notify_all();
    }
    notifier_.reset();  // joins
    std::lock_guard<std::mutex> guard(state_->mutex);
    // If another device has opened the same instrument since, the pointer belongs to that one and
    // is left alone.
    if (state_->device == this) state_->device = nullptr;
    state_->notifyRegistered = false;
    state_->delivering = false;
    // Notes still queued have no receiver any more. Dropping them and waking the waiters lets
    // WaitNotified return instead of running into its timeout.
    state_->notes.clear();
    state_->cv.notify_all();
  }

  // Ties the device to the scripted instrument with this id. An unknown id ends in
  // BUS_ERR_BOARD_NOT_FOUND and leaves no call record, since there is no state to record it in.
  int Init(const plat::RegKey&, const plat::RegKey&, const char* instrumentId, std::string& busType) override {
    state_ = FindState(instrumentId);
    if (!state_) return BUS_ERR_BOARD_NOT_FOUND;
    std::lock_guard<std::mutex> guard(state_->mutex);
    size_t index = state_->Record(FakeOp::Init, instrumentId);
    // The standing result from SetInitResult is the default; a code queued with FailNext replaces
    // it for this one call.
    int result = state_->initResult;
    state_->TakeFailure(FakeOp::Init, &result);
    busType = state_->busType;
    state_->device = this;
    // Started while the mutex is held, so the loop cannot look at the state until Init has
    // finished with it.
    notifier_ = std::make_unique<plat::Thread>([this] { NotifierLoop(); }, false, "fakebus-notify");
    state_->calls[index].result = result;
    return result;
  }

  // A queued failure leaves timeout, EOS values and the settings map as they were. The map takes a
  // value only when the result is BUS_OK, so Settings() shows what was accepted, while Calls()
  // shows the attempts too.
  int Setting(SETTING_ID_T id, int value) override {
    if (!state_) return BUS_ERR_GENERAL;
    std::lock_guard<std::recursive_mutex> device(lock_);
    std::lock_guard<std::mutex> guard(state_->mutex);
    size_t index = state_->Record(FakeOp::Setting);
    state_->calls[index].settingId = static_cast<int>(id);
    state_->calls[index].value = value;
    int result = BUS_OK;
    if (!state_->TakeFailure(FakeOp::Setting, &result)) {
      if (id == SETTING_TIMEOUT) state_->timeoutMs = value;
      if (id == SETTING_EOS_MODE) result = StoreEosMode(value);
      if (id == SETTING_EOS_CHAR) StoreEosChar(value);
      if (result == BUS_OK) state_->settings[static_cast<int>(id)] = value;
    }
    state_->calls[index].result = result;
    return result;
  }

  // The call is recorded before the rules are tried, so a send that fails or matches nothing still
  // appears in Calls() and Sent().
  int Send(const char* data, int length) override {
    if (!state_) return BUS_ERR_GENERAL;
    std::lock_guard<std::recursive_mutex> device(lock_);
    std::unique_lock<std::mutex> guard(state_->mutex);
    size_t index = state_->Record(FakeOp::Send, std::string(data, static_cast<size_t>(length)));
    int result = DoSend(std::string(data, static_cast<size_t>(length)), FakeOp::Send);
    state_->calls[index].result = result;
    return result;
  }

  int Receive(char* buffer, int* length, bool raw) override {
    if (!state_) return BUS_ERR_GENERAL;
    std::lock_guard<std::recursive_mutex> device(lock_);
    std::unique_lock<std::mutex> guard(state_->mutex);
    size_t index = state_->Record(FakeOp::Receive);
    // On entry *length is the room in the buffer, and that is what the record keeps. DoReceive
    // then overwrites it with the number of bytes stored, zero on failure, so the answer copied
    // below holds just the bytes received.
    state_->calls[index].value = *length;
    state_->calls[index].raw = raw;
    int result = DoReceive(guard, buffer, length, FakeOp::Receive);
    state_->calls[index].answer.assign(buffer, static_cast<size_t>(*length));
    state_->calls[index].result = result;
    return result;
  }

  // Recorded as one call, not as a send plus a receive. A failure queued for SendReceive hits the
  // send half; the receive half looks in the queue for Receive.
  int SendReceive(const char* data, int length, char* answer, int* answerLength) override {
    if (!state_) return BUS_ERR_GENERAL;
    std::lock_guard<std::recursive_mutex> device(lock_);
    std::unique_lock<std::mutex> guard(state_->mutex);
    std::string sent(data, static_cast<size_t>(length));
    size_t index = state_->Record(FakeOp::SendReceive, sent);
    state_->calls[index].value = *answerLength;
    int result = DoSend(sent, FakeOp::SendReceive);
    if (result == BUS_OK) {
      // The instrument's "Sleep" between send and receive, on the platform clock.
      uint32_t sleepMs = SleepTime();
      if (sleepMs != 0) {
        // The mutex is released for the pause so that test handles and the notifier can go on. The
        // device's lock_ stays held, which keeps another send or receive from getting in between
        // the two halves.
        guard.unlock();
        plat::Sleep(sleepMs);
        guard.lock();
      }
      result = DoReceive(guard, answer, answerLength, FakeOp::SendReceive);
      state_->calls[index].answer.assign(answer, static_cast<size_t>(*answerLength));
    } else {
      *answerLength = 0;
    }
    state_->calls[index].result = result;
    return result;
  }

  // Plays the list from StatusBytes and then repeats its last value: for {1, 2}, three reads give
  // 1, 2, 2. An empty list reads as 0. On a queued failure *status is not written.
  int ReadStatusByte(int* status) override {
    if (!state_) return BUS_ERR_GENERAL;
    std::lock_guard<std::recursive_mutex> device(lock_);
    std::lock_guard<std::mutex> guard(state_->mutex);
    size_t index = state_->Record(FakeOp::ReadStatusByte);
    int result = BUS_OK;
    if (!state_->TakeFailure(FakeOp::ReadStatusByte, &result)) {
      int value = 0;
      if (!state_->statuses.empty()) {
        size_t at = state_->statusNext < state_->statuses.size() ? state_->statusNext : state_->statuses.size() - 1;
        value = state_->statuses[at];
        ++state_->statusNext;
      }
      *status = static_cast<int8_t>(value & 0xFF);
      // The byte is passed on as a signed value, so a status of 0xC0 is returned and recorded as
      // -64, not 192.
      state_->calls[index].value = *status;
    }
    state_->calls[index].result = result;
    return result;
  }

  // A device clear drops all queued output, including answers that are not ready yet, unless a
  // queued failure is returned instead. Trigger only leaves its record.
  int DevClear() override { return Simple(FakeOp::DevClear, true); }
  int Trigger() override { return Simple(FakeOp::Trigger, false); }

  // Does not take lock_, so a callback can be set or removed while another thread sits in a long
  // SendReceive.
  int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) override {
    if (!state_) return BUS_ERR_GENERAL;
    std::lock_guard<std::mutex> guard(state_->mutex);
    size_t index = state_->Record(FakeOp::SetNotifyCallback);
    int result = BUS_OK;
    if (!state_->TakeFailure(FakeOp::SetNotifyCallback, &result)) {
      StoreNotify(callback, userWord);
      // A null callback counts as unregistering.
      state_->notifyRegistered = callback != nullptr;
    }
    state_->calls[index].result = result;
    return result;
  }

  // Adds up what could be read now without waiting. It stops at the first entry that is a timeout
  // or not yet ready, because a receive could not get past it either. An entry of 5 bytes with 2
  // already read, followed by a ready one of 4, gives 3 + 4 = 7.
  int GetBytesInReceiveBuffer(int* count) override {
    *count = 0;
    if (!state_) return BUS_ERR_GENERAL;
    std::lock_guard<std::mutex> guard(state_->mutex);
    size_t index = state_->Record(FakeOp::GetBytesInReceiveBuffer);
    int result = BUS_OK;
    if (!state_->TakeFailure(FakeOp::GetBytesInReceiveBuffer, &result)) {
      if (!state_->bytesWaiting) {
        result = BUS_ERR_NOT_SUPPORTED;
      } else {
        uint64_t now = plat::GetTickCount64();
        size_t waiting = 0;
        for (const auto& out : state_->output) {
          if (out.timeout || out.readyAt > now) break;
          waiting += out.bytes.size() - out.offset;
        }
        *count = static_cast<int>(waiting);
      }
    }
    state_->calls[index].value = *count;
    state_->calls[index].result = result;
    return result;
  }

 private:
  // With the state's mutex held.
  int DoSend(const std::string& sent, FakeOp op) {
    // A queued failure comes before the rules, so the message is not matched and uses up no step.
    int code = BUS_OK;
    if (state_->TakeFailure(op, &code)) return code;
    FakeRule* rule = nullptr;
    // The first rule that fits wins, in the order they were added; a general pattern added early
    // hides a more exact rule added later. A pattern has to match the whole message, not just a
    // part of it.
    for (auto& candidate : state_->rules) {
      bool match = candidate->regex ? std::regex_match(sent, std::regex(candidate->text))
                                    : candidate->text == sent;
      if (match) {
        rule = candidate.get();
        break;
      }
    }
    if (!rule) {
      // An unmatched message is not an error on the bus: the send succeeds, and the next receive
      // times out if nothing else is queued. Unmatched() lets the test find such messages.
      state_->unmatched.push_back(sent);
      return BUS_OK;
    }
    ++rule->matches;
    if (rule->steps.empty()) return BUS_OK;
    // The step index stops at the last step: with two steps, next values of 0, 1, 2 and 3 select
    // steps 0, 1, 1 and 1.
    const FakeRule::Step& step = rule->steps[rule->next < rule->steps.size() ? rule->next : rule->steps.size() - 1];
    ++rule->next;
    if (step.sendResult != BUS_OK) return step.sendResult;
    uint64_t ready = plat::GetTickCount64() + step.delayMs;
    // A step with neither answer, timeout nor receive failure adds no entry. An empty Answer does
    // add one, and reading it succeeds with zero bytes.
    if (step.hasAnswer || step.timeout || step.receiveResult != BUS_OK) {
      FakeInstrumentState::Output out;
      out.bytes = step.answer;
      out.timeout = step.timeout;
      out.receiveResult = step.receiveResult;
      out.readyAt = ready;
      state_->output.push_back(std::move(out));
    }
    if (step.srq) {
      // Due at the same tick as the answer: a send at tick 1000 with a delay of 50 makes both
      // ready at 1050. The status gets the same signed form that ReadStatusByte returns.
      state_->notes.push_back({BUS_NOTIFY_SRQ, static_cast<int8_t>(step.srqStatus & 0xFF), ready});
      state_->cv.notify_all();
    }
    return BUS_OK;
  }

  // With the state's mutex held (released while waiting on the clock).
  int DoReceive(std::unique_lock<std::mutex>& guard, char* buffer, int* length, FakeOp op) {
    // The room is saved first because *length is set to zero right away; each failing return below
    // therefore reports no bytes.
    const int room = *length;
    *length = 0;
    int code = BUS_OK;
    // DoSend has already looked in the SendReceive queue, so the receive half uses the Receive
    // queue; otherwise two codes queued for SendReceive could both be spent on one call.
    if (state_->TakeFailure(op == FakeOp::SendReceive ? FakeOp::Receive : op, &code)) return code;
    auto waitTimeout = [&] {
      // The wait runs on the platform clock with the mutex free. A timeout of zero or less becomes
      // a sleep of 0 ms.
      uint32_t ms = static_cast<uint32_t>(state_->timeoutMs > 0 ? state_->timeoutMs : 0);
      guard.unlock();
      plat::Sleep(ms);
      guard.lock();
      return BUS_ERR_TIMEOUT;
    };
    if (state_->output.empty()) return waitTimeout();
    uint64_t now = plat::GetTickCount64();
    FakeInstrumentState::Output& front = state_->output.front();
    if (front.timeout) {
      // Removed before the wait, so one Timeout step costs one receive and the next receive sees
      // the entry after it.
      state_->output.pop_front();
      return waitTimeout();
    }
    if (front.readyAt > now) {
      uint64_t wait = front.readyAt - now;
      // An answer that comes too late stays queued. With a delay of 300 and a timeout of 200, the
      // first receive fails after 200 ms and a second one right after it waits the remaining 100
      // ms and gets the answer. A timeout of zero or less sets no limit here.
      if (state_->timeoutMs > 0 && wait > static_cast<uint64_t>(state_->timeoutMs)) return waitTimeout();
      guard.unlock();
      plat::Sleep(static_cast<uint32_t>(wait));
      guard.lock();
      if (state_->output.empty()) return BUS_ERR_TIMEOUT;  // cleared meanwhile
    }
    // Fetched again because the mutex may have been released above, and the entry that front
    // refers to may be gone by now.
    FakeInstrumentState::Output& out = state_->output.front();
    if (out.receiveResult != BUS_OK) {
      int result = out.receiveResult;
      // A scripted receive failure is used up by one receive, together with any answer bytes on
      // the same step.
      state_->output.pop_front();
      return result;
    }
    const int mode = EosMode();
    const char eos = static_cast<char>(EosChar());
    int stored = 0;
    // Ends when the buffer is full, the answer is used up or the EOS byte is reached. In the mode
    // that drops CR, "12\r\n" with EOS '\n' is stored as "12\n", 3 bytes; with EOS '\r' it is
    // stored as "12", and "\n" stays for the next receive.
    while (stored < room && out.offset < out.bytes.size()) {
      char byte = out.bytes[out.offset++];
      if (mode == BUS_EOS_STOP_DROP_CR && byte == '\r') {
        if (eos == '\r') break;
        continue;
      }
      buffer[stored++] = byte;
      // Tested after the store, so the EOS byte itself is part of what the caller gets.
      if (mode != BUS_EOS_OFF && byte == eos) break;
    }
    *length = stored;
    // What is left of a partly read answer stays at the front: "ABCDE" read with room for 2 comes
    // out as AB, CD, E.
    if (out.offset >= out.bytes.size()) state_->output.pop_front();
    return BUS_OK;
  }

  // Shared body of DevClear and Trigger. A queued failure suppresses the clearing, so a failed
  // device clear leaves the output in place.
  int Simple(FakeOp op, bool clearOutput) {
    if (!state_) return BUS_ERR_GENERAL;
    std::lock_guard<std::recursive_mutex> device(lock_);
    std::lock_guard<std::mutex> guard(state_->mutex);
    size_t index = state_->Record(op);
    int result = BUS_OK;
    if (!state_->TakeFailure(op, &result) && clearOutput) state_->output.clear();
    state_->calls[index].result = result;
    return result;
  }

  // Body of the notifier thread. It handles only the front note, and when asked to stop it leaves
  // without delivering what is still queued.
  void NotifierLoop() {
    std::unique_lock<std::mutex> guard(state_->mutex);
    for (;;) {
      // An open-ended wait needs no clock; only waits for a due time use the
      // platform clock (so the clock is left alone while nothing is queued).
      state_->cv.wait(guard, [&] { return stopping_ || !state_->notes.empty(); });
      if (stopping_) return;
      uint64_t now = plat::GetTickCount64();
      // Copied, because the entry is popped before the callback runs with the mutex released.
      const FakeInstrumentState::Note note = state_->notes.front();
      if (note.dueMs > now) {
        // Only a stop cuts this wait short; a note added meanwhile stays behind this one.
        // Afterwards the loop starts over and checks the stop flag and the clock again.
        plat::WaitFor(state_->cv, guard, static_cast<uint32_t>(note.dueMs - now), [&] { return stopping_; });
        continue;
      }
      state_->notes.pop_front();
      state_->delivering = true;
      // The callback runs without the mutex, so a receiver may call back into the device, for
      // instance to read the status byte, without blocking on itself.
      guard.unlock();
      try {
        Notify(note.event, note.status);
      } catch (...) {
        // A receiver that throws only loses this notification.
      }
      guard.lock();
      state_->delivering = false;
      state_->cv.notify_all();
    }
  }

  // Null until Init finds the instrument. The other bus operations check it and return
  // BUS_ERR_GENERAL when called before that.
  std::shared_ptr<FakeInstrumentState> state_;
  std::recursive_mutex lock_;  // the device's own lock: SendReceive holds it across send, wait and receive
  bool stopping_ = false;      // under the state's mutex
  std::unique_ptr<plat::Thread> notifier_;
};

namespace {
CBaseDevice* CreateScripted() { return new CScripted; }
}  // namespace

// ---------------------------------------------------------------------------
// FakeInstrument

const std::string& FakeInstrument::Id() const { return state_->id; }

// The returned rule is filled in by chained calls that do not take the mutex, so finish the chain
// before the instrument gets traffic.
FakeRule& FakeInstrument::On(std::string exactBytes) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  auto rule = std::make_unique<FakeRule>();
  rule->text = std::move(exactBytes);
  state_->rules.push_back(std::move(rule));
  return *state_->rules.back();
}

FakeRule& FakeInstrument::OnMatch(std::string regex) {
  std::regex check(regex);  // throws std::regex_error now rather than at the first send
  (void)check;
  std::lock_guard<std::mutex> guard(state_->mutex);
  auto rule = std::make_unique<FakeRule>();
  rule->regex = true;
  rule->text = std::move(regex);
  state_->rules.push_back(std::move(rule));
  return *state_->rules.back();
}

// Looks up the text as it was given to On or OnMatch, not a message that was sent. The first rule
// with that text counts; an unknown text gives 0, the same as a rule that was not hit.
int FakeInstrument::Matches(const std::string& ruleText) const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  for (const auto& rule : state_->rules)
    if (rule->text == ruleText) return rule->matches;
  return 0;
}

// Codes line up per operation: two calls make the next two uses of that operation fail, each with
// its own code.
void FakeInstrument::FailNext(FakeOp op, int code) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->failNext[op].push_back(code);
}

// Replaces the earlier list and starts again at its first value, even if the old list was only
// partly read.
void FakeInstrument::StatusBytes(std::initializer_list<int> statuses) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->statuses.assign(statuses);
  state_->statusNext = 0;
}

void FakeInstrument::SetBusType(std::string busType) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->busType = std::move(busType);
}

// Stays in force for each later Init until changed, unlike FailNext, which is used up by one call.
void FakeInstrument::SetInitResult(int code) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->initResult = code;
}

// When off, GetBytesInReceiveBuffer reports BUS_ERR_NOT_SUPPORTED and a count of zero, as a device
// without that feature might.
void FakeInstrument::SetBytesWaitingSupported(bool on) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->bytesWaiting = on;
}

void FakeInstrument::RaiseServiceRequest(int statusByte) { Notify(BUS_NOTIFY_SRQ, static_cast<int8_t>(statusByte & 0xFF)); }

// Due at once, but delivered by the notifier thread after the notes already queued. Call
// WaitNotified before checking what the receiver did.
void FakeInstrument::Notify(int event, int status) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (!state_->device) return;  // nobody holds the instrument open: nothing to notify
  state_->notes.push_back({event, status, plat::GetTickCount64()});
  state_->cv.notify_all();
}

// Waits in real time, not on the platform clock, so it ends even if the test holds that clock
// still. A delayed service request counts as outstanding until it is delivered. Returns true at
// once when nothing is queued or running, false on timeout.
bool FakeInstrument::WaitNotified(uint32_t realTimeoutMs) {
  std::unique_lock<std::mutex> guard(state_->mutex);
  return state_->cv.wait_for(guard, std::chrono::milliseconds(realTimeoutMs),
                             [&] { return state_->notes.empty() && !state_->delivering; });
}

// Returns a copy, so the test can look through it while the device goes on recording.
std::vector<FakeCall> FakeInstrument::Calls() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->calls;
}

// Messages from Send and SendReceive in one list, in call order, including those whose result was
// a failure.
std::vector<std::string> FakeInstrument::Sent() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  std::vector<std::string> sent;
  for (const FakeCall& call : state_->calls)
    if (call.op == FakeOp::Send || call.op == FakeOp::SendReceive) sent.push_back(call.data);
  return sent;
}

std::vector<std::string> FakeInstrument::Unmatched() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->unmatched;
}

std::map<int, int> FakeInstrument::Settings() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->settings;
}

bool FakeInstrument::HasDevice() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->device != nullptr;
}

bool FakeInstrument::NotifyRegistered() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->notifyRegistered;
}

// Counts queue entries, not bytes: scripted timeouts, receive failures and partly read answers
// each count as one.
size_t FakeInstrument::PendingAnswers() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->output.size();
}

// Empties only the two logs. Rules with their match counts and step positions, queued output and
// settings keep their state.
void FakeInstrument::ClearCalls() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->calls.clear();
  state_->unmatched.clear();
}

// ---------------------------------------------------------------------------
// FakeBus

FakeBus::FakeBus(std::filesystem::path root) : root_(std::move(root)) {
  {
    // Claims the single place before anything else is changed, so a second FakeBus throws without
    // touching the station root or the device class of the first.
    std::lock_guard<std::mutex> guard(g_registryLock);
    if (g_states) throw std::logic_error("testkit::FakeBus: only one at a time per process");
    g_states = new std::map<std::string, std::weak_ptr<FakeInstrumentState>>;
  }
  if (root_.empty()) {
    // Only a root made here is removed by the destructor; a folder passed in by the caller is left
    // in place. mkdtemp writes the final name over the X characters of the string, which is why
    // its own buffer is passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "benchdesk-fakebus-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    root_ = pattern;
    ownRoot_ = true;
  }
  // Remembered before the switch, so the destructor can put the former station root back.
  previousRoot_ = plat::StationRoot();
  plat::SetStationRoot(root_);
  RegisterBusDeviceClass(kClassName, &CreateScripted);
}

FakeBus::~FakeBus() {
  // The class goes first, so no new device is created by name while the states and the root are
  // taken away. Devices still open keep their own state through their shared_ptr.
  UnregisterBusDeviceClass(kClassName);
  {
    std::lock_guard<std::mutex> guard(g_registryLock);
    delete g_states;
    g_states = nullptr;
  }
  plat::SetStationRoot(previousRoot_);
  if (ownRoot_) {
    // With an error_code, a file that cannot be removed is not reported by an exception, which
    // must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

FakeInstrument FakeBus::AddInstrument(const std::string& id, const std::string& type, uint32_t sleepMs) {
  auto state = std::make_shared<FakeInstrumentState>();
  state->id = id;
  state->type = type;
  state->sleepMs = sleepMs;
  instruments_.push_back(state);
  {
    // From here on a device can find the instrument by id, but the bus server's configuration
    // names it only after Install.
    std::lock_guard<std::mutex> guard(g_registryLock);
    (*g_states)[id] = state;
  }
  return FakeInstrument(state);
}

// Only collected here; Install writes it to the registry. The target is not checked against the
// instruments added.
void FakeBus::AddLogicalId(const std::string& id, const std::string& target, int slot, int subPart) {
  logical_.push_back({id, target, slot, subPart});
}

FakeInstrument FakeBus::Instrument(const std::string& id) const {
  for (const auto& state : instruments_)
    if (state->id == id) return FakeInstrument(state);
  throw std::out_of_range("testkit::FakeBus: no instrument " + id);
}

// Writes the whole bus configuration and then has the server attach anew. Call it after the
// instruments and logical ids are added, and again after adding more. False means that the
// registry edit or the attach failed.
bool FakeBus::Install() {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  plat::RegStatus status = hklm.Edit([&](plat::RegKey& hive) {
    const char* rootPath = "SOFTWARE\\Valmorin\\busbroker";
    // The old tree is removed first, so entries from an earlier Install do not linger beside the
    // new ones.
    hive.Delete(rootPath);
    plat::RegKey& root = hive.Create(rootPath);
    // Links the device name to the class registered in the constructor; each instrument below
    // refers to this name.
    root.Create("BusDevice").Create(kBusDeviceName).SetValue(plat::RegValue::String("Type", kClassName));
    plat::RegKey& instruments = root.Create("Instrument");
    for (const auto& state : instruments_) {
      plat::RegKey& key = instruments.Create(state->id);
      if (!state->type.empty()) key.SetValue(plat::RegValue::String("Type", state->type));
      key.SetValue(plat::RegValue::String("BusDevice", kBusDeviceName));
      key.SetValue(plat::RegValue::Dword("Address", 1));
      key.SetValue(plat::RegValue::Dword("Sleep", state->sleepMs));
    }
    plat::RegKey& logical = root.Create("LogicalId");
    for (const Logical& entry : logical_) {
      plat::RegKey& key = logical.Create(entry.id);
      key.SetValue(plat::RegValue::String("Instrument", entry.target));
      // -1 stands for "not given": the value is then left out, not written as a number.
      if (entry.slot != -1) key.SetValue(plat::RegValue::Dword("Slot", static_cast<uint32_t>(entry.slot)));
      if (entry.subPart != -1) key.SetValue(plat::RegValue::Dword("SubPart", static_cast<uint32_t>(entry.subPart)));
    }
    return true;
  });
  if (status != plat::RegStatus::Ok) return false;
  return BusReattachForTests();
}

}  // namespace testkit

#endif  // __has_include("busdevice.h")
