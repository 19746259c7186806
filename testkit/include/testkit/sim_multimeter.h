// A simulated bench multimeter on a GPIB address: a GpibSim::Model that
// speaks the SCPI subset the multimeter driver uses.
//
//   testkit::SimMultimeter meter;
//   testkit::GpibSim address(0, 22, testkit::GpibSim::kNoSecondary, &meter);
//   meter.SetSource([&](testkit::SimMultimeter::Function f) { return f == ...; });
//
// Commands (case-free, several joined with ';'):
//   *IDN?  *RST  *CLS  *TRG  SYST:ERR?
//   CONF:VOLT:DC|CONF:VOLT:AC|CONF:RES [<range>|DEF[,<resolution>|DEF]]
//   MEAS:VOLT:DC?|MEAS:VOLT:AC?|MEAS:RES? [<range>[,<resolution>]]  (configure and read)
//   TRIG:SOUR IMM|BUS  TRIG:DEL <s>  TRIG:DEL:AUTO ON|OFF
//   INIT (wait for a trigger; immediate source: take the reading now)
//   READ? (take a reading now)  FETC? (the reading taken; none: error -230)
// Readings: the source's value for the function, with seeded noise, rounded
// to the resolution in force (DEF: the range's 1e-6 of full scale); above
// 1.2 times the range the meter gives the overload 9.90000000E+37. Ranges
// round up to the meter's own (0.1, 1, 10, 100, 1000 V; 100 ohm to 100 Mohm);
// DEF or a range beyond the largest takes the largest (auto). An unknown
// command or a bad number puts -100/-113/-222 into the error queue.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/gpib_sim.h"

namespace testkit {

class SimMultimeter : public GpibSim::Model {
 public:
  enum class Function { VoltageDc, VoltageAc, Resistance };
  static constexpr double kOverload = 9.9e37;
  static constexpr const char* kIdentity = "HEWLETT-PACKARD,34401A,0,11-5-2";

  explicit SimMultimeter(uint32_t seed = 1, double noiseFraction = 2e-6);

  // What the meter's input sees for a function (volts, RMS volts, ohms). By
  // default 0 V and an open input (overload) for resistance.
  using Source = std::function<double(Function)>;
  void SetSource(Source source);
  void SetIdentity(std::string identity);
  // Queries get no answer while silent; a garbled meter answers `text` to
  // every reading.
  void SetSilent(bool silent);
  void SetGarbled(std::string text);
  void PushError(int code, std::string_view text);

  std::vector<std::string> Commands() const;  // every program message, in order
  std::string TriggerSource() const;          // "IMM" or "BUS"
  int Readings() const;                       // readings taken

  // GpibSim::Model
  void Write(std::string_view message) override;
  std::string Read() override;
  uint8_t SerialPoll() override;
  void DeviceClear() override;

 private:
  void Command(std::string unit);
  void Configure(Function function, std::string_view arguments);
  double Take();
  void Error(int code, std::string_view text);
  void Answer(std::string text);

  mutable std::mutex mutex_;
  std::mt19937 random_;
  double noise_;
  Source source_;
  std::string identity_ = kIdentity;
  bool silent_ = false;
  std::string garbled_;
  Function function_ = Function::VoltageDc;
  double range_ = 1000.0;
  double resolution_ = -1.0;  // DEF
  std::string trigger_ = "IMM";
  bool waiting_ = false;
  bool haveReading_ = false;
  double reading_ = 0.0;
  int readings_ = 0;
  std::deque<std::string> errors_;
  std::deque<std::string> answers_;
  std::vector<std::string> commands_;
};

}  // namespace testkit
