// Two copies of cellprobe2.so, loaded by path as the station loads one per
// phone position: each binds every export of its own, identifies on its own
// and unloads; an instrument that one holder has open is refused to the
// other with the bus server's 21 as code 5.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "benchplat/dynlib.h"
#include "cellprobe2.h"
#include "cgenerator.h"
#include "testkit/capture.h"
#include "testkit/elf_exports.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace {

namespace fs = std::filesystem;
using R = testkit::Reports<21>;

// Every export of both interfaces.
const char* const kExports[] = {
    "GsmMobileTester_Initialize", "GsmMobileTester_InitializeWithoutReset", "GsmMobileTester_Exit",
    "GsmMobileTester_GetIdentification", "GsmMobileTester_RegisterErrorMessageCallback", "GsmMobileTester_Reset",
    "GsmMobileTester_SetStateTracking", "GsmMobileTester_ShowWindow", "GsmMobileTester_EnableErrorAlertInUserThread",
    "GsmMobileTester_VerifyFirmwareVersion", "GsmMobileTester_GetMeasuredBitErrorRate",
    "GsmMobileTester_GetMeasuredBitErrorRate2", "GsmMobileTester_GetMeasuredFastBitErrorRate",
    "GsmMobileTester_GetMeasuredFastBitErrorRate2", "GsmMobileTester_GetMeasuredIQVector",
    "GsmMobileTester_GetMeasuredModulationSpectrum", "GsmMobileTester_GetMeasuredModulationSpectrum2",
    "GsmMobileTester_GetMeasuredMultiBurstPower2", "GsmMobileTester_GetMeasuredMultiBurstPower",
    "GsmMobileTester_GetMeasuredPhaseAndFrequencyError", "GsmMobileTester_GetMeasuredPhaseAndFrequencyError2",
    "GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError",
    "GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2", "GsmMobileTester_GetMeasuredPhaseErrorVersusTime",
    "GsmMobileTester_GetMeasuredPhaseErrorVersusTime2", "GsmMobileTester_GetMeasuredPower",
    "GsmMobileTester_GetMeasuredPower2", "GsmMobileTester_GetMeasuredPowerVersusTime",
    "GsmMobileTester_GetMeasuredPowerVersusTime2", "GsmMobileTester_GetMeasuredSwitchingSpectrum",
    "GsmMobileTester_GetMeasuredSwitchingSpectrum2", "GsmMobileTester_GetMeasuredUnmodulatedPower",
    "GsmMobileTester_GetMeasuredVectorError", "GsmMobileTester_GetMeasuredVectorError2",
    "GsmMobileTester_GetMeasuredVectorErrorMaximum", "GsmMobileTester_GetMeasuredVectorErrorMaximum2",
    "GsmMobileTester_GetMsIdentity", "GsmMobileTester_GetMsRxLevelAndQuality", "GsmMobileTester_StartMeasurement",
    "GsmMobileTester_WaitForMeasurementComplete", "GsmMobileTester_ClearCalibrationFactorTable",
    "GsmMobileTester_HandOver", "GsmMobileTester_InstrumentCalibration",
    "GsmMobileTester_SetBerMeasurementConditions", "GsmMobileTester_SetBroadcastPowerLevelAndChannel",
    "GsmMobileTester_SetCalibrationFactor", "GsmMobileTester_SetContinuousModulatedDownlink",
    "GsmMobileTester_SetDownlinkPowerLevel2", "GsmMobileTester_SetDownlinkPowerLevel",
    "GsmMobileTester_SetExpectedPowerLevel", "GsmMobileTester_SetFrequencyReference",
    "GsmMobileTester_SetGeneratorFrequency", "GsmMobileTester_SetGprsParameters", "GsmMobileTester_SetInstrumentMode",
    "GsmMobileTester_SetIQVectorMeasurementConditions", "GsmMobileTester_SetLoopbackMode",
    "GsmMobileTester_SetModulationMeasurementConditions", "GsmMobileTester_SetModulationSpectrumMeasurementConditions",
    "GsmMobileTester_SetMultiBurstMeasurementConditions",
    "GsmMobileTester_SetMultiBurstSegmentMeasurementConditions", "GsmMobileTester_SetNetworkParameters",
    "GsmMobileTester_SetNeighbourCellAllocation", "GsmMobileTester_SetParameterInteger",
    "GsmMobileTester_SetParameterDouble", "GsmMobileTester_SetPhaseErrorVersusTimeMeasurementConditions",
    "GsmMobileTester_SetPowerMeasurementConditions", "GsmMobileTester_SetPowerVersusTimeMeasurementConditions",
    "GsmMobileTester_SetRFAnalyzerFrequency", "GsmMobileTester_SetSwitchingSpectrumMeasurementConditions",
    "GsmMobileTester_SetTrafficChannel", "GsmMobileTester_SetTrainingSequenceCode", "GsmMobileTester_SetTrigger",
    "GsmMobileTester_SetTrigger2", "GsmMobileTester_SetUnmodulatedPowerMeasurementCondition",
    "GsmMobileTester_SetUplinkPowerLevel", "GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel",
    "GsmMobileTester_SetUplinkTimingAdvance", "GsmMobileTester_SetAFSignalOutput", "GsmMobileTester_SetAFRelativeLevel",
    "GsmMobileTester_GetMeasuredAFLevel", "GsmMobileTester_GetMeasuredAFLevel2", "GsmMobileTester_ConnectionStatus",
    "GsmMobileTester_ReleaseConnection", "GsmMobileTester_SetupConnection", "GsmMobileTester_Send",
    "GsmMobileTester_Receive", "GsmMobileTester_SendReceive",
    "CGenerator_Constructor", "CGenerator_Initialize", "CGenerator_Destructor", "CGenerator_GetIdentification",
    "CGenerator_Reset", "CGenerator_SetErrorMessageCallback", "CGenerator_SetStateTracking", "CGenerator_SetTimeout",
    "CGenerator_ShowWindow", "CGenerator_SetChannel", "CGenerator_SetFrequencyReference",
    "CGenerator_SetParameterString", "CGenerator_SetParameterDouble", "CGenerator_SetParameterInteger",
    "CGenerator_SetAmplitude", "CGenerator_SetAmplitudeOffset", "CGenerator_SetAmplitudeUnit",
    "CGenerator_SetCalibrationFactor", "CGenerator_SetFrequency", "CGenerator_SetModulation",
    "CGenerator_SetModulation2", "CGenerator_SetModulation3", "CGenerator_SetOutput", "CGenerator_SetPhase",
    "CGenerator_SetWaveform", "CGenerator_SetTimeslot", "CGenerator_SweepControl", "CGenerator_SetTrigger",
};
// Ties the list to the size of the two interfaces, 87 and 28 names, 115 in all. A new export needs
// its name in the list and the matching number raised here, or the test does not compile.
static_assert(sizeof kExports / sizeof kExports[0] == 87 + 28);

// The function types are taken from the header's declarations, so a changed signature shows up
// when the test is compiled. The struct does not unload anything: the pointers are valid until the
// test frees the module, and each test has to do that itself.
struct Copy {
  plat::LibraryHandle module = nullptr;
  decltype(&GsmMobileTester_InitializeWithoutReset) initialize = nullptr;
  decltype(&GsmMobileTester_Exit) exit = nullptr;
};

class TwogCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetAutoAdvance(true);
    // The process number keeps runs that go on at the same time out of each other's folders.
    folder_ = fs::temp_directory_path() / ("benchdesk-twog-copies-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    fs::remove_all(folder_, ignored);
  }
  // The library is copied for real because the dynamic loader recognises a file that is already
  // loaded and would return the same module again. Both the copy step and the name given to it are
  // needed for separate globals. On failure the pointers stay null, and the callers assert on them
  // before use.
  Copy Load(const std::string& name) {
    Copy copy;
    std::string error;
    EXPECT_TRUE(plat::CopyLibrary(plat::LibraryFolder() / "cellprobe2.so", folder_ / name, &error)) << error;
    copy.module = plat::LoadLibrary((folder_ / name).string());
    // EXPECT is used here because ASSERT returns without a value and does not compile in a
    // function that returns a Copy.
    EXPECT_NE(copy.module, nullptr) << plat::LastLoadError();
    if (!copy.module) return copy;
    copy.initialize = reinterpret_cast<decltype(copy.initialize)>(
        plat::GetProcAddress(copy.module, "GsmMobileTester_InitializeWithoutReset"));
    copy.exit = reinterpret_cast<decltype(copy.exit)>(plat::GetProcAddress(copy.module, "GsmMobileTester_Exit"));
    return copy;
  }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  fs::path folder_;
};

TEST_F(TwogCopies, EachCopyHasItsOwnExportsAndUnloads) {
  Copy first = Load("cellprobe2_0.so");
  Copy second = Load("cellprobe2_1.so");
  ASSERT_TRUE(first.module && second.module);
  // Finding each name in both modules shows that it is exported; the differing addresses show that
  // the second copy was not bound to the code of the first.
  for (const char* name : kExports) {
    void* a = plat::GetProcAddress(first.module, name);
    void* b = plat::GetProcAddress(second.module, name);
    EXPECT_NE(a, nullptr) << name;
    EXPECT_NE(a, b) << name;
  }
  // Nothing of the framework leaks out of a copy.
  EXPECT_EQ(testkit::ExportedNames(plat::LibraryFolder() / "cellprobe2.so"),
            (std::set<std::string>(std::begin(kExports), std::end(kExports))));
  // The set comparison above works in both directions, so a surplus export fails as well as a
  // missing one. These two lookups check the same at run time: an inner function that is known
  // from report texts and a C++ name must not be found.
  EXPECT_EQ(plat::GetProcAddress(first.module, "GsmMobileTester_InitializeWithoutReset2"), nullptr);
  EXPECT_EQ(plat::GetProcAddress(first.module, "_ZN10cellprobe27ObjectsEv"), nullptr);
  // The second copy goes first, and freeing the first afterwards must still succeed, so neither
  // depends on the other being loaded.
  EXPECT_TRUE(plat::FreeLibrary(second.module));
  EXPECT_TRUE(plat::FreeLibrary(first.module));
}

TEST_F(TwogCopies, CopiesIdentifyOnTheirOwnAndAHeldInstrumentIsRefused) {
  testkit::FakeBus bus;
  testkit::FakeInstrument tester = bus.AddInstrument("GSMT1", "");
  // The copies are asked for the logical name, and the bus resolves it to GSMT1. The instrument's
  // script has to be in place before a copy is initialised, because identification already queries
  // it.
  bus.AddLogicalId("GsmMobileTester1", "GSMT1");
  ASSERT_TRUE(bus.Install());
  testkit::ScriptTester(tester, testkit::kAgilent8960E1968A);
  Copy first = Load("cellprobe2_0.so");
  Copy second = Load("cellprobe2_1.so");
  // Stops here if a library or one of its functions is missing, since the calls below go through
  // these pointers.
  ASSERT_TRUE(first.initialize && second.initialize && first.exit && second.exit);

  // Each copy identifies the 8960 with its GSM/GPRS application, binds its
  // own model object and releases the instrument at its exit.
  for (Copy* copy : {&first, &second}) {
    R::Clear();
    CIfcGsmMobileTester* handle = nullptr;
    char type[256] = {};
    // Both copies talk to the same scripted bus, one after the other. The second can open the
    // instrument only because the exit of the first has released it, which the HasDevice checks
    // around the exit confirm. An initialisation that succeeds must also leave no report behind.
    EXPECT_EQ(copy->initialize(&handle, R::Mode(), "GsmMobileTester1", type), 0);
    EXPECT_STREQ(type, "AGE5515C E1968A");
    EXPECT_EQ(R::Count(), 0u);
    EXPECT_TRUE(tester.HasDevice());
    EXPECT_EQ(copy->exit(handle), 0);
    EXPECT_FALSE(tester.HasDevice());
  }

  // An instrument that another holder has open.
  {
    // The broker opens the instrument directly, outside both copies. It lives in this block, so it
    // is gone before the libraries are unloaded.
    CBusBroker holder(nullptr);
    ASSERT_EQ(holder.Initialize("GSMT1", nullptr, 0), 0);
    R::Clear();
    CIfcGsmMobileTester* handle = nullptr;
    char type[256] = {};
    // The caller gets the general code 5, while the 21 of the bus server appears in the report
    // text alone. The text names the inner InitializeWithoutReset2 and is compared letter by
    // letter, spelling included.
    EXPECT_EQ(second.initialize(&handle, R::Mode(), "GsmMobileTester1", type), 5);
    EXPECT_EQ(R::Last().text, "Bus server error 21 has occured in function GsmMobileTester_InitializeWithoutReset2.");
    // Exit is called with whatever handle the failed initialisation left and must still return 0,
    // so callers can clean up in the same way after success and failure.
    EXPECT_EQ(second.exit(handle), 0);
  }
  // The modules are freed last, after the exit calls, because the model objects run code that
  // lives inside them.
  EXPECT_TRUE(plat::FreeLibrary(first.module));
  EXPECT_TRUE(plat::FreeLibrary(second.module));
}

}  // namespace
