// The module state of one boardverify copy: the instrument objects its set-up
// exports create and its clean-up exports delete, and the checks and helpers
// its tests share.
#pragma once

#include <memory>

#include "board_instruments.h"
#include "moduleframe/dut_library_wrapper.h"
#include "moduleframe/jig_wrappers.h"
#include "moduleframe/power_supply_wrapper.h"

namespace boardverify {

struct ModuleState {
  std::unique_ptr<CGenerator> audioSource;
  bool resetGeneratorNextTime = false;
  std::unique_ptr<moduleframe::imController> controller;
  std::unique_ptr<moduleframe::imFixture> fixture;
  std::unique_ptr<moduleframe::imSwitch> matrix;
  std::unique_ptr<imCMultiMeter> multimeter;
  std::unique_ptr<CimJTAG> jtag;
  std::unique_ptr<moduleframe::PowerSupplyWrapper> vbat;
  std::unique_ptr<moduleframe::PowerSupplyWrapper> dcio;
  // DUT numbers 1 to 8; index 0 unused. Null until the first phone set-up.
  std::unique_ptr<std::unique_ptr<moduleframe::DutLibraryWrapper>[]> duts;
};

ModuleState& State();

// 0 when every object the mask names exists; otherwise stores the missing
// object's message under `function` and returns 2060. Bits are tested in the
// order of InstrumentBit; the DUT number is checked before its entry is read.
int CheckInstruments(int mask, int dutNumber, const char* function);

int DmmMeasureVoltageDc(imCMultiMeter* meter, double* value, double range, double resolution);
int DmmMeasureVoltageAc(imCMultiMeter* meter, double* value, double range, double resolution);

}  // namespace boardverify

namespace boardverify {

// What the baseband tests share (periphery.cpp).

// Sleeps `ms` (0 or less: not at all).
void SleepMs(int ms);
// The phone of a DUT number that CheckInstruments has found.
moduleframe::DutLibraryWrapper& Phone(int dutNumber);
// A text field that must be given: null fails with 2050 naming the field.
const char* Required(const char* text, const char* field, const char* function);
// A real that becomes an integer (cut toward zero): one that is not finite
// or does not fit fails with 2050 naming it.
int WholeNumber(double value, const char* what, const char* function);

// The VBAT current once consecutive readings agree: a window of the last
// `windowSize` (1 to 16) readings whose spread is below `tolerance` (A,
// 0.0001 to 1.0); the result is the window's mean in A. 0, 1030 for bad
// arguments, 1020 when no window settles within kUnstableCurrentReadings
// readings, or the supply's code. Log lines go to the params' log callback.
inline constexpr int kUnstableCurrentReadings = 100;
int MeasureUnstableCurrent(double* result, int windowSize, double tolerance, moduleframe::PowerSupplyWrapper* supply,
                           SystemParams* params);
// The VBAT current from a growing sample set: the mean of its tightest run of
// `groupSize` neighbours once that run's spread is below `tolerance`. A fall
// of more than `jumpThreshold` between accepted readings drops the samples
// (clearOnJump) or ends with -1 and a result of 0. 0, -1, 1030 for bad
// arguments, 1020 after kMultisampleReadings readings, or the supply's code.
inline constexpr int kMultisampleReadings = 100;
int MultisampleLedCurrent(double* result, int groupSize, double tolerance, double jumpThreshold, bool clearOnJump,
                          moduleframe::PowerSupplyWrapper* supply);

}  // namespace boardverify
