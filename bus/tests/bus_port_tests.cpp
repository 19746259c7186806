// The common frame with a virtual COM port attached: the object lock, the
// owner's serial settings saved before the port client's first call and
// restored before the owner's next one, raw reads and tapwire tracing on the
// client's side, and the port stopped before its object goes.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus_tree.h"
#include "busbroker.h"
#include "busdevice.h"
#include "process.h"
#include "trace_capture.h"
#include "virtualcom.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_events;  // what the device and the port saw, in order

void Note(std::string what) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_events.push_back(std::move(what));
}
std::vector<std::string> TakeEvents() {
  std::lock_guard<std::mutex> guard(g_lock);
  return std::exchange(g_events, {});
}

class RecordingDevice : public CBaseDevice {
 public:
  ~RecordingDevice() override { Note("device deleted"); }
  int Init(const plat::RegKey&, const plat::RegKey&, const char*, std::string& busType) override {
    busType = "Serial";
    return BUS_OK;
  }
  int Setting(SETTING_ID_T id, int value) override {
    Note("Setting " + std::to_string(id) + "=" + std::to_string(value));
    return BUS_OK;
  }
  int Send(const char* data, int length) override {
    Note("Send " + std::string(data, static_cast<size_t>(length)));
    return BUS_OK;
  }
  int Receive(char* buffer, int* length, bool raw) override {
    Note(raw ? "Receive raw" : "Receive");
    *length = 0;
    (void)buffer;
    return BUS_OK;
  }
  int SendReceive(const char*, int, char*, int* answerLength) override {
    Note("SendReceive");
    *answerLength = 0;
    return BUS_OK;
  }
  int ReadStatusByte(int* status) override {
    Note("ReadStatusByte");
    *status = 0x30;
    return BUS_OK;
  }
  int DevClear() override {
    Note("DevClear");
    return BUS_OK;
  }
  int Trigger() override { return BUS_ERR_NOT_SUPPORTED; }
  int SetNotifyCallback(BusNotifyCallback, uintptr_t) override { return BUS_ERR_NOT_SUPPORTED; }
  void SaveSettings() override { Note("SaveSettings"); }
  void RestoreSettings() override { Note("RestoreSettings"); }
};

CBaseDevice* MakeDevice() { return new RecordingDevice; }

// The port: its "request thread" is whichever thread the test names.
class TestPort : public busbroker::CVirtualComPort {
 public:
  static inline std::thread::id requestThread;
  static inline int openResult = 0;
  static inline int opened = -1;
  static inline CBusBroker* owner = nullptr;

  ~TestPort() override { Note("port deleted"); }
  int Open(int comNumber) override {
    opened = comNumber;
    return openResult;
  }
  bool IsRequestThread() const override { return std::this_thread::get_id() == requestThread; }
};

busbroker::CVirtualComPort* MakePort(CBusBroker* owner, CBaseDevice*) {
  TestPort::owner = owner;
  return new TestPort;
}
busbroker::CVirtualComPort* MakeNoPort(CBusBroker*, CBaseDevice*) { return nullptr; }

class BusPortFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBusDeviceClass("CRecording", &MakeDevice);
    previous = busbroker::SetVirtualComCreator(&MakePort);
    TestPort::openResult = 0;
    TestPort::opened = -1;
    TestPort::requestThread = std::thread::id();
    ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) {
      bustest::Dword(root, "Show", 1);
      bustest::Dword(root, "Trace", 1);
      bustest::Sz(root.Create("BusDevice").Create("Port"), "Type", "CRecording");
      plat::RegKey& served = bustest::Instrument(root, "SERVED");
      bustest::Sz(served, "BusDevice", "Port");
      bustest::Dword(served, "VirtualCOM", 5);
      bustest::Sz(bustest::Instrument(root, "PLAIN"), "BusDevice", "Port");
    }));
    ASSERT_TRUE(BusReattachForTests());
    TakeEvents();
  }
  void TearDown() override {
    busbroker::SetVirtualComCreator(previous);
    UnregisterBusDeviceClass("CRecording");
  }
  // Runs `call` as the port's client would: on the port's request thread,
  // which is known as such before it makes its first call.
  static void AsClient(const std::function<void()>& call) {
    std::mutex start;
    start.lock();
    std::thread client([&] {
      std::lock_guard<std::mutex> go(start);
      call();
    });
    TestPort::requestThread = client.get_id();
    start.unlock();
    client.join();
    TestPort::requestThread = std::thread::id();
  }

  bustest::TempRoot root;
  bustest::CaptureWindowGuard windows;
  busbroker::VirtualComCreator previous = nullptr;
};

TEST_F(BusPortFrame, ClientAndOwnerTakeTurnsWithTheOwnersSettingsKept) {
  {
    CBusBroker owner(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_OK);
    EXPECT_EQ(TestPort::opened, 5);
    EXPECT_EQ(TestPort::owner, &owner);

    char buffer[16];
    int length = 0;
    AsClient([&] {
      owner.Setting(SETTING_BAUDRATE, 115200);
      length = sizeof buffer;
      owner.Receive(buffer, &length);
      owner.Send("client", 0);
    });

    owner.Setting(SETTING_TIMEOUT, 3000);  // not a setting the client can change: no restore
    int status = 0;
    owner.ReadStatusByte(&status);         // neither saves nor restores
    owner.Send("owner", 0);                // restores first
    owner.Setting(SETTING_READ_TOTAL_CONSTANT, 100);
    length = sizeof buffer;
    owner.Receive(buffer, &length);

    const std::vector<std::string> expected = {
        "SaveSettings",    "Setting 4=115200", "Receive raw", "Send client",
        "Setting 0=3000",  "ReadStatusByte",   "RestoreSettings", "Send owner",
        "Setting 15=100",  "Receive",
    };
    EXPECT_EQ(TakeEvents(), expected);
  }
  // The port goes first, the device after it.
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"port deleted", "device deleted"}));
}

TEST_F(BusPortFrame, TheClientsTrafficIsTracedOnlyWithTheTapwireSwitch) {
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_OK);
  busbroker::CDataForAllDevice* table = busbroker::Table();
  busbroker::InstrumentRecord& record = table->Record(table->FindIndex("SERVED"));

  record.switches[BUS_TRACE_TAPWIRE] = 0;
  AsClient([&] { owner.Send("hidden", 0); });
  record.switches[BUS_TRACE_TAPWIRE] = 1;
  AsClient([&] { owner.Send("shown", 0); });
  owner.Send("owner", 0);
  std::vector<std::string> traced;
  for (const bustest::TraceLine& line : bustest::CaptureWindow::Lines("Send")) traced.push_back(line.text);
  EXPECT_EQ(traced, (std::vector<std::string>{"shown", "owner"}));
}

TEST_F(BusPortFrame, APortThatFailsToOpenLeavesTheObjectWithoutOne) {
  TestPort::openResult = 4014;
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  EXPECT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_ERR_VIRTUAL_COM);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"port deleted"});
  // The device stays with the object and serves it without a port.
  EXPECT_EQ(owner.Send("x", 0), BUS_OK);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Send x"});
}

TEST_F(BusPortFrame, NoVirtualComNumberNoPortAndAFailedAllocationIsOutOfMemory) {
  {
    CBusBroker plain(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(plain.Initialize("PLAIN", type, BUS_ID_ROOM), BUS_OK);
    EXPECT_EQ(TestPort::opened, -1);
  }
  busbroker::SetVirtualComCreator(&MakeNoPort);
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  EXPECT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_ERR_OUT_OF_MEMORY);
}

}  // namespace
