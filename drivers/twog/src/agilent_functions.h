// The pure pieces of the Agilent tester models: carrier frequencies by band
// index, the integrity-to-validity mapping, big-endian block floats, the INIT
// text of a measurement start with its time-out choices, and the evaluation
// of the two loss tables into one instrument table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cellprobe2 {

constexpr double kNoValue = -999999.0;
constexpr double kNoResult = 9.91e37;  // the instrument's "nothing measured"

// Band index 0 GSM 850, 1 E-GSM, 2 DCS, 3 PCS; direction 0 uplink, 1
// downlink. 0.0 for another band, direction, or an E-GSM channel 125..974.
double ArfcnToHz(int bandIndex, int arfcn, int direction);
// Whether the ARFCN is one of the band's channels.
bool ValidArfcn(int bandIndex, int arfcn);

// printf-style text with numbers in the "C" locale, whatever the process's.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The instrument's integrity indicator as the interface's validity value.
int IntegrityToValidity(int integrity);

// The n-th 4-byte field (from 1) of `data` as a big-endian IEEE-754 single;
// -999999 for n below 1 or a field past the end of the data.
double FloatFromBytes(std::string_view data, int n);

// What a start asks of the instrument.
struct TStartCounts {
  int pfer = 0, modulationSpectrum = 0, switchingSpectrum = 0, power = 0, pvt = 0, berFrames = 0;
  int modulationOffsets = 2, switchingOffsets = 2;
};
enum class TimedMeasurement { Pfer, Orfs, Txp, Pvt, Ber, Count };
struct TStartPlan {
  std::string init;  // "INIT:PFER;TXP" or empty when nothing is started
  // The time-out candidate of each timed measurement that the start names
  // (seconds; < 0: not named).
  double candidate[static_cast<int>(TimedMeasurement::Count)] = {-1, -1, -1, -1, -1};
};
// bits: the StartMeasurement bits; berLoop: the loopback mode (40/42 BERR,
// 41 FBER, else no BER).
TStartPlan PlanStart(int bits, const TStartCounts& counts, int berLoop);

// One point of a loss table.
struct TLossPoint {
  double frequency;
  double loss;
};
// The uplink and downlink tables merged by frequency, each frequency once
// (a repeat keeps the first); false when the list would exceed `limit`.
bool MergeLossTables(const std::vector<TLossPoint>& uplink, const std::vector<TLossPoint>& downlink,
                     size_t limit, std::vector<TLossPoint>* merged);
// Drops the points whose loss repeats a neighbour's (within 0.00001), for
// lists of more than two points.
void DropRepeatedLosses(std::vector<TLossPoint>* points);
// "SYST:CORR:SFR a HZ,b HZ..." and "SYST:CORR -la,-lb..." of a list.
std::string LossFrequencyCommand(const std::vector<TLossPoint>& points);
std::string LossValueCommand(const std::vector<TLossPoint>& points);

}  // namespace cellprobe2
