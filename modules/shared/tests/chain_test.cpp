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

class Chain {
 public:
  explicit Chain(bool withJig) : withJig_(withJig) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
    // An E3632A: it averages and integrates as the current measurement asks.
    supply_ = std::make_unique<clienttest::GpibSupply>(bus_, std::vector<std::string>{"PowerSupplyVbat1"},
                                                       testkit::SimSupply::E3632A());
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel1");
    if (withJig) jig_ = std::make_unique<testkit::SimFixture>(std::vector<std::string>{"Jig1", "Matrix1"});
    handset_ = std::make_unique<testkit::SimHandset>(phone_, service_, supply_->Supply(), jig_.get());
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

  int SetUp() {
    SetupIndata in{};
    in.DutNo = 1;
    in.NumberOfDuts = 8;
    in.NumberOfSerialChannels = 1;
    in.UseFixture = withJig_;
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
    if (int result = Call("utmSetup", in); result != 0) return result;
    ChangeDelaysIndata delays{1, 20, 20, 20, 50};
    ChangeTimeoutsIndata timeouts{1, 2000, 5000};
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

}  // namespace
