// What the window model's tests share: a view that records the window's
// action lines and its end, and a prompt sink answering by text.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/prompts.h"
#include "stationcore/main_window.h"

namespace station::windowtest {

// Records the window's action lines and its end.
class RecordingView : public MainWindowView {
 public:
  void Action(std::string_view line) override { lines.emplace_back(line); }
  void Close(int code) override {
    closed = true;
    exitCode = code;
  }
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::vector<std::string> lines;
  bool closed = false;
  int exitCode = -1;
};

// Answers every box with a scripted answer by its text (the default when not
// scripted) and keeps the texts.
class PromptsByText : public plat::PromptSink {
 public:
  PromptsByText() : previous_(plat::SetPromptSink(this)) {}
  ~PromptsByText() override { plat::SetPromptSink(previous_); }
  int Ask(const plat::Prompt& prompt) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(prompt.text);
    auto found = answers_.find(prompt.text);
    return found != answers_.end() ? found->second : plat::DefaultAnswer(prompt.type);
  }
  void Answer(const std::string& text, int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[text] = answer;
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(texts_.begin(), texts_.end(), text));
  }

 private:
  plat::PromptSink* previous_;
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::map<std::string, int> answers_;
};

}  // namespace station::windowtest
