// The station's main window in Qt: twelve phone places (1 to 8 live), START
// and RESET per position, the tab with each position's result and message
// lists, the labels, the DUT box, the manual step buttons, the robot status
// and the manual bus panel. It draws a MainWindowModel and forwards the
// operator's actions to it.
#pragma once

#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "benchplat/prompts.h"
#include "stationcore/main_window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace stationui {

class MainWindow : public QWidget, public station::MainWindowView {
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  // The model to draw (set once, before it is shown).
  void SetModel(station::MainWindowModel* model);
  // Draws the model's state now.
  void Refresh();

  // MainWindowView
  void Changed() override;
  void Action(std::string_view line) override;
  void Close(int exitCode) override;

  bool Closed() const { return closed_; }
  int ExitCode() const { return exitCode_; }

 protected:
  void closeEvent(class QCloseEvent* event) override;

 private:
  station::MainWindowModel* model_ = nullptr;
  std::array<QTableWidget*, station::MainWindowModel::kPlaces> places_{};
  std::array<QPushButton*, station::MainWindowModel::kPlaces> start_{};
  std::array<QPushButton*, station::MainWindowModel::kPlaces> reset_{};
  std::array<QProgressBar*, station::MainWindowModel::kPlaces> progress_{};
  QTabWidget* tabs_ = nullptr;
  std::array<QTreeWidget*, station::kPositions> results_{};
  std::array<QTreeWidget*, station::kPositions> messages_{};
  QLabel *title_ = nullptr, *robotMode_ = nullptr, *average_ = nullptr, *cellMode_ = nullptr, *gps_ = nullptr,
         *continuousFail_ = nullptr, *fdt_ = nullptr, *totals_ = nullptr, *monitoring_ = nullptr,
         *instrumentLine_ = nullptr, *dateTime_ = nullptr, *robotStatus_ = nullptr;
  QLineEdit* dut_ = nullptr;
  QPushButton* robotManual_ = nullptr;
  QPushButton* startAll_ = nullptr;
  QComboBox* panelId_ = nullptr;
  QLineEdit* panelText_ = nullptr;
  bool refreshQueued_ = false;
  bool closed_ = false;
  bool closing_ = false;  // Close from the model: no Exit question
  int exitCode_ = 0;
};

// Shows boxes on the GUI thread: asked there, the box is shown at once; asked
// on another thread, that thread waits for the answer.
class GuiPrompts final : public plat::PromptSink {
 public:
  explicit GuiPrompts(QObject* gui) : gui_(gui) {}
  int Ask(const plat::Prompt& prompt) override;

 private:
  QObject* gui_;
};

}  // namespace stationui

namespace station {
// Runs the station with its window; returns the exit code.
int RunWindow(int argc, char** argv, const std::string& commandLine);
}  // namespace station
