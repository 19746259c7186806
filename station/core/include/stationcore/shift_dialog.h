// The shift dialog and the options dialog as Qt-free models: what the
// operator chooses before the station runs outside line mode (model,
// hardware version, shift, bands, options). The Qt views (station/ui) draw
// them and forward the operator's actions.
//
// Choosing a model deciphers ".\Model\<name>.mdl" into its plain copy and
// reads the model's common options from it; the station's profile then points
// at that copy (ProfileFile), which the model reader reads. Each model chosen
// leaves no copy behind: the copy of the previous model goes once another
// model deciphered, and Cancel removes the current one. A decipher that fails
// leaves the previous model and its profile as they were ("Select Model!").
//
// Messages go to the operator as message boxes (benchplat/prompts.h) on the
// calling thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/dynlib.h"
#include "stationcore/station_state.h"

namespace station {

// The options of the options dialog, with their defaults.
struct ExtraOptions {
  bool editSettingParameter = false;  // switches the two monitoring edits on
  int monitoringRunCount = 20;        // "Run this function after" ... "times.": 0 to 100
  int continuousFailCount = 3;        // "Continuous Fail Count :": 1 to 10
  bool allLogPrint = false;
  bool sleepCurrent = false;
  bool failToContinue = false;
  bool gpsTest = false;
  bool gpsWithCalEquipment = false;
  int totalTestCount = 50;            // "Total Test Count :  over": 0 to 90000
  double failRate = 20.0;             // "Fail Rates(%) :       over": 0 to 100
};

class OptionsDialogModel {
 public:
  explicit OptionsDialogModel(ExtraOptions options = {}) : options_(options) {}
  ExtraOptions& Values() { return options_; }
  const ExtraOptions& Values() const { return options_; }
  bool MonitoringEditsEnabled() const { return options_.editSettingParameter; }
  // The range checks of OK: nullopt when every value is in range, else the
  // text for the first one that is not (the dialog stays open).
  std::optional<std::string> Validate() const;

 private:
  ExtraOptions options_;
};

// The end-band selector: entry index <-> text.
inline constexpr std::array<const char*, 9> kEndBandEntries = {
    "None", "AUTO", "GSM900 / GSM1800", "GSM1900", "WCDMA 2100", "WCDMA 1900", "WCDMA 850", "WCDMA BC4", ""};
// The entry a stored end-band text selects (1 "AUTO" for any text not listed).
int EndBandEntry(std::string_view text);
// The text that OK stores for an entry.
std::string EndBandText(int entry);

// What the station file (and the main window) preset in the shift dialog.
struct ShiftPresets {
  std::string hwVersion = "MP 1.000";  // [PARAMETERS] HW_VERSION
  bool separating = false;             // SEPERATING
  bool cmu2Port = false;               // SEPERATING_CMU_2PORT
  CellMode cellMode = CellMode::Auto;  // CELL_MODE
  std::string endBand;                 // END_BAND
  ExtraOptions options;
};

class ShiftDialogModel {
 public:
  // decipher(mdl path, edl path): DecipherModelFile unless given (tests).
  using Decipher = std::function<int(std::string_view, std::string_view)>;
  explicit ShiftDialogModel(ShiftPresets presets = {}, Decipher decipher = {});
  // Frees planeditor when it was loaded ("Edit Input Dll Free Fail" when that
  // fails).
  ~ShiftDialogModel();
  ShiftDialogModel(const ShiftDialogModel&) = delete;
  ShiftDialogModel& operator=(const ShiftDialogModel&) = delete;

  // Opening: the model selector lists ".\Model\*.mdl" by name (sorted), the
  // first is chosen and its options are read.
  void Open();
  const std::vector<std::string>& Models() const { return models_; }
  int SelectedModel() const { return selected_; }  // -1: none
  std::string ModelName() const;
  // The selector changed: the new model is deciphered and its options read.
  void SelectModel(int index);
  // The profile file the station reads the model from: the plain copy of the
  // model last deciphered (empty before any).
  const std::string& ProfileFile() const { return profileFile_; }

  // The dialog's values (the views edit them).
  std::string hwVersion;
  int workingHours = 0;  // 0 to 3: "A" to "D"
  bool wcdmaBand = false, gsmBand = false, dcsBand = false, pcsBand = false, gsm850Band = false;
  bool gpsOnly = false;
  bool rfCalibration = false;
  bool pbaTestSkipCheck = true;  // STEPCHECK
  bool separating = false;
  bool cmu2Port = false;
  bool blockCell = false;
  bool onePCell = false;
  int endBandEntry = 1;
  ExtraOptions options;

  bool HwVersionEnabled() const { return hwVersionEnabled_; }
  // RF Calibration and GPS Only toggle each other.
  void ClickRfCalibration();
  void ClickGpsOnly();

  // New Options: the options dialog works on the shown copy; its OK copies
  // them back into both copies.
  OptionsDialogModel NewOptions() const { return OptionsDialogModel(options); }
  void TakeOptions(const ExtraOptions& chosen);

  // OK: true when the dialog may close (the model is read again and the
  // end-band text is stored); false after a message, with the dialog open.
  bool Ok();
  // Cancel: the plain copy goes.
  void Cancel();
  const std::string& StoredEndBand() const { return storedEndBand_; }

  // The choices that fill the station's options (after Ok).
  void FillStationOptions(StationOptions& options) const;

  // View: binds planeditor ("planeditor.dll", kept until the dialog goes) and
  // shows the model of the plain copy. The dialog's result, or 0 after a
  // message.
  int View();

 private:
  // Mode 1: decipher and read the options; mode 2: decipher only.
  bool LoadModelOptions(int mode);

  ShiftPresets presets_;
  Decipher decipher_;
  std::vector<std::string> models_;
  int selected_ = -1;
  std::string profileFile_;
  bool hwVersionEnabled_ = true;
  std::string storedEndBand_;
  plat::LibraryHandle planeditor_ = nullptr;
};

}  // namespace station
