// Handles, sharing of one object per supply, channel rules and release.
#include "supply_bench.h"

#include <stdlib.h>

#include <clocale>
#include <cstdlib>

#include <dirent.h>

namespace supplytest {
namespace {

// Checks how handles opened on the same supply share one driver object, from the first Init to the
// last release. The tests count instances, follow errors to the callbacks or message boxes of the
// handles, and watch the simulated supply for commands that a second Init or an early release must
// not cause. Further tests cover handles without an object, the channels that logical ids bring
// with them, and number formats under a foreign locale. Thread counts before and after show
// whether the status thread has ended.
size_t ThreadCount() {
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

TEST_F(SupplyTest, TwoHandlesShareOneObjectUntilTheLastIsReleased) {
  Bench bench(testkit::SimSupply::Hp66311B(), "", {{"PowerSupplyVbat0"}, {"PowerSupplyVbat1"}});
  ASSERT_TRUE(bench.ok);
  // Taken once the bench is up, so that threads the bench may run are in both readings and only
  // those of the driver object can make a difference.
  const size_t threadsBefore = ThreadCount();
  {
    Handle first(&CallbackA);
    Handle second(&CallbackB);
    ASSERT_EQ(first.Init("PowerSupplyVbat0"), 0);
    bench.Take();
    std::string type;
    ASSERT_EQ(second.Init("PowerSupplyVbat1", &type), 0);  // another logical id of the same instrument
    EXPECT_EQ(type, "HP66311B");
    EXPECT_TRUE(bench.Take().empty()) << "the shared object is not identified again";
    EXPECT_EQ(dllGetNumberOfInstances(first), 2);
    EXPECT_EQ(dllGetNumberOfInstances(second), 2);

    // Errors of the object reach the callbacks of both handles.
    EXPECT_EQ(dllSetOutput(first, 3), 2);
    EXPECT_EQ(A().Count("Invalid output state in method SetOutput"), 1u);
    EXPECT_EQ(B().Count("Invalid output state in method SetOutput"), 1u);
    // The caption names the instrument PS1, although both handles were opened through logical ids:
    // the error belongs to the shared object.
    EXPECT_EQ(A().All()[0].caption, "ERROR in driver (voltsource.dll) for instrument PS1 (HP66311B)");

    first.Release();
    EXPECT_EQ(dllGetNumberOfInstances(second), 1);
    // 100 ohms at 5 V give 0.05 A. The remaining handle must still set and measure after the first
    // one has gone.
    bench.supply.SetLoad(1, 100.0);
    ASSERT_EQ(dllSetVoltage(second, 5.0, 0), 0);
    ASSERT_EQ(dllSetOutput(second, 1), 0);
    double current = 0;
    EXPECT_EQ(dllMeasureCurrent(second, &current), 0);
    EXPECT_NEAR(current, 0.05, 1e-9);
    // The released handle's callback is no longer called.
    EXPECT_EQ(dllSetOutput(second, 0), 2);
    EXPECT_EQ(A().Count("Invalid output state"), 1u);
    EXPECT_EQ(B().Count("Invalid output state"), 2u);
    // Drops the commands sent so far, so that the list after the block holds only what the last
    // release sends.
    bench.Take();
  }
  // Released with the last handle: service requests off, notification off,
  // the status thread joined and the instrument free again.
  EXPECT_EQ(bench.Take(), std::vector<std::string>{"*SRE 0"});
  EXPECT_EQ(bench.supply.ServiceRequestEnable(), 0);
  EXPECT_EQ(ThreadCount(), threadsBefore);
  CBusBroker probe(nullptr);
  EXPECT_EQ(probe.Initialize("PS1", nullptr, 0), 0);
}

TEST_F(SupplyTest, SharedPathComparesTheRequestedTypeExactly) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  Handle first, second, third;
  ASSERT_EQ(first.Init("PS1"), 0);
  // Only the case of the letters differs, and that is enough for a refusal with code 1. A refused
  // handle must not be counted, so the number of instances stays 1 until the exact type is given.
  EXPECT_EQ(second.Init("PS1", nullptr, "hp66311b"), 1);
  EXPECT_TRUE(A().Has("Instrument PS1 requested as type hp66311b has allready been created as type HP66311B."));
  EXPECT_EQ(dllGetNumberOfInstances(first), 1);
  EXPECT_EQ(third.Init("PS1", nullptr, "HP66311B"), 0);
  EXPECT_EQ(dllGetNumberOfInstances(first), 2);
}

TEST_F(SupplyTest, NullHandleAndHandleWithoutObject) {
  using Call = int (*)(CIfcPowerSupply*);
  // Each entry wraps one function with harmless arguments, so the same list can run first on a
  // null handle and then on a handle without an object. Both give 1, but only the second has a
  // callback through which to report it.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"Reset", [](CIfcPowerSupply* h) { return dllReset(h); }},
      {"ResetOnCondition", [](CIfcPowerSupply* h) { return dllResetOnCondition(h); }},
      {"SetChannel", [](CIfcPowerSupply* h) { return dllSetChannel(h, 1); }},
      {"ShowWindow", [](CIfcPowerSupply* h) { return dllShowWindow(h, 1); }},
      {"MeasureCurrent", [](CIfcPowerSupply* h) { double v; return dllMeasureCurrent(h, &v); }},
      {"MeasurePower", [](CIfcPowerSupply* h) { double v; return dllMeasurePower(h, &v); }},
      {"MeasureVoltage", [](CIfcPowerSupply* h) { double v; return dllMeasureVoltage(h, &v); }},
      {"MeasurePeakCurrent", [](CIfcPowerSupply* h) { double v; return dllMeasurePeakCurrent(h, &v, nullptr); }},
      {"ResetProtection", [](CIfcPowerSupply* h) { return dllResetProtection(h); }},
      {"SetCurrentLimit", [](CIfcPowerSupply* h) { return dllSetCurrentLimit(h, 1, -1, 0); }},
      {"SetOutput", [](CIfcPowerSupply* h) { return dllSetOutput(h, 1); }},
      {"SetParameterDouble", [](CIfcPowerSupply* h) { return dllSetParameterDouble(h, 15, 0.1, true); }},
      {"SetParameterInt", [](CIfcPowerSupply* h) { return dllSetParameterInt(h, 12, 1, true); }},
      {"SetParameterBool", [](CIfcPowerSupply* h) { return dllSetParameterBool(h, 19, true); }},
      {"SetVoltage", [](CIfcPowerSupply* h) { return dllSetVoltage(h, 1, 0); }},
      {"SwitchPolarity", [](CIfcPowerSupply* h) { return dllSwitchPolarity(h, 5); }},
      {"SetCurrentMeasurementRange", [](CIfcPowerSupply* h) { return dllSetCurrentMeasurementRange(h, 1); }},
      {"EnableErrorAlertInUserThread", [](CIfcPowerSupply* h) { return dllEnableErrorAlertInUserThread(h, true); }},
      {"Send", [](CIfcPowerSupply* h) { return dllSend(h, "*CLS"); }},
      {"SendReceive",
       [](CIfcPowerSupply* h) {
         char answer[10];
         int length = sizeof answer;
         return dllSendReceive(h, "*IDN?", answer, &length);
       }},
      {"GetIdentification",
       [](CIfcPowerSupply* h) {
         char a[4], b[4], c[4], d[4];
         return dllGetIdentification(h, a, 4, b, 4, c, 4, d, 4);
       }},
      {"GetNumberOfInstances", [](CIfcPowerSupply* h) { return dllGetNumberOfInstances(h); }},
      {"Initialize", [](CIfcPowerSupply* h) { return dllInitialize(h, "PS1", nullptr, 0); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(nullptr), 1) << name;
  EXPECT_EQ(dllSetStateTracking(nullptr, 1), 1);
  EXPECT_EQ(dllSetTimeout(nullptr, 1.0), 1);
  EXPECT_EQ(dllSetErrorMessageCallbackInt(nullptr, &CallbackA), 1);
  dllSetErrorMessageCallback(nullptr, &CallbackA);
  dllDestructor(nullptr);
  EXPECT_TRUE(A().All().empty()) << "a null handle reports nothing";

  Handle empty;  // constructed, never initialised
  for (const auto& [name, call] : calls) {
    // Initialize is what gives a handle its object, so it does not belong among the calls that
    // must fail here.
    if (std::string(name) == "Initialize") continue;
    A().Clear();
    EXPECT_EQ(call(empty), 1) << name;
    EXPECT_EQ(A().Count("Invalid instrument object"), 1u) << name;
  }
  // These settings succeed without an object, unlike the calls in the list, and can therefore be
  // made before Init.
  EXPECT_EQ(dllSetStateTracking(empty, 1), 0);
  EXPECT_EQ(dllSetTimeout(empty, 1.0), 0);
  EXPECT_EQ(dllSetErrorMessageCallbackInt(empty, &CallbackB), 0);
}

TEST_F(SupplyTest, ChannelRulesOfTheDualOutputSupply) {
  // The last number of each entry is the channel that the logical id stands for; 0 leaves the
  // choice to the handle. That is why Whole may select a channel, while Vbat is refused even its
  // own channel 1.
  Bench bench(testkit::SimSupply::Hp66309D(), "", {{"Vbat", -1, 1}, {"Dcio", -1, 2}, {"Whole", -1, 0}});
  ASSERT_TRUE(bench.ok);
  Handle whole, vbat, dcio;
  ASSERT_EQ(whole.Init("Whole"), 0);
  ASSERT_EQ(vbat.Init("Vbat"), 0);
  ASSERT_EQ(dcio.Init("Dcio"), 0);
  EXPECT_EQ(dllGetNumberOfInstances(whole), 3);

  EXPECT_EQ(dllSetChannel(whole, 2), 0);
  EXPECT_EQ(dllSetChannel(whole, 3), 2);
  EXPECT_TRUE(A().Has("The channel 3 is invalid for instrument HP66309D!\n"));
  EXPECT_EQ(dllSetChannel(whole, 0), 2);
  EXPECT_EQ(dllSetChannel(vbat, 1), 2);
  EXPECT_TRUE(A().Has("Channel already defined in registry"));

  // Each handle with a channel of its own selects it for every call, whatever
  // another handle selected before.
  bench.Take();
  // The two handles alternate on one shared object, so a channel left over from the previous call
  // would show in the commands. On channel 2 the level 5, the delay and the protection state send
  // nothing; on channel 1 the level 4.2 goes out as 4.7.
  ASSERT_EQ(dllSetVoltage(dcio, 4.0, 5.0), 0);
  ASSERT_EQ(dllSetVoltage(vbat, 3.7, 4.2), 0);
  ASSERT_EQ(dllSetCurrentLimit(dcio, 0.5, 0.1, 1), 0);
  EXPECT_EQ(bench.Take(), (std::vector<std::string>{"VOLT2 4.000000", "VOLT:PROT 4.700000", "VOLT 3.700000",
                                                    "CURR2 0.500000"}));
  EXPECT_NEAR(bench.supply.Output(2).setVoltage, 4.0, 1e-9);
  EXPECT_NEAR(bench.supply.Output(1).setVoltage, 3.7, 1e-9);

  // The whole-instrument handle keeps the channel it selected last.
  ASSERT_EQ(dllSetChannel(whole, 2), 0);
  ASSERT_EQ(dllSetOutput(whole, 1), 0);
  EXPECT_EQ(bench.Take(), std::vector<std::string>{"OUTP2 ON"});
}

TEST_F(SupplyTest, ChannelRulesOfASingleOutputSupply) {
  Bench bench(testkit::SimSupply::E3632A(), "", {{"Sub2", -1, 2}});
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  EXPECT_EQ(dllSetChannel(handle, 1), 0);
  EXPECT_EQ(dllSetChannel(handle, 2), 2);
  EXPECT_TRUE(A().Has("The channel 2 is invalid for instrument E3632A!\n"));

  // A logical id whose channel the model does not have shares nothing.
  Handle sub;
  EXPECT_EQ(sub.Init("Sub2"), 2);
  EXPECT_TRUE(A().Has("The channel 2 is invalid for this instrument!\n"));
  // The refused handle must not stay counted on the object it found, or the supply would not be
  // freed with the last real user.
  EXPECT_EQ(dllGetNumberOfInstances(handle), 1);
}

// Here no object exists before the refused Init, so it has to create one and give it up again. If
// that object kept the instrument, the second Init would fail.
TEST_F(SupplyTest, ANewObjectWhoseChannelIsRefusedFreesTheInstrument) {
  Bench bench(testkit::SimSupply::E3632A(), "", {{"Sub2", -1, 2}});
  ASSERT_TRUE(bench.ok);
  {
    Handle handle;
    EXPECT_EQ(handle.Init("Sub2"), 2);
    EXPECT_TRUE(A().Has("The channel 2 is invalid for this instrument!\n"));
  }
  Handle whole;
  EXPECT_EQ(whole.Init("PS1"), 0);
}

// While an error box of one handle is up, another handle of the same supply
// gets through: the box waits until the operation has released its locks.
class ProbingPrompts : public plat::PromptSink {
 public:
  // Shared by the prompt sink and the probe thread. The thread is detached and holds its own
  // reference, so the state stays valid even if the sink is destroyed first.
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    int result = -1;
  };
  explicit ProbingPrompts(CIfcPowerSupply* other) : other_(other), previous_(plat::SetPromptSink(this)) {}
  ~ProbingPrompts() override { plat::SetPromptSink(previous_); }

  // Stands in for the user in front of the box. It measures through the other handle on a second
  // thread and waits up to five seconds. If the caller still held the locks, the measurement would
  // block, the wait would run out and gotThrough would stay false. The thread captures copies, not
  // this object.
  int Ask(const plat::Prompt& prompt) override {
    captions.push_back(prompt.caption);
    auto state = state_;
    CIfcPowerSupply* other = other_;
    std::thread([state, other] {
      double voltage = 0;
      int result = dllMeasureVoltage(other, &voltage);
      std::lock_guard<std::mutex> guard(state->lock);
      state->done = true;
      state->result = result;
      state->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(state->lock);
    gotThrough = state->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state->done; });
    return plat::kIdOk;
  }
  // Call this before the sink and the handles go out of scope: after a timeout in Ask the probe
  // may still be using the other handle.
  void WaitProbeEnded() {
    std::unique_lock<std::mutex> lock(state_->lock);
    state_->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state_->done; });
  }

  std::vector<std::string> captions;
  bool gotThrough = false;
  // Reads without the lock, so call it after WaitProbeEnded.
  int probeResult() const { return state_->result; }

 private:
  CIfcPowerSupply* other_;
  plat::PromptSink* previous_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(SupplyTest, ErrorBoxesWaitUntilTheLocksAreReleased) {
  Bench bench(testkit::SimSupply::Hp66311B(), "", {{"Vbat", -1, 1}});
  ASSERT_TRUE(bench.ok);
  Handle boxed(BusErrorMode(BUS_ERROR_MODE_MESSAGE_BOX));
  Handle other(&CallbackB);
  ASSERT_EQ(boxed.Init("Vbat"), 0);
  ASSERT_EQ(other.Init("Vbat"), 0);
  {
    // Declared after the handles and in a block of its own, so the previous sink is back before
    // the handles are released.
    ProbingPrompts probe(other);
    EXPECT_EQ(dllSetOutput(boxed, 5), 2);
    probe.WaitProbeEnded();
    ASSERT_EQ(probe.captions.size(), 1u);
    EXPECT_EQ(probe.captions[0], "ERROR in driver (voltsource.dll) for instrument PS1 (HP66311B)");
    EXPECT_TRUE(probe.gotThrough);
    EXPECT_EQ(probe.probeResult(), 0);
  }
  // The other handle was told too, by callback and at once.
  EXPECT_TRUE(B().Has("Invalid output state in method SetOutput"));
}

// The bus object reports its own failures to the first callback of the
// object's list, never to one whose handle has gone.
TEST_F(SupplyTest, BusReportsFollowTheCallbackList) {
  Bench bench(testkit::SimSupply::Hp6632A());
  ASSERT_TRUE(bench.ok);
  Handle first(&CallbackA);
  ASSERT_EQ(first.Init("PS1"), 0);
  Handle second(&CallbackB);
  ASSERT_EQ(second.Init("PS1"), 0);
  // Now the callback at the head of the list is gone. A bus object that kept it would report the
  // failure below to A.
  first.Release();
  bench.supply.SetSilent(true);
  char maker[40], model[40], serial[40], revision[40];
  EXPECT_EQ(dllGetIdentification(second, maker, sizeof maker, model, sizeof model, serial, sizeof serial, revision,
                                 sizeof revision),
            5);
  EXPECT_TRUE(A().All().empty()) << A().All()[0].caption;
  bool fromTheBus = false;
  for (const Report& r : B().All()) fromTheBus = fromTheBus || r.caption == "busbroker [PS1] Error";
  EXPECT_TRUE(fromTheBus);
  EXPECT_TRUE(B().Has("Error code 2 from busbroker"));

  // With the last handle's callback removed the bus object reports to nobody.
  B().Clear();
  // Removing the callback silences the reports but not the failure: the call still returns 5.
  dllSetErrorMessageCallback(second, nullptr);
  EXPECT_EQ(dllGetIdentification(second, maker, sizeof maker, model, sizeof model, serial, sizeof serial, revision,
                                 sizeof revision),
            5);
  EXPECT_TRUE(A().All().empty());
  EXPECT_TRUE(B().All().empty());
}

// Numbers go out and come in with a decimal point in a process whose locale
// writes decimal commas.
class DecimalCommaLocale {
 public:
  // Builds a German locale in a temporary folder, so the test does not depend on the locales
  // installed. LOCPATH has to be set before setlocale, which searches there. Each early return
  // leaves ok_ false, and the test is then skipped.
  DecimalCommaLocale() {
    char pattern[] = "/tmp/benchdesk-locale-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder_ = pattern;
    const std::string build = "localedef -i de_DE -f UTF-8 " + folder_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) return;
    setenv("LOCPATH", folder_.c_str(), 1);
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  // Puts the process back to the C locale, since the setting is global and would reach later
  // tests. The folder is removed even if building the locale failed, because its name is stored
  // before that step.
  ~DecimalCommaLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
  }
  bool Ok() const { return ok_; }

 private:
  std::string folder_;
  bool ok_ = false;
};

TEST_F(SupplyTest, NumbersUseTheDecimalPointWhateverTheLocale) {
  DecimalCommaLocale locale;
  if (!locale.Ok()) GTEST_SKIP() << "no locale with decimal commas can be made here";
  char text[16];
  // Proves that the locale really affects number formatting; without that the checks below would
  // pass for any driver code.
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  ASSERT_STREQ(text, "0,5");

  struct Case {
    testkit::SimSupplyConfig (*model)();
    const char* sent;
  };
  // Three command styles for the same 4.5 V. In VSET 1,4.500000 the comma separates channel and
  // value, so a decimal comma would change the meaning of the command.
  const Case cases[] = {
      {&testkit::SimSupply::Hp6642A, "VOLT 4.500000"},
      {[] { return testkit::SimSupply::Hp662xA(3); }, "VSET 1,4.500000"},
      {&testkit::SimSupply::Ki2303, "SOUR:VOLT 4.500000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Bench bench(c.model());
    ASSERT_TRUE(bench.ok);
    // 4.5 V across 9 ohms gives 0.5 A, below the limit of 1.5 A set next, so the limit does not
    // disturb the reading.
    bench.supply.SetLoad(1, 9.0);
    Handle handle;
    ASSERT_EQ(handle.Init("PS1"), 0);
    ASSERT_EQ(dllSetCurrentLimit(handle, 1.5, -1, imNoChange), 0);
    ASSERT_EQ(dllSetVoltage(handle, 4.5, 0), 0);
    ASSERT_EQ(dllSetOutput(handle, imOn), 0);
    EXPECT_TRUE(Contains(bench.supply.Writes(), c.sent));
    double current = 0;
    // The way back: a conversion that follows the locale would stop at the decimal point of the
    // answer and lose the fraction, giving 0 instead of 0.5 for an answer such as 0.5.
    ASSERT_EQ(dllMeasureCurrent(handle, &current), 0);
    EXPECT_NEAR(current, 0.5, 1e-9);
    EXPECT_TRUE(A().All().empty()) << A().All()[0].text;
  }
}

}  // namespace
}  // namespace supplytest
