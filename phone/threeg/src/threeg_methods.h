// The command object of the WCDMA command library: one per instrument id (in
// each copy of the library), shared by all handles on that id. It keeps no
// radio state and no shared answer buffer: every call receives into a buffer
// of its own.
#pragma once

#include <string>

#include "dutskeleton/skeleton.h"

namespace handsetthreeg {

// Which refusal texts of a failed exchange give 1.
enum class Refusal { None, OutOfRange, OutOfRangeOrNotValid };

class CudDutMethods : public CDutMethods {
 public:
  static constexpr int kAnswerRoom = 1024;
  static constexpr int kLongAnswerRoom = 1500;
  static constexpr int kTableAnswerRoom = 2500;
  static constexpr int kTableValues = 500;  // the local table of a fixed-count read

  static CDutMethods* Create();

  // The answer parsers: at most `max` values of the payload (edited in place);
  // 0, or 200 when a piece reads as no value. `count` (when not null) gets the
  // number read.
  static int GetIntParameters(char* text, int* values, int max, int* count);
  static int GetDoubleParameters(char* text, double* values, int max, int* count);
  // The largest integer not above value x scale + 0.5; false when that is not
  // finite or does not fit 32 bits.
  static bool Nearest(double value, double scale, int& result);

  int Fail(const char* method, int code, const char* text, const char* function = nullptr);
  int Reported(const char* method, int code);
  // Sends a command, the payload going to `answer` (null: a buffer of this
  // call of `room` characters).
  int Exchange(const char* method, const std::string& command, Refusal refusal = Refusal::None,
               char* answer = nullptr, int size = 0, int room = kAnswerRoom);
  // The payload of `command` as `count` values (those not read are 0), and
  // the number read.
  int ReadInts(const char* method, const std::string& command, int* values, int count, int* read = nullptr,
               int room = kAnswerRoom);
  int ReadReals(const char* method, const std::string& command, double* values, int count, int room = kAnswerRoom);
  // Straight into the caller's array of kTableValues entries.
  int ReadIntArray(const char* method, const std::string& command, int* values, int* read = nullptr,
                   int room = kAnswerRoom);
  int ReadRealArray(const char* method, const std::string& command, double* values, int* read = nullptr,
                    int room = kAnswerRoom);
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace handsetthreeg
