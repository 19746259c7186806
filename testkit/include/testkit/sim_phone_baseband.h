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
//    the samples): channel 5 and 10 the battery, 4 the charger, 6 the
//    thermistor, 2 the accessory line (the headset input while the
//    microphone supply is on, else the battery-data line less the lift of
//    the phone's ground by the battery current over its ground resistance);
//    any other channel the volts that the data give it
//    (SimBasebandData::adcVolts), else 0. TEMP=<sensor>,<format> reads the
//    thermistor: 0 raw ADC, 1 millivolts, 2 degrees (the position's
//    temperature with the phone's offset).
//  - Learning: LVBA=0 clears the working battery-voltage points, LVBA=4,<mV>,
//    <adc> stores a point as given, LVBA=5,<mV>[,<n>] stores one that the phone
//    measures on its battery line (n samples), LVBA=1 writes the points to
//    flash; LVBA=2 and LVBA=3 read "<adc>,<mV>,<adc>,<mV>" (working, flash;
//    the lower voltage first). Charge current: LIMS=0 clears the working
//    points, LIMS=5,<v>[,<n>] stores a point of the charger input's current
//    sense reading (in kChargeAdcLsbAmps) with the value v, LIMS=1 writes them
//    to flash, LIMS=2 and 3 read "<adc>,<v>,<adc>,<v>"; LIMS=6,<n> starts
//    charging with n x 100 mA. Battery data: LBDA=5,<code>[,<v>] switches the
//    line's current source (code 1: 15 uA, 2: 7.5 uA, 0 off; times the
//    hardware's source gain) and answers the ADC reading of the line in hex
//    with the code; LBDA=4,<v> sets the working value (0.1 uA), LBDA=1,<k>
//    writes it as the value of source k (1: 15 uA, 2: 7.5 uA), LBDA=3[,<k>]
//    reads it, LBDA=0 clears both. LGND=0 measures the ground resistance,
//    LGND=4,<milliohm> sets it, LGND=1 writes it to flash, LGND=2 and 3 read it
//    (hex milliohms). Fuel gauge: LFUG=5,<m>,0x<mA> takes the battery
//    current's sense reading as the known current (answers the raw reading
//    and the offset, in LSB) and keeps the correction of mode m (0 normal, 1
//    charging), LFUG=1,<0|1> writes the corrections to flash, LFUG=0 clears
//    them, LFUG=2 and 3 read the raw readings; LFUG=6,<n> charges with
//    n x 100 mA.
//  - Fuel gauge: RFUG=<m>,0,<v> answers the present current reading (with
//    the correction of mode m) and its raw count, RFUG=<m>,1,<v> the counter,
//    which integrates the current the phone draws on the platform clock (hex,
//    in LSB of 0.1 mA and 0.1 mAs).
//  - Clock: the RTC counts seconds on the platform clock (fast by the
//    hardware's ppm); RRTC answers "0,0,<b0>,<b1>,<b2>,<b3>" (lowest byte
//    first); CRTC=<b0>,..,<b3> sets the alarm; when the clock reaches it the
//    phone sends the two interrupt lines "IRQT:0x2,OK" and "IRQT:0x10,OK" by
//    itself. MRTC=1,<code> starts a period measurement, MRTC=2 answers its
//    length in microseconds, MRTC=0 stops it. IRQT=2,1 reads the event
//    register, IRQT=0x0,0x0 clears it without an answer.
//  - SIM: SIMC=0,<3|4|0> selects the 3.0 V or 1.8 V regulator or none,
//    SIMC=5,<1|0> switches the SIM supply, SIMC=1 and SIMC=2 the reset and
//    data lines high or low, SIMC=3,<3|2|0> the clock high, low or running;
//    the contacts' levels are on the jig points "SimVcc", "SimRst", "SimClk",
//    "SimDat" and "SimGnd" (an open contact reads 0 V). SICT answers 0 for a
//    phone with an open contact, else the data's result.
//  - Loads: LEDC (each LED by its share of ledAmps and its intensity; a dead
//    LED draws nothing), BCTR and VIBC switch lights and the vibrator, whose
//    currents go to the position; USBC=<1|2|3> takes 75, 175 or 275 mA off
//    the battery; CFET=1 closes the charge switch.
//  - Audio: AUDC sets the microphone supply, on "PHFAudioIn" through its
//    source resistance (divided by the jig's load on "Load"); TGEN puts the
//    tone on its output's jig point ("SPEAKER", "EARPHONE", "AUXOUT",
//    "AUDIOOUT_L", "AUDIOOUT_R") at toneVolts and the gain AUGA=2 set; AULO
//    loops the signal on an input's point ("MIC1" ...) to the output's point
//    with loopGain. AUAN=4 analyses what reaches the input's point from the
//    audio source or a phone output the jig connects to it: "<Hz>,<dBV>,0.10,
//    60.0,0.05,<V RMS>".
//  - PHFS answers 1 while the jig grounds "PHFSense" ("GND") or the position
//    has a headset. MMC, keyboard, ports, revisions, flip, IrDA, sleep test
//    answer from the data (SimBasebandData); other set commands are
//    acknowledged and kept in the state.
// Working state (points not written, loads, alarm) goes at power loss; what
// was written to flash stays.
//
// With AttachJig the phone's contacts meet the jig's points: the multimeter
// source reads the point that the jig connects to "DMM" (also "Dmm"): the
// SIM contacts, the headset input, the battery-data line (the source's
// current over bdataOhms, with loadOhms in parallel while "LOAD" is
// connected; in ohms the same network) and the audio outputs; anything else
// goes to the source given.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "testkit/sim_multimeter.h"
#include "testkit/sim_phone.h"

namespace testkit {

class SimFixture;
class SimAudioSource;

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
  // Answers that replace the model's, by the whole command line.
  std::map<std::string, std::string> answers;
  // The jig's resistors on the battery-data line, in ohms.
  double bdataOhms = 100000.0;
  double loadOhms = 47000.0;
  // The jig's load on the headset input, in ohms.
  double headsetLoadOhms = 22000.0;
};

// What the baseband commands set, for tests to read.
struct SimBasebandState {
  int leds[5] = {};        // LED 1 to 4 intensity, 0 when off (index 0 unused)
  int backlights[4] = {};  // backlight 1 to 3
  bool vibrator = false;
  int chargeMilliamps = 0;
  bool chargeFet = false;
  int usbCharging = 0;
  int simRegulator = 0;  // SIMC=0: 3 the 3.0 V, 4 the 1.8 V regulator
  bool simSupply = false;
  bool simReset = false, simData = false;
  int simClock = 0;       // 3 high, 2 low, 0 running
  int bdataSource = 0;    // 1: 15 uA, 2: 7.5 uA
  int toneGainDb = 0;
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

  // The jig whose points the phone's contacts reach, and the audio source
  // that feeds them; both must outlive the phone part or be detached (null).
  void AttachJig(const SimFixture* jig, const SimAudioSource* audio = nullptr);
  // What the multimeter reads through the jig; `other` for any other point.
  SimMultimeter::Source MultimeterSource(SimMultimeter::Source other = nullptr) const;

  struct Part;

 private:
  SimPhone& phone_;
  std::shared_ptr<Part> part_;
};

}  // namespace testkit
