// The WCDMA modules' tester and phone clients against test-tree libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "client_support.h"
#include "dut_interface.h"
#include "testkit/temp_root.h"
#include "tester_client.h"

namespace {

using clienttest::FakeCalls;
using clienttest::Texts;
using testkit::Reports;
using threeg::C3gppMobileTester;
using threeg::CDutInterface;

// Checks how the tester and phone clients bind driver libraries, forward calls, and turn missing
// entries, exceptions and failed loads into codes and texts. A test hands a client a Reports sink,
// opens a fake library by file name, calls the client, and compares the return code, the reported
// texts and the calls the fake logged. Set writes the files that steer the fakes, and these are
// read at call time, so behaviour can change after the library is open. The sinks are shared by
// all tests, while the station root and the call log belong to one test.
class ClientsTest : public ::testing::Test {
 protected:
  // The sinks are reached through static functions, so reports left by one test would otherwise
  // show up in the next.
  void SetUp() override {
    Reports<1>::Clear();
    Reports<2>::Clear();
  }
  // The name is the setting's file name. An existing file is emptied first, so a later value
  // replaces an earlier one.
  void Set(const std::string& name, const std::string& value) {
    std::ofstream(root_.Path() / name, std::ios::trunc) << value;
  }
  // Must stay declared before calls_, which is built from its path.
  testkit::TempStationRoot root_;
  FakeCalls calls_{root_.Path()};
};

// A missing entry does not make the open fail. Only a library that cannot be loaded gives 1.
TEST_F(ClientsTest, TesterDriversWithSomeNamesMissingAreReportedOnceAtBinding) {
  struct Case {
    const char* file;
    int result;
    std::vector<std::string> reports;
  };
  // The report carries the older name, although the newer one is missing as well.
  const std::string vectorMissing =
      "Unable to get the address to function \"ThreegppMobileTester_GetMeasuredErrorVector2\".";
  const Case cases[] = {
      {"fakeprobe3_full.dll", 0, {}},
      {"fakeprobe3_oldvector.dll", 0, {}},  // the newer name is looked up silently
      {"fakeprobe3_novector.dll", 0, {vectorMissing}},
      {"fakeprobe3_some.dll",
       0,
       {"Unable to get the address to function \"ThreegppMobileTester_SetBetaFactors\".",
        "Unable to get the address to function \"ThreegppMobileTester_Send\"."}},
      {"nosuch.dll", 1, {"Unable to load file nosuch.dll."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new client for each case, so nothing bound from one library carries over to the next.
    C3gppMobileTester tester(Reports<1>::Mode());
    char type[100] = {};
    EXPECT_EQ(tester.Initialize("3gppMobileTester1", type, c.file), c.result);
    // Texts must also empty the sink, since each case expects its own reports only.
    EXPECT_EQ(Texts<1>(), c.reports);
    // The type text comes from the driver, so it is checked only where one was opened.
    if (c.result == 0) {
      EXPECT_STREQ(type, "AGE5515");
    }
  }
}

TEST_F(ClientsTest, TheVectorErrorMethodCallsWhicheverNameWasBound) {
  for (const char* file : {"fakeprobe3_full.dll", "fakeprobe3_oldvector.dll"}) {
    calls_.Clear();
    C3gppMobileTester tester(Reports<1>::Mode());
    char type[100] = {};
    ASSERT_EQ(tester.InitializeWithoutReset("T", type, file), 0);
    // Null outputs are fine for the fake, which writes only through pointers that are set.
    EXPECT_EQ(tester.GetMeasuredVectorError2(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Exactly one call under the bound name shows that the method neither falls through to the
    // other name nor calls twice.
    EXPECT_EQ(calls_.Count(std::string(file) == "fakeprobe3_full.dll" ? "GetMeasuredVectorError2"
                                                                       : "GetMeasuredErrorVector2"),
              1u);
  }
  C3gppMobileTester neither(Reports<1>::Mode());
  char type[100] = {};
  ASSERT_EQ(neither.Initialize("T", type, "fakeprobe3_novector.dll"), 0);
  // Drops the report made at binding, so only the one from the call is compared below.
  Reports<1>::Clear();
  EXPECT_EQ(neither.GetMeasuredVectorError2(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // The call names the newer entry, whereas the binding report named the older one.
  EXPECT_EQ(Texts<1>(), std::vector<std::string>{
                            "Invalid address to function \"ThreegppMobileTester_GetMeasuredVectorError2\"."});
}

// The fake used here lacks Send and SetBetaFactors. Opening succeeds, and each call then fails on
// its own with 1.
TEST_F(ClientsTest, MissingEntriesFailWithTheClientsCodeAndTheirOwnTexts) {
  C3gppMobileTester tester(Reports<1>::Mode());
  char type[100] = {};
  ASSERT_EQ(tester.Initialize("T", type, "fakeprobe3_some.dll"), 0);
  Reports<1>::Clear();
  EXPECT_EQ(tester.Send("*RST"), 1);
  EXPECT_EQ(tester.SetBetaFactors(8, 15), 1);
  // Take is used instead of Texts because the caption is checked too.
  const auto reports = Reports<1>::Take();
  // An assertion that stops the test, because the next lines index both reports.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Invalid address to function ThreegppMobileTester_Send.");
  // The spelling is part of the expected text and has to match the client letter for letter.
  EXPECT_EQ(reports[1].text, "Invalid address to function \"TreegppMobileTester_SetBetaFactors\".");
  EXPECT_EQ(reports[1].caption, "ERROR in wrapper object for file fakeprobe3_some.dll");

  // The driver without the without-reset entry: reported at binding, then the
  // open fails with the client's code.
  C3gppMobileTester noOpen(Reports<1>::Mode());
  // Two reports come from one call: the first from binding, the second from the attempt to open.
  EXPECT_EQ(noOpen.InitializeWithoutReset("T", type, "fakeprobe3_noopen.dll"), 1);
  EXPECT_EQ(Texts<1>(), (std::vector<std::string>{
                            "Unable to get the address to function \"ThreegppMobileTester_InitializeWithoutReset\".",
                            "Invalid address to function \"ThreegppMobileTester_InitializeWithoutReset\"."}));
}

// Pins the texts as they are, including their spelling, their quotes and the places where the name
// in the text differs from the slot. A tidied message makes this test fail.
TEST_F(ClientsTest, TheOddTextsOfTheTesterClient) {
  using S = C3gppMobileTester;
  struct Case {
    S::Slot slot;
    const char* missing;
    const char* exception;
  };
  const Case cases[] = {
      {S::k_SetChannel, "Invalid address to function \"ThreegppMobileTester_SetChannel\".",
       "Exception has occurred in function \"ThreegppMobileTester_SetChannel\"."},
      {S::k_GetMeasuredBitErrorRate3, "Invalid address to function \"ThreegppMobileTester_GetMeasuredBitErrorRate\".",
       "Exception has occurred in function \"ThreegppMobileTester_GetMeasuredBitErrorRate3\"."},
      {S::k_SetCalibrationFactor2, "Invalid address to function \"ThreegppMobileTester_SetCalibrationFactor\".",
       "Exception has occurred in function \"ThreegppMobileTester_SetCalibrationFactor\"."},
      {S::k_SetBetaFactors, "Invalid address to function \"TreegppMobileTester_SetBetaFactors\".",
       "Exeption has occurred in function \"TreegppMobileTester_SetBetaFactors\"."},
      {S::k_EnableErrorAlertInUserThread,
       "Invalid address to function \"ThreegppMobileTester_EnableErrorAlertInUserThread\".",
       "Exception has occurred in function ThreegppMobileTester_EnableErrorAlertInUserThread."},
      {S::k_ClearCalibrationFactorTable, "Invalid address to function ThreegppMobileTester_ClearCalibrationFactorTable.",
       "Exception has occurred in function ThreegppMobileTester_ClearCalibrationFactorTable."},
      {S::k_Send, "Invalid address to function ThreegppMobileTester_Send.",
       "Exception has occurred in function ThreegppMobileTester_Send."},
      {S::k_Receive, "Invalid address to function ThreegppMobileTester_Receive.",
       "Exception has occurred in function ThreegppMobileTester_Receive."},
      {S::k_SendReceive, "Invalid address to function ThreegppMobileTester_SendReceive.",
       "Exception has occurred in function ThreegppMobileTester_SendReceive."},
      {S::k_GetMeasuredVectorError2, "Invalid address to function \"ThreegppMobileTester_GetMeasuredVectorError2\".",
       "Exception has occurred in function \"ThreegppMobileTester_GetMeasuredVectorError2\"."},
  };
  // The texts are looked up by slot alone, so no library has to be loaded.
  for (const Case& c : cases) {
    EXPECT_STREQ(S::MissingText(c.slot), c.missing);
    EXPECT_STREQ(S::ExceptionText(c.slot), c.exception);
  }
  using D = CDutInterface;
  // Some of these texts name another entry than the slot: InitializeComPort reports
  // uddutSetBaudrate, and GetTxTable reports uddutSetTxTable.
  const std::pair<D::Slot, const char*> phone[] = {
      {D::k_SetChannel, "Invalid address to function \"CDutInterface::uddutSetChannel\"."},
      {D::k_SetBaudrate, "Invalid address to function \"CDutInterface_SetBaudrate\"."},
      {D::k_InitializeComPort, "Invalid address to function \"CDutInterface::uddutSetBaudrate\"."},
      {D::k_SetPIAConfParametersAll, "Invalid address to function \"CDutInterface::SetPIAConfParametersAll\"."},
      {D::k_GetTxTable, "Invalid address to function \"CDutInterface::uddutSetTxTable\"."},
      {D::k_SetRMCDeactivate, "Invalid address to function \"CDutInterface::uddutSetRMCdeactivate\"."},
      {D::k_GetXoFineTune, "Invalid address to function \"GetXoFineTune\"."},
      {D::k_StoreXOFineTuneToGDFS, "Invalid address to function \"StoreXOFineTuneToGDFS\"."},
      {D::k_Initialize, "Invalid address to function \"CDutInterface_Initialize\"."},
  };
  for (const auto& [slot, text] : phone) EXPECT_STREQ(D::MissingText(slot), text);
}

TEST_F(ClientsTest, TesterExceptionsBecomeTheClientsCodeAndThePassByteMustBeOne) {
  C3gppMobileTester tester(Reports<1>::Mode());
  char type[100] = {};
  ASSERT_EQ(tester.Initialize("T", type, "fakeprobe3_full.dll"), 0);
  // Any non-empty text makes the fake throw on its next call of this entry, after the call has
  // been logged.
  Set("throw-SetBetaFactors", "yes");
  EXPECT_EQ(tester.SetBetaFactors(1, 2), 1);
  EXPECT_EQ(Texts<1>(), std::vector<std::string>{"Exeption has occurred in function \"TreegppMobileTester_SetBetaFactors\"."});
  // The 2 is the telling case: a plain test for non-zero would take it for a pass.
  for (const auto& [byte, pass] : {std::pair{1, true}, {2, false}, {0, false}}) {
    Set("pass-byte", std::to_string(byte));
    // Starts as the opposite of the expected value, so a result the client never wrote is noticed.
    bool result = !pass;
    EXPECT_EQ(tester.GetMeasuredSpectrumEmissionMask3(&result, nullptr, 0, nullptr), 0);
    EXPECT_EQ(result, pass) << byte;
  }
  // The boolean forwarders pass 1 or 0.
  tester.SetStateTracking(true);
  tester.EnableErrorAlertInUserThread(false);
  // The fake logs the argument as a number, which shows what the boolean became on its way to the
  // driver.
  EXPECT_EQ(calls_.Count("SetStateTracking 1"), 1u);
  EXPECT_EQ(calls_.Count("EnableErrorAlertInUserThread 0"), 1u);
}

TEST_F(ClientsTest, ARegisteredCallbackBecomesTheClientsOwnSink) {
  C3gppMobileTester tester(Reports<1>::Mode());
  char type[100] = {};
  ASSERT_EQ(tester.Initialize("T", type, "fakeprobe3_some.dll"), 0);
  Reports<1>::Clear();
  // The new sink replaces the first one for the client's own reports too, as the two counts below
  // show.
  EXPECT_EQ(tester.RegisterErrorMessageCallback(Reports<2>::Mode()), 0);
  EXPECT_EQ(tester.Send("x"), 1);
  EXPECT_EQ(Reports<1>::Count(), 0u);
  EXPECT_EQ(Reports<2>::Count(), 1u);
  // A null sink: silent, only the code comes back.
  tester.RegisterErrorMessageCallback(nullptr);
  // The count stays at 1 from the call before, so this one failed without a report.
  EXPECT_EQ(tester.Send("x"), 1);
  EXPECT_EQ(Reports<2>::Count(), 1u);
}

TEST_F(ClientsTest, LongNamesAndReleaseTwiceCallNothingTwice) {
  // 1024 characters are more than either client accepts as a file name. Each fails before loading,
  // with a code of its own: 3 for the tester, 200 for the phone.
  const std::string longName(1024, 'n');
  {
    C3gppMobileTester tester(Reports<1>::Mode());
    char type[100] = {};
    EXPECT_EQ(tester.Initialize("T", type, longName.c_str()), 3);
    EXPECT_EQ(Texts<1>(), std::vector<std::string>{"Conversion error in method Initialize."});
    EXPECT_FALSE(tester.Loaded());
    // Nothing was loaded, so this must not reach a driver. The empty log after both blocks
    // confirms it.
    tester.Release();
  }
  {
    CDutInterface phone(Reports<1>::Mode());
    EXPECT_EQ(phone.Initialize("Zirovodur1-1", "Tarquel", 256, longName.c_str()), 200);
    EXPECT_EQ(Texts<1>(), std::vector<std::string>{"Unable to format filename string."});
  }
  // Has to come before the next block, which opens the fakes and fills the same log.
  EXPECT_TRUE(calls_.Lines().empty());

  {
    C3gppMobileTester tester(Reports<1>::Mode());
    char type[100] = {};
    ASSERT_EQ(tester.Initialize("T", type, "fakeprobe3_full.dll"), 0);
    tester.Release();
    tester.Release();
    EXPECT_EQ(tester.Reset(), 1);  // after Release: reported, not called
    CDutInterface phone(Reports<1>::Mode(), CDutInterface::Table::Trim);
    ASSERT_EQ(phone.Initialize("Zirovodur1-1", "Tarquel", 256, "fakephone3_full.dll"), 0);
    // GetPaSwitchPoints is bound with the Trim table only, so this confirms which table is in use.
    EXPECT_TRUE(phone.Bound(CDutInterface::k_GetPaSwitchPoints));
    phone.Release();
    phone.Release();
  }  // destruction after Release calls nothing either
  // Checked after the block has closed, so calls made by the destructors would be counted as well.
  EXPECT_EQ(calls_.Count("Exit"), 1u);
  EXPECT_EQ(calls_.Count("uddutClose"), 1u);
  EXPECT_EQ(calls_.Count("Reset"), 0u);
  // Release must also unload the library, not only close the driver.
  EXPECT_FALSE(clienttest::Mapped("fakeprobe3_full"));
}

TEST_F(ClientsTest, PhoneLibrariesByNameAndTheirMissingEntries) {
  struct Case {
    const char* file;  // null: the default
    CDutInterface::Table table;
    int result;
    std::vector<std::string> reports;
  };
  // Null selects the default library, while an empty name is taken as given and reported as such.
  // A missing optional entry still gives 0, a missing uddutInitialize gives 100.
  const Case cases[] = {
      {nullptr, CDutInterface::Table::Verify, 100, {"Unable to load file handsetthreeg.dll."}},
      {"", CDutInterface::Table::Verify, 100, {"Unable to load file ."}},
      {"fakephone3_full.dll", CDutInterface::Table::Verify, 0, {}},
      {"fakephone3_noxo.dll", CDutInterface::Table::Trim, 0,
       {"Unable to get the address to function \"uddutGetXoFineTune\"."}},
      {"fakephone3_noinit.dll", CDutInterface::Table::Verify, 100,
       {"Unable to get the address to function \"uddutInitialize\".",
        "Invalid address to function \"CDutInterface_Initialize\"."}},
  };
  // The default name reaches the phone library itself once the build has it;
  // then only the named files are checked here.
  const bool defaultBuilt = std::filesystem::exists(plat::LibraryFolder() / "handsetthreeg.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(null)");
    if (!c.file && defaultBuilt) continue;
    calls_.Clear();
    CDutInterface phone(Reports<1>::Mode(), c.table);
    EXPECT_EQ(phone.Initialize("Zirovodur2-1", "Tarquel", 256, c.file), c.result);
    EXPECT_EQ(Texts<1>(), c.reports);
    if (c.result == 0) {
      EXPECT_EQ(calls_.Count("uddutInitialize Zirovodur2-1 Tarquel 256"), 1u);
      // The same library binds this entry or not, depending on the table the client was made with.
      EXPECT_EQ(phone.Bound(CDutInterface::k_GetPaSwitchPoints), c.table == CDutInterface::Table::Trim);
      EXPECT_EQ(phone.uddutSetRFPath("Main"), 0);
    }
    // Called before the log is checked, so the close shows up even though the client still exists.
    phone.Release();
    // Closed once when opened; a library that failed to load is not called.
    EXPECT_EQ(calls_.Count("uddutClose"), c.result == 0 ? 1u : 0u);
    // A single report with a failure means that the library was never loaded. The case without
    // uddutInitialize has two reports and did load, so its log is not required to be empty.
    if (c.result != 0 && c.reports.size() == 1) {
      EXPECT_TRUE(calls_.Lines().empty());
    }
  }
}

}  // namespace
