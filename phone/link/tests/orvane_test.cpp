// The boot download of the Orvane phones: its frames and check value, and
// whole downloads into the simulated boot loader over the bus server's serial
// device, with their failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "handsetlink.h"
#include "link_test_support.h"
#include "phone_objects.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_boot_loader.h"

using linktest::Reports;

namespace {

TEST(OrvaneFrames, TheCheckValueIsThatOfCrc16Mcrf4xx) {
  const char* text = "123456789";
  EXPECT_EQ(COrvane::Crc(reinterpret_cast<const unsigned char*>(text), 9), 0x6F91);
}

TEST(OrvaneFrames, DleBytesOfPayloadAndCrcAreDoubled) {
  COrvane phone(nullptr);
  struct Case {
    std::vector<unsigned char> payload;
  };
  for (const Case& c : {Case{{0x04, 0x01, 0x00, 0x10, 0x01, 0xFF}}, Case{{0x80, 0x05}}, Case{{0x10, 0x10}},
                        Case{{}}}) {
    unsigned char frame[64] = {};
    const int n = phone.BuildBootFrame(c.payload.data(), frame, static_cast<int>(c.payload.size()));
    const uint16_t crc = COrvane::Crc(c.payload.data(), c.payload.size());
    std::vector<unsigned char> expected{0x10, 0x02};
    for (unsigned char byte : c.payload) {
      expected.push_back(byte);
      if (byte == 0x10) expected.push_back(byte);
    }
    for (unsigned char byte : {static_cast<unsigned char>(crc & 0xFF), static_cast<unsigned char>(crc >> 8)}) {
      expected.push_back(byte);
      if (byte == 0x10) expected.push_back(byte);
    }
    expected.push_back(0x10);
    expected.push_back(0x03);
    EXPECT_EQ(std::vector<unsigned char>(frame, frame + n), expected);
  }
  // The probe block of the baud-rate change carries its address byte 0x10 twice.
  const unsigned char probe[] = {0x04, 0x01, 0x00, 0x10, 0x01, 0xFF};
  unsigned char frame[32] = {};
  phone.BuildBootFrame(probe, frame, sizeof probe);
  EXPECT_EQ(frame[5], 0x10);
  EXPECT_EQ(frame[6], 0x10);
}

// A phone of the Orvane type on a COM port of the bus server, in its boot
// loader.
class OrvaneDownloadTest : public ::testing::Test {
 protected:
  static constexpr int kCom = 8;

  OrvaneDownloadTest() { Reports<0>::Clear(); }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    phone_.LinkAsCom(kCom);
    ASSERT_TRUE(linktest::AddSerialPhone(kCom));
    ASSERT_TRUE(linktest::BusHasSerialDevice());
    handle_ = std::make_unique<CZirovodur>(Reports<0>::Mode());
    char type[] = "Orvane";
    ASSERT_EQ(handle_->Initialize("PH_S", type, 0), 0);
    loader_.SetPacing(false);
    phone_.On("VERS").Payload("APP 1.0");  // the downloaded program
  }

  // A file of `size` bytes (every byte value, 0x10 among them) as C:\boot.bin.
  std::vector<uint8_t> File(size_t size, const std::string& name = "boot.bin") {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    const std::filesystem::path path = bus_.Root() / "drive_c" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return bytes;
  }
  int Download(const char* path = "C:\\boot.bin") { return handle_->EnterTransparentMode(path); }
  uint32_t PortRate() { return phone_.Pty().Termios().ospeed; }

  testkit::FakeBus bus_;
  testkit::ScriptedPrompts prompts_;
  testkit::SimPhone phone_;
  testkit::SimOrvaneBootLoader loader_{phone_};
  std::unique_ptr<CZirovodur> handle_;
};

TEST_F(OrvaneDownloadTest, FilesArriveInBlocksFrom0x1000AndThePhoneRunsThemAt9600) {
  struct Case {
    size_t size;
    std::vector<testkit::SimOrvaneBootLoader::Block> blocks;  // after the probe block of the baud change
  };
  for (const Case& c : {Case{600, {{0x1000, 240}, {0x10F0, 240}, {0x11E0, 120}}},
                        Case{480, {{0x1000, 240}, {0x10F0, 240}}},
                        Case{0, {{0x1000, 0}}},
                        Case{1000, {{0x1000, 240}, {0x10F0, 240}, {0x11E0, 240}, {0x12D0, 240}, {0x13C0, 40}}},
                        Case{240 * 120 + 7, {}}}) {  // more blocks than reads an acknowledgement may take
    SCOPED_TRACE(c.size);
    Reports<0>::Clear();
    const std::vector<uint8_t> file = File(c.size);
    loader_.PowerUp();
    ASSERT_EQ(Download(), 0) << (Reports<0>::Count() ? Reports<0>::Last().text : "");
    std::vector<testkit::SimOrvaneBootLoader::Block> expected = c.blocks;
    if (expected.empty())
      for (size_t at = 0; at < c.size; at += 240) expected.push_back({unsigned(0x1000 + at), std::min<size_t>(240, c.size - at)});
    const std::vector<testkit::SimOrvaneBootLoader::Block> blocks = loader_.Blocks();
    ASSERT_EQ(blocks.size(), expected.size() + 1);
    EXPECT_EQ(blocks[0].address, 0x1000u);
    EXPECT_EQ(blocks[0].count, 1u);
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(blocks[i + 1].address, expected[i].address) << i;
      EXPECT_EQ(blocks[i + 1].count, expected[i].count) << i;
    }
    if (c.size) {
      EXPECT_EQ(loader_.Image(0x1000, c.size), file);
    }
    EXPECT_TRUE(loader_.Started());
    EXPECT_EQ(PortRate(), 9600u);
    EXPECT_EQ(Reports<0>::Count(), 0u);

    char answer[32] = {};
    EXPECT_EQ(handle_->SendReceiveCommand("VERS\r", answer, sizeof answer), 0) << "the started phone answers";
    EXPECT_STREQ(answer, "APP 1.0");
  }
}

TEST_F(OrvaneDownloadTest, PacedAtTheLineRateTheDownloadStillArrives) {
  loader_.SetPacing(true);
  const std::vector<uint8_t> file = File(2000);
  loader_.PowerUp(std::string("\x7F\x01\x02\x03", 4));  // the start at the second byte
  ASSERT_EQ(Download(), 0);
  EXPECT_EQ(loader_.Image(0x1000, file.size()), file);
}

TEST_F(OrvaneDownloadTest, EachFailingStepEndsTheDownloadWithItsText) {
  struct Case {
    const char* name;
    std::function<void(testkit::SimOrvaneBootLoader&)> fault;
    std::string start;
    const char* path;
    std::vector<std::string> reports;
    uint32_t rateAfter;
  };
  const std::string good("\x01\x02\x03", 3);
  const std::vector<Case> cases = {
      {"bad start", [](auto&) {}, std::string("\x01\x02\x04", 3), "C:\\boot.bin",
       {"CheckStart received ack: 01 02 04 00 00 00", "EnterTransparentMode: Start failed!"}, 9600},
      {"bad CRC of the baud change", [](auto& l) { l.CorruptAck(2); }, good, "C:\\boot.bin",
       {"CheckChecksum: Checksum is not correct", "EnterTransparentMode: Change baudrate failed!"}, 9600},
      {"bad CRC of a block", [](auto& l) { l.CorruptAck(4); }, good, "C:\\boot.bin",
       {"CheckChecksum: Checksum is not correct", "DownloadData", "EnterTransparentMode: Download data failed!"},
       38400},
      {"refused block", [](auto& l) { l.RefuseBlock(3); }, good, "C:\\boot.bin",
       {"EnterTransparentMode: Download data failed!"}, 38400},
      {"missing file", [](auto&) {}, good, "C:\\none.bin",
       {"DownloadData: Could not open file!", "EnterTransparentMode: Download data failed!"}, 38400},
      {"a FIFO", [](auto&) {}, good, "C:\\fifo.bin",
       {"DownloadData: Could not open file!", "EnterTransparentMode: Download data failed!"}, 38400},
  };
  File(600);
  ASSERT_EQ(::mkfifo((bus_.Root() / "drive_c" / "fifo.bin").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handle_->SetComPortBaudrate(9600);
    handle_->DevClear();
    loader_.CorruptAck(0);
    loader_.RefuseBlock(0);
    c.fault(loader_);
    Reports<0>::Clear();
    loader_.PowerUp(c.start);
    EXPECT_EQ(Download(c.path), -1);
    std::vector<std::string> texts;
    for (const auto& report : Reports<0>::Take()) texts.push_back(report.text);
    EXPECT_EQ(texts, c.reports);
    EXPECT_EQ(PortRate(), c.rateAfter);
    EXPECT_FALSE(loader_.Started());
  }
}

TEST_F(OrvaneDownloadTest, ALoaderThatStaysAt9600IsNotHeardAndTheDownloadEnds) {
  File(600);
  loader_.IgnoreBaudChange(true);
  loader_.PowerUp();
  EXPECT_EQ(Download(), -1);
  ASSERT_GE(Reports<0>::Count(), 1u);
  EXPECT_EQ(Reports<0>::Last().text, "EnterTransparentMode: Download data failed!");
  EXPECT_EQ(loader_.Rate(), 9600);
  EXPECT_EQ(loader_.Blocks().size(), 1u) << "only the probe block came through";
}

}  // namespace
