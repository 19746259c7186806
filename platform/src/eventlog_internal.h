// A sink pointer that can be replaced while other threads call into it.
//
// Callers borrow the installed sink for the length of one call; Replace puts a
// new one in place and then waits until every call that borrowed the old one
// has returned, so the old sink may be destroyed as soon as Replace returns.
// A sink must not replace itself from inside one of its own calls.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace plat::internal {

template <typename Sink>
class SinkSlot {
 public:
  // Runs call(sink) with the installed sink, or fallback() when none is.
  template <typename Call, typename Fallback>
  auto With(Call&& call, Fallback&& fallback) {
    std::shared_ptr<Installed> installed;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      installed = current_;
      if (installed) ++installed->calls;
    }
    if (!installed) return fallback();
    struct Release {
      SinkSlot* slot;
      Installed* installed;
      ~Release() {
        std::lock_guard<std::mutex> guard(slot->mutex_);
        if (--installed->calls == 0) slot->idle_.notify_all();
      }
    } release{this, installed.get()};
    return call(*installed->sink);
  }

  Sink* Replace(Sink* sink) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::shared_ptr<Installed> previous = std::move(current_);
    if (sink) current_ = std::make_shared<Installed>(Installed{sink, 0});
    if (!previous) return nullptr;
    idle_.wait(lock, [&] { return previous->calls == 0; });
    return previous->sink;
  }

 private:
  struct Installed {
    Sink* sink;
    int calls;
  };
  std::mutex mutex_;
  std::condition_variable idle_;
  std::shared_ptr<Installed> current_;
};

}  // namespace plat::internal
