// The service side of a simulated phone: its start-up and boot handshakes and
// the service commands that the phone service library sends, on a SimPhone.
//
//   testkit::SimPhone phone;
//   testkit::SimPhoneService service(phone);  // the phone's own rules still answer other commands
//   service.StartItp();                        // "0xF8\r\n", waits for "i\r\n", then "TP,OK\r\n"
//   service.PowerUpInBoot(0x81);               // the power-up symbol, then the symbol's handshake
//   service.Update([](testkit::SimPhoneData& d) { d.serial[0] = "\"SN-0001\""; });  // PPRE=0,0 answers it
//   ... code under test ...
//   EXPECT_EQ(service.Snapshot().approvedFlag, 0x1Fu);
//
// Service commands (lines ended by CR; answered "<MN>:<payload>,OK\r\n"):
//   PPRE=0,<part>   serial number of that part            PPWR=0,<part>,<serial>
//   PPRE=1,<part>   "<product>,<revision>" of that part   PPWR=1,<part>,<product>,<revision>
//   PPRE=3          the approved flag in hexadecimal       PPWR=3,<flag in decimal>
//   VERS            the version                            DEFP=<port>   the default port
//   POFF            no answer; the phone is off (Snapshot().poweredOff)
// Written values are kept as they came, quotes included, and read back so.
// A part other than 0 or 1, a missing field or another data item answers
// Error("ERR"). PassOn(mnemonic) leaves a mnemonic to the phone's own rules
// (for instance to script a failing answer).
//
// Start-up: StartItp sends `noise`, then "0xF8\r\n"; each "i\r\n" that comes
// back while the phone starts is answered with the next "0xF8\r\n" until
// `triggers` have been sent, then with "TP,OK\r\n".
//
// Boot (PowerUpInBoot): the phone sends the symbol byte and then
//   0x5A, 0x7A: answers "?" with Boot().version (8 bytes);
//   0x81:       answers "D" with Boot().confirmation, then "T" and a 0x00
//               byte with Boot().acknowledgement;
//   0xAA:       sends Boot().velbootHeader and Boot().velbootPacket at once.
// SetBoot before PowerUpInBoot makes a faulty phone.
//
// The service is one part of the phone's firmware (testkit/sim_phone_firmware.h):
// answers come in the phone's dialect, and what PPWR writes goes to the
// phone's flash as well (a service made for a named phone starts from what
// its flash holds). At power loss the start-up stage is dropped.
//
// The handshakes run on the phone's thread. The phone must outlive its
// service; the service may go while the phone still serves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "testkit/sim_phone.h"

namespace testkit {

struct SimPhoneData {
  std::string serial[2];
  std::string product[2];
  std::string revision[2];
  unsigned approvedFlag = 0;
  std::string version = "R1A/ITP 1.0";
  int defaultPort = -1;  // as DEFP set it; -1 until then
  bool poweredOff = false;
  // VERS gets no answer until the platform clock reaches this (a USB link
  // still coming up).
  uint64_t versionFromMs = 0;
};

struct SimPhoneBoot {
  std::string version = std::string("\x01\x02\x00\x00\x10\x20\x30\x40", 8);
  std::string confirmation = std::string("\x00", 1);  // a 0x00 byte is a byte
  std::string acknowledgement = "O";
  std::string velbootHeader = std::string("\xFB\xEE\xEE\x00\x05\x00", 6);
  std::string velbootPacket = std::string("\x18\x00\x00\x00\x00\xE8\xEC", 7);
};

class SimPhoneService {
 public:
  explicit SimPhoneService(SimPhone& phone);
  ~SimPhoneService();  // takes its hook off the phone
  SimPhoneService(const SimPhoneService&) = delete;
  SimPhoneService& operator=(const SimPhoneService&) = delete;

  void StartItp(int triggers = 1, std::string noise = {});
  void PowerUpInBoot(unsigned char symbol);

  // The phone's data and boot answers, changed and read under the phone's
  // lock (the phone's thread reads them).
  void Update(const std::function<void(SimPhoneData&)>& change);
  SimPhoneData Snapshot() const;
  void SetBoot(const SimPhoneBoot& boot);

  void PassOn(const std::string& mnemonic);
  // How many "i\r\n" answers the phone took during start-ups.
  int StartAnswers() const;

  struct State;

 private:
  // Shared with the phone's hook, which may still be running on the phone's
  // thread while this object goes.
  std::shared_ptr<State> state_;
};

}  // namespace testkit
