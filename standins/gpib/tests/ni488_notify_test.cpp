// Service-request notification of the board library stand-in: delivery on a
// thread of the library, the callback's result as the new mask, switching off
// and on from inside and outside the callback, requests made while off, and an
// instrument that goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "benchplat/paths.h"
#include "benchplat/threads.h"
#include "ni488.h"
#include "testkit/gpib_sim.h"

namespace {

using testkit::GpibSim;

// What a callback saw and does. Waits are bounded in real time so that a fault
// fails the test instead of hanging it.
struct Recorder {
  struct Call {
    int ud, ibsta, iberr;
    int threadStatus;     // ThreadIbsta() inside the callback
    uint32_t thread;      // plat::CurrentThreadId()
    int polled;           // the serial-poll byte, sign-extended; 999 when not polled
    int notifyStatus;     // the status of an ibnotify made inside, else 0
  };

  // Behaviour.
  int result = RQS;
  bool poll = true;
  size_t skipPolls = 0;               // the first calls that do not poll
  std::function<int(int ud)> inside;  // run inside the callback; its status is recorded
  bool block = false;                 // wait for Release() before returning

  std::mutex m;
  std::condition_variable cv;
  std::vector<Call> calls;
  bool running = false;
  bool released = false;

  static int Callback(int ud, int ibsta, int iberr, long, void* refData) {
    return static_cast<Recorder*>(refData)->Handle(ud, ibsta, iberr);
  }

  int Handle(int ud, int ibsta, int iberr) {
    Call call{ud, ibsta, iberr, ThreadIbsta(), plat::CurrentThreadId(), 999, 0};
    bool doPoll;
    {
      std::lock_guard<std::mutex> lock(m);
      running = true;
      doPoll = poll && calls.size() >= skipPolls;
    }
    cv.notify_all();
    if (doPoll && !(ibsta & ERR)) {
      char spr = 0;
      if (!(ibrsp(ud, &spr) & ERR)) call.polled = static_cast<signed char>(spr);
    }
    if (inside) call.notifyStatus = inside(ud);
    std::unique_lock<std::mutex> lock(m);
    if (block) cv.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
    calls.push_back(call);
    running = false;
    cv.notify_all();
    return result;
  }

  bool WaitCalls(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n && !running; });
  }
  bool WaitRunning() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return running; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m);
      released = true;
    }
    cv.notify_all();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return calls.size();
  }
  Call At(size_t i) {
    std::lock_guard<std::mutex> lock(m);
    return calls.at(i);
  }
};

class Ni488Notify : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bd-notify-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    plat::SetStationRoot(root_);
    sim_ = std::make_unique<GpibSim>(0, 5);
    ud_ = ibdev(0, 5, 0, T1s, 1, 0);
    ASSERT_GE(ud_, 0);
  }
  void TearDown() override {
    if (ud_ >= 0) ibonl(ud_, 0);
    sim_.reset();
    std::filesystem::remove_all(root_);
  }

  void Arm(Recorder& recorder) {
    EXPECT_EQ(ibnotify(ud_, RQS, &Recorder::Callback, &recorder) & ERR, 0) << "iberr " << ThreadIberr();
  }

  std::filesystem::path root_;
  std::unique_ptr<GpibSim> sim_;
  int ud_ = -1;
};

TEST_F(Ni488Notify, EachServiceRequestCallsBackOnOneThreadOfTheLibrary) {
  Recorder recorder;
  Arm(recorder);
  sim_->RequestService(0x01);
  ASSERT_TRUE(recorder.WaitCalls(1));
  sim_->RequestService(0x02);
  ASSERT_TRUE(recorder.WaitCalls(2));

  Recorder::Call first = recorder.At(0), second = recorder.At(1);
  EXPECT_EQ(first.ud, ud_);
  EXPECT_EQ(first.ibsta, RQS | CMPL);
  EXPECT_EQ(first.threadStatus, first.ibsta);
  EXPECT_EQ(first.polled, 0x41);
  EXPECT_EQ(second.polled, 0x42);
  EXPECT_NE(first.thread, plat::CurrentThreadId());
  EXPECT_EQ(first.thread, second.thread);
  // The serial poll ended the request.
  EXPECT_EQ(sim_->StatusByte(), 0x02);
}

TEST_F(Ni488Notify, TheStatusByteReachesTheCallbackSignExtended) {
  Recorder recorder;
  Arm(recorder);
  sim_->RequestService(0x81);
  ASSERT_TRUE(recorder.WaitCalls(1));
  EXPECT_EQ(recorder.At(0).polled, -63);  // 0xC1
}

// After a switch-off, a request goes to nobody until notification is armed
// again; it then reaches the new callback, and the old one never sees it.
void ExpectOnlyTheNewCallbackGetsTheNextRequest(int ud, GpibSim& sim, Recorder& old, uint8_t status) {
  size_t before = old.Count();
  sim.RequestService(status);
  Recorder fresh;
  ASSERT_EQ(ibnotify(ud, RQS, &Recorder::Callback, &fresh) & ERR, 0);
  ASSERT_TRUE(fresh.WaitCalls(1));
  EXPECT_EQ(fresh.At(0).polled, static_cast<signed char>(status | 0x40));
  EXPECT_EQ(old.Count(), before);
  ibnotify(ud, 0, nullptr, nullptr);
}

TEST_F(Ni488Notify, ACallbackThatReturnsZeroEndsTheNotification) {
  Recorder recorder;
  recorder.result = 0;
  Arm(recorder);
  sim_->RequestService(0x01);
  ASSERT_TRUE(recorder.WaitCalls(1));
  ExpectOnlyTheNewCallbackGetsTheNextRequest(ud_, *sim_, recorder, 0x03);
}

TEST_F(Ni488Notify, SwitchingOffFromInsideTheCallbackReturnsAtOnceAndOutranksItsResult) {
  Recorder recorder;
  recorder.result = RQS;  // ignored: the ibnotify inside comes later
  recorder.inside = [](int ud) { return ibnotify(ud, 0, nullptr, nullptr); };
  Arm(recorder);
  sim_->RequestService(0x01);
  ASSERT_TRUE(recorder.WaitCalls(1));
  EXPECT_EQ(recorder.At(0).notifyStatus & ERR, 0);
  ExpectOnlyTheNewCallbackGetsTheNextRequest(ud_, *sim_, recorder, 0x04);
}

TEST_F(Ni488Notify, ReArmingFromInsideTheCallbackChangesTheCallback) {
  Recorder second;
  Recorder first;
  first.result = 0;  // outranked by the ibnotify inside
  first.inside = [&second](int ud) { return ibnotify(ud, RQS, &Recorder::Callback, &second); };
  Arm(first);
  sim_->RequestService(0x01);
  ASSERT_TRUE(first.WaitCalls(1));
  sim_->RequestService(0x02);
  ASSERT_TRUE(second.WaitCalls(1));
  EXPECT_EQ(second.At(0).polled, 0x42);
  EXPECT_EQ(first.Count(), 1u);
  ibnotify(ud_, 0, nullptr, nullptr);
}

TEST_F(Ni488Notify, SwitchingOffFromAnotherThreadDoesNotWaitForARunningCallback) {
  Recorder recorder;
  recorder.block = true;
  Arm(recorder);
  sim_->RequestService(0x01);
  ASSERT_TRUE(recorder.WaitRunning());
  EXPECT_EQ(ibnotify(ud_, 0, nullptr, nullptr) & ERR, 0);
  EXPECT_EQ(recorder.Count(), 0u);  // still inside: the switch-off did not wait
  recorder.Release();
  ASSERT_TRUE(recorder.WaitCalls(1));  // its result RQS comes after the switch-off and is dropped
  ExpectOnlyTheNewCallbackGetsTheNextRequest(ud_, *sim_, recorder, 0x05);
}

TEST_F(Ni488Notify, ARequestMadeWhileOffIsDeliveredWhenArmedUnlessAPollEndedIt) {
  sim_->RequestService(0x01);
  Recorder recorder;
  Arm(recorder);
  ASSERT_TRUE(recorder.WaitCalls(1));
  EXPECT_EQ(recorder.At(0).polled, 0x41);
  ibnotify(ud_, 0, nullptr, nullptr);

  sim_->RequestService(0x02);
  char spr;
  ASSERT_EQ(ibrsp(ud_, &spr) & ERR, 0);
  EXPECT_EQ(spr, 0x42);
  sim_->RequestService(0x03);
  Recorder later;
  Arm(later);
  ASSERT_TRUE(later.WaitCalls(1));
  EXPECT_EQ(later.At(0).polled, 0x43);  // the first delivery is the request after the poll
}

TEST_F(Ni488Notify, NewsOfARequestThatAPollAlreadyEndedIsDropped) {
  Recorder recorder;
  recorder.block = true;
  recorder.skipPolls = 1;
  Arm(recorder);
  sim_->RequestService(0x01);
  ASSERT_TRUE(recorder.WaitRunning());
  // While the library's thread is busy in the callback, a second request
  // comes and the test's own poll ends it before the thread hears of it.
  sim_->RequestService(0x02);
  char spr;
  ASSERT_EQ(ibrsp(ud_, &spr) & ERR, 0);
  EXPECT_EQ(spr, 0x42);
  recorder.Release();
  ASSERT_TRUE(recorder.WaitCalls(1));
  sim_->RequestService(0x03);
  ASSERT_TRUE(recorder.WaitCalls(2));
  EXPECT_EQ(recorder.At(1).polled, 0x43);  // the next call is for the next request
}

TEST_F(Ni488Notify, AnInstrumentThatGoesAwayEndsTheNotificationWithAnError) {
  Recorder recorder;
  Arm(recorder);
  sim_.reset();
  ASSERT_TRUE(recorder.WaitCalls(1));
  EXPECT_EQ(recorder.At(0).ibsta & (ERR | RQS), ERR | RQS);
  EXPECT_EQ(recorder.At(0).iberr, ENOL);
  EXPECT_EQ(recorder.At(0).polled, 999);

  // Armed again with the instrument back, it works as before.
  sim_ = std::make_unique<GpibSim>(0, 5);
  Recorder again;
  Arm(again);
  sim_->RequestService(0x01);
  ASSERT_TRUE(again.WaitCalls(1));
  EXPECT_EQ(again.At(0).polled, 0x41);
  EXPECT_EQ(recorder.Count(), 1u);
}

TEST_F(Ni488Notify, TakingTheDeviceOfflineFromInsideItsCallbackDoesNotWaitForItself) {
  Recorder recorder;
  recorder.inside = [](int ud) { return ibonl(ud, 0); };
  Arm(recorder);
  sim_->RequestService(0x01);
  ASSERT_TRUE(recorder.WaitCalls(1));
  EXPECT_EQ(recorder.At(0).notifyStatus & ERR, 0);
  EXPECT_NE(ibwrt(ud_, "*CLS", 4) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EDVR);
  ud_ = -1;
  // Another device's end reaps the thread that ended on its own.
  int other = ibdev(0, 5, 0, T1s, 1, 0);
  EXPECT_EQ(ibonl(other, 0) & ERR, 0);
}

TEST_F(Ni488Notify, TakingTheDeviceOfflineFromAnotherThreadWaitsForARunningCallback) {
  Recorder recorder;
  recorder.block = true;
  Arm(recorder);
  sim_->RequestService(0x01);
  ASSERT_TRUE(recorder.WaitRunning());
  std::promise<size_t> callsWhenOffline;
  std::thread closer([&] {
    ibonl(ud_, 0);
    callsWhenOffline.set_value(recorder.Count());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  recorder.Release();
  EXPECT_EQ(callsWhenOffline.get_future().get(), 1u);  // ibonl came back only after the callback
  closer.join();
  ud_ = -1;
}

TEST_F(Ni488Notify, RefusesWhatItCannotNotify) {
  auto callback = &Recorder::Callback;
  EXPECT_NE(ibnotify(ud_, 0x0001, callback, nullptr) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EARG);
  EXPECT_NE(ibnotify(ud_, RQS, nullptr, nullptr) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EARG);
  EXPECT_NE(ibnotify(ibfind("GPIB0"), RQS, callback, nullptr) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EARG);
  EXPECT_NE(ibnotify(4321, RQS, callback, nullptr) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EDVR);
  // Switching off what was never on is harmless.
  EXPECT_EQ(ibnotify(ud_, 0, nullptr, nullptr) & ERR, 0);
}

}  // namespace
