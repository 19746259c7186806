// The simulated phone's firmware and what it stands on: parts that take
// lines in order, the phone's own rules behind them, the feed of its
// position, its flash file and its hardware.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "testkit/sim_phone.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_position.h"
#include "testkit/temp_root.h"

namespace {

// The station's end of the phone's port.
class Port {
 public:
  // Non-blocking, so that Read can keep its own deadline instead of hanging on a silent phone. A
  // failed open leaves fd_ negative and shows up at the first Write, whose byte count then doesn't
  // match.
  explicit Port(testkit::SimPhone& phone) : fd_(::open(phone.PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Write(const std::string& bytes) { EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // What comes within `ms` (real time).
  std::string Read(int ms = 300) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A complete answer ends the wait early; otherwise the whole time is spent, so a test that
    // expects silence costs all of `ms`.
    while (std::chrono::steady_clock::now() < until) {
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<size_t>(n));
        // The end is looked for in everything gathered so far, so a CR LF split between two reads
        // still counts.
        if (got.size() >= 2 && got.compare(got.size() - 2, 2, "\r\n") == 0) break;
      } else {
        // No data yet and a read error are treated alike: wait briefly and try again until the
        // deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return got;
  }

 private:
  int fd_;
};

// A part that answers one mnemonic with a fixed payload.
struct Fixed : testkit::SimPhonePart {
  Fixed(std::string mnemonic, std::string payload) : mnemonic(std::move(mnemonic)), payload(std::move(payload)) {}
  bool OnCommand(testkit::SimPhoneFirmware& firmware, const std::string& line) override {
    // Only the first four characters count, so "TEMP" and "TEMP=0,2" both match. Returning false
    // offers the line to the next part and, after the last one, to the phone's rules.
    if (line.substr(0, 4) != mnemonic) return false;
    firmware.Answer(mnemonic, payload);
    return true;
  }
  void OnPowerLoss(testkit::SimPhoneFirmware&) override { ++losses; }
  std::string mnemonic, payload;
  std::atomic<int> losses{0};  // counted on the phone's thread
};

// Polls in real time for about three seconds. The condition is evaluated once more at the end, so
// it must stay true once reached; a passing state could be missed.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(SimPhoneFirmware, PartsTakeLinesInOrderAndTheRulesGetTheRest) {
  testkit::SimPhone phone;
  Port port(phone);
  auto first = std::make_shared<Fixed>("TEMP", "first");
  // Claims the same mnemonic as the first part, so the order of adding decides which one answers.
  auto second = std::make_shared<Fixed>("TEMP", "second");
  auto other = std::make_shared<Fixed>("ADCR", "512");
  phone.Firmware().Add(first);
  phone.Firmware().Add(second);
  phone.Firmware().Add(other);
  phone.On("VERS").Payload("rule");
  // Hidden by the part for the same mnemonic until PassOn below.
  phone.On("ADCR").Payload("from the rule");

  struct Case {
    const char* line;
    const char* answer;
  };
  for (const Case& c : {Case{"TEMP=0,2\r", "TEMP:first,OK\r\n"}, Case{"ADCR=5\r", "ADCR:512,OK\r\n"},
                        Case{"VERS\r", "VERS:rule,OK\r\n"}}) {
    port.Write(c.line);
    EXPECT_EQ(port.Read(), c.answer) << c.line;
  }
  // The part stays added, but its mnemonic now goes past it to the rule.
  phone.Firmware().PassOn("ADCR");
  port.Write("ADCR=5\r");
  EXPECT_EQ(port.Read(), "ADCR:from the rule,OK\r\n");
  phone.Firmware().Remove(first.get());
  port.Write("TEMP\r");
  EXPECT_EQ(port.Read(), "TEMP:second,OK\r\n");

  // The part still supplies just mnemonic and payload; the spacing of the answer comes from the
  // firmware's Answer.
  phone.SetDialect(testkit::PhoneDialect::Tarquel);
  port.Write("TEMP\r");
  EXPECT_EQ(port.Read(), "TEMP: second, OK\r\n") << "answers in the phone's dialect";
}

TEST(SimPhoneFirmware, WithoutFeedThePhoneIsSilentAndLosesItsWorkingState) {
  testkit::SimPhone phone;
  Port port(phone);
  auto part = std::make_shared<Fixed>("TEMP", "21");
  phone.Firmware().Add(part);
  auto position = std::make_shared<testkit::SimPosition>();
  position->SetBattery(2.5);  // below the phone's minimum
  phone.Firmware().AttachPosition(position);
  // Taken after attaching, so the later check counts just the loss caused by removing the battery.
  const uint64_t losses = position->PowerLosses();
  EXPECT_FALSE(phone.Firmware().Running());
  port.Write("TEMP\r");
  EXPECT_EQ(port.Read(200), "");
  EXPECT_EQ(position->Mode(), testkit::SimPhoneMode::Off);

  position->SetBattery(3.8);
  port.Write("TEMP\r");
  EXPECT_EQ(port.Read(), "TEMP:21,OK\r\n");
  // The line above was already answered while booting; Idle follows by itself, hence the wait.
  EXPECT_EQ(position->Mode(), testkit::SimPhoneMode::Booting);
  EXPECT_TRUE(WaitFor([&] { return position->Mode() == testkit::SimPhoneMode::Idle; }));

  position->SetBattery(3.8, false);
  // The part is told on the phone's thread, so the loss has to be waited for before the position
  // is checked.
  EXPECT_TRUE(WaitFor([&] { return part->losses == 1; }));
  EXPECT_EQ(position->PowerLosses(), losses + 1);
  EXPECT_EQ(position->DrawnCurrent(), 0.0);

  // A charger alone runs the phone too.
  position->SetCharger(5.0);
  EXPECT_TRUE(WaitFor([&] { return phone.Firmware().Running(); }));
}

TEST(SimPosition, TheBatteryDeliversTheLoadsUnlessTheChargerCoversThem) {
  testkit::SimPosition position;
  position.SetMode(testkit::SimPhoneMode::Idle);
  position.SetLoad("base", 0.05);
  position.SetLoad("lights", 0.02);
  EXPECT_DOUBLE_EQ(position.BatteryCurrent(), 0.07);
  // Setting a load again replaces its value, so zero takes it out of the sum: 0.05 + 0.02 becomes
  // 0.05.
  position.SetLoad("lights", 0.0);
  EXPECT_DOUBLE_EQ(position.DrawnCurrent(), 0.05);
  position.SetCharger(5.0);
  position.SetChargeCurrent(0.4);
  // The charger carries the phone's 0.05 and the charging current of 0.4; the battery's share is
  // then the charging current alone, negative because it flows in.
  EXPECT_DOUBLE_EQ(position.ChargerCurrent(), 0.45);
  EXPECT_DOUBLE_EQ(position.BatteryCurrent(), -0.4) << "the battery is charged";
  position.SetCharger(5.0, false);
  position.SetBattery(3.8, false);
  // The load and the charging current are still set, but with both sources disconnected nothing
  // flows.
  EXPECT_DOUBLE_EQ(position.BatteryCurrent(), 0.0);
  EXPECT_FALSE(position.Powered());
}

TEST(SimPhoneFlash, AFileOfTheNameIsWrittenWholeAndReadByTheNextPhone) {
  testkit::TempStationRoot root;
  {
    testkit::SimPhoneFlash flash;
    ASSERT_TRUE(flash.Name("DUT-7"));
    EXPECT_TRUE(flash.Set("LVBA", "812,3300,1020,4200"));
    EXPECT_TRUE(flash.Set("approved", "31"));
    // The file holds one key=value line per entry, so a key with '=' or a value with a line break
    // could not be read back unchanged. Commas in a value are fine.
    EXPECT_FALSE(flash.Set("bad=key", "x"));
    EXPECT_FALSE(flash.Set("key", "two\nlines"));
  }
  const std::filesystem::path file = root.Path() / "bench/phones/DUT-7.flash";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The exact text also shows that the two refused entries left nothing behind.
  EXPECT_EQ(text, "LVBA=812,3300,1020,4200\napproved=31\n");
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(entry.path().filename(), "DUT-7.flash") << "no temporary left";

  // A fresh object has only the file to go by, so the value must come from disk.
  testkit::SimPhoneFlash next;
  ASSERT_TRUE(next.Name("DUT-7"));
  EXPECT_EQ(next.GetOr("LVBA", ""), "812,3300,1020,4200");

  // The name becomes a file name, so separators of either kind and an empty name are refused.
  for (const char* bad : {"../escape", "a/b", "", "x\\y"}) EXPECT_FALSE(testkit::SimPhoneFlash().Name(bad)) << bad;
}

TEST(SimPhoneHardware, TheSameSeedAndNameGiveTheSamePhone) {
  const testkit::SimPhoneHardware a = testkit::SimPhoneHardware::Made(7, "DUT1");
  const testkit::SimPhoneHardware b = testkit::SimPhoneHardware::Made(7, "DUT1");
  const testkit::SimPhoneHardware c = testkit::SimPhoneHardware::Made(7, "DUT2");
  const testkit::SimPhoneHardware d = testkit::SimPhoneHardware::Made(8, "DUT1");
  // Compared exactly, since the same seed and name must repeat the same values, not merely similar
  // ones.
  EXPECT_EQ(a.adcGain, b.adcGain);
  EXPECT_EQ(a.rtcPpm, b.rtcPpm);
  // The name alone differs here, the seed alone in the next check; either is enough to change the
  // gain.
  EXPECT_NE(a.adcGain, c.adcGain);
  EXPECT_NE(a.adcGain, d.adcGain);
  // The spread stays small: a gain between 0.94 and 1.06.
  EXPECT_NEAR(a.adcGain, 1.0, 0.06);
}

}  // namespace
