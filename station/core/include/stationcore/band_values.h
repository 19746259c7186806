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
//   Tuning steps (every record field in the module's order; the band and
//   modulation names are the worker's, a list entry holds its numbers
//   separated by commas and is cut to its count and the record's room; a flag
//   entry gives "YES" when it is not 0, else "NO"):
//   2  XO calibration (2G_CAL_XO): Entry_0 TX channel, Entry_1 PA power,
//      Entry_2 VGA gain, Entry_3 AM offset, Entry_4 bursts averaged, Entry_5
//      delay (ms), Entry_6 the temperature boundaries (a list of Entry_18),
//      Entry_7 the ppm targets (a list of Entry_18 + 1), Entry_8 expected
//      power (dBm), Entry_9 fine-tune tolerance (ppm), Entry_10 and Entry_11
//      the largest and smallest coarse tune, Entry_12 and Entry_13 the first
//      coarse and fine tune, Entry_14 gradient, Entry_15, Entry_16, Entry_17
//      the target offsets (fine tune min, max, target; ppm), Entry_18 the
//      number of temperatures (0..30). Entries 0 to 10 keep the reader's
//      defaults of this item, so a model names every one.
//   3  its limits, Entry_0 to Entry_7 in the order of the result lines
//   4  XO test (2G_CAL_XORnD): Entry_0 TX channel, Entry_1 PA power, Entry_2
//      VGA gain, Entry_3 AM offset, Entry_4 bursts, Entry_5 delay (ms),
//      Entry_6 expected power (dBm), Entry_7 and Entry_8 the low and high
//      coarse tune of the gradient
//   5  its limits: Entry_0 low, Entry_1 high offset, Entry_2 gradient
//   6  power calibration and predistortion (2G_CAL_TX; the band word 850,
//      900, 1800 or 1900 is the worker's band): Entry_0 expected power (dBm),
//      Entry_1 first AM gain, Entry_2 channel, Entry_3 table index, Entry_4
//      largest AM gain, Entry_5 zone and Entry_6 reference capture delay
//      (ms), Entry_7 AM scale, Entry_8 debug, Entry_9 smallest burst
//      magnitude (V), Entry_10 back-off (dB), lists: Entry_11 the 6 zone
//      targets, Entry_12 the 32 GMSK and Entry_13 the 32 8PSK level targets,
//      Entry_14 the 12 GMSK and Entry_15 the 12 8PSK MS-table targets (dBm)
//   7  its limits: Entry_0 to Entry_5 the zone lines (AM remap, PM overflow,
//      negative amplitude, compression, AM remap overflow, AM overflow; the
//      same pair for every zone), Entry_6 total LUT scaling, Entry_7 initial
//      burst magnitude, Entry_8 PZ1 burst amplitude, Entry_9 PZ1 AM gain
//   12 VCO calibration (2G_CAL_VCO): Entry_0 TX channel, Entry_1 the 15 FM
//      gain and Entry_2 the 15 PLL bandwidth thresholds (lists), Entry_3
//      reference VCO gain, Entry_4 and Entry_5 first and last FM gain,
//      Entry_6 and Entry_7 first and last PLL bandwidth, Entry_8 single-band
//      calibration, Entry_9 second FM path
//   13 its limits: Entry_0 FM gain, Entry_1 PLL bandwidth, Entry_2 VCO gain
//   14 VCO test (2G_CAL_VCORnD): Entry_0 the 5 TX channels (a list), Entry_1
//      the 15 FM gain thresholds (a list), Entry_2 reference VCO gain,
//      Entry_3 and Entry_4 first and last FM gain
//   15 its limits: Entry_0 to Entry_4 VCO gain and Entry_5 to Entry_9 FM
//      gain per channel, Entry_10 to Entry_13 the sub-band offsets
//   16 power calibration set-up (2G_CAL_SETTX): Entry_0 ramp start, Entry_1
//      ramp top, Entry_2 ramp slope, Entry_3 ramps, Entry_4 oversampling,
//      Entry_5 trigger delay (s), Entry_6 average window, Entry_7 window
//      offset (symbols)
//   18 AM offset calibration (2G_CAL_AMOFFSET): Entry_0 the 12 AM gain
//      points (a list), Entry_1 reference value, Entry_2 step size (V),
//      Entry_3 average, Entry_4 ADC offset, Entry_5 no calibration
//   19 its limits, Entry_0 to Entry_3 in the order of the result lines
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
//   10 RSSI frequency compensation (3G_CAL_RXRSSI): Entry_0 reference
//      channel index, Entry_1 channel count, Entry_2 the channels, Entry_3
//      their generator frequencies (MHz; lists), Entry_4 settling delay
//      (ms), Entry_5 RX argument, Entry_6 downlink level (dBm), Entry_7 step
//      size
//   11 its limits: Entry_0 every channel's step, Entry_1 the reference
//      channel's reading
//   12 RX AGC (3G_CAL_RXAGC): Entry_0 downlink channel, Entry_1 AGC maximum,
//      Entry_2 generator frequency (MHz), Entry_3 read the RSSI table (flag),
//      Entry_4 level count, Entry_5 the levels (dBm, a list), Entry_6
//      calculate AGC_GMAX (flag), Entry_7 and Entry_8 lower and upper AGC
//      level (dBm), Entry_9 settling delay (ms), Entry_10 RX argument
//   13 its limits, Entry_0 to Entry_8 in the order of the result lines
//   14 TX calibration (3G_CAL_TX): Entry_0 to Entry_50 the record's fields
//      in its order from PowerSenseArgument to CalibrateSwitchPoint2 (the
//      channels Entry_10 and the pointer settings Entry_33 are lists of
//      Entry_9 and Entry_34 numbers; the four option words Entry_44, 48, 49,
//      50 are flags; the unread block is left out)
//   15 its limits: Entry_0 dPfsr_cal, 1 iADC_init, 2 iAPCfsrtest, 3
//      dPmaxonCHfsr, 4 every rgdPpmaxchannel, 5 dPower_ripple_vs_freq, 6
//      dDelta_power_delta_Freq_CL, 7 dPower_range_AM_sweep, 8
//      iADC_range_AM_sweep, 9 dPower_range_RM_sweep, 10 iSth, 11 iPosCL, 12
//      iADC_14 (the ADC target of the highest position), 13 dTpabs, 14
//      iADC_FSR, 15 iPosPmin
// Every record is returned zeroed but for the fields named here.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "stationcore/model_file.h"
#include "threegtrim.h"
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

// The GSM/EDGE tuning steps.
struct XoValues {
  twogtrim::XOCalibrationIndata in{};
  std::array<Limits, 8> limits{};
};
XoValues GsmXoValues(const ModelFile& model, int band, int modulation);

struct XoTestValues {
  twogtrim::XOTestRDIndata in{};
  std::array<Limits, 3> limits{};
};
XoTestValues GsmXoTestValues(const ModelFile& model, int band, int modulation);

struct VcoValues {
  twogtrim::VCOFullCalibrationIndata in{};
  std::array<Limits, 3> limits{};  // FM gain, PLL bandwidth, VCO gain
};
VcoValues GsmVcoValues(const ModelFile& model, int band, int modulation);

struct VcoTestValues {
  twogtrim::VCOTestRnDIndata in{};
  std::array<Limits, twogtrim::kVcoTestChannels> vcoGain{}, fmGain{};
  std::array<Limits, twogtrim::kVcoTestChannels - 1> subBand{};
};
VcoTestValues GsmVcoTestValues(const ModelFile& model, int band, int modulation);

twogtrim::SetupPowerCalAndPreDistIndata GsmPowerSetupValues(const ModelFile& model, int band);

struct PowerCalValues {
  twogtrim::PowerCalAndPreDistIndata in{};
  std::array<Limits, 6> zone{};  // the zone lines in their order
  Limits lutScaling, initialBurst, pz1Burst, pz1Gain;
};
PowerCalValues GsmPowerCalValues(const ModelFile& model, int band);

struct AmOffsetValues {
  twogtrim::AMOffsetCalibrationIndata in{};
  std::array<Limits, 4> limits{};
};
AmOffsetValues GsmAmOffsetValues(const ModelFile& model, int band);

// The WCDMA tuning steps (their records live on the heap).
struct RssiCompValues {
  std::unique_ptr<threegtrim::RssiFreqCompIndata> in = std::make_unique<threegtrim::RssiFreqCompIndata>();
  Limits step, reference;
};
RssiCompValues WcdmaRssiCompValues(const ModelFile& model, int band);

struct RxAgcValues {
  std::unique_ptr<threegtrim::RxAgcIndata> in = std::make_unique<threegtrim::RxAgcIndata>();
  std::array<Limits, 9> limits{};
};
RxAgcValues WcdmaRxAgcValues(const ModelFile& model, int band);

struct TxCalValues {
  std::unique_ptr<threegtrim::TxCalibrationIndata> in = std::make_unique<threegtrim::TxCalibrationIndata>();
  std::array<Limits, 16> limits{};
};
TxCalValues WcdmaTxCalValues(const ModelFile& model, int band);

}  // namespace station
