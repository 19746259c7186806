// The board library stand-in against simulated instruments: descriptors,
// board set-up, addresses without an instrument, time-out codes, reads longer
// than the buffer, end-of-string reads, bytes of every value, a far end that
// breaks the protocol, and several threads on one board.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/dynlib.h"
#include "benchplat/paths.h"
#include "gpib_wire.h"
#include "ni488.h"
#include "testkit/gpib_sim.h"
#include "testkit/virtual_clock.h"

namespace {

using testkit::GpibSim;
using Kind = GpibSim::Entry::Kind;

// Simulated instruments are locals of the test bodies, so they are destroyed before TearDown runs:
// the descriptors opened here go offline after their instruments have gone.
class Ni488 : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bd-ni488-XXXXXX";
    // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array and
    // is copied into root_ only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    plat::SetStationRoot(root_);
  }
  void TearDown() override {
    // Tests that take a device offline themselves get it from ibdev directly, not from Open, so
    // that its number is not closed a second time here.
    for (int ud : opened_) ibonl(ud, 0);
    std::filesystem::remove_all(root_);
  }

  // Opens a device that TearDown takes offline. A failure is recorded but does not stop the test:
  // the caller gets the negative number back, and it is not kept in opened_.
  int Open(int board, int pad, int sad = 0, int tmo = T1s, int eot = 1, int eos = 0) {
    int ud = ibdev(board, pad, sad, tmo, eot, eos);
    EXPECT_GE(ud, 0) << "ibdev failed, iberr " << ThreadIberr();
    if (ud >= 0) opened_.push_back(ud);
    return ud;
  }

  // Has to run on the thread whose status the test looks at next, since the error and the status
  // are kept per thread.
  static void Write(int ud, const std::string& text) {
    ibwrt(ud, text.data(), static_cast<long>(text.size()));
    EXPECT_EQ(ThreadIbsta() & ERR, 0) << "ibwrt failed, iberr " << ThreadIberr();
  }

  // Cuts the buffer to the bytes that the library counted, so zero bytes inside an answer survive
  // and a read that got nothing gives an empty string. Errors are not checked here; callers look
  // at ThreadIbsta() themselves.
  static std::string Read(int ud, long count = 1024) {
    std::string buffer(static_cast<size_t>(count), '\0');
    ibrd(ud, buffer.data(), count);
    buffer.resize(static_cast<size_t>(ThreadIbcntl()));
    return buffer;
  }

  std::filesystem::path root_;
  std::vector<int> opened_;
};

// --- descriptors and board set-up ---------------------------------------------

TEST_F(Ni488, FindsBoardsByNameAndRefusesOthers) {
  // A ud of -1 marks a name that must be refused; error is compared for those rows alone.
  struct Case {
    const char* name;
    int ud;
    int error;
  };
  // A well-formed name with a number past 15 gives ENEB, anything malformed gives EDVR. "GPIB+1",
  // "GPIB-1" and "GPIB1x" are there because a lenient number parser would accept a sign or stop at
  // the trailing letter.
  const Case cases[] = {
      {"GPIB0", 0, 0},     {"gpib3", 3, 0},       {"GPIB15", 15, 0}, {"GPIB16", -1, ENEB}, {"GPIB", -1, EDVR},
      {"GPIB-1", -1, EDVR}, {"GPIB+1", -1, EDVR}, {"GPIB1x", -1, EDVR}, {"DEV1", -1, EDVR},  {nullptr, -1, EDVR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(ibfind(c.name), c.ud);
    if (c.ud < 0) {
      EXPECT_NE(ThreadIbsta() & ERR, 0);
      EXPECT_EQ(ThreadIberr(), c.error);
    } else {
      EXPECT_EQ(ThreadIbsta() & ERR, 0);
    }
  }
}

// The instruments on board 0 are one without and one with a secondary address; the one on board 1
// has the same primary address as the first and must notice nothing.
TEST_F(Ni488, InterfaceClearAndRemoteEnableReachEveryInstrumentOfTheBoardOnly) {
  GpibSim a(0, 5), b(0, 6, 2), other(1, 5);
  int board = ibfind("GPIB0");
  ASSERT_EQ(board, 0);

  EXPECT_EQ(ibsic(board) & ERR, 0);
  EXPECT_EQ(ibsre(board, 1) & ERR, 0);
  EXPECT_EQ(a.Count(Kind::InterfaceClear), 1u);
  EXPECT_EQ(b.Count(Kind::InterfaceClear), 1u);
  EXPECT_EQ(other.Count(Kind::InterfaceClear), 0u);
  EXPECT_TRUE(a.RemoteEnabled());
  EXPECT_TRUE(b.RemoteEnabled());
  EXPECT_FALSE(other.RemoteEnabled());

  EXPECT_EQ(ibsre(board, 0) & ERR, 0);
  EXPECT_FALSE(a.RemoteEnabled());

  // A board without instruments is still a bus that can be cleared.
  EXPECT_EQ(ibsic(ibfind("GPIB7")) & ERR, 0);
}

// Two different refusals: a device descriptor exists but is of the wrong kind for a board call
// (EARG), while 999 belongs to nothing (EDVR).
TEST_F(Ni488, BoardCallsRefuseDeviceAndUnknownDescriptors) {
  GpibSim sim(0, 5);
  int ud = Open(0, 5);
  EXPECT_NE(ibsic(ud) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EARG);
  EXPECT_NE(ibsre(999, 1) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EDVR);

  // A board taken offline is found again by name.
  ASSERT_EQ(ibfind("GPIB2"), 2);
  // A board keeps its number when it is found again, unlike a device, which gets a new one after
  // it was taken offline.
  EXPECT_EQ(ibonl(2, 0) & ERR, 0);
  EXPECT_NE(ibsic(2) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EDVR);
  ASSERT_EQ(ibfind("GPIB2"), 2);
  EXPECT_EQ(ibsic(2) & ERR, 0);
}

TEST_F(Ni488, OpensDevicesOnlyWithValidArguments) {
  struct Case {
    int board, pad, sad, tmo, eos;
    int error;  // -1: opens
  };
  // The rows sit on both sides of each limit: primary addresses 0 to 30, time-out codes up to 17
  // (18 is refused), secondary addresses 0 or 0x60 to 0x7E, with 1, 0x5F and 0x7F refused. XEOS
  // gets ECAP instead of EARG: the argument is valid, but the library does not offer it.
  const Case cases[] = {
      {0, 5, 0, T10s, 0, -1},        {15, 30, 0x7E, T1000s, REOS | BIN | '\n', -1}, {3, 0, 0x60, TNONE, 0, -1},
      {16, 5, 0, T10s, 0, ENEB},     {-1, 5, 0, T10s, 0, ENEB},  {0, 31, 0, T10s, 0, EARG},
      {0, -1, 0, T10s, 0, EARG},     {0, 5, 1, T10s, 0, EARG},   {0, 5, 0x5F, T10s, 0, EARG},
      {0, 5, 0x7F, T10s, 0, EARG},   {0, 5, 0, 18, 0, EARG},     {0, 5, 0, -1, 0, EARG},
      {0, 5, 0, T10s, 0x10000, EARG}, {0, 5, 0, T10s, XEOS | '\n', ECAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << c.board << " pad " << c.pad << " sad " << c.sad << " tmo "
                                    << c.tmo << " eos " << c.eos);
    int ud = ibdev(c.board, c.pad, c.sad, c.tmo, 1, c.eos);
    if (c.error < 0) {
      // Device numbers start above the board numbers 0 to 15, so that one integer tells a board
      // from a device.
      EXPECT_GE(ud, 32);
      EXPECT_EQ(ThreadIbsta() & ERR, 0);
      ibonl(ud, 0);
    } else {
      EXPECT_EQ(ud, -1);
      EXPECT_NE(ThreadIbsta() & ERR, 0);
      EXPECT_EQ(ThreadIberr(), c.error);
    }
  }
}

TEST_F(Ni488, ConfigReportsThePreviousValueAndRefusesUnknownOptions) {
  GpibSim sim(0, 5);
  int ud = Open(0, 5, 0, T10s);
  // After a successful ibconfig, ThreadIberr() holds the previous value of the option, not an
  // error. It is an error code only when ERR is set.
  EXPECT_EQ(ibconfig(ud, IbcTMO, T3s) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), T10s);
  EXPECT_EQ(ibconfig(ud, IbcSPollTime, T10s) & ERR, 0);
  // Nothing has set the serial-poll time-out yet, so this is its default, independent of the T10s
  // the device was opened with.
  EXPECT_EQ(ThreadIberr(), T1s);
  // This call is there to give the next one a known previous value.
  EXPECT_EQ(ibconfig(ud, IbcEOSchar, '\n') & ERR, 0);
  EXPECT_EQ(ibconfig(ud, IbcEOSchar, 'x') & ERR, 0);
  EXPECT_EQ(ThreadIberr(), '\n');

  struct Case {
    int option, value;
  };
  for (Case c : {Case{IbcTMO, 18}, Case{IbcTMO, -1}, Case{IbcSPollTime, 18}, Case{IbcEOSchar, 256},
                 Case{IbcEOSchar, -1}, Case{99, 0}, Case{1, 5}}) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << " value " << c.value);
    EXPECT_NE(ibconfig(ud, c.option, c.value) & ERR, 0);
    EXPECT_EQ(ThreadIberr(), EARG);
  }
  EXPECT_NE(ibconfig(12345, IbcTMO, T1s) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EDVR);

  // Back online with the settings it was opened with.
  EXPECT_EQ(ibonl(ud, 1) & ERR, 0);
  // Used to read the old value. The time-out was changed to T3s further up, so getting T10s back
  // shows that ibonl restored the setting given to ibdev.
  ibconfig(ud, IbcTMO, T1s);
  EXPECT_EQ(ThreadIberr(), T10s);
}

TEST_F(Ni488, AnOfflineDescriptorIsGone) {
  GpibSim sim(0, 5);
  int ud = ibdev(0, 5, 0, T1s, 1, 0);
  ASSERT_GE(ud, 0);
  EXPECT_EQ(ibonl(ud, 0) & ERR, 0);
  EXPECT_NE(ibwrt(ud, "*CLS", 4) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EDVR);
  // Taking a device offline twice is an error, not a repeat without effect.
  EXPECT_NE(ibonl(ud, 0) & ERR, 0);
  // The next device gets another number.
  int next = Open(0, 5);
  // A caller that still holds the old number must not end up talking to a device opened later.
  EXPECT_NE(next, ud);
}

TEST_F(Ni488, IsLoadedByTheNameTheConfigurationGives) {
  plat::LibraryHandle library = plat::LoadLibrary("GPIB-32.DLL");
  ASSERT_NE(library, nullptr) << plat::LastLoadError();
  for (const char* name : {"ibfind", "ibsic", "ibsre", "ibdev", "ibconfig", "ibwrt", "ibrd", "ibrsp", "ibclr", "ibtrg",
                           "ibnotify", "ibonl", "ThreadIbsta", "ThreadIberr", "ThreadIbcnt", "ThreadIbcntl"}) {
    EXPECT_NE(plat::GetProcAddress(library, name), nullptr) << name;
  }
  // The function types come from the header, so the pointers follow the declarations if those
  // change.
  auto find = reinterpret_cast<decltype(&ibfind)>(plat::GetProcAddress(library, "ibfind"));
  auto error = reinterpret_cast<decltype(&ThreadIberr)>(plat::GetProcAddress(library, "ThreadIberr"));
  ASSERT_NE(find, nullptr);
  // Calls through the looked-up pointers: the error that find leaves must be visible to error, so
  // both work on the same per-thread status.
  EXPECT_EQ(find("GPIB99"), -1);
  EXPECT_EQ(error(), ENEB);
  EXPECT_TRUE(plat::FreeLibrary(library));
}

TEST_F(Ni488, StatusIsKeptPerThread) {
  GpibSim sim(0, 5);
  int good = Open(0, 5);
  int none = Open(0, 6);
  // The two promises fix the order: the other thread fails, then this one succeeds, and only then
  // does the other look at its status. Without the second wait it could look too early, and a
  // status shared by both threads would go unnoticed.
  std::promise<void> failed, succeeded;
  std::thread other([&] {
    ibwrt(none, "*CLS", 4);
    failed.set_value();
    succeeded.get_future().wait();
    EXPECT_NE(ThreadIbsta() & ERR, 0);
    EXPECT_EQ(ThreadIberr(), ENOL);
  });
  failed.get_future().wait();
  ibwrt(good, "*CLS", 4);
  EXPECT_EQ(ThreadIbsta() & ERR, 0);
  EXPECT_EQ(ThreadIbcnt(), 4);
  succeeded.set_value();
  other.join();
}

// --- addresses -----------------------------------------------------------------

TEST_F(Ni488, EveryCallToAnAddressWithoutInstrumentFailsWithNoListener) {
  // A socket file left behind by an instrument that is gone counts as none.
  {
    std::filesystem::create_directories(gpibwire::EndpointFolder());
    gpibwire::SocketAddress address(gpibwire::EndpointPath(0, 8, -1));
    // bind creates the socket file and close does not remove it, which leaves a path that nobody
    // listens on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, address.addr(), address.size()), 0);
    ::close(fd);
  }
  char byte = 0;
  char buffer[16];
  struct Call {
    const char* name;
    std::function<int(int)> call;
  };
  // Each call is wrapped to take just a descriptor, so that one loop can make the same three
  // checks. ibnotify belongs here too: arming must fail at once and not wait for news that cannot
  // come.
  const Call calls[] = {
      {"ibwrt", [](int ud) { return ibwrt(ud, "*IDN?", 5); }},
      {"ibrd", [&](int ud) { return ibrd(ud, buffer, sizeof(buffer)); }},
      {"ibrsp", [&](int ud) { return ibrsp(ud, &byte); }},
      {"ibclr", [](int ud) { return ibclr(ud); }},
      {"ibtrg", [](int ud) { return ibtrg(ud); }},
      {"ibnotify", [](int ud) { return ibnotify(ud, RQS, [](int, int, int, long, void*) { return 0; }, nullptr); }},
  };
  // Address 7 has no socket file at all, address 8 has the stale one; callers must not be able to
  // tell the two apart.
  for (int pad : {7, 8}) {
    int ud = Open(0, pad);
    for (const Call& c : calls) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << pad);
      EXPECT_NE(c.call(ud) & ERR, 0);
      EXPECT_EQ(ThreadIberr(), ENOL);
      EXPECT_EQ(ThreadIbcnt(), 0);
    }
  }
}

TEST_F(Ni488, AnInstrumentThatGoesAwayIsNoListenerAndOneThatComesBackIsFound) {
  // Opening succeeds with no instrument present; whether somebody listens matters first when data
  // is sent.
  int ud = Open(0, 5);
  {
    GpibSim sim(0, 5);
    Write(ud, "*CLS");
  }
  EXPECT_NE(ibwrt(ud, "*CLS", 4) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), ENOL);
  GpibSim again(0, 5);
  Write(ud, "*RST");
  // The "*CLS" that failed while nobody was there must not be delivered late to the new
  // instrument.
  EXPECT_EQ(again.Writes(), std::vector<std::string>{"*RST"});
}

// A secondary address n is passed as 0x60 + n, so 0x62 reaches the instrument created with 2. The
// instrument without one takes both 0 and 0x60, whereas the extended one is not found under 0 or
// under the wrong address 0x61.
TEST_F(Ni488, SecondaryAddressesReachTheirInstrumentOrOneWithoutExtendedAddressing) {
  GpibSim plain(0, 5), extended(0, 6, 2);
  Write(Open(0, 5, 0x60), "plain with secondary 0");
  Write(Open(0, 5, 0), "plain without");
  Write(Open(0, 6, 0x62), "extended");
  EXPECT_EQ(plain.Writes(), (std::vector<std::string>{"plain with secondary 0", "plain without"}));
  EXPECT_EQ(extended.Writes(), std::vector<std::string>{"extended"});
  for (int sad : {0, 0x61}) {
    ibwrt(Open(0, 6, sad), "x", 1);
    EXPECT_EQ(ThreadIberr(), ENOL) << "secondary " << sad;
  }
}

// --- transfers -------------------------------------------------------------------

TEST_F(Ni488, WritesAMessageAndReadsItsAnswerWithEnd) {
  GpibSim sim(0, 5);
  sim.On("*IDN?", {"HEWLETT-PACKARD,E3632A,0,1.4-5.0-1.0"});
  int ud = Open(0, 5);
  // Compared with the whole status word and not just ERR, so a stray END or TIMO would fail as
  // well.
  EXPECT_EQ(ibwrt(ud, "*IDN?", 5), CMPL);
  EXPECT_EQ(ThreadIbcntl(), 5);
  // The simulator adds the line feed to the scripted answer; tests that need exact bytes switch it
  // off with SetTerminator("").
  EXPECT_EQ(Read(ud), "HEWLETT-PACKARD,E3632A,0,1.4-5.0-1.0\n");
  EXPECT_EQ(ThreadIbsta(), CMPL | END);
  EXPECT_EQ(sim.Writes(), std::vector<std::string>{"*IDN?"});
}

TEST_F(Ni488, AnAnswerLongerThanTheBufferIsReadInChunksWithoutOverrun) {
  GpibSim sim(0, 5);
  // With the line feed the answer has 101 bytes: the first read takes 10, the second must get the
  // other 91. The different last letter shows that the tail arrives.
  std::string answer(100, 'x');
  answer[99] = 'y';
  sim.On("DATA?", {answer});
  int ud = Open(0, 5);
  Write(ud, "DATA?");

  unsigned char buffer[16];
  // The read asks for 10 of the 16 bytes; the fill pattern in bytes 10 to 15 shows any write past
  // the count.
  std::memset(buffer, 0xAA, sizeof(buffer));
  EXPECT_EQ(ibrd(ud, buffer, 10), CMPL);  // no END: more is waiting
  EXPECT_EQ(ThreadIbcnt(), 10);
  for (size_t i = 10; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], 0xAA) << i;

  EXPECT_EQ(Read(ud, 200), answer.substr(10) + "\n");
  EXPECT_EQ(ThreadIbsta(), CMPL | END);
}

TEST_F(Ni488, TransfersLargerThanOneFrameArriveWhole) {
  GpibSim sim(0, 5);
  // Takes two full frames and a partial third. The running alphabet makes a shifted piece visible,
  // which a single repeated byte would not.
  std::string big(gpibwire::kMaxPayload * 2 + 12345, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  sim.On("BIG?", {big});
  int ud = Open(0, 5);

  Write(ud, big);
  EXPECT_EQ(ThreadIbcntl(), static_cast<long>(big.size()));
  // However many frames it took, the instrument must see one message. ASSERT is needed because the
  // next line indexes the list.
  ASSERT_EQ(sim.Writes().size(), 1u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both huge strings.
  EXPECT_TRUE(sim.Writes()[0] == big);

  Write(ud, "BIG?");
  // The ten spare bytes exceed the answer and its line feed, so END finishes the read and not a
  // full buffer.
  std::string got = Read(ud, static_cast<long>(big.size()) + 10);
  EXPECT_EQ(ThreadIbsta(), CMPL | END);
  EXPECT_TRUE(got == big + "\n");
}

TEST_F(Ni488, EndOfStringReadsStopAfterTheCharacter) {
  GpibSim sim(0, 5);
  sim.SetTerminator("");
  sim.On("LIST?", {"a,b,c"});
  // Without BIN only seven bits are compared: 0xAC & 0x7F is 0x2C, the comma, so the read stops
  // after the first byte. With BIN all eight count, and it goes on to the real comma.
  sim.On("HIGH?", {"\xAC,x"});  // 0xAC has the low 7 bits of ','
  int seven = Open(0, 5, 0, T1s, 1, REOS | ',');
  int eight = Open(0, 5, 0, T1s, 1, REOS | BIN | ',');

  Write(seven, "LIST?");
  EXPECT_EQ(Read(seven), "a,");
  EXPECT_EQ(ThreadIbsta(), CMPL | END);
  EXPECT_EQ(Read(seven), "b,");
  EXPECT_EQ(Read(seven), "c");
  EXPECT_EQ(ThreadIbsta(), CMPL | END);

  Write(seven, "HIGH?");
  EXPECT_EQ(Read(seven), "\xAC");
  // The first reader left ",x" unread; this query must start with its own answer and not with that
  // rest.
  Write(eight, "HIGH?");
  EXPECT_EQ(Read(eight), "\xAC,");

  // Switched off by configuration, the whole answer comes at once.
  ibconfig(seven, IbcEOSrd, 0);
  Write(seven, "LIST?");
  EXPECT_EQ(Read(seven), "a,b,c");
}

TEST_F(Ni488, BytesOfEveryValuePassUnchanged) {
  GpibSim sim(0, 5);
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  sim.SetTerminator("");
  sim.On("BIN?", {all});
  int ud = Open(0, 5);
  Write(ud, "BIN?");
  EXPECT_TRUE(Read(ud, 1000) == all);
  EXPECT_EQ(ThreadIbsta(), CMPL | END);

  // Written bytes (without a line feed, which ends a message) arrive as sent.
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    if (i != '\n') bytes.push_back(static_cast<char>(i));
  Write(ud, bytes);
  // Entry 0 is the query "BIN?", entry 1 the block of 255 bytes.
  ASSERT_EQ(sim.Writes().size(), 2u);
  EXPECT_TRUE(sim.Writes()[1] == bytes);
}

TEST_F(Ni488, ClearAndTriggerReachTheInstrument) {
  GpibSim sim(0, 5);
  sim.On("*IDN?", {"X"});
  // The last read is meant to time out on the real clock, hence the short time-out.
  int ud = Open(0, 5, 0, T1ms);
  Write(ud, "*IDN?");
  EXPECT_EQ(ibclr(ud), CMPL);
  EXPECT_EQ(ibtrg(ud), CMPL);
  // The clear dropped the answer.
  Read(ud);
  // A time-out, not ENOL: the instrument is there but has nothing left to say. Had the clear not
  // worked, the read would have returned "X".
  EXPECT_EQ(ThreadIbsta(), ERR | TIMO | CMPL);
  EXPECT_EQ(sim.Count(Kind::Clear), 1u);
  EXPECT_EQ(sim.Count(Kind::Trigger), 1u);
}

TEST_F(Ni488, ErrorsThatTheInstrumentInjectsAreReportedOnceEach) {
  GpibSim sim(0, 5);
  sim.On("Q?", {"A"});
  int ud = Open(0, 5);
  char byte;
  char buffer[8];
  struct Case {
    GpibSim::Op op;
    int error;
    std::function<int()> call;
  };
  const Case cases[] = {
      {GpibSim::Op::Write, EBUS, [&] { return ibwrt(ud, "Q?", 2); }},
      {GpibSim::Op::Read, ENOL, [&] { return ibrd(ud, buffer, sizeof(buffer)); }},
      {GpibSim::Op::SerialPoll, ESTB, [&] { return ibrsp(ud, &byte); }},
      {GpibSim::Op::Clear, EARG, [&] { return ibclr(ud); }},
      {GpibSim::Op::Trigger, EBUS, [&] { return ibtrg(ud); }},
  };
  // The first call takes the injected error and the second must succeed. For the read this means
  // that a failed attempt leaves the answer waiting, which is why a query is sent first.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    if (c.op == GpibSim::Op::Read) Write(ud, "Q?");
    sim.Fail(c.op, c.error);
    EXPECT_EQ(c.call(), ERR | CMPL);
    EXPECT_EQ(ThreadIberr(), c.error);
    EXPECT_EQ(c.call() & ERR, 0);
  }
}

// --- serial poll ---------------------------------------------------------------------

TEST_F(Ni488, SerialPollGivesTheByteThatCallersSignExtend) {
  GpibSim sim(0, 5);
  int ud = Open(0, 5);
  struct Case {
    uint8_t status;
    int extended;
  };
  for (Case c : {Case{0xC1, -63}, Case{0x41, 65}, Case{0x80, -128}, Case{0x00, 0}, Case{0xFF, -1}}) {
    sim.SetStatusByte(c.status);
    // A filler that matches none of the rows, so a poll that leaves the byte untouched is noticed.
    char spr = 0x5A;
    EXPECT_EQ(ibrsp(ud, &spr), CMPL);
    EXPECT_EQ(static_cast<unsigned char>(spr), c.status);
    // The explicit signed char makes the result independent of whether plain char is signed: 0xC1
    // is 193, and 193 - 256 = -63.
    EXPECT_EQ(static_cast<int>(static_cast<signed char>(spr)), c.extended);
  }
  EXPECT_NE(ibrsp(ud, nullptr) & ERR, 0);
  EXPECT_EQ(ThreadIberr(), EARG);
}

// --- time-outs -------------------------------------------------------------------------

// A clock that records how long each timed wait of the test's thread would
// last and lets it end at once, so that every time-out code can be checked
// without waiting it out. Waits without end wait for their condition.
class RecordingClock : public plat::Clock {
 public:
  uint64_t NowMs() override {
    std::lock_guard<std::mutex> lock(m_);
    return now_;
  }
  plat::LocalTime Now() override { return {}; }
  void SleepMs(uint32_t ms) override {
    std::lock_guard<std::mutex> lock(m_);
    now_ += ms;
  }
  // Called with the caller's lock held. A timed wait never blocks or gives up that lock: with the
  // clock at 1000 and a deadline of 1300 it records 300, moves the clock to 1300 and reports
  // whether the condition holds now. The condition is tested first, so a wait that is already
  // satisfied leaves no record. In the timed branch ready runs under m_ and must not call back
  // into this clock.
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                 const std::function<bool()>& ready) override {
    if (ready()) return true;
    if (deadlineMs == kForever) {
      // Counted while the caller's lock is still held, so whoever sees the count and then takes
      // that lock finds the thread already waiting. m_ is not held here, as it would block the
      // clock for all other threads.
      endless_.fetch_add(1);
      cv.wait(lock, ready);
      return true;
    }
    std::lock_guard<std::mutex> guard(m_);
    // Waits of other threads, such as those of a simulator, are left out. The comparison also
    // keeps the unsigned difference from wrapping when the deadline has passed.
    if (std::this_thread::get_id() == owner_ && deadlineMs > now_) waits_.push_back(deadlineMs - now_);
    // Another thread may have moved the clock beyond this deadline; time must not run backwards.
    now_ = std::max(now_, deadlineMs);
    return ready();
  }

  // Empties the list, so a check sees just the waits since the previous one.
  std::vector<uint64_t> TakeWaits() {
    std::lock_guard<std::mutex> lock(m_);
    return std::exchange(waits_, {});
  }
  int Endless() const { return endless_.load(); }

 private:
  std::mutex m_;
  uint64_t now_ = 1000;
  std::vector<uint64_t> waits_;
  // The thread that constructs the clock is the one whose waits are recorded.
  std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<int> endless_{0};
};

// Declare it after the clock it installs: it is then destroyed first and puts the previous clock
// back while the new one still exists.
struct ClockGuard {
  explicit ClockGuard(plat::Clock* clock) : previous(plat::SetClock(clock)) {}
  ~ClockGuard() { plat::SetClock(previous); }
  plat::Clock* previous;
};

TEST_F(Ni488, EveryTimeOutCodeWaitsItsTimeOnThePlatformClock) {
  GpibSim sim(0, 5);  // nothing to say: every read times out
  int ud = Open(0, 5);
  RecordingClock clock;
  ClockGuard guard(&clock);
  // Milliseconds, indexed by time-out code. Codes 1 to 4 stand for less than a millisecond and are
  // rounded up to 1, not down to no wait at all. Entry 0 belongs to TNONE and is filler, since the
  // loop starts at T10us.
  const uint64_t expected[] = {0,     1,     1,      1,      1,      1,      3,       10,      30,
                               100,   300,   1000,   3000,   10000,  30000,  100000,  300000,  1000000};
  for (int code = T10us; code <= T1000s; ++code) {
    SCOPED_TRACE(code);
    ASSERT_EQ(ibconfig(ud, IbcTMO, code) & ERR, 0);
    char buffer[8];
    EXPECT_EQ(ibrd(ud, buffer, sizeof(buffer)), ERR | TIMO | CMPL);
    EXPECT_EQ(ThreadIberr(), EABO);
    EXPECT_EQ(ThreadIbcnt(), 0);
    // Comparing the whole list also demands that the read waits exactly once, not in several
    // slices.
    EXPECT_EQ(clock.TakeWaits(), std::vector<uint64_t>{expected[code]});
  }

  // A write that the instrument does not take waits the I/O time-out, a
  // serial poll it does not answer the serial-poll time-out.
  ibconfig(ud, IbcTMO, T3s);
  // Chosen to differ from the I/O time-out, so that a mix-up of the two would show as 3000 instead
  // of 300.
  ibconfig(ud, IbcSPollTime, T300ms);
  sim.Silence(GpibSim::Op::Write);
  EXPECT_EQ(ibwrt(ud, "*CLS", 4), ERR | TIMO | CMPL);
  EXPECT_EQ(clock.TakeWaits(), std::vector<uint64_t>{3000});
  sim.Silence(GpibSim::Op::SerialPoll);
  char byte;
  EXPECT_EQ(ibrsp(ud, &byte), ERR | TIMO | CMPL);
  EXPECT_EQ(ThreadIberr(), EABO);
  EXPECT_EQ(clock.TakeWaits(), std::vector<uint64_t>{300});
  EXPECT_EQ(sim.Writes().size(), 0u);
}

TEST_F(Ni488, WithoutTimeOutASilentInstrumentHoldsTheReadUntilTheDescriptorGoesOffline) {
  GpibSim sim(0, 5);
  int ud = ibdev(0, 5, 0, TNONE, 1, 0);
  ASSERT_GE(ud, 0);
  RecordingClock clock;
  ClockGuard guard(&clock);
  std::promise<std::pair<int, int>> result;
  std::thread reader([&] {
    char buffer[8];
    int status = ibrd(ud, buffer, sizeof(buffer));
    result.set_value({status, ThreadIberr()});
  });
  // Waits in real time, for about ten seconds at most, until the reader is in its endless wait.
  // Going offline earlier would not test that a waiting read is woken.
  for (int i = 0; i < 10000 && clock.Endless() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(clock.Endless(), 1);
  EXPECT_EQ(ibonl(ud, 0) & ERR, 0);
  auto [status, error] = result.get_future().get();
  reader.join();
  // Both a time-out and this abort give EABO; the missing TIMO bit tells them apart.
  EXPECT_EQ(status & (ERR | TIMO), ERR);
  EXPECT_EQ(error, EABO);
}

TEST_F(Ni488, TheTestkitVirtualClockEndsATimeOutWhenItsTimeHasCome) {
  GpibSim sim(0, 5);
  int ud = Open(0, 5, 0, T10s);
  testkit::ScopedVirtualClock clock;
  std::promise<int> status;
  std::thread reader([&] {
    char buffer[8];
    status.set_value(ibrd(ud, buffer, sizeof(buffer)));
  });
  // The reader must be waiting before time moves, or its deadline would be reckoned from the
  // advanced clock. T10s is 10000 ms: 9999 leaves it waiting, and the one that follows makes it
  // due.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(9999);
  EXPECT_EQ(clock.Waiters(), 1u);  // not due yet
  clock.Advance(1);
  EXPECT_EQ(status.get_future().get(), ERR | TIMO | CMPL);
  reader.join();
}

// --- a far end that breaks the protocol -------------------------------------------------

// Listens at an endpoint and answers each request with whatever the test
// wants, one connection at a time.
class RawPeer {
 public:
  using Responder = std::function<void(int fd, const gpibwire::Header& request)>;

  // The socket is listening before the constructor returns, so a client can connect at once and is
  // queued until Run accepts it.
  RawPeer(int board, int pad, Responder responder) : responder_(std::move(responder)) {
    std::filesystem::create_directories(gpibwire::EndpointFolder());
    gpibwire::SocketAddress address(gpibwire::EndpointPath(board, pad, -1));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd_, address.addr(), address.size()), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] { Run(); });
  }
  // Run sees the flag after its current poll of at most 20 ms, or after the connection it is
  // serving. The socket is closed after the join because Run uses it until then.
  ~RawPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd pfd{fd_, POLLIN, 0};
      // Covers a time-out as well as an error; both lead back to the check of stop_.
      if (::poll(&pfd, 1, 20) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      gpibwire::Header request;
      if (::recv(client, &request, sizeof(request), MSG_WAITALL) == sizeof(request)) {
        // Takes the payload off the connection before answering, so that it is not left unread at
        // the close. Lengths of 4096 and more are not read, which bounds the allocation.
        std::string payload(request.length < 4096 ? request.length : 0, '\0');
        if (!payload.empty()) ::recv(client, payload.data(), payload.size(), MSG_WAITALL);
        responder_(client, request);
      }
      ::close(client);
    }
  }

  Responder responder_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// MSG_NOSIGNAL because the library may hang up in the middle of a bad answer; SIGPIPE would
// otherwise end the whole test program.
void Send(int fd, const void* data, size_t size) { ::send(fd, data, size, MSG_NOSIGNAL); }

gpibwire::Header Reply() {
  gpibwire::Header reply;
  reply.type = gpibwire::kReply;
  return reply;
}

TEST_F(Ni488, AFarEndThatBreaksTheProtocolIsABusErrorAndNothingElse) {
  struct Case {
    const char* name;
    RawPeer::Responder responder;
    int error;
  };
  // Bytes that arrive but make no sense are EBUS; a connection that ends before a whole reply is
  // ENOL.
  const Case cases[] = {
      {"garbage bytes",
       [](int fd, const gpibwire::Header&) {
         unsigned char junk[64];
         for (size_t i = 0; i < sizeof(junk); ++i) junk[i] = static_cast<unsigned char>(i * 37 + 11);
         Send(fd, junk, sizeof(junk));
       },
       EBUS},
      {"a length beyond any frame",
       [](int fd, const gpibwire::Header&) {
         gpibwire::Header reply = Reply();
         // No payload follows, so the length has to be refused from the header alone; a library
         // that tried to read it would find the connection closed and report ENOL.
         reply.length = gpibwire::kMaxPayload + 1;
         Send(fd, &reply, sizeof(reply));
       },
       EBUS},
      {"an event in place of the reply",
       [](int fd, const gpibwire::Header&) {
         gpibwire::Header reply = Reply();
         reply.type = gpibwire::kSrqEvent;
         Send(fd, &reply, sizeof(reply));
       },
       EBUS},
      {"an unknown result",
       [](int fd, const gpibwire::Header&) {
         gpibwire::Header reply = Reply();
         reply.result = 7;
         Send(fd, &reply, sizeof(reply));
       },
       EBUS},
      {"more bytes than asked for",
       [](int fd, const gpibwire::Header& request) {
         gpibwire::Header reply = Reply();
         // The loop below asks for 16 bytes, so 21 are sent: a frame that is valid in itself but
         // does not fit the caller's request.
         std::string bytes(request.arg + 5, 'z');
         reply.length = static_cast<uint32_t>(bytes.size());
         Send(fd, &reply, sizeof(reply));
         Send(fd, bytes.data(), bytes.size());
       },
       EBUS},
      {"half a frame, then gone",
       [](int fd, const gpibwire::Header&) {
         gpibwire::Header reply = Reply();
         Send(fd, &reply, sizeof(reply) / 2);
       },
       ENOL},
      {"gone without a word", [](int, const gpibwire::Header&) {}, ENOL},
  };
  // The same descriptor serves all cases, so each failure must leave it usable for the next
  // connection.
  int ud = Open(0, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(0, 9, c.responder);
    unsigned char buffer[32];
    std::memset(buffer, 0xAA, sizeof(buffer));
    EXPECT_NE(ibrd(ud, buffer, 16) & ERR, 0);
    EXPECT_EQ(ThreadIberr(), c.error);
    // The count may be anything up to the size asked for, but must not exceed it.
    EXPECT_LE(ThreadIbcnt(), 16);
    for (size_t i = 16; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], 0xAA);
    // RawPeer does not remove its socket file, and bind fails on an existing path, so the next
    // peer and the simulator at the end need it gone.
    std::filesystem::remove(gpibwire::EndpointPath(0, 9, -1));
  }
  // A proper instrument at the same address is served again.
  GpibSim sim(0, 9);
  Write(ud, "*CLS");
}

// --- several threads on one board -------------------------------------------------------

TEST_F(Ni488, ThreadsThatKeepWriteAndReadTogetherEachGetTheirOwnAnswers) {
  GpibSim sim(0, 5);
  sim.OnPattern(R"(ECHO (\d+))", {"$1"});
  std::mutex boardLock;  // what a caller holds around a query on a shared board
  constexpr int kRounds = 150;
  auto worker = [&](int base, int& wrong) {
    int ud = ibdev(0, 5, 0x60, T3s, 1, 0);
    for (int i = 0; i < kRounds; ++i) {
      std::string number = std::to_string(base + i);
      // Held from before the write until the answer is compared. Between write and read, the other
      // thread's command could otherwise replace or take the answer.
      std::lock_guard<std::mutex> lock(boardLock);
      std::string command = "ECHO " + number;
      ibwrt(ud, command.data(), static_cast<long>(command.size()));
      char buffer[32];
      ibrd(ud, buffer, sizeof(buffer));
      // The buffer has no terminating zero, so the string is built from the count.
      if (std::string(buffer, static_cast<size_t>(ThreadIbcnt())) != number + "\n") ++wrong;
    }
    ibonl(ud, 0);
  };
  // One counter per thread, read after both joins, so they need no lock. The numbers run from 1000
  // to 1149 and from 5000 to 5149, so an answer meant for the other thread cannot pass.
  int wrongA = 0, wrongB = 0;
  std::thread a(worker, 1000, std::ref(wrongA));
  std::thread b(worker, 5000, std::ref(wrongB));
  a.join();
  b.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
  EXPECT_EQ(sim.Writes().size(), 2u * kRounds);
}

TEST_F(Ni488, ThreadsOnTwoInstrumentsOfOneBoardNeverSeeTheOtherOnesTraffic) {
  GpibSim supply(0, 5), tester(0, 14);
  supply.On("*IDN?", {"supply"});
  tester.On("*IDN?", {"tester"});
  constexpr int kRounds = 150;
  // No lock around write and read here, unlike the test before: each thread has an instrument of
  // its own, and the library must keep their traffic apart.
  auto worker = [&](int pad, const std::string& identity, int& wrong) {
    int ud = ibdev(0, pad, 0, T3s, 1, 0);
    for (int i = 0; i < kRounds; ++i) {
      ibwrt(ud, "*IDN?", 5);
      char buffer[32];
      ibrd(ud, buffer, sizeof(buffer));
      if (std::string(buffer, static_cast<size_t>(ThreadIbcnt())) != identity + "\n") ++wrong;
    }
    ibonl(ud, 0);
  };
  int wrongSupply = 0, wrongTester = 0;
  std::thread a(worker, 5, "supply", std::ref(wrongSupply));
  std::thread b(worker, 14, "tester", std::ref(wrongTester));
  a.join();
  b.join();
  EXPECT_EQ(wrongSupply, 0);
  EXPECT_EQ(wrongTester, 0);
  // Together with the answers this shows that no command went astray: each instrument got its own
  // 150 writes and none of the other's.
  EXPECT_EQ(supply.Count(Kind::Write), static_cast<size_t>(kRounds));
  EXPECT_EQ(tester.Count(Kind::Write), static_cast<size_t>(kRounds));
}

}  // namespace
