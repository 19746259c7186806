// The forwarding exports as one table over the recording model: each reaches
// its operation with its arguments unchanged and returns its result; a null
// handle, an unbound handle and an escaping exception give 1, 1 and 7 with
// the export's own texts.
#include <cfloat>
#include <cstring>
#include <type_traits>
#include <utility>

#include "twog_fixture.h"

namespace twogtest {
namespace {

using Outcome = testkit::CanonicalOutcome;

struct ForwardRow {
  const char* exportName;
  const char* op;
  std::function<Outcome(CIfcGsmMobileTester*)> invoke;
  const char* noObject = nullptr;   // texts other than the rule's
  const char* exception = nullptr;
};

template <class... Args>
ForwardRow Row(const char* exportName, const char* op, int (*exported)(CIfcGsmMobileTester*, Args...),
               const char* noObject = nullptr, const char* exception = nullptr) {
  return {exportName, op,
          [=](CIfcGsmMobileTester* h) {
            return testkit::CanonicalCall(exported, h, [op](Args... args) { return Call(op, args...); });
          },
          noObject, exception};
}

std::vector<ForwardRow> Rows() {
  std::vector<ForwardRow> rows;
#define TWOGTEST_ROW_FWD(name) rows.push_back(Row("GsmMobileTester_" #name, #name, &GsmMobileTester_##name));
#define TWOGTEST_ROW_HAND(name)
#define TWOGTEST_ROW(base, exported, name, params, args, text) TWOGTEST_ROW_##exported(name)
  CP2_TESTER_OPERATIONS(TWOGTEST_ROW)
#undef TWOGTEST_ROW
  rows.push_back(Row("GsmMobileTester_VerifyFirmwareVersion", "VerifyFirmwareVersion",
                     &GsmMobileTester_VerifyFirmwareVersion, "Invalid instrument object",
                     "An unexpected exception occurred in method VerifyFirmwareVersion."));
  rows.push_back(Row("GsmMobileTester_InstrumentCalibration", "InstrumentCalibration",
                     &GsmMobileTester_InstrumentCalibration,
                     "Invalid instrument object in method GsmMobileTester_InstrumentCalibration."));
  rows.push_back(Row("GsmMobileTester_SetTrigger2", "SetTrigger", &GsmMobileTester_SetTrigger2));
  rows.push_back({"GsmMobileTester_SetTrigger", "SetTrigger", [](CIfcGsmMobileTester* h) {
                    return Outcome{GsmMobileTester_SetTrigger(h, 90), Call("SetTrigger", 90, -DBL_MAX)};
                  }});
  return rows;
}

class TwogForward : public TwogBench {};

TEST_F(TwogForward, EveryExportReachesItsOperationUnchanged) {
  Install();
  CIfcGsmMobileTester* bound = nullptr;
  char type[256] = {};
  ASSERT_EQ(GsmMobileTester_InitializeWithoutReset(&bound, A::Mode(), "GsmMobileTester1", type), 0);
  Keep(bound);
  CIfcGsmMobileTester* unbound = nullptr;
  ASSERT_NE(GsmMobileTester_InitializeWithoutReset(&unbound, B::Mode(), "NoSuchTester", type), 0);
  Keep(unbound);
  ASSERT_EQ(unbound->Object(), nullptr);

  const std::vector<ForwardRow> rows = Rows();
  EXPECT_EQ(rows.size(), 83u);  // with RegisterErrorMessageCallback (below): every forwarding export
  for (const ForwardRow& row : rows) {
    SCOPED_TRACE(row.exportName);
    // Bound: one call of the operation, its arguments and result unchanged.
    ModelLog::Get().Clear();
    Outcome outcome = row.invoke(bound);
    // (GetIdentification goes on to the object's own SendReceive.)
    std::vector<std::string> calls = ModelLog::Get().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), outcome.expected);
    EXPECT_EQ(calls.size(), row.op == std::string("GetIdentification") ? 2u : 1u);
    EXPECT_EQ(outcome.result, ModelLog::Get().lastResult);

    // Null handle: 1, nothing called, nothing reported.
    ModelLog::Get().Clear();
    A::Clear();
    B::Clear();
    EXPECT_EQ(row.invoke(nullptr).result, 1);
    EXPECT_TRUE(ModelLog::Get().Calls().empty());

    // Unbound: 1 with the export's text, to the handle's own callback.
    EXPECT_EQ(row.invoke(unbound).result, 1);
    ASSERT_EQ(B::Count(), 1u);
    const std::string noObject =
        row.noObject ? row.noObject : std::string("Invalid instrument object in function ") + row.exportName + ".";
    EXPECT_EQ(B::Last().text, noObject);
    EXPECT_EQ(B::Last().caption, "ERROR in the interface class of cellprobe2.dll");

    // An exception: 7 with the export's text.
    ModelLog::Get().throwFrom = row.op;
    A::Clear();
    EXPECT_EQ(row.invoke(bound).result, 7);
    ASSERT_EQ(A::Count(), 1u);
    const std::string exception = row.exception ? row.exception
                                                : std::string("An unexpected exception occurred in method ") +
                                                      row.exportName + ".";
    EXPECT_EQ(A::Last().text, exception);
    EXPECT_EQ(prompts_.Count(), 0u);
  }
}

TEST_F(TwogForward, RegisterErrorMessageCallbackStoresTheCallbackFirst) {
  Install();
  char type[256] = {};
  CIfcGsmMobileTester* unbound = nullptr;
  ASSERT_NE(GsmMobileTester_InitializeWithoutReset(&unbound, A::Mode(), "NoSuchTester", type), 0);
  Keep(unbound);
  A::Clear();
  // The handle's report already goes to the new callback: a box.
  EXPECT_EQ(GsmMobileTester_RegisterErrorMessageCallback(unbound, testkit::MessageBoxMode()), 1);
  EXPECT_EQ(A::Count(), 0u);
  ASSERT_EQ(prompts_.Count(), 1u);
  EXPECT_NE(prompts_.Find("Invalid instrument object in function GsmMobileTester_RegisterErrorMessageCallback."),
            std::nullopt);
  EXPECT_EQ(GsmMobileTester_Reset(unbound), 1);
  EXPECT_EQ(prompts_.Count(), 2u);

  // Bound: the handle is the owner of its entry in the object's list.
  CIfcGsmMobileTester* bound = nullptr;
  ASSERT_EQ(GsmMobileTester_InitializeWithoutReset(&bound, A::Mode(), "GsmMobileTester1", type), 0);
  Keep(bound);
  ModelLog::Get().Clear();
  EXPECT_EQ(GsmMobileTester_RegisterErrorMessageCallback(bound, B::Mode()), 0);
  EXPECT_EQ(ModelLog::Get().Calls(), (std::vector<std::string>{Call("RegisterErrorMessageCallback",
                                                                    static_cast<const void*>(bound), B::Mode())}));
  EXPECT_TRUE(bound->Object()->TesterCallbacks().Holds(bound));
  EXPECT_EQ(bound->Object()->TesterCallbacks().Count(), 1u);
  EXPECT_EQ(GsmMobileTester_RegisterErrorMessageCallback(nullptr, B::Mode()), 1);
}

TEST_F(TwogForward, SendReceiveReachesTheInstrument) {
  Install();
  CIfcGsmMobileTester* bound = nullptr;
  char type[256] = {};
  ASSERT_EQ(GsmMobileTester_InitializeWithoutReset(&bound, A::Mode(), "GsmMobileTester1", type), 0);
  Keep(bound);
  char answer[100] = {};
  int length = sizeof answer;
  EXPECT_EQ(GsmMobileTester_SendReceive(bound, "*IDN?", answer, &length), 0);
  EXPECT_STREQ(answer, testkit::kAgilent8960E1968A.idn.c_str());
  EXPECT_EQ(length, static_cast<int>(testkit::kAgilent8960E1968A.idn.size()));
  EXPECT_EQ(GsmMobileTester_Send(bound, "*CLS"), 0);
  char info[400] = {};
  EXPECT_EQ(GsmMobileTester_GetIdentification(bound, info), 0);
  EXPECT_STREQ(info + 100, "8960 Series 10 E5515C");
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"*IDN?", "*CLS", "*IDN?"}));
}

}  // namespace
}  // namespace twogtest
