// A simulated test jig: the far end of the jig library's fixture endpoints
// (standins/rigmate, fixture_wire.h). One jig serves one or more names, all
// on one state, each at <station root>/run/fixture/<name> (the folder made
// with mode 0700; peers of another user are refused). Set the station root
// before constructing it; it serves on a thread of its own until destroyed.
//
//   testkit::SimFixture jig({"Controller1", "Switch1"});
//   ... the code under test drives "PowerChannel0" On through rigmate ...
//   EXPECT_TRUE(jig.Line("PowerChannel0"));
//   EXPECT_EQ(jig.Pulses("CTS_ON").size(), 1u);
//   jig.FailNext("SET", 2, "Relay stuck");        // the next SET is refused
//   jig.SetSilent(true);                          // requests get no answer
//
// State: the lines "PowerChannel0", "PowerChannel1", "CTS_ON", "VBUS" (also
// "Vbus"), "Uart", "FlashVpp", "JTAG", each On or Off (Off at start); the
// values "UartVoltage" and "FlashVppVoltage" (volts, 0 at start); the sensor
// "TempSensor1" (25 degrees until SetSensor); connections between any two
// switch points. Names and values are compared without regard to case; an
// unknown name or value is refused with code 2.
//
// Journal: every request with the endpoint's name, the answer sent (empty
// when none) and the platform clock's time. Observers are told of every change
// of a line, a value or a connection, on the jig's thread with no lock held,
// before the request's answer is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testkit {

class SimFixture {
 public:
  struct Entry {
    uint64_t sequence = 0;  // testkit/journal.h
    uint64_t timeMs = 0;    // the platform clock's NowMs
    std::string endpoint;  // the name the request came in on
    std::string request;   // without its line end
    std::string answer;    // without its line end; empty when none was sent
  };

  struct Change {
    enum class Kind { Line, Value, Connect, Disconnect };
    Kind kind = Kind::Line;
    std::string name;   // the line, value or first point (canonical spelling for lines and values)
    std::string other;  // the second point
    bool on = false;    // a line's new state
    double value = 0;   // a value's new setting
    uint64_t timeMs = 0;
  };
  using Observer = std::function<void(const Change&)>;

  // A time a line was On: from `onMs` to `offMs` (the pulse is still on when
  // `offMs` is absent: `open` is true).
  struct Pulse {
    uint64_t onMs = 0, offMs = 0;
    bool open = false;
    uint64_t Length() const { return offMs - onMs; }
  };

  explicit SimFixture(std::vector<std::string> names = {"Fixture1"}, std::string description = "SimFixture jig");
  ~SimFixture();
  SimFixture(const SimFixture&) = delete;
  SimFixture& operator=(const SimFixture&) = delete;

  bool Ok() const { return ok_; }  // every endpoint bound

  // --- state ---
  bool Line(std::string_view name) const;
  double Value(std::string_view name) const;
  bool Connected(std::string_view first, std::string_view second) const;  // either order
  std::vector<std::pair<std::string, std::string>> Connections() const;
  std::vector<Pulse> Pulses(std::string_view line) const;
  void SetSensor(std::string_view name, double value);
  // Sets a line as a request would (observers are told); an unknown name does nothing.
  void SetLine(std::string_view name, bool on);

  // --- faults ---
  // The next `times` requests of that verb ("SET", "CONNECT", ...; "" any)
  // are answered "ERR <code> <text>".
  void FailNext(std::string verb, int code, std::string text, int times = 1);
  // The next `times` requests are answered with `raw` (a garbled answer).
  void AnswerNext(std::string raw, int times = 1);
  // While silent, requests are read and journalled but get no answer.
  void SetSilent(bool silent);

  // --- what a test reads ---
  std::vector<Entry> Journal() const;
  void ClearJournal();
  int Connections(std::string_view endpoint) const;  // connections open at that name now

  int AddObserver(Observer observer);
  void RemoveObserver(int id);

 private:
  struct Fault {
    std::string verb;
    std::string answer;
    int times;
  };

  void Serve();
  // One request; the answer to send (empty: none) and the changes it made.
  std::string Handle(const std::string& endpoint, const std::string& request, std::vector<Change>& changes);
  void SetLineLocked(const std::string& line, bool on, uint64_t now, std::vector<Change>& changes);

  std::vector<std::string> names_;
  std::string description_;
  std::vector<std::pair<int, std::string>> listeners_;  // descriptor, name
  int wake_[2] = {-1, -1};
  bool ok_ = false;

  mutable std::mutex lock_;
  std::map<std::string, bool> lines_;            // canonical name -> on
  std::map<std::string, double> values_;         // canonical name -> volts
  std::map<std::string, double> sensors_;        // upper-case name -> reading
  std::set<std::pair<std::string, std::string>> connections_;  // upper-case, ordered pair
  std::map<std::string, std::vector<Pulse>> pulses_;
  std::vector<Entry> journal_;
  std::vector<Fault> faults_;
  bool silent_ = false;
  std::map<std::string, int> open_;  // endpoint -> connections
  std::map<int, Observer> observers_;
  int nextObserver_ = 1;

  std::thread thread_;
};

}  // namespace testkit
