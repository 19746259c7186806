// The CZirovodur interface and the phone objects behind it, on the scripted
// bus: sharing per instrument, the type factory, the handle's reports, the
// telephone types' defaults and the checked command exchange.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "handsetlink.h"
#include "link_test_support.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/virtual_clock.h"

using linktest::Reports;
using linktest::Setting;
using linktest::SettingsOf;
using testkit::FakeOp;

namespace {

constexpr const char* kHandleCaption = "ERROR in the interface class of Zirovodur.dll";
constexpr const char* kPhoneCaption = "ERROR in file handsetlink.dll";

class ZirovodurTest : public ::testing::Test {
 protected:
  ZirovodurTest() {
    clock_.SetAutoAdvance(true);  // the scripted bus's time-outs pass at once
    phone_ = bus_.AddInstrument("PHONE1", "Phone");
    other_ = bus_.AddInstrument("PHONE2", "Phone");
    bus_.AddLogicalId("DUT_1", "PHONE1", 1, -1);
    bus_.AddLogicalId("DUT_1B", "PHONE1", 1, -1);   // the same instrument, slot and sub-part
    bus_.AddLogicalId("DUT_1S2", "PHONE1", 2, -1);  // another slot
    bus_.AddLogicalId("DUT_1P3", "PHONE1", 1, 3);   // another sub-part
    bus_.AddLogicalId("DUT_2", "PHONE2", 2, -1);
    Reports<0>::Clear();
    Reports<1>::Clear();
  }
  void SetUp() override { ASSERT_TRUE(bus_.Install()); }

  // A handle bound as Tarquel to DUT_1, reporting to Reports<0>.
  std::unique_ptr<CZirovodur> Bound(const char* id = "DUT_1", const char* type = ZIROVODUR_TYPE_TARQUEL) {
    auto handle = std::make_unique<CZirovodur>(Reports<0>::Mode());
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%s", type);
    EXPECT_EQ(handle->Initialize(id, wanted, sizeof wanted), 0) << id << " " << type;
    return handle;
  }

  testkit::ScopedVirtualClock clock_;
  testkit::FakeBus bus_;
  testkit::ScriptedPrompts prompts_;
  testkit::FakeInstrument phone_;
  testkit::FakeInstrument other_;
};

// --- Sharing ----------------------------------------------------------------

TEST_F(ZirovodurTest, HandlesOfOneInstrumentShareOnePhoneObject) {
  auto first = Bound("DUT_1");
  CZirovodur second(Reports<0>::Mode());
  char type[16] = "";
  EXPECT_EQ(second.Initialize("DUT_1B", type, sizeof type), 0);
  EXPECT_STREQ(type, "Tarquel");
  EXPECT_EQ(linktest::CountOf(phone_, FakeOp::Init), 1) << "the port is opened once";

  // Both handles reach the one port.
  phone_.On("VERS\r").Answer("VERS:R1A,OK\r\n");
  char answer[64];
  EXPECT_EQ(second.SendReceiveCommand("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "R1A");
  EXPECT_EQ(first->SendReceiveCommand("VERS\r", nullptr, 0), 0);
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(ZirovodurTest, AnotherSlotOrSubPartMakesItsOwnPhoneObject) {
  auto first = Bound("DUT_1");
  for (const char* id : {"DUT_1S2", "DUT_1P3"}) {
    SCOPED_TRACE(id);
    // A phone object of its own opens the instrument once more, which the
    // bus server refuses while the first one holds it.
    CZirovodur handle(Reports<0>::Mode());
    char type[] = "Tarquel";
    EXPECT_EQ(handle.Initialize(id, type, 0), BUS_ERR_ALREADY_CREATED);
  }
  EXPECT_EQ(linktest::CountOf(phone_, FakeOp::Init), 1);
  EXPECT_TRUE(phone_.HasDevice()) << "the first phone object keeps its port";
}

TEST_F(ZirovodurTest, EmptyTypeIsRefusedUnlessAPhoneObjectExists) {
  for (bool nullType : {false, true}) {
    CZirovodur handle(Reports<0>::Mode());
    char type[16] = "";
    EXPECT_EQ(handle.Initialize("DUT_1", nullType ? nullptr : type, sizeof type), ZIROVODUR_ERROR);
    ASSERT_EQ(Reports<0>::Count(), 1u);
    linktest::Report report = Reports<0>::Take()[0];
    EXPECT_EQ(report.text,
              "The instrument type  for instrument id DUT_1 is invalid!\nSupported instrument types in this dll "
              "are:\n\tBaseZirovodur\n\tOrvane\n\tPexwin\n\tSulmoor\n\tTarquel");
    EXPECT_EQ(report.caption, kHandleCaption);
    EXPECT_EQ(handle.Send("x", 1), ZIROVODUR_ERROR) << "the handle stays unbound";
    Reports<0>::Clear();
  }
  EXPECT_EQ(linktest::CountOf(phone_, FakeOp::Init), 0);

  auto first = Bound("DUT_1", ZIROVODUR_TYPE_SULMOOR);
  CZirovodur handle(nullptr);
  EXPECT_EQ(handle.Initialize("DUT_1B", nullptr, 0), 0) << "shares whatever its type";
}

TEST_F(ZirovodurTest, TheExistingTypeIsCopiedIntoTheCallersBufferWithinItsSize) {
  auto first = Bound("DUT_1");
  struct Case {
    int size;
    const char* expected;
  };
  for (const Case& c : {Case{16, "Tarquel"}, Case{8, "Tarquel"}, Case{7, "Tarque"}, Case{2, "T"}, Case{1, ""},
                        Case{0, ""}}) {
    SCOPED_TRACE(c.size);
    char buffer[20];
    std::memset(buffer, '#', sizeof buffer);
    buffer[0] = '\0';
    CZirovodur handle(nullptr);
    EXPECT_EQ(handle.Initialize("DUT_1B", buffer, c.size), 0);
    EXPECT_STREQ(buffer, c.expected);
    for (int i = std::max(c.size, 1); i < static_cast<int>(sizeof buffer); ++i)
      ASSERT_EQ(buffer[i], '#') << "written past the size at " << i;
  }
}

TEST_F(ZirovodurTest, AContradictingTypeFailsButKeepsTheBindingCounted) {
  auto first = Bound("DUT_1");
  auto second = std::make_unique<CZirovodur>(Reports<1>::Mode());
  char type[] = "Pexwin";
  EXPECT_EQ(second->Initialize("DUT_1B", type, sizeof type), ZIROVODUR_ERROR);
  std::vector<linktest::Report> reports = Reports<1>::Take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text,
            "The expected instrument type Pexwin for instrument id DUT_1B\nhas earlier been created of type Tarquel\n");

  first.reset();
  EXPECT_TRUE(phone_.HasDevice()) << "the failed handle still holds its reference";
  phone_.On("VERS\r").Answer("VERS,OK\r\n");
  EXPECT_EQ(second->SendReceiveCommand("VERS\r", nullptr, 0), 0) << "and stays bound";
  second.reset();
  EXPECT_FALSE(phone_.HasDevice());
}

TEST_F(ZirovodurTest, InvalidTypesAreRefusedWithTheListOfTypes) {
  for (const char* type : {"tarquel", "Nokia", "BaseZirovodurX"}) {
    SCOPED_TRACE(type);
    CZirovodur handle(Reports<0>::Mode());
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%s", type);
    EXPECT_EQ(handle.Initialize("DUT_1", wanted, sizeof wanted), ZIROVODUR_ERROR);
    EXPECT_TRUE(Reports<0>::Contains(std::string("The instrument type ") + type + " for instrument id DUT_1 is invalid!"));
    Reports<0>::Clear();
  }
  EXPECT_FALSE(phone_.HasDevice());
}

TEST_F(ZirovodurTest, ASecondInitializeOnABoundHandleChangesNothing) {
  auto handle = Bound("DUT_1");
  char type[16] = "";
  EXPECT_EQ(handle->Initialize("DUT_2", type, sizeof type), 0);
  EXPECT_STREQ(type, "") << "the type buffer is left alone";
  EXPECT_FALSE(other_.HasDevice());
  EXPECT_EQ(linktest::CountOf(phone_, FakeOp::Init), 1);
}

TEST_F(ZirovodurTest, IdsThatDoNotResolveAreRefused) {
  CZirovodur handle(Reports<0>::Mode());
  char type[] = "Tarquel";
  EXPECT_EQ(handle.Initialize("NO_SUCH_ID", type, 0), ZIROVODUR_ID_UNRESOLVED);
  EXPECT_TRUE(Reports<0>::Contains(
      "Internal error in CZirovodur::Initialize\nFailed to get instrument id from logical id NO_SUCH_ID\n"));
  EXPECT_EQ(handle.Initialize(nullptr, type, 0), ZIROVODUR_ID_UNRESOLVED);
}

TEST_F(ZirovodurTest, TheLastHandleClosesThePortAndClearsRts) {
  auto first = Bound("DUT_1");
  auto second = Bound("DUT_1B");
  auto third = Bound("DUT_1B");
  phone_.ClearCalls();
  first.reset();
  third.reset();
  EXPECT_TRUE(phone_.HasDevice());
  EXPECT_TRUE(SettingsOf(phone_).empty()) << "only counted down";
  second.reset();
  EXPECT_FALSE(phone_.HasDevice());
  EXPECT_EQ(SettingsOf(phone_), (std::vector<Setting>{{SETTING_ESCAPE_FUNCTION, 4}}));

  // A new handle finds no phone object any more.
  CZirovodur again(nullptr);
  EXPECT_EQ(again.Initialize("DUT_1", nullptr, 0), ZIROVODUR_ERROR);
}

TEST_F(ZirovodurTest, AnAssignedHandleHoldsACountedBinding) {
  auto first = Bound("DUT_1");
  auto copy = std::make_unique<CZirovodur>(nullptr);
  *copy = *first;
  first.reset();
  ASSERT_TRUE(phone_.HasDevice()) << "the copy keeps the phone object";
  phone_.On("VERS\r").Answer("VERS:2,OK\r\n");
  char answer[16];
  EXPECT_EQ(copy->SendReceiveCommand("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "2");

  // Assigning another binding releases the old one.
  auto other = Bound("DUT_2");
  *copy = *other;
  EXPECT_FALSE(phone_.HasDevice());
  other.reset();
  EXPECT_TRUE(other_.HasDevice());
  copy.reset();
  EXPECT_FALSE(other_.HasDevice());
}

// --- The handle's own checks --------------------------------------------------

TEST_F(ZirovodurTest, AnUnboundHandleRefusesEveryOperation) {
  CZirovodur handle(Reports<0>::Mode());
  char buffer[300] = "";
  int length = sizeof buffer;
  int status = 0;
  struct Case {
    const char* name;
    std::function<int()> call;
    const char* text;
  };
  const char* telephone = "Invalid telephone object";
  const char* instrument = "Invalid instrument object";
  const std::vector<Case> cases = {
      {"InitializeComPort", [&] { return handle.InitializeComPort(0, 9600, 0, 8, 100); }, telephone},
      {"DevClear", [&] { return handle.DevClear(); }, telephone},
      {"ShowWindow", [&] { return handle.ShowWindow(1); }, instrument},
      {"SendReceive", [&] { return handle.SendReceive("x", buffer, &length); }, telephone},
      {"SendReceiveUntilCR", [&] { return handle.SendReceiveUntilCR("x", buffer, 10); }, telephone},
      {"SendReceiveUntilLF", [&] { return handle.SendReceiveUntilLF("x", buffer, 10); }, telephone},
      {"SendReceiveCommand", [&] { return handle.SendReceiveCommand("VERS\r", buffer, 10); }, telephone},
      {"Send", [&] { return handle.Send("x", 0); }, telephone},
      {"Receive", [&] { return handle.Receive(buffer, &length); }, telephone},
      {"WaitTrigReceive", [&] { return handle.WaitTrigReceive(buffer, 10, 10); }, telephone},
      {"ReceiveUntilCR", [&] { return handle.ReceiveUntilCR(buffer, 10); }, telephone},
      {"ReceiveUntilLF", [&] { return handle.ReceiveUntilLF(buffer, 10); }, telephone},
      {"SetComPortTimeout", [&] { return handle.SetComPortTimeout(10); }, telephone},
      {"SetComPortBaudrate", [&] { return handle.SetComPortBaudrate(9600); }, telephone},
      {"SetComProperties", [&] { return handle.SetComProperties(COMM_XON_XOFF, 1); }, telephone},
      {"ComPortRTS", [&] { return handle.ComPortRTS(COMPORT_RTS_ON); }, telephone},
      {"SetFlowControl", [&] { return handle.SetFlowControl(COMPORT_CTS_FLOW, 1); }, telephone},
      {"GetModemStatus", [&] { return handle.GetModemStatus(&status); }, telephone},
      {"EnterTransparentMode", [&] { return handle.EnterTransparentMode("boot.bin"); }, telephone},
      {"SetErrorMessageCallback", [&] { handle.SetErrorMessageCallback(nullptr); return -1; }, instrument},
      {"SetIntelligence", [&] { handle.SetIntelligence(1); return -1; }, instrument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), ZIROVODUR_ERROR);
    std::vector<linktest::Report> reports = Reports<0>::Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, c.text);
    EXPECT_EQ(reports[0].caption, kHandleCaption);
  }
}

TEST_F(ZirovodurTest, TheDefaultErrorModeAsksThroughThePromptSink) {
  CZirovodur handle;  // error mode -1
  EXPECT_EQ(handle.DevClear(), ZIROVODUR_ERROR);
  ASSERT_EQ(prompts_.Count(), 1u);
  plat::Prompt prompt = prompts_.Prompts()[0];
  EXPECT_EQ(prompt.text, "Invalid telephone object");
  EXPECT_EQ(prompt.caption, kHandleCaption);
  EXPECT_EQ(prompt.type & (plat::kMbIconError | plat::kMbTaskModal | plat::kMbTopmost),
            plat::kMbIconError | plat::kMbTaskModal | plat::kMbTopmost);
}

// A prompt sink that, while it is asked, lets another thread go through the
// server's locks: an Initialize (the process-wide lock) and an exchange on the
// phone object that asked (its own lock).
class ProbingPrompts : public plat::PromptSink {
 public:
  explicit ProbingPrompts(CZirovodur* shared) : shared_(shared) { previous_ = plat::SetPromptSink(this); }
  ~ProbingPrompts() override { plat::SetPromptSink(previous_); }

  int Ask(const plat::Prompt& prompt) override {
    texts.push_back(prompt.text);
    auto probe = std::async(std::launch::async, [this] {
      CZirovodur handle(nullptr);
      handle.Initialize("NO_SUCH_ID", nullptr, 0);
      if (shared_) shared_->Send("PING\r", 0);
    });
    passed.push_back(probe.wait_for(std::chrono::seconds(3)) == std::future_status::ready);
    probe.wait();
    return plat::kIdOk;
  }

  std::vector<std::string> texts;
  std::vector<bool> passed;

 private:
  CZirovodur* shared_;
  plat::PromptSink* previous_;
};

TEST_F(ZirovodurTest, NoBoxIsAskedWhileTheServerHoldsALock) {
  auto phone = Bound("DUT_1");
  {
    ProbingPrompts probing(phone.get());
    // A report of Initialize (made under the process-wide lock).
    CZirovodur asking;
    char type[] = "Nokia";
    EXPECT_EQ(asking.Initialize("DUT_2", type, sizeof type), ZIROVODUR_ERROR);
    // A report of an exchange (made under the phone object's lock).
    phone->SetErrorMessageCallback(linktest::MessageBoxMode());
    phone_.On("VERS\r").Answer("VERS:1,ERR\r\n");
    EXPECT_EQ(phone->SendReceiveCommand("VERS\r", nullptr, 0), ZIROVODUR_NOT_OK);
    ASSERT_EQ(probing.texts.size(), 2u);
    EXPECT_TRUE(probing.passed[0]) << probing.texts[0];
    EXPECT_TRUE(probing.passed[1]) << probing.texts[1];
  }
  EXPECT_EQ(phone_.Sent().back(), "PING\r");
}

TEST_F(ZirovodurTest, TheDllMirrorAnswersANullHandleSilently) {
  EXPECT_EQ(dllDevClear(nullptr), ZIROVODUR_ERROR);
  EXPECT_EQ(dllSendReceiveCommand(nullptr, "VERS\r", nullptr, 0), ZIROVODUR_ERROR);
  dllSetStateTracking(nullptr, 1);
  dllSetErrorMessageCallback(nullptr, nullptr);
  dllDestructor(nullptr);
  EXPECT_EQ(prompts_.Count(), 0u);

  CZirovodur* handle = nullptr;
  dllConstructor(&handle, Reports<0>::Mode());
  ASSERT_NE(handle, nullptr);
  char type[] = "Pexwin";
  EXPECT_EQ(dllInitialize(handle, "DUT_1", type, 0), 0);
  phone_.On("VERS\r").Answer("VERS:R2,OK\r\n");
  char answer[16];
  EXPECT_EQ(dllSendReceiveCommand(handle, "VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "R2");
  dllDestructor(handle);
  EXPECT_FALSE(phone_.HasDevice());
}

// --- Telephone types ------------------------------------------------------------

TEST_F(ZirovodurTest, EachTypeSetsItsSerialDefaults) {
  const std::vector<Setting> line = {{SETTING_PARITY, 0}, {SETTING_BAUDRATE, 9600}, {SETTING_STOP_BITS, 0},
                                     {SETTING_BYTE_SIZE, 8}};
  auto with = [&](std::vector<Setting> more) {
    std::vector<Setting> all = line;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Case {
    const char* type;
    std::vector<Setting> settings;
  };
  const std::vector<Case> cases = {
      {"BaseZirovodur", {}},
      {"Pexwin", with({{SETTING_TIMEOUT, 200}})},
      {"Sulmoor", with({{SETTING_ESCAPE_FUNCTION, 5}, {SETTING_TIMEOUT, 200}})},
      {"Tarquel", with({{SETTING_TIMEOUT, 1000}})},
      {"Orvane", with({{SETTING_TIMEOUT, 200}, {SETTING_PARITY, 0}, {SETTING_BAUDRATE, 9600}, {SETTING_STOP_BITS, 0},
                       {SETTING_BYTE_SIZE, 8}, {SETTING_TIMEOUT, 200}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    phone_.ClearCalls();
    auto handle = Bound("DUT_1", c.type);
    EXPECT_EQ(SettingsOf(phone_), c.settings);
    EXPECT_EQ(handle->EnterTransparentMode("boot.bin"), ZIROVODUR_ERROR);
    if (std::string(c.type) == "Orvane")  // a boot loader that never started
      EXPECT_TRUE(Reports<0>::Contains("EnterTransparentMode: Start failed!"));
    else
      EXPECT_TRUE(Reports<0>::Contains(
          std::string("Method EnterTransparentMode is not implemented for phone DUT_1 of type ") + c.type));
    Reports<0>::Clear();
  }
}

TEST_F(ZirovodurTest, AFailingDefaultEndsInitializeWithItsCodeAndKeepsTheBinding) {
  phone_.FailNext(FakeOp::Setting, BUS_ERR_SERIAL_COMM_STATE);
  auto handle = std::make_unique<CZirovodur>(Reports<0>::Mode());
  char type[] = "Pexwin";
  EXPECT_EQ(handle->Initialize("DUT_1", type, 0), BUS_ERR_SERIAL_COMM_STATE);
  EXPECT_EQ(SettingsOf(phone_).size(), 1u) << "the first failing step ends it";
  EXPECT_TRUE(phone_.HasDevice());
  CZirovodur second(nullptr);
  EXPECT_EQ(second.Initialize("DUT_1B", nullptr, 0), 0) << "the phone object is not initialised again";
  EXPECT_EQ(linktest::CountOf(phone_, FakeOp::Init), 1);
}

TEST_F(ZirovodurTest, SettingOperationsMapToBusSettings) {
  auto handle = Bound("DUT_1");
  struct Case {
    const char* name;
    std::function<int()> call;
    std::vector<Setting> settings;
    int result;
  };
  const std::vector<Case> cases = {
      {"SetComPortTimeout", [&] { return handle->SetComPortTimeout(75); }, {{0, 75}}, 0},
      {"SetComPortBaudrate", [&] { return handle->SetComPortBaudrate(115200); }, {{4, 115200}}, 0},
      {"InitializeComPort", [&] { return handle->InitializeComPort(2, 19200, 2, 7, 300); },
       {{5, 2}, {4, 19200}, {7, 2}, {6, 7}, {0, 300}}, 0},
      {"READ_INTERVAL", [&] { return handle->SetComProperties(COMM_READ_INTERVAL_TIMEOUT, 1); }, {{13, 1}}, 0},
      {"READ_MULTIPLIER", [&] { return handle->SetComProperties(COMM_READ_TOTAL_MULTIPLIER, 2); }, {{14, 2}}, 0},
      {"READ_CONSTANT", [&] { return handle->SetComProperties(COMM_READ_TOTAL_CONSTANT, 3); }, {{15, 3}}, 0},
      {"WRITE_MULTIPLIER", [&] { return handle->SetComProperties(COMM_WRITE_TOTAL_MULTIPLIER, 4); }, {{16, 4}}, 0},
      {"WRITE_CONSTANT", [&] { return handle->SetComProperties(COMM_WRITE_TOTAL_CONSTANT, 5); }, {{17, 5}}, 0},
      {"XON_XOFF", [&] { return handle->SetComProperties(COMM_XON_XOFF, 1); }, {{8, 1}}, 0},
      {"ESCAPE", [&] { return handle->SetComProperties(COMM_ESCAPE_FUNCTION, 6); }, {{10, 6}}, 0},
      {"raw id", [&] { return handle->SetComProperties(static_cast<COMM_PROPERTIES>(9), 2); }, {{9, 2}}, 0},
      {"RTS on", [&] { return handle->ComPortRTS(COMPORT_RTS_ON); }, {{10, 3}}, 0},
      {"RTS off", [&] { return handle->ComPortRTS(COMPORT_RTS_OFF); }, {{10, 4}}, 0},
      {"RTS 5", [&] { return handle->ComPortRTS(static_cast<COMPORT_CONTROL>(5)); }, {}, 0},
      {"CTS flow", [&] { return handle->SetFlowControl(COMPORT_CTS_FLOW, 1); }, {{11, 1}}, 0},
      {"DSR flow", [&] { return handle->SetFlowControl(COMPORT_DSR_FLOW, 0); }, {{12, 0}}, 0},
      {"flow 0", [&] { return handle->SetFlowControl(COMPORT_RTS_ON, 1); }, {}, ZIROVODUR_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.ClearCalls();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(SettingsOf(phone_), c.settings);
  }
  EXPECT_EQ(Reports<0>::Count(), 0u) << "an unsupported flow selector is not reported";
}

// --- Exchanges ------------------------------------------------------------------

TEST_F(ZirovodurTest, SendReceiveCommandChecksTheAnswer) {
  struct Case {
    const char* answer;
    int result;
    const char* payload;
    const char* report;
  };
  const std::vector<Case> cases = {
      {"VERS:R1A,OK\r\n", 0, "R1A", nullptr},
      {"VERS,OK\r\n", 0, "", nullptr},
      {"VERS:,OK\r\n", 0, "", nullptr},
      {"VERS:A,B,OK\r\n", 0, "A,B", nullptr},
      {"VERX:1,OK\r\n", ZIROVODUR_WRONG_MNEMONIC, "",
       "SendReceiveCommand():  The command id is not right in the answer \"VERX:1,OK\" after command \"VERS\r\"."},
      {"VERS:1,ERR\r\n", ZIROVODUR_NOT_OK, "",
       "SendReceiveCommand():  The command \"VERS\r\" failed. Answer: \"VERS:1,ERR\""},
      {"VERS\r\n", ZIROVODUR_ANSWER_TOO_SHORT, "",
       "SendReceiveCommand():  The answer (\"VERS\") after command \"VERS\r\" is to short."},
      {"\r\n", ZIROVODUR_EMPTY_ANSWER, "",
       "SendReceiveCommand():  Empty string received from DUT after command \"VERS\r\"."},
  };
  auto handle = Bound("DUT_1", ZIROVODUR_TYPE_PEXWIN);
  testkit::FakeRule& rule = phone_.On("VERS\r");
  for (const Case& c : cases) rule.Answer(c.answer);  // one answer per round, in order
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    char answer[64] = "stale";
    int result = handle->SendReceiveCommand("VERS\r", answer, sizeof answer);
    EXPECT_EQ(result, c.result);
    if (result == 0) {
      EXPECT_STREQ(answer, c.payload);
    }
    std::vector<linktest::Report> reports = Reports<0>::Take();
    if (c.report) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].text, c.report);
      EXPECT_EQ(reports[0].caption, kPhoneCaption);
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

TEST_F(ZirovodurTest, SendReceiveCommandWithoutABufferOnlyChecks) {
  auto handle = Bound("DUT_1");
  phone_.On("VERS\r").Answer("VERS:R1A,OK\r\n").Answer("VERS:R1A,ERR\r\n");
  EXPECT_EQ(handle->SendReceiveCommand("VERS\r", nullptr, 0), 0);
  EXPECT_EQ(handle->SendReceiveCommand("VERS\r", nullptr, 0), ZIROVODUR_NOT_OK);
}

TEST_F(ZirovodurTest, SizesBelowTwoAreRefusedBeforeAnythingIsSent) {
  auto handle = Bound("DUT_1", ZIROVODUR_TYPE_PEXWIN);
  auto tarquel = Bound("DUT_2", ZIROVODUR_TYPE_TARQUEL);
  phone_.ClearCalls();
  other_.ClearCalls();
  char buffer[8] = "x";
  int length = 1;
  int zero = 0;
  EXPECT_EQ(handle->SendReceiveUntilLF("VERS\r", buffer, 1), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(handle->SendReceiveUntilCR("VERS\r", buffer, 0), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(handle->SendReceiveCommand("VERS\r", buffer, 1), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(handle->ReceiveUntilLF(buffer, 1), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(handle->ReceiveUntilCR(buffer, -5), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(handle->Receive(buffer, &length), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(handle->SendReceive("VERS\r", buffer, &zero), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(tarquel->SendReceiveUntilLF("VERS\r", buffer, 1), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_TRUE(phone_.Calls().empty());
  EXPECT_TRUE(other_.Calls().empty());
}

TEST_F(ZirovodurTest, TheEndOfStringModeIsSetOnlyWhenItChanges) {
  auto handle = Bound("DUT_1", ZIROVODUR_TYPE_PEXWIN);
  phone_.On("LINES\r").Answer("one\r\n").Answer("two\r\n").Answer("three\r").Answer("four");
  ASSERT_EQ(handle->Send("LINES\r", 0), 0);
  ASSERT_EQ(handle->Send("LINES\r", 0), 0);
  ASSERT_EQ(handle->Send("LINES\r", 0), 0);
  ASSERT_EQ(handle->Send("LINES\r", 0), 0);
  phone_.ClearCalls();
  char line[32];
  EXPECT_EQ(handle->ReceiveUntilLF(line, sizeof line), 0);
  EXPECT_STREQ(line, "one");
  EXPECT_EQ(handle->ReceiveUntilLF(line, sizeof line), 0);
  EXPECT_STREQ(line, "two");
  EXPECT_EQ(SettingsOf(phone_), (std::vector<Setting>{{SETTING_EOS_CHAR, '\n'}, {SETTING_EOS_MODE, 1}}));
  phone_.ClearCalls();
  EXPECT_EQ(handle->ReceiveUntilCR(line, sizeof line), 0);
  EXPECT_STREQ(line, "three");
  EXPECT_EQ(SettingsOf(phone_), (std::vector<Setting>{{SETTING_EOS_CHAR, '\r'}, {SETTING_EOS_MODE, 1}}));
  phone_.ClearCalls();
  int length = sizeof line;
  EXPECT_EQ(handle->Receive(line, &length), 0);
  EXPECT_STREQ(line, "four");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(SettingsOf(phone_), (std::vector<Setting>{{SETTING_EOS_MODE, 0}}));
}

TEST_F(ZirovodurTest, AFailedEndOfStringSettingIsTriedAgainNextTime) {
  auto handle = Bound("DUT_1", ZIROVODUR_TYPE_PEXWIN);
  phone_.On("VERS\r").Answer("VERS,OK\r\n");
  phone_.ClearCalls();
  phone_.FailNext(FakeOp::Setting, BUS_ERR_INVALID_ARGUMENT);
  char answer[32] = "stale";
  EXPECT_EQ(handle->SendReceiveUntilLF("VERS\r", answer, sizeof answer), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_STREQ(answer, "");
  EXPECT_EQ(handle->SendReceiveUntilLF("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "VERS,OK");
  EXPECT_EQ(SettingsOf(phone_), (std::vector<Setting>{{SETTING_EOS_CHAR, '\n'}, {SETTING_EOS_CHAR, '\n'},
                                                      {SETTING_EOS_MODE, 1}}));
}

TEST_F(ZirovodurTest, ALineLongerThanTheBufferIsCutReportedAndDropped) {
  auto handle = Bound("DUT_1", ZIROVODUR_TYPE_PEXWIN);
  const std::string payload(300, 'p');
  phone_.On("DUMP\r").Answer("DUMP:" + payload + ",OK\r\n");
  phone_.On("VERS\r").Answer("VERS:R1A,OK\r\n");
  char answer[21];
  std::memset(answer, '#', sizeof answer);
  EXPECT_EQ(handle->SendReceiveCommand("DUMP\r", answer, 20), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::string(answer), "DUMP:" + payload.substr(0, 14));
  EXPECT_EQ(answer[20], '#') << "nothing written past the size";
  EXPECT_TRUE(Reports<0>::Contains("does not fit in 20 characters and was cut"));
  EXPECT_EQ(phone_.PendingAnswers(), 0u) << "the rest of the line was read";

  char next[32];
  EXPECT_EQ(handle->SendReceiveCommand("VERS\r", next, sizeof next), 0) << "the next exchange starts clean";
  EXPECT_STREQ(next, "R1A");
}

TEST_F(ZirovodurTest, ALineWhoseTextFitsIsDeliveredWithItsLineEndRead) {
  auto handle = Bound("DUT_1", ZIROVODUR_TYPE_PEXWIN);
  phone_.On("VERS\r").Answer("VERS:R1A,OK\r\n");
  struct Case {
    int size;
    int result;
    const char* answer;
  };
  // "VERS:R1A,OK" has 11 characters: 12 leaves no room for the CR LF, 13 for
  // the LF; 11 cuts the text itself.
  for (const Case& c : {Case{12, 0, "R1A"}, Case{13, 0, "R1A"}, Case{64, 0, "R1A"},
                        Case{11, ZIROVODUR_BUFFER_TOO_SMALL, "VERS:R1A,O"}}) {
    Reports<0>::Clear();
    char answer[64] = {};
    EXPECT_EQ(handle->SendReceiveCommand("VERS\r", answer, c.size), c.result) << c.size;
    EXPECT_STREQ(answer, c.answer) << c.size;
    EXPECT_EQ(Reports<0>::Count(), c.result == 0 ? 0u : 1u) << c.size;
    EXPECT_EQ(phone_.PendingAnswers(), 0u) << c.size << ": the line end was read";
  }
  // The same for a line read by its CR.
  phone_.On("CR\r").Answer("abc\r");
  char line[4] = {};
  EXPECT_EQ(handle->SendReceiveUntilCR("CR\r", line, sizeof line), 0);
  EXPECT_STREQ(line, "abc");
  EXPECT_EQ(phone_.PendingAnswers(), 0u);
}

TEST_F(ZirovodurTest, TarquelRewritesCommandsAndReadsItsAnswers) {
  auto handle = Bound("DUT_1", ZIROVODUR_TYPE_TARQUEL);
  phone_.On("ABCD=1,2\r").Answer("ABCD: 1,2, OK\r\n");
  phone_.On("EFGH=7\r").Answer("EFGH: , OK\r\n");
  phone_.On("VERS\r").Answer("\nVERS:R3,OK\r\n");  // a bare line end, then the answer
  char answer[64];
  EXPECT_EQ(handle->SendReceiveCommand("ABCD 1 2\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "1,2");
  EXPECT_EQ(handle->SendReceiveUntilLF("EFGH 7\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "EFGH,OK");
  EXPECT_EQ(handle->SendReceiveCommand("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "R3");

  // Commands of 1,024 characters or more, and other shapes, go out unchanged.
  const std::string longCommand = "LONG " + std::string(1030, 'x') + "\r";
  EXPECT_EQ(handle->Send("AB C\r", 0), 0);
  EXPECT_EQ(handle->SendReceiveUntilLF(longCommand.c_str(), answer, sizeof answer), BUS_ERR_TIMEOUT);
  EXPECT_EQ(handle->SendReceiveUntilLF("AB CDE\r", answer, sizeof answer), BUS_ERR_TIMEOUT);
  std::vector<std::string> sent = phone_.Sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[sent.size() - 2], longCommand);
  EXPECT_EQ(sent.back(), "AB CDE\r") << "the fifth character is no blank";
}

TEST_F(ZirovodurTest, TheErrorModeSetLastReceivesThePhonesReports) {
  auto first = Bound("DUT_1");
  auto second = Bound("DUT_1B");
  second->SetErrorMessageCallback(Reports<1>::Mode());
  phone_.On("VERS\r").Answer("VERS:1,ERR\r\n");
  EXPECT_EQ(first->SendReceiveCommand("VERS\r", nullptr, 0), ZIROVODUR_NOT_OK);
  EXPECT_EQ(Reports<0>::Count(), 0u);
  EXPECT_TRUE(Reports<1>::Contains("failed. Answer: \"VERS:1,ERR\""));

  // The link's own reports (here the bus server's) follow the same mode.
  Reports<1>::Clear();
  phone_.FailNext(FakeOp::Send, BUS_ERR_SERIAL_WRITE);
  EXPECT_EQ(first->Send("X\r", 0), BUS_ERR_SERIAL_WRITE);
  EXPECT_EQ(Reports<0>::Count(), 0u);
  EXPECT_EQ(Reports<1>::Count(), 1u);
}

TEST_F(ZirovodurTest, SendReceiveReadsOneBlockWithoutEndOfString) {
  auto handle = Bound("DUT_1", ZIROVODUR_TYPE_PEXWIN);
  phone_.On("ID\r").Answer("one\r\ntwo\r\n");
  char answer[64];
  int length = sizeof answer;
  EXPECT_EQ(handle->SendReceive("ID\r", answer, &length), 0);
  EXPECT_STREQ(answer, "one\r\ntwo\r\n");
  EXPECT_EQ(length, 10);

  length = sizeof answer;
  EXPECT_EQ(handle->SendReceive("NONE\r", answer, &length), BUS_ERR_TIMEOUT);
  EXPECT_STREQ(answer, "");
}

}  // namespace
