#include "driverframe/calibration_table.h"

#include <cmath>

#include "driverframe/error_report.h"
#include "driverframe/parse.h"

namespace driverframe {

void CCalibrationTable::Clear() { points_.fill(TCalibrationPoint{}); }

int CCalibrationTable::Count() const { return LastInUse() + 1; }

int CCalibrationTable::LastInUse() const {
  int last = -1;
  while (last + 1 < kSize && points_[static_cast<size_t>(last + 1)].frequency != 0.0) ++last;
  return last;
}

int CCalibrationTable::InsertionIndex(double frequency) const {
  if (frequency <= points_[0].frequency) return 0;
  int index = 0;
  while (index < kSize && points_[static_cast<size_t>(index)].frequency != 0.0 &&
         frequency > points_[static_cast<size_t>(index)].frequency)
    ++index;
  return index;
}

void CCalibrationTable::InsertAt(int index, int last, double frequency, double value) {
  for (int k = last; k >= index; --k) points_[static_cast<size_t>(k + 1)] = points_[static_cast<size_t>(k)];
  points_[static_cast<size_t>(index)] = TCalibrationPoint{frequency, value};
}

InsertResult CCalibrationTable::Add(double frequency, double value, const CalibrationRules& rules, double* stored) {
  if (frequency == 0.0) return InsertResult::kUnchanged;
  const int index = InsertionIndex(frequency);
  if (index >= kSize) return InsertResult::kOverflow;
  const TCalibrationPoint& at = points_[static_cast<size_t>(index)];
  // The point may lie just above the one below the index, or just below the
  // one at it: both count as the same frequency.
  for (int near = index; near >= 0 && near >= index - 1; --near) {
    const TCalibrationPoint& same = points_[static_cast<size_t>(near)];
    if (same.frequency == 0.0 || std::fabs(same.frequency - frequency) >= rules.sameFrequency) continue;
    if (std::fabs(same.value - value) <= rules.sameValue) return InsertResult::kUnchanged;
    if (stored) *stored = same.value;
    return InsertResult::kConflict;
  }
  if (index >= kSize - 1) return InsertResult::kOverflow;
  const int last = LastInUse();
  if (at.frequency != 0.0) {
    if (last >= kSize - 1) return InsertResult::kOverflow;
    if (last >= kSize - 2 && (last > index || !rules.fillLastSlot)) return InsertResult::kOverflow;
  }
  InsertAt(index, at.frequency != 0.0 ? last : index - 1, frequency, value);
  return InsertResult::kStored;
}

InsertResult CCalibrationTable::AddRepeated(double frequency, double value) {
  if (frequency == 0.0) return InsertResult::kUnchanged;
  const int index = InsertionIndex(frequency);
  if (index >= kSize - 1) return InsertResult::kOverflow;
  const int last = LastInUse();
  const bool inUse = points_[static_cast<size_t>(index)].frequency != 0.0;
  if (inUse && last >= kSize - 1) return InsertResult::kOverflow;
  InsertAt(index, inUse ? last : index - 1, frequency, value);
  return InsertResult::kStored;
}

bool CCalibrationTable::Lookup(double frequency, double* value) const {
  if (frequency <= points_[0].frequency) {
    *value = points_[0].value;
    return true;
  }
  int i = 1;
  while (i < kSize && points_[static_cast<size_t>(i)].frequency != 0.0 &&
         points_[static_cast<size_t>(i)].frequency < frequency)
    ++i;
  if (i >= kSize) {
    *value = points_[kSize - 1].value;
    return false;
  }
  const TCalibrationPoint& below = points_[static_cast<size_t>(i - 1)];
  const TCalibrationPoint& above = points_[static_cast<size_t>(i)];
  if (above.frequency == 0.0) {
    *value = below.value;
    return true;
  }
  *value = below.value + (frequency - below.frequency) / (above.frequency - below.frequency) * (above.value - below.value);
  return true;
}

int AddCalibrationPoint(CCalibrationTable& table, const CalibrationRules& rules, double frequency, double value,
                        bool* changed, const std::function<int(int code, const std::string& text)>& report) {
  double stored = 0.0;
  switch (table.Add(frequency, value, rules, &stored)) {
    case InsertResult::kStored:
      if (changed) *changed = true;
      return 0;
    case InsertResult::kUnchanged:
      return 0;
    case InsertResult::kConflict: {
      CCLocaleScope c;
      return report(2, FormatText("Error in method SetCalibrationFactor. Calibration factor for frequency (%f) has "
                                  "already been set to (%f), new value (%f).",
                                  frequency, stored, value));
    }
    case InsertResult::kOverflow:
      break;
  }
  return report(2, "Data overflow in calibration factors array in method SetCalibrationFactor.");
}

}  // namespace driverframe
