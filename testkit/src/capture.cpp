// Event-log capture and scripted prompts for tests.
#include "testkit/capture.h"

namespace testkit {

// Stands in for the platform's event and prompt sinks while a test runs, keeping what it is given
// for later queries. EventCapture stores each record and wakes WaitFor; EventMatch picks records
// by the fields that are set, and an unset optional field accepts anything. ScriptedPrompts stores
// each prompt and answers it from a queue. Both install themselves on construction and put the
// previous sink back on destruction, so nested ones have to end in reverse order. Each guards its
// lists with its own mutex, and queries return copies.
bool EventMatch::Matches(const plat::EventRecord& record) const {
  if (source && *source != record.source) return false;
  if (type && *type != record.type) return false;
  if (id && *id != record.id) return false;
  return record.text.find(text) != std::string::npos;
}

EventCapture::EventCapture() : previous_(plat::SetEventSink(this)) {}

// SetEventSink returns only once no call into this sink is running.
EventCapture::~EventCapture() { plat::SetEventSink(previous_); }

void EventCapture::OnEvent(const plat::EventRecord& record) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Stored before the notify and under the mutex, so a WaitFor that wakes finds the record.
  records_.push_back(record);
  added_.notify_all();
}

std::vector<plat::EventRecord> EventCapture::Records() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return records_;
}

size_t EventCapture::Count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return records_.size();
}

void EventCapture::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  // A WaitFor after this sees only events that come later.
  records_.clear();
}

std::vector<plat::EventRecord> EventCapture::FindAll(const EventMatch& match) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<plat::EventRecord> found;
  for (const auto& record : records_)
    if (match.Matches(record)) found.push_back(record);
  return found;
}

std::optional<plat::EventRecord> EventCapture::Find(const EventMatch& match) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Records are kept in order of arrival, so this gives the earliest match.
  for (const auto& record : records_)
    if (match.Matches(record)) return record;
  return std::nullopt;
}

std::optional<plat::EventRecord> EventCapture::Find(std::string_view textPart) const {
  return Find(EventMatch{.text = std::string(textPart)});
}

bool EventCapture::Contains(std::string_view textPart) const { return Find(textPart).has_value(); }

bool EventCapture::WaitFor(const EventMatch& match, std::chrono::milliseconds realTimeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The records already held are checked first, so an event that came before the call counts and
  // returns true at once.
  return added_.wait_for(lock, realTimeout, [&] {
    for (const auto& record : records_)
      if (match.Matches(record)) return true;
    return false;
  });
}

ScriptedPrompts::ScriptedPrompts() : previous_(plat::SetPromptSink(this)) {}

ScriptedPrompts::~ScriptedPrompts() { plat::SetPromptSink(previous_); }

void ScriptedPrompts::AddAnswer(int answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  answers_.push_back(answer);
}

void ScriptedPrompts::AddAnswers(std::initializer_list<int> answers) {
  std::lock_guard<std::mutex> guard(mutex_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

int ScriptedPrompts::Ask(const plat::Prompt& prompt) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Recorded even when no scripted answer is left, so Count covers the prompts that got the
  // default answer too.
  prompts_.push_back(prompt);
  if (answers_.empty()) return plat::DefaultAnswer(prompt.type);
  // Answers go out in the order they were added, whatever the prompt's type: after AddAnswers({6,
  // 7}) the first prompt gets 6 and the second 7.
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::vector<plat::Prompt> ScriptedPrompts::Prompts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return prompts_;
}

size_t ScriptedPrompts::Count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return prompts_.size();
}

size_t ScriptedPrompts::AnswersLeft() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Above zero at a test's end when fewer prompts came than were scripted.
  return answers_.size();
}

std::optional<plat::Prompt> ScriptedPrompts::Find(std::string_view part) const {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& prompt : prompts_)
    if (prompt.text.find(part) != std::string::npos || prompt.caption.find(part) != std::string::npos)
      return prompt;
  return std::nullopt;
}

}  // namespace testkit
