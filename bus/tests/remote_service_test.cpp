// The remote bus device CBusBrokerService against testkit's BusService and
// the busservice program: the request framing, each reply case, the local
// failures 230 to 234, the reply deadline, and every operation over the local
// pipe and TCP to offline and GPIB instruments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/pipe.h"
#include "bus_tree.h"
#include "busbroker.h"
#include "busbroker_pipe.h"
#include "busdevice.h"
#include "testkit/bus_service.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/virtual_clock.h"

namespace {

using testkit::BusService;

// Appends through buspipe::PutU32, so expected frames are built from the same 4-byte fields as the
// requests and replies on the pipe.
std::string U32(uint32_t value) {
  std::string out;
  buspipe::PutU32(out, value);
  return out;
}
// A reply as the service would put it on the pipe.
std::string ReplyBytes(uint32_t length, int32_t result, const std::string& payload = {}) {
  // The length is passed in, not computed, so that a case can announce a size its bytes don't
  // have. A truthful one counts the result and the payload but not itself: "1.23\n" needs 4 + 5 =
  // 9.
  return U32(length) + U32(static_cast<uint32_t>(result)) + payload;
}

// Fixture for the tests below: a station root with a tree, a capture of logged events and, once
// StartService has run, a service in this process. The client id a broker opens (REMOTE) is not
// the instrument it reaches; MapId on the service makes that link, so a test sets it before
// Initialize.
class RemoteService : public ::testing::Test {
 protected:
  // The tree: REMOTE (local pipe) and REMOTETCP (loopback TCP on `tcpPort`)
  // reach the service, which serves them on the offline instrument METER or
  // the GPIB instrument TESTER (board 0, address 7).
  void Install(uint16_t tcpPort, const std::function<void(plat::RegKey&)>& more = {}) {
    // A failed ASSERT leaves this helper but not the test that called it. `more` runs last, on a
    // root that already holds the standard devices and instruments.
    ASSERT_TRUE(bustest::WriteTree([&](plat::RegKey& root) {
      plat::RegKey& devices = root.Create("BusDevice");
      plat::RegKey& local = devices.Create("Remote");
      bustest::Sz(local, "Type", "CBusBrokerService");
      bustest::Sz(local, "Host", ".");
      plat::RegKey& tcp = devices.Create("RemoteTcp");
      bustest::Sz(tcp, "Type", "CBusBrokerService");
      bustest::Sz(tcp, "Host", "127.0.0.1");
      bustest::Dword(tcp, "Port", tcpPort);
      bustest::Sz(devices.Create("Offline"), "Type", "COffLine");
      plat::RegKey& gpib = devices.Create("Gpib");
      bustest::Sz(gpib, "Class", "CGpibNi");
      bustest::Dword(gpib, "BoardId", 0);
      bustest::Sz(bustest::Instrument(root, "REMOTE"), "BusDevice", "Remote");
      bustest::Sz(bustest::Instrument(root, "REMOTETCP"), "BusDevice", "RemoteTcp");
      bustest::Sz(bustest::Instrument(root, "METER"), "BusDevice", "Offline");
      plat::RegKey& tester = bustest::Instrument(root, "TESTER");
      bustest::Sz(tester, "BusDevice", "Gpib");
      bustest::Dword(tester, "Address", 7);
      if (more) more(root);
    }));
    ASSERT_TRUE(BusReattachForTests());
  }
  // A service on both transports, with the tree pointing at its TCP port.
  void StartService(const std::function<void(plat::RegKey&)>& more = {}) {
    // The service has to exist before the tree is written, because the tree's RemoteTcp device
    // needs the port that TcpPort() reports.
    service = std::make_unique<BusService>(BusService::Options{.tcp = true});
    Install(service->TcpPort(), more);
  }
  // The requests the service got, without their length field and command.
  std::vector<std::string> Requests() const { return service->Requests(); }

  bustest::TempRoot root;
  testkit::EventCapture events;
  // Declared last and so destroyed first: the service goes while the root and the event capture
  // still exist.
  std::unique_ptr<BusService> service;
};

// Runs each operation once and compares the complete request log, so an extra, missing or
// reordered request fails as well as a wrong byte.
TEST_F(RemoteService, EachOperationIsOneRequestFramedLittleEndian) {
  StartService();
  service->MapId("REMOTE", "METER");
  CBusBroker broker(nullptr);
  char type[BUS_ID_ROOM], bus[BUS_ID_ROOM];
  ASSERT_EQ(broker.Initialize("REMOTE", type, bus), BUS_OK);
  EXPECT_STREQ(bus, "...");
  char answer[32];
  int length = sizeof answer;
  int status = 0;
  ASSERT_EQ(broker.Setting(SETTING_TIMEOUT, 5000), BUS_OK);
  // A count of 0 stands for the length of the text: the request for this call carries 5, not 0.
  ASSERT_EQ(broker.Send("*IDN?", 0), BUS_OK);
  ASSERT_EQ(broker.Receive(answer, &length), BUS_OK);
  // The length is both input and output. Receive left the size of its answer there, so without
  // this reset SendReceive would ask for less room than the 31 expected below.
  length = sizeof answer;
  ASSERT_EQ(broker.SendReceive("MEAS?", answer, &length), BUS_OK);
  ASSERT_EQ(broker.ReadStatusByte(&status), BUS_OK);
  ASSERT_EQ(broker.DevClear(), BUS_OK);
  ASSERT_EQ(broker.Trigger(), BUS_OK);

  // An entry is the whole frame: length, command, arguments. The length leaves out its own 4
  // bytes: Init has 4 for the command, 4 for the count and 7 for the id, 15 in all; SendReceive
  // has 4 + 4 + 5 + 4 = 17. The room is 31 for a buffer of 32 because one byte is kept for the
  // closing NUL.
  const std::vector<std::string> expected = {
      U32(15) + U32(2) + U32(7) + std::string("REMOTE\0", 7),  // Init: the id with its NUL
      U32(12) + U32(3) + U32(0) + U32(5000),                   // Setting (0, 5000)
      U32(13) + U32(4) + U32(5) + "*IDN?",                     // Send: count and bytes
      U32(8) + U32(5) + U32(31),                               // Receive: the room left for the answer
      U32(17) + U32(6) + U32(5) + "MEAS?" + U32(31),           // SendReceive: block, then the room
      U32(4) + U32(7),                                         // ReadStatusByte
      U32(4) + U32(8),                                         // DevClear
      U32(4) + U32(9),                                         // Trigger
  };
  EXPECT_EQ(Requests(), expected);
}

// Feeds the client hand-made replies. What decides whether the connection survives is whether the
// stream is still in step: a reply that was taken whole leaves it open even when the result is an
// error, while a length outside the allowed range leaves unread bytes behind, and the client
// closes. So a status reply without payload (length 4) keeps the connection, and one with 5
// payload bytes (length 9) ends it.
TEST_F(RemoteService, ReplyCasesGiveTheirCodesAndABrokenStreamIsClosed) {
  enum class Op { Send, Receive, ReadStatusByte };
  struct Case {
    const char* what;
    Op op;
    std::string reply;
    int expected;
    bool closes;             // later calls are 232
    std::string answer = {};  // Receive: what the caller gets
    int status = -1;          // ReadStatusByte
  } cases[] = {
      {"length 0: no reply", Op::Send, U32(0), BUS_ERR_NO_REPLY, false},
      {"length 2", Op::Send, U32(2) + "xx", BUS_ERR_PIPE_READ, true},
      {"length 3", Op::Send, U32(3) + "xxx", BUS_ERR_PIPE_READ, true},
      {"a payload where none is allowed", Op::Send, ReplyBytes(6, 0, "ab"), BUS_ERR_PIPE_READ, true},
      {"a length of about 4 GB", Op::Send, ReplyBytes(0xFFFFFFF0u, 0), BUS_ERR_PIPE_READ, true},
      {"the service's own result", Op::Send, ReplyBytes(4, BUS_ERR_TIMEOUT), BUS_ERR_TIMEOUT, false},
      {"23 passes through", Op::Send, ReplyBytes(4, 23), 23, false},
      {"25 passes through", Op::Send, ReplyBytes(4, 25), 25, false},
      {"an answer that fits", Op::Receive, ReplyBytes(9, 0, "1.23\n"), BUS_OK, false, "1.23\n"},
      {"an answer filling the room", Op::Receive, ReplyBytes(4 + 7, 0, "1234567"), BUS_OK, false, "1234567"},
      {"an answer beyond the room", Op::Receive, ReplyBytes(4 + 8, 0, "12345678"), BUS_ERR_PIPE_READ, true, ""},
      {"a failed receive with bytes", Op::Receive, ReplyBytes(6, BUS_ERR_TIMEOUT, "ab"), BUS_ERR_TIMEOUT, false, ""},
      {"status 0xC1", Op::ReadStatusByte, ReplyBytes(8, 0, U32(0xC1)), BUS_OK, false, "", -63},
      {"status in one byte", Op::ReadStatusByte, ReplyBytes(5, 0, "\x10"), BUS_OK, false, "", 16},
      {"status without payload", Op::ReadStatusByte, ReplyBytes(4, 0), BUS_ERR_PIPE_READ, false, "", -1},
      {"status with 5 bytes", Op::ReadStatusByte, ReplyBytes(9, 0, "12345"), BUS_ERR_PIPE_READ, true, "", -1},
      {"a service that dies mid-reply", Op::Send, U32(4) + "\x00\x00", BUS_ERR_PIPE_READ, true},
  };
  StartService();
  service->MapId("REMOTE", "METER");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new broker for each case means a new connection, so a case that breaks its stream can't
    // affect the next one.
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(broker.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_OK);
    // The case's text selects the behaviour here, so renaming that case in the table means
    // changing this string too. The service must close after the short reply; otherwise the client
    // would wait for the missing bytes until its deadline.
    const bool dies = std::string(c.what) == "a service that dies mid-reply";
    // Scripted after Initialize so that Init gets its normal reply and the raw bytes answer the
    // operation under test. The Trigger at the end is again answered normally if the connection
    // still stands.
    service->Script({dies ? BusService::RawThenClose(c.reply) : BusService::Raw(c.reply)});
    int result = -1;
    if (c.op == Op::Send) {
      result = broker.Send("x", 0);
    } else if (c.op == Op::Receive) {
      // Eight bytes give a room of 7, which is the border between the \"filling\" and \"beyond\"
      // cases. The old text shows that a failed receive still ends the buffer at the reported
      // length: with length 0, answer[0] must be NUL.
      char answer[8] = "stale!";
      int length = sizeof answer;
      result = broker.Receive(answer, &length);
      EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), c.answer);
      EXPECT_EQ(answer[length], '\0');
    } else {
      // 99 is in no case's expectation, so a call that leaves the status untouched fails. A failed
      // read must store -1, and 0xC1 (193) must arrive as 193 - 256 = -63.
      int status = 99;
      result = broker.ReadStatusByte(&status);
      EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(result, c.expected);
    // Probes the connection through a second operation: a closed one can't take the request and
    // gives 232, an open one is served as usual.
    EXPECT_EQ(broker.Trigger(), c.closes ? BUS_ERR_PIPE_WRITE : BUS_OK);
  }
}

TEST_F(RemoteService, LocalFailuresOfInitEachFromItsCause) {
  StartService([](plat::RegKey& root) {
    plat::RegKey& devices = root.Create("BusDevice");
    bustest::Sz(devices.Create("NoHost"), "Type", "CBusBrokerService");
    plat::RegKey& longHost = devices.Create("LongHost");
    bustest::Sz(longHost, "Type", "CBusBrokerService");
    // One of two causes for the same code: a host name of 256 characters is refused like a missing
    // one.
    bustest::Sz(longHost, "Host", std::string(256, 'h'));
    plat::RegKey& badPort = devices.Create("BadPort");
    bustest::Sz(badPort, "Type", "CBusBrokerService");
    bustest::Sz(badPort, "Host", "127.0.0.1");
    // Must be refused as a number and not cut to 16 bits, where 70000 would turn into the valid
    // port 4464.
    bustest::Dword(badPort, "Port", 70000);
    plat::RegKey& zeroPort = devices.Create("ZeroPort");
    bustest::Sz(zeroPort, "Type", "CBusBrokerService");
    bustest::Sz(zeroPort, "Host", "127.0.0.1");
    // A Port of 0 that is present in the tree is an error and is not replaced by a default.
    bustest::Dword(zeroPort, "Port", 0);
    for (const char* id : {"NoHost", "LongHost", "BadPort", "ZeroPort"})
      bustest::Sz(bustest::Instrument(root, std::string("I_") + id), "BusDevice", id);
  });
  struct Case {
    const char* id;
    int expected;
  } cases[] = {{"I_NoHost", BUS_ERR_NO_HOSTNAME},
               {"I_LongHost", BUS_ERR_NO_HOSTNAME},
               {"I_BadPort", BUS_ERR_PIPE_OPEN},
               {"I_ZeroPort", BUS_ERR_PIPE_OPEN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM], bus[BUS_ID_ROOM];
    EXPECT_EQ(broker.Initialize(c.id, type, bus), c.expected);
    // The bus text is filled in even when Initialize fails.
    EXPECT_STREQ(bus, "...");
  }
  EXPECT_TRUE(events.Find("The Port 70000 is outside 1 to 65535."));
  // The service was listening all along, so a count of 0 shows that the four failures came before
  // a connection was made.
  EXPECT_EQ(service->Connections(), 0);
}

TEST_F(RemoteService, NoServiceAndAServiceThatNeverAcceptsGive231) {
  // No BusService is started in this test, so the local pipe has no listener either.
  Install(1);  // nothing listens, on either transport
  {
    CBusBroker local(nullptr), tcp(nullptr);
    char type[BUS_ID_ROOM];
    EXPECT_EQ(local.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_ERR_PIPE_OPEN);
    EXPECT_EQ(tcp.Initialize("REMOTETCP", type, BUS_ID_ROOM), BUS_ERR_PIPE_OPEN);
    // The device stays with the object and has no pipe.
    EXPECT_EQ(local.Send("x", 0), BUS_ERR_PIPE_WRITE);
  }
  // A listener whose queue is full: the connect is retried as busy until the
  // 2000 ms are over.
  plat::PipeListener never;
  // With a backlog of 0 and no accept call, the one connection made by `filler` is enough to fill
  // the queue. Both objects must stay alive until the broker has given up.
  ASSERT_TRUE(never.ListenLocal(buspipe::kPipeName, 0).ok());
  plat::PipeStream filler;
  ASSERT_TRUE(plat::PipeStream::Connect(".", buspipe::kPipeName, 1, 2000, filler).ok());
  CBusBroker broker(nullptr);
  char type[BUS_ID_ROOM];
  EXPECT_EQ(broker.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_ERR_PIPE_OPEN);
  EXPECT_TRUE(events.Find("Failed to open the pipe to the service"));
}

TEST_F(RemoteService, AClosedConnectionGives233ThenEveryLaterCall232) {
  StartService();
  service->MapId("REMOTE", "METER");
  char type[BUS_ID_ROOM];
  {
    CBusBroker broker(nullptr);
    ASSERT_EQ(broker.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_OK);
    // The service takes the request and then closes without a reply. The write therefore succeeds
    // and the read fails, which gives 233; the device then drops its pipe and does not connect
    // again, so later calls fail at the write with 232.
    service->Script({BusService::Close()});
    EXPECT_EQ(broker.Send("x", 0), BUS_ERR_PIPE_READ);
    EXPECT_EQ(broker.Send("x", 0), BUS_ERR_PIPE_WRITE);
    EXPECT_EQ(broker.DevClear(), BUS_ERR_PIPE_WRITE);
  }

  // A request that cannot be written whole (the service drops a request
  // above its cap while it is still coming) closes the connection too.
  CBusBroker large(nullptr);
  ASSERT_EQ(large.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_OK);
  // Twice the cap, so that the service gives up while much of the request is still unsent. The
  // failure then shows in the write, and the first result is already 232, not 233.
  const std::string big(2 * buspipe::kMaxRequest, 'x');
  EXPECT_EQ(large.Send(big.data(), static_cast<int>(big.size())), BUS_ERR_PIPE_WRITE);
  EXPECT_EQ(large.Trigger(), BUS_ERR_PIPE_WRITE);
}

// Runs on a virtual clock, so deadlines of 30 s and 50 s pass without real waiting. Send blocks
// until its deadline, which is why it runs on a thread of its own while the test thread moves the
// clock.
TEST_F(RemoteService, AReplyPastTheDeadlineIs233AndTheDeadlineGrowsWithTheTimeOuts) {
  testkit::VirtualClock clock(1000);
  plat::Clock* previous = plat::SetClock(&clock);
  StartService();
  service->MapId("REMOTE", "METER");
  {
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(broker.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_OK);

    // Silent: the 30 s pass and the connection goes.
    service->Script({BusService::Silence()});
    int result = -1;
    std::thread caller([&] { result = broker.Send("x", 0); });
    // Two requests are Init and Send. Waiting for them ensures that the call is under way before
    // time jumps; an advance made earlier would not count towards its deadline.
    ASSERT_TRUE(service->WaitRequests(2));
    clock.Advance(30000);
    caller.join();
    EXPECT_EQ(result, BUS_ERR_PIPE_READ);
    EXPECT_EQ(broker.Send("x", 0), BUS_ERR_PIPE_WRITE);
  }
  {
    // A time-out of 40 s that the service accepted gives the reply 50 s: one
    // that comes after 45 s is taken.
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM];
    // Restarts the request count for this block, where the four awaited requests are Init, the two
    // settings and Send.
    service->ClearLog();
    ASSERT_EQ(broker.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_OK);
    ASSERT_EQ(broker.Setting(SETTING_READ_TOTAL_CONSTANT, 40000), BUS_OK);
    // Taken for a time-out, 90000 would move the deadline well past 50 s and the join below would
    // hang.
    ASSERT_EQ(broker.Setting(SETTING_BAUDRATE, 90000), BUS_OK);  // not a time-out: no effect
    service->Script({BusService::Silence()});
    int result = -1;
    std::thread caller([&] { result = broker.Send("x", 0); });
    ASSERT_TRUE(service->WaitRequests(4));
    // 45 s lies beyond the 30 s of the first block and short of 40 + 10 = 50 s. The call must
    // still be waiting here and must end after the further 5 s.
    clock.Advance(45000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the caller looks at the clock meanwhile
    EXPECT_EQ(result, -1);
    clock.Advance(5000);
    caller.join();
    EXPECT_EQ(result, BUS_ERR_PIPE_READ);
  }
  // The service is a fixture member and would outlive the local clock. It is stopped first, then
  // the previous clock is put back, so nothing is left using `clock` when it goes out of scope.
  service.reset();
  plat::SetClock(previous);
}

// Every operation, over the local pipe and TCP, to an offline instrument and
// to a GPIB instrument on the board stand-in.
TEST_F(RemoteService, EveryOperationReachesOfflineAndGpibInstrumentsOverBothTransports) {
  // Board 0 and address 7 must match BoardId and Address of the Gpib device and TESTER in Install.
  testkit::GpibSim tester(0, 7);
  tester.On("*IDN?", {"HEWLETT-PACKARD,8960,0,A.1"});
  StartService();
  for (const char* client : {"REMOTE", "REMOTETCP"}) {
    SCOPED_TRACE(client);
    {
      // The mapping has to be in place before Initialize. Below, the same client id is mapped to
      // TESTER and opened by a new broker, so one id reaches both instruments in turn.
      service->MapId(client, "METER");
      CBusBroker broker(nullptr);
      char type[BUS_ID_ROOM];
      ASSERT_EQ(broker.Initialize(client, type, BUS_ID_ROOM), BUS_OK);
      char answer[64];
      int length = sizeof answer;
      EXPECT_EQ(broker.SendReceive("*IDN?", answer, &length), BUS_OK);
      EXPECT_STREQ(answer, "Unknown instrument!");
      EXPECT_EQ(broker.Send("MEAS?", 0), BUS_OK);
      length = sizeof answer;
      EXPECT_EQ(broker.Receive(answer, &length), BUS_OK);
      EXPECT_STREQ(answer, "1.23");
      int status = 0;
      EXPECT_EQ(broker.ReadStatusByte(&status), BUS_OK);
      EXPECT_EQ(status, 16);
      EXPECT_EQ(broker.Setting(static_cast<SETTING_ID_T>(99), 1), BUS_OK);  // the offline device takes any id
      EXPECT_EQ(broker.DevClear(), BUS_OK);
      EXPECT_EQ(broker.Trigger(), BUS_OK);
      EXPECT_EQ(broker.SetNotifyCallback([](int, int, uintptr_t) {}, 0), BUS_ERR_NOT_SUPPORTED);
    }
    {
      service->MapId(client, "TESTER");
      // The simulator serves both passes of the loop. Without clearing, the second transport would
      // find two clears and two triggers where one of each is expected.
      tester.ClearLog();
      tester.SetStatusByte(0xC1);  // a serial poll clears its RQS bit
      CBusBroker broker(nullptr);
      char type[BUS_ID_ROOM];
      ASSERT_EQ(broker.Initialize(client, type, BUS_ID_ROOM), BUS_OK);
      EXPECT_EQ(broker.Setting(SETTING_TIMEOUT, 1000), BUS_OK);
      EXPECT_EQ(broker.Setting(SETTING_BAUDRATE, 9600), BUS_ERR_INVALID_ARGUMENT);  // the GPIB device's own result
      char answer[64];
      int length = sizeof answer;
      EXPECT_EQ(broker.SendReceive("*IDN?\n", answer, &length), BUS_OK);
      EXPECT_STREQ(answer, "HEWLETT-PACKARD,8960,0,A.1\n");
      int status = 0;
      EXPECT_EQ(broker.ReadStatusByte(&status), BUS_OK);
      EXPECT_EQ(status, -63);  // 0xC1 sign-extended from 8 bits
      EXPECT_EQ(broker.DevClear(), BUS_OK);
      EXPECT_EQ(broker.Trigger(), BUS_OK);
      // SendReceive has already taken the one answer, so this receive must time out. The GPIB
      // time-out has to come back as the device's own code and not as a pipe error.
      length = sizeof answer;
      EXPECT_EQ(broker.Receive(answer, &length), BUS_ERR_TIMEOUT);  // nothing queued
      EXPECT_EQ(length, 0);
      EXPECT_EQ(tester.Count(testkit::GpibSim::Entry::Kind::Clear), 1u);
      EXPECT_EQ(tester.Count(testkit::GpibSim::Entry::Kind::Trigger), 1u);
      // The command was sent with a newline, but the log holds it without one. DevClear and
      // Trigger are logged as kinds of their own and don't appear among the writes.
      EXPECT_EQ(tester.Writes(), std::vector<std::string>{"*IDN?"});
    }
    service->Unmap(client);
  }
}

// CBusBroker does not serialise Setting (nor an object without a virtual COM
// port at all): the device keeps each request and its reply together.
TEST_F(RemoteService, CallsFromSeveralThreadsNeverInterleaveOnTheConnection) {
  StartService();
  service->MapId("REMOTE", "METER");
  CBusBroker broker(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(broker.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_OK);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Even threads expect a reply with a payload, odd ones a bare result. If two calls swapped
  // replies, Setting would meet a payload it doesn't allow, or SendReceive would end without an
  // answer.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        if (t % 2 == 0) {
          char answer[32];
          int length = sizeof answer;
          // An empty answer counts as a failure too, since a bare result taken from a Setting
          // would otherwise look like success.
          if (broker.SendReceive("MEAS?", answer, &length) != BUS_OK || length == 0) ++failures;
        } else if (broker.Setting(SETTING_TIMEOUT, 1000 + i) != BUS_OK) {
          ++failures;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // One Init plus 4 threads with 100 calls each: 401 requests, none lost or repeated.
  EXPECT_EQ(service->Requests().size(), 401u);
}

TEST_F(RemoteService, AServiceRefusesAnInstrumentThatIsItselfRemote) {
  StartService();
  // REMOTETCP is a CBusBrokerService device that points back to this same service, so serving it
  // would make the service its own client.
  service->MapId("REMOTE", "REMOTETCP");
  CBusBroker broker(nullptr);
  char type[BUS_ID_ROOM];
  EXPECT_EQ(broker.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_ERR_UNSUPPORTED_CLASS);
  // The one connection is the client's own; the refusal came before the service opened a second
  // one for REMOTETCP.
  EXPECT_EQ(service->Connections(), 1);
}

// The service's own checks, from a raw client.
TEST_F(RemoteService, TheServiceChecksItsRequests) {
  StartService();
  service->MapId("REMOTE", "METER");
  struct Case {
    const char* what;
    std::vector<std::string> requests;  // sent in order on one connection
    std::optional<std::string> reply;   // to the last one; none: the connection is closed
  } cases[] = {
      {"a request before Init", {buspipe::Request(buspipe::kTrigger).Bytes()}, buspipe::Reply(7)},
      {"an id without its NUL", {buspipe::Request(buspipe::kInit).Block("REMOTE", 6).Bytes()}, buspipe::Reply(11)},
      {"an id of 21 characters",
       {buspipe::Request(buspipe::kInit).Block("ABCDEFGHIJKLMNOPQRSTU", 22).Bytes()},
       buspipe::Reply(11)},
      {"an unknown command",
       {buspipe::Request(buspipe::kInit).Block("REMOTE", 7).Bytes(), buspipe::Request(42).Bytes()},
       buspipe::Reply(15)},
      {"a length below 4", {U32(3) + "abc"}, std::nullopt},
      {"a length above the cap", {U32(buspipe::kMaxRequest + 1)}, std::nullopt},
      {"a block past the end", {U32(8) + U32(buspipe::kInit) + U32(100)}, std::nullopt},
      {"Setting without its value",
       {buspipe::Request(buspipe::kInit).Block("REMOTE", 7).Bytes(), buspipe::Request(buspipe::kSetting).Int(0).Bytes()},
       std::nullopt},
  };
  // Two kinds of error are told apart. A request that is well framed but wrong gets a reply with a
  // code, such as 11 for an id of 21 characters. One whose lengths don't add up ends the
  // connection: a block that claims 100 bytes in a frame of 8, for example. For the length above
  // the cap nothing but the header is sent, so the service must decide on that alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::PipeStream pipe;
    ASSERT_TRUE(plat::PipeStream::Connect(".", buspipe::kPipeName, 1, 2000, pipe).ok());
    std::string reply;
    for (const std::string& request : c.requests) {
      ASSERT_TRUE(pipe.WriteAll(request.data(), request.size()).ok());
      // Each reply is read before the next request goes out, and the last one read is what gets
      // compared. Eight bytes are a length and a result, the full size of a reply without payload.
      reply.assign(8, '\0');
      plat::PipeStatus st = pipe.ReadAll(reply.data(), 8, plat::GetTickCount64() + 5000);
      // The assign above filled the string with 8 NULs, so a failed read must empty it to stand
      // for \"no reply\".
      if (!st.ok()) reply.clear();
    }
    if (c.reply)
      EXPECT_EQ(reply, *c.reply);
    else
      EXPECT_TRUE(reply.empty());
  }
}

// busservice in a child process serves the station root's tree.
TEST_F(RemoteService, TheBusserviceProgramServesAnotherProcess) {
  Install(0);
  int out[2];
  // With O_CLOEXEC both pipe ends close in the child at exec. The copy that dup2 makes on stdout
  // doesn't carry the flag and stays open for the ready line.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const std::string rootText = root.Path().string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    setenv("BENCHDESK_ROOT", rootText.c_str(), 1);
    // --map does here what MapId does for the service in this process, and port 0 leaves the
    // choice of the port to the program, which reports it in its ready line.
    execl(BUSSERVICE, BUSSERVICE, "--map", "REMOTE=METER", "--tcp", "0", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the child without running the exit handlers it
    // inherited from the test program.
    _exit(127);
  }
  // While the parent held a write end, fgets could never see end of file, and a child that died
  // before its first line would hang the test.
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[128] = {};
  // The ready line is also the signal to go on: connecting before it could find no listener.
  ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
  unsigned port = 0;
  ASSERT_EQ(sscanf(line, "busservice ready tcp=%u", &port), 1) << line;
  EXPECT_NE(port, 0u);
  {
    // The inner block closes the client's connection before the service is told to stop.
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(broker.Initialize("REMOTE", type, BUS_ID_ROOM), BUS_OK);
    char answer[64];
    int length = sizeof answer;
    EXPECT_EQ(broker.SendReceive("*IDN?", answer, &length), BUS_OK);
    EXPECT_STREQ(answer, "Unknown instrument!");
  }
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The program has to handle SIGTERM and return 0; being killed by the signal would make
  // WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fclose(lines);
}

}  // namespace
