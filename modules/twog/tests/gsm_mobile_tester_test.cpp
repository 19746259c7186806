// CGsmMobileTester over test-tree drivers built from cellprobe2.h.
#include "twogclients/gsm_mobile_tester.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "client_fixture.h"

namespace {

using twogclients::CGsmMobileTester;
using twogclients::NameSet;
using twogtest::FakeLibrary;
using twogtest::Reports;
using twogtest::Texts;

// Drives the client against fake driver libraries and judges it by three traces: the code it
// returns, the lines in the driver's call log and the error texts that reach the callback. A test
// initialises a client on one of the fake files, calls it, and then reads the log through a
// FakeLibrary and the reports through Texts or Reports. The log and the report stores outlive a
// client, so a test must empty them before it compares an exact list.
class TesterClient : public ::testing::Test {
 protected:
  void SetUp() override { Reports<1>::Clear(); Reports<2>::Clear(); }
  // An open client of `names` on faketester_full.
  std::unique_ptr<CGsmMobileTester> Open(NameSet names) {
    auto tester = std::make_unique<CGsmMobileTester>(Reports<1>::Mode(), names);
    char type[256] = {};
    EXPECT_EQ(tester->Initialize("GsmMobileTester1", type, "faketester_full.dll"), 0);
    EXPECT_STREQ(type, "FAKE 8960");
    // Drops the Initialize line, so a test that starts from Open sees the calls made after it and
    // nothing else.
    fake_.Clear();
    return tester;
  }
  // Has to name the file that the client loads. A test on another build needs a FakeLibrary of its
  // own, as MissingEntryTextsThatNameAnotherWord has.
  FakeLibrary fake_{"faketester_full.dll", "FakeTester"};
};

TEST_F(TesterClient, InitialiseHandsTheCallbackIdAndTypeBufferToTheDriver) {
  CGsmMobileTester tester(Reports<1>::Mode(), NameSet::kTrim);
  char type[256] = {};
  ASSERT_EQ(tester.Initialize("GsmMobileTester3", type, "faketester_full.dll"), 0);
  EXPECT_EQ(fake_.Last(), "GsmMobileTester_Initialize nohandle callback \"GsmMobileTester3\" buffer");
  ASSERT_NE(tester.Handle(), nullptr);
  ASSERT_EQ(tester.InitializeWithoutReset("GsmMobileTester3", type, "faketester_full.dll"), 0);
  // The earlier handle is ended before the driver makes a new one.
  const std::vector<std::string> calls = fake_.Calls();
  // The log was not cleared after the first Initialize, so calls[0] is that one and the Exit and
  // the second initialise follow it.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "GsmMobileTester_Exit h");
  EXPECT_EQ(calls[2], "GsmMobileTester_InitializeWithoutReset nohandle callback \"GsmMobileTester3\" buffer");
  EXPECT_TRUE(Texts<1>().empty());
}

TEST_F(TesterClient, BindingFailuresAreReportedWithTheirTexts) {
  // A missing entry is reported while binding but by itself does not fail Initialize; an
  // unloadable file or a missing Initialize entry does, with 1. The name set decides which entries
  // are looked for.
  struct Case {
    const char* file;
    NameSet names;
    int result;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"nosuch.dll", NameSet::kTrim, 1,
       {"Unable to load file nosuch.dll.", "Failed to load properly module nosuch.dll. Aborting."}},
      // twogtrim's set does not hold Send, so only Reset is missing.
      {"faketester_some.dll", NameSet::kTrim, 0, {"Unable to get the address to function GsmMobileTester_Reset."}},
      {"faketester_some.dll", NameSet::kVerify, 0,
       {"Unable to get the address to function GsmMobileTester_Reset.",
        "Unable to get the address to function GsmMobileTester_Send."}},
      {"faketester_noinit.dll", NameSet::kVerify, 1,
       {"Unable to get the address to function GsmMobileTester_Exit.",
        "Unable to get the address to function GsmMobileTester_Initialize.",
        "Invalid address to function GsmMobileTester_Initialize."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    {
      // The inner block destroys the client before the reports are taken, so a report from its
      // destructor would also have to be in the row. For faketester_noinit.dll none is expected
      // there, although Exit is missing.
      CGsmMobileTester tester(Reports<1>::Mode(), c.names);
      char type[256] = {};
      EXPECT_EQ(tester.Initialize("GsmMobileTester1", type, c.file), c.result);
    }
    const std::vector<testkit::Report> reports = Reports<1>::Take();
    std::vector<std::string> texts;
    for (const testkit::Report& report : reports) {
      texts.push_back(report.text);
      EXPECT_EQ(report.caption, std::string("ERROR in wrapper object for file ") + c.file);
    }
    EXPECT_EQ(texts, c.reports);
  }
}

TEST_F(TesterClient, DefaultAndOverlongDriverNames) {
  // An empty library directory makes the default driver impossible to find there, and the failure
  // text then shows which default name was tried.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "twogclients-empty-libdir";
  std::filesystem::create_directories(empty);
  const char* old = std::getenv("BENCHDESK_LIBDIR");
  // Copied because setenv below may overwrite the storage that getenv's pointer refers to. After
  // that, old serves as a flag for whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("BENCHDESK_LIBDIR", empty.c_str(), 1);
  // The cast gives both list elements one type; a bare nullptr beside a string literal would not
  // let the list type be deduced. Null and the empty string must both select the default name.
  for (const char* file : {static_cast<const char*>(nullptr), ""}) {
    CGsmMobileTester tester(Reports<1>::Mode(), NameSet::kTrim);
    char type[256] = {};
    EXPECT_EQ(tester.Initialize("GsmMobileTester1", type, file), 1);
    EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Unable to load file cellprobe2.dll.",
                                                    "Failed to load properly module cellprobe2.dll. Aborting."}));
  }
  if (old) setenv("BENCHDESK_LIBDIR", saved.c_str(), 1); else unsetenv("BENCHDESK_LIBDIR");

  // A name that does not fit is refused whole; nothing is loaded.
  CGsmMobileTester tester(Reports<1>::Mode(), NameSet::kTrim);
  // 1020 filler characters and the 19 of the file name make 1039. As the text ends in a name that
  // does exist, an empty driver log also shows that the tail was not used by itself.
  const std::string longName = std::string(1020, 'x') + "faketester_full.dll";
  char type[256] = {};
  EXPECT_EQ(tester.Initialize("GsmMobileTester1", type, longName.c_str()), 1);
  EXPECT_FALSE(tester.Loaded());
  EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(TesterClient, EveryForwarderHandsItsArgumentsAfterTheHandle) {
  // kVerify is needed because the Send row would fail under kTrim, which does not bind that entry.
  auto tester = Open(NameSet::kVerify);
  double d = 0;
  int i = 0;
  unsigned char mask = 0;
  double offsets[2] = {0.4, 1.8};
  char text[400] = {};
  using Call = std::function<int(CGsmMobileTester&)>;
  // Each row pairs a call with the exact line the driver must log. h stands for the handle, out
  // for a non-null number pointer and null for a null one. Some rows mix null and non-null
  // pointers, so that a swapped pair shows: GetMeasuredVectorError2 has null at places 2, 4 and 6,
  // GetMeasuredVectorErrorMaximum2 at 1, 3 and 5. Numbers are compared by their printed form, so
  // 0x41 appears as 65.
  const std::pair<Call, const char*> rows[] = {
      {[&](auto& t) { return t.GetIdentification(text); }, "GsmMobileTester_GetIdentification h buffer"},
      {[&](auto& t) { return t.Reset(); }, "GsmMobileTester_Reset h"},
      {[&](auto& t) { return t.SetStateTracking(1); }, "GsmMobileTester_SetStateTracking h 1"},
      {[&](auto& t) { return t.GetMeasuredFastBitErrorRate2(&d, &i); },
       "GsmMobileTester_GetMeasuredFastBitErrorRate2 h out out"},
      {[&](auto& t) { return t.GetMeasuredModulationSpectrum2(&d, offsets, 2, &i); },
       "GsmMobileTester_GetMeasuredModulationSpectrum2 h out out 2 out"},
      {[&](auto& t) { return t.GetMeasuredPhaseAndFrequencyError2(nullptr, nullptr, &d, &i); },
       "GsmMobileTester_GetMeasuredPhaseAndFrequencyError2 h null null out out"},
      {[&](auto& t) { return t.GetMeasuredPhaseAndFrequencyMaximumError2(&d, nullptr, &d, &i); },
       "GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2 h out null out out"},
      {[&](auto& t) { return t.GetMeasuredPower(&d); }, "GsmMobileTester_GetMeasuredPower h out"},
      {[&](auto& t) { return t.GetMeasuredPower2(&d, &i); }, "GsmMobileTester_GetMeasuredPower2 h out out"},
      {[&](auto& t) { return t.GetMeasuredPowerVersusTime2(offsets, 2, &mask, &d, &i); },
       "GsmMobileTester_GetMeasuredPowerVersusTime2 h out 2 out out out"},
      {[&](auto& t) { return t.GetMeasuredSwitchingSpectrum2(offsets, 2, &i); },
       "GsmMobileTester_GetMeasuredSwitchingSpectrum2 h out 2 out"},
      {[&](auto& t) { return t.GetMeasuredVectorError2(&d, nullptr, &d, nullptr, &d, nullptr, &i); },
       "GsmMobileTester_GetMeasuredVectorError2 h out null out null out null out"},
      {[&](auto& t) { return t.GetMeasuredVectorErrorMaximum2(nullptr, &d, nullptr, &d, nullptr, &d, &i); },
       "GsmMobileTester_GetMeasuredVectorErrorMaximum2 h null out null out null out out"},
      {[&](auto& t) { return t.GetMeasuredIQVector(offsets, offsets, 2, &i); },
       "GsmMobileTester_GetMeasuredIQVector h out out 2 out"},
      {[&](auto& t) { return t.StartMeasurement(0x41); }, "GsmMobileTester_StartMeasurement h 65"},
      {[&](auto& t) { return t.WaitForMeasurementComplete(0x41); }, "GsmMobileTester_WaitForMeasurementComplete h 65"},
      {[&](auto& t) { return t.HandOver(22, -85.5, 5, 62, -1); }, "GsmMobileTester_HandOver h 22 -85.5 5 62 -1"},
      {[&](auto& t) { return t.SetBerMeasurementConditions(-102, 50, 0, 0); },
       "GsmMobileTester_SetBerMeasurementConditions h -102 50 0 0"},
      {[&](auto& t) { return t.SetBroadcastPowerLevelAndChannel(-60, 20); },
       "GsmMobileTester_SetBroadcastPowerLevelAndChannel h -60 20"},
      {[&](auto& t) { return t.SetCalibrationFactor(897.4e6, 1.25, 95); },
       "GsmMobileTester_SetCalibrationFactor h 8.974e+08 1.25 95"},
      {[&](auto& t) { return t.SetContinuousModulatedDownlink(1, 62, -60.5); },
       "GsmMobileTester_SetContinuousModulatedDownlink h 1 62 -60.5"},
      {[&](auto& t) { return t.SetDownlinkPowerLevel(-70); }, "GsmMobileTester_SetDownlinkPowerLevel h -70"},
      {[&](auto& t) { return t.SetExpectedPowerLevel(33); }, "GsmMobileTester_SetExpectedPowerLevel h 33"},
      {[&](auto& t) { return t.SetFrequencyReference(6, 10e6); }, "GsmMobileTester_SetFrequencyReference h 6 1e+07"},
      {[&](auto& t) { return t.SetInstrumentMode(32); }, "GsmMobileTester_SetInstrumentMode h 32"},
      {[&](auto& t) { return t.SetIQVectorMeasurementConditions(-1e-5, 6e-4, &i, &d); },
       "GsmMobileTester_SetIQVectorMeasurementConditions h -1e-05 0.0006 out out"},
      {[&](auto& t) { return t.SetLoopbackMode(41, 47); }, "GsmMobileTester_SetLoopbackMode h 41 47"},
      {[&](auto& t) { return t.SetModulationMeasurementConditions(10); },
       "GsmMobileTester_SetModulationMeasurementConditions h 10"},
      {[&](auto& t) { return t.SetModulationSpectrumMeasurementConditions(20, offsets, 2); },
       "GsmMobileTester_SetModulationSpectrumMeasurementConditions h 20 out 2"},
      {[&](auto& t) { return t.SetNetworkParameters(21, -1, -1, -1, -1); },
       "GsmMobileTester_SetNetworkParameters h 21 -1 -1 -1 -1"},
      {[&](auto& t) { return t.SetParameterInteger(7, 3); }, "GsmMobileTester_SetParameterInteger h 7 3"},
      {[&](auto& t) { return t.SetPowerMeasurementConditions(4); }, "GsmMobileTester_SetPowerMeasurementConditions h 4"},
      {[&](auto& t) { return t.SetPowerVersusTimeMeasurementConditions(8, 0, offsets, 0); },
       "GsmMobileTester_SetPowerVersusTimeMeasurementConditions h 8 0 out 0"},
      {[&](auto& t) { return t.SetRFAnalyzerFrequency(902.4e6); }, "GsmMobileTester_SetRFAnalyzerFrequency h 9.024e+08"},
      {[&](auto& t) { return t.SetSwitchingSpectrumMeasurementConditions(10, offsets, 2); },
       "GsmMobileTester_SetSwitchingSpectrumMeasurementConditions h 10 out 2"},
      {[&](auto& t) { return t.SetTrafficChannel(62, 3); }, "GsmMobileTester_SetTrafficChannel h 62 3"},
      {[&](auto& t) { return t.SetTrigger2(2, -20.5); }, "GsmMobileTester_SetTrigger2 h 2 -20.5"},
      {[&](auto& t) { return t.SetUplinkPowerLevelAndTrafficChannel(5, 62, -1); },
       "GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel h 5 62 -1"},
      {[&](auto& t) { return t.ReleaseConnection(); }, "GsmMobileTester_ReleaseConnection h"},
      {[&](auto& t) { return t.Send("*RST"); }, "GsmMobileTester_Send h \"*RST\""},
      {[&](auto& t) { return t.Receive(text, &i); }, "GsmMobileTester_Receive h buffer out"},
      {[&](auto& t) { return t.SendReceive("*IDN?", text, &i); }, "GsmMobileTester_SendReceive h \"*IDN?\" buffer out"},
  };
  for (const auto& [call, line] : rows) {
    SCOPED_TRACE(line);
    // With the log emptied for each row, the comparison also fails if a forwarder calls the driver
    // twice or calls a second entry.
    fake_.Clear();
    EXPECT_EQ(call(*tester), 0);
    EXPECT_EQ(fake_.Calls(), std::vector<std::string>{line});
  }
  // The driver's code comes back unchanged.
  fake_.SetResult("GsmMobileTester_SetInstrumentMode", 3);
  // 3 differs from the 1 that the client uses for its own failures, so the value must have come
  // from the driver.
  EXPECT_EQ(tester->SetInstrumentMode(31), 3);
  EXPECT_TRUE(Texts<1>().empty());
}

TEST_F(TesterClient, MissingEntriesAndThrowingDriverReportTheirNames) {
  auto tester = Open(NameSet::kTrim);
  // twogtrim does not bind Send: the method calls nothing.
  EXPECT_EQ(tester->Send("*RST"), 1);
  // Empty although the driver exports Send: what counts is the name set given at construction, not
  // what the library offers.
  EXPECT_TRUE(fake_.Calls().empty());
  EXPECT_EQ(Texts<1>(), std::vector<std::string>{"Invalid address to function GsmMobileTester_Send."});

  struct Case {
    // The export that is made to throw. It is kept apart from text because the function named in
    // the report is not the export's name in three rows: SetParameterInteger is reported as
    // SetParameter, SetTrigger2 as SetTrigger, and GetMeasuredVectorErrorMaximum2 with its last
    // words in another order.
    const char* entry;
    std::function<int(CGsmMobileTester&)> call;
    const char* text;
  };
  double d = 0;
  int i = 0;
  const Case cases[] = {
      {"GsmMobileTester_Reset", [](auto& t) { return t.Reset(); },
       "Exception has occured in function GsmMobileTester_Reset."},
      {"GsmMobileTester_GetMeasuredVectorErrorMaximum2",
       [&](auto& t) { return t.GetMeasuredVectorErrorMaximum2(&d, &d, &d, &d, &d, &d, &i); },
       "Exception has occured in function GsmMobileTester_GetMeasuredVectorMaximumError2."},
      {"GsmMobileTester_SetParameterInteger", [](auto& t) { return t.SetParameterInteger(1, 2); },
       "Exception has occured in function GsmMobileTester_SetParameter."},
      {"GsmMobileTester_SetTrigger2", [](auto& t) { return t.SetTrigger2(1, 2); },
       "Exception has occured in function GsmMobileTester_SetTrigger."},
      {"GsmMobileTester_GetMeasuredIQVector", [&](auto& t) { return t.GetMeasuredIQVector(&d, &d, 1, &i); },
       "Exception has occured in function GsmMobileTester_GetMeasuredIQVector."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    fake_.SetThrow(c.entry);
    EXPECT_EQ(c.call(*tester), 1);
    EXPECT_EQ(Texts<1>(), std::vector<std::string>{c.text});
  }
}

TEST_F(TesterClient, MissingEntryTextsThatNameAnotherWord) {
  FakeLibrary some("faketester_some.dll", "FakeTester");
  CGsmMobileTester tester(Reports<1>::Mode(), NameSet::kVerify);
  char type[256] = {};
  ASSERT_EQ(tester.Initialize("GsmMobileTester1", type, "faketester_some.dll"), 0);
  // Called for its effect: it takes away the two binding reports, for Reset and Send, so that the
  // next comparison sees one text.
  Texts<1>();
  EXPECT_EQ(tester.Reset(), 1);
  EXPECT_EQ(Texts<1>(), std::vector<std::string>{"Invalid address to function GsmMobileTester_Reset."});
  // With no callback every failure is silent and still gives 1.
  EXPECT_EQ(tester.RegisterErrorMessageCallback(nullptr), 0);
  // Registering goes to the driver and also replaces the callback that the client itself reports
  // to; the steps below depend on the second part.
  EXPECT_EQ(some.Last(), "GsmMobileTester_RegisterErrorMessageCallback h null");
  EXPECT_EQ(tester.Send("x"), 1);
  EXPECT_EQ(tester.Reset(), 1);
  // Covers both failures above, Send and Reset: neither may reach the callback given at
  // construction once null is registered.
  EXPECT_EQ(Reports<1>::Count(), 0u);
  // A registered callback takes the client's own reports too.
  EXPECT_EQ(tester.RegisterErrorMessageCallback(Reports<2>::Mode()), 0);
  EXPECT_EQ(tester.Reset(), 1);
  EXPECT_EQ(Texts<2>(), std::vector<std::string>{"Invalid address to function GsmMobileTester_Reset."});
}

TEST_F(TesterClient, DestructionEndsTheHandle) {
  {
    auto tester = Open(NameSet::kTrim);
  }
  EXPECT_EQ(fake_.Calls(), std::vector<std::string>{"GsmMobileTester_Exit h"});
  EXPECT_TRUE(Texts<1>().empty());

  // A failed initialise still ends with Exit on the zero handle; its error is reported.
  fake_.Clear();
  fake_.SetResult("GsmMobileTester_Initialize", 2);
  fake_.SetResult("GsmMobileTester_Exit", 5);
  {
    CGsmMobileTester tester(Reports<1>::Mode(), NameSet::kTrim);
    char type[256] = {};
    EXPECT_EQ(tester.Initialize("GsmMobileTester1", type, "faketester_full.dll"), 2);
    EXPECT_EQ(tester.Handle(), nullptr);
  }
  EXPECT_EQ(fake_.Last(), "GsmMobileTester_Exit nohandle");
  // A destructor has no return value, so the callback is the way to see the driver's error 5. The
  // text names the member, m_pfnExit, and not the export. The list also shows that the failed
  // Initialize added no report of its own.
  EXPECT_EQ(Texts<1>(), std::vector<std::string>{"m_pfnExit returned error 5 in destructor of CGsmMobileTester."});
}

}  // namespace
