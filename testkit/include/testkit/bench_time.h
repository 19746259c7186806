// The time a real line's far ends take, as the simulated bench models it.
//
// Off (the default) the bench answers at once and no clock is touched. On
// (the bench file's "[BENCH] MODEL_TIME=1", simbench --model-time), the far
// ends spend a real line's time on the platform clock (plat::Sleep, so a
// test's virtual clock or a benchmark's clock decides what a wait costs):
//  - the phone's COM link carries its bytes at the line rate (10 bits a byte
//    at `lineBaud`), both ways;
//  - an instrument takes its messages at bus speed and works on them
//    afterwards, as a real one does: a tester settles after each setting (a
//    new setting starts the settling again), and a measurement (a message
//    with a unit headed INIT, READ or MEAS, or the Anritsu sets' SWP or
//    SNGLS) starts once it has settled and takes its time; a supply ramps
//    its output when it is switched on or given a new level, and a reading
//    (MEAS, READ) takes its meter's integration time after the ramp. Only an
//    answer waits: it leaves once the work before it is done, after a short
//    turn-around. So a bus is held while a caller waits for a measurement,
//    never for a setting or a ramp that nobody asks about.
// Each far end calls the hooks at its one choke point (the GPIB models'
// Write and Read, the bench's COM port splitter); with the model off they
// return at once and note nothing. With it on, what they wait is tallied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace testkit::bench_time {

// What the far ends spend, in milliseconds (the line in baud).
struct Durations {
  uint32_t lineBaud = 115200;
  uint32_t testerSettleMs = 20;
  uint32_t testerMeasurementMs = 80;
  uint32_t testerAnswerMs = 2;
  uint32_t supplyRampMs = 100;
  uint32_t supplyReadingMs = 30;
  uint32_t supplyAnswerMs = 2;
};

// What a message is, and what the tally counts by.
enum class Kind : size_t { Line, Setting, Measurement, Ramp, Reading, Other, Answer };
constexpr size_t kKinds = 7;
// "line", "setting", ...: for a report.
std::string_view NameOf(Kind kind);

// The process's model: on or off and its durations (the defaults above
// until Set).
void Set(bool on, const Durations& durations = Durations());
bool On();
Durations Current();

// Switches the model on for its lifetime when `on` (then back to what it
// was); does nothing otherwise.
class Scope {
 public:
  explicit Scope(bool on);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  bool on_;
  bool previous_ = false;
};

// What a program message to a tester or a supply is: Setting, Measurement
// or Other for a tester; Ramp, Reading or Other for a supply.
Kind TesterKind(std::string_view message);
Kind SupplyKind(std::string_view message);

// One instrument's work in hand (platform clock, ms).
class Instrument {
 public:
  enum class Family { Tester, Supply };
  explicit Instrument(Family family) : family_(family) {}

  // A program message arrives: the work it starts is noted (no wait).
  void Message(std::string_view message);
  // An answer is about to be read: waits until the work before it is done
  // and the turn-around has passed. Returns what it waited, in
  // microseconds.
  uint64_t Answer();

 private:
  const Family family_;
  std::mutex mutex_;
  uint64_t settledMs_ = 0;  // when the last setting or ramp has settled
  uint64_t doneMs_ = 0;     // when the last measurement or reading is done
};

// Bytes on a phone's COM link: waits their time at the line rate. Returns
// that time in microseconds.
uint64_t LineBytes(size_t bytes);

// The time tallied since the last ResetTally, by kind, in microseconds (the
// work a message started; Line and Answer: what was waited), and the number
// of messages (Line: transfers; Answer: answers) of each kind. TotalUs: what
// the bench waited, the line's time and the answers'.
// ResetTally also drops what the calling thread has gathered of the line
// below a millisecond.
struct Tally {
  std::array<uint64_t, kKinds> us{};
  std::array<uint64_t, kKinds> calls{};
  uint64_t TotalUs() const;
};
Tally Spent();
void ResetTally();

}  // namespace testkit::bench_time
