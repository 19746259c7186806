// The station's start-up: settings file, bus-server tree, positions, library
// copies.
#include "stationcore/station_setup.h"

#include <cstdint>
#include <exception>
#include <fstream>
#include <system_error>

#include "benchplat/eventlog.h"
#include "benchplat/paths.h"
#include "benchplat/profile.h"
#include "benchplat/prompts.h"
#include "stationcore/text.h"

namespace station {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEventSource = "benchdesk";
constexpr size_t kPortTextMax = 19;
constexpr size_t kRobotPortMax = 9;
constexpr size_t kEndBandMax = 14;

void Note(const std::string& text) { plat::ReportEvent(kEventSource, plat::EventType::Warning, 0, text); }

// The digits after `prefix` as a number; -1 when the text is not the prefix
// and 1 to `maxDigits` digits.
long DigitsAfter(std::string_view text, std::string_view prefix, size_t maxDigits) {
  if (text.substr(0, prefix.size()) != prefix) return -1;
  const std::string_view digits = text.substr(prefix.size());
  if (digits.empty() || digits.size() > maxDigits) return -1;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string_view Cut(std::string_view text, size_t size) { return text.substr(0, std::min(text.size(), size)); }

bool Flag(const fs::path& file, const char* section, const char* key, const char* fallback) {
  return ToInt(plat::ProfileString(file, section, key, fallback)) != 0;
}

int Number(const fs::path& file, const char* section, const char* key, const char* fallback) {
  return ToInt(plat::ProfileString(file, section, key, fallback));
}

// A DWORD of the tree holds the low byte of the number (-1 reads 255).
void Dword(plat::RegKey& key, const char* name, int value) {
  key.SetValue(plat::RegValue::Dword(name, static_cast<uint8_t>(value)));
}

void Sz(plat::RegKey& key, const char* name, std::string_view text) {
  key.SetValue(plat::RegValue::String(name, text));
}

void WriteFixedPart(plat::RegKey& bus, int showBusbroker) {
  Dword(bus, "Default Manual Device", 4);
  Dword(bus, "Manual", 1);
  Dword(bus, "Show", showBusbroker);
  Dword(bus, "Trace", 1);
  Sz(bus, "WindowPos", "1964,-5,2726,665");
  plat::RegKey& gpib = bus.Create("BusDevice\\Gpib");
  Dword(gpib, "BoardId", 0);
  Sz(gpib, "Class", "CGpibNi");
  plat::RegKey& offline = bus.Create("BusDevice\\Offline");
  Dword(offline, "BoardId", 1);
  Sz(offline, "Class", "COffLine");
  plat::RegKey& combiner = bus.Create("Instrument\\Combiner1");
  Sz(combiner, "BusDevice", "Offline");
  Sz(combiner, "Resource", "PXI3::12:INSTR");
  bus.Create("Instrument\\Fixture1");
  plat::RegKey& multimeter = bus.Create("Instrument\\Multimeter1");
  Dword(multimeter, "Address", 6);
  Sz(multimeter, "BusDevice", "Gpib");
  plat::RegKey& generator = bus.Create("Instrument\\SignalGenerator1");
  Sz(generator, "BusDevice", "Offline");
  Sz(generator, "LoResource", "PXI3::11::INSTR");
  Sz(generator, "Resource", "PXI13::10::INSTR");
  plat::RegKey& analyzer = bus.Create("Instrument\\SpectrumAnalyzer1");
  Sz(analyzer, "BusDevice", "Offline");
  Sz(analyzer, "Digitizer", "Digitizer1");
  plat::RegKey& wlan = bus.Create("Instrument\\WlanAnalyzer1");
  Sz(wlan, "BusDevice", "Offline");
  Sz(wlan, "Digitizer", "Digitizer1");
  Sz(bus.Create("LogicalId\\Controller1"), "Instrument", "Fixture1");
  Sz(bus.Create("LogicalId\\KormatGUI"), "Instrument", "Fixture1");
  Sz(bus.Create("LogicalId\\Switch1"), "Instrument", "Fixture1");
}

void WritePosition(plat::RegKey& bus, int n, const PositionSettings& position) {
  plat::RegKey& serial = bus.Create(Format("BusDevice\\Serial%d", n));
  Dword(serial, "BoardId", position.phonePort);
  Sz(serial, "Class", "CSerial");
  Sz(bus.Create(Format("Instrument\\SerialZirovodur%d", n)), "BusDevice", Format("Serial%d", n));
  Sz(bus.Create(Format("Instrument\\UsbZirovodur%d", n)), "Type", "KestrevonUsbRouter");
  const std::string phone = Format("SerialZirovodur%d", n);
  for (int channel = 1; channel <= 3; ++channel) {
    Sz(bus.Create(Format("LogicalId\\Zirovodur%d-%d", n, channel)), "Instrument", phone);
  }
  // One GPIB bus device for the station: the last position written names
  // its board.
  plat::RegKey& gpib = bus.Create("BusDevice\\Gpib");
  Dword(gpib, "BoardId", position.board);
  Sz(gpib, "Class", "CGpibNi");
  plat::RegKey& tester = bus.Create(Format("Instrument\\MobileTester%d", n));
  Dword(tester, "Address", position.testerAddress);
  Sz(tester, "BusDevice", "GPIB");
  Dword(tester, "SecondaryAddress", 0);
  const std::string testerId = Format("MobileTester%d", n);
  plat::RegKey& wcdma = bus.Create(Format("LogicalId\\3gppMobileTester%d", n));
  Sz(wcdma, "Instrument", testerId);
  Dword(wcdma, "SubPart", 0);
  Sz(bus.Create(Format("LogicalId\\GsmMobileTester%d", n)), "Instrument", testerId);
  plat::RegKey& supply = bus.Create(Format("Instrument\\PowerSupply%d", n));
  Dword(supply, "Address", position.supplyAddress);
  Sz(supply, "BusDevice", "Gpib");
  const std::string supplyId = Format("PowerSupply%d", n);
  plat::RegKey& dcio = bus.Create(Format("LogicalId\\PowerSupplyDCIO%d", n));
  Sz(dcio, "Instrument", supplyId);
  Dword(dcio, "SubPart", 2);
  plat::RegKey& vbat = bus.Create(Format("LogicalId\\PowerSupplyVbat%d", n));
  Sz(vbat, "Instrument", supplyId);
  Dword(vbat, "SubPart", 1);
}

const char* StatusText(plat::RegStatus status) {
  switch (status) {
    case plat::RegStatus::Ok:
      return "ok";
    case plat::RegStatus::NotFound:
      return "not found";
    case plat::RegStatus::Corrupt:
      return "the registry file is corrupt";
    case plat::RegStatus::IoError:
      return "the registry file cannot be written";
    case plat::RegStatus::Invalid:
      return "the tree is refused";
  }
  return "unknown";
}

}  // namespace

// ---------------------------------------------------------------------------
// Port values

int ParseComPort(std::string_view text) {
  const long port = DigitsAfter(Cut(text, kPortTextMax), "COM", kPortTextMax);
  return port >= 1 && port <= kMaxComPort ? static_cast<int>(port) : kNoPort;
}

GpibPlace ParseSupplyPort(std::string_view text) {
  const long n = DigitsAfter(Cut(text, kPortTextMax), "GPIB", 9);
  if (n < 0) return {};
  const long board = n / 100, address = n % 100;
  if (board >= kGpibBoardCount || (address > kMaxGpibAddress && address != kNoSupplyAddress)) return {};
  return {static_cast<int>(board), static_cast<int>(address)};
}

int ParseTesterPort(std::string_view text) {
  const long n = DigitsAfter(Cut(text, kPortTextMax), "GPIB", 9);
  if (n < 0 || n % 100 > kMaxGpibAddress) return -1;
  return static_cast<int>(n % 100);
}

std::string RobotPortText(std::string_view text) {
  const std::string_view port = Cut(text, kRobotPortMax);
  if (ParseComPort(port) != kNoPort) return std::string(port);
  const long gpib = DigitsAfter(port, "GPIB", 3);
  if (port.size() == 7 && gpib >= 0 && gpib % 100 <= kMaxGpibAddress) return std::string(port);
  return {};
}

// ---------------------------------------------------------------------------
// Settings file

StationSettings ReadStationSettings(const fs::path& file, bool lineMode) {
  StationSettings s;
  const std::string robot = plat::ProfileString(file, "ROBOT", "ROBT_COM", "");
  s.robotPort = RobotPortText(robot);
  if (s.robotPort.empty() && !robot.empty()) Note("[ROBOT] ROBT_COM \"" + robot + "\" names no robot port");
  s.oneRobotMode = Flag(file, "ROBOT", "ONE_ROBOT_MODE", "0");
  s.monFailSignal = Flag(file, "ROBOT", "MON_FAIL_SIGNAL", "0");

  s.showBusbroker = Number(file, "PARAMETERS", "SHOW_BUSBROKER", "1");
  if (lineMode) {
    s.workPosition = Number(file, "PARAMETERS", "WORK_POSITION", "0");
    s.sleepCurrent = Number(file, "PARAMETERS", "SLEEP_CURRENT", "0") == 1;
    s.monWorkCount = Number(file, "PARAMETERS", "MON_WORK_CNT", "0");
    s.monFailCount = Number(file, "PARAMETERS", "MON_FAIL_CNT", "0");
    s.totalTestCount = Number(file, "PARAMETERS", "TOTAL_TEST_CNT", "0");
    s.totalFailRate = static_cast<double>(Number(file, "PARAMETERS", "TOTAL_FAIL_RATES", "0"));
    s.endBand = std::string(Cut(plat::ProfileString(file, "PARAMETERS", "END_BAND", "EGSM"), kEndBandMax));
  } else {
    s.hwVersion = plat::ProfileString(file, "PARAMETERS", "HW_VERSION", "MP 1.000");
  }

  s.tolvunBootOn = Flag(file, "COMMON", "TOLVUN_BOOT_ON", "1");
  s.cellModeValue = Number(file, "COMMON", "CELL_MODE", "0");
  s.blockCell = s.cellModeValue == 1;
  s.onePCell = s.cellModeValue == 2;
  s.cellMode = s.blockCell ? CellMode::Block : s.onePCell ? CellMode::OnePCell : CellMode::Auto;
  s.loopTest = Flag(file, "COMMON", "LOOPTEST", "0");
  s.separating = Flag(file, "COMMON", "SEPERATING", "0");
  s.separating2Port = Flag(file, "COMMON", "SEPERATING_CMU_2PORT", "0");
  for (size_t i = 0; i < s.switchPorts.size(); ++i) {
    const std::string key = Format("SWITCH_COM_%02d", static_cast<int>(i + 1));
    const std::string text = plat::ProfileString(file, "COMMON", key, "");
    if (text.empty()) continue;
    const int port = ParseComPort(text);
    if (port == kNoPort) {
      Note("[COMMON] " + key + " \"" + text + "\" names no COM port");
      continue;
    }
    s.switchPorts[i] = Format("COM%d", port);
  }

  for (int i = 0; i < kPositions; ++i) {
    const std::string section = Format("PHONE%02d", i + 1);
    PositionSettings& p = s.positions[static_cast<size_t>(i)];
    const std::string phone = plat::ProfileString(file, section, "HHPP_COM", "NONE");
    const std::string tester = plat::ProfileString(file, section, "MSTS_COM", "NONE");
    const std::string supply = plat::ProfileString(file, section, "DCPS_COM", "NONE");
    p.phonePort = ParseComPort(phone);
    p.testerAddress = ParseTesterPort(tester);
    const GpibPlace place = ParseSupplyPort(supply);
    p.board = place.board;
    p.supplyAddress = place.address;
    if (p.phonePort == kNoPort && phone != "NONE") Note("[" + section + "] HHPP_COM \"" + phone + "\" names no COM port");
    if (p.testerAddress == -1 && tester != "NONE") {
      Note("[" + section + "] MSTS_COM \"" + tester + "\" names no GPIB tester address");
    }
    if (p.supplyAddress == -1 && supply != "NONE") {
      Note("[" + section + "] DCPS_COM \"" + supply + "\" names no GPIB supply board and address");
    }
    p.gpsCellPower = ToDouble(plat::ProfileString(file, section, "GPS_CELL_PWR", "-90.0"));
  }
  return s;
}

// ---------------------------------------------------------------------------
// Bus-server tree

void BuildBusTree(const StationSettings& settings, plat::RegKey& hive) {
  hive.Delete(kBusTreeRoot);
  plat::RegKey& bus = hive.Create(kBusTreeRoot);
  WriteFixedPart(bus, settings.showBusbroker);
  for (int i = 0; i < kPositions; ++i) {
    const PositionSettings& position = settings.positions[static_cast<size_t>(i)];
    if (position.Complete()) WritePosition(bus, i + 1, position);
  }
}

plat::RegStatus WriteBusTree(const StationSettings& settings, plat::Registry& registry) {
  return registry.Edit([&](plat::RegKey& hive) {
    BuildBusTree(settings, hive);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Start-up

StationStartup::StationStartup(StationState& station, StartupDevices& devices)
    : station_(station), devices_(devices) {}

StationStartup::~StationStartup() {
  for (PositionSetup& position : positions_) position.worker.reset();
  for (PositionSetup& position : positions_) {
    if (position.setUp) devices_.CloseInstruments(position.instruments);
  }
  for (SerialHandle& port : switchPorts_) {
    if (port != kNoSerialPort) devices_.CloseSerial(port);
    port = kNoSerialPort;
  }
}

StartupExit StationStartup::SetupStation(const StartupOptions& options) {
  station_.SetFeedMode(kFeedRobot);

  const fs::path file = plat::MapPath(options.stationFile);
  if (!std::ifstream(file).is_open()) {
    plat::MessageBox(kStationFileMissing, kStationFileMissingCaption, plat::kMbOk | plat::kMbIconError);
    return kStartupFailedExit;
  }
  if (options.lineMode &&
      !plat::WritePrivateProfileString("PARAMETERS", "HW_VERSION", options.hwVersion.c_str(), file)) {
    Note("[PARAMETERS] HW_VERSION could not be written into " + file.string());
  }
  settings_ = ReadStationSettings(file, options.lineMode);
  if (options.lineMode) settings_.hwVersion = options.hwVersion;

  StationOptions& stationOptions = station_.options;
  stationOptions.cellMode = settings_.cellMode;
  stationOptions.loopTest = settings_.loopTest;
  stationOptions.separating = settings_.separating;
  stationOptions.separating2Port = settings_.separating2Port;
  if (options.lineMode) {
    stationOptions.workPosition = settings_.workPosition;
    stationOptions.sleepCurrent = settings_.sleepCurrent;
  }

  jigLoaded_ = devices_.LoadJigBox();

  // The whole tree in one write: every position's keys follow from the
  // settings alone, so they need not wait for the jig self-tests.
  plat::Registry registry("HKEY_LOCAL_MACHINE");
  const plat::RegStatus status = WriteBusTree(settings_, registry);
  if (status != plat::RegStatus::Ok) {
    plat::ReportEvent(kEventSource, plat::EventType::Error, 0,
                      std::string("The bus server's registry tree was not written: ") + StatusText(status) + " (" +
                          registry.File() + ")");
    return std::nullopt;
  }
  treeWritten_ = true;

  for (int i = 0; i < kPositions; ++i) SetUpPosition(i);

  for (size_t i = 0; i < switchPorts_.size(); ++i) {
    if (!settings_.switchPorts[i].empty()) switchPorts_[i] = devices_.OpenSerial(settings_.switchPorts[i]);
  }
  return std::nullopt;
}

void StationStartup::SetUpPosition(int index) {
  PositionSetup& position = positions_[static_cast<size_t>(index)];
  position.settings = settings_.positions[static_cast<size_t>(index)];
  station_.SetPositionState(index, kPositionIdle);
  try {
    position.worker = std::make_unique<CTestPlan>(station_, index);
  } catch (const std::exception& error) {
    plat::ReportEvent(kEventSource, plat::EventType::Error, 0,
                      Format("Phone %d: no worker thread: ", index + 1) + error.what());
    return;
  }
  station_.SetPositionState(index, kPositionActive);
  CTestPlan& worker = *position.worker;
  const PositionSettings& settings = position.settings;
  if (settings.Empty()) worker.SetInitState(-1);

  WorkerSettings values;
  values.phonePort = settings.phonePort;
  values.gpsCellPower = settings.gpsCellPower;
  values.tolvunBootOn = settings_.tolvunBootOn;
  if (settings.Complete()) {
    values.testerAddress = settings.testerAddress;
    values.supplyAddress = settings.supplyAddress;
    values.board = settings.board;
  }
  worker.SetSettings(values);

  if (settings.Complete()) {
    if (!devices_.JigSelfTest(settings.phonePort)) worker.SetInitState(-1);
    PositionInstruments& instruments = position.instruments;
    instruments.board = settings.board;
    instruments.supplyAddress = settings.supplyAddress;
    instruments.testerAddress = settings.testerAddress;
    if (!devices_.OpenInstruments(instruments)) worker.SetInitState(-1);
    position.setUp = true;
    ++setUpCount_;
  }

  try {
    position.placeEvent = std::make_unique<plat::Event>(false, false);
  } catch (const std::exception&) {
    worker.SetInitState(-1);
  }
  if (firstUsable_ == -1 && worker.InitState() == 1) firstUsable_ = index;
}

// ---------------------------------------------------------------------------
// Library copies

StartupExit CopyPositionLibraries(const fs::path& folder) {
  for (int i = 0; i < kPositions; ++i) {
    for (const char* name : kPositionLibraries) {
      const fs::path from = folder / (std::string(name) + ".so");
      const fs::path to = folder / Format("%s_%d.so", name, i);
      std::string why;
      if (!plat::CopyLibrary(from, to, &why)) {
        plat::ReportEvent(kEventSource, plat::EventType::Error, 0, why);
        plat::MessageBox(Format("%s 파일 복사 실패", from.c_str()), "파일 복사", plat::kMbOk | plat::kMbIconError);
        return kStartupFailedExit;
      }
    }
  }
  return std::nullopt;
}

}  // namespace station
