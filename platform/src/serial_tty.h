// The tty calls of the serial ports. They live in serial_tty.cpp, the one file
// that includes the kernel's termios2 definitions (<asm/termbits.h>), which
// cannot share a file with <termios.h>. Every function returns 0 or an errno
// value.
#pragma once

#include <cstdint>
#include <string>

#include "benchplat/serial.h"

namespace plat::serial_tty {

// Those line settings that live in the tty's termios.
struct Framing {
  uint32_t baudRate = 0;
  uint8_t byteSize = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  bool ctsRtsFlow = false;  // CRTSCTS
  bool outX = false;        // IXON
  bool inX = false;         // IXOFF
  bool parityCheck = false; // INPCK
  uint8_t xonChar = 0x11;
  uint8_t xoffChar = 0x13;
};

// 0 when `fd` is a tty (its termios can be read).
int CheckTty(int fd);
// True for the slave side of a pseudo-terminal.
bool IsPseudoTerminal(int fd);

// Raw binary mode, keeping speed and framing as they are.
int MakeRaw(int fd);
int ReadFraming(int fd, Framing& framing);
// Applies `framing` and reads it back. When the tty did not take all of it,
// the previous termios is put back, `refused` says what was left out and the
// result is ENOTSUP. On a pseudo-terminal data bits and parity are not
// compared (the kernel keeps it at 8 bits without parity).
int ApplyFraming(int fd, const Framing& framing, std::string& refused);

int SetExclusive(int fd, bool on);
int FlushInput(int fd);
int FlushOutput(int fd);
int SuspendOutput(int fd);  // as if XOFF had come
int ResumeOutput(int fd);   // as if XON had come
int SetBreak(int fd, bool on);

// The modem lines; ENOTTY (or EINVAL) on a port without them.
struct ModemLines {
  bool dtr = false;     // outputs
  bool rts = false;
  uint32_t status = 0;  // inputs as kModem* bits
};
int GetModemLines(int fd, ModemLines& lines);
int SetDtr(int fd, bool on);
int SetRts(int fd, bool on);
int InputQueue(int fd, uint32_t& count);
int OutputQueue(int fd, uint32_t& count);

}  // namespace plat::serial_tty
