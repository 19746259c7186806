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
