// The SICL board library stand-in against simulated instruments: addresses,
// interface and device ids, read termination, and time-outs.
#include "sicl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "testkit/gpib_sim.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace {

using testkit::GpibSim;
using Kind = GpibSim::Entry::Kind;

class Sicl : public ::testing::Test {
 protected:
  testkit::TempStationRoot root;
  GpibSim tester{2, 14};
};

TEST_F(Sicl, AddressesThatOpenAndThatDoNot) {
  struct Case {
    const char* address;
    bool opens;
  } cases[] = {
      {"hpib2", true},      {"HPIB2,14", true},  {"hpib0,30,30", true}, {"hpib15", true},
      {"hpib", false},      {"hpib16", false},   {"hpib2,31", false},   {"hpib2,14,", false},
      {"hpib2;14", false},  {"gpib0,5", false},  {"hpib-1", false},     {"hpib2,14,3,1", false},
  };
  for (const Case& c : cases) {
    INST id = iopen(c.address);
    EXPECT_EQ(id != 0, c.opens) << c.address;
    if (id) {
      EXPECT_EQ(iclose(id), SICL_OK);
    }
  }
  EXPECT_EQ(iclose(0), SICL_ERR_BADID);
}

TEST_F(Sicl, TheInterfaceClearsAndEnablesTheBoardsInstruments) {
  INST intf = iopen("hpib2");
  ASSERT_NE(intf, 0);
  EXPECT_EQ(iclear(intf), SICL_OK);
  EXPECT_EQ(igpibrenctl(intf, 1), SICL_OK);
  EXPECT_TRUE(tester.RemoteEnabled());
  unsigned long written = 0;
  EXPECT_EQ(iwrite(intf, "x", 1, 1, &written), SICL_ERR_NOTSUPP);
  EXPECT_EQ(iclose(intf), SICL_OK);
  EXPECT_EQ(tester.Count(Kind::InterfaceClear), 1u);
  EXPECT_EQ(iclear(intf), SICL_ERR_BADID) << "a closed id";
}

TEST_F(Sicl, AReadEndsAtEndAtTheTerminationCharacterOrAtTheCount) {
  INST id = iopen("hpib2,14");
  ASSERT_NE(id, 0);
  struct Case {
    int term;
    unsigned long size;
    std::string expected;
    int reason;
  } cases[] = {
      {-1, 64, "1,2,3\n", SICL_TERM_END},
      {',', 64, "1,", SICL_TERM_CHR},
      {-1, 3, "1,2", SICL_TERM_MAXCNT},
  };
  for (const Case& c : cases) {
    tester.Push("1,2,3\n");
    ASSERT_EQ(itermchr(id, c.term), SICL_OK);
    char buffer[64];
    int reason = 0;
    unsigned long count = 0;
    ASSERT_EQ(iread(id, buffer, c.size, &reason, &count), SICL_OK);
    EXPECT_EQ(std::string(buffer, count), c.expected);
    EXPECT_EQ(reason, c.reason);
    ASSERT_EQ(iclear(id), SICL_OK);  // drops the rest
  }
  EXPECT_EQ(iclose(id), SICL_OK);
}

TEST_F(Sicl, SilenceTimesOutAndAnAddressWithoutInstrumentIsAnIoError) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  INST id = iopen("hpib2,14");
  INST nobody = iopen("hpib2,15");
  ASSERT_NE(id, 0);
  ASSERT_NE(nobody, 0);
  ASSERT_EQ(itimeout(id, 1500), SICL_OK);
  uint64_t start = clock.NowMs();
  char buffer[8];
  int reason = 0;
  unsigned long count = 0;
  EXPECT_EQ(iread(id, buffer, sizeof buffer, &reason, &count), SICL_ERR_TIMEOUT);
  EXPECT_EQ(clock.NowMs() - start, 1500u);
  unsigned long written = 0;
  EXPECT_EQ(iwrite(nobody, "*RST", 4, 1, &written), SICL_ERR_IO);
  unsigned char stb = 0;
  EXPECT_EQ(ireadstb(nobody, &stb), SICL_ERR_IO);
  EXPECT_EQ(ionsrq(id, nullptr), SICL_ERR_NOTSUPP);
  EXPECT_EQ(igpibsett1delay(id, 1), SICL_OK);
  iclose(id);
  iclose(nobody);
}

// Without a time-out a silent instrument holds the read until the id is
// closed from another thread.
TEST_F(Sicl, WithoutATimeOutClosingTheIdEndsTheRead) {
  testkit::VirtualClock clock;
  testkit::ClockGuard guard(clock);
  INST id = iopen("hpib2,14");
  ASSERT_EQ(itimeout(id, 0), SICL_OK);
  auto read = std::async(std::launch::async, [id] {
    char buffer[8];
    int reason = 0;
    unsigned long count = 0;
    return iread(id, buffer, sizeof buffer, &reason, &count);
  });
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(iclose(id), SICL_OK);
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(read.get(), SICL_ERR_ABORTED);
}

}  // namespace
