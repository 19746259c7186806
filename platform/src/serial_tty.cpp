// termios2 and the tty ioctls of the serial ports. The kernel's own termios
// definitions are used here (any baud rate through BOTHER), so this file must
// not include <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "serial_tty.h"

namespace plat::serial_tty {
namespace {

// Pairs a line speed in baud with the termios code for it. Speed() searches the table by code and
// ToTermios() by rate, so an entry added here serves both directions.
struct StandardRate {
  uint32_t rate;
  unsigned code;
};

constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

// Get and Set turn an ioctl result into 0 or the errno value, which the callers pass straight on.
int Get(int fd, termios2& t) { return ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno; }
// TCSETS2 takes effect at once: it neither waits for pending output to drain nor discards unread
// input.
int Set(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno; }

// The part of raw mode shared by MakeRaw and ToTermios. Speed, data bits, parity and stop bits
// stay as they are, and IXON, IXOFF and INPCK are left to the callers, which treat them
// differently.
void RawBits(termios2& t) {
  // These input flags would alter binary data: ICRNL turns a received 0x0D into 0x0A, for example,
  // and ISTRIP cuts off the eighth bit.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IMAXBEL | IUCLC | IUTF8);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ECHOCTL | ECHOKE | ECHOPRT | ICANON | ISIG | IEXTEN | XCASE |
                 TOSTOP);
  // CREAD turns the receiver on. CLOCAL ignores the carrier line, so a device that does not drive
  // it can still be opened and read.
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;  // poll() and read() see single bytes
  t.c_cc[VTIME] = 0;
}

uint32_t Speed(const termios2& t) {
  const unsigned code = t.c_cflag & CBAUD;
  if (code == BOTHER) return t.c_ospeed;
  for (const auto& r : kStandardRates)
    if (r.code == code) return r.rate;
  // A code outside the table, such as B0, falls back to the speed number the kernel filled in.
  return t.c_ospeed;
}

// The reverse of ToTermios. Missing compares two settings through this function as well, so a new
// Framing field has to be decoded here before a difference in it can be noticed.
Framing FromTermios(const termios2& t) {
  Framing f;
  f.baudRate = Speed(t);
  switch (t.c_cflag & CSIZE) {
    case CS5: f.byteSize = 5; break;
    case CS6: f.byteSize = 6; break;
    case CS7: f.byteSize = 7; break;
    default: f.byteSize = 8; break;
  }
  // PARODD and CMSPAR mean nothing without PARENB, so that bit is tested first. With CMSPAR the
  // parity bit is constant, and PARODD then selects mark instead of space.
  if (!(t.c_cflag & PARENB))
    f.parity = Parity::None;
  else if (t.c_cflag & CMSPAR)
    f.parity = (t.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
  else
    f.parity = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
  f.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
  f.ctsRtsFlow = (t.c_cflag & CRTSCTS) != 0;
  f.outX = (t.c_iflag & IXON) != 0;
  f.inX = (t.c_iflag & IXOFF) != 0;
  f.parityCheck = (t.c_iflag & INPCK) != 0;
  f.xonChar = t.c_cc[VSTART];
  f.xoffChar = t.c_cc[VSTOP];
  return f;
}

// Writes the framing over an existing termios, so bits that neither RawBits nor Framing covers
// keep their value.
void ToTermios(const Framing& f, termios2& t) {
  RawBits(t);
  // The old values must be cleared first because the new ones are ORed in. CSIZE is a two-bit
  // number: an old CS6 (0x10) ORed with CS7 (0x20) would give CS8 (0x30).
  t.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // BOTHER stays when the table lacks the rate: 9600 ends up as B9600, while 250000 keeps BOTHER
  // and is carried by the speed fields below.
  unsigned code = BOTHER;
  for (const auto& r : kStandardRates)
    if (r.rate == f.baudRate) code = r.code;
  t.c_cflag |= code;  // CIBAUD 0: input at the output speed
  t.c_ospeed = t.c_ispeed = f.baudRate;
  switch (f.byteSize) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (f.parity) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  if (f.stopBits == StopBits::Two) t.c_cflag |= CSTOPB;
  if (f.ctsRtsFlow) t.c_cflag |= CRTSCTS;
  // With IGNPAR off, and PARMRK cleared by RawBits, a byte that fails the parity check is read as
  // a zero byte instead of being dropped.
  t.c_iflag &= ~(IXON | IXOFF | INPCK | IGNPAR);
  if (f.outX) t.c_iflag |= IXON;
  if (f.inX) t.c_iflag |= IXOFF;
  if (f.parityCheck) t.c_iflag |= INPCK;
  t.c_cc[VSTART] = f.xonChar;
  t.c_cc[VSTOP] = f.xoffChar;
}

const char* ParityName(Parity p) {
  switch (p) {
    case Parity::None: return "no parity";
    case Parity::Odd: return "odd parity";
    case Parity::Even: return "even parity";
    case Parity::Mark: return "mark parity";
    case Parity::Space: return "space parity";
  }
  return "this parity";
}

// What of `wanted` the tty does not show in `got`; empty when it took all.
std::string Missing(const termios2& wanted, const termios2& got, bool pty) {
  std::string missing;
  auto add = [&](const std::string& what) {
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  const Framing w = FromTermios(wanted);
  const Framing g = FromTermios(got);
  // Arbitrary rates are met as closely as the clock allows; 3% is what a UART
  // receiver tolerates.
  const uint64_t diff = w.baudRate > g.baudRate ? w.baudRate - g.baudRate : g.baudRate - w.baudRate;
  // Multiplying instead of dividing avoids rounding. For 115200 baud the limit is 3456 baud either
  // way, so 111744 passes and 111743 is reported.
  if (diff * 100 > uint64_t(w.baudRate) * 3)
    add(std::to_string(w.baudRate) + " baud (the device runs at " + std::to_string(g.baudRate) + ")");
  if (!pty && w.byteSize != g.byteSize) add(std::to_string(w.byteSize) + " data bits");
  // A pseudo-terminal drops PARENB, so that bit is left out for it, but PARODD and CMSPAR are
  // still compared. The raw bits are used because a Framing decoded without PARENB would show no
  // parity at all.
  const tcflag_t parityBits = pty ? (PARODD | CMSPAR) : (PARENB | PARODD | CMSPAR);
  if ((wanted.c_cflag & parityBits) != (got.c_cflag & parityBits)) add(ParityName(w.parity));
  if (w.stopBits != g.stopBits) add(w.stopBits == StopBits::Two ? "two stop bits" : "one stop bit");
  if (w.ctsRtsFlow != g.ctsRtsFlow) add("CTS/RTS flow control");
  if (w.outX != g.outX || w.inX != g.inX || w.xonChar != g.xonChar || w.xoffChar != g.xoffChar)
    add("XON/XOFF flow control");
  if (w.parityCheck != g.parityCheck) add("parity checking");
  return missing;
}

}  // namespace

int CheckTty(int fd) {
  termios2 t;
  return Get(fd, t);
}

// Goes by the device number of the open file, not by its path. A descriptor that cannot be
// examined or is no character device gives false.
bool IsPseudoTerminal(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast;
}

int MakeRaw(int fd) {
  termios2 t;
  if (int e = Get(fd, t)) return e;
  RawBits(t);
  // XON/XOFF is a terminal's default, not the port's: it would swallow those
  // bytes of binary data. It comes on only when asked for.
  t.c_iflag &= ~(IXON | IXOFF);
  return Set(fd, t);
}

int ReadFraming(int fd, Framing& framing) {
  termios2 t;
  if (int e = Get(fd, t)) return e;
  framing = FromTermios(t);
  return 0;
}

// The kernel can accept TCSETS2 and still leave out what the driver does not support, so success
// of the call proves little. The settings are therefore read back and compared with the request.
int ApplyFraming(int fd, const Framing& framing, std::string& refused) {
  refused.clear();
  termios2 before;
  if (int e = Get(fd, before)) return e;
  // Works on a copy: `before` has to stay unchanged for putting the old settings back.
  termios2 wanted = before;
  ToTermios(framing, wanted);
  if (int e = Set(fd, wanted)) return e;
  termios2 got;
  if (int e = Get(fd, got)) return e;
  refused = Missing(wanted, got, IsPseudoTerminal(fd));
  if (refused.empty()) return 0;
  Set(fd, before);
  return ENOTSUP;
}

int SetExclusive(int fd, bool on) { return ioctl(fd, on ? TIOCEXCL : TIOCNXCL) == 0 ? 0 : errno; }
int FlushInput(int fd) { return ioctl(fd, TCFLSH, TCIFLUSH) == 0 ? 0 : errno; }
int FlushOutput(int fd) { return ioctl(fd, TCFLSH, TCOFLUSH) == 0 ? 0 : errno; }
int SuspendOutput(int fd) { return ioctl(fd, TCXONC, TCOOFF) == 0 ? 0 : errno; }
int ResumeOutput(int fd) { return ioctl(fd, TCXONC, TCOON) == 0 ? 0 : errno; }
int SetBreak(int fd, bool on) { return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno; }

// On an error `lines` is left untouched. Otherwise `status` is built anew from zero, so no bits of
// an earlier call remain.
int GetModemLines(int fd, ModemLines& lines) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return errno;
  lines.dtr = (bits & TIOCM_DTR) != 0;
  lines.rts = (bits & TIOCM_RTS) != 0;
  lines.status = 0;
  if (bits & TIOCM_CTS) lines.status |= kModemCtsOn;
  if (bits & TIOCM_DSR) lines.status |= kModemDsrOn;
  if (bits & TIOCM_RNG) lines.status |= kModemRingOn;
  if (bits & TIOCM_CAR) lines.status |= kModemRlsdOn;
  return 0;
}

namespace {
// TIOCMBIS and TIOCMBIC change just the bits passed in, so switching DTR cannot disturb RTS and no
// prior read of the lines is needed.
int SetLine(int fd, int bit, bool on) { return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? 0 : errno; }
}  // namespace

int SetDtr(int fd, bool on) { return SetLine(fd, TIOCM_DTR, on); }
int SetRts(int fd, bool on) { return SetLine(fd, TIOCM_RTS, on); }

int InputQueue(int fd, uint32_t& count) {
  int n = 0;
  if (ioctl(fd, TIOCINQ, &n) != 0) return errno;
  count = n < 0 ? 0 : uint32_t(n);
  return 0;
}

// Counts bytes written but not yet sent; a negative count is reported as 0, as in InputQueue.
int OutputQueue(int fd, uint32_t& count) {
  int n = 0;
  if (ioctl(fd, TIOCOUTQ, &n) != 0) return errno;
  count = n < 0 ? 0 : uint32_t(n);
  return 0;
}

}  // namespace plat::serial_tty
