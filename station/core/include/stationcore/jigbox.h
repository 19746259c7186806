// The phone positions' jig boxes and the line hand-over between station
// processes.
//
// Each position's jig box sits on the position's phone port and is driven
// through the jig-box control library ("TolvunControl.dll", loaded by name;
// see TolvunControl.h for its frames and results). At start-up the station
// runs a self-test of every set-up position's jig box (JigBox::SelfTest);
// when stations stand in a line, a finished phone is handed over with the
// registered message "MergeCalFin", which reaches every station process of
// the user on the machine, the sender included (LineHandover).
//
// The jig box shares the phone's serial port. The library opens the port
// exclusively for the length of one frame and is refused while another holder
// (the phone link during a test) has it open, so a jig frame never lands
// inside a phone exchange. A hand-over for a position whose phone is under
// test does not touch its port at all: it neither drives the jig box nor
// disables the position, and still releases the worker when the code asks
// for it.
//
// Threads: the jig sequences of one JigBox run one at a time (a self-test and
// a hand-over never interleave their frames). Operator messages are asked for
// after the sequence, with no lock held. The waits of the sequences run on
// the current clock (benchplat/clock.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "benchplat/dynlib.h"
#include "benchplat/window.h"

namespace station {

// The eight-byte jig-box frame of seven characters: the seven and their check
// byte (their sum modulo 256).
std::string JigFrame(std::string_view seven);

// The library's two entry points as the station calls them (the library's
// TolvunControl and TolvunControlString, or a test's stand-ins).
struct JigEntries {
  std::function<int(int port, int command)> control;
  std::function<int(int port, const char* frame, char* reply)> controlString;

  bool Bound() const { return control && controlString; }
};

// The text shown when a jig box answers the version query with something else.
inline constexpr char kJigCheckMessage[] = "Tolvun Jig Or Comport Check!";

class JigBox {
 public:
  JigBox() = default;
  explicit JigBox(JigEntries entries) : entries_(std::move(entries)) {}
  ~JigBox();  // frees the library
  JigBox(const JigBox&) = delete;
  JigBox& operator=(const JigBox&) = delete;

  // Loads "TolvunControl.dll" and binds both exports. False when the library
  // or an export is missing: nothing is then bound, no call goes through a
  // missing entry, and every self-test and hand-over check fails.
  bool Load();
  bool Bound() const { return entries_.Bound(); }

  // The start-up self-test of the jig box on `phonePort`; true when it
  // passed. Every frame is followed by a 1000 ms wait:
  //   ":S1VER?"  the call fails, or its answer lacks ":V" (then the operator
  //              is shown kJigCheckMessage, once): failed;
  //   ":S1CFVL", ":S1SOL2", ":S1JGON"  (answers not looked at);
  //   ":S1SOL?"  the call fails or the answer lacks ":R1SOL2": failed;
  //   ":S1MU2F", ":S1MUT?"  the call fails or the answer lacks ":R1MUFP": failed;
  // then the numbered commands 13 (PA off) and 15 (R1 off), without waits.
  // A failing step does not end the test: the box is still left in its known
  // state. The caller disables a position that failed.
  bool SelfTest(int phonePort);

  // The hand-over's drive of the jig box on `phonePort`: ":S1SOL2" (500 ms),
  // ":S1JGON" (500 ms), ":S1CFVL" (1000 ms), ":S1SOL?" (500 ms; checked for
  // ":R1SOL2"), ":S1MU2F" (500 ms), ":S1MUT?" (500 ms; checked for
  // ":R1MUFP"), then the numbered commands 13 and 15. True when both checks
  // passed.
  bool HandoverDrive(int phonePort);

 private:
  // One string frame; `answer` (at least 9 bytes) is cleared first, so it
  // holds this call's reply as a NUL-ended text.
  int SendFrame(int port, std::string_view seven, char* answer);
  bool Query(int port, std::string_view seven, std::string_view expected);

  std::mutex mutex_;  // one jig sequence at a time
  plat::LibraryHandle library_ = nullptr;
  JigEntries entries_;
};

// The registered message of the line hand-over: wParam a position code,
// lParam a hand-over code.
inline constexpr char kMergeCalFin[] = "MergeCalFin";

// What a "MergeCalFin" asks for.
struct HandoverOrder {
  // The position whose jig box is driven and whose worker may be released:
  // wParam modulo 10; -1 when that is no position (8 or 9).
  int target = -1;
  // A wParam above 9 names the position whose tester is lent, by its number
  // wParam / 10 (1 to 8); this is its index (0 to 7), -1 when there is none
  // or the number is no position.
  int partner = -1;
  // lParam 103, 104, 113, 114 come from the first line (first flag 1, 100
  // taken off), 203, 204, 213, 214 from the second (second flag 1, 200 taken
  // off); any other code sets the first flag to -1 and stays as it came.
  // A flag of 0 is left as it is.
  int firstFlag = 0;
  int secondFlag = 0;
  intptr_t code = 0;
  // The code (or its last digit) 3, 4 or 5 releases the target's worker;
  // with a partner its tester is lent first (after a 500 ms wait for 3); 5
  // also sets the station's second cell flag.
  bool release = false;
  bool lend = false;
  bool waitBeforeLending = false;
  bool secondCell = false;

  friend bool operator==(const HandoverOrder&, const HandoverOrder&) = default;
};

HandoverOrder DecodeMergeCalFin(uintptr_t wParam, intptr_t lParam);

// What the hand-over needs of the window and the workers; the station binds
// it, tests use a fake. Called on the thread that handles the message.
class HandoverStation {
 public:
  virtual ~HandoverStation() = default;
  // The position's phone port (its COM number), -1 when it has none.
  virtual int PhonePort(int position) = 0;
  // True while the position's worker tests a phone (its phone link may hold
  // the port): the jig box is then left alone, except for the window's own
  // verdict broadcast (lParam 1 or 0), which always drives it.
  virtual bool UnderTest(int position) = 0;
  // Position status -1: the position is not run.
  virtual void DisablePosition(int position) = 0;
  // The station's first and second hand-over flags (the first is the path
  // marker of the loss-table step).
  virtual void SetFirstHandoverFlag(int value) = 0;
  virtual void SetSecondHandoverFlag(int value) = 0;
  // Sets the station's 1P-cell flag and gives the target's worker the
  // partner's index, the partner's tester kind and the partner's second
  // tester descriptor as its own tester descriptor.
  virtual void LendTester(int target, int partner) = 0;
  virtual void SetSecondCell() = 0;
  // Signals the target worker's hand-over (final start) event.
  virtual void ReleaseWorker(int position) = 0;
};

// The hand-over uses the JigBox and the HandoverStation it is given; both
// must outlive it (or its listening).
class LineHandover {
 public:
  LineHandover(JigBox& jig, HandoverStation& station) : jig_(jig), station_(station) {}
  ~LineHandover();  // stops listening
  LineHandover(const LineHandover&) = delete;
  LineHandover& operator=(const LineHandover&) = delete;

  // The number of "MergeCalFin" in this process.
  static uint32_t Message();
  // Sends "MergeCalFin" to every listening station window of the user on the
  // machine, this process's included. False when none could be reached.
  static bool Broadcast(uintptr_t wParam, intptr_t lParam);

  // The handler: drives the target's jig box again (unless its phone is
  // under test; a failed check disables the target), sets the flags, lends
  // the partner's tester and releases the target's worker as the order says.
  // Returns 0. A message for no position (wParam modulo 10 is 8 or 9) does
  // nothing.
  intptr_t OnMergeCalFin(uintptr_t wParam, intptr_t lParam);

  // Listens for the broadcast: a top-level message window with a thread of
  // its own runs OnMergeCalFin for each "MergeCalFin" that arrives, in
  // order, so the hand-over's seconds of jig waits never hold up the main
  // window. StopListening (and the destructor) ends it once the message in
  // hand is done.
  void Listen();
  void StopListening();

 private:
  JigBox& jig_;
  HandoverStation& station_;
  std::unique_ptr<plat::MessageWindow> window_;
};

}  // namespace station
