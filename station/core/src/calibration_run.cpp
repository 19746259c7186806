#include "stationcore/calibration_run.h"

#include "benchplat/prompts.h"
#include "stationcore/test_plan.h"

namespace station {

namespace {

bool Usable(CTestPlan* worker) { return worker && worker->InitState() == 1; }

}  // namespace

bool CalibrationRun::Start() {
  for (int p = 0; p < kPositions; ++p) {
    CTestPlan* worker = WorkerAt(p);
    if (worker && worker->Testing()) {
      plat::MessageBox("NOW IS TESTING. USING AFTER TEST COMPLETE!", "CHECK", plat::kMbOk);
      return false;
    }
  }
  if (plat::MessageBox("Calibration Running?", "CHECK", plat::kMbOkCancel) != plat::kIdOk) return false;
  plat::MessageBox("Calibration Fixture Connection!", "CHECK", plat::kMbOk);
  value_ = 0;
  step_ = 5;
  direction_ = 1;
  running_ = true;
  view_.ShowBar(value_);
  for (int p = 0; p < kPositions; ++p) {
    CTestPlan* worker = WorkerAt(p);
    if (!Usable(worker)) continue;
    worker->SetCalibration(true);
    if (station_.FeedMode() == kFeedRobot) worker->RobotStart().Set();
  }
  return true;
}

void CalibrationRun::OnWorkerCode(int code) {
  if (!running_ || (code != 50 && code != 52)) return;
  value_ += direction_ * step_;
  step_ = 1;
  if (value_ >= 100) {
    value_ = 100;
    direction_ = -1;
  } else if (value_ <= 0) {
    value_ = 0;
    direction_ = 1;
  }
  view_.SetBar(value_);
}

void CalibrationRun::Stop() {
  if (!running_) return;
  for (int p = 0; p < kPositions; ++p)
    if (CTestPlan* worker = WorkerAt(p)) worker->SetCalibration(false);
  running_ = false;
  view_.CloseBar();
}

}  // namespace station
