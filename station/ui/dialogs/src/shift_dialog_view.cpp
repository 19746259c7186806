/*
 * Shows the shift settings and passes the operator's choices to the model, which decides what
 * follows from them. Refresh draws the model, and Take reads back the fields the operator edits
 * freely. The model list, RF Calibration and GPS Only go through model calls instead, in a fixed
 * order: Take, the call, Refresh. Without the Take, Refresh would wipe a version typed but not yet
 * stored. OK and Cancel end in accept and reject, which ask the model before closing.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "stationdialogs.h"

namespace stationui {

ShiftDialogView::ShiftDialogView(station::ShiftDialogModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName("ShiftDialog");
  setWindowTitle("Shift Dialog");
  auto* grid = new QGridLayout;
  // The current grid row; the last widget placed on a row moves it on.
  int row = 0;

  modelBox_ = new QComboBox(this);
  modelBox_->setObjectName("model");
  for (const std::string& name : model_.Models()) modelBox_->addItem(QString::fromStdString(name));
  grid->addWidget(new QLabel("Model", this), row, 0);
  grid->addWidget(modelBox_, row++, 1, 1, 3);

  hwVersion_ = new QLineEdit(this);
  hwVersion_->setObjectName("hwVersion");
  grid->addWidget(new QLabel("H/W Version", this), row, 0);
  grid->addWidget(hwVersion_, row++, 1, 1, 3);

  shift_ = new QComboBox(this);
  // The model keeps the index, not the letter: A is 0 and D is 3.
  for (const char* name : {"A", "B", "C", "D"}) shift_->addItem(name);
  grid->addWidget(new QLabel("Shift", this), row, 0);
  grid->addWidget(shift_, row++, 1);
  const QDateTime now = QDateTime::currentDateTime();
  for (const char* label : {"Start", "End"}) {
    grid->addWidget(new QLabel(label, this), row, 0);
    grid->addWidget(new QDateTimeEdit(now.date(), this), row, 1);
    grid->addWidget(new QDateTimeEdit(now.time(), this), row++, 2);
  }

  auto* bandBox = new QGroupBox("Band", this);
  auto* bandLayout = new QVBoxLayout(bandBox);
  const char* bandNames[5] = {"WCDMA ( IMT / 1900 / 850 / BC4 / 900 )", "GSM", "DCS", "PCS", "GSM850"};
  for (int i = 0; i < 5; ++i) {
    bands_[i] = new QCheckBox(bandNames[i], bandBox);
    bands_[i]->setEnabled(false);  // they follow the model only
    bandLayout->addWidget(bands_[i]);
  }
  grid->addWidget(bandBox, row++, 0, 1, 4);

  gpsOnly_ = new QCheckBox("GPS Only", this);
  gpsOnly_->setObjectName("gpsOnly");
  rfCal_ = new QCheckBox("RF Calibration", this);
  rfCal_->setObjectName("rfCalibration");
  stepCheck_ = new QCheckBox("PBA Test Skip Check", this);
  separating_ = new QCheckBox("Seperating", this);
  cmu2Port_ = new QCheckBox("Use CMU 2 port(Seperating)", this);
  grid->addWidget(rfCal_, row, 0, 1, 2);
  grid->addWidget(gpsOnly_, row++, 2, 1, 2);
  grid->addWidget(stepCheck_, row, 0, 1, 2);
  grid->addWidget(separating_, row++, 2, 1, 2);
  grid->addWidget(cmu2Port_, row++, 0, 1, 4);

  blockCell_ = new QPushButton("Block Cell", this);
  blockCell_->setCheckable(true);
  blockCell_->setToolTip("Block Cell Line Option");
  onePCell_ = new QPushButton("1P Cell", this);
  onePCell_->setCheckable(true);
  onePCell_->setToolTip("1P Cell Line Option");
  grid->addWidget(blockCell_, row, 0, 1, 2);
  grid->addWidget(onePCell_, row++, 2, 1, 2);

  endBand_ = new QComboBox(this);
  // The entries keep the table's order, since Refresh picks one by the index in endBandEntry.
  for (const char* entry : station::kEndBandEntries) endBand_->addItem(entry);
  endBand_->setEnabled(false);
  grid->addWidget(new QLabel("End Band", this), row, 0);
  grid->addWidget(endBand_, row++, 1, 1, 3);

  auto* view = new QPushButton("View", this);
  auto* options = new QPushButton("New Options", this);
  options->setToolTip("There are New Options. Click!");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("ok");
  ok->setToolTip("Next Step");
  ok->setDefault(true);
  auto* cancel = new QPushButton("CANCEL", this);
  cancel->setToolTip("Close the application");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {view, options, ok, cancel}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  // Connected only after the list is filled: adding the first item moves the index from -1 to 0,
  // which would call Take before the other widgets exist. Unlike clicked, this signal also comes
  // when code sets the index, hence the refreshing_ check.
  connect(modelBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (refreshing_) return;
    Take();
    model_.SelectModel(index);
    Refresh();
  });
  // clicked comes from the operator only, not from setChecked, so Refresh cannot set this off. The
  // box has already flipped by now, but the Refresh at the end shows what the model made of it:
  // switching RF Calibration off can switch GPS Only on.
  connect(rfCal_, &QCheckBox::clicked, this, [this] {
    Take();
    model_.ClickRfCalibration();
    Refresh();
  });
  connect(gpsOnly_, &QCheckBox::clicked, this, [this] {
    Take();
    model_.ClickGpsOnly();
    Refresh();
  });
  connect(options, &QPushButton::clicked, this, [this] {
    Take();
    // The options dialog works on a local copy, so Cancel there drops the edits; only OK hands
    // them to the shift model.
    station::OptionsDialogModel chosen = model_.NewOptions();
    OptionsDialogView dialog(chosen, this);
    if (dialog.exec() == QDialog::Accepted) model_.TakeOptions(chosen.Values());
  });
  connect(view, &QPushButton::clicked, this, [this] { model_.View(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Refresh();
}

void ShiftDialogView::Refresh() {
  // Held while the widgets are set, so that choosing the index here does not count as the operator
  // picking a model.
  refreshing_ = true;
  modelBox_->setCurrentIndex(model_.SelectedModel());
  hwVersion_->setText(QString::fromStdString(model_.hwVersion));
  hwVersion_->setEnabled(model_.HwVersionEnabled());
  shift_->setCurrentIndex(model_.workingHours);
  // Same order as bandNames in the constructor, as the two are matched by index.
  const bool bands[5] = {model_.wcdmaBand, model_.gsmBand, model_.dcsBand, model_.pcsBand, model_.gsm850Band};
  for (int i = 0; i < 5; ++i) bands_[i]->setChecked(bands[i]);
  gpsOnly_->setChecked(model_.gpsOnly);
  rfCal_->setChecked(model_.rfCalibration);
  stepCheck_->setChecked(model_.pbaTestSkipCheck);
  separating_->setChecked(model_.separating);
  cmu2Port_->setChecked(model_.cmu2Port);
  blockCell_->setChecked(model_.blockCell);
  onePCell_->setChecked(model_.onePCell);
  endBand_->setCurrentIndex(model_.endBandEntry);
  refreshing_ = false;
}

// Leaves out the model choice, RF Calibration, GPS Only, the bands and the end band: the first
// three reach the model through their own calls, and the others are display only.
void ShiftDialogView::Take() {
  model_.hwVersion = hwVersion_->text().toStdString();
  model_.workingHours = shift_->currentIndex();
  model_.pbaTestSkipCheck = stepCheck_->isChecked();
  model_.separating = separating_->isChecked();
  model_.cmu2Port = cmu2Port_->isChecked();
  model_.blockCell = blockCell_->isChecked();
  model_.onePCell = onePCell_->isChecked();
}

// When Ok refuses, the dialog stays open and the model keeps the values just taken.
void ShiftDialogView::accept() {
  Take();
  if (model_.Ok()) QDialog::accept();
}

// Escape and the window's close button also end here, so the model's Cancel runs for them as well
// as for CANCEL.
void ShiftDialogView::reject() {
  model_.Cancel();
  QDialog::reject();
}

}  // namespace stationui
