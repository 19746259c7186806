// The 96 wrappers as one table over the recording model: the operation each
// reaches with what arguments, a null handle, a handle without object (with
// the four texts that name their export) and an escaping exception (7 with
// the row's name); then the adapters one by one.
#include <cstring>
#include <type_traits>
#include <utility>

#include "export_table.h"
#include "threeg_fixture.h"

namespace threegtest {
namespace {

using Outcome = testkit::CanonicalOutcome;

// op is the name the model logs, message the name in the exception text and noObject the whole
// report for a handle without object. They are separate because several exports can share one
// operation.
struct Row {
  const char* exportName;
  const char* op;
  const char* message;
  const char* noObject;
  std::function<Outcome(CIfc3gppMobileTester*)> invoke;
};

// Args is deduced from the export's own signature, behind the handle, so a row cannot drift from
// the declaration. expect takes the same arguments and returns the call text the model should log,
// or an empty string for no exact check.
template <class... Args, class Expect>
Row MakeRow(const char* exportName, const char* op, const char* message, const char* noObject,
            int (*exported)(CIfc3gppMobileTester*, Args...), Expect expect) {
  // Captures by value, because the row is invoked long after MakeRow has returned.
  return {exportName, op, message, noObject, [=](CIfc3gppMobileTester* h) {
            return testkit::CanonicalCall(exported, h, expect);
          }};
}

// Expanded once for each entry of CP3_EXPORTS, inside a function that has a local named rows.
// params must bring its own parentheses, as it becomes the parameter list of the lambda.
#define THREEGTEST_ROW(exported, params, op, args, message, noObject)                                       \
  rows.push_back(MakeRow("ThreegppMobileTester_" #exported, #op, message, noObject,                         \
                         &ThreegppMobileTester_##exported,                                                  \
                         [] params { return THREEGTEST_CALL(#op, args); }));

// The table comes from the export list; the rows added by hand are those whose expected text or
// operation does not follow from a plain pass-through of the arguments.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  CP3_EXPORTS(THREEGTEST_ROW)
  rows.push_back(MakeRow("ThreegppMobileTester_GetMeasuredSpectrumEmissionMask", "GetMeasuredSpectrumEmissionMask",
                         "GetMeasuredSpectrumEmissionMask", CP3_NO_OBJECT,
                         &ThreegppMobileTester_GetMeasuredSpectrumEmissionMask,
                         [](char*) { return std::string(); }));
  // Returns an empty text because the pass byte handed to the operation is the export's own, and
  // its address cannot be known here. The loop then compares just the operation's name.
  rows.push_back(MakeRow("ThreegppMobileTester_GetMeasuredSpectrumEmissionMask2", "GetMeasuredSpectrumEmissionMask",
                         "GetMeasuredSpectrumEmissionMask", CP3_NO_OBJECT,
                         &ThreegppMobileTester_GetMeasuredSpectrumEmissionMask2,
                         [](char*, double*, int) { return std::string(); }));
  rows.push_back(MakeRow("ThreegppMobileTester_GetMeasuredSpectrumEmissionMask3", "GetMeasuredSpectrumEmissionMask",
                         "GetMeasuredSpectrumEmissionMask", CP3_NO_OBJECT,
                         &ThreegppMobileTester_GetMeasuredSpectrumEmissionMask3,
                         [](char*, double*, int, int*) { return std::string(); }));
  // Holds for the canonical arguments only: with -1.0 as the second one the export reaches a
  // different operation, which Adapters checks.
  rows.push_back(MakeRow("ThreegppMobileTester_SetReceiverMeasurementConditions2",
                         "SetReceiverMeasurementConditions2", "SetReceiverMeasurementConditions2", CP3_NO_OBJECT,
                         &ThreegppMobileTester_SetReceiverMeasurementConditions2,
                         [](int a, double b) { return testkit::CallText("SetReceiverMeasurementConditions2", a, b); }));
  return rows;
}

class ThreegForward : public ThreegBench {};

TEST_F(ThreegForward, EveryWrapper) {
  Install();
  CIfc3gppMobileTester* bound = nullptr;
  char type[256] = {};
  ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&bound, A::Mode(), "3gppMobileTester1", type), 0);
  Keep(bound);
  // A failed start still hands back a handle, with its callback but without an object, and that
  // handle needs an Exit as well. It reports to B and the bound one to A, so the two cannot be
  // mixed up.
  CIfc3gppMobileTester* unbound = nullptr;
  ASSERT_NE(ThreegppMobileTester_InitializeWithoutReset(&unbound, B::Mode(), "NoSuchTester", type), 0);
  Keep(unbound);

  const std::vector<Row> rows = Rows();
  EXPECT_EQ(rows.size(), 95u);  // with RegisterErrorMessageCallback (below): all 96
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exportName);
    ModelLog::Get().Clear();
    Outcome outcome = row.invoke(bound);
    std::vector<std::string> calls = ModelLog::Get().Calls();
    ASSERT_FALSE(calls.empty());
    // (The spectrum-mask rows pass a pass byte of their own: checked below.)
    if (!outcome.expected.empty()) {
      EXPECT_EQ(calls.front(), outcome.expected);
    }
    // The bracket belongs to the comparison: without it SetReceiverMeasurementConditions2 would
    // pass for SetReceiverMeasurementConditions.
    EXPECT_EQ(calls.front().rfind(std::string(row.op) + "(", 0), 0u);
    // The model's result must come back unchanged, not turned into a general error code.
    EXPECT_EQ(outcome.result, ModelLog::Get().lastResult);

    A::Clear();
    B::Clear();
    ModelLog::Get().Clear();
    EXPECT_EQ(row.invoke(nullptr).result, 1);
    EXPECT_TRUE(ModelLog::Get().Calls().empty());
    EXPECT_EQ(row.invoke(unbound).result, 1);
    // B was cleared before both calls, so a count of 1 also shows that the null handle reported
    // nothing to it.
    ASSERT_EQ(B::Count(), 1u);
    EXPECT_EQ(B::Last().text, row.noObject);
    EXPECT_EQ(B::Last().caption, "ERROR in the interface of cellprobe3.dll");

    // Makes the model throw from this operation. The export has to catch it, since an exception
    // must not cross into the caller, and turn it into 7 and one report.
    ModelLog::Get().throwFrom = row.op;
    A::Clear();
    EXPECT_EQ(row.invoke(bound).result, 7);
    ASSERT_EQ(A::Count(), 1u);
    EXPECT_EQ(A::Last().text, std::string("An unexpected exception occurred in method ") + row.message + ".");
  }
  EXPECT_EQ(prompts_.Count(), 0u);
}

TEST_F(ThreegForward, Adapters) {
  Install();
  CIfc3gppMobileTester* h = nullptr;
  char type[256] = {};
  ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&h, A::Mode(), "3gppMobileTester1", type), 0);
  Keep(h);
  struct Case {
    std::function<int()> call;
    const char* op;
  };
  // A flag is judged by its low byte: 0x101 and 0x201 leave 1 and are true, 0x100 leaves 0 and is
  // false. Other nonzero values do not count as true, as the 2 shows. For the receiver conditions
  // -1.0 selects the form without a confidence level and swaps the arguments, while 0.0 is still a
  // level.
  const Case cases[] = {
      {[&] { return ThreegppMobileTester_SetReceiverMeasurementConditions2(h, 7, -1.0); },
       "SetReceiverMeasurementConditions(-1,7)"},
      {[&] { return ThreegppMobileTester_SetReceiverMeasurementConditions2(h, 7, 0.0); },
       "SetReceiverMeasurementConditions2(7,0)"},
      {[&] { return ThreegppMobileTester_SetStateTracking(h, 0x101); }, "SetStateTracking(true)"},
      {[&] { return ThreegppMobileTester_SetStateTracking(h, 2); }, "SetStateTracking(false)"},
      {[&] { return ThreegppMobileTester_EnableErrorAlertInUserThread(h, 1); }, "EnableErrorAlertInUserThread(true)"},
      {[&] { return ThreegppMobileTester_InstrumentCalibration(h, nullptr, 0x201); },
       "InstrumentCalibration((nil),true)"},
      {[&] { return ThreegppMobileTester_InstrumentCalibration(h, nullptr, 0x100); },
       "InstrumentCalibration((nil),false)"},
      {[&] { return ThreegppMobileTester_SetChannelPowerMeasurementConditions(h, 18, 2); },
       "SetChannelPowerMeasurementConditions(18,2)"},
  };
  for (const Case& c : cases) {
    ModelLog::Get().Clear();
    c.call();
    ASSERT_FALSE(ModelLog::Get().Calls().empty()) << c.op;
    EXPECT_EQ(ModelLog::Get().Calls().front(), c.op);
  }
  // The uplink table for the form without a direction.
  EXPECT_EQ(ThreegppMobileTester_SetCalibrationFactor(h, 2e9, 1.5), 0);
  // The form without a direction fills table 95 and must leave 96 empty, because a first point
  // there would end its fallback to 95.
  EXPECT_EQ(h->Object()->Table(95).Count(), 1);
  EXPECT_EQ(h->Object()->Table(96).Count(), 0);
  // The spectrum-mask pass byte: 0 to start with, the operation's byte or
  // its truth.
  char pass = 'x';
  // Starting from 'x' shows that the export writes the byte even when the operation leaves it
  // alone.
  EXPECT_EQ(ThreegppMobileTester_GetMeasuredSpectrumEmissionMask2(h, &pass, nullptr, 0),
            RecordingTester::kRecorded);
  EXPECT_EQ(pass, 0);  // the operation wrote nothing: FAIL
  ModelLog::Get().Clear();
  char pass3 = 'x';
  int validity = 0;
  ThreegppMobileTester_GetMeasuredSpectrumEmissionMask3(h, &pass3, nullptr, 3, &validity);
  // 32 is the length of the name with its bracket. The text behind it holds pointer values that
  // change from run to run, so only the name and the length 3 are compared.
  EXPECT_EQ(ModelLog::Get().Calls().front().substr(0, 32), "GetMeasuredSpectrumEmissionMask(");
  EXPECT_NE(ModelLog::Get().Calls().front().find(",3,"), std::string::npos);
  EXPECT_EQ(pass3, 0);
}

TEST_F(ThreegForward, RegisterErrorMessageCallbackReplacesTheHandlesOwn) {
  Install();
  char type[256] = {};
  CIfc3gppMobileTester* unbound = nullptr;
  ASSERT_NE(ThreegppMobileTester_InitializeWithoutReset(&unbound, A::Mode(), "NoSuchTester", type), 0);
  Keep(unbound);
  A::Clear();
  // The new callback is stored before the object is looked for, so the complaint about the missing
  // object already goes to B and A stays silent.
  EXPECT_EQ(ThreegppMobileTester_RegisterErrorMessageCallback(unbound, B::Mode()), 1);
  EXPECT_EQ(A::Count(), 0u);
  EXPECT_EQ(B::Last().text, "Invalid instrument object");
  CIfc3gppMobileTester* bound = nullptr;
  ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&bound, A::Mode(), "3gppMobileTester1", type), 0);
  Keep(bound);
  EXPECT_EQ(ThreegppMobileTester_RegisterErrorMessageCallback(bound, B::Mode()), 0);
  EXPECT_TRUE(bound->Object()->Callbacks().Holds(bound));
  // The handle is the owner key, so a second registration replaces its entry; a count of 2 would
  // mean that A still receives reports.
  EXPECT_EQ(bound->Object()->Callbacks().Count(), 1u);
  EXPECT_EQ(ThreegppMobileTester_RegisterErrorMessageCallback(nullptr, B::Mode()), 1);
}

}  // namespace
}  // namespace threegtest
