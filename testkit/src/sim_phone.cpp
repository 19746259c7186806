// The simulated phone (testkit/sim_phone.h).
#include "testkit/sim_phone.h"

#include "testkit/sim_phone_firmware.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "testkit/journal.h"

namespace testkit {

namespace {
constexpr uint32_t kPollMs = 10;  // how long one read of the pty waits; bounds the stop latency
}

// ---------------------------------------------------------------------------
// Rules

SimPhoneRule::Step& SimPhoneRule::Last() {
  if (steps.empty()) steps.emplace_back();
  return steps.back();
}

SimPhoneRule& SimPhoneRule::Add(Step step) {
  std::lock_guard<std::mutex> guard(*mutex);
  steps.push_back(std::move(step));
  return *this;
}

SimPhoneRule& SimPhoneRule::Payload(std::string payload) { return Add({Step::Kind::Payload, std::move(payload)}); }

SimPhoneRule& SimPhoneRule::Error(std::string text) { return Add({Step::Kind::Error, std::move(text)}); }

SimPhoneRule& SimPhoneRule::Raw(std::string bytes) { return Add({Step::Kind::Raw, std::move(bytes)}); }

SimPhoneRule& SimPhoneRule::Silent() { return Add({Step::Kind::Silent, {}}); }

SimPhoneRule& SimPhoneRule::Delay(uint32_t ms) {
  std::lock_guard<std::mutex> guard(*mutex);
  Last().delayMs = ms;
  return *this;
}

SimPhoneRule& SimPhoneRule::Split(size_t pieceBytes, uint32_t gapMs) {
  std::lock_guard<std::mutex> guard(*mutex);
  Step& step = Last();
  step.pieceBytes = pieceBytes;
  step.gapMs = gapMs;
  return *this;
}

// ---------------------------------------------------------------------------
// The phone

SimPhone::SimPhone() : server_([this] { Serve(); }) {}

SimPhone::~SimPhone() {
  stop_ = true;
  server_.join();
  for (const auto& link : links_) {
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
  }
}

std::filesystem::path SimPhone::PortPath() const { return pty_.SlavePath(); }

void SimPhone::LinkAsCom(int comNumber) { pty_.LinkAsCom(comNumber); }

void SimPhone::LinkAt(const std::filesystem::path& link) {
  std::filesystem::create_directories(link.parent_path());
  std::error_code ignored;
  std::filesystem::remove(link, ignored);
  std::filesystem::create_symlink(pty_.SlavePath(), link);
  std::lock_guard<std::mutex> guard(mutex_);
  links_.push_back(link);
}

void SimPhone::SetDialect(PhoneDialect dialect) {
  std::lock_guard<std::mutex> guard(mutex_);
  dialect_ = dialect;
}

void SimPhone::SetAnswerEnd(std::string end) {
  std::lock_guard<std::mutex> guard(mutex_);
  answerEnd_ = std::move(end);
}

SimPhoneRule& SimPhone::On(const std::string& mnemonic) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto rule = std::make_unique<SimPhoneRule>();
  rule->mutex = &mutex_;
  rule->key = mnemonic;
  rules_.push_back(std::move(rule));
  return *rules_.back();
}

SimPhoneRule& SimPhone::OnLine(const std::string& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto rule = std::make_unique<SimPhoneRule>();
  rule->mutex = &mutex_;
  rule->key = line;
  rule->wholeLine = true;
  rules_.push_back(std::move(rule));
  return *rules_.back();
}

void SimPhone::ClearRules() {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.clear();
}

int SimPhone::Matches(const std::string& key) const {
  std::lock_guard<std::mutex> guard(mutex_);
  int count = 0;
  for (const auto& rule : rules_)
    if (rule->key == key) count += rule->matches;
  return count;
}

bool SimPhone::SendNow(const std::string& bytes) { return powered_ && pty_.Send(bytes); }

void SimPhone::SendAfter(uint32_t delayMs, std::string bytes) {
  if (powered_) pty_.SendAfter(delayMs, std::move(bytes));
}

void SimPhone::SetPowered(bool powered) {
  std::lock_guard<std::mutex> guard(mutex_);
  powered_ = powered;
  pending_.clear();
}

std::vector<std::pair<uint64_t, std::string>> SimPhone::ReceivedJournal() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::pair<uint64_t, std::string>> journal;
  for (size_t i = 0; i < received_.size(); ++i) journal.emplace_back(receivedSequence_[i], received_[i]);
  return journal;
}

std::vector<std::string> SimPhone::Received() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return received_;
}

std::vector<std::string> SimPhone::Unmatched() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return unmatched_;
}

std::string SimPhone::ReceivedBytes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return bytes_;
}

bool SimPhone::WaitReceived(size_t count, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= count; });
}

void SimPhone::SetInputHook(InputHook hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  hook_ = hook ? std::make_shared<InputHook>(std::move(hook)) : nullptr;
}

void SimPhone::SetByteHook(ByteHook hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  byteHook_ = hook ? std::make_shared<ByteHook>(std::move(hook)) : nullptr;
}

void SimPhone::SetTickHook(TickHook hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  tickHook_ = hook ? std::make_shared<TickHook>(std::move(hook)) : nullptr;
}

std::string SimPhone::PayloadAnswer(const std::string& mnemonic, const std::string& payload) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return PayloadAnswerLocked(mnemonic, payload);
}

std::string SimPhone::PayloadAnswerLocked(const std::string& mnemonic, const std::string& payload) const {
  if (dialect_ == PhoneDialect::Tarquel) return mnemonic + ": " + payload + ", OK" + answerEnd_;
  return mnemonic + (payload.empty() ? "" : ":" + payload) + ",OK" + answerEnd_;
}

std::string SimPhone::ErrorAnswer(const std::string& mnemonic, const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return mnemonic + ":" + text + answerEnd_;
}

SimPhoneFirmware& SimPhone::Firmware() {
  std::lock_guard<std::mutex> guard(firmwareMutex_);
  if (!firmware_) firmware_ = std::make_unique<SimPhoneFirmware>(*this);
  return *firmware_;
}

void SimPhone::ClearLog() {
  std::lock_guard<std::mutex> guard(mutex_);
  received_.clear();
  receivedSequence_.clear();
  unmatched_.clear();
  bytes_.clear();
}

void SimPhone::Pause(uint32_t ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - std::chrono::steady_clock::now(), std::chrono::milliseconds(kPollMs)));
}

void SimPhone::Serve() {
  auto tick = [this] {
    std::shared_ptr<TickHook> hook;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      hook = tickHook_;
    }
    if (hook) (*hook)();
  };
  while (!stop_) {
    tick();
    std::string chunk = pty_.Receive(1, kPollMs);
    if (chunk.empty()) continue;
    chunk += pty_.ReceiveAvailable();
    if (!powered_) continue;
    for (char byte : chunk) {
      const bool lineEnd = byte == '\r';
      std::shared_ptr<InputHook> hook;
      std::shared_ptr<ByteHook> byteHook;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        bytes_ += byte;
        byteHook = byteHook_;
      }
      if (byteHook && (*byteHook)(byte)) continue;
      std::string collected;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (byte == '\n' && pending_.empty()) continue;  // the LF of a CR LF, or a stray one
        pending_ += byte;
        hook = hook_;
        collected = pending_;
        // A line is in the log before anything answers it, so a caller that
        // has its answer always finds the line it sent.
        if (lineEnd) {
          received_.push_back(collected);
          receivedSequence_.push_back(NextJournalSequence());
          pending_.clear();
        }
      }
      if (lineEnd) changed_.notify_all();
      const bool taken = hook && (*hook)(collected);  // see SetInputHook
      if (taken && !lineEnd) {
        std::lock_guard<std::mutex> guard(mutex_);
        pending_.clear();
      }
      if (lineEnd && !taken) Handle(collected);
    }
  }
}

std::string SimPhone::AnswerOf(const SimPhoneRule::Step& step, const std::string& line) const {
  const std::string mnemonic = line.substr(0, std::min<size_t>(4, line.size() - 1));
  switch (step.kind) {
    case SimPhoneRule::Step::Kind::Payload:
      return PayloadAnswerLocked(mnemonic, step.text);
    case SimPhoneRule::Step::Kind::Error:
      return mnemonic + ":" + step.text + answerEnd_;
    case SimPhoneRule::Step::Kind::Raw:
      return step.text;
    case SimPhoneRule::Step::Kind::Silent:
      break;
  }
  return {};
}

void SimPhone::Handle(const std::string& line) {
  const std::string body = line.substr(0, line.size() - 1);  // without the CR
  SimPhoneRule::Step step;
  std::string answer;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    SimPhoneRule* found = nullptr;
    for (const auto& rule : rules_)
      if (rule->wholeLine && rule->key == body) {
        found = rule.get();
        break;
      }
    if (!found)
      for (const auto& rule : rules_)
        if (!rule->wholeLine && rule->key.size() == std::min<size_t>(4, body.size()) &&
            body.compare(0, rule->key.size(), rule->key) == 0) {
          found = rule.get();
          break;
        }
    if (!found) {
      unmatched_.push_back(line);
      return;
    }
    ++found->matches;
    if (found->steps.empty()) return;  // a rule without steps: heard, no answer
    step = found->steps[std::min(found->next, found->steps.size() - 1)];
    if (found->next < found->steps.size()) ++found->next;
    answer = AnswerOf(step, line);
  }
  if (answer.empty()) return;
  if (step.delayMs) Pause(step.delayMs);
  if (step.pieceBytes == 0) {
    pty_.Send(answer);
    return;
  }
  for (size_t at = 0; at < answer.size() && !stop_; at += step.pieceBytes) {
    if (at > 0) Pause(step.gapMs);
    pty_.Send(answer.substr(at, step.pieceBytes));
  }
}

}  // namespace testkit
