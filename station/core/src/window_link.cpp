#include "stationcore/window_link.h"

#include <mutex>
#include <thread>
#include <utility>

namespace station {
namespace {

// Asks the window's thread to give the window the places' news.
constexpr uint32_t kWmDeliver = plat::kWmUser + 1;
// The same, once (sent by Flush).
constexpr uint32_t kWmFlush = plat::kWmUser + 2;
// Asks the window's thread to hand over the queued phone messages.
constexpr uint32_t kWmMessages = plat::kWmUser + 3;
// The refresh timer of the places.
constexpr uintptr_t kRefreshTimer = 1;

}  // namespace

void WindowLink::SpinLock::lock() {
  for (int spins = 0; locked_.exchange(true, std::memory_order_acquire);) {
    while (locked_.load(std::memory_order_relaxed)) {
      // The holder may have lost its processor: give it the chance to go on.
      if (++spins > 64) std::this_thread::yield();
    }
  }
}

WindowLink::WindowLink(StationWindow& target, bool ownThread) : target_(target) {
  owner_ = std::make_unique<plat::MessageWindow>(
      [this](const plat::WindowMessage& message) { return Handle(message); }, ownThread, "station window");
  window_ = owner_.get();
}

WindowLink::~WindowLink() {
  // A sender still waiting is answered as a destroyed window answers.
  closing_.store(true);
  for (Lane& lane : lanes_) {
    { std::lock_guard<std::mutex> lock(lane.replyMutex); }
    lane.replied.notify_all();
  }
  owner_.reset();
}

void WindowLink::OnPhoneMessage(const PhoneMessage& message) {
  if (closing_.load()) return;
  const uint32_t position = message.data / 1000;
  const int place = position < static_cast<uint32_t>(kPlaces) ? static_cast<int>(position) : -1;
  Lane& lane = lanes_[place >= 0 ? static_cast<size_t>(place) : static_cast<size_t>(kPlaces)];
  // The text is a zero-ended text: it ends at its first zero.
  PhoneMessage queued{message.data, std::string(message.text.c_str())};
  if (windowThread_.load() == std::this_thread::get_id()) {
    // From the window's own thread: handled at once, as a sent message is.
    if (place >= 0) Deliver(lane, place);
    target_.OnPhoneMessage(queued);
    return;
  }
  uint64_t ticket;
  {
    std::lock_guard<SpinLock> guard(lane.lock);
    lane.messages.push_back(std::move(queued));
    ticket = ++lane.queued;
  }
  // The window clears the flag before it takes the messages, so a message
  // queued meanwhile is either taken then or posts a new wake-up.
  if (!messagesPending_.exchange(true)) window_->Post(kWmMessages, 0, 0);
  std::unique_lock<std::mutex> lock(lane.replyMutex);
  plat::WaitFor(lane.replied, lock, plat::kInfinite, [&] { return lane.handled >= ticket || closing_.load(); });
}

template <typename Set>
void WindowLink::Update(int position, Set&& set) {
  if (position < 0 || position >= kPlaces) return;
  Lane& lane = lanes_[static_cast<size_t>(position)];
  {
    std::lock_guard<SpinLock> guard(lane.lock);
    set(lane.pending);
    lane.hasNews.store(true, std::memory_order_relaxed);
  }
  // One wake-up at a time: the flag stays set while the window's refresh
  // timer runs. The window clears it when a refresh found no news and then
  // looks at the places once more, so news set meanwhile is either delivered
  // then or posts a new wake-up. (The flag is read before it is written: the
  // workers do not fight over its cache line while it is set.)
  if (!wakePending_.load() && !wakePending_.exchange(true)) window_->Post(kWmDeliver, 0, 0);
}

void WindowLink::ShowStatus(int position, int line, std::string_view text, Rgb colour) {
  if (line != 0 && line != 1) return;
  Update(position, [&](Place& place) {
    place.status[static_cast<size_t>(line)].assign(text);
    place.statusColour[static_cast<size_t>(line)] = colour;
    place.changed |= line == 0 ? kStatus0 : kStatus1;
  });
}

void WindowLink::ShowStepName(int position, std::string_view name) {
  Update(position, [&](Place& place) {
    place.stepName.assign(name);
    place.changed |= kStepName;
  });
}

void WindowLink::SetProgress(int position, int value) {
  Update(position, [&](Place& place) {
    place.progress = value;
    place.changed |= kProgress;
  });
}

void WindowLink::SetProgressColour(int position, Rgb colour) {
  Update(position, [&](Place& place) {
    place.progressColour = colour;
    place.changed |= kProgressColour;
  });
}

void WindowLink::SetStartCaption(int position, std::string_view caption) {
  Update(position, [&](Place& place) {
    place.caption.assign(caption);
    place.changed |= kCaption;
  });
}

void WindowLink::Flush() { window_->Send(kWmFlush, 0, 0); }

bool WindowLink::Deliver(Lane& lane, int position) {
  if (!lane.hasNews.load(std::memory_order_relaxed)) return false;
  Place& out = lane.delivering;
  {
    std::lock_guard<SpinLock> guard(lane.lock);
    Place& in = lane.pending;
    out.changed = in.changed;
    if (in.changed & kStepName) out.stepName.swap(in.stepName);
    for (size_t line = 0; line < 2; ++line) {
      if (in.changed & (line == 0 ? kStatus0 : kStatus1)) {
        out.status[line].swap(in.status[line]);
        out.statusColour[line] = in.statusColour[line];
      }
    }
    out.progress = in.progress;
    out.progressColour = in.progressColour;
    if (in.changed & kCaption) out.caption.swap(in.caption);
    in.changed = 0;
    lane.hasNews.store(false, std::memory_order_relaxed);
  }
  if (out.changed == 0) return false;
  if (out.changed & kStepName) target_.ShowStepName(position, out.stepName);
  if (out.changed & kStatus0) target_.ShowStatus(position, 0, out.status[0], out.statusColour[0]);
  if (out.changed & kStatus1) target_.ShowStatus(position, 1, out.status[1], out.statusColour[1]);
  if (out.changed & kProgress) target_.SetProgress(position, out.progress);
  if (out.changed & kProgressColour) target_.SetProgressColour(position, out.progressColour);
  if (out.changed & kCaption) target_.SetStartCaption(position, out.caption);
  return true;
}

void WindowLink::DeliverMessages(Lane& lane, int position) {
  std::deque<PhoneMessage> messages;
  uint64_t last;
  {
    std::lock_guard<SpinLock> guard(lane.lock);
    if (lane.messages.empty()) return;
    messages.swap(lane.messages);
    last = lane.queued;
  }
  for (const PhoneMessage& message : messages) {
    if (position >= 0) Deliver(lane, position);
    target_.OnPhoneMessage(message);
  }
  {
    std::lock_guard<std::mutex> lock(lane.replyMutex);
    lane.handled = last;
  }
  lane.replied.notify_all();
}

bool WindowLink::DeliverAll() {
  bool news = false;
  for (int position = 0; position < kPlaces; ++position) {
    news = Deliver(lanes_[static_cast<size_t>(position)], position) || news;
  }
  return news;
}

bool WindowLink::HasNews() {
  for (Lane& lane : lanes_) {
    std::lock_guard<SpinLock> guard(lane.lock);
    if (lane.pending.changed != 0) return true;
  }
  return false;
}

intptr_t WindowLink::Handle(const plat::WindowMessage& message) {
  if (closing_.load()) return 0;
  windowThread_.store(std::this_thread::get_id());
  switch (message.message) {
    case kWmMessages:
      messagesPending_.store(false);
      for (int position = 0; position <= kPlaces; ++position) {
        DeliverMessages(lanes_[static_cast<size_t>(position)], position < kPlaces ? position : -1);
      }
      return 1;
    case kWmDeliver:
      // The first news after a quiet spell is shown at once; while the
      // workers keep changing their places the window refreshes them with
      // its timer instead of being woken for every change.
      DeliverAll();
      window_->SetTimer(kRefreshTimer, kRefreshMs);
      return 1;
    case plat::kWmTimer:
      if (message.wParam != kRefreshTimer || DeliverAll()) return 1;
      window_->KillTimer(kRefreshTimer);
      wakePending_.store(false);
      // News set since the refresh (its wake-up may have been skipped).
      if (HasNews() && !wakePending_.exchange(true)) {
        DeliverAll();
        window_->SetTimer(kRefreshTimer, kRefreshMs);
      }
      return 1;
    case kWmFlush:
      DeliverAll();
      return 1;
    default:
      return 0;
  }
}

}  // namespace station
