// threegverify's output power dynamics: the phone's inner-loop power control
// over its whole range, an E sweep (down one step a slot from maximum power)
// and an F sweep (up from minimum power), each checked against per-step
// requirements. In synchronized mode the tester measures the inner-loop
// power of the running call; otherwise the phone runs a loaded TPC pattern
// and the tester measures slot powers in pieces that are merged.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "verify_support.h"

using namespace threeg;
using namespace threeg::verify;

namespace nsOPD {

// The length of each slot array. It also limits the phone pattern, which is at most 9 slots longer
// than a piece.
inline constexpr int kSlots = 95;
// Second dimension of the step tables. Groups of 1 to 24 steps are filled in, and index 0 stays
// unused.
inline constexpr int kGroups = 25;
// The checks for an empty slot compare with -999 instead of this exact value, so any power at or
// below -999 counts as empty.
inline constexpr double kNoPower = -DBL_MAX;  // an empty slot
inline constexpr int kKindInnerLoop = 256;
inline constexpr int kKindSlotPower = 64;

// What one export call hands its sweep objects.
struct Context {
  // Sweep objects keep a pointer to this struct, not a copy, so it must outlive them. That also
  // lets the export fill in tester and phone after constructing them.
  bool synchronized = false;
  double dynamicRange = 0;
  // Indexed by the number of steps in a group: [1] holds the limit for one step, [10] for ten
  // steps.
  const double* requirements = nullptr;  // [25]
  UtmLogCallback log = nullptr;
  int testerType = kTesterUnknown;
  C3gppMobileTester* tester = nullptr;
  CDutInterface* phone = nullptr;
};

// Adds an error kind (1, 10, 100, ...) to a summary once.
inline void AddOnce(int& summary, int kind) {
  // Each decimal digit of the summary is one flag. Adding 100 to 10 gives 110, and adding 100
  // again leaves 110, since (110 / 100) % 10 is already 1.
  if ((summary / kind) % 10 == 0) summary += kind;
}

// Holds one sweep as slot powers plus the indexes of the range worth judging. A sequence must be
// set first, then a measurement fills the slots and computes the indexes; evaluation, step
// differences and printing refuse to run without them. Sequence 0 is the falling E sweep and 1 the
// rising F sweep, and Near(), Far() and Falling() hide that difference from the later steps.
class COutputPowerDynamics {
 public:
  COutputPowerDynamics(const Context& context, int powerClass, double lowerThreshold)
      : ctx_(&context), lowerThreshold_(lowerThreshold) {
    std::fill(std::begin(power_), std::end(power_), kNoPower);
    // 999 marks a table cell that CalculateStepDiff has not filled.
    for (auto& row : change_) std::fill(std::begin(row), std::end(row), 999.0);
    for (auto& row : error_) std::fill(std::begin(row), std::end(row), 999.0);
    // upper_ bounds the analysed range at the top, and second_ is the power above which a flat top
    // may be trimmed. A refused class keeps the member defaults 25 and 21 and records its code in
    // status_, so the owner must read Status() before measuring.
    switch (powerClass) {
      case 3: upper_ = 25, second_ = 21; break;
      case 4: upper_ = 23, second_ = 19; break;
      case 31: upper_ = 25, second_ = 19; break;
      case 1: status_ = Fail("COutputPowerDynamics", "Power class 1 is not supported", kCodeBadArgument); break;
      case 2: status_ = Fail("COutputPowerDynamics", "Power class 2 is not supported", kCodeBadArgument); break;
      default:
        status_ = Fail("COutputPowerDynamics", "Invalid Power Class parameter in OPD object constructor",
                       kCodeBadArgument);
    }
  }

  int Status() const { return status_; }
  int Summary() const { return summary_; }
  int Retries() const { return retries_; }
  double Highest() const { return highestPower_; }
  double Lowest() const { return lowestPower_; }
  double LastStaticOffset() const { return lastStaticOffset_; }
  bool IndexesValid() const { return indexesValid_; }
  int PositionBase() const { return positionBase_; }
  int StepSize() const { return step_; }
  int Sequence() const { return sequence_; }
  double Power(int i) const { return power_[i]; }
  int HighestIndex() const { return highestIndex_; }
  int LowestIndex() const { return lowestIndex_; }
  int UpperThresholdIndex() const { return upperIndex_; }
  int LowerThresholdIndex() const { return lowerIndex_; }
  // The analysed range: from the slot-0 side to the far end of the sweep.
  int Near() const { return sequence_ == 0 ? upperIndex_ : lowerIndex_; }
  // After CalculateMaxAndMinPowerToAnalyse, Near() is never greater than Far(), but the two may be
  // equal.
  int Far() const { return sequence_ == 0 ? lowerIndex_ : upperIndex_; }
  double Change(int i, int j) const { return change_[i][j]; }
  double Error(int i, int j) const { return error_[i][j]; }

  // Enough for InnerLoopPowerMeasurement, where the tester drives the power control: no pattern is
  // loaded into the phone.
  int SetTPCSequence(int sequence, int step) {
    if (const int code = CheckSequence("SetTPCSequence", sequence, step); code != 0) return code;
    sequence_ = sequence;
    step_ = step;
    configured_ = true;
    return 0;
  }

  // Splits the sweep into overlapping pieces that fit the tester's dynamic range, then loads one
  // piece's TPC pattern into the phone. PerformMeasurment runs that same pattern from a different
  // start position for each piece.
  int SetupPreDefinedTPCSequence(int sequence, int overlap, int step) {
    static constexpr const char* kFn = "SetupPreDefinedTPCSequence";
    if (const int code = CheckSequence(kFn, sequence, step); code != 0) return code;
    sequence_ = sequence;
    step_ = step;
    overlap_ = overlap;
    // A dynamic range of 40 dB gives 40 / 1.25 = 32 slots a piece.
    pieceLength_ = static_cast<int>(std::ceil(ctx_->dynamicRange / 1.25));
    // The longest pattern below is l + 9 entries, so 86 is the largest piece that still fits the
    // 95 entries of tpc_.
    if (pieceLength_ < 1 || pieceLength_ > 86) return Fail(kFn, "Array out of bounds", kCodeBadArgument);
    const int l = pieceLength_;
    // Rounded up without regard to overlap: for l = 32 this is 126 / 32 = 3 pieces.
    pieces_ = (kSlots + l - 1) / l;
    // Neighbouring pieces share overlap slots, so coverage is checked again. Three pieces of 32
    // with an overlap of 6 reach 96 - 12 = 84 slots, below 95, and a fourth is added.
    if ((pieces_ * l - (pieces_ - 1) * overlap) * step < kSlots) ++pieces_;
    std::fill(std::begin(tpc_), std::end(tpc_), 0);
    std::fill(std::begin(pointer_), std::end(pointer_), 0);
    if (sequence == 0) {
      startPosition_ = 85;
      positionBase_ = 85;
      patternLength_ = measuredSlots_ = l + 4;
      // The first three entries stay 0, and CutStartSequence later removes the same number of
      // slots. For l = 32 the pattern has 36 entries, 33 of them down steps.
      for (int i = 3; i < patternLength_; ++i) tpc_[i] = -1;
    } else {
      startPosition_ = l * step;
      positionBase_ = 0;
      if (ctx_->testerType == kTesterAgilent5515) {
        pointer_[0] = -l * step, pointer_[1] = l * step, pointer_[2] = -l * step;
        // Here the pattern is one entry longer than the measured slots, and six entries stay 0
        // before the up steps, against four in the other branch.
        patternLength_ = l + 9;
        measuredSlots_ = l + 8;
        for (int i = 6; i < patternLength_; ++i) tpc_[i] = 1;
      } else {
        pointer_[0] = -l * step;
        patternLength_ = measuredSlots_ = l + 8;
        for (int i = 4; i < patternLength_; ++i) tpc_[i] = 1;
      }
    }
    // The entries so far are -1, 0 or 1, so this gives them the step size. The values in pointer_
    // already contain the step.
    for (int& value : tpc_) value *= step;
    if (const int code = ctx_->phone->uddutSetPIAConfTPCSequence(pointer_, tpc_, patternLength_); code != 0)
      return code;
    configured_ = true;
    return 0;
  }

  // Sets up the tester's power control for the chosen mode and reads the whole sweep in one
  // measurement. Only mode 1 uses delay, and mode 2 ignores x because it expects the power class's
  // maximum, upper_.
  int InnerLoopPowerMeasurement(int mode, double x, int delay) {
    static constexpr const char* kFn = "InnerLoopPowerMeasurement";
    if (!configured_) return Fail(kFn, "Object is not initialized", kCodeBadArgument);
    C3gppMobileTester& tester = *ctx_->tester;
    int code = 0;
    switch (mode) {
      case 1:
        code = InOrder([&] { return tester.SetTransmissionPowerControl(122, step_, 1); },
                       [&] { return tester.SetUplinkPowerLevel(x); });
        // The expected level is set only after the wait, and both are skipped if the power control
        // or uplink level was refused.
        if (code == 0) Wait(delay);
        if (code == 0) code = tester.SetExpectedPowerLevel(x);
        break;
      case 2:
        code = InOrder([&] { return tester.SetTransmissionPowerControl(121, step_, 1); },
                       [&] { return tester.SetExpectedPowerLevel(upper_); });
        break;
      case 3:
        code = InOrder([&] { return tester.SetTransmissionPowerControl(120, step_, 1); },
                       [&] { return tester.SetExpectedPowerLevel(x); });
        break;
      default: return Fail(kFn, "Invalid inparameter value set in ETPCPowerControl.", kCodeBadArgument);
    }
    if (code != 0) return code;
    if (sequence_ != 0 && sequence_ != 1)
      return Fail(kFn, "Invalid inparameter value set in ETPCSequence.", kCodeBadInput);
    int validity = 0;
    code = InOrder([&] { return tester.SetInnerLoopPowerMeasurementConditions(sequence_ == 0 ? 134 : 135); },
                   [&] { return tester.StartMeasurement(kKindInnerLoop); },
                   [&] { return tester.WaitForMeasurementComplete(kKindInnerLoop); },
                   [&] { return tester.GetMeasuredInnerLoopPower2(power_, kSlots, &validity); });
    if (code != 0) return code;
    containsData_ = true;
    return CalculateMaxAndMinPowerToAnalyse(-16);
  }

  // Measures the sweep piece by piece. The first piece lands in this object; each later one lands
  // in a copy that is merged in, so the slots gathered so far stay untouched while a piece is
  // being retried.
  int PerformMeasurment() {
    static constexpr const char* kFn = "PerformMeasurment";
    if (!configured_) return Fail(kFn, "Object is not initialized", kCodeBadArgument);
    C3gppMobileTester& tester = *ctx_->tester;
    CDutInterface& phone = *ctx_->phone;
    const char* name = sequence_ == 0 ? "E" : "F";
    if (const int code = tester.SetSlotPowerMeasurementConditions(measuredSlots_); code != 0) return code;
    const int l = pieceLength_;
    for (int q = 0; q < pieces_; ++q) {
      // Copying carries over the sequence, step and context that the piece's own analysis needs.
      COutputPowerDynamics piece(*this);
      COutputPowerDynamics& into = q == 0 ? *this : piece;
      for (int attempt = 0;; ++attempt) {
        double level = 0;
        if (sequence_ == 0) {
          // Each piece starts (l - overlap_) steps further down. With upper_ 25, l 32 and overlap
          // 6, the levels are 25, -1 and -27. Piece 3 would start at -53 and end below -62, so it
          // is moved up to -30 and ends exactly at -62.
          double g = step_ * (l - overlap_) * q;
          if (upper_ - g - l * step_ < -62) g = upper_ + std::abs(step_ * l - 62);
          level = upper_ - g;
        } else {
          // The level is the top of the rising piece, counted from -62. With the same numbers the
          // pieces expect -30, -4 and 22, and the fourth is capped at upper_, 25.
          level = std::min<double>((l + (l - overlap_) * q) * step_, upper_ + 62) - 62;
        }
        // Every attempt sets the start position and levels again, so a retry begins from the same
        // state. The trigger lies a third of the dynamic range below the expected level: for -30
        // dBm and 40 dB, about -43.3.
        int code = InOrder([&] { return phone.uddutSetPIARunOpenLoopProcess(0, 0); },
                           [&] { return phone.uddutSetPIAConfParameters(startPosition_, 2, 0); },
                           [&] { return tester.SetExpectedPowerLevel(level); },
                           [&] { return tester.SetTrigger(33, 2, level - ctx_->dynamicRange / 3, -DBL_MAX); });
        if (code != 0) return code;
        // The starting order depends on the tester: this type gets its measurement started after
        // the phone is running and a short sleep, the others before the phone starts.
        if (ctx_->testerType == kTesterAgilent5515) {
          code = InOrder([&] { return phone.uddutSetPIARunNormal(1); }, [&] {
            plat::Sleep(10);
            return tester.StartMeasurement(kKindSlotPower);
          });
        } else {
          code = InOrder([&] { return tester.StartMeasurement(kKindSlotPower); },
                         [&] { return phone.uddutSetPIARunNormal(1); });
        }
        int validity = 0;
        // Only measuredSlots_ values are requested. Without this fill, slots from an earlier
        // attempt, or from the copied object, could pass for part of this piece.
        std::fill(std::begin(into.power_), std::end(into.power_), kNoPower);
        // Passing the earlier code in as the first step keeps a failed start from being
        // overwritten by the results of this chain.
        code = InOrder([&] { return code; }, [&] { return tester.WaitForMeasurementComplete(kKindSlotPower); },
                       [&] { return phone.uddutSetPIARunNormal(0); },
                       [&] { return tester.GetMeasuredSlotPower2(into.power_, measuredSlots_, &validity); });
        if (code != 0) return code;
        into.containsData_ = true;
        if ((code = into.CutStartSequence()) != 0) return code;
        const double reference = q == 0 ? power_[std::max(l - 2, 0)] : power_[referenceIndex_];
        if ((code = into.CalculateMaxAndMinPowerToAnalyse(reference)) != 0) return code;
        bool passed = false;
        // Error kinds go into this object's summary even for a later piece, because the piece is
        // discarded after merging. Kinds found in an attempt that is then repeated stay in the
        // summary too.
        if ((code = into.EvaluateSweep(summary_, &passed)) != 0) return code;
        if (passed) break;
        // Attempts count from 0, so a piece is measured at most four times. The last result is
        // then used even though it did not pass.
        if (attempt == 3) {
          moduleframe::Message(ctx_->log, sequence_ == 0 ? "No more tries to get a good sweep. Continue anyway..."
                                                         : "No more tries to get a good sweep.  Continue anyway...");
          break;
        }
        ++retries_;
        if (q == 0)
          moduleframe::MessageFormat(ctx_->log, "Retry first part of the %s sweep. RETRY Nr: %.1d  ...", name,
                                     attempt + 1);
        else
          moduleframe::MessageFormat(ctx_->log, "Retry part %.d of the %s sweep. RETRY Nr: %.1d  ...", q, name,
                                     attempt + 1);
      }
      if (q > 0) {
        if (const int code = Merge(piece); code != 0) return code;
      }
      // Follows the same advance as the levels. For l = 32 and overlap 6, E starts at 85, 59, 33
      // and then 32, since 7 is below l; F starts at 32, 58, 84 and then 85.
      const int move = (l - overlap_) * step_;
      if (sequence_ == 0) {
        startPosition_ -= move;
        if (startPosition_ < l) startPosition_ = l * step_;
      } else {
        startPosition_ = std::min(startPosition_ + move, 85);
      }
      // Slots beyond Far() mean that the sweep has already passed its far threshold or gone flat
      // there, so the remaining pieces are not measured.
      if (indexesValid_ && Far() < highestIndex_) break;
    }
    return 0;
  }

  int CutStartSequence() {
    if (!containsData_)
      return Fail("CutStartSequence", "Object Contains no measurement data", kCodeBadArgument);
    const int cut = sequence_ == 0 ? 3 : 4;
    // Copying towards the front is fine for overlapping ranges with std::copy. The freed slots at
    // the end must be emptied, or the last powers would appear twice.
    std::copy(power_ + cut, power_ + kSlots, power_);
    std::fill(power_ + kSlots - cut, power_ + kSlots, kNoPower);
    return 0;
  }

  // Finds the filled slots and narrows them to the range between Near() and Far() that the
  // requirements apply to. The argument x only selects referenceIndex_, the slot whose power is
  // closest to it.
  int CalculateMaxAndMinPowerToAnalyse(double x) {
    if (!containsData_)
      return Fail("CalculateMaxAndMinPowerToAnalyse", "Object Contains no measurement data", kCodeBadArgument);
    const double* p = power_;
    // Despite its name, this is the last filled slot, not the slot with the highest power;
    // lowestIndex_ is likewise slot 0.
    highestIndex_ = 0;
    for (int i = 0; i < kSlots; ++i)
      if (p[i] > -999) highestIndex_ = i;
    lowestIndex_ = 0;
    referenceIndex_ = 0;
    for (int i = 0; i <= highestIndex_; ++i) {
      // An empty slot cannot win a maximum, but it would win the minimum, hence the test on the
      // next line. Both extremes carry over from earlier calls, so they also cover powers seen
      // before a merge or in a repeated attempt.
      highestPower_ = std::max(highestPower_, p[i]);
      if (p[i] > -999) lowestPower_ = std::min(lowestPower_, p[i]);
      if (std::fabs(p[i] - x) < std::fabs(p[referenceIndex_] - x)) referenceIndex_ = i;
    }
    // With step 1 and a requirement of 0.5 dB, a change above 1.5 dB counts as a jump and one
    // below 0.5 dB as flat.
    const double stepLimit = step_ + ctx_->requirements[step_], flat = ctx_->requirements[step_];
    const int last = highestIndex_;
    // The slot-0 side: the E sweep's top, the F sweep's bottom.
    auto beyondNear = [&](int i) { return sequence_ == 0 ? p[i] > upper_ : p[i] < lowerThreshold_; };
    auto beyondFar = [&](int i) { return sequence_ == 0 ? p[i] < lowerThreshold_ : p[i] > upper_; };
    int nearIndex = lowestIndex_;
    while (nearIndex < last && beyondNear(nearIndex)) ++nearIndex;
    // If the sweep entered the range with a jump, the slot before it is kept, so that the
    // oversized step is still judged. With upper_ 25, powers of 26 and then 24 differ by 2 dB, and
    // the range starts at 26.
    if (nearIndex > lowestIndex_ && std::fabs(p[nearIndex] - p[nearIndex - 1]) > stepLimit) --nearIndex;
    int farIndex = last;
    while (farIndex > nearIndex && beyondFar(farIndex)) --farIndex;
    // The same rule at the far end: a jump out of the range keeps the first slot outside it.
    if (farIndex < last && std::fabs(p[farIndex + 1] - p[farIndex]) > stepLimit) ++farIndex;
    // A flat top (above the second threshold) or bottom is left out.
    auto flatNear = [&](int i) { return sequence_ == 0 ? p[i] > second_ : p[i] < lowerThreshold_; };
    auto flatFar = [&](int i) { return sequence_ == 0 ? p[i] < lowerThreshold_ : p[i] > second_; };
    // In an E sweep with second_ 21 and a flat limit of 0.5, powers 24.9, 24.8, 24.0 lose the
    // first slot: it changes by only 0.1, while the next step of 0.8 ends the trimming.
    while (nearIndex < farIndex && flatNear(nearIndex) && std::fabs(p[nearIndex + 1] - p[nearIndex]) < flat)
      ++nearIndex;
    while (farIndex > nearIndex && flatFar(farIndex) && std::fabs(p[farIndex] - p[farIndex - 1]) < flat) --farIndex;
    (sequence_ == 0 ? upperIndex_ : lowerIndex_) = nearIndex;
    (sequence_ == 0 ? lowerIndex_ : upperIndex_) = farIndex;
    indexesValid_ = true;
    return 0;
  }

  // Judges the analysed range on direction, total range and single steps. Only the first two clear
  // *passed and so cause a new attempt.
  int EvaluateSweep(int& summary, bool* passed) {
    if (!indexesValid_) return Fail("EvaluateSweep", "Object Have no Index pointers", kCodeBadArgument);
    const char* name = sequence_ == 0 ? "E" : "F";
    bool ok = true;
    for (int i = Near() + 1; i <= Far(); ++i) {
      // Equal neighbours fail as well, since each step must move strictly in the sweep's
      // direction.
      if (!(Falling(i - 1, i) > 0)) {
        AddOnce(summary, 10);
        ok = false;
        VerboseFormat(ctx_->log, "The partial %s sweep do not fulfill the requirements on each step being monotone",
                      name);
        break;
      }
    }
    // Compares the first and last filled slots, not Near() and Far(), so trimmed slots count
    // towards the 20 dB.
    if (std::fabs(power_[highestIndex_] - power_[lowestIndex_]) < 20) {
      AddOnce(summary, 100);
      ok = false;
      Verbose(ctx_->log, "The partial sweep do not fulfill the requirements on sweep power range ");
    }
    const double requirement = ctx_->requirements[step_];
    for (int i = Near() + 1; i <= Far(); ++i) {
      const double c = Falling(i - 1, i);
      // With a requirement of 0.5 a step passes from 0.5 to 1.5 dB. A step outside only sets its
      // flag in the summary, and ok is left alone.
      if (c < requirement || c > requirement + 1) {
        AddOnce(summary, 1);
        VerboseFormat(ctx_->log, "The partial %s sweep do not fulfill the requirements on each %idB Step ", name,
                      step_);
        break;
      }
    }
    *passed = ok;
    return 0;
  }

  // Slides the target's last three slots along the source and takes the place with the smallest
  // sum of absolute differences. The returned source index belongs to the target's last filled
  // slot, which becomes referenceIndex_ for the two steps that follow in Merge.
  int FindOptimumMergePoint(const COutputPowerDynamics& source, int* sourceIndex) {
    const int r = highestIndex_;
    const double* t = power_;
    const double* s = source.power_;
    if (r < 2) return OverlapTooSmall();
    int best = 0;
    double bestCost = DBL_MAX;
    for (int j = 0; j < r && j + 2 < kSlots; ++j) {
      // If the target ends in -5, -6, -7 and source slots 3 to 5 hold -4.9, -5.9, -6.9, the cost
      // at j = 3 is 0.3 and *sourceIndex becomes 5. An empty source slot makes the cost so large
      // that it never beats bestCost.
      const double cost = std::fabs(t[r - 2] - s[j]) + std::fabs(t[r - 1] - s[j + 1]) + std::fabs(t[r] - s[j + 2]);
      if (cost < bestCost) bestCost = cost, best = j;
    }
    *sourceIndex = best + 2;
    referenceIndex_ = r;
    const double difference = std::fabs(t[r] - s[best + 2]);
    // A poor match is flagged and logged but does not stop the merge.
    if (difference > 1) {
      AddOnce(summary_, 1000);
      VerboseFormat(ctx_->log, "Error when merging the %s sweeps, Absolut difference between sweeps is to large",
                    sequence_ == 0 ? "E" : "F");
    }
    VerboseFormat(ctx_->log, "Absolut difference between sweeps is %.2f", difference);
    return 0;
  }

  // Averages the level difference between the two pieces over the overlap. It relies on
  // referenceIndex_ and sourceIndex naming matching slots, as FindOptimumMergePoint leaves them.
  int CalculateStaticError(const COutputPowerDynamics& source, int sourceIndex, double* offset) {
    static constexpr const char* kFn = "CalculateStaticError";
    const int r = referenceIndex_;
    // Both slot ranges read below stay within the 95 slots.
    if (sourceIndex + 5 >= kSlots - 1 || r + 4 >= kSlots || r < 4) return OverlapTooSmall();
    // Goes back up to four slots, so the five pairs normally end at the merge point. With a source
    // index of 2 they run two slots past the target's last filled slot, and the tests below drop
    // the pairs with empty slots.
    const int k = std::min(sourceIndex, 4);
    double d[5];
    for (int i = 0; i < 5; ++i) d[i] = power_[r + i - k] - source.power_[sourceIndex + i - k];
    double sum = 0;
    int used = 0;
    for (int i = 0; i < 4; ++i) {
      // A difference counts only if it agrees with the next one, and that one with the first,
      // within 0.3 dB. From 0.2, 0.3, 0.2, 0.9, 0.2 the first two are used, giving an offset of
      // 0.25.
      if (std::fabs(d[i] - d[i + 1]) < 0.3 && std::fabs(d[i + 1] - d[0]) < 0.3 && d[i] > -999) {
        sum += d[i];
        ++used;
      }
    }
    if (used == 0)
      return Fail(kFn, "Number of values for calculate static error is zero, Avoiding division with zero",
                  kCodeBadArgument);
    VerboseFormat(ctx_->log, "The number of values used to calculate the static error is: %.1d", used);
    *offset = sum / used;
    // An offset above 1 dB sets a flag and a message but still returns 0, so the caller goes on to
    // join the pieces.
    if (std::fabs(*offset) > 1) {
      AddOnce(summary_, 10000);
      moduleframe::MessageFormat(ctx_->log,
                                 "The absolute static error between sweeps is %.2f. Maximum allowed difference is "
                                 "%.2f Unable to merge power sweeps",
                                 std::fabs(*offset), 1.00);
    }
    VerboseFormat(ctx_->log, "Target start index:%.1d  Source Start index:%.1d  Static Offset:%.3f", r, sourceIndex,
                  *offset);
    return 0;
  }

  // target += source.
  int Merge(const COutputPowerDynamics& source) {
    // Joining a rising and a falling sweep would line up unrelated slots, so the directions must
    // match.
    if (source.sequence_ != sequence_)
      return Fail("operator +=", "TpcSequence does not match between target and source", kCodeBadInput);
    int sourceIndex = 0;
    double offset = 0;
    if (const int code = FindOptimumMergePoint(source, &sourceIndex); code != 0) return code;
    if (const int code = CalculateStaticError(source, sourceIndex, &offset); code != 0) return code;
    // Kept because the joined powers contain this shift; the export subtracts it again from the
    // extreme at the far end.
    lastStaticOffset_ = offset;
    // The target's reference slot is itself replaced, and everything after it comes from the
    // source raised by the offset: with 0.25, a source power of -7.10 is stored as -6.85. Empty
    // slots stay empty.
    for (int t = referenceIndex_, s = sourceIndex; t < kSlots && s < kSlots; ++t, ++s)
      power_[t] = source.power_[s] > -999 ? source.power_[s] + offset : kNoPower;
    const int before = std::max(source.highestIndex_ - 2, 0);
    // The joined array ends later than before, so the old range indexes no longer fit it.
    return CalculateMaxAndMinPowerToAnalyse(source.power_[before]);
  }

  // Fills the step tables for groups of 1 to 24 steps from every slot of the analysed range. It
  // must run after the last merge and before Statistics or PrintToFile, which read the tables.
  int CalculateStepDiff(int* count) {
    if (!indexesValid_) return Fail("CalculateStepDiff", "Object Have no Index pointers", kCodeBadArgument);
    *count = 0;
    const char* name = sequence_ == 0 ? "E" : "F";
    for (int i = Near(); i <= Far(); ++i) {
      for (int j = 1; j < kGroups && i + j <= Far(); ++j) {
        change_[i][j] = Falling(i, i + j);
        // Ten steps of 1 dB that change the power by 10.4 dB give an error of 0.4, compared with
        // requirements[10].
        error_[i][j] = change_[i][j] - j * step_;
        if (std::fabs(error_[i][j]) > ctx_->requirements[j]) {
          ++*count;
          VerboseFormat(ctx_->log, "Step number:%.d Step size:%.d dB in %s Sweep. Requirements:%.2f dB. Step Error:%f",
                        i, j * step_, name, ctx_->requirements[j], error_[i][j]);
        }
      }
    }
    return 0;
  }

  int Statistics(int j, double* maximum, double* minimum, double* deviation) {
    if (j < 1 || j >= kGroups || Near() < 0 || Far() >= kSlots)
      return Fail("Statistics", "Array out of bounds", kCodeBadArgument);
    double values[kSlots];
    int n = 0;
    // Only start slots whose group of j steps ends inside the range are used, as CalculateStepDiff
    // fills no others. A range from 5 to 80 with j = 10 gives slots 5 to 70, 66 values.
    for (int i = Near(); i <= Far() - j; ++i) values[n++] = change_[i][j];
    *maximum = MaxOfDoubles(values, n);
    *minimum = MinOfDoubles(values, n);
    *deviation = StdDevOfDoubles(values, n);
    return 0;
  }

 private:
  // Within the class an unqualified Fail means this one, which stores the text under the class's
  // name and returns the code, so callers must pass it on.
  int Fail(const char* function, const char* message, int code) const {
    char name[96];
    std::snprintf(name, sizeof name, "nsOPD::COutputPowerDynamics::%s", function);
    return moduleframe::StoreThreadErrorCode(message, name, code);
  }
  int CheckSequence(const char* function, int sequence, int step) const {
    if (sequence != 0 && sequence != 1) return Fail(function, "Invalid TPC sequence", kCodeBadArgument);
    if (step < 1 || step > 3) return Fail(function, "Step size can only be 1, 2 or 3", kCodeBadArgument);
    return 0;
  }
  int OverlapTooSmall() const {
    return Fail("CalculateStaticError", "Unable to calculate static error, overlap between sweeps is too small",
                kCodeBadInput);
  }
  // The power change from slot a to a later slot b in the sweep's direction.
  double Falling(int a, int b) const { return sequence_ == 0 ? power_[a] - power_[b] : power_[b] - power_[a]; }

  const Context* ctx_;
  int retries_ = 0;
  int summary_ = 0;
  // The starting values lie outside any real power, so the first filled slot replaces both.
  double highestPower_ = -9999, lowestPower_ = 9999;
  double lastStaticOffset_ = 0;
  int status_ = 0;
  int tpc_[kSlots] = {};
  int pointer_[kSlots] = {};
  double power_[kSlots];
  double change_[kSlots][kGroups];
  double error_[kSlots][kGroups];
  int sequence_ = 0;
  int step_ = 1;
  int pieces_ = 0, patternLength_ = 0, measuredSlots_ = 0, pieceLength_ = 0;
  int startPosition_ = 85, positionBase_ = 0, overlap_ = 0;
  int highestIndex_ = 0, lowestIndex_ = 0, upperIndex_ = 0, lowerIndex_ = 0, referenceIndex_ = 0;
  double upper_ = 25, second_ = 21, lowerThreshold_;
  bool configured_ = false, containsData_ = false, indexesValid_ = false;
};

// A pattern code of 0 means that the name is unknown. The downlink level has already been set when
// that is found out.
int PhysicalLayerInstrumentSettings(C3gppMobileTester& tester, const char* pattern, double level) {
  if (const int code = tester.SetDownlinkPowerLevel(level); code != 0) return code;
  if (const int value = DataPatternCode(pattern); value != 0) return tester.SetDataPattern(value);
  return moduleframe::StoreThreadErrorCode("Invalid inparameter value set in szDtchPattern.",
                                           "nsOPD::PhysicalLayerInstrumentSettings", kCodeBadInput);
}

namespace {
void WriteTables(FILE* f, const COutputPowerDynamics& o, bool synchronized, bool errors) {
  const int step = o.StepSize();
  if (!synchronized) std::fprintf(f, "\tPpos");
  std::fprintf(f, "\tPow");
  // Columns are headed in dB while the tables are indexed in steps: with step 2, j = 3 stands
  // under 6. The row loop below uses the same limit, j * step < kGroups, to stay in line with the
  // headings.
  for (int n = step; n < kGroups; n += step) std::fprintf(f, "\t%d%s", n, errors ? "dBErr" : "Diff");
  std::fprintf(f, "\n");
  for (int i = o.Near(); i <= o.Far(); ++i) {
    if (!synchronized)
      std::fprintf(f, "\t%d", o.Sequence() == 0 ? 85 - i * step : i * step + o.PositionBase());
    std::fprintf(f, "\t%.2f", o.Power(i));
    for (int j = 1; j * step < kGroups && i + j <= o.Far(); ++j)
      std::fprintf(f, "\t%.2f", errors ? o.Error(i, j) : o.Change(i, j));
    std::fprintf(f, "\n");
  }
}
void WriteVariables(FILE* f, const char* title, const COutputPowerDynamics& o) {
  std::fprintf(f, "%s\nLast Static offset:\t%.2f\nHighestIndex\t%d\nLowestIndex\t%d\nUpperThresholdIndex\t%d\n"
                  "LowerThresholdIndex\t%d\n",
               title, o.LastStaticOffset(), o.HighestIndex(), o.LowestIndex(), o.UpperThresholdIndex(),
               o.LowerThresholdIndex());
}
}  // namespace

int PrintToFile(const char* fileName, bool synchronized, const COutputPowerDynamics& e,
                const COutputPowerDynamics& f) {
  // Without a file name nothing is written, and that is not an error.
  if (fileName == nullptr || fileName[0] == '\0') return 0;
  // Tested before the file is opened, so incomplete sweeps cannot overwrite an existing one.
  if (!e.IndexesValid() || !f.IndexesValid())
    return moduleframe::StoreThreadErrorCode("Object Have no Index pointers", "nsOPD::PrintToFile", kCodeBadArgument);
  FILE* file = std::fopen(fileName, "w");
  if (file == nullptr)
    return moduleframe::StoreThreadErrorFormat(kCodeUnexpected, "nsOPD::PrintToFile",
                                               "The raw-data file %s cannot be written.", fileName);
  std::fprintf(file, "Output Power Dynamics measured in %s mode\n\nE Sweep\n\n",
               synchronized ? "Synchronized" : "Non-Synchronized");
  WriteTables(file, e, synchronized, false);
  WriteTables(file, e, synchronized, true);
  std::fprintf(file, "F Sweep\n\n");
  WriteTables(file, f, synchronized, false);
  WriteTables(file, f, synchronized, true);
  std::fprintf(file, "\n\n\n  ***RAW DATA***\n");
  WriteVariables(file, "Object Variables E-sweep", e);
  std::fprintf(file, "\n");
  WriteVariables(file, "Object Variables F-sweep", f);
  std::fprintf(file, "\n\nIndex\tE-sweep\t\tF-Sweep\n");
  // Lists all 95 slots, including those outside the analysed range; slots after the last filled
  // one read N/A.
  for (int i = 0; i < kSlots; ++i) {
    std::fprintf(file, "%d\t", i);
    if (i <= e.HighestIndex()) std::fprintf(file, "%.2f", e.Power(i)); else std::fprintf(file, "N/A");
    std::fprintf(file, "\t\t");
    if (i <= f.HighestIndex()) std::fprintf(file, "%.2f", f.Power(i)); else std::fprintf(file, "N/A");
    std::fprintf(file, "\n");
  }
  // Buffered output may fail to reach the disk only at closing, so the result of fclose counts as
  // part of the writing.
  const bool written = std::fclose(file) == 0;
  if (!written)
    return moduleframe::StoreThreadErrorFormat(kCodeUnexpected, "nsOPD::PrintToFile",
                                               "The raw-data file %s cannot be written.", fileName);
  return 0;
}

}  // namespace nsOPD

extern "C" {

int utmOutputPowerDynamics(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmOutputPowerDynamics";
  const auto* data = static_cast<const threegverify::OutputPowerDynamicsIndata*>(in);
  // Null pointers skip this check and are left to RunWcdmaExport, as the mode can be neither read
  // nor reported without them.
  if (data && out && params) {
    const char* mode = data->SynchronizedMode;
    if (mode == nullptr || (strcasecmp(mode, "YES") != 0 && strcasecmp(mode, "NO") != 0)) {
      moduleframe::StoreThreadError("In Data: \"SynchronizedMode\" can only be \"YES\" or \"NO\"", kName);
      return moduleframe::ReportUTMFunctionError(params, 1020, kName);
    }
  }
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    auto& result = *static_cast<threegverify::OutputPowerDynamicsOutdata*>(out);
    nsOPD::Context ctx;
    ctx.synchronized = IsYes(data->SynchronizedMode);
    ctx.dynamicRange = data->DynamicRange;
    ctx.requirements = data->Requirements;
    ctx.log = params->LogCallback;
    ctx.testerType = State().testerType ? State().testerType->type : kTesterUnknown;
    const char* fileName = data->FileName;
    const bool toFile = fileName != nullptr && fileName[0] != '\0';
    // Each object carries two 95 by 25 tables of doubles, about 38 kB, so the sweeps live on the
    // heap.
    auto e = std::make_unique<nsOPD::COutputPowerDynamics>(ctx, data->PowerClass, data->LowerThreshold);
    auto f = std::make_unique<nsOPD::COutputPowerDynamics>(ctx, data->PowerClass, data->LowerThreshold);
    CDutInterface& phone = RequirePhone(kName);
    C3gppMobileTester& tester = RequireTester(kName);
    ctx.tester = &tester;
    ctx.phone = &phone;
    // An unsupported power class would measure against another class's thresholds.
    status = e->Status();
    // In pieces the tester's dynamic range sets the piece length: 1 to 86 slots.
    const double pieceLength = std::ceil(data->DynamicRange / 1.25);
    // The negated range also refuses NaN, and it keeps SetupPreDefinedTPCSequence from casting a
    // value that does not fit an int.
    if (!ctx.synchronized && !(pieceLength >= 1 && pieceLength <= 86)) {
      moduleframe::Raise(moduleframe::StoreThreadErrorFormat(
          kCodeBadArgument, kName, "A dynamic range of %.f dB gives no part length from 1 to 86 slots.",
          data->DynamicRange));
    }
    const UtmLogCallback log = params->LogCallback;
    Verbose(log, "INDATA");
    Verbose(log, ctx.synchronized ? "Synchronized Mode" : "Manuel Mode");
    Verbose(log, toFile ? "Log to file  \"YES\"" : "Log to file \"NO\"");
    if (!ctx.synchronized) {
      VerboseFormat(log, "Radiotester dynamic range: %.f dB", data->DynamicRange);
      VerboseFormat(log, "Channel: %.d ", data->Channel);
      VerboseFormat(log, "Slot Start Time: %.6f s", data->SlotStartTime);
      VerboseFormat(log, "Slot Duration Time: %.6f s", data->SlotDurationTime);
      VerboseFormat(log, "Upper threshold according to Power Class: %.d", data->PowerClass);
      VerboseFormat(log, "Lower Threshold: %.f dBm", data->LowerThreshold);
      Verbose(log, "");
    }
    if (ctx.synchronized) {
      status = nsOPD::PhysicalLayerInstrumentSettings(tester, data->szDtchPattern, data->DownlinkLevel);
      // For this tester each sweep is taken in two measurements at different levels and joined;
      // the other types deliver it in one.
      if (ctx.testerType == kTesterAnritsu) {
        auto e2 = std::make_unique<nsOPD::COutputPowerDynamics>(ctx, data->PowerClass, data->LowerThreshold);
        auto f2 = std::make_unique<nsOPD::COutputPowerDynamics>(ctx, data->PowerClass, data->LowerThreshold);
        status = e->SetTPCSequence(0, 1);
        status = e2->SetTPCSequence(0, 1);
        status = e->InnerLoopPowerMeasurement(2, 23, data->Delay);
        status = e2->InnerLoopPowerMeasurement(1, -16, data->Delay);
        status = e->Merge(*e2);
        status = f->SetTPCSequence(1, 1);
        status = f2->SetTPCSequence(1, 1);
        status = f->InnerLoopPowerMeasurement(3, -16, data->Delay);
        status = f2->InnerLoopPowerMeasurement(3, 23, data->Delay);
        status = f->Merge(*f2);
      } else {
        status = e->SetTPCSequence(0, 1);
        status = e->InnerLoopPowerMeasurement(2, 23, data->Delay);
        status = f->SetTPCSequence(1, 1);
        status = f->InnerLoopPowerMeasurement(3, -50, data->Delay);
      }
    } else {
      const int downlink = DownlinkOf(data->Channel, kName);
      status = tester.SetInstrumentMode(1301);
      status = tester.SetParameterDouble(2, data->SlotStartTime);
      status = tester.SetParameterDouble(3, data->SlotDurationTime);
      status = tester.SetChannel(downlink, data->Channel);
      status = phone.uddutSetCompensation(2);
      status = phone.uddutSetTxContinuousModePosition(downlink, "WCDMA", 0);
      // Pieces share 6 slots because Merge needs common ground: it matches three slots and
      // compares up to five pairs for the offset.
      status = e->SetupPreDefinedTPCSequence(0, 6, 1);
      status = e->PerformMeasurment();
      // The F pattern is loaded only after the E sweep has finished, since both sweeps use the
      // same phone and its one configured sequence.
      status = f->SetupPreDefinedTPCSequence(1, 6, 1);
      status = f->PerformMeasurment();
      status = phone.uddutSetPIARunOpenLoopProcess(0, 0);
    }
    result.ESummary = e->Summary();
    result.FSummary = f->Summary();
    result.EHighestPower = e->Highest();
    // The E sweep's lowest power normally lies in the piece joined last and contains its offset. A
    // reading of -55.2 with an offset of 0.3 is stored as -54.9, and the subtraction gives -55.2
    // again. For the rising F sweep this applies to the highest power.
    result.ELowestPower = e->Lowest() - e->LastStaticOffset();
    result.FHighestPower = f->Highest() - f->LastStaticOffset();
    result.FLowestPower = f->Lowest();
    result.ERetries = e->Retries();
    result.FRetries = f->Retries();
    // The step tables must be filled here, or the statistics below would be taken over the 999
    // markers.
    status = e->CalculateStepDiff(&result.EStepErrors);
    status = f->CalculateStepDiff(&result.FStepErrors);
    double* s = result.Statistics;
    // Each group of three holds minimum, maximum and standard deviation in that order, although
    // the maximum is the first argument. E fills 0 to 5 and F 6 to 11, first for single steps and
    // then for groups of ten.
    status = e->Statistics(1, &s[1], &s[0], &s[2]);
    status = e->Statistics(10, &s[4], &s[3], &s[5]);
    status = f->Statistics(1, &s[7], &s[6], &s[8]);
    status = f->Statistics(10, &s[10], &s[9], &s[11]);
    // Writing comes last, so the result fields are already filled if the file cannot be written.
    status = nsOPD::PrintToFile(fileName, ctx.synchronized, *e, *f);
  });
}

}  // extern "C"
