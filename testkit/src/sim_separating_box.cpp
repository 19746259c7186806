// The simulated separating box (testkit/sim_separating_box.h).
#include "testkit/sim_separating_box.h"

namespace testkit {

namespace {
constexpr uint32_t kPollMs = 10;  // one read's wait; bounds the stop latency
constexpr char kVersionLine[] = "V1.00\r\n";
}  // namespace

SimSeparatingBox::SimSeparatingBox(std::function<void(int path)> onPath)
    : onPath_(std::move(onPath)), server_([this] { Serve(); }) {}

SimSeparatingBox::~SimSeparatingBox() {
  // The join has to come before the members are destroyed, because Serve keeps using pty_, mutex_
  // and onPath_ until it sees the flag.
  stop_ = true;
  server_.join();
}

void SimSeparatingBox::LinkAsCom(int comNumber) { pty_.LinkAsCom(comNumber); }
std::filesystem::path SimSeparatingBox::PortPath() const { return pty_.SlavePath(); }

int SimSeparatingBox::Path() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return path_;
}

int SimSeparatingBox::Switches() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return switches_;
}

std::vector<std::string> SimSeparatingBox::Received() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return received_;
}

void SimSeparatingBox::Serve() {
  std::string line;
  while (!stop_) {
    std::string chunk = pty_.Receive(1, kPollMs);
    if (chunk.empty()) continue;
    chunk += pty_.ReceiveAvailable();
    for (char byte : chunk) {
      if (byte == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Handle(line);
        line.clear();
      } else if (line.size() < 256) {
        // Bytes past 256 are dropped until the newline, so an overlong line reaches Handle cut
        // short instead of growing without bound.
        line.push_back(byte);
      }
    }
  }
}

void SimSeparatingBox::Handle(const std::string& line) {
  int path = 0;
  {
    // The guard ends before the reply and the callback, so onPath_ may call Path() or Switches()
    // without locking mutex_ a second time.
    std::lock_guard<std::mutex> guard(mutex_);
    received_.push_back(line);
    if (line == ":PATH11" || line == ":PATH12") {
      // The last character carries the number: ":PATH12" gives '2' - '0' = 2. A path still at 0
      // below means the line switched nothing.
      path = line.back() - '0';
      path_ = path;
      ++switches_;
    }
  }
  if (line == ":VER?") {
    pty_.Send(kVersionLine);
  } else if (path != 0 && onPath_) {
    onPath_(path);
  }
}

}  // namespace testkit
