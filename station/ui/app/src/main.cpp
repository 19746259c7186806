// benchdesk: the station program. With a display it shows the main window;
// with --headless, or without a display, it runs the same model and prints a
// line per window action.
//
//   benchdesk [--headless] [command line ...]
//
// Headless, standard input takes the operator's presses of a position's
// START/STOP button, a line each: "STOP <n>" (or "START <n>"), n 1 to 8.
//
// The words after the options form the station's command line ("LINE
// HW:MP 1.0;MFN:DEMO_X_V01.mdl;"). The working folder is the station folder
// (.\Model, .\data); the station root is BENCHDESK_ROOT.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "station_host.h"
#include "stationcore/main_window.h"
#include "stationcore/window_link.h"

#ifdef BENCHDESK_WITH_QT
#include "main_window_view.h"
#endif

namespace {

bool DisplayFound() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

int RunHeadless(const std::string& commandLine) {
  using namespace station;
  static std::atomic<int> stopSignals{0};
  CountStopSignals(stopSignals);
  HeadlessPrompts prompts(stdout);
  plat::SetPromptSink(&prompts);
  StationState state;
  HeadlessView view(stdout);
  MainWindowHooks hooks;
  hooks.panelBus = LibraryPanelBus();
  MainWindowModel model(state, view, hooks);
  model.SetCommandLine(ParseCommandLine(commandLine));
  WindowLink link(model, false);
  HostLoop loop(link, model);
  view.onClose = [&loop] { loop.Wake(); };
  // The operator's presses on standard input, as the window's buttons take them.
  std::optional<OperatorInput> presses;
  presses.emplace(
      STDIN_FILENO, [&loop, &model](int position) { loop.Post([&model, position] { model.PositionStart(position); }); },
      [&view](const std::string& line) { view.Action("operator refused " + line); });
  if (model.Line().lineMode) view.Action("line mode " + model.Line().modelName + " hw " + model.Line().hwVersion);
  if (model.Initialise(link)) {
    view.Action("ready");
    loop.Run([&view] { return view.Closed(); }, &stopSignals, [&model] { model.Exit(); });
  }
  presses.reset();  // no press reaches a station that is ending
  loop.Shutdown();
  plat::SetPromptSink(nullptr);
  return view.ExitCode();
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
      continue;
    }
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += argv[i];
  }
#ifdef BENCHDESK_WITH_QT
  if (!headless && DisplayFound()) return station::RunWindow(argc, argv, commandLine);
#else
  (void)DisplayFound;
#endif
  return RunHeadless(commandLine);
}
