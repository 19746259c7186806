// The simulated GPIB instruments, driven through the board library stand-in
// as the code under test drives them: the answer table, program messages,
// status byte, injected faults, the log, the endpoint's life, clients that
// send garbage, a model in place of the table, and the ready models.
#include "testkit/gpib_sim.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "benchplat/paths.h"
#include "gpib_wire.h"
#include "ni488.h"

namespace {

using testkit::GpibModel;
using testkit::GpibSim;
using Kind = GpibSim::Entry::Kind;
using Strings = std::vector<std::string>;

// The fixture gives each test a fresh temporary station root, so socket files of one run cannot
// meet those of another. Instruments are locals of the test bodies and are gone before TearDown
// closes the devices and deletes the folder.
class GpibSimTest : public ::testing::Test {
 protected:
  void SetUp() override { UseRoot("/tmp/bd-gpibsim-XXXXXX"); }
  void TearDown() override {
    for (int ud : opened_) ibonl(ud, 0);
    std::filesystem::remove_all(root_);
  }

  // Takes the pattern by value because mkdtemp writes the folder's real name over the six X's in
  // place; root_ then gets the finished name.
  void UseRoot(std::string pattern) {
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    plat::SetStationRoot(root_);
  }

  // The short default time-out keeps the many reads that expect silence quick. With eot 1 the last
  // byte of a write carries EOI, which ends the message; eot 0 leaves the message open.
  int Open(int pad, int tmo = T10ms, int eot = 1) {
    int ud = ibdev(0, pad, 0, tmo, eot, 0);
    EXPECT_GE(ud, 0);
    opened_.push_back(ud);
    return ud;
  }

  static void Write(int ud, const std::string& text) {
    ibwrt(ud, text.data(), static_cast<long>(text.size()));
    EXPECT_EQ(ThreadIbsta() & ERR, 0) << "ibwrt failed, iberr " << ThreadIberr();
  }

  // The answer, or "<time-out>" when none came.
  static std::string Read(int ud, long count = 256) {
    std::string buffer(static_cast<size_t>(count), '\0');
    ibrd(ud, buffer.data(), count);
    if (ThreadIbsta() & ERR) return ThreadIberr() == EABO ? "<time-out>" : "<error>";
    // Cuts the buffer to the bytes that came. The answer's own line feed stays, so expected texts
    // end in "\n" when they come from the table.
    buffer.resize(static_cast<size_t>(ThreadIbcntl()));
    return buffer;
  }

  static std::string Query(int ud, const std::string& text) {
    Write(ud, text);
    return Read(ud);
  }

  std::filesystem::path root_;
  std::vector<int> opened_;
};

// --- the answer table -------------------------------------------------------------

TEST_F(GpibSimTest, AnswersByExactTextPatternAndSequence) {
  GpibSim sim(0, 5);
  sim.On("*IDN?", {"first"});
  sim.On("*IDN?", {"second"});  // the rule added last wins
  // The reply's $1 and $2 stand for the pattern's groups: for "VOLT? 1.5" they are 1 and 5, so
  // "$2.$1" gives "5.1".
  sim.OnPattern(R"(VOLT\? (\d)\.(\d))", {"$2.$1"});
  // A rule with several replies uses up one per query. The silence counts as one of them, so the
  // first query times out and the second gets 0.1.
  sim.On("MEAS:CURR?", {GpibSim::Reply::Silence(), "0.1", "0.2"});
  int ud = Open(5);

  EXPECT_EQ(Query(ud, "*IDN?"), "second\n");
  EXPECT_EQ(Query(ud, "VOLT? 1.5"), "5.1\n");
  EXPECT_EQ(Query(ud, "VOLT? 12.5"), "<time-out>");  // the pattern must match the whole message
  EXPECT_EQ(Query(ud, "MEAS:CURR?"), "<time-out>");
  EXPECT_EQ(Query(ud, "MEAS:CURR?"), "0.1\n");
  EXPECT_EQ(Query(ud, "MEAS:CURR?"), "0.2\n");
  EXPECT_EQ(Query(ud, "MEAS:CURR?"), "0.2\n");  // the last reply repeats
  EXPECT_EQ(Query(ud, "UNKNOWN?"), "<time-out>");
  Write(ud, "OUTP ON");  // a command needs no rule
  EXPECT_EQ(sim.Writes(), (Strings{"*IDN?", "VOLT? 1.5", "VOLT? 12.5", "MEAS:CURR?", "MEAS:CURR?", "MEAS:CURR?",
                                   "MEAS:CURR?", "UNKNOWN?", "OUTP ON"}));
}

TEST_F(GpibSimTest, ABadPatternIsRefusedWhenAdded) {
  GpibSim sim(0, 5);
  // The pattern is compiled when the rule is added, so a mistake shows at the rule and not as a
  // time-out at some later query.
  EXPECT_THROW(sim.OnPattern("(unclosed", {"x"}), std::regex_error);
}

TEST_F(GpibSimTest, ProgramMessagesEndAtEoiOrLineFeed) {
  GpibSim sim(0, 5);
  sim.On("*IDN?", {"id"});
  int eoi = Open(5);
  int noEoi = Open(5, T10ms, 0);

  Write(eoi, "*RST\n*CLS\n");  // two messages in one write
  // The pieces are kept and joined: "VOLT " and "4.0" become one message, "VOLT 4.0", when the
  // lone line feed arrives.
  Write(noEoi, "VOLT ");
  Write(noEoi, "4.0");
  EXPECT_EQ(sim.Writes(), (Strings{"*RST", "*CLS"}));  // without EOI the message is not complete
  Write(noEoi, "\n");
  Write(eoi, "*IDN?\r\n");  // a carriage return before the line feed still matches
  EXPECT_EQ(Read(eoi), "id\n");
  EXPECT_EQ(sim.Writes(), (Strings{"*RST", "*CLS", "VOLT 4.0", "*IDN?\r"}));
}

TEST_F(GpibSimTest, ANewMessageDropsUnreadAnswersButNotPushedText) {
  GpibSim sim(0, 5);
  sim.On("A?", {"a"});
  sim.On("B?", {"b"});
  int ud = Open(5);
  // The answer to A? is left unread on purpose; the arrival of B? throws it away, so the next read
  // gives b and not a.
  Write(ud, "A?");
  Write(ud, "B?");
  EXPECT_EQ(Read(ud), "b\n");

  sim.Push("ST01");
  Write(ud, "*CLS");
  // Pushed text comes exactly as given, with no line feed added as for table replies, and it is
  // used up by one read.
  EXPECT_EQ(Read(ud), "ST01");
  EXPECT_EQ(Read(ud), "<time-out>");
}

TEST_F(GpibSimTest, ConnectionsShareOneInstrument) {
  GpibSim sim(0, 5);
  sim.On("*IDN?", {"shared"});
  int one = Open(5), two = Open(5);
  Write(one, "*IDN?");
  // The waiting answer belongs to the instrument and not to the connection that asked, so the
  // second device can read it.
  EXPECT_EQ(Read(two), "shared\n");
}

// --- status byte, faults, log --------------------------------------------------------

TEST_F(GpibSimTest, ASerialPollReadsTheStatusByteAndEndsTheRequest) {
  GpibSim sim(0, 5);
  int ud = Open(5);
  sim.SetStatusByte(0x10);
  char spr;
  ibrsp(ud, &spr);
  EXPECT_EQ(spr, 0x10);
  EXPECT_EQ(sim.StatusByte(), 0x10);

  // RequestService adds the request bit: 0x81 | 0x40 is 0xC1. The poll returns that value and
  // clears only 0x40, which leaves 0x81.
  sim.RequestService(0x81);
  EXPECT_EQ(sim.StatusByte(), 0xC1);
  ibrsp(ud, &spr);
  // The cast is needed where char is signed: 0xC1 would otherwise compare as -63.
  EXPECT_EQ(static_cast<unsigned char>(spr), 0xC1);
  EXPECT_EQ(sim.StatusByte(), 0x81);
}

TEST_F(GpibSimTest, InjectedFaultsHitTheNextOperationsOfTheirKindOnly) {
  GpibSim sim(0, 5);
  sim.On("Q?", {"q"});
  int ud = Open(5);
  sim.Fail(GpibSim::Op::Write, EBUS, 2);
  sim.Silence(GpibSim::Op::Read);
  char spr;
  EXPECT_EQ(ibrsp(ud, &spr) & ERR, 0);  // another kind of operation is not hit
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ibwrt(ud, "Q?", 2), ERR | CMPL);
    EXPECT_EQ(ThreadIberr(), EBUS);
  }
  Write(ud, "Q?");
  EXPECT_EQ(Read(ud), "<time-out>");
  // The silent read did not use up the answer, so the next read still gets it.
  EXPECT_EQ(Read(ud), "q\n");
  EXPECT_EQ(sim.Writes(), Strings{"Q?"});  // operations hit by a fault did nothing
}

TEST_F(GpibSimTest, TheLogHoldsEverythingTheInstrumentDidInOrder) {
  GpibSim sim(0, 5);
  sim.On("Q?", {"q"});
  int ud = Open(5);
  int board = ibfind("GPIB0");
  ibsic(board);
  ibsre(board, 1);
  Write(ud, "Q?");
  Read(ud);
  char spr;
  ibrsp(ud, &spr);
  ibclr(ud);
  ibtrg(ud);
  ibsre(board, 0);
  std::vector<std::pair<Kind, std::string>> log;
  for (const GpibSim::Entry& entry : sim.Log()) log.push_back({entry.kind, entry.data});
  // A poll is logged with the status byte as its data. That byte is zero here, so the text is
  // built with an explicit length of one; a plain "" would be empty.
  const std::vector<std::pair<Kind, std::string>> expected = {
      {Kind::InterfaceClear, ""}, {Kind::RemoteEnable, ""}, {Kind::Write, "Q?"},
      {Kind::Read, "q\n"},        {Kind::SerialPoll, std::string(1, '\0')},
      {Kind::Clear, ""},          {Kind::Trigger, ""},       {Kind::RemoteDisable, ""}};
  EXPECT_EQ(log, expected);
  sim.ClearLog();
  EXPECT_TRUE(sim.Log().empty());
}

// --- the endpoint ------------------------------------------------------------------------

TEST_F(GpibSimTest, AnAddressIsServedByOneInstrumentAndFreedWithIt) {
  std::filesystem::path endpoint;
  {
    GpibSim sim(0, 5, 3);
    endpoint = sim.Endpoint();
    EXPECT_EQ(endpoint, root_ / "run" / "gpib" / "0-5-3");
    EXPECT_EQ(std::filesystem::status(endpoint.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_THROW(GpibSim(0, 5, 3), std::runtime_error);
  }
  EXPECT_FALSE(std::filesystem::exists(endpoint));

  // A socket file left behind by an instrument that is gone is taken over.
  gpibwire::SocketAddress address(endpoint);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // bind creates the socket file, and closing the descriptor leaves it on disk, which is the state
  // a killed process leaves.
  ASSERT_EQ(::bind(fd, address.addr(), address.size()), 0);
  ::close(fd);
  GpibSim again(0, 5, 3);
  // Secondary address 3 is passed to the driver as 0x63, that is 0x60 + 3.
  int ud = ibdev(0, 5, 0x63, T10ms, 1, 0);
  opened_.push_back(ud);
  ibwrt(ud, "x", 1);
  EXPECT_EQ(again.Writes(), Strings{"x"});
}

TEST_F(GpibSimTest, WorksUnderAStationRootLongerThanASocketPathMayBe) {
  std::filesystem::path deep = root_;
  while (deep.string().size() < 150) deep /= "a-rather-long-folder-name";
  std::filesystem::create_directories(deep);
  plat::SetStationRoot(deep);
  {
    GpibSim sim(0, 5);
    sim.On("*IDN?", {"deep"});
    int ud = Open(5);
    EXPECT_EQ(Query(ud, "*IDN?"), "deep\n");
  }
  plat::SetStationRoot(root_);
}

TEST_F(GpibSimTest, ClientsThatSendGarbageAreDroppedWhileOthersAreServed) {
  GpibSim sim(0, 5);
  sim.On("*IDN?", {"still here"});
  // A raw client that goes round the driver library; the caller must close the descriptor.
  auto connect = [&] {
    gpibwire::SocketAddress address(sim.Endpoint());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(fd, address.addr(), address.size()), 0);
    return fd;
  };
  // Wrong magic, a length beyond any frame, a reply where a request belongs.
  gpibwire::Header huge;
  huge.type = gpibwire::kWrite;
  huge.length = gpibwire::kMaxPayload + 1;
  gpibwire::Header reply;
  reply.type = gpibwire::kReply;
  std::string junk(64, '\x5A');
  for (const std::string& bytes : {junk, std::string(reinterpret_cast<const char*>(&huge), sizeof(huge)),
                                   std::string(reinterpret_cast<const char*>(&reply), sizeof(reply))}) {
    int fd = connect();
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);  // dropped without an answer
    ::close(fd);
  }
  // Half a frame that never ends holds up nobody else.
  int stalled = connect();
  ::send(stalled, &reply, sizeof(reply) / 2, MSG_NOSIGNAL);
  int ud = Open(5);
  EXPECT_EQ(Query(ud, "*IDN?"), "still here\n");
  ::close(stalled);
  EXPECT_EQ(sim.Writes(), Strings{"*IDN?"});
}

// --- a model in place of the answer table ------------------------------------------------

class EchoModel : public GpibSim::Model {
 public:
  // Set after construction, because the instrument takes the model's address and so the model has
  // to exist first.
  GpibSim* sim = nullptr;
  Strings messages;
  std::vector<std::string> answers;
  int clears = 0;
  uint8_t status = 0;

  void Write(std::string_view message) override {
    messages.emplace_back(message);
    if (message == "SRQ") {
      status |= 0x40;
      // The instrument is still inside its own call to Write here, so raising the request must not
      // wait for that call to finish.
      sim->RaiseServiceRequest();  // from inside the model's call
    } else if (!message.empty() && message.back() == '?') {
      answers.push_back(std::string(message) + "!\n");
    }
  }
  std::string Read() override {
    // An empty text means no answer, which the client sees as a time-out.
    if (answers.empty()) return {};
    std::string answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  uint8_t SerialPoll() override {
    uint8_t byte = status;
    // The request bit is reported once: a status of 0x40 is returned and becomes 0. The cast
    // undoes the promotion of ~0x40 to int.
    status &= static_cast<uint8_t>(~0x40);
    return byte;
  }
  void DeviceClear() override {
    ++clears;
    answers.clear();
  }
};

TEST_F(GpibSimTest, AModelTakesThePlaceOfTheAnswerTable) {
  // Declared before the instrument, so it is destroyed after it and outlives the calls into it.
  EchoModel model;
  GpibSim sim(0, 5, GpibSim::kNoSecondary, &model);
  model.sim = &sim;
  sim.On("HELLO?", {"from the table"});  // not consulted while a model serves
  int ud = Open(5);
  EXPECT_EQ(Query(ud, "HELLO?"), "HELLO?!\n");
  Write(ud, "X?");
  ibclr(ud);
  EXPECT_EQ(Read(ud), "<time-out>");
  EXPECT_EQ(model.clears, 1);

  struct Seen {
    std::mutex m;
    std::condition_variable cv;
    int polled = -1;
  } seen;
  // It captures nothing, so it converts to the plain function pointer ibnotify takes, and gets its
  // state through ref. It may run on another thread, hence the lock.
  auto callback = [](int ud, int, int, long, void* ref) {
    auto* s = static_cast<Seen*>(ref);
    char spr = 0;
    ibrsp(ud, &spr);
    std::lock_guard<std::mutex> lock(s->m);
    s->polled = static_cast<unsigned char>(spr);
    s->cv.notify_all();
    // The return value is the mask to wait for next; 0 ends the notification.
    return 0;
  };
  ASSERT_EQ(ibnotify(ud, RQS, callback, &seen) & ERR, 0);
  Write(ud, "SRQ");
  std::unique_lock<std::mutex> lock(seen.m);
  // The predicate is tested before waiting, so a callback that has already run is not missed.
  ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.polled >= 0; }));
  EXPECT_EQ(seen.polled, 0x40);
  EXPECT_EQ(model.messages, (Strings{"HELLO?", "X?", "SRQ"}));
  EXPECT_EQ(sim.Writes(), model.messages);
}

// --- the ready models ----------------------------------------------------------------------

TEST_F(GpibSimTest, ReadyModelsIdentifyAsTheStationExpects) {
  struct Case {
    GpibModel model;
    const char* prefix;  // the start the station compares; nullptr: matches no known kind
    const char* application;  // the 8960's application name; nullptr: not an 8960
  };
  const Case cases[] = {
      {GpibModel::E3632A, "HEWLETT-PACKARD,E3632A", nullptr},
      {GpibModel::Hp66311B, "HEWLETT-PACKARD,66311B", nullptr},
      {GpibModel::UnknownSupply, nullptr, nullptr},
      {GpibModel::Agilent8960, "Agilent Technologies,8960", "\"GSM Mobile Test\"\n"},
      {GpibModel::Agilent8960FastSwitch, "Agilent Technologies,8960", "\"Fast Switch Test App\"\n"},
      {GpibModel::RsCmu200, "Rohde&Schwarz,CMU 200", nullptr},
      {GpibModel::RsCmw, "Rohde&Schwarz,CMW", nullptr},
  };
  const char* known[] = {"HEWLETT-PACKARD,E3632A", "HEWLETT-PACKARD,66311B", "Agilent Technologies,8960",
                         "Rohde&Schwarz,CMU 200", "Rohde&Schwarz,CMW"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testkit::IdentityOf(c.model)));
    GpibSim sim(0, 5);
    testkit::ApplyModel(sim, c.model);
    // 0x60 is secondary address 0. The instrument was made without a secondary address and is
    // expected to answer it too.
    int ud = ibdev(0, 5, 0x60, T10ms, 1, 0);
    std::string identity = Query(ud, "*IDN?");
    EXPECT_EQ(identity, std::string(testkit::IdentityOf(c.model)) + "\n");
    if (c.prefix) {
      EXPECT_EQ(identity.rfind(c.prefix, 0), 0u);
    } else {
      for (const char* k : known) EXPECT_NE(identity.rfind(k, 0), 0u) << k;
    }
    // Serial number and firmware follow the second and third comma.
    EXPECT_EQ(std::count(identity.begin(), identity.end(), ','), 3);
    if (c.application) {
      EXPECT_EQ(Query(ud, "SYST:APPL:NAME?"), c.application);
    }
    // What is not one of the three supplies counts as a tester, so a new supply model has to be
    // added here.
    bool tester = c.model != GpibModel::E3632A && c.model != GpibModel::Hp66311B && c.model != GpibModel::UnknownSupply;
    EXPECT_NE(Query(ud, tester ? "*OPC?" : "MEAS:CURR?"), "<time-out>");
    // Closed here, as the next case puts a new instrument on address 5 and this device is not in
    // opened_.
    ibonl(ud, 0);
  }
}

}  // namespace
