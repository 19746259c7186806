// The module frame through a probe module loaded as its callers load a module:
// by file, as separate copies, with the station's callbacks.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/threads.h"
#include "probe/probe_module.h"
#include "testkit/capture.h"
#include "testkit/temp_root.h"

namespace fs = std::filesystem;

namespace {

struct ErrorCall {
  int type, code;
  std::string title, message;
};

std::mutex g_lock;
std::vector<ErrorCall> g_errors;
std::vector<std::string> g_lines;

void RecordError(int type, int code, const char* title, const char* message) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_errors.push_back({type, code, title ? title : "", message ? message : ""});
}
void RecordLine(const char* line) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back(line ? line : "");
}
void ThrowingError(int, int, const char*, const char*) { throw std::runtime_error("callback fails"); }
void ThrowingLine(const char*) { throw std::runtime_error("callback fails"); }

// One loaded module file and its exports.
struct Module {
  explicit Module(const fs::path& file) {
    library = plat::LoadLibrary(file.string());
    EXPECT_NE(library, nullptr) << file << ": " << plat::LastLoadError();
    setup = Bind<UtmFunction>("utmSetup");
    pass = Bind<UtmFunction>("utmProbePass");
    fail = Bind<UtmFunction>("utmProbeFail");
    notBuilt = Bind<UtmFunction>("utmProbeNotBuilt");
    versionFails = Bind<void (*)(int)>("ProbeVersionReadFails");
    take = Bind<void (*)(char*, int)>("ProbeTakeErrorText");
    store = Bind<void (*)(const char*, const char*)>("ProbeStoreError");
    log = Bind<UtmFunction>("utmProbeLog");
    keyMissing = Bind<void (*)(int)>("ProbeVersionKeyMissing");
    storeTester = Bind<void (*)(const char*, const char*)>("ProbeStoreTesterError");
  }
  ~Module() {
    if (library) {
      EXPECT_TRUE(plat::FreeLibrary(library));
    }
  }
  template <typename F>
  F Bind(const char* name) {
    F entry = nullptr;
    if (library) entry = reinterpret_cast<F>(plat::GetProcAddress(library, name));
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }
  std::string Taken() {
    char text[1024] = "untouched";
    take(text, sizeof text);
    return text;
  }
  plat::LibraryHandle library = nullptr;
  UtmFunction setup, pass, fail, notBuilt, log;
  void (*versionFails)(int);
  void (*keyMissing)(int);
  void (*storeTester)(const char*, const char*);
  void (*take)(char*, int);
  void (*store)(const char*, const char*);
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> guard(g_lock);
    g_errors.clear();
    g_lines.clear();
  }
  static fs::path File(const char* name) { return plat::LibraryFolder() / name; }
  SystemParams Params(UtmErrorCallback error = &RecordError, UtmLogCallback log = &RecordLine) {
    SystemParams params{};
    params.ErrorCallback = error;
    params.LogCallback = log;
    std::strcpy(params.ErrorText, "untouched");
    return params;
  }
  static std::vector<ErrorCall> Errors() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_errors;
  }
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_lines;
  }

  testkit::TempStationRoot root_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
};

TEST_F(FrameTest, ANullRecordIsRefusedInOrderAndAMissingBlockReportsNothing) {
  Module probe(File("probe_own.so"));
  UtmNoData in{}, out{};
  struct Case {
    void* in;
    void* out;
    const char* message;
  } cases[] = {{nullptr, nullptr, "Indata is NULL"}, {&in, nullptr, "Outdata is NULL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetUp();
    events_.Clear();
    SystemParams params = Params();
    EXPECT_EQ(probe.pass(c.in, c.out, &params), kUtmInvalidArgument);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].type, kUtmErrorCoded);
    EXPECT_EQ(Errors()[0].code, kUtmInvalidArgument);
    EXPECT_EQ(Errors()[0].title, "utmProbePass");
    EXPECT_EQ(Errors()[0].message, std::string("EnterUTMFunction\n") + c.message);
    EXPECT_EQ(std::string(params.ErrorText), Errors()[0].message);
    EXPECT_TRUE(Lines().empty()) << "no banner before the checks pass";
    EXPECT_TRUE(events_.Find({.source = "probe.dll", .type = plat::EventType::Error, .id = 2050u}));
  }
  // Without a block: 2050, silent, and the message stays for the thread.
  SetUp();
  events_.Clear();
  EXPECT_EQ(probe.pass(&in, &out, nullptr), kUtmInvalidArgument);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(events_.Count(), 0u);
  EXPECT_EQ(probe.Taken(), "EnterUTMFunction\nSystemParams is NULL");
}

TEST_F(FrameTest, FailuresAreReportedWithTheirCodeTypeAndTextAndSuccessLeavesTheTextAlone) {
  Module probe(File("probe_own.so"));
  UtmNoData out{};
  struct Case {
    ProbeIndata in;
    int result, type;
    const char* text;
  } cases[] = {
      {{5, "Bus server error 5 has occured", "CSupply::SetVoltage"}, 5, kUtmErrorCoded,
       "CSupply::SetVoltage\nBus server error 5 has occured"},
      {{2060, "100% of %s %n stays", nullptr}, 2060, kUtmErrorCoded, "utmProbeFail\n100% of %s %n stays"},
      {{0, nullptr, nullptr}, kUtmUnexpected, kUtmErrorUnexpected, "utmProbeFail\nAn unexpected error has occured. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    events_.Clear();
    SystemParams params = Params();
    EXPECT_EQ(probe.fail(const_cast<ProbeIndata*>(&c.in), &out, &params), c.result);
    EXPECT_EQ(std::string(params.ErrorText), c.text);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].type, c.type);
    EXPECT_EQ(Errors()[0].code, c.result);
    EXPECT_EQ(Errors()[0].title, "utmProbeFail");
    EXPECT_EQ(Errors()[0].message, c.text);
    auto entry = events_.Find({.source = "probe.dll", .type = plat::EventType::Error,
                               .id = static_cast<uint32_t>(c.result)});
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->text.find(c.text), std::string::npos) << entry->text;
    EXPECT_EQ(probe.Taken(), "\n") << "the entry was taken";
  }
  SetUp();
  SystemParams params = Params();
  ProbeIndata success{-1, nullptr, nullptr};
  EXPECT_EQ(probe.fail(&success, &out, &params), 0);
  EXPECT_STREQ(params.ErrorText, "untouched");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(FrameTest, TheCallbackSentinelsChooseBoxEventLogOrSilence) {
  Module probe(File("probe_own.so"));
  UtmNoData out{};
  ProbeIndata in{7, "jig answer", "Jig"};
  {  // -2: the event log only
    SystemParams params = Params(UtmErrorSentinel(kUtmCallbackNone), nullptr);
    EXPECT_EQ(probe.fail(&in, &out, &params), 7);
    EXPECT_STREQ(params.ErrorText, "Jig\njig answer");
    EXPECT_EQ(events_.Count(), 1u);
    EXPECT_EQ(prompts_.Count(), 0u);
  }
  {  // null: nothing at all, the text still filled
    events_.Clear();
    SystemParams params = Params(nullptr, nullptr);
    EXPECT_EQ(probe.fail(&in, &out, &params), 7);
    EXPECT_STREQ(params.ErrorText, "Jig\njig answer");
    EXPECT_EQ(events_.Count(), 0u);
    EXPECT_EQ(prompts_.Count(), 0u);
  }
  {  // -1 for both: a box per log line captioned with the module, an error box captioned with the export
    events_.Clear();
    SystemParams params = Params(UtmErrorSentinel(kUtmCallbackMessageBox), UtmLogSentinel(kUtmCallbackMessageBox));
    EXPECT_EQ(probe.fail(&in, &out, &params), 7);
    ASSERT_EQ(prompts_.Count(), 2u);
    const auto boxes = prompts_.Prompts();
    EXPECT_EQ(boxes[0].caption, "probe.dll");
    EXPECT_EQ(boxes[0].text, "*** utmProbeFail:probe.dll 1.2.3.4 ***");
    EXPECT_EQ(boxes[1].caption, "utmProbeFail");
    EXPECT_EQ(boxes[1].text, "Jig\njig answer");
    EXPECT_EQ(boxes[1].type, plat::kMbTopmost | plat::kMbTaskModal | plat::kMbIconError);
    EXPECT_EQ(events_.Count(), 1u);
  }
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(FrameTest, AThrowingCallbackShowsBoxesAndWritesNoEventEntry) {
  Module probe(File("probe_own.so"));
  UtmNoData out{};
  ProbeIndata in{9, "supply lost", "Supply"};
  SystemParams params = Params(&ThrowingError, &ThrowingLine);
  EXPECT_EQ(probe.fail(&in, &out, &params), 9);
  const auto boxes = prompts_.Prompts();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "Unhandled exception in Message");
  EXPECT_EQ(boxes[0].text, "An unhandled exception occured when attempting to create/send log message.");
  EXPECT_EQ(boxes[1].caption, "Exception in ErrorMessage");
  EXPECT_EQ(boxes[1].text, "An exception occured while trying to format error message!");
  EXPECT_EQ(boxes[2].caption, "utmProbeFail");
  EXPECT_EQ(boxes[2].text, "Supply\nsupply lost");
  EXPECT_EQ(events_.Count(), 0u);
}

TEST_F(FrameTest, ALaterFailureReplacesAnEarlierOneAndLongTextsAreCut) {
  Module probe(File("probe_own.so"));
  UtmNoData out{};
  probe.store("first", "ERROR in wrapper object for file voltsource.dll");  // a library's report
  ProbeIndata second{4, "second", "Two"};
  SystemParams params = Params();
  EXPECT_EQ(probe.fail(&second, &out, &params), 4);
  EXPECT_STREQ(params.ErrorText, "Two\nsecond");

  // A long instrument answer keeps its first 255 characters, a long function
  // name its first 264.
  const std::string answer(600, 'a'), function(400, 'f');
  ProbeIndata longOne{3, answer.c_str(), function.c_str()};
  params = Params();
  EXPECT_EQ(probe.fail(&longOne, &out, &params), 3);
  EXPECT_EQ(std::string(params.ErrorText), std::string(264, 'f') + "\n" + std::string(255, 'a'));
}

TEST_F(FrameTest, TwoThreadsFailingAtOnceEachGetTheirOwnText) {
  Module probe(File("probe_own.so"));
  std::barrier meet(2);
  SystemParams params[2] = {Params(nullptr, nullptr), Params(nullptr, nullptr)};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      UtmNoData out{};
      const std::string message = "message of thread " + std::to_string(i);
      ProbeIndata in{10 + i, message.c_str(), nullptr};
      for (int round = 0; round < 50; ++round) {
        meet.arrive_and_wait();
        EXPECT_EQ(probe.fail(&in, &out, &params[i]), 10 + i);
        EXPECT_EQ(std::string(params[i].ErrorText), "utmProbeFail\n" + message);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST_F(FrameTest, TheBannerNamesExportModuleAndVersionWhichEachCopyReadsItself) {
  const fs::path copy = root_.Path() / "probe_own_1.so";
  ASSERT_TRUE(plat::CopyLibrary(File("probe_own.so"), copy));
  Module first(File("probe_own.so"));
  Module second(copy);
  UtmNoData in{}, out{};
  SystemParams params = Params();
  EXPECT_EQ(first.pass(&in, &out, &params), 0);
  first.versionFails(1);  // this copy cannot read its version any more
  EXPECT_EQ(first.pass(&in, &out, &params), 0);
  EXPECT_EQ(second.pass(&in, &out, &params), 0);
  first.versionFails(0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"*** utmProbePass:probe.dll 1.2.3.4 ***", "body",
                                               "*** utmProbePass:probe.dll  ***", "body",
                                               "*** utmProbePass:probe.dll 1.2.3.4 ***", "body"}));
  EXPECT_STREQ(params.ErrorText, "untouched");

  // Each copy keeps its own store: an entry left in one is not in the other.
  first.store("only in the first", "First");
  EXPECT_EQ(second.Taken(), "\n");
  EXPECT_EQ(first.Taken(), "First\nonly in the first");
}

TEST_F(FrameTest, InstalledMapsKeepNothingUntilTheSetUpInstallsThem) {
  Module board(File("probe_installed.so"));
  Module own(File("probe_own.so"));
  UtmNoData out{};
  ProbeIndata in{3, "phone did not answer", "CudDutMethods::GetTemperature"};
  SystemParams params = Params();
  EXPECT_EQ(board.fail(&in, &out, &params), 3);
  EXPECT_STREQ(params.ErrorText, "\n");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].message, "\n");
  EXPECT_TRUE(events_.Find({.source = "probeboard", .id = 3u}));

  // The set-up installs the maps without reading its records.
  EXPECT_EQ(board.setup(nullptr, nullptr, nullptr), 0);
  params = Params();
  EXPECT_EQ(board.fail(&in, &out, &params), 3);
  EXPECT_STREQ(params.ErrorText, "CudDutMethods::GetTemperature\nphone did not answer");
  EXPECT_EQ(Lines().back(), "*** utmProbeFail:probeboard 1.2.3.4 ***");

  // The other module's set-up runs the entry check like any export.
  params = Params();
  EXPECT_EQ(own.setup(nullptr, nullptr, &params), kUtmInvalidArgument);
}

TEST_F(FrameTest, AnExportThatIsNotBuiltSaysSo) {
  Module probe(File("probe_own.so"));
  UtmNoData in{}, out{};
  SystemParams params = Params();
  EXPECT_EQ(probe.notBuilt(&in, &out, &params), kUtmUnexpected);
  EXPECT_STREQ(params.ErrorText, "utmProbeNotBuilt\nutmProbeNotBuilt is not built in this version.");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].type, kUtmErrorCoded);
}

// The modules whose work is still to come load, bind their exports and run
// the frame.
TEST_F(FrameTest, TheModulesLoadAndTheirUnbuiltExportsReportSo) {
  struct Case {
    const char* file;
    const char* module;
    const char* exportName;
    bool built = false;  // a built export that succeeds on any record
  } cases[] = {
      {"boardverify.dll", "boardverify", "utmCleanupJTAG", true},
      {"twogtrim.dll", "twogtrim", "utmCleanup", true},
      {"threegtrim.dll", "threegtrim.dll", "utmCleanUp", true},  // every export built
      {"threegverify.dll", "threegverify.dll", "utmCleanup", true},  // every export built
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    plat::LibraryHandle library = plat::LoadLibrary(c.file);
    ASSERT_NE(library, nullptr) << plat::LastLoadError();
    if (std::string(c.module) == "boardverify") {  // its store keeps nothing before its set-up
      auto setup = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library, "utmSetup"));
      ASSERT_NE(setup, nullptr);
      EXPECT_EQ(setup(nullptr, nullptr, nullptr), 0);
    }
    auto entry = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library, c.exportName));
    ASSERT_NE(entry, nullptr);
    UtmNoData in{}, out{};
    SystemParams params = Params();
    if (c.built) {
      EXPECT_EQ(entry(&in, &out, &params), kUtmOk);
    } else {
      EXPECT_EQ(entry(&in, &out, &params), kUtmUnexpected);
      // The WCDMA modules put the message first.
      const std::string text = std::string(c.exportName) + " is not built in this version.";
      EXPECT_EQ(std::string(params.ErrorText), std::string(c.file).rfind("threeg", 0) == 0
                                                   ? text + "\n" + c.exportName
                                                   : std::string(c.exportName) + "\n" + text);
    }
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines()[0], std::string("*** ") + c.exportName + ":" + c.module + " 1.0.0.0 ***");
    EXPECT_TRUE(plat::FreeLibrary(library));
  }
}

}  // namespace

// --- the WCDMA modules' policy ----------------------------------------------

TEST_F(FrameTest, WcdmaPolicyPutsTheMessageFirstAndCutsToFit) {
  Module probe(File("probe_wcdma.so"));
  UtmNoData out{};
  {  // null records, in order; without a block no callback at all
    EXPECT_EQ(probe.fail(nullptr, nullptr, nullptr), 2050);
    EXPECT_EQ(probe.Taken(), "Indata is NULL\nEnterUTMFunction");
    EXPECT_EQ(probe.fail(&out, nullptr, nullptr), 2050);
    EXPECT_EQ(probe.Taken(), "Outdata is NULL\nEnterUTMFunction");
    EXPECT_TRUE(Errors().empty());
    SystemParams params = Params();
    EXPECT_EQ(probe.fail(&out, &out, nullptr), 2050);
    EXPECT_EQ(probe.Taken(), "SystemParams is NULL\nEnterUTMFunction");
    EXPECT_EQ(probe.fail(nullptr, &out, &params), 2050);
    EXPECT_STREQ(params.ErrorText, "Indata is NULL\nEnterUTMFunction");
  }
  struct Case {
    ProbeIndata in;
    int result, type;
    std::string text;
  };
  const std::string longMessage(2000, 'm');
  const Case cases[] = {
      {{7, "tester gone", "ERROR in wrapper object for file cellprobe3.dll"}, 7, 1020,
       "tester gone\nERROR in wrapper object for file cellprobe3.dll"},
      {{5, "100% of 3 %s %n", nullptr}, 5, 1020, "100% of 3 %s %n\nutmProbeFail"},  // a percent passes through
      {{4, nullptr, nullptr}, 4, 1020, "\n"},  // nothing stored: a single line feed
      {{0, nullptr, nullptr}, 2000, 1030, "An unexpected error has occurred. \nutmProbeFail"},
      {{3, longMessage.c_str(), "F"}, 3, 1020, std::string(1023, 'm')},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_errors.clear();
    }
    SystemParams params = Params();
    // A case without a message stores nothing: the module's probe stores only
    // when given one.
    EXPECT_EQ(probe.fail(const_cast<ProbeIndata*>(&c.in), &out, &params), c.result);
    EXPECT_EQ(std::string(params.ErrorText), c.text);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, c.type);
    EXPECT_EQ(errors[0].code, c.result);
    EXPECT_EQ(errors[0].message, c.text);
  }
  // The tester driver's entry lands in the same store.
  probe.storeTester("no answer", "ERROR in wrapper object for file cellprobe3.dll");
  EXPECT_EQ(probe.Taken(), "no answer\nERROR in wrapper object for file cellprobe3.dll");
}

TEST_F(FrameTest, WcdmaPolicyReadsTheVersionOnceAndShowsNoneWhileItCannot) {
  const fs::path copy = root_.Path() / "probe_wcdma_1.so";
  ASSERT_TRUE(plat::CopyLibrary(File("probe_wcdma.so"), copy));
  UtmNoData in{}, out{};
  {
    Module probe(File("probe_wcdma.so"));
    SystemParams params = Params();
    probe.versionFails(1);
    EXPECT_EQ(probe.pass(&in, &out, &params), 0);  // unreadable: NONE, and tried again
    probe.versionFails(0);
    EXPECT_EQ(probe.pass(&in, &out, &params), 0);
    probe.versionFails(1);
    EXPECT_EQ(probe.pass(&in, &out, &params), 0);  // read once, kept
    probe.versionFails(0);
  }
  {
    Module missing(copy);
    SystemParams params = Params();
    missing.keyMissing(1);
    EXPECT_EQ(missing.pass(&in, &out, &params), 0);  // no product version: empty from then on
    missing.keyMissing(0);
    EXPECT_EQ(missing.pass(&in, &out, &params), 0);
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{"*** utmProbePass:probe3g.dll NONE ***", "body",
                                               "*** utmProbePass:probe3g.dll 1.2.3.4 ***", "body",
                                               "*** utmProbePass:probe3g.dll 1.2.3.4 ***", "body",
                                               "*** utmProbePass:probe3g.dll  ***", "body",
                                               "*** utmProbePass:probe3g.dll  ***", "body"}));
}

TEST_F(FrameTest, WcdmaPolicyRefusesLogLinesOver1023Characters) {
  Module probe(File("probe_wcdma.so"));
  UtmNoData out{};
  const std::string fits(1023, 'a'), over(1024, 'b');
  ProbeIndata fitting{0, fits.c_str(), nullptr}, overlong{0, over.c_str(), nullptr};
  SystemParams params = Params();
  EXPECT_EQ(probe.log(&fitting, &out, &params), 0);
  EXPECT_EQ(prompts_.Count(), 0u);
  EXPECT_EQ(probe.log(&overlong, &out, &params), 0);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);  // two banners, the fitting line twice; the long one never
  EXPECT_EQ(lines[1], fits);
  EXPECT_EQ(lines[2], fits);
  const auto boxes = prompts_.Prompts();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "Unhandled exception in Message");
    EXPECT_EQ(box.text, "An unhandled exception occurred when attempting to create/send log message.");
  }
}

TEST_F(FrameTest, WcdmaPolicyCallbacksAndTwoThreadsFailingAtOnce) {
  Module probe(File("probe_wcdma.so"));
  UtmNoData out{};
  ProbeIndata in{9, "supply lost", "Supply"};
  {  // -2: the event log only, its id the code
    SystemParams params = Params(UtmErrorSentinel(kUtmCallbackNone), nullptr);
    EXPECT_EQ(probe.fail(&in, &out, &params), 9);
    EXPECT_EQ(events_.Count(), 1u);
    EXPECT_EQ(prompts_.Count(), 0u);
  }
  {  // a throwing callback: the two boxes in this spelling, no event entry
    events_.Clear();
    SystemParams params = Params(&ThrowingError, nullptr);
    EXPECT_EQ(probe.fail(&in, &out, &params), 9);
    const auto boxes = prompts_.Prompts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "An exception occurred while trying to format error message!");
    EXPECT_EQ(boxes[1].text, "supply lost\nSupply");
    EXPECT_EQ(events_.Count(), 0u);
  }
  std::barrier meet(2);
  SystemParams params[2] = {Params(nullptr, nullptr), Params(nullptr, nullptr)};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      const std::string message = "message of thread " + std::to_string(i);
      ProbeIndata mine{10 + i, message.c_str(), nullptr};
      UtmNoData local{};
      for (int round = 0; round < 50; ++round) {
        meet.arrive_and_wait();
        EXPECT_EQ(probe.fail(&mine, &local, &params[i]), 10 + i);
        EXPECT_EQ(std::string(params[i].ErrorText), message + "\nutmProbeFail");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}
