// The configuration table: loading the registry tree and resolving logical ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bus_tree.h"
#include "config.h"
#include "regvalue.h"
#include "testkit/capture.h"

namespace {

using busbroker::CDataForAllDevice;
using bustest::Dword;
using bustest::Instrument;
using bustest::Logical;
using bustest::Sz;

class BusConfigTable : public ::testing::Test {
 protected:
  CDataForAllDevice Load(bool startTraceOn = false) {
    return CDataForAllDevice(busbroker::kInstrumentPath, busbroker::kLogicalIdPath, startTraceOn);
  }
  // The resolved target, slot and sub-part of a logical id, or "gone".
  static std::string Resolved(const CDataForAllDevice& table, const char* id) {
    int index = table.FindLogicalIndex(id);
    if (index < 0) return "gone";
    const busbroker::LogicalRecord& record = table.Logical(index);
    return std::string(record.target) + "," + std::to_string(record.slot) + "," + std::to_string(record.subPart);
  }
  size_t Warnings(const std::string& part) {
    return events.FindAll({.source = "busbroker", .type = plat::EventType::Warning, .text = part}).size();
  }

  bustest::TempRoot root;
  testkit::EventCapture events;
};

TEST_F(BusConfigTable, LogicalIdsResolveWhateverTheirOrder) {
  // "A" points to "B" (later in the table), "Z" to "Y" (earlier): both land on
  // the instrument; "C" is one step.
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) {
    Instrument(root, "PS1");
    Logical(root, "A", "B");
    Logical(root, "B", "PS1");
    Logical(root, "C", "PS1");
    Logical(root, "Y", "PS1");
    Logical(root, "Z", "Y");
  }));
  CDataForAllDevice table = Load();
  EXPECT_EQ(Resolved(table, "A"), "PS1,-1,-1");
  EXPECT_EQ(Resolved(table, "B"), "PS1,-1,-1");
  EXPECT_EQ(Resolved(table, "C"), "PS1,-1,-1");
  EXPECT_EQ(Resolved(table, "Z"), "PS1,-1,-1");
  EXPECT_EQ(table.GetLogicalCount(), 5);
  EXPECT_EQ(events.Count(), 0u);
}

TEST_F(BusConfigTable, SlotAndSubPartComeFromTheFirstLinkThatSetsThem) {
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) {
    Instrument(root, "TESTER");
    Dword(Logical(root, "A", "B"), "SubPart", 2);
    plat::RegKey& b = Logical(root, "B", "C");
    Dword(b, "Slot", 5);
    Dword(b, "SubPart", 7);
    plat::RegKey& c = Logical(root, "C", "TESTER");
    Dword(c, "Slot", 9);
    Dword(c, "SubPart", 9);
    // A slot stored as text is not a slot.
    Sz(Logical(root, "D", "TESTER"), "Slot", "3");
  }));
  CDataForAllDevice table = Load();
  EXPECT_EQ(Resolved(table, "A"), "TESTER,5,2");
  EXPECT_EQ(Resolved(table, "B"), "TESTER,5,7");
  EXPECT_EQ(Resolved(table, "D"), "TESTER,-1,-1");
}

// A chain L000 -> L001 -> ... -> L<n-1> -> the instrument: the head needs n - 1
// steps to reach it.
void WriteChain(int links) {
  ASSERT_TRUE(bustest::WriteTree([links](plat::RegKey& root) {
    Instrument(root, "INSTR");
    char name[16], next[16];
    for (int i = 0; i < links; ++i) {
      std::snprintf(name, sizeof name, "L%03d", i);
      std::snprintf(next, sizeof next, "L%03d", i + 1);
      Logical(root, name, i + 1 < links ? next : "INSTR");
    }
  }));
}

TEST_F(BusConfigTable, AChainOf99StepsResolvesAndOneOf100IsRemoved) {
  WriteChain(100);  // head: 99 steps
  {
    CDataForAllDevice table = Load();
    EXPECT_EQ(Resolved(table, "L000"), "INSTR,-1,-1");
    EXPECT_EQ(table.GetLogicalCount(), 100);
    EXPECT_EQ(Warnings("is a cycle reference"), 0u);
  }
  WriteChain(101);  // head: 100 steps
  CDataForAllDevice table = Load();
  EXPECT_EQ(Resolved(table, "L000"), "gone");
  EXPECT_EQ(Resolved(table, "L001"), "INSTR,-1,-1");
  EXPECT_EQ(table.GetLogicalCount(), 100);
  EXPECT_EQ(Warnings("The LogicalId \"L000\" is illegal, does not point to an instrument or other logical id or is "
                     "a cycle reference."),
            1u);
}

TEST_F(BusConfigTable, CyclesSelfReferencesAndDanglingTargetsAreRemovedWithAWarningEach) {
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) {
    Instrument(root, "PS1");
    Logical(root, "A", "B");
    Logical(root, "B", "A");
    Logical(root, "SELF", "SELF");
    Logical(root, "DANGLING", "NOWHERE");
    root.Create("LogicalId").Create("NOVALUE");  // no "Instrument": dropped silently
    Logical(root, "OK", "PS1");
  }));
  CDataForAllDevice table = Load();
  for (const char* id : {"A", "B", "SELF", "DANGLING", "NOVALUE"}) EXPECT_EQ(Resolved(table, id), "gone") << id;
  EXPECT_EQ(Resolved(table, "OK"), "PS1,-1,-1");
  EXPECT_EQ(table.GetLogicalCount(), 1);
  for (const char* id : {"A", "B", "SELF", "DANGLING"})
    EXPECT_EQ(Warnings(std::string("The LogicalId \"") + id + "\" is illegal"), 1u) << id;
  EXPECT_EQ(Warnings("NOVALUE"), 0u);
}

TEST_F(BusConfigTable, IdsLongerThan20CharactersAreSkippedWithTheirWarning) {
  const std::string id20(20, 'I'), id21(21, 'J'), logical21(21, 'L'), target21(21, 'T');
  ASSERT_TRUE(bustest::WriteTree([&](plat::RegKey& root) {
    Instrument(root, id20);
    Instrument(root, id21);
    Logical(root, logical21, id20);
    Logical(root, "SHORT", target21);
    Logical(root, "GOOD", id20);
  }));
  CDataForAllDevice table = Load();
  EXPECT_NE(table.FindInstrument(id20.c_str()), nullptr);
  EXPECT_EQ(table.FindInstrument(id21.c_str()), nullptr);
  EXPECT_EQ(table.GetCount(), 1);
  EXPECT_EQ(Resolved(table, "SHORT"), "gone");
  EXPECT_EQ(Resolved(table, "GOOD"), id20 + ",-1,-1");
  EXPECT_EQ(Warnings("The instrument id \"" + id21 + "\" is too long!"), 1u);
  EXPECT_EQ(Warnings("Logical id \"" + logical21 + "\" is too long!"), 1u);
  EXPECT_EQ(Warnings("Instrument value \"" + target21 + "\" below logical id \"SHORT\" is too long!"), 1u);
}

TEST_F(BusConfigTable, InstrumentTypeComesFromTypeElseClassAndIsKeptUpTo20Characters) {
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) {
    Sz(Instrument(root, "T1"), "Type", "E3632A");
    Sz(Instrument(root, "T2"), "Class", "Vanto");
    plat::RegKey& both = Instrument(root, "T3");
    Sz(both, "Type", "FromType");
    Sz(both, "Class", "FromClass");
    Sz(Instrument(root, "T4"), "Type", std::string(21, 'x'));
    Sz(Instrument(root, "T5"), "Type", std::string(20, 'y'));
    Instrument(root, "T6");
  }));
  CDataForAllDevice table = Load();
  EXPECT_STREQ(table.GetInstrumentType("T1"), "E3632A");
  EXPECT_STREQ(table.GetInstrumentType("T2"), "Vanto");
  EXPECT_STREQ(table.GetInstrumentType("T3"), "FromType");
  EXPECT_STREQ(table.GetInstrumentType("T4"), "");
  EXPECT_STREQ(table.GetInstrumentType("T5"), std::string(20, 'y').c_str());
  EXPECT_STREQ(table.GetInstrumentType("T6"), "");
  EXPECT_EQ(table.GetInstrumentType("T7"), nullptr);
}

TEST_F(BusConfigTable, LookupsRegardCaseAndFindIndexWarnsOnAnUnknownId) {
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) {
    Instrument(root, "PS1");
    Logical(root, "Phone_1", "PS1");
  }));
  CDataForAllDevice table = Load();
  EXPECT_NE(table.FindInstrument("PS1"), nullptr);
  EXPECT_EQ(table.FindInstrument("ps1"), nullptr);
  EXPECT_EQ(table.FindLogicalIndex("PHONE_1"), -1);
  EXPECT_EQ(table.FindIndex("PS1"), 0);
  EXPECT_EQ(events.Count(), 0u);
  EXPECT_EQ(table.FindIndex("ps1"), -1);
  EXPECT_EQ(Warnings("No match of the device name in CDataForAllDevice::FindIndex()."), 1u);
}

TEST_F(BusConfigTable, RunTimeFieldsStartAsLoaded) {
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) { Instrument(root, "PS1"); }));
  for (bool traceOn : {false, true}) {
    CDataForAllDevice table = Load(traceOn);
    const busbroker::InstrumentRecord& record = table.Record(0);
    EXPECT_EQ(record.traceOn.load(), traceOn ? 1 : 0);
    EXPECT_EQ(record.viewFormat.load(), 0);
    EXPECT_EQ(record.sleepMs.load(), 0u);
    EXPECT_EQ(record.device.load(), nullptr);
    for (const auto& flag : record.switches) EXPECT_EQ(flag.load(), 1);
  }
}

TEST_F(BusConfigTable, AMissingTreeGivesAnEmptyTableWithoutReports) {
  CDataForAllDevice table = Load();
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.GetLogicalCount(), 0);
  EXPECT_EQ(events.Count(), 0u);
}

TEST(BusConfigProfile, RootValuesCountOnlyAsDwordOne) {
  struct Case {
    const char* what;
    std::function<void(plat::RegKey&)> fill;
    bool show, trace, traceLong;
  };
  const Case cases[] = {
      {"nothing", [](plat::RegKey&) {}, false, false, false},
      {"Show and Trace", [](plat::RegKey& r) { Dword(r, "Show", 1); Dword(r, "Trace", 1); }, true, true, false},
      {"Trace without Show", [](plat::RegKey& r) { Dword(r, "Show", 0); Dword(r, "Trace", 1); }, false, false, false},
      {"Show as text", [](plat::RegKey& r) { Sz(r, "Show", "1"); Dword(r, "Trace", 1); }, false, false, false},
      {"Show 2", [](plat::RegKey& r) { Dword(r, "Show", 2); }, false, false, false},
      {"TraceLong", [](plat::RegKey& r) { Dword(r, "TraceLong", 1); }, false, false, true},
  };
  for (const Case& c : cases) {
    plat::RegKey root("busbroker");
    c.fill(root);
    busbroker::CProfile profile;
    profile.Load(&root);
    EXPECT_EQ(profile.show, c.show) << c.what;
    EXPECT_EQ(profile.trace, c.trace) << c.what;
    EXPECT_EQ(profile.traceLong, c.traceLong) << c.what;
    EXPECT_EQ(profile.HexLimit(), c.traceLong ? 100000 : 1000) << c.what;
  }
}

TEST(BusConfigValues, WrongTypesAndLengthsCountAsAbsent) {
  plat::RegKey key("k");
  key.SetValue(plat::RegValue::Dword("Dword", 7));
  key.SetValue(plat::RegValue::Binary("Bin4", {1, 0, 0, 0}));
  key.SetValue(plat::RegValue::Binary("Bin2", {1, 0}));
  key.SetValue(plat::RegValue::String("Text", "12"));
  key.SetValue(plat::RegValue::Binary("TextWithNul", {'a', 'b', 0, 'c'}));
  EXPECT_EQ(busbroker::DwordOnly(key, "dword"), 7u);  // names without regard to case
  EXPECT_EQ(busbroker::DwordOnly(key, "Bin4"), std::nullopt);
  EXPECT_EQ(busbroker::DwordAny(key, "Bin4"), 1u);
  EXPECT_EQ(busbroker::DwordAny(key, "Bin2"), std::nullopt);
  EXPECT_EQ(busbroker::DwordAny(key, "Text"), std::nullopt);
  EXPECT_EQ(busbroker::StringOnly(key, "Dword"), std::nullopt);
  EXPECT_EQ(busbroker::StringAny(key, "TextWithNul"), "ab");
  EXPECT_EQ(busbroker::StringAnyMax(key, "Text", 1), std::nullopt);
  EXPECT_EQ(busbroker::StringAnyMax(key, "Text", 2), "12");
}

}  // namespace
