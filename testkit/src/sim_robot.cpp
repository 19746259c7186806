// The simulated robot on a pty or a GPIB stand-in address.
#include "testkit/sim_robot.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "testkit/gpib_sim.h"
#include "testkit/pty.h"

namespace testkit {

struct SimRobot::State {
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<GpibSim> gpib;
  std::string received;  // pty bytes taken so far
  std::mutex m;

  std::string All() {
    std::lock_guard<std::mutex> lock(m);
    if (pty) {
      received += pty->ReceiveAvailable();
      return received;
    }
    std::string all;
    for (const std::string& write : gpib->Writes()) all += write;
    return all;
  }
};

SimRobot::SimRobot() : state_(std::make_unique<State>()) {}
SimRobot::SimRobot(SimRobot&&) noexcept = default;
SimRobot& SimRobot::operator=(SimRobot&&) noexcept = default;
SimRobot::~SimRobot() = default;

SimRobot SimRobot::OnCom(int comNumber) {
  SimRobot robot;
  robot.state_->pty = std::make_unique<PtyPair>();
  robot.state_->pty->LinkAsCom(comNumber);
  return robot;
}

SimRobot SimRobot::OnGpib(int board, int primary) {
  SimRobot robot;
  robot.state_->gpib = std::make_unique<GpibSim>(board, primary);
  return robot;
}

void SimRobot::Send(std::string_view bytes) {
  if (state_->pty) {
    state_->pty->Send(bytes);
  } else {
    state_->gpib->Push(std::string(bytes));
  }
}

std::string SimRobot::Received() { return state_->All(); }

bool SimRobot::WaitFor(std::string_view bytes, uint32_t timeoutMs, size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string all = state_->All();
    if (all.size() >= from && all.find(bytes, from) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void SimRobot::Clear() {
  std::lock_guard<std::mutex> lock(state_->m);
  if (state_->pty) {
    state_->pty->ReceiveAvailable();
    state_->received.clear();
  } else {
    state_->gpib->ClearLog();
  }
}

std::optional<bool> SimRobot::FeedPhone(int phone, uint32_t timeoutMs) {
  char text[16];
  auto code = [&text, phone](const char* prefix, const char* end) {
    std::snprintf(text, sizeof text, "%s%02d%s", prefix, phone, end);
    return std::string(text);
  };
  const size_t from = Received().size();
  Send(code("ST", "\r\n"));
  if (!WaitFor(code("OK", "\n"), timeoutMs, from)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string all = Received();
    const bool pass = all.find(code("PS", "\n"), from) != std::string::npos;
    if (pass || all.find(code("FL", "\n"), from) != std::string::npos) {
      Send(code("OK", "\r\n"));  // the phone is taken away
      return pass;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace testkit
