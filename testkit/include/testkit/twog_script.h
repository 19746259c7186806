// Scripted 2G testers for the cellprobe2 tests, on top of testkit/fake_bus.h.
//
//   testkit::FakeBus bus;
//   testkit::FakeInstrument t = bus.AddInstrument("GSMT1", "");
//   bus.AddLogicalId("GsmMobileTester1", "GSMT1");
//   ASSERT_TRUE(bus.Install());
//   testkit::ScriptTester(t, testkit::kAgilent8960E1968A);  // IDN, TA model, *OPT?, *OPC?
//   testkit::StrictScript strict(t);   // the test fails on a send no rule matched
//   ... run the driver ...
//   EXPECT_TRUE(testkit::SentInOrder(t, {"*IDN?", "SYST:APPL:FORM 'GSM'", "SYST:CURR:TA:MODEL?"}));
//   testkit::TranscriptMark mark(t);
//   ... a call that must not reach the instrument ...
//   EXPECT_TRUE(mark.NothingSince());
//
// The fake accepts a send that no rule matches, and a query then waits out
// its time-out: StrictScript turns that silent path into a test failure.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/fake_bus.h"

namespace testkit {

// The identity of one tester: its "*IDN?" answer and the answers of the
// family's own identity queries (empty: the family has none).
struct TwogIdentity {
  std::string idn;          // "*IDN?"
  std::string taModel;      // "SYST:CURR:TA:MODEL?" of an 8960 test set, the name in quotes
  std::string application;  // "SYST:APPL?"
  std::string options;      // "*OPT?"
  std::string mcmsv;        // "MCMSV?" of an MT8820
};

inline const TwogIdentity kAgilent8960E1960A{
    "Agilent Technologies,8960 Series 10 E5515B,GB44051234,A.07.14\n", "\"E1960A\"\n",
    "\"GSM Mobile Test\"\n", "\"002,003\"\n", ""};
inline const TwogIdentity kAgilent8960E1968A{
    "Agilent Technologies,8960 Series 10 E5515C,GB46311234,A.09.13\n", "\"E1968A\"\n",
    "\"GSM/GPRS Mobile Test\"\n", "\"002,003\"\n", ""};
inline const TwogIdentity kAgilent8960E1987A{
    "Agilent Technologies,8960 Series 10 E5515C,GB46311234,A.08.14\n", "\"E1987A\"\n",
    "\"GSM/GPRS/EGPRS Mobile Test\"\n", "\"002,003\"\n", ""};
inline const TwogIdentity kAgilentE6601A{"Agilent Technologies,E6601A,MY48101234,A.04.22\n", "", "", "", ""};
inline const TwogIdentity kAnritsuMT8820A{"ANRITSU,MT8820A,6200512345,4.52 003\n", "", "", "", "BASE 4.52,GSM 4.61\n"};
inline const TwogIdentity kRohdeCmu200{
    "ROHDE&SCHWARZ,CMU 200-1100.0008.02,101234,V5.04\n", "", "", "1;B21,B52,B56,K21\n", ""};
inline const TwogIdentity kRohdeCmu200v30{
    "ROHDE&SCHWARZ,CMU 200-1100.0008.30,101235,V3.80x12.04\n", "", "", "1;B21,B52,B56,K21\n", ""};

// The identity rules of a tester, and "*OPC?" answering 1. A CMU200's
// model addresses its functions: its rules carry the base address ("0;").
inline void ScriptTester(FakeInstrument& tester, const TwogIdentity& identity) {
  if (identity.idn.find("CMU 200") != std::string::npos) {
    if (!identity.options.empty()) tester.On("0;*OPT?").Answer(identity.options);
    tester.On("0;*OPC?").Answer("1\n");
  }
  tester.On("*IDN?").Answer(identity.idn);
  if (!identity.taModel.empty()) {
    tester.On("SYST:APPL:FORM 'GSM'");
    tester.On("SYST:CURR:TA:MODEL?").Answer(identity.taModel);
  }
  if (!identity.application.empty()) tester.On("SYST:APPL?").Answer(identity.application);
  if (!identity.options.empty()) tester.On("*OPT?").Answer(identity.options);
  if (!identity.mcmsv.empty()) tester.On("MCMSV?").Answer(identity.mcmsv);
  tester.On("*OPC?").Answer("1\n");
}

// Fails the running test, when it goes, for every send that no rule matched.
class StrictScript {
 public:
  explicit StrictScript(FakeInstrument tester) : tester_(std::move(tester)) {}
  ~StrictScript() {
    for (const std::string& send : tester_.Unmatched())
      ADD_FAILURE() << "no rule of " << tester_.Id() << " matched the send \"" << send << "\"";
  }
  StrictScript(const StrictScript&) = delete;
  StrictScript& operator=(const StrictScript&) = delete;

 private:
  FakeInstrument tester_;
};

// The texts appear among the instrument's sends in this order (others may
// come between them).
inline ::testing::AssertionResult SentInOrder(const FakeInstrument& tester, const std::vector<std::string>& texts) {
  const std::vector<std::string> sent = tester.Sent();
  size_t at = 0;
  for (const std::string& text : texts) {
    while (at < sent.size() && sent[at] != text) ++at;
    if (at == sent.size()) {
      std::string all;
      for (const std::string& s : sent) all += "\n  " + s;
      return ::testing::AssertionFailure() << "\"" << text << "\" not sent in order; sent:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// The calls the instrument took after a point of the test.
class TranscriptMark {
 public:
  explicit TranscriptMark(FakeInstrument tester) : tester_(std::move(tester)), mark_(tester_.Calls().size()) {}

  std::vector<FakeCall> Since() const {
    std::vector<FakeCall> calls = tester_.Calls();
    return std::vector<FakeCall>(calls.begin() + static_cast<long>(std::min(mark_, calls.size())), calls.end());
  }
  // Nothing reached the instrument since the mark (no call at all).
  ::testing::AssertionResult NothingSince() const {
    std::vector<FakeCall> calls = Since();
    if (calls.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << calls.size() << " calls since the mark:";
    for (const FakeCall& call : calls) failure << "\n  " << FakeOpName(call.op) << " " << call.data;
    return failure;
  }

 private:
  FakeInstrument tester_;
  size_t mark_;
};

// An IEEE 488.2 definite-length block ("#", the number of count digits,
// the byte count, the data) of single-precision floats, big-endian (as the
// 8960 sends its PCAL samples) or little-endian, whatever the host's order.
//   testkit::FloatBlock({1.0f, 2.0f})  ->  "#18" 3F 80 00 00 40 00 00 00
inline std::string FloatBlock(const std::vector<float>& values, bool bigEndian = true) {
  std::string data;
  for (float value : values) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) {
      const int shift = bigEndian ? 24 - 8 * k : 8 * k;
      data += static_cast<char>((bits >> shift) & 0xFF);
    }
  }
  const std::string count = std::to_string(data.size());
  return "#" + std::to_string(count.size()) + count + data;
}

}  // namespace testkit
