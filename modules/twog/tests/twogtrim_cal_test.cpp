// twogtrim's crystal centring, VCO, receiver level and AM offset calibrations
// over the test-tree tester and phone: scripted answers in, the phone and
// tester calls and the out-data checked.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "trim_fixture.h"

namespace {

using twogtest::TrimModule;

// Scripts the answers of a test phone and tester, runs one calibration entry point at a time, then
// checks the return code, the out-data and the text of the recorded driver calls. Queue holds
// answers by name, SetResult makes a named driver function return a code, and Calls gives back the
// log that Matching narrows to entries with a given text. The table-driven tests reset the log
// before running each case, so the counts and call positions they check belong to that case alone.
// Expected values follow from the scripted numbers, not from a radio model, so changing an input
// means working out its expectations again.
constexpr double kUplinkHz = 902.4e6;  // GSM900 channel 62
// Marks an integer out-field with no result, and -DBL_MAX does the same for doubles. Zero can't
// serve, because it is a valid gain, offset or difference.
constexpr int kUnset = -2147483647;

using TrimCal = TrimModule;

// The new code is the fine-tune reading plus the error divided by the ppb per step: 500 ppb at 10
// ppb per step is 50 steps, so 512 becomes 562. An error within -100..100 ppb ends the walk, and
// the last code written is then written once more after a reset.
TEST_F(TrimCal, CentringWalksTheFineTuneIntoTheWindow) {
  struct Case {
    const char* name;
    // One tester answer per measurement, in ppb; the loop below turns them into Hz.
    std::vector<double> errorsPpb;
    std::vector<double> fineReadings;
    int fineStep;
    int code;
    std::vector<std::string> fineWrites;
    int measurements;
    double lastPpb;
  };
  // The error stays at 500 ppb whatever is written, so only the measurement limit can stop the
  // walk. The 30 answers are more than the 26 measurements expected, so the queue doesn't run dry
  // first.
  const std::vector<double> far(30, 500.0);
  std::vector<double> rising;
  for (int k = 0; k < 30; ++k) rising.push_back(100 + 10 * k);
  // Readings 100, 110, .. plus 50 steps give writes of 150, 160, .. 390. That is 25 steps between
  // 26 measurements, and the extra 390 at the end is the restore after the reset, not another
  // step.
  std::vector<std::string> walk;
  for (int k = 0; k < 25; ++k) walk.push_back("uddutSetXoFineTune h " + std::to_string(150 + 10 * k));
  walk.push_back("uddutSetXoFineTune h 390");
  // Running out of measurements still returns 0 with the last error at 500 ppb, so a caller has to
  // look at LastErrorPpb too. The out-of-range case would need 1000 + 500 = 1500 and fails with
  // 1020 before any write. A step of zero or less is refused before measuring, which leaves both
  // results unset.
  const Case cases[] = {
      {"inside at once", {50}, {512}, 10, 0, {}, 1, 50},
      {"one step, then the error is restored after the reset", {500, -40}, {512, 562}, 10, 0,
       {"uddutSetXoFineTune h 562", "uddutSetXoFineTune h 562"}, 2, -40},
      {"a negative error steps down", {-300, 0}, {512, 482}, 10, 0,
       {"uddutSetXoFineTune h 482", "uddutSetXoFineTune h 482"}, 2, 0},
      {"never inside: 26 measurements", far, rising, 10, 0, walk, 26, 500},
      {"a step beyond the fine range", {5000}, {1000}, 10, 1020, {}, 1, 5000},
      {"a step of zero", {}, {}, 0, 2050, {}, kUnset, -DBL_MAX},
      {"a negative step", {}, {}, -5, 2050, {}, kUnset, -DBL_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.Reset();
    tester_.Reset();
    // The tester reports Hz at the uplink carrier: 500 ppb of 902.4 MHz is queued as 451.2 Hz.
    for (double ppb : c.errorsPpb) tester_.Queue("frequency-error", ppb * kUplinkHz / 1e9);
    // A phone that moves as told: each reading after a write is the written value.
    for (double fine : c.fineReadings) phone_.Queue("fine-tune", fine);
    twogtrim::XOCenteringIndata in{62, "GMSK", "GSM900", 5, 10, 20, 100, -100, c.fineStep};
    twogtrim::XOCenteringOutdata out{};
    EXPECT_EQ(Call("utmXOCentering", &in, &out), c.code) << params_.ErrorText;
    EXPECT_EQ(Matching(phone_.Calls(), "SetXoFineTune"), c.fineWrites);
    EXPECT_EQ(out.Measurements, c.measurements);
    EXPECT_NEAR(out.LastErrorPpb, c.lastPpb, 1e-6);
    if (c.code == 2050) {
      EXPECT_EQ(Message(), "Fine step must be larger than zero.");
    }
    if (c.code == 0) {
      // Positions matter here: the reset comes first and the transmitter goes on at channel 62,
      // level 5, as the third call. Centring must leave the stored trim alone, hence no store call
      // at all.
      const std::vector<std::string> calls = phone_.Calls();
      ASSERT_GE(calls.size(), 3u);
      EXPECT_EQ(calls[0], "uddutResetRadio h");
      EXPECT_EQ(calls[2], "uddutSetSwitchedTx1 h 62 5");
      EXPECT_EQ(Matching(calls, "uddutStore").size(), 0u);  // nothing stored
      EXPECT_EQ(tester_.Calls().at(0), "GsmMobileTester_SetInstrumentMode h 31");
    }
  }
}

// The module adds no selection of its own here: the gain and the two values pass straight through,
// the two vco-value answers in the order queued.
TEST_F(TrimCal, InternalVcoCalibrationReturnsWhatThePhoneReports) {
  phone_.Queue("vco-gain", 41.5);
  phone_.Queue("vco-value", 7);
  phone_.Queue("vco-value", 9);
  twogtrim::VCOInternalCalibrationIndata in{62, "GSM900"};
  twogtrim::VCOInternalCalibrationOutdata out{};
  ASSERT_EQ(Call("utmVCOInternalCalibration", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(phone_.Calls(), (std::vector<std::string>{"uddutSetFrequencyBandAndModulationType h \"GSM900\" \"GMSK\"",
                                                      "uddutVcoInternalCalibration h 62 out out out"}));
  EXPECT_DOUBLE_EQ(out.MeasuredVcoGain, 41.5);
  EXPECT_EQ(out.FmGainCalibration1, 7);
  EXPECT_EQ(out.FmGainCalibration2, 9);

  // The same out struct still holds 41.5, 7 and 9 from the good run, so these checks prove that a
  // failure overwrites old results with the unset marks. The driver's own code, 305, is returned
  // unchanged.
  phone_.SetResult("uddutVcoInternalCalibration", 305);
  EXPECT_EQ(Call("utmVCOInternalCalibration", &in, &out), 305);
  EXPECT_EQ(out.MeasuredVcoGain, -DBL_MAX);
  EXPECT_EQ(out.FmGainCalibration1, kUnset);

  // Cleanup gives up the phone handle, and a calibration called after it must report that with
  // 2060.
  UtmNoData none{};
  ASSERT_EQ(Call("utmCleanup", &none), 0);
  EXPECT_EQ(Call("utmVCOInternalCalibration", &in, &out), 2060);
  EXPECT_EQ(Message(), "No DUT object initialized");
}

// Both tables must fall, because selection takes the first index from First on whose threshold is
// at or below the difference, or Last if there is none. The FM range 2..8 thus covers thresholds
// 50..-10, and the PLL range 3..6 covers 20..5.
twogtrim::VCOFullCalibrationIndata VcoIndata() {
  twogtrim::VCOFullCalibrationIndata in{};
  in.MsTxChannel = 62;
  in.FrequencyBand = "GSM900";
  in.ModulationType = "GMSK";
  for (int i = 0; i < twogtrim::kVcoThresholds; ++i) {
    in.FMGainThresholds[i] = 70 - 10 * i;  // 70, 60, .. -70
    in.PLLBwThresholds[i] = 35 - 5 * i;
  }
  in.ReferenceVcoGain = 40;
  in.FMGainFirst = 2;
  in.FMGainLast = 8;
  in.PLLBwFirst = 3;
  in.PLLBwLast = 6;
  return in;
}

// A difference of 25 passes the FM thresholds 50, 40 and 30 and stops at 20, index 5; for PLL
// bandwidth it already meets 20 at index 3. A difference of -15 is below both ranges and takes the
// last indices, 8 and 6. Exactly 10 counts as reached, giving 6 and 5.
TEST_F(TrimCal, FullVcoCalibrationSelectsAndStores) {
  struct Case {
    const char* name;
    int difference;
    std::function<void(twogtrim::VCOFullCalibrationIndata&)> change;
    int code;
    int fmGain, pllBw;
    std::vector<std::string> stores;
    const char* text;
  };
  const auto same = [](twogtrim::VCOFullCalibrationIndata&) {};
  // The refusals show the order of the checks: the FM gain is chosen before the PLL inputs are
  // looked at, so a bad PLL range or table still leaves FM gain 7. The store mode is checked after
  // both choices, yet before anything is stored. Index 15 is refused because the last threshold,
  // -70, has index 14.
  const Case cases[] = {
      {"all bands", 25, same, 0, 5, 3, {"uddutCalculateAndStoreFmGainAllBandsToGDFS h 62 5", "uddutStorePllBwToGDFS h 3"},
       nullptr},
      {"a single band with the second FM path", -15, [](auto& in) { in.SingleBandVCOCal = 1; in.SecondFmPath = 1; }, 0,
       8, 6,
       {"uddutCalculateAndStoreFmGainToGDFS h 62 8", "uddutStoreSingleBandPllBwToGDFS h 6",
        "uddutStorePllBwTo2ndFmPathGDFS h 6"},
       nullptr},
      {"a single band, d on a threshold", 10, [](auto& in) { in.SingleBandVCOCal = 1; }, 0, 6, 5,
       {"uddutCalculateAndStoreFmGainToGDFS h 62 6", "uddutStoreSingleBandPllBwToGDFS h 5"}, nullptr},
      {"first equals last", 0, [](auto& in) { in.FMGainLast = 2; }, 0, 2, 6,
       {"uddutCalculateAndStoreFmGainAllBandsToGDFS h 62 2", "uddutStorePllBwToGDFS h 6"}, nullptr},
      {"FM gain last below first", 0, [](auto& in) { in.FMGainLast = 1; }, 2050, kUnset, kUnset, {},
       "FMGainLast must be higher than FMGainFirst."},
      {"PLL bandwidth last below first", 0, [](auto& in) { in.PLLBwLast = 2; }, 2050, 7, kUnset, {},
       "PLLBwLast must be higher than PLLBwFirst."},
      {"an index past the table", 0, [](auto& in) { in.FMGainLast = 15; }, 2050, kUnset, kUnset, {}, nullptr},
      {"thresholds that rise", 0, [](auto& in) { in.PLLBwThresholds[5] = 40; }, 2050, 7, kUnset, {}, nullptr},
      {"an unknown store mode", 0, [](auto& in) { in.SingleBandVCOCal = 2; }, 2050, 7, 6, {},
       "SingleBandVCOCal can only be 0 or 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.Reset();
    phone_.Queue("vco-gain", 43.2);
    // The selection must use this difference and not work it out from the gain: 43.2 against the
    // reference 40 would be 32 tenths and select FM gain 4, not the 5 expected for 25.
    phone_.Queue("vco-diff", c.difference);
    twogtrim::VCOFullCalibrationIndata in = VcoIndata();
    c.change(in);
    twogtrim::VCOFullCalibrationOutdata out{};
    EXPECT_EQ(Call("utmVCOFullCalibration", &in, &out), c.code) << params_.ErrorText;
    EXPECT_EQ(out.iFMGainMid, c.fmGain);
    EXPECT_EQ(out.iPLLBWMid, c.pllBw);
    // Holds for the refused cases as well, since the gain is measured before the ranges are
    // checked.
    EXPECT_DOUBLE_EQ(out.dMeasuredVcoGain, 43.2);
    // An empty list means that a refused input wrote nothing to the phone.
    EXPECT_EQ(Matching(phone_.Calls(), "GDFS"), c.stores);
    if (c.text) {
      EXPECT_EQ(Message(), c.text);
    }
  }
  // Reads the log of the last case, which is still there after the loop. The reference gain, 40,
  // goes to the phone, which returns the difference.
  EXPECT_EQ(phone_.Calls().at(1), "uddutGetVcoGainAndDiff h 62 40 out out");
}

// An offset is a channel's FM gain less that of the middle channel, which has no entry itself:
// gains 3, 4, 6, 8, 14 give 3-6, 4-6, 8-6 and 14-6.
TEST_F(TrimCal, VcoTestOnFiveChannelsReportsSubBandOffsets) {
  twogtrim::VCOTestRnDIndata in{};
  const int channels[] = {1, 30, 62, 95, 124};
  for (int c = 0; c < 5; ++c) in.MsTxChannel[c] = channels[c];
  in.FrequencyBand = "GSM900";
  in.ModulationType = "GMSK";
  for (int i = 0; i < twogtrim::kVcoThresholds; ++i) in.FMGainThresholds[i] = 70 - 10 * i;
  in.ReferenceVcoGain = 40;
  in.FMGainFirst = 0;
  in.FMGainLast = 14;
  // In tenths, so 45 goes with a gain of 44.5. The value -200 lies below the last threshold, -70,
  // and must stop at FMGainLast, 14.
  const double differences[] = {45, 30, 10, -5, -200};
  for (double d : differences) {
    phone_.Queue("vco-gain", 40 + d / 10);
    phone_.Queue("vco-diff", d);
  }
  twogtrim::VCOTestRnDOutdata out{};
  ASSERT_EQ(Call("utmVCOTestRnD", &in, &out), 0) << params_.ErrorText;
  const int fmGains[] = {3, 4, 6, 8, 14};
  const int offsets[] = {-3, -2, 2, 8};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(out.FmGain[c], fmGains[c]) << c;
    EXPECT_DOUBLE_EQ(out.VcoGain[c], 40 + differences[c] / 10);
  }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out.SubBandOffset[k], offsets[k]) << k;
  // This test only reports; the phone's stored tables stay as they were.
  EXPECT_EQ(Matching(phone_.Calls(), "GDFS").size(), 0u);
}

// The fractions are deliberate: they tell truncation from rounding in the levels passed to the
// phone.
twogtrim::RSSICalibrationAndAGCIndata RssiIndata() { return {62, 30, -60.7, -80.2, -95.9, "GSM900", "GMSK"}; }

// The tester gets the exact levels, while the phone gets them cut toward zero: -95.9 becomes -95,
// where rounding would give -96. The local offset table is reset before the first level and stored
// only after the third.
TEST_F(TrimCal, RssiCalibrationMeasuresThreeLevelsInOrder) {
  const double answers[][2] = {{3, -58}, {2, -78}, {4, -92}};
  for (const auto& answer : answers) {
    phone_.Queue("rssi-offset", answer[0]);
    phone_.Queue("rssi", answer[1]);
  }
  twogtrim::RSSICalibrationAndAGCIndata in = RssiIndata();
  twogtrim::RSSICalibrationAndAGCOutdata out{};
  ASSERT_EQ(Call("utmRSSICalibrationAndAGC", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(phone_.Calls(),
            (std::vector<std::string>{"uddutSetFrequencyBandAndModulationType h \"GSM900\" \"GMSK\"",
                                      "uddutSetSwitchedRx h 62 3", "uddutResetLocalRSSIOffsetTable h",
                                      "uddutMeasRSSIAndCalcOffsetStoreLocal h \"High\" -60 out out",
                                      "uddutMeasRSSIAndCalcOffsetStoreLocal h \"Mid\" -80 out out",
                                      "uddutMeasRSSIAndCalcOffsetStoreLocal h \"Low\" -95 out out",
                                      "uddutStoreRSSIOffsetTableToGDFS h",
                                      "uddutLearnRXGainControlParameters h \"GDFSToLocal\" -1",
                                      "uddutLearnRXGainControlParameters h \"LocalToGDFS\" 1"}));
  EXPECT_EQ(Matching(tester_.Calls(), "Downlink"),
            (std::vector<std::string>{"GsmMobileTester_SetContinuousModulatedDownlink h 50 62 -60.7",
                                      "GsmMobileTester_SetContinuousModulatedDownlink h 50 62 -80.2",
                                      "GsmMobileTester_SetContinuousModulatedDownlink h 50 62 -95.9",
                                      "GsmMobileTester_SetContinuousModulatedDownlink h 0 -1 -1000"}));
  EXPECT_EQ(out.iRSSIValueAGCHigh, -58);
  EXPECT_EQ(out.iRSSIValueAGCMid, -78);
  EXPECT_EQ(out.iRSSIValueAGCLow, -92);
}

// Whatever fails, the last downlink call must switch it off, or the tester would go on sending
// into the next test. A failure at the first level makes two calls, on and off. A failing store
// comes after three levels and the closing call, so it makes four and no second switch-off.
TEST_F(TrimCal, RssiFailuresLeaveTheDownlinkOff) {
  struct Case {
    const char* name;
    const char* failing;
    int result;
    bool fromPhone;
    size_t downlinkCalls;  // including the closing one
  };
  const Case cases[] = {
      {"a failing measurement", "uddutMeasRSSIAndCalcOffsetStoreLocal", 305, true, 2},
      {"a failing downlink", "GsmMobileTester_SetContinuousModulatedDownlink", 7, false, 2},
      {"a failing store after the downlink is off", "uddutStoreRSSIOffsetTableToGDFS", 301, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.Reset();
    tester_.Reset();
    (c.fromPhone ? phone_ : tester_).SetResult(c.failing, c.result);
    twogtrim::RSSICalibrationAndAGCIndata in = RssiIndata();
    twogtrim::RSSICalibrationAndAGCOutdata out{};
    EXPECT_EQ(Call("utmRSSICalibrationAndAGC", &in, &out), c.result);
    const std::vector<std::string> downlink = Matching(tester_.Calls(), "Downlink");
    ASSERT_EQ(downlink.size(), c.downlinkCalls);
    // Puts the failing function back to success, so that the next case and the modulation check
    // below meet only their own fault.
    EXPECT_EQ(downlink.back(), "GsmMobileTester_SetContinuousModulatedDownlink h 0 -1 -1000");
    (c.fromPhone ? phone_ : tester_).SetResult(c.failing, 0);
  }
  // A modulation that isn't supported is refused with 2050, and the readings stay unset.
  twogtrim::RSSICalibrationAndAGCIndata in = RssiIndata();
  in.ModulationType = "QPSK";
  twogtrim::RSSICalibrationAndAGCOutdata out{};
  EXPECT_EQ(Call("utmRSSICalibrationAndAGC", &in, &out), 2050);
  EXPECT_EQ(Message(), "Invalid modulation type.");
  EXPECT_EQ(out.iRSSIValueAGCHigh, kUnset);
}

// Twelve rising points, with gain 0 measured before them, make the 13 readings of one measurement.
// The last point, 255, is the highest the table takes.
twogtrim::AMOffsetCalibrationIndata AmIndata() {
  twogtrim::AMOffsetCalibrationIndata in{};
  const int points[] = {10, 20, 30, 40, 60, 80, 100, 130, 160, 190, 220, 255};
  for (int j = 0; j < twogtrim::kAMGainCalibPoints; ++j) in.rgiAMGainCalibPoints[j] = points[j];
  in.AMOffsetRefValue = 100;
  in.AMOffsetStepSize = 0.001;  // 1 mV per code
  return in;
}

// The gain 0 reading gives the ADC offset, as reference less reading. With UseAverage the phone is
// measured three times: of 90, 92 and 100 mV the two closest average 91, so the offset and the
// code difference are both 9, and the spread is 100 - 90 = 10 mV, or 0.010 V. Applying the ADC
// offset brings the code difference to 0.
TEST_F(TrimCal, AmOffsetTableFromOneOrThreeMeasurements) {
  struct Case {
    const char* name;
    std::vector<double> readings;  // mV, 13 per measurement
    std::function<void(twogtrim::AMOffsetCalibrationIndata&)> change;
    int code;
    double maxDiffV;
    int maxDiffCodes;
    double adcOffsetMv;
  };
  std::vector<double> flat(13, 100);      // exactly the reference: every code 100
  std::vector<double> rising;             // 100 mV + 0.2 mV per gain code
  const int g[] = {0, 10, 20, 30, 40, 60, 80, 100, 130, 160, 190, 220, 255};
  // The division is between integers but loses nothing, as the gains are multiples of 5. Gain 255
  // adds 51 mV, which is the 51 codes expected.
  for (int gain : g) rising.push_back(100 + gain / 5);
  std::vector<double> three;
  for (int k = 0; k < 13; ++k) three.push_back(90);
  for (int k = 0; k < 13; ++k) three.push_back(92);
  for (int k = 0; k < 13; ++k) three.push_back(100);
  // A single measurement has nothing to be compared with, so its spread is 0 even when the
  // readings rise. With NoCalibration no reading is queued, and the results are 0 rather than
  // unset.
  const Case cases[] = {
      {"flat at the reference", flat, [](auto&) {}, 0, 0, 0, 0},
      {"rising with the gain", rising, [](auto&) {}, 0, 0, 51, 0},
      {"three readings, two close", three, [](auto& in) { in.UseAverage = 1; }, 0, 0.010, 9, 9},
      {"three readings with the ADC offset", three, [](auto& in) { in.UseAverage = 1; in.UseAdcOffset = 1; }, 0,
       0.010, 0, 9},
      {"no calibration", {}, [](auto& in) { in.NoCalibration = 1; }, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.Reset();
    for (double mv : c.readings) phone_.Queue("am-offset", mv);
    twogtrim::AMOffsetCalibrationIndata in = AmIndata();
    c.change(in);
    twogtrim::AMOffsetCalibrationOutdata out{};
    EXPECT_EQ(Call("utmAMOffsetCalibration", &in, &out), c.code) << params_.ErrorText;
    EXPECT_NEAR(out.dMaxDiff_AMOffsetVolt_AllAMGain, c.maxDiffV, 1e-12);
    EXPECT_EQ(out.iMaxDiff_AMOffset_CalRef, c.maxDiffCodes);
    EXPECT_NEAR(out.dADC_Offset, c.adcOffsetMv, 1e-9);
    EXPECT_EQ(out.iAMOffsetRefValue, 100);
  }
}

// The table is interpolated between neighbouring points starting from gain 0, so a first point of
// 0 is as much a zero divisor as two equal points, and both give 2060. Other bad input gives 2050.
TEST_F(TrimCal, AmOffsetPointsThatCannotFormATable) {
  struct Case {
    const char* name;
    std::function<void(twogtrim::AMOffsetCalibrationIndata&)> change;
    int code;
    const char* text;
  };
  // The falling case puts 35 after 60. NaN needs its own case because every ordered comparison
  // with it is false, so a plain test for "zero or less" would let it through.
  const Case cases[] = {
      {"two equal points", [](auto& in) { in.rgiAMGainCalibPoints[3] = in.rgiAMGainCalibPoints[2]; }, 2060,
       "DIV0 avoided. Two consecutive numbers in Indata->rgiAMGainCalibPoints may not be equal."},
      {"a first point of 0", [](auto& in) { in.rgiAMGainCalibPoints[0] = 0; }, 2060, nullptr},
      {"a falling point", [](auto& in) { in.rgiAMGainCalibPoints[5] = 35; }, 2050, nullptr},
      {"a point past the table", [](auto& in) { in.rgiAMGainCalibPoints[11] = 256; }, 2050, nullptr},
      {"a step of zero", [](auto& in) { in.AMOffsetStepSize = 0; }, 2050, nullptr},
      {"a step that is not a number", [](auto& in) { in.AMOffsetStepSize = std::nan(""); }, 2050, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.Reset();
    twogtrim::AMOffsetCalibrationIndata in = AmIndata();
    c.change(in);
    twogtrim::AMOffsetCalibrationOutdata out{};
    EXPECT_EQ(Call("utmAMOffsetCalibration", &in, &out), c.code);
    if (c.text) {
      EXPECT_EQ(Message(), c.text);
    }
    EXPECT_EQ(Matching(phone_.Calls(), "MeasAmOffset").size(), 0u);  // refused before measuring
    EXPECT_EQ(out.iMaxDiff_AMOffset_CalRef, kUnset);
  }
}

}  // namespace
