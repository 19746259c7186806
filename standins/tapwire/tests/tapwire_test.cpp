// The virtual COM port driver stand-in through its exports: instances taken
// machine-wide, the COM link (never over an existing one, removed only while
// it is its own), and the client's traffic as completed requests: a write,
// the reads that answer it (again while they come back full, none while the
// client's input is full), a changed line speed and a flush.
#include "tapwire.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "benchplat/serial.h"
#include "testkit/capture.h"
#include "testkit/temp_root.h"

namespace {

constexpr uint32_t kRead = 0x400004, kWrite = 0x400008, kPort = 0x40000C, kSetting = 0x400010;

std::string Le(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}
uint32_t FromLe(const std::string& in) {
  const auto* b = reinterpret_cast<const unsigned char*>(in.data());
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// One request of the bus server's side, with its output and completion.
class Request {
 public:
  Request(intptr_t handle, uint32_t code, const std::string& input, uint32_t outSize)
      : handle_(handle), out_(outSize, '\0') {
    result_ = TapwireRequest(handle, code, input.data(), static_cast<uint32_t>(input.size()), out_.data(),
                             outSize, &Done, this);
  }
  // A request still pending goes with a cancel of its handle.
  ~Request() {
    if (!Wait(0)) TapwireCancel(handle_);
  }
  int32_t Issued() const { return result_; }
  // The output once completed (bounded wait in real time); none before.
  std::optional<std::string> Output(int timeoutMs = 5000) {
    if (!Wait(timeoutMs) || status_ != 0) return std::nullopt;
    return out_.substr(0, count_);
  }
  bool Wait(int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return result_ != 0 || cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done_; });
  }

 private:
  static void Done(void* context, uint32_t count, int32_t status) {
    auto* self = static_cast<Request*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->count_ = count;
    self->status_ = status;
    self->done_ = true;
    self->cv_.notify_all();
  }
  intptr_t handle_;
  std::string out_;
  int32_t result_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  uint32_t count_ = 0;
  int32_t status_ = -1;
};

class Tapwire : public ::testing::Test {
 protected:
  testkit::TempStationRoot root{"tapwire-test"};
};

TEST_F(Tapwire, InstancesAreTakenMachineWideUntilClosed) {
  intptr_t first = 0, again = 0;
  ASSERT_EQ(TapwireOpen(1, &first), 0u);
  EXPECT_EQ(TapwireOpen(1, &again), 31u);
  // Another process of the user finds it taken too.
  const pid_t child = fork();
  if (child == 0) {
    intptr_t other = 0;
    _exit(TapwireOpen(1, &other) == 31 && TapwireOpen(2, &other) == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TapwireOpen(0, &again), static_cast<uint32_t>(EINVAL));
  EXPECT_EQ(TapwireOpen(33, &again), static_cast<uint32_t>(EINVAL));
  TapwireClose(first);
  ASSERT_EQ(TapwireOpen(1, &again), 0u);
  TapwireClose(again);
}

TEST_F(Tapwire, ThePortIsALinkToAPtyNeverOverAnExistingOneAndGoesOnlyWhenItsOwn) {
  const std::filesystem::path link = plat::ComLinkFolder() / "com5";
  intptr_t handle = 0;
  ASSERT_EQ(TapwireOpen(1, &handle), 0u);
  // The transfer count: 1 when the port was made.
  Request made(handle, kPort, std::string(1, '\x05'), 0);
  ASSERT_TRUE(made.Wait());
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);

  // A second port on COM 5 is refused and the link stays.
  intptr_t other = 0;
  ASSERT_EQ(TapwireOpen(2, &other), 0u);
  const std::filesystem::path target = std::filesystem::read_symlink(link);
  {
    struct Result {
      uint32_t count = 99;
    } result;
    TapwireRequest(
        other, kPort, "\x05", 1, nullptr, 0, [](void* c, uint32_t count, int32_t) { static_cast<Result*>(c)->count = count; },
        &result);
    EXPECT_EQ(result.count, 0u);
  }
  EXPECT_EQ(std::filesystem::read_symlink(link), target);
  TapwireClose(other);
  EXPECT_EQ(std::filesystem::read_symlink(link), target);

  // Someone else's link in its place is left alone.
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/dev/null", link);
  Request removed(handle, kPort, std::string(1, '\0'), 0);
  ASSERT_TRUE(removed.Wait());
  EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null");
  std::filesystem::remove(link);

  // PORT again, then close: its own link goes with it.
  Request remade(handle, kPort, std::string(1, '\x05'), 0);
  ASSERT_TRUE(remade.Wait());
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  TapwireClose(handle);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

class TapwireTraffic : public Tapwire {
 protected:
  void SetUp() override {
    ASSERT_EQ(TapwireOpen(1, &handle), 0u);
    Request made(handle, kPort, std::string(1, '\x06'), 0);
    ASSERT_TRUE(made.Wait());
    client = open((plat::ComLinkFolder() / "com6").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(client, 0);
  }
  void TearDown() override {
    if (client >= 0) close(client);
    TapwireClose(handle);
  }
  void ClientWrite(const std::string& bytes) { ASSERT_EQ(write(client, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string ClientRead(size_t count) {
    std::string got;
    char buffer[8192];
    while (got.size() < count) {
      const ssize_t n = read(client, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  intptr_t handle = 0;
  int client = -1;
};

TEST_F(TapwireTraffic, AWriteIsAnsweredByReadsWhileTheyComeBackFull) {
  auto write1 = std::make_unique<Request>(handle, kWrite, Le(0), 10240);
  auto read1 = std::make_unique<Request>(handle, kRead, Le(0), 4);
  ClientWrite("*IDN?\n");
  std::optional<std::string> written = write1->Output();
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "*IDN?\n");
  // No read is asked before the write's result is back.
  auto write2 = std::make_unique<Request>(handle, kWrite, Le(0), 10240);
  std::optional<std::string> wanted = read1->Output();
  ASSERT_TRUE(wanted);
  EXPECT_EQ(FromLe(*wanted), 4095u);  // the room of the client's input

  // A full answer: the bytes reach the client, and a read asks again, for
  // the room the client's input has by then; a short answer ends the asking.
  const std::string full(4095, 'a');
  auto read2 = std::make_unique<Request>(handle, kRead, Le(0) + full, 4);
  EXPECT_EQ(ClientRead(4095), full);
  wanted = read2->Output();
  ASSERT_TRUE(wanted);
  std::string rest = "end\n";
  std::unique_ptr<Request> read3;
  for (;;) {
    const uint32_t room = FromLe(*wanted);
    ASSERT_GE(room, 1u);
    ASSERT_LE(room, 4095u);
    const std::string part = rest.substr(0, std::min<size_t>(room, rest.size()));
    rest.erase(0, part.size());
    read3 = std::make_unique<Request>(handle, kRead, Le(0) + part, 4);
    if (part.size() < room) break;
    wanted = read3->Output();
    ASSERT_TRUE(wanted);
  }
  EXPECT_EQ(ClientRead(4), "end\n");

  // The next write goes on as before.
  ClientWrite("X");
  written = write2->Output();
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "X");
  TapwireCancel(handle);  // what is outstanding completes before Cancel returns
  EXPECT_TRUE(read3->Wait(0));
  EXPECT_FALSE(read3->Output(0));
}

TEST_F(TapwireTraffic, ALineSpeedChangeComesBeforeTheWriteAndAFlushIsAPurge) {
  auto setting1 = std::make_unique<Request>(handle, kSetting, Le(0), 104);
  auto write1 = std::make_unique<Request>(handle, kWrite, Le(0), 10240);
  auto read1 = std::make_unique<Request>(handle, kRead, Le(0), 4);
  termios t{};
  ASSERT_EQ(tcgetattr(client, &t), 0);
  cfsetospeed(&t, B19200);
  cfsetispeed(&t, B19200);
  ASSERT_EQ(tcsetattr(client, TCSANOW, &t), 0);
  ClientWrite("AT\r");
  std::optional<std::string> baud = setting1->Output();
  ASSERT_TRUE(baud);
  EXPECT_EQ(*baud, Le(0x1B0004) + Le(19200));
  // The write waits for the setting's result.
  testkit::EventCapture events;
  auto setting2 = std::make_unique<Request>(handle, kSetting, Le(6), 104);  // the owner refused it
  std::optional<std::string> written = write1->Output();
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "AT\r");
  // The refusal cannot go back to the client: it is logged.
  EXPECT_TRUE(events.Find({.source = "tapwire", .type = plat::EventType::Warning, .id = 6,
                           .text = "The setting of the client of com6 failed with 6."}));
  auto write2 = std::make_unique<Request>(handle, kWrite, Le(0), 10240);
  ASSERT_TRUE(read1->Output());
  auto read2 = std::make_unique<Request>(handle, kRead, Le(0), 4);  // no answer: the command had none

  ASSERT_EQ(tcflush(client, TCIOFLUSH), 0);
  std::optional<std::string> purge = setting2->Output();
  ASSERT_TRUE(purge);
  ASSERT_EQ(purge->size(), 8u);
  EXPECT_EQ(FromLe(purge->substr(0, 4)), 0x1B004Cu);
  EXPECT_NE(FromLe(purge->substr(4)) & 0x000C, 0u);
  auto setting3 = std::make_unique<Request>(handle, kSetting, Le(0), 104);
  TapwireCancel(handle);
}

}  // namespace
