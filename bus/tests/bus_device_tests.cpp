// The bus-device base: end-of-string read layer, send-then-receive on the
// platform clock, notification; the class factory; the error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <tuple>
#include <string>
#include <vector>

#include "busdevice.h"
#include "devicefactory.h"
#include "errortext.h"
#include "testkit/virtual_clock.h"

namespace {

// A port device whose reads come from a script of chunks: each ReadPort call
// takes at most the asked count from the next chunk; an empty chunk is a read
// that brings nothing (the port's time-out).
class ScriptedPort : public CBaseDevice {
 public:
  int Init(const plat::RegKey&, const plat::RegKey&, const char*, std::string& busType) override {
    busType = "Serial";
    return BUS_OK;
  }
  int Setting(SETTING_ID_T id, int value) override {
    if (id == SETTING_EOS_MODE) return StoreEosMode(value);
    if (id == SETTING_EOS_CHAR) StoreEosChar(value);
    return BUS_OK;
  }
  int Send(const char* data, int length) override {
    sent.emplace_back(data, static_cast<size_t>(length));
    sentAtMs.push_back(plat::GetTickCount64());
    return sendResult;
  }
  int Receive(char* buffer, int* length, bool raw) override {
    receivedAtMs.push_back(plat::GetTickCount64());
    return ReadWithEos(buffer, length, raw);
  }
  int SendReceive(const char* data, int length, char* answer, int* answerLength) override {
    return SendThenReceive(data, length, answer, answerLength);
  }
  int ReadStatusByte(int* status) override {
    *status = 0;
    return BUS_OK;
  }
  int DevClear() override { return BUS_OK; }
  int Trigger() override { return BUS_ERR_NOT_SUPPORTED; }
  int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) override {
    StoreNotify(callback, userWord);
    return BUS_OK;
  }
  bool Fire(int event, int status) { return Notify(event, status); }

  std::string input;         // bytes the port delivers, one read call at most `chunk` of them
  int chunk = 1 << 20;
  int reads = 0;
  int sendResult = BUS_OK;
  std::vector<std::string> sent;
  std::vector<uint64_t> sentAtMs, receivedAtMs;

 protected:
  int ReadPort(char* buffer, int length, int* count) override {
    ++reads;
    int n = std::min({length, chunk, static_cast<int>(input.size())});
    input.copy(buffer, static_cast<size_t>(n));
    input.erase(0, static_cast<size_t>(n));
    *count = n;
    return BUS_OK;
  }
};

struct EosCase {
  const char* what;
  int mode;
  char eos;
  bool raw;
  std::string input;
  int room;
  std::string expect;
  int result;
  int chunk = 1 << 20;
};

TEST(BusDeviceEos, ReadModes) {
  const std::string abcrlfcd = std::string("AB\r\nCD");
  const EosCase cases[] = {
      {"mode 1 stops after LF", BUS_EOS_STOP, '\n', false, abcrlfcd, 100, "AB\r\n", BUS_OK},
      {"mode 2 drops CR", BUS_EOS_STOP_DROP_CR, '\n', false, abcrlfcd, 100, "AB\n", BUS_OK},
      {"mode 2 with CR as end-of-string stops at it, unstored", BUS_EOS_STOP_DROP_CR, '\r', false, abcrlfcd, 100,
       "AB", BUS_OK},
      {"mode 1 stops at the length", BUS_EOS_STOP, '\n', false, abcrlfcd, 3, "AB\r", BUS_OK},
      {"mode 1 stops when a read brings nothing", BUS_EOS_STOP, '\n', false, "ABC", 100, "ABC", BUS_OK},
      {"mode 0 is one read", BUS_EOS_OFF, '\n', false, abcrlfcd, 100, abcrlfcd, BUS_OK},
      {"mode 0 keeps to the length", BUS_EOS_OFF, '\n', false, abcrlfcd, 4, "AB\r\n", BUS_OK},
      {"mode 0 takes what one read brings", BUS_EOS_OFF, '\n', false, abcrlfcd, 100, "AB", BUS_OK, 2},
      {"raw ignores the mode", BUS_EOS_STOP, '\n', true, abcrlfcd, 100, abcrlfcd, BUS_OK},
      {"mode 1 with no room", BUS_EOS_STOP, '\n', false, abcrlfcd, 0, "", BUS_ERR_INVALID_ARGUMENT},
      {"mode 2 with a negative room", BUS_EOS_STOP_DROP_CR, '\n', false, abcrlfcd, -1, "",
       BUS_ERR_INVALID_ARGUMENT},
      {"mode 0 with no room", BUS_EOS_OFF, '\n', false, abcrlfcd, 0, "", BUS_OK},
  };
  for (const EosCase& c : cases) {
    ScriptedPort port;
    port.input = c.input;
    port.chunk = c.chunk;
    ASSERT_EQ(port.Setting(SETTING_EOS_MODE, c.mode), BUS_OK) << c.what;
    port.Setting(SETTING_EOS_CHAR, 0x100 | static_cast<unsigned char>(c.eos));  // only the low byte counts
    char buffer[128] = {};
    int length = c.room;
    EXPECT_EQ(port.Receive(buffer, &length, c.raw), c.result) << c.what;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max(length, 0))), c.expect) << c.what;
  }
}

TEST(BusDeviceEos, AnUnknownModeIsRefusedAndTheOldOneKept) {
  ScriptedPort port;
  ASSERT_EQ(port.Setting(SETTING_EOS_MODE, BUS_EOS_STOP), BUS_OK);
  EXPECT_EQ(port.Setting(SETTING_EOS_MODE, 3), BUS_ERR_INVALID_ARGUMENT);
  port.input = "A\nB";
  char buffer[8];
  int length = 8;
  port.Receive(buffer, &length, false);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "A\n");
}

TEST(BusDeviceSendReceive, WaitsTheInstrumentsSleepOnThePlatformClock) {
  testkit::ScopedVirtualClock clock(1000);
  clock.SetAutoAdvance(true);
  std::atomic<int32_t> traceOn{0}, switches[BUS_TRACE_SWITCH_COUNT] = {};
  std::atomic<uint32_t> sleepMs{250};
  ScriptedPort port;
  port.Bind("PS1", &traceOn, switches, &sleepMs);
  port.input = "1.5\n";
  char answer[16];
  int length = 15;
  EXPECT_EQ(port.SendReceive("MEAS?", 5, answer, &length), BUS_OK);
  EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "1.5\n");
  ASSERT_EQ(port.receivedAtMs.size(), 1u);
  EXPECT_EQ(port.receivedAtMs[0] - port.sentAtMs[0], 250u);
  EXPECT_STREQ(port.InstrumentName(), "PS1");
}

TEST(BusDeviceSendReceive, AFailedSendNeitherWaitsNorReceives) {
  testkit::ScopedVirtualClock clock;
  std::atomic<int32_t> traceOn{0}, switches[BUS_TRACE_SWITCH_COUNT] = {};
  std::atomic<uint32_t> sleepMs{60000};  // a wait here would never end: the clock is not advanced
  ScriptedPort port;
  port.Bind("PS1", &traceOn, switches, &sleepMs);
  port.sendResult = BUS_ERR_NO_LISTENERS;
  char answer[16];
  int length = 15;
  EXPECT_EQ(port.SendReceive("X", 1, answer, &length), BUS_ERR_NO_LISTENERS);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(port.receivedAtMs.empty());
}

std::vector<std::tuple<int, int, uintptr_t>> g_notes;
void RecordNote(int event, int status, uintptr_t user) { g_notes.emplace_back(event, status, user); }

TEST(BusDeviceNotify, CallsTheStoredCallbackWithItsUserWord) {
  g_notes.clear();
  ScriptedPort port;
  EXPECT_FALSE(port.Fire(BUS_NOTIFY_SRQ, 1));
  int object = 0;
  port.SetNotifyCallback(&RecordNote, reinterpret_cast<uintptr_t>(&object));
  EXPECT_TRUE(port.Fire(BUS_NOTIFY_SRQ, static_cast<int8_t>(0xC1)));
  port.SetNotifyCallback(nullptr, 99);
  EXPECT_FALSE(port.Fire(BUS_NOTIFY_SRQ, 2));
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_notes[0], std::make_tuple(BUS_NOTIFY_SRQ, -63, reinterpret_cast<uintptr_t>(&object)));
}

TEST(BusDeviceBase, DefaultsOfTheOptionalOperations) {
  ScriptedPort port;
  int count = 5;
  EXPECT_EQ(port.GetBytesInReceiveBuffer(&count), BUS_ERR_NOT_SUPPORTED);
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(port.InstrumentName(), "");
  EXPECT_EQ(port.SleepTime(), 0u);
  EXPECT_FALSE(port.TraceOn());
  EXPECT_FALSE(port.Switch(BUS_TRACE_SEND));
}

CBaseDevice* MakePort() { return new ScriptedPort; }

TEST(BusDeviceFactory, KnowsOnlyItsTableAndRegisteredTestClasses) {
  CBaseDevice* device = nullptr;
  // Class names are compared with regard to case; a name that no table row
  // holds is unknown.
  for (const char* name : {"coffline", "CNoSuchBus", "Nonsense", ""})
    EXPECT_EQ(busbroker::CreateBusDevice(name, &device), busbroker::FactoryResult::UnknownClass) << name;
  EXPECT_EQ(device, nullptr);

  ASSERT_TRUE(RegisterBusDeviceClass("CTestPort", &MakePort));
  EXPECT_FALSE(RegisterBusDeviceClass("CTestPort", &MakePort));
  EXPECT_EQ(busbroker::CreateBusDevice("ctestport", &device), busbroker::FactoryResult::UnknownClass);
  ASSERT_EQ(busbroker::CreateBusDevice("CTestPort", &device), busbroker::FactoryResult::Created);
  EXPECT_NE(dynamic_cast<ScriptedPort*>(device), nullptr);
  delete device;
  EXPECT_TRUE(UnregisterBusDeviceClass("CTestPort"));
  EXPECT_EQ(busbroker::CreateBusDevice("CTestPort", &device), busbroker::FactoryResult::UnknownClass);
}

CBaseDevice* MakeNothing() { return nullptr; }

TEST(BusDeviceFactory, ACreatorWithoutADeviceIsOutOfMemory) {
  ASSERT_TRUE(RegisterBusDeviceClass("CNothing", &MakeNothing));
  CBaseDevice* device = nullptr;
  EXPECT_EQ(busbroker::CreateBusDevice("CNothing", &device), busbroker::FactoryResult::OutOfMemory);
  UnregisterBusDeviceClass("CNothing");
}

TEST(BusErrorText, CodesAndTheFallback) {
  EXPECT_STREQ(busbroker::ErrorText(BUS_ERR_NOT_INITIALIZED), "The object is not created (not initialized)");
  EXPECT_STREQ(busbroker::ErrorText(BUS_ERR_BOARD_NOT_FOUND),
               "Could not found the specified board device or driver not installed.");
  EXPECT_STREQ(busbroker::ErrorText(BUS_ERR_NO_REPLY), "No reply received from service");
  for (int code : {0, 27, 120, 128, 229, 235, -1}) EXPECT_STREQ(busbroker::ErrorText(code), "Undefined error message");
}

}  // namespace
