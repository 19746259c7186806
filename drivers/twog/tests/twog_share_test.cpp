// One tester object per instrument id, shared by the handles of both
// interfaces: what a second handle sends, who resets, who destroys, and who
// hears the object's reports.
#include <cstring>

#include "twog_fixture.h"

namespace twogtest {
namespace {

class TwogShare : public TwogBench {
 protected:
  CIfcGsmMobileTester* Open(ErrorMessageCallback callback, const char* id, char* type, bool reset = true) {
    CIfcGsmMobileTester* handle = nullptr;
    last_ = reset ? GsmMobileTester_Initialize(&handle, callback, id, type)
                  : GsmMobileTester_InitializeWithoutReset(&handle, callback, id, type);
    return Keep(handle);
  }
  int last_ = 0;
};

int Resets() {
  int n = 0;
  for (const std::string& call : ModelLog::Get().Calls()) n += call == "Reset()";
  return n;
}

TEST_F(TwogShare, HandlesOfOneIdShareOneObject) {
  Install();
  char type[256] = {};
  CIfcGsmMobileTester* first = Open(A::Mode(), "GsmMobileTester1", type);
  ASSERT_EQ(last_, 0);
  EXPECT_EQ(Resets(), 1);

  // A second handle, by logical id or instrument id: the same object, the
  // recorded type, not a command.
  testkit::TranscriptMark mark(tester_);
  char second[256] = {};
  CIfcGsmMobileTester* other = Open(B::Mode(), "GSMT1", second);
  ASSERT_EQ(last_, 0);
  EXPECT_EQ(other->Object(), first->Object());
  EXPECT_STREQ(second, "AGE5515C E1968A");
  EXPECT_TRUE(mark.NothingSince());
  EXPECT_EQ(Resets(), 1);  // only the call that created the object resets
  EXPECT_EQ(cellprobe2::Objects().GetCount(first->Object()), 2);

  // A second Initialize on a bound handle only compares types, case-free.
  char again[256] = "age5515c e1968a";
  CIfcGsmMobileTester* same = first;
  EXPECT_EQ(GsmMobileTester_Initialize(&same, A::Mode(), "GsmMobileTester1", again), 0);
  EXPECT_EQ(same, first);
  std::strcpy(again, "AGE6601A");
  EXPECT_EQ(GsmMobileTester_Initialize(&same, A::Mode(), "GsmMobileTester1", again), 1);
  EXPECT_EQ(A::Last().text,
            "Instrument GSMT1 requested as type AGE6601A has allready been created as type AGE5515C E1968A in "
            "function GsmMobileTester_InitializeWithoutReset2.");
  EXPECT_EQ(first->Object(), other->Object());
  EXPECT_TRUE(mark.NothingSince());
  EXPECT_EQ(Resets(), 1);

  // On the shared path the letter case counts.
  char cased[256] = "age5515c e1968a";
  CIfcGsmMobileTester* third = Open(B::Mode(), "GSMT1", cased);
  EXPECT_EQ(last_, 1);
  EXPECT_EQ(B::Last().text,
            "Instrument GSMT1, requested as type age5515c e1968a, has already been created as type AGE5515C E1968A "
            "in function GsmMobileTester_InitializeWithoutReset2.");
  EXPECT_EQ(third->Object(), nullptr);
  EXPECT_EQ(cellprobe2::Objects().GetCount(first->Object()), 2);
  EXPECT_EQ(GsmMobileTester_Exit(third), 0);  // takes no reference of the others'
  Forget(third);
  EXPECT_EQ(cellprobe2::Objects().GetCount(first->Object()), 2);

  // The first end keeps the object, the last destroys it and frees the instrument.
  EXPECT_EQ(GsmMobileTester_Exit(first), 0);
  Forget(first);
  EXPECT_EQ(ModelLog::Get().destroyed, 0);
  EXPECT_TRUE(tester_.HasDevice());
  EXPECT_EQ(GsmMobileTester_Exit(other), 0);
  Forget(other);
  EXPECT_EQ(ModelLog::Get().destroyed, 1);
  EXPECT_TRUE(InstrumentFree());
}

TEST_F(TwogShare, InitializeDoesNotResetAnObjectOpenedWithoutReset) {
  Install();
  char type[256] = {};
  Open(A::Mode(), "GsmMobileTester1", type, false);
  ASSERT_EQ(last_, 0);
  Open(A::Mode(), "GsmMobileTester1", type, true);
  ASSERT_EQ(last_, 0);
  EXPECT_EQ(Resets(), 0);
  EXPECT_FALSE(tester_.Calls().empty());
  for (const testkit::FakeCall& call : tester_.Calls()) EXPECT_NE(call.op, testkit::FakeOp::DevClear);
}

TEST_F(TwogShare, ReportsReachEveryHandleInOrderWithOneBox) {
  Install();
  char type[256] = {};
  CIfcGsmMobileTester* a = Open(A::Mode(), "GsmMobileTester1", type);
  CIfcGsmMobileTester* b = Open(B::Mode(), "GsmMobileTester1", type);
  CIfcGsmMobileTester* box1 = Open(testkit::MessageBoxMode(), "GsmMobileTester1", type);
  CIfcGsmMobileTester* box2 = Open(testkit::MessageBoxMode(), "GsmMobileTester1", type);
  ASSERT_NE(box2->Object(), nullptr);
  A::Clear();
  B::Clear();

  // An invalid direction: the object reports through all four.
  EXPECT_EQ(GsmMobileTester_SetCalibrationFactor(a, 900e6, 1.0, 97), 2);
  EXPECT_EQ(A::Count(), 1u);
  EXPECT_EQ(B::Count(), 1u);
  EXPECT_EQ(A::Last().caption, "ERROR in driver (cellprobe2.dll) for instrument GSMT1 (AGE5515C E1968A)");
  EXPECT_EQ(prompts_.Count(), 1u);
  EXPECT_TRUE(events_.Find({.source = "cellprobe2", .id = 2u}));

  // A handle's end takes its callback along; a null registration too.
  EXPECT_EQ(GsmMobileTester_Exit(a), 0);
  Forget(a);
  EXPECT_EQ(GsmMobileTester_RegisterErrorMessageCallback(box1, nullptr), 0);
  EXPECT_EQ(GsmMobileTester_SetCalibrationFactor(b, 900e6, 1.0, 97), 2);
  EXPECT_EQ(A::Count(), 1u);
  EXPECT_EQ(B::Count(), 2u);
  EXPECT_EQ(prompts_.Count(), 2u);
}

TEST_F(TwogShare, CallbackOrderFollowsRegistration) {
  Install();
  static std::vector<std::string> order;
  order.clear();
  struct Cb {
    static void First(const char*, const char*) { order.push_back("first"); }
    static void Second(const char*, const char*) { order.push_back("second"); }
  };
  char type[256] = {};
  CIfcGsmMobileTester* a = Open(&Cb::First, "GsmMobileTester1", type);
  CIfcGsmMobileTester* b = Open(&Cb::Second, "GsmMobileTester1", type);
  CIfcGsmMobileTester* c = Open(&Cb::First, "GsmMobileTester1", type);  // joins the entries of its callback
  ASSERT_NE(c->Object(), nullptr);
  GsmMobileTester_SetParameterInteger(b, 1, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "first", "second"}));
  (void)a;
}

TEST_F(TwogShare, GeneratorAndTesterHandlesShareTheObject) {
  Install();
  char type[256] = {};
  CIfcGsmMobileTester* t = Open(A::Mode(), "GsmMobileTester1", type);
  ASSERT_EQ(last_, 0);

  testkit::TranscriptMark mark(tester_);
  CGeneratorIfc* g = CGenerator_Constructor(nullptr, B::Mode());
  char genType[25] = {};
  EXPECT_EQ(CGenerator_Initialize(g, "AudioGen12", genType, sizeof genType), 0);
  EXPECT_STREQ(genType, "AGE5515C E1968A");
  EXPECT_EQ(g->Object(), t->Object());
  EXPECT_TRUE(mark.NothingSince());
  EXPECT_EQ(cellprobe2::Objects().GetCount(t->Object()), 2);

  // The generator handle's callback is registered by SetErrorMessageCallback
  // and goes with the handle.
  EXPECT_EQ(CGenerator_SetErrorMessageCallback(g, B::Mode()), 0);
  GsmMobileTester_SetCalibrationFactor(t, 1.0, 1.0, 97);
  EXPECT_EQ(B::Count(), 1u);
  EXPECT_EQ(GsmMobileTester_Exit(t), 0);
  Forget(t);
  EXPECT_EQ(ModelLog::Get().destroyed, 0);
  ASSERT_NE(g->Object(), nullptr);
  CGenerator_Destructor(g);
  EXPECT_EQ(ModelLog::Get().destroyed, 1);
  EXPECT_TRUE(InstrumentFree());
}

TEST_F(TwogShare, ATesterHandleVerifiesFirmwareOfAGeneratorMadeObject) {
  Install();
  CGeneratorIfc* g = CGenerator_Constructor(nullptr, B::Mode());
  char genType[25] = {};
  ASSERT_EQ(CGenerator_Initialize(g, "GsmMobileTester1", genType, sizeof genType), 0);
  char type[256] = {};
  CIfcGsmMobileTester* t = Open(A::Mode(), "GsmMobileTester1", type);
  ASSERT_EQ(t->Object(), g->Object());
  EXPECT_EQ(t->Object()->FirmwareText(), "E1968A    A.09.13");
  EXPECT_DOUBLE_EQ(t->Object()->FirmwareNumber(), 9.13);
  GsmMobileTester_Exit(t);
  Forget(t);
  CGenerator_Destructor(g);
  EXPECT_TRUE(InstrumentFree());
}

}  // namespace
}  // namespace twogtest
