// The baseband part of a simulated phone's firmware: the commands that the
// baseband command library sends, answered from the phone's hardware, its
// position and its flash.
//
//   testkit::SimPhone phone;
//   auto position = std::make_shared<testkit::SimPosition>();
//   phone.Firmware().AttachPosition(position);
//   phone.Firmware().SetIdentity("DUT1", 7);
//   testkit::SimPhoneBaseband baseband(phone);
//   baseband.Update([](testkit::SimBasebandData& d) { d.revisions["IDRE=1"] = "0x1B"; });
//
// The model:
//  - ADCR=<ch>[,<filter>[,1,<samples>]] reads a line through the phone's ADC
//    (gain and offset errors of its hardware, noise per sample, averaged over
//    the samples): channel 5 the battery, 4 the charger, 6 the thermistor, 2
//    the battery-data line; any other channel the volts that the data give it
//    (SimBasebandData::adcVolts), else 0. TEMP=<sensor>,<format> reads the
//    thermistor: 0 raw ADC, 1 millivolts, 2 degrees (the position's
//    temperature with the phone's offset).
//  - Learning: LVBA=0 clears the working battery-voltage points, LVBA=4,<mV>,
//    <adc> stores a point as given, LVBA=5,<mV>[,<n>] stores one that the phone
//    measures on its battery line (n samples), LVBA=1 writes the points to
//    flash; LVBA=2 and LVBA=3 read "<adc>,<mV>,<adc>,<mV>" (working, flash;
//    the lower voltage first). LIMS=0 measures the current-sense reading and
//    LIMS=5,<v>[,<n>] stores an ADC value, LIMS=1 writes both to flash, LIMS=2
//    and 3 read "<imeas>,<adc>,<n>,<start mA>"; LIMS=6,<n> starts charging with
//    n x 100 mA. LBDA=1,<1|2> learns the battery-data line for a mode,
//    LBDA=4,<v> sets the value, LBDA=0 clears; LBDA=3[,2] reads it; LBDA=5,
//    <mode>[,<v>] switches the battery-data line (hex answer "<mode>,<value>").
//    LGND=0 measures the ground resistance, LGND=4,<milliohm> sets it, LGND=1
//    writes it to flash, LGND=2 and 3 read it (hex milliohms). LFUG=5,<m>,0x<mA>
//    calibrates a fuel-gauge LSB at a known current (answers the raw reading
//    and the offset), LFUG=1,<0|1> writes the LSB values to flash, LFUG=0
//    clears them, LFUG=2 and 3 read three values; LFUG=6,<n> charges with
//    n x 100 mA.
//  - Fuel gauge: RFUG=<m>,0,<v> answers the present current reading and its
//    raw count, RFUG=<m>,1,<v> the counter, which integrates the current the
//    phone draws on the platform clock (hex, in LSB of 0.1 mA and 0.1 mAs).
//  - Clock: the RTC counts seconds on the platform clock (fast by the
//    hardware's ppm); RRTC answers "0,0,<b0>,<b1>,<b2>,<b3>" (lowest byte
//    first); CRTC=<b0>,..,<b3> sets the alarm; when the clock reaches it the
//    phone sends the two interrupt lines "IRQT:0x2,OK" and "IRQT:0x10,OK" by
//    itself. MRTC=1,<code> starts a period measurement, MRTC=2 answers its
//    length in microseconds, MRTC=0 stops it. IRQT=2,1 reads the event
//    register, IRQT=0x0,0x0 clears it without an answer.
//  - Loads: LEDC, BCTR and VIBC switch lights and the vibrator, whose
//    currents go to the position; AUDC sets the microphone supply, TGEN the
//    tone output and AULO the audio loop that the position's lines show.
//  - MMC, SIM, keyboard, ports, revisions, flip, hands-free sense (the
//    position's headset), IrDA, sleep test and audio analysis answer from the
//    data (SimBasebandData); other set commands are acknowledged and kept in
//    the state.
// Working state (points not written, loads, alarm) goes at power loss; what
// was written to flash stays.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "testkit/sim_phone.h"

namespace testkit {

struct SimBasebandData {
  std::string mmcId[3] = {"0x1B,SD01", "0x2C", "512"};  // MMID=0..2
  std::string mmcDetect = "1";                            // MCDE
  std::string simResult = "1";                            // SICT
  std::map<int, std::string> keys;                        // KEYB=<code>; else "0"
  std::map<int, std::string> portInputs;                  // PDIN by port (group * 100 + pin); else "0"
  std::map<std::string, std::string> revisions = {
      {"IDRE=0", "R1A"},     {"IDRE=1", "0x1B"},  {"RFID", "RF5A"},        {"BMID", "BT2"},
      {"WLID", "WL3"},       {"VERS=0", "R2B"},   {"VERS=0,1", "R2B 2024"}, {"VERS=1", "R3C"},
      {"VERS=1,1", "R3C 2024"}};
  std::map<int, double> adcVolts;  // other ADC channels
  std::string flipOpen = "0";      // FLIP: 0 open
  bool irdaLoop = true;            // ILOP=1 answers OK
  std::string sleepResult = "1";   // STST
  std::string analysis;            // AUAN=4: empty computes it from the position's audio input
  int eventRegister = 0;           // IRQT=2,1
};

// What the baseband commands set, for tests to read.
struct SimBasebandState {
  int leds[5] = {};        // LED 1 to 4 intensity, 0 when off (index 0 unused)
  int backlights[4] = {};  // backlight 1 to 3
  bool vibrator = false;
  int chargeMilliamps = 0;
  bool chargeFet = false;
  int usbCharging = 0;
  uint32_t alarm = 0;
  bool alarmSet = false;
  int alarms = 0;  // alarms that fired
  std::map<std::string, std::string> lastSet;  // the last arguments of each set command
};

class SimPhoneBaseband {
 public:
  explicit SimPhoneBaseband(SimPhone& phone);
  ~SimPhoneBaseband();
  SimPhoneBaseband(const SimPhoneBaseband&) = delete;
  SimPhoneBaseband& operator=(const SimPhoneBaseband&) = delete;

  void Update(const std::function<void(SimBasebandData&)>& change);
  SimBasebandState State() const;
  // The RTC's seconds now.
  uint32_t RtcSeconds() const;
  // The fuel-gauge counter in 0.1 mAs.
  int64_t FuelGaugeCount() const;

  struct Part;

 private:
  SimPhone& phone_;
  std::shared_ptr<Part> part_;
};

}  // namespace testkit
