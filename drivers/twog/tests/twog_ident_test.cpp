// Identification through the bus server and the scripted tester: the type,
// class and firmware it finds, what it sends, and how every failure leaves
// the instrument free.
#include <cfloat>
#include <cstring>

#include "twog_fixture.h"

namespace twogtest {
namespace {

// Runs the GsmMobileTester_ initialisation against a fake bus and checks what the handle ends up
// with: type in force, class of tester object and firmware, or a result code and a report. Op and
// Ops turn the fake instrument's call list into text, so whole command sequences can be compared.
// Later tests make single steps fail, on the bus or in the model, and check that no object stays
// behind and the instrument is free again.
class TwogIdent : public TwogBench {};

// Settings keep their id and value and sends their data, as in "Setting 0=3000" or "SendReceive
// *IDN?"; other calls, such as Init or DevClear, are the name alone.
std::string Op(const testkit::FakeCall& call) {
  switch (call.op) {
    case testkit::FakeOp::Setting:
      return "Setting " + std::to_string(call.settingId) + "=" + std::to_string(call.value);
    case testkit::FakeOp::Send:
    case testkit::FakeOp::SendReceive:
      return std::string(testkit::FakeOpName(call.op)) + " " + call.data;
    default:
      return testkit::FakeOpName(call.op);
  }
}

std::vector<std::string> Ops(const testkit::FakeInstrument& tester) {
  std::vector<std::string> ops;
  for (const testkit::FakeCall& call : tester.Calls()) ops.push_back(Op(call));
  return ops;
}

// Expects either an object or a report. A classId of -1 selects the failure checks, in which type,
// firmware and number are not looked at.
struct IdentRow {
  const char* label;
  testkit::TwogIdentity identity;
  const char* configured;
  const char* requested;
  int result;
  const char* type;      // the type in force (out)
  int classId;           // -1: no object
  const char* firmware;  // the object's firmware text
  // Stays at -DBL_MAX for the unknown maker ACME, even where the firmware text is 1.0.
  double number;
  const char* report;    // a part of the handle's report
};

// Detected as AGE5515B E1968A, so a request for AGE5515B E1960A names the right model but the
// wrong application.
const testkit::TwogIdentity kE5515BRunningE1968A{
    "Agilent Technologies,8960 Series 10 E5515B,GB1,A.09.13\n", "\"E1968A\"\n", "", "", ""};

// The firmware text of an 8960 is the application name padded to ten characters, then the version,
// whose A.09.13 is read as 9.13. The configured AGE5515C is a prefix of the detected AGE5515C
// E1968A and stays the type in force, while the class is still that of the full type, 1. For a CMU
// the x counts as the decimal point: 5x04.12 gives 5.04, but 5x04 with no point after it gives
// result 3. An unknown maker keeps its raw firmware text, cut to 20 characters, so the alphabet
// ends at T.
const IdentRow kIdentRows[] = {
    {"8960 E1968A, nothing configured", testkit::kAgilent8960E1968A, "", "", 0, "AGE5515C E1968A", 1,
     "E1968A    A.09.13", 9.13, nullptr},
    {"8960 E1960A", testkit::kAgilent8960E1960A, "", "", 0, "AGE5515B E1960A", 0, "E1960A    A.07.14", 7.14,
     nullptr},
    {"configured prefix of the detected type", testkit::kAgilent8960E1968A, "AGE5515C", "", 0, "AGE5515C", 1,
     "E1968A    A.09.13", 9.13, nullptr},
    {"requested type of another application", kE5515BRunningE1968A, "", "AGE5515B E1960A", 1, "", -1, "", 0,
     "The expected instrument type AGE5515B E1960A (set in registry) for instrument id GSMT1\n has been detected "
     "of type AGE5515B E1968A. \nCannot use wrong driver when a dedicated driver exist. \nError in function "
     "GsmMobileTester_InitializeWithoutReset2. \n"},
    {"E6601A", testkit::kAgilentE6601A, "", "", 0, "AGE6601A", 5, "A.04.22", 4.22, nullptr},
    {"MT8820A", testkit::kAnritsuMT8820A, "", "", 0, "ANMT8820A", 2, "4.52 003", 4.52, nullptr},
    {"MT8820A without firmware blank", {"ANRITSU,MT8820A,62005,4.52\n", "", "", "", ""}, "", "", 3, "", -1, "", 0,
     "Firmware version not found in instrument response in method InitializeWithoutReset2."},
    {"CMU200 .02", testkit::kRohdeCmu200, "", "", 0, "RSCMU200", 3, "V5.04", 5.04, nullptr},
    {"CMU200 .30, x firmware", {"ROHDE&SCHWARZ,CMU 200-1100.0008.30,1,5x04.12\n", "", "", "", ""}, "", "", 0,
     "RSCMU200v30", 4, "5x04.12", 5.04, nullptr},
    {"CMU200 x without point", {"ROHDE&SCHWARZ,CMU 200-1100.0008.02,1,5x04\n", "", "", "", ""}, "", "", 3, "", -1,
     "", 0, "Firmware version not found in instrument response in method InitializeWithoutReset2."},
    {"Hewlett-Packard, nothing configured", {"HEWLETT-PACKARD,E4406A,US1,A.01\n", "", "", "", ""}, "", "", 1, "", -1,
     "", 0,
     "The instrument type E4406A for instrument id GSMT1 is invalid in function "
     "GsmMobileTester_InitializeWithoutReset2.\nSupported instrument types in this dll are: AGE5515A E1960A, "},
    {"unknown maker driven as configured", {"ACME,TS1,1,1.0\n", "", "", "", ""}, "AGE6601A", "", 0, "AGE6601A", 5,
     "1.0", -DBL_MAX, nullptr},
    {"requested type not in the table", testkit::kAgilent8960E1968A, "", "FOO", 1, "", -1, "", 0,
     "The instrument type FOO for instrument id GSMT1 is not acknowledged by this driver, function "
     "GsmMobileTester_InitializeWithoutReset2.\nSupported instrument types in this dll are: AGE5515A E1960A, "
     "AGE5515B E1960A, "},
    {"answer without comma", {"JUNK\n", "", "", "", ""}, "", "", 3, "", -1, "", 0,
     "Could not find ',' in response from instrument; aborting."},
    {"answer with two commas", {"Agilent Technologies,E6601A,MY1\n", "", "", "", ""}, "", "", 3, "", -1, "", 0,
     "Incorrect instrument response to \"*IDN?\"; failed to find ',' after Type."},
    {"firmware that does not read", {"Agilent Technologies,E6601A,MY1,X.YZ\n", "", "", "", ""}, "", "", 3, "", -1,
     "", 0, "Conversion error in method InitializeWithoutReset2."},
    {"empty firmware field", {"ACME,TS1,1,", "", "", "", ""}, "AGE6601A", "", 0, "AGE6601A", 5, "", -DBL_MAX,
     nullptr},
    {"long firmware field", {"ACME,TS1,1,ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", "", "", "", ""}, "AGE6601A", "", 0,
     "AGE6601A", 5, "ABCDEFGHIJKLMNOPQRST", -DBL_MAX, nullptr},
};

TEST_F(TwogIdent, TypeClassAndFirmwareByAnswer) {
  for (const IdentRow& row : kIdentRows) {
    SCOPED_TRACE(row.label);
    testkit::FakeBus bus;
    testkit::FakeInstrument tester = bus.AddInstrument("GSMT1", row.configured);
    bus.AddLogicalId("GsmMobileTester1", "GSMT1");
    ASSERT_TRUE(bus.Install());
    testkit::ScriptTester(tester, row.identity);
    testkit::StrictScript strict(tester);
    // The counts below are absolute, so what the row before left in the log, the reports and the
    // events has to go first.
    ModelLog::Get().Clear();
    A::Clear();
    events_.Clear();

    CIfcGsmMobileTester* handle = nullptr;
    char type[256] = {};
    std::strcpy(type, row.requested);
    EXPECT_EQ(GsmMobileTester_InitializeWithoutReset(&handle, A::Mode(), "GsmMobileTester1", type), row.result);
    // A handle is made even when the initialisation fails, so it has to be ended with Exit in both
    // cases.
    ASSERT_NE(handle, nullptr);
    if (row.classId >= 0) {
      EXPECT_STREQ(type, row.type);
      EXPECT_EQ(ModelLog::Get().Created(row.classId), 1);
      ASSERT_NE(handle->Object(), nullptr);
      EXPECT_EQ(handle->Object()->FirmwareText(), row.firmware);
      EXPECT_DOUBLE_EQ(handle->Object()->FirmwareNumber(), row.number);
      EXPECT_EQ(handle->Object()->Type(), row.type);
      EXPECT_EQ(A::Count(), 0u) << A::Last().text;
      // An instrument this driver does not know, driven as the configured type.
      EXPECT_EQ(events_.Contains("is driven as the configured type"), row.identity.idn.rfind("ACME", 0) == 0);
    } else {
      EXPECT_EQ(handle->Object(), nullptr);
      EXPECT_EQ(ModelLog::Get().created.size(), 0u);
      ASSERT_EQ(A::Count(), 1u);
      EXPECT_EQ(A::Last().text.rfind(row.report, 0), 0u) << A::Last().text;
      // Without an object the report carries the interface's caption, not the one naming
      // instrument and type.
      EXPECT_EQ(A::Last().caption, "ERROR in the interface class of cellprobe2.dll");
      // Checked before Exit, because the failure itself has to give the device back.
      EXPECT_FALSE(tester.HasDevice());
    }
    EXPECT_EQ(GsmMobileTester_Exit(handle), 0);
    EXPECT_FALSE(tester.HasDevice());
  }
}

TEST_F(TwogIdent, TranscriptOfAnIdentification) {
  Install();
  testkit::StrictScript strict(tester_);
  CIfcGsmMobileTester* handle = nullptr;
  char type[256] = {};
  ASSERT_EQ(GsmMobileTester_Initialize(&handle, A::Mode(), "GsmMobileTester1", type), 0);
  Keep(handle);
  // Setting 0 is the time-out. It is lowered to 200 for the bare Receive and raised to 3000 again
  // before *IDN?, so the query has the normal time to answer. The SYST commands can only follow
  // that answer, since it shows an 8960, whose full type needs the application name.
  EXPECT_EQ(Ops(tester_), (std::vector<std::string>{"Init", "Setting 0=3000", "DevClear", "Setting 0=200", "Receive",
                                                    "Setting 0=3000", "SendReceive *IDN?",
                                                    "Send SYST:APPL:FORM 'GSM'", "SendReceive SYST:CURR:TA:MODEL?",
                                                    "Setting 0=3000"}));
  // The handle's callback registered, the model started, then the reset of a
  // new object.
  std::vector<std::string> calls = ModelLog::Get().Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().rfind("RegisterErrorMessageCallback(", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
            (std::vector<std::string>{"InitializeWithoutReset(GSMT1,AGE5515C E1968A)", "Reset()"}));

  // Without reset: no device clear.
  testkit::FakeInstrument other = other_;
  testkit::ScriptTester(other, testkit::kRohdeCmu200);
  CIfcGsmMobileTester* second = nullptr;
  char secondType[256] = {};
  ASSERT_EQ(GsmMobileTester_InitializeWithoutReset(&second, A::Mode(), "GsmMobileTester2", secondType), 0);
  Keep(second);
  // The SYST commands are missing as well as the device clear: a CMU200 is typed from *IDN? alone.
  EXPECT_EQ(Ops(other), (std::vector<std::string>{"Init", "Setting 0=3000", "Setting 0=200", "Receive",
                                                  "Setting 0=3000", "SendReceive *IDN?", "Setting 0=3000"}));
}

TEST_F(TwogIdent, TesterApplicationAnswerIsReadWithinItsLength) {
  struct Row {
    const char* answer;
    int result;
  };
  // The name is the answer's characters 2 to 7, without quote or line end; a
  // short name makes a type the table does not hold.
  const Row rows[] = {{"\"E1968A\"\n", 0}, {"\"E1968A\"", 0}, {"\"E1968A\" and more\n", 0}, {"\"E19\"\n", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    testkit::FakeBus bus;
    // Configured without an application, so AGE5515C is the type handed back, and also the one the
    // report names when the application does not fit.
    testkit::FakeInstrument tester = bus.AddInstrument("GSMT1", "AGE5515C");
    ASSERT_TRUE(bus.Install());
    tester.On("*IDN?").Answer("Agilent Technologies,8960 Series 10 E5515C,GB1,A.09.13\n");
    tester.On("SYST:APPL:FORM 'GSM'");
    tester.On("SYST:CURR:TA:MODEL?").Answer(row.answer);
    A::Clear();
    CIfcGsmMobileTester* handle = nullptr;
    char type[256] = {};
    EXPECT_EQ(GsmMobileTester_InitializeWithoutReset(&handle, A::Mode(), "GSMT1", type), row.result);
    if (row.result == 0) {
      ASSERT_NE(handle->Object(), nullptr);
      // The same for each accepted row: text after the closing quote must not show up here.
      EXPECT_EQ(handle->Object()->FirmwareText(), "E1968A    A.09.13");
      EXPECT_STREQ(type, "AGE5515C");
      EXPECT_EQ(ModelLog::Get().Created(1), 1);
    } else {
      EXPECT_NE(A::Last().text.find("The instrument type AGE5515C for instrument id GSMT1 is invalid"),
                std::string::npos);
    }
    ModelLog::Get().Clear();
    GsmMobileTester_Exit(handle);
  }
}

// A time-out on *IDN? is set apart from other bus failures: it gives 1 and its own text, where bus
// code 3 on the same query gives 5.
TEST_F(TwogIdent, IdentificationTimeoutIsCode1AndTheInstrumentIsFree) {
  Install("", testkit::kAgilent8960E1968A, [](testkit::FakeInstrument& t) { t.On("*IDN?").Timeout(); });
  CIfcGsmMobileTester* handle = nullptr;
  char type[256] = {};
  EXPECT_EQ(GsmMobileTester_Initialize(&handle, A::Mode(), "GsmMobileTester1", type), 1);
  Keep(handle);
  EXPECT_EQ(A::Last().text, "Unable to identify instrument GSMT1 in function GsmMobileTester_InitializeWithoutReset2.");
  EXPECT_EQ(handle->Object(), nullptr);
  EXPECT_TRUE(InstrumentFree());
  // Every export on the unbound handle gives 1.
  EXPECT_EQ(GsmMobileTester_Reset(handle), 1);
  EXPECT_EQ(A::Last().text, "Invalid instrument object in function GsmMobileTester_Reset.");
}

TEST_F(TwogIdent, BusFailuresAreCode5AndTheInstrumentIsFree) {
  struct Row {
    const char* label;
    std::function<void(testkit::FakeInstrument&)> inject;
    // The code the row injects, expected again in the report text; the export's own result is 5
    // for each row.
    int busCode;
  };
  const Row rows[] = {
      {"open", [](auto& t) { t.SetInitResult(12); }, 12},
      {"time-out setting", [](auto& t) { t.FailNext(testkit::FakeOp::Setting, 6); }, 6},
      {"device clear", [](auto& t) { t.FailNext(testkit::FakeOp::DevClear, 4); }, 4},
      {"identification query", [](auto& t) { t.On("*IDN?").Fail(3); }, 3},
      {"application form", [](auto& t) { t.On("SYST:APPL:FORM 'GSM'").Fail(4); }, 4},
      {"application query", [](auto& t) { t.On("SYST:CURR:TA:MODEL?").Fail(6); }, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    testkit::FakeBus bus;
    testkit::FakeInstrument tester = bus.AddInstrument("GSMT1", "");
    ASSERT_TRUE(bus.Install());
    row.inject(tester);  // ahead of the script's rules
    testkit::ScriptTester(tester, testkit::kAgilent8960E1968A);
    A::Clear();
    CIfcGsmMobileTester* handle = nullptr;
    char type[256] = {};
    // The variant with reset is needed: the other one sends no device clear, so that row's failure
    // would not be met.
    EXPECT_EQ(GsmMobileTester_Initialize(&handle, A::Mode(), "GSMT1", type), 5);
    EXPECT_EQ(A::Last().text, "Bus server error " + std::to_string(row.busCode) +
                                  " has occured in function GsmMobileTester_InitializeWithoutReset2.");
    EXPECT_STREQ(type, "");
    EXPECT_EQ(handle->Object(), nullptr);
    tester.SetInitResult(0);
    EXPECT_TRUE(InstrumentFree());
    GsmMobileTester_Exit(handle);
  }
}

// Here the bus works and the model fails after the object was made. The model's code is handed on
// unchanged, 4 from the start-up or 6 from the reset, and not turned into the 5 of a bus failure.
TEST_F(TwogIdent, AFailedStartUpReleasesEverythingAndARetryIdentifiesAgain) {
  Install();
  struct Row {
    const char* label;
    bool withReset;
    int initializeResult, resetResult, result;
  };
  const Row rows[] = {{"model start-up", false, 4, 0, 4}, {"reset of a new object", true, 0, 6, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelLog::Get().Clear();
    ModelLog::Get().initializeResult = row.initializeResult;
    ModelLog::Get().resetResult = row.resetResult;
    tester_.ClearCalls();
    CIfcGsmMobileTester* handle = nullptr;
    char type[256] = {};
    int result = row.withReset ? GsmMobileTester_Initialize(&handle, A::Mode(), "GsmMobileTester1", type)
                               : GsmMobileTester_InitializeWithoutReset(&handle, A::Mode(), "GsmMobileTester1", type);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(handle->Object(), nullptr);
    // Were the half-started object kept, a later handle could be bound to it without any
    // identification.
    EXPECT_EQ(ModelLog::Get().destroyed, 1);
    EXPECT_TRUE(InstrumentFree());
    // The same handle again: identified afresh, not answered 0 for an
    // instrument never set up.
    ModelLog::Get().initializeResult = 0;
    ModelLog::Get().resetResult = 0;
    // The first attempt sent *IDN? too, and its query would otherwise satisfy the check on the
    // retry.
    tester_.ClearCalls();
    EXPECT_EQ(GsmMobileTester_InitializeWithoutReset(&handle, A::Mode(), "GsmMobileTester1", type), 0);
    EXPECT_TRUE(testkit::SentInOrder(tester_, {"*IDN?"}));
    EXPECT_NE(handle->Object(), nullptr);
    EXPECT_EQ(GsmMobileTester_Exit(handle), 0);
  }
}

// The scripted answers are used up in order, one by each wait below: 1 for success, 0 for a wrong
// answer, then a time-out.
TEST_F(TwogIdent, OperationCompleteWaitTakesALongerTimeoutForOneQuery) {
  Install("", testkit::kAgilent8960E1968A, [](testkit::FakeInstrument& t) {
    t.On("*OPC?").Answer("1\n").Answer("0\n").Timeout();
  });
  CIfcGsmMobileTester* handle = nullptr;
  char type[256] = {};
  ASSERT_EQ(GsmMobileTester_InitializeWithoutReset(&handle, A::Mode(), "GsmMobileTester1", type), 0);
  Keep(handle);
  cellprobe2::CBaseGsmMobileTester* object = handle->Object();
  tester_.ClearCalls();
  // 65000 is above the connection's 3000, so the time-out is raised for the query and then set
  // back.
  EXPECT_EQ(object->WaitOperationComplete("WaitForMeasurementComplete", 65000), 0);
  EXPECT_EQ(Ops(tester_), (std::vector<std::string>{"Setting 0=65000", "SendReceive *OPC?", "Setting 0=3000"}));
  tester_.ClearCalls();
  // 1000 is below 3000, so the time-out is not touched, not even lowered; the 5 comes from the
  // answer 0.
  EXPECT_EQ(object->WaitOperationComplete("WaitForMeasurementComplete", 1000), 5);  // within the connection's
  EXPECT_EQ(Ops(tester_), (std::vector<std::string>{"SendReceive *OPC?"}));
  EXPECT_EQ(A::Last().text, "Did not get 1 as responce from *OPC? in method WaitForMeasurementComplete.");
  tester_.ClearCalls();
  EXPECT_EQ(object->WaitOperationComplete("StartMeasurement", 9000), 5);
  EXPECT_EQ(A::Last().text, "Bus server error 2 has occured in method StartMeasurement.");
  // The time-out goes back to 3000 after a failed query too, or later commands would run with
  // 9000.
  EXPECT_EQ(Ops(tester_), (std::vector<std::string>{"Setting 0=9000", "SendReceive *OPC?", "Setting 0=3000"}));
}

TEST_F(TwogIdent, UnknownIdsAndTypeBuffers) {
  Install("AGE5515C");
  // An id the bus server does not know: opened as an instrument id, refused.
  CIfcGsmMobileTester* handle = nullptr;
  char type[256] = {};
  // Tries an unknown id and an overlong one together: of the 300 characters the handle keeps 99.
  EXPECT_EQ(GsmMobileTester_InitializeWithoutReset(&handle, A::Mode(), std::string(300, 'X').c_str(), type), 5);
  Keep(handle);
  EXPECT_EQ(handle->State().resolution, -1);
  EXPECT_EQ(handle->State().id.size(), 99u);
  // A null type buffer.
  CIfcGsmMobileTester* nullType = nullptr;
  // With no buffer to write to, the type in force can be read only from the handle's state.
  EXPECT_EQ(GsmMobileTester_InitializeWithoutReset(&nullType, A::Mode(), "GsmMobileTester1", nullptr), 0);
  Keep(nullType);
  EXPECT_EQ(nullType->State().type, "AGE5515C");
  // At most 20 characters and a terminator are written.
  CIfcGsmMobileTester* shared = nullptr;
  char small[32];
  // Filled with a marker so that a write beyond the type shows; the zero first byte then makes the
  // buffer an empty text.
  std::memset(small, 'Z', sizeof small);
  small[0] = '\0';
  // The handle with the null buffer is still bound to GSMT1, so this one joins its object and gets
  // the recorded type.
  ASSERT_EQ(GsmMobileTester_InitializeWithoutReset(&shared, A::Mode(), "GSMT1", small), 0);
  Keep(shared);
  EXPECT_STREQ(small, "AGE5515C");
  // Twenty characters and the terminator take indexes 0 to 20, so 21 is the first byte that must
  // stay untouched.
  EXPECT_EQ(small[21], 'Z');
  // A null variable address.
  EXPECT_EQ(GsmMobileTester_InitializeWithoutReset(nullptr, A::Mode(), "GSMT1", small), 1);
  EXPECT_EQ(GsmMobileTester_Exit(nullptr), 1);
}

}  // namespace
}  // namespace twogtest
