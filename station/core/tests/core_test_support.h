// Shared pieces of the station core tests: a station root of its own per test,
// file helpers and recording fakes of the window, the prompts and the event
// log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "benchplat/eventlog.h"
#include "benchplat/paths.h"
#include "benchplat/prompts.h"
#include "stationcore/results.h"
#include "stationcore/station_state.h"
#include "stationcore/station_window.h"

namespace station::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::filesystem::path DataFile(std::string_view name) {
  return std::filesystem::path(STATIONCORE_TEST_DATA) / std::string(name);
}

// A fresh station root below the temporary folder, removed at the end.
class TempStationRoot {
 public:
  TempStationRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stationcore-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    previous_ = plat::StationRoot();
    plat::SetStationRoot(root_);
  }
  ~TempStationRoot() {
    plat::SetStationRoot(previous_);
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  const std::filesystem::path& Path() const { return root_; }
  // <root>/drive_c/<relative>
  std::filesystem::path DriveC(const std::string& relative) const { return root_ / "drive_c" / relative; }

 private:
  std::filesystem::path root_, previous_;
};

struct StatusRecord {
  int position;
  int line;
  std::string text;
  Rgb colour;
};

class RecordingWindow : public StationWindow {
 public:
  void OnPhoneMessage(const PhoneMessage& message) override { messages.push_back(message); }
  void ShowStatus(int position, int line, std::string_view text, Rgb colour) override {
    statuses.push_back({position, line, std::string(text), colour});
  }
  void ShowStepName(int position, std::string_view name) override {
    stepNames.push_back({position, 0, std::string(name), kBlack});
  }
  void SetProgress(int position, int value) override { progress.push_back({position, value}); }
  void SetProgressColour(int position, Rgb colour) override { progressColours.push_back({position, colour}); }
  void SetStartCaption(int position, std::string_view caption) override {
    captions.push_back({position, 0, std::string(caption), kBlack});
  }
  // Texts of the messages with the given code.
  std::vector<std::string> Texts(int code) const {
    std::vector<std::string> texts;
    for (const PhoneMessage& m : messages) {
      if (m.Code() == code) texts.push_back(m.text);
    }
    return texts;
  }

  std::vector<PhoneMessage> messages;
  std::vector<StatusRecord> statuses;
  std::vector<StatusRecord> stepNames;
  std::vector<std::pair<int, int>> progress;
  std::vector<std::pair<int, Rgb>> progressColours;
  std::vector<StatusRecord> captions;
};

// Answers every box with its default and keeps its text.
class PromptRecorder : public plat::PromptSink {
 public:
  PromptRecorder() : previous_(plat::SetPromptSink(this)) {}
  ~PromptRecorder() override { plat::SetPromptSink(previous_); }
  int Ask(const plat::Prompt& prompt) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(prompt.text);
    return plat::DefaultAnswer(prompt.type);
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  plat::PromptSink* previous_;
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

class EventRecorder : public plat::EventSink {
 public:
  EventRecorder() : previous_(plat::SetEventSink(this)) {}
  ~EventRecorder() override { plat::SetEventSink(previous_); }
  void OnEvent(const plat::EventRecord& record) override {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  std::vector<plat::EventRecord> Records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  plat::EventSink* previous_;
  std::mutex mutex_;
  std::vector<plat::EventRecord> records_;
};

// Station checks that pass without touching a phone or an instrument.
class NoChecks : public StationChecks {
 public:
  int ReferenceCurrent(CTestPlan&) override { return kStepPassed; }
  int HeadInformation(CTestPlan&) override { return 1; }
  int FailRecord(CTestPlan&) override { return 1; }
  int PhoneCommandCheck(CTestPlan&, std::string_view, std::string_view) override { return 1; }
  int ClearDevice(CTestPlan&) override { return kStepPassed; }
};

}  // namespace station::testing
