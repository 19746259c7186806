// PowerSupplyWrapper over the real supply driver on a simulated supply at a
// GPIB stand-in address, and over test-tree drivers that lack names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_support.h"
#include "gpib_supply_bench.h"
#include "moduleframe/dut_common.h"
#include "moduleframe/frame.h"
#include "moduleframe/jig_wrappers.h"
#include "moduleframe/power_supply_wrapper.h"

namespace {

using clienttest::FakeCalls;
using clienttest::Mapped;
using clienttest::Reports;
using clienttest::Texts;
using moduleframe::PowerSupplyWrapper;

// A simulated supply behind the real bus server, reached by the logical ids
// "PowerSupplyVbat1" and "PowerSupplyDCIO1".
class GpibSupplyBench {
 public:
  testkit::SimSupply& Supply() { return supply_.Supply(); }
  const std::filesystem::path& Root() const { return bus_.Root(); }

 private:
  testkit::FakeBus bus_;
  clienttest::GpibSupply supply_{bus_, {"PowerSupplyVbat1", "PowerSupplyDCIO1"}};
};

class SupplyWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reports<1>::Clear();
    Reports<2>::Clear();
  }
  GpibSupplyBench bench_;
  FakeCalls calls_{bench_.Root()};
};

TEST_F(SupplyWrapperTest, DrivesTheSupplyThroughTheDriverAndSharesItsObject) {
  auto vbat = std::make_unique<PowerSupplyWrapper>(Reports<1>::Mode());
  ASSERT_EQ(vbat->Initialize("PowerSupplyVbat1", nullptr, 0, nullptr), 0) << Reports<1>::Last().text;
  EXPECT_EQ(vbat->FileName(), "voltsource.dll");
  EXPECT_EQ(vbat->EnableErrorAlertInUserThread(true), 0);
  EXPECT_EQ(vbat->SetErrorMessageCallback(Reports<1>::Mode()), 0);
  EXPECT_EQ(vbat->SetStateTracking(1), 0);
  EXPECT_EQ(vbat->SetVoltage(3.8, 0), 0);
  EXPECT_EQ(vbat->SetCurrentLimit(1.5, -1, 0), 0);
  EXPECT_EQ(vbat->SetOutput(1), 0);
  const testkit::SimSupply::OutputState output = bench_.Supply().Output(1);
  EXPECT_TRUE(output.on);
  EXPECT_DOUBLE_EQ(output.setVoltage, 3.8);
  EXPECT_DOUBLE_EQ(output.currentLimit, 1.5);
  bench_.Supply().SetLoad(1, 38.0);
  double current = 0;
  EXPECT_EQ(vbat->MeasureCurrent(&current), 0);
  EXPECT_NEAR(current, 0.1, 1e-6);

  // A second handle on the same supply shares its object.
  PowerSupplyWrapper dcio(Reports<2>::Mode());
  ASSERT_EQ(dcio.Initialize("PowerSupplyDCIO1", nullptr, 0, "voltsource.dll"), 0) << Reports<2>::Last().text;
  EXPECT_EQ(vbat->GetNumberOfInstances(), 2);

  // The driver's own failure passes through with its report.
  EXPECT_EQ(vbat->SetOutput(7), 2);
  EXPECT_TRUE(Reports<1>::Contains("Invalid output state in method SetOutput"));

  // After Release nothing calls into the freed driver; the other handle goes on.
  vbat->Release();
  vbat->Release();
  Reports<1>::Clear();
  EXPECT_EQ(vbat->SetOutput(2), -1);
  EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Invalid address to function \"dllSetOutput\"."}));
  vbat.reset();
  EXPECT_EQ(dcio.GetNumberOfInstances(), 1);
  EXPECT_EQ(dcio.SetOutput(2), 0);
  EXPECT_FALSE(bench_.Supply().Output(1).on);
  dcio.Release();
  EXPECT_FALSE(Mapped("/voltsource.so"));
}

TEST_F(SupplyWrapperTest, FailuresOfTheFileAndItsNamesGiveTheirCodesAndReports) {
  struct Case {
    const char* file;
    PowerSupplyWrapper::Table table;
    int result;
    std::vector<std::string> reports;
  } cases[] = {
      {"nosuch.dll", PowerSupplyWrapper::Table::Full, -1, {"Unable to load file nosuch.dll."}},
      {"fakesupply_nosend.dll", PowerSupplyWrapper::Table::Full, 2,
       {"Unable to get the address to function \"dllSend\".",
        "GetAddress to dllSend function in Initialize failed, check that the fakesupply_nosend.dll DLL is correct."}},
      {"fakesupply_nosend.dll", PowerSupplyWrapper::Table::Reduced, 0, {}},
      {"fakesupply_nocallback.dll", PowerSupplyWrapper::Table::Full, 2,
       {"Unable to get the address to function \"dllSetErrorMessageCallbackInt\".",
        "GetAddress to dllSetErrorMessageCallback function in Initialize failed, check that the "
        "fakesupply_nocallback.dll DLL is correct."}},
      {"fakesupply_noctor.dll", PowerSupplyWrapper::Table::Reduced, 2,
       {"Unable to get the address to function \"dllConstructor\".",
        "GetAddress to dllConstructor function in Initialize failed, check that the fakesupply_noctor.dll DLL is "
        "correct."}},
  };
  for (const Case& c : cases) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (silent ? " silent" : ""));
      calls_.Clear();
      {
        PowerSupplyWrapper wrapper(silent ? nullptr : Reports<1>::Mode(), c.table);
        EXPECT_EQ(wrapper.Initialize("PowerSupplyVbat1", nullptr, 0, c.file), c.result);
        const std::vector<testkit::Report> reports = Reports<1>::Take();
        std::vector<std::string> texts;
        for (const testkit::Report& report : reports) {
          texts.push_back(report.text);
          EXPECT_EQ(report.caption, std::string("ERROR in wrapper object for file ") + c.file);
        }
        EXPECT_EQ(texts, silent ? std::vector<std::string>{} : c.reports);
        wrapper.Release();
        EXPECT_FALSE(Mapped("/fakesupply_")) << "Release frees the file";
      }
      // The destructor of a released wrapper calls nothing.
      EXPECT_LE(calls_.Count("dllDestructor"), 1u);
      EXPECT_LE(calls_.Count("dllDestructor null"), 1u);
    }
  }
  // The reduced table lacks Send: a call reports and fails.
  PowerSupplyWrapper reduced(Reports<1>::Mode(), PowerSupplyWrapper::Table::Reduced);
  ASSERT_EQ(reduced.Initialize("PowerSupplyVbat1", nullptr, 0, "fakesupply_full.dll"), 0);
  EXPECT_FALSE(reduced.Bound(PowerSupplyWrapper::k_dllSendReceive));
  EXPECT_EQ(reduced.Send("*RST"), -1);
  EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Invalid address to function \"dllSend\"."}));
}

TEST_F(SupplyWrapperTest, ASecondInitializeKeepsLibraryAndHandleAndReleaseIsDoneOnce) {
  {
    PowerSupplyWrapper wrapper(Reports<1>::Mode());
    EXPECT_EQ(wrapper.Initialize("PowerSupplyVbat1", nullptr, 0, "fakesupply_full.dll"), 0);
    EXPECT_EQ(wrapper.Initialize("PowerSupplyVbat1", nullptr, 0, "fakesupply_full.dll"), 0);
    EXPECT_EQ(wrapper.SetOutput(1), 0);
    wrapper.Release();
    EXPECT_FALSE(Mapped("/fakesupply_full.so")) << "loaded once, freed once";
    wrapper.Release();
  }
  EXPECT_EQ(calls_.Lines(),
            (std::vector<std::string>{"dllConstructor", "dllInitialize PowerSupplyVbat1",
                                      "dllInitialize PowerSupplyVbat1", "dllSetOutput 1", "dllDestructor"}));
  EXPECT_EQ(Reports<1>::Count(), 0u);
}

TEST_F(SupplyWrapperTest, AnOverlongFileNameIsCutInTheFieldAndInItsReport) {
  const std::string name(1100, 'x');
  PowerSupplyWrapper wrapper(Reports<1>::Mode());
  EXPECT_EQ(wrapper.Initialize("PowerSupplyVbat1", nullptr, 0, name.c_str()), -1);
  EXPECT_EQ(wrapper.FileName(), std::string(1023, 'x'));
  const testkit::Report report = Reports<1>::Last();
  EXPECT_EQ(report.text.size(), 1023u);
  EXPECT_EQ(report.text.rfind("Unable to load file xxx", 0), 0u);
  EXPECT_EQ(report.caption.size(), 1023u);
}

// A module tests the client object before it calls it: each client's code.
TEST(RequireTest, AMissingClientRaisesItsCodeWithItsMessage) {
  struct Case {
    int code;
    int raised;
  } cases[] = {
      {PowerSupplyWrapper::kNoObjectCode, -1},
      {moduleframe::CDutCommon::kNoObjectCode, 100},
      {moduleframe::JigWrapper::kNoObjectCode, 2060},
  };
  for (const Case& c : cases) {
    PowerSupplyWrapper* missing = nullptr;
    try {
      moduleframe::Require(missing, "utmSetVbat", c.code);
      ADD_FAILURE() << "not raised";
    } catch (const moduleframe::UtmFailure& failure) {
      EXPECT_EQ(failure.code, c.raised);
    }
    char text[1024] = {};
    moduleframe::GetThreadErrorText(text, sizeof text);
    EXPECT_STREQ(text, "utmSetVbat\nCalled without a wrapper object");
  }
}

}  // namespace
