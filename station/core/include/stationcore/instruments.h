// The station's own instruments and serial ports.
//
// Besides the test modules (which go through the drivers and the bus server),
// the station talks to each position's supply and tester itself, over the
// GPIB board library GPIB-32.DLL loaded by name at first use: it opens and
// clears them at start, identifies them before a run, switches the supply and
// measures its current. It also owns the serial ports of the robot and the
// separating box.
//
// Locks: one counted lock per GPIB board (0 to 11) keeps the write and the
// read of one command together when several positions share a board; one
// serial lock covers every open, byte read and write of the station's serial
// ports (never a wait between reads); the module lock serialises module
// loading and the set-up and clean-up steps (the engine takes it).
//
// Operator messages ("SET Power Supply ON" and the like, for a supply the
// station cannot command) are message boxes on the calling thread, asked for
// with no lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "benchplat/threads.h"
#include "stationcore/equipment.h"
#include "stationcore/results.h"

namespace station {

// --- counted locks ---

inline constexpr int kGpibBoardCount = 12;

// The lock of a GPIB board; nullptr for a board outside 0 to 11.
plat::CountedLock* GpibBoardLock(int board);
plat::CountedLock& SerialLock();
plat::CountedLock& ModuleLock();

// --- GPIB devices ---

// Time-out codes of the board library that the station uses.
inline constexpr int kGpibTimeout1s = 11;
inline constexpr int kGpibTimeout10s = 13;
// The secondary address with which supplies and testers are opened
// (secondary 0; an instrument without extended addressing answers it too).
inline constexpr int kStationSecondaryAddress = 96;
inline constexpr int kNoGpibDevice = -1;

// True when the board library could be loaded (it is loaded at the first
// call of any function here).
bool GpibLibraryAvailable();

// ibdev(board, primary, secondary, time-out code, EOI on, no end-of-string)
// under the board's lock: the descriptor, or kNoGpibDevice when the board is
// outside 0 to 11, the library is missing or the library refused. The robot
// opens with secondary 0 and kGpibTimeout1s.
int OpenGpibDevice(int board, int primary, int secondary, int timeoutCode);
// Device clear under the board's lock; false on an error.
bool ClearGpibDevice(int board, int descriptor);
// Takes the descriptor offline; nothing for kNoGpibDevice.
void CloseGpibDevice(int descriptor);
// One write of the bytes under the board's lock; false on an error.
bool GpibWrite(int board, int descriptor, std::string_view data);
// One read of at most `maxBytes` under the board's lock; nullopt on an error
// (a time-out included).
std::optional<std::string> GpibRead(int board, int descriptor, size_t maxBytes);

// --- a position's supply and tester ---

// Supply kinds, found from the start of the supply's "*IDN?" answer.
enum SupplyKind : int {
  kSupplyUnknown = 0,
  kSupplyE3632A = 1,  // "HEWLETT-PACKARD,E3632A"
  kSupply66311B = 3,  // "HEWLETT-PACKARD,66311B"
  kSupplyNone = 7,    // supply address 99
};
inline constexpr int kNoSupplyAddress = 99;
inline constexpr int kNoTesterAddress = -1;
// The answer text of a position without supply.
inline constexpr const char* kNoSupplyAnswer = "100";

// The supply actions (kSupplyClear, kSupplyStartLevel, kSupplyOutputOn,
// kSupplyOutputOff, kSupplyMeasureCurrent, kSupplySetVoltage) and the results
// of the identification (kEquipReady, kEquipSupplyFailed, kEquipNoAnswer,
// kEquipWrongTester) are those of stationcore/equipment.h.

// What the identification needs of the station's options.
struct IdentifyOptions {
  bool gpsOnly = false;              // the station works GPS only
  bool gpsWithCalEquipment = false;  // GPS test with calibration equipment
};

// One phone position's supply and tester as the station reaches them. The
// worker owns one; start-up fills in board, addresses and descriptors (or
// calls OpenAndClear), the line hand-over may put a partner's lent tester
// descriptor and kind in place of the position's own. Copies share the
// descriptors; CloseDevices takes the position's own ones offline.
struct PositionInstruments {
  static constexpr size_t kAnswerRoom = 6144;  // the tester's answers
  static constexpr size_t kSupplyAnswerMax = 50;
  static constexpr size_t kIdentityFieldMax = 10;

  int board = -1;
  int supplyAddress = -1;
  int testerAddress = kNoTesterAddress;
  int supplyDescriptor = kNoGpibDevice;
  int testerDescriptor = kNoGpibDevice;    // the one the position uses
  int testerDescriptor2 = kNoGpibDevice;   // its own, the copy that the line hand-over lends
  int supplyKind = kSupplyUnknown;
  int testerKind = kTesterUnknown;         // TesterKind of results.h
  std::string testerSerial;    // up to 10 characters after the second comma of the tester's "*IDN?" answer
  std::string testerFirmware;  // up to 10 characters after the third comma

  // Opens (secondary 96, 10 s, EOI on, no end-of-string) and clears the supply
  // unless its address is 99 and the tester unless its address is -1; false
  // when an open failed (the position is then disabled). A failed clear (an
  // instrument switched off) is an event-log warning only.
  bool OpenAndClear();
  // Takes the supply's and the position's own tester descriptor offline.
  void CloseDevices();

  // Writes the command (no line end is added); for a query reads at most 50
  // bytes into `answer`. 1 on success, 0 on an error of the library.
  int SupplyCommand(bool query, std::string_view command);
  // Writes the command to the tester; with `query` and a command ending in
  // "?" reads at most 6144 bytes into `answer` without its line feeds. A read
  // error clears the tester. 1 on success, -1 on an error.
  int TesterCommand(std::string_view command, bool query);
  // One supply action by the supply kind (kSupplyClear and the others of
  // equipment.h; the value is the voltage of kSupplySetVoltage): a supply
  // that the station cannot command gets an operator message instead, a
  // position without supply nothing (its current measurement answers "100").
  // 1 done or announced, -1 a command failed or the action does not exist.
  int SupplyAction(int action, double value = 0.0);
  // Identifies the supply and the tester and brings them to their start
  // state: kEquipReady, kEquipSupplyFailed (a supply command failed),
  // kEquipNoAnswer (no or short answer, or a tester command failed) or
  // kEquipWrongTester (the 8960 does not run the fast switch application).
  int IdentifyInstruments(const IdentifyOptions& options = {});
  // The tester that the last identification found.
  TesterIdentity Tester() const { return {testerKind, testerSerial, testerFirmware}; }

  // The last answer (the supply's as it came, the tester's without line
  // feeds; empty after a failed read); "100" after identifying a position
  // without supply.
  std::string answer;
};

// --- serial ports ---

using SerialHandle = int;
inline constexpr SerialHandle kNoSerialPort = -1;

// Opens "\\.\" followed by the name ("COM3"; at most 19 characters), not
// shared, binary, 9600 baud 8N1 without flow control, DTR and RTS off, read
// and write time-outs 5000 ms, input queue emptied. The handle, or
// kNoSerialPort. Only COM port names are taken.
SerialHandle OpenSerialPort(std::string_view name);
// Closes the port; unknown handles are ignored.
void CloseSerialPort(SerialHandle handle);
// Empties the port's queues (input and output); false for an unknown handle
// or an error.
bool PurgeSerialPort(SerialHandle handle);

// One byte: 1 with the byte, -2 when nothing came within `waitMs` (the port's
// 5000 ms unless given), -1 on an error. The wait for the byte runs without
// the serial lock, so a silent far end never holds up the other ports' (or
// this port's) writes; only taking the byte is under the lock.
inline constexpr uint32_t kSerialByteWaitMs = 5000;
int ReadSerialByte(SerialHandle handle, uint8_t& byte, uint32_t waitMs = kSerialByteWaitMs);

inline constexpr int kSerialPendingOverflow = 2;
// Looks at the input queue every 10 ms for up to 3000 ms; as soon as bytes
// wait, reads them into `buffer` (at most size - 1 bytes, NUL-ended) and
// returns 1; after 3000 ms returns 1 with nothing read. More bytes waiting than
// the buffer holds: the buffer is filled, the rest stays queued and the result
// is kSerialPendingOverflow. -1 when the read fails or the handle is unknown.
// `count` (when given) receives the bytes read.
int ReadSerialPending(SerialHandle handle, char* buffer, size_t size, size_t* count = nullptr);

// Writes a frame. The length is, for mode 1, up to and including the first
// "~" from the fourth byte on within 1500 bytes (1 byte when there is none);
// for mode 2, 6 bytes; otherwise, for a text beginning with 0x7F, up to and
// including the first "~" within 300 bytes (none: -1, nothing written), else
// the whole text. Never reads past `text`: a text shorter than its length is
// refused (-1, nothing written). 1 when all was written, -1 otherwise.
int WriteSerial(std::string_view text, int mode, SerialHandle handle);

}  // namespace station
