// CDutGSMEDGE over test-tree libraries built from handsettwog.h.
#include "twogclients/dut_gsm_edge.h"

#include <functional>

#include "client_fixture.h"

namespace {

using twogclients::CDutGSMEDGE;
using twogclients::NameSet;
using twogtest::FakeLibrary;
using twogtest::Reports;
using twogtest::Texts;

class PhoneClient : public ::testing::Test {
 protected:
  void SetUp() override { Reports<1>::Clear(); }
  FakeLibrary fake_{"faketwog_full.dll", "FakeTwog"};
};

TEST_F(PhoneClient, InitialiseOpensThePhoneOnceLoaded) {
  CDutGSMEDGE dut(Reports<1>::Mode(), NameSet::kTrim);
  ASSERT_EQ(dut.Initialize("Zirovodur2-1", "Tarquel", 256, "faketwog_full.dll"), 0);
  EXPECT_EQ(fake_.Calls(), std::vector<std::string>{"uddutInitialize nohandle callback \"Zirovodur2-1\" \"Tarquel\" 256"});
  // A repeated set-up closes the open handle and opens the phone again.
  fake_.Clear();
  ASSERT_EQ(dut.Initialize("Zirovodur2-1", "Tarquel", 256, "faketwog_full.dll"), 0);
  EXPECT_EQ(fake_.Calls(), (std::vector<std::string>{"uddutClose h",
                                                     "uddutInitialize nohandle callback \"Zirovodur2-1\" \"Tarquel\" 256"}));
  fake_.Clear();
  dut.Close();
  EXPECT_EQ(fake_.Calls(), std::vector<std::string>{"uddutClose h"});
  EXPECT_FALSE(dut.Loaded());
  dut.Close();  // nothing more
  EXPECT_EQ(fake_.Calls().size(), 1u);
  EXPECT_TRUE(Texts<1>().empty());
}

TEST_F(PhoneClient, LoadFailuresGive100WithTheirTexts) {
  struct Case {
    const char* file;
    NameSet names;
    int initResult;
    int result;
    std::vector<std::string> reports;
  };
  const std::string longName = std::string(1020, 'x') + "faketwog_full.dll";
  const Case cases[] = {
      {nullptr, NameSet::kTrim, 0, 100, {"No udDut file name, unable to initialize in CDutGSMEDGE::Initialize. "}},
      {"nosuch.dll", NameSet::kTrim, 0, 100, {"Unable to load file nosuch.dll."}},
      {longName.c_str(), NameSet::kTrim, 0, 100, {"Unable to load file " + longName.substr(0, 1002)}},
      {"faketwog_noinit.dll", NameSet::kTrim, 0, 100,
       {"Unable to get the address to function \"uddutInitialize\".", "Invalid address to function \"Initialize\"."}},
      {"faketwog_some.dll", NameSet::kVerify, 0, 0,
       {"Unable to get the address to function \"uddutGetPZTableFromGDFS\".",
        "Unable to get the address to function \"uddutStateTrackToggle\"."}},
      {"faketwog_full.dll", NameSet::kTrim, 305, 305, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? std::string(c.file).substr(0, 40) : "null");
    fake_.SetResult("uddutInitialize", c.initResult);
    {
      CDutGSMEDGE dut(Reports<1>::Mode(), c.names);
      EXPECT_EQ(dut.Initialize("Zirovodur2-1", "Tarquel", 256, c.file), c.result);
    }
    const std::vector<testkit::Report> reports = Reports<1>::Take();
    ASSERT_EQ(reports.size(), c.reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].text.substr(0, c.reports[i].size()), c.reports[i]);
      EXPECT_EQ(reports[i].caption, "ERROR in wrapper object for ..\\dependencies\\imhandsettwog");
    }
  }
}

TEST_F(PhoneClient, EachModuleBindsItsOwnNames) {
  CDutGSMEDGE trim(Reports<1>::Mode(), NameSet::kTrim);
  CDutGSMEDGE verify(Reports<1>::Mode(), NameSet::kVerify);
  ASSERT_EQ(trim.Initialize("Zirovodur2-1", "Tarquel", 256, "faketwog_full.dll"), 0);
  ASSERT_EQ(verify.Initialize("Zirovodur2-2", "Tarquel", 256, "faketwog_full.dll"), 0);
  size_t trimBound = 0, verifyBound = 0;
  for (size_t slot = 0; slot < CDutGSMEDGE::kSlotCount; ++slot) {
    trimBound += trim.Bound(static_cast<CDutGSMEDGE::Slot>(slot));
    verifyBound += verify.Bound(static_cast<CDutGSMEDGE::Slot>(slot));
  }
  EXPECT_EQ(trimBound, 71u);
  EXPECT_EQ(verifyBound, 68u);
  fake_.Clear();
  EXPECT_EQ(verify.StorePllBwTo2ndFmPathGDFS(3), 100);
  EXPECT_TRUE(fake_.Calls().empty());
  EXPECT_EQ(Texts<1>(), std::vector<std::string>{"Invalid address to function \"StorePllBwTo2ndFmPathGDFS\"."});
  EXPECT_EQ(trim.StorePllBwTo2ndFmPathGDFS(3), 0);
  EXPECT_EQ(fake_.Last(), "uddutStorePllBwTo2ndFmPathGDFS h 3");
}

TEST_F(PhoneClient, ForwardersHandTheirArgumentsAndResultsOn) {
  CDutGSMEDGE dut(Reports<1>::Mode(), NameSet::kTrim);
  ASSERT_EQ(dut.Initialize("Zirovodur2-1", "Tarquel", 256, "faketwog_full.dll"), 0);
  int values[256] = {7};
  double reals[165] = {1.5};
  double gain = 0;
  int difference = 0;
  char answer[64] = {};
  using Call = std::function<int(CDutGSMEDGE&)>;
  const std::pair<Call, const char*> rows[] = {
      {[&](auto& d) { return d.SetFastCallProcessingProgram(1, answer, 64); },
       "uddutSetFastCallProcessingProgram h 1 buffer 64"},
      {[&](auto& d) { return d.SetReleaseFastCall(nullptr, 0); }, "uddutSetReleaseFastCall h null 0"},
      {[&](auto& d) { return d.SetFastCallSystemType(3, nullptr, 0); }, "uddutSetFastCallSystemType h 3 null 0"},
      {[&](auto& d) { return d.GetFastCallData(values, 4, answer, 64); }, "uddutGetFastCallData h out 4 buffer 64"},
      {[&](auto& d) { return d.SetFrequencyBandAndModulationType("DCS", "8PSK"); },
       "uddutSetFrequencyBandAndModulationType h \"DCS\" \"8PSK\""},
      {[&](auto& d) { return d.SetSwitchedTx0(62, -1, -1, -1); }, "uddutSetSwitchedTx0 h 62 -1 -1 -1"},
      {[&](auto& d) { return d.SetSwitchedTx1(62, 5); }, "uddutSetSwitchedTx1 h 62 5"},
      {[&](auto& d) { return d.ResetRadio(); }, "uddutResetRadio h"},
      {[&](auto& d) { return d.SetXoCoarseTune(40); }, "uddutSetXoCoarseTune h 40"},
      {[&](auto& d) { return d.GetXoFineTune(&difference); }, "uddutGetXoFineTune h out"},
      {[&](auto& d) { return d.MeasRSSIAndCalcOffsetStoreLocal("High", 62, &difference, &difference); },
       "uddutMeasRSSIAndCalcOffsetStoreLocal h \"High\" 62 out out"},
      {[&](auto& d) { return d.LearnRXGainControlParameters("LocalToGDFS", 1); },
       "uddutLearnRXGainControlParameters h \"LocalToGDFS\" 1"},
      {[&](auto& d) { return d.SetStaticTX2(1, 2, 3, 4, 5); }, "uddutSetStaticTX2 h 1 2 3 4 5"},
      {[&](auto& d) { return d.StoreAMOffsetMSToLocalTable(values, 1, 2, 12); },
       "uddutStoreAMOffsetMSToLocalTable h [7..] 1 2 12"},
      {[&](auto& d) { return d.GetVcoGainAndDiff(62, 1.5, &gain, &difference); },
       "uddutGetVcoGainAndDiff h 62 1.5 out out"},
      {[&](auto& d) { return d.MeasAmOffsetAmGainCoupling(1, 13, values, values); },
       "uddutMeasAmOffsetAmGainCoupling h 1 13 [7..] out"},
      {[&](auto& d) { return d.StoreAMCoefficientsToGDFS(2, reals); }, "uddutStoreAMCoefficientsToGDFS h 2 [1.5..]"},
      {[&](auto& d) { return d.StoreAMGainValuesToGDFS(reals, 32); }, "uddutStoreAMGainValuesToGDFS h [1.5..] 32"},
      {[&](auto& d) { return d.GetVGAGAINTableFromGDFS(values); }, "uddutGetVGAGAINTableFromGDFS h out"},
      {[&](auto& d) { return d.VcoInternalCalibration(1, &gain, &difference, &difference); },
       "uddutVcoInternalCalibration h 1 out out out"},
      {[&](auto& d) { return d.StateTrackToggle(2); }, "uddutStateTrackToggle h 2"},
  };
  for (const auto& [call, line] : rows) {
    SCOPED_TRACE(line);
    fake_.Clear();
    EXPECT_EQ(call(dut), 0);
    EXPECT_EQ(fake_.Calls(), std::vector<std::string>{line});
  }
  fake_.SetResult("uddutResetRadio", 301);
  EXPECT_EQ(dut.ResetRadio(), 301);
  EXPECT_TRUE(Texts<1>().empty());
}

TEST_F(PhoneClient, MissingEntriesGive100WithoutACall) {
  FakeLibrary some("faketwog_some.dll", "FakeTwog");
  CDutGSMEDGE dut(Reports<1>::Mode(), NameSet::kTrim);
  ASSERT_EQ(dut.Initialize("Zirovodur2-1", "Tarquel", 256, "faketwog_some.dll"), 0);
  Texts<1>();
  some.Clear();
  int table[32] = {};
  EXPECT_EQ(dut.StateTrackToggle(1), 100);
  EXPECT_EQ(dut.GetPZTableFromGDFS(table), 100);
  EXPECT_TRUE(some.Calls().empty());
  EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Invalid address to function \"StateTrackToggle\".",
                                                  "Invalid address to function \"rgiPZTable\"."}));
  // Without a callback the same failures are silent.
  CDutGSMEDGE silent(nullptr, NameSet::kTrim);
  EXPECT_EQ(silent.Initialize("Zirovodur2-1", "Tarquel", 256, nullptr), 100);
  ASSERT_EQ(silent.Initialize("Zirovodur2-1", "Tarquel", 256, "faketwog_some.dll"), 0);
  EXPECT_EQ(silent.StateTrackToggle(1), 100);
  EXPECT_EQ(Reports<1>::Count(), 0u);
}

}  // namespace
