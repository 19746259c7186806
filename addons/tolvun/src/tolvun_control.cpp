// The two exports of the jig-box control and the table of numbered commands.
#include "TolvunControl.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "benchplat/clock.h"
#include "jig_serial_port.h"

namespace tolvun {
namespace {

constexpr uint32_t kBaudRate = 115200;
// How long a query waits for its reply, and how long a set frame given as a
// string is left to the box before the port closes.
constexpr uint32_t kReplyWindowMs = 50;

using Frame = std::array<char, kTolvunFrameSize>;

constexpr char CheckByte(const char* seven) {
  unsigned sum = 0;
  for (int i = 0; i < 7; ++i) sum += static_cast<unsigned char>(seven[i]);
  return static_cast<char>(sum & 0xFF);
}

constexpr Frame MakeFrame(const char* seven) {
  Frame frame{};
  for (int i = 0; i < 7; ++i) frame[i] = seven[i];
  frame[7] = CheckByte(seven);
  return frame;
}

struct Command {
  int number;
  const char* frame;        // seven characters
  const char* replies[5];   // a query's expected replies (seven characters), in result order
};

// Commands 6 to 10 have no frame.
constexpr Command kCommands[] = {
    {1, ":S1SOL1", {}},
    {2, ":S1SOL2", {}},
    {3, ":S1SOL3", {}},
    {4, ":S1SOL4", {}},
    {5, ":S1SOL5", {}},
    {11, ":S1SOL?", {":R1SOL1", ":R1SOL2", ":R1SOL3", ":R1SOL4", ":R1SOL5"}},
    {12, ":S1PAON", {}},
    {13, ":S1PAOF", {}},
    {14, ":S1R1ON", {}},
    {15, ":S1R1OF", {}},
    {16, ":S1R3OF", {}},  // R3 and BT put off before on, unlike their neighbours
    {17, ":S1R3ON", {}},
    {18, ":S1R7ON", {}},
    {19, ":S1R7OF", {}},
    {20, ":S1R8ON", {}},
    {21, ":S1R8OF", {}},
    {22, ":S1BTOF", {}},
    {23, ":S1BTON", {}},
    {24, ":S1MU2S", {}},
    {25, ":S1MU2U", {}},
    {26, ":S1MUT?", {":R1MUSE", ":R1MUUS"}},
};

const Command* FindCommand(int number) {
  for (const Command& c : kCommands)
    if (c.number == number) return &c;
  return nullptr;
}

bool IsQuery(const char* frame) { return frame[6] == '?'; }

// The library's one port object; the calls take it one at a time.
std::mutex g_callMutex;
JigSerialPort g_port;

std::string DeviceName(int port) {
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
  return name;
}

bool OpenPort(int port) {
  if (!g_port.Open(DeviceName(port), kBaudRate, 8, plat::StopBits::One, plat::Parity::None)) return false;
  g_port.Purge();
  return true;
}

bool WriteFrame(const char* frame) { return g_port.Write(frame, kTolvunFrameSize) == kTolvunFrameSize; }

}  // namespace
}  // namespace tolvun

using namespace tolvun;

extern "C" BENCHDESK_EXPORT int TolvunControl(int port, int command) {
  std::lock_guard<std::mutex> lock(g_callMutex);
  if (!OpenPort(port)) return 0;

  const Command* entry = FindCommand(command);
  if (entry == nullptr) {
    g_port.Close();
    return 0;
  }
  const Frame frame = MakeFrame(entry->frame);
  if (!WriteFrame(frame.data())) {
    g_port.Close();
    return 0;
  }
  if (!IsQuery(entry->frame)) {
    g_port.Close();
    return 1;
  }

  // The reply buffer starts zeroed, so a short or missing reply matches
  // nothing below.
  Frame reply{};
  g_port.Read(reply.data(), reply.size(), kReplyWindowMs);
  g_port.Close();
  for (int i = 0; i < 5 && entry->replies[i] != nullptr; ++i) {
    if (MakeFrame(entry->replies[i]) == reply) return i + 1;
  }
  return 0;
}

extern "C" BENCHDESK_EXPORT int TolvunControlString(int port, const char* frame, char* reply) {
  std::lock_guard<std::mutex> lock(g_callMutex);
  if (!OpenPort(port)) return 0;

  // The first eight bytes, without reading past a NUL that ends the text.
  Frame send{};
  for (int i = 0; i < kTolvunFrameSize; ++i) {
    if (frame == nullptr || frame[i] == '\0') {
      g_port.Close();
      return 0;
    }
    send[i] = frame[i];
  }
  const bool query = IsQuery(send.data());

  if (!WriteFrame(send.data())) {
    g_port.Close();
    return 0;
  }
  if (!query) {
    plat::Sleep(kReplyWindowMs);
    g_port.Close();
    return 1;
  }

  Frame answer{};
  g_port.Read(answer.data(), answer.size(), kReplyWindowMs);
  g_port.Close();
  if (reply == nullptr) return 0;
  for (int i = 0; i < kTolvunFrameSize; ++i) {
    if (answer[i] == '\0') return 0;  // short: the bytes before it are copied
    reply[i] = answer[i];
  }
  return answer[7] == CheckByte(answer.data()) ? 1 : 0;
}
