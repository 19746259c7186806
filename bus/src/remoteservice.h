// CBusBrokerService: the bus device of an instrument on another computer
// (class name "CBusBrokerService"). Every operation is one request over the
// pipe "busbroker" to the remote bus-server service on the bus device's
// "Host" (busbroker_pipe.h): a Unix socket when the host is this machine, else
// TCP to the REG_DWORD "Port" (default 24680).
//
// Init writes "..." as the bus type. A missing, empty or over-long "Host"
// (more than 255 characters) gives 230; a "Port" outside 1 to 65535 gives 231
// with a warning; connecting, retries while the service is busy included, ends
// after 2000 ms with 231. Then the instrument id goes to the service (Init
// request) and its result is the result.
//
// An exchange writes the request (232 when that fails) and reads the reply:
//  - a reply length of 0 is 234;
//  - a length of 1 to 3, or more than 4 plus the payload the command allows
//    (the count asked for Receive and SendReceive, 4 for ReadStatusByte, none
//    for the rest), is 233 and the connection is closed: the reply is never
//    read into an unbounded buffer, and the stream is never read out of step;
//  - a reply that is not complete by the deadline (30 s, or 10 s more than
//    the longest time-out of the ids 0, 1, 15 and 17 that the service
//    accepted, on the platform clock) is 233 and the connection is closed;
//  - a request that cannot be written whole is 232 and closes the connection;
//  - after a close every later call is 232.
// Other results are the service's and pass through unchanged. A successful
// ReadStatusByte reply without payload is 233 with the status -1. Each
// exchange holds the device's lock, so that calls from several threads never
// interleave on the pipe. Notification does not travel over the pipe (15).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "benchplat/pipe.h"
#include "busdevice.h"

class CBusBrokerService : public CBaseDevice {
 public:
  CBusBrokerService();
  ~CBusBrokerService() override;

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
  // "No error text available", cut to length - 1 characters; nothing for a
  // length below 1.
  virtual void GetErrorText(char* buffer, int length);

  // The reply deadline in use, in ms from the start of an exchange.
  uint64_t ReplyTimeoutMs() const;

 private:
  // One request and its reply. `allowed` is the most payload the command may
  // carry back; the payload goes to *payload.
  int Transact(const std::string& request, size_t allowed, std::string* payload);
  int Forward(const std::string& request, char* buffer, int* length);

  mutable std::mutex m_lock;  // one exchange at a time; guards what follows
  std::string m_host;
  plat::PipeStream m_pipe;
  uint32_t m_longestTimeoutMs = 0;
};
