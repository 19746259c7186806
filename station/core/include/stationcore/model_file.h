// The model file: one phone model's test plan, settings and limits.
//
// The model is stored enciphered as ".\Model\<name>.mdl"; the shift dialog
// deciphers it into the plain INI copy "C:\Program Files\Win32\<name>.edl".
// ReadModelFile reads that copy once per start of the station into a
// ModelFile, which the sequence engine and the step runners read from then on,
// and deletes the copy (it holds the deciphered model).
//
// Values are kept as the texts read (with the defaults filled in for missing
// keys) and converted by the reader of each value with the C conversions, so
// a non-numeric text reads as 0. Items are numbered [TEST_ITEM_n] sections;
// their entries are named "Entry_k_Value" (a setting), "Entry_k_Value_LL" and
// "Entry_k_Value_UL" (lower and upper limit), "Entry_k_Value_1P" (the value of
// 1P cell mode).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "stationcore/steps.h"

namespace station {

inline constexpr const char* kModelPathFormat = ".\\Model\\%s.mdl";
inline constexpr const char* kPlainModelPathFormat = "C:\\Program Files\\Win32\\%s.edl";
inline constexpr const char* kStationIniPath = "C:\\Dist\\CONFIG\\DTM_QEX_CAL.ini";

// Entries of a test-sequence section ("0" to "199").
inline constexpr int kSequenceLength = 200;

// Room of the records that receive the loss tables: the WCDMA cable
// compensation takes 256 points, the GSM/EDGE cable calibration 512.
inline constexpr int kWcdmaLossRoom = 256;
inline constexpr int kGsmLossRoom = 512;

// Per-band item blocks: the first item of each band's block, by band index.
// kNoBandBlock marks a band whose values are not read from the model (they
// all keep their defaults).
inline constexpr int kNoBandBlock = 999;
inline constexpr std::array<int, 5> kGsmBandBase{10, 30, kNoBandBlock, 60, 90};
inline constexpr std::array<int, 5> kWcdmaBandBase{200, 220, 240, 260, kNoBandBlock};

struct Limits {
  double low = 0.0;
  double high = 0.0;
};

// One [TEST_ITEM_n] section: the entries that the station reads, as texts.
class ModelItem {
 public:
  // The text of a key; "0" for a key that the station does not read.
  const std::string& Text(std::string_view key) const;
  int Int(std::string_view key) const;
  double Double(std::string_view key) const;
  bool Has(std::string_view key) const;

  // "Entry_<entry>_Value" as an integer or a real.
  int IntValue(int entry) const;
  double Value(int entry) const;
  // "Entry_<entry>_Value_LL" and "Entry_<entry>_Value_UL" as reals.
  Limits LimitPair(int entry) const;

  // A comma-separated list entry as `count` numbers (a run of commas counts as
  // one separator; numbers missing at the end read as 0). `count` is clamped
  // to 0..room.
  std::vector<double> List(std::string_view key, int count, int room) const;

  void Set(std::string key, std::string text);
  size_t Size() const { return values_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// A loss table of the tester's cable calibration: frequencies in MHz, losses in
// dB for the normal cell and for 1P cell mode; each list holds `count` values.
struct LossTable {
  int count = 0;
  std::vector<double> frequency;
  std::vector<double> loss;
  std::vector<double> loss1P;
};

// One band's block of items; Item(offset) is [TEST_ITEM_<base + offset>].
struct BandBlock {
  int base = kNoBandBlock;
  bool read = false;  // false: the band has no block in the model, defaults only
  std::map<int, ModelItem> items;

  const ModelItem& Item(int offset) const;
};

// The [COMMON] section.
struct ModelCommon {
  // Bands of the phone; read only in line mode (otherwise the shift dialog
  // sets them).
  bool gsmBand = false, dcsBand = false, pcsBand = false, gsm850Band = false;
  int gpsType = 0;
  double startCurrent = 0.0;
  bool saveMilliSecond = false;
  bool lcdOffBeforeBattCal = false;
  bool lcdOnAfterBattCal = false;  // key "LCDOOnAfterBattCal"
  bool stepWrite = false;
  bool getHeadInfo = false;
  bool powerSupplyQex = false;
  int gpsCha = 0;
  double gpsLsl = 0.0, gpsUsl = 0.0;
  int sleepTimeAfterCleanup = 0, sleepTimeBeforeCleanup = 0;  // ms
  double intergrationRate = 0.0, measurementRange = 0.0;
  int averageCount = 0, sleepDely = 0;
  double sysSleepLsl = 0.0, sysSleepUsl = 0.0;
};

// A test sequence: 200 step ids (TEST_END where nothing was read), the
// TEST_SLEEP duration of each entry in ms, and the indexes of LOOP_START,
// LOOP_END and TEST_END (0 when absent; the found flags tell).
struct TestSequence {
  std::array<StepId, kSequenceLength> steps{};
  std::array<int, kSequenceLength> sleepMs{};
  int loopStartIndex = 0, loopEndIndex = 0, testEndIndex = 0;
  bool hasLoopStart = false, hasLoopEnd = false, hasTestEnd = false;

  TestSequence() { steps.fill(step::TEST_END); }
  // True when the phone loop has at least one entry to run and starts with a
  // LOOP_START ahead of its LOOP_END (which sets each phone's run up).
  bool Runnable() const {
    return hasLoopEnd && loopEndIndex > 0 && hasLoopStart && loopStartIndex < loopEndIndex;
  }
};

struct ModelReadOptions;

class ModelFile {
 public:
  const std::string& Name() const { return name_; }
  const std::string& ModelPath() const { return modelPath_; }  // ".\Model\<name>.mdl"
  const std::string& PlainPath() const { return plainPath_; }  // "C:\Program Files\Win32\<name>.edl"

  const ModelCommon& Common() const { return common_; }
  // The fixed items 0, 1, 2, 4, 6, 7 and 8; any other number gives an empty
  // item (every key "0").
  const ModelItem& Item(int number) const;

  // TEST_ITEM_2: the station's cable-loss table (WCDMA tester).
  const LossTable& WcdmaLoss() const { return wcdmaLoss_; }
  // TEST_ITEM_8: the uplink and downlink tables of the GSM/EDGE tester.
  const LossTable& GsmUplinkLoss() const { return gsmUplinkLoss_; }
  const LossTable& GsmDownlinkLoss() const { return gsmDownlinkLoss_; }

  // Band blocks by band index (GSM 0..4, WCDMA 0..4); an index outside gives a
  // block of defaults.
  const BandBlock& GsmBand(int index) const;
  const BandBlock& WcdmaBand(int index) const;

  // The sequence of this station's work position, and [TEST_SEQUENCE_2].
  const TestSequence& Sequence() const { return sequence_; }
  const TestSequence& Sequence2() const { return sequence2_; }

  // What the read found wrong, one line each (also written to the event log).
  const std::vector<std::string>& Notes() const { return notes_; }
  // Why the read failed; empty after a successful read.
  const std::string& Error() const { return error_; }

 private:
  friend int ReadModelFile(const ModelReadOptions& options, ModelFile& model);

  std::string name_, modelPath_, plainPath_;
  ModelCommon common_;
  std::map<int, ModelItem> items_;
  LossTable wcdmaLoss_, gsmUplinkLoss_, gsmDownlinkLoss_;
  std::array<BandBlock, 5> gsm_, wcdma_;
  TestSequence sequence_, sequence2_;
  std::vector<std::string> notes_;
  std::string error_;
};

struct ModelReadOptions {
  std::string modelName;
  bool lineMode = false;
  // Outside line mode the operator's hardware version is written into
  // [PARAMETERS] HW_VERSION of the station file.
  std::string hwVersion;
  std::string stationIni = kStationIniPath;
  // 0: battery/GPS position ([TEST_SEQUENCE_BATT]); other: RF calibration
  // ([TEST_SEQUENCE]).
  int workPosition = 1;
};

// Results of ReadModelFile. A negative result leaves the station without a
// runnable model: the window shows "MDL ERR" and disables its positions.
inline constexpr int kModelRead = 1;
inline constexpr int kModelNameRefused = -1;
inline constexpr int kModelPlainCopyMissing = -2;
inline constexpr int kModelNoSequence = -3;

// Reads the plain copy of the model named in the options into `model` and
// deletes the copy. The copy is deleted whether or not the read succeeds.
int ReadModelFile(const ModelReadOptions& options, ModelFile& model);

// A model name is pasted into file paths: it must be a plain file-name stem
// (no path separator, no "..", no drive colon, no control characters).
bool IsModelName(std::string_view name);

// The characters of a model name before its first "_", at most 12.
std::string ModelShortName(std::string_view name);
// The model version: the three characters that follow the character after the
// second "_" (both underscores looked for in the first 20 characters); copying
// stops at the end of the name. "ABC_X_V12" gives "12".
std::string ModelVersion(std::string_view name);

}  // namespace station
