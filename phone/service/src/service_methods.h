// The command object of the phone service library: one per instrument id,
// shared by all handles on that id.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "benchplat/threads.h"
#include "dutskeleton/skeleton.h"

namespace handsetbasics {

class CudDutMethods : public CDutMethods {
 public:
  static constexpr int kDefaultPortTimeoutMs = 15000;
  static constexpr int kDefaultInternalWaitMs = 500;
  static constexpr size_t kStartBufferSize = 32767;  // characters a start-string wait reads at most
  static constexpr size_t kSymbolLimit = 255;        // characters a power-up wait reads at most
  static constexpr size_t kCommandRoom = 128;        // formatted commands: 127 characters and the NUL
  static constexpr int kAnswerRoom = 128;            // answers that are checked and dropped
  static constexpr int kVersionRoom = 257;           // VERS and ITP commands: 256 characters
  static constexpr int kLongAnswerRoom = 1025;       // answers of up to 1,024 characters or bytes

  static CDutMethods* Create();

  // The skeleton's Initialize, then the DUT number from the id.
  int Initialize(const char* id, const char* type, ErrorMessageCallback callback, CDutInterface* handle) override;

  int WaitForItpStartSymbol();
  int ShutdownItp();
  int SetApprovedFlag(int flag);
  int GetApprovedFlag(unsigned int* flag);
  int ReadSerialNumber(int part, char* serialNumber, int size);
  int WriteSerialNumber(int part, const char* serialNumber);
  int ReadProductNumberAndRevisionState(int part, char* product, int productSize, char* revision, int revisionSize);
  int WriteProductNumberAndRevisionState(int part, const char* product, const char* revision);
  int SetDefaultPort(const char* port);
  int GetItpVersion(char* version, int size);
  int SendItpCommand(const char* command);
  int SendReceiveItpCommand(const char* command, char* answer, int size);
  int WaitForPowerUpSymbol();
  int SetDutInBootMode(int* byte0, int* byte1);
  int SetMessageBoxText(const char* title, const char* text, int dutNumber);
  int ShowMessageBox(int show);
  int SetInternalWaitForStartSymbolTimeout(int timeoutMs);
  int ConfigureComPort(int baudRate, int dataBits, double stopBits, const char* parity, int timeoutMs);
  int SetTimeout(int timeoutMs);
  int SetBaudrate(int baudRate);
  int ClearDevice();
  int SetDTR(int on);
  int SendReceive(const char* text, char* answer, int size);
  int Send(const char* text);
  int Receive(char* answer, int size);

  // The settings, for tests.
  int PortTimeoutMs() const;
  int InternalWaitMs() const;
  bool ShowsDialog() const { return m_showDialog.load(); }
  int DutNumber() const;
  bool DutNumberKnown() const;

  // Conversions of the serial settings: the code, or -1 with the failure stored.
  static int ConvertStopBits(double stopBits);
  static int ConvertParity(const char* parity);
  // The DUT number from the first decimal digit of the id on; -1 (stored)
  // when the id has no digit or the number is too large.
  static int GetDutNoFromString(const char* id);

 private:
  // Runs a command under the object's lock; a failure is reported under
  // `method` once the lock is released.
  template <class Body>
  int Run(const char* method, Body&& body);

  // Sends a command and checks its answer; the payload goes into `answer`.
  int Command(const char* method, const char* command, char* answer, int size);
  // A command made from a format; one longer than 127 characters is refused
  // with 200 before anything is sent.
  int FormattedCommand(const char* method, char* answer, int size, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  int WaitForStartStringCancelDialog(const std::string& start, const std::string& trigger, const std::string& answer);
  int WaitForPowerUpSymbolCancelDialog(const std::vector<unsigned char>& symbols, unsigned char* found);
  // Receives up to `count` bytes (into a zeroed buffer of count + 1) for the
  // boot packets; fewer when the phone stops sending.
  int ReceiveBytes(unsigned char* buffer, int count, int* received);

  mutable plat::CriticalSection m_lock;
  int m_portTimeoutMs = kDefaultPortTimeoutMs;
  int m_internalWaitMs = kDefaultInternalWaitMs;
  std::atomic<bool> m_showDialog{true};
  std::string m_dialogTitle = "Startup";
  std::string m_dialogText = "Wait for start symbol";
  int m_dutNumber = 0;
  bool m_dutNumberKnown = false;
};

}  // namespace handsetbasics
