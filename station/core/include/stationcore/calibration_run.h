// The instrument calibration run of the main window's Calibration button:
// after the operator's yes every usable position's worker gets its
// calibration request, and the calibration dialog's bar moves with the
// workers' codes 50 and 52 until the run is stopped.
#pragma once

#include "stationcore/station_state.h"

namespace station {

// The calibration dialog as the run drives it (its Qt view, or a fake).
class CalibrationView {
 public:
  virtual ~CalibrationView() = default;
  virtual void ShowBar(int value) = 0;  // the dialog is created and shown
  virtual void SetBar(int value) = 0;
  virtual void CloseBar() = 0;
};

class CalibrationRun {
 public:
  CalibrationRun(StationState& station, CalibrationView& view) : station_(station), view_(view) {}

  // The Calibration button: refused while a position tests ("NOW IS
  // TESTING. USING AFTER TEST COMPLETE!"); else asks "Calibration Running?"
  // and, on OK, says "Calibration Fixture Connection!", shows the bar at 0 and
  // hands every usable worker its calibration request (in robot mode it is
  // also released). True when the run started.
  bool Start();
  // A worker's code 50 or 52: the bar moves (5 at the first step, then 1,
  // turning at 0 and 100).
  void OnWorkerCode(int code);
  // The dialog's STOP: the workers' requests are taken back and the bar goes.
  void Stop();

  bool Running() const { return running_; }
  int Value() const { return value_; }

 private:
  StationState& station_;
  CalibrationView& view_;
  bool running_ = false;
  int value_ = 0;
  int step_ = 5;
  int direction_ = 1;
};

}  // namespace station
