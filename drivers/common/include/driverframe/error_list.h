// Errors kept for delivery on a caller's thread.
//
// A driver's status thread finds instrument errors while no caller is waiting
// for them; with the alert-in-user-thread mode on they are collected here and
// shown again on the thread of the next caller. Oldest first, no size limit.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace driverframe {

struct TErrorItem {
  int code = 0;
  std::string text;
};

class CErrorList {
 public:
  static constexpr size_t kTextSize = 1024;  // what Take copies, terminator included

  void Add(int code, std::string_view text);
  // Takes the oldest item: its code, and at most size - 1 characters of its text
  // (a buffer of kTextSize by default). An empty list gives code 0 and an
  // empty text.
  void Take(int* code, char* text, size_t size = kTextSize);
  // Takes every item, oldest first.
  std::vector<TErrorItem> TakeAll();
  size_t Count() const;

 private:
  mutable std::mutex lock_;
  std::vector<TErrorItem> items_;
};

}  // namespace driverframe
