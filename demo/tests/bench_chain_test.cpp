// A bench position as the station reaches it: the station writes its bus tree
// from its station file, the common module sets the phone up on the position's
// COM port through the phone service library, the station's supply (GPIB
// stand-in) feeds the phone, and the phone answers the station-side commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "benchplat/dynlib.h"
#include "benchplat/registry.h"
#include "busdevice.h"
#include "ni488.h"
#include "sharedsteps.h"
#include "stationcore/module_binding.h"
#include "stationcore/station_setup.h"
#include "testkit/sim_bench.h"
#include "testkit/temp_root.h"

namespace {

using namespace sharedsteps;

// Takes one position from two ini files to a talking phone. SetUp writes both files, builds the
// simulated bench from one and the bus tree from the other, then loads the module under test. Call
// reaches the module's exports by name and keeps its error text in error_; Command wraps it for
// phone commands. Supply bypasses the module and drives the supply over GPIB, so a test has to
// keep the two in step: power on before the phone starts.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anyone reads it.
  std::ofstream(path, std::ios::binary) << text;
}

class BenchChain : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    // The libraries with thread-local storage stay loaded for the process.
    for (const char* name : {"handsetbasics.dll", "handsetlink.dll", "GPIB-32.dll"}) plat::LoadLibrary(name);
    // COM3 and GPIB addresses 5 and 14 must match station.ini below. FAULT_2 belongs to the second
    // of the two phones, so the first one answers normally.
    WriteText(root_.Path() / "bench.ini",
              "[BENCH]\nSEED=3\n[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB005\nTESTER=GPIB014\nPHONES=2\n"
              "FAULT_2=thermistor:903\n");
    std::string error;
    const auto file = testkit::ReadBenchFile(root_.Path() / "bench.ini", error);
    ASSERT_TRUE(file) << error;
    bench_ = std::make_unique<testkit::SimBench>(*file);

    const std::filesystem::path station = root_.Path() / "station.ini";
    WriteText(station, "[PHONE01]\nHHPP_COM=COM3\nMSTS_COM=GPIB014\nDCPS_COM=GPIB005\n");
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    ASSERT_EQ(station::WriteBusTree(station::ReadStationSettings(station, true), hklm), plat::RegStatus::Ok);
    ASSERT_TRUE(BusReattachForTests());
    library_ = plat::LoadLibrary("sharedsteps.dll");
    ASSERT_NE(library_, nullptr) << plat::LastLoadError();

    // The set-up the station's COMMON_SET makes (the station drives the supply).
    SetupIndata setup = station::CommonSetupIndata(1, false);
    ASSERT_EQ(Call("utmSetup", setup), 0) << error_;
    SetComSettingsIndata com{1, 1, 115200, 8, 1.0, "NoParity", 1000};
    ASSERT_EQ(Call("utmSetComSettings", com), 0) << error_;
  }

  void TearDown() override {
    // Still null when an assertion ended SetUp before the library was loaded; there is then
    // nothing to clean up.
    if (library_ == nullptr) return;
    DutIndata dut{1};
    Call("utmCleanup", dut);
    plat::FreeLibrary(library_);
  }

  // Returns the module's own result, or -12345 when the export is missing; error_ then still holds
  // the text of the previous call.
  template <typename In, typename Out>
  int Call(const char* name, In& in, Out& out) {
    auto entry = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library_, name));
    if (entry == nullptr) return -12345;
    SystemParams params{};
    const int result = entry(&in, &out, &params);
    error_ = params.ErrorText;
    return result;
  }
  template <typename In>
  int Call(const char* name, In& in) {
    UtmNoData out{};
    return Call(name, in, out);
  }

  // The station's supply commands, on the GPIB stand-in.
  void Supply(const std::string& message) {
    // Board 0, primary address 5 (the bench's GPIB005), no secondary address, a 3 s timeout, EOI
    // on the last byte and no end-of-string character.
    const int ud = ibdev(0, 5, 0, T3s, 1, 0);
    ASSERT_GE(ud, 0);
    // The extra byte counted is the newline, not the terminating null.
    ibwrt(ud, (message + "\n").c_str(), static_cast<long>(message.size() + 1));
    ibonl(ud, 0);
  }

  void StartPhone() {
    Supply("VOLT 3.8;CURR 1.0;OUTP ON");
    StartDutIndata start{1, 1, 3.8, 1.0, 0.5};
    StartDutOutdata out{};
    ASSERT_EQ(Call("utmStartDutCtsOn", start, out), 0) << error_;
  }

  std::string Command(const std::string& command, int* result = nullptr) {
    ItpCommandIndata in{1, 1, command.c_str()};
    auto out = std::make_unique<AnswerOutdata>();
    const int code = Call("utmSendReceiveItpCommand", in, *out);
    if (result) *result = code;
    // A failure comes back as its code in angle brackets, such as "<-12345>", so it can't pass for
    // an empty answer.
    return code == 0 ? std::string(out->Text) : "<" + std::to_string(code) + ">";
  }

  // Declared first, so destroyed last: the folder outlives the bench built from it.
  testkit::TempStationRoot root_;
  std::unique_ptr<testkit::SimBench> bench_;
  plat::LibraryHandle library_ = nullptr;
  std::string error_;
};

TEST_F(BenchChain, TheStationSideCommandsReachThePhoneAndAFaultyPhoneShowsWhy) {
  StartPhone();
  const std::string raw = Command("temp=0,0");
  // A failed command starts with "<", which atoi reads as 0, well outside 257 to 277.
  EXPECT_NEAR(std::atoi(raw.c_str()), 267, 10) << raw;
  EXPECT_EQ(Command("HWVR=2,\"MP 1.0\""), "MP 1.0");
  EXPECT_EQ(Command("HWVR=1,0"), "MP 1.0");
  EXPECT_EQ(Command("CALD=2,\"20261230\""), "\"20261230\"");
  EXPECT_EQ(Command("AT+GETTESTNV=4"), "4,P");
  EXPECT_EQ(Command("AT+GPSSTEST=0,1"), "");
  EXPECT_EQ(Command("AT+GPSSTEST=1,0"), "1,-150");
  EXPECT_EQ(Command("LVBA=0"), "");
  // The supply is moved before each LVBA=5, so that the voltage named in the command is the one
  // the phone really has.
  Supply("VOLT 3.4");
  EXPECT_EQ(Command("LVBA=5,3400,4"), "");
  Supply("VOLT 4.2");
  EXPECT_EQ(Command("LVBA=5,4200,4"), "");
  EXPECT_EQ(Command("LVBA=1"), "");
  int lowAdc = 0, lowMv = 0, highAdc = 0, highMv = 0;
  const std::string points = Command("LVBA=3");
  ASSERT_EQ(std::sscanf(points.c_str(), "%d,%d,%d,%d", &lowAdc, &lowMv, &highAdc, &highMv), 4) << points;
  EXPECT_NEAR(lowAdc, 725, 8);  // 3.4 V in 4.6875 mV steps
  // 4200 / 4.6875 = 896; the tolerance of 8 steps is 37.5 mV.
  EXPECT_NEAR(highAdc, 896, 8);
  ShutdownIndata off{1, 1, 0.0, 0.0};
  Call("utmShutdownAndPowerOffDut", off);
  Supply("OUTP OFF");

  // Brings in the second phone, the one with the planted fault, once the first is shut down and
  // the output is off.
  ASSERT_TRUE(bench_->LoadPhone(1));
  StartPhone();
  EXPECT_EQ(Command("temp=0,0"), "903");
  EXPECT_EQ(Command("HWVR=1,0"), "");  // a new phone: nothing written yet
}

}  // namespace
