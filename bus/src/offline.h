// COffLine: the offline simulation bus device (class name "COffLine").
//
// It sends nothing anywhere. Every text a caller sends is looked up in the
// simulation file "<instrument id>.ini" in the folder of the bus server's own
// library file; the file gives the answer that the next receive delivers and
// the status that goes with it:
//
//   [General]
//   BusType=GPIB                     bus-type text of Init (at most 19 characters)
//   DevideResponseIfStartwithCRLF=0  non-zero: an answer "\r\n<more>" comes in two receives
//   DefaultResponse=                 answer of every command without a more specific one
//   DefaultStatus=16                 status of every command without a more specific one
//
//   [MEAS:VOLT?]                     the sent text without its trailing CR and LF
//   Answer1=1.23                     answer to the 1st lookup of this command
//   Answer2=no response              "no response" (any case): the empty answer
//   Default=[COPY CMD 5 8]\r\n       after the numbered answers run out
//   Status1=80                       decimal status of the 1st lookup
//   DefaultStatus=16                 status after the numbered ones run out
//
// A key that is missing falls back: Answer<n> to the section's Default, to
// General's DefaultResponse, to the empty answer; Status<n> to the section's
// DefaultStatus, to General's DefaultStatus, to 16. A sent text that holds a
// NUL byte uses the section "BinaryData"; a receive without a preceding send
// uses "SingleReceive" and ReadStatusByte uses "ReadStatusByte". The numbered
// keys count the lookups of each section name, compared exactly (with regard
// to case), over the device's whole life.
//
// In an answer, \r and \n become CR and LF (any other backslash stays as it
// is). One copy directive "[COPY <word> a b]" (ended by the first ']') is
// replaced by the characters a to b (0-based, inclusive) of the sent text when
// 0 <= a <= b <= the sent text's length; only characters that exist are copied.
// Otherwise the directive stays in the answer as it stands.
//
// Without a simulation file (whether one exists is tested once, at Init) the
// first lookup answers an identification ("HEWLETT-PACKARD,34401A,0,7-5-2."
// for the instrument id "MultiMeter", else "Unknown instrument!") and every
// later one "IMM" for a command that contains "TRIG:SOUR?", else "1.23"; the
// status is always 16.
//
// Limits: a section name takes at most 511 characters of the sent text and an
// answer at most 1023 characters; longer ones are cut with an event-log
// warning. No operation fails.
//
// The file is read through the platform's profile functions, whose parse cache
// keeps the repeated lookups cheap and still sees a file edited while the
// device runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "busdevice.h"

class COffLine : public CBaseDevice {
 public:
  // Room of the pending answer (NUL included), of a section name and of the
  // instrument id (NUL included); characters of the bus-type text.
  static constexpr size_t kAnswerRoom = 1024;
  static constexpr size_t kSectionRoom = 512;
  static constexpr size_t kIdRoom = 256;
  static constexpr size_t kBusTypeChars = 19;

  COffLine();
  ~COffLine() override;

  int Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
           std::string& busType) override;
  int Setting(SETTING_ID_T id, int value) override;
  int Send(const char* data, int length) override;
  int Receive(char* buffer, int* length, bool raw) override;
  int SendReceive(const char* data, int length, char* answer, int* answerLength) override;
  int ReadStatusByte(int* status) override;
  int DevClear() override;
  int Trigger() override;
  int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) override;
  int GetBytesInReceiveBuffer(int* count) override;

 private:
  // What the next receive delivers.
  enum ReceiveState : int {
    kNothingPending = 0,  // a receive looks up "SingleReceive"
    kAnswerPending = 1,   // the pending answer is next
    kSplitPending = 2,    // CR LF alone is next, then the rest of the pending answer
  };

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  // Looks the sent text up; true when the answer is not empty. The caller
  // holds m_lock.
  bool LookupOfflineAnswer(const char* data, size_t length, std::string& answer, int& status);
  void LookupInFile(const std::string& section, std::string& answer, int& status);
  void LookupWithoutFile(std::string_view sent, std::string& answer);
  void ApplyCopyDirective(std::string& answer, std::string_view sent, std::string_view section) const;

  // Looks a sent text up into the pending answer and sets the receive state;
  // true when the answer is not empty. The caller holds m_lock.
  bool LookupAndHold(const char* data, int length, int& status);
  // Receive by the state (see ReceiveState); the caller holds m_lock.
  void DeliverByState(char* buffer, int* length);
  // Copies at most *length characters of `text`; *length becomes the count.
  static void Deliver(std::string_view text, char* buffer, int* length);

  std::mutex m_lock;  // one caller at a time: the driver's status thread and its user may share an object
  std::filesystem::path m_file;
  bool m_hasFile = false;
  std::string m_id;
  bool m_split = false;
  std::string m_pending;
  std::string m_section;  // scratch: the section name of the lookup under way
  std::string m_scratch;  // scratch: the answer that ReadStatusByte looks up and drops
  int m_state = kNothingPending;
  std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> m_counters;
  uint64_t m_noFileCount = 0;
};
