// The simulated supply: its SCPI parsing, status model and electrical model,
// and the GPIB stand-in serving it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "benchplat/paths.h"
#include "ni488.h"
#include "testkit/sim_supply.h"
#include "testkit/temp_root.h"

namespace {

using testkit::SimSupply;

TEST(SimSupply, ProgramMessagesFollowTheScpiPathRules) {
  SimSupply supply(SimSupply::Hp66311B());
  supply.Write("STAT:QUES:PTR 19;ENAB 19\n");
  supply.Write(":status:operation:enable 1024;:VOLTage:LEVel 4.5;*SRE 184");
  EXPECT_EQ(supply.QuestionableEnable(), 19);
  EXPECT_EQ(supply.OperationEnable(), 1024);
  EXPECT_EQ(supply.ServiceRequestEnable(), 184);
  EXPECT_NEAR(supply.Output(1).setVoltage, 4.5, 1e-12);

  supply.Write("VOLT?;CURR 0.5;CURR?");  // the answers of one message come as one
  EXPECT_EQ(supply.Read(), "+4.50000000E+00;+5.00000000E-01\n");
  EXPECT_EQ(supply.Read(), "");
  EXPECT_EQ(supply.Writes().size(), 3u);
}

TEST(SimSupply, ErrorsGoToTheQueueAndTheEventStatusRegister) {
  SimSupply supply(SimSupply::E3632A());
  supply.Write("*ESE 60");
  supply.Write("BOGUS 1");
  supply.Write("VOLT 99");            // out of range
  supply.Write("STAT:OPER?");         // the E3632A has no operation register
  EXPECT_EQ(supply.StatusByte() & 0x20, 0x20);
  supply.Write("*ESR?");
  EXPECT_EQ(supply.Read(), "48\n");  // command and execution errors
  for (const char* expected : {"-113,\"Undefined header\"\n", "-222,\"Data out of range\"\n",
                               "-113,\"Undefined header\"\n", "+0,\"No error\"\n"}) {
    supply.Write("SYST:ERR?");
    EXPECT_EQ(supply.Read(), expected);
  }
  EXPECT_EQ(supply.StatusByte() & 0x20, 0);
}

TEST(SimSupply, ServiceRequestAfterEachAnswerWhileMavIsEnabled) {
  SimSupply supply(SimSupply::Hp66311B());
  std::vector<int> requests;
  supply.SetServiceRequestHandler([&](uint8_t status) { requests.push_back(status); });
  supply.Write("MEAS:VOLT?");
  supply.Read();
  EXPECT_TRUE(requests.empty());  // *SRE 0 after power-on
  supply.Write("*SRE 16");
  for (int i = 0; i < 2; ++i) {
    supply.Write("MEAS:CURR?");
    ASSERT_EQ(requests.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(requests.back(), 0x50);
    EXPECT_EQ(supply.SerialPoll(), 0x50);  // the poll clears RQS
    EXPECT_EQ(supply.SerialPoll(), 0x10);
    supply.Read();
  }
}

TEST(SimSupply, LoadCurrentLimitAndProtectionTrips) {
  SimSupply supply(SimSupply::Hp6642A());
  supply.SetLoad(1, 10.0);
  supply.Write("VOLT 5;CURR 0.1;OUTP ON");
  auto out = supply.Output(1);
  EXPECT_TRUE(out.constantCurrent);
  EXPECT_NEAR(out.current, 0.1, 1e-12);
  EXPECT_NEAR(out.voltage, 1.0, 1e-12);
  EXPECT_EQ(supply.Operation() & 0x400, 0x400);

  supply.Write("CURR:PROT:STAT ON");
  EXPECT_TRUE(supply.Output(1).overCurrentTripped);
  EXPECT_EQ(supply.Questionable() & 0x2, 0x2);
  EXPECT_EQ(supply.Output(1).current, 0);
  supply.Write("OUTP:PROT:CLE");  // the cause is still there: trips again
  EXPECT_TRUE(supply.Output(1).overCurrentTripped);
  supply.SetLoad(1, 1000.0);
  supply.Write("OUTP:PROT:CLE");
  EXPECT_FALSE(supply.Output(1).overCurrentTripped);
  EXPECT_NEAR(supply.Output(1).current, 0.005, 1e-12);

  supply.Write("VOLT:PROT 4");  // below the output voltage
  EXPECT_TRUE(supply.Output(1).overVoltageTripped);
  EXPECT_EQ(supply.Questionable() & 0x1, 0x1);
}

// A fresh station root for the stand-in's endpoints.
using TempRoot = testkit::TempStationRoot;

struct Polled {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> bytes;
};

int OnRequest(int ud, int, int, long, void* data) {
  auto* polled = static_cast<Polled*>(data);
  char byte = 0;
  ibrsp(ud, &byte);
  std::lock_guard<std::mutex> guard(polled->lock);
  polled->bytes.push_back(static_cast<unsigned char>(byte));
  polled->changed.notify_all();
  return RQS;
}

TEST(SimSupply, ServesAGpibStandInAddress) {
  TempRoot root;
  SimSupply supply(SimSupply::E3632A());
  testkit::SimSupplyGpibModel model(supply);
  testkit::GpibSim address(0, 5, testkit::GpibSim::kNoSecondary, &model);
  model.Attach(address);

  int ud = ibdev(0, 5, 0, T1s, 1, 0);
  ASSERT_GE(ud, 0);
  ASSERT_FALSE(ibwrt(ud, "*IDN?\n", 6) & ERR);
  char answer[100] = {};
  ASSERT_FALSE(ibrd(ud, answer, sizeof answer - 1) & ERR);
  EXPECT_EQ(std::string(answer, static_cast<size_t>(ThreadIbcntl())), "HEWLETT-PACKARD,E3632A,0,1.7-5.0-1.0\n");

  Polled polled;
  ASSERT_FALSE(ibnotify(ud, RQS, &OnRequest, &polled) & ERR);
  ASSERT_FALSE(ibwrt(ud, "*SRE 16\n", 8) & ERR);
  ASSERT_FALSE(ibwrt(ud, "MEAS:CURR?\n", 11) & ERR);
  {
    std::unique_lock<std::mutex> lock(polled.lock);
    ASSERT_TRUE(polled.changed.wait_for(lock, std::chrono::seconds(10), [&] { return !polled.bytes.empty(); }));
    EXPECT_EQ(polled.bytes[0], 0x50);  // MAV with RQS
  }
  std::fill(std::begin(answer), std::end(answer), 0);
  ASSERT_FALSE(ibrd(ud, answer, sizeof answer - 1) & ERR);
  EXPECT_EQ(std::string(answer), "+0.00000000E+00\n");
  ibnotify(ud, 0, nullptr, nullptr);
  ibonl(ud, 0);
  EXPECT_EQ(supply.Writes(), (std::vector<std::string>{"*IDN?", "*SRE 16", "MEAS:CURR?"}));
}

}  // namespace
