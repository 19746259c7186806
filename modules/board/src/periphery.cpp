// What the baseband tests share: sleeps, the phone of a DUT number, checked
// conversions and the two settling current measurements.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "benchplat/clock.h"
#include "board_state.h"
#include "boardverify.h"
#include "moduleframe/frame.h"

namespace boardverify {

void SleepMs(int ms) {
  // The test also protects the cast: -1 would become 4294967295 ms, a sleep of more than 49 days.
  if (ms > 0) plat::Sleep(static_cast<uint32_t>(ms));
}

// Neither the index nor the pointer is tested, so callers first run CheckInstruments with kDutBit
// and the same number.
moduleframe::DutLibraryWrapper& Phone(int dutNumber) { return *State().duts[dutNumber]; }

const char* Required(const char* text, const char* field, const char* function) {
  // The text is not copied; the returned pointer is the caller's own and lives as long as the
  // input does.
  if (text == nullptr)
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kUtmInvalidArgument, function, "The field %s is null", field));
  return text;
}

int WholeNumber(double value, const char* what, const char* function) {
  // The limits lie one beyond the int range and are excluded because the cast cuts toward zero:
  // 2147483647.9 still fits, 2147483648.0 does not. Converting a value outside, or a NaN, would be
  // undefined.
  if (!std::isfinite(value) || value <= static_cast<double>(INT_MIN) - 1.0 || value >= static_cast<double>(INT_MAX) + 1.0)
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kUtmInvalidArgument, function,
                                                           "%s (%g) is not a whole number within range", what, value));
  return static_cast<int>(value);
}

namespace {

constexpr const char* kUnstable = "MeasureUnstableCurrent";
constexpr const char* kMultisample = "MultisampleLedCurrent";

// The upper size of 16 is the length of the window array in MeasureUnstableCurrent; raising one
// requires raising the other. A NaN tolerance fails the comparisons.
bool GoodSettling(int size, double tolerance) { return size >= 1 && size <= 16 && tolerance >= 0.0001 && tolerance <= 1.0; }

int BadSettling(moduleframe::PowerSupplyWrapper* supply, const char* function) {
  return moduleframe::StoreThreadErrorCode(supply == nullptr ? "Invalid PSU object" : "Invalid window size or tolerance",
                                           function, kUtmAllocationFailed);
}

}  // namespace

// Slides a window over successive readings until its spread is below the tolerance, then returns
// the average. With 4 readings and 4 mA, the sequence 50, 51, 58, 52, 53, 52, 53 mA settles only
// when 58 has left the window, and gives 52.5 mA.
int MeasureUnstableCurrent(double* result, int windowSize, double tolerance, moduleframe::PowerSupplyWrapper* supply,
                           SystemParams* params) {
  if (supply == nullptr || result == nullptr || !GoodSettling(windowSize, tolerance)) return BadSettling(supply, kUnstable);
  UtmLogCallback log = params != nullptr ? params->LogCallback : nullptr;
  double window[16] = {};
  const int n = windowSize;
  int readings = 0;
  double minimum = 999999.0, maximum = 0.0;
  for (;;) {
    if (readings >= kUnstableCurrentReadings) {
      moduleframe::MessageFormat(
          log, "MeasureUnstableCurrent(): Measurement failed, %d samples within %1.3f mA was not found in %d tries", n,
          tolerance * 1000.0, kUnstableCurrentReadings);
      return moduleframe::StoreThreadErrorFormat(kUtmErrorCoded, kUnstable,
                                                 "%d samples within %1.3f mA was not found in %d tries", n,
                                                 tolerance * 1000.0, kUnstableCurrentReadings);
    }
    // Drops the oldest reading and frees the last place for the new one; with a window of 1
    // nothing is moved.
    std::copy(window + 1, window + n, window);
    double reading = 0.0;
    if (const int code = supply->MeasureCurrent(&reading); code != 0) return code;
    window[n - 1] = reading;
    ++readings;
    moduleframe::MessageFormat(log, "MeasureUnstableCurrent(): Measurement %d: %1.3f mA", readings, reading * 1000.0);
    // Until n readings are in, the front of the window still holds its initial zeros, which would
    // distort the spread.
    if (readings < n) continue;
    // The window's own extremes, so that a negative current settles as well.
    minimum = *std::min_element(window, window + n);
    maximum = *std::max_element(window, window + n);
    moduleframe::MessageFormat(log,
                               "MeasureUnstableCurrent(): New dMinCurr value %1.3f, New dMaxCurr %1.3f, Diff %1.3f mA, "
                               "%d measurements made",
                               minimum * 1000.0, maximum * 1000.0, (maximum - minimum) * 1000.0, readings);
    if (maximum - minimum < tolerance) break;
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += window[i];
  *result = sum / n;
  moduleframe::MessageFormat(log,
                             "MeasureUnstableCurrent(): Final returned value: %1.3f mA, %d measurements made, "
                             "dMinCurr=%1.3f mA, dMaxCurr=%1.3f mA",
                             *result * 1000.0, readings, minimum * 1000.0, maximum * 1000.0);
  return kUtmOk;
}

// Unlike the sliding window, this keeps the samples and accepts any groupSize of them that lie
// close together, even if others came between.
int MultisampleLedCurrent(double* result, int groupSize, double tolerance, double jumpThreshold, bool clearOnJump,
                          moduleframe::PowerSupplyWrapper* supply) {
  if (supply == nullptr || result == nullptr || !GoodSettling(groupSize, tolerance))
    return BadSettling(supply, kMultisample);
  const size_t n = static_cast<size_t>(groupSize);
  std::vector<double> samples;
  double previous = 0.0;
  // Discarded readings count as well, so repeated jumps cannot keep the loop running for ever.
  for (int readings = 0;; ++readings) {
    if (readings >= kMultisampleReadings)
      return moduleframe::StoreThreadErrorFormat(kUtmErrorCoded, kMultisample,
                                                 "%d samples within %1.3f mA were not found in %d readings", groupSize,
                                                 tolerance * 1000.0, kMultisampleReadings);
    double reading = 0.0;
    if (const int code = supply->MeasureCurrent(&reading); code != 0) return code;
    // Only a fall counts as a jump; a rise of any size is kept as a sample.
    if (!samples.empty() && previous - reading > jumpThreshold) {
      if (clearOnJump) {
        // The reading that fell is dropped too, and the next one starts the new set without a
        // comparison.
        samples.clear();
        continue;
      }
      *result = 0.0;
      // Negative, so that callers can tell a jump from the positive error codes.
      return -1;
    }
    samples.push_back(reading);
    previous = reading;
    if (samples.size() < n) continue;
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    double spread = 1.0;
    size_t first = sorted.size();
    // In sorted order the closest n samples are neighbours, so one pass over the groups finds the
    // tightest. For 10, 50, 51 and 52 mA with n = 3 the spreads are 41 and 2, so the last three
    // are averaged to 51.
    for (size_t i = 0; i + n <= sorted.size(); ++i)
      if (sorted[i + n - 1] - sorted[i] < spread) {
        spread = sorted[i + n - 1] - sorted[i];
        first = i;
      }
    if (first < sorted.size() && tolerance > spread) {
      double sum = 0.0;
      for (size_t i = first; i < first + n; ++i) sum += sorted[i];
      *result = sum / static_cast<double>(n);
      return kUtmOk;
    }
  }
}

}  // namespace boardverify
