// Loads busbroker with the tree of its station root (BENCHDESK_ROOT) and
// prints, for each id on the command line, "id: result instrument slot
// sub-part type". Then it adds the logical id "LATE" to the tree and prints its
// lookup once more: the library has read its tree already and does not see it.
#include <cstdio>

#include "benchplat/registry.h"
#include "busbroker.h"

namespace {
void Print(CBusBroker& bus, const char* id) {
  int slot = 0, subPart = 0;
  char instrument[BUS_ID_ROOM], type[BUS_ID_ROOM];
  int result = bus.GetInfo(id, &slot, &subPart, instrument, type);
  std::printf("%s: %d %s %d %d %s\n", id, result, instrument, slot, subPart, type);
}
}  // namespace

int main(int argc, char** argv) {
  CBusBroker bus(nullptr);
  for (int i = 1; i < argc; ++i) Print(bus, argv[i]);
  plat::Registry("HKEY_LOCAL_MACHINE")
      .SetValue("SOFTWARE\\Valmorin\\busbroker\\LogicalId\\LATE", plat::RegValue::String("Instrument", argv[1]));
  Print(bus, "LATE");
  return 0;
}
