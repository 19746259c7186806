// The common module over the real chain: the supply driver on a simulated
// supply at a GPIB address, the phone service library on a simulated phone
// that the supply feeds, the jig library on a simulated jig. Real time, with
// the module's delays made short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "gpib_supply_bench.h"
#include "sharedsteps.h"
#include "testkit/keep_loaded.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_fixture.h"
#include "testkit/sim_handset.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_service.h"

namespace {

using namespace sharedsteps;
using Journal = std::vector<std::pair<uint64_t, std::string>>;

std::vector<std::string> g_errors;
void RecordError(int, int, const char*, const char* message) { g_errors.push_back(message); }

// A set-up of the real libraries: jig "Jig<n>" and "Matrix<n>", supply
// "PowerSupplyVbat<n>", phone "Zirovodur<n>-1".
SetupIndata RealSetup(int dutNo, int numberOfDuts, bool withJig) {
  SetupIndata in{};
  in.DutNo = dutNo;
  in.NumberOfDuts = numberOfDuts;
  in.NumberOfSerialChannels = 1;
  in.UseFixture = withJig;
  in.UsePowerSupplyVbat = 1;
  in.UartVoltage = 1.8;
  in.FlashVppBootVoltage = 6.5;
  in.FlashVppStartVoltage = 5.0;
  in.ControllerName = "Jig";
  in.SwitchName = "Matrix";
  in.PowerSupplyVbatName = "PowerSupplyVbat";
  in.PowerSupplyDCIOName = "Dummy";
  in.DutCommonName = "Zirovodur";
  in.ControllerFileName = "rigmate.dll";
  in.SwitchFileName = "rigmate.dll";
  in.PowerSupplyVbatFileName = "voltsource.dll";
  in.PowerSupplyDCIOFileName = "Dummy";
  in.DutCommonFileName = "handsetbasics.dll";
  return in;
}

class Chain {
 public:
  explicit Chain(bool withJig, testkit::SimHandsetConfig config = {}) : withJig_(withJig) {
    testkit::KeepChainLibrariesLoaded();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
    // An E3632A: it averages and integrates as the current measurement asks.
    supply_ = std::make_unique<clienttest::GpibSupply>(bus_, std::vector<std::string>{"PowerSupplyVbat1"},
                                                       testkit::SimSupply::E3632A());
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel1");
    if (withJig) jig_ = std::make_unique<testkit::SimFixture>(std::vector<std::string>{"Jig1", "Matrix1"});
    handset_ = std::make_unique<testkit::SimHandset>(phone_, service_, supply_->Supply(), jig_.get(), config);
    library_ = plat::LoadLibrary("sharedsteps.dll");
    EXPECT_NE(library_, nullptr) << plat::LastLoadError();
  }
  ~Chain() {
    DutIndata dut{1};
    Call("utmCleanup", dut);
    handset_.reset();
    if (library_) plat::FreeLibrary(library_);
  }

  template <typename In, typename Out>
  int Call(const char* name, In& in, Out& out) {
    auto entry = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library_, name));
    if (!entry) return -12345;
    SystemParams params{};
    params.ErrorCallback = &RecordError;
    const int result = entry(&in, &out, &params);
    errorText_ = params.ErrorText;
    return result;
  }
  template <typename In>
  int Call(const char* name, In& in) {
    UtmNoData out{};
    return Call(name, in, out);
  }

  int SetUp(int startupTimeout = 5000) {
    SetupIndata in = RealSetup(1, 8, withJig_);
    if (int result = Call("utmSetup", in); result != 0) return result;
    ChangeDelaysIndata delays{1, 20, 20, 20, 50};
    ChangeTimeoutsIndata timeouts{1, 2000, startupTimeout};
    return Call("utmChangeDelays", delays) | Call("utmChangeTimeouts", timeouts);
  }

  // The sequence of the first entry of `journal` that contains `part`; 0 when none.
  static uint64_t First(const Journal& journal, const std::string& part) {
    for (const auto& [sequence, text] : journal)
      if (text.find(part) != std::string::npos) return sequence;
    return 0;
  }
  Journal JigJournal() const {
    Journal journal;
    if (jig_)
      for (const testkit::SimFixture::Entry& entry : jig_->Journal()) journal.emplace_back(entry.sequence, entry.request);
    return journal;
  }

  bool withJig_;
  testkit::FakeBus bus_;
  std::unique_ptr<clienttest::GpibSupply> supply_;
  testkit::SimPhone phone_;
  testkit::SimPhoneService service_{phone_};
  std::unique_ptr<testkit::SimFixture> jig_;
  std::unique_ptr<testkit::SimHandset> handset_;
  plat::LibraryHandle library_ = nullptr;
  std::string errorText_;
};

TEST(SharedStepsChainTest, APhoneOnItsJigIsPoweredStartedTalkedToAndShutDown) {
  Chain chain(true);
  ASSERT_EQ(chain.SetUp(), 0) << chain.errorText_;
  EXPECT_FALSE(chain.phone_.Powered());
  StartDutIndata start{1, 1, 3.8, 1.0, 0.05};
  StartDutOutdata out{-1};
  ASSERT_EQ(chain.Call("utmStartDutCtsOn", start, out), 0) << chain.errorText_;
  EXPECT_GE(out.StartTime, 0);
  EXPECT_EQ(chain.handset_->Starts(), 1);
  EXPECT_TRUE(chain.phone_.Powered());

  // The order across supply, jig and phone: the battery line and the supply
  // come on, the CTS_ON pulse, then the phone's start handshake.
  const Journal supply = chain.supply_->Supply().Journal();
  const Journal jig = chain.JigJournal();
  const Journal phone = chain.phone_.ReceivedJournal();
  const uint64_t channelOn = Chain::First(jig, "SET PowerChannel0 On");
  const uint64_t outputOn = Chain::First(supply, "OUTP ON");
  uint64_t ctsOff = 0;
  for (const auto& [sequence, text] : jig)
    if (text == "SET CTS_ON Off" && sequence > outputOn) ctsOff = ctsOff ? ctsOff : sequence;
  const uint64_t answer = Chain::First(phone, "i\r");
  EXPECT_LT(0u, channelOn);
  EXPECT_LT(channelOn, outputOn);
  EXPECT_LT(outputOn, ctsOff);
  EXPECT_LT(ctsOff, answer);
  EXPECT_TRUE(chain.jig_->Line("VBUS"));
  EXPECT_TRUE(chain.jig_->Connected("BDATA", "Load"));

  ItpCommandIndata vers{1, 1, "VERS"};
  AnswerOutdata text{};
  EXPECT_EQ(chain.Call("utmSendReceiveItpCommand", vers, text), 0) << chain.errorText_;
  EXPECT_EQ(std::string(text.Text), chain.service_.Snapshot().version);

  MeasureCurrentIndata measure{1, 1.0, 1, 1.0};
  MeasureCurrentOutdata current{};
  EXPECT_EQ(chain.Call("utmMeasureCurrent", measure, current), 0) << chain.errorText_ << " / " << g_errors.back();
  EXPECT_GT(current.Current, 0.0);

  ShutdownIndata shutdown{1, 1, 0.03, 5.0};
  EXPECT_EQ(chain.Call("utmShutdownAndPowerOffDut", shutdown), 0) << chain.errorText_;
  EXPECT_TRUE(chain.service_.Snapshot().poweredOff);
  EXPECT_FALSE(chain.supply_->Supply().Output(1).on);
  for (const char* line : {"PowerChannel0", "PowerChannel1", "CTS_ON", "VBUS", "Uart", "FlashVpp"})
    EXPECT_FALSE(chain.jig_->Line(line)) << line;
  EXPECT_TRUE(chain.jig_->Connections().empty());
  EXPECT_FALSE(chain.phone_.Powered());
}

TEST(SharedStepsChainTest, WithoutAJigThePhoneStartsOnPower) {
  Chain chain(false);
  ASSERT_EQ(chain.SetUp(), 0) << chain.errorText_;
  StartDutIndata start{1, 1, 3.8, 1.0, 0.05};
  StartDutOutdata out{};
  ASSERT_EQ(chain.Call("utmStartDutCtsOn", start, out), 0) << chain.errorText_;
  EXPECT_EQ(chain.handset_->Starts(), 1);
  DutIndata dut{1};
  EXPECT_EQ(chain.Call("utmPowerOffDut", dut), 0) << chain.errorText_;
  EXPECT_FALSE(chain.phone_.Powered());
}

TEST(SharedStepsChainTest, EveryStartFormBringsThePhoneUp) {
  struct Form {
    const char* exportName;
    bool jig, boot;
  } forms[] = {
      {"utmStartDutCtsOn", true, false},           {"utmStartDutVbus", true, false},
      {"utmStartDutInBootModeCtsOn", true, true},  {"utmStartDutInBootModeVbus", true, true},
      {"utmStartDutCtsOn", false, false},          {"utmStartDutVbus", false, false},
      {"utmStartDutInBootModeCtsOn", false, true}, {"utmStartDutInBootModeVbus", false, true},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(std::string(form.exportName) + (form.jig ? " with jig" : " without jig"));
    Chain chain(form.jig);
    if (!form.jig) chain.handset_->SetBootStart(form.boot);
    ASSERT_EQ(chain.SetUp(), 0) << chain.errorText_;
    StartDutIndata start{1, 1, 3.8, 1.0, 0.05};
    StartDutBootOutdata out{-1, -1, -1};
    EXPECT_EQ(chain.Call(form.exportName, start, out), 0) << chain.errorText_;
    EXPECT_EQ(chain.handset_->Starts(), 1);
    if (form.boot) {
      EXPECT_EQ(out.Byte0, 0x01);  // the first two bytes of the version answer of 0x5A
      EXPECT_EQ(out.Byte1, 0x02);
    } else {
      ItpCommandIndata vers{1, 1, "VERS"};
      AnswerOutdata text{};
      EXPECT_EQ(chain.Call("utmSendReceiveItpCommand", vers, text), 0) << chain.errorText_;
      EXPECT_EQ(std::string(text.Text), chain.service_.Snapshot().version);
    }
    if (form.jig) {
      EXPECT_TRUE(chain.jig_->Line("Uart"));
      EXPECT_TRUE(chain.jig_->Line("VBUS"));
      EXPECT_DOUBLE_EQ(chain.jig_->Value("FlashVppVoltage"), form.boot ? 6.5 : 0.0);
    }
  }
}

TEST(SharedStepsChainTest, TheBootFormsReturnTheTwoBytesOfEachPowerUpSymbol) {
  struct Symbol {
    unsigned char symbol;
    int byte0, byte1;
  } symbols[] = {{0x5A, 0x01, 0x02}, {0x7A, 0x01, 0x02}, {0x81, 0x00, 0}, {0xAA, 0, 0}};
  for (const Symbol& s : symbols) {
    SCOPED_TRACE(static_cast<int>(s.symbol));
    testkit::SimHandsetConfig config;
    config.powerUpSymbol = s.symbol;
    Chain chain(true, config);
    ASSERT_EQ(chain.SetUp(), 0) << chain.errorText_;
    StartDutIndata start{1, 1, 3.8, 1.0, 0.05};
    StartDutBootOutdata out{-1, -1, -1};
    EXPECT_EQ(chain.Call("utmStartDutInBootModeVbus", start, out), 0) << chain.errorText_;
    EXPECT_EQ(out.Byte0, s.byte0);
    EXPECT_EQ(out.Byte1, s.byte1);
  }
}

TEST(SharedStepsChainTest, APhoneThatNeverStartsOrGarblesItsStartFailsWithThePhoneLibrarysCode) {
  // The garbled start is refused after 32,767 characters, which a loaded
  // machine may take a while to read one by one: its time-out is long.
  struct Case {
    testkit::SimHandsetConfig::Fault fault;
    int result;
    int startupTimeout;
  } cases[] = {{testkit::SimHandsetConfig::Fault::NeverStarts, 600, 1000},
               {testkit::SimHandsetConfig::Fault::WrongStartString, 300, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    testkit::SimHandsetConfig config;
    config.fault = c.fault;
    Chain chain(true, config);
    ASSERT_EQ(chain.SetUp(c.startupTimeout), 0) << chain.errorText_;
    StartDutIndata start{1, 1, 3.8, 1.0, 0.05};
    StartDutOutdata out{-1};
    EXPECT_EQ(chain.Call("utmStartDutCtsOn", start, out), c.result);
    EXPECT_EQ(out.StartTime, -1);
  }
}

TEST(SharedStepsChainTest, APhoneThatNeverShutsDownFailsWith2010AndIsSwitchedOff) {
  testkit::SimHandsetConfig config;
  config.fault = testkit::SimHandsetConfig::Fault::NeverShutsDown;
  Chain chain(true, config);
  ASSERT_EQ(chain.SetUp(), 0) << chain.errorText_;
  StartDutIndata start{1, 1, 3.8, 1.0, 0.05};
  StartDutOutdata out{};
  ASSERT_EQ(chain.Call("utmStartDutCtsOn", start, out), 0) << chain.errorText_;
  ShutdownIndata shutdown{1, 1, 0.03, 1.0};
  EXPECT_EQ(chain.Call("utmShutdownAndPowerOffDut", shutdown), kUtmNoShutdown);
  EXPECT_EQ(chain.errorText_, "utmShutdownAndPowerOffDut\nThe DUT did not shutdown properly");
  EXPECT_FALSE(chain.supply_->Supply().Output(1).on);
  EXPECT_FALSE(chain.jig_->Line("PowerChannel0"));
  EXPECT_FALSE(chain.phone_.Powered());
}

// Eight positions, each with its supply, jig and phone, driven from eight
// threads at once: each phone sees only its own traffic.
TEST(SharedStepsChainTest, EightDutsStartTalkAndShutDownAtOnce) {
  constexpr int kDuts = 8;
  testkit::KeepChainLibrariesLoaded();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  std::vector<clienttest::GpibSupplyEntry> entries;
  for (int dut = 1; dut <= kDuts; ++dut) {
    bus.AddLogicalId("Zirovodur" + std::to_string(dut) + "-1", "VANTO1", 1, dut);
    entries.push_back({"PS" + std::to_string(dut), 4 + dut, {"PowerSupplyVbat" + std::to_string(dut)},
                     testkit::SimSupply::E3632A()});
  }
  clienttest::GpibSupplies supplies(bus, entries);
  struct Position {
    testkit::SimPhone phone;
    testkit::SimPhoneService service{phone};
    std::unique_ptr<testkit::SimFixture> jig;
    std::unique_ptr<testkit::SimHandset> handset;
  };
  std::vector<std::unique_ptr<Position>> positions;
  for (int dut = 1; dut <= kDuts; ++dut) {
    auto position = std::make_unique<Position>();
    position->phone.LinkAt(bus.Root() / ("vanto/VANTO1/channel" + std::to_string(dut)));
    position->jig = std::make_unique<testkit::SimFixture>(
        std::vector<std::string>{"Jig" + std::to_string(dut), "Matrix" + std::to_string(dut)});
    position->handset = std::make_unique<testkit::SimHandset>(position->phone, position->service,
                                                              supplies.Supply(static_cast<size_t>(dut - 1)),
                                                              position->jig.get());
    positions.push_back(std::move(position));
  }
  plat::LibraryHandle library = plat::LoadLibrary("sharedsteps.dll");
  ASSERT_NE(library, nullptr);
  auto call = [&](const char* name, void* in, void* out, std::string* text = nullptr) {
    auto entry = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library, name));
    SystemParams params{};
    const int result = entry(in, out, &params);
    if (text) *text = params.ErrorText;
    return result;
  };
  UtmNoData none{};
  for (int dut = 1; dut <= kDuts; ++dut) {
    SetupIndata in = RealSetup(dut, kDuts, true);
    std::string text;
    ASSERT_EQ(call("utmSetup", &in, &none, &text), 0) << dut << ": " << text;
  }
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kDuts);
  for (int dut = 1; dut <= kDuts; ++dut) {
    threads.emplace_back([&, dut] {
      std::string& failure = failures[static_cast<size_t>(dut - 1)];
      auto step = [&](const char* name, void* in, void* out) {
        std::string text;
        if (failure.empty() && call(name, in, out, &text) != 0) failure = std::string(name) + ": " + text;
      };
      ChangeDelaysIndata delays{dut, 20, 20, 20, 50};
      step("utmChangeDelays", &delays, &none);
      StartDutIndata start{dut, 1, 3.8, 1.0, 0.05};
      StartDutOutdata started{};
      step("utmStartDutCtsOn", &start, &started);
      const std::string serial = "SN-000" + std::to_string(dut);
      WriteSerialNumberIndata write{dut, 1, 0, serial.c_str()};
      step("utmWriteSerialNumber", &write, &none);
      DataLocationIndata read{dut, 1, 0};
      SerialNumberOutdata readBack{};
      step("utmReadSerialNumber", &read, &readBack);
      if (failure.empty() && std::string(readBack.SerialNumber).find(serial) == std::string::npos)
        failure = "read back " + std::string(readBack.SerialNumber);
      ShutdownIndata shutdown{dut, 1, 0.03, 5.0};
      step("utmShutdownAndPowerOffDut", &shutdown, &none);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int dut = 1; dut <= kDuts; ++dut) {
    SCOPED_TRACE(dut);
    EXPECT_EQ(failures[static_cast<size_t>(dut - 1)], "");
    const std::vector<std::string> lines = positions[static_cast<size_t>(dut - 1)]->phone.Received();
    for (int other = 1; other <= kDuts; ++other) {
      const bool own = other == dut;
      const std::string serial = "SN-000" + std::to_string(other);
      const bool seen = std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(serial) != std::string::npos; });
      EXPECT_EQ(seen, own) << serial;
    }
    EXPECT_TRUE(positions[static_cast<size_t>(dut - 1)]->service.Snapshot().poweredOff);
    DutIndata cleanup{dut};
    EXPECT_EQ(call("utmCleanup", &cleanup, &none), 0);
  }
  plat::FreeLibrary(library);
}

}  // namespace
