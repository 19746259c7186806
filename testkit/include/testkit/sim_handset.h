// A phone that its supply feeds: a SimPhone with its SimPhoneService on one
// output of a SimSupply and, with a jig, a SimFixture. Times run on the
// platform clock.
//
//   testkit::SimHandset handset(phone, service, supply, &jig);
//   ... the module powers the phone and pulses CTS_ON ...
//   EXPECT_EQ(handset.GetState(), testkit::SimHandset::State::Idle);
//
// Powered: the output on at or above the minimum voltage (with a jig also
// "PowerChannel0" On). Unpowered, the phone reads and answers nothing.
// A start: without a jig when the phone becomes powered, with one by a CTS_ON
// pulse (On, then Off) or "VBUS" On while powered. It runs the start
// handshake, or, with "FlashVpp"
// On at the start (without a jig: after SetBootStart), powers up in boot mode
// with its power-up symbol; either symbol is sent again every repeatMs until
// the phone is answered. After a VBUS start the version query fails until
// the USB link is up (usbLinkMs later).
// Current drawn (the supply's load model): off; booting for bootMs; idle;
// after "POFF" shutting down for shutdownMs, then off.
// With a position the handset owns its battery path (SimBatteryPath): that
// current is what the path draws from the output, and the position's battery
// feed (what the phone's ADC and the multimeter read) is the output less the
// drop over the contacts, so one output feeds both.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "testkit/sim_battery_path.h"
#include "testkit/sim_fixture.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_service.h"
#include "testkit/sim_supply.h"

namespace testkit {

struct SimHandsetConfig {
  int output = 1;
  double minimumVoltage = 3.0;  // V
  double offCurrent = 0.0, bootCurrent = 0.25, idleCurrent = 0.08, shutdownCurrent = 0.06;  // A
  uint32_t bootMs = 200, shutdownMs = 400, usbLinkMs = 300, repeatMs = 100;
  unsigned char powerUpSymbol = 0x5A;
  enum class Fault {
    None,
    NeverStarts,
    WrongStartString,  // noise without the start string
    BootOverLimit,     // the boot current trips the supply's protection
    NeverShutsDown,
  } fault = Fault::None;
  double overLimitCurrent = 20.0;  // A, with BootOverLimit
};

class SimHandset {
 public:
  enum class State { Off, Booting, Idle, ShuttingDown };

  SimHandset(SimPhone& phone, SimPhoneService& service, SimSupply& supply, SimFixture* jig = nullptr,
             SimHandsetConfig config = {});
  SimHandset(SimPhone& phone, SimPhoneService& service, SimSupply& supply, SimFixture* jig, SimHandsetConfig config,
             std::shared_ptr<SimPosition> position, double contactOhms);
  ~SimHandset();
  SimHandset(const SimHandset&) = delete;
  SimHandset& operator=(const SimHandset&) = delete;

  // Without a jig: the next start is in boot mode.
  void SetBootStart(bool boot);
  State GetState();
  bool Powered();
  int Starts();
  // The battery path of a handset made with a position, else null.
  SimBatteryPath* BatteryPath() { return path_.get(); }

 private:
  void OnSupply(const SimSupply::OutputChange& change);
  void OnJig(const SimFixture::Change& change);
  // With mutex_ held.
  void PowerLocked();
  void StartLocked(bool vbus);
  void AdvanceLocked(uint64_t now);
  void Repeat();
  double Current();

  SimPhone& phone_;
  SimPhoneService& service_;
  SimSupply& supply_;
  SimFixture* jig_;
  SimHandsetConfig config_;
  int supplyObserver_ = 0;
  int jigObserver_ = 0;

  std::mutex mutex_;
  bool outputOn_ = false;
  double volts_ = 0;
  bool channel0_ = false, cts_ = false, vbus_ = false, flashVpp_ = false;
  bool powered_ = false;
  bool bootStart_ = false;
  State state_ = State::Off;
  uint64_t since_ = 0;
  int starts_ = 0;
  // The start symbol waits for its answer: the service's start answers or
  // the bytes the phone received when it was sent.
  bool awaiting_ = false, bootSymbol_ = false, garbled_ = false, sendNow_ = false;
  int answersAtStart_ = 0;
  size_t bytesAtStart_ = 0;
  bool stop_ = false;
  std::condition_variable wake_;
  std::thread repeater_;
  std::unique_ptr<SimBatteryPath> path_;
};

}  // namespace testkit
