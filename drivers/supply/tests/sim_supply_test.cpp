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
#include "testkit/virtual_clock.h"
#include "benchplat/clock.h"

namespace {

using testkit::SimSupply;
using testkit::SimSupplyConfig;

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

// --- the HP-IB language ---

TEST(SimSupply, HpibErrorNumbersByModel) {
  struct Case {
    SimSupplyConfig config;
    const char* message;
    int error;
  };
  const Case cases[] = {
      {SimSupply::Hp662xA(3), "BOGUS 1", 4},        // unknown header
      {SimSupply::Hp662xA(3), "VSET 4,1.0", 5},     // no fourth output
      {SimSupply::Hp662xA(3), "VSET 1,99", 5},      // out of range
      {SimSupply::Hp662xA(3), "*IDN?", 4},          // a query it does not know
      {SimSupply::Hp6632A(), "BOGUS", 11},
      {SimSupply::Hp6632A(), "VSET 99", 22},
      {SimSupply::Hp6632A(), "VSET 1,2", 0},        // the value is the first argument
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SimSupply supply(c.config);
    supply.Write(c.message);
    EXPECT_EQ(supply.StatusByte() & 0x20, c.error ? 0x20 : 0);
    supply.Read();
    supply.Write("ERR?");
    EXPECT_EQ(supply.Read(), std::to_string(c.error) + "\r\n");
    supply.Write("ERR?");  // cleared by the read
    EXPECT_EQ(supply.Read(), "0\r\n");
  }
}

TEST(SimSupply, HpibAnswersAndIdentification) {
  SimSupply supply(SimSupply::Hp662xA(2));
  supply.Write("VSET 2,4.5;ISET 2,0.25");
  supply.Write("VSET? 2");
  EXPECT_EQ(supply.StatusByte() & 0x10, 0x10);
  EXPECT_EQ(supply.Read(), "4.5000\r\n");
  supply.Write("ISET? 2");
  EXPECT_EQ(supply.Read(), "0.2500\r\n");
  supply.Write("ID?");
  EXPECT_EQ(supply.Read(), "HP6621A\r\n");
  supply.Write("*IDN?");
  EXPECT_EQ(supply.Read(), "");  // not a query of this language
  supply.SetIdentity("HP6621A");
  supply.Write("*IDN?");
  EXPECT_EQ(supply.Read(), "HP6621A\r\n");
}

TEST(SimSupply, HpibFaultsAreLatchedMaskedAndClearedByTheirRead) {
  SimSupply supply(SimSupply::Hp662xA(3));
  std::vector<int> requests;
  supply.SetServiceRequestHandler([&](uint8_t status) { requests.push_back(status); });
  supply.SetLoad(3, 10.0);
  supply.Write("UNMASK 3, 254;SRQ 1");
  supply.Write("VSET 3,5;ISET 3,0.1;OUT 3,1");  // 0.5 A wanted: constant current
  EXPECT_TRUE(supply.Output(3).constantCurrent);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], 0x44);  // output 3's fault with RQS
  EXPECT_EQ(supply.SerialPoll(), 0x44);
  EXPECT_EQ(supply.SerialPoll(), 0x04);  // the poll took RQS
  supply.Write("FAULT? 3");
  EXPECT_EQ(supply.Read(), "2\r\n");
  supply.Write("FAULT? 3");  // still in constant current, but the fault was read
  EXPECT_EQ(supply.Read(), "0\r\n");
  EXPECT_EQ(supply.StatusByte() & 0x04, 0);

  // Over-current protection with a delay of 25 steps of 4 ms.
  supply.Write("DLY 3,25;OCP 3,1");
  EXPECT_FALSE(supply.Output(3).overCurrentTripped);
  EXPECT_NEAR(supply.Output(3).protectionDelay, 0.1, 1e-12);
  {
    testkit::ScopedVirtualClock clock(plat::GetTickCount64());
    supply.Write("OUT 3,0;OUT 3,1");
    EXPECT_FALSE(supply.Output(3).overCurrentTripped);
    clock.Advance(100);
    supply.Write("IOUT? 3");
    EXPECT_EQ(supply.Read(), "0.0000\r\n");
  }
  EXPECT_TRUE(supply.Output(3).overCurrentTripped);
  supply.Write("FAULT? 3");
  EXPECT_EQ(supply.Read(), "64\r\n");
  supply.Write("OCP 3,0;OCRST 3");
  EXPECT_FALSE(supply.Output(3).overCurrentTripped);

  // A masked fault neither shows nor asks for service.
  requests.clear();
  supply.Write("UNMASK 3, 0;OUT 3,0;OUT 3,1");
  EXPECT_TRUE(supply.Output(3).constantCurrent);
  EXPECT_EQ(supply.StatusByte() & 0x04, 0);
  EXPECT_TRUE(requests.empty());
}

TEST(SimSupply, HpibServiceRequestMask) {
  struct Case {
    SimSupplyConfig config;
    const char* srq;
    bool onError;
  };
  const Case cases[] = {
      {SimSupply::Hp662xA(2), "SRQ 1", false}, {SimSupply::Hp662xA(2), "SRQ 2", true},
      {SimSupply::Hp662xA(2), "SRQ 0", false}, {SimSupply::Hp6632A(), "SRQ 1", true},
      {SimSupply::Hp6632A(), "SRQ 0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.srq);
    SimSupply supply(c.config);
    supply.Write(c.srq);
    supply.Write("BOGUS");
    EXPECT_EQ(supply.ServiceRequests(), c.onError ? 1 : 0);
  }
}

// --- the Keithley language ---

TEST(SimSupply, KeithleyMeasurementLinesAndSettings) {
  SimSupply supply(SimSupply::Ki2306());
  supply.SetLoad(2, 20.0);
  supply.Write("SOUR2:VOLT 4;:SOUR2:CURR:LIM 1;:OUTP2:STAT ON");
  supply.Write("SENS2:FUNC 'CURR';:SENS2:AVER 5;:SENS2:NPLC 0.5;:MEAS2?");
  EXPECT_EQ(supply.Read(), "+2.00000000E-01\n");
  auto out = supply.Output(2);
  EXPECT_EQ(out.filterCount, 5);
  EXPECT_EQ(out.nplc, 0.5);
  EXPECT_EQ(out.function, "CURR");
  EXPECT_EQ(supply.Output(1).filterCount, 1);  // the other output is left alone

  supply.Write("SENS2:CURR:RANG MIN;:MEAS2?");  // 200 mA does not fit 5 mA
  EXPECT_EQ(supply.Read(), "+9.90000000E+37\n");
  supply.Write("SENS2:CURR:RANG:AUTO 1;:SENS2:FUNC 'VOLT';:MEAS2?");
  EXPECT_EQ(supply.Read(), "+4.00000000E+00\n");

  supply.Write("SENS2:PCUR:MODE HIGH;:SENS2:PCUR:SYNC:TLEV 0.5;:MEAS2:PCUR?");
  EXPECT_EQ(supply.Read(), "+9.90000000E+37\n");  // no pulse
  supply.SetPulse(2, 1.5, 0.05);
  supply.Write("MEAS2:PCUR?");
  EXPECT_EQ(supply.Read(), "+1.50000000E+00\n");
  supply.Write("SENS2:PCUR:MODE LOW;:SENS2:PCUR:AVER 20;:MEAS2:PCUR?");
  EXPECT_EQ(supply.Read(), "+5.00000000E-02\n");
  EXPECT_EQ(supply.Output(2).pulseFilterCount, 20);
  supply.Write("SENS2:PCUR:SYNC:TLEV 2;:MEAS2:PCUR?");  // above the pulse
  EXPECT_EQ(supply.Read(), "+9.90000000E+37\n");
  supply.Write("SYST:ERR?");
  EXPECT_EQ(supply.Read(), "+0,\"No error\"\n");
}

TEST(SimSupply, KeithleyLimitTypesAndTheOperationRegister) {
  SimSupply supply(SimSupply::Ki2303());
  supply.Write("*SRE 128;STAT:OPER:ENAB 88");
  supply.SetLoad(1, 10.0);
  supply.Write("SOUR:VOLT 5;:SOUR:CURR:LIM 0.2;:CURR:LIM:TYPE LIM;:OUTP:STAT ON");
  EXPECT_TRUE(supply.Output(1).constantCurrent);
  EXPECT_EQ(supply.Operation() & 0x08, 0x08);
  EXPECT_EQ(supply.StatusByte() & 0x80, 0x80);
  supply.Write("STAT:OPER?");
  EXPECT_EQ(supply.Read(), "8\n");

  supply.Write("CURR:LIM:TYPE TRIP");
  EXPECT_FALSE(supply.Output(1).on);
  EXPECT_TRUE(supply.Output(1).limitTrip);
  EXPECT_EQ(supply.Operation(), 0x10);
  supply.Write("STAT:OPER?");
  EXPECT_EQ(supply.Read(), "16\n");

  supply.SetOperationCondition(0x40, true);  // shutdown
  supply.Write("STAT:OPER?");
  EXPECT_EQ(supply.Read(), "64\n");
}

TEST(SimSupply, KeithleyErrorQueueAndEmptyUnits) {
  SimSupply supply(SimSupply::Ki2304A());
  supply.Write("*SRE 4");
  EXPECT_EQ(supply.ServiceRequests(), 0);
  supply.Write(";:SENS:NPLC 2");  // a line starting with ';'
  EXPECT_EQ(supply.StatusByte() & 0x04, 0x04);
  EXPECT_EQ(supply.ServiceRequests(), 1);
  EXPECT_EQ(supply.Output(1).nplc, 2.0);  // the unit after it still runs
  supply.Write("SOUR2:VOLT 1");           // one output only
  supply.Write("SYST:ERR?");
  EXPECT_EQ(supply.Read(), "-102,\"Syntax error\"\n");
  supply.Write("SYST:ERR?");
  EXPECT_EQ(supply.Read(), "-113,\"Undefined header\"\n");
  supply.Write("SYST:ERR?");
  EXPECT_EQ(supply.Read(), "+0,\"No error\"\n");
  EXPECT_EQ(supply.StatusByte() & 0x04, 0);
  supply.Write("OUTP:RESP ENH;:SYST:AZER:STAT OFF");
  EXPECT_EQ(supply.ResponseMode(), "ENH");
  EXPECT_FALSE(supply.AutoZero());
}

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
