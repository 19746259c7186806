#include "verify_numerics.h"

#include <strings.h>

namespace twogverify {

namespace {
bool Is(const char* text, const char* name) { return text != nullptr && strcasecmp(text, name) == 0; }
}  // namespace

double ExpectedPowerFromPcl(int level, const char* band, const char* modulation) {
  double dbm = 0.0;
  if (Is(band, "GSM900") || Is(band, "GSM850")) {
    dbm = level <= 2 ? 39.0 : level <= 18 ? 43.0 - 2.0 * level : 5.0;
  } else if (level <= 14) {
    dbm = 30.0 - 2.0 * static_cast<double>(level);
  } else if (level <= 28) {
    dbm = 0.0;
  } else {
    static constexpr double kTop[] = {36.0, 34.0, 32.0};  // levels 29, 30, 31 (and above)
    dbm = kTop[level >= 31 ? 2 : level - 29];
  }
  return Is(modulation, "8PSK") ? dbm + 3.0 : dbm;
}

}  // namespace twogverify
