/*
 * Turns the calibration run's bar calls into widget updates and sends STOP clicks back out. A
 * click does not hide the window itself; that comes with CloseBar.
 */
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "stationdialogs.h"

namespace stationui {

CalibrationDialogView::CalibrationDialogView() : QDialog(nullptr) {
  setObjectName("CalibrationDialog");
  setWindowTitle("Instument Calibration");
  bar_ = new QProgressBar(this);
  // QProgressBar ignores values outside its range, so a 0 would not move the bar.
  bar_->setRange(1, 100);
  bar_->setTextVisible(false);
  auto* stop = new QPushButton("STOP", this);
  stop->setObjectName("stop");
  connect(stop, &QPushButton::clicked, this, [this] {
    if (stop_) stop_();
    else if (run_) run_->Stop();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  layout->addWidget(stop);
  resize(360, 100);
}

void CalibrationDialogView::ShowBar(int value) {
  bar_->setValue(value);
  show();
}

void CalibrationDialogView::SetBar(int value) { bar_->setValue(value); }

// Hides only, so BarValue still gives the last value after a stop.
void CalibrationDialogView::CloseBar() { hide(); }

int CalibrationDialogView::BarValue() const { return bar_->value(); }

}  // namespace stationui
