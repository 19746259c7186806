// LOAD_DLL, the entry table, and the set-up and clean-up runners of the test
// modules.
#include "stationcore/module_binding.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "benchplat/dynlib.h"
#include "benchplat/prompts.h"
#include "boardverify.h"
#include "sharedsteps.h"
#include "stationcore/instruments.h"
#include "stationcore/results.h"
#include "stationcore/station_window.h"
#include "stationcore/text.h"
// The GSM/EDGE and WCDMA modules' records live beside those modules.
#include "threegtrim.h"
#include "threegverify.h"
#include "twogtrim.h"
#include "twogverify.h"

namespace station {
namespace {

// ---------------------------------------------------------------------------
// The entry table: every bound export, in binding order (the order of the
// "dll function load fail" rows).

using EntrySlot = UtmFunction& (*)(ModuleEntries&);

struct ExportBinding {
  ModuleSlot module;
  const char* name;
  EntrySlot slot;
};

#define ENTRY(module, group, member) \
  ExportBinding { module, #member, [](ModuleEntries& e) -> UtmFunction& { return e.group.member; } }

const ExportBinding kExports[] = {
    ENTRY(kModuleCommon, common, utmSetup),
    ENTRY(kModuleCommon, common, utmCleanup),
    ENTRY(kModuleCommon, common, utmStartDutCtsOn),
    ENTRY(kModuleCommon, common, utmShutdownAndPowerOffDut),
    ENTRY(kModuleCommon, common, utmChangeTimeouts),
    ENTRY(kModuleCommon, common, utmSendItpCommand),
    ENTRY(kModuleCommon, common, utmSendReceiveItpCommand),
    ENTRY(kModuleCommon, common, utmMeasureCurrent),
    ENTRY(kModuleCommon, common, utmSetComSettings),
    ENTRY(kModuleCommon, common, utmSetTimeout),
    ENTRY(kModuleCommon, common, utmSetVbat),
    ENTRY(kModuleCommon, common, utmSetVbatCurrentLimit),
    ENTRY(kModuleCommon, common, utmSendReceiveDutRaw),
    ENTRY(kModuleCommon, common, utmSendDutRaw),
    ENTRY(kModuleCommon, common, utmReceiveDutRaw),
    ENTRY(kModuleCommon, common, utmClearDevice),
    ENTRY(kModuleWcdmaTune, wcdmaTune, utmSetup),
    ENTRY(kModuleWcdmaTune, wcdmaTune, utmCleanUp),
    ENTRY(kModuleWcdmaTune, wcdmaTune, utmSetup3gppMobileTester),
    ENTRY(kModuleWcdmaTune, wcdmaTune, utmCleanup3gppMobileTester),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmSetup),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmCleanup),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmSetSystem),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmStationCableCompensation),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmSetup3gppMobileTester),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmCleanup3gppMobileTester),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmInputOutputPowerCheck),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmMaximumOutputPower),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmFirmwareCheck),
    ENTRY(kModuleWcdmaTest, wcdmaTest, utmToggle3gppMobileTesterDisplay),
    ENTRY(kModuleWcdmaTune, wcdmaTune, utmRXRSSIFreqCompensation),
    ENTRY(kModuleWcdmaTune, wcdmaTune, utmRXAGCDynamicsAndRSSITable),
    ENTRY(kModuleWcdmaTune, wcdmaTune, utmTXOutputPowerCalibration),
    ENTRY(kModuleGsmTune, gsmTune, utmSetup),
    ENTRY(kModuleGsmTune, gsmTune, utmCleanup),
    ENTRY(kModuleGsmTune, gsmTune, utmSetupGSMMobileTester),
    ENTRY(kModuleGsmTune, gsmTune, utmCleanupGSMMobileTester),
    ENTRY(kModuleGsmTune, gsmTune, utmXOCalibration),
    ENTRY(kModuleGsmTune, gsmTune, utmXOTestRD),
    ENTRY(kModuleGsmTune, gsmTune, utmVCOFullCalibration),
    ENTRY(kModuleGsmTune, gsmTune, utmVCOTestRnD),
    ENTRY(kModuleGsmTune, gsmTune, utmRSSICalibrationAndAGC),
    ENTRY(kModuleGsmTune, gsmTune, utmSetupPowerCalAndPreDist),
    ENTRY(kModuleGsmTune, gsmTune, utmPowerCalAndPreDist),
    ENTRY(kModuleGsmTune, gsmTune, utmAMOffsetCalibration),
    ENTRY(kModuleGsmTune, gsmTune, utmResetRadio),
    ENTRY(kModuleGsmTest, gsmTest, utmSetup),
    ENTRY(kModuleGsmTest, gsmTest, utmCleanup),
    ENTRY(kModuleGsmTest, gsmTest, utmSetupGSMMobileTester),
    ENTRY(kModuleGsmTest, gsmTest, utmCleanupGSMMobileTester),
    ENTRY(kModuleGsmTest, gsmTest, utmGSMMobileTesterCableCalibration),
    ENTRY(kModuleGsmTest, gsmTest, utmRoughOutputPowerCheck),
    ENTRY(kModuleGsmTest, gsmTest, utmToggleGsmMobileTesterDisplay),
    ENTRY(kModuleBaseband, baseband, utmBatteryVoltageCalibration),
    ENTRY(kModuleBaseband, baseband, utmSetup),
    ENTRY(kModuleBaseband, baseband, utmSetupPowerSupply),
    ENTRY(kModuleBaseband, baseband, utmCleanupPowerSupply),
    ENTRY(kModuleBaseband, baseband, utmSetupDutComChannel),
    ENTRY(kModuleBaseband, baseband, utmCleanupDutComChannel),
};

#undef ENTRY

// The load checks, in the order in which a missing module is reported.
struct ModuleText {
  ModuleSlot module;
  const char* text;
};

constexpr ModuleText kLoadFailures[] = {
    {kModuleCommon, "UTM Common DLL Load Fail"},
    {kModuleWcdmaTest, "WCDMA TEST DLL Load Fail"},
    {kModuleWcdmaTune, "WCDMA Tune DLL Load Fail"},
    {kModuleGsmTune, "GSMEDGE Tune DLL Load Fail"},
    {kModuleGsmTest, "GSMEDGE Test DLL Load Fail"},
    {kModuleBaseband, "BASEBAND DLL Load Fail"},
};

// The completeness checks, group by group.
constexpr ModuleText kBindFailures[] = {
    {kModuleCommon, "Common DLL Funtion Load Fail"},
    {kModuleWcdmaTune, "WCDMA Tune DLL Funtion Load Fail"},
    {kModuleWcdmaTest, "WCDMA Test DLL Funtion Load Fail"},
    {kModuleGsmTune, "GSM EDGE DLL Funtion Load Fail"},
    {kModuleGsmTest, "GSM EDGE DLL Funtion Load Fail"},
    {kModuleBaseband, "BaseBand DLL Function Load Fail"},
};

// Checked by the battery calibration's own runner, not by LOAD_DLL.
constexpr std::string_view kOptionalExport = "utmBatteryVoltageCalibration";

constexpr StepId kServed[] = {
    step::LOAD_DLL_FUNTION,
    step::UTM_BASEBAND_SETUP,
    step::UTM_BASEBAND_SETUPPOWERSUPPLY,
    step::UTM_BASEBAND_SETUPDUTCOMCHANNEL,
    step::UTM_BASEBAND_CLEANUPPOWERSUPPLY,
    step::UTM_BASEBAND_CLEANUPDUTCOMCHANNEL,
    step::UTM_COMMON_SETUP,
    step::UTM_COMMON_CLEANUP,
    step::UTM_WCDMA_TUNE_SETUP,
    step::UTM_WCDMA_TUNE_CLEANUP,
    step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER,
    step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER,
    step::UTM_WCDMA_TEST_SETUP,
    step::UTM_WCDMA_TEST_CLEANUP,
    step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER,
    step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER,
    step::UTM_GSMEDGE_TUNE_SETUP,
    step::UTM_GSMEDGE_TUNE_CLEANUP,
    step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER,
    step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER,
    step::UTM_GSMEDGE_TEST_SETUP,
    step::UTM_GSMEDGE_TEST_CLEANUP,
    step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER,
    step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER,
};

// The keep word of the tester clean-ups and the reset words of the tester
// set-ups.
constexpr const char* kYes = "YES";
constexpr const char* kNo = "NO";

using ModuleLockGuard = std::unique_lock<plat::CountedLock>;

// An error row (code 12), also a line of the position's file.
void ErrorRow(CTestPlan& plan, std::string_view text) { plan.SendPhoneMessage(msg::kErrorLine, text, true); }

// A zero-ended text that a module wrote into a buffer of ours, read no
// further than the buffer.
template <size_t N>
std::string BufferText(const char (&buffer)[N]) {
  return std::string(buffer, strnlen(buffer, N));
}

bool Succeeded(UtmFunction fn, void* indata, void* outdata, CTestPlan& plan) {
  return fn != nullptr && fn(indata, outdata, &plan.Params()) == kUtmOk;
}

// Frees what a failed LOAD_DLL loaded and empties the entry table.
void ReleaseModules(CTestPlan& plan) {
  plan.Entries().Clear();
  for (plat::LibraryHandle& handle : plan.ModuleHandles()) {
    if (handle != nullptr) plat::FreeLibrary(handle);
    handle = nullptr;
  }
}

}  // namespace

std::string ModuleFileName(ModuleSlot module, int position) {
  switch (module) {
    case kModuleCommon:
      return "sharedsteps.dll";
    case kModuleWcdmaTest:
      return Format("threegverify_%d.dll", position);
    case kModuleWcdmaTune:
      return Format("threegtrim_%d.dll", position);
    case kModuleGsmTest:
      return Format("twogverify_%d.dll", position);
    case kModuleGsmTune:
      return Format("twogtrim_%d.dll", position);
    case kModuleBaseband:
      return Format("boardverify_%d.dll", position);
    case kModuleSlots:
      break;
  }
  return {};
}

std::string PhoneLinkId(int position) { return Format("Zirovodur%d-1", position + 1); }

// ---------------------------------------------------------------------------
// State

bool ModuleBinding::Serves(StepId id) { return std::find(std::begin(kServed), std::end(kServed), id) != std::end(kServed); }

void ModuleBinding::Register(StepRunnerTable& table) {
  for (StepId id : kServed) {
    table.Set(id, [this, id](CTestPlan& plan, int, int, int) { return Run(id, plan); });
  }
}

bool ModuleBinding::Mark(int position, ModuleMark mark) const {
  if (position < 0 || position >= kPositions || mark < 0 || mark >= kModuleMarks) return false;
  return positions_[static_cast<size_t>(position)].marks[static_cast<size_t>(mark)].load();
}

void ModuleBinding::ClearMarks(int position) {
  if (position < 0 || position >= kPositions) return;
  for (std::atomic<bool>& mark : positions_[static_cast<size_t>(position)].marks) mark.store(false);
}

void ModuleBinding::LendTester(int position, int partner) {
  if (position < 0 || position >= kPositions) return;
  positions_[static_cast<size_t>(position)].partner.store(partner >= 0 && partner < kPositions ? partner : -1);
  onePCell_.store(true);
}

int ModuleBinding::Partner(int position) const {
  if (position < 0 || position >= kPositions) return -1;
  return positions_[static_cast<size_t>(position)].partner.load();
}

int ModuleBinding::TesterNumber(CTestPlan& plan) const {
  const bool onePCell = onePCell_.load() || plan.Station().options.cellMode == CellMode::OnePCell;
  const int partner = Partner(plan.Position());
  // A position without a partner has no other tester to name.
  if (onePCell && partner >= 0) return partner + 1;
  return plan.PhoneNumber();
}

ModuleBinding::PositionState& ModuleBinding::State(const CTestPlan& plan) {
  return positions_[static_cast<size_t>(plan.Position())];
}

void ModuleBinding::SetMark(const CTestPlan& plan, ModuleMark mark, bool on) {
  State(plan).marks[static_cast<size_t>(mark)].store(on);
}

bool ModuleBinding::MarkOf(const CTestPlan& plan, ModuleMark mark) const {
  return Mark(plan.Position(), mark);
}

int ModuleBinding::Run(StepId id, CTestPlan& plan) {
  switch (id) {
    case step::LOAD_DLL_FUNTION:
      return LoadModules(plan);
    case step::UTM_COMMON_SETUP:
      return CommonSetup(plan);
    case step::UTM_COMMON_CLEANUP:
      return CommonCleanup(plan);
    case step::UTM_WCDMA_TUNE_SETUP:
    case step::UTM_WCDMA_TEST_SETUP:
    case step::UTM_GSMEDGE_TUNE_SETUP:
    case step::UTM_GSMEDGE_TEST_SETUP:
      return RadioSetup(plan, id);
    case step::UTM_WCDMA_TUNE_CLEANUP:
    case step::UTM_WCDMA_TEST_CLEANUP:
    case step::UTM_GSMEDGE_TUNE_CLEANUP:
    case step::UTM_GSMEDGE_TEST_CLEANUP:
      return RadioCleanup(plan, id);
    case step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER:
    case step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER:
    case step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER:
    case step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER:
      return TesterSetup(plan, id);
    case step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER:
    case step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER:
    case step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER:
    case step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER:
      return TesterCleanup(plan, id);
    case step::UTM_BASEBAND_SETUP:
    case step::UTM_BASEBAND_SETUPPOWERSUPPLY:
    case step::UTM_BASEBAND_SETUPDUTCOMCHANNEL:
    case step::UTM_BASEBAND_CLEANUPPOWERSUPPLY:
    case step::UTM_BASEBAND_CLEANUPDUTCOMCHANNEL:
      return BasebandStep(plan, id);
    default:
      return kStepPassed;
  }
}

// ---------------------------------------------------------------------------
// LOAD_DLL

int ModuleBinding::LoadModules(CTestPlan& plan) {
  ModuleLockGuard lock(ModuleLock());
  auto& handles = plan.ModuleHandles();
  const bool anyLoaded = std::any_of(handles.begin(), handles.end(), [](plat::LibraryHandle h) { return h != nullptr; });
  if (anyLoaded) {
    // Loaded before: the handles are bound again, nothing is reloaded.
    plan.SendPhoneMessage(msg::kLogLine, "One or more UTMs is already loaded.", true);
  } else {
    for (int module = 0; module < kModuleSlots; ++module) {
      handles[static_cast<size_t>(module)] =
          plat::LoadLibrary(ModuleFileName(static_cast<ModuleSlot>(module), plan.Position()));
    }
  }

  // Modules that no set-up has used yet are let go again when the load
  // fails, so that the next LOAD_DLL starts from the files.
  const bool inUse = MarkOf(plan, kMarkLoaded);
  auto fail = [&](const char* text) {
    ErrorRow(plan, text);
    if (!inUse) ReleaseModules(plan);
    return kStepNotLoaded;
  };

  for (const ModuleText& check : kLoadFailures) {
    if (handles[static_cast<size_t>(check.module)] == nullptr) return fail(check.text);
  }

  ModuleEntries& entries = plan.Entries();
  entries.Clear();
  for (const ExportBinding& binding : kExports) {
    UtmFunction& slot = binding.slot(entries);
    slot = reinterpret_cast<UtmFunction>(
        plat::GetProcAddress(handles[static_cast<size_t>(binding.module)], binding.name));
    if (slot == nullptr) ErrorRow(plan, Format("%s dll function load fail", binding.name));
  }

  for (const ModuleText& group : kBindFailures) {
    for (const ExportBinding& binding : kExports) {
      if (binding.module != group.module || binding.name == kOptionalExport) continue;
      if (binding.slot(entries) == nullptr) return fail(group.text);
    }
  }

  SetMark(plan, kMarkLoaded, true);
  plan.SendLog("DLL LOAD DONE");
  return kStepPassed;
}

// ---------------------------------------------------------------------------
// COMMON_SET and CLEANUP

sharedsteps::SetupIndata CommonSetupIndata(int phoneNumber, bool powerSupplyQex) {
  sharedsteps::SetupIndata setup{};
  setup.DutNo = phoneNumber;
  setup.NumberOfDuts = kPositions;
  setup.NumberOfSerialChannels = 1;
  setup.ShowMessageBox = 0;
  setup.UseFixture = 0;
  setup.UsePowerSupplyVbat = powerSupplyQex ? 1 : 0;
  setup.UsePowerSupplyDCIO = 0;
  setup.UartVoltage = 2.7;
  setup.FlashVppBootVoltage = 0.0;
  setup.FlashVppStartVoltage = 0.0;
  setup.ControllerName = "Dummy";
  setup.PowerSupplyVbatName = "PowerSupply";
  setup.PowerSupplyDCIOName = "Dummy";
  setup.SwitchName = "Dummy";
  setup.DutCommonName = "Zirovodur";
  setup.ControllerFileName = "Dummy";
  setup.PowerSupplyVbatFileName = "voltsource.dll";
  setup.PowerSupplyDCIOFileName = "Dummy";
  setup.SwitchFileName = "Dummy";
  setup.DutCommonFileName = "handsetbasics.dll";
  return setup;
}

int ModuleBinding::CommonSetup(CTestPlan& plan) {
  ModuleLockGuard lock(ModuleLock());
  if (!MarkOf(plan, kMarkLoaded)) {
    ErrorRow(plan, "Run DLL Load Function in advance");
    return kStepNotLoaded;
  }
  if (MarkOf(plan, kMarkCommonSetup)) return kStepPassed;
  plan.SetModuleErrorType(0);

  const ModuleEntries::Common& common = plan.Entries().common;
  const int dut = plan.PhoneNumber();
  sharedsteps::SetupIndata setup = CommonSetupIndata(dut, plan.Station().model.powerSupplyQex);
  UtmNoData none{};
  if (!Succeeded(common.utmSetup, &setup, &none, plan)) {
    // The operator is told once the other positions can go on.
    lock.unlock();
    plat::MessageBox("Failed to execute setup method in sharedsteps.", "benchdesk", plat::kMbOk);
    return kStepFailed;
  }

  sharedsteps::SetComSettingsIndata com{dut, 1, 115200, 8, 1.0, "NoParity", 1000};
  if (!Succeeded(common.utmSetComSettings, &com, &none, plan)) {
    // The DUT is set down again: the mark stays clear, and the next
    // COMMON_SET sets the DUT up from the start.
    sharedsteps::DutIndata cleanup{dut};
    Succeeded(common.utmCleanup, &cleanup, &none, plan);
    return kStepFailed;
  }
  SetMark(plan, kMarkCommonSetup, true);
  return kStepPassed;
}

int ModuleBinding::CommonCleanup(CTestPlan& plan) {
  ModuleLockGuard lock(ModuleLock());
  if (!MarkOf(plan, kMarkCommonSetup)) return kStepPassed;
  SetMark(plan, kMarkCommonSetup, false);
  SetMark(plan, kMarkBasebandSetup, false);
  sharedsteps::DutIndata dut{plan.PhoneNumber()};
  UtmNoData none{};
  return Succeeded(plan.Entries().common.utmCleanup, &dut, &none, plan) ? kStepPassed : kStepFailed;
}

// ---------------------------------------------------------------------------
// The radio modules

int ModuleBinding::RadioSetup(CTestPlan& plan, StepId id) {
  ModuleLockGuard lock(ModuleLock());
  if (!MarkOf(plan, kMarkLoaded)) {
    ErrorRow(plan, "Run DLL Load Function in advance");
    return kStepNotLoaded;
  }
  if (!MarkOf(plan, kMarkCommonSetup)) {
    ErrorRow(plan, "Run Common Setup Load Function in advance");
    return kStepNotLoaded;
  }
  const int position = plan.Position();
  const std::string phone = PhoneLinkId(position);
  const ModuleEntries& entries = plan.Entries();
  UtmNoData none{};
  ModuleMark mark = kMarkLoaded;
  bool ok = false;
  switch (id) {
    case step::UTM_WCDMA_TUNE_SETUP: {
      mark = kMarkWcdmaTuneSetup;
      if (MarkOf(plan, mark)) return kStepPassed;
      const std::string library = Format("handsetthreeg_%d.dll", position);
      threegtrim::SetupIndata in{phone.c_str(), library.c_str(), 0};
      ok = Succeeded(entries.wcdmaTune.utmSetup, &in, &none, plan);
      break;
    }
    case step::UTM_WCDMA_TEST_SETUP: {
      mark = kMarkWcdmaTestSetup;
      if (MarkOf(plan, mark)) return kStepPassed;
      const std::string library = Format("handsetthreeg_%d.dll", position);
      threegverify::SetupIndata in{0.0, 0.0, phone.c_str(), nullptr, library.c_str(), 0, kYes};
      ok = Succeeded(entries.wcdmaTest.utmSetup, &in, &none, plan);
      break;
    }
    case step::UTM_GSMEDGE_TUNE_SETUP: {
      mark = kMarkGsmTuneSetup;
      if (MarkOf(plan, mark)) return kStepPassed;
      const std::string library = Format("handsettwog_%d.dll", position);
      twogtrim::SetupIndata in{phone.c_str(), library.c_str()};
      ok = Succeeded(entries.gsmTune.utmSetup, &in, &none, plan);
      break;
    }
    case step::UTM_GSMEDGE_TEST_SETUP: {
      mark = kMarkGsmTestSetup;
      if (MarkOf(plan, mark)) return kStepPassed;
      const std::string library = Format("handsettwog_%d.dll", position);
      twogverify::SetupIndata in{plan.PhoneNumber(), kPositions, phone.c_str(), nullptr, library.c_str(), nullptr, 0};
      ok = Succeeded(entries.gsmTest.utmSetup, &in, &none, plan);
      break;
    }
    default:
      return kStepPassed;
  }
  if (!ok) return kStepFailed;
  SetMark(plan, mark, true);
  return kStepPassed;
}

int ModuleBinding::RadioCleanup(CTestPlan& plan, StepId id) {
  ModuleLockGuard lock(ModuleLock());
  const ModuleEntries& entries = plan.Entries();
  UtmNoData none{};
  ModuleMark mark = kMarkLoaded;
  bool ok = false;
  switch (id) {
    case step::UTM_WCDMA_TUNE_CLEANUP:
      mark = kMarkWcdmaTuneSetup;
      if (!MarkOf(plan, mark)) return kStepPassed;
      ok = Succeeded(entries.wcdmaTune.utmCleanUp, &none, &none, plan);
      break;
    case step::UTM_WCDMA_TEST_CLEANUP:
      mark = kMarkWcdmaTestSetup;
      if (!MarkOf(plan, mark)) return kStepPassed;
      ok = Succeeded(entries.wcdmaTest.utmCleanup, &none, &none, plan);
      break;
    case step::UTM_GSMEDGE_TUNE_CLEANUP:
      mark = kMarkGsmTuneSetup;
      if (!MarkOf(plan, mark)) return kStepPassed;
      ok = Succeeded(entries.gsmTune.utmCleanup, &none, &none, plan);
      break;
    case step::UTM_GSMEDGE_TEST_CLEANUP: {
      mark = kMarkGsmTestSetup;
      if (!MarkOf(plan, mark)) return kStepPassed;
      twogverify::DutIndata in{plan.PhoneNumber()};
      ok = Succeeded(entries.gsmTest.utmCleanup, &in, &none, plan);
      break;
    }
    default:
      return kStepPassed;
  }
  // The module has let its objects go, or cannot be asked again.
  SetMark(plan, mark, false);
  return ok ? kStepPassed : kStepFailed;
}

// ---------------------------------------------------------------------------
// The testers

int ModuleBinding::TesterSetup(CTestPlan& plan, StepId id) {
  // The WCDMA test tester is set up without the module lock.
  ModuleLockGuard lock(ModuleLock(), std::defer_lock);
  if (id != step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER) lock.lock();

  const ModuleEntries& entries = plan.Entries();
  const int position = plan.Position();
  const int tester = TesterNumber(plan);
  ModuleMark mark = kMarkLoaded;
  UtmFunction fn = nullptr;
  const char* missing = "";
  const char* prefix = "";
  switch (id) {
    case step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER:
      mark = kMarkWcdmaTuneTester;
      fn = entries.wcdmaTune.utmSetup3gppMobileTester;
      missing = "Invalid function pointer - threegtrimSetup3gppMobileTester";
      prefix = "//__3G_TUNE_MSTS:";
      break;
    case step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER:
      mark = kMarkWcdmaTestTester;
      fn = entries.wcdmaTest.utmSetup3gppMobileTester;
      missing = "Invalid function pointer - threegverifySetup3gppMobileTester";
      prefix = "//__3G_TEST_MSTS:";
      break;
    case step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER:
      mark = kMarkGsmTuneTester;
      fn = entries.gsmTune.utmSetupGSMMobileTester;
      missing = "Invalid function pointer - twogtrimSetup2gppMobileTester";
      prefix = "//__2G_TUNE_MSTS:";
      break;
    case step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER:
      mark = kMarkGsmTestTester;
      fn = entries.gsmTest.utmSetupGSMMobileTester;
      missing = "Invalid function pointer - twogverifySetup2gppMobileTester";
      prefix = "//__2G_TEST_MSTS:";
      break;
    default:
      return kStepPassed;
  }
  if (MarkOf(plan, mark)) return kStepPassed;
  if (fn == nullptr) {
    ErrorRow(plan, missing);
    return kStepFailed;
  }

  // The logical id names the tester in use (the partner's in 1P cell); the
  // driver file is always the position's own copy.
  bool ok = false;
  std::string type;
  switch (id) {
    case step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER: {
      const std::string name = Format("3gppMobileTester%d", tester);
      const std::string driver = Format("cellprobe3_%d.dll", position);
      threegtrim::Setup3gppMobileTesterIndata in{name.c_str(), driver.c_str(), kNo, 0};
      threegtrim::TesterTypeOutdata out{};
      ok = Succeeded(fn, &in, &out, plan);
      type = BufferText(out.TesterType);
      break;
    }
    case step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER: {
      const std::string name = Format("3gppMobileTester%d", tester);
      const std::string driver = Format("cellprobe3_%d.dll", position);
      threegverify::Setup3gppMobileTesterIndata in{name.c_str(), driver.c_str(), kNo, 0};
      threegverify::TesterTypeOutdata out{};
      ok = Succeeded(fn, &in, &out, plan);
      type = BufferText(out.TesterType);
      break;
    }
    case step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER: {
      const std::string name = Format("GsmMobileTester%d", tester);
      const std::string driver = Format("cellprobe2_%d.dll", position);
      twogtrim::SetupGSMMobileTesterIndata in{name.c_str(), driver.c_str(), kYes, 0};
      twogtrim::TesterTypeOutdata out{};
      ok = Succeeded(fn, &in, &out, plan);
      type = BufferText(out.TesterType);
      break;
    }
    case step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER: {
      const std::string name = Format("GsmMobileTester%d", tester);
      const std::string driver = Format("cellprobe2_%d.dll", position);
      twogverify::SetupGSMMobileTesterIndata in{plan.PhoneNumber(), name.c_str(), driver.c_str(), kYes, 0};
      twogverify::TesterTypeOutdata out{};
      ok = Succeeded(fn, &in, &out, plan);
      type = BufferText(out.TesterType);
      break;
    }
    default:
      break;
  }
  if (!ok) return kStepFailed;
  plan.SendPhoneMessage(msg::kLogLine, std::string(prefix) + type, true);
  SetMark(plan, mark, true);
  return kStepPassed;
}

int ModuleBinding::TesterCleanup(CTestPlan& plan, StepId id) {
  ModuleLockGuard lock(ModuleLock());
  const ModuleEntries& entries = plan.Entries();
  ModuleMark mark = kMarkLoaded;
  UtmFunction fn = nullptr;
  const char* missing = "";
  switch (id) {
    case step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER:
      mark = kMarkWcdmaTuneTester;
      fn = entries.wcdmaTune.utmCleanup3gppMobileTester;
      missing = "Invalid function pointer - threegtrimCleanup3gppMobileTester";
      break;
    case step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER:
      mark = kMarkWcdmaTestTester;
      fn = entries.wcdmaTest.utmCleanup3gppMobileTester;
      missing = "Invalid function pointer - threegverifyCleanup3gppMobileTester";
      break;
    case step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER:
      mark = kMarkGsmTuneTester;
      fn = entries.gsmTune.utmCleanupGSMMobileTester;
      missing = "Invalid function pointer - twogtrimCleanup2gppMobileTester";
      break;
    case step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER:
      mark = kMarkGsmTestTester;
      fn = entries.gsmTest.utmCleanupGSMMobileTester;
      missing = "Invalid function pointer - twogverifyCleanup2gppMobileTester";
      break;
    default:
      return kStepPassed;
  }
  if (!MarkOf(plan, mark)) return kStepPassed;
  if (fn == nullptr) {
    ErrorRow(plan, missing);
    return kStepFailed;
  }
  UtmNoData none{};
  bool ok = false;
  switch (id) {
    case step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER: {
      threegtrim::Cleanup3gppMobileTesterIndata in{kYes};
      ok = Succeeded(fn, &in, &none, plan);
      break;
    }
    case step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER: {
      threegverify::Cleanup3gppMobileTesterIndata in{kYes};
      ok = Succeeded(fn, &in, &none, plan);
      break;
    }
    case step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER: {
      twogtrim::CleanupGSMMobileTesterIndata in{kYes};
      ok = Succeeded(fn, &in, &none, plan);
      break;
    }
    case step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER: {
      twogverify::CleanupGSMMobileTesterIndata in{plan.PhoneNumber(), kYes};
      ok = Succeeded(fn, &in, &none, plan);
      break;
    }
    default:
      break;
  }
  if (!ok) return kStepFailed;
  SetMark(plan, mark, false);
  return kStepPassed;
}

// ---------------------------------------------------------------------------
// The baseband module

int ModuleBinding::BasebandStep(CTestPlan& plan, StepId id) {
  ModuleLockGuard lock(ModuleLock());
  const ModuleEntries::Baseband& baseband = plan.Entries().baseband;
  const int position = plan.Position();
  UtmNoData none{};
  switch (id) {
    case step::UTM_BASEBAND_SETUP: {
      if (MarkOf(plan, kMarkBasebandSetup)) return kStepPassed;
      if (baseband.utmSetup == nullptr) {
        ErrorRow(plan, "Invalid function pointer - boardverifySetup");
        return kStepFailed;
      }
      if (!Succeeded(baseband.utmSetup, &none, &none, plan)) return kStepFailed;
      SetMark(plan, kMarkBasebandSetup, true);
      return kStepPassed;
    }
    case step::UTM_BASEBAND_SETUPPOWERSUPPLY: {
      if (MarkOf(plan, kMarkBasebandSupply)) return kStepPassed;
      if (baseband.utmSetupPowerSupply == nullptr) {
        ErrorRow(plan, "Invalid function pointer - boardverifySetupPowerSupply");
        return kStepFailed;
      }
      const std::string supply = Format("PowerSupplyVbat%d", plan.PhoneNumber());
      boardverify::SetupPowerSupplyIndata in{"voltsource.dll", "VBAT", true, supply.c_str(), 3.0, 0.3,
                                             plan.Station().model.powerSupplyQex};
      if (!Succeeded(baseband.utmSetupPowerSupply, &in, &none, plan)) return kStepFailed;
      SetMark(plan, kMarkBasebandSupply, true);
      return kStepPassed;
    }
    case step::UTM_BASEBAND_SETUPDUTCOMCHANNEL: {
      if (MarkOf(plan, kMarkBasebandChannel)) return kStepPassed;
      if (baseband.utmSetupDutComChannel == nullptr) {
        ErrorRow(plan, "Invalid function pointer - boardverifySetupDutComChannel");
        return kStepFailed;
      }
      // Every position has its own copy of the module: its DUT is always 1.
      const std::string library = Format("handsetboard_%d.dll", position);
      const std::string phone = PhoneLinkId(position);
      boardverify::SetupDutComChannelIndata in{1, library.c_str(), phone.c_str(), 8000, 115200, true};
      if (!Succeeded(baseband.utmSetupDutComChannel, &in, &none, plan)) return kStepFailed;
      SetMark(plan, kMarkBasebandChannel, true);
      return kStepPassed;
    }
    case step::UTM_BASEBAND_CLEANUPPOWERSUPPLY: {
      if (!MarkOf(plan, kMarkBasebandSupply)) return kStepPassed;
      if (baseband.utmCleanupPowerSupply == nullptr) {
        ErrorRow(plan, "Invalid function pointer - boardverifyCleanupPowerSupply");
        return kStepFailed;
      }
      if (!Succeeded(baseband.utmCleanupPowerSupply, &none, &none, plan)) return kStepFailed;
      SetMark(plan, kMarkBasebandSupply, false);
      return kStepPassed;
    }
    case step::UTM_BASEBAND_CLEANUPDUTCOMCHANNEL: {
      if (!MarkOf(plan, kMarkBasebandChannel)) return kStepPassed;
      if (baseband.utmCleanupDutComChannel == nullptr) {
        ErrorRow(plan, "Invalid function pointer - boardverifyCleanupDutComChannel");
        return kStepFailed;
      }
      if (!Succeeded(baseband.utmCleanupDutComChannel, &none, &none, plan)) return kStepFailed;
      SetMark(plan, kMarkBasebandChannel, false);
      return kStepPassed;
    }
    default:
      return kStepPassed;
  }
}

}  // namespace station
