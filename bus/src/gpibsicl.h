// CGpibSicl: the bus device for GPIB boards driven by the SICL library
// SICL32.DLL (class name "CGpibSicl").
//
// One device opens one SICL device "hpib<board>,<address>" from "BoardId" of
// the bus device and "Address" of the instrument. While a board has no open
// device in the process, the first device opened on it clears the interface
// and asserts remote enable. SICL errors map to BUS_ERR_TIMEOUT (time-out) or
// BUS_ERR_GENERAL, each written as an event-log warning with the SICL text of
// its code. There is no service-request notification: SetNotifyCallback gives
// BUS_ERR_NOT_SUPPORTED_CONFIG. A device whose Init failed answers every later
// call with BUS_ERR_NOT_INITIALIZED.
//
// All SICL devices of the process share one lock and the table of open
// devices; both live as long as the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "busdevice.h"

class CGpibSicl : public CBaseDevice {
 public:
  CGpibSicl();
  ~CGpibSicl() override;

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

  // The bus-server code of a SICL error code.
  static int MapError(int code);
  // The SICL text of a code; empty for a code outside the table.
  static const char* ErrorText(int code);

  struct Library;

 private:
  // Clears the board's interface and puts it in remote; under the lock.
  int SetUpInterface(int board);

  std::unique_ptr<Library> m_lib;  // null until Init succeeded
  std::string m_id;
  int m_inst = 0;  // the SICL device id
  int m_eosChar = 0;
};
