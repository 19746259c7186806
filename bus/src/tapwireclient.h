// CTapwire, the client of the virtual COM port driver (busdevice.h,
// CTapwireDriver), and CVirtualCom, which maps the port's requests to the
// owning CBusBroker object.
//
// CTapwire opens a driver instance (1 to 32), creates the COM port and runs
// the request thread, which keeps one WRITE, one READ and one SETTING request
// issued and hands each completed one to the operation of its kind: Write,
// Read, SetBaudrate, SetTimeouts, SetDTR, ClrDTR, SetRTS, ClrRTS, Purge. The
// operation's result goes back with the next request of that kind. A kind
// whose request cannot be issued stops for the rest of the port's life; the
// others go on. Failures go to Error (its code is its result), information
// lines to Info.
//
// Checks the driver's data cannot pass: a baud-rate request of other than 8
// bytes or a time-out request of other than 24 is refused with 4008 or 4009
// (nothing is applied, the code goes back as the result); a wanted read count
// of 0 or less answers 0 bytes at once, one above 10240 counts as 10240.
//
// Close stops the request thread by its stop event and cancels the requests,
// then waits for it: after 5 s it writes 4002 and waits on (the thread may be
// inside a long call of the owner; it is never killed). Then it removes the
// port and closes the instance.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "benchplat/threads.h"
#include "busdevice.h"
#include "virtualcom.h"

namespace busbroker {

// Error codes of the port (any of them makes Initialize fail with 26).
enum : int {
  TAPWIRE_ERR_THREAD = 4001,
  TAPWIRE_ERR_THREAD_STUCK = 4002,
  TAPWIRE_ERR_EVENT = 4003,
  TAPWIRE_ERR_OVERLAPPED = 4004,
  TAPWIRE_ERR_THREAD_EVENT = 4005,
  TAPWIRE_ERR_EXCEPTION = 4007,
  TAPWIRE_ERR_BAUD_SIZE = 4008,
  TAPWIRE_ERR_TIMEOUTS_SIZE = 4009,
  TAPWIRE_ERR_ALL_IN_USE = 4010,
  TAPWIRE_ERR_NO_DRIVER = 4011,
  TAPWIRE_ERR_ALREADY_OPEN = 4012,
  TAPWIRE_ERR_STOP_EVENT = 4013,
  TAPWIRE_ERR_COM_NUMBER = 4014,
  TAPWIRE_ERR_PORT = 4015,
};

class CTapwire {
 public:
  CTapwire();
  virtual ~CTapwire();  // Close
  CTapwire(const CTapwire&) = delete;
  CTapwire& operator=(const CTapwire&) = delete;

  virtual int Open(int comNumber);
  virtual int Close();
  // The client's traffic. Base: nothing happens (Read delivers 0 bytes).
  virtual int Read(char* buffer, int* length);
  virtual int Write(const char* data, int length);
  virtual int SetBaudrate(uint32_t rate);
  // Read interval, read multiplier, read constant, write multiplier, write constant.
  virtual int SetTimeouts(const uint32_t timeouts[5]);
  virtual int SetDTR();
  virtual int ClrDTR();
  virtual int SetRTS();
  virtual int ClrRTS();
  virtual int Purge();
  // Base: standard error and a message box captioned "CTapwire". Returns code.
  virtual int Error(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Base: standard error "CTapwire[<instance>]: <message>".
  virtual void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

  bool OnRequestThread() const;
  int Instance() const { return m_instance.load(); }

 protected:
  std::string FormatMessage(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

 private:
  uint32_t DeviceIoCtrlWrite(uint32_t code, const void* input, uint32_t size, uint32_t timeoutMs);
  void DeviceIoThread();
  void RunRequests();
  void Release();  // closes the driver's handle and the stop event

  CTapwireDriver* m_driver = nullptr;
  CTapwireDriver::Handle m_handle = nullptr;
  std::atomic<int> m_instance{-1};
  std::unique_ptr<plat::Event> m_stop;
  std::unique_ptr<plat::Thread> m_thread;
  std::atomic<uint32_t> m_threadId{0};
};

class CVirtualCom : public CTapwire, public CVirtualComPort {
 public:
  CVirtualCom(CBusBroker* owner, CBaseDevice* device);
  ~CVirtualCom() override;  // Close, before the members the thread uses go

  int Open(int comNumber) override { return CTapwire::Open(comNumber); }
  bool IsRequestThread() const override { return OnRequestThread(); }

  int Read(char* buffer, int* length) override;
  int Write(const char* data, int length) override;
  int SetBaudrate(uint32_t rate) override;
  int SetTimeouts(const uint32_t timeouts[5]) override;
  int Purge() override;
  // An event-log warning "ERROR(<code>): <message>".
  int Error(int code, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  // A trace line "tapwire<instance>" of the instrument, with its tapwire switch.
  void Info(const char* format, ...) override __attribute__((format(printf, 2, 3)));

 private:
  CBusBroker* m_owner;
  CBaseDevice* m_device;
};

// Installs CVirtualCom as the library's virtual COM port (done at load).
void InstallVirtualCom();

}  // namespace busbroker
