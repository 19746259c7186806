// The trace window's model without a display: trace lines and dumps, the
// hidden window, the menus and their commands, the window values, the Options
// and Manual dialogs against an offline and a GPIB stand-in instrument, the
// log file, and writers that never wait.
#include "tracewindow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "bus_tree.h"
#include "held_answer.h"
#include "busbroker.h"
#include "config.h"
#include "diagnostics.h"
#include "process.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/virtual_clock.h"

namespace fs = std::filesystem;
using busbroker::CTraceWindow;
using bustrace::Action;
using bustrace::ManualButton;
using testkit::GpibSim;

namespace {

constexpr int kBoard = 0;
constexpr int kAddress = 7;
constexpr int kEbus = 14;  // the board library's bus error: BUS_ERR_GPIB_BUS

// Binary mode keeps the bytes as they are, so the log can be compared exactly. A file that cannot
// be opened reads as empty, just like an empty one.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each line of the text area.
std::vector<std::string> TextLines(CTraceWindow& window) {
  // The line feed that ends the text does not give an extra entry, but an empty line inside it
  // does: "a\n\n" gives "a" and "".
  std::vector<std::string> lines;
  std::string text = window.Text().Text(), line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The window a test made: the factory hands it out, without a view.
CTraceWindow* g_made = nullptr;
// g_made only borrows the window and dangles once that window is deleted, so the tests set it back
// to null. With false the window is built without a view and needs no display.
BusTraceWindow* MakeModelWindow() { return g_made = new CTraceWindow(false); }

// A station root with three instruments: TESTER on the GPIB stand-in, an
// offline one (its simulation file beside the test program) and one that no
// object opens.
class TraceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time from sharing a simulation file.
    // The same text names the instrument and, with .ini, its file.
    offline_ = "OFF" + std::to_string(getpid());
    simFile_ = plat::ModuleFileOf(reinterpret_cast<const void*>(&MakeModelWindow)).parent_path() / (offline_ + ".ini");
    // The 66 set for ReadStatusByte is hex 42, which the offline status byte case of ManualTest
    // expects to see as 0x42.
    std::ofstream(simFile_) << "[General]\nDefaultResponse=\nDefaultStatus=16\n[*IDN?]\nDefault=SIM,OFFLINE,0,1\n"
                               "[ReadStatusByte]\nDefaultStatus=66\n";
    ASSERT_TRUE(WriteTree(nullptr));
    previous_ = SetBusTraceWindowFactory(&MakeModelWindow);
  }
  void TearDown() override {
    g_made = nullptr;
    SetBusTraceWindowFactory(previous_);
    // With an error code, remove does not throw when the file is already gone.
    std::error_code ignored;
    fs::remove(simFile_, ignored);
  }

  // Writes the station root and then reattaches the bus library to it. The result is true only if
  // both work, and a failed write skips the reattaching. The callback may be empty; it runs last,
  // so it can add to or change what the fixture wrote.
  bool WriteTree(const std::function<void(plat::RegKey&)>& more) {
    const bool written = bustest::WriteTree([&](plat::RegKey& root) {
      plat::RegKey& gpib = root.Create("BusDevice").Create("Gpib");
      bustest::Sz(gpib, "Class", "CGpibNi");
      bustest::Dword(gpib, "BoardId", kBoard);
      bustest::Sz(root.Create("BusDevice").Create("Sim"), "Type", "COffLine");
      plat::RegKey& tester = bustest::Instrument(root, "TESTER");
      bustest::Dword(tester, "Address", kAddress);
      bustest::Sz(tester, "BusDevice", "Gpib");
      bustest::Sz(bustest::Instrument(root, offline_), "BusDevice", "Sim");
      bustest::Sz(bustest::Instrument(root, "UNOPENED"), "BusDevice", "Sim");
      if (more) more(root);
    });
    return written && BusReattachForTests();
  }

  // The index of an instrument in the table.
  int Index(const std::string& id) { return busbroker::Table()->FindIndex(id.c_str()); }

  bustest::TempRoot root_;
  std::string offline_;
  fs::path simFile_;
  BusTraceWindowFactory previous_ = nullptr;
};

// --- trace lines ---------------------------------------------------------------

TEST(TraceLine, Format) {
  // Twenty characters just fill the instrument column, so this name is printed whole and a longer
  // one is cut to it.
  const std::string id20 = "ABCDEFGHIJKLMNOPQRST";
  struct Case {
    uint64_t ms;
    std::string instrument, operation, text, line;
  };
  // A line has 9 characters of time, a blank, 20 of instrument, a blank, 12 of operation and ": ",
  // so the operation starts at 31 and the text at 45. Zero seconds stay blank and the milliseconds
  // are padded with blanks: 5 ms gives ".  5". Long times keep their last five digits of seconds:
  // 123456789.012 s prints as 56789.012. Names that are too long are cut, as "SetNotifyCallback"
  // is to "SetNotifyCal".
  const std::vector<Case> cases = {
      {1234, "PS1", "Send", "x", "    1.234 PS1                  Send        : x\n"},
      {5, "PS1", "Send", "", "     .  5 PS1                  Send        : \n"},
      {0, id20, "Receive", "y", "     .  0 " + id20 + " Receive     : y\n"},
      {1, id20 + "UVW", "SetNotifyCallback", "z", "     .  1 " + id20 + " SetNotifyCal: z\n"},
      {123456789012ULL, "", "", "t", "56789.012" + std::string(1 + 20 + 1 + 12, ' ') + ": t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(busbroker::FormatTraceLine(c.ms, c.instrument, c.operation, c.text), c.line);
  }
}

TEST_F(TraceWindowTest, LinesAreTimedFromTheWindowsCreationAndTextIsCutAt976) {
  // The virtual clock has to be in place before the window, which takes its zero at creation. The
  // line then shows 1.234 s, the time advanced since, and not 51.234 s.
  testkit::ScopedVirtualClock clock(50000);
  CTraceWindow window(false);
  window.Show(BUS_WINDOW_SHOW);
  clock.Advance(1234);
  window.TraceText("PS1", "Setting", "ID = 0, nValue = 5000");
  const std::string longText(2000, 'a');
  window.TraceText("PS1", "Setting", longText.c_str());
  window.TraceText("PS1", "Fmt", "%s %n %d");  // a text, never a format
  const std::vector<std::string> lines = TextLines(window);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "    1.234 PS1                  Setting     : ID = 0, nValue = 5000");
  // The 45 characters of the prefix do not count towards the 976, and the cut leaves no dots,
  // unlike the cut of a data dump.
  EXPECT_EQ(lines[1].size(), 45u + 976u);
  EXPECT_EQ(lines[1].substr(45), std::string(976, 'a'));
  EXPECT_EQ(lines[2].substr(45), "%s %n %d");
}

TEST(TraceLine, Dumps) {
  // The length is given because the text holds a NUL, at which a plain C string would end.
  const std::string bytes = std::string("A\0B\nC\rD", 7);
  struct Case {
    const char* name;
    bool hex;
    std::string data;
    int limit;
    std::string dump;
  };
  // The expected dumps are written as split literals, because "\xB6B" would read the B as one more
  // hex digit. The limit counts data bytes, not characters written.
  const std::vector<Case> cases = {
      {"ASCII shows NUL, LF and CR as the pilcrow", false, bytes, 1000, "A\xB6" "B\xB6" "C\xB6" "D"},
      {"hex: two upper-case digits and a blank", true, "\x0a\xff", 1000, "0A FF "},
      {"ASCII cut at the limit", false, std::string(1500, 'q'), 1000, std::string(1000, 'q') + "..."},
      {"hex cut at the limit", true, std::string(1500, '\x5a'), 1000, [] {
         std::string dump;
         // Each byte takes three characters, so 1000 bytes make 3000 characters before the dots.
         for (int i = 0; i < 1000; ++i) dump += "5A ";
         return dump + "...";
       }()},
      {"exactly the limit: no dots", false, std::string(1000, 'q'), 1000, std::string(1000, 'q')},
      {"empty", true, "", 1000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dump functions take the length as an int and do not stop at a NUL, so the size of the
    // string is passed rather than a terminated text.
    const int length = static_cast<int>(c.data.size());
    EXPECT_EQ(c.hex ? busbroker::HexDump(c.data.data(), length, c.limit)
                    : busbroker::AsciiDump(c.data.data(), length, c.limit),
              c.dump);
  }
}

TEST_F(TraceWindowTest, DataLinesFollowTheViewFormatAndTheTraceLongLimits) {
  CTraceWindow window(false);
  window.Show(BUS_WINDOW_SHOW);
  // The profile belongs to the whole process, so the switch is set back to false after use;
  // otherwise later tests would run with the long limits.
  busbroker::CProfile& profile = busbroker::Process().profile;
  // Longer than both long limits, 300000 bytes in ASCII and 100000 in hex, so that both dumps are
  // cut.
  const std::string big(400000, '\x41');

  profile.traceLong = false;
  window.TraceData("M", "Send", big.data(), 1500, 0);
  window.TraceData("M", "Send", big.data(), 1500, 1);
  window.TraceData("M", "Send", big.data(), 1500, 2);  // no such view: nothing
  profile.traceLong = true;
  window.TraceData("M", "Send", big.data(), static_cast<int>(big.size()), 0);
  window.TraceData("M", "Send", big.data(), static_cast<int>(big.size()), 1);
  profile.traceLong = false;

  const std::vector<std::string> lines = TextLines(window);
  // Five calls give four lines, because the one with view format 2 writes nothing.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(45), std::string(1000, 'A') + "...");
  // The short limit of 1000 bytes holds for hex as well: 3000 characters and three dots behind the
  // prefix.
  EXPECT_EQ(lines[1].size(), 45u + 3000u + 3u);
  EXPECT_EQ(lines[2].substr(45), std::string(300000, 'A') + "...");
  // The longest line: 100,000 bytes in hex, whole.
  EXPECT_EQ(lines[3].size(), 45u + 300000u + 3u);
  // The cut falls between bytes, so the last pair of digits is whole and keeps its blank before
  // the dots.
  EXPECT_EQ(lines[3].substr(lines[3].size() - 6), "41 ...");
}

TEST_F(TraceWindowTest, AHiddenWindowWritesNothingNotEvenErrorLines) {
  {
    // The broker lives in a block of its own, so that it and the window are gone before g_made is
    // cleared below.
    CBusBroker broker(nullptr);
    // ShowWindow makes the window through the factory even when asked to hide it. From here on
    // g_made points to it.
    ASSERT_EQ(broker.ShowWindow(BUS_WINDOW_HIDE), 0);
    ASSERT_NE(g_made, nullptr);
    EXPECT_FALSE(g_made->Active());
    // Send without Initialize fails, and the broker traces such a failure as an ERROR line. This
    // is an easy way to provoke one.
    EXPECT_EQ(broker.Send("x", 1), BUS_ERR_NOT_INITIALIZED);  // an error line, hidden
    g_made->TraceText("PS1", "Send", "hidden");
    g_made->TraceData("PS1", "Send", "hidden", 6, 0);
    EXPECT_EQ(g_made->Text().Text(), "");

    broker.ShowWindow(BUS_WINDOW_MINIMIZE);  // minimised is active
    EXPECT_TRUE(g_made->Active());
    EXPECT_EQ(broker.Send("x", 1), BUS_ERR_NOT_INITIALIZED);
    const std::vector<std::string> lines = TextLines(*g_made);
    // Only the line of the second Send is there. What came while the window was hidden is lost and
    // does not turn up once it is shown.
    ASSERT_EQ(lines.size(), 1u);
    // The comparison starts at the operation column, because the time in front of it comes from
    // the real clock.
    EXPECT_EQ(lines[0].substr(31), "ERROR       : The object is not created (not initialized)");
  }
  g_made = nullptr;  // went with the last object
}

TEST_F(TraceWindowTest, AViewLibraryThatDoesNotLoadIsAWarningAndTheModelRunsUnseen) {
  // An existing but empty folder as library directory makes the loading fail, whatever is
  // installed on the machine.
  const fs::path empty = fs::path(root_.Path()) / "no-libraries";
  fs::create_directories(empty);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);  // a display exists
  setenv("BENCHDESK_LIBDIR", empty.c_str(), 1);
  testkit::EventCapture events;
  // Here true asks for a view, unlike in the other tests. The event capture is set up first, so it
  // sees the warning.
  CTraceWindow window(true);
  window.Show(BUS_WINDOW_MINIMIZE);  // the view is loaded when the window is first shown
  // The variable holds for the whole process. It can go right after Show, since the attempt to
  // load is over by then, and it must not reach later tests.
  unsetenv("BENCHDESK_LIBDIR");
  EXPECT_FALSE(window.HasView());
  EXPECT_TRUE(events.Find({.source = "busbroker", .type = plat::EventType::Warning,
                           .text = "The trace window runs without its view: bustraceview could not be loaded"}));
  window.Show(BUS_WINDOW_SHOW);
  window.TraceText("PS1", "Send", "unseen");
  // The text still takes lines when the view is absent, so tracing does not depend on the library.
  EXPECT_EQ(TextLines(window).size(), 1u);
}

// --- menus and commands ------------------------------------------------------------

const bustrace::MenuItem* FindItem(const std::vector<bustrace::Menu>& menus, int id) {
  // The result points into the menus passed in. With a temporary, as in FindItem(model.Menus(),
  // id)->checked, it may be used only within that one expression. Separators are skipped whatever
  // id they carry, and an unknown id gives null.
  for (const bustrace::Menu& menu : menus)
    for (const bustrace::MenuItem& item : menu.items)
      if (item.id == id && !item.separator) return &item;
  return nullptr;
}

TEST_F(TraceWindowTest, TheMenusNameEveryInstrument) {
  CTraceWindow window(false);
  std::vector<bustrace::Menu> menus = window.Model().Menus();
  std::vector<std::string> titles;
  for (const bustrace::Menu& menu : menus) titles.push_back(menu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Log", "&Option", "&Manual...", "&Help"}));
  const int tester = Index("TESTER");
  ASSERT_GE(tester, 0);
  // The id of an instrument's command is the first id of its group plus the index in the table.
  // The Log and Option menus both count this way.
  const bustrace::MenuItem* log = FindItem(menus, bustrace::kCmdLogFirst + tester);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->text, "TESTER");
  EXPECT_TRUE(log->checkable);
  EXPECT_FALSE(log->checked);  // "Trace" is not set
  ASSERT_NE(FindItem(menus, bustrace::kCmdOptionsFirst + tester), nullptr);
  EXPECT_EQ(FindItem(menus, bustrace::kCmdOptionsFirst + tester)->text, "TESTER...");
  EXPECT_EQ(menus[2].items.size(), 3u + 3u + 2u);  // two commands, separator, three instruments, separator, file
  EXPECT_EQ(FindItem(menus, bustrace::kCmdClearScreen)->text, "Cl&ear screen");
}

TEST_F(TraceWindowTest, ManualIsGreyedUnlessManualIs1) {
  // The value 2 shows that the setting is compared with 1 and not merely tested for being
  // non-zero.
  for (uint32_t manual : {0u, 1u, 2u}) {
    SCOPED_TRACE(manual);
    // The tree is written anew for each value and the window is built after it, so the menus are
    // made from the value under test.
    ASSERT_TRUE(WriteTree([&](plat::RegKey& root) { bustest::Dword(root, "Manual", manual); }));
    CTraceWindow window(false);
    const bool offered = manual == 1;
    EXPECT_EQ(window.Model().Menus()[4].id, bustrace::kCmdManual);
    // Entry 4 is the title "&Manual..." itself. It carries a command id and is greyed as a whole.
    EXPECT_EQ(window.Model().Menus()[4].enabled, offered);
    EXPECT_EQ(window.Model().Command(bustrace::kCmdManual).action, offered ? Action::OpenManual : Action::None);
    EXPECT_EQ(window.Model().Command(bustrace::kCmdManual).action, Action::None);  // open already, or greyed
  }
}

TEST_F(TraceWindowTest, EveryCommandWithItsCheckMarksAndLines) {
  // Without Manual set to 1 the command is refused, and the OpenManual case further down would
  // fail.
  ASSERT_TRUE(WriteTree([](plat::RegKey& root) { bustest::Dword(root, "Manual", 1); }));
  CTraceWindow window(false);
  bustrace::Model& model = window.Model();
  const int tester = Index("TESTER");
  // Menus() is called afresh for each question, because the list it returns is a snapshot and an
  // older one would show old check marks.
  auto checked = [&](int id) { return FindItem(model.Menus(), id)->checked; };
  // The window has not been shown yet when these lines are read. The messages of the commands thus
  // reach the text even while trace lines are still dropped.
  auto lastLine = [&] { return TextLines(window).empty() ? std::string() : TextLines(window).back(); };
  const int count = busbroker::Table()->GetCount();

  // The version is taken before the command, since it has to change with the check marks. Someone
  // who keeps a copy of the menus can compare it to see that the copy is stale.
  uint64_t version = model.MenuVersion();
  EXPECT_EQ(model.Command(bustrace::kCmdLogAll).action, Action::None);
  EXPECT_EQ(lastLine(), "Switched on log of all devices.");
  for (int i = 0; i < count; ++i) EXPECT_TRUE(checked(bustrace::kCmdLogFirst + i));
  EXPECT_NE(model.MenuVersion(), version);

  // The command toggles. After switching all logs on, the first call switches TESTER off and the
  // second switches it on again.
  model.Command(bustrace::kCmdLogFirst + tester);
  EXPECT_EQ(lastLine(), "Switched off log of TESTER.");
  EXPECT_FALSE(checked(bustrace::kCmdLogFirst + tester));
  // The check mark and the trace flag in the instrument table must agree; the flag is the one that
  // other code asks for.
  EXPECT_FALSE(busbroker::Table()->IsTraceOn(tester));
  model.Command(bustrace::kCmdLogFirst + tester);
  EXPECT_EQ(lastLine(), "Switched on log of TESTER.");
  EXPECT_TRUE(checked(bustrace::kCmdLogFirst + tester));

  model.Command(bustrace::kCmdLogNone);
  EXPECT_EQ(lastLine(), "Switched off log of all devices.");
  for (int i = 0; i < count; ++i) EXPECT_FALSE(checked(bustrace::kCmdLogFirst + i));

  struct Case {
    int id;
    Action action;
    int index;
  };
  // The order of the cases matters, because an opened dialog stays open in the model. The second
  // Manual, the second About and the second Options each give None for that reason. The index is
  // -1 unless an Options dialog opens.
  const std::vector<Case> actions = {
      {bustrace::kCmdOpenLogFile, Action::ChooseLogFile, -1},
      {bustrace::kCmdLogToFile, Action::ChooseLogFile, -1},  // no file yet: one is asked for
      {bustrace::kCmdCopy, Action::Copy, -1},
      {bustrace::kCmdManual, Action::OpenManual, -1},
      {bustrace::kCmdManual, Action::None, -1},  // open already
      {bustrace::kCmdAbout, Action::OpenAbout, -1},
      {bustrace::kCmdAbout, Action::None, -1},
      {bustrace::kCmdOptionsFirst + tester, Action::OpenOptions, tester},
      {bustrace::kCmdOptionsFirst, Action::None, -1},  // one Options dialog at a time
      {bustrace::kCmdOptionsFirst + count, Action::None, -1},  // no such instrument
      {bustrace::kCmdLogFirst + count, Action::None, -1},
      {12345, Action::None, -1},
  };
  for (const Case& c : actions) {
    SCOPED_TRACE(c.id);
    const bustrace::CommandResult result = model.Command(c.id);
    EXPECT_EQ(result.action, c.action);
    EXPECT_EQ(result.index, c.index);
  }
  // Asking for a file does not yet switch logging on; without a chosen file the mark stays off.
  EXPECT_FALSE(checked(bustrace::kCmdLogToFile));
  // The model learns only from these calls that a dialog has closed, and then lets it open again.
  // The null passed for the options stands for Cancel.
  model.CloseAbout();
  model.CloseOptions(tester, nullptr);
  EXPECT_EQ(model.Command(bustrace::kCmdAbout).action, Action::OpenAbout);
  EXPECT_EQ(model.Command(bustrace::kCmdOptionsFirst).action, Action::OpenOptions);

  model.Command(bustrace::kCmdClearScreen);
  EXPECT_EQ(window.Text().Text(), "");
  window.Text().Collect();
  // An emptied text counts as one line, not as zero.
  EXPECT_EQ(window.Text().LineCount(), 1);

  window.Show(BUS_WINDOW_SHOW);
  model.Command(bustrace::kCmdLogAll);
  // Closing hides the window and does not destroy it. It also switches off each instrument's
  // trace, which is why all logs were switched on just before.
  EXPECT_EQ(model.Command(bustrace::kCmdClose).action, Action::Hide);
  EXPECT_FALSE(window.Active());
  for (int i = 0; i < count; ++i) EXPECT_FALSE(checked(bustrace::kCmdLogFirst + i));
  EXPECT_EQ(model.StatusText(), "Ready");
  EXPECT_NE(model.AboutText().find("busbroker version 1.0.0.0"), std::string::npos);
}

TEST_F(TraceWindowTest, TheWindowGoingSwitchesEveryTraceOff) {
  // Show and Trace in the root switch the traces on when the tree is attached, before a window
  // exists.
  ASSERT_TRUE(WriteTree([](plat::RegKey& root) {
    bustest::Dword(root, "Show", 1);
    bustest::Dword(root, "Trace", 1);
  }));
  // Checked first, so that the last check cannot pass merely because the trace was off all along.
  EXPECT_TRUE(busbroker::Table()->IsTraceOn(Index("TESTER")));
  { CTraceWindow window(false); }
  EXPECT_FALSE(busbroker::Table()->IsTraceOn(Index("TESTER")));
}

TEST_F(TraceWindowTest, WindowPosIsUsedOnlyWhenItParsesAndIsLargeEnough) {
  struct Case {
    std::optional<std::string> stored;
    bool used;
  };
  // The size is right minus left and bottom minus top, and at least 249 by 109 is needed:
  // "0,0,249,109" is used, but 248 wide or 109 less one high is not. Exactly four numbers must
  // parse. In the case with the extreme values the width is 4294967295, which does not fit an int
  // and would wrap to -1, so it must be refused.
  const std::vector<Case> cases = {
      {"10,20,200,400", false},   // 190 wide
      {"10,20,400,310", true},    // 390 by 290
      {"0,0,249,109", true},      // just large enough
      {"0,0,248,300", false},
      {"0,0,300,108", false},
      {"1,2,3", false},
      {"1,2,300,400,5", false},
      {"a,b,c,d", false},
      {"-2147483648,0,2147483647,300", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    ASSERT_TRUE(WriteTree([&](plat::RegKey& root) {
      if (c.stored) bustest::Sz(root, "WindowPos", *c.stored);
    }));
    CTraceWindow window(false);
    bustrace::Rect rect;
    EXPECT_EQ(window.Model().WindowPos(&rect), c.used);
    if (c.used) {
      // Writing the rectangle back as text checks the four numbers and their order in one
      // comparison.
      EXPECT_EQ(busbroker::Format(64, "%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom), *c.stored);
    }
  }
  CTraceWindow window(false);
  // Negative coordinates are valid, so the sign must survive the way into the stored text.
  window.Model().SaveWindowPos({-1200, 30, -800, 330});  // on a second screen
  EXPECT_EQ(busbroker::CProfile::WindowPos(), "-1200,30,-800,330");
}

// --- Options -----------------------------------------------------------------------

TEST_F(TraceWindowTest, OptionsOkChangesThatInstrumentsNextLines) {
  ASSERT_TRUE(WriteTree([&](plat::RegKey& root) {
    bustest::Dword(bustest::Instrument(root, offline_), "Sleep", 25);
  }));
  CBusBroker broker(nullptr);
  ASSERT_EQ(broker.Initialize(offline_.c_str(), nullptr, 0), BUS_OK);
  ASSERT_EQ(broker.ShowWindow(BUS_WINDOW_SHOW), 0);
  // g_made is valid from here on, because ShowWindow has just made the window through the factory.
  CTraceWindow& window = *g_made;
  bustrace::Model& model = window.Model();
  const int index = Index(offline_);
  model.Command(bustrace::kCmdLogFirst + index);  // trace on

  // The dialog has to be opened through the command before CloseOptions, in the same order as a
  // user would do it.
  ASSERT_EQ(model.Command(bustrace::kCmdOptionsFirst + index).action, Action::OpenOptions);
  bustrace::Options options = model.OptionsOf(index);
  EXPECT_EQ(options.title, "Options for " + offline_);
  EXPECT_EQ(options.viewFormat, 0);
  // The pause comes from the Sleep value written above, so the dialog starts from the stored
  // settings.
  EXPECT_EQ(options.sleepMs, 25u);
  for (bool on : options.switches) EXPECT_TRUE(on);

  broker.Send("AB", 2);
  options.viewFormat = 1;
  // The first Send was traced as "AB". After this OK the same bytes appear in hex as "41 42 ".
  model.CloseOptions(index, &options);  // OK
  broker.Send("AB", 2);
  options.switches[BUS_TRACE_SEND] = false;
  options.viewFormat = 0;
  model.Command(bustrace::kCmdOptionsFirst + index);
  // The edited copy wants ASCII and no Send lines, but null discards it. The next Send is
  // therefore still traced in hex.
  model.CloseOptions(index, nullptr);  // Cancel changes nothing
  broker.Send("AB", 2);
  model.Command(bustrace::kCmdOptionsFirst + index);
  model.CloseOptions(index, &options);
  broker.Send("AB", 2);  // Send off: no line
  // Trigger has a switch of its own, so its line still comes after Send has been switched off.
  broker.Trigger();

  std::vector<std::string> sent;
  // Keeps the lines with this instrument's name in column 10, which drops messages such as
  // "Switched on log of". The size is tested first, because compare and substr throw when the
  // start lies behind the end of the line.
  for (const std::string& line : TextLines(window))
    if (line.size() >= 45 && line.compare(10, offline_.size(), offline_) == 0) sent.push_back(line.substr(31));
  EXPECT_EQ(sent, (std::vector<std::string>{"Send        : AB", "Send        : 41 42 ", "Send        : 41 42 ",
                                            "Trigger     : "}));
  EXPECT_EQ(model.OptionsOf(index).switches[BUS_TRACE_SEND], false);
  // An index outside the table gives empty options instead of failing.
  EXPECT_EQ(model.OptionsOf(-1).title, "");
}

// --- Manual ------------------------------------------------------------------------

class ManualTest : public TraceWindowTest {
 protected:
  void SetUp() override {
    TraceWindowTest::SetUp();
    tester_ = std::make_unique<GpibSim>(kBoard, kAddress);
    tester_->On("*IDN?", {"SIM,TESTER,0,1"});
    gpib_ = std::make_unique<CBusBroker>(nullptr);
    offline_broker_ = std::make_unique<CBusBroker>(nullptr);
    ASSERT_EQ(gpib_->Initialize("TESTER", nullptr, 0), BUS_OK);
    ASSERT_EQ(offline_broker_->Initialize(offline_.c_str(), nullptr, 0), BUS_OK);
    window_ = std::make_unique<CTraceWindow>(false);
  }
  void TearDown() override {
    window_.reset();
    offline_broker_.reset();
    gpib_.reset();
    tester_.reset();
    g_made = nullptr;
    TraceWindowTest::TearDown();
  }

  // Runs one button on the model's worker and waits for its end; the lines
  // it wrote.
  std::vector<std::string> Press(ManualButton button, const std::string& device, const std::string& text,
                                 bool addCr = false) {
    // The new lines are whatever follows the old text. This holds as long as the text only grows,
    // so a test must not clear it during a press.
    const std::string before = window_->Text().Text();
    // The callback takes no captures, so the promise travels as its context pointer. It lives on
    // this stack frame, and the wait below must end before the function returns.
    std::promise<void> done;
    window_->Model().Manual(button, device, text, addCr,
                            [](void* context) { static_cast<std::promise<void>*>(context)->set_value(); }, &done);
    done.get_future().wait();
    const std::string after = window_->Text().Text();
    std::vector<std::string> lines;
    std::istringstream in(after.substr(before.size()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<GpibSim> tester_;
  std::unique_ptr<CBusBroker> gpib_, offline_broker_;
  std::unique_ptr<CTraceWindow> window_;
};

TEST_F(ManualTest, EveryButtonAgainstTheOfflineAndTheGpibInstrument) {
  // Takes the message boxes, so that one opened by mistake is counted at the end instead of
  // blocking the test.
  testkit::ScriptedPrompts prompts;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string device;
    ManualButton button;
    std::string text;
    bool addCr;
    std::vector<std::string> lines;
  };
  const std::string off = offline_;
  // The cases build on each other. The offline receive reads the answer to the send before it, and
  // of 5000 pushed bytes the read until LF takes 4096, which leaves 904 for the next receive. A
  // Fail lasts for one call: the device clear after the failing one works. The board's error 14
  // shows up as bus error 4. The answer of TESTER has 14 characters and a line feed, hence 15
  // bytes and an empty line.
  const std::vector<Case> cases = {
      {"offline send", nullptr, off, ManualButton::Send, "*IDN?", false, {"Manual sent to " + off + ": *IDN?"}},
      {"offline receive of the answer", nullptr, off, ManualButton::Receive, "", false,
       {"Manual received 15 bytes: SIM,OFFLINE,0,1"}},
      {"offline send and receive", nullptr, off, ManualButton::SendReceive, "*IDN?", false,
       {"Manual sent to " + off + ": *IDN?", "and received 15 bytes: SIM,OFFLINE,0,1"}},
      {"offline: nothing to read ends by time-out", nullptr, off, ManualButton::ReadUntilLf, "", false,
       {"Manual received (with timeout): "}},
      {"offline status byte", nullptr, off, ManualButton::StatusByte, "", false,
       {"Manual ReadStatusByte, status byte: 0x42."}},
      {"offline trigger", nullptr, off, ManualButton::Trigger, "", false, {"Manual Trigger."}},
      {"offline device clear", nullptr, off, ManualButton::DevClear, "", false, {"Manual DevClear."}},
      {"GPIB send and receive with CR", nullptr, "TESTER", ManualButton::SendReceive, "*IDN?", true,
       {"Manual sent to TESTER: *IDN?\r", "and received 15 bytes: SIM,TESTER,0,1", ""}},
      {"GPIB read until LF, CR dropped", [this] { tester_->Push("AB\r\n"); }, "TESTER", ManualButton::ReadUntilLf,
       "", false, {"Manual received (with LF): AB"}},
      {"GPIB read until LF stops at 4096", [this] { tester_->Push(std::string(5000, 'x')); }, "TESTER",
       ManualButton::ReadUntilLf, "", false,
       {"Manual received (too many characters, buffer full): " + std::string(4096, 'x')}},
      {"GPIB receive of the rest", nullptr, "TESTER", ManualButton::Receive, "", false,
       {"Manual received 904 bytes: " + std::string(904, 'x')}},
      {"GPIB failing receive", [this] { tester_->Fail(GpibSim::Op::Read, kEbus); }, "TESTER", ManualButton::Receive,
       "", false, {"Manual receive failed (4)."}},
      {"GPIB failing read until LF writes no line", [this] { tester_->Fail(GpibSim::Op::Read, kEbus); }, "TESTER",
       ManualButton::ReadUntilLf, "", false, {}},
      {"GPIB failing send and receive shows 0 bytes", [this] { tester_->Fail(GpibSim::Op::Read, kEbus); }, "TESTER",
       ManualButton::SendReceive, "*IDN?", false, {"Manual sent to TESTER: *IDN?", "and received 0 bytes: "}},
      {"GPIB status byte", [this] { tester_->SetStatusByte(0x51); }, "TESTER", ManualButton::StatusByte, "", false,
       {"Manual ReadStatusByte, status byte: 0x51."}},
      {"GPIB failing status byte", [this] { tester_->Fail(GpibSim::Op::SerialPoll, kEbus); }, "TESTER",
       ManualButton::StatusByte, "", false, {"Manual ReadStatusByte failed (4)."}},
      {"GPIB failing trigger", [this] { tester_->Fail(GpibSim::Op::Trigger, kEbus); }, "TESTER",
       ManualButton::Trigger, "", false, {"Manual Trigger failed (4)."}},
      {"GPIB failing device clear", [this] { tester_->Fail(GpibSim::Op::Clear, kEbus); }, "TESTER",
       ManualButton::DevClear, "", false, {"Manual DevClear failed (4)."}},
      {"GPIB device clear", nullptr, "TESTER", ManualButton::DevClear, "", false, {"Manual DevClear."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) c.arrange();
    EXPECT_EQ(Press(c.button, c.device, c.text, c.addCr), c.lines);
  }
  // Failures of the device are told in the text or not at all; none of them opens a box.
  EXPECT_EQ(prompts.Count(), 0u);
}

TEST_F(ManualTest, ItsOwnErrorsAreBoxes) {
  testkit::ScriptedPrompts prompts;
  struct Case {
    std::string device;
    ManualButton button;
    std::string text;
    std::string error;
  };
  // NOSUCH is not in the table, while UNOPENED is there but has no broker. All cases ask for an
  // added CR, so the empty text is refused for what was typed, although a CR would have followed
  // it.
  const std::vector<Case> cases = {
      {"NOSUCH", ManualButton::Send, "x", "Illegal device name."},
      {"UNOPENED", ManualButton::Trigger, "", "There is no object for the device."},
      {"TESTER", ManualButton::Send, "", "Can not send an empty string."},
      {"TESTER", ManualButton::SendReceive, "", "Can not send an empty string."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const size_t before = prompts.Count();
    EXPECT_TRUE(Press(c.button, c.device, c.text, true).empty());
    // Exactly one box is expected; the assertion also makes sure that back() below has an element.
    ASSERT_EQ(prompts.Count(), before + 1);
    const plat::Prompt prompt = prompts.Prompts().back();
    EXPECT_EQ(prompt.text, c.error);
    EXPECT_EQ(prompt.caption, "Manual - Error");
    EXPECT_EQ(prompt.type, plat::kMbOk | plat::kMbIconError | plat::kMbTopmost);
  }
  EXPECT_TRUE(tester_->Writes().empty());
}

TEST_F(ManualTest, TheDialogOpensWithTheStoredSelectionAndPosition) {
  struct Case {
    const char* name;
    std::optional<uint32_t> device;
    std::optional<std::vector<uint8_t>> position;
    int selected;
    bool hasPosition;
  };
  // The position is stored as 16 bytes, four 32-bit numbers with the low byte first, in the order
  // left, top, right, bottom. Each value here is below 256 and fits in its first byte.
  std::vector<uint8_t> rect(16, 0);
  rect[0] = 10;   // left 10
  rect[4] = 20;   // top 20
  rect[8] = 200;  // right 200
  rect[12] = 150; // bottom 150
  // The stored number is an index into the devices offered, of which there are two, so 2 is
  // already out of range. A position of 15 or 17 bytes is ignored as a whole, not read in part.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, std::nullopt, 0, false},
      {"the second device", 1u, rect, 1, true},
      {"out of range: the first", 2u, std::vector<uint8_t>(15, 1), 0, false},
      {"far out of range", 0xFFFFFFFFu, std::vector<uint8_t>(17, 1), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both values are deleted first, so that a case which stores nothing does not see those of the
    // case before.
    ASSERT_TRUE(bustest::EditTree([&](plat::RegKey& root) {
      root.DeleteValue("Default Manual Device");
      root.DeleteValue("Manual Window Position");
      if (c.device) bustest::Dword(root, "Default Manual Device", *c.device);
      if (c.position) root.SetValue(plat::RegValue::Binary("Manual Window Position", *c.position));
    }));
    const bustrace::ManualSetup setup = window_->Model().OpenManual();
    // Only instruments with an open broker are offered, so UNOPENED is missing and an index in
    // this list can differ from the one in the table.
    std::vector<std::string> opened;  // in table order
    for (int i = 0; i < busbroker::Table()->GetCount(); ++i)
      if (busbroker::Table()->GetName(i) != std::string("UNOPENED")) opened.push_back(busbroker::Table()->GetName(i));
    EXPECT_EQ(setup.devices, opened);
    EXPECT_EQ(setup.selected, c.selected);
    EXPECT_EQ(setup.hasPosition, c.hasPosition);
    if (c.hasPosition) {
      EXPECT_EQ(setup.position.left, 10);
      EXPECT_EQ(setup.position.bottom, 150);
    }
  }
  // Closing stores the rectangle and the selection, and the next opening returns them. The
  // negative left edge checks that the bytes are read back as signed numbers.
  window_->Model().CloseManual({-300, 40, -10, 200}, 1);
  const bustrace::ManualSetup again = window_->Model().OpenManual();
  EXPECT_EQ(again.selected, 1);
  EXPECT_EQ(again.position.left, -300);
  EXPECT_EQ(again.position.bottom, 200);
}

TEST_F(ManualTest, AnObjectsDestructorWaitsForARunningManualCallAndNoneStartsAfter) {
  testkit::ScriptedPrompts prompts;
  bustest::HeldAnswer held("HELD\n");
  gpib_.reset();
  tester_.reset();
  tester_ = std::make_unique<GpibSim>(kBoard, kAddress, GpibSim::kNoSecondary, &held);
  gpib_ = std::make_unique<CBusBroker>(nullptr);
  ASSERT_EQ(gpib_->Initialize("TESTER", nullptr, 0), BUS_OK);

  std::mutex orderLock;
  std::vector<std::string> order;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> guard(orderLock);
    order.push_back(what);
  };
  std::promise<void> done;
  // Press would wait for the end of the call, which cannot come before Release, so the button is
  // started directly here.
  window_->Model().Manual(ManualButton::SendReceive, "TESTER", "*IDN?", false,
                          [](void* context) { static_cast<std::promise<void>*>(context)->set_value(); }, &done);
  held.WaitAsked();  // the manual call is inside the device
  // The destructor runs on its own thread because it is expected to block; on this thread it would
  // keep Release from ever being reached.
  std::thread closer([&] {
    gpib_.reset();
    note("destroyed");
  });
  // Too short a sleep cannot make the test fail wrongly. If the destructor starts late,
  // "destroyed" is still noted last, and the test merely proves less.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the destructor reach its wait
  // Noted before the release, not after it; otherwise the destructor could finish in between and
  // the order would depend on chance.
  note("answer released");
  held.Release();
  done.get_future().wait();
  closer.join();
  EXPECT_EQ(order, (std::vector<std::string>{"answer released", "destroyed"}));
  // The running call still got its whole answer, four letters and a line feed, although the object
  // was already being destroyed.
  EXPECT_NE(window_->Text().Text().find("and received 5 bytes: HELD\n"), std::string::npos);

  // With the broker gone the model no longer finds an object for TESTER, so the button ends in a
  // box and writes no line.
  EXPECT_TRUE(Press(ManualButton::Trigger, "TESTER", "").empty());
  ASSERT_EQ(prompts.Count(), 1u);
  EXPECT_EQ(prompts.Prompts()[0].text, "There is no object for the device.");
  tester_.reset();  // before its model goes
}

// --- log file ----------------------------------------------------------------------

class LogFileTest : public TraceWindowTest {
 protected:
  void SetUp() override {
    TraceWindowTest::SetUp();
    folder_ = fs::path(root_.Path()) / "logs";
    fs::create_directories(folder_);
  }
  // A path of exactly `length` characters in folders of its own (each name
  // short enough for the file system); the folders exist, the file does not.
  std::string DeepPath(size_t length) {
    // The length is part of the folder name, so paths of different lengths do not share folders.
    // Each turn of the loop adds a slash and 99 characters. From a start of 60 characters and a
    // length of 1023, the loop stops at 960, and the file name gets the remaining 1023 - 960 - 1 =
    // 62.
    fs::path path = folder_ / ("deep" + std::to_string(length));
    while (path.string().size() + 1 + 100 < length) path /= std::string(99, 'd');
    fs::create_directories(path);
    // The 1 is the slash before the file name. The loop leaves a rest of 1 to 100, provided that
    // the start path is short enough for the length asked for.
    const size_t rest = length - path.string().size() - 1;
    return (path / std::string(rest, 'f')).string();
  }

  fs::path folder_;
};

TEST_F(LogFileTest, ChosenFileIsCreatedEmptyAndLinesAreAppended) {
  // The clock stands still, so each line carries the time 0 and the whole file can be compared as
  // one text.
  testkit::ScopedVirtualClock clock;
  const fs::path file = folder_ / "trace.log";
  std::ofstream(file) << "old contents\n";
  {
    CTraceWindow window(false);
    bustrace::Model& model = window.Model();
    window.Show(BUS_WINDOW_SHOW);
    window.TraceText("PS1", "Send", "before");  // not logged
    model.ChooseLogFile(file.string());
    // The old contents go as soon as the file is chosen, before the first line is logged.
    EXPECT_EQ(ReadFile(file), "");
    EXPECT_TRUE(FindItem(model.Menus(), bustrace::kCmdLogToFile)->checked);
    EXPECT_EQ(model.StatusText(), file.string());
    window.TraceText("PS1", "Send", "one");
    // The dump turns the line feed of the data into a pilcrow, so one call stays one line in the
    // file too.
    window.TraceData("PS1", "Receive", "two\n", 4, 0);
    model.Command(bustrace::kCmdLogToFile);  // off
    EXPECT_FALSE(FindItem(model.Menus(), bustrace::kCmdLogToFile)->checked);
    window.TraceText("PS1", "Send", "not logged");
    // Switching on again neither asks for a file nor empties it; the lines logged earlier stay in
    // front of "three".
    model.Command(bustrace::kCmdLogToFile);  // on again, the same file
    window.TraceText("PS1", "Send", "three");
  }
  // Read after the block, because lines are written by a separate writer and are sure to be in the
  // file only when the window has gone.
  const std::string logged = ReadFile(file);
  EXPECT_EQ(logged, "     .  0 PS1                  Send        : one\n"
                    "     .  0 PS1                  Receive     : two\xB6\n"
                    "     .  0 PS1                  Send        : three\n");
}

TEST_F(LogFileTest, AFileThatCannotBeMadeOrWrittenTurnsLoggingOffWithItsBox) {
  testkit::ScriptedPrompts prompts;
  CTraceWindow window(false);
  bustrace::Model& model = window.Model();
  window.Show(BUS_WINDOW_SHOW);

  struct Case {
    const char* name;
    std::string path;
  };
  // DeepPath has made the folders of the two long paths, so it is their length alone that gets
  // them refused.
  const std::vector<Case> refused = {
      {"no such folder", (folder_ / "missing" / "x.log").string()},
      {"1024 characters do not fit with the NUL", DeepPath(1024)},
      {"a longer path is refused, never cut", DeepPath(1100)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const size_t before = prompts.Count();
    model.ChooseLogFile(c.path);
    ASSERT_EQ(prompts.Count(), before + 1);
    EXPECT_EQ(prompts.Prompts().back().text, "Open logfile failed in function OpenLogFile.");
    EXPECT_EQ(prompts.Prompts().back().caption, "CRITICAL ERROR in busbroker.dll");
    EXPECT_FALSE(FindItem(model.Menus(), bustrace::kCmdLogToFile)->checked);
    EXPECT_EQ(model.StatusText(), "Ready");
    // Had a long path been cut to fit, a file would now exist under its first 1023 characters. For
    // the short path this is the path itself.
    EXPECT_FALSE(fs::exists(c.path.substr(0, std::min<size_t>(c.path.size(), 1023))));
  }
  // The longest path that fits: 1023 characters and the NUL make 1024.
  const std::string fits = DeepPath(1023);
  model.ChooseLogFile(fits);
  EXPECT_TRUE(fs::exists(fits));
  EXPECT_EQ(model.StatusText(), fits);

  // A file that goes away while logging: the writer turns logging off.
  const fs::path gone = folder_ / "sub";
  fs::create_directories(gone);
  model.ChooseLogFile((gone / "t.log").string());
  ASSERT_TRUE(FindItem(model.Menus(), bustrace::kCmdLogToFile)->checked);
  // The folder goes together with the file, so that the next append cannot simply create the file
  // again.
  fs::remove_all(gone);
  const size_t before = prompts.Count();
  window.TraceText("PS1", "Send", "lost");
  // The line is written on another thread, so the result is polled, for about 5 s at most. The
  // mark and the box are awaited separately, because they need not change at the same moment.
  for (int i = 0; i < 1000 && FindItem(model.Menus(), bustrace::kCmdLogToFile)->checked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int i = 0; i < 1000 && prompts.Count() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(prompts.Count(), before + 1);
  EXPECT_EQ(prompts.Prompts().back().text, "Failed writing to logfile");
  EXPECT_EQ(prompts.Prompts().back().type, plat::kMbOk | plat::kMbIconWarning | plat::kMbTaskModal | plat::kMbTopmost);
  EXPECT_FALSE(FindItem(model.Menus(), bustrace::kCmdLogToFile)->checked);
}

// The log writer stalls (a disk that does not answer) until the test lets it
// go; meanwhile writers on several threads finish.
struct StalledDisk {
  // The members are static because the append hook is a plain function and cannot carry an object.
  static std::mutex lock;
  static std::condition_variable changed;
  static bool released;
  static int calls;
  static std::string written;
  static bool Append(const std::string&, const std::string& lines) {
    std::unique_lock<std::mutex> guard(lock);
    ++calls;
    // First tells the test that the writer has arrived, then waits on the same condition variable.
    // The wait gives up the lock, so the test can read the count and set released.
    changed.notify_all();
    changed.wait(guard, [] { return released; });
    written += lines;
    return true;
  }
};
std::mutex StalledDisk::lock;
std::condition_variable StalledDisk::changed;
bool StalledDisk::released = false;
int StalledDisk::calls = 0;
std::string StalledDisk::written;

TEST_F(LogFileTest, WritersFinishWhileTheLogWriterStallsAndLostLinesAreCounted) {
  busbroker::LogAppend previous = busbroker::SetLogAppendForTests(&StalledDisk::Append);
  constexpr int kThreads = 8;
  const std::string text(900, 'w');
  // A line takes 45 + 900 + 1 = 946 bytes. The division gives each thread its share of the queue,
  // and 200 more lines each, 1600 in all, make sure that it overflows.
  const int perThread = static_cast<int>(busbroker::kLogQueueBytes / (946 * kThreads)) + 200;
  {
    CTraceWindow window(false);
    window.Show(BUS_WINDOW_SHOW);
    window.Model().ChooseLogFile((folder_ / "stalled.log").string());
    // One line is enough to bring the writer into Append, where it stays until the release.
    window.TraceText("PS1", "Send", "first");
    {
      std::unique_lock<std::mutex> guard(StalledDisk::lock);
      StalledDisk::changed.wait(guard, [] { return StalledDisk::calls > 0; });  // the writer is stuck
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&] {
        for (int i = 0; i < perThread; ++i) window.TraceText("PS1", "Send", text.c_str());
      });
    for (std::thread& writer : writers) writer.join();  // none waited for the disk
    // The text area has wrapped and is full, so its length is the ring size, and the last 901
    // characters are one whole line with its line feed. The text took the lines that the log queue
    // had to drop.
    EXPECT_EQ(window.Text().Text().substr(window.Text().RingSize() - 901), text + "\n");
    {
      std::lock_guard<std::mutex> guard(StalledDisk::lock);
      StalledDisk::released = true;
    }
    // The release must come before the block ends, because the window's end needs the writer to
    // finish what is queued.
    StalledDisk::changed.notify_all();
  }
  // Set back only after the window has gone, so that its writer uses the stalled function to the
  // end.
  busbroker::SetLogAppendForTests(previous);
  const std::string& written = StalledDisk::written;
  size_t logged = 0;
  std::istringstream in(written);
  for (std::string line; std::getline(in, line);)
    if (line.size() == 45 + text.size()) ++logged;
  const size_t total = static_cast<size_t>(kThreads * perThread);
  // Some lines must be lost and some kept; otherwise the check of the message below would prove
  // little.
  EXPECT_LT(logged, total);
  EXPECT_GT(logged, 0u);
  // Each line is either in the file or in the count, so the number in the message has to be
  // exactly the total less the lines found.
  const std::string counted =
      std::to_string(total - logged) + " trace lines were not logged: the log file did not keep up.\n";
  EXPECT_NE(written.find(counted), std::string::npos);
}

}  // namespace
