// The skeleton of the phone-side libraries on the scripted bus: handles and
// their shared command objects, the callbacks of a shared object, the error
// store, the reports and the export pattern.
#include "dutskeleton/skeleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "dut_test_support.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/virtual_clock.h"

DUTSKELETON_DRIVER_NAME("dutskeleton_test")

using duttest::Reports;
using testkit::FakeOp;

namespace skeletontest {

// A command object with one command and a way to fail.
class CudDutMethods : public CDutMethods {
 public:
  static inline bool refuseCreation = false;
  static inline bool withoutLink = false;  // bound without opening a phone link

  static CDutMethods* Create() { return refuseCreation ? nullptr : new CudDutMethods; }

  int Initialize(const char* id, const char* type, ErrorMessageCallback callback, CDutInterface* handle) override {
    if (withoutLink) return SetErrorMessageCallback(callback, handle);
    return CDutMethods::Initialize(id, type, callback, handle);
  }

  int Version(char* answer, int size) {
    const int code = Zirovodur()->SendReceiveCommand("VERS\r", answer, size);
    return code == 0 ? 0 : dutskeleton::ReportMethodError(this, code, "CudDutMethods::Version");
  }
  int Fail(int code, const char* text) {
    if (text) dutskeleton::StoreThreadError(text, "CudDutMethods::Fail");
    return dutskeleton::ReportMethodError(this, code, "CudDutMethods::Fail");
  }
};

int Initialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* id, const char* type = "Tarquel") {
  return dutskeleton::InitializeHandle(handle, callback, id, type, &CudDutMethods::Create);
}

int Version(CudDutInterface* handle, char* answer, int size) {
  return dutskeleton::CallExport<CudDutMethods>(handle, "CudDutMethods::Version",
                                                [&](CudDutMethods& methods) { return methods.Version(answer, size); });
}

int Fail(CudDutInterface* handle, int code, const char* text) {
  return dutskeleton::CallExport<CudDutMethods>(handle, "CudDutMethods::Fail",
                                                [&](CudDutMethods& methods) { return methods.Fail(code, text); });
}

}  // namespace skeletontest

namespace {

using skeletontest::Fail;
using skeletontest::Initialize;
using skeletontest::Version;

constexpr const char* kLongId = "PHONE_LOGICAL_ID_ABCDEFG";  // 24 characters

int InitCount(const testkit::FakeInstrument& instrument) {
  int count = 0;
  for (const testkit::FakeCall& call : instrument.Calls()) count += call.op == FakeOp::Init;
  return count;
}

class SkeletonTest : public ::testing::Test {
 protected:
  SkeletonTest() {
    clock_.SetAutoAdvance(true);  // time-outs of the scripted bus pass at once
    phone_ = bus_.AddInstrument("PHONE1", "Phone");
    other_ = bus_.AddInstrument("PHONE2", "Phone");
    bus_.AddLogicalId("Zirovodur1-1", "PHONE1", 1, -1);
    bus_.AddLogicalId("Zirovodur2-1", "PHONE2", 2, -1);
    bus_.AddLogicalId("Zirovodur2-2", "PHONE2", 2, -1);  // the same phone object as Zirovodur2-1
    phone_.On("VERS\r").Answer("VERS:R1A,OK\r\n");
    other_.On("VERS\r").Answer("VERS:1,ERR\r\n");
    Reports<0>::Clear();
    Reports<1>::Clear();
    skeletontest::CudDutMethods::refuseCreation = false;
    skeletontest::CudDutMethods::withoutLink = false;
    dutskeleton::TakeThreadError(nullptr, 0, nullptr, 0);  // nothing left by an earlier test
  }
  void SetUp() override { ASSERT_TRUE(bus_.Install()); }
  void TearDown() override {
    for (CudDutInterface* handle : handles_) dutskeleton::CloseHandle(handle);
  }

  // A handle on the id that the test closes at its end (unless it closes it itself).
  CudDutInterface* Open(const char* id, ErrorMessageCallback callback = Reports<0>::Mode()) {
    CudDutInterface* handle = nullptr;
    EXPECT_EQ(Initialize(&handle, callback, id), 0) << id;
    handles_.push_back(handle);
    return handle;
  }
  void Close(CudDutInterface* handle) {
    std::erase(handles_, handle);
    dutskeleton::CloseHandle(handle);
  }

  testkit::ScopedVirtualClock clock_;
  testkit::FakeBus bus_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  testkit::FakeInstrument phone_;
  testkit::FakeInstrument other_;
  std::vector<CudDutInterface*> handles_;
};

// --- Handles -------------------------------------------------------------------

TEST_F(SkeletonTest, InitializeRefusesANullAddressOrAHandleVariableInUse) {
  EXPECT_EQ(Initialize(nullptr, Reports<0>::Mode(), "Zirovodur1-1"), 100);
  auto* inUse = reinterpret_cast<CudDutInterface*>(uintptr_t{0x1234});
  CudDutInterface* variable = inUse;
  EXPECT_EQ(Initialize(&variable, Reports<0>::Mode(), "Zirovodur1-1"), 100);
  EXPECT_EQ(variable, inUse) << "the variable is left as it was";
  EXPECT_EQ(InitCount(phone_), 0);
  EXPECT_EQ(Reports<0>::Count(), 0u);
  EXPECT_TRUE(events_.FindAll({.source = "dutskeleton_test"}).empty());
}

TEST_F(SkeletonTest, HandlesOnOneIdShareTheCommandObjectAndItsLinkUntilTheLastCloses) {
  CudDutInterface* first = Open("Zirovodur1-1");
  CudDutInterface* second = Open("zirovodur1-1");  // ids are compared without case
  ASSERT_NE(first, second);
  EXPECT_EQ(first->m_pDutMethods, second->m_pDutMethods);
  EXPECT_EQ(dutskeleton::ObjectList().GetCount(first->m_pDutMethods), 2);
  EXPECT_STREQ(second->m_szInstrumentId, "zirovodur1-1") << "each handle keeps the id it was given";
  EXPECT_EQ(InitCount(phone_), 1) << "one phone link";

  Close(first);
  EXPECT_TRUE(phone_.HasDevice());
  char answer[16];
  EXPECT_EQ(Version(second, answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "R1A");
  Close(second);
  EXPECT_FALSE(phone_.HasDevice()) << "the link goes with the last handle";
}

TEST_F(SkeletonTest, IdsAndTypesAreCutTo24Characters) {
  // The telephone server is handed the cut id.
  const std::string longer = std::string(kLongId) + "-EXTRA";  // 30 characters
  CudDutInterface* failed = nullptr;
  EXPECT_EQ(Initialize(&failed, Reports<0>::Mode(), longer.c_str()), ZIROVODUR_ID_UNRESOLVED);
  EXPECT_TRUE(Reports<0>::Contains(std::string("Failed to get instrument id from logical id ") + kLongId + "\n"));

  // Ids whose first 24 characters agree share one command object (bound
  // here without a link: the bus server's ids are shorter).
  skeletontest::CudDutMethods::withoutLink = true;
  CudDutInterface* first = Open(longer.c_str());
  EXPECT_STREQ(first->m_szInstrumentId, kLongId);
  CudDutInterface* second = Open((std::string(kLongId) + "-OTHER").c_str());
  EXPECT_EQ(first->m_pDutMethods, second->m_pDutMethods) << "the same first 24 characters share the object";
  skeletontest::CudDutMethods::withoutLink = false;

  CudDutInterface* typed = nullptr;
  const std::string longType(40, 'T');
  EXPECT_NE(Initialize(&typed, Reports<0>::Mode(), "Zirovodur1-1", longType.c_str()), 0)
      << "the telephone server knows no such type";
  EXPECT_TRUE(Reports<0>::Contains("The instrument type " + std::string(24, 'T') + " for instrument id"));
}

TEST_F(SkeletonTest, AFailedInitializeLeavesNoHandleAndReportsToItsCallerOnly) {
  CudDutInterface* keeper = Open("Zirovodur2-1", Reports<1>::Mode());
  ASSERT_NE(keeper, nullptr);
  struct Case {
    const char* id;
    const char* type;
    bool refuse;
    int code;
    const char* part;  // of the report's text
  };
  const Case cases[] = {
      {"NoSuchPhone", "Tarquel", false, ZIROVODUR_ID_UNRESOLVED, "Failed to get instrument id from logical id"},
      {"Zirovodur1-1", "", false, ZIROVODUR_ERROR, "The instrument type  for instrument id Zirovodur1-1 is invalid"},
      {"Zirovodur1-1", "Tarquel", true, 100,
       "CDutInterface::uddutInitialize \nCDutInterface::uddutInitialize \nError: could not create the CudDutMethods "
       "object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    skeletontest::CudDutMethods::refuseCreation = c.refuse;
    CudDutInterface* handle = nullptr;
    EXPECT_EQ(Initialize(&handle, Reports<0>::Mode(), c.id, c.type), c.code);
    EXPECT_EQ(handle, nullptr);
    const duttest::Report report = Reports<0>::Last();
    EXPECT_NE(report.text.find(c.part), std::string::npos) << report.text;
    EXPECT_EQ(report.caption, std::string("ERROR in driver dutskeleton_test during initialization of device ") + c.id +
                                  " (" + c.type + ")");
    EXPECT_TRUE(events_.Find(
        {.source = "dutskeleton_test", .type = plat::EventType::Warning, .id = static_cast<uint32_t>(c.code)}));
    Reports<0>::Clear();
  }
  EXPECT_EQ(Reports<1>::Count(), 0u) << "the other handle's callback hears nothing";
  EXPECT_FALSE(phone_.HasDevice()) << "no command object and no link remain";

  // The telephone server takes an empty type once a phone object of the
  // instrument exists: here a command object of another id on that phone.
  skeletontest::CudDutMethods::refuseCreation = false;
  CudDutInterface* untyped = nullptr;
  EXPECT_EQ(Initialize(&untyped, Reports<0>::Mode(), "Zirovodur2-2", nullptr), 0);
  handles_.push_back(untyped);
  EXPECT_NE(untyped->m_pDutMethods, keeper->m_pDutMethods);
  EXPECT_EQ(InitCount(other_), 1) << "the phone link is shared below the command objects";
}

TEST_F(SkeletonTest, AFailedInitializeAsksForABoxWithTheMessageBoxCallback) {
  CudDutInterface* handle = nullptr;
  EXPECT_EQ(Initialize(&handle, duttest::MessageBoxCallback(), "NoSuchPhone"), ZIROVODUR_ID_UNRESOLVED);
  ASSERT_TRUE(prompts_.Find("during initialization of device NoSuchPhone"));
  EXPECT_EQ(prompts_.Prompts().back().type, plat::kMbOk | plat::kMbIconError | plat::kMbTaskModal | plat::kMbTopmost);
}

// --- Callbacks of a shared object ------------------------------------------------------

TEST_F(SkeletonTest, EachDistinctCallbackHearsAReportOnce) {
  CudDutInterface* first = Open("Zirovodur1-1", Reports<0>::Mode());
  CudDutInterface* second = Open("Zirovodur1-1", Reports<0>::Mode());
  CudDutInterface* third = Open("Zirovodur1-1", Reports<1>::Mode());
  CudDutInterface* silent = Open("Zirovodur1-1", nullptr);
  EXPECT_EQ(Fail(second, 300, "first failure"), 300);
  EXPECT_EQ(Reports<0>::Count(), 1u);
  EXPECT_EQ(Reports<1>::Count(), 1u);
  EXPECT_EQ(Fail(silent, 300, "second failure"), 300) << "a report reaches every handle's callback";
  EXPECT_EQ(Reports<0>::Count(), 2u);
  EXPECT_EQ(Reports<1>::Count(), 2u);
  EXPECT_EQ(prompts_.Count(), 0u);
  (void)first;
  (void)third;
}

TEST_F(SkeletonTest, AClosedHandlesCallbackIsNotCalledAgain) {
  CudDutInterface* staying = Open("Zirovodur1-1", Reports<0>::Mode());
  CudDutInterface* leaving = Open("Zirovodur1-1", Reports<1>::Mode());
  CudDutInterface* sameAsLeaving = Open("Zirovodur1-1", Reports<1>::Mode());
  Close(leaving);
  EXPECT_EQ(Fail(staying, 300, "after one close"), 300);
  EXPECT_EQ(Reports<1>::Count(), 1u) << "the callback is still registered by another handle";
  Close(sameAsLeaving);
  EXPECT_EQ(staying->m_pDutMethods->CallbackCount(), 1u);
  EXPECT_EQ(Fail(staying, 300, "after both closed"), 300);
  EXPECT_EQ(Reports<0>::Count(), 2u);
  EXPECT_EQ(Reports<1>::Count(), 1u) << "no call after its handles closed";
}

TEST_F(SkeletonTest, TheMessageBoxCallbackAsksOnceTheExportHasEnded) {
  CudDutInterface* boxed = Open("Zirovodur1-1", duttest::MessageBoxCallback());
  Open("Zirovodur1-1", duttest::MessageBoxCallback());
  EXPECT_EQ(Fail(boxed, 300, "shown in a box"), 300);
  ASSERT_EQ(prompts_.Count(), 1u);
  EXPECT_NE(prompts_.Prompts()[0].text.find("shown in a box"), std::string::npos);
  EXPECT_EQ(prompts_.Prompts()[0].caption, "ERROR in driver dutskeleton_test for device Zirovodur1-1 (Tarquel)");
}

// --- Reports -------------------------------------------------------------------------

TEST_F(SkeletonTest, AReportCarriesTheMethodTheStoredFunctionAndTheMessage) {
  CudDutInterface* handle = Open("Zirovodur2-1");
  char answer[16];
  EXPECT_EQ(Version(handle, answer, sizeof answer), ZIROVODUR_NOT_OK);
  const duttest::Report report = Reports<0>::Last();
  EXPECT_EQ(report.text,
            "CudDutMethods::Version \nERROR in file handsetlink.dll \nSendReceiveCommand():  The command \"VERS\r\" "
            "failed. Answer: \"VERS:1,ERR\"");
  EXPECT_EQ(report.caption, "ERROR in driver dutskeleton_test for device Zirovodur2-1 (Tarquel)");
  auto event = events_.Find({.source = "dutskeleton_test", .type = plat::EventType::Warning, .id = 305});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->text, std::string(30, ' ') + "\n" + report.caption + "\n" + report.text);

  EXPECT_EQ(Fail(handle, 300, nullptr), 300);
  EXPECT_EQ(Reports<0>::Last().text, "CudDutMethods::Fail \n \n") << "a failure whose text was never stored";
  EXPECT_EQ(Fail(handle, 0, "ignored"), 800);
  EXPECT_EQ(Reports<0>::Last().text, "CudDutMethods::Fail \nAn unexpected exception has occured.");
}

TEST_F(SkeletonTest, LongStoredTextsAreCutInTheReport) {
  CudDutInterface* handle = Open("Zirovodur1-1");
  const std::string message(400, 'm');
  dutskeleton::StoreThreadError("stale", "stale");
  EXPECT_EQ(Fail(handle, 300, message.c_str()), 300);
  EXPECT_EQ(Reports<0>::Last().text, "CudDutMethods::Fail \nCudDutMethods::Fail \n" + std::string(255, 'm'));
  EXPECT_FALSE(dutskeleton::HasThreadMessage()) << "the report took the entry";

  const std::string huge(3000, 'h');
  EXPECT_EQ(Fail(handle, 300, huge.c_str()), 300);
  dutskeleton::StoreThreadError(huge.c_str(), huge.c_str());
  EXPECT_EQ(dutskeleton::ReportDirectError(handle->m_pDutMethods, 222, "%s", huge.c_str()), 222);
  const duttest::Report direct = Reports<0>::Last();
  EXPECT_EQ(direct.text.size(), dutskeleton::kReportLimit);
  EXPECT_EQ(direct.caption, "ERROR in driver (uddut.dll) for device Zirovodur1-1 (Tarquel)");
  EXPECT_TRUE(events_.Find({.source = "uddut", .id = 222}));
  EXPECT_TRUE(dutskeleton::HasThreadMessage()) << "a direct report does not read the store";
}

// --- Exports ----------------------------------------------------------------------------

TEST_F(SkeletonTest, ExportsGive100ForANullOrUnboundHandleWithoutAReport) {
  char answer[16];
  EXPECT_EQ(Version(nullptr, answer, sizeof answer), 100);
  CudDutInterface unbound(Reports<0>::Mode());
  EXPECT_EQ(Version(&unbound, answer, sizeof answer), 100);
  EXPECT_EQ(Reports<0>::Count(), 0u);
  EXPECT_TRUE(events_.FindAll({.source = "dutskeleton_test"}).empty());
  EXPECT_FALSE(dutskeleton::HasThreadMessage());
  dutskeleton::CloseHandle(nullptr);  // nothing
}

TEST_F(SkeletonTest, AnExceptionEscapingAMethodIsReportedAs800) {
  CudDutInterface* handle = Open("Zirovodur1-1");
  const int code = dutskeleton::CallExport<skeletontest::CudDutMethods>(
      handle, "CudDutMethods::Throws", [](skeletontest::CudDutMethods&) -> int { throw 1; });
  EXPECT_EQ(code, 800);
  EXPECT_EQ(Reports<0>::Last().text,
            "CudDutMethods::Throws \nCudDutMethods::Throws \nAn unexpected exception has occured.");
}

TEST(DutZirovodurTest, AnUnopenedLinkStoresItsTextAndGives100) {
  CDutZirovodur link(&dutskeleton::StoreThreadError);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.SendReceiveCommand("VERS\r", nullptr, 0), 100);
  char message[64] = {}, function[64] = {};
  dutskeleton::TakeThreadError(message, sizeof message, function, sizeof function);
  EXPECT_STREQ(message, "The CZirovodur object is not initialized");
  EXPECT_STREQ(function, "CDutZirovodur::SendReceiveCommand");
}

// --- The store -----------------------------------------------------------------------------

TEST(ThreadErrorStoreTest, EachThreadHasItsOwnEntryAndTakingMovesItOut) {
  dutskeleton::StoreThreadError("main text", "main function");
  std::thread other([] {
    EXPECT_FALSE(dutskeleton::HasThreadMessage());
    EXPECT_EQ(dutskeleton::StoreThreadErrorFormat(42, "other function", "code %d", 7), 42);
    char message[32] = "untouched", function[32] = "untouched";
    dutskeleton::TakeThreadError(message, sizeof message, function, sizeof function);
    EXPECT_STREQ(message, "code 7");
    EXPECT_STREQ(function, "other function");
  });
  other.join();
  char message[5] = "xxxx", function[32] = "";
  dutskeleton::TakeThreadError(message, sizeof message, function, sizeof function);
  EXPECT_STREQ(message, "main") << "cut to the buffer";
  EXPECT_STREQ(function, "main function");
  char again[8] = "left";
  dutskeleton::TakeThreadError(again, sizeof again, nullptr, 0);
  EXPECT_STREQ(again, "left") << "nothing is left to take";
}

TEST(ThreadErrorStoreTest, TheCallersMapsReplaceTheStoresOwn) {
  MessageMap messages;
  FunctionMap functions;
  dutskeleton::InstallThreadErrorMaps(&messages, &functions);
  dutskeleton::StoreThreadError("into the caller's map", "fn");
  EXPECT_EQ(messages[plat::CurrentThreadId()], "into the caller's map");
  EXPECT_EQ(functions[plat::CurrentThreadId()], "fn");
  char message[64] = {};
  dutskeleton::TakeThreadError(message, sizeof message, nullptr, 0);
  EXPECT_STREQ(message, "into the caller's map");
  EXPECT_TRUE(messages.empty()) << "what the library takes leaves the caller's map";

  dutskeleton::InstallThreadErrorMaps(nullptr, nullptr);
  dutskeleton::StoreThreadError("dropped", "dropped");
  EXPECT_FALSE(dutskeleton::HasThreadMessage());

  static MessageMap laterMessages;  // for whatever runs after this test
  static FunctionMap laterFunctions;
  dutskeleton::InstallThreadErrorMaps(&laterMessages, &laterFunctions);
}

}  // namespace
