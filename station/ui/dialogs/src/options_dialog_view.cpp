/*
 * Edits a set of extra options in a form, with the model as the only lasting store. Refresh copies
 * the model into the widgets and Take copies the widgets back. OK takes the values first and then
 * lets the model judge them, while Cancel leaves without taking what was typed.
 */
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include "benchplat/prompts.h"
#include "stationdialogs.h"

namespace stationui {

namespace {

// Spin(1, 10) takes -999999 to 1000010, so a 12 reaches Validate as 12. With the exact range Qt
// would turn it into 10 unseen.
QSpinBox* Spin(int low, int high, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  // Wider than the allowed range, so the model's range check decides.
  box->setRange(low - 1000000, high + 1000000);
  return box;
}

}  // namespace

OptionsDialogView::OptionsDialogView(station::OptionsDialogModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName("OptionsDialog");
  setWindowTitle("Additonal Function");
  auto* form = new QFormLayout;
  edit_ = new QCheckBox("Edit Setting Parameter", this);
  edit_->setEnabled(false);
  runCount_ = Spin(0, 100, this);
  failCount_ = Spin(1, 10, this);
  allLog_ = new QCheckBox("All Log Print", this);
  sleepCurrent_ = new QCheckBox("Sleep Current Test", this);
  failToContinue_ = new QCheckBox("Fail To Continue", this);
  gpsTest_ = new QCheckBox("GPS Test", this);
  gpsWithCal_ = new QCheckBox("GPS Test With CAL Equipment", this);
  totalCount_ = Spin(0, 90000, this);
  totalCount_->setEnabled(false);
  failRate_ = new QDoubleSpinBox(this);
  // Qt's default range ends at 99.99 and would cut a rate of 100 short.
  failRate_->setRange(-1000000.0, 1000000.0);
  failRate_->setEnabled(false);
  form->addRow(edit_);
  form->addRow("Run this function after", runCount_);
  form->addRow("Continuous Fail Count :", failCount_);
  form->addRow(allLog_);
  form->addRow(sleepCurrent_);
  form->addRow(failToContinue_);
  form->addRow(gpsTest_);
  form->addRow(gpsWithCal_);
  form->addRow("Total Test Count :  over", totalCount_);
  form->addRow("Fail Rates(%) :       over", failRate_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Refresh can set this box and so land here again. The inner Refresh finds the box already
  // matching, no further signal comes, and the nesting ends after one round.
  connect(edit_, &QCheckBox::toggled, this, [this](bool on) {
    model_.Values().editSettingParameter = on;
    Refresh();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  Refresh();
}

void OptionsDialogView::Refresh() {
  const station::ExtraOptions& o = model_.Values();
  edit_->setChecked(o.editSettingParameter);
  runCount_->setValue(o.monitoringRunCount);
  failCount_->setValue(o.continuousFailCount);
  // The model decides whether the two monitoring counts can be edited, so this is set again at
  // each Refresh.
  runCount_->setEnabled(model_.MonitoringEditsEnabled());
  failCount_->setEnabled(model_.MonitoringEditsEnabled());
  allLog_->setChecked(o.allLogPrint);
  sleepCurrent_->setChecked(o.sleepCurrent);
  failToContinue_->setChecked(o.failToContinue);
  gpsTest_->setChecked(o.gpsTest);
  gpsWithCal_->setChecked(o.gpsWithCalEquipment);
  totalCount_->setValue(o.totalTestCount);
  failRate_->setValue(o.failRate);
}

// Writes straight into the model, disabled widgets included and before any range check.
void OptionsDialogView::Take() {
  station::ExtraOptions& o = model_.Values();
  o.editSettingParameter = edit_->isChecked();
  o.monitoringRunCount = runCount_->value();
  o.continuousFailCount = failCount_->value();
  o.allLogPrint = allLog_->isChecked();
  o.sleepCurrent = sleepCurrent_->isChecked();
  o.failToContinue = failToContinue_->isChecked();
  o.gpsTest = gpsTest_->isChecked();
  o.gpsWithCalEquipment = gpsWithCal_->isChecked();
  o.totalTestCount = totalCount_->value();
  o.failRate = failRate_->value();
}

void OptionsDialogView::accept() {
  Take();
  // Validate returns the text to show, or nothing when all is in range. Returning without the base
  // accept keeps the dialog open, with the refused values already in the model.
  if (std::optional<std::string> wrong = model_.Validate()) {
    plat::MessageBox(*wrong, windowTitle().toStdString(), plat::kMbOk | plat::kMbIconWarning);
    return;
  }
  QDialog::accept();
}

}  // namespace stationui
