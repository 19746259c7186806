// The model layout of the per-band values: which [TEST_ITEM_<base+offset>]
// entry of a band's block feeds which field of a module's in-data, and which
// limit pair judges which result. The demo model and every module's demo steps
// follow it. Blocks and their bases are model_file.h's (GsmBand, WcdmaBand);
// settings stand in the even offsets, limits in the odd ones.
//
// GSM/EDGE block:
//   0  Entry_0_Value: the TX channels "low,middle,high" (the channel steps
//      print them; EngineModel::gsmTxChannels)
//   8  RSSI calibration (2G_CAL_RSSI, CABLECHECK_RX): Entry_1 channel,
//      Entry_2 delay (ms), Entry_3, Entry_5, Entry_6 the base-station powers
//      for AGC high, mid and low (dBm)
//   9  its limits: Entry_0 high, Entry_1 mid, Entry_2 low
//   10 rough output power (2G_TESTT_ROUGH, CABLECHECK_TX): Entry_0 channel,
//      Entry_1 power level, Entry_2 bursts averaged, Entry_3 delay (ms)
//   11 its limit: Entry_3
// WCDMA block:
//   4  maximum output power (3G_TEST_MAXTX): Entry_0 channel count, Entry_1
//      the channels, Entry_2 TX power position, Entry_3 expected power (dBm),
//      Entry_4 reference-level adjustments allowed
//   5  its limits: Entry_0 power, Entry_1 integrity code, Entry_2
//      reference-level adjustments
//   6  input/output power check (3G_TEST_I/OCHK): Entry_0 delay (ms),
//      Entry_1 TX channel, Entry_2 RX channel, Entry_3 APC, Entry_4 DPC,
//      Entry_5 PA bias, Entry_6 DCDC reference, Entry_7 RX reading mode,
//      Entry_8 RBSS output level, Entry_9 RBSS expected input level (dBm)
//   7  its limits: Entry_0 output power, Entry_1 AK average, Entry_2 power
//      sense, Entry_3 integrity code, Entry_4 reference-level tries
// Every record is returned zeroed but for the fields named here.
#pragma once

#include <array>
#include <vector>

#include "stationcore/model_file.h"
#include "threegverify.h"
#include "twogtrim.h"
#include "twogverify.h"

namespace station {

// The GSM/EDGE band names and modulation names as the modules take them.
const char* GsmSystemName(int band);       // "GSM900", "DCS", "PCS", "GSM850"; "" outside 0..3
const char* GsmModulationName(int modulation);  // "GMSK", "8PSK"

// TX channels by GSM band index (0..3) and channel (low, middle, high).
std::array<std::array<int, 3>, 4> GsmTxChannels(const ModelFile& model);

struct RssiValues {
  twogtrim::RSSICalibrationAndAGCIndata in{};  // band and modulation names included
  std::array<Limits, 3> limits{};              // high, mid, low
};
RssiValues GsmRssiValues(const ModelFile& model, int band, int modulation);

struct RoughValues {
  twogverify::RoughOutputPowerCheckIndata in{};  // DutNo left 0
  Limits limit;
};
RoughValues GsmRoughValues(const ModelFile& model, int band, int modulation);

struct IoCheckValues {
  threegverify::InputOutputPowerCheckIndata in{};
  // dOutputPower, iAkAverage, iPowerSense, iIntegrityCode, iNumberOfRefLevelTries
  std::array<Limits, 5> limits{};
};
IoCheckValues WcdmaIoCheckValues(const ModelFile& model, int band);

struct MaxPowerValues {
  threegverify::MaximumOutputPowerIndata in{};  // channels cut to the record's room
  Limits power, integrity, refLevel;
};
MaxPowerValues WcdmaMaxPowerValues(const ModelFile& model, int band);

}  // namespace station
