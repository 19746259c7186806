// utmTXOutputPowerCalibration's in-data for the healthy bench phone (as the
// demo model has it), shared by the bench tests and the benchmark.
#pragma once

#include "threegtrim.h"

namespace threegbench {

// `wide` opens every window and sweep limit, so that each search lands at once.
inline void HealthyTxCalibration(threegtrim::TxCalibrationIndata& d, bool wide = false) {
  d = {};
  d.NumberOfChannels = 3;
  d.Channels[0] = 9612;
  d.Channels[1] = 9750;
  d.Channels[2] = 9888;
  d.CHfsrIndex = 1;
  d.ReferenceIndex = 1;
  // The full-scale range follows ADCinit: ceil(1.001 x ADCinit).
  d.InitialAdcFsr = 512;
  d.MrCheckLimit = 1.0;
  d.FsrDivisor = 1;
  d.UpperReferenceTemperature = 55;
  d.LowerReferenceTemperature = -5;
  d.FsrFactor = 512;
  d.PfsrTarget = 25.0;
  d.PfsrLow = wide ? 10.0 : 24.7;
  d.PfsrHigh = wide ? 40.0 : 25.3;
  d.AdcInitLow = 500;
  d.AdcInitHigh = 900;
  d.PpmaxTarget = 23.0;
  d.PpmaxLow = wide ? 10.0 : 22.7;
  d.PpmaxHigh = wide ? 40.0 : 23.3;
  d.SweepUarfcn = 9750;
  d.MinPowerDifference = 0.2;
  d.MinApcDifference = 2;
  // The AM sweep: positions 79 (twice, the first slot dropped) down to 66.
  int k = 0;
  d.PointerSettings[k++] = 1;
  for (int p = 1; p <= 14; ++p) d.PointerSettings[k++] = p;
  d.NumberOfPointerSettings = k;
  d.AmPowerRangeHigh = wide ? 100.0 : 16.0;
  d.AmPowerRangeLow = wide ? -100.0 : 9.0;
  d.AmPowerStepDifference = 0.3;
  d.AmAdcRangeHigh = wide ? 2000 : 170;
  d.AmAdcRangeLow = wide ? -2000 : 60;
  d.AmAdcStepDifference = 6;
  // The RM sweep: from 66 down to 2 by 4 positions.
  d.RmPositionStep = 4;
  d.RmPowerRangeHigh = wide ? 200.0 : 70.0;
  d.RmPowerRangeLow = wide ? -200.0 : 55.0;
  d.RmPowerStepDifference = 0.5;
  d.TemperatureLow = 0;
  d.TemperatureHigh = 60;
  d.PiaAdcMargin = 10;
  d.PiaPositionOffset = 2;
  d.ApcMaximum = 1023;
  d.AdcMaximum = 1023;
  d.AmTrigger = -20.0;
  d.RmTrigger = -20.0;
  d.RmExpectedPower = 10.0;
  d.DoubleSweep = "NO";
  d.AmMinimumStep = wide ? -100.0 : 0.5;
  d.RmMinimumStep = wide ? -100.0 : 2.0;
  d.SettlingDelay = 0;
  d.UsePaSwitchPoints = "NO";
  d.CalibrateSwitchPoint1 = "NO";
  d.CalibrateSwitchPoint2 = "NO";
}

}  // namespace threegbench
