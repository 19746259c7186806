#include "stationcore/shift_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "benchplat/paths.h"
#include "benchplat/profile.h"
#include "benchplat/prompts.h"
#include "planeditor.h"
#include "stationcore/model_cipher.h"
#include "stationcore/model_file.h"

namespace station {

namespace {

// The texts that select an entry, and those that OK stores.
constexpr std::array<const char*, 9> kEndBandReadTexts = {"NONE",       "AUTO",      "EGSM",      "PCS",      "WCDMA_2100",
                                                         "WCDMA_1900", "WCDMA_850", "WCDMA_BC4", "WCDMA_900"};
constexpr std::array<const char*, 9> kEndBandStoredTexts = {"NONE",       "AUTO",      "EGSM",      "PCS",      "WCDMA",
                                                           "WCDMA_1900", "WCDMA_850", "WCDMA_BC4", "WCDMA_900"};

void Tell(const std::string& text, const char* caption) { plat::MessageBox(text, caption, plat::kMbOk); }

std::string RangeText(const char* what, double low, double high) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: enter a value from %g to %g.", what, low, high);
  return text;
}

}  // namespace

std::optional<std::string> OptionsDialogModel::Validate() const {
  const ExtraOptions& o = options_;
  if (o.monitoringRunCount < 0 || o.monitoringRunCount > 100) return RangeText("Run this function after", 0, 100);
  if (o.continuousFailCount < 1 || o.continuousFailCount > 10) return RangeText("Continuous Fail Count", 1, 10);
  if (o.totalTestCount < 0 || o.totalTestCount > 90000) return RangeText("Total Test Count", 0, 90000);
  if (!(o.failRate >= 0.0 && o.failRate <= 100.0)) return RangeText("Fail Rates(%)", 0, 100);  // NaN too
  return std::nullopt;
}

int EndBandEntry(std::string_view text) {
  for (size_t i = 0; i < kEndBandReadTexts.size(); ++i)
    if (text == kEndBandReadTexts[i]) return static_cast<int>(i);
  return 1;
}

std::string EndBandText(int entry) {
  if (entry < 0 || entry >= static_cast<int>(kEndBandStoredTexts.size())) return "AUTO";
  return kEndBandStoredTexts[static_cast<size_t>(entry)];
}

ShiftDialogModel::ShiftDialogModel(ShiftPresets presets, Decipher decipher)
    : presets_(std::move(presets)), decipher_(std::move(decipher)) {
  if (!decipher_)
    decipher_ = [](std::string_view mdl, std::string_view edl) { return DecipherModelFile(mdl, edl); };
  hwVersion = presets_.hwVersion;
  separating = presets_.separating;
  cmu2Port = presets_.cmu2Port;
  blockCell = presets_.cellMode == CellMode::Block;
  onePCell = presets_.cellMode == CellMode::OnePCell;
  options = presets_.options;
  endBandEntry = EndBandEntry(presets_.endBand.substr(0, 14));
}

ShiftDialogModel::~ShiftDialogModel() {
  if (planeditor_ && !plat::FreeLibrary(planeditor_)) Tell("Edit Input Dll Free Fail", "Check");
}

void ShiftDialogModel::Open() {
  models_.clear();
  std::error_code ec;
  const std::filesystem::path folder = plat::MapPath(".\\Model");
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    const std::string stem = path.stem().string();
    if (extension == ".mdl" && IsModelName(stem) && it->is_regular_file(ec)) models_.push_back(stem);
  }
  std::sort(models_.begin(), models_.end());  // the folder's order is arbitrary
  selected_ = models_.empty() ? -1 : 0;
  if (selected_ >= 0) LoadModelOptions(1);
}

std::string ShiftDialogModel::ModelName() const {
  return selected_ >= 0 && selected_ < static_cast<int>(models_.size()) ? models_[static_cast<size_t>(selected_)]
                                                                        : std::string();
}

void ShiftDialogModel::SelectModel(int index) {
  if (index < 0 || index >= static_cast<int>(models_.size())) return;
  selected_ = index;
  LoadModelOptions(1);
}

bool ShiftDialogModel::LoadModelOptions(int mode) {
  const std::string name = ModelName();
  const std::string mdl = ModelCipherPath(name);
  const std::string edl = PlainCopyPath(name);
  if (mdl.empty() || decipher_(mdl, edl) != 1) {
    // The previous model's copy and profile stay as they were.
    Tell("Select Model!", "Check");
    return false;
  }
  if (!profileFile_.empty() && profileFile_ != edl) RemovePlainCopy(profileFile_);
  profileFile_ = edl;
  if (mode != 1) return true;

  const std::filesystem::path file = plat::MapPath(edl);
  auto flag = [&file](const char* key, const char* fallback) {
    return std::atoi(plat::ProfileString(file, "COMMON", key, fallback).c_str()) != 0;
  };
  gsmBand = flag("GSM_BAND", "0");
  dcsBand = flag("DCS_BAND", "0");
  pcsBand = flag("PCS_BAND", "0");
  gsm850Band = flag("GSM850_BAND", "0");
  options.sleepCurrent = flag("SLEEP_CURRENT_ON", "0");
  gpsOnly = false;
  rfCalibration = flag("RF_CAL", "1");
  wcdmaBand = rfCalibration;
  options.failToContinue = flag("FAILTOCONTINUE", "0");
  options.gpsTest = flag("GPS_TEST", "0");
  options.gpsWithCalEquipment = flag("GPSWITH_CALEQUIP", "0");
  pbaTestSkipCheck = flag("STEPCHECK", "1");
  hwVersionEnabled_ = rfCalibration;
  if (!rfCalibration) gpsOnly = true;
  return true;
}

void ShiftDialogModel::ClickRfCalibration() {
  rfCalibration = !rfCalibration;
  gpsOnly = !rfCalibration;
  hwVersionEnabled_ = rfCalibration;
}

void ShiftDialogModel::ClickGpsOnly() {
  gpsOnly = !gpsOnly;
  rfCalibration = !gpsOnly;
  hwVersionEnabled_ = false;
}

void ShiftDialogModel::TakeOptions(const ExtraOptions& chosen) {
  options = chosen;
  presets_.options = chosen;
}

bool ShiftDialogModel::Ok() {
  if (ModelName().empty()) {
    Tell("Model Select !", "Check");
    return false;
  }
  if (!wcdmaBand && !gsmBand && !dcsBand && !pcsBand && !gsm850Band) {
    Tell("Select Shift or Band!", "Error !!!");
    return false;
  }
  if (hwVersion.empty() || hwVersion.size() > 9) {
    Tell("H/W Version Length Error!!", "Setting Error !");
    return false;
  }
  if (!LoadModelOptions(2)) return false;
  storedEndBand_ = EndBandText(endBandEntry);
  return true;
}

void ShiftDialogModel::Cancel() {
  RemovePlainCopy(profileFile_);
  profileFile_.clear();
}

void ShiftDialogModel::FillStationOptions(StationOptions& out) const {
  out.modelName = ModelName();
  out.hwVersion = hwVersion;
  out.workPosition = rfCalibration ? 1 : 0;
  out.pbaTestSkipCheck = pbaTestSkipCheck;
  out.separating = separating;
  out.separating2Port = cmu2Port;
  out.cellMode = blockCell ? CellMode::Block : onePCell ? CellMode::OnePCell : CellMode::Auto;
  out.sleepCurrent = options.sleepCurrent;
  out.failToContinue = options.failToContinue;
  out.gpsTest = options.gpsTest;
  out.gpsWithCalEquipment = options.gpsWithCalEquipment;
}

int ShiftDialogModel::View() {
  if (!planeditor_) {
    planeditor_ = plat::LoadLibrary("planeditor.dll");
    if (!planeditor_) {
      Tell("planeditor.dll Load Fail", "Check");
      return 0;
    }
  }
  auto show = reinterpret_cast<decltype(&ShowDllDialog)>(plat::GetProcAddress(planeditor_, "ShowDllDialog"));
  if (!show) {
    Tell("Show Edit Input File Dialog Funcion Call Fail", "Check");
    return 0;
  }
  const std::string name = ModelName();
  const std::string plain = profileFile_.empty() ? std::string() : plat::MapPath(profileFile_).string();
  return show(name.c_str(), plain.c_str());
}

}  // namespace station
