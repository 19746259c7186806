// A calibration-factor table of a tester driver: up to 1024 points
// {frequency in Hz, value in dB} in rising order of frequency, ended by the
// first point whose frequency is 0.0 (a full table has no end point).
//
// The table only stores and looks up; the driver reports what the results
// mean with its own texts and codes. What differs between the drivers (how
// close two frequencies must be to count as one point, whether the last slot
// may be filled) is a CalibrationRules record.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace driverframe {

struct TCalibrationPoint {
  double frequency = 0.0;
  double value = 0.0;
};

struct CalibrationRules {
  // Two frequencies closer than this are the same point.
  double sameFrequency = 0.00001;
  // A point given again with a value no further than this from the stored
  // one changes nothing; a larger difference is a conflict.
  double sameValue = 0.00001;
  // A table whose points reach index 1022 still takes a point that falls
  // between its last two points (it becomes the 1024th); otherwise a table
  // that reaches index 1022 takes none.
  bool fillLastSlot = true;
};

enum class InsertResult {
  kStored,     // the point was added
  kUnchanged,  // the point was there already with (about) the same value, or its frequency was 0.0
  kConflict,   // the frequency was there already with another value (see `stored`)
  kOverflow,   // no room for the point
};

class CCalibrationTable {
 public:
  static constexpr int kSize = 1024;

  CCalibrationTable() { Clear(); }

  void Clear();

  // Adds a point unless its frequency is there already (rules.sameFrequency).
  // A frequency of 0.0 would end the table and is never stored. On a conflict
  // `stored` (when not null) receives the value kept.
  InsertResult Add(double frequency, double value, const CalibrationRules& rules, double* stored = nullptr);
  // Adds a point ahead of any point of the same frequency, without looking
  // for one (the audio generator's table). A frequency of 0.0 is not stored.
  InsertResult AddRepeated(double frequency, double value);

  // The value at a frequency by linear interpolation between the two points
  // around it, clamped to the first and the last point; 0.0 for an empty
  // table. False when every one of the 1024 points lies below the frequency
  // (*value is then the last point's value).
  bool Lookup(double frequency, double* value) const;

  int Count() const;
  bool Empty() const { return points_[0].frequency == 0.0; }
  const TCalibrationPoint& operator[](int index) const { return points_[static_cast<size_t>(index)]; }

 private:
  // The index at which a point of this frequency goes: 0 when it is not
  // above the first point, else the first point not below it, or the end.
  int InsertionIndex(double frequency) const;
  // Moves the points from `index` to the last one up by one and stores the
  // point at `index`.
  void InsertAt(int index, int last, double frequency, double value);
  int LastInUse() const;

  std::array<TCalibrationPoint, kSize> points_;
};

// Adds a point to a driver's loss table: 0, or what report gives for the
// refusal, with the drivers' texts ("Error in method SetCalibrationFactor.
// Calibration factor for frequency (%f) has already been set to (%f), new
// value (%f)." or "Data overflow in calibration factors array in method
// SetCalibrationFactor.", code 2). *changed is set when the point was stored.
int AddCalibrationPoint(CCalibrationTable& table, const CalibrationRules& rules, double frequency, double value,
                        bool* changed, const std::function<int(int code, const std::string& text)>& report);

}  // namespace driverframe
