// CSerial: the bus device of a fixed COM port (class name "CSerial").
//
// Init opens the COM port "BoardId" of the bus device exclusively ("No board
// ID specified in registry" when the value is missing), sets 9600 baud 8N1
// without flow control and the time-outs 20/1/200/1/200 ms, and purges the
// port; an absent port fails Init (123) and every later operation fails at the
// port. Settings 0 and 2 to 17 change the port at once; a setting
// the port refuses gives its serial code and a warning, and the port and the
// stored settings stay as they were.
//
// Results: Send 121 when fewer bytes were written than asked (a time-out, an
// unopened or vanished port), else 122 when the write failed, else 0. Receive
// reads by the end-of-string mode (busdevice.h); a read that fails (a port that
// went away, a read aborted by a purge, an unopened port) gives "General error"
// (1) and a warning instead of an empty answer; a time-out is not a failure.
// ReadStatusByte gives the modem lines (CTS 0x10, DSR 0x20, RING 0x40, RLSD
// 0x80), DevClear purges both directions (127 on failure),
// GetBytesInReceiveBuffer counts the input queue. Trigger and notification: 15.
//
// Threads: only Init and SendReceive take the device's lock; the other calls
// run on the caller's thread beside each other (one may read while another
// writes or changes settings).
#pragma once

#include <memory>
#include <mutex>

#include "benchplat/serial.h"
#include "benchplat/threads.h"
#include "busdevice.h"

class CSerial : public CBaseDevice {
 public:
  // The port is a plat::SerialPort unless a test hands in another device.
  explicit CSerial(std::unique_ptr<plat::SerialDevice> port = nullptr);
  ~CSerial() override;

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
  int GetBytesInReceiveBuffer(int* count) override;
  void SaveSettings() override;
  void RestoreSettings() override;

 protected:
  int ReadPort(char* buffer, int length, int* count) override;

 private:
  std::unique_ptr<plat::SerialDevice> m_port;
  plat::CriticalSection m_lock;  // Init and SendReceive

  // The DCB and time-outs in use and the ones SaveSettings keeps. They change
  // in Setting, which runs without the device's lock, so they have a small
  // lock of their own.
  mutable std::mutex m_settingsLock;
  plat::LineSettings m_dcb;
  plat::SerialTimeouts m_timeouts;
  plat::LineSettings m_savedDcb;
  plat::SerialTimeouts m_savedTimeouts;
};
