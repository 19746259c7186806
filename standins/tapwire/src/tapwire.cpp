// The virtual COM port driver stand-in: a pseudo-terminal per port, served by
// a thread that turns the client's traffic into completed requests
// (tapwire.h).
#include "tapwire.h"

// termios2 (the slave's speed, also a non-standard one) comes from the
// kernel's headers, so this file does not include <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "benchplat/eventlog.h"
#include "benchplat/paths.h"
#include "benchplat/serial.h"


namespace {

// Request codes and sizes (the driver's; the bus server's busdevice.h holds
// the same values).
constexpr uint32_t kRead = 0x400004, kWrite = 0x400008, kPort = 0x40000C, kSetting = 0x400010;
constexpr uint32_t kSetBaudRate = 0x1B0004, kPurge = 0x1B004C;
constexpr uint32_t kPurgeTxClear = 0x0004, kPurgeRxClear = 0x0008;
constexpr size_t kDataMax = 10240;
constexpr int kClientRoom = 4095;  // the slave's input queue (N_TTY) less one
constexpr uint32_t kInUse = 31;

enum Kind { kKindWrite, kKindRead, kKindSetting, kKinds };

int KindOf(uint32_t code) {
  switch (code) {
    case kWrite: return kKindWrite;
    case kRead: return kKindRead;
    case kSetting: return kKindSetting;
    default: return -1;
  }
}

std::string Le(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

struct Pending {
  bool active = false;
  void* out = nullptr;
  uint32_t outSize = 0;
  TapwireCompletion done = nullptr;
  void* context = nullptr;
};

struct Port {
  int instance = 0;
  int lockFd = -1;

  std::mutex mutex;  // everything below; completions run under it
  std::condition_variable changed;
  Pending pending[kKinds];
  std::string lastInput[kKinds];
  uint64_t issued[kKinds] = {};
  bool stop = false;

  int master = -1, keeper = -1;
  std::string slave;
  std::filesystem::path link;
  int wake = -1;  // eventfd: stop
  uint32_t speed = 0;  // the slave's line speed last seen
  std::thread server;

  // Completes the request of `kind` with `output` (under the lock).
  void CompleteLocked(int kind, const std::string& output) {
    Pending& p = pending[kind];
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(output.size(), p.outSize));
    if (count) std::memcpy(p.out, output.data(), count);
    p.active = false;
    p.done(p.context, count, 0);
  }

  // Completes the next request of `kind` with `output` and waits for the
  // request after it: what it carried back. None once the port stops.
  std::optional<std::string> Exchange(int kind, const std::string& output) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stop || pending[kind].active; });
    if (stop) return std::nullopt;
    const uint64_t before = issued[kind];
    CompleteLocked(kind, output);
    changed.wait(lock, [&] { return stop || issued[kind] > before; });
    if (stop) return std::nullopt;
    std::string back = lastInput[kind];
    lock.unlock();
    ReportFailure(kind, back);
    return back;
  }

  // A result that cannot go back to a pty client goes to the event log.
  void ReportFailure(int kind, const std::string& back) const {
    if (back.size() < 4) return;
    const auto* b = reinterpret_cast<const unsigned char*>(back.data());
    const uint32_t result = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (result == 0) return;
    static constexpr const char* kWhat[kKinds] = {"write", "read", "setting"};
    plat::ReportEvent("tapwire", plat::EventType::Warning, result,
                      "The " + std::string(kWhat[kind]) + " of the client of " + link.filename().string() +
                          " failed with " + std::to_string(static_cast<int32_t>(result)) + ".");
  }

  bool Stopping() {
    std::lock_guard<std::mutex> guard(mutex);
    return stop;
  }

  // The slave's output speed: the rate of its baud code, or the rate itself
  // for a non-standard one.
  uint32_t SlaveSpeed() const {
    termios2 t{};
    if (::ioctl(keeper, TCGETS2, &t) != 0) return 0;
    const tcflag_t code = t.c_cflag & CBAUD;
    if (code == BOTHER) return t.c_ospeed;
    static constexpr struct {
      tcflag_t code;
      uint32_t rate;
    } kRates[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
                  {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
                  {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                  {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
                  {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}};
    for (const auto& r : kRates)
      if (r.code == code) return r.rate;
    return t.c_ospeed;
  }

  int ClientRoom() const {
    int queued = 0;
    if (::ioctl(keeper, FIONREAD, &queued) != 0) queued = 0;
    return std::max(0, kClientRoom - queued);
  }

  // Writes the answer to the client, waiting for room; false once stopping.
  bool ToClient(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd p[2] = {{master, POLLOUT, 0}, {wake, POLLIN, 0}};
      ::poll(p, 2, 50);
      if (p[1].revents & POLLIN) return false;
    }
    return true;
  }

  // The answer to one write: READs while they come back full.
  void Answer() {
    for (;;) {
      int room = ClientRoom();
      while (room == 0) {  // a client that does not read: wait, asking nothing
        pollfd p{wake, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 || Stopping()) return;
        room = ClientRoom();
      }
      const int wanted = std::min(room, static_cast<int>(kDataMax));
      std::optional<std::string> back = Exchange(kKindRead, Le(static_cast<uint32_t>(wanted)));
      if (!back || back->size() < 4) return;
      const std::string bytes = back->substr(4);
      if (!bytes.empty() && !ToClient(bytes)) return;
      if (bytes.size() < static_cast<size_t>(wanted)) return;
    }
  }

  void Serve() {
    std::string buffer(kDataMax + 1, '\0');
    for (;;) {
      pollfd p[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (p[1].revents & POLLIN) return;
      if (!(p[0].revents & POLLIN)) {
        if (p[0].revents & (POLLHUP | POLLERR)) ::poll(nullptr, 0, 20);
        continue;
      }
      const ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n <= 0) continue;
      const unsigned char packet = static_cast<unsigned char>(buffer[0]);
      if (packet != TIOCPKT_DATA) {
        // A flush of the client's queues is a purge.
        uint32_t flags = 0;
        if (packet & TIOCPKT_FLUSHREAD) flags |= kPurgeRxClear;
        if (packet & TIOCPKT_FLUSHWRITE) flags |= kPurgeTxClear;
        if (flags && !Exchange(kKindSetting, Le(kPurge) + Le(flags))) return;
        continue;
      }
      if (n == 1) continue;
      // A changed line speed goes on before the bytes written at it.
      const uint32_t now = SlaveSpeed();
      if (now != 0 && now != speed) {
        speed = now;  // only this thread changes it once it runs
        if (!Exchange(kKindSetting, Le(kSetBaudRate) + Le(now))) return;
      }
      if (!Exchange(kKindWrite, buffer.substr(1, static_cast<size_t>(n - 1)))) return;
      Answer();
      if (Stopping()) return;
    }
  }

  // PORT n: the pty, the link and the server thread. False when the link
  // exists already or the pty cannot be made.
  bool Create(int com) {
    if (master >= 0) return false;
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128] = {};
    if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
      if (m >= 0) ::close(m);
      return false;
    }
    int k = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    int one = 1;
    if (k < 0 || ::ioctl(m, TIOCPKT, &one) != 0) {
      if (k >= 0) ::close(k);
      ::close(m);
      return false;
    }
    // Raw binary, as a serial line.
    termios2 t{};
    if (::ioctl(k, TCGETS2, &t) == 0) {
      t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
      t.c_oflag &= ~OPOST;
      t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
      t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8 | CREAD | CLOCAL;
      ::ioctl(k, TCSETS2, &t);
    }
    const std::filesystem::path folder = plat::ComLinkFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path path = folder / ("com" + std::to_string(com));
    if (::symlink(name, path.c_str()) != 0) {  // never over an existing link
      ::close(k);
      ::close(m);
      return false;
    }
    master = m;
    keeper = k;
    slave = name;
    link = path;
    stop = false;
    speed = SlaveSpeed();  // before a client can change it
    server = std::thread([this] { Serve(); });
    return true;
  }

  // PORT 0 and close: the link goes when it is still this port's.
  void Remove() {
    if (server.joinable()) {
      {
        std::lock_guard<std::mutex> guard(mutex);
        stop = true;
      }
      changed.notify_all();
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
      server.join();
      uint64_t drained = 0;
      n = ::read(wake, &drained, sizeof drained);
    }
    if (!link.empty()) {
      char target[256] = {};
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && slave == std::string(target, static_cast<size_t>(n))) ::unlink(link.c_str());
    }
    if (keeper >= 0) ::close(keeper);
    if (master >= 0) ::close(master);
    keeper = master = -1;
    link.clear();
    slave.clear();
  }

  void Cancel() {
    std::lock_guard<std::mutex> guard(mutex);
    for (Pending& p : pending)
      if (p.active) {
        p.active = false;
        p.done(p.context, 0, ECANCELED);
      }
  }
};

Port* PortOf(intptr_t handle) { return reinterpret_cast<Port*>(handle); }

}  // namespace

extern "C" {

uint32_t TapwireOpen(int32_t instance, intptr_t* handle) {
  if (!handle || instance < 1 || instance > 32) return EINVAL;
  const std::filesystem::path folder = plat::StationRoot() / "run" / "tapwire";
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return static_cast<uint32_t>(errno);
  const std::filesystem::path lockPath = folder / (std::to_string(instance) + ".lock");
  const int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return static_cast<uint32_t>(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? kInUse : static_cast<uint32_t>(error);
  }
  auto* port = new Port;
  port->instance = instance;
  port->lockFd = fd;
  port->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  *handle = reinterpret_cast<intptr_t>(port);
  return 0;
}

void TapwireClose(intptr_t handle) {
  Port* port = PortOf(handle);
  if (!port) return;
  port->Cancel();
  port->Remove();
  if (port->wake >= 0) ::close(port->wake);
  ::close(port->lockFd);  // the instance is free again
  delete port;
}

int32_t TapwireRequest(intptr_t handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                       TapwireCompletion done, void* context) {
  Port* port = PortOf(handle);
  if (!port || !done) return EINVAL;
  if (code == kPort) {
    if (inSize < 1) return EINVAL;
    const int com = *static_cast<const uint8_t*>(in);
    bool made = true;
    if (com == 0)
      port->Remove();
    else
      made = port->Create(com);
    done(context, made ? 1 : 0, 0);
    return 0;
  }
  const int kind = KindOf(code);
  if (kind < 0) return EINVAL;
  {
    std::lock_guard<std::mutex> guard(port->mutex);
    Pending& p = port->pending[kind];
    if (p.active) return EBUSY;
    p = {true, out, outSize, done, context};
    port->lastInput[kind].assign(static_cast<const char*>(in), inSize);
    ++port->issued[kind];
  }
  port->changed.notify_all();
  return 0;
}

void TapwireCancel(intptr_t handle) {
  if (Port* port = PortOf(handle)) port->Cancel();
}

}  // extern "C"
