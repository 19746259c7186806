// Identification through the bus server and the scripted tester, sharing,
// and the instrument free again after every failure.
#include <cfloat>
#include <cstring>
#include <thread>

#include "threeg_fixture.h"

namespace threegtest {
namespace {

class ThreegIdent : public ThreegBench {};

// configured is the type set on the bus for the instrument, requested the one the caller passes in
// the type buffer. Either can act as the expected type.
struct IdentRow {
  const char* label;
  const char* idn;
  const char* configured;
  const char* requested;
  int result;
  const char* type;
  int classId;  // -1: no object
  const char* firmware;
  double version;
  const char* report;  // start of the handle's report (null: none)
};

// Versions are compared as numbers: an MT8820A with 10.1 becomes ANMT8820B and one with 9.9 stays
// ANMT8820A, though as text "10.1" sorts before "9.9". "A.08.14" reads as 8.14, and "3x80.12" as
// 3.80 with the part behind the point left out. Without a version to read for a maker that is not
// known, -DBL_MAX stands in and the expected type decides the class. Overlong firmware is cut to
// 20 characters, while a requested type of 21 is refused.
const IdentRow kRows[] = {
    {"E5515C", kAgilentE5515C, "", "", 0, "AGE5515C", 0, "A.08.14", 8.14, nullptr},
    {"E6601A", "Agilent Technologies,E6601A,MY1,A.04.22\n", "", "", 0, "AGE6601A", 4, "A.04.22", 4.22, nullptr},
    {"MT8820A 10.1 is a B", "ANRITSU,MT8820A,62001,10.1 003\n", "", "", 0, "ANMT8820B", 2, "10.1 003", 10.1, nullptr},
    {"MT8820A 9.9", "ANRITSU,MT8820A,62001,9.9 003\n", "", "", 0, "ANMT8820A", 1, "9.9 003", 9.9, nullptr},
    {"MT8815A 9.9", "ANRITSU,MT8815A,62001,9.9 003\n", "", "", 0, "ANMT8815A", 1, "9.9 003", 9.9, nullptr},
    {"MT8820B", "ANRITSU,MT8820B,62001,4.00 003\n", "", "", 0, "ANMT8820B", 2, "4.00 003", 4.0, nullptr},
    {"unknown Anritsu", "ANRITSU,MT8000A,62001,4.00 003\n", "", "", 3, "", -1, "", 0,
     "Unknown Anritsu instrument model found in method InitializeWithoutReset."},
    {"Anritsu without blank", "ANRITSU,MT8820A,62001,4.00\n", "", "", 3, "", -1, "", 0,
     "Firmware version not found in instrument response in method InitializeWithoutReset"},
    {"CMU200 .02", "ROHDE&SCHWARZ,CMU 200-1100.0008.02,1,V5.04\n", "", "", 0, "RSCMU200", 3, "V5.04", 5.04, nullptr},
    {"CMU200 .30 x", "ROHDE&SCHWARZ,CMU 200-1100.0008.30,1,3x80.12\n", "", "", 0, "RSCMU200v30", 3, "3x80.12", 3.80,
     nullptr},
    {"no comma, expected type decides", "E5515C\n", "AGE5515C", "", 0, "AGE5515C", 0, "", -DBL_MAX, nullptr},
    {"empty answer, no expected type", "", "", "", 1, "", -1, "", 0,
     "The instrument type  for instrument id UMTS1 is invalid in function 3gppMobileTester_InitializeWithoutReset."
     "\nSupported instrument types in this dll are: AGE5515B, AGE5515C, ANMT8815A, ANMT8820A, ANMT8815B, ANMT8820B, "
     "RSCMU200, RSCMU200v30, AGE6601A\n"},
    {"one comma", "Agilent Technologies,E5515C\n", "", "", 3, "", -1, "", 0,
     "Incorrect instrument response to \"*IDN?\"; failed to find ',' after Type."},
    {"two commas", "Agilent Technologies,E5515C,GB1\n", "", "", 3, "", -1, "", 0,
     "Incorrect instrument response to \"*IDN?\"; failed to find ',' after Type."},
    {"wrong driver", "ANRITSU,MT8820B,62001,4.00 003\n", "AGE5515C", "", 1, "", -1, "", 0,
     "The expected instrument type AGE5515C (set in registry) for instrument id UMTS1\nhas been detected as type "
     "ANMT8820B.\nCannot use wrong driver when a dedicated driver exists.\n"},
    {"unknown maker driven as expected", "ACME,TS1,1,1.0\n", "", "AGE6601A", 0, "AGE6601A", 4, "1.0", -DBL_MAX,
     nullptr},
    {"expected type case-free", kAgilentE5515C, "age5515c", "", 0, "age5515c", 0, "A.08.14", 8.14, nullptr},
    {"Agilent firmware too short", "Agilent Technologies,E6601A,MY1,A\n", "", "", 3, "", -1, "", 0,
     "Conversion error in method InitializeWithoutReset."},
    {"R&S firmware empty", "ROHDE&SCHWARZ,CMU 200-1100.0008.02,1,", "", "", 3, "", -1, "", 0,
     "Conversion error in method InitializeWithoutReset."},
    {"R&S x without point", "ROHDE&SCHWARZ,CMU 200-1100.0008.02,1,5x04\n", "", "", 3, "", -1, "", 0,
     "Firmware version not found in instrument response in method InitializeWithoutReset"},
    {"an answer filling the buffer",
     "Agilent Technologies,8960 Series 10 E5515C,GB12345678901234567890123456789,A.08.14ABCDEFGHIJKLMNOPQRSTUVWXYZ",
     "", "", 0, "AGE5515C", 0, "A.08.14ABCDEFGHIJKLM", 8.14, nullptr},
    {"requested type too long", kAgilentE5515C, "", "AGE5515C-0123456789AB", 3, "", -1, "", 0,
     "Conversion error in method ThreegppMobileTester_InitializeWithoutReset."},
};

TEST_F(ThreegIdent, TypeClassAndFirmwareByAnswer) {
  for (const IdentRow& row : kRows) {
    SCOPED_TRACE(row.label);
    // Each row has a bus of its own, so neither the configured type nor the scripted answer
    // carries over.
    testkit::FakeBus bus;
    testkit::FakeInstrument tester = bus.AddInstrument("UMTS1", row.configured);
    bus.AddLogicalId("3gppMobileTester1", "UMTS1");
    ASSERT_TRUE(bus.Install());
    tester.On("*IDN?").Answer(row.idn);
    testkit::StrictScript strict(tester);
    ModelLog::Get().Clear();
    A::Clear();

    CIfc3gppMobileTester* handle = nullptr;
    char type[256] = {};
    // The buffer works both ways: it brings the requested type in and takes the detected one out.
    std::strcpy(type, row.requested);
    EXPECT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle, A::Mode(), "3gppMobileTester1", type), row.result);
    // Holds for the failing rows too: the caller always gets a handle to pass to Exit.
    ASSERT_NE(handle, nullptr);
    if (row.classId >= 0) {
      EXPECT_STREQ(type, row.type);
      ASSERT_EQ(ModelLog::Get().created, (std::vector<int>{row.classId}));
      ASSERT_NE(handle->Object(), nullptr);
      EXPECT_EQ(handle->Object()->FirmwareText(), row.firmware);
      EXPECT_DOUBLE_EQ(handle->Object()->FirmwareVersion(), row.version);
      EXPECT_EQ(A::Count(), 0u) << A::Last().text;
    } else {
      EXPECT_EQ(handle->Object(), nullptr);
      EXPECT_TRUE(ModelLog::Get().created.empty());
      ASSERT_EQ(A::Count(), 1u);
      // The text is compared whole, so a row must give the complete report.
      EXPECT_EQ(A::Last().text, row.report);
      EXPECT_EQ(A::Last().caption, "ERROR in the interface of cellprobe3.dll");
      // Checked before Exit: the failed start itself has to give the device back, without waiting
      // for the caller.
      EXPECT_FALSE(tester.HasDevice());
    }
    EXPECT_EQ(ThreegppMobileTester_Exit(handle), 0);
    EXPECT_FALSE(tester.HasDevice());
  }
}

TEST_F(ThreegIdent, BusResultsGoBackUnchangedAndTheInstrumentIsFree) {
  struct Row {
    const char* label;
    std::function<void(testkit::FakeInstrument&)> inject;
    int result;
    const char* report;
  };
  const Row rows[] = {
      {"open", [](auto& t) { t.SetInitResult(12); }, 12, nullptr},
      {"first setting", [](auto& t) { t.FailNext(testkit::FakeOp::Setting, 6); }, 6, nullptr},
      {"identification time-out", [](auto& t) { t.On("*IDN?").Timeout(); }, 2, nullptr},
      {"identification failure", [](auto& t) { t.On("*IDN?").Fail(4); }, 4, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    testkit::FakeBus bus;
    testkit::FakeInstrument tester = bus.AddInstrument("UMTS1", "AGE5515C");
    ASSERT_TRUE(bus.Install());
    row.inject(tester);
    // Scripted after the injected result, which is met first, as the expected 2 and 4 of the
    // identification rows show.
    tester.On("*IDN?").Answer(kAgilentE5515C);
    A::Clear();
    CIfc3gppMobileTester* handle = nullptr;
    char type[256] = {};
    EXPECT_EQ(ThreegppMobileTester_Initialize(&handle, A::Mode(), "UMTS1", type), row.result);
    // These results belong to the bus server and go back as plain return values, without a report
    // from the interface.
    EXPECT_EQ(A::Count(), 0u);
    EXPECT_EQ(handle->Object(), nullptr);
    // Takes back the open result of the first row, so that the look at the instrument is not
    // refused for that reason.
    tester.SetInitResult(0);
    EXPECT_TRUE(InstrumentFree());
    ThreegppMobileTester_Exit(handle);
  }
  // The third setting is reported.
  testkit::FakeBus bus;
  testkit::FakeInstrument tester = bus.AddInstrument("UMTS1", "AGE5515C");
  ASSERT_TRUE(bus.Install());
  // Two results of 0 let the first two settings through, and the 9 then meets the third. Unlike
  // the first setting, whose 6 came back as it was, this one returns 5 and names the 9 in its
  // report.
  tester.FailNext(testkit::FakeOp::Setting, 0);
  tester.FailNext(testkit::FakeOp::Setting, 0);
  tester.FailNext(testkit::FakeOp::Setting, 9);
  CIfc3gppMobileTester* handle = nullptr;
  char type[256] = {};
  EXPECT_EQ(ThreegppMobileTester_Initialize(&handle, A::Mode(), "UMTS1", type), 5);
  EXPECT_EQ(A::Last().text, "Bus server error 9 has occurred in function 3gppMobileTester_InitializeWithoutReset.");
  ThreegppMobileTester_Exit(handle);
}

TEST_F(ThreegIdent, LongIdsAndUnregisteredClasses) {
  Install();
  CIfc3gppMobileTester* handle = nullptr;
  char type[256] = {};
  // The id has 21 characters; it is refused rather than cut, since a shortened id could name
  // another instrument.
  EXPECT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle, A::Mode(), "ABCDEFGHIJKLMNOPQRSTU", type), 3);
  Keep(handle);
  EXPECT_EQ(A::Last().text, "Conversion error in method ThreegppMobileTester_InitializeWithoutReset.");
  // Takes away the class that the scripted E5515C answer leads to, so identification succeeds and
  // only the creation fails.
  cellprobe3::RegisterTesterClass(0, nullptr);
  CIfc3gppMobileTester* other = nullptr;
  EXPECT_EQ(ThreegppMobileTester_InitializeWithoutReset(&other, A::Mode(), "3gppMobileTester1", type), 1);
  Keep(other);
  EXPECT_EQ(A::Last().text, "Internal error: unrecognized class id");
  EXPECT_TRUE(InstrumentFree());
}

TEST_F(ThreegIdent, SharingResetsOnlyOnCreationAndTheLastExitDestroys) {
  Install();
  char type[256] = {};
  CIfc3gppMobileTester* first = nullptr;
  ASSERT_EQ(ThreegppMobileTester_Initialize(&first, A::Mode(), "3gppMobileTester1", type), 0);
  Keep(first);
  EXPECT_STREQ(type, "AGE5515C");
  testkit::TranscriptMark mark(tester_);
  CIfc3gppMobileTester* second = nullptr;
  char secondType[256] = {};
  // The first handle came by the logical id and this one by the instrument's own name. Sharing
  // works on the instrument behind both, so they must meet in one object.
  ASSERT_EQ(ThreegppMobileTester_Initialize(&second, B::Mode(), "UMTS1", secondType), 0);
  Keep(second);
  EXPECT_STREQ(secondType, "AGE5515C");
  EXPECT_EQ(second->Object(), first->Object());
  EXPECT_EQ(cellprobe3::Objects().GetCount(first->Object()), 2);
  // Joining an existing object sends nothing, neither an identification nor a reset that would
  // disturb the first user.
  EXPECT_TRUE(mark.NothingSince());
  int resets = 0;
  for (const std::string& call : ModelLog::Get().Calls()) resets += call == "Reset()";
  EXPECT_EQ(resets, 1);
  // A second Initialize on a bound handle compares types without regard to
  // case, on the shared path too.
  char cased[256] = "age5515c";
  // Points to the handle that is already bound, so it is not kept a second time; the fixture would
  // otherwise call Exit on it twice.
  CIfc3gppMobileTester* same = first;
  EXPECT_EQ(ThreegppMobileTester_Initialize(&same, A::Mode(), "3gppMobileTester1", cased), 0);
  CIfc3gppMobileTester* third = nullptr;
  EXPECT_EQ(ThreegppMobileTester_InitializeWithoutReset(&third, A::Mode(), "UMTS1", cased), 0);
  Keep(third);
  char other[256] = "ANMT8820A";
  // A type that really differs is refused with 1, and the handle keeps the object it had.
  EXPECT_EQ(ThreegppMobileTester_Initialize(&same, A::Mode(), "3gppMobileTester1", other), 1);
  EXPECT_EQ(A::Last().text, "Instrument UMTS1 requested as type ANMT8820A has allready been created as type AGE5515C.");
  // The object's reports reach every handle.
  B::Clear();
  // Direction 97 is invalid, which makes the object report. The call comes through the first
  // handle, yet B, registered by the second, must hear of it once.
  ThreegppMobileTester_SetCalibrationFactor2(first, 1e9, 1.0, 97);
  EXPECT_EQ(B::Count(), 1u);
  // Exit order.
  EXPECT_EQ(ThreegppMobileTester_Exit(first), 0);
  // Exit has ended the handle, so the fixture must not pass it to Exit again.
  Forget(first);
  EXPECT_EQ(ThreegppMobileTester_Exit(third), 0);
  Forget(third);
  // The handle that created the object is gone, but the second still uses it. The repeated
  // Initialize on the first handle added no use either, or the object would outlive the last Exit
  // below.
  EXPECT_EQ(ModelLog::Get().destroyed, 0);
  EXPECT_TRUE(tester_.HasDevice());
  EXPECT_EQ(ThreegppMobileTester_Exit(second), 0);
  Forget(second);
  EXPECT_EQ(ModelLog::Get().destroyed, 1);
  EXPECT_TRUE(InstrumentFree());
  EXPECT_EQ(ThreegppMobileTester_Exit(nullptr), 1);
}

TEST_F(ThreegIdent, AModelThatDoesNotStartIsReleasedAtOnce) {
  Install();
  // The model's own start result goes back to the caller as it is, while object and device are
  // released although the handle stays.
  ModelLog::Get().initializeResult = 5;
  CIfc3gppMobileTester* handle = nullptr;
  char type[256] = {};
  EXPECT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle, A::Mode(), "3gppMobileTester1", type), 5);
  Keep(handle);
  EXPECT_EQ(handle->Object(), nullptr);
  EXPECT_EQ(ModelLog::Get().destroyed, 1);
  EXPECT_TRUE(InstrumentFree());
  ModelLog::Get().initializeResult = 0;
  // Forgets the first identification, so the *IDN? found below proves that the second start asked
  // the instrument again.
  tester_.ClearCalls();
  EXPECT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle, A::Mode(), "3gppMobileTester1", type), 0);
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"*IDN?"}));
  EXPECT_NE(handle->Object(), nullptr);
}

TEST_F(ThreegIdent, BaseSendReceiveWaitsForTheAnswerNotification) {
  // Both queries have an answer ready, but only *OPC? raises the message-available bit 0x10 with
  // it. This difference alone decides the two results below.
  Install("", kAgilentE5515C, [](testkit::FakeInstrument& t) {
    t.On("*OPC?").Answer("1\n").Srq(0x10);
    t.On("SILENT?").Answer("1\n");
  });
  CIfc3gppMobileTester* handle = nullptr;
  char type[256] = {};
  ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle, A::Mode(), "3gppMobileTester1", type), 0);
  Keep(handle);
  // From here the clock moves only when the test says: the wait ends by the
  // notification, or by the time-out the test lets pass.
  clock_.SetAutoAdvance(false);
  char answer[32] = "untouched";
  int length = sizeof answer;
  EXPECT_EQ(ThreegppMobileTester_SendReceive(handle, "*OPC?", answer, &length), 0);
  EXPECT_STREQ(answer, "1\n");
  std::strcpy(answer, "untouched");
  // Set again before each call, because the length is passed by pointer and may have been changed.
  length = sizeof answer;
  // No message-available notification within the object's time-out: 2.
  std::thread later([&] {
    // Advances only once SendReceive is waiting on the clock; moved earlier, the 20 s would pass
    // before the wait began and it would never end.
    if (clock_.WaitForWaiters(1)) clock_.Advance(20000);
  });
  // Gives 2 although the answer lies ready at the instrument: without the notification it is not
  // read, and the buffer keeps its old text.
  EXPECT_EQ(ThreegppMobileTester_SendReceive(handle, "SILENT?", answer, &length), 2);
  later.join();
  clock_.SetAutoAdvance(true);
  EXPECT_STREQ(answer, "untouched");
  // The models' own query reads straight away.
  auto* model = static_cast<RecordingTester*>(handle->Object());
  // The same silent query now succeeds, as ModelQuery does not wait for a notification. The cast
  // holds because the fixture puts the recording model in place of the tester classes.
  length = sizeof answer;
  EXPECT_EQ(model->ModelQuery("SILENT?", answer, &length), 0);
}

}  // namespace
}  // namespace threegtest
