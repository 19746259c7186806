// A simulated JTAG probe: the far end of the JTAG player's probe endpoint
// (standins/marbeck, jtag_wire.h) at <station root>/run/jtag/probe (the
// folder made with mode 0700; peers of another user are refused). Set the
// station root before constructing it; it serves on a thread of its own
// until destroyed.
//
//   testkit::SimFixture jig({"Controller1"});
//   testkit::SimJtagProbe probe(jig, phone);
//   ... the code under test switches "JTAG" On and plays an SVF file ...
//   EXPECT_EQ(probe.Instruction(), testkit::SimJtagProbe::kIdcode);
//
// The target is the phone in the jig while the jig's "JTAG" line is On and
// the phone is powered: a TAP (the standard 16 states) with a 4-bit
// instruction register (Capture-IR loads 0b0001) and two data registers:
// IDCODE (instruction kIdcode, the one after a reset; 32 bits, the phone
// hardware's jtagIdcode) and BYPASS (kBypass and every other instruction; 1
// bit, captures 0). Without a target TDO reads 1 and the TAP stays in reset.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class SimFixture;
class SimPhone;

class SimJtagProbe {
 public:
  static constexpr int kIrLength = 4;
  static constexpr uint32_t kIdcode = 0xE;
  static constexpr uint32_t kBypass = 0xF;

  SimJtagProbe(const SimFixture& jig, SimPhone& phone, std::string description = "SimJtagProbe");
  ~SimJtagProbe();
  SimJtagProbe(const SimJtagProbe&) = delete;
  SimJtagProbe& operator=(const SimJtagProbe&) = delete;

  bool Ok() const { return ok_; }  // the endpoint is bound

  // --- state ---
  uint32_t Instruction() const;  // the instruction in force
  std::string TapState() const;  // "RESET", "IDLE", ... as SVF names them
  uint64_t Clocks() const;       // TCK cycles with a target

  // While silent, requests are read and journalled but get no answer.
  void SetSilent(bool silent);
  std::vector<std::string> Journal() const;  // the requests, without line ends
  void ClearJournal();

 private:
  void Serve();
  std::string Handle(const std::string& request);
  bool TargetPresent() const;
  bool ClockLocked(bool tms, bool tdi, uint32_t idcode);  // one TCK cycle; TDO before the edge

  const SimFixture& jig_;
  SimPhone& phone_;
  std::string description_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  bool ok_ = false;

  mutable std::mutex lock_;
  int state_ = 0;  // the TAP state (0 reset)
  uint32_t instruction_ = kIdcode;
  uint64_t shiftIr_ = 0;
  uint64_t shiftDr_ = 0;
  int drLength_ = 32;
  uint64_t clocks_ = 0;
  bool silent_ = false;
  std::vector<std::string> journal_;

  std::thread thread_;
};

}  // namespace testkit
