// Sinks that tests install in place of the event log and the operator.
//
//   testkit::EventCapture events;            // every ReportEvent lands here
//   testkit::ScriptedPrompts prompts;        // every MessageBox is answered here
//   prompts.AddAnswers({plat::kIdRetry, plat::kIdCancel});
//   ... code under test ...
//   EXPECT_TRUE(events.Find({.source = "cellprobe2", .id = 5}));
//   EXPECT_EQ(prompts.Count(), 2u);
//
// Both install themselves for their lifetime and put the previous sink back
// when they go; both may be called from any number of threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/eventlog.h"
#include "benchplat/prompts.h"

namespace testkit {

// What an entry must have; fields left out match anything. `text` matches an
// entry whose text contains it.
struct EventMatch {
  std::optional<std::string> source = std::nullopt;
  std::optional<plat::EventType> type = std::nullopt;
  std::optional<uint32_t> id = std::nullopt;
  std::string text = {};

  bool Matches(const plat::EventRecord& record) const;
};

class EventCapture : public plat::EventSink {
 public:
  EventCapture();
  ~EventCapture() override;
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  void OnEvent(const plat::EventRecord& record) override;

  std::vector<plat::EventRecord> Records() const;  // in the order reported
  size_t Count() const;
  void Clear();

  std::vector<plat::EventRecord> FindAll(const EventMatch& match) const;
  std::optional<plat::EventRecord> Find(const EventMatch& match) const;  // the first
  std::optional<plat::EventRecord> Find(std::string_view textPart) const;
  bool Contains(std::string_view textPart) const;
  // For entries that another thread reports: waits in real time until one
  // matches; false when `realTimeout` passes first.
  bool WaitFor(const EventMatch& match, std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

 private:
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<plat::EventRecord> records_;
  plat::EventSink* previous_;
};

// Answers prompts from a script: the queued answers in order, then each box's
// default button (plat::DefaultAnswer) once the script is used up. Every
// prompt is recorded.
class ScriptedPrompts : public plat::PromptSink {
 public:
  ScriptedPrompts();
  ~ScriptedPrompts() override;
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  void AddAnswer(int answer);
  void AddAnswers(std::initializer_list<int> answers);

  int Ask(const plat::Prompt& prompt) override;

  std::vector<plat::Prompt> Prompts() const;  // in the order asked
  size_t Count() const;
  size_t AnswersLeft() const;
  // The first prompt whose text or caption contains `part`.
  std::optional<plat::Prompt> Find(std::string_view part) const;

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<plat::Prompt> prompts_;
  plat::PromptSink* previous_;
};

}  // namespace testkit
