// The dialog model from model files the tests write: the tree, its bound, the
// value-change row, and the export without a display.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "parameter_dialog.h"
#include "plan_fixture.h"
#include "planeditor.h"
#include "testkit/capture.h"

namespace {

using planeditor::CInputParameterEditDlg;
using planeditor::ReadParameterTree;

// Goes through the dialog, so the indentation of the lines checks each node's depth too. The name
// must not be empty, or OnInitDialog would return before it reads the file.
std::vector<std::string> Lines(const std::filesystem::path& file) {
  CInputParameterEditDlg dialog("model", file);
  dialog.OnInitDialog();
  return dialog.TreeLines();
}

TEST(ParameterTree, TheTwoItemExampleNodeByNode) {
  plantest::ModelFiles files;
  // The example text has CRLF line ends, so comparing whole texts also shows that no carriage
  // return stays in a value.
  auto tree = ReadParameterTree(files.Write("Demo", plantest::kTwoItems));
  struct Expected {
    const char* text;
    int parent;
    int image;
  };
  // The parent numbers are positions in this same list: "B" is node 5 under node 4, and its three
  // details name 5. Item 0 is even and gets a value; item 1 is odd and gets the two limits.
  const Expected expected[] = {
      {"Settings", -1, 0}, {"A", 0, 1},      {"int", 1, 1},    {"5", 1, 1},     {"Limits", -1, 0},
      {"B", 4, 1},         {"dBm", 5, 1},    {"LL: -3", 5, 1}, {"UL: 3", 5, 1},
  };
  ASSERT_EQ(tree.nodes.size(), std::size(expected));
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tree.nodes[i].text, expected[i].text);
    EXPECT_EQ(tree.nodes[i].parent, expected[i].parent);
    EXPECT_EQ(tree.nodes[i].image, expected[i].image);
  }
  EXPECT_FALSE(tree.cut);
}

// Each case compares the whole list of lines, so a node too many fails as surely as a missing one.
// A line of blanks only is a node whose text is empty, with two blanks for each level.
TEST(ParameterTree, WhatTheFileHoldsDecidesTheNodes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // In MissingSectionHasNoEntries, items 0 and 1 read a count of 0 and are skipped, while item 2
  // keeps its even number and so gets a type and a value. The repeated entry_0_value shows that
  // the first one counts. Entry_9 lies beyond the count of 2 and Entry_x has no number, so both
  // are dropped. The blanks around "spaced" have to go in the profile reader, because Section
  // trims nothing.
  const Case cases[] = {
      {"NoEntriesNoNode",
       "[COMMON]\nNumberOfItem=2\n[TEST_ITEM_0]\nNumberOfEntry=0\nItemName=Empty\n"
       "[TEST_ITEM_1]\nNumberOfEntry=-1\nItemName=Negative\n",
       {"Negative"}},
      {"EvenItemsIgnoreLimitsOddItemsTheValue",
       "[COMMON]\nNumberOfItem=2\n[TEST_ITEM_0]\nNumberOfEntry=1\nItemName=S\nEntry_0_Name=A\nEntry_0_Type=t\n"
       "Entry_0_Value=v\nEntry_0_Value_LL=1\nEntry_0_Value_UL=2\n"
       "[TEST_ITEM_1]\nNumberOfEntry=1\nItemName=L\nEntry_0_Name=B\nEntry_0_Type=u\nEntry_0_Value=w\n"
       "Entry_0_Value_LL=3\nEntry_0_Value_UL=4\n",
       {"S", "  A", "    t", "    v", "L", "  B", "    u", "    LL: 3", "    UL: 4"}},
      {"MissingSectionHasNoEntries", "[COMMON]\nNumberOfItem=3\n[TEST_ITEM_2]\nNumberOfEntry=1\nItemName=Last\n",
       {"Last", "  ", "    ", "    "}},
      {"MissingKeysReadEmpty", "[COMMON]\nNumberOfItem=2\n[TEST_ITEM_1]\nNumberOfEntry=1\n",
       {"", "  ", "    ", "    LL: ", "    UL: "}},
      {"NoCount", "[COMMON]\n[TEST_ITEM_0]\nNumberOfEntry=1\nItemName=X\n", {}},
      {"NegativeCount", "[COMMON]\nNumberOfItem=-5\n", {}},
      {"CountThatIsNoNumber", "[COMMON]\nNumberOfItem=many\n[TEST_ITEM_0]\nNumberOfEntry=1\n", {}},
      {"SectionsAndKeysWithoutCase",
       "[common]\nnumberofitem=1\n[test_item_0]\nNUMBEROFENTRY=1\nitemname=Ok\nentry_0_name=n\n"
       "ENTRY_0_TYPE=t\nentry_0_value=v\nentry_0_value=second\n",
       {"Ok", "  n", "    t", "    v"}},
      {"QuotesAndOtherKeys",
       "[COMMON]\nNumberOfItem=1\n[TEST_ITEM_0]\nNumberOfEntry=2\nItemName=\"Quoted\"\n; a comment\n"
       "Entry_0_Name='n'\nEntry_0_Type=t\nEntry_9_Name=beyond\nEntry_x_Name=odd\nEntry_1_Name = spaced \n",
       {"Quoted", "  n", "    t", "    ", "  spaced", "    ", "    "}},
      {"KoreanTexts",
       "[COMMON]\nNumberOfItem=1\n[TEST_ITEM_0]\nNumberOfEntry=1\nItemName=전원 설정\nEntry_0_Name=전압\n"
       "Entry_0_Type=실수\nEntry_0_Value=3.8 볼트\n",
       {"전원 설정", "  전압", "    실수", "    3.8 볼트"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of files for each case, so that no case reads what another one wrote.
    plantest::ModelFiles files;
    EXPECT_EQ(Lines(files.Write(c.name, c.text)), c.lines);
  }
}

TEST(ParameterTree, MissingFileGivesAnEmptyTree) {
  plantest::ModelFiles files;
  EXPECT_TRUE(ReadParameterTree(files.Root() / "Model" / "None.mdl").nodes.empty());
  // The empty path is what ShowDllDialog passes on for a null or empty file name.
  EXPECT_TRUE(ReadParameterTree({}).nodes.empty());
  EXPECT_TRUE(ReadParameterTree(files.Root()).nodes.empty());  // a folder is no model file
}

TEST(ParameterTree, LongTextsAreShownWhole) {
  plantest::ModelFiles files;
  // Longer than a small fixed buffer for one value would hold; the section is read whole, so the
  // name must come back uncut.
  const std::string name(5000, 'n');
  auto tree = ReadParameterTree(files.Write(
      "Long", "[COMMON]\nNumberOfItem=1\n[TEST_ITEM_0]\nNumberOfEntry=1\nItemName=" + name + "\n"));
  // The item, its entry, and the entry's type and value; the last three are empty because their
  // keys are missing.
  ASSERT_EQ(tree.nodes.size(), 4u);
  EXPECT_EQ(tree.nodes[0].text, name);
}

// A corrupt count cannot make the tree without end.
TEST(ParameterTree, HugeCountsStopAtTheBound) {
  struct Case {
    const char* name;
    const char* text;
    size_t nodes;
  };
  // Entries: one item node and 3 * 33333 entry nodes make exactly 100000, and the next entry is
  // refused. Items: no item has a section, so no node is ever made and only the bound on the items
  // looked at ends the loop. Both counts still fit a 32-bit int, so they reach the loops as large
  // positive numbers.
  const Case cases[] = {
      {"Entries", "[COMMON]\nNumberOfItem=1\n[TEST_ITEM_0]\nNumberOfEntry=2000000000\nItemName=X\n",
       1 + 3 * ((planeditor::kMaxNodes - 1) / 3)},
      {"Items", "[COMMON]\nNumberOfItem=2000000000\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plantest::ModelFiles files;
    auto tree = ReadParameterTree(files.Write(c.name, c.text));
    EXPECT_TRUE(tree.cut);
    EXPECT_EQ(tree.nodes.size(), c.nodes);
    EXPECT_LE(tree.nodes.size(), planeditor::kMaxNodes);
  }
}

// The steps build on each other: the box counts and the text of the edit row carry over from one
// part to the next.
TEST(ParameterDialog, ValueRowRenamesOnScreenOnly) {
  plantest::ModelFiles files;
  // Collects the boxes that the dialog shows, so that their number and texts can be checked.
  testkit::ScriptedPrompts prompts;
  const auto file = files.Write("Demo", plantest::kTwoItems);
  CInputParameterEditDlg dialog("Demo", file);
  dialog.OnInitDialog();
  EXPECT_TRUE(dialog.ModifyEnabled());
  EXPECT_FALSE(dialog.ConfirmEnabled());
  EXPECT_EQ(dialog.Remembered(), -1);

  // Counting from 0: Settings, A, int, 5, Limits, B, dBm, then this one. Its parent is node 5,
  // whose text the box must show.
  dialog.OnTreeSelChanged(7);  // "LL: -3"
  EXPECT_EQ(dialog.Remembered(), 7);
  EXPECT_EQ(dialog.EditText(), "LL: -3");
  dialog.OnModifyClicked();
  EXPECT_FALSE(dialog.ModifyEnabled());
  EXPECT_TRUE(dialog.ConfirmEnabled());
  dialog.SetEditText("LL: -4");
  dialog.OnConfirmClicked();
  EXPECT_EQ(dialog.Tree().nodes[7].text, "LL: -4");
  EXPECT_TRUE(dialog.ModifyEnabled());
  EXPECT_FALSE(dialog.ConfirmEnabled());
  EXPECT_EQ(dialog.Remembered(), -1);
  ASSERT_EQ(prompts.Count(), 1u);
  EXPECT_EQ(prompts.Prompts()[0].text, "B");  // the parent's text

  // A top-level node's parent has no text; with nothing remembered no box.
  dialog.OnTreeSelChanged(0);
  // No modify click comes first: the model renames whenever a node is remembered, and leaves it to
  // the view to disable the button.
  dialog.SetEditText("Renamed");
  dialog.OnConfirmClicked();
  EXPECT_EQ(dialog.Tree().nodes[0].text, "Renamed");
  ASSERT_EQ(prompts.Count(), 2u);
  EXPECT_EQ(prompts.Prompts()[1].text, "");
  // The confirm before this one forgot the node, so the number of boxes stays at 2.
  dialog.OnConfirmClicked();
  EXPECT_EQ(prompts.Count(), 2u);
  dialog.OnTreeSelChanged(-1);
  EXPECT_EQ(dialog.Remembered(), -1);
  EXPECT_EQ(dialog.EditText(), "Renamed");  // left as it was
  dialog.OnTreeSelChanged(999);             // no such node
  EXPECT_EQ(dialog.Remembered(), -1);

  // The file is not touched.
  std::ifstream in(file, std::ios::binary);
  // Read in binary mode, so the CRLF line ends are compared byte for byte.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), plantest::kTwoItems);
}

TEST(ParameterDialog, EmptyModelNameGivesTheBoxAndNoTree) {
  plantest::ModelFiles files;
  testkit::ScriptedPrompts prompts;
  // The file is there and holds two items, so only the empty name can be the reason for the empty
  // tree.
  CInputParameterEditDlg dialog("", files.Write("Demo", plantest::kTwoItems));
  dialog.OnInitDialog();
  EXPECT_TRUE(dialog.Tree().nodes.empty());
  ASSERT_EQ(prompts.Count(), 1u);
  // Written out instead of using kNoInputFile, so that a change to the constant shows up here.
  EXPECT_EQ(prompts.Prompts()[0].text, "Input File이 없습니다.");
}

// Without a display the tree is logged and the call returns at once; the
// view library is not loaded, the file stays as it was.
TEST(ShowDllDialog, WithoutADisplayLogsTheTree) {
  // A single one of these with a value would count as a display and send the call to the view.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  plantest::ModelFiles files;
  testkit::ScriptedPrompts prompts;
  const auto file = files.Write("Demo", plantest::kTwoItems);
  const auto before = std::filesystem::last_write_time(file);
  const std::string longName(60, 'm');
  struct Case {
    std::string name;
    const char* file;
    std::string log;
  };
  // Named, because the cases keep a pointer into this string.
  const std::string path = file.string();
  // Log puts two blanks before each line on top of two for each level, so "int" at depth 2 stands
  // after six. The second case has no file and the third a Windows-style path to a missing one;
  // both leave just the heading line.
  const Case cases[] = {
      {longName, path.c_str(),
       "planeditor: " + longName +
           "\n  Settings\n    A\n      int\n      5\n  Limits\n    B\n      dBm\n      LL: -3\n      UL: 3\n"},
      {"모델", nullptr, "planeditor: 모델\n"},
      {"Missing", "C:\\Model\\none.mdl", "planeditor: Missing\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ShowDllDialog(c.name.c_str(), c.file), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
  }
  EXPECT_EQ(prompts.Count(), 0u);
  // RTLD_NOLOAD loads nothing and gives a handle only for a library already in the process, so
  // null shows that the calls above did not bring the view in.
  EXPECT_EQ(dlopen("planeditorview.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
}

}  // namespace
