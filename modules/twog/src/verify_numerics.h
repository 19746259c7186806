// The GSM arithmetic of the test module, free of any phone or tester.
#pragma once

namespace twogverify {

// The power (dBm) a phone sends at power control level `level` of the band
// named (any case): "GSM900" and "GSM850" 39 dBm up to level 2, then 2 dB
// less a level down to 5 dBm from level 19; the other bands 30 dBm at level
// 0 (a negative level goes on upwards), 0 dBm for 15..28, and 36, 34, 32 dBm
// for 29, 30, 31 (and above). 3 dB more for "8PSK".
double ExpectedPowerFromPcl(int level, const char* band, const char* modulation);

}  // namespace twogverify
