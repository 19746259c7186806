// The Qt views of the shift dialog ("Shift Dialog"), the options dialog
// ("Additonal Function") and the calibration dialog ("Instument
// Calibration"). Each draws its model (stationcore) and forwards the
// operator's actions to it; the model holds the state and the rules. Use them
// on the GUI thread.
#pragma once

#include <QDialog>
#include <functional>

#include "stationcore/calibration_run.h"
#include "stationcore/shift_dialog.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace stationui {

// The options dialog over its model. OK runs the range checks; a value out
// of range is told and the dialog stays open.
class OptionsDialogView : public QDialog {
 public:
  explicit OptionsDialogView(station::OptionsDialogModel& model, QWidget* parent = nullptr);
  void accept() override;

 private:
  void Refresh();
  void Take();

  station::OptionsDialogModel& model_;
  QCheckBox* edit_;
  QSpinBox* runCount_;
  QSpinBox* failCount_;
  QCheckBox* allLog_;
  QCheckBox* sleepCurrent_;
  QCheckBox* failToContinue_;
  QCheckBox* gpsTest_;
  QCheckBox* gpsWithCal_;
  QSpinBox* totalCount_;
  QDoubleSpinBox* failRate_;
};

// The shift dialog over its model (opened with ShiftDialogModel::Open done).
class ShiftDialogView : public QDialog {
 public:
  explicit ShiftDialogView(station::ShiftDialogModel& model, QWidget* parent = nullptr);
  // OK closes only when the model's checks pass; Cancel removes the copy.
  void accept() override;
  void reject() override;
  // Draws the model's values.
  void Refresh();

 private:
  void Take();

  station::ShiftDialogModel& model_;
  QComboBox* modelBox_;
  QLineEdit* hwVersion_;
  QComboBox* shift_;
  QCheckBox* bands_[5];
  QCheckBox* gpsOnly_;
  QCheckBox* rfCal_;
  QCheckBox* stepCheck_;
  QCheckBox* separating_;
  QCheckBox* cmu2Port_;
  QPushButton* blockCell_;
  QPushButton* onePCell_;
  QComboBox* endBand_;
  bool refreshing_ = false;
};

// The calibration dialog: a moving bar and STOP, driven by the run. STOP
// calls the stop given (the main window's), else stops the run itself.
class CalibrationDialogView : public QDialog, public station::CalibrationView {
 public:
  CalibrationDialogView();
  void SetRun(station::CalibrationRun* run) { run_ = run; }
  void SetStop(std::function<void()> stop) { stop_ = std::move(stop); }
  void ShowBar(int value) override;
  void SetBar(int value) override;
  void CloseBar() override;
  int BarValue() const;

 private:
  QProgressBar* bar_;
  station::CalibrationRun* run_ = nullptr;
  std::function<void()> stop_;
};

}  // namespace stationui
