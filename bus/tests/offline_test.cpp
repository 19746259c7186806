// The offline simulation device "COffLine" through CBusBroker of the shared
// library.
//
// The device reads "<instrument id>.ini" beside the busbroker.so that the
// process loaded. This program loads the library through a folder of its own
// (offline-lib in its build folder, a link to the built library; see
// CMakeLists.txt), so the simulation files it writes there never meet the
// files of other programs. Test cases run as separate processes at the same
// time, so every instrument id carries the process id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "benchplat/dynlib.h"
#include "bus_tree.h"
#include "busbroker.h"
#include "busdevice.h"
#include "testkit/capture.h"

namespace fs = std::filesystem;

namespace {

using bustest::Sz;

// ---------------------------------------------------------------------------
// Notifications

struct Notice {
  int event, status;
  uintptr_t userWord;
  std::thread::id thread;
};
std::mutex g_noticeLock;
std::vector<Notice> g_notices;

void Record(int event, int status, uintptr_t userWord) {
  std::lock_guard<std::mutex> guard(g_noticeLock);
  g_notices.push_back({event, status, userWord, std::this_thread::get_id()});
}
std::vector<Notice> TakeNotices() {
  std::lock_guard<std::mutex> guard(g_noticeLock);
  return std::exchange(g_notices, {});
}

std::vector<std::string> g_errors;
void CollectError(const char* text, const char*) { g_errors.push_back(text); }

// ---------------------------------------------------------------------------
// The fixture: a registry tree with instruments on one "COffLine" bus device
// and their simulation files beside the library.

class Offline : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeNotices();
    g_errors.clear();
    const fs::path library = plat::ModuleFileOf(reinterpret_cast<const void*>(&BusReattachForTests));
    ASSERT_EQ(library.filename(), "busbroker.so") << library;
    folder_ = library.parent_path();
    prefix_ = "O" + std::to_string(getpid()) + "_";
  }
  void TearDown() override {
    std::error_code ignored;
    for (const fs::path& file : written_) fs::remove(file, ignored);
  }

  // An instrument id of this process (at most 20 characters).
  std::string Id(const std::string& name) const { return prefix_ + name; }

  // The tree: every id on the bus device "Sim" of class "COffLine".
  void Install(std::initializer_list<std::string> ids) {
    ASSERT_TRUE(bustest::WriteTree([&](plat::RegKey& root) {
      Sz(root.Create("BusDevice").Create("Sim"), "Type", "COffLine");
      for (const std::string& id : ids) {
        plat::RegKey& key = bustest::Instrument(root, id);
        Sz(key, "Type", "34401A");
        Sz(key, "BusDevice", "Sim");
      }
    }));
    ASSERT_TRUE(BusReattachForTests());
  }

  // Writes the simulation file of an instrument (replacing one that is there).
  void WriteSim(const std::string& id, const std::string& text) {
    const fs::path file = folder_ / (id + ".ini");
    const fs::path temporary = folder_ / (id + ".ini.new");
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, file);
    written_.push_back(file);
  }
  void CopySim(const std::string& id, const std::string& fixture) {
    std::ifstream in(fs::path(OFFLINE_DATA) / fixture, std::ios::binary);
    ASSERT_TRUE(in) << fixture;
    std::ostringstream text;
    text << in.rdbuf();
    WriteSim(id, text.str());
  }

  static int Open(CBusBroker& broker, const std::string& id, std::string* busType = nullptr) {
    char type[BUS_ID_ROOM], bus[BUS_ID_ROOM];
    int result = broker.Initialize(id.c_str(), type, bus);
    if (busType) *busType = bus;
    return result;
  }

  fs::path folder_;
  std::string prefix_;
  std::vector<fs::path> written_;
  bustest::TempRoot root_;
  testkit::EventCapture events_;
};

std::string Receive(CBusBroker& broker, int size = 2048) {
  std::vector<char> buffer(static_cast<size_t>(size));
  int length = size;
  EXPECT_EQ(broker.Receive(buffer.data(), &length), BUS_OK);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string Ask(CBusBroker& broker, const std::string& text, int size = 2048) {
  std::vector<char> buffer(static_cast<size_t>(size));
  int length = size;
  EXPECT_EQ(broker.SendReceive(text.data(), static_cast<int>(text.size()), buffer.data(), &length), BUS_OK) << text;
  return std::string(buffer.data(), static_cast<size_t>(length));
}

int Send(CBusBroker& broker, const std::string& text) {
  return broker.Send(text.data(), static_cast<int>(text.size()));
}

// ---------------------------------------------------------------------------
// Lookups

TEST_F(Offline, NumberedAnswersAndStatusesThenTheDefaultsCountedPerSentText) {
  const std::string id = Id("DMM");
  Install({id});
  CopySim(id, "meter.ini");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  ASSERT_EQ(broker.SetNotifyCallback(&Record, 7), BUS_OK);

  // The trailing CR and LF are not part of the command.
  const struct {
    const char* sent;
    const char* answer;
    int status;
  } sends[] = {
      {"MEAS:VOLT:DC?", "+1.00000000E+00", 80},
      {"MEAS:VOLT:DC?\n", "+2.00000000E+00", 16},
      {"MEAS:VOLT:DC?\r\n", "+9.90000000E+37", 0},
      {"MEAS:VOLT:DC?\n\r\n", "+9.90000000E+37", 0},
      // Another spelling is another counter, though the file finds the section
      // without regard to case.
      {"meas:volt:dc?", "+1.00000000E+00", 80},
  };
  for (const auto& s : sends) {
    ASSERT_EQ(Send(broker, s.sent), BUS_OK);
    std::vector<Notice> notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u) << s.sent;
    EXPECT_EQ(notices[0].event, BUS_NOTIFY_OFFLINE_ANSWER);
    EXPECT_EQ(notices[0].status, s.status) << s.sent;
    EXPECT_EQ(notices[0].userWord, 7u);
    EXPECT_EQ(notices[0].thread, std::this_thread::get_id());  // inside Send, on the caller's thread
    EXPECT_EQ(Receive(broker), s.answer) << s.sent;
  }
  EXPECT_EQ(Ask(broker, "*IDN?\n"), "HEWLETT-PACKARD,34401A,0,11-5-2");
  EXPECT_EQ(Ask(broker, "SYST:ERR?"), "+0,\"No error\"");
  EXPECT_EQ(Ask(broker, "READ?"), "0");  // no section: General's DefaultResponse
  EXPECT_TRUE(TakeNotices().empty());    // SendReceive does not notify
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(Offline, MissingKeysFallBackFromTheSectionToGeneralToTheBuiltInDefaults) {
  const struct {
    const char* name;
    const char* file;
    const char* answer;
    int status;
  } cases[] = {
      {"Empty", "[CMD]\n", "", 16},
      {"General", "[General]\nDefaultResponse=G\nDefaultStatus=5\n[CMD]\n", "G", 5},
      {"NoSection", "[General]\nDefaultResponse=G\n", "G", 16},
      {"Section", "[General]\nDefaultResponse=G\nDefaultStatus=5\n[CMD]\nDefault=S\nDefaultStatus=6\n", "S", 6},
      {"Numbered", "[General]\nDefaultStatus=5\n[CMD]\nAnswer1=A1\nDefault=S\nStatus1=7\n", "A1", 7},
      // Present but empty is a value, not a missing key.
      {"EmptyValues", "[General]\nDefaultResponse=G\n[CMD]\nAnswer1=\nDefault=S\n", "", 16},
      {"EmptyStatus", "[General]\nDefaultStatus=5\n[CMD]\nAnswer1=A\nStatus1=\n", "A", 0},
      {"BadNumbers", "[CMD]\nAnswer1=A\nStatus1=eighty\n", "A", 0},
      {"NumberAndText", "[CMD]\nAnswer1=A\nStatus1= 42 dB\n", "A", 42},
      {"Negative", "[CMD]\nAnswer1=A\nStatus1=-3\n", "A", -3},
      {"Wraps", "[CMD]\nAnswer1=A\nStatus1=4294967297\n", "A", 1},
      {"Quoted", "[CMD]\nAnswer1=\"  spaced  \"\n", "  spaced  ", 16},
      {"NoResponse", "[CMD]\nAnswer1=No Response\n", "", 16},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(Id(c.name));
  ASSERT_TRUE(bustest::WriteTree([&](plat::RegKey& root) {
    Sz(root.Create("BusDevice").Create("Sim"), "Type", "COffLine");
    for (const std::string& id : ids) Sz(bustest::Instrument(root, id), "BusDevice", "Sim");
  }));
  ASSERT_TRUE(BusReattachForTests());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    WriteSim(ids[i], c.file);
    CBusBroker broker(&CollectError);
    ASSERT_EQ(Open(broker, ids[i]), BUS_OK) << c.name;
    broker.SetNotifyCallback(&Record, 0);
    ASSERT_EQ(Send(broker, "CMD\r\n"), BUS_OK);
    std::vector<Notice> notices = TakeNotices();
    if (*c.answer) {
      ASSERT_EQ(notices.size(), 1u) << c.name;
      EXPECT_EQ(notices[0].status, c.status) << c.name;
    } else {
      EXPECT_TRUE(notices.empty()) << c.name;  // an empty answer is not announced
    }
    EXPECT_EQ(Receive(broker), c.answer) << c.name;
  }
}

TEST_F(Offline, NoResponseDeliversNothingAndIsNotAnnounced) {
  const std::string id = Id("DMM");
  Install({id});
  CopySim(id, "meter.ini");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  ASSERT_EQ(broker.SetNotifyCallback(&Record, 1), BUS_OK);
  ASSERT_EQ(Send(broker, "CONF:VOLT:DC 10\n"), BUS_OK);
  EXPECT_TRUE(TakeNotices().empty());
  char buffer[16] = "untouched";
  int length = sizeof buffer;
  EXPECT_EQ(broker.Receive(buffer, &length), BUS_OK);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Ask(broker, "CONF:VOLT:DC 10"), "");

  // Without a callback nothing is called; with it back, the next answer is.
  ASSERT_EQ(broker.SetNotifyCallback(nullptr, 0), BUS_OK);
  ASSERT_EQ(Send(broker, "*IDN?"), BUS_OK);
  EXPECT_TRUE(TakeNotices().empty());
  EXPECT_EQ(Receive(broker), "HEWLETT-PACKARD,34401A,0,11-5-2");
}

TEST_F(Offline, EscapesInAnswers) {
  const std::string id = Id("ESC");
  Install({id});
  WriteSim(id,
           "[A]\nDefault=OK\\r\\n\n"
           "[B]\nDefault=C:\\DIR\\\\x\\\n"
           "[C]\nDefault=\\\\r\n");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  EXPECT_EQ(Ask(broker, "A"), "OK\r\n");
  EXPECT_EQ(Ask(broker, "B"), "C:\\DIR\\\\x\\");  // other backslashes stay, a last one too
  EXPECT_EQ(Ask(broker, "C"), "\\\r");
}

TEST_F(Offline, AnAnswerThatStartsWithCrLfComesInTwoReceivesWhenTheFileSaysSo) {
  const std::string split = Id("SPLIT"), whole = Id("WHOLE");
  Install({split, whole});
  const std::string sections =
      "[CMD]\nDefault=\\r\\nOK\n"
      "[BARE]\nDefault=\\r\\n\n"
      "[SingleReceive]\nDefault=SR\n";
  WriteSim(split, "[General]\nDevideResponseIfStartwithCRLF=1\n" + sections);
  WriteSim(whole, "[General]\nDevideResponseIfStartwithCRLF=0\n" + sections);

  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, split), BUS_OK);
  ASSERT_EQ(Send(broker, "CMD"), BUS_OK);
  EXPECT_EQ(Receive(broker), "\r\n");
  EXPECT_EQ(Receive(broker), "OK");
  EXPECT_EQ(Receive(broker), "SR");
  // SendReceive delivers the first part; the rest waits for the next receive.
  EXPECT_EQ(Ask(broker, "CMD"), "\r\n");
  EXPECT_EQ(Receive(broker), "OK");
  // CR LF alone is not split.
  EXPECT_EQ(Ask(broker, "BARE"), "\r\n");
  EXPECT_EQ(Receive(broker), "SR");

  CBusBroker other(&CollectError);
  ASSERT_EQ(Open(other, whole), BUS_OK);
  EXPECT_EQ(Ask(other, "CMD"), "\r\nOK");
}

TEST_F(Offline, AShortReceiveLosesTheRestOfTheAnswer) {
  const std::string id = Id("SHORT");
  Install({id});
  WriteSim(id, "[CMD]\nDefault=ABCDE\n[SingleReceive]\nAnswer1=SR1\nAnswer2=SR2\nDefault=SR\n");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  ASSERT_EQ(Send(broker, "CMD"), BUS_OK);
  EXPECT_EQ(Receive(broker, 4), "ABC");  // room for 3 characters and the NUL
  EXPECT_EQ(Receive(broker), "SR1");
  EXPECT_EQ(Ask(broker, "CMD", 3), "AB");
  EXPECT_EQ(Receive(broker, 1), "");  // no room at all: SR2 is used up unread
  EXPECT_EQ(Receive(broker), "SR");
}

TEST_F(Offline, SingleReceiveAndReadStatusByteHaveSectionsOfTheirOwn) {
  const std::string id = Id("DMM");
  Install({id});
  CopySim(id, "meter.ini");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  EXPECT_EQ(Receive(broker), "FIRST");
  EXPECT_EQ(Receive(broker), "AGAIN");

  // The serial poll leaves a pending answer alone; its status is the whole
  // number, not a byte.
  ASSERT_EQ(Send(broker, "*IDN?"), BUS_OK);
  int status = 0;
  EXPECT_EQ(broker.ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, 300);
  EXPECT_EQ(broker.ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(broker.ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, 96);
  EXPECT_EQ(Receive(broker), "HEWLETT-PACKARD,34401A,0,11-5-2");
  EXPECT_EQ(Receive(broker), "AGAIN");
}

TEST_F(Offline, ASentTextWithANulByteUsesBinaryData) {
  const std::string id = Id("DMM");
  Install({id});
  CopySim(id, "meter.ini");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  EXPECT_EQ(Ask(broker, std::string("\x01\x00\x02", 3)), "BIN");
  EXPECT_EQ(Ask(broker, std::string("*IDN?\0", 6)), "BIN");
}

// ---------------------------------------------------------------------------
// The copy directive

TEST_F(Offline, TheCopyDirectiveTakesCharactersOfTheSentText) {
  const struct {
    const char* name;
    const char* answer;  // the section's Default
    const char* sent;
    const char* expected;
  } cases[] = {
      {"Example", "[COPY SENT 5 8]", "MEAS:VOLT 12", "VOLT"},
      {"InText", "<[COPY X 5 8]>", "MEAS:VOLT 12", "<VOLT>"},
      {"OneCharacter", "[COPY X 0 0]", "MEAS:VOLT 12", "M"},
      {"Blanks", "[COPY  X   5  8 ]", "MEAS:VOLT 12", "VOLT"},
      {"TrailingLf", "[COPY X 0 4]", "ABCD\n", "ABCD\n"},
      // b may stand at the end of the text: the characters that exist are copied.
      {"ToTheEnd", "<[COPY X 10 12]>", "MEAS:VOLT 12", "<12>"},
      {"AtTheEnd", "<[COPY X 12 12]>", "MEAS:VOLT 12", "<>"},
      // Anything else leaves the answer as it stands.
      {"BeyondTheEnd", "[COPY X 5 13]", "MEAS:VOLT 12", "[COPY X 5 13]"},
      {"Reversed", "[COPY X 8 5]", "MEAS:VOLT 12", "[COPY X 8 5]"},
      {"Negative", "[COPY X -1 5]", "MEAS:VOLT 12", "[COPY X -1 5]"},
      {"NoWord", "[COPY 5 8]", "MEAS:VOLT 12", "[COPY 5 8]"},
      {"NotANumber", "[COPY X 5 eight]", "MEAS:VOLT 12", "[COPY X 5 eight]"},
      {"TooMany", "[COPY X 5 8 9]", "MEAS:VOLT 12", "[COPY X 5 8 9]"},
      {"Huge", "[COPY X 0 99999999999999999999]", "MEAS:VOLT 12", "[COPY X 0 99999999999999999999]"},
      {"Unclosed", "[COPY X 5 8", "MEAS:VOLT 12", "[COPY X 5 8"},
      {"FirstBracketEnds", "[COPY X] 5 8]", "MEAS:VOLT 12", "[COPY X] 5 8]"},
      {"LowerCase", "[copy X 5 8]", "MEAS:VOLT 12", "[copy X 5 8]"},
      // One directive per answer.
      {"OnlyTheFirst", "[COPY X 0 3][COPY X 5 8]", "MEAS:VOLT 12", "MEAS[COPY X 5 8]"},
  };
  const std::string id = Id("COPY"), meter = Id("DMM");
  Install({id, meter});
  WriteSim(id, "");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  for (const auto& c : cases) {
    // One file per case: several cases send the same text.
    std::string section = c.sent;
    while (!section.empty() && (section.back() == '\r' || section.back() == '\n')) section.pop_back();
    WriteSim(id, "[" + section + "]\nDefault=" + c.answer + "\n");
    EXPECT_EQ(Ask(broker, c.sent), c.expected) << c.name;
  }

  CopySim(meter, "meter.ini");
  CBusBroker echo(&CollectError);
  ASSERT_EQ(Open(echo, meter), BUS_OK);
  EXPECT_EQ(Ask(echo, "DISP:TEXT 'HELLO'"), "HELLO\n");
}

TEST_F(Offline, TheCopyDirectiveCopiesBinaryBytesAndIsCutAtTheAnswersRoom) {
  const std::string id = Id("BIG");
  Install({id});
  const std::string prefix(1000, 'p');
  const std::string sent = "CMD " + std::string(200, 's');
  WriteSim(id, "[BinaryData]\nDefault=<[COPY X 0 4]>\n[" + sent + "]\nDefault=" + prefix + "[COPY X 0 99]\n");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  EXPECT_EQ(Ask(broker, std::string("A\0B\0C", 5)), std::string("<A\0B\0C>", 7));

  const std::string answer = Ask(broker, sent);
  EXPECT_EQ(answer, (prefix + sent.substr(0, 100)).substr(0, 1023));
  EXPECT_TRUE(events_.Find({.source = "busbroker", .type = plat::EventType::Warning, .text = "copy directive"}));
}

// ---------------------------------------------------------------------------
// Limits and bad files

TEST_F(Offline, ALongSentTextIsCutToTheRoomOfASectionName) {
  const std::string id = Id("LONG");
  Install({id});
  const std::string name(511, 'L');
  const std::string big(3000, 'v');
  WriteSim(id, "[" + name + "]\nAnswer1=cut\nAnswer2=" + big + "\n");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  EXPECT_EQ(Ask(broker, std::string(600, 'L') + "\r\n"), "cut");
  EXPECT_TRUE(events_.Find({.source = "busbroker", .type = plat::EventType::Warning, .text = "600 characters"}));
  // The same first 511 characters are the same counter; a value is read up to
  // the 1023 characters of the answer's room.
  EXPECT_EQ(Ask(broker, std::string(512, 'L')), std::string(1023, 'v'));
  EXPECT_EQ(Ask(broker, name), "");  // the third lookup: no Default, no General
}

TEST_F(Offline, BrokenSimulationFilesGiveTheDefaults) {
  static const char kBinaryFile[] = "\x00\xff[CMD]\x00\nAnswer1=\x01\x02\n[CMD]\nStatus1=\x00\x35\n\xfe\xfe";
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"Binary", std::string(kBinaryFile, sizeof kBinaryFile - 1)},
      {"NoSections", "Answer1=X\nDefaultStatus=abc\n"},
      {"Unclosed", "[CMD\nAnswer1=X\n[General\nDefaultResponse=Y\n"},
      {"Empty", ""},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(Id(c.name));
  ASSERT_TRUE(bustest::WriteTree([&](plat::RegKey& root) {
    Sz(root.Create("BusDevice").Create("Sim"), "Type", "COffLine");
    for (const std::string& id : ids) Sz(bustest::Instrument(root, id), "BusDevice", "Sim");
  }));
  ASSERT_TRUE(BusReattachForTests());
  for (size_t i = 0; i < std::size(cases); ++i) {
    WriteSim(ids[i], cases[i].file);
    CBusBroker broker(&CollectError);
    std::string busType;
    ASSERT_EQ(Open(broker, ids[i], &busType), BUS_OK) << cases[i].name;
    EXPECT_EQ(busType, "GPIB") << cases[i].name;
    broker.SetNotifyCallback(&Record, 0);
    EXPECT_EQ(Send(broker, "CMD"), BUS_OK);
    std::string answer = Receive(broker);
    std::vector<Notice> notices = TakeNotices();
    EXPECT_EQ(notices.size(), answer.empty() ? 0u : 1u) << cases[i].name;
    for (const Notice& notice : notices) EXPECT_EQ(notice.status, 16) << cases[i].name;
    int status = 0;
    EXPECT_EQ(broker.ReadStatusByte(&status), BUS_OK);
    EXPECT_EQ(status, 16) << cases[i].name;
  }
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(Offline, AFileEditedWhileTheDeviceRunsIsReadAgain) {
  const std::string id = Id("EDIT");
  Install({id});
  WriteSim(id, "[CMD]\nDefault=old\n");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  EXPECT_EQ(Ask(broker, "CMD"), "old");
  WriteSim(id, "[CMD]\nDefault=new value\n");
  EXPECT_EQ(Ask(broker, "CMD"), "new value");
}

// ---------------------------------------------------------------------------
// Init and the operations without effect

TEST_F(Offline, InitTakesTheBusTypeFromTheFile) {
  const std::string serial = Id("SER"), longType = Id("LONGTYPE"), noKey = Id("NOKEY"), cased = Id("Cased");
  Install({serial, longType, noKey, cased});
  WriteSim(serial, "[General]\nBusType=Serial\n");
  WriteSim(longType, "[General]\nBusType=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
  WriteSim(noKey, "[General]\nDefaultResponse=x\n");
  // The file is found without regard to case, as on the station's file system.
  WriteSim(prefix_ + "cASED", "[General]\nBusType=Cased\n");
  const struct {
    std::string id;
    const char* busType;
  } cases[] = {{serial, "Serial"}, {longType, "ABCDEFGHIJKLMNOPQRS"}, {noKey, "GPIB"}, {cased, "Cased"}};
  for (const auto& c : cases) {
    CBusBroker broker(&CollectError);
    char type[BUS_ID_ROOM], bus[BUS_ID_ROOM];
    EXPECT_EQ(broker.Initialize(c.id.c_str(), type, bus), BUS_OK) << c.id;
    EXPECT_STREQ(type, "34401A");
    EXPECT_STREQ(bus, c.busType) << c.id;
  }
}

TEST_F(Offline, SettingsClearTriggerAndTheByteCountDoNothing) {
  const std::string id = Id("DMM");
  Install({id});
  CopySim(id, "meter.ini");
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  ASSERT_EQ(Send(broker, "*IDN?"), BUS_OK);
  for (int setting : {0, 2, 4, 17, 18, 1000, -1})
    EXPECT_EQ(broker.Setting(static_cast<SETTING_ID_T>(setting), 5), BUS_OK) << setting;
  EXPECT_EQ(broker.DevClear(), BUS_OK);
  EXPECT_EQ(broker.Trigger(), BUS_OK);
  int count = 0;
  EXPECT_EQ(broker.Receive(nullptr, &count), BUS_OK);  // the bytes waiting: none
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Receive(broker), "HEWLETT-PACKARD,34401A,0,11-5-2");  // still pending
  EXPECT_TRUE(g_errors.empty());
}

// ---------------------------------------------------------------------------
// Without a simulation file

TEST_F(Offline, WithoutAFileTheFirstLookupIdentifiesThenFixedValues) {
  // No test writes a file for these ids.
  const std::string other = Id("NOFILE");
  Install({"MultiMeter", other});
  CBusBroker meter(&CollectError);
  std::string busType;
  ASSERT_EQ(Open(meter, "MultiMeter", &busType), BUS_OK);
  EXPECT_EQ(busType, "GPIB");
  ASSERT_EQ(meter.SetNotifyCallback(&Record, 3), BUS_OK);
  ASSERT_EQ(Send(meter, "CONF:VOLT:DC 10"), BUS_OK);
  std::vector<Notice> notices = TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].status, 16);
  EXPECT_EQ(Receive(meter), "HEWLETT-PACKARD,34401A,0,7-5-2.");
  EXPECT_EQ(Ask(meter, "*IDN?"), "1.23");
  EXPECT_EQ(Ask(meter, "TRIG:SOUR?\n"), "IMM");
  EXPECT_EQ(Ask(meter, "SAMP:COUN 1;:TRIG:SOUR?"), "IMM");
  EXPECT_EQ(Receive(meter), "1.23");
  int status = 0;
  EXPECT_EQ(meter.ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, 16);

  // The serial poll uses up the identification like any other lookup; a file
  // that appears after Init is not read.
  CBusBroker unknown(&CollectError);
  ASSERT_EQ(Open(unknown, other), BUS_OK);
  WriteSim(other, "[*IDN?]\nDefault=from the file\n");
  EXPECT_EQ(unknown.ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, 16);
  EXPECT_EQ(Ask(unknown, "*IDN?"), "1.23");
}

TEST_F(Offline, AnIdThatCannotNameAFileAnswersAsWithoutOne) {
  Install({"A:B"});
  CBusBroker broker(&CollectError);
  ASSERT_EQ(Open(broker, "A:B"), BUS_OK);
  EXPECT_TRUE(events_.Find({.source = "busbroker", .type = plat::EventType::Warning, .text = "A:B"}));
  EXPECT_EQ(Ask(broker, "*IDN?"), "Unknown instrument!");
}

// ---------------------------------------------------------------------------
// Threads

TEST_F(Offline, AStatusThreadAndItsOwnerShareOneObject) {
  const std::string id = Id("DMM");
  Install({id});
  CopySim(id, "meter.ini");
  CBusBroker broker(nullptr);
  ASSERT_EQ(Open(broker, id), BUS_OK);
  // A driver's status thread polls while its user asks.
  std::thread poller([&] {
    int status = 0;
    for (int i = 0; i < 300; ++i) broker.ReadStatusByte(&status);
  });
  int wrong = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string answer = Ask(broker, i % 2 ? "*IDN?" : "SYST:ERR?");
    if (answer != (i % 2 ? "HEWLETT-PACKARD,34401A,0,11-5-2" : "+0,\"No error\"")) ++wrong;
  }
  poller.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
