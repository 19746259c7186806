// CPnpSerial: the bus device of a COM port that comes and goes, such as a USB
// serial adapter (class name "CPnpSerial").
//
// The port is open or closed. Init opens it when it is there and always
// returns 0 (8, "No board ID specified in registry", when "BoardId" is
// missing); the process's device watcher
// (removedevice.h) closes it when the port goes away and lets the next
// operation open it again once it is back, with the settings stored so far
// (9600 baud 8N1, the time-outs 20/1/200/1/200 ms and every Setting since).
// A port closed because it failed stays closed until it arrives again.
//
// While the port is closed, settings are stored and applied at the next open;
// Send gives 121 (nothing was written), Receive first waits up to the read total
// time-out constant for the port to come back and otherwise delivers 0 bytes
// with result 0, so that a caller sees a vanished port as empty answers. A
// setting the port refuses (EINVAL, ENOTSUP) gives its serial code and
// changes nothing; a port that fails while a setting is applied is closed and
// the setting gives its serial code too (124 line, 125 time-outs, 126 escape).
// Setting 3 (end-of-string character) also gives 124 while the port is closed.
// An open whose stored settings the port refuses falls back to the last
// settings that it took (or the defaults), writes one warning and opens.
//
// Threads: every operation takes the device's lock; the watcher's removal takes
// it too, on the watcher's thread.
#pragma once

#include <memory>
#include <string>

#include "benchplat/serial.h"
#include "benchplat/threads.h"
#include "busdevice.h"
#include "removedevice.h"

class CPnpSerial : public CBaseDevice {
 public:
  // The port is a plat::SerialPort unless a test hands in another device.
  explicit CPnpSerial(std::unique_ptr<plat::SerialDevice> port = nullptr);
  ~CPnpSerial() override;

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

  // "\\.\COM%d" and "COM%d" of "BoardId" (empty before Init).
  const std::string& FileName() const { return m_fileName; }
  const std::string& ShortName() const { return m_shortName; }

 protected:
  int ReadPort(char* buffer, int length, int* count) override;

 private:
  static void OnArrival(uintptr_t self);
  static void OnRemoval(uintptr_t self);

  // All under m_lock.
  void EnsureOpen(uint32_t waitMs);
  int OpenPort();
  void ClosePort();  // closes the port and resets the present event
  bool IsOpen() const { return m_port->IsOpen(); }
  // A failed apply: a refusal leaves the port as it is, any other failure
  // closes it.
  void ApplyFailed(SETTING_ID_T id, int value, const plat::SerialStatus& status);

  std::unique_ptr<plat::SerialDevice> m_port;
  plat::CriticalSection m_lock;
  plat::Event m_present{true, false};  // set while the port can be opened
  int m_com = 0;
  std::string m_fileName;
  std::string m_shortName;
  plat::LineSettings m_dcb;
  plat::SerialTimeouts m_timeouts;
  plat::LineSettings m_savedDcb;
  plat::SerialTimeouts m_savedTimeouts;
  // The last settings that the port took (the defaults until it took any):
  // what an open falls back to when the stored settings are refused.
  plat::LineSettings m_goodDcb;
  plat::SerialTimeouts m_goodTimeouts;
  CRemoveDevice m_watcher;
};
