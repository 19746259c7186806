// CGpibNi: the bus device for GPIB boards driven by the NI-488.2 board library
// GPIB-32.DLL (class name "CGpibNi").
//
// One device addresses one instrument: "BoardId" (0 to 3) of the bus device,
// "Address" and "SecondaryAddress" (0 to 30, absent: none) of the instrument.
// The library is loaded by name the first time a device needs it; when it is
// missing, Init gives BUS_ERR_BOARD_NOT_FOUND. A board is set up (interface
// clear, remote enable) once per process, by the first device opened on it.
//
// Time-outs of Setting (SETTING_TIMEOUT, SETTING_SERIAL_POLL_TIMEOUT) are
// milliseconds rounded up to the library's next time-out code; end-of-string
// is the library's (SETTING_EOS_MODE non-zero ends reads at SETTING_EOS_CHAR).
// Library errors map to BUS_ERR_NO_LISTENERS (ENOL), BUS_ERR_INVALID_ARGUMENT
// (EARG), BUS_ERR_TIMEOUT (EABO), BUS_ERR_GPIB_BUS (EBUS), else
// BUS_ERR_GENERAL; each failure is written as an event-log warning. A device
// whose Init failed answers every later call with BUS_ERR_NOT_INITIALIZED.
//
// Service requests: SetNotifyCallback arms the library's notification, which
// calls the device's handler on a thread of the library. The handler polls the
// status byte and hands it, sign-extended, to the callback (BUS_NOTIFY_SRQ).
// Switching notification off waits for a running handler (from another thread)
// or returns at once (from inside the handler). The destructor waits for a
// running handler without giving up; a device destroyed from inside its own
// handler leaves the handler's state to the handler, which ends it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "benchplat/threads.h"
#include "busdevice.h"

class CGpibNi : public CBaseDevice {
 public:
  CGpibNi();
  ~CGpibNi() override;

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

  // The library's time-out code for a time-out in milliseconds.
  static int TimeoutCode(int milliseconds);
  // The bus-server code for a library error.
  static int MapError(int iberr);

  // What the notification handler shares with the device. It lives as long
  // as the device, or, when the device is destroyed from inside the handler,
  // until that handler returns.
  struct NotifyState {
    std::mutex lock;
    std::condition_variable changed;
    bool inCallback = false;       // the handler runs
    bool firstNotification = true;
    uint32_t notifyThread = 0;     // the library's notification thread (0: none seen yet)
    CGpibNi* device = nullptr;     // null once the device is gone
    std::shared_ptr<NotifyState> self;  // holds the state while an orphaned handler ends
  };

 private:
  // The library's notification handler; refData is the device's NotifyState.
  static int GpibNotifyCallback(int ud, int ibsta, int iberr, long ibcntl, void* refData);
  // Its body while the device exists; returns the new mask.
  int HandleNotify(NotifyState& state, int ibsta, int iberr);
  // Switching off (steps 2 to 4 of SetNotifyCallback); `untilDone` waits
  // without giving up for a running handler.
  int SwitchNotifyOff(bool untilDone);
  // True when the calling thread is the library's notification thread.
  bool OnNotifyThread();

  plat::CriticalSection m_lock;
  int m_ud = -1;  // the device descriptor; -1 until Init succeeded
  std::string m_id;
  std::shared_ptr<NotifyState> m_state;
};
