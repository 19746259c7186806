// CAnMt8820a: measurement conditions, the batched start, the polled wait,
// results with their no-result handling and validity, the measurement-error
// register and the IQ capture.
#include <benchplat/clock.h>
#include <driverframe/parse.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anmt8820.h"

namespace cellprobe2 {
namespace {

using mt8820::kNoValue;

// Used by SpectrumRule when the caller's own list is empty. The position in the table is also the
// position in the result array, so the carrier at index 12 keeps its slot: the modulation spectrum
// skips it and leaves -999999 there, while the switching spectrum does query offset 0.
constexpr double kDefaultOffsets[mt8820::kOffsets] = {-2000, -1800, -1600, -1400, -1200, -1000, -800, -600, -400,
                                                      -250,  -200,  -100,  0,     100,   200,   250,  400,  600,
                                                      800,   1000,  1200,  1400,  1600,  1800,  2000};
// Seconds, like the caller's time points; they leave as microseconds, so the first one is sent as
// "PWR_LEADTM 1,-28.00".
constexpr double kDefaultLeading[4] = {-0.000028, -0.000018, -0.00001, 0};
// Time points 1 to 4 of the trailing edge. They are stored behind the four leading ones and
// numbered from 1 again, so the first is sent as "PWR_TRAILTM 1,542.80".
constexpr double kDefaultTrailing[4] = {0.0005428, 0.0005528, 0.0005608, 0.0005708};
constexpr double kTrailingFrom = 0.000029;  // seconds: a later point is on the trailing edge

// Bits of the set handed to StartMeasurement and WaitForMeasurementComplete; they may be combined.
// Multi-burst and IQ are exceptions: StartMeasurement handles them first and returns, so other
// bits beside them start nothing.
constexpr int kModulation = 0x1, kModulationSpectrum = 0x2, kMultiBurst = 0x4, kPower = 0x8, kPvt = 0x10,
              kSwitching = 0x40, kReceiver = 0x80, kAudio = 0x100, kUnmodulated = 0x200, kIq = 0x400;
// The kinds whose wait is txWait_ in WaitForMeasurementComplete.
constexpr int kTransmitter = kModulation | kModulationSpectrum | kPower | kPvt | kSwitching | kUnmodulated;

// The instrument marks a missing result with the number +999999, whereas the interface and the
// parser use -999999. Result turns the one into the other.
bool IsNoResult(double value) { return std::fabs(value - 999999.0) <= 0.00001; }
// The missing-value mark has to bypass fabs: -999999 would become 999999 and pass for a reading.
double Absolute(double value) { return value == kNoValue ? value : std::fabs(value); }
// Folds a signed maximum and minimum into one worst case: 4.0 and -6.5 give 6.5. If one of the two
// is missing the outcome is missing, because the other alone may not be the worst.
double LargerAbsolute(double a, double b) {
  if (a == kNoValue || b == kNoValue) return kNoValue;
  return std::max(std::fabs(a), std::fabs(b));
}

}  // namespace

// ---------------------------------------------------------------------------
// Conditions

int CAnMt8820a::SetModulationMeasurementConditions(int count) {
  // The pattern of the count setters: the command is left out when state tracking is on and the
  // cached value equals the new one, and the cache changes after a successful send, so a failed
  // command goes out again next time. StartMeasurement also derives its waiting time from this
  // count.
  if (!Same(modCount_, count)) {
    if (int code = Command("SetModulationMeasurementConditions", "MOD_COUNT %d", count)) return code;
    modCount_ = count;
  }
  return CheckError();
}

int CAnMt8820a::SetPowerMeasurementConditions(int count) {
  if (!Same(powerCount_, count)) {
    if (int code = Command("SetPowerMeasurementConditions", "PWR_COUNT %d", count)) return code;
    powerCount_ = count;
  }
  return CheckError();
}

// Shared by both spectrum setters. The count goes to the instrument, the offsets stay in the
// driver and later shape the queries of SpectrumRule. A list shorter than 25 ends with -DBL_MAX:
// three offsets fill entries 0 to 2 and entry 3 holds the mark.
int CAnMt8820a::OffsetList(bool modulation, int count, double* offsets, int length) {
  const char* method = modulation ? "SetModulationSpectrumMeasurementConditions" : "SetSwitchingSpectrumMeasurementConditions";
  // A reference, so that the assignment after the command updates the member belonging to the
  // chosen spectrum.
  int& cached = modulation ? orfsmdCount_ : orfsswCount_;
  if (!Same(cached, count)) {
    if (int code = Command(method, modulation ? "ORFSMD_COUNT %d" : "ORFSSW_COUNT %d", count)) return code;
    cached = count;
  }
  // A null array is refused whatever the length; the length merely decides which argument the
  // message blames. The count has already been sent by then.
  if (!offsets) {
    if (length >= 1 && length <= mt8820::kOffsets)
      return ReportError(2, "Invalid array value(s) in array pdFrequencyOffsetArray in method %s.", method);
    return ReportError(2, "Invalid array length (nArrayLength) in method %s.", method);
  }
  // Must stand before the loop, which writes into an array of 25 entries.
  if (length > mt8820::kOffsets) return ReportError(2, "Invalid array length in method %s.", method);
  std::array<double, mt8820::kOffsets>& list = modulation ? modOffsets_ : swOffsets_;
  for (int i = 0; i < length; ++i) {
    const double offset = offsets[i];
    if (modulation ? offset == 0.0 : std::fabs(offset) <= 0.00001) {
      // The list is cut at the rejected offset. Entries before it remain in force, and if the very
      // first offset was zero the list is empty, which makes SpectrumRule use the default table.
      if (i < mt8820::kOffsets) list[static_cast<size_t>(i)] = -DBL_MAX;
      return ReportError(2, modulation ? "Zero frequency offset is not a valid value in parameter pdFrequencyOffsetArray."
                                       : "Zero frequency offset is not a valid value in parameter "
                                         "pdFrequencyOffsetArray in method SetSwitchingSpectrumMeasurementConditions.");
    }
    list[static_cast<size_t>(i)] = offset;
  }
  // A full list of 25 has no room for the end mark and needs none, since the reader is bounded by
  // the array size. A length of zero or below marks entry 0, which means the default offsets.
  if (length < mt8820::kOffsets) list[static_cast<size_t>(std::max(length, 0))] = -DBL_MAX;
  return CheckError();
}

int CAnMt8820a::SetModulationSpectrumMeasurementConditions(int count, double* offsets, int length) {
  return OffsetList(true, count, offsets, length);
}

int CAnMt8820a::SetSwitchingSpectrumMeasurementConditions(int count, double* offsets, int length) {
  return OffsetList(false, count, offsets, length);
}

// Sets the count, the statistic and the time points, in that order. An invalid statistic or length
// is therefore reported after the count has gone out. The statistic is kept in the driver and
// picks the query prefix in GetMeasuredPowerVersusTime2.
int CAnMt8820a::SetPowerVersusTimeMeasurementConditions(int count, int statistic, double* times, int length) {
  constexpr const char* kMethod = "SetPowerVersusTimeMeasurementConditions";
  if (!Same(pvtCount_, count)) {
    if (int code = Command(kMethod, "PWR_COUNT %d", count)) return code;
    pvtCount_ = count;
  }
  // 8 is average, 9 maximum and 10 minimum; -1 leaves the earlier choice as it is.
  if (statistic != -1 && (statistic < 8 || statistic > 10))
    return ReportError(2, "Invalid statistical analaysis type in method SetPowerVersusTimeMeasurementConditions.");
  if (statistic != -1) pvtStatistic_ = statistic;
  // Guards the writes to timePoints_ below. The check applies even when times is null and the
  // defaults would be used.
  if (length > mt8820::kTimePoints)
    return ReportError(2, "Invalid array length in method SetPowerVersusTimeMeasurementConditions.");
  // Sends one time point and records it at index "at". The instrument numbers leading and trailing
  // points separately and expects microseconds, hence the separate number and the factor 1e6. The
  // record is also what the result query walks through later.
  auto point = [&](size_t at, double seconds, bool trailing, int number) {
    if (!(StateTracking() && timePoints_[at] != -DBL_MAX && std::fabs(timePoints_[at] - seconds) <= 0.00001)) {
      if (int code = Command(kMethod, trailing ? "PWR_TRAILTM %d,%.2f" : "PWR_LEADTM %d,%.2f", number, seconds * 1e6))
        return code;
    }
    timePoints_[at] = seconds;
    return 0;
  };
  if (times) {
    int leading = 0, trailing = 0;
    const int n = std::max(length, 0);
    // Points keep the caller's order, but each edge has its own counter. Times of -28 us, 0 and
    // 542.8 us become leading 1, leading 2 and trailing 1. GetMeasuredPowerVersusTime2 repeats
    // this numbering, so the two loops must be changed together.
    for (int i = 0; i < n; ++i) {
      const bool late = times[i] > kTrailingFrom;
      if (int code = point(static_cast<size_t>(i), times[i], late, late ? ++trailing : ++leading)) return code;
    }
    // Ends a partly filled list. With no points the mark lands in entry 0, and the result method
    // then leaves the caller's power array untouched.
    if (n < mt8820::kTimePoints) timePoints_[static_cast<size_t>(n)] = -DBL_MAX;
  } else {
    // A null array selects the eight default points, four on each edge, with the trailing ones in
    // entries 4 to 7.
    for (int i = 0; i < 4; ++i)
      if (int code = point(static_cast<size_t>(i), kDefaultLeading[i], false, i + 1)) return code;
    for (int i = 0; i < 4; ++i)
      if (int code = point(static_cast<size_t>(4 + i), kDefaultTrailing[i], true, i + 1)) return code;
    // Clears leftovers of an earlier, longer list, so that the result loop stops after the eight
    // defaults.
    for (size_t i = 8; i < mt8820::kTimePoints; ++i) timePoints_[i] = -DBL_MAX;
  }
  return CheckError();
}

// Nothing is sent here; StartMeasurement passes the number on with the sweep command and bases its
// wait on it. The deviation is ignored.
int CAnMt8820a::SetMultiBurstMeasurementConditions(int bursts, double) {
  if (bursts < 1 || bursts > 500) return ReportError(2, "Parameter error in method SetMultiBurstMeasurementConditions.");
  multiBursts_ = bursts;
  return CheckError();
}

// Sets the downlink level and the sample counts for a receiver measurement. Which counts are sent
// depends on the loopback type already in force, so the loopback mode has to be chosen before this
// call; with types other than 40, 41 and 42 no count goes out.
int CAnMt8820a::SetBerMeasurementConditions(double level, int frames, int classIbBits, int classIIBits) {
  constexpr const char* kMethod = "SetBerMeasurementConditions";
  // Kept for LevelRestore, which the bit error rate getters call after reading. A level of
  // -DBL_MAX means none was given and makes that step do nothing.
  berLevel_ = level;
  int classIb = 0, classII = 0, fast = 0;
  // Explicit bit counts apply when both are non-zero. If either is zero, both are dropped and the
  // counts come from the frames: 100 frames give 13200 class Ib, 7800 class II and 11400 fast
  // samples.
  if (classIbBits != 0 && classIIBits != 0) {
    classIb = classIbBits, classII = classIIBits, fast = classIIBits;
  } else {
    classIb = 132 * frames, classII = 78 * frames, fast = 114 * frames;
  }
  if (level != -DBL_MAX && !Same(downlinkLevel_, level)) {
    if (int code = Command(kMethod, "OLVL %lfDBM", level)) return code;
    downlinkLevel_ = level;
  }
  // Types 40 and 42 count class Ib and class II bits separately, while type 41 has the single fast
  // count. These are the same types that GetMeasuredBitErrorRate2 accepts for its frame result.
  if (loopbackType_ == 40 || loopbackType_ == 42) {
    if (!Same(classIbSamples_, classIb)) {
      if (int code = Command(kMethod, "BER_SAMPLE CIB, %d", classIb)) return code;
      classIbSamples_ = classIb;
    }
    if (!Same(classIISamples_, classII)) {
      if (int code = Command(kMethod, "BER_SAMPLE CII, %d", classII)) return code;
      classIISamples_ = classII;
    }
  } else if (loopbackType_ == 41 && !Same(fastSamples_, fast)) {
    if (int code = Command(kMethod, "BER_SAMPLE FAST, %d", fast)) return code;
    fastSamples_ = fast;
  }
  return CheckError();
}

// Turns a duration in seconds into a sample count at 1625000 samples a second: 0.001 s is 1625
// samples. Nothing is sent; the delay and the count are used when StartMeasurement starts the
// capture and GetMeasuredIQVector reads it.
int CAnMt8820a::SetIQVectorMeasurementConditions(double delay, double length, int* samples, double* rate) {
  if (rate) *rate = mt8820::kIqRate;
  iqDelay_ = delay;
  const double counted = length * mt8820::kIqRate;
  // Clamped before the cast, because converting a double outside the range of int is undefined
  // behaviour in C++. A clamped value is then caught by the limit check below.
  const int count = counted >= INT32_MAX ? INT32_MAX : counted <= INT32_MIN ? INT32_MIN : static_cast<int>(counted);
  // Written ahead of the limit check, so a caller whose length is refused still sees how many
  // samples it would have needed. The limit of 7999 corresponds to about 4.92 ms.
  if (samples) *samples = count;
  if (count > mt8820::kIqMaxSamples || count < 0)
    return ReportError(2, "The Anritsu MT8820A can only handle %d IQ-samples in method GetMeasuredIQVector.",
                       mt8820::kIqMaxSamples);
  // Reached with a valid count only; after a refusal an earlier valid count and the flag stay as
  // they were.
  iqSamples_ = count;
  iqSet_ = true;
  return CheckError();
}

int CAnMt8820a::SetPhaseErrorVersusTimeMeasurementConditions(intptr_t, intptr_t, intptr_t, intptr_t) {
  return CheckError();
}

// ---------------------------------------------------------------------------
// Start and wait

int CAnMt8820a::SetPowerVersusTimeMaskPowerLevel(int level) {
  constexpr const char* kMethod = "SetPowerVersusTimeMaskPowerLevel";
  // The MS power and the mask have separate caches. Reading multi-burst results resets msPower_ to
  // -1, so the next call sends MSPWR again even for the same level, while the mask command depends
  // on lastMaskLevel_ alone.
  if (!Same(msPower_, level)) {
    if (int code = Command(kMethod, "MSPWR %d", level)) return code;
    msPower_ = level;
  }
  if (!Same(lastMaskLevel_, level)) {
    if (int code = Command(kMethod, "PWR_TEMPSTD")) return code;
    lastMaskLevel_ = level;
  }
  // Remembered because StartMeasurement calls this method with lastUplinkLevel_ before a
  // power-versus-time measurement.
  lastUplinkLevel_ = level;
  return 0;
}

// Starts the measurements named in set and returns without waiting for them. Multi-burst and IQ
// have their own sweep commands and leave early. For the rest the on and off switches are
// collected in text, sent as one batch, confirmed with "*OPC?" and followed by a single sweep. It
// also computes the waiting times that WaitForMeasurementComplete uses.
int CAnMt8820a::StartMeasurement(int set) {
  constexpr const char* kMethod = "StartMeasurement";
  const double base = Timeout();
  // Without a receiver measurement the signal pattern has to be TCH. In signalPattern_, 1 stands
  // for TCH and 3 for CCHTCH, as the commands beside the assignments show.
  if (!(set & kReceiver) && !(StateTracking() && signalPattern_ == 1)) {
    if (int code = Command(kMethod, "OSIGPAT TCH")) return code;
    signalPattern_ = 1;
  }
  // A new start forgets the waits and the error flag of the previous one. The result methods set
  // that flag again when a value is missing, and it then stays set until the next start.
  txWait_ = rxWait_ = base;
  measurementError_ = false;
  if (set & kMultiBurst) {
    if (multiBursts_ < 1)
      return ReportError(2, "Multi burst measurement conditions must be set prior to StartMeasurement.");
    // In seconds: 16 ms a burst plus half a second, but no less than the connection's time-out.
    // 100 bursts give 2.1 s.
    mbWait_ = std::max(multiBursts_ * 0.016 + 0.5, base);
    // The sweep command follows once the instrument has confirmed that earlier commands are
    // finished.
    if (int code = OperationComplete(kMethod)) return code;
    if (int code = Command(kMethod, "SWPMRFPWR %d", multiBursts_)) return code;
    return CheckError();
  }
  if (set & kIq) {
    // The capture command carries the trigger level as a parameter, so a level must have been set
    // as well as the IQ conditions.
    if (!iqSet_ || triggerLevel_ == -DBL_MAX)
      return ReportError(2, "IQ vector measurement conditions and trigger level must be set prior to StartMeasurement.");
    // With at most 7999 samples the first term stays below 1.3 s, so the floor of 13 s decides.
    iqWait_ = std::max(iqSamples_ * 0.0001 + 0.5, 13.0);
    if (int code = OperationComplete(kMethod)) return code;
    // The delay is sent as a number of samples: 0.001 s becomes 1625. The cast drops a fraction.
    if (int code = Command(kMethod, "SWPPREDISTE %.1f,%d", triggerLevel_, static_cast<int>(iqDelay_ * mt8820::kIqRate)))
      return code;
    return CheckError();
  }
  // When the set equals that of the last completed batch, the ON commands are left out, as those
  // items are still on.
  const bool sameSet = set == lastSet_;
  std::string text;
  auto transmitter = [&](double wait) { txWait_ = std::max(wait, base); };
  // An item that is on stays on for the same set; an item not asked for goes
  // off unless it is known to be off.
  auto item = [&](bool wanted, int& flag, const char* on, const char* off) {
    if (wanted) {
      if (!sameSet) text += on;
      flag = 1;
    } else if (flag != 0) {
      text += off;
      flag = 0;
    }
  };
  // From here on the order of the calls is the order of the switches in the batch. The item flags
  // start at -1 for unknown, and an unknown item that is not wanted is switched off explicitly.
  item(set & kModulation, modOn_, "MOD_MEAS ON;", "MOD_MEAS OFF;");
  // Operating mode 3 is allowed 40 ms a measurement instead of 17.5 ms: a count of 100 gives 4.5 s
  // instead of 2.25 s.
  if (set & kModulation) transmitter(modCount_ * (operatingMode_ == 3 ? 0.04 : 0.0175) + 0.5);
  item(set & kModulationSpectrum, orfsmdOn_, "ORFSMD_MEAS ON;", "ORFSMD_MEAS OFF;");
  if (set & kModulationSpectrum) transmitter(orfsmdCount_ * 0.0406 + 0.5);
  // Burst power, power versus time and unmodulated power share the instrument's one power
  // measurement, so it goes off when none of the three is wanted.
  const bool power = set & (kPower | kPvt | kUnmodulated);
  item(power, powerOn_, "PWR_MEAS ON;", "PWR_MEAS OFF;");
  if (power) transmitter(powerCount_ * 0.0187 + 0.5);
  if (set & kPvt) {
    // The mask has to match the MS power level, so it is brought up to date before the sweep. A
    // level of -1 means there is none to apply.
    if (lastUplinkLevel_ != -1)
      if (int result = SetPowerVersusTimeMaskPowerLevel(lastUplinkLevel_))
        return ReportError(3, "Unexpected error (%d) in method StartMeasurement.", result);
    // Sent on every start with this bit, even when the set is unchanged, unlike the items handled
    // by the lambda.
    text += "VSTIME_MEAS ON;TEMP_MEAS ON;PWR_TEMPPOS BOTH;";
    pvtOn_ = 1;
    transmitter(pvtCount_ * 0.0187 + 0.5);
  } else if (pvtOn_ != 0 && measurementObject_ != 2) {
    text += "VSTIME_MEAS OFF;TEMP_MEAS OFF;";
    pvtOn_ = 0;
  }
  item(set & kSwitching, orfsswOn_, "ORFSSW_MEAS ON;", "ORFSSW_MEAS OFF;");
  if (set & kSwitching) transmitter(orfsswCount_ * 0.0179 + 0.5);
  // The two AF settings go out at once and so reach the instrument before the batch that switches
  // the AF measurement on.
  if (set & kAudio) {
    if (!sameSet) {
      if (int code = Command(kMethod, "AF_MODE RXAUDIO;")) return code;
      if (int code = Command(kMethod, "AF_LVLMEAS RMS")) return code;
      audioOn_ = 1;
      text += "AF_MEAS ON;";
    }
  } else if (audioOn_ == 1) {
    text += "AF_MEAS OFF;";
    audioOn_ = 0;
  }
  // Placed before the receiver part because the branches below choose their commands by
  // operatingMode_.
  if (int code = QueryOperatingMode(kMethod)) return code;
  // Receiver measurements get at least 15 s, whatever the connection's time-out is.
  rxWait_ = std::max(rxWait_, 15.0);
  const bool receiver = set & kReceiver;
  const bool packet = operatingMode_ == 2 || operatingMode_ == 3;
  // The loopback type decides which receiver measurement is possible: 44 has none in the packet
  // modes, and -1 means that no loopback mode has been set yet.
  if (receiver) {
    if (packet && loopbackType_ == 44) return ReportError(2, "Receiver measurement not possible for GPRS Test Mode A.");
    if (loopbackType_ == -1) return ReportError(2, "Loopback mode must be set prior to StartMeasurement.");
  }
  const bool notCw = measurementObject_ != 2;
  // Operating mode 1 measures with BER_MEAS; the packet modes 2 and 3 use the BLER and GPRSBER
  // items further down.
  if (operatingMode_ == 1) {
    if (receiver) {
      berOn_ = 1;
      if (!sameSet) text += "BER_MEAS ON;";
      // A receiver measurement needs the CCHTCH pattern. The pause of 220 ms is spent only when
      // the pattern was actually changed, so repeated starts do not pay for it.
      if (signalPattern_ != 3) {
        if (int code = Command(kMethod, "OSIGPAT CCHTCH")) return code;
        signalPattern_ = 3;
        plat::Sleep(220);
      }
    } else if (berOn_ != 0 && notCw) {
      berOn_ = 0;
      if (signalPattern_ != 1) {
        if (int code = Command(kMethod, "OSIGPAT TCH")) return code;
        signalPattern_ = 1;
      }
      text += "BER_MEAS OFF;";
    }
  }
  // Type 43 counts here in the packet modes only, type 45 in each mode. In the packet modes type
  // 45 therefore runs two measurements, BLER here and GPRSBER below.
  if ((packet && loopbackType_ == 43) || loopbackType_ == 45) {
    if (receiver && !sameSet) {
      blerOn_ = 1;
      text += "BLER_MEAS ON;";
    } else if (!receiver && blerOn_ != 0 && notCw) {
      blerOn_ = 0;
      text += "BLER_MEAS OFF;";
    }
  }
  if (packet && loopbackType_ == 45) {
    if (receiver) {
      gprsBerOn_ = 1;
      if (!sameSet) text += "GPRSBER_MEAS ON;";
    } else if (gprsBerOn_ != 0 && notCw) {
      gprsBerOn_ = 0;
      text += "GPRSBER_MEAS OFF;";
    }
  }
  if (!text.empty())
    if (int code = Command(kMethod, "%s", text.c_str())) return code;
  // The switches must have taken effect before the sweep starts, otherwise it could run with the
  // old items.
  if (int code = OperationComplete(kMethod)) return code;
  // Recorded once the batch has been accepted. After a failed batch the old set remains, so it is
  // not mistaken for the one in force.
  lastSet_ = set;
  if (int code = Command(kMethod, "SNGLS")) return code;
  return CheckError();
}

// Waits for what StartMeasurement started, with the limit computed there and counted from entry to
// this method. Multi-burst and IQ wait inside one long "*OPC?"; the other kinds are polled with
// "SWP?" until the sweep is over or the limit has passed.
int CAnMt8820a::WaitForMeasurementComplete(int set) {
  constexpr const char* kMethod = "WaitForMeasurementComplete";
  const uint64_t start = plat::GetTickCount64();
  const char* kind = "";
  double wait = 0.0;
  if (set & kMultiBurst) {
    if (multiBursts_ < 1 || mbWait_ == -DBL_MAX)
      return ReportError(2, "Multi burst measurement conditions must be set prior to WaitForMeasurementComplete.");
    // 2 ms a burst before the first query: 500 bursts pause for one second.
    plat::Sleep(static_cast<uint32_t>(2 * multiBursts_));
    std::string answer;
    // The register is read but its content is not evaluated here; just a bus error ends the wait.
    // GetMeasuredMultiBurstPower reads it again if the error flag is set.
    if (int code = Ask(kMethod, "ESR3?", &answer, 100, "Error %d from Relaydock when sending \"ESR3?\" to instrument."))
      return code;
    kind = "multiburst", wait = mbWait_;
  }
  // The last matching line wins, so the order of these tests decides which limit and which name in
  // the time-out message a combined set gets.
  if (set & kIq) kind = "IQ-vector", wait = iqWait_;
  if (set & kReceiver) kind = "RX", wait = rxWait_;
  if (set & kAudio) kind = "audio", wait = Timeout();
  if (set & kTransmitter) kind = "TX", wait = txWait_;
  // A kind whose waiting time no start has set waits the base time-out.
  if (!(wait > 0.0) || wait > 1e9) wait = Timeout();
  // The waits are kept in seconds, the tick count runs in milliseconds.
  const uint64_t limit = static_cast<uint64_t>(wait * 1000.0);
  // These two block in a single query whose bus time-out is stretched to the limit, so a slow
  // capture is not cut off by the connection's normal time-out.
  if (set & (kMultiBurst | kIq)) {
    if (int code = OperationComplete(kMethod, static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX)))) return code;
    return CheckError();
  }
  // Sleeping first gives the sweep time to begin and keeps the bus load down to one query in 20
  // ms.
  for (;;) {
    plat::Sleep(20);
    if (plat::GetTickCount64() - start > limit)
      return ReportError(6, "Timeout during wait for %s measurement complete in method WaitForMeasurementComplete.", kind);
    std::string answer;
    if (int code = Ask(kMethod, "SWP?", &answer, 100, "Bus server error %d has occurred in method %s.")) return code;
    // Just the exact answer "0" with its newline means finished. An empty answer, which is also
    // what a bus time-out yields, counts as still running and leads to another round until the
    // limit ends the loop.
    if (std::strcmp(answer.c_str(), "0\n") == 0) break;
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Results

int CAnMt8820a::ReportMeasurementError(const char* method) {
  // Reads the measurement-error register and reports the first known bit as error 4. It returns 0
  // when none of the listed bits is set, and callers then carry on.
  std::string answer;
  if (int code = Ask(method, "ESR3?", &answer)) return code;
  const double value = ParseNthValue(answer.c_str(), 1);
  if (value == kNoValue)
    return ReportError(3, "Response error in method %s. Instrument response: %s.", method, answer.c_str());
  const int bits = static_cast<int>(value);
  // The order is the priority: a register value of 5 has bits 0x1 and 0x4 set and is reported as
  // lost synchronisation. Bits not listed, such as 0x2, are ignored.
  static constexpr std::pair<int, const char*> kBits[] = {
      {0x1, "Synchronisation lost. Measurement error detected in method %s."},
      {0x4, "Transmission measurement error. Measurement error detected in method %s."},
      {0x8, "Reception measurement error. Measurement error detected in method %s."},
      {0x10, "Call processing error. Measurement error detected in method %s."},
      {0x40, "Call drop error. Measurement error detected in method %s."},
  };
  for (auto [bit, text] : kBits)
    if (bits & bit) return ReportError(4, text, method);
  return 0;
}

// A missing value is not an error here: the return value is non-zero only when the query itself
// failed. The outcome is kept in missing_ and measurementError_, and Ending judges it after the
// last query of the operation. The query runs even if value is null, so a gap there still counts.
int CAnMt8820a::Result(const char* method, const char* command, double* value, int room, bool absolute) {
  std::string answer;
  if (int code = Ask(method, command, &answer, room)) return code;
  const char* text = answer.c_str();
  double v = ParseNthValue(text, 1);
  if (v == kNoValue) {
    // Nothing came, or no number ("*", "-"): no result.
    missing_ = true;
    missingAnswer_ = text;
    measurementError_ = true;
  } else if (IsNoResult(v)) {
    // The instrument did answer, with its own mark for no result. That sets the error flag but not
    // missing_, so Ending asks for the cause instead of complaining about the answer's format.
    v = kNoValue;
    measurementError_ = true;
  }
  if (value) *value = absolute ? Absolute(v) : v;
  return 0;
}

// The common end of the result methods. With a validity pointer a missing result becomes a code
// and not an error; without one the cause is looked up and reported. registerEnding selects the
// source of the cause: the error register for unmodulated power, bit error rate and AF level,
// MSTAT for the others.
int CAnMt8820a::Ending(const char* method, int* validity, bool registerEnding) {
  if (validity) {
    std::string answer;
    if (int code = Ask(method, "MSTAT?", &answer)) return code;
    const double status = ParseNthValue(answer.c_str(), 1);
    *validity = missing_ ? 5 : mt8820::StatusToValidity(static_cast<int>(status));
    return CheckError();
  }
  // The flag covers the time since the last start, so a gap seen by one getter makes later getters
  // without validity ask for the cause too.
  if (measurementError_) {
    if (registerEnding) {
      if (int code = ReportMeasurementError(method)) return code;
    } else {
      std::string answer;
      if (int code = Ask(method, "MSTAT?", &answer)) return code;
      const int status = static_cast<int>(ParseNthValue(answer.c_str(), 1));
      // A status of 0 is no failure, so control goes on to the missing-answer check. An unreadable
      // status parses as -999999 and is reported here.
      if (status != 0) return ReportError(3, "Measurement failed in method %s. (MSTAT = %d)", method, status);
    }
  }
  // Comes after the status check, so a cause named by the instrument takes precedence over the raw
  // answer text.
  if (missing_)
    return ReportError(3, "Invalid value found in instrument response in method %s. Instrument response: %s", method,
                       missingAnswer_.c_str());
  return CheckError();
}

int CAnMt8820a::GetMeasuredPower2(double* power, int* validity) {
  constexpr const char* kMethod = "GetMeasuredPower";
  // Each result operation must clear this first; otherwise a gap from an earlier operation would
  // be reported for this one.
  missing_ = false;
  if (int code = Result(kMethod, "AVG_TXPWR? DBM", power)) return code;
  return Ending(kMethod, validity, false);
}

int CAnMt8820a::GetMeasuredUnmodulatedPower(double* power, int* validity) {
  constexpr const char* kMethod = "GetMeasuredUnmodulatedPower";
  missing_ = false;
  if (int code = Result(kMethod, "AVG_TXPWR? DBM", power)) return code;
  // Records the uplink frequency of the current channel on the current network, or 0 for a
  // negative channel.
  uplinkHz_ = channel_ >= 0 ? ArfcnToUplinkHz(channel_, network_) : 0.0;
  return Ending(kMethod, validity, true);
}

int CAnMt8820a::GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) {
  constexpr const char* kMethod = "GetMeasuredPhaseAndFrequencyError";
  missing_ = false;
  // In operating mode 3 the first two outputs carry the error vector magnitude instead of the
  // phase error. Both are returned as magnitudes, while the frequency error keeps its sign.
  const bool egprs = operatingMode_ == 3;
  if (int code = Result(kMethod, egprs ? "AVG_EVM?" : "AVG_PHASEERR?", rms, 100, true)) return code;
  if (int code = Result(kMethod, egprs ? "AVG_PEVM?" : "AVG_PPHASEERR?", peak, 100, true)) return code;
  if (int code = Result(kMethod, "AVG_CARRFERR? HZ", frequency)) return code;
  return Ending(kMethod, validity, false);
}

int CAnMt8820a::GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency,
                                                          int* validity) {
  constexpr const char* kMethod = "GetMeasuredPhaseAndFrequencyMaximumError";
  missing_ = false;
  if (operatingMode_ == 3) {
    if (int code = Result(kMethod, "MAX_EVM?", rms)) return code;
    if (int code = Result(kMethod, "MAX_PEVM?", peak, 100, true)) return code;
  } else {
    // The phase error is signed, so its worst case may be the minimum: a maximum of 3 and a
    // minimum of -5 give 5. The two helpers are reused for the peak, which is why rms is stored
    // before the next queries.
    double a = 0, b = 0;
    if (int code = Result(kMethod, "MAX_PHASEERR?", &a)) return code;
    if (int code = Result(kMethod, "MIN_PHASEERR?", &b)) return code;
    if (rms) *rms = LargerAbsolute(a, b);
    if (int code = Result(kMethod, "MAX_PPHASEERR?", &a)) return code;
    if (int code = Result(kMethod, "MIN_PPHASEERR?", &b)) return code;
    if (peak) *peak = LargerAbsolute(a, b);
  }
  if (int code = Result(kMethod, "MAX_CARRFERR? HZ", frequency)) return code;
  return Ending(kMethod, validity, false);
}

int CAnMt8820a::GetMeasuredVectorError2(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                                        double* origin, int* validity) {
  constexpr const char* kMethod = "GetMeasuredVectorError";
  missing_ = false;
  // Each query is paired with its output and a flag for dropping the sign. They run in this order,
  // and a bus failure stops the loop with the later outputs unwritten.
  struct {
    const char* query;
    double* out;
    bool absolute;
  } items[] = {{"AVG_EVM?", rms, false},         {"AVG_PEVM?", peak, false}, {"AVG_PHASEERR?", phase, true},
               {"AVG_MAGTDERR?", magnitude, false}, {"EVM95PCT?", evm95, false}, {"AVG_ORGNOFS?", origin, true}};
  for (auto& item : items)
    if (int code = Result(kMethod, item.query, item.out, 100, item.absolute)) return code;
  return Ending(kMethod, validity, false);
}

int CAnMt8820a::GetMeasuredVectorErrorMaximum2(double* rms, double* peak, double* phase, double* magnitude,
                                               double* evm95, double* origin, int* validity) {
  constexpr const char* kMethod = "GetMeasuredVectorErrorMaximum";
  missing_ = false;
  double a = 0, b = 0;
  if (int code = Result(kMethod, "MAX_EVM?", rms)) return code;
  if (int code = Result(kMethod, "MAX_PEVM?", peak)) return code;
  if (int code = Result(kMethod, "MAX_PHASEERR?", &a)) return code;
  if (int code = Result(kMethod, "MIN_PHASEERR?", &b)) return code;
  // Must be stored before a and b are filled again for the origin offset.
  if (phase) *phase = LargerAbsolute(a, b);
  if (int code = Result(kMethod, "MAX_MAGTDERR?", magnitude)) return code;
  // The same query as in GetMeasuredVectorError2: the 95 % value has no separate maximum.
  if (int code = Result(kMethod, "EVM95PCT?", evm95)) return code;
  if (int code = Result(kMethod, "MAX_ORGNOFS?", &a)) return code;
  if (int code = Result(kMethod, "MIN_ORGNOFS?", &b)) return code;
  if (origin) *origin = LargerAbsolute(a, b);
  return Ending(kMethod, validity, false);
}

// Fills results so that entry i belongs to offset i of the list in force, one query an entry. Gaps
// are noted by Result; the caller finishes with Ending.
int CAnMt8820a::SpectrumRule(bool modulation, double* results, int length) {
  const char* method = modulation ? "GetMeasuredModulationSpectrum" : "GetMeasuredSwitchingSpectrum";
  const std::array<double, mt8820::kOffsets>& own = modulation ? modOffsets_ : swOffsets_;
  // An end mark in entry 0 means that the caller gave no offsets.
  const double* list = own[0] == -DBL_MAX ? kDefaultOffsets : own.data();
  if (!results) return 0;
  // Filled in advance, so that the carrier's slot and the entries beyond the end of the offset
  // list read as missing.
  for (int i = 0; i < length; ++i) results[i] = kNoValue;
  for (int i = 0; i < length; ++i) {
    // Ahead of the list access, which would run past 25 entries. It triggers only when no end mark
    // stopped the loop earlier, and the first 25 results have then been read.
    if (i >= mt8820::kOffsets) return ReportError(2, "Invalid spectrum power array length in method %s.", method);
    const double offset = list[i];
    if (offset == -DBL_MAX) break;
    if (modulation && offset == 0.0) continue;  // the carrier itself: no value
    const bool lower = offset < 0.0;
    // The sideband is part of the command name and the offset is sent without its sign: -400
    // becomes "AVG_LMODPWR? OF400" and 400 becomes "AVG_UMODPWR? OF400".
    const std::string query = driverframe::FormatText(
        modulation ? (lower ? "AVG_LMODPWR? OF%.0f" : "AVG_UMODPWR? OF%.0f")
                   : (lower ? "MAX_LSWPWR? OF%.0f" : "MAX_USWPWR? OF%.0f"),
        std::fabs(offset));
    if (int code = Result(method, query.c_str(), &results[i], 1000)) return code;
  }
  return 0;
}

int CAnMt8820a::GetMeasuredModulationSpectrum2(double* reference, double* results, int length, int* validity) {
  constexpr const char* kMethod = "GetMeasuredModulationSpectrum";
  missing_ = false;
  // The carrier itself, at offset 0, is the reference; SpectrumRule skips that offset for the
  // modulation spectrum.
  if (int code = Result(kMethod, "AVG_LMODPWR? OF0", reference, 1000)) return code;
  if (int code = SpectrumRule(true, results, length)) return code;
  return Ending(kMethod, validity, false);
}

int CAnMt8820a::GetMeasuredSwitchingSpectrum2(double* results, int length, int* validity) {
  constexpr const char* kMethod = "GetMeasuredSwitchingSpectrum";
  missing_ = false;
  if (int code = SpectrumRule(false, results, length)) return code;
  return Ending(kMethod, validity, false);
}

int CAnMt8820a::GetMeasuredPowerVersusTime2(double* powers, int points, unsigned char* mask, double* power,
                                            int* validity) {
  constexpr const char* kMethod = "GetMeasuredPowerVersusTime";
  missing_ = false;
  // The statistic stored by SetPowerVersusTimeMeasurementConditions becomes the first part of the
  // query name.
  const char* prefix = pvtStatistic_ == 8 ? "AVG_" : pvtStatistic_ == 9 ? "MAX_" : pvtStatistic_ == 10 ? "MIN_" : nullptr;
  if (powers && !prefix)
    return ReportError(2, "Invalid statistical analaysis type in method GetMeasuredPowerVersusTime.");
  if (powers && timePoints_[0] != -DBL_MAX) {
    if (points > mt8820::kTimePoints)
      return ReportError(2, "Invalid spectrum power array length in method GetMeasuredPowerVersusTime.");
    int leading = 0, trailing = 0, i = 0;
    // Walks the stored time points up to the end mark and counts each edge separately, as the
    // setter did. With points at -28 us, 0 and 542.8 us and the average chosen, the queries are
    // "AVG_PTLEAD? 1", "AVG_PTLEAD? 2" and "AVG_PTTRAIL? 1".
    for (; i < points && i < mt8820::kTimePoints && timePoints_[static_cast<size_t>(i)] != -DBL_MAX; ++i) {
      const bool late = timePoints_[static_cast<size_t>(i)] > kTrailingFrom;
      const std::string query = driverframe::FormatText("%s%s %d", prefix, late ? "PTTRAIL?" : "PTLEAD?",
                                                        late ? ++trailing : ++leading);
      if (int code = Result(kMethod, query.c_str(), &powers[i], 1000)) return code;
    }
    // Entries without a time point read as missing.
    for (; i < points; ++i) powers[i] = kNoValue;
  }
  if (int code = Result(kMethod, "AVG_TXPWR? DBM", power)) return code;
  if (mask) {
    // The mask verdict follows the chosen statistic when the powers are read as well, and the
    // average otherwise.
    const std::string query = std::string(powers && prefix ? prefix : "AVG_") + "PWRTEMP?";
    std::string answer;
    if (int code = Ask(kMethod, query.c_str(), &answer)) return code;
    const std::string text = answer.c_str();
    if (strcasecmp(text.c_str(), "Pass\n") == 0) {
      *mask = 1;
    } else if (strcasecmp(text.c_str(), "Fail\n") == 0) {
      *mask = 0;
    } else if (text == "*\n" || text == "-\n") {
      // No verdict was available: the caller's mask value is left as it was, and Ending deals with
      // the error flag.
      measurementError_ = true;
    } else {
      return ReportError(3,
                         "Invalid value found in instrument response in method GetMeasuredPowerVersusTime. Instrument "
                         "response: %s",
                         text.c_str());
    }
  }
  return Ending(kMethod, validity, false);
}

int CAnMt8820a::GetMeasuredMultiBurstPower(double* powers, int* integrities, int count) {
  constexpr const char* kMethod = "GetMeasuredMultiBurstPower";
  if (!powers) return CheckError();
  // The caller's arrays must hold at least one entry for each burst of the sweep.
  if (multiBursts_ < 1 || count < multiBursts_)
    return ReportError(2, "Invalid number of multi bursts or power array length in method GetMeasuredMultiBurstPower.");
  if (measurementError_)
    if (int code = ReportMeasurementError(kMethod)) return code;
  std::string status, values;
  // Room for one value a burst, of which there may be 500; the default of 100 characters would be
  // far too small.
  if (int code = Ask(kMethod, "MRFPWRSTAT?", &status, 12000)) return code;
  msPower_ = -1;  // the sweep has stepped the MS power
  for (int j = 1; j <= count; ++j) {
    const double value = ParseNthValue(status.c_str(), j);
    if (value == kNoValue)
      return ReportError(3,
                         "Invalid value found for index %d in instrument response in method "
                         "GetMeasuredMultiBurstPower. Instrument response: %s",
                         j, status.c_str());
    // Status 15 is handed on as 0, the other values unchanged. The variant below translates the
    // status with StatusToValidity instead.
    if (integrities) integrities[j - 1] = static_cast<int>(value) == 15 ? 0 : static_cast<int>(value);
  }
  if (int code = Ask(kMethod, "MRFPWR?", &values, 12000)) return code;
  // Unlike the status, a power that cannot be parsed is no error and arrives as -999999.
  for (int j = 1; j <= count; ++j) powers[j - 1] = ParseNthValue(values.c_str(), j);
  return CheckError();
}

// Follows the same steps as the method above without sharing code, so a change to the sequence has
// to be made in both.
int CAnMt8820a::GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) {
  constexpr const char* kMethod = "GetMeasuredMultiBurstPower";
  if (!powers) return CheckError();
  if (multiBursts_ < 1 || count < multiBursts_)
    return ReportError(2, "Invalid number of multi bursts or power array length in method GetMeasuredMultiBurstPower.");
  if (measurementError_)
    if (int code = ReportMeasurementError(kMethod)) return code;
  std::string status, values;
  if (int code = Ask(kMethod, "MRFPWRSTAT?", &status, 12000)) return code;
  // Makes the next use of the cached MS power send it again, whatever the level.
  msPower_ = -1;
  for (int j = 1; j <= count; ++j) {
    const double value = ParseNthValue(status.c_str(), j);
    if (value == kNoValue)
      return ReportError(3,
                         "Invalid value found for index %d in instrument response in method "
                         "GetMeasuredMultiBurstPower. Instrument response: %s",
                         j, status.c_str());
    if (validities) validities[j - 1] = mt8820::StatusToValidity(static_cast<int>(value));
  }
  if (int code = Ask(kMethod, "MRFPWR?", &values, 12000)) return code;
  for (int j = 1; j <= count; ++j) powers[j - 1] = ParseNthValue(values.c_str(), j);
  return CheckError();
}

// Called by both bit error rate getters once Ending has passed; without a stored BER level it
// sends nothing.
int CAnMt8820a::LevelRestore(const char* method) {
  if (berLevel_ != -DBL_MAX && !Same(downlinkLevel_, berLevel_))
    if (int code = Command(method, "OLVL %lfDBM", berLevel_)) return code;
  return 0;
}

int CAnMt8820a::GetMeasuredBitErrorRate2(double* classIb, double* classII, double* crc, double* fe, int* validity) {
  constexpr const char* kMethod = "GetMeasuredBitErrorRate";
  missing_ = false;
  if (classIb)
    if (int code = Result(kMethod, "BER? CIB", classIb)) return code;
  if (classII)
    if (int code = Result(kMethod, "BER? CII", classII)) return code;
  // A single frame query serves both outputs. Loopback type 40 delivers it as crc and type 42 as
  // fe; the other output is not written. The check comes after the class queries, so those results
  // are already stored when it fails.
  if (crc || fe) {
    if (loopbackType_ != 40 && loopbackType_ != 42)
      return ReportError(2, "Invalid loopback mode set for method GetMeasuredBitErrorRate.");
    if (int code = Result(kMethod, "BER? FER", loopbackType_ == 40 ? crc : fe)) return code;
  }
  if (int code = Ending(kMethod, validity, true)) return code;
  if (int code = LevelRestore(kMethod)) return code;
  return CheckError();
}

int CAnMt8820a::GetMeasuredFastBitErrorRate2(double* result, int* validity) {
  constexpr const char* kMethod = "GetMeasuredFastBitErrorRate";
  missing_ = false;
  if (int code = Result(kMethod, "BER? FAST", result)) return code;
  if (int code = Ending(kMethod, validity, true)) return code;
  if (int code = LevelRestore(kMethod)) return code;
  return CheckError();
}

int CAnMt8820a::GetMeasuredAFLevel2(double* level, int* validity) {
  constexpr const char* kMethod = "GetMeasuredAFLevel";
  missing_ = false;
  double value = kNoValue;
  if (int code = Result(kMethod, "AVG_RAFLVL?", &value)) return code;
  // The mark for a missing value must not be scaled: -999999 would turn into -999.999 and look
  // like a level.
  if (level) *level = value == kNoValue ? value : value / 1000.0;
  return Ending(kMethod, validity, true);
}

// Reads the status and then the samples of the last capture. If one of the arrays is null or count
// is not positive, the status part still runs and the samples are not fetched.
int CAnMt8820a::GetMeasuredIQVector(double* first, double* second, int count, int* validity) {
  constexpr const char* kMethod = "GetMeasuredIQVector";
  if (!iqSet_ || iqSamples_ < 0)
    return ReportError(2, "IQ vector measurement conditions must be set prior to GetMeasuredIQVector.");
  // The request may be smaller than the capture but not larger; the block is read from sample 0.
  if (count > iqSamples_)
    return ReportError(2,
                       "Number of array length in method GetMeasuredIQVector is too big. In method "
                       "SetIQVectorMeasurementConditions the array length is set to %d.",
                       iqSamples_);
  // The capture has its own status query, so Ending and MSTAT play no part here.
  if (validity) {
    std::string answer;
    if (int code = Ask(kMethod, "PREDISTE_STAT?", &answer)) return code;
    const double status = ParseNthValue(answer.c_str(), 1);
    if (status == kNoValue)
      return ReportError(3, "Invalid value found in instrument response in method GetMeasuredIQVector. Instrument "
                            "response: %s",
                         answer.c_str());
    *validity = mt8820::StatusToValidity(static_cast<int>(status));
  } else if (measurementError_) {
    if (int code = ReportMeasurementError(kMethod)) return code;
  }
  if (first && second && count > 0) {
    // Two singles of 4 bytes a sample, plus the leading single and one byte to spare: 1625 samples
    // need room for 13005 bytes.
    const int room = iqSamples_ * 8 + 5;
    std::string block;
    const std::string query = driverframe::FormatText("PREDISTE_BIN? 0,%d", count);
    if (int code = Ask(kMethod, query.c_str(), &block, room)) return code;
    // The skipped first value and count pairs.
    if (block.size() < static_cast<size_t>(2 * count + 1) * 4)
      return ReportError(3, "Received binary array length in method GetMeasuredIQVector is too short. Expected %d "
                            "samples.",
                         count);
    // FloatFromBytes counts from 1, and single 1 is skipped. For two samples the block holds five
    // singles: second takes numbers 2 and 4, first takes 3 and 5. Only first is scaled down by
    // 1000.
    for (int k = 0; k < count; ++k) {
      second[k] = mt8820::FloatFromBytes(block, 2 * k + 2);
      first[k] = mt8820::FloatFromBytes(block, 2 * k + 3) / 1000.0;
    }
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Forwarders

#define CP2_MT_FORWARD(name, params, call)                                              \
  int CAnMt8820a::name params {                                                         \
    if (call != 0) return ReportError(3, "Invalid response from instrument in method " #name "."); \
    return CheckError();                                                                \
  }
// The variants without validity pass a null pointer, which makes Ending report a missing result as
// an error. Whatever code comes back, the caller of these methods gets error 3 with the method's
// name.
CP2_MT_FORWARD(GetMeasuredPower, (double* power), GetMeasuredPower2(power, nullptr))
CP2_MT_FORWARD(GetMeasuredPhaseAndFrequencyError, (double* rms, double* peak, double* frequency),
               GetMeasuredPhaseAndFrequencyError2(rms, peak, frequency, nullptr))
CP2_MT_FORWARD(GetMeasuredPhaseAndFrequencyMaximumError, (double* rms, double* peak, double* frequency),
               GetMeasuredPhaseAndFrequencyMaximumError2(rms, peak, frequency, nullptr))
CP2_MT_FORWARD(GetMeasuredVectorError,
               (double* rms, double* peak, double* phase, double* magnitude, double* evm95, double* origin),
               GetMeasuredVectorError2(rms, peak, phase, magnitude, evm95, origin, nullptr))
CP2_MT_FORWARD(GetMeasuredVectorErrorMaximum,
               (double* rms, double* peak, double* phase, double* magnitude, double* evm95, double* origin),
               GetMeasuredVectorErrorMaximum2(rms, peak, phase, magnitude, evm95, origin, nullptr))
CP2_MT_FORWARD(GetMeasuredModulationSpectrum, (double* reference, double* results, int length),
               GetMeasuredModulationSpectrum2(reference, results, length, nullptr))
CP2_MT_FORWARD(GetMeasuredSwitchingSpectrum, (double* results, int length),
               GetMeasuredSwitchingSpectrum2(results, length, nullptr))
CP2_MT_FORWARD(GetMeasuredPowerVersusTime, (double* powers, int points, unsigned char* mask, double* power),
               GetMeasuredPowerVersusTime2(powers, points, mask, power, nullptr))
CP2_MT_FORWARD(GetMeasuredBitErrorRate, (double* classIb, double* classII, double* crc, double* fe),
               GetMeasuredBitErrorRate2(classIb, classII, crc, fe, nullptr))
CP2_MT_FORWARD(GetMeasuredFastBitErrorRate, (double* result), GetMeasuredFastBitErrorRate2(result, nullptr))
CP2_MT_FORWARD(GetMeasuredAFLevel, (double* level), GetMeasuredAFLevel2(level, nullptr))
#undef CP2_MT_FORWARD

}  // namespace cellprobe2
