// The library's one port object: the COM port of the jig box for the length
// of one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "benchplat/serial.h"

namespace tolvun {

class JigSerialPort {
 public:
  JigSerialPort() = default;
  ~JigSerialPort();
  JigSerialPort(const JigSerialPort&) = delete;
  JigSerialPort& operator=(const JigSerialPort&) = delete;

  // Opens the port named "\\.\COMn" exclusively and sets it up: the line
  // (rate, data bits, stop bits, parity; no flow control), the time-outs
  // (reads return at once with what has come) and an empty input queue. 1 when the port is open and set up, 0
  // otherwise (the port is then closed again).
  int Open(const std::string& name, uint32_t baudRate, uint8_t byteSize, plat::StopBits stopBits,
           plat::Parity parity);
  // Discards what has come in and ends pending reads and writes (what was
  // written still goes out): 1, or 0 when the port refused.
  int Purge();
  // The number of bytes written; 0 when the port is not open or the write
  // failed.
  int Write(const void* data, size_t count);
  // Reads at most `count` bytes, waiting up to `windowMs` (real time) for all
  // of them; returns the number read (0 when nothing came or the port is not
  // open). A window of 0 takes only what has already come.
  int Read(void* buffer, size_t count, uint32_t windowMs);
  // Clears the open flag, purges and closes the port (once what was written
  // has gone out); nothing when closed.
  void Close();

  bool IsOpen() const { return open_ != 0; }
  const std::string& Name() const { return name_; }

 private:
  plat::SerialPort port_;
  std::string name_;  // as set by the last Open
  int open_ = 0;
  uint32_t baudRate_ = 0;
};

}  // namespace tolvun
