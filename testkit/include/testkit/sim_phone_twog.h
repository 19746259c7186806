// The GSM/EDGE radio of a simulated phone: a part of its firmware that
// answers the commands of the GSM/EDGE command library from the phone's
// hardware (testkit/sim_phone_hardware.h) and writes what the phone
// transmits into its position's GSM/EDGE record, where the 2G tester
// simulators read it (and write their downlink).
//
//   testkit::SimPhone phone;
//   phone.Firmware().AttachPosition(position);
//   phone.Firmware().SetIdentity("DUT1", 7);
//   testkit::SimPhoneTwoG radio(phone);
//
// The model:
//  - MODE=<band>,<modulation> chooses band (0 GSM900, 1 PCS, 2 DCS,
//    3 GSM850) and modulation (0 GMSK, 1 8PSK).
//  - Test modes: SWTX=0,<ch>[,<drive>,<vga>,<am offset>] transmits switched on a
//    channel (without settings at the drive of power level 5's table entry),
//    SWTX=1,<ch>,<level> transmits switched at a power level's drive, SWTX=1
//    alone ends it; SWRX=<ch>,.. receives; STTX=0,<ch>,<drive>,<vga>,<am offset>
//    and STTX=2 (and a duration) send a static burst; RMPC=<k>,<v> set the
//    ramp; EPDC switches the predistortion tables (0 all, 6 AM/AM, 7 AM/PM:
//    1 off, 0 on) and sets the AM scale (1); RERA stops everything.
//  - Crystal and PLL: CERA=49 (or 36) and CERA=50 read and set the coarse
//    and fine trims of the phone's one crystal (testkit/sim_phone_crystal.h),
//    CERA=62 the PLL bandwidth; the frequency error follows the crystal
//    (hardware offset, trim gradients, temperature drift) at the uplink
//    carrier. LVCO=6 answers from the VCO gain of the band; LVCO=8,<ch>,<ref>
//    the gain x 10 at the channel (it rises over the band by vcoGainSlope)
//    and its difference to the reference; LVCO=7,<ch>,<code>[,1] stores the
//    FM gain code in flash for every band (or the band in force). The GMSK
//    phase error is 1.5 degrees plus 5 per unit of the deviation's error:
//    the VCO gain at the carrier over the band's design gain, times 1 + 1/27
//    per FM gain code above the factory code 4 (used until one is stored).
//  - Fast call: ETPM=<program>, FCCM=2,<item>,<value> (0 system type, 1
//    broadcast channel, 2 traffic channel, 3 timeslot, 4 loopback, 5 power
//    level), FCCM=1 connects (only to the tester's signalling cell on the
//    phone's band and broadcast channel; else refused), FCCM=0
//    releases, FCCM reads the call's nine values: up (from the third read
//    after the connect), the settings, RXLEV (the RSSI report + 110, 0..63)
//    and the bit errors in 0.1 %. In a call the phone transmits its power
//    table's drive word for the level (a loaded local LPTX table, else the
//    flashed one, else the factory one, whose levels take the AM gains the
//    power calibration stored: LPTX=1,<a>,0,<32 codes>).
//  - Receiver: the phone's RSSI report is the downlink level at its end of
//    the cable, read with its gain error, plus the offset in force for the
//    AGC range (local, else flash); LRSI=5,<agc>,<level> measures and stores
//    that offset locally ("<offset>,<raw>"), LRSI=1 copies them to flash,
//    LRSI=0 clears the local ones. Loopback bit errors follow the level.
//  - Tables: local tables (LPLT, LPRT, LPTX, LMPT, LMAM, LAMO, LAGR, LRGC) are
//    working copies, cleared by their "=0" commands and at power loss; "=1"
//    copies them to flash, where GDWR, LVCT, LVFT and LVCO=9 items go too.
//    LAGS, LAGI and LVGA read factory tables made at the phone's first
//    start (every level's VGA gain is step 0); LPPZ the power zones of the
//    levels on the band and modulation in force. At power-up the radio starts
//    from its flash.
//  - STTX=2,<ch>,<am gain>,<vga>,<am offset>,<us> ramps a burst: the RMPC
//    triangle (RMPC=0 top, 1 start, 2 slope) from the top to 4096 and back,
//    its amplitude over the start times linear(AM gain) driving the band's
//    PA, whose compression (AM/AM) and phase turn (AM/PM) the position's
//    record carries for the tester's IQ capture.
//  - LAMO=10,<ref>,<points> answers the AM offset (mV) per gain point: the
//    hardware's curve plus its ADC offset.
//  - 8PSK quality improves when the AM/AM table in force inverts the PA's
//    compression.
//  - Current: a sending phone draws bursts in one timeslot of eight (by its
//    output power, plus a leaky PA's leak); the position's loads hold their
//    frame mean and radio2g.burstAmps the burst, which the supply's pulse
//    measurement sees; a phone that only receives (SWRX) draws its
//    receiver's current. In a call it publishes its sensitivity and whether
//    it loops the downlink back, for the tester's bit error count.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testkit/sim_phone.h"

namespace testkit {

class SimPhoneTwoG {
 public:
  explicit SimPhoneTwoG(SimPhone& phone);
  ~SimPhoneTwoG();
  SimPhoneTwoG(const SimPhoneTwoG&) = delete;
  SimPhoneTwoG& operator=(const SimPhoneTwoG&) = delete;

  // The radio's own figures, for tests.
  int XoCoarse() const;
  int XoFine() const;
  // The crystal's error in ppm at the present trims and temperature.
  double XoErrorPpm() const;
  // The PA's output (dBm) at a drive word, on a band and channel.
  double PaOutputDbm(int band, double drive, int vga = 0, int channel = 0) const;
  // The drive word of a power level in the table in force for a band.
  int PowerTableWord(int band, int level) const;

  // The uplink carrier of a channel (MHz) and its downlink.
  static double UplinkMHz(int band, int channel);
  static double DownlinkMHz(int band, int channel);

  struct Part;

 private:
  SimPhone& phone_;
  std::shared_ptr<Part> part_;
};

}  // namespace testkit
