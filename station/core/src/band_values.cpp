// The per-band model values of the module records (see band_values.h for the
// layout).
#include "stationcore/band_values.h"

#include <algorithm>
#include <cmath>

namespace station {
namespace {

int Whole(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -2.0e9, 2.0e9));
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

}  // namespace station
