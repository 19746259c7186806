// Errors that an instrument object's status thread finds while no caller is
// waiting: they are marked pending (the caller's next operation then gives 4)
// and, with alerts in the user thread on, kept so that the caller's thread can
// show them once more.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "driverframe/error_list.h"

namespace driverframe {

class CAsyncErrors {
 public:
  // An error found off the caller's thread: pending from now on, and kept
  // for the caller's thread when `keep` (both under the lock, so that the
  // next TakePending sees the two together). The caller reports it after.
  void Raise(int code, std::string_view text, bool keep) {
    std::lock_guard<std::mutex> guard(lock_);
    pending_ = true;
    if (keep) kept_.Add(code, text);
  }
  // Keeps an error for the caller's thread without marking it pending.
  void Keep(int code, std::string_view text) { kept_.Add(code, text); }

  // False when nothing is pending. Otherwise runs whilePending under the
  // lock (so no new error interleaves with it), moves the kept items into
  // replay (when not null; else they stay), clears the mark and gives true.
  bool TakePending(std::vector<TErrorItem>* replay, const std::function<void()>& whilePending) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!pending_) return false;
    if (replay) *replay = kept_.TakeAll();
    if (whilePending) whilePending();
    pending_ = false;
    return true;
  }
  bool Pending() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pending_;
  }
  std::mutex& Lock() { return lock_; }

 private:
  mutable std::mutex lock_;
  bool pending_ = false;
  CErrorList kept_;
};

}  // namespace driverframe
