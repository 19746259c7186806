#include "driverframe/status_thread.h"

#include <unordered_set>

namespace driverframe {
namespace {

std::shared_mutex& TargetsLock() {
  static std::shared_mutex lock;
  return lock;
}
std::unordered_set<const void*>& Targets() {
  static std::unordered_set<const void*> targets;
  return targets;
}

}  // namespace

void CNotifyTargets::Add(const void* target) {
  std::unique_lock<std::shared_mutex> guard(TargetsLock());
  Targets().insert(target);
}

void CNotifyTargets::Remove(const void* target) {
  std::unique_lock<std::shared_mutex> guard(TargetsLock());
  Targets().erase(target);
}

bool CNotifyTargets::Call(const void* target, const std::function<void()>& call) {
  std::shared_lock<std::shared_mutex> guard(TargetsLock());
  if (!Targets().count(target)) return false;
  call();
  return true;
}

void CStatusThread::Start(Decoder decoder) {
  Stop(0, nullptr);
  decoder_ = std::move(decoder);
  stop_.Reset();
  thread_ = std::make_unique<plat::Thread>([this] { Body(); }, true, "status");
  threadId_.store(thread_->Id());
  thread_->Resume();
}

void CStatusThread::Stop(uint32_t limitMs, const std::function<void()>& onLimit) {
  if (!thread_) return;
  stop_.Set();
  if (limitMs > 0 && thread_->WaitEnded(limitMs) != plat::kWaitObject0 && onLimit) onLimit();
  thread_->Join();
  thread_.reset();
  threadId_.store(0);
  std::lock_guard<std::mutex> guard(lock_);
  queue_.clear();
}

void CStatusThread::Post(const TStatusItem& item) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(item);
  }
  queued_.Set();
}

size_t CStatusThread::Pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.size();
}

void CStatusThread::Body() {
  plat::Event* events[] = {&queued_, &stop_};
  for (;;) {
    uint32_t woken = plat::WaitForMultiple(events, false, plat::kInfinite);
    if (woken != plat::kWaitObject0) return;  // stop, or a failed wait
    for (;;) {
      if (stop_.Wait(0) == plat::kWaitObject0) return;
      TStatusItem item;
      {
        std::lock_guard<std::mutex> guard(lock_);
        // Items that arrived while draining were taken with the earlier
        // wake-up: this one finds nothing and does nothing.
        if (queue_.empty()) break;
        item = queue_.front();
        queue_.pop_front();
      }
      if (decoder_) decoder_(item);
    }
  }
}

}  // namespace driverframe
