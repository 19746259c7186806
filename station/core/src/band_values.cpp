// The per-band model values of the module records (see band_values.h for the
// layout).
#include "stationcore/band_values.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

namespace station {
namespace {

int Whole(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -2.0e9, 2.0e9));
}

// A list entry into a record's array: `count` numbers (clamped to 0..room).
// Returns the count used.
template <typename T>
int FillList(const ModelItem& item, int entry, int count, T* target, int room) {
  const std::vector<double> list = item.List("Entry_" + std::to_string(entry) + "_Value", count, room);
  for (size_t k = 0; k < list.size(); ++k) {
    if constexpr (std::is_integral_v<T>) {
      target[k] = Whole(list[k]);
    } else {
      target[k] = list[k];
    }
  }
  return static_cast<int>(list.size());
}

const char* Flag(const ModelItem& item, int entry) { return item.IntValue(entry) != 0 ? "YES" : "NO"; }

template <size_t N>
void LimitsFrom(const ModelItem& item, int first, std::array<Limits, N>& limits) {
  for (size_t k = 0; k < N; ++k) limits[k] = item.LimitPair(first + static_cast<int>(k));
}

}  // namespace

const char* GsmSystemName(int band) {
  static constexpr const char* kNames[] = {"GSM900", "DCS", "PCS", "GSM850"};
  return band >= 0 && band < 4 ? kNames[band] : "";
}

const char* GsmModulationName(int modulation) { return modulation == 1 ? "8PSK" : "GMSK"; }

std::array<std::array<int, 3>, 4> GsmTxChannels(const ModelFile& model) {
  std::array<std::array<int, 3>, 4> channels{};
  for (int band = 0; band < 4; ++band) {
    const std::vector<double> list = model.GsmBand(band).Item(0).List("Entry_0_Value", 3, 3);
    for (size_t k = 0; k < list.size() && k < 3; ++k) channels[static_cast<size_t>(band)][k] = Whole(list[k]);
  }
  return channels;
}

RssiValues GsmRssiValues(const ModelFile& model, int band, int modulation) {
  const BandBlock& block = model.GsmBand(band);
  const ModelItem& values = block.Item(8);
  const ModelItem& limits = block.Item(9);
  RssiValues v;
  v.in.Channel = values.IntValue(1);
  v.in.DelayTimeBeforeMeasure = values.IntValue(2);
  v.in.BsPowerAGCHigh = values.Value(3);
  v.in.BsPowerAGCMid = values.Value(5);
  v.in.BsPowerAGCLow = values.Value(6);
  v.in.FrequencyBand = GsmSystemName(band);
  v.in.ModulationType = GsmModulationName(modulation);
  v.limits = {limits.LimitPair(0), limits.LimitPair(1), limits.LimitPair(2)};
  return v;
}

RoughValues GsmRoughValues(const ModelFile& model, int band, int modulation) {
  const BandBlock& block = model.GsmBand(band);
  const ModelItem& values = block.Item(10);
  RoughValues v;
  v.in.MsTxChannel = values.IntValue(0);
  v.in.MsTxPowerLevel = values.IntValue(1);
  v.in.NoOfBurstsForAvg = values.IntValue(2);
  v.in.DelayTimeBeforeMeasure = values.IntValue(3);
  v.in.SystemType = GsmSystemName(band);
  v.in.ModulationType = GsmModulationName(modulation);
  v.limit = block.Item(11).LimitPair(3);
  return v;
}

IoCheckValues WcdmaIoCheckValues(const ModelFile& model, int band) {
  const BandBlock& block = model.WcdmaBand(band);
  const ModelItem& values = block.Item(6);
  const ModelItem& limits = block.Item(7);
  IoCheckValues v;
  threegverify::InputOutputPowerCheckIndata& in = v.in;
  in.Delay = values.IntValue(0);
  in.TxChannel = values.IntValue(1);
  in.RxChannel = values.IntValue(2);
  in.ApcValue = values.IntValue(3);
  in.DpcValue = values.IntValue(4);
  in.PaBias = values.IntValue(5);
  in.DcdcRef = values.IntValue(6);
  in.RxReadingMode = values.IntValue(7);
  in.RbssOutputLevel = values.Value(8);
  in.RbssExpectedInputLevel = values.Value(9);
  in.Diversity = "NO";
  in.MaxRefLevelAdjustments = 4;
  for (int k = 0; k < 5; ++k) v.limits[static_cast<size_t>(k)] = limits.LimitPair(k);
  return v;
}

MaxPowerValues WcdmaMaxPowerValues(const ModelFile& model, int band) {
  const BandBlock& block = model.WcdmaBand(band);
  const ModelItem& values = block.Item(4);
  const ModelItem& limits = block.Item(5);
  MaxPowerValues v;
  const std::vector<double> channels =
      values.List("Entry_1_Value", values.IntValue(0), threegverify::kMaxChannels);
  for (size_t k = 0; k < channels.size(); ++k) v.in.Channels[k] = Whole(channels[k]);
  v.in.NumberOfChannels = static_cast<int>(channels.size());
  v.in.TxPowerPosition = values.IntValue(2);
  v.in.ExpectedPowerLevel = values.Value(3);
  v.in.ModulationType = "WCDMA";
  v.in.MaxRefLevelAdjustments = values.IntValue(4);
  v.power = limits.LimitPair(0);
  v.integrity = limits.LimitPair(1);
  v.refLevel = limits.LimitPair(2);
  return v;
}

// --- GSM/EDGE tuning ---------------------------------------------------------

XoValues GsmXoValues(const ModelFile& model, int band, int modulation) {
  const BandBlock& block = model.GsmBand(band);
  const ModelItem& v = block.Item(2);
  XoValues x;
  twogtrim::XOCalibrationIndata& in = x.in;
  in.MsTxChannel = v.IntValue(0);
  in.iPowTx = v.IntValue(1);
  in.VgaGain = v.IntValue(2);
  in.AmOffset = v.IntValue(3);
  in.NumberofBurstsForAveraging = v.IntValue(4);
  in.DelayTimeBeforeMeasure = v.IntValue(5);
  const int temperatures = std::clamp(v.IntValue(18), 0, twogtrim::kXoTemperatures);
  FillList(v, 6, temperatures, in.TemperatureBoundaries, twogtrim::kXoTemperatures);
  FillList(v, 7, temperatures + 1, in.PpmTargets, twogtrim::kXoTemperatures + 1);
  in.ExpectedPowerLevel = v.Value(8);
  in.FrequencyBand = GsmSystemName(band);
  in.ModulationType = GsmModulationName(modulation);
  in.XOFineTTolerance = v.Value(9);
  in.MaxXOCoarseTuneSetting = v.IntValue(10);
  in.MinXOCoarseTuneSetting = v.IntValue(11);
  in.XOCoarseTInit = v.IntValue(12);
  in.XOFineTInit = v.IntValue(13);
  in.Gradient = v.Value(14);
  in.TarFeXOFineTMin = v.Value(15);
  in.TarFeXOFineTMax = v.Value(16);
  in.TarFeXOFineT = v.Value(17);
  in.NumberOfTemperatures = temperatures;
  LimitsFrom(block.Item(3), 0, x.limits);
  return x;
}

XoTestValues GsmXoTestValues(const ModelFile& model, int band, int modulation) {
  const BandBlock& block = model.GsmBand(band);
  const ModelItem& v = block.Item(4);
  XoTestValues x;
  twogtrim::XOTestRDIndata& in = x.in;
  in.MsTxChannels = v.IntValue(0);
  in.iPowTx = v.IntValue(1);
  in.VgaGain = v.IntValue(2);
  in.AmOffset = v.IntValue(3);
  in.NumberofBurstsForAveraging = v.IntValue(4);
  in.DelayTimeBeforeMeasure = v.IntValue(5);
  in.ExpectedPowerLevel = v.Value(6);
  in.FrequencyBand = GsmSystemName(band);
  in.ModulationType = GsmModulationName(modulation);
  in.GradLowXOCoarseTuneSetting = v.IntValue(7);
  in.GradHighXOCoarseTuneSetting = v.IntValue(8);
  LimitsFrom(block.Item(5), 0, x.limits);
  return x;
}

VcoValues GsmVcoValues(const ModelFile& model, int band, int modulation) {
  const BandBlock& block = model.GsmBand(band);
  const ModelItem& v = block.Item(12);
  VcoValues x;
  twogtrim::VCOFullCalibrationIndata& in = x.in;
  in.MsTxChannel = v.IntValue(0);
  in.FrequencyBand = GsmSystemName(band);
  in.ModulationType = GsmModulationName(modulation);
  FillList(v, 1, twogtrim::kVcoThresholds, in.FMGainThresholds, twogtrim::kVcoThresholds);
  FillList(v, 2, twogtrim::kVcoThresholds, in.PLLBwThresholds, twogtrim::kVcoThresholds);
  in.ReferenceVcoGain = v.Value(3);
  in.FMGainFirst = v.IntValue(4);
  in.FMGainLast = v.IntValue(5);
  in.PLLBwFirst = v.IntValue(6);
  in.PLLBwLast = v.IntValue(7);
  in.SingleBandVCOCal = v.IntValue(8);
  in.SecondFmPath = v.IntValue(9);
  LimitsFrom(block.Item(13), 0, x.limits);
  return x;
}

VcoTestValues GsmVcoTestValues(const ModelFile& model, int band, int modulation) {
  const BandBlock& block = model.GsmBand(band);
  const ModelItem& v = block.Item(14);
  VcoTestValues x;
  twogtrim::VCOTestRnDIndata& in = x.in;
  FillList(v, 0, twogtrim::kVcoTestChannels, in.MsTxChannel, twogtrim::kVcoTestChannels);
  in.FrequencyBand = GsmSystemName(band);
  in.ModulationType = GsmModulationName(modulation);
  FillList(v, 1, twogtrim::kVcoThresholds, in.FMGainThresholds, twogtrim::kVcoThresholds);
  in.ReferenceVcoGain = v.Value(2);
  in.FMGainFirst = v.IntValue(3);
  in.FMGainLast = v.IntValue(4);
  const ModelItem& limits = block.Item(15);
  LimitsFrom(limits, 0, x.vcoGain);
  LimitsFrom(limits, twogtrim::kVcoTestChannels, x.fmGain);
  LimitsFrom(limits, 2 * twogtrim::kVcoTestChannels, x.subBand);
  return x;
}

twogtrim::SetupPowerCalAndPreDistIndata GsmPowerSetupValues(const ModelFile& model, int band) {
  const ModelItem& v = model.GsmBand(band).Item(16);
  return {v.IntValue(0), v.IntValue(1), v.IntValue(2), v.IntValue(3), v.IntValue(4),
          v.Value(5),    v.IntValue(6), v.IntValue(7)};
}

PowerCalValues GsmPowerCalValues(const ModelFile& model, int band) {
  static constexpr int kBandWords[] = {900, 1800, 1900, 850};
  const BandBlock& block = model.GsmBand(band);
  const ModelItem& v = block.Item(6);
  PowerCalValues x;
  twogtrim::PowerCalAndPreDistIndata& in = x.in;
  in.Band = band >= 0 && band < 4 ? kBandWords[band] : 0;
  in.ExpectedPower = v.Value(0);
  in.StartAMGain = v.IntValue(1);
  in.Channel = v.IntValue(2);
  in.GdfsTableIndex = v.IntValue(3);
  in.MaxAMGain = v.IntValue(4);
  in.ZoneCaptureDelay = v.IntValue(5);
  in.ReferenceCaptureDelay = v.IntValue(6);
  in.AMScale = v.IntValue(7);
  in.Debug = v.IntValue(8);
  in.MinBurstMagnitude = v.Value(9);
  in.BackOff = v.Value(10);
  FillList(v, 11, twogtrim::kPowerZones + 1, in.ZoneTargets, twogtrim::kPowerZones + 1);
  FillList(v, 12, twogtrim::kPowerLevels, in.GmskTargets, twogtrim::kPowerLevels);
  FillList(v, 13, twogtrim::kPowerLevels, in.EpskTargets, twogtrim::kPowerLevels);
  FillList(v, 14, twogtrim::kMsTableEntries, in.GmskMsTargets, twogtrim::kMsTableEntries);
  FillList(v, 15, twogtrim::kMsTableEntries, in.EpskMsTargets, twogtrim::kMsTableEntries);
  const ModelItem& limits = block.Item(7);
  LimitsFrom(limits, 0, x.zone);
  x.lutScaling = limits.LimitPair(6);
  x.initialBurst = limits.LimitPair(7);
  x.pz1Burst = limits.LimitPair(8);
  x.pz1Gain = limits.LimitPair(9);
  return x;
}

AmOffsetValues GsmAmOffsetValues(const ModelFile& model, int band) {
  const BandBlock& block = model.GsmBand(band);
  const ModelItem& v = block.Item(18);
  AmOffsetValues x;
  twogtrim::AMOffsetCalibrationIndata& in = x.in;
  FillList(v, 0, twogtrim::kAMGainCalibPoints, in.rgiAMGainCalibPoints, twogtrim::kAMGainCalibPoints);
  in.AMOffsetRefValue = v.IntValue(1);
  in.AMOffsetStepSize = v.Value(2);
  in.UseAverage = v.IntValue(3);
  in.UseAdcOffset = v.IntValue(4);
  in.NoCalibration = v.IntValue(5);
  LimitsFrom(block.Item(19), 0, x.limits);
  return x;
}

// --- WCDMA tuning -------------------------------------------------------------

RssiCompValues WcdmaRssiCompValues(const ModelFile& model, int band) {
  const BandBlock& block = model.WcdmaBand(band);
  const ModelItem& v = block.Item(10);
  RssiCompValues x;
  threegtrim::RssiFreqCompIndata& in = *x.in;
  in.ReferenceIndex = v.IntValue(0);
  const int count = std::clamp(v.IntValue(1), 0, threegtrim::kRssiChannels);
  FillList(v, 2, count, in.Channels, threegtrim::kRssiChannels);
  FillList(v, 3, count, in.FrequenciesMHz, threegtrim::kRssiChannels);
  in.NumberOfChannels = count;
  in.SettlingDelay = v.IntValue(4);
  in.RxArgument = v.IntValue(5);
  in.DownlinkLevel = v.Value(6);
  in.StepSize = v.Value(7);
  const ModelItem& limits = block.Item(11);
  x.step = limits.LimitPair(0);
  x.reference = limits.LimitPair(1);
  return x;
}

RxAgcValues WcdmaRxAgcValues(const ModelFile& model, int band) {
  const BandBlock& block = model.WcdmaBand(band);
  const ModelItem& v = block.Item(12);
  RxAgcValues x;
  threegtrim::RxAgcIndata& in = *x.in;
  in.DownlinkUarfcn = v.IntValue(0);
  in.AgcMax = v.IntValue(1);
  in.GeneratorFrequencyMHz = v.Value(2);
  in.ReadRssiTable = Flag(v, 3);
  in.NumberOfLevels = FillList(v, 5, v.IntValue(4), in.Levels, threegtrim::kRxAgcLevels);
  in.CalculateAgcGmax = Flag(v, 6);
  in.LowerAgcLevel = v.Value(7);
  in.UpperAgcLevel = v.Value(8);
  in.SettlingDelay = v.IntValue(9);
  in.RxArgument = v.IntValue(10);
  LimitsFrom(block.Item(13), 0, x.limits);
  return x;
}

TxCalValues WcdmaTxCalValues(const ModelFile& model, int band) {
  const BandBlock& block = model.WcdmaBand(band);
  const ModelItem& v = block.Item(14);
  TxCalValues x;
  threegtrim::TxCalibrationIndata& in = *x.in;
  in.PowerSenseArgument = v.IntValue(0);
  in.CHfsrIndex = v.IntValue(1);
  in.ReferenceIndex = v.IntValue(2);
  in.InitialAdcFsr = v.IntValue(3);
  in.MrCheckLimit = v.Value(4);
  in.FsrTemperatureCoefficient = v.Value(5);
  in.FsrDivisor = v.IntValue(6);
  in.UpperReferenceTemperature = v.IntValue(7);
  in.LowerReferenceTemperature = v.IntValue(8);
  // Every per-channel result list of the module holds kTxEntries.
  in.NumberOfChannels = FillList(v, 10, v.IntValue(9), in.Channels, threegtrim::kTxEntries);
  in.PfsrTarget = v.Value(11);
  in.PfsrLow = v.Value(12);
  in.PfsrHigh = v.Value(13);
  in.AdcInitLow = v.IntValue(14);
  in.AdcInitHigh = v.IntValue(15);
  in.PpmaxTarget = v.Value(16);
  in.PpmaxLow = v.Value(17);
  in.PpmaxHigh = v.Value(18);
  in.SweepUarfcn = v.IntValue(19);
  in.MinPowerDifference = v.Value(20);
  in.MinApcDifference = v.IntValue(21);
  in.AmPowerRangeHigh = v.Value(22);
  in.AmPowerRangeLow = v.Value(23);
  in.AmPowerStepDifference = v.Value(24);
  in.AmAdcRangeHigh = v.IntValue(25);
  in.AmAdcRangeLow = v.IntValue(26);
  in.AmAdcStepDifference = v.IntValue(27);
  in.RmPowerRangeHigh = v.Value(28);
  in.RmPowerRangeLow = v.Value(29);
  in.RmPowerStepDifference = v.Value(30);
  in.TemperatureLow = v.IntValue(31);
  in.TemperatureHigh = v.IntValue(32);
  in.NumberOfPointerSettings = FillList(v, 33, v.IntValue(34), in.PointerSettings, threegtrim::kTxEntries);
  in.PiaAdcMargin = v.IntValue(35);
  in.PiaPositionOffset = v.IntValue(36);
  in.ApcMaximum = v.IntValue(37);
  in.AdcMaximum = v.IntValue(38);
  in.RmPositionStep = v.IntValue(39);
  in.AmTrigger = v.Value(40);
  in.RmTrigger = v.Value(41);
  in.RmExpectedPower = v.Value(42);
  in.FsrFactor = v.IntValue(43);
  in.DoubleSweep = Flag(v, 44);
  in.AmMinimumStep = v.Value(45);
  in.RmMinimumStep = v.Value(46);
  in.SettlingDelay = v.IntValue(47);
  in.UsePaSwitchPoints = Flag(v, 48);
  in.CalibrateSwitchPoint1 = Flag(v, 49);
  in.CalibrateSwitchPoint2 = Flag(v, 50);
  LimitsFrom(block.Item(15), 0, x.limits);
  return x;
}

}  // namespace station
