/*
 * Checks how a deciphered model becomes the station's settings. Each fixture test plants a plain
 * copy in a temporary station root, reads it by model name into one ModelFile, and then looks at
 * the sequences, common values, items, loss tables and band blocks it holds. The reader removes
 * the plain copy whether or not the model is usable, so a test has to plant one before each read.
 * Odd input shows up either as a result code with an error text or as a note beside a successful
 * read. The last tests need no model file: they cover the name parts and the number conversions
 * that the values pass through.
 */
#include "stationcore/model_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string>

#include "benchplat/profile.h"
#include "core_test_support.h"
#include "stationcore/text.h"

namespace station {
namespace {

using testing::DataFile;
using testing::ReadFile;
using testing::TempStationRoot;
using testing::WriteFile;

// Each test gets its own root and its own ModelFile, so no value or note is carried over from
// another test.
class ModelFileTest : public ::testing::Test {
 protected:
  // Puts `text` where the shift dialog leaves the deciphered model.
  std::filesystem::path PlantPlainCopy(const std::string& name, std::string_view text) {
    const std::filesystem::path path = root_.DriveC("Program Files/Win32/" + name + ".edl");
    WriteFile(path, text);
    return path;
  }
  // Copies a fixture under the wanted model name; the fixture itself stays, while the planted copy
  // is gone after the read.
  std::filesystem::path PlantFixture(const std::string& name, std::string_view fixture) {
    return PlantPlainCopy(name, ReadFile(DataFile(fixture)));
  }
  // The defaults are the RF position in line mode. The hardware version is passed on every read,
  // but a test sees it in the station file only when line mode is off.
  int Read(const std::string& name, int workPosition = 1, bool lineMode = true) {
    ModelReadOptions options;
    options.modelName = name;
    options.lineMode = lineMode;
    options.workPosition = workPosition;
    options.hwVersion = "MP 1.100";
    return ReadModelFile(options, model_);
  }

  TempStationRoot root_;
  ModelFile model_;
};

TEST_F(ModelFileTest, RfPositionReadsTestSequence) {
  const auto plain = PlantFixture("SEQ_RF_V10", "sequences.edl");
  ASSERT_EQ(Read("SEQ_RF_V10", 1), kModelRead) << model_.Error();
  EXPECT_FALSE(std::filesystem::exists(plain));  // it held the deciphered model

  const TestSequence& s = model_.Sequence();
  // The entries with 1, 2 and 3 are the loop start, loop end and test end, at places 1, 10 and 12;
  // the index checks below name the same places. The misspelt name keeps its place as UN_READ_ERR,
  // so the entries after it do not move up.
  const StepId expected[] = {100, 1, 102, 10, 404, 804, step::UN_READ_ERR, 804, 0, 0, 2, 101, 3};
  for (int k = 0; k < 13; ++k) EXPECT_EQ(s.steps[k], expected[k]) << "entry " << k;
  // Nothing after TEST_END is read: those entries keep TEST_END and no sleep.
  for (int k = 13; k < kSequenceLength; ++k) EXPECT_EQ(s.steps[k], step::TEST_END) << "entry " << k;
  EXPECT_EQ(s.sleepMs[14], 0);

  EXPECT_EQ(s.sleepMs[5], 1500);
  EXPECT_EQ(s.sleepMs[7], 1500);  // a name that does not give a duration keeps the last one
  EXPECT_EQ(s.sleepMs[4], 0);
  EXPECT_EQ(s.loopStartIndex, 1);
  EXPECT_EQ(s.loopEndIndex, 10);
  EXPECT_EQ(s.testEndIndex, 12);
  EXPECT_TRUE(s.Runnable());

  // The misspelt name is reported, not dropped.
  ASSERT_EQ(model_.Notes().size(), 1u);
  EXPECT_NE(model_.Notes()[0].find("UTM_GSMEDGE_TUNE_XOCALIBRATON"), std::string::npos);

  // The second table is read the same way and kept apart.
  const TestSequence& s2 = model_.Sequence2();
  // Its sleep of 250 ms and its own indices show that nothing of the first table, such as the 1500
  // ms, leaks into it.
  EXPECT_EQ(s2.steps[1], step::TEST_SLEEP);
  EXPECT_EQ(s2.sleepMs[1], 250);
  EXPECT_EQ(s2.loopEndIndex, 2);
  EXPECT_EQ(s2.testEndIndex, 3);
}

// This is the same fixture as for the RF position; work position 0 alone makes the reader take the
// battery section. No notes are expected, so the misspelt name in the RF section is not reported
// here.
TEST_F(ModelFileTest, BatteryPositionReadsBatterySequence) {
  PlantFixture("SEQ_BATT_V10", "sequences.edl");
  ASSERT_EQ(Read("SEQ_BATT_V10", 0), kModelRead) << model_.Error();
  const TestSequence& s = model_.Sequence();
  EXPECT_EQ(s.steps[0], step::LOOP_START);
  EXPECT_EQ(s.steps[1], step::UTM_BASEBAND_BATTERY_CAL);
  EXPECT_EQ(s.loopEndIndex, 2);
  EXPECT_EQ(s.testEndIndex, 3);
  EXPECT_EQ(s.steps[4], step::TEST_END);
  EXPECT_TRUE(model_.Notes().empty());
}

// A blank entry is an empty place and is skipped; a name that matches no
// step stays a sequence error.
TEST_F(ModelFileTest, BlankEntriesAreSkippedAndUnknownNamesAreSequenceErrors) {
  // Entries 2 (nothing), 3 (blanks) and 5 (the null name) all become 0 without a note. Only entry
  // 4 is an error, so exactly one note is left. The skipped entries keep their places: LOOP_END
  // still lands at 6.
  PlantPlainCopy("BLANK_V10",
                 "[TEST_SEQUENCE]\n0=LOOP_START\n1=UTM_COMMON_START_DUT_CTS_ON\n2=\n3=   \n4=NO_SUCH_STEP\n"
                 "5=ENUM_FUNCTION_INDEX_NULL\n6=LOOP_END\n");
  ASSERT_EQ(Read("BLANK_V10"), kModelRead) << model_.Error();
  const TestSequence& s = model_.Sequence();
  const StepId expected[] = {1, 102, 0, 0, step::UN_READ_ERR, 0, 2};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(s.steps[k], expected[k]) << "entry " << k;
  ASSERT_EQ(model_.Notes().size(), 1u);
  EXPECT_NE(model_.Notes()[0].find("NO_SUCH_STEP"), std::string::npos);
}

TEST_F(ModelFileTest, FullSequenceWithoutTestEndReadsAll200Entries) {
  std::string text = "[TEST_SEQUENCE]\n0=LOOP_START\n";
  // Each sleep carries its own number as its duration, so entry 198 must hold 198 ms. A table
  // shifted by one entry would show at once.
  for (int k = 1; k < 199; ++k) text += std::to_string(k) + "=eTEST_SLEEP_" + std::to_string(k) + "\n";
  text += "199=LOOP_END\n";
  PlantPlainCopy("FULL_SEQ_V10", text);
  ASSERT_EQ(Read("FULL_SEQ_V10"), kModelRead) << model_.Error();
  const TestSequence& s = model_.Sequence();
  EXPECT_EQ(s.steps[198], step::TEST_SLEEP);
  EXPECT_EQ(s.sleepMs[198], 198);
  // Entry 199 is the last place of the table. The loop end there must still be found, and the
  // model is accepted although no TEST_END follows.
  EXPECT_EQ(s.steps[199], step::LOOP_END);
  EXPECT_EQ(s.loopEndIndex, 199);
  EXPECT_FALSE(s.hasTestEnd);
}

TEST_F(ModelFileTest, ModelWithoutRunnableSequenceIsAnError) {
  // The result tells a missing plain copy from a copy that was found but holds no sequence that
  // can run. A sequence needs LOOP_START before LOOP_END, and both before any TEST_END: in the
  // case "TEST_END before LOOP_END" reading stops at entry 1, so the LOOP_END at entry 2 is not
  // seen.
  struct Case {
    const char* what;
    const char* text;  // nullptr: no plain copy at all
    int result;
  } const cases[] = {
      {"no plain copy", nullptr, kModelPlainCopyMissing},
      {"empty file", "", kModelNoSequence},
      {"no LOOP_END", "[TEST_SEQUENCE]\n0=LOOP_START\n1=UTM_COMMON_START_DUT_CTS_ON\n", kModelNoSequence},
      {"TEST_END before LOOP_END", "[TEST_SEQUENCE]\n0=LOOP_START\n1=TEST_END\n2=LOOP_END\n", kModelNoSequence},
      {"LOOP_END first", "[TEST_SEQUENCE]\n0=LOOP_END\n1=UTM_COMMON_SETUP\n", kModelNoSequence},
      {"only the other position's section",
       "[TEST_SEQUENCE_BATT]\n0=LOOP_START\n1=UTM_COMMON_SETUP\n2=LOOP_END\n", kModelNoSequence},
      // Without a LOOP_START nothing sets a phone's run up: one phone's
      // failure would stay for every next phone.
      {"no LOOP_START", "[TEST_SEQUENCE]\n0=UTM_COMMON_SETUP\n1=UTM_COMMON_START_DUT_CTS_ON\n2=LOOP_END\n",
       kModelNoSequence},
      {"LOOP_START after LOOP_END",
       "[TEST_SEQUENCE]\n0=UTM_COMMON_SETUP\n1=LOOP_END\n2=LOOP_START\n3=TEST_END\n", kModelNoSequence},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A name for each case, BAD_0 to BAD_7, so that no case can find the plain copy of another.
    const std::string name = "BAD_" + std::to_string(n++);
    std::filesystem::path plain;
    if (c.text) plain = PlantPlainCopy(name, c.text);
    EXPECT_EQ(Read(name), c.result) << c.what;
    EXPECT_FALSE(model_.Error().empty()) << c.what;
    if (c.text) {
      // A refused model must not leave its deciphered text on the disk either.
      EXPECT_FALSE(std::filesystem::exists(plain)) << c.what;
    }
  }
}

TEST_F(ModelFileTest, ModelNameThatIsNoPlainStemIsRefused) {
  // A file that a path-like name would reach: it must stay untouched.
  const auto outside = root_.DriveC("Program Files/victim.edl");
  WriteFile(outside, "[TEST_SEQUENCE]\n0=LOOP_START\n1=LOOP_END\n");
  // With "..\victim" the path would run from Program Files/Win32 up to Program Files/victim.edl,
  // the file planted above. The other names try the forward slash, a drive letter, ".." inside a
  // name, an empty name and control characters.
  const char* const names[] = {"..\\victim", "../victim", "a/b", "a\\b", "C:victim", "a..b", "", "a\nb", "tab\tname"};
  for (const char* name : names) {
    EXPECT_FALSE(IsModelName(name)) << name;
    // The predicate and the reader are both checked, since a reader that did not ask the predicate
    // would still open the file.
    EXPECT_EQ(Read(name), kModelNameRefused) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(IsModelName("ABC_X_V12"));
  // A hyphen, a blank and a single dot are allowed; only two dots in a row are refused, as "a..b"
  // above shows.
  EXPECT_TRUE(IsModelName("SGH-Q705 EU.v2"));
}

// In line mode the band switches come from the model's own section; the next test reads the same
// fixture outside line mode and finds them untouched.
TEST_F(ModelFileTest, CommonSectionTypesDefaultsAndDuplicates) {
  PlantFixture("ITEMS_A_V10", "items.edl");
  ASSERT_EQ(Read("ITEMS_A_V10", 1, /*lineMode=*/true), kModelRead) << model_.Error();
  const ModelCommon& c = model_.Common();
  EXPECT_TRUE(c.gsmBand);
  EXPECT_FALSE(c.dcsBand);
  EXPECT_FALSE(c.pcsBand);  // "abc" reads as 0
  EXPECT_TRUE(c.gsm850Band);
  EXPECT_EQ(c.gpsType, 1);
  // A value with a fraction must survive: 35.5 would read as 35 if it went through the integer
  // conversion.
  EXPECT_DOUBLE_EQ(c.startCurrent, 35.5);
  EXPECT_TRUE(c.saveMilliSecond);
  EXPECT_FALSE(c.lcdOffBeforeBattCal);  // missing: default 0
  EXPECT_TRUE(c.lcdOnAfterBattCal);
  EXPECT_TRUE(c.powerSupplyQex);
  EXPECT_EQ(c.gpsCha, 7);
  EXPECT_DOUBLE_EQ(c.gpsLsl, -150.5);
  EXPECT_DOUBLE_EQ(c.gpsUsl, 0.0);  // non-numeric limit reads as 0
  EXPECT_EQ(c.sleepTimeBeforeCleanup, 2000);
  EXPECT_EQ(c.averageCount, 10);  // the first of two keys wins
  EXPECT_DOUBLE_EQ(c.sysSleepUsl, 15.0);
}

TEST_F(ModelFileTest, OutsideLineModeTheHardwareVersionGoesToTheStationFile) {
  const auto ini = root_.DriveC("Dist/CONFIG/DTM_QEX_CAL.ini");
  // The old version differs from the one in Read(), so the check below fails if nothing was
  // written. WORK_POSITION stands beside it to show that the write changes one key and keeps the
  // rest of the section.
  WriteFile(ini, "[PARAMETERS]\nHW_VERSION=MP 1.000\nWORK_POSITION=1\n");
  PlantFixture("ITEMS_B_V10", "items.edl");
  ASSERT_EQ(Read("ITEMS_B_V10", 1, /*lineMode=*/false), kModelRead) << model_.Error();
  EXPECT_EQ(plat::ProfileString(ini, "PARAMETERS", "HW_VERSION"), "MP 1.100");
  EXPECT_EQ(plat::ProfileString(ini, "PARAMETERS", "WORK_POSITION"), "1");
  // The fixture switches this band on, as the line-mode test shows, so false means that the value
  // was not taken from the model.
  EXPECT_FALSE(model_.Common().gsmBand);  // the shift dialog sets the bands
}

TEST_F(ModelFileTest, FixedItemsAndTheirDefaults) {
  PlantFixture("ITEMS_C_V10", "items.edl");
  ASSERT_EQ(Read("ITEMS_C_V10"), kModelRead) << model_.Error();
  // Value() and IntValue() take the entry's number, while Int() takes the full key; the keys
  // ending in _LL and _UL hold the two limits of one entry.
  EXPECT_DOUBLE_EQ(model_.Item(0).Value(0), 4.2);
  EXPECT_EQ(model_.Item(0).IntValue(1), 1);
  EXPECT_DOUBLE_EQ(model_.Item(0).Value(5), 4.2);
  EXPECT_DOUBLE_EQ(model_.Item(6).Value(0), 4.0);
  EXPECT_DOUBLE_EQ(model_.Item(6).Value(1), 0.9);
  EXPECT_DOUBLE_EQ(model_.Item(6).Value(2), 0.1);
  EXPECT_EQ(model_.Item(7).Int("Entry_0_Value_LL"), 0);
  EXPECT_EQ(model_.Item(7).Int("Entry_0_Value_UL"), 8000);
  EXPECT_DOUBLE_EQ(model_.Item(7).Value(1), 3.65);
  // Both limits are 512 here, so an entry may allow one single value.
  EXPECT_EQ(model_.Item(7).Int("Entry_2_Value_LL"), 512);
  EXPECT_EQ(model_.Item(7).Int("Entry_2_Value_UL"), 512);
  EXPECT_EQ(model_.Item(4).IntValue(0), 0);
  EXPECT_EQ(model_.Item(5).Size(), 0u);  // not an item the station reads
}

TEST_F(ModelFileTest, LossTablesSplitTheirListsIntoCountNumbers) {
  PlantFixture("ITEMS_D_V10", "items.edl");
  ASSERT_EQ(Read("ITEMS_D_V10"), kModelRead) << model_.Error();

  const LossTable& w = model_.WcdmaLoss();
  // The count from the model, not the length of a list, decides how long each vector is. With a
  // count of 4, a loss list of three numbers gets 0.0 as its fourth, and a list with one number
  // gets three zeros.
  ASSERT_EQ(w.count, 4);
  // A run of commas is one separator; blanks around a number are ignored.
  EXPECT_EQ(w.frequency, (std::vector<double>{824.0, 1880.5, 1950.0, 2140.0}));
  // A list shorter than the count reads as 0 at its end.
  EXPECT_EQ(w.loss, (std::vector<double>{-1.5, -2.25, -3.0, 0.0}));
  EXPECT_EQ(w.loss1P, (std::vector<double>{-0.5, 0.0, 0.0, 0.0}));

  // One loss item fills both GSM tables, so they share the count of 2 but must keep their own
  // frequencies and losses. Distinct numbers for uplink and downlink make a swapped pair visible.
  const LossTable& up = model_.GsmUplinkLoss();
  const LossTable& down = model_.GsmDownlinkLoss();
  ASSERT_EQ(up.count, 2);
  ASSERT_EQ(down.count, 2);
  EXPECT_EQ(up.frequency, (std::vector<double>{900, 1800}));
  EXPECT_EQ(up.loss, (std::vector<double>{1.1, 2.2}));
  EXPECT_EQ(up.loss1P, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(down.frequency, (std::vector<double>{935, 1805}));
  EXPECT_EQ(down.loss, (std::vector<double>{1.3, 2.4}));
  EXPECT_EQ(down.loss1P, (std::vector<double>{1.2, 2.3}));
}

TEST_F(ModelFileTest, LossCountsAreClampedToTheRoomOfTheirTables) {
  // The count asks for 300 rows and the list really has 300 numbers, 800 to 1099, so only the
  // clamp can shorten the table. The negative count in the other item tries the lower end.
  std::string text = "[TEST_ITEM_2]\nEntry_0_Value=300\nEntry_1_Value=";
  for (int i = 0; i < 300; ++i) text += std::to_string(800 + i) + ",";
  text += "\n[TEST_ITEM_8]\nEntry_0_Value=-4\n";
  text += "[TEST_SEQUENCE]\n0=LOOP_START\n1=LOOP_END\n";
  PlantPlainCopy("LOSS_BIG_V10", text);
  ASSERT_EQ(Read("LOSS_BIG_V10"), kModelRead) << model_.Error();

  EXPECT_EQ(model_.WcdmaLoss().count, kWcdmaLossRoom);
  ASSERT_EQ(model_.WcdmaLoss().frequency.size(), static_cast<size_t>(kWcdmaLossRoom));
  // The list rises by one from 800, so the last number kept is 800 plus the room less one; the
  // numbers beyond it are dropped from the end, not from the front.
  EXPECT_EQ(model_.WcdmaLoss().frequency.back(), 800.0 + kWcdmaLossRoom - 1);
  // No loss list is given, yet the vector has the full clamped length, so that one index is good
  // for all columns.
  EXPECT_EQ(model_.WcdmaLoss().loss.size(), static_cast<size_t>(kWcdmaLossRoom));
  EXPECT_EQ(model_.GsmUplinkLoss().count, 0);
  EXPECT_TRUE(model_.GsmDownlinkLoss().frequency.empty());

  // One row for the WCDMA table, one for each GSM/EDGE table.
  ASSERT_EQ(model_.Notes().size(), 3u);
  EXPECT_NE(model_.Notes()[0].find("300"), std::string::npos);
  EXPECT_NE(model_.Notes()[1].find("-4"), std::string::npos);
}

TEST_F(ModelFileTest, PerBandBlocksByBandIndex) {
  PlantFixture("ITEMS_E_V10", "items.edl");
  ASSERT_EQ(Read("ITEMS_E_V10"), kModelRead) << model_.Error();

  const BandBlock& gsm900 = model_.GsmBand(0);
  // Items of a block are addressed by their offset from its base, so Item(2) means the same
  // settings in every GSM block, whatever the base.
  EXPECT_TRUE(gsm900.read);
  EXPECT_EQ(gsm900.base, 10);
  EXPECT_EQ(gsm900.Item(0).Text("Entry_0_Value"), "GSM900 offset 0");
  EXPECT_EQ(gsm900.Item(1).Size(), 0u);  // offset 1 is not read
  // The model's own value: a block without items shows 10700 here, so 10750 proves that the text
  // of the model was used.
  EXPECT_EQ(gsm900.Item(2).IntValue(0), 10750);
  EXPECT_EQ(gsm900.Item(2).IntValue(1), 127);  // defaults of the settings block
  EXPECT_EQ(gsm900.Item(2).IntValue(4), -72);
  EXPECT_EQ(gsm900.Item(2).IntValue(5), -80);
  EXPECT_EQ(gsm900.Item(2).IntValue(6), 100);
  EXPECT_EQ(gsm900.Item(2).IntValue(7), 20);
  EXPECT_EQ(gsm900.Item(2).Text("Entry_10_Value"), "0.0");
  EXPECT_TRUE(gsm900.Item(4).Has("Entry_6_Value_Freq"));
  EXPECT_TRUE(gsm900.Item(6).Has("Entry_50_Value"));
  EXPECT_TRUE(gsm900.Item(7).Has("Entry_27_Value_UL"));
  // Two entries of one item: entry 4 is absent and entry 11 is present, so the gap in the
  // numbering is kept.
  EXPECT_FALSE(gsm900.Item(8).Has("Entry_4_Value"));
  EXPECT_TRUE(gsm900.Item(8).Has("Entry_11_Value"));
  const Limits limits = gsm900.Item(11).LimitPair(4);
  EXPECT_DOUBLE_EQ(limits.low, -1.0);
  EXPECT_DOUBLE_EQ(limits.high, 1.0);

  EXPECT_EQ(model_.GsmBand(1).Item(2).IntValue(1), 512);  // DCS1800 at 30
  // The third block has no items in the model: [TEST_ITEM_1001] is not read.
  EXPECT_FALSE(model_.GsmBand(2).read);
  // A block that was not read still answers with its defaults, so code that asks for its settings
  // finds usable numbers. Whether the model had the block is told by the flag `read` alone.
  EXPECT_EQ(model_.GsmBand(2).Item(2).IntValue(0), 10700);
  EXPECT_EQ(model_.GsmBand(3).Item(2).IntValue(1), 128);  // GSM850 at 60
  EXPECT_EQ(model_.GsmBand(4).Item(2).IntValue(1), 1);    // at 90
  EXPECT_EQ(model_.GsmBand(7).Item(2).IntValue(0), 10700);

  EXPECT_EQ(model_.WcdmaBand(1).base, 220);
  EXPECT_EQ(model_.WcdmaBand(1).Item(2).IntValue(17), 9612);
  EXPECT_EQ(model_.WcdmaBand(1).Item(9).Size(), 0u);  // offset 9 is not read
  const Limits wcdma = model_.WcdmaBand(3).Item(19).LimitPair(0);
  EXPECT_DOUBLE_EQ(wcdma.low, -3.0);
  EXPECT_DOUBLE_EQ(wcdma.high, 3.0);
  EXPECT_FALSE(model_.WcdmaBand(4).read);
  // The entry keys exist here too, although this block was not read.
  EXPECT_TRUE(model_.WcdmaBand(4).Item(18).Has("Entry_5_Value"));
}

TEST_F(ModelFileTest, NegativeWaitsAndOverlongLines) {
  // The marker stands behind 100000 other characters. That loopEndIndex becomes 2 shows that the
  // line is not cut to a fixed length and that LOOP_END is found inside a longer name.
  std::string longName(100000, 'x');
  longName += "LOOP_END";
  const std::string text = "[COMMON]\nSleepTimeAfterCleanup=-5\n[TEST_SEQUENCE]\n0=LOOP_START\n1=eTEST_SLEEP_-100\n"
                           "2=" + longName + "\n3=TEST_END\n";
  PlantPlainCopy("WAITS_V10", text);
  ASSERT_EQ(Read("WAITS_V10"), kModelRead) << model_.Error();
  EXPECT_EQ(model_.Common().sleepTimeAfterCleanup, 0);
  EXPECT_EQ(model_.Sequence().steps[1], step::TEST_SLEEP);
  // A negative duration becomes 0 while the entry stays a sleep step, so the sequence keeps its
  // shape; -5 in the common section is treated the same way.
  EXPECT_EQ(model_.Sequence().sleepMs[1], 0);
  EXPECT_EQ(model_.Sequence().loopEndIndex, 2);
  EXPECT_EQ(model_.Notes().size(), 2u);
}

// The short name ends at the first underscore and has at most 12 characters. The version starts
// after the second underscore, leaves out one character and takes at most three:
// "SGH_Q705_V123456" gives "123". Without a second underscore, or with nothing behind it, the
// version is empty.
TEST(ModelName, ShortNameAndVersion) {
  EXPECT_EQ(ModelShortName("ABC_X_V12"), "ABC");
  EXPECT_EQ(ModelVersion("ABC_X_V12"), "12");
  EXPECT_EQ(ModelShortName("ABCDEFGHIJKLMNOP_X"), "ABCDEFGHIJKL");
  EXPECT_EQ(ModelShortName("NOUNDERSCORE"), "NOUNDERSCORE");
  EXPECT_EQ(ModelVersion("SGH_Q705_V123456"), "123");
  EXPECT_EQ(ModelVersion("SGH_Q705"), "");
  EXPECT_EQ(ModelVersion("SGH_Q705_"), "");
  EXPECT_EQ(ModelVersion("ABCDEFGHIJKLMNOPQRST_X_V12"), "");  // the underscores lie beyond 20 characters
}

TEST(ModelValues, NumbersReadTheSameInAnyLocale) {
  // A window toolkit switches the process to the user's locale; model values
  // and result lines keep the decimal point.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string, because a later setlocale call may overwrite the text that the pointer
  // leads to.
  const std::string saved = previous ? previous : "C";
  // Lives until the end of the test, since the locale built below is loaded from its folder.
  TempStationRoot scratch;
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Build a locale with a decimal comma from the system's locale sources.
    const std::string folder = scratch.Path().string();
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    // LOCPATH makes the C library look for locales in this folder; it has to be set before the
    // second attempt to switch.
    if (std::system(command.c_str()) == 0) setenv("LOCPATH", folder.c_str(), 1);
  }
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no locale with a decimal comma here";
  EXPECT_DOUBLE_EQ(ToDouble("4.25"), 4.25);
  EXPECT_EQ(ToInt("12"), 12);
  EXPECT_EQ(Format("%6.2f", 9.6), "  9.60");
  // The platform's own formatting guards the checks above: if it still wrote a point, they would
  // pass without having proved anything.
  char native[16];
  std::snprintf(native, sizeof native, "%.2f", 9.6);
  EXPECT_STREQ(native, "9,60");  // the locale really has a decimal comma
  std::setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
}

TEST(ModelValues, CConversions) {
  EXPECT_EQ(ToInt(" 42abc"), 42);
  EXPECT_EQ(ToInt("abc"), 0);
  EXPECT_EQ(ToInt("-7"), -7);
  // A number too large for 32 bits stops at the upper limit; it does not wrap round to a small or
  // negative one.
  EXPECT_EQ(ToInt("99999999999999"), INT32_MAX);
  // The integer conversion stops at the point, so 3.7 gives 3 and is not rounded to 4.
  EXPECT_EQ(ToInt("3.7"), 3);
  EXPECT_DOUBLE_EQ(ToDouble(" -1.5e2x"), -150.0);
  EXPECT_DOUBLE_EQ(ToDouble("x1"), 0.0);
  // "nan" is taken as a number, unlike other words, which give 0; code that compares limits has to
  // expect it.
  EXPECT_TRUE(std::isnan(ToDouble("nan")));
}

}  // namespace
}  // namespace station
