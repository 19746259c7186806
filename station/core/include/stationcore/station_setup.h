// The station's start-up: its settings file, the bus server's registry tree,
// the per-position workers with their jig self-test, instruments and events,
// the separating-box ports, and the per-position copies of the libraries.
//
// The window runs it when it is created, before its dialog initialisation:
//   StationStartup::SetupStation, then CopyPositionLibraries.
// Either may ask for the process to end (a missing settings file, a failed
// copy): the operator has been told, and the program ends with the code
// given. The workers stay suspended; the window binds and resumes them once
// its initialisation is done.
//
// The settings file "C:\Dist\CONFIG\DTM_QEX_CAL.ini" is read through the
// profile functions. Values that become ports or addresses are checked: a
// value that does not parse, or names a port or address that cannot exist, is
// taken as not given (and noted in the event log), so it never reaches the
// registry, a device name or an instrument.
//
// The bus server reads its tree once, when it is loaded into a process. The
// tree written here is rebuilt from nothing at every start and is the one
// that the next process to load the bus server reads; it is written in one
// registry write.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "benchplat/dynlib.h"
#include "benchplat/registry.h"
#include "benchplat/threads.h"
#include "stationcore/instruments.h"
#include "stationcore/jigbox.h"
#include "stationcore/model_file.h"
#include "stationcore/station_state.h"
#include "stationcore/test_plan.h"

namespace station {

inline constexpr const char* kStationFileMissing = "C:\\Dist\\Config\\DTM_QEX_CAL.ini file not found!";
inline constexpr const char* kStationFileMissingCaption = "File not found";
// The exit code of a start that cannot go on.
inline constexpr int kStartupFailedExit = 1;

// The bus server's tree under HKEY_LOCAL_MACHINE.
inline constexpr const char* kBusTreeRoot = "SOFTWARE\\Valmorin\\busbroker";

// --- port values of the settings file ---

inline constexpr int kNoPort = -1;
// The highest COM port number: the bus server's tree keeps a port in one byte.
inline constexpr int kMaxComPort = 255;
// The highest GPIB primary address.
inline constexpr int kMaxGpibAddress = 30;

// "COM<n>" with n from 1 to 255 (digits only after "COM"): n; anything else
// kNoPort. At most 19 characters of the text are looked at.
int ParseComPort(std::string_view text);

struct GpibPlace {
  int board = 0;
  int address = -1;
  friend bool operator==(const GpibPlace&, const GpibPlace&) = default;
};
// A supply's "GPIB<n>": board n / 100 (0 to 11), address n modulo 100 (0 to
// 30, or 99 for a position without supply). Anything else gives board 0 and
// address -1.
GpibPlace ParseSupplyPort(std::string_view text);
// A tester's "GPIB<n>": address n modulo 100 (0 to 30; the board part is
// dropped, the tester is on the supply's board). Anything else -1.
int ParseTesterPort(std::string_view text);
// The robot's port as the robot link takes it: at most 9 characters, "COM<n>"
// (1 to 255) or "GPIB" with one board digit and two address digits (0 to 30).
// Anything else gives the empty text (no robot port).
std::string RobotPortText(std::string_view text);

// --- the settings file ---

struct PositionSettings {
  int phonePort = kNoPort;     // [PHONEnn] HHPP_COM, also the jig box's port
  int testerAddress = -1;      // MSTS_COM
  int supplyAddress = -1;      // DCPS_COM
  int board = 0;               // DCPS_COM
  double gpsCellPower = -90.0;  // GPS_CELL_PWR, dBm

  // Both ports given: the position has registry keys, a jig self-test and
  // its instruments.
  bool Complete() const { return phonePort != kNoPort && supplyAddress != -1; }
  // Neither given: the position is disabled.
  bool Empty() const { return phonePort == kNoPort && supplyAddress == -1; }
};

struct StationSettings {
  // [ROBOT]
  std::string robotPort;  // ROBT_COM as RobotPortText takes it
  bool oneRobotMode = false;
  bool monFailSignal = false;
  // [PARAMETERS]
  int showBusbroker = 1;
  std::string hwVersion = "MP 1.000";  // read without line mode, the command line's in line mode
  // Read in line mode only.
  int workPosition = 0;  // 0: GPS and battery only; other: RF calibration
  bool sleepCurrent = false;
  int monWorkCount = 0;
  int monFailCount = 0;
  int totalTestCount = 0;
  double totalFailRate = 0.0;  // percent
  std::string endBand = "EGSM";  // at most 14 characters
  // [COMMON]
  bool tolvunBootOn = true;
  int cellModeValue = 0;  // CELL_MODE as written
  CellMode cellMode = CellMode::Auto;
  bool blockCell = false;  // presets of the shift dialog
  bool onePCell = false;
  bool loopTest = false;
  bool separating = false;
  bool separating2Port = false;
  std::array<std::string, 4> switchPorts;  // SWITCH_COM_01..04: "COM<n>", or empty
  // [PHONE01] .. [PHONE08]
  std::array<PositionSettings, kPositions> positions;
};

// Reads the settings file (nothing else is changed; rejected port values are
// noted in the event log). A missing file reads as one with every default.
StationSettings ReadStationSettings(const std::filesystem::path& file, bool lineMode);

// Puts the bus server's tree of these settings into `hive` (the hive's root
// key): the old tree under kBusTreeRoot goes, the fixed part and the keys of
// every complete position come in their order.
void BuildBusTree(const StationSettings& settings, plat::RegKey& hive);
// BuildBusTree in one registry write.
plat::RegStatus WriteBusTree(const StationSettings& settings, plat::Registry& registry);

// --- the devices that start-up drives ---

// The jig boxes, the position's GPIB instruments and the serial ports, as the
// start-up reaches them; StationDevices binds the station's own, tests use a
// fake.
class StartupDevices {
 public:
  virtual ~StartupDevices() = default;
  // Loads the jig-box control library; false when it or an entry is missing.
  virtual bool LoadJigBox() = 0;
  // The jig self-test on the phone port; false when it failed (also when the
  // library is missing).
  virtual bool JigSelfTest(int phonePort) = 0;
  // Opens and clears the position's supply and tester; false when an open
  // failed (a failed clear is only a warning).
  virtual bool OpenInstruments(PositionInstruments& instruments) = 0;
  virtual void CloseInstruments(PositionInstruments& instruments) = 0;
  virtual SerialHandle OpenSerial(std::string_view name) = 0;
  virtual void CloseSerial(SerialHandle handle) = 0;
};

class StationDevices final : public StartupDevices {
 public:
  bool LoadJigBox() override { return jig_.Load(); }
  bool JigSelfTest(int phonePort) override { return jig_.SelfTest(phonePort); }
  bool OpenInstruments(PositionInstruments& instruments) override { return instruments.OpenAndClear(); }
  void CloseInstruments(PositionInstruments& instruments) override { instruments.CloseDevices(); }
  SerialHandle OpenSerial(std::string_view name) override { return OpenSerialPort(name); }
  void CloseSerial(SerialHandle handle) override { CloseSerialPort(handle); }

  // The jig box that the line hand-over drives.
  JigBox& Jig() { return jig_; }

 private:
  JigBox jig_;
};

// --- start-up ---

struct StartupOptions {
  // Line mode (from the command line): the hardware version comes from the
  // command line and is written into the settings file, and the line-mode
  // keys are read.
  bool lineMode = false;
  std::string hwVersion;
  std::string stationFile = kStationIniPath;
};

// One phone position as start-up leaves it.
struct PositionSetup {
  PositionSettings settings;
  // Board, addresses and (after a successful open) the descriptors of the
  // position's supply and tester.
  PositionInstruments instruments;
  // Suspended; null when none could be made (the position is then idle). Its
  // init state is the position's status: 1 usable, -1 disabled. Its robot
  // start event is the position's "EVENT%02d", its final start event the
  // hand-over's.
  std::unique_ptr<CTestPlan> worker;
  // The event of the position's place in the window (auto reset).
  std::unique_ptr<plat::Event> placeEvent;
  // The position reached its instruments' open.
  bool setUp = false;

  bool Usable() const { return worker != nullptr && worker->InitState() == 1; }
};

// Empty: the start goes on. Otherwise the process ends with this code.
using StartupExit = std::optional<int>;

class StationStartup {
 public:
  // Both must outlive the start-up object.
  StationStartup(StationState& station, StartupDevices& devices);
  // Ends the workers, then closes the instruments and the separating-box
  // ports.
  ~StationStartup();
  StationStartup(const StationStartup&) = delete;
  StationStartup& operator=(const StationStartup&) = delete;

  // The window's start-up, in order: the robot-mode word to robot; the
  // settings file (missing: the operator is told kStationFileMissing and the
  // process ends); in line mode the hardware version written; the jig-box
  // library; the bus server's tree; per position its worker, status, jig
  // self-test, instruments and events; the separating-box ports. A failed
  // registry write ends the start-up there (noted in the event log): no
  // workers, no ports. The station's options take the settings' presets
  // (cell mode, loop test, separating; in line mode also the work position
  // and sleep current).
  StartupExit SetupStation(const StartupOptions& options = {});

  const StationSettings& Settings() const { return settings_; }
  PositionSetup& Position(int index) { return positions_.at(static_cast<size_t>(index)); }
  const PositionSetup& Position(int index) const { return positions_.at(static_cast<size_t>(index)); }
  // Positions that reached their instruments' open.
  int SetUpCount() const { return setUpCount_; }
  // The first position whose status stayed 1; -1 when there is none.
  int FirstUsablePosition() const { return firstUsable_; }
  // The separating box's four ports (kNoSerialPort when not opened).
  SerialHandle SwitchPort(int index) const { return switchPorts_.at(static_cast<size_t>(index)); }
  bool JigBoxLoaded() const { return jigLoaded_; }
  bool TreeWritten() const { return treeWritten_; }

 private:
  void SetUpPosition(int index);

  StationState& station_;
  StartupDevices& devices_;
  StationSettings settings_;
  std::array<PositionSetup, kPositions> positions_;
  std::array<SerialHandle, 4> switchPorts_{kNoSerialPort, kNoSerialPort, kNoSerialPort, kNoSerialPort};
  int setUpCount_ = 0;
  int firstUsable_ = -1;
  bool jigLoaded_ = false;
  bool treeWritten_ = false;
};

// --- per-position library copies ---

// The libraries that every position has a copy of ("<name>_<index>.dll").
// The common module, the phone service library, the supply driver, the phone
// link and the bus server are shared by every position and not copied.
inline constexpr std::array<const char*, 10> kPositionLibraries = {
    "twogverify", "twogtrim",  "threegverify", "threegtrim", "handsetboard",
    "handsettwog", "handsetthreeg", "cellprobe3", "cellprobe2", "boardverify",
};

// Copies <folder>/<name>.so to <folder>/<name>_<i>.so for the positions 0 to
// 7 in order (an existing copy is replaced by renaming a new one into place,
// so a process that has it loaded keeps its own). A failed copy tells the
// operator "%s 파일 복사 실패" with the source and asks for the end of the
// process.
StartupExit CopyPositionLibraries(const std::filesystem::path& folder = plat::LibraryFolder());

}  // namespace station
