// The CGenerator_ exports: identification, channel selection, the mapping
// onto the tester's operations, identification texts cut to their buffers.
#include <cfloat>
#include <cstring>

#include "twog_fixture.h"

namespace twogtest {
namespace {

// Drives the CGenerator_ exports through a fake bus with a scripted tester behind it, and compares
// the result codes, the operations ModelLog recorded on the tester object and the reports that
// reached callback A or B. Most tests call Install and then Open, which makes a handle,
// initialises it and leaves the result in last_ and the returned type in type_. The table of
// identification answers builds a bus of its own for each row instead. Handles made by Open stay
// in generators_ until the fixture is destroyed.
class TwogGenerator : public TwogBench {
 protected:
  // Runs before the base class destructor, so the handles let go of their tester objects while the
  // bench's members still exist.
  ~TwogGenerator() override {
    for (CGeneratorIfc* g : generators_) CGenerator_Destructor(g);
  }
  // Does not stop on failure, since refused instruments are tested through it too; the caller has
  // to look at last_. The type buffer goes both ways, requested type in and type in force out, and
  // its 25 bytes leave 24 characters for requested.
  CGeneratorIfc* Open(const char* id, ErrorMessageCallback callback = A::Mode(), const char* requested = "") {
    CGeneratorIfc* g = nullptr;
    EXPECT_EQ(CGenerator_Constructor(&g, callback), g);
    generators_.push_back(g);
    char type[25] = {};
    std::strcpy(type, requested);
    last_ = CGenerator_Initialize(g, id, type, sizeof type);
    type_ = type;
    return g;
  }
  std::vector<CGeneratorIfc*> generators_;
  int last_ = 0;
  std::string type_;
};

TEST_F(TwogGenerator, IdentifiesAndCreatesTheTesterObject) {
  Install();
  testkit::StrictScript strict(tester_);
  CGeneratorIfc* g = Open("AudioGen12");
  ASSERT_EQ(last_, 0);
  EXPECT_EQ(type_, "AGE5515C E1968A");
  EXPECT_EQ(ModelLog::Get().Created(1), 1);
  EXPECT_EQ(g->Channel(), 12);
  // No device clear on this path, and no reset.
  for (const testkit::FakeCall& call : tester_.Calls()) EXPECT_NE(call.op, testkit::FakeOp::DevClear);
  EXPECT_EQ(ModelLog::Get().Calls(), (std::vector<std::string>{"InitializeWithoutReset(GSMT1,AGE5515C E1968A)"}));
  // A bound handle only compares types, case-free.
  char type[25] = "age5515c e1968a";
  EXPECT_EQ(CGenerator_Initialize(g, "AudioGen12", type, sizeof type), 0);
  std::strcpy(type, "AGE6601A");
  EXPECT_EQ(CGenerator_Initialize(g, "AudioGen12", type, sizeof type), 1);
  // The text names the resolved instrument id GSMT1, not the logical id AudioGen12 that was passed
  // in.
  EXPECT_EQ(A::Last().text, "Instrument GSMT1 requested as type AGE6601A has allready been created as type AGE5515C E1968A.");
  EXPECT_EQ(A::Last().caption, "ERROR in interface object of file wavesource.dll.");
}

// Two accepted answers stand among the refused ones because they mark where this interface is more
// lenient than the GsmMobileTester_ one: a single comma is enough, and firmware that cannot be
// read does not matter.
TEST_F(TwogGenerator, IdentificationFailures) {
  struct Row {
    const char* label;
    testkit::TwogIdentity identity;
    const char* requested;
    int result;
    const char* report;  // null: no report
  };
  // A detected type is a maker prefix, the model and, for an 8960, the application. The first row
  // yields AGE5515B E1968A, which differs from the requested AGE5515B E1960A, hence 1. In
  // ACME,AGE6601A all after the only comma is taken as the type, without a prefix. HEWLETT-PACKARD
  // gives the prefix HP, so E4406A is reported as HPE4406A.
  const Row rows[] = {
      {"requested type of another application",
       {"Agilent Technologies,8960 Series 10 E5515B,GB1,A.09.13\n", "\"E1968A\"\n", "", "", ""}, "AGE5515B E1960A",
       1,
       "The expected instrument type AGE5515B E1960A (set in registry) for instrument id GSMT1\n has been detected "
       "of type AGE5515B E1968A. \nCannot use wrong driver when a dedicated driver exist. \nError in function "
       "GsmMobileTester_InitializeWithoutReset. \n"},
      {"no comma", {"JUNK\n", "", "", "", ""}, "", 3, "Wrong format in response to \"*IDN?\", failed to find ','."},
      {"one comma: the rest is the model", {"ACME,AGE6601A\n", "", "", "", ""}, "", 0, nullptr},
      {"Hewlett-Packard", {"HEWLETT-PACKARD,E4406A,1,A.01\n", "", "", "", ""}, "", 1,
       "The instrument type HPE4406A for instrument id GSMT1 is invalid in function "
       "GsmMobileTester_InitializeWithoutReset.\n"},
      {"firmware that does not read is no failure here", {"Agilent Technologies,E6601A,MY1,X.YZ\n", "", "", "", ""},
       "", 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    testkit::FakeBus bus;
    testkit::FakeInstrument tester = bus.AddInstrument("GSMT1", "");
    ASSERT_TRUE(bus.Install());
    testkit::ScriptTester(tester, row.identity);
    // Reports add up across rows, so without this the count of exactly one would fail at the
    // second refused row.
    A::Clear();
    CGeneratorIfc* g = CGenerator_Constructor(nullptr, A::Mode());
    char type[25] = {};
    std::strcpy(type, row.requested);
    EXPECT_EQ(CGenerator_Initialize(g, "GSMT1", type, sizeof type), row.result);
    if (row.report) {
      ASSERT_EQ(A::Count(), 1u);
      EXPECT_EQ(A::Last().text.rfind(row.report, 0), 0u) << A::Last().text;
      EXPECT_EQ(g->Object(), nullptr);
    } else {
      EXPECT_EQ(A::Count(), 0u) << A::Last().text;
      EXPECT_NE(g->Object(), nullptr);
    }
    // Destroyed here and not through generators_, because the handle has to go before the row's
    // local bus does. For an accepted row this drops the last reference to the tester object,
    // which frees the device.
    CGenerator_Destructor(g);
    EXPECT_FALSE(tester.HasDevice());
  }
}

// Opening and identifying fail differently: a failed Init gives 5 in silence, while bus code 2 on
// the *IDN? query, the time-out, gives 1 and a report.
TEST_F(TwogGenerator, OpenFailureIsCode5WithoutReportAndTimeoutIsCode1) {
  Install();
  tester_.SetInitResult(12);
  Open("GSMT1");
  EXPECT_EQ(last_, 5);
  EXPECT_EQ(A::Count(), 0u);
  tester_.SetInitResult(0);
  tester_.FailNext(testkit::FakeOp::SendReceive, 2);
  Open("GSMT1");
  EXPECT_EQ(last_, 1);
  EXPECT_EQ(A::Last().text, "Unable to identify instrument GSMT1 in function GsmMobileTester_InitializeWithoutReset.");
  // Both failed handles are still alive here, so the failure itself released the instrument, not a
  // destructor.
  EXPECT_TRUE(InstrumentFree());
}

// The configured type PCSoundCard is enough for the refusal, so the card is not even asked for its
// identity.
TEST_F(TwogGenerator, ASoundCardIsRefusedWithoutOpeningTheBus) {
  testkit::FakeInstrument card = Bus().AddInstrument("SND1", "PCSoundCard");
  Bus().AddLogicalId("AudioSource1", "SND1", 1, 2);
  Install();
  CGeneratorIfc* g = Open("AudioSource1");
  EXPECT_EQ(last_, 1);
  EXPECT_EQ(A::Last().text.rfind("The instrument type PCSoundCard for instrument id SND1 is not acknowledged by this "
                                 "driver, function GsmMobileTester_InitializeWithoutReset.\n",
                                 0),
            0u);
  EXPECT_TRUE(card.Calls().empty());
  // A handle that was not bound has channel 0, whereas one bound by instrument id has -1.
  EXPECT_EQ(g->Channel(), 0);
}

TEST_F(TwogGenerator, ChannelSelectionAndMapping) {
  Install();
  CGeneratorIfc* byLogical = Open("AudioGen12");
  ASSERT_EQ(last_, 0);
  CGeneratorIfc* byInstrument = Open("GSMT1");
  ASSERT_EQ(last_, 0);
  // Both handles share one tester object, so a channel selected through one is still in force for
  // the other.
  ASSERT_EQ(byInstrument->Object(), byLogical->Object());
  EXPECT_EQ(byInstrument->Channel(), -1);

  struct Row {
    const char* label;
    std::function<int(CGeneratorIfc*)> call;
    // Null for SetAmplitudeUnit, whose effect is read back from the object after the loop.
    const char* op;  // the operation the object is called with
  };
  // SetFrequency and SetOutput end in the same operation, with -1 in the places they do not set:
  // frequency 1000 gives (1000,-1,-1), output on gives (-1,-1,1). SetOutput turns the value 2 into
  // 0, so not every nonzero number means on.
  const Row rows[] = {
      {"SetAmplitude", [](auto g) { return CGenerator_SetAmplitude(g, 0.5); }, "SetAmplitude(0.5)"},
      {"SetAmplitudeOffset", [](auto g) { return CGenerator_SetAmplitudeOffset(g, 1.5); }, "SetAmplitudeOffset(1.5)"},
      {"SetFrequency", [](auto g) { return CGenerator_SetFrequency(g, 1000.0); }, "SetAFSignalOutput(1000,-1,-1)"},
      {"SetOutput on", [](auto g) { return CGenerator_SetOutput(g, 1); }, "SetAFSignalOutput(-1,-1,1)"},
      {"SetOutput 2 is off", [](auto g) { return CGenerator_SetOutput(g, 2); }, "SetAFSignalOutput(-1,-1,0)"},
      {"SetParameterDouble", [](auto g) { return CGenerator_SetParameterDouble(g, 3, 2.5); },
       "SetGeneratorParameterDouble(3,2.5)"},
      {"SetParameterInteger", [](auto g) { return CGenerator_SetParameterInteger(g, 3, 4); },
       "SetGeneratorParameterInteger(3,4)"},
      {"SetModulation", [](auto g) { return CGenerator_SetModulation(g, 1, 2, 3.5); }, "SetModulation(1,2,3.5)"},
      {"SetModulation2", [](auto g) { return CGenerator_SetModulation2(g, 1, 2, 3, 4); }, "SetModulation2(1,2,3,4)"},
      {"SetModulation3", [](auto g) { return CGenerator_SetModulation3(g, 1, 2, 3); }, "SetModulation3(1,2,3)"},
      {"SetPhase", [](auto g) { return CGenerator_SetPhase(g, 90.0); }, "SetPhase(90)"},
      {"SetWaveform", [](auto g) { return CGenerator_SetWaveform(g, 60); }, "SetWaveform(60)"},
      {"SetTimeslot", [](auto g) { return CGenerator_SetTimeslot(g, 1, 2, 3, 4); }, "SetTimeslot(1,2,3,4)"},
      {"SweepControl", [](auto g) { return CGenerator_SweepControl(g, 1, 2); }, "SweepControl(1,2)"},
      {"SetTrigger", [](auto g) { return CGenerator_SetTrigger(g, 1, 2, 3.5, 4.5); },
       "SetGeneratorTrigger(1,2,3.5,4.5)"},
      {"SetAmplitudeUnit", [](auto g) { return CGenerator_SetAmplitudeUnit(g, 72); }, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelLog::Get().Clear();
    row.call(byLogical);
    std::vector<std::string> calls = ModelLog::Get().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "SetChannel(12)");  // the handle's channel first
    if (row.op) {
      EXPECT_EQ(calls.back(), row.op);
    }
    // By instrument id: no channel of its own, the last selected one holds.
    ModelLog::Get().Clear();
    row.call(byInstrument);
    calls = ModelLog::Get().Calls();
    if (row.op) {
      // The exact comparison with a single entry shows that channel -1 leads to no SetChannel
      // call.
      EXPECT_EQ(calls, (std::vector<std::string>{row.op}));
    }
    EXPECT_EQ(byInstrument->Object()->SelectedChannel(), 12);
    // Null and unbound handles: 1.
    EXPECT_EQ(row.call(nullptr), 1);
  }
  // The base operation behind SetCalibrationFactor and SetAmplitudeUnit.
  EXPECT_EQ(CGenerator_SetAmplitudeUnit(byLogical, 72), 0);
  EXPECT_EQ(byLogical->Object()->AmplitudeUnit(12), 72);
  EXPECT_EQ(CGenerator_SetCalibrationFactor(byLogical, 1000.0, 6.0), 0);
  EXPECT_DOUBLE_EQ(byLogical->Object()->GetGeneratorCalibrationFactor(1000.0), 6.0);

  // Operations without channel selection.
  ModelLog::Get().Clear();
  EXPECT_EQ(CGenerator_SetChannel(byLogical, 11), 0);
  EXPECT_EQ(CGenerator_Reset(byLogical), 0);
  // Ends in the object's double parameter 0, and the object's own result comes back unchanged.
  EXPECT_EQ(CGenerator_SetTimeout(byLogical, 8.0), ModelLog::Get().lastResult);
  EXPECT_EQ(CGenerator_SetStateTracking(byLogical, 1), ModelLog::Get().lastResult);
  EXPECT_EQ(CGenerator_ShowWindow(byLogical, 1), ModelLog::Get().lastResult);
  EXPECT_EQ(ModelLog::Get().Calls(), (std::vector<std::string>{"SetChannel(11)", "Reset()", "SetParameterDouble(0,8)",
                                                               "SetStateTracking(1)", "ShowWindow(1)"}));
}

// The caller's references 2 and 3 become 7 and 6 for the object. The reference is checked before
// the handle: with 4 or 0 even a null handle gives 2, while with 2 or 3 a null handle gives 1.
TEST_F(TwogGenerator, FrequencyReferenceIsMappedAndCheckedFirst) {
  Install();
  CGeneratorIfc* g = Open("GSMT1");
  ASSERT_EQ(last_, 0);
  struct Row {
    int reference;
    int nullResult;
    const char* op;
  };
  const Row rows[] = {{2, 1, "SetFrequencyReference(7,10000000)"}, {3, 1, "SetFrequencyReference(6,10000000)"},
                      {4, 2, nullptr}, {0, 2, nullptr}};
  for (const Row& row : rows) {
    EXPECT_EQ(CGenerator_SetFrequencyReference(nullptr, row.reference, 10e6), row.nullResult) << row.reference;
    ModelLog::Get().Clear();
    int result = CGenerator_SetFrequencyReference(g, row.reference, 10e6);
    if (row.op) {
      EXPECT_EQ(ModelLog::Get().Calls(), (std::vector<std::string>{row.op}));
      EXPECT_EQ(result, RecordingTester<1>::kRecorded);
    } else {
      EXPECT_EQ(result, 2);
      EXPECT_TRUE(ModelLog::Get().Calls().empty());
    }
  }
  EXPECT_EQ(A::Count(), 0u);
}

TEST_F(TwogGenerator, IdentificationTextsAreCutToTheirBuffers) {
  Install();
  CGeneratorIfc* g = Open("GSMT1");
  ASSERT_EQ(last_, 0);
  // Five bytes hold four characters and the terminator, so the firmware A.09.13 comes back as
  // A.09.
  char m[5], mo[5], s[5], f[5];
  EXPECT_EQ(CGenerator_GetIdentification(g, m, 5, mo, 5, s, 5, f, 5), 0);
  EXPECT_STREQ(m, "Agil");
  EXPECT_STREQ(mo, "8960");
  EXPECT_STREQ(s, "GB46");
  EXPECT_STREQ(f, "A.09");
  // A length of 0 or less writes nothing.
  char keep[4] = "abc";
  EXPECT_EQ(CGenerator_GetIdentification(g, keep, 0, keep, -1, keep, 0, keep, 0), 0);
  EXPECT_STREQ(keep, "abc");
  // A failed identification leaves empty texts.
  tester_.FailNext(testkit::FakeOp::SendReceive, 4);
  // Filled beforehand, so the empty texts below show that the export cleared them.
  char fm[50] = "x", fmo[50] = "x", fs[50] = "x", ff[50] = "x";
  EXPECT_EQ(CGenerator_GetIdentification(g, fm, 50, fmo, 50, fs, 50, ff, 50), 5);
  EXPECT_STREQ(fm, "");
  EXPECT_STREQ(fmo, "");
  EXPECT_STREQ(fs, "");
  EXPECT_STREQ(ff, "");
}

// An exception from the tester object must not leave the export; it becomes result 7 and a report
// naming that export.
TEST_F(TwogGenerator, ExceptionsAndChannelFailuresAreReported) {
  Install();
  CGeneratorIfc* g = Open("AudioGen12");
  ASSERT_EQ(last_, 0);
  ModelLog::Get().throwFrom = "SetAmplitude";
  EXPECT_EQ(CGenerator_SetAmplitude(g, 0.5), 7);
  EXPECT_EQ(A::Last().text, "An unexpected exception occurred in method CGenerator_SetAmplitude.");
  ModelLog::Get().throwFrom = "Reset";
  EXPECT_EQ(CGenerator_Reset(g), 7);
  EXPECT_EQ(A::Last().text, "An unexpected exception occurred in method CGenerator_Reset.");
  ModelLog::Get().throwFrom.clear();
  // A handle whose callback is null reports nothing.
  CGenerator_SetErrorMessageCallback(g, nullptr);
  A::Clear();
  ModelLog::Get().throwFrom = "SetPhase";
  EXPECT_EQ(CGenerator_SetPhase(g, 1.0), 7);
  EXPECT_EQ(A::Count(), 0u);
  // Unbound and null handles.
  CGeneratorIfc* unbound = CGenerator_Constructor(nullptr, A::Mode());
  // Made without Open, which would have bound it, but listed so that the fixture still destroys
  // it.
  generators_.push_back(unbound);
  EXPECT_EQ(CGenerator_Reset(unbound), 1);
  EXPECT_EQ(CGenerator_SetErrorMessageCallback(unbound, B::Mode()), 1);
  EXPECT_EQ(CGenerator_Initialize(nullptr, "GSMT1", nullptr, 0), 1);
  CGenerator_Destructor(nullptr);
  EXPECT_EQ(A::Count(), 0u);
  EXPECT_EQ(B::Count(), 0u);
}

}  // namespace
}  // namespace twogtest
