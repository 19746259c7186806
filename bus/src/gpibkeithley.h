// CGpibKeithley: the bus device for GPIB boards driven by the Keithley
// IEEE-488 library IEEE_32M.DLL (class name "CGpibKeithley").
//
// One device addresses one instrument: "Address" and "SecondaryAddress" (used
// when present and not negative) of the instrument, on the library's one
// board. The device talks to the bus with IEEE-488 command strings that it
// builds once for its address; every transfer first brings the board to this
// device's time-out and input end-of-string character when the board holds
// others. Status words map to BUS_ERR_TIMEOUT (time-out bit 0x8) or
// BUS_ERR_GENERAL, each failure written as an event-log warning. A device
// whose Init failed answers every later call with BUS_ERR_NOT_INITIALIZED.
//
// What all Keithley devices of the process share lives as long as the
// process: one lock (held during every transfer, while notification is
// switched and while the service-request thread handles a request), the
// board's state, and the service-request table with one entry per device.
//
// Service requests: one thread per process (SrqThread) runs while any device
// has a callback. It waits for a request, serial-polls every address of the
// table and calls the callback of each entry whose instrument requests
// service, with its status byte sign-extended (BUS_NOTIFY_SRQ), on that
// thread. Switching the last callback off stops the thread and joins it
// (from inside a callback it only asks it to stop); without the library's
// ieee488_waitSRQ, SetNotifyCallback gives BUS_ERR_NOT_SUPPORTED_CONFIG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "busdevice.h"

class CGpibKeithley : public CBaseDevice {
 public:
  CGpibKeithley();
  ~CGpibKeithley() override;

  int Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
           std::string& busType) override;
  int Setting(SETTING_ID_T id, int value) override;
  int Send(const char* data, int length) override;
  int Receive(char* buffer, int* length, bool raw) override;
  int SendReceive(const char* data, int length, char* answer, int* answerLength) override;
  int ReadStatusByte(int* status) override;
  int DevClear() override;
  int Trigger() override;
  int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) override;

  // The bus-server code for a failing status word.
  static int MapStatus(int status);

  struct Library;
  struct Commands {
    std::string listen, talk, serialPoll, clear, trigger;
  };
  // The command strings for an address; secondary < 0: none.
  static Commands BuildCommands(int address, int secondary);

 private:
  static void SrqThread(std::shared_ptr<const Library> library);
  // Brings the board to this device's time-out and end-of-string character.
  // Under the process lock.
  void ApplyBoardSettings();
  // Transmits a command string; the status.
  int Transmit(const std::string& command);
  int SwitchNotifyOff();

  std::shared_ptr<const Library> m_lib;  // null until Init succeeded
  std::string m_id;
  int m_address = 0;
  Commands m_commands;
  long m_timeout = 10000;
  bool m_eosRead = false;
  int m_eosChar = 0;
  uint64_t m_entry = 0;  // this device's entry in the service-request table (0: none)
  bool m_counted = false;
};
