/*
 * Checks the step vocabulary as plain lookups: keyword text to step id, id to short name, id to
 * runner, and band index to band name. The first two tests walk StepTable() itself, so they cover
 * a new row without a new case, while the others compare against literal expectations. A lookup
 * that finds nothing answers with a neutral value instead of an error: id 0, an empty string,
 * StepRunner::Default or "NONE". The tests share no state and can run in any order.
 */
#include "stationcore/steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace station {
namespace {

TEST(StepVocabulary, EveryKeywordMapsToItsOwnIdInAnyCase) {
  // The search order puts the longer keywords ahead of the shorter ones they
  // contain; a keyword that maps elsewhere means the order is broken.
  for (const StepInfo& info : StepTable()) {
    // A null pointer must not reach the std::string constructor below, so the row without a
    // keyword is passed over here and counted in the next test.
    if (info.keyword == nullptr) continue;
    std::string lower(info.keyword);
    // The lambda takes unsigned char because std::tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Since lookup is by containment, UTM_GSMEDGE_TUNE_RESETRADIO_0 would come back as 412 instead
    // of 413 if the shorter keyword were tried first.
    EXPECT_EQ(StepIdFromKeyword(info.keyword), info.id) << info.keyword;
    EXPECT_EQ(StepIdFromKeyword(lower), info.id) << lower;
  }
}

TEST(StepVocabulary, TableHoldsEachIdOnce) {
  std::set<StepId> ids;
  int withoutKeyword = 0;
  for (const StepInfo& info : StepTable()) {
    // insert().second is false for an id already in the set, so a duplicate fails at its own row
    // and is printed.
    EXPECT_TRUE(ids.insert(info.id).second) << info.id;
    if (info.keyword == nullptr) ++withoutKeyword;
  }
  EXPECT_EQ(ids.size(), 85u);
  EXPECT_EQ(withoutKeyword, 1);  // 806 only
}

TEST(StepVocabulary, FirstContainedKeywordWins) {
  struct Case {
    const char* name;
    StepId id;
  } const cases[] = {
      {"utm_wcdma_tune_cleanup3gppmobiletester", 203},
      {"UTM_WCDMA_TUNE_CLEANUP", 201},
      {"eTEST_SLEEP_1500", 804},
      {"my_LOOP_START_here", 1},
      {"", 0},
      {"SOMETHING_ELSE", 0},
      {"UTM_GSMEDGE_TUNE_RESETRADIO_0", 413},
      {"UTM_GSMEDGE_TUNE_RESETRADIO", 412},
      // An earlier keyword anywhere in the name wins over a later one.
      {"SET_BAND_GSM900_UTM_COMMON_SETUP", 100},
      {"UTM_WCDMA_TUNE_SETUP_TEST_STOP", 803},
      {"UTM_GSMEDGE_TUNE_XOCALIBRATION_TEST_SLEEP_10", 804},
      {"UTM_BASEBAND_SETUPPOWERSUPPLY", 53},
      {"UTM_BASEBAND_SETUP", 52},
      {"UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION", 305},
      {"ENUM_FUNCTION_INDEX_NULL", 0},
      // Containment, not equality: a keyword inside a longer name.
      {"X_UTM_COMMON_START_DUT_CTS_ON_2", 102},
  };
  // "First" refers to the search order, not to the place in the text: TEST_SLEEP stands last in
  // the XOCALIBRATION name, yet 804 is the answer.
  for (const Case& c : cases) EXPECT_EQ(StepIdFromKeyword(c.name), c.id) << '"' << c.name << '"';
}

// An empty short name does not mean an unknown id: 804 has a keyword but gets the same empty
// answer as 999 and -1.
TEST(StepVocabulary, ShortNames) {
  struct Case {
    StepId id;
    const char* name;
  } const cases[] = {
      {18, ""},          {19, ""},
      {803, ""},         {804, ""},
      {806, ""},         {0, ""},
      {805, "UN_READ_ERR"}, {1, "START_LOOP"},
      {2, "END_LOOP"},   {505, "2G_TESTT_ROUGH"},
      {306, "3G_TEST_I/OCHK"}, {405, "2G_CAL_XORnD"},
      {113, "RF_END"},   {999, ""},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StepShortName(c.id), c.name) << c.id;
}

// The hundreds alone do not pick the runner: 109 is Common, 110 and 111 are StationSide, 112 and
// 113 Default, and 114 StationSide again.
TEST(StepVocabulary, RunnerOfEachId) {
  for (StepId id = 0; id <= 17; ++id) EXPECT_EQ(StepRunnerFor(id), StepRunner::Default) << id;
  struct Case {
    StepId id;
    StepRunner runner;
  } const cases[] = {
      {18, StepRunner::StationSide},  {19, StepRunner::StationSide},  {50, StepRunner::ModuleBinding},
      {51, StepRunner::Baseband},     {57, StepRunner::Baseband},     {100, StepRunner::Common},
      {109, StepRunner::Common},      {110, StepRunner::StationSide}, {111, StepRunner::StationSide},
      {112, StepRunner::Default},     {113, StepRunner::Default},     {114, StepRunner::StationSide},
      {116, StepRunner::StationSide}, {200, StepRunner::WcdmaTune},   {206, StepRunner::WcdmaTune},
      {300, StepRunner::WcdmaTest},   {308, StepRunner::WcdmaTest},   {400, StepRunner::GsmTune},
      {413, StepRunner::GsmTune},     {500, StepRunner::GsmTest},     {505, StepRunner::GsmTest},
      {803, StepRunner::Default},     {804, StepRunner::Default},     {805, StepRunner::Default},
      {806, StepRunner::Default},     {999, StepRunner::Default},     {-5, StepRunner::Default},
  };
  for (const Case& c : cases) EXPECT_EQ(StepRunnerFor(c.id), c.runner) << c.id;
}

TEST(StepVocabulary, BandNames) {
  EXPECT_EQ(GsmBandName(0), "GSM900");
  EXPECT_EQ(GsmBandName(1), "DCS1800");
  EXPECT_EQ(GsmBandName(2), "PCS1900");
  EXPECT_EQ(GsmBandName(3), "GSM850");
  EXPECT_EQ(GsmBandName(4), "NONE");
  EXPECT_EQ(GsmBandName(-1), "NONE");
  EXPECT_EQ(WcdmaBandName(0), "WCDMA1_2100");
  EXPECT_EQ(WcdmaBandName(2), "WCDMA4_1700");
  EXPECT_EQ(WcdmaBandName(4), "WCDMA8_900");
  EXPECT_EQ(WcdmaBandName(5), "NONE");
  EXPECT_EQ(WcdmaBandName(-1), "NONE");

  RadioState radio;
  EXPECT_EQ(BandName(radio), "NONE");
  radio.bandIndex = 3;
  EXPECT_EQ(BandName(radio), "GSM850");
  // Only the system changes; the index stays 3, so the same number now reads from the WCDMA names.
  radio.bandSystem = BandSystem::Wcdma;
  EXPECT_EQ(BandName(radio), "WCDMA5_850");
}

}  // namespace
}  // namespace station
