#include "stationcore/model_file.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <fstream>
#include <system_error>
#include <utility>

#include "benchplat/eventlog.h"
#include "benchplat/paths.h"
#include "benchplat/profile.h"
#include "stationcore/text.h"

namespace station {
namespace {

constexpr const char* kEventSource = "benchdesk";
const std::string kZero = "0";

// ---------------------------------------------------------------------------
// Which entries of an item the station reads, with their defaults.

using ItemKeys = std::vector<std::pair<std::string, std::string>>;

std::string ValueKey(int entry) { return Format("Entry_%d_Value", entry); }
std::string LowKey(int entry) { return Format("Entry_%d_Value_LL", entry); }
std::string HighKey(int entry) { return Format("Entry_%d_Value_UL", entry); }

void AddValues(ItemKeys& keys, int first, int last) {
  for (int k = first; k <= last; ++k) keys.emplace_back(ValueKey(k), kZero);
}

void AddLimits(ItemKeys& keys, int first, int last) {
  for (int k = first; k <= last; ++k) {
    keys.emplace_back(LowKey(k), kZero);
    keys.emplace_back(HighKey(k), kZero);
  }
}

ItemKeys Values(int first, int last) {
  ItemKeys keys;
  AddValues(keys, first, last);
  return keys;
}

ItemKeys LimitPairs(int first, int last) {
  ItemKeys keys;
  AddLimits(keys, first, last);
  return keys;
}

// Fixed items: number and entries.
std::vector<std::pair<int, ItemKeys>> FixedItems() {
  std::vector<std::pair<int, ItemKeys>> items;
  {
    // Battery-voltage calibration settings.
    ItemKeys keys{{ValueKey(0), "4.2"}};
    AddValues(keys, 1, 6);
    items.emplace_back(0, std::move(keys));
  }
  {
    // Battery-voltage calibration limits and the nominal ADC range.
    ItemKeys keys = LimitPairs(0, 3);
    AddValues(keys, 4, 5);
    items.emplace_back(1, std::move(keys));
  }
  items.emplace_back(2, ItemKeys{{ValueKey(0), kZero}, {ValueKey(1), kZero}, {ValueKey(2), kZero},
                                 {"Entry_2_Value_1P", kZero}});
  items.emplace_back(4, Values(0, 0));
  items.emplace_back(6, ItemKeys{{ValueKey(0), "4.0"}, {ValueKey(1), "0.9"}, {ValueKey(2), "0.1"}});
  items.emplace_back(7, ItemKeys{{LowKey(0), "0"},
                                 {HighKey(0), "10000"},
                                 {ValueKey(1), "3.65"},
                                 {LowKey(2), "512"},
                                 {HighKey(2), "512"}});
  {
    ItemKeys keys = Values(0, 4);
    keys.emplace_back("Entry_2_Value_1P", kZero);
    keys.emplace_back("Entry_4_Value_1P", kZero);
    items.emplace_back(8, std::move(keys));
  }
  return items;
}

// Offsets within a GSM/EDGE band block.
std::vector<std::pair<int, ItemKeys>> GsmBlockItems() {
  std::vector<std::pair<int, ItemKeys>> items;
  items.emplace_back(0, Values(0, 0));
  {
    static const char* const kDefaults[] = {"10700", "127", "0", "0", "-70", "-80", "100", "20", "0", "0", "0.0"};
    ItemKeys keys;
    for (int k = 0; k <= 10; ++k) keys.emplace_back(ValueKey(k), kDefaults[k]);
    AddValues(keys, 11, 18);  // the rest of the XO calibration (band_values.h)
    items.emplace_back(2, std::move(keys));
  }
  items.emplace_back(3, LimitPairs(0, 9));
  {
    ItemKeys keys = Values(0, 8);
    keys.emplace_back("Entry_6_Value_Freq", kZero);
    items.emplace_back(4, std::move(keys));
  }
  items.emplace_back(5, LimitPairs(0, 2));
  items.emplace_back(6, Values(0, 50));
  items.emplace_back(7, LimitPairs(0, 27));
  {
    ItemKeys keys = Values(1, 3);
    AddValues(keys, 5, 11);
    items.emplace_back(8, std::move(keys));
  }
  items.emplace_back(9, LimitPairs(0, 4));
  items.emplace_back(10, Values(0, 3));
  items.emplace_back(11, LimitPairs(0, 4));
  // The tuning steps' own items (band_values.h).
  items.emplace_back(12, Values(0, 9));
  items.emplace_back(13, LimitPairs(0, 2));
  items.emplace_back(14, Values(0, 4));
  items.emplace_back(15, LimitPairs(0, 13));
  items.emplace_back(16, Values(0, 7));
  items.emplace_back(18, Values(0, 5));
  items.emplace_back(19, LimitPairs(0, 3));
  return items;
}

// Offsets within a WCDMA band block.
std::vector<std::pair<int, ItemKeys>> WcdmaBlockItems() {
  std::vector<std::pair<int, ItemKeys>> items;
  items.emplace_back(0, Values(0, 4));
  items.emplace_back(1, LimitPairs(0, 2));
  items.emplace_back(2, Values(0, 17));
  items.emplace_back(3, LimitPairs(0, 7));
  items.emplace_back(4, Values(0, 8));
  items.emplace_back(5, LimitPairs(0, 2));
  items.emplace_back(6, Values(0, 14));
  items.emplace_back(7, LimitPairs(0, 5));
  items.emplace_back(8, Values(0, 7));
  for (int offset : {10, 12}) items.emplace_back(offset, Values(0, 17));
  items.emplace_back(14, Values(0, 50));  // the TX calibration takes 51 (band_values.h)
  for (int offset : {11, 13}) items.emplace_back(offset, LimitPairs(0, 9));
  items.emplace_back(15, LimitPairs(0, 15));
  items.emplace_back(16, Values(0, 5));
  items.emplace_back(17, LimitPairs(0, 3));
  items.emplace_back(18, ItemKeys{{ValueKey(0), kZero}, {ValueKey(3), kZero}, {ValueKey(4), kZero},
                                  {ValueKey(5), kZero}});
  items.emplace_back(19, LimitPairs(0, 0));
  return items;
}

std::string ItemSection(int number) { return Format("TEST_ITEM_%d", number); }

// ---------------------------------------------------------------------------

class Reader {
 public:
  Reader(std::filesystem::path file, std::vector<std::string>& notes) : file_(std::move(file)), notes_(notes) {}

  std::string Get(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    return plat::ProfileString(file_, section, key, defaultValue);
  }
  int Int(std::string_view section, std::string_view key, std::string_view defaultValue = "0") const {
    return ToInt(Get(section, key, defaultValue));
  }
  double Double(std::string_view section, std::string_view key, std::string_view defaultValue = "0") const {
    return ToDouble(Get(section, key, defaultValue));
  }
  bool Flag(std::string_view section, std::string_view key) const { return Int(section, key) != 0; }

  // A wait in ms; a negative wait would never end, so it reads as 0.
  int Wait(std::string_view section, std::string_view key) const {
    const int value = Int(section, key);
    if (value >= 0) return value;
    Note(Format("[%.*s] %.*s: the wait %d ms is negative; 0 ms used", static_cast<int>(section.size()),
                section.data(), static_cast<int>(key.size()), key.data(), value));
    return 0;
  }

  ModelItem ReadItem(int number, const ItemKeys& keys) const {
    ModelItem item;
    const std::string section = ItemSection(number);
    for (const auto& [key, defaultValue] : keys) item.Set(key, Get(section, key, defaultValue));
    return item;
  }

  void Note(std::string text) const {
    plat::ReportEvent(kEventSource, plat::EventType::Warning, 0, text);
    notes_.push_back(std::move(text));
  }

 private:
  std::filesystem::path file_;
  std::vector<std::string>& notes_;
};

ModelItem DefaultItem(const ItemKeys& keys) {
  ModelItem item;
  for (const auto& [key, defaultValue] : keys) item.Set(key, defaultValue);
  return item;
}

void ReadBlocks(const Reader& reader, const std::array<int, 5>& bases,
                const std::vector<std::pair<int, ItemKeys>>& layout, std::array<BandBlock, 5>& blocks) {
  for (size_t band = 0; band < bases.size(); ++band) {
    BandBlock& block = blocks[band];
    block.base = bases[band];
    block.read = bases[band] != kNoBandBlock;
    block.items.clear();
    for (const auto& [offset, keys] : layout) {
      block.items[offset] = block.read ? reader.ReadItem(block.base + offset, keys) : DefaultItem(keys);
    }
  }
}

// A loss table of an item: the count in `countKey`, clamped to `room`.
LossTable ReadLossTable(const Reader& reader, const ModelItem& item, int number, std::string_view countKey,
                        std::string_view frequencyKey, std::string_view lossKey, std::string_view loss1PKey,
                        int room) {
  LossTable table;
  int count = item.Int(countKey);
  if (count < 0 || count > room) {
    const int used = std::clamp(count, 0, room);
    reader.Note(Format("[TEST_ITEM_%d] %.*s: %d loss points, %d used", number, static_cast<int>(countKey.size()),
                       countKey.data(), count, used));
    count = used;
  }
  table.count = count;
  table.frequency = item.List(frequencyKey, count, room);
  table.loss = item.List(lossKey, count, room);
  table.loss1P = item.List(loss1PKey, count, room);
  return table;
}

bool ContainsUpper(std::string_view name, std::string_view keyword) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find(keyword) != std::string::npos;
}

// The duration of "eTEST_SLEEP_<ms>"; false when the name is not of that form.
bool SleepDuration(std::string_view name, long long& ms) {
  constexpr std::string_view kPrefix = "eTEST_SLEEP_";
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = name.substr(kPrefix.size());
  size_t i = 0;
  while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  if (i >= rest.size() || !std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
  long long value = 0;
  for (; i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])); ++i) {
    value = std::min<long long>(value * 10 + (rest[i] - '0'), 1LL << 40);
  }
  ms = negative ? -value : value;
  return true;
}

TestSequence ReadSequence(const Reader& reader, const std::string& section) {
  TestSequence sequence;
  int lastSleep = 0;
  for (int k = 0; k < kSequenceLength; ++k) {
    const std::string name = reader.Get(section, std::to_string(k), "ENUM_FUNCTION_INDEX_NULL");
    StepId id = StepIdFromKeyword(name);
    // A blank entry ("2=") is an empty place of the sequence and is skipped.
    const bool blank = name.find_first_not_of(" \t") == std::string::npos;
    if (id == step::ENUM_FUNCTION_INDEX_NULL && !blank && !ContainsUpper(name, "ENUM_FUNCTION_INDEX_NULL")) {
      // A name that maps to no step would otherwise be skipped silently and
      // its measurement lost; as UN_READ_ERR the entry fails the phone with a
      // sequence error when the engine reaches it.
      reader.Note(Format("[%s] %d: \"%s\" names no step", section.c_str(), k,
                         name.c_str()));
      id = step::UN_READ_ERR;
    }
    sequence.steps[k] = id;
    if (id == step::TEST_SLEEP) {
      long long ms = 0;
      if (SleepDuration(name, ms)) {
        if (ms < 0) {
          reader.Note(Format("[%s] %d: the wait %lld ms is negative; 0 ms used", section.c_str(), k, ms));
          ms = 0;
        }
        lastSleep = static_cast<int>(std::min<long long>(ms, INT32_MAX));
      }
      sequence.sleepMs[k] = lastSleep;
    }
    if (id == step::LOOP_START) {
      sequence.loopStartIndex = k;
      sequence.hasLoopStart = true;
    } else if (id == step::LOOP_END) {
      sequence.loopEndIndex = k;
      sequence.hasLoopEnd = true;
    } else if (id == step::TEST_END) {
      sequence.testEndIndex = k;
      sequence.hasTestEnd = true;
      break;
    }
  }
  return sequence;
}

bool Readable(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream stream(path, std::ios::binary);
  return static_cast<bool>(stream);
}

int Fail(std::string& error, int result, std::string text) {
  plat::ReportEvent(kEventSource, plat::EventType::Error, static_cast<uint32_t>(-result), text);
  error = std::move(text);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// ModelItem

const std::string& ModelItem::Text(std::string_view key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? kZero : it->second;
}

int ModelItem::Int(std::string_view key) const { return ToInt(Text(key)); }
double ModelItem::Double(std::string_view key) const { return ToDouble(Text(key)); }
bool ModelItem::Has(std::string_view key) const { return values_.find(key) != values_.end(); }
int ModelItem::IntValue(int entry) const { return Int(ValueKey(entry)); }
double ModelItem::Value(int entry) const { return Double(ValueKey(entry)); }
Limits ModelItem::LimitPair(int entry) const { return {Double(LowKey(entry)), Double(HighKey(entry))}; }

std::vector<double> ModelItem::List(std::string_view key, int count, int room) const {
  count = std::clamp(count, 0, std::max(room, 0));
  std::vector<double> values(static_cast<size_t>(count), 0.0);
  std::string_view text = Text(key);
  size_t filled = 0;
  while (filled < values.size() && !text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view token = text.substr(0, comma);
    if (!token.empty()) values[filled++] = ToDouble(token);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return values;
}

void ModelItem::Set(std::string key, std::string text) { values_[std::move(key)] = std::move(text); }

const ModelItem& BandBlock::Item(int offset) const {
  static const ModelItem kEmpty;
  const auto it = items.find(offset);
  return it == items.end() ? kEmpty : it->second;
}

// ---------------------------------------------------------------------------
// ModelFile

const ModelItem& ModelFile::Item(int number) const {
  static const ModelItem kEmpty;
  const auto it = items_.find(number);
  return it == items_.end() ? kEmpty : it->second;
}

const BandBlock& ModelFile::GsmBand(int index) const {
  static const BandBlock kDefaults = [] {
    BandBlock block;
    for (const auto& [offset, keys] : GsmBlockItems()) block.items[offset] = DefaultItem(keys);
    return block;
  }();
  return index >= 0 && index < static_cast<int>(gsm_.size()) ? gsm_[index] : kDefaults;
}

const BandBlock& ModelFile::WcdmaBand(int index) const {
  static const BandBlock kDefaults = [] {
    BandBlock block;
    for (const auto& [offset, keys] : WcdmaBlockItems()) block.items[offset] = DefaultItem(keys);
    return block;
  }();
  return index >= 0 && index < static_cast<int>(wcdma_.size()) ? wcdma_[index] : kDefaults;
}

bool IsModelName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return plat::IsPlainFileName(name);
}

std::string ModelShortName(std::string_view name) {
  const size_t underscore = name.find('_');
  return std::string(name.substr(0, std::min<size_t>(underscore, 12)));
}

std::string ModelVersion(std::string_view name) {
  const std::string_view head = name.substr(0, 20);
  const size_t first = head.find('_');
  if (first == std::string_view::npos) return {};
  const size_t second = head.find('_', first + 1);
  if (second == std::string_view::npos) return {};
  const size_t start = second + 2;  // the character after the underscore is skipped
  if (start >= name.size()) return {};
  return std::string(name.substr(start, 3));
}

int ReadModelFile(const ModelReadOptions& options, ModelFile& model) {
  model = ModelFile();
  if (!IsModelName(options.modelName)) {
    return Fail(model.error_, kModelNameRefused,
                "Model name refused (not a plain file name): \"" + options.modelName + "\"");
  }
  model.name_ = options.modelName;
  model.modelPath_ = Format(kModelPathFormat, options.modelName.c_str());
  model.plainPath_ = Format(kPlainModelPathFormat, options.modelName.c_str());
  const std::filesystem::path plain = plat::MapPath(model.plainPath_);

  // The plain copy holds the deciphered model: it goes on every path.
  struct DeletePlainCopy {
    const std::filesystem::path& path;
    ModelFile& model;
    ~DeletePlainCopy() {
      std::error_code error;
      std::filesystem::remove(path, error);
      if (error) {
        std::string text = "The plain model copy " + path.string() + " could not be deleted: " + error.message();
        plat::ReportEvent(kEventSource, plat::EventType::Warning, 0, text);
        model.notes_.push_back(std::move(text));
      }
    }
  } deletePlainCopy{plain, model};

  if (!Readable(plain)) {
    return Fail(model.error_, kModelPlainCopyMissing,
                "The plain model copy " + model.plainPath_ + " is missing or unreadable");
  }

  const Reader reader(plain, model.notes_);

  // [COMMON]
  ModelCommon& common = model.common_;
  if (options.lineMode) {
    common.gsmBand = reader.Flag("COMMON", "GSM_BAND");
    common.dcsBand = reader.Flag("COMMON", "DCS_BAND");
    common.pcsBand = reader.Flag("COMMON", "PCS_BAND");
    common.gsm850Band = reader.Flag("COMMON", "GSM850_BAND");
  } else if (!plat::WritePrivateProfileString("PARAMETERS", "HW_VERSION", options.hwVersion.c_str(),
                                              plat::MapPath(options.stationIni))) {
    reader.Note("HW_VERSION could not be written to " + options.stationIni);
  }
  common.gpsType = reader.Int("COMMON", "GPS_TYPE");
  common.startCurrent = reader.Double("COMMON", "START_CURRENT");
  common.saveMilliSecond = reader.Flag("COMMON", "SaveMilliSecond");
  common.lcdOffBeforeBattCal = reader.Flag("COMMON", "LCDOffBeforeBattCal");
  common.lcdOnAfterBattCal = reader.Flag("COMMON", "LCDOOnAfterBattCal");
  common.stepWrite = reader.Flag("COMMON", "STEPWRITE");
  common.getHeadInfo = reader.Flag("COMMON", "GETHEADINFO");
  common.powerSupplyQex = reader.Flag("COMMON", "POWERSUPPLY_QEX");
  common.gpsCha = reader.Int("COMMON", "GPS_CHA");
  common.gpsLsl = reader.Double("COMMON", "GPS_LSL");
  common.gpsUsl = reader.Double("COMMON", "GPS_USL");
  common.sleepTimeAfterCleanup = reader.Wait("COMMON", "SleepTimeAfterCleanup");
  common.sleepTimeBeforeCleanup = reader.Wait("COMMON", "SleepTimeBeforeCleanup");
  common.intergrationRate = reader.Double("COMMON", "INTERGRATIONRATE");
  common.measurementRange = reader.Double("COMMON", "MEASUREMENTRANGE");
  common.averageCount = reader.Int("COMMON", "AVERAGECOUNT");
  common.sleepDely = reader.Int("COMMON", "SLEEP_DELY");
  common.sysSleepLsl = reader.Double("COMMON", "SYSSLEEP_LSL");
  common.sysSleepUsl = reader.Double("COMMON", "SYSSLEEP_USL");

  // Fixed items and the loss tables.
  for (const auto& [number, keys] : FixedItems()) model.items_[number] = reader.ReadItem(number, keys);
  model.wcdmaLoss_ = ReadLossTable(reader, model.items_[2], 2, "Entry_0_Value", "Entry_1_Value", "Entry_2_Value",
                                   "Entry_2_Value_1P", kWcdmaLossRoom);
  model.gsmUplinkLoss_ = ReadLossTable(reader, model.items_[8], 8, "Entry_0_Value", "Entry_1_Value",
                                       "Entry_2_Value", "Entry_2_Value_1P", kGsmLossRoom);
  model.gsmDownlinkLoss_ = ReadLossTable(reader, model.items_[8], 8, "Entry_0_Value", "Entry_3_Value",
                                         "Entry_4_Value", "Entry_4_Value_1P", kGsmLossRoom);

  // Per-band blocks.
  ReadBlocks(reader, kGsmBandBase, GsmBlockItems(), model.gsm_);
  ReadBlocks(reader, kWcdmaBandBase, WcdmaBlockItems(), model.wcdma_);

  // Sequences.
  const std::string section = options.workPosition != 0 ? "TEST_SEQUENCE" : "TEST_SEQUENCE_BATT";
  model.sequence_ = ReadSequence(reader, section);
  model.sequence2_ = ReadSequence(reader, "TEST_SEQUENCE_2");

  const TestSequence& sequence = model.sequence_;
  if (!sequence.Runnable()) {
    std::string why;
    if (sequence.hasLoopEnd && sequence.loopEndIndex > 0 && !sequence.hasLoopStart) {
      why = "it has no LOOP_START";
    } else if (sequence.hasLoopEnd && sequence.loopEndIndex > 0) {
      why = Format("LOOP_START at entry %d does not come before LOOP_END at entry %d", sequence.loopStartIndex,
                   sequence.loopEndIndex);
    } else if (sequence.hasLoopEnd) {
      why = "LOOP_END is its first entry";
    } else if (sequence.hasTestEnd) {
      why = Format("TEST_END at entry %d comes before any LOOP_END", sequence.testEndIndex);
    } else {
      why = "it has no LOOP_END";
    }
    return Fail(model.error_, kModelNoSequence,
                "Model " + model.name_ + ": [" + section + "] has no runnable sequence: " + why);
  }
  return kModelRead;
}

}  // namespace station
