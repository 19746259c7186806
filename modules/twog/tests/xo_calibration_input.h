// utmXOCalibration's in-data for the bench phone over three temperatures (the
// crystal falls about 0.4 ppm per coarse step), shared by the bench tests.
#pragma once

#include "testkit/sim_phone_hardware.h"
#include "twogtrim.h"

namespace twogbench {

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

}  // namespace twogbench
