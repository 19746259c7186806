// The station-side part of a simulated phone's firmware: the commands that
// the station sends to the phone itself (through the common module's command
// call), as the phone answers them ("<MN>:<payload>,OK", MN the first four
// characters of the command).
//
//   testkit::SimPhone phone;
//   phone.Firmware().SetIdentity("P1-1", 7);
//   testkit::SimPhoneService service(phone);
//   testkit::SimPhoneStationSide station(phone);   // before the baseband part: RRTC=1 and 2 are its
//   testkit::SimPhoneBaseband baseband(phone);
//   station.Update([](testkit::SimStationSideData& d) { d.thermistorRaw = 903; });  // an open thermistor
//
// Commands
//   temp=<sensor>,<format>   the thermistor's raw ADC reading (format 0),
//                            from the position's temperature through the
//                            phone's ADC; thermistorRaw in its place when set
//   RRTC=2,<y>,<mo>,<d>,<h>,<mi>,<s>  sets the clock (empty payload)
//   RRTC=1                   "<y>,<mo>,<d>,<h>,<mi>,<s>": the clock, running
//                            on the platform's local time (rtcDriftSeconds fast)
//   HWVR=2,"<version>"       writes the hardware version to flash, answers it
//   HWVR=1,0                 the hardware version from flash
//   CALD=2,"<yyyymmdd>"      writes the calibration date, answers it quoted
//   AT+GETTESTNV=<n>         "<n>,<flag>": the test flag n from flash (flag 4,
//                            the board test's, "P" unless set otherwise; others "N")
//   AT+SETTESTNV=<n>,"<f>"   writes flag n, answers "<n>,<f>"
//   AT+HEADINFO=1,1          the header: "HEADINFO" and ten fields, one per
//                            carriage return (the answer is one line)
//   AT+GPSSTEST=0,<0|1>      GPS off/on (empty payload); AT+GPSSTEST=1,0
//                            "1,<sensitivity>" while on, else an error answer
//   AT+KEYLIGHT=...,  AT+DISPTEST=...   lights and display (empty payload)
// A field that is missing or of the wrong form gets the error answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "testkit/sim_phone.h"

namespace testkit {

struct SimStationSideData {
  std::optional<int> thermistorRaw;  // a faulty thermistor reads this
  int rtcDriftSeconds = 0;           // the clock gains this at each read after a set
  int gpsSensitivity = -150;         // what the GPS test answers
  std::string boardTestFlag = "P";   // flag 4 of a phone that has no flag 4 in flash
  std::string softwareVersion = "DEMOX01A000001";
};

struct SimStationSideState {
  bool gpsOn = false;
  std::string keyLight, display;  // the last arguments
};

class SimPhoneStationSide {
 public:
  explicit SimPhoneStationSide(SimPhone& phone);
  ~SimPhoneStationSide();
  SimPhoneStationSide(const SimPhoneStationSide&) = delete;
  SimPhoneStationSide& operator=(const SimPhoneStationSide&) = delete;

  void Update(const std::function<void(SimStationSideData&)>& change);
  SimStationSideState State() const;

  struct Part;

 private:
  SimPhone& phone_;
  std::shared_ptr<Part> part_;
};

}  // namespace testkit
