// Local pipes: this machine's names, the private pipe folder, transfers over
// both transports, a peer that closes, deadlines on the platform clock, a busy
// listener, a listener that takes over a stale socket file and Stop.
#include "benchplat/pipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace {

class Pipe : public ::testing::Test {
 protected:
  // Built anew for each test, so socket files and folder modes from one test cannot reach the
  // next.
  testkit::TempStationRoot root{"pipe-test"};
};

TEST(PipeNames, ThisMachineIsDotLocalhostOrItsNameWithoutRegardToCase) {
  char name[256] = {};
  // The last byte of the zeroed array is held back, so the name ends in a NUL even if it was cut.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string host;
    bool local;
  } cases[] = {{".", true}, {"localhost", true}, {"LocalHost", true}, {name, true}, {upper, true},
               {"127.0.0.1", false}, {"", false}, {"..", false}, {std::string(name) + "x", false}};
  for (const Case& c : cases) EXPECT_EQ(plat::IsThisMachine(c.host), c.local) << '"' << c.host << '"';
}

TEST_F(Pipe, ALocalPipeCarriesBytesBothWaysInAPrivateFolder) {
  plat::PipeListener listener;
  // Listening starts before the server thread does, so the Connect below cannot come too early.
  ASSERT_TRUE(listener.ListenLocal("busbroker").ok());
  struct stat st {};
  ASSERT_EQ(lstat(plat::PipeFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(root.Path() / "run" / "pipes" / "busbroker"));

  std::thread server([&] {
    plat::PipeStream peer;
    ASSERT_TRUE(listener.Accept(peer).ok());
    char buffer[5];
    ASSERT_TRUE(peer.ReadAll(buffer, 5).ok());
    ASSERT_TRUE(peer.WriteAll(buffer, 5).ok());
  });
  plat::PipeStream pipe;
  // The host is this machine, so the socket file is used and port 1 plays no part; IsLocal
  // confirms it.
  ASSERT_TRUE(plat::PipeStream::Connect("localhost", "busbroker", 1, 2000, pipe).ok());
  EXPECT_TRUE(pipe.IsLocal());
  ASSERT_TRUE(pipe.WriteAll("*IDN?", 5).ok());
  // Five bytes are read into six zeroed ones, which leaves the NUL that the string comparison
  // needs.
  char echo[6] = {};
  ASSERT_TRUE(pipe.ReadAll(echo, 5).ok());
  EXPECT_STREQ(echo, "*IDN?");
  server.join();
  listener.Close();
  // Close removes the socket file as well as ending the listening.
  EXPECT_FALSE(std::filesystem::exists(root.Path() / "run" / "pipes" / "busbroker"));
}

TEST_F(Pipe, TcpOnLoopbackCarriesBytesAndAPeerThatClosesIsEpipeWithoutASignal) {
  plat::PipeListener listener;
  // Port 0 lets the kernel pick a free port, which Port() then reports.
  ASSERT_TRUE(listener.ListenTcp("127.0.0.1", 0).ok());
  ASSERT_NE(listener.Port(), 0);
  std::thread server([&] {
    plat::PipeStream peer;
    ASSERT_TRUE(listener.Accept(peer).ok());
    char buffer[3];
    ASSERT_TRUE(peer.ReadAll(buffer, 3).ok());
    ASSERT_TRUE(peer.WriteAll("ok", 2).ok());
  });  // the peer closes after its answer
  plat::PipeStream pipe;
  ASSERT_TRUE(plat::PipeStream::Connect("127.0.0.1", "busbroker", listener.Port(), 2000, pipe).ok());
  EXPECT_FALSE(pipe.IsLocal());
  ASSERT_TRUE(pipe.WriteAll("abc", 3).ok());
  char answer[4] = {};
  // Starts at 99 so that the 2 checked below must have been written by ReadAll, which reports the
  // partial count even when it fails.
  size_t got = 99;
  plat::PipeStatus st = pipe.ReadAll(answer, 4, plat::Clock::kForever, &got);
  server.join();
  EXPECT_EQ(st.code, EPIPE) << st.text;
  EXPECT_EQ(got, 2u);
  // Writing to the closed peer until the kernel notices: EPIPE or ECONNRESET,
  // never SIGPIPE (which would end the test program).
  plat::PipeStatus write;
  // The first write after the peer has closed can still succeed, because the kernel takes the
  // bytes before it learns of the close. Hence the loop.
  for (int i = 0; i < 100 && write.ok(); ++i) write = pipe.WriteAll("x", 1);
  EXPECT_TRUE(write.code == EPIPE || write.code == ECONNRESET) << write.text;
}

TEST_F(Pipe, NobodyListeningAndABadNameFailAtOnce) {
  plat::PipeStream pipe;
  // A local name without a socket file gives ENOENT, while a name with a path in it is refused as
  // EINVAL.
  EXPECT_EQ(plat::PipeStream::Connect(".", "busbroker", 1, 2000, pipe).code, ENOENT);
  EXPECT_EQ(plat::PipeStream::Connect(".", "../busbroker", 1, 2000, pipe).code, EINVAL);
  plat::PipeListener listener;
  ASSERT_TRUE(listener.ListenTcp("127.0.0.1", 0).ok());
  // Taken before Close, this is a port that was just free and now has no listener, so the
  // connection is refused and does not run into the time-out.
  const uint16_t port = listener.Port();
  listener.Close();
  EXPECT_EQ(plat::PipeStream::Connect("127.0.0.1", "busbroker", port, 2000, pipe).code, ECONNREFUSED);
  EXPECT_FALSE(pipe.IsOpen());
}

TEST_F(Pipe, ABusyListenerIsRetriedUntilTheTimeOut) {
  plat::PipeListener listener;
  // With a backlog of 0 the kernel still queues one connection, so the first Connect succeeds
  // without an Accept and the second finds the queue full.
  ASSERT_TRUE(listener.ListenLocal("busbroker", 0).ok());
  plat::PipeStream first;  // fills the queue of a listener that never accepts
  ASSERT_TRUE(plat::PipeStream::Connect(".", "busbroker", 1, 2000, first).ok());
  plat::PipeStream second;
  plat::PipeStatus st = plat::PipeStream::Connect(".", "busbroker", 1, 300, second);
  EXPECT_EQ(st.code, ETIMEDOUT) << st.text;
}

TEST_F(Pipe, AReadEndsWhenThePlatformClockPassesItsDeadline) {
  testkit::VirtualClock clock(1000);
  // The clock in use is kept and put back below, before the virtual one goes out of scope.
  plat::Clock* previous = plat::SetClock(&clock);
  plat::PipeListener listener;
  ASSERT_TRUE(listener.ListenLocal("silent").ok());
  plat::PipeStream pipe, peer;
  ASSERT_TRUE(plat::PipeStream::Connect(".", "silent", 1, 2000, pipe).ok());
  ASSERT_TRUE(listener.Accept(peer).ok());
  // Only two of the four bytes wanted are sent, so the read has to wait for its deadline and then
  // report got as 2.
  ASSERT_TRUE(peer.WriteAll("ab", 2).ok());
  plat::PipeStatus st;
  size_t got = 0;
  std::thread reader([&] {
    char buffer[4];
    // The deadline is a point on the clock, 1000 + 30000 = 31000, not a duration. The two advances
    // add up to exactly that, so it does not matter whether the reader starts before or after
    // them.
    st = pipe.ReadAll(buffer, 4, 1000 + 30000, &got);
  });
  clock.Advance(29999);
  clock.Advance(1);
  reader.join();
  plat::SetClock(previous);
  EXPECT_EQ(st.code, ETIMEDOUT) << st.text;
  EXPECT_EQ(got, 2u);
}

TEST_F(Pipe, AStaleSocketFileIsReplacedALiveOneIsNotAndStopEndsAccept) {
  {
    plat::PipeListener owner;
    ASSERT_TRUE(owner.ListenLocal("busbroker").ok());
    plat::PipeListener second;
    EXPECT_EQ(second.ListenLocal("busbroker").code, EADDRINUSE);
  }
  // A socket file that nobody listens on any more (a service that died).
  {
    plat::PipeListener dead;
    ASSERT_TRUE(dead.ListenLocal("busbroker").ok());
    std::filesystem::path kept = plat::PipeFolder() / "kept";
    // The hard link keeps the socket file alive under a second name while Close removes the first;
    // renaming it back leaves a socket file with no listener behind it.
    std::filesystem::create_hard_link(plat::PipeFolder() / "busbroker", kept);
    dead.Close();
    std::filesystem::rename(kept, plat::PipeFolder() / "busbroker");
  }
  plat::PipeListener listener;
  ASSERT_TRUE(listener.ListenLocal("busbroker").ok());
  plat::PipeStatus accepted;
  std::thread server([&] {
    plat::PipeStream peer;
    accepted = listener.Accept(peer);
  });
  // No client ever connects, so only Stop can end the Accept, whether it comes before or during
  // the call.
  listener.Stop();
  server.join();
  EXPECT_EQ(accepted.code, ECANCELED);
}

TEST_F(Pipe, AFolderThatOthersCanEnterIsNotUsed) {
  std::filesystem::create_directories(plat::PipeFolder());
  // The mode is set by chmod because the one given at creation depends on the umask. Connect
  // answers EACCES and not ENOENT, so the folder is checked before the socket file is looked for.
  ASSERT_EQ(chmod(plat::PipeFolder().c_str(), 0755), 0);
  plat::PipeListener listener;
  EXPECT_EQ(listener.ListenLocal("busbroker").code, EACCES);
  plat::PipeStream pipe;
  EXPECT_EQ(plat::PipeStream::Connect(".", "busbroker", 1, 2000, pipe).code, EACCES);
}

}  // namespace
