#include "stationcore/main_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "benchplat/clock.h"
#include "benchplat/paths.h"
#include "benchplat/prompts.h"
#include "benchplat/registry.h"
#include "stationcore/jigbox.h"
#include "stationcore/model_cipher.h"
#include "stationcore/shift_dialog.h"
#include "stationcore/step_runners.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"

namespace station {

namespace {

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kLightGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kLilac{128, 128, 255};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kGrey{192, 192, 192};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kPaleYellow{255, 255, 128};
constexpr Rgb kBeige{239, 235, 222};

constexpr size_t kCommandFieldRoom = 127;
constexpr const char* kCountsFormat = "T: 0 F: 0 (0.00%%)";

// The text of "T: 0 F: 0 (0.00%%)" as the format gives it.
std::string ZeroCounts() { return Format(kCountsFormat); }

std::string Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

// The text between the first ":" after `key` and the next ";"; nullopt when
// the key or the ";" is missing.
std::optional<std::string> KeyValue(std::string_view line, std::string_view key) {
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t colon = line.find(':', at);
  if (colon == std::string_view::npos) return std::nullopt;
  const size_t end = line.find(';', colon + 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string value(line.substr(colon + 1, end - colon - 1));
  if (value.size() > kCommandFieldRoom) value.resize(kCommandFieldRoom);
  return value;
}

bool PlainVersionText(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\'') return false;
  }
  return true;
}

// YYMMDD of the build.
std::string BuildDate() {
  static const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;  // "Mmm dd yyyy"
  const char* found = std::strstr(months, std::string(date, 3).c_str());
  const int month = found ? static_cast<int>((found - months) / 3) + 1 : 1;
  const int day = std::atoi(date + 4);
  const int year = std::atoi(date + 7) % 100;
  return Format("%02d%02d%02d", year, month, day);
}

void MakeFolder(const char* path) {
  std::error_code ignored;
  std::filesystem::create_directories(plat::MapPath(path), ignored);
}

bool FolderExists(const char* path) {
  std::error_code error;
  return std::filesystem::is_directory(plat::MapPath(path), error);
}

// The fields up to the last one that is not empty, blank-separated.
std::string Joined(const std::array<std::string, 5>& fields) {
  size_t count = fields.size();
  while (count > 0 && fields[count - 1].empty()) --count;
  std::string line;
  for (size_t i = 0; i < count; ++i) line += (i ? " " : "") + fields[i];
  return line;
}

// Robot events as the model's window carries them (Send is synchronous).
struct RobotEventRecord {
  int position;
  int code;
  const std::string* text;
};

}  // namespace

// ---------------------------------------------------------------------------

CommandLine ParseCommandLine(std::string_view text) {
  CommandLine line;
  if (text.find("LINE") == std::string_view::npos) return line;
  line.lineMode = true;
  const std::optional<std::string> hw = KeyValue(text, "HW:");
  if (!hw || !PlainVersionText(*hw)) {
    line.lineMode = false;
    return line;
  }
  line.hwVersion = *hw;
  std::optional<std::string> model = KeyValue(text, "MFN:");
  if (model) {
    if (const size_t dot = model->find(".mdl"); dot != std::string::npos) model->erase(dot, 4);
  }
  if (!model || !IsModelName(*model)) {
    line.lineMode = false;
    return line;
  }
  line.modelName = *model;
  return line;
}

std::array<std::string, 5> SplitMessageFields(std::string_view text) {
  std::array<std::string, 5> fields;
  size_t index = 0;
  size_t start = 0;
  while (index < fields.size() && start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string field = Trim(text.substr(start, comma - start));
    // A run of commas counts as one.
    if (!field.empty()) fields[index++] = std::move(field);
    start = comma + 1;
  }
  return fields;
}

const std::array<StepId, 11> kExitCleanupSteps = {503, 403, 203, 303, 56, 55, 501, 401, 301, 201, 101};

const std::vector<StepButton>& StepButtons() {
  static const std::vector<StepButton> buttons = {
      {1059, "Common Setup", {100, 200, 300, 400, 500, 52, 53, 54}},
      {1060, "Clear Up", {56, 56, 56, 56, 56, 55, 501, 401, 301, 201, 101}},
      {1061, "Init MSTS 3G", {202, 302}},
      {1068, "Release MSTS", {303, 203}},
      {1078, "Set Cal WCDMA", {305, 304}},
      {1069, "WCDMA RX-AGC", {205}},
      {1085, "WCDMA RX-FREQ", {204}},
      {1070, "WCDMA \nTX POWER", {206}},
      {1071, "3G input output check", {306}},
      {1072, "firmware check", {307}},
      {1079, "Init MSTS 2G", {402, 502}},
      {1080, "Release MSTS", {503, 403}},
      {1083, "Set Cal GSM", {504}},
      {1081, "GSM EDGE \nRX \nRSSI", {408}},
      {1082, "XOCal", {404}},
      {1088, "XO Test RD", {405}},
      {1089, "VCO FULL", {406}},
      {1091, "Set TX\nPC Down!!", {409}},
      {1092, "TX", {410}},
      {1094, "AMOffset", {411}},
      {1093, "ResetRadio", {412}},
      {1103, "Rough output  check", {505}},
      {1084, "DUT START", {104, 102}},
      {1086, "SHUTDOWN", {103}},
      {1095, "RTC Write", {105}},
      {1098, "RTC Read", {106}},
      {1090, "H/W Ver Write", {107}},
      {1097, "H/W Ver Read", {108}},
      {1087, "Cal Date Write", {109}},
      {1099, "Battery Cal", {51}},
      {1100, "BB Setup", {52}},
      {1101, "BB Set PS&&COM", {53, 54}},
      {1102, "BB Clean PS&&COM", {56, 55}},
      {1096, "firmware check", {}},
  };
  return buttons;
}

// ---------------------------------------------------------------------------

namespace {

// The calibration dialog of a model without one: its showing and closing are
// window actions.
class ActionCalibrationView final : public CalibrationView {
 public:
  explicit ActionCalibrationView(MainWindowView& view) : view_(view) {}
  void ShowBar(int value) override { view_.Action(Format("calibration bar %d", value)); }
  void SetBar(int) override {}
  void CloseBar() override { view_.Action("calibration closed"); }

 private:
  MainWindowView& view_;
};

}  // namespace

MainWindowModel::MainWindowModel(StationState& state, MainWindowView& view, MainWindowHooks hooks)
    : state_(state), view_(view), hooks_(std::move(hooks)) {
  CalibrationView* calibrationView = hooks_.calibrationView;
  if (calibrationView == nullptr) {
    ownCalibrationView_ = std::make_unique<ActionCalibrationView>(view_);
    calibrationView = ownCalibrationView_.get();
  }
  calibration_ = std::make_unique<CalibrationRun>(state_, *calibrationView);
  window_ = std::make_unique<plat::MessageWindow>([this](const plat::WindowMessage& m) { return Handle(m); },
                                                  false, "benchdesk main window");
  for (PlaceState& place : places_) {
    place.rows = {};
    place.startEnabled = false;
  }
  texts_.totals = "Test : 0    Fail : 0 ( 0.00%)";
}

MainWindowModel::~MainWindowModel() { Shutdown(); }

void MainWindowModel::Shutdown() {
  // The handlers do nothing from here on; the objects themselves go with
  // the model, once no thread reaches them any more.
  ended_ = true;
  if (robot_) robot_->Stop();
  if (station_) station_->Stop();
}

void MainWindowModel::Act(const std::string& line) { view_.Action(line); }

PlaceState* MainWindowModel::Live(int position) {
  if (position < 0 || position >= kPositions) return nullptr;
  return &places_[static_cast<size_t>(position)];
}

CTestPlan* MainWindowModel::Worker(int position) const {
  if (!station_ || position < 0 || position >= kPositions) return nullptr;
  return station_->Startup().Position(position).worker.get();
}

bool MainWindowModel::Initialise(WindowLink& link) {
  link_ = &link;
  ShowTotals();

  // The command line's model must exist in .\Model.
  CommandLine& line = commandLine_;
  if (line.lineMode) {
    std::error_code error;
    const std::string mdl = ModelCipherPath(line.modelName);
    if (mdl.empty() || !std::filesystem::is_regular_file(plat::MapPath(mdl), error)) line.lineMode = false;
  }

  // Start-up: settings file, bus-server tree, workers, library copies.
  if (!state_.checks) ownChecks_ = std::make_unique<StationSideChecks>();
  station_ = std::make_unique<Station>(state_, state_.checks ? *state_.checks : *ownChecks_, hooks_.devices);
  if (StartupExit exit = station_->Start({line.lineMode, line.hwVersion}, hooks_.libraryFolder)) {
    Act(Format("startup ended %d", *exit));
    view_.Close(*exit);
    return false;
  }
  const StationSettings& settings = station_->Startup().Settings();

  MakeFolder("C:\\Program Files\\Win32");
  bool modelReady = true;
  if (line.lineMode) {
    state_.options.modelName = line.modelName;
    state_.options.hwVersion = line.hwVersion;
    auto decipher = hooks_.decipher ? hooks_.decipher : [](std::string_view mdl, std::string_view edl) {
      return DecipherModelFile(mdl, edl);
    };
    modelReady = decipher(ModelCipherPath(line.modelName), PlainCopyPath(line.modelName)) == 1;
    // Line mode takes every band.
    rfCalibration_ = state_.options.workPosition != 0;
    gpsOnly_ = !rfCalibration_;
    if (rfCalibration_) bandList_ = " WCDMA GSM DCS PCS GSM850";
  } else {
    ShiftPresets presets;
    presets.hwVersion = settings.hwVersion;
    presets.separating = settings.separating;
    presets.cmu2Port = settings.separating2Port;
    presets.cellMode = settings.cellMode;
    presets.endBand = settings.endBand;
    ShiftDialogModel dialog(presets);
    dialog.Open();
    const bool ok = hooks_.shiftDialog ? hooks_.shiftDialog(dialog) : dialog.Ok();
    if (!ok) {
      dialog.Cancel();
      Act("shift dialog Cancel");
      view_.Close(0);
      return false;
    }
    dialog.FillStationOptions(state_.options);
    gpsOnly_ = dialog.gpsOnly;
    rfCalibration_ = dialog.rfCalibration;
    if (!gpsOnly_) {
      if (dialog.wcdmaBand) bandList_ += " WCDMA";
      if (dialog.gsmBand) bandList_ += " GSM";
      if (dialog.dcsBand) bandList_ += " DCS";
      if (dialog.pcsBand) bandList_ += " PCS";
      if (dialog.gsm850Band) bandList_ += " GSM850";
    }
    Act(Format("shift dialog OK model %s hw %s", state_.options.modelName.c_str(),
               state_.options.hwVersion.c_str()));
  }

  // A "C:\1PCell" that cannot be made ends the program: the window would
  // never run its workers.
  MakeFolder("C:\\1PCell");
  if (!FolderExists("C:\\1PCell")) {
    plat::MessageBox("C:\\1PCell folder cannot be made", "Error", plat::kMbOk | plat::kMbIconError);
    Act("1PCell folder missing");
    view_.Close(kStartupFailedExit);
    return false;
  }

  if (!state_.options.BlockOr1PCell()) {
    robot_ = std::make_unique<RobotLink>(state_, *this);
    robot_->Start({settings.robotPort, settings.oneRobotMode, settings.monFailSignal});
  }

  shortName_ = ModelShortName(state_.options.modelName);
  version_ = ModelVersion(state_.options.modelName);
  ModelReadOptions read;
  read.modelName = state_.options.modelName;
  read.lineMode = line.lineMode;
  read.hwVersion = state_.options.hwVersion;
  read.workPosition = state_.options.workPosition;
  if (modelReady && ReadModelFile(read, modelFile_) == kModelRead) {
    state_.model = EngineModelFrom(modelFile_);
    state_.modelFile = &modelFile_;
    // A sequence entry that names no step can pass no phone: the model is
    // refused before any phone is powered, and the operator is told which.
    const TestSequence& sequence = state_.model.sequence;
    const bool unnamed = std::find(sequence.steps.begin(), sequence.steps.end(), step::UN_READ_ERR) !=
                         sequence.steps.end();
    if (unnamed) {
      for (const std::string& note : modelFile_.Notes()) {
        if (note.find("names no step") == std::string::npos) continue;
        Act("model " + note);
        plat::MessageBox(note, "MDL ERR", plat::kMbOk);
      }
      modelReady = false;
    }
  } else {
    RemovePlainCopy(PlainCopyPath(state_.options.modelName));
    modelReady = false;
  }

  MakeFolder("C:\\DGS");
  MakeFolder("C:\\DGS\\LOGS");
  MakeFolder(".\\data");
  for (int i = 0; i < kPositions; ++i) tabs_.push_back(Format("Phone %d", i + 1));
  for (int i = 0; i < kPositions; ++i) {
    if (CTestPlan* worker = Worker(i); worker && worker->InitState() == 1) ResetPlace(i);
  }
  if (!modelReady) {
    for (int i = 0; i < kPositions; ++i) {
      Row(i, 0, "MDL ERR", kDarkRed);
      Row(i, 1, "MDL ERR", kDarkRed);
      if (CTestPlan* worker = Worker(i)) {
        worker->SetInitState(-1);
        places_[static_cast<size_t>(i)].enabled = false;
      }
    }
    Act("model MDL ERR");
  }

  if (!rfCalibration_ && gpsOnly_) {
    texts_.title = {Format("%s  BATT_GPS (V%s_%s) Chipset : QEX(Q705)", shortName_.c_str(), version_.c_str(),
                           BuildDate().c_str()),
                    kYellow};
  } else {
    texts_.title = {Format("%s  RF_CAL (V%s_%s) Chipset : QEX(Q705)   Band : %s", shortName_.c_str(),
                           version_.c_str(), BuildDate().c_str(), bandList_.c_str()),
                    kYellow};
  }
  texts_.windowTitle = Format("%s  RF_CAL (V%d.%s) ", shortName_.c_str(), state_.options.programVersion,
                              version_.c_str());
  const plat::LocalTime now = plat::GetLocalTime();
  texts_.dateTime = Format("%04d/%02d/%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute,
                           now.second);
  texts_.robotMode = {state_.FeedMode() == kFeedManual ? "MANUAL" : "ROBOT", kBlue};
  texts_.average = {"AVG", kLightGreen};
  const char* cell = state_.options.cellMode == CellMode::Block      ? "BLOCK CELL"
                     : state_.options.cellMode == CellMode::OnePCell ? "1P CELL"
                                                                     : "AUTO CELL";
  texts_.cellMode = {cell, kBeige};
  texts_.gps = {state_.options.gpsTest ? "GPS TEST" : "NO GPS", kBeige};
  texts_.continuousFail = {"", kPaleYellow};
  texts_.fdt = {"FDT OFF", kStoppedPurple};
  shown_ = std::max(0, station_->Startup().FirstUsablePosition());
  texts_.instrumentLine = InstrumentLine(shown_, false);
  Act(Format("title %s", texts_.title.text.c_str()));

  // Listens for "MergeCalFin", binds and resumes the workers, station ready.
  station_->Run(link);
  dutText_ = "1";
  robotManualEnabled_ = true;
  tests_ = fails_ = passes_ = totalSeconds_ = 0;
  exitRequests_ = 0;
  initialised_ = true;
  Changed();
  return true;
}

std::string MainWindowModel::InstrumentLine(int position, bool ready) const {
  if (!station_ || position < 0 || position >= kPositions) return {};
  const PositionInstruments& in = station_->Startup().Position(position).instruments;
  const int number = position + 1;
  const std::string& hw = state_.options.hwVersion;
  const bool supply3632 = in.supplyKind == kSupplyE3632A;
  if (gpsOnly_) {
    return supply3632 ? Format("# %d Power Supply ( 3632 )  H/W ( %s )", number, "BAT 001")
                      : Format("# %d Power Supply (Unknown)  H/W ( %s )", number, "BAT 001");
  }
  std::string tester;
  if (in.testerKind == kTester8960) {
    tester = Format("# %d 8960 ( %s )  ", number, in.testerFirmware.c_str());
  } else if (in.testerKind == kTesterCmu200) {
    tester = Format("# %d CMU200 ( %s )  ", number, in.testerFirmware.c_str());
  } else if (ready) {
    tester = Format("# %d Unknown ( Unknown )  ", number);
  } else {
    tester = Format("# %d Unknown ( %s )  ", number, in.testerFirmware.c_str());
  }
  if (supply3632) return tester + Format("%s Power Supply ( 3632 )  H/W ( %s )", "", hw.c_str());
  if (ready) return tester + Format("# %d Power Supply ( UnKnown )  H/W ( %s )", number, hw.c_str());
  return tester + Format("%s Power Supply ( UnKnown )  H/W ( %s )", "", hw.c_str());
}

void MainWindowModel::ShowTotals() {
  const double rate = tests_ > 0 ? static_cast<double>(fails_) / tests_ * 100.0 : 0.0;
  texts_.totals = Format("Test : %d    Fail : %d (%5.2f%%)", tests_, fails_, rate);
}

void MainWindowModel::ResetPlace(int position) {
  PlaceState* place = Live(position);
  if (!place) return;
  place->rows[0].clear();
  place->rows[1].clear();
  place->rows[2] = "0 sec. (Avg 0)";
  place->rows[3] = ZeroCounts();
  place->results.clear();
  place->rowCounter = 0;
}

void MainWindowModel::Row(int position, int line, std::string_view text, Rgb colour) {
  PlaceState* place = Live(position);
  if (!place || line < 0 || line > 3) return;
  place->rows[static_cast<size_t>(line)] = std::string(text);
  place->rowColours[static_cast<size_t>(line)] = colour;
  if (line <= 1 && !text.empty()) Act(Format("P%d row%d %s", position + 1, line, place->rows[line].c_str()));
}

// ---------------------------------------------------------------------------
// Worker messages

void MainWindowModel::OnPhoneMessage(const PhoneMessage& message) {
  if (ended_) return;
  const int position = message.Position();
  const int code = message.Code();
  const std::array<std::string, 5> f = SplitMessageFields(message.text);
  PlaceState* place = Live(position);
  const int number = position + 1;
  auto listRow = [&f]() {
    ListRow row;
    for (size_t i = 0; i < 5; ++i) row.columns[i] = f[i];
    return row;
  };

  switch (code) {
    case 10:
      if (!place) return;
      place->messages.insert(place->messages.begin(), ListRow{{f[0]}});
      place->statusColour = kRed;
      state_.SetPositionState(position, kPositionStopped);
      Act(Format("P%d error %s", number, f[0].c_str()));
      break;
    case 12:
      if (!place) return;
      place->messages.insert(place->messages.begin(), listRow());
      place->statusColour = kRed;
      Act(Format("P%d message ", number) + Joined(f));
      break;
    case 14: {
      if (!place) return;
      ListRow row = listRow();
      row.icon = 0;
      const size_t at = std::min(static_cast<size_t>(std::max(place->rowCounter, 0)), place->results.size());
      place->results.insert(place->results.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
      ++place->rowCounter;
      place->statusColour = kLightGreen;
      Act(Format("P%d result ", number) + Joined(f));
      break;
    }
    case 16:
    case 18:
      if (!place) return;
      place->statusColour = code == 16 ? kStoppedPurple : kBlue;
      place->results.clear();
      place->rowCounter = 0;
      ++place->tests;
      ++tests_;
      place->startTick = plat::GetTickCount64();
      if (code == 16) place->messages.insert(place->messages.begin(), ListRow{});
      state_.SetPositionState(position, kPositionActive);
      break;
    case 20: {
      // The program ends after the last clean-up only when an Exit asked
      // for it; a single step or a Clear Up leaves it running.
      if (!exitAsked_ || !station_ || station_->Startup().SetUpCount() < 1) break;
      bool anySetUp = false;
      for (int i = 0; i < kPositions; ++i) anySetUp = anySetUp || ModulesSetUp(i);
      if (!anySetUp) window_->SetTimer(kExitTimer, 3000);
      break;
    }
    case 50:
    case 52:
      calibration_->OnWorkerCode(code);
      Row(position, 1, f[0], code == 50 ? kBlue : kLilac);
      break;
    case 54:
      if (place) OnVerdict(position, f);
      break;
    case 56:
      Row(position, 0, f[0], kBlue);
      break;
    case 58:
      if (!place) return;
      if (state_.FeedMode() == kFeedManual) place->startEnabled = true;
      Row(position, 1, f[0], kNavy);
      robotManualEnabled_ = true;
      texts_.instrumentLine = InstrumentLine(position, true);
      break;
    case 60:
      if (f[0] == "MON RUN" || f[0] == "MON USE") {
        texts_.gps = {f[0], f[0] == "MON RUN" ? kLightGreen : kBlue};
        texts_.monitoring = Format("F: %d (%d, %d)", monitorFails_, tests_, fails_);
      } else {
        texts_.gps = {f[0], kYellow};
      }
      break;
    case 62:
      Row(position, 1, f[0], kDarkRed);
      if (place) place->statusColour = kCyan;
      Act(Format("P%d equipment %s", number, f[0].c_str()));
      break;
    case 64:
      if (f[0] == "GOOD") {
        texts_.continuousFail = {"GOOD", kLightGreen};
      } else if (f[0] == "RETRY") {
        ++monitorFails_;
        texts_.continuousFail = {Format("FL : %d", monitorFails_), kYellow, kBlue};
      } else {
        texts_.continuousFail = {f[0], kMagenta};
        texts_.monitoring = Format("F: %d (%d, %d)", monitorFails_, tests_, fails_);
        Changed();
        const int answer = plat::MessageBox(
            "Continuous Fail occured!!\n\nExit Program or Continue!!\n\n\n[Yes]:Exit Program\n\n[No]:Continue",
            "Warning", plat::kMbYesNo | plat::kMbDefButton2);
        if (answer == plat::kIdYes) {
          ++exitRequests_;
          exitAsked_ = true;
          StopAll();
        }
      }
      break;
    case 66:
      texts_.cellMode = {f[0], kLightGreen};
      break;
    case 68:
      if (!place) return;
      ResetPlace(position);
      place->statusColour = position == shown_ ? kLightGreen : kGrey;
      place->startCaption = "STOP";
      place->startTick = plat::GetTickCount64();
      break;
    case 70:
      Row(position, 1, f[0], kLilac);
      if (place) place->statusColour = kLilac;
      break;
    case 100:
    case 101:
      LineHandover::Broadcast(static_cast<uintptr_t>(position), code);
      break;
    default:
      break;
  }
  Changed();
}

void MainWindowModel::OnVerdict(int position, const std::array<std::string, 5>& f) {
  PlaceState& place = places_[static_cast<size_t>(position)];
  const int number = position + 1;
  const uint64_t end = plat::GetTickCount64();
  const int seconds = place.startTick ? static_cast<int>((end - place.startTick) / 1000) : 0;
  CTestPlan* worker = Worker(position);
  // Without a worker (a view test) the text tells the verdict.
  const int result = worker ? worker->ResultWord() : (f[0] == "PASS" ? kRunPass : kRunFail);
  if (state_.PositionState(position) == kPositionStopped) {
    Row(position, 0, "Test Stopped", kStoppedPurple);
    Row(position, 1, "Testing", kStoppedPurple);
    place.statusColour = kStoppedPurple;
    Act(Format("P%d verdict STOPPED %d s", number, seconds));
  } else if (result == kRunPass) {
    Row(position, 0, "Change Phone", kBlack);
    Row(position, 1, "PASS", kGreen);
    place.statusColour = kLightGreen;
    ++place.passes;
    place.totalSeconds += seconds;
    place.rows[2] = Format("%3d sec. (Avg:%3d s)", seconds, place.totalSeconds / place.passes);
    place.messages.insert(place.messages.begin(), ListRow{{"PASS"}});
    ++passes_;
    totalSeconds_ += seconds;
    texts_.average.text = Format("%d s", totalSeconds_ / passes_);
    texts_.cellMode.text = "DGS OFF";
    Act(Format("P%d verdict PASS %d s", number, seconds));
  } else {
    Row(position, 0, "Change Phone", kBlack);
    Row(position, 1, "FAIL", kDarkRed);
    place.statusColour = kRed;
    ++place.fails;
    ++fails_;
    if (seconds == 0 && place.startTick == 0) {
      place.rows[2] = "0 sec.(Avg 0)";
    } else if (place.passes > 0) {
      place.rows[2] = Format("%3d sec.(Avg %3d)", seconds, place.totalSeconds / place.passes);
    } else {
      place.rows[2] = Format("%3d sec.(Avg 0)", seconds);
    }
    Act(Format("P%d verdict FAIL %d s", number, seconds));
  }
  const double rate = place.tests > 0 ? static_cast<double>(place.fails) / place.tests * 100.0 : 0.0;
  place.rows[3] = Format("T:%d F:%d (%.2f%%)", place.tests, place.fails, rate);
  ShowTotals();
  if (state_.FeedMode() == kFeedManual) place.startEnabled = true;
  if (worker) worker->SetManualStart(false);
  if (state_.options.BlockOr1PCell()) {
    if (result == kRunPass) {
      place.statusColour = position == shown_ ? kLightGreen : kGrey;
      Row(position, 1, "ADJUST COMPLETE", kBlue);
    } else {
      place.statusColour = kLilac;
    }
    LineHandover::Broadcast(static_cast<uintptr_t>(position), result == kRunPass ? 1 : 0);
  } else if (robot_) {
    robot_->ReportResult(position, result, f[0]);
  }
  place.startCaption = "START";
  place.startTick = 0;
}

void MainWindowModel::ShowStatus(int position, int line, std::string_view text, Rgb colour) {
  if (ended_) return;
  Row(position, line, text, colour);
  Changed();
}

void MainWindowModel::ShowStepName(int position, std::string_view name) {
  if (PlaceState* place = Live(position)) place->stepName = std::string(name);
  Changed();
}

void MainWindowModel::SetProgress(int position, int value) {
  if (PlaceState* place = Live(position)) place->progress = std::clamp(value, 0, 200);
  Changed();
}

void MainWindowModel::SetProgressColour(int position, Rgb colour) {
  if (PlaceState* place = Live(position)) place->progressColour = colour;
  Changed();
}

void MainWindowModel::SetStartCaption(int position, std::string_view caption) {
  if (PlaceState* place = Live(position)) place->startCaption = std::string(caption);
  Changed();
}

// ---------------------------------------------------------------------------
// Robot window

void MainWindowModel::RobotEvent(int position, int code, const std::string& statusText) {
  RobotEventRecord record{position, code, &statusText};
  window_->Send(kWmRobotEvent, 0, reinterpret_cast<intptr_t>(&record));
}

void MainWindowModel::ShowRobotStatus(std::string_view text) {
  texts_.robotStatus = std::string(text);
  Act(Format("robot %s", texts_.robotStatus.c_str()));
  Changed();
}

void MainWindowModel::ShowPlaceRow(int position, int line, std::string_view text, Rgb colour) {
  Row(position, line, text, colour);
  Changed();
}

void MainWindowModel::SetStatusColour(int position, Rgb colour) {
  if (PlaceState* place = Live(position)) place->statusColour = colour;
  Changed();
}

void MainWindowModel::SetStartText(std::string_view text) {
  if (PlaceState* place = Live(shown_)) place->startCaption = std::string(text);
  Changed();
}

intptr_t MainWindowModel::Handle(const plat::WindowMessage& message) {
  if (ended_) return 0;
  if (message.message == kWmRobotEvent) {
    const auto* record = reinterpret_cast<const RobotEventRecord*>(message.lParam);
    if (record && robot_) robot_->OnRobotEvent(record->position, record->code, *record->text);
    return 1;
  }
  if (message.message == plat::kWmTimer && message.wParam == kExitTimer) {
    window_->KillTimer(kExitTimer);
    EndProgram();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Buttons

bool MainWindowModel::ModulesSetUp(int position) const {
  if (!station_ || !Worker(position)) return false;
  for (int mark = kMarkCommonSetup; mark < kModuleMarks; ++mark) {
    if (station_->Binding().Mark(position, static_cast<ModuleMark>(mark))) return true;
  }
  return false;
}

int MainWindowModel::CurrentPosition() {
  const std::string text = Trim(dutText_);
  int dut = 0;
  const bool digits = !text.empty() && text.size() <= 2 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) dut = std::atoi(text.c_str());
  if (dut < 1 || dut > kPositions) {
    plat::MessageBox("Wrong Dut Number", "", plat::kMbOk);
    return -1;
  }
  return dut - 1;
}

void MainWindowModel::StartTest() {
  const int position = CurrentPosition();
  if (position < 0 || !station_) return;
  PositionSetup& setup = station_->Startup().Position(position);
  const int stateWord = state_.PositionState(position);
  if (stateWord == kPositionIdle && !setup.worker) {
    setup.worker = std::make_unique<CTestPlan>(state_, position);
    setup.worker->BindToStation(*link_);
    setup.worker->Resume();
    state_.SetPositionState(position, kPositionActive);
    setup.worker->PostStep(kStepRunAgain, kRunCleanupChain);
  } else if (stateWord == kPositionActive) {
    // The worker runs on while the operator is asked.
    const int answer = plat::MessageBox(Format("%d Phone Thread Running \n Yes:ReRun , No:Test End", position + 1),
                                        "", plat::kMbYesNoCancel);
    if (answer == plat::kIdCancel && setup.worker) {
      setup.worker->BindToStation(*link_);
      setup.worker->PostStep(kStepEndRun, kRunCleanupChain);
    }
    state_.SetPositionState(position, kPositionStopped);
  } else if (setup.worker) {
    state_.SetPositionState(position, kPositionActive);
    setup.worker->PostStep(kStepRunAgain, kRunCleanupChain);
  }
  Act(Format("P%d start test", position + 1));
  Changed();
}

void MainWindowModel::LoadDll() {
  const int position = CurrentPosition();
  if (position < 0 || !station_) return;
  if (state_.PositionState(position) == kPositionActive) {
    plat::MessageBox(Format("%d Phone Thread Already Running", position + 1), "", plat::kMbOk);
    return;
  }
  PositionSetup& setup = station_->Startup().Position(position);
  // A position with a worker loads its modules in that worker: a second
  // worker would leak the first with its modules.
  if (!setup.worker) {
    setup.worker = std::make_unique<CTestPlan>(state_, position);
    setup.worker->BindToStation(*link_);
    setup.worker->Resume();
  }
  setup.worker->PostStep(step::LOAD_DLL_FUNTION, kRunOneStep);
  state_.SetPositionState(position, kPositionActive);
  Changed();
}

void MainWindowModel::ClearUp() {
  const int position = CurrentPosition();
  if (position < 0) return;
  CTestPlan* worker = Worker(position);
  if (!worker) return;
  state_.SetPositionState(position, kPositionStopped);
  PlaceState& place = places_[static_cast<size_t>(position)];
  ListRow row;
  row.columns[0] = "PLEASE WAIT Until Clean Up";
  const size_t at = std::min(static_cast<size_t>(std::max(place.rowCounter, 0)), place.results.size());
  place.results.insert(place.results.begin() + static_cast<std::ptrdiff_t>(at), row);
  ++place.rowCounter;
  for (const struct StepButton& button : StepButtons()) {
    if (button.control == 1060) {
      for (StepId id : button.steps) worker->PostStep(id, kRunOneStep);
    }
  }
  Changed();
}

void MainWindowModel::CommonSetup() {
  const int position = CurrentPosition();
  if (position < 0) return;
  StepButton(1059);
}

void MainWindowModel::StepButton(int control) {
  const int dut = std::atoi(Trim(dutText_).c_str());
  CTestPlan* worker = Worker(dut - 1);
  if (!worker) return;
  if (control == 1060) {
    ClearUp();
    return;
  }
  for (const struct StepButton& button : StepButtons()) {
    if (button.control != control) continue;
    for (StepId id : button.steps) worker->PostStep(id, kRunOneStep);
  }
}

void MainWindowModel::ClearList() {
  const int dut = std::atoi(Trim(dutText_).c_str());
  PlaceState* place = Live(dut - 1);
  if (!place || !Worker(dut - 1)) return;
  place->results.clear();
  place->messages.clear();
  place->rowCounter = 0;
  Changed();
}

void MainWindowModel::PositionStart(int position) {
  CTestPlan* worker = Worker(position);
  PlaceState* place = Live(position);
  if (!worker || !place) return;
  if (worker->Testing()) {
    const int answer = plat::MessageBox(
        Format("%d Phone Thread Running \n STOP Test ? \n Yes:Stop , No:Cancel", position + 1), "", plat::kMbYesNo);
    if (answer == plat::kIdYes) {
      state_.SetPositionState(position, kPositionStopped);
      place->startCaption = "START";
    }
  } else {
    worker->SetManualStart(true);
    worker->RobotStart().Set();
    place->statusColour = kLightGreen;
    place->startCaption = "STOP";
  }
  Changed();
}

void MainWindowModel::PositionReset(int position) {
  PlaceState* place = Live(position);
  if (!place || !Worker(position)) return;
  place->tests = place->fails = place->passes = place->totalSeconds = 0;
  place->rows[2] = "0sec .(Avg 0)";
  place->rows[3] = ZeroCounts();
  Changed();
}

void MainWindowModel::RobotManual() {
  for (int i = 0; i < kPositions; ++i) {
    if (CTestPlan* worker = Worker(i); worker && worker->ResultWord() == kRunning) {
      plat::MessageBox("NOW IS TESTING. USING AFTER TEST COMPLETE!", "CHECK", plat::kMbOk);
      return;
    }
  }
  if (state_.FeedMode() == kFeedRobot) {
    if (plat::MessageBox("Manual Mode Change?", "", plat::kMbOkCancel) != plat::kIdOk) return;
    state_.SetFeedMode(kFeedManual);
    for (int i = 0; i < kPositions; ++i) {
      CTestPlan* worker = Worker(i);
      if (!worker || worker->InitState() != 1) continue;
      worker->RobotStart().Set();
      places_[static_cast<size_t>(i)].startEnabled = true;
    }
    startAllEnabled_ = true;
    texts_.robotMode.text = "MANUAL";
  } else {
    if (plat::MessageBox("AUTO MODE CHANGE?", "", plat::kMbOkCancel) != plat::kIdOk) return;
    state_.SetFeedMode(kFeedRobot);
    startAllEnabled_ = false;
    if (robot_) robot_->RobotModeReturned();
    for (int i = 0; i < kPositions; ++i) {
      if (CTestPlan* worker = Worker(i); worker && worker->InitState() == 1) {
        places_[static_cast<size_t>(i)].startEnabled = false;
      }
    }
    texts_.robotMode.text = "ROBOT";
  }
  Act(Format("feed %s", texts_.robotMode.text.c_str()));
  Changed();
}

void MainWindowModel::Calibration() {
  if (calibration_->Start()) Act("calibration started");
  Changed();
}

void MainWindowModel::StopCalibration() {
  if (!calibration_->Running()) return;
  calibration_->Stop();
  Act("calibration stopped");
  Changed();
}

void MainWindowModel::Exit(bool ask) {
  if (ask) {
    if (plat::MessageBox("Program Exit?", "Exit", plat::kMbOkCancel) != plat::kIdOk) return;
  } else {
    Act("prompt Program Exit? -> OK");
  }
  ++exitRequests_;
  exitAsked_ = true;
  StopAll();
}

void MainWindowModel::StopAll() {
  bool handled = false;
  if (exitRequests_ < 3) {
    for (int i = 0; i < kPositions; ++i) {
      CTestPlan* worker = Worker(i);
      if (!worker || !ModulesSetUp(i)) continue;
      handled = true;
      Row(i, 0, "Wait Please", kBlack);
      if (state_.PositionState(i) == kPositionActive) {
        state_.SetPositionState(i, kPositionStopped);
        worker->RobotStart().Set();
      } else {
        for (StepId id : kExitCleanupSteps) worker->PostStep(id, kRunOneStep);
      }
    }
  }
  Changed();
  if (!handled) EndProgram();
}

void MainWindowModel::EndProgram() {
  if (ended_) return;
  window_->KillTimer(kExitTimer);
  // Only told here, on the window's thread: the link's thread may be waiting
  // for this window to take its event. Shutdown joins it.
  if (robot_) robot_->RequestStop();
  Act("exit");
  view_.Close(0);
}

void MainWindowModel::SelectTab(int position) {
  if (position < 0 || position >= kPositions) return;
  tab_ = position;
  CTestPlan* worker = Worker(position);
  if (worker && worker->InitState() == 1 && position != shown_) {
    texts_.instrumentLine = InstrumentLine(position, false);
    shown_ = position;
  }
  Changed();
}

// ---------------------------------------------------------------------------
// The manual bus panel

std::vector<std::string> MainWindowModel::PanelInstruments() const {
  std::vector<std::string> ids;
  const plat::Registry registry;
  std::optional<plat::RegKey> root = registry.Read(std::string(kBusTreeRoot) + "\\Instrument");
  if (!root) return ids;
  for (const plat::RegKey* key : root->SubKeys()) ids.push_back(key->Name());
  return ids;
}

void MainWindowModel::PanelError(const char* text) {
  places_[0].messages.insert(places_[0].messages.begin(), ListRow{{text}});
  Act(Format("panel %s", text));
  Changed();
}

void MainWindowModel::PanelSelect(const std::string& id) {
  panel_.reset();
  if (hooks_.panelBus) panel_ = hooks_.panelBus();
  std::string busType;
  if (!panel_ || panel_->Initialize(id, busType) != 0) {
    panel_.reset();
    PanelError("busbroker ID Error");
    return;
  }
  bool ok = true;
  if (busType.find("Serial") != std::string::npos) {
    const int baud = id.find("Zirovodur") != std::string::npos ? 115200
                     : id.find("Fixture") != std::string::npos ? 19200
                                                                : 9600;
    ok = panel_->Setting(4, baud) == 0 && panel_->Setting(6, 8) == 0 && panel_->Setting(7, 0) == 0 &&
         panel_->Setting(5, 0) == 0;
  }
  ok = ok && panel_->Setting(0, 3000) == 0 && panel_->DevClear() == 0;
  if (!ok) PanelError("busbroker ID Error");
}

void MainWindowModel::PanelSend(std::string_view text) {
  const std::string data = Trim(text);
  if (!panel_ || data.empty() || panel_->Send(data) != 0) {
    PanelError("busbroker Send Fail");
    return;
  }
  places_[0].results.push_back(ListRow{{data}});
  Changed();
}

void MainWindowModel::PanelReceive() {
  std::string answer;
  if (!panel_ || panel_->Receive(answer) != 0) {
    PanelError("busbroker Receive Fail");
    return;
  }
  places_[0].results.push_back(ListRow{{"< " + Trim(answer)}});
  Changed();
}

void MainWindowModel::PanelSendReceive(std::string_view text) {
  const std::string data = Trim(text);
  std::string answer;
  if (!panel_ || data.empty() || panel_->SendReceive(data, answer) != 0) {
    PanelError("busbroker Send And Receive Fail");
    return;
  }
  places_[0].results.push_back(ListRow{{"> " + data}});
  places_[0].results.push_back(ListRow{{"< " + Trim(answer)}});
  Changed();
}

}  // namespace station
