// The calibrations' in-data for the bench phone, shared by the bench tests.
#pragma once

#include "testkit/sim_phone_hardware.h"
#include "twogtrim.h"

namespace twogbench {

// The crystal over three temperatures (it falls about 0.4 ppm per coarse step).
inline twogtrim::XOCalibrationIndata XoIndata() {
  twogtrim::XOCalibrationIndata in{};
  in.MsTxChannel = 62;
  in.iPowTx = 200;
  in.VgaGain = 10;
  in.AmOffset = 40;
  in.NumberofBurstsForAveraging = 5;
  in.DelayTimeBeforeMeasure = 0;
  in.TemperatureBoundaries[0] = -20;
  in.TemperatureBoundaries[1] = 10;
  in.TemperatureBoundaries[2] = 70;
  in.PpmTargets[0] = 0.3;
  in.PpmTargets[1] = 0.0;
  in.ExpectedPowerLevel = 30;
  in.FrequencyBand = "GSM900";
  in.ModulationType = "GMSK";
  in.XOFineTTolerance = 0.05;
  in.MaxXOCoarseTuneSetting = testkit::SimPhoneHardware::kXoCoarseMax;
  in.MinXOCoarseTuneSetting = 0;
  in.XOCoarseTInit = testkit::SimPhoneHardware::kXoCoarseCentre;
  in.XOFineTInit = testkit::SimPhoneHardware::kXoFineCentre;
  in.Gradient = -0.4;
  in.TarFeXOFineTMin = 2.0;   // fine tune 0 lies 2 ppm above the centre
  in.TarFeXOFineTMax = -1.0;  // and fine tune 1023 at least 1 ppm below the target
  in.TarFeXOFineT = 0.0;
  in.NumberOfTemperatures = 3;
  return in;
}

// The VCO on channel 62: FM gain and PLL bandwidth codes by the gain's
// difference to 27 MHz/V in tenths (40, 30, .., -100), each searched from
// `first` to `last`.
inline twogtrim::VCOFullCalibrationIndata VcoIndata(int first, int last) {
  twogtrim::VCOFullCalibrationIndata in{};
  in.MsTxChannel = 62;
  in.FrequencyBand = "GSM900";
  in.ModulationType = "GMSK";
  for (int i = 0; i < twogtrim::kVcoThresholds; ++i) {
    in.FMGainThresholds[i] = 40 - 10 * i;
    in.PLLBwThresholds[i] = 40 - 10 * i;
  }
  in.ReferenceVcoGain = 27.0;
  in.FMGainFirst = first;
  in.FMGainLast = last;
  in.PLLBwFirst = first;
  in.PLLBwLast = last;
  return in;
}

}  // namespace twogbench
