#include "stationcore/window_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace station {
namespace {

// Asks the window's thread to deliver the queued updates.
constexpr uint32_t kWmDeliver = plat::kWmUser + 1;

}  // namespace

WindowLink::WindowLink(StationWindow& target, bool ownThread) : target_(target) {
  window_ = std::make_unique<plat::MessageWindow>(
      [this](const plat::WindowMessage& message) { return Handle(message); }, ownThread, "station window");
}

WindowLink::~WindowLink() { window_.reset(); }

void WindowLink::OnPhoneMessage(const PhoneMessage& message) {
  // The block carries the text with its terminating zero.
  std::string block = message.text;
  block.push_back('\0');
  window_->SendCopyData(message.data, block.data(), block.size());
}

void WindowLink::ShowStatus(int position, int line, std::string_view text, Rgb colour) {
  Queue({Kind::Status, position, line, colour, std::string(text)});
}

void WindowLink::ShowStepName(int position, std::string_view name) {
  Queue({Kind::StepName, position, 0, kBlack, std::string(name)});
}

void WindowLink::SetProgress(int position, int value) { Queue({Kind::Progress, position, value, kBlack, {}}); }

void WindowLink::SetProgressColour(int position, Rgb colour) {
  Queue({Kind::ProgressColour, position, 0, colour, {}});
}

void WindowLink::SetStartCaption(int position, std::string_view caption) {
  Queue({Kind::StartCaption, position, 0, kBlack, std::string(caption)});
}

void WindowLink::Flush() { window_->Send(kWmDeliver, 0, 0); }

void WindowLink::Queue(Update update) {
  const size_t index = update.position >= 0 && update.position < static_cast<int>(kLanes - 1)
                           ? static_cast<size_t>(update.position)
                           : kLanes - 1;
  {
    std::lock_guard<std::mutex> lock(lanes_[index].mutex);
    lanes_[index].pending.push_back(std::move(update));
  }
  // One wake-up at a time: the window clears the flag before it delivers, so
  // an update queued meanwhile is either delivered now or posts a new one.
  if (!wakePending_.exchange(true)) window_->Post(kWmDeliver, 0, 0);
}

void WindowLink::Deliver(Lane& lane) {
  std::vector<Update> updates;
  {
    std::lock_guard<std::mutex> lock(lane.mutex);
    updates.swap(lane.pending);
  }
  for (const Update& u : updates) {
    switch (u.kind) {
      case Kind::Status: target_.ShowStatus(u.position, u.number, u.text, u.colour); break;
      case Kind::StepName: target_.ShowStepName(u.position, u.text); break;
      case Kind::Progress: target_.SetProgress(u.position, u.number); break;
      case Kind::ProgressColour: target_.SetProgressColour(u.position, u.colour); break;
      case Kind::StartCaption: target_.SetStartCaption(u.position, u.text); break;
    }
  }
}

void WindowLink::DeliverAll() {
  wakePending_.store(false);
  for (Lane& lane : lanes_) Deliver(lane);
}

intptr_t WindowLink::Handle(const plat::WindowMessage& message) {
  if (message.message == kWmDeliver) {
    DeliverAll();
    return 1;
  }
  if (message.message != plat::kWmCopyData) return 0;
  const uint32_t data = static_cast<uint32_t>(message.copyDataWord);
  const size_t position = data / 1000;
  Deliver(lanes_[std::min(position, kLanes - 1)]);

  PhoneMessage phone;
  phone.data = data;
  if (message.copyData != nullptr && !message.copyData->empty()) {
    // The text ends at its zero (or at the end of the block, whichever comes
    // first): a block without one is never read beyond its size.
    const auto* bytes = reinterpret_cast<const char*>(message.copyData->data());
    const size_t size = message.copyData->size();
    phone.text.assign(bytes, strnlen(bytes, size));
  }
  target_.OnPhoneMessage(phone);
  return 1;
}

}  // namespace station
