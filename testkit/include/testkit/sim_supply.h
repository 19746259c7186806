// A simulated SCPI bench supply: the far end of a supply driver's traffic.
//
// The model is free of any transport: a program message goes in (Write), its
// answers come out (Read), and the IEEE 488.2 status model decides the status
// byte and when a service request is raised. Adapters at the end of this
// header put it behind the real bus server in a FakeBus tree (SimSupplyOnBus)
// or on an address of the GPIB stand-in (SimSupplyGpibModel).
//
// What it models:
// - the command sets of the E3632A, the 66xx system supplies (TMSL language),
//   the 663xB supplies and the dual-output 66309 (SCPI);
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

#include "testkit/gpib_sim.h"

namespace testkit {

class FakeBus;

enum class SimSupplyFamily {
  E3632A,   // E3632A / E3648A: QUES only, VOLT:PROT:STAT, VOLT:RANG
  Hp66xx,   // 664x/665x/667x/668x: SYST:LANG TMSL
  Hp663xB,  // 66311B, 6632B ...: polarity relay, output type, two current ranges
  Hp66309,  // 66309B/D: as 663xB with a second output (VOLT2, CURR2, OUTP2)
};

struct SimSupplyConfig {
  SimSupplyFamily family = SimSupplyFamily::Hp663xB;
  std::string identity;      // the *IDN? answer without its line end
  std::string hpibIdentity;  // the "ID?" answer of an HP-IB-language supply; empty: ID? is an error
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
  };
  OutputState Output(int output) const;
  uint16_t Questionable() const;  // condition register
  uint16_t Operation() const;     // condition register
  std::string Language() const;
  bool LowCurrentRange() const;
  int ServiceRequestEnable() const;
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

  void Write(std::string_view message) override { supply_.Write(message); }
  std::string Read() override { return supply_.Read(); }
  uint8_t SerialPoll() override { return supply_.SerialPoll(); }
  void DeviceClear() override { supply_.DeviceClear(); }

 private:
  SimSupply& supply_;
};

}  // namespace testkit
