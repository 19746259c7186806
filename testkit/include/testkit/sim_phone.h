// A simulated phone on a pty: the far end of a phone's serial link, speaking
// the phone's service protocol.
//
//   testkit::SimPhone phone;                      // a pty pair; the phone serves its master side
//   phone.LinkAsCom(5);                           // <root>/dosdevices/com5 -> the port
//   phone.LinkAt(root / "vanto/VANTO1/channel2"); // or any link an adapter stand-in looks for
//   phone.On("VERS").Payload("R1A");              // "VERS\r" -> "VERS:R1A,OK\r\n"
//   phone.On("TEMP").Payload("21").Payload("22"); // a sequence; the last repeats
//   phone.On("STAT").Error("1,ERR");              // -> "STAT:1,ERR\r\n"
//   phone.On("SLOW").Payload("x").Delay(80);      // answers 80 ms after the command
//   phone.On("SPLT").Payload("abc").Split(2, 30); // in pieces of 2 bytes, 30 ms apart
//   phone.On("MUTE").Silent();                    // never answers
//   phone.OnLine("RAW=1").Raw("whatever\n");      // a whole command line, any bytes back
//   ... code under test ...
//   EXPECT_EQ(phone.Received(), (std::vector<std::string>{"VERS\r", "TEMP\r"}));
//
// Commands
//   The phone collects the bytes it receives into command lines, each ended
//   by a carriage return; a line feed right after a carriage return (or at
//   the start of a line) is skipped. Each line is looked up: first the rules
//   for whole lines (OnLine, without the CR), then the rules for mnemonics
//   (On: the line's first four characters), in the order they were added. A
//   rule takes its next step (the last step repeats). A line that no rule
//   matches is logged in Unmatched() and gets no answer.
//
// Answers
//   Payload(p): the mnemonic, ":" and p, then ",OK" (an empty p gives
//   "<MN>,OK"); in the Tarquel dialect "<MN>: p, OK". Error(t): the mnemonic,
//   ":" and t. Both end with the answer end ("\r\n" unless SetAnswerEnd says
//   otherwise). Raw(b): exactly b. Silent(): nothing. Delay and Split change
//   the step added last. The phone works one command at a time: while it
//   waits to answer it reads nothing new (the bytes wait in the pty).
//
// Times are real time, like the port's time-outs; keep them small in tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/pty.h"

namespace testkit {

class SimPhoneFirmware;

enum class PhoneDialect { Standard, Tarquel };

// A rule of one phone; changing it is safe while the phone serves.
class SimPhoneRule {
 public:
  SimPhoneRule& Payload(std::string payload);
  SimPhoneRule& Error(std::string text = "ERR");
  SimPhoneRule& Raw(std::string bytes);
  SimPhoneRule& Silent();
  SimPhoneRule& Delay(uint32_t ms);                     // before the answer of the last step
  SimPhoneRule& Split(size_t pieceBytes, uint32_t gapMs);  // the last step's answer in pieces

  struct Step {
    enum class Kind { Payload, Error, Raw, Silent } kind = Kind::Silent;
    std::string text;
    uint32_t delayMs = 0;
    size_t pieceBytes = 0;  // 0: in one write
    uint32_t gapMs = 0;
  };

 private:
  friend class SimPhone;
  Step& Last();  // with *mutex held
  SimPhoneRule& Add(Step step);
  std::mutex* mutex = nullptr;  // the phone's
  bool wholeLine = false;
  std::string key;
  std::vector<Step> steps;
  size_t next = 0;
  int matches = 0;
};

class SimPhone {
 public:
  SimPhone();  // throws std::runtime_error when no pty pair can be opened
  ~SimPhone();
  SimPhone(const SimPhone&) = delete;
  SimPhone& operator=(const SimPhone&) = delete;

  // The port (the pty's slave side) and links to it.
  std::filesystem::path PortPath() const;
  void LinkAsCom(int comNumber);
  // A symbolic link at `link` (folders made as needed, an existing entry
  // replaced) to the port; removed when the phone goes.
  void LinkAt(const std::filesystem::path& link);
  PtyPair& Pty() { return pty_; }

  void SetDialect(PhoneDialect dialect);
  void SetAnswerEnd(std::string end);

  // Rules; the references stay valid while the phone lives.
  SimPhoneRule& On(const std::string& mnemonic);
  SimPhoneRule& OnLine(const std::string& line);
  // Removes every rule (references to them become invalid).
  void ClearRules();
  // How often the rule for this mnemonic or line matched.
  int Matches(const std::string& key) const;

  // Bytes from the phone that answer no command (start-up texts, late lines).
  bool SendNow(const std::string& bytes);
  void SendAfter(uint32_t delayMs, std::string bytes);

  // The command lines received, in order, each with its CR.
  std::vector<std::string> Received() const;
  std::vector<std::string> Unmatched() const;
  // Every byte received, also those of an unfinished line.
  std::string ReceivedBytes() const;
  // Waits (real time) until `count` lines came; false when the time passes.
  bool WaitReceived(size_t count, uint32_t timeoutMs = 2000) const;
  void ClearLog();

  // Input that is not made of command lines (boot handshakes): a hook sees
  // the line being collected after each byte is added to it (with its CR when
  // the byte ends it), before the rules. When the hook returns true it has
  // dealt with those bytes: they leave the line, no rule sees them, and a
  // line that the CR ended is still logged in Received. It runs on the
  // phone's thread and may send (SendNow). Null removes it.
  using InputHook = std::function<bool(const std::string& pending)>;
  void SetInputHook(InputHook hook);
  // Input that is no text at all (boot frames): a hook sees every byte
  // before it is collected into a line (line ends and line feeds included).
  // When it returns true it has dealt with the byte: no line sees it (it is
  // still in ReceivedBytes). Runs on the phone's thread. Null removes it.
  using ByteHook = std::function<bool(char byte)>;
  void SetByteHook(ByteHook hook);
  // Called on the phone's thread at least every 10 ms of real time, between
  // bytes (clocks, alarms, lines the phone sends by itself). Null removes it.
  using TickHook = std::function<void()>;
  void SetTickHook(TickHook hook);

  // Answers in the phone's dialect and with its answer end, as the rules
  // write them.
  std::string PayloadAnswer(const std::string& mnemonic, const std::string& payload) const;
  std::string ErrorAnswer(const std::string& mnemonic, const std::string& text) const;

  // The phone's firmware (testkit/sim_phone_firmware.h): one per phone, made
  // on first use. It owns the input, byte and tick hooks from then on.
  SimPhoneFirmware& Firmware();

  // An unpowered phone reads and answers nothing: the bytes that reach it
  // are dropped unlogged, and it sends nothing. Powered from construction.
  void SetPowered(bool powered);
  bool Powered() const { return powered_; }
  // The command lines received with their journal sequence (testkit/journal.h).
  std::vector<std::pair<uint64_t, std::string>> ReceivedJournal() const;

 private:
  void Serve();
  void Handle(const std::string& line);
  std::string AnswerOf(const SimPhoneRule::Step& step, const std::string& line) const;
  std::string PayloadAnswerLocked(const std::string& mnemonic, const std::string& payload) const;
  void Pause(uint32_t ms);

  PtyPair pty_;
  mutable std::mutex mutex_;
  std::mutex firmwareMutex_;
  mutable std::condition_variable changed_;
  std::vector<std::unique_ptr<SimPhoneRule>> rules_;
  PhoneDialect dialect_ = PhoneDialect::Standard;
  std::string answerEnd_ = "\r\n";
  std::vector<std::string> received_;
  std::vector<uint64_t> receivedSequence_;
  std::atomic<bool> powered_{true};
  std::vector<std::string> unmatched_;
  std::string bytes_;
  std::string pending_;  // the line being collected
  std::shared_ptr<InputHook> hook_;
  std::shared_ptr<ByteHook> byteHook_;
  std::shared_ptr<TickHook> tickHook_;
  std::unique_ptr<SimPhoneFirmware> firmware_;  // under mutex_ while made
  std::vector<std::filesystem::path> links_;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

}  // namespace testkit
