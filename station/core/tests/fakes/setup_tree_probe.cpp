// Loads the bus server with the tree of its station root (BENCHDESK_ROOT) and
// prints, for each id on the command line, "id: result instrument slot
// sub-part type" as CBusBroker::GetInfo resolves it.
#include <cstdio>

#include "busbroker.h"

int main(int argc, char** argv) {
  CBusBroker bus(BusErrorMode(BUS_ERROR_MODE_NO_TRACE_WINDOW));
  for (int i = 1; i < argc; ++i) {
    int slot = 0, subPart = 0;
    char instrument[BUS_ID_ROOM], type[BUS_ID_ROOM];
    const int result = bus.GetInfo(argv[i], &slot, &subPart, instrument, type);
    std::printf("%s: %d %s %d %d %s\n", argv[i], result, instrument, slot, subPart, type);
  }
  return 0;
}
