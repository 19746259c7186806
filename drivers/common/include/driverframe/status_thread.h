// The status machinery of an instrument object that the bus server notifies:
//
// CNotifyTargets: the objects a notification may still reach. A bus device may
// deliver a notification it picked up just before the object switched
// notification off; once Remove has returned, no call for that object is
// running and none will start.
//
// CStatusThread: the queue of notified status bytes and the thread that
// drains it. Post (from the notification) queues an item and wakes the
// thread; the thread hands the items to the decoder one by one, checking for
// a stop before each. A wake-up that finds the queue empty does nothing. Stop
// tells the thread to end and waits for it: past the limit it calls onLimit
// once and waits on, so the thread never outlives what it works on.
#pragma once

#include <benchplat/threads.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace driverframe {

class CNotifyTargets {
 public:
  static void Add(const void* target);
  static void Remove(const void* target);
  // Runs call while the target is registered (no Remove can complete
  // meanwhile); false when it is not.
  static bool Call(const void* target, const std::function<void()>& call);
};

struct TStatusItem {
  int event = 0;
  int status = 0;
};

class CStatusThread {
 public:
  using Decoder = std::function<void(const TStatusItem&)>;

  CStatusThread() = default;
  ~CStatusThread() { Stop(0, nullptr); }
  CStatusThread(const CStatusThread&) = delete;
  CStatusThread& operator=(const CStatusThread&) = delete;

  // Starts the thread (a running one first stopped, without limit).
  void Start(Decoder decoder);
  // limitMs 0: no limit.
  void Stop(uint32_t limitMs, const std::function<void()>& onLimit);
  void Post(const TStatusItem& item);

  bool Running() const { return threadId_.load() != 0; }
  bool OnThread() const { return Running() && plat::CurrentThreadId() == threadId_.load(); }
  size_t Pending() const;

 private:
  void Body();

  Decoder decoder_;
  mutable std::mutex lock_;
  std::deque<TStatusItem> queue_;
  plat::Event queued_{false, false};  // auto-reset
  plat::Event stop_{true, false};
  std::unique_ptr<plat::Thread> thread_;
  std::atomic<uint32_t> threadId_{0};
};

}  // namespace driverframe
