// testkit's scripted bus: rules, sequences, long and binary answers, injected
// results, time-outs and service requests, through a real CBusBroker.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "busbroker.h"
#include "testkit/fake_bus.h"
#include "testkit/virtual_clock.h"

namespace {

using testkit::FakeOp;

class BusFake : public ::testing::Test {
 protected:
  void SetUp() override {
    meter = bus.AddInstrument("DMM", "34401A");
    bus.AddLogicalId("METER", "DMM", 2);
    ASSERT_TRUE(bus.Install());
    broker = std::make_unique<CBusBroker>(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(broker->Initialize("DMM", type, BUS_ID_ROOM), BUS_OK);
  }
  void TearDown() override { broker.reset(); }

  std::string Query(const std::string& text, int* result = nullptr, int room = 256) {
    std::vector<char> answer(static_cast<size_t>(room));
    int length = room;
    int r = broker->SendReceive(text.c_str(), static_cast<int>(text.size()), answer.data(), &length);
    if (result) *result = r;
    return std::string(answer.data(), static_cast<size_t>(length));
  }

  testkit::FakeBus bus;
  testkit::FakeInstrument meter;
  std::unique_ptr<CBusBroker> broker;
};

TEST_F(BusFake, ExactRulesPatternsAndSequences) {
  meter.On("*IDN?\n").Answer("HEWLETT-PACKARD,34401A,0,11-5-2\n");
  meter.On("READ?\n").Answer("1.0\n").Answer("2.0\n");
  meter.OnMatch("CONF:VOLT:DC [0-9.]+\n");  // accepted, no answer
  EXPECT_EQ(Query("*IDN?\n"), "HEWLETT-PACKARD,34401A,0,11-5-2\n");
  EXPECT_EQ(Query("READ?\n"), "1.0\n");
  EXPECT_EQ(Query("READ?\n"), "2.0\n");
  EXPECT_EQ(Query("READ?\n"), "2.0\n");  // the last step repeats
  EXPECT_EQ(broker->Send("CONF:VOLT:DC 10\n", 0), BUS_OK);
  EXPECT_EQ(broker->Send("*idn?\n", 0), BUS_OK);  // exact means exact
  EXPECT_EQ(meter.Matches("READ?\n"), 3);
  EXPECT_EQ(meter.Matches("CONF:VOLT:DC [0-9.]+\n"), 1);
  EXPECT_EQ(meter.Unmatched(), std::vector<std::string>{"*idn?\n"});
  EXPECT_EQ(meter.Sent(), (std::vector<std::string>{"*IDN?\n", "READ?\n", "READ?\n", "READ?\n", "CONF:VOLT:DC 10\n",
                                                    "*idn?\n"}));
}

TEST_F(BusFake, LongAndBinaryAnswersArriveOverSeveralReceives) {
  std::string block = "#3100" + std::string(100, '\0') + "\n";
  for (size_t i = 5; i < 105; ++i) block[i] = static_cast<char>(i * 7);
  meter.On("TRAC?\n").Answer(block);
  ASSERT_EQ(broker->Send("TRAC?\n", 0), BUS_OK);
  std::string got;
  for (int i = 0; i < 10 && got.size() < block.size(); ++i) {
    char chunk[33];
    int length = sizeof chunk;
    ASSERT_EQ(broker->Receive(chunk, &length), BUS_OK);
    got.append(chunk, static_cast<size_t>(length));
  }
  EXPECT_EQ(got, block);
  EXPECT_EQ(meter.PendingAnswers(), 0u);
}

TEST_F(BusFake, EndOfStringModeEndsAReceiveAtTheCharacter) {
  meter.On("Q\n").Answer("A\r\nB\n");
  ASSERT_EQ(broker->Setting(SETTING_EOS_MODE, BUS_EOS_STOP_DROP_CR), BUS_OK);
  ASSERT_EQ(broker->Setting(SETTING_EOS_CHAR, '\n'), BUS_OK);
  EXPECT_EQ(Query("Q\n"), "A\n");
  char rest[8];
  int length = sizeof rest;
  ASSERT_EQ(broker->Receive(rest, &length), BUS_OK);
  EXPECT_STREQ(rest, "B\n");
  EXPECT_EQ(broker->Setting(SETTING_EOS_MODE, 5), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(meter.Settings().at(SETTING_EOS_MODE), BUS_EOS_STOP_DROP_CR);
}

TEST_F(BusFake, InjectedResultsAndTimeOutsOnTheVirtualClock) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  meter.On("BAD\n").Fail(BUS_ERR_GPIB_BUS);
  meter.On("LOST\n").FailReceive(BUS_ERR_GENERAL);
  meter.On("SLOW\n").Answer("late\n").Delay(5000);
  meter.On("OK\n").Answer("fine\n").Delay(500);
  meter.FailNext(FakeOp::DevClear, BUS_ERR_TIMEOUT);
  ASSERT_EQ(broker->Setting(SETTING_TIMEOUT, 1000), BUS_OK);

  int result = 0;
  EXPECT_EQ(Query("BAD\n", &result), "");
  EXPECT_EQ(result, BUS_ERR_GPIB_BUS);
  EXPECT_EQ(Query("LOST\n", &result), "");
  EXPECT_EQ(result, BUS_ERR_GENERAL);
  uint64_t before = plat::GetTickCount64();
  EXPECT_EQ(Query("SLOW\n", &result), "");  // 5 s late with a 1 s time-out
  EXPECT_EQ(result, BUS_ERR_TIMEOUT);
  EXPECT_EQ(plat::GetTickCount64() - before, 1000u);
  EXPECT_EQ(meter.PendingAnswers(), 1u);  // the late answer stays queued
  EXPECT_EQ(broker->DevClear(), BUS_ERR_TIMEOUT);
  EXPECT_EQ(broker->DevClear(), BUS_OK);  // once only; it clears the queue
  EXPECT_EQ(meter.PendingAnswers(), 0u);
  EXPECT_EQ(Query("OK\n", &result), "fine\n");
  EXPECT_EQ(result, BUS_OK);
  broker.reset();  // before the clock goes
}

std::mutex g_lock;
std::vector<std::pair<int, int>> g_requests;
std::atomic<int> g_otherThread{0};
void OnRequest(int event, int status, uintptr_t user) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_requests.emplace_back(event, status);
  if (*reinterpret_cast<std::thread::id*>(user) != std::this_thread::get_id()) ++g_otherThread;
}

TEST_F(BusFake, ServiceRequestsFollowTheirStepFromAnotherThread) {
  g_requests.clear();
  g_otherThread = 0;
  std::thread::id self = std::this_thread::get_id();
  meter.On("*OPC\n").NoAnswer().Srq(0x60);
  ASSERT_EQ(broker->SetNotifyCallback(&OnRequest, reinterpret_cast<uintptr_t>(&self)), BUS_OK);
  ASSERT_EQ(broker->Send("*OPC\n", 0), BUS_OK);
  ASSERT_TRUE(meter.WaitNotified());
  meter.RaiseServiceRequest(0xC1);
  ASSERT_TRUE(meter.WaitNotified());
  meter.StatusBytes({0x40, 0x00});
  int status = 0;
  EXPECT_EQ(broker->ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, 0x40);
  EXPECT_EQ(broker->ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, 0);
  std::lock_guard<std::mutex> guard(g_lock);
  EXPECT_EQ(g_requests, (std::vector<std::pair<int, int>>{{BUS_NOTIFY_SRQ, 0x60}, {BUS_NOTIFY_SRQ, -63}}));
  EXPECT_EQ(g_otherThread, 2);
  ASSERT_EQ(broker->SetNotifyCallback(nullptr, 0), BUS_OK);
  EXPECT_FALSE(meter.NotifyRegistered());
}

TEST_F(BusFake, EveryCallIsRecordedInOrder) {
  meter.ClearCalls();
  meter.On("V?\n").Answer("1\n");
  broker->Setting(SETTING_TIMEOUT, 250);
  broker->Send("V?\n", 0);
  char answer[8];
  int length = sizeof answer;
  broker->Receive(answer, &length);
  broker->Trigger();
  broker->DevClear();
  std::vector<testkit::FakeCall> calls = meter.Calls();
  std::vector<FakeOp> ops;
  for (const auto& call : calls) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<FakeOp>{FakeOp::Setting, FakeOp::Send, FakeOp::Receive, FakeOp::Trigger,
                                      FakeOp::DevClear}));
  EXPECT_EQ(calls[0].settingId, SETTING_TIMEOUT);
  EXPECT_EQ(calls[0].value, 250);
  EXPECT_EQ(calls[2].answer, "1\n");
  EXPECT_EQ(calls[2].value, 7);
  EXPECT_FALSE(calls[2].raw);
}

TEST_F(BusFake, LogicalIdsResolveThroughTheFakesTree) {
  CBusBroker lookup(nullptr);
  int slot = 0, subPart = 0;
  char instrument[BUS_ID_ROOM], type[BUS_ID_ROOM];
  ASSERT_EQ(lookup.GetInfo("METER", &slot, &subPart, instrument, type), 0);
  EXPECT_STREQ(instrument, "DMM");
  EXPECT_EQ(slot, 2);
  EXPECT_STREQ(type, "34401A");
}

}  // namespace
