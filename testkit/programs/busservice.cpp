// busservice: a remote bus-server service that serves the instruments of a
// station root's registry tree until it is stopped (SIGINT or SIGTERM).
//
//   busservice [--root DIR] [--tcp PORT [--bind ADDRESS]] [--no-local] [--map FROM=TO]...
//
// It listens on the local pipe <root>/run/pipes/busbroker and, with --tcp,
// on TCP PORT (0: a free one) of ADDRESS (127.0.0.1 unless told otherwise).
// --map serves the client's instrument id FROM on the instrument TO. Once it
// listens it prints one line "busservice ready tcp=<port>" (0 without TCP)
// on standard output.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "benchplat/paths.h"
#include "busdevice.h"
#include "testkit/bus_service.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: busservice [--root DIR] [--tcp PORT [--bind ADDRESS]] [--no-local] [--map FROM=TO]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  testkit::BusService::Options options;
  options.record = false;  // it serves until stopped
  std::vector<std::pair<std::string, std::string>> maps;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--root" && hasValue) {
      root = argv[++i];
    } else if (arg == "--tcp" && hasValue) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (!end || *end || port < 0 || port > 65535) return Usage();
      options.tcp = true;
      options.tcpPort = static_cast<uint16_t>(port);
    } else if (arg == "--bind" && hasValue) {
      options.tcpAddress = argv[++i];
    } else if (arg == "--no-local") {
      options.local = false;
    } else if (arg == "--map" && hasValue) {
      const std::string map = argv[++i];
      const size_t eq = map.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == map.size()) return Usage();
      maps.emplace_back(map.substr(0, eq), map.substr(eq + 1));
    } else {
      return Usage();
    }
  }
  if (!options.local && !options.tcp) return Usage();

  // The bus server read the tree of the environment's root when it was
  // loaded; another root is read again here.
  if (!root.empty()) {
    plat::SetStationRoot(root);
    if (!BusReattachForTests()) {
      std::fprintf(stderr, "busservice: the bus server did not read the tree of %s\n", root.c_str());
      return 1;
    }
  }

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts

  try {
    testkit::BusService service(options);
    for (const auto& [from, to] : maps) service.MapId(from, to);
    std::printf("busservice ready tcp=%u\n", static_cast<unsigned>(service.TcpPort()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "busservice: %s\n", e.what());
    return 1;
  }
  return 0;
}
