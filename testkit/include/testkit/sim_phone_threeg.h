// The WCDMA radio of a simulated phone: a part of its firmware that answers
// the commands of the WCDMA command library from the phone's hardware
// (testkit/sim_phone_hardware.h) and writes what the phone transmits into its
// position's WCDMA record, where the 3GPP tester simulators read it (and
// write their downlink).
//
//   testkit::SimPhone phone;
//   phone.Firmware().AttachPosition(position);
//   phone.Firmware().SetIdentity("DUT1", 7);
//   testkit::SimPhoneThreeG radio(phone);
//
// The model:
//  - MODE=<type + 3> (one field) chooses the band; the GSM/EDGE part keeps
//    its two-field MODE.
//  - WTXC=<ch>,<signal>,<apc>,<dpc>,<bias>,<dcdc> transmits continuously with
//    the gain words; WTXC=<ch>,<signal>,<position> with the words of a TX
//    table position (columns by type: 1 APC, 3 DPC, 7 PA bias, 8 DC/DC);
//    WTXC=<ch>,, sets the channel. The receiver takes each WTXC channel too. TXGA and PIAS set the words, TXPC the
//    output power itself (in tenths of a dBm). TX3E/TX3C/TX3H/TX3T/TX3R keep
//    the HSDPA and enhanced-uplink configuration. WRST stops.
//  - The frequency error follows the phone's one crystal
//    (testkit/sim_phone_crystal.h) at the uplink carrier: the trims the
//    GSM/EDGE part sets hold here too. CERA=36/50, LVCT and GDWR=0,1080 trim
//    and store it; other CERA and GDWR lines go on to the GSM/EDGE part.
//  - Output power follows the TX chain (PA gain step at its switch point,
//    compression near saturation, channel ripple, temperature drift); EVM and
//    adjacent-channel leakage worsen in compression (wPaAclrDb less 2.5 dB,
//    EVM 2 % plus 0.8 %, per dB of compression: a healthy PA at its ceiling
//    leaks about 42 dB below the carrier). PSRE reads the power detector.
//  - The factory TX table (from the nominal hardware, so that calibration
//    has something to mend): one dB a position, position 80 (PIA parameter
//    7) the top; from 66 up the APC word sets the power, below it the DPC
//    falls 1 dB a position; the PA bias steps down at the switch points 66
//    and 56 (LPSP); expansion 1.0 (32 in the table); the APC slope table
//    (APCS) gives the nominal chain's APC steps per dB at 42 breakpoints.
//  - PIAC=4,<position>,<sense>,0,<apc>,<dpc> sets the first point of an
//    open-loop pattern, PIAC=2,<steps> the position steps after it;
//    PIAR=3,1 runs it, one slot a point, the APC and DPC words moving by the
//    table's differences, and answers one power-sense reading per slot;
//    PIAR=3,0 stops it (the transmitter stays on the last point) and answers
//    the same readings. The slot powers go into the position record.
//  - PIA parameters (PIAP), the static PIA parameters (PIAS=,<5 values>)
//    belong to the working set; TXAO offsets go into the flash at once.
//  - Receiver: WRXC=<ch> tunes; RXPW, RTCA, WRME, RXDG and the Ak/RSSI reads
//    answer from the downlink level at the phone's connector (the tester's
//    level less the cable loss) with the band's gain error and noise floor;
//    RDIV=2 reads the diversity branch. In band I only a downlink within the
//    5 MHz channel of WRXC reaches the receiver. RTCA collects its readings
//    (tenths of a dBm) after RTCL; RTIN makes them the Ak and RSSI tables and
//    answers the smallest and largest step between neighbours. With the AGC
//    held (AGCP=0,0,0) RXPW reads on the Ak scale, 16 tenths below. RMCA starts the reference channel with
//    loopback, RMCA=0 stops it; in it the phone obeys the tester's TPC
//    commands by 1 dB steps.
//  - Working set: TX tables (TTWR/TTRO), APC slope tables (APCS), RSSI table
//    (RTWR/RTRO/RTCL), Ak table, frequency compensation (RSFC=4) and offsets
//    (TXAO); loaded from flash at power-up and by WADL, AKDL, TGDL; written to
//    flash by WAUL, AKUL, TGUL and GDWP. GDRE reads flash items (935 is 1
//    unless written).
//  - SCSW and TXAO answer "ParameterOutOfRange" for values outside the
//    phone's range (SCSW 0 to 15 and 0 or 1; TXAO values within +-10000).
//    SCSW=7,<range> sets the power detector's full-scale range (1 to 1023,
//    512 at power-up): PSRE and PIAR readings scale by 512 / range and are
//    clipped to 0..1023.
//  - BAUD=<port>,<code> answers, then the phone runs at the new rate: bytes
//    at another rate of the port are garbage.
//  - A transmitting phone draws battery current by its output power; a
//    receiver on (WRXC) draws beside it.
#pragma once

#include <memory>
#include <vector>

#include "testkit/sim_phone.h"

namespace testkit {

class SimPhoneThreeG {
 public:
  explicit SimPhoneThreeG(SimPhone& phone);
  ~SimPhoneThreeG();
  SimPhoneThreeG(const SimPhoneThreeG&) = delete;
  SimPhoneThreeG& operator=(const SimPhoneThreeG&) = delete;

  // The output power (dBm) of the gain words on a band (1 to 8) and channel.
  double OutputDbm(int band, int apc, int dpc, int bias = 255, int dcdc = 255, int channel = 10700) const;
  // A column of the working TX table, by type.
  std::vector<int> TxTable(int table = 0) const;
  // The line rate the phone runs at (0 before any BAUD).
  int LineRate() const;

  // The phone sends on the uplink paired with the downlink UARFCN its
  // commands name (band I: 950 channels apart; bands II 400, III to VIII 225).
  static double UplinkMHz(int band, int downlinkChannel) {
    const int duplex = band == 1 ? 950 : band == 2 ? 400 : 225;
    return (downlinkChannel - duplex) / 5.0;
  }

  struct Part;

 private:
  SimPhone& phone_;
  std::shared_ptr<Part> part_;
};

}  // namespace testkit
