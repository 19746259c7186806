// Module binding over the stand-ins of fakes/: LOAD_DLL, the entry table, and
// the set-up and clean-up runners with their in-data, marks and lock.
#include "stationcore/module_binding.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "core_test_support.h"
#include "stationcore/equipment.h"
#include "stationcore/instruments.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"

namespace station {
namespace {

using testing::NoChecks;

namespace fs = std::filesystem;
using testing::PromptRecorder;
using testing::RecordingWindow;

// The stand-in built for each module.
const std::map<ModuleSlot, std::string> kStandIns = {
    {kModuleCommon, "fakebind_sharedsteps"}, {kModuleWcdmaTest, "fakebind_threegverify"},
    {kModuleWcdmaTune, "fakebind_threegtrim"}, {kModuleGsmTest, "fakebind_twogverify"},
    {kModuleGsmTune, "fakebind_twogtrim"},     {kModuleBaseband, "fakebind_boardverify"},
};

fs::path StandIn(const std::string& name) { return fs::path(FAKEBIND_DIR) / (name + ".so"); }

// The module file as it lies in the library folder ("twogtrim_1.so").
std::string InstalledName(ModuleSlot module, int position) {
  // The last four characters, the extension, are cut off and ".so" is put in their place. The
  // position stays in the name where the module has a copy for each position.
  std::string name = ModuleFileName(module, position);
  return name.substr(0, name.size() - 4) + ".so";
}

// Every instrument answers that it is ready or that the action worked, so a failed step in these
// tests comes from the module or the binding and not from the bench.
class NoEquipment : public EquipmentAccess {
 public:
  int IdentifyInstruments(int) override { return kEquipReady; }
  TesterIdentity Tester(int) override { return {}; }
  int SupplyAction(int, int, double) override { return 1; }
  std::string SupplyAnswer(int) override { return "0"; }
  bool SwitchBoxOpen(int) override { return true; }
  void SwitchBoxPurge(int) override {}
  int SwitchBoxWrite(int, std::string_view) override { return 1; }
  int SwitchBoxRead(int, std::string&) override { return 1; }
};

// The window, also noting how many threads held the module lock while each
// message came (the modules' banners arrive during their calls).
class LockWatchingWindow : public RecordingWindow {
 public:
  // The base class stores the message first and the count follows, so entry i of lockCounts
  // belongs to entry i of messages. Each message must add exactly one count, or the two lists
  // drift apart.
  void OnPhoneMessage(const PhoneMessage& message) override {
    RecordingWindow::OnPhoneMessage(message);
    lockCounts.push_back(ModuleLock().Count());
  }
  // The lock count at the first message with this text.
  int LockCountAt(const std::string& text) const {
    for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].text == text) return lockCounts[i];
    }
    return -1;
  }
  std::vector<int> lockCounts;
};

class ModuleBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "module-binding-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    folder_ = mkdtemp(pattern.data());
    // Has to be set before the first load, as the library lookup is led to this folder through it.
    setenv("BENCHDESK_LIBDIR", folder_.c_str(), 1);
    station_.equipment = &equipment_;
    station_.checks = &checks_;
    station_.model.powerSupplyQex = true;
  }

  // The libraries go before the workers that hold their handles and before the folder they were
  // loaded from. One left loaded would keep its recorded calls and its counter in the process for
  // a later test.
  void TearDown() override {
    for (auto& [position, worker] : workers_) {
      for (plat::LibraryHandle& handle : worker->ModuleHandles()) {
        if (handle != nullptr) plat::FreeLibrary(handle);
        // ModuleHandles() gives access to the worker's own table, so this clears the handle there
        // and no freed one is left behind.
        handle = nullptr;
      }
    }
    workers_.clear();
    unsetenv("BENCHDESK_LIBDIR");
    // The error code keeps a failed removal from throwing out of the tear-down.
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  // The position's six module files, from the stand-ins (or the given ones).
  void Install(int position, const std::map<ModuleSlot, std::string>& others = {}) {
    for (const auto& [module, standIn] : kStandIns) {
      auto other = others.find(module);
      fs::copy_file(StandIn(other != others.end() ? other->second : standIn),
                    folder_ / InstalledName(module, position), fs::copy_options::overwrite_existing);
    }
  }
  void Remove(ModuleSlot module, int position) { fs::remove(folder_ / InstalledName(module, position)); }

  // The worker is made and bound to the window on first use and then kept, so its handles, entry
  // table and error type last from one step to the next.
  CTestPlan& Worker(int position) {
    auto& worker = workers_[position];
    if (!worker) {
      worker = std::make_unique<CTestPlan>(station_, position);
      worker->BindToStation(window_);
    }
    return *worker;
  }

  int Run(StepId id, int position) { return binding_.Run(id, Worker(position)); }

  // The calls that the position's copy of the module recorded, in order.
  std::vector<std::string> Calls(int position, ModuleSlot module) {
    plat::LibraryHandle handle = Worker(position).ModuleHandles()[static_cast<size_t>(module)];
    // A module that is not loaded also gives an empty list. An empty result therefore proves that
    // nothing was called only when the test knows that the module is loaded.
    if (handle == nullptr) return {};
    auto log = reinterpret_cast<int (*)(char*, int)>(plat::GetProcAddress(handle, "fakeLog"));
    // The first call, without a buffer, gives the length; one more character leaves room for the
    // end mark.
    std::string text(static_cast<size_t>(log(nullptr, 0)) + 1, '\0');
    log(text.data(), static_cast<int>(text.size()));
    std::vector<std::string> lines;
    // Built from c_str(), so the end mark and anything behind it do not become part of the last
    // line.
    std::istringstream stream(text.c_str());
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }
  // Clears the log of every module loaded for the position. The common module is shared, so its
  // log is cleared for the other positions too.
  void ClearCalls(int position) {
    for (plat::LibraryHandle handle : Worker(position).ModuleHandles()) {
      if (handle != nullptr) reinterpret_cast<void (*)()>(plat::GetProcAddress(handle, "fakeClear"))();
    }
  }
  // The module answers the next call of this export with the code, and that one call only: a test
  // can run the same step again and see it pass. The module must be loaded, as its handle is used
  // directly.
  void FailNext(int position, ModuleSlot module, const char* exportName, int code) {
    plat::LibraryHandle handle = Worker(position).ModuleHandles()[static_cast<size_t>(module)];
    reinterpret_cast<void (*)(const char*, int)>(plat::GetProcAddress(handle, "fakeFailNext"))(exportName, code);
  }
  // Raises a counter among the module's globals and returns it, which shows whether two positions
  // have the same copy.
  int Bump(int position, ModuleSlot module) {
    plat::LibraryHandle handle = Worker(position).ModuleHandles()[static_cast<size_t>(module)];
    return reinterpret_cast<int (*)()>(plat::GetProcAddress(handle, "fakeBump"))();
  }

  // The rows of the window with this code, from the n-th message on.
  std::vector<std::string> Rows(int code, size_t from = 0) const {
    std::vector<std::string> rows;
    for (size_t i = from; i < window_.messages.size(); ++i) {
      if (window_.messages[i].Code() == code) rows.push_back(window_.messages[i].text);
    }
    return rows;
  }
  // Texts of the messages from the n-th message on, with their codes.
  std::vector<std::string> Messages(size_t from = 0) const {
    // The code stands in front of the text, as in "14 DLL LOAD DONE", so one comparison checks the
    // kind of message, the wording and the order.
    std::vector<std::string> texts;
    for (size_t i = from; i < window_.messages.size(); ++i) {
      texts.push_back(Format("%d ", window_.messages[i].Code()) + window_.messages[i].text);
    }
    return texts;
  }
  // The messages without the modules' banners.
  std::vector<std::string> StationMessages(size_t from = 0) const {
    // Banners sent by the modules themselves contain "*** "; leaving them out keeps only what the
    // station's runners report.
    std::vector<std::string> texts;
    for (const std::string& text : Messages(from)) {
      if (text.find("*** ") == std::string::npos) texts.push_back(text);
    }
    return texts;
  }

  // The order matters: the load comes first, then the common set-up, then each module's own
  // set-up, and the supply, channel and testers last. A step run before its forerunner is refused.
  // The assertion leaves only this helper, so a test goes on after a failure here.
  void SetUpAll(int position) {
    for (StepId id : {step::LOAD_DLL_FUNTION, step::UTM_COMMON_SETUP, step::UTM_WCDMA_TUNE_SETUP,
                      step::UTM_WCDMA_TEST_SETUP, step::UTM_GSMEDGE_TUNE_SETUP, step::UTM_GSMEDGE_TEST_SETUP,
                      step::UTM_BASEBAND_SETUP, step::UTM_BASEBAND_SETUPPOWERSUPPLY,
                      step::UTM_BASEBAND_SETUPDUTCOMCHANNEL, step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER,
                      step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER, step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER,
                      step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER}) {
      ASSERT_EQ(Run(id, position), kStepPassed) << id;
    }
  }

  fs::path folder_;
  NoEquipment equipment_;
  NoChecks checks_;
  StationState station_;
  LockWatchingWindow window_;
  ModuleBinding binding_;
  // Declared last and so destroyed first, because the workers are given the station state and the
  // window above.
  std::map<int, std::unique_ptr<CTestPlan>> workers_;
};

// The step ids that the window's clean-up (Clear Up) posts, in its order.
const StepId kClearUp[] = {
    step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER, step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER,
    step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER,   step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER,
    step::UTM_BASEBAND_CLEANUPDUTCOMCHANNEL,        step::UTM_BASEBAND_CLEANUPPOWERSUPPLY,
    step::UTM_GSMEDGE_TEST_CLEANUP,                 step::UTM_GSMEDGE_TUNE_CLEANUP,
    step::UTM_WCDMA_TEST_CLEANUP,                   step::UTM_WCDMA_TUNE_CLEANUP,
    step::UTM_COMMON_CLEANUP,
};

// ---------------------------------------------------------------------------
// LOAD_DLL

TEST_F(ModuleBindingTest, LoadBindsEveryExportAndASecondLoadOnlyRebinds) {
  Install(0);
  EXPECT_EQ(Run(step::LOAD_DLL_FUNTION, 0), kStepPassed);
  EXPECT_EQ(Messages(), std::vector<std::string>{"14 DLL LOAD DONE"});
  EXPECT_TRUE(binding_.Mark(0, kMarkLoaded));
  // A few exports from each module stand for the whole table; a null pointer here would mean that
  // a name was not looked up.
  const ModuleEntries& entries = Worker(0).Entries();
  EXPECT_NE(entries.common.utmClearDevice, nullptr);
  EXPECT_NE(entries.wcdmaTune.utmCleanUp, nullptr);
  EXPECT_NE(entries.wcdmaTune.utmTXOutputPowerCalibration, nullptr);
  EXPECT_NE(entries.wcdmaTest.utmToggle3gppMobileTesterDisplay, nullptr);
  EXPECT_NE(entries.gsmTune.utmResetRadio, nullptr);
  EXPECT_NE(entries.gsmTest.utmRoughOutputPowerCheck, nullptr);
  EXPECT_NE(entries.baseband.utmBatteryVoltageCalibration, nullptr);
  // Each slot holds its own module's export.
  EXPECT_EQ(reinterpret_cast<void*>(entries.gsmTune.utmSetup),
            plat::GetProcAddress(Worker(0).ModuleHandles()[kModuleGsmTune], "utmSetup"));
  // Both modules export the same name, so two different addresses show that the lookup went to
  // each library by itself.
  EXPECT_NE(entries.gsmTune.utmSetup, entries.gsmTest.utmSetup);

  // A copy of the handle table, not a reference, so the comparison at the end would notice a
  // module that was loaded anew.
  const auto handles = Worker(0).ModuleHandles();
  const size_t before = window_.messages.size();
  EXPECT_EQ(Run(step::LOAD_DLL_FUNTION, 0), kStepPassed);
  EXPECT_EQ(Messages(before),
            (std::vector<std::string>{"14 One or more UTMs is already loaded.", "14 DLL LOAD DONE"}));
  EXPECT_EQ(Worker(0).ModuleHandles(), handles);
}

TEST_F(ModuleBindingTest, AMissingFileFailsWithTheFirstInCheckOrder) {
  struct Case {
    std::vector<ModuleSlot> missing;
    const char* text;
  };
  // With several files missing only one is reported: if the common and the baseband module are
  // both gone, the message names the common one.
  const Case cases[] = {
      {{kModuleCommon, kModuleBaseband}, "UTM Common DLL Load Fail"},
      {{kModuleWcdmaTest}, "WCDMA TEST DLL Load Fail"},
      {{kModuleWcdmaTune, kModuleGsmTune}, "WCDMA Tune DLL Load Fail"},
      // Loaded before the tuning module, checked after it.
      {{kModuleGsmTest, kModuleGsmTune}, "GSMEDGE Tune DLL Load Fail"},
      {{kModuleGsmTest}, "GSMEDGE Test DLL Load Fail"},
      {{kModuleBaseband}, "BASEBAND DLL Load Fail"},
  };
  // Each case has its own position, 0 to 5, and so a fresh worker, a clear mark and its own set of
  // module names.
  int position = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Install(position);
    for (ModuleSlot module : c.missing) Remove(module, position);
    const size_t before = window_.messages.size();
    EXPECT_EQ(Run(step::LOAD_DLL_FUNTION, position), kStepNotLoaded);
    // The comparison takes in everything sent since the step began, so a second message about
    // another missing file would fail it.
    EXPECT_EQ(Messages(before), std::vector<std::string>{std::string("12 ") + c.text});
    EXPECT_FALSE(binding_.Mark(position, kMarkLoaded));
    ++position;
  }
}

TEST_F(ModuleBindingTest, MissingExportsAreNamedOneByOneThenOneGroupFails) {
  // Two modules lack exports. Every missing name is reported, but the group failure names only the
  // tuning module, whose missing entries stop the load.
  Install(0, {{kModuleWcdmaTune, "fakebind_threegtrim_partial"}, {kModuleBaseband, "fakebind_boardverify_partial"}});
  EXPECT_EQ(Run(step::LOAD_DLL_FUNTION, 0), kStepNotLoaded);
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "12 utmCleanUp dll function load fail",
                            "12 utmTXOutputPowerCalibration dll function load fail",
                            "12 utmBatteryVoltageCalibration dll function load fail",
                            "12 WCDMA Tune DLL Funtion Load Fail",
                        }));
  EXPECT_FALSE(binding_.Mark(0, kMarkLoaded));

  // The baseband module's battery calibration is left to its own step.
  Install(1, {{kModuleBaseband, "fakebind_boardverify_partial"}});
  const size_t before = window_.messages.size();
  EXPECT_EQ(Run(step::LOAD_DLL_FUNTION, 1), kStepPassed);
  EXPECT_EQ(Messages(before), (std::vector<std::string>{"12 utmBatteryVoltageCalibration dll function load fail",
                                                        "14 DLL LOAD DONE"}));
  // The load passes with this entry empty, so the step that calls it has to check the pointer
  // first. The module's other entries are bound as usual.
  EXPECT_EQ(Worker(1).Entries().baseband.utmBatteryVoltageCalibration, nullptr);
  EXPECT_NE(Worker(1).Entries().baseband.utmSetupDutComChannel, nullptr);
}

TEST_F(ModuleBindingTest, AFailedLoadLoadsAgainAfterTheCleanUpWithoutARestart) {
  Install(2);
  Remove(kModuleGsmTune, 2);
  EXPECT_EQ(Run(step::LOAD_DLL_FUNTION, 2), kStepNotLoaded);
  // What the failed load took is let go again.
  for (plat::LibraryHandle handle : Worker(2).ModuleHandles()) EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(Worker(2).Entries().common.utmSetup, nullptr);
  // The common module's file was there and could be loaded, but after the failed load its entry is
  // empty again and its set-up is refused.
  EXPECT_EQ(Run(step::UTM_COMMON_SETUP, 2), kStepNotLoaded);

  // None of the set-up marks is set, so each clean-up passes with nothing to do.
  for (StepId id : kClearUp) EXPECT_EQ(Run(id, 2), kStepPassed) << id;
  // Puts the removed file back; the same binding and worker then load without having been made
  // anew.
  Install(2);
  const size_t before = window_.messages.size();
  EXPECT_EQ(Run(step::LOAD_DLL_FUNTION, 2), kStepPassed);
  EXPECT_EQ(Messages(before), std::vector<std::string>{"14 DLL LOAD DONE"});
  EXPECT_EQ(Run(step::UTM_COMMON_SETUP, 2), kStepPassed);
}

// ---------------------------------------------------------------------------
// Set-up and clean-up runners

TEST_F(ModuleBindingTest, TheSetUpsHandEachModuleItsInDataFieldByField) {
  // Position 1 counts as number 2 towards most modules, while file names keep the position itself:
  // DutNo=2 and GsmMobileTester2 go with handsettwog_1.dll and cellprobe2_1.dll.
  Install(1);
  SetUpAll(1);
  // One string for each call, with all its fields in it, so a value put in the wrong field of the
  // in-data shows up as well as a wrong value.
  EXPECT_EQ(Calls(1, kModuleCommon),
            (std::vector<std::string>{
                "utmSetup DutNo=2 NumberOfDuts=8 NumberOfSerialChannels=1 ShowMessageBox=0 UseFixture=0 "
                "UsePowerSupplyVbat=1 UsePowerSupplyDCIO=0 UartVoltage=2.7 FlashVppBootVoltage=0 "
                "FlashVppStartVoltage=0 ControllerName=Dummy PowerSupplyVbatName=PowerSupply "
                "PowerSupplyDCIOName=Dummy SwitchName=Dummy DutCommonName=Zirovodur ControllerFileName=Dummy "
                "PowerSupplyVbatFileName=voltsource.dll PowerSupplyDCIOFileName=Dummy SwitchFileName=Dummy "
                "DutCommonFileName=handsetbasics.dll",
                "utmSetComSettings DutNo=2 SerialChannel=1 Baudrate=115200 DataBits=8 StopBits=1 Parity=NoParity "
                "Timeout=1000",
            }));
  // Both WCDMA modules ask their testers not to reset, while the GSM ones below ask for a reset.
  EXPECT_EQ(Calls(1, kModuleWcdmaTune),
            (std::vector<std::string>{
                "utmSetup phoneInstrumentId=Zirovodur2-1 phoneLibraryFile=handsetthreeg_1.dll parallel=0",
                "utmSetup3gppMobileTester testerName=3gppMobileTester2 driverFile=cellprobe3_1.dll resetTester=NO "
                "externalReference=0",
            }));
  EXPECT_EQ(Calls(1, kModuleWcdmaTest),
            (std::vector<std::string>{
                "utmSetup reserved1=0 reserved2=0 phoneInstrumentId=Zirovodur2-1 supplyInstrumentId=(null) "
                "phoneLibraryFile=handsetthreeg_1.dll parallel=0 verbose=YES",
                "utmSetup3gppMobileTester testerName=3gppMobileTester2 driverFile=cellprobe3_1.dll resetTester=NO "
                "externalReference=0",
            }));
  EXPECT_EQ(Calls(1, kModuleGsmTune),
            (std::vector<std::string>{
                "utmSetup szDutId=Zirovodur2-1 DutLibraryFile=handsettwog_1.dll",
                "utmSetupGSMMobileTester TesterName=GsmMobileTester2 TesterLibraryFile=cellprobe2_1.dll Reset=YES "
                "FrequencyReference=0",
            }));
  EXPECT_EQ(Calls(1, kModuleGsmTest),
            (std::vector<std::string>{
                "utmSetup DutNo=2 nNumberOfDuts=8 szDutId=Zirovodur2-1 szPowerSupplyId=(null) "
                "szDutLibrary=handsettwog_1.dll szPowerSupplyLibrary=(null) bUsePowerSupply=0",
                "utmSetupGSMMobileTester DutNo=2 szTesterId=GsmMobileTester2 szTesterLibrary=cellprobe2_1.dll "
                "szReset=YES nFrequencyReference=0",
            }));
  // The baseband module counts in its own way: its channel gets DutNumber=1 where the others get
  // 2, and the supply is named with the 2.
  EXPECT_EQ(Calls(1, kModuleBaseband),
            (std::vector<std::string>{
                "utmSetup",
                "utmSetupPowerSupply FileName=voltsource.dll Variant=VBAT Reset=true InstrumentId=PowerSupplyVbat2 "
                "CurrentLimit=3 ProtectionDelay=0.3 Present=true",
                "utmSetupDutComChannel DutNumber=1 FileName=handsetboard_1.dll InstrumentId=Zirovodur2-1 "
                "Timeout=8000 Baudrate=115200 Present=true",
            }));
  // The tester types go to the log, read no further than the module's buffer
  // (the tuning module's fills all of it).
  const std::vector<std::string> types = [&] {
    std::vector<std::string> found;
    for (const std::string& row : Rows(msg::kLogLine)) {
      // rfind with start 0 tests the beginning of the row only, so a row that has the mark further
      // on is not taken.
      if (row.rfind("//__", 0) == 0) found.push_back(row);
    }
    return found;
  }();
  EXPECT_EQ(types, (std::vector<std::string>{
                       "//__3G_TUNE_MSTS:" + std::string(1023, 'T'),
                       "//__3G_TEST_MSTS:MT8820C threegverify",
                       "//__2G_TUNE_MSTS:E5515C twogtrim",
                       "//__2G_TEST_MSTS:CMU200 twogverify",
                   }));
  // After the whole set-up every mark is set, the load included; the clean-up test starts from
  // this state.
  for (int mark = 0; mark < kModuleMarks; ++mark) EXPECT_TRUE(binding_.Mark(1, static_cast<ModuleMark>(mark))) << mark;
}

TEST_F(ModuleBindingTest, TheCleanUpsHandEachModuleItsInDataAndClearTheMarks) {
  Install(1);
  SetUpAll(1);
  // Forgets the set-up calls, so the lists below hold the clean-up calls alone.
  ClearCalls(1);
  for (StepId id : kClearUp) EXPECT_EQ(Run(id, 1), kStepPassed) << id;
  // The tester is let go before the module, as in the order of kClearUp; the other way round, the
  // module would be cleaned up while it still had its tester.
  EXPECT_EQ(Calls(1, kModuleGsmTest), (std::vector<std::string>{"utmCleanupGSMMobileTester DutNo=2 szResetNextTime=YES",
                                                                "utmCleanup DutNo=2"}));
  EXPECT_EQ(Calls(1, kModuleGsmTune),
            (std::vector<std::string>{"utmCleanupGSMMobileTester ResetAtNextSetup=YES", "utmCleanup"}));
  EXPECT_EQ(Calls(1, kModuleWcdmaTune),
            (std::vector<std::string>{"utmCleanup3gppMobileTester keepTester=YES", "utmCleanUp"}));
  EXPECT_EQ(Calls(1, kModuleWcdmaTest),
            (std::vector<std::string>{"utmCleanup3gppMobileTester keepTester=YES", "utmCleanup"}));
  // The baseband module gets no general clean-up call, only those for its channel and its supply.
  EXPECT_EQ(Calls(1, kModuleBaseband),
            (std::vector<std::string>{"utmCleanupDutComChannel", "utmCleanupPowerSupply"}));
  EXPECT_EQ(Calls(1, kModuleCommon), std::vector<std::string>{"utmCleanup DutNo=2"});
  // Starts behind the load mark, which must stay. The baseband set-up mark is also clear although
  // no baseband step of that kind was run: the common clean-up clears it.
  for (int mark = kMarkCommonSetup; mark < kModuleMarks; ++mark) {
    EXPECT_FALSE(binding_.Mark(1, static_cast<ModuleMark>(mark))) << mark;
  }
  // The modules stay loaded; a clear mark makes every clean-up pass untouched.
  EXPECT_TRUE(binding_.Mark(1, kMarkLoaded));
  // From here on a call in any log would mean that a clean-up ran without its mark. The load mark
  // checked above makes sure that an empty list does not come from a missing handle.
  ClearCalls(1);
  for (StepId id : kClearUp) EXPECT_EQ(Run(id, 1), kStepPassed) << id;
  for (int module = 0; module < kModuleSlots; ++module) {
    EXPECT_TRUE(Calls(1, static_cast<ModuleSlot>(module)).empty()) << module;
  }
  // And the next phone sets everything up again.
  SetUpAll(1);
}

TEST_F(ModuleBindingTest, SetUpsNeedTheirForerunnersAndADoneSetUpIsNotRepeated) {
  // The files are in place but not loaded, so the refusals below come from the load mark and not
  // from a missing file.
  Install(0);
  EXPECT_EQ(Run(step::UTM_COMMON_SETUP, 0), kStepNotLoaded);
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TEST_SETUP, 0), kStepNotLoaded);
  EXPECT_EQ(Rows(msg::kErrorLine), (std::vector<std::string>{"Run DLL Load Function in advance",
                                                             "Run DLL Load Function in advance"}));
  ASSERT_EQ(Run(step::LOAD_DLL_FUNTION, 0), kStepPassed);
  size_t before = window_.messages.size();
  for (StepId id : {step::UTM_WCDMA_TUNE_SETUP, step::UTM_WCDMA_TEST_SETUP, step::UTM_GSMEDGE_TUNE_SETUP,
                    step::UTM_GSMEDGE_TEST_SETUP}) {
    EXPECT_EQ(Run(id, 0), kStepNotLoaded) << id;
  }
  // Each of the four set-ups gives the same single row; the banners are filtered out, and no other
  // message of the station may appear.
  EXPECT_EQ(StationMessages(before), std::vector<std::string>(4, "12 Run Common Setup Load Function in advance"));

  ASSERT_EQ(Run(step::UTM_COMMON_SETUP, 0), kStepPassed);
  ASSERT_EQ(Run(step::UTM_GSMEDGE_TEST_SETUP, 0), kStepPassed);
  ClearCalls(0);
  before = window_.messages.size();
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TEST_SETUP, 0), kStepPassed);
  EXPECT_EQ(Run(step::UTM_COMMON_SETUP, 0), kStepPassed);
  EXPECT_TRUE(Calls(0, kModuleGsmTest).empty());
  EXPECT_TRUE(Calls(0, kModuleCommon).empty());
  // Not even a banner was added, so the repeated set-ups passed on their marks alone.
  EXPECT_EQ(window_.messages.size(), before);
}

TEST_F(ModuleBindingTest, AFailedCommonSetIsNotLaterReportedAsDone) {
  PromptRecorder prompts;
  Install(3);
  ASSERT_EQ(Run(step::LOAD_DLL_FUNTION, 3), kStepPassed);
  // An old error type is put in beforehand, so that the 0 checked at the end shows that the set-up
  // cleared it.
  Worker(3).SetModuleErrorType(1020);
  FailNext(3, kModuleCommon, "utmSetup", 2050);
  EXPECT_EQ(Run(step::UTM_COMMON_SETUP, 3), kStepFailed);
  EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Failed to execute setup method in sharedsteps."});
  EXPECT_FALSE(binding_.Mark(3, kMarkCommonSetup));
  EXPECT_EQ(Calls(3, kModuleCommon).size(), 1u);  // no port settings after a failed set-up
  // The tuning set-up depends on the common mark; if the failed set-up had left it set, this step
  // would go on to the module.
  EXPECT_EQ(Run(step::UTM_WCDMA_TUNE_SETUP, 3), kStepNotLoaded);
  // Nothing to clean up: CLEANUP passes without calling the module.
  EXPECT_EQ(Run(step::UTM_COMMON_CLEANUP, 3), kStepPassed);
  EXPECT_EQ(Calls(3, kModuleCommon).size(), 1u);

  // The port settings fail after the DUT was set up: it is set down again,
  // so that the next COMMON_SET can set it up (the module refuses a DUT that
  // is set up twice).
  FailNext(3, kModuleCommon, "utmSetComSettings", 2050);
  EXPECT_EQ(Run(step::UTM_COMMON_SETUP, 3), kStepFailed);
  EXPECT_FALSE(binding_.Mark(3, kMarkCommonSetup));
  const std::vector<std::string> calls = Calls(3, kModuleCommon);
  // The log runs over both attempts: the failed set-up, the set-up that worked, the failed port
  // settings and the clean-up. Position 3 appears as DutNo=4.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].rfind("utmSetComSettings DutNo=4 ", 0), 0u) << calls[2];
  EXPECT_EQ(calls[3], "utmCleanup DutNo=4");
  // Still the one prompt of the first failure: failed port settings open no second one.
  EXPECT_EQ(prompts.Texts().size(), 1u);

  EXPECT_EQ(Run(step::UTM_COMMON_SETUP, 3), kStepPassed);
  EXPECT_TRUE(binding_.Mark(3, kMarkCommonSetup));
  EXPECT_EQ(Worker(3).ModuleErrorType(), 0);
  EXPECT_EQ(Run(step::UTM_WCDMA_TUNE_SETUP, 3), kStepPassed);
}

TEST_F(ModuleBindingTest, SetUpsWithoutTheirEntryPointFailWithTheirText) {
  // Nothing is installed or loaded at this position, so its entry table is empty. These steps look
  // at the entry pointer and give a failure, where the set-ups of the common and the four radio
  // modules answer that they are not loaded.
  const std::pair<StepId, const char*> cases[] = {
      {step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER, "Invalid function pointer - threegtrimSetup3gppMobileTester"},
      {step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER, "Invalid function pointer - threegverifySetup3gppMobileTester"},
      {step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER, "Invalid function pointer - twogtrimSetup2gppMobileTester"},
      {step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER, "Invalid function pointer - twogverifySetup2gppMobileTester"},
      {step::UTM_BASEBAND_SETUP, "Invalid function pointer - boardverifySetup"},
      {step::UTM_BASEBAND_SETUPPOWERSUPPLY, "Invalid function pointer - boardverifySetupPowerSupply"},
      {step::UTM_BASEBAND_SETUPDUTCOMCHANNEL, "Invalid function pointer - boardverifySetupDutComChannel"},
  };
  for (const auto& [id, text] : cases) {
    const size_t before = window_.messages.size();
    EXPECT_EQ(Run(id, 5), kStepFailed) << id;
    EXPECT_EQ(Messages(before), std::vector<std::string>{std::string("12 ") + text});
  }
}

TEST_F(ModuleBindingTest, ModuleCleanUpsClearTheirMarkWhateverTheAnswerTesterCleanUpsOnlyOnSuccess) {
  Install(0);
  SetUpAll(0);
  // The last field tells the two kinds apart: a failed tester, supply or channel clean-up keeps
  // its mark so that it can be tried again, while a failed module clean-up counts as done.
  struct Case {
    StepId id;
    ModuleSlot module;
    const char* exportName;
    ModuleMark mark;
    bool clearedOnFailure;
  };
  const Case cases[] = {
      {step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER, kModuleGsmTest, "utmCleanupGSMMobileTester", kMarkGsmTestTester, false},
      {step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER, kModuleWcdmaTune, "utmCleanup3gppMobileTester", kMarkWcdmaTuneTester, false},
      {step::UTM_BASEBAND_CLEANUPPOWERSUPPLY, kModuleBaseband, "utmCleanupPowerSupply", kMarkBasebandSupply, false},
      {step::UTM_BASEBAND_CLEANUPDUTCOMCHANNEL, kModuleBaseband, "utmCleanupDutComChannel", kMarkBasebandChannel, false},
      {step::UTM_GSMEDGE_TEST_CLEANUP, kModuleGsmTest, "utmCleanup", kMarkGsmTestSetup, true},
      {step::UTM_GSMEDGE_TUNE_CLEANUP, kModuleGsmTune, "utmCleanup", kMarkGsmTuneSetup, true},
      {step::UTM_WCDMA_TEST_CLEANUP, kModuleWcdmaTest, "utmCleanup", kMarkWcdmaTestSetup, true},
      {step::UTM_WCDMA_TUNE_CLEANUP, kModuleWcdmaTune, "utmCleanUp", kMarkWcdmaTuneSetup, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The fault lasts for one call, so the second run in this loop meets a module that answers
    // normally.
    FailNext(0, c.module, c.exportName, 2060);
    EXPECT_EQ(Run(c.id, 0), kStepFailed);
    // For the tester of the GSM test module the mark is still set after the failure; for the
    // module itself it is already clear.
    EXPECT_EQ(binding_.Mark(0, c.mark), !c.clearedOnFailure);
    if (!c.clearedOnFailure) {
      // Possible only because the mark was kept: with a clear mark the step would pass without
      // calling the module, and the tester would stay set up.
      EXPECT_EQ(Run(c.id, 0), kStepPassed);
      EXPECT_FALSE(binding_.Mark(0, c.mark));
    }
  }
  // CLEANUP clears the common and baseband set-up marks before it calls.
  FailNext(0, kModuleCommon, "utmCleanup", 2060);
  // The call fails and yet both marks are clear, which shows that they do not depend on the
  // module's answer.
  EXPECT_EQ(Run(step::UTM_COMMON_CLEANUP, 0), kStepFailed);
  EXPECT_FALSE(binding_.Mark(0, kMarkCommonSetup));
  EXPECT_FALSE(binding_.Mark(0, kMarkBasebandSetup));
}

TEST_F(ModuleBindingTest, InOnePCellTheTesterIdNamesThePartnerButTheDriverIsTheOwnCopy) {
  Install(2);
  SetUpAll(2);
  ClearCalls(2);
  for (StepId id : kClearUp) ASSERT_EQ(Run(id, 2), kStepPassed);
  // Without a partner the position keeps its own tester, also in 1P cell.
  station_.options.cellMode = CellMode::OnePCell;
  ClearCalls(2);
  SetUpAll(2);
  EXPECT_EQ(Calls(2, kModuleGsmTune).back(),
            "utmSetupGSMMobileTester TesterName=GsmMobileTester3 TesterLibraryFile=cellprobe2_2.dll Reset=YES "
            "FrequencyReference=0");
  for (StepId id : kClearUp) ASSERT_EQ(Run(id, 2), kStepPassed);

  // Position 3 handed over from position 1.
  station_.options.cellMode = CellMode::Auto;
  binding_.LendTester(2, 0);
  EXPECT_TRUE(binding_.OnePCell());
  EXPECT_EQ(binding_.Partner(2), 0);
  ClearCalls(2);
  SetUpAll(2);
  // Only the tester's name follows the partner: position 2 uses GsmMobileTester1, the tester of
  // position 0. The driver file keeps the ending _2, because each position works through its own
  // copy of the library.
  EXPECT_EQ(Calls(2, kModuleGsmTune).back(),
            "utmSetupGSMMobileTester TesterName=GsmMobileTester1 TesterLibraryFile=cellprobe2_2.dll Reset=YES "
            "FrequencyReference=0");
  EXPECT_EQ(Calls(2, kModuleGsmTest).back(),
            "utmSetupGSMMobileTester DutNo=3 szTesterId=GsmMobileTester1 szTesterLibrary=cellprobe2_2.dll "
            "szReset=YES nFrequencyReference=0");
  EXPECT_EQ(Calls(2, kModuleWcdmaTune).back(),
            "utmSetup3gppMobileTester testerName=3gppMobileTester1 driverFile=cellprobe3_2.dll resetTester=NO "
            "externalReference=0");
  // The phone is still the position's own.
  EXPECT_EQ(Calls(2, kModuleGsmTune).front(), "utmSetup szDutId=Zirovodur3-1 DutLibraryFile=handsettwog_2.dll");
}

TEST_F(ModuleBindingTest, RunnersHoldTheModuleLockButTheWcdmaTestTesterSetUp) {
  Install(0);
  SetUpAll(0);
  // The clean-ups belong to the check too, so the list below covers the load, all set-ups and all
  // clean-ups of the position.
  for (StepId id : kClearUp) ASSERT_EQ(Run(id, 0), kStepPassed);
  // Every module call sends its banner while it runs: only the WCDMA test
  // tester's set-up (its banner and its type row) comes without the lock.
  std::vector<std::string> unlocked;
  for (size_t i = 0; i < window_.messages.size(); ++i) {
    if (window_.lockCounts[i] == 0) unlocked.push_back(window_.messages[i].text);
  }
  // The exact list works both ways: another runner without the lock would add a row, and this
  // set-up under the lock would remove its two.
  EXPECT_EQ(unlocked, (std::vector<std::string>{"*** utmSetup3gppMobileTester ***",
                                                "//__3G_TEST_MSTS:MT8820C threegverify"}));
  EXPECT_EQ(window_.messages.size(), window_.lockCounts.size());
  // Guards against an empty run, in which no message would be without the lock simply because none
  // came.
  EXPECT_GT(window_.messages.size(), 20u);
  // Every runner has given the lock back; a count left over would block the other positions.
  EXPECT_EQ(ModuleLock().Count(), 0);
}

TEST_F(ModuleBindingTest, TwoPositionsCopiesKeepSeparateGlobalsAndShareTheCommonModule) {
  Install(0);
  Install(1);
  ASSERT_EQ(Run(step::LOAD_DLL_FUNTION, 0), kStepPassed);
  ASSERT_EQ(Run(step::LOAD_DLL_FUNTION, 1), kStepPassed);
  // Starts behind the common module, which is checked by itself below because it follows the
  // opposite rule.
  for (int module = kModuleWcdmaTest; module < kModuleSlots; ++module) {
    SCOPED_TRACE(module);
    const auto slot = static_cast<ModuleSlot>(module);
    EXPECT_NE(Worker(0).ModuleHandles()[slot], Worker(1).ModuleHandles()[slot]);
    EXPECT_EQ(Bump(0, slot), 1);
    EXPECT_EQ(Bump(0, slot), 2);
    // The other copy still counts from 1 after this one has reached 2, so the globals are separate
    // and not just the handles.
    EXPECT_EQ(Bump(1, slot), 1);
  }
  EXPECT_EQ(Worker(0).ModuleHandles()[kModuleCommon], Worker(1).ModuleHandles()[kModuleCommon]);
  EXPECT_EQ(Bump(0, kModuleCommon), 1);
  // The count goes on from the other position's 1, so a change to the common module's globals is
  // seen by all positions that use it.
  EXPECT_EQ(Bump(1, kModuleCommon), 2);

  // A set-up of one position reaches only its own copy.
  ASSERT_EQ(Run(step::UTM_COMMON_SETUP, 0), kStepPassed);
  ASSERT_EQ(Run(step::UTM_GSMEDGE_TUNE_SETUP, 0), kStepPassed);
  EXPECT_EQ(Calls(0, kModuleGsmTune).size(), 1u);
  // The module of position 1 is loaded, so the empty list means that it was not called.
  EXPECT_TRUE(Calls(1, kModuleGsmTune).empty());
}

TEST_F(ModuleBindingTest, TheRunnersAreEnteredIntoTheStationsTable) {
  StepRunnerTable table;
  binding_.Register(table);
  int served = 0;
  for (StepId id = 0; id < 1000; ++id) {
    // Checked for every id from 0 to 999, so an entry too many is noticed as well as a missing
    // one.
    EXPECT_EQ(table.Has(id), ModuleBinding::Serves(id)) << id;
    served += ModuleBinding::Serves(id) ? 1 : 0;
  }
  // The 13 steps of SetUpAll, with the load among them, and the 11 of kClearUp.
  EXPECT_EQ(served, 24);
  Install(4);
  // Goes through the table instead of the binding; the mark on the same binding shows that the
  // entered runner works on this object and not on a copy.
  EXPECT_EQ(table.Run(step::LOAD_DLL_FUNTION, Worker(4), 0, 0, 0), kStepPassed);
  EXPECT_TRUE(binding_.Mark(4, kMarkLoaded));
}

}  // namespace
}  // namespace station
