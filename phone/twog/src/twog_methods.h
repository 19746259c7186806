// The command object of the GSM/EDGE command library: one per instrument id
// (in each copy of the library), shared by all handles on that id, with its
// state tracker.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dutskeleton/skeleton.h"

namespace handsettwog {

// The last values sent for the tracked commands.
class CStateTracker {
 public:
  static constexpr const char* kBand = "SentFrequencyBand";
  static constexpr const char* kModulation = "SentModulationType";
  static constexpr const char* kSystemType = "SentSystemType";
  static constexpr const char* kChannel = "SentChannel";
  static constexpr const char* kPower = "SentMSPower";

  // True only with tracking on and `key` recorded with `value`.
  bool AlreadySent(const std::string& key, int value) const;
  // Stores the value while tracking is on.
  void Record(const std::string& key, int value);
  void Forget(const std::string& key);
  void Clear();
  void SetTracking(bool on);
  bool Tracking() const;
  std::map<std::string, int> Values() const;

 private:
  mutable std::mutex mutex_;
  bool tracking_ = true;
  std::map<std::string, int> values_;
};

class CudDutMethods : public CDutMethods {
 public:
  static constexpr size_t kCommandRoom = 1500;  // the CR and the NUL included
  static constexpr int kAnswerRoom = 1500;
  static constexpr int kLongAnswerRoom = 5000;  // the 256-value tables

  static CDutMethods* Create();

  CStateTracker& Tracker() { return m_tracker; }

  // The answer parser: at most `max` values of the payload (edited in place)
  // into `values`; 0 or 200 (reported under its own name).
  int GetIntParametersFromString(char* text, int* values, int max);

  // --- The command method pattern.
  // A command formatted into the command buffer: false (800 stored) when it
  // does not fit.
  bool Build(std::string& command, const char* method, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // Sends a command; the payload goes into `answer` (null: an internal one).
  int Exchange(const char* method, const std::string& command, char* answer = nullptr, int size = 0);
  // A failure with a stored text, reported under the method.
  int Fail(const char* method, int code, const char* text, const char* function = nullptr);
  int Reported(const char* method, int code);
  // Reads `count` values of the payload of `command` (0 for missing ones).
  int Read(const char* method, const std::string& command, int* values, int count, int answerRoom = kAnswerRoom,
           std::string* payload = nullptr);
  // A head and values: "<head><v0>,<v1>,...,<vN-1>\r".
  int SendValues(const char* method, const std::string& head, const int* values, int count);
  int SendReals(const char* method, const std::string& head, const double* values, int count);

 private:
  CStateTracker m_tracker;
};

}  // namespace handsettwog
