// The station as the main window starts and ends it: the start-up (settings
// file, bus-server tree, jig self-tests, workers, library copies), the module
// binding in the runner table, the station's own instrument access for the
// workers and the line hand-over.
//
// The window's order:
//   Station station(state, checks);
//   if (auto e = station.Start({lineMode, hwVersion})) exit(*e);
//   ... the window's own initialisation (shift dialog, model file) fills in
//       the state's options and model ...
//   station.Run(link);   // listen for "MergeCalFin", bind, resume, ready
//   ...
//   station.Stop();      // also done by the destructor
//
// Threads: Start, Run and Stop are called on the window's thread. The
// hand-over runs on a thread of its own (LineHandover::Listen); the equipment
// access is called from the workers. Neither touches what the other writes
// except through the lent-tester hand-off, which is locked for a few
// instructions only.
#pragma once

#include <atomic>
#include <memory>

#include "stationcore/jigbox.h"
#include "stationcore/module_binding.h"
#include "stationcore/station_setup.h"
#include "stationcore/station_state.h"
#include "stationcore/station_window.h"
#include "stationcore/step_runners.h"

namespace station {

class Station {
 public:
  // `state` and `checks` must outlive the station. `devices` (null: the
  // station's own jig boxes, GPIB instruments and serial ports) is what the
  // start-up drives; the line hand-over always drives the station's own jig
  // boxes.
  Station(StationState& state, StationChecks& checks, StartupDevices* devices = nullptr);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Enters the module binding's runners, binds the equipment access and the
  // checks, runs the start-up and copies the per-position libraries from
  // `libraryFolder`. The workers stay suspended. Empty: go on; otherwise the
  // process ends with the code (the operator has been told). A second Start
  // first stops the station.
  StartupExit Start(const StartupOptions& options = {},
                    const std::filesystem::path& libraryFolder = plat::LibraryFolder());

  // After the window's initialisation: listens for the line hand-over, binds
  // every worker to `window` (the window as the workers reach it, a
  // WindowLink), resumes it and sets the station ready.
  void Run(StationWindow& window);

  // Stops listening, ends the workers (their modules are freed), closes the
  // instruments and ports and takes the binding's runners out of the table.
  void Stop();

  // Between Start and Stop.
  StationStartup& Startup() { return *startup_; }
  ModuleBinding& Binding() { return binding_; }
  const ModuleBinding& Binding() const { return binding_; }
  // The hand-over's view of the station (what LineHandover calls).
  HandoverStation& HandoverView();

  // The station's hand-over flags (0 until a hand-over sets them).
  int FirstHandoverFlag() const { return firstHandoverFlag_.load(); }
  int SecondHandoverFlag() const { return secondHandoverFlag_.load(); }
  bool SecondCell() const { return secondCell_.load(); }

 private:
  class Equipment;
  class Handover;

  StationState& state_;
  StationChecks& checks_;
  StationDevices ownDevices_;
  StartupDevices& devices_;
  std::atomic<int> firstHandoverFlag_{0};
  std::atomic<int> secondHandoverFlag_{0};
  std::atomic<bool> secondCell_{false};
  // The runners, the equipment access and the hand-over outlive the workers,
  // which end with the start-up object (declared last).
  ModuleBinding binding_;
  StepRunners stepRunners_{*this};
  std::unique_ptr<Equipment> equipment_;
  std::unique_ptr<Handover> handoverView_;
  std::unique_ptr<LineHandover> handover_;
  std::unique_ptr<StationStartup> startup_;
};

}  // namespace station
