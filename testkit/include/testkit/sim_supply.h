// A simulated bench supply: the far end of a supply driver's traffic.
//
// The model is free of any transport: a program message goes in (Write), its
// answers come out (Read), and the IEEE 488.2 status model decides the status
// byte and when a service request is raised. Adapters at the end of this
// header put it behind the real bus server in a FakeBus tree (SimSupplyOnBus)
// or on an address of the GPIB stand-in (SimSupplyGpibModel).
//
// What it models:
// - the command sets of the E3632A, the 66xx system supplies (TMSL language),
//   the 663xB supplies and the dual-output 66309 (SCPI); the older 662xA
//   (2 to 4 outputs) and 663xA supplies in the HP-IB language; the Keithley
//   2303, 2304A and 2306 battery simulators (a 2308 is a 2306);
// - SCPI program messages: units separated by ';', a unit without a leading
//   ':' continues the path of the unit before it, common '*' commands keep it,
//   short and long keyword forms, numeric suffixes (VOLT2, CURR2, OUTP2);
// - the status byte (QUES summary 0x08, MAV 0x10, ESB 0x20, RQS 0x40, OPER
//   summary 0x80), *SRE, *ESE/*ESR? (query 0x04, device 0x08, execution 0x10
//   and command 0x20 errors), the QUES and OPER condition, transition filter,
//   event and enable registers, and the SYST:ERR? error queue;
// - a service request whenever a bit enabled by *SRE newly comes up, so every
//   answer (MAV) raises one while MAV is enabled; a serial poll clears RQS;
// - per output: set voltage, current limit, over-voltage level, current
//   protection, a resistive load, constant-voltage and constant-current mode,
//   over-voltage and over-current trips that switch the output off until the
//   protection is cleared.
//
// The HP-IB language: units split at ';', a header and its arguments
// ("VSET 1,5.0", "VSET 5.0" on the single-output 663xA), answers as bare
// numbers ending CR LF, "ID?", CLR, PON, OUT, OVSET, VSET, ISET, OCP with DLY
// (a 662xA counts DLY in 4 ms steps, a 663xA takes seconds), OCRST/OVRST
// (663xA RST), UNMASK, FAULT? (latched, masked by UNMASK, cleared by the
// read), ERR? (cleared by the read; an unknown header or a number out of
// range sets one: 662xA 4 and 5, 663xA 11 and 22) and SRQ n (662xA: 1 faults,
// 2 errors; 663xA: any other value than 0 both). The status byte: 662xA bits
// 0-3 a fault on output 1-4, 663xA 0x01 a fault; 0x10 an answer waiting, 0x20
// an error, 0x40 RQS. No service request is raised for an answer: the driver
// polls. "*IDN?" is a query these supplies do not know (no answer) unless the
// configured identity is not empty.
//
// The Keithley language is SCPI (";:" back to the root, quoted arguments,
// SENS[2]:FUNC, AVER, NPLC, MEAS[2]?, the pulse settings and MEAS[2]:PCUR?,
// CURR:LIM:TYPE LIM or TRIP, SENS[2]:CURR:RANG AUTO/MAX/MIN, SYST:AZER,
// OUTP:RESP); the operation register carries constant current (0x08, output
// 2 0x80), a trip (0x10, output 2 0x100) and shutdown (0x40); the status byte
// has 0x04 (error queue not empty), 0x10, 0x20 and 0x80 under *SRE. The MIN
// range reads up to 5 mA (more reads 9.9E+37); a pulse measurement reads
// 9.9E+37 when no pulse of the load set with SetPulse crosses the trigger
// level. A unit left empty (a line starting with ';') is a syntax error.
//
// Thread-safe; the service-request handler is called with no lock held.
//
//   testkit::SimSupply supply(testkit::SimSupply::Hp66311B());
//   testkit::FakeBus bus;
//   bus.AddInstrument("PS1");
//   bus.AddLogicalId("PowerSupplyVbat0", "PS1");
//   ASSERT_TRUE(bus.Install());
//   testkit::SimSupplyOnBus served(bus, "PS1", supply);   // before the first CBusBroker
//   ASSERT_TRUE(served.Ok());
//   ... the driver opens "PowerSupplyVbat0" ...
//   supply.SetLoad(1, 2.0);                              // the bench side
//   EXPECT_EQ(supply.Writes().back(), "OUTP ON");
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/bench_time.h"
#include "testkit/gpib_sim.h"

namespace testkit {

class FakeBus;

enum class SimSupplyFamily {
  E3632A,   // E3632A / E3648A: QUES only, VOLT:PROT:STAT, VOLT:RANG
  Hp66xx,   // 664x/665x/667x/668x: SYST:LANG TMSL
  Hp663xB,  // 66311B, 6632B ...: polarity relay, output type, two current ranges
  Hp66309,  // 66309B/D: as 663xB with a second output (VOLT2, CURR2, OUTP2)
  Hp662xA,  // 6621A-6627A: HP-IB language, 2 to 4 outputs, channel in every command
  Hp663xA,  // 6632A-6634A: HP-IB language, one output
  Keithley, // 2303, 2304A (one output), 2306/2308 (two outputs)
};

struct SimSupplyConfig {
  SimSupplyFamily family = SimSupplyFamily::Hp663xB;
  std::string identity;      // the *IDN? answer without its line end
  std::string hpibIdentity;  // the "ID?" answer (with its line end) of an HP-IB-language supply; empty: ID? is an error
  std::string language;      // the SYST:LANG? answer at power-on ("TMSL", "SCPI"); empty: no SYST:LANG
  int outputs = 1;
  double maxVoltage = 20.0;
  double maxCurrent = 5.0;
};

class SimSupply {
 public:
  // Ready-made models.
  static SimSupplyConfig E3632A();
  static SimSupplyConfig Hp6642A();   // 66xx family
  static SimSupplyConfig Hp66311B();  // 663xB family
  static SimSupplyConfig Hp66309D(const std::string& firmware = "A.02.05");
  static SimSupplyConfig Hp662xA(int outputs = 3);  // 6621A (2), 6623A (3), 6624A (4)
  static SimSupplyConfig Hp6632A();
  static SimSupplyConfig Ki2303();
  static SimSupplyConfig Ki2304A();
  static SimSupplyConfig Ki2306(const std::string& model = "2306");

  explicit SimSupply(SimSupplyConfig config);
  ~SimSupply();
  SimSupply(const SimSupply&) = delete;
  SimSupply& operator=(const SimSupply&) = delete;

  // --- the transport side ---
  // One program message (a line end at its end is dropped). Its answers are
  // queued as one response message.
  void Write(std::string_view message);
  // The oldest response message with its "\n", or an empty text when none is
  // queued (a transport turns that into a time-out).
  std::string Read();
  bool HasAnswer() const;
  // The status byte with RQS; the poll clears RQS.
  uint8_t SerialPoll();
  // The status byte as *STB? gives it (MSS in place of RQS).
  uint8_t StatusByte() const;
  // Selected device clear: drops the input and the queued answers.
  void DeviceClear();
  // Called with the polled status byte (RQS set) each time a service request
  // comes up; the handler runs on the thread whose call raised it.
  void SetServiceRequestHandler(std::function<void(uint8_t status)> handler);

  // --- the bench side ---
  const SimSupplyConfig& Config() const { return config_; }
  void SetLoad(int output, double ohms);  // infinity: open circuit
  // A load that a model supplies: the current (A) drawn at the output's set
  // voltage, in place of the resistance of SetLoad while it is set (null:
  // back to that). Asked at every program message, under the supply's lock,
  // so it must not call the supply.
  void SetLoadModel(int output, std::function<double(double volts)> model);
  // Told of each change that a program message made to an output's state
  // (on and not tripped) or set voltage, on the writing thread, no lock held.
  struct OutputChange {
    int output = 1;
    bool on = false;
    double voltage = 0;     // the set voltage
    uint64_t sequence = 0;  // the message's (testkit/journal.h)
  };
  int AddObserver(std::function<void(const OutputChange&)> observer);
  void RemoveObserver(int id);
  // Switches a questionable condition (for example over-temperature 0x10) on
  // or off by hand.
  void SetQuestionableCondition(uint16_t bits, bool on);
  // The same for the operation register (a Keithley's shutdown, 0x40).
  void SetOperationCondition(uint16_t bits, bool on);
  // A worn protection: the output trips (as an over-current trip) as soon as
  // it would deliver more than `amps`, whatever limit and protection are set;
  // infinity (the default): never.
  void SetTripAmps(int output, double amps);
  // A pulsed load on the output: the high and the low current of its pulses
  // (0 and 0: none), for the pulse-current measurements.
  void SetPulse(int output, double highAmps, double lowAmps);
  // A load whose pulses a model supplies: their high and low current (A),
  // asked at each pulse-current measurement in place of SetPulse's (null:
  // back to those). Asked under the supply's lock: it must not call the supply.
  void SetPulseModel(int output, std::function<std::pair<double, double>()> model);
  // Puts an entry in the error queue as the instrument would, with the
  // device-dependent error bit of *ESR.
  void PushError(int code, std::string_view text);
  // Queries get no answer while silent.
  void SetSilent(bool silent);
  void SetIdentity(std::string identity);
  // A query unit that reads exactly `query` (upper case, "MEAS:CURR?")
  // answers `reply` instead, for answers that a real supply gives when it is
  // broken; an empty reply removes the override.
  void SetReply(const std::string& query, std::string reply);

  // --- what a test reads ---
  std::vector<std::string> Writes() const;  // every program message, as written, without its line end
  // The same with each message's journal sequence.
  std::vector<std::pair<uint64_t, std::string>> Journal() const;
  void ClearWrites();
  int ServiceRequests() const;  // how many were raised

  struct OutputState {
    double setVoltage = 0, currentLimit = 0, overVoltage = 0;
    bool overVoltageOn = false, currentProtectionOn = false, on = false;
    bool overVoltageTripped = false, overCurrentTripped = false;
    bool constantCurrent = false, reversed = false;
    double voltage = 0, current = 0;  // at the terminals
    double protectionDelay = 0;       // s
    int faults = 0;                   // HP-IB: the latched FAULT? bits (unmasked)
    int faultMask = 0;                // HP-IB: UNMASK
    // Keithley: what the output last received.
    double nplc = 1, triggerLevel = 0, highTime = 0, lowTime = 0, triggerDelay = 0;
    int filterCount = 1, pulseFilterCount = 1;
    std::string function = "VOLT";  // SENS:FUNC
    std::string pulseMode = "HIGH";  // SENS:PCUR:MODE
    std::string range = "AUTO";      // AUTO, MAX or MIN
    bool limitTrip = false;          // CURR:LIM:TYPE TRIP
  };
  OutputState Output(int output) const;
  uint16_t Questionable() const;  // condition register
  uint16_t Operation() const;     // condition register
  std::string Language() const;
  bool LowCurrentRange() const;
  int ServiceRequestEnable() const;  // *SRE, or the HP-IB SRQ mask
  int HpibError() const;             // the number ERR? would read
  bool AutoZero() const;             // Keithley SYST:AZER:STAT
  std::string ResponseMode() const;  // Keithley OUTP:RESP: "ENH" or "NORM"

  int EventStatusEnable() const;
  uint16_t QuestionableEnable() const;
  uint16_t OperationEnable() const;

 private:
  friend class SimSupplyEngine;
  struct State;
  SimSupplyConfig config_;
  mutable std::mutex lock_;
  std::unique_ptr<State> state_;
  std::function<void(uint8_t)> handler_;
  int requests_ = 0;

  void WriteLocked(std::string_view message);
  // Runs f under the lock, then raises the service requests it caused.
  template <class F>
  auto Locked(F&& f);
};

// Serves a SimSupply behind the real bus server as an instrument of a FakeBus
// tree: the instrument keeps its id, type and logical ids, but its bus device
// becomes one that hands every send, receive, device clear and serial poll to
// the simulated supply and passes its service requests on as GPIB
// notifications (on the thread whose call raised them). Construct it after
// FakeBus::Install and before the first CBusBroker of the test; it has the bus
// server read its tree again. While it lives, the scripted device of that
// instrument is not used. Needs the bus server: link `simsupplybus`.
class SimSupplyOnBus {
 public:
  SimSupplyOnBus(FakeBus& bus, const std::string& instrumentId, SimSupply& supply);
  ~SimSupplyOnBus();
  SimSupplyOnBus(const SimSupplyOnBus&) = delete;
  SimSupplyOnBus& operator=(const SimSupplyOnBus&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string id_;
  bool ok_ = false;
};

// Serves a SimSupply on a GPIB stand-in address: the GpibSim's model.
//
//   testkit::SimSupply supply(testkit::SimSupply::E3632A());
//   testkit::SimSupplyGpibModel model(supply);
//   testkit::GpibSim address(0, 5, testkit::GpibSim::kNoSecondary, &model);
//   model.Attach(address);   // service requests reach the board library
class SimSupplyGpibModel : public GpibSim::Model {
 public:
  explicit SimSupplyGpibModel(SimSupply& supply) : supply_(supply) {}
  ~SimSupplyGpibModel() override;
  // From here on the supply's service requests are raised on that address.
  void Attach(GpibSim& sim);

  void Write(std::string_view message) override { time_.Message(message); supply_.Write(message); }
  std::string Read() override { time_.Answer(); return supply_.Read(); }
  uint8_t SerialPoll() override { return supply_.SerialPoll(); }
  void DeviceClear() override { supply_.DeviceClear(); }

 private:
  SimSupply& supply_;
  bench_time::Instrument time_{bench_time::Instrument::Family::Supply};  // a real instrument's time
};

}  // namespace testkit
