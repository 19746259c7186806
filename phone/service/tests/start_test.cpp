// The start waits and the boot handshakes against the simulated phone, with
// the wait dialog's views under the test's control.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "service_test_support.h"
#include "testkit/virtual_clock.h"

using duttest::Reports;
using servicetest::FakeViews;

namespace {

class StartTest : public servicetest::ServiceTest {
 protected:
  FakeViews views_;
};

// --- The start-string wait ------------------------------------------------------

TEST_F(StartTest, TheWaitAnswersEachTriggerAndEndsOnTheStartString) {
  service_.StartItp(3, "boot log line\r\n\xF8\r\n");
  EXPECT_EQ(uddutWaitForItpStartSymbol(handle_), 0);
  EXPECT_EQ(service_.StartAnswers(), 3);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"i\r", "i\r", "i\r"}));
  EXPECT_EQ(vanto_.With("SerialSetting 3 0 "),
            (std::vector<std::string>{"SerialSetting 3 0 500", "SerialSetting 3 0 15000"}))
      << "single-character reads with the internal wait, then the port time-out back";
  EXPECT_EQ(Reports<0>::Count(), 0u);

  const std::vector<handsetbasics::DialogState> shown = views_.Shown();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[1].caption, "Cancel") << "prepared";
  EXPECT_EQ(shown[1].text, "Waiting for Start Symbol...");
  EXPECT_EQ(shown[2].caption, "DUT3 Startup");
  EXPECT_EQ(shown[2].text, "DUT3:\nWait for start symbol");
  EXPECT_FALSE(shown[2].visible);
  EXPECT_TRUE(shown[3].visible) << "opened before the first read";
  EXPECT_FALSE(shown.back().visible) << "closed at the end";
  EXPECT_FALSE(views_.Open()) << "and destroyed";
}

TEST_F(StartTest, TheDialogShowsTheTextsAndNumberSetForIt) {
  EXPECT_EQ(uddutSetMessageBoxText(handle_, "시작", "전화기를 켜십시오", 7), 0);
  service_.StartItp();
  EXPECT_EQ(uddutWaitForItpStartSymbol(handle_), 0);
  const std::vector<handsetbasics::DialogState> shown = views_.Shown();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[2].caption, "DUT7 시작");
  EXPECT_EQ(shown[2].text, "DUT7:\n전화기를 켜십시오");

  EXPECT_EQ(uddutShowMessageBox(handle_, 0x100), 0) << "only the low byte counts";
  service_.StartItp();
  EXPECT_EQ(uddutWaitForItpStartSymbol(handle_), 0);
  EXPECT_EQ(views_.Made(), 1) << "no dialog while it is switched off";
}

TEST_F(StartTest, TheWaitEndsAtThePortTimeoutOnTheClock) {
  testkit::ScopedVirtualClock clock;
  EXPECT_EQ(uddutShowMessageBox(handle_, 0), 0);
  EXPECT_EQ(uddutSetInternalWaitForStartSymbolTimeout(handle_, 20), 0);
  phone_.SendNow("0xF8\r\n");  // answered, but the start string never comes
  auto wait = std::async(std::launch::async, [&] { return uddutWaitForItpStartSymbol(handle_); });
  while (wait.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) clock.Advance(1000);
  EXPECT_EQ(wait.get(), 600);
  EXPECT_EQ(LastText(),
            Text("WaitForItpStartSymbol", "CudDutMethods::WaitForStartStringCancelDialog", "Timeout occured"));
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"i\r"}));
  EXPECT_EQ(vanto_.With("SerialSetting 3 0 ").back(), "SerialSetting 3 0 15000") << "restored";
}

TEST_F(StartTest, TheOperatorAbortsTheWait) {
  EXPECT_EQ(uddutSetInternalWaitForStartSymbolTimeout(handle_, 50), 0);
  auto wait = std::async(std::launch::async, [&] { return uddutWaitForItpStartSymbol(handle_); });
  ASSERT_TRUE(views_.WaitVisible());
  EXPECT_TRUE(views_.PressAbort());
  EXPECT_EQ(wait.get(), 600);
  EXPECT_EQ(LastText(),
            Text("WaitForItpStartSymbol", "CudDutMethods::WaitForStartStringCancelDialog", "Aborted by user"));
  EXPECT_FALSE(views_.Open());

  // The next wait opens a dialog of its own, with the abort flag cleared.
  service_.StartItp();
  EXPECT_EQ(uddutWaitForItpStartSymbol(handle_), 0);
  EXPECT_EQ(views_.Made(), 2);
}

TEST_F(StartTest, AReadErrorEndsTheWait) {
  // A port of its own whose far end goes away (the test alone drives it).
  testkit::PtyPair port;
  std::filesystem::create_symlink(port.SlavePath(), bus_.Root() / "vanto/VANTO1/channel5");
  CudDutInterface* handle = nullptr;
  ASSERT_EQ(uddutInitialize(&handle, Reports<0>::Mode(), "Zirovodur5-1", "Tarquel", 0), 0);
  port.CloseMaster();
  EXPECT_EQ(uddutWaitForItpStartSymbol(handle), 300);
  uddutClose(handle);
  EXPECT_EQ(LastText(), Text("WaitForItpStartSymbol", "CudDutMethods::WaitForStartStringCancelDialog",
                             "Error receiving data from DUT"))
      << "the failure keeps its own text when the port time-out cannot be restored";
  EXPECT_FALSE(views_.Open());
}

TEST_F(StartTest, ThePowerUpWaitGivesUpAfter255OtherCharacters) {
  EXPECT_EQ(uddutShowMessageBox(handle_, 0), 0);
  phone_.SendNow(std::string(255, 'x') + "\x5A");
  EXPECT_EQ(uddutWaitForPowerUpSymbol(handle_), 300);
  EXPECT_EQ(LastText(), Text("WaitForPowerUpSymbol", "CudDutMethods::WaitForPowerUpSymbolCancelDialog",
                             "The correct symbol was not received"));
  EXPECT_EQ(uddutWaitForPowerUpSymbol(handle_), 0) << "the symbol after them is still there";
}

// --- Power-up and boot mode -------------------------------------------------------------

TEST_F(StartTest, ThePowerUpWaitTakesOnlyItsSymbols) {
  phone_.SendNow(std::string("\xAA\x00\x33\x7A", 4));
  EXPECT_EQ(uddutWaitForPowerUpSymbol(handle_), 0) << "0xAA is a boot symbol only";
  EXPECT_EQ(phone_.ReceivedBytes(), "") << "the symbol is not answered";
}

TEST_F(StartTest, EachBootSymbolRunsItsHandshake) {
  ASSERT_EQ(uddutSetTimeout(handle_, 300), 0);  // missing answers end soon
  using Boot = testkit::SimPhoneBoot;
  struct Case {
    const char* what;
    unsigned char symbol;
    void (*fault)(Boot&);
    int code;
    const char* message = nullptr;  // the stored text of a failure
    int byte0 = 0, byte1 = 0;
  };
  const Case cases[] = {
      {"version 5A", 0x5A, nullptr, 0, nullptr, 0x01, 0x02},
      {"version 7A", 0x7A, [](Boot& b) { b.version = std::string("\xF0\x00\x00\x00\x00\x00\x00\x00", 8); }, 0, nullptr,
       0xF0, 0x00},
      {"short version", 0x5A, [](Boot& b) { b.version = "1234567"; }, 600,
       "Timeout occured while receiving version from DUT", 0, 0},
      {"connect", 0x81, nullptr, 0, nullptr, 0x00, 0},
      {"connect 42", 0x81, [](Boot& b) { b.confirmation = "\x42"; }, 0, nullptr, 0x42, 0},
      {"no confirmation", 0x81, [](Boot& b) { b.confirmation = ""; }, 600,
       "Timeout occurred while receiving connection confirmation from DUT", 0, 0},
      {"no acknowledgement", 0x81, [](Boot& b) { b.acknowledgement = ""; }, 600,
       "Timeout occurred while receiving command acknowledgement from DUT", 0, 0},
      {"wrong acknowledgement", 0x81, [](Boot& b) { b.acknowledgement = "N"; }, 300,
       "The DUT answer to the timeout command was not valid", 0, 0},
      {"velboot", 0xAA, nullptr, 0, nullptr, 0, 0},
      {"not velboot", 0xAA, [](Boot& b) { b.velbootHeader[1] = '\x11'; }, 600, "DUT is not start in VELBOOT protocol.",
       0, 0},
      {"packet size", 0xAA, [](Boot& b) { b.velbootHeader[4] = '\x06'; }, 600, "DUT error, wrong packet size.", 0, 0},
      {"command", 0xAA, [](Boot& b) { b.velbootPacket[0] = '\x19'; }, 600, "DUT error, wrong command.", 0, 0},
      {"service mode", 0xAA, [](Boot& b) { b.velbootPacket[3] = '\x01'; }, 600, "DUT is not in service mode.", 0, 0},
      {"checksum", 0xAA, [](Boot& b) { b.velbootPacket[6] = '\xED'; }, 600, "DUT error, wrong checksum.", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(uddutClearDevice(handle_), 0);
    phone_.ClearLog();
    Boot boot;
    if (c.fault) c.fault(boot);
    service_.SetBoot(boot);
    service_.PowerUpInBoot(c.symbol);
    int byte0 = -1, byte1 = -1;
    EXPECT_EQ(uddutSetDutInBootMode(handle_, &byte0, &byte1), c.code);
    if (c.code == 0) {
      EXPECT_EQ(byte0, c.byte0);
      EXPECT_EQ(byte1, c.byte1);
    } else {
      EXPECT_EQ(LastText(), Text("SetDutInBootMode", "CudDutMethods::SetDutInBootMode", c.message));
    }
    const std::string sent = phone_.ReceivedBytes();
    if (c.symbol == 0x81) {
      EXPECT_EQ(sent.substr(0, 1), "D");
      if (c.code != 600 || sent.size() > 1) {
        EXPECT_EQ(sent, std::string("DT\0", 3));
      }
    } else if (c.symbol == 0xAA) {
      EXPECT_EQ(sent, "") << "a VELBOOT phone is only listened to";
    } else {
      EXPECT_EQ(sent, "?");
    }
  }
}

}  // namespace
