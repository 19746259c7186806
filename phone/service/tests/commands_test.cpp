// The service commands against the simulated phone: phone data, ITP
// commands, the serial link and raw traffic, the argument checks that come
// before anything is sent, and handles shared on one phone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "service_test_support.h"

using duttest::Reports;
using servicetest::FakeViews;

namespace {

class CommandsTest : public servicetest::ServiceTest {};

// --- Phone data -------------------------------------------------------------------

TEST_F(CommandsTest, SerialNumbersAreWrittenAndReadBack) {
  EXPECT_EQ(uddutWriteSerialNumber(handle_, 0, "SN-0001"), 0);
  EXPECT_EQ(uddutWriteSerialNumber(handle_, 1, "SN 0002/B"), 0);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"PPWR=0,0,\"SN-0001\"\r", "PPWR=0,1,\"SN 0002/B\"\r"}));
  EXPECT_EQ(service_.Snapshot().serial[1], "\"SN 0002/B\"");

  char serial[32] = {};
  EXPECT_EQ(uddutReadSerialNumber(handle_, 0, serial, sizeof serial), 0);
  EXPECT_STREQ(serial, "\"SN-0001\"") << "the payload as the phone sends it";
  EXPECT_EQ(phone_.Received().back(), "PPRE=0,0\r");
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(CommandsTest, ProductNumberAndRevisionStateAreSplitAtTheFirstComma) {
  EXPECT_EQ(uddutWriteProductNumberAndRevisionState(handle_, 1, "KRC 101 1234/1", "R2A"), 0);
  EXPECT_EQ(phone_.Received().back(), "PPWR=1,1,\"KRC 101 1234/1\",\"R2A\"\r");

  char product[32] = {}, revision[8] = {};
  EXPECT_EQ(uddutReadProductNumberAndRevisionState(handle_, 1, product, sizeof product, revision, sizeof revision), 0);
  EXPECT_STREQ(product, "\"KRC 101 1234/1\"");
  EXPECT_STREQ(revision, "\"R2A\"");

  // The answer "KRC 101 1234/1","R2A": 16 and 5 characters.
  struct Case {
    int productSize, revisionSize;
    const char* message;
  };
  for (const Case& c : {Case{16, 8, "The szProduct string is not large enough"},
                        Case{32, 5, "The szRevision string is not large enough"},
                        Case{-1, 8, "The szProduct string is not large enough"}}) {
    EXPECT_EQ(uddutReadProductNumberAndRevisionState(handle_, 1, product, c.productSize, revision, c.revisionSize),
              200);
    EXPECT_EQ(LastText(), Text("ReadProductNumberAndRevisionState",
                               "CudDutMethods::ConvertStringToProductNumberAndRevisionState", c.message));
  }

  service_.PassOn("PPRE");
  phone_.On("PPRE").Payload("no split symbol");
  EXPECT_EQ(uddutReadProductNumberAndRevisionState(handle_, 0, product, sizeof product, revision, sizeof revision),
            300);
  EXPECT_EQ(LastText(),
            Text("ReadProductNumberAndRevisionState", "CudDutMethods::ConvertStringToProductNumberAndRevisionState",
                 "The splitsymbol was not found in the given string"));
}

TEST_F(CommandsTest, TheApprovedFlagIsWrittenInDecimalAndReadInHexadecimal) {
  EXPECT_EQ(uddutSetApprovedFlag(handle_, 255), 0);
  EXPECT_EQ(phone_.Received().back(), "PPWR=3,255\r");
  service_.Update([](testkit::SimPhoneData& data) { data.approvedFlag = 0x1F; });
  unsigned int flag = 0;
  EXPECT_EQ(uddutGetApprovedFlag(handle_, &flag), 0);
  EXPECT_EQ(flag, 31u);
  EXPECT_EQ(phone_.Received().back(), "PPRE=3\r");

  service_.PassOn("PPRE");
  phone_.On("PPRE").Payload("100").Payload("none");
  for (int i = 0; i < 2; ++i) {
    flag = 7;
    EXPECT_EQ(uddutGetApprovedFlag(handle_, &flag), 300);
    EXPECT_EQ(flag, 7u) << "left as it was";
    EXPECT_EQ(LastText(), Text("GetApprovedFlag", "CudDutMethods::GetApprovedFlag",
                               "The flag returned for the DUT is not within the limits"));
  }
}

// --- ITP commands ------------------------------------------------------------------------

TEST_F(CommandsTest, TheDefaultPortIsNamedWithoutRegardToCase) {
  struct Case {
    const char* port;
    int number;
  };
  for (const Case& c : {Case{"uart0", 0}, Case{"ACB", 0}, Case{"Uart1", 1}, Case{"EDB", 1}, Case{"usb", 2}}) {
    EXPECT_EQ(uddutSetDefaultPort(handle_, c.port), 0) << c.port;
    EXPECT_EQ(phone_.Received().back(), "DEFP=" + std::to_string(c.number) + "\r");
    EXPECT_EQ(service_.Snapshot().defaultPort, c.number);
  }
}

TEST_F(CommandsTest, TheVersionNeedsRoomForItsTerminator) {
  const std::string version = service_.Snapshot().version;
  std::vector<char> buffer(version.size() + 1, 'x');
  EXPECT_EQ(uddutGetItpVersion(handle_, buffer.data(), static_cast<int>(version.size())), 200);
  EXPECT_EQ(LastText(), Text("GetItpVersion", "CudDutMethods::GetItpVersion", "Received string is too large"));
  EXPECT_EQ(uddutGetItpVersion(handle_, buffer.data(), static_cast<int>(buffer.size())), 0);
  EXPECT_EQ(std::string(buffer.data()), version);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"VERS\r", "VERS\r"}));
}

TEST_F(CommandsTest, ItpCommandsGetTheirCarriageReturnAndACheckedAnswer) {
  phone_.On("TEST").Payload("1,2,3");
  phone_.On("FAIL").Error("1,ERR");
  EXPECT_EQ(uddutSendItpCommand(handle_, "TEST=9"), 0);
  char answer[16] = {};
  EXPECT_EQ(uddutSendReceiveItpCommand(handle_, "TEST", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "1,2,3");
  EXPECT_EQ(uddutSendReceiveItpCommand(handle_, "TEST", answer, -1), 200);
  EXPECT_EQ(uddutSendReceiveItpCommand(handle_, "TEST", answer, 5), 200);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"TEST=9\r", "TEST\r", "TEST\r", "TEST\r"}));

  // A failure of the telephone server: its caption and text reach the report.
  EXPECT_EQ(uddutSendItpCommand(handle_, "FAIL=2"), ZIROVODUR_NOT_OK);
  EXPECT_EQ(LastText(), Text("SendItpCommand", "ERROR in file handsetlink.dll",
                             "SendReceiveCommand():  The command \"FAIL=2\r\" failed. Answer: \"FAIL:1,ERR\""));
  EXPECT_EQ(Reports<0>::Last().caption, "ERROR in driver handsetbasics for device Zirovodur3-1 (Tarquel)");
  auto event = events_.Find({.source = "handsetbasics", .type = plat::EventType::Warning, .id = 305});
  ASSERT_TRUE(event);
  EXPECT_NE(event->text.find(LastText()), std::string::npos);
}

TEST_F(CommandsTest, ShutdownSendsPoffAndReadsNoAnswer) {
  EXPECT_EQ(uddutShutdownItp(handle_), 0);
  ASSERT_TRUE(phone_.WaitReceived(1));
  // The line counts as received at its CR; the LF may reach the phone a moment later.
  for (int i = 0; i < 2000 && phone_.ReceivedBytes().size() < 6; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(phone_.ReceivedBytes(), "POFF\r\n");
  EXPECT_TRUE(service_.Snapshot().poweredOff);
}

// --- The serial link --------------------------------------------------------------------

TEST_F(CommandsTest, ConfigureComPortConvertsStopBitsAndParity) {
  EXPECT_EQ(uddutConfigureComPort(handle_, 115200, 8, 1.0, "NoParity", 4000), 0);
  EXPECT_EQ(vanto_.With("SerialSetting 3 "),
            (std::vector<std::string>{"SerialSetting 3 5 0", "SerialSetting 3 4 115200", "SerialSetting 3 7 0",
                                      "SerialSetting 3 6 8", "SerialSetting 3 0 4000"}))
      << "parity 0, 115200 baud, stop-bit code 0, 8 data bits, the time-out";
  EXPECT_EQ(Methods().PortTimeoutMs(), 4000);

  vanto_.Clear();
  EXPECT_EQ(uddutConfigureComPort(handle_, 9600, 8, 2.004, "EVENPARITY", 3000), 0);
  EXPECT_EQ(vanto_.With("SerialSetting 3 5 ").at(0), "SerialSetting 3 5 2") << "even parity";
  EXPECT_EQ(vanto_.With("SerialSetting 3 7 ").at(0), "SerialSetting 3 7 2") << "two stop bits";

  struct Case {
    double stopBits;
    const char* parity;
    const char* function;
    const char* message;
  };
  for (const Case& c : {Case{1.2, "noparity", "CudDutMethods::ConvertStopBits", "The number of StopBits is not valid"},
                        Case{2.0, "parity", "CudDutMethods::ConvertParity", "The parity is not valid"},
                        Case{1.0, nullptr, "CudDutMethods::ConfigureComPort", "The inparameter szParity is 0"}}) {
    vanto_.Clear();
    EXPECT_EQ(uddutConfigureComPort(handle_, 9600, 8, c.stopBits, c.parity, 1000), 200);
    EXPECT_EQ(LastText(), Text("ConfigureComPort", c.function, c.message));
    EXPECT_TRUE(vanto_.With("SerialSetting").empty()) << "the port is not touched";
  }
  EXPECT_EQ(Methods().PortTimeoutMs(), 3000) << "a refused configuration keeps the time-out";
}

TEST_F(CommandsTest, TimeoutBaudRateDtrAndClearingReachThePort) {
  EXPECT_EQ(uddutSetTimeout(handle_, 2500), 0);
  EXPECT_EQ(Methods().PortTimeoutMs(), 2500);
  EXPECT_EQ(uddutSetBaudrate(handle_, 57600), 0);
  EXPECT_EQ(uddutSetDTR(handle_, 1), 0);
  EXPECT_EQ(uddutSetDTR(handle_, 0x100), 0) << "only the low byte counts";
  EXPECT_EQ(uddutClearDevice(handle_), 0);
  EXPECT_EQ(vanto_.With("Serial"),
            (std::vector<std::string>{"SerialSetting 3 0 2500", "SerialSetting 3 4 57600", "SerialSetting 3 10 5",
                                      "SerialSetting 3 10 6", "SerialClearBuffers 3"}));
}

TEST_F(CommandsTest, RawTrafficIsNotChecked) {
  phone_.OnLine("RAW?").Raw(std::string("a\0b", 3));
  EXPECT_EQ(uddutSend(handle_, "HELLO\r"), 0);
  char answer[8] = "zzzzzzz";
  EXPECT_EQ(uddutSendReceive(handle_, "RAW?\r", answer, sizeof answer), 0);
  EXPECT_EQ(std::string(answer, 4), std::string("a\0b\0", 4));
  phone_.SendNow("late bytes");
  EXPECT_EQ(uddutReceive(handle_, answer, 5), 200) << "10 bytes and the NUL do not fit in 5";
  EXPECT_EQ(LastText(), Text("Receive", "CudDutMethods::Receive", "Received string is too large"));
  EXPECT_EQ(uddutSendReceive(handle_, "RAW?\r", nullptr, 8), 200) << "no answer buffer: nothing is copied";
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"HELLO\r", "RAW?\r", "RAW?\r"}));
}

// --- Checks before sending ------------------------------------------------------------------

TEST_F(CommandsTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  char text[64];
  unsigned int flag;
  const std::string tooLong(120, 'S');  // the command would pass 127 characters
  struct Case {
    const char* what;
    std::function<int()> call;
    const char* method;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"flag 256", [&] { return uddutSetApprovedFlag(handle_, 256); }, "SetApprovedFlag",
       "iFlag is not within the limits"},
      {"flag -1", [&] { return uddutSetApprovedFlag(handle_, -1); }, "SetApprovedFlag",
       "iFlag is not within the limits"},
      {"null flag", [&] { return uddutGetApprovedFlag(handle_, nullptr); }, "GetApprovedFlag",
       "The inparameter piFlag is 0"},
      {"part 2", [&] { return uddutReadSerialNumber(handle_, 2, text, sizeof text); }, "ReadSerialNumber",
       "iPart is not valid, must be 0 or 1"},
      {"null serial", [&] { return uddutReadSerialNumber(handle_, 0, nullptr, 8); }, "ReadSerialNumber",
       "The inparameter szSerialNumber is 0"},
      {"write part -1", [&] { return uddutWriteSerialNumber(handle_, -1, "SN"); }, "WriteSerialNumber",
       "iPart is not valid, must be 0 or 1"},
      {"quote", [&] { return uddutWriteSerialNumber(handle_, 0, "SN\",1"); }, "WriteSerialNumber",
       "szSerialNumber is not valid"},
      {"line end", [&] { return uddutWriteSerialNumber(handle_, 0, "SN\rPOFF"); }, "WriteSerialNumber",
       "szSerialNumber is not valid"},
      {"control", [&] { return uddutWriteSerialNumber(handle_, 0, "SN\x01"); }, "WriteSerialNumber",
       "szSerialNumber is not valid"},
      {"too long", [&] { return uddutWriteSerialNumber(handle_, 0, tooLong.c_str()); }, "WriteSerialNumber",
       "The command does not fit in 127 characters"},
      {"null product", [&] { return uddutReadProductNumberAndRevisionState(handle_, 0, nullptr, 8, text, 8); },
       "ReadProductNumberAndRevisionState", "The inparameter szProductNumber is 0"},
      {"null revision", [&] { return uddutReadProductNumberAndRevisionState(handle_, 0, text, 8, nullptr, 8); },
       "ReadProductNumberAndRevisionState", "The inparameter szRevisionState is 0"},
      {"product quote", [&] { return uddutWriteProductNumberAndRevisionState(handle_, 0, "P\"", "R1"); },
       "WriteProductNumberAndRevisionState", "szProductNumber is not valid"},
      {"revision line end", [&] { return uddutWriteProductNumberAndRevisionState(handle_, 0, "P", "R\n"); },
       "WriteProductNumberAndRevisionState", "szRevisionState is not valid"},
      {"product too long", [&] { return uddutWriteProductNumberAndRevisionState(handle_, 1, tooLong.c_str(), "R1"); },
       "WriteProductNumberAndRevisionState", "The command does not fit in 127 characters"},
      {"uart2", [&] { return uddutSetDefaultPort(handle_, "uart2"); }, "SetDefaultPort", "szPort is not valid"},
      {"null port", [&] { return uddutSetDefaultPort(handle_, nullptr); }, "SetDefaultPort",
       "The inparameter szPort is 0"},
      {"null version", [&] { return uddutGetItpVersion(handle_, nullptr, 8); }, "GetItpVersion",
       "The inparameter szVersion is 0"},
      {"null command", [&] { return uddutSendItpCommand(handle_, nullptr); }, "SendItpCommand",
       "The inparameter szCommand is 0"},
      {"null command 2", [&] { return uddutSendReceiveItpCommand(handle_, nullptr, text, 8); }, "SendReceiveItpCommand",
       "The inparameter szCommand is 0"},
      {"null send", [&] { return uddutSendReceive(handle_, nullptr, text, 8); }, "SendReceive",
       "The inparameter szSend is 0"},
      {"null data", [&] { return uddutSend(handle_, nullptr); }, "Send", "The inparameter Buffer is 0"},
      {"null title", [&] { return uddutSetMessageBoxText(handle_, nullptr, "t", 1); }, "SetMessageBoxText",
       "The inparameter szTitle is 0"},
      {"null text", [&] { return uddutSetMessageBoxText(handle_, "t", nullptr, 1); }, "SetMessageBoxText",
       "The inparameter szText is 0"},
      {"wait 0", [&] { return uddutSetInternalWaitForStartSymbolTimeout(handle_, 0); },
       "SetInternalWaitForStartSymbolTimeout", "iTimeoutMs must be larger than zero"},
      {"null byte0",
       [&] {
         int b;
         return uddutSetDutInBootMode(handle_, nullptr, &b);
       },
       "SetDutInBootMode", "The inparameter piByte0 is 0"},
      {"null byte1",
       [&] {
         int b;
         return uddutSetDutInBootMode(handle_, &b, nullptr);
       },
       "SetDutInBootMode", "The inparameter piByte1 is 0"},
  };
  (void)flag;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), 200);
    EXPECT_EQ(LastText(), Text(c.method, std::string("CudDutMethods::") + c.method, c.message));
  }
  EXPECT_EQ(phone_.ReceivedBytes(), "") << "nothing reached the phone";
  EXPECT_EQ(Reports<0>::Count(), cases.size());
  EXPECT_EQ(Methods().InternalWaitMs(), 500);
}

TEST_F(CommandsTest, ANullHandleGives100WithoutAReport) {
  char text[8];
  unsigned int flag;
  int b0, b1;
  const std::vector<std::function<int()>> calls = {
      [&] { return uddutWaitForItpStartSymbol(nullptr); },
      [&] { return uddutShutdownItp(nullptr); },
      [&] { return uddutSetApprovedFlag(nullptr, 1); },
      [&] { return uddutGetApprovedFlag(nullptr, &flag); },
      [&] { return uddutReadSerialNumber(nullptr, 0, text, 8); },
      [&] { return uddutWriteSerialNumber(nullptr, 0, "x"); },
      [&] { return uddutReadProductNumberAndRevisionState(nullptr, 0, text, 8, text, 8); },
      [&] { return uddutWriteProductNumberAndRevisionState(nullptr, 0, "p", "r"); },
      [&] { return uddutSetDefaultPort(nullptr, "usb"); },
      [&] { return uddutGetItpVersion(nullptr, text, 8); },
      [&] { return uddutSendItpCommand(nullptr, "VERS"); },
      [&] { return uddutSendReceiveItpCommand(nullptr, "VERS", text, 8); },
      [&] { return uddutWaitForPowerUpSymbol(nullptr); },
      [&] { return uddutSetDutInBootMode(nullptr, &b0, &b1); },
      [&] { return uddutSetMessageBoxText(nullptr, "t", "t", 1); },
      [&] { return uddutShowMessageBox(nullptr, 1); },
      [&] { return uddutSetInternalWaitForStartSymbolTimeout(nullptr, 10); },
      [&] { return uddutConfigureComPort(nullptr, 9600, 8, 1.0, "noparity", 100); },
      [&] { return uddutSetTimeout(nullptr, 100); },
      [&] { return uddutSetBaudrate(nullptr, 9600); },
      [&] { return uddutClearDevice(nullptr); },
      [&] { return uddutSetDTR(nullptr, 1); },
      [&] { return uddutSendReceive(nullptr, "x", text, 8); },
      [&] { return uddutSend(nullptr, "x"); },
      [&] { return uddutReceive(nullptr, text, 8); },
  };
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), 100) << "export " << i;
  EXPECT_EQ(Reports<0>::Count(), 0u);
  EXPECT_TRUE(events_.FindAll({.source = "handsetbasics"}).empty());
  EXPECT_FALSE(dutskeleton::HasThreadMessage());
  uddutClose(nullptr);
}

// --- Handles ------------------------------------------------------------------------------------

TEST_F(CommandsTest, AnIdWithoutADigitNamesNoDut) {
  CudDutInterface* handle = nullptr;
  EXPECT_EQ(uddutInitialize(&handle, Reports<1>::Mode(), "NoDigitPhone", "Tarquel", 0), 200);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(Reports<1>::Last().text,
            "CDutInterface::uddutInitialize \nCudDutMethods::GetDutNoFromString \nThe "
            "DutNo is not valid");
  EXPECT_EQ(Reports<1>::Last().caption,
            "ERROR in driver handsetbasics during initialization of device NoDigitPhone (Tarquel)");
  EXPECT_EQ(Methods().DutNumber(), 3) << "Zirovodur3-1 is DUT 3";
  EXPECT_TRUE(Methods().DutNumberKnown());
}

TEST_F(CommandsTest, TwoHandlesShareThePhoneAndClosingOneKeepsTheOther) {
  CudDutInterface* second = nullptr;
  ASSERT_EQ(uddutInitialize(&second, Reports<1>::Mode(), kId, "Tarquel", 0), 0);
  EXPECT_EQ(second->m_pDutMethods, handle_->m_pDutMethods);
  EXPECT_EQ(uddutSetInternalWaitForStartSymbolTimeout(second, 40), 0);
  EXPECT_EQ(Methods().InternalWaitMs(), 40) << "the settings belong to the phone";

  EXPECT_EQ(uddutSetApprovedFlag(second, 999), 200);
  EXPECT_EQ(Reports<0>::Count(), 1u);
  EXPECT_EQ(Reports<1>::Count(), 1u);

  uddutClose(handle_);
  handle_ = nullptr;
  EXPECT_EQ(uddutSetApprovedFlag(second, 999), 200);
  EXPECT_EQ(Reports<0>::Count(), 1u) << "the closed handle's callback hears no more";
  EXPECT_EQ(Reports<1>::Count(), 2u);
  char version[64];
  EXPECT_EQ(uddutGetItpVersion(second, version, sizeof version), 0) << "the link stays open";
  uddutClose(second);
}

TEST_F(CommandsTest, CallsOnOnePhoneTakeTurnsAStartWaitBlocksTheOthers) {
  FakeViews views;
  CudDutInterface* second = nullptr;
  ASSERT_EQ(uddutInitialize(&second, Reports<1>::Mode(), kId, "Tarquel", 0), 0);
  auto waiting = std::async(std::launch::async, [&] { return uddutWaitForItpStartSymbol(handle_); });
  ASSERT_TRUE(views.WaitVisible()) << "the wait holds the phone";
  auto asking = std::async(std::launch::async, [&] {
    char version[64];
    return uddutGetItpVersion(second, version, sizeof version);
  });
  EXPECT_EQ(asking.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  service_.StartItp();
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_EQ(asking.get(), 0);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"i\r", "VERS\r"})) << "the version after the wait";
  uddutClose(second);
}

}  // namespace
