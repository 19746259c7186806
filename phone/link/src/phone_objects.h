// The phone objects behind the CZirovodur handles: CBaseZirovodur and the
// telephone types derived from it. One phone object per instrument and
// process; it owns the link (CSerialRouter), keeps the serial defaults of its
// type and turns the handle's operations into link operations.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchplat/threads.h"
#include "busbroker.h"
#include "handsetlink.h"
#include "report.h"

namespace handsetlink {
class CSerialRouter;
}

class CBaseZirovodur {
 public:
  explicit CBaseZirovodur(ErrorMessageCallback errorMode);
  // Clears RTS on the port (result ignored) and releases the link.
  virtual ~CBaseZirovodur();
  CBaseZirovodur(const CBaseZirovodur&) = delete;
  CBaseZirovodur& operator=(const CBaseZirovodur&) = delete;

  virtual int ShowWindow(int mode);
  virtual int Initialize(const char* id, const char* type);
  virtual int InitializeComPort(int parity, int baudRate, int stopBits, int dataBits, int timeoutMs);
  virtual int DevClear();
  virtual int SendReceive(const char* text, char* answer, int* length);
  virtual int SendReceiveUntilCR(const char* text, char* answer, int size);
  virtual int SendReceiveUntilLF(const char* text, char* answer, int size);
  virtual int SendReceiveCommand(const char* command, char* answer, int size);
  virtual int Send(const char* data, int length);
  virtual int Receive(char* buffer, int* length);
  virtual int WaitTrigReceive(char* buffer, int firstTimeoutMs, int nextTimeoutMs);
  virtual int ReceiveUntilCR(char* buffer, int size);
  virtual int ReceiveUntilLF(char* buffer, int size);
  virtual int SetComPortTimeout(int timeoutMs);
  virtual int SetComPortBaudrate(int baudRate);
  virtual int SetComProperties(COMM_PROPERTIES property, int value);
  virtual int ComPortRTS(COMPORT_CONTROL control);
  virtual int SetFlowControl(COMPORT_CONTROL control, int value);
  virtual int GetModemStatus(int* status);
  virtual int EnterTransparentMode(const char* path);

  // The object's error mode, which its link reports through as well.
  void SetErrorMessageCallback(ErrorMessageCallback errorMode);
  ErrorMessageCallback ErrorMode() const { return m_errorMode.load(); }

  // For tests of the server.
  handsetlink::CSerialRouter* Link() const { return m_link.get(); }
  int RememberedEosMode() const { return m_eosMode; }
  const std::string& Id() const { return m_id; }
  const std::string& Type() const { return m_type; }

  // A phone object of the type, or null for a name that is not a type.
  static CBaseZirovodur* Create(const char* type, ErrorMessageCallback errorMode);

 protected:
  // What a telephone type's Initialize does after creating its link.
  struct TypeDefaults {
    bool linkWithErrorMode;  // the link is created with the object's error mode (else with none)
    bool setsSerialLine;     // parity 0, 9600 baud, one stop bit, 8 data bits
    bool raisesDtr;          // then the escape function 5 (set DTR)
    int timeoutMs;           // after the link's error mode is set; 0: no time-out, no error mode
    bool bootDefaults;       // the boot defaults once more, results ignored
    const char* allocationFailure;
  };
  int InitializeAs(const TypeDefaults& defaults, const char* id, const char* type);

  using Guard = handsetlink::ReportingLock<plat::CriticalSection>;
  // Sets the end-of-string mode of the link: 0 off, 1 lines end in LF, 2 in CR.
  int SetEosMode(int mode);
  // One line from the link into `buffer` (size > 1), trailing line ends
  // stripped. A line whose text fits is delivered (its line end read even
  // when it had no room); a longer one is cut, the rest of it dropped, and
  // 301 returned. `command` names the command in the report, or is null.
  int ReceiveLine(char* buffer, int size, const char* command);
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int LinkSetting(SETTING_ID_T id, int value);

  std::string m_type;
  std::string m_id;
  std::atomic<ErrorMessageCallback> m_errorMode;
  std::unique_ptr<handsetlink::CSerialRouter> m_link;
  plat::CriticalSection m_lock;
  int m_eosMode = 0;  // under m_lock
};

// Starts in a boot loader that takes a program download in frames:
// DLE STX, the payload with every DLE doubled, the CRC (CRC-16/MCRF4XX of the
// payload, low byte first, a DLE doubled), DLE ETX. Each command is answered
// by an acknowledgement frame of the command byte and a status (0: done).
class COrvane : public CBaseZirovodur {
 public:
  static constexpr int kBlockBytes = 240;       // bytes of one write block at most
  static constexpr int kReadsPerBlock = 100;    // reads one acknowledgement may take
  static constexpr unsigned kFirstAddress = 0x1000;

  using CBaseZirovodur::CBaseZirovodur;
  int Initialize(const char* id, const char* type) override;
  // Waits for the boot loader's start, switches it to 38400 baud, downloads
  // the file, starts it and sets the port to 9600 baud for it. 0 or -1.
  int EnterTransparentMode(const char* path) override;

  virtual int ChangeBaudrate(int currentRate, int newRate);
  virtual int DownloadData(const char* path);
  virtual int SendGO();
  virtual int SetSlowBootLine();
  // The frame of a payload into `frame` (room for 2 * length + 8 bytes); its
  // length.
  virtual int BuildBootFrame(const unsigned char* payload, unsigned char* frame, int length);
  // The two payload bytes of a de-stuffed acknowledgement.
  virtual int ExtractAckPayload(unsigned char* payload, const unsigned char* ack);
  // The CRC of the two payload bytes into `crc` (low, high), compared with
  // the acknowledgement's: 0 or -1 (reported).
  virtual int CheckChecksum(const unsigned char* payload, unsigned char* crc, const unsigned char* ack);
  virtual int CompareBytes(int count, const unsigned char* first, const unsigned char* second);

  int CheckStart();
  static uint16_t Crc(const unsigned char* data, size_t length);

 private:
  void BootDefaults();
  int DrainInput();
  int SendFrame(const unsigned char* payload, int length);
  // Reads one acknowledgement up to its DLE ETX, de-stuffed, into `ack`
  // (DLE, STX, payload, CRC, DLE, ETX). Each read counts against `reads`; a
  // read that brings nothing ends the wait unless `repeat`. 0 with a whole
  // frame, 1 when the reads ran out, 2 when nothing (or no whole frame) came,
  // else the link's code.
  int ReadAck(std::vector<unsigned char>& ack, int& reads, bool repeat);
  // The acknowledgement's check for command byte `command`: 0 or -1.
  int CheckAck(unsigned char command, const std::vector<unsigned char>& ack, const char* failure);
};

class CPexwin : public CBaseZirovodur {
 public:
  using CBaseZirovodur::CBaseZirovodur;
  int Initialize(const char* id, const char* type) override;
};

class CSulmoor : public CBaseZirovodur {
 public:
  using CBaseZirovodur::CBaseZirovodur;
  int Initialize(const char* id, const char* type) override;
};

// Speaks a dialect of the protocol: commands written "ABCD 1 2" go out as
// "ABCD=1,2", answers written "ABCD: 1,2, OK" are read as "ABCD,1,2,OK".
class CTarquel : public CBaseZirovodur {
 public:
  static constexpr size_t kCommandRoom = 1024;

  using CBaseZirovodur::CBaseZirovodur;
  int Initialize(const char* id, const char* type) override;
  int SendReceiveUntilLF(const char* text, char* answer, int size) override;

 private:
  char m_command[kCommandRoom] = {};  // under m_lock
};
