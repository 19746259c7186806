// The bus server's configuration, read once per process when the library is
// loaded: the root values of the trace window (CProfile) and the table of
// instrument ids and logical ids (CDataForAllDevice).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/registry.h"
#include "busdevice.h"

namespace busbroker {

// Root values, each taken when it is a REG_DWORD equal to 1.
struct CProfile {
  bool show = false;       // "Show": Initialize opens the trace window, minimised
  bool manual = false;     // "Manual": the trace window's manual dialog is offered
  bool trace = false;      // "Trace", only together with "Show": instruments start traced
  bool traceLong = false;  // "TraceLong": long dumps

  void Load(const plat::RegKey* root);
  // Dump limits of the trace window, in bytes.
  int AsciiLimit() const { return traceLong ? 300000 : 1000; }
  int HexLimit() const { return traceLong ? 100000 : 1000; }

  // The trace window's own values, read and written when the window needs
  // them (defined with the window, tracewindow.cpp). A write creates the key
  // when needed and fails silently.
  static std::optional<std::string> WindowPos();                    // "WindowPos"
  static void SetWindowPos(const std::string& text);
  static std::optional<std::vector<uint8_t>> ManualWindowPosition();  // "Manual Window Position"
  static void SetManualWindowPosition(const std::vector<uint8_t>& bytes);
  static std::optional<uint32_t> DefaultManualDevice();             // "Default Manual Device"
  static void SetDefaultManualDevice(uint32_t index);
};

inline constexpr size_t kIdMax = 20;  // instrument ids, logical ids, targets, instrument types

// One record per instrument id. The run-time fields are shared without a lock
// between the objects, the devices and the trace window.
struct InstrumentRecord {
  char name[24] = {};
  std::atomic<CBaseDevice*> device{nullptr};  // changed under the global lock
  std::atomic<int32_t> viewFormat{0};         // 0 ASCII, 1 hex
  std::atomic<int32_t> traceOn{0};
  std::atomic<int32_t> switches[BUS_TRACE_SWITCH_COUNT] = {};
  std::atomic<uint32_t> sleepMs{0};
  char type[24] = {};  // instrument type, empty when none
};

struct LogicalRecord {
  char name[24] = {};
  int32_t slot = -1;
  int32_t subPart = -1;
  char target[24] = {};  // after loading, always the id of an instrument record
};

class CDataForAllDevice {
 public:
  // Loads and resolves the table from the two registry roots. startTraceOn is
  // the trace-on of every instrument at load ("Trace" and "Show" both 1).
  CDataForAllDevice(std::string_view instrumentRoot, std::string_view logicalRoot, bool startTraceOn);
  CDataForAllDevice(const CDataForAllDevice&) = delete;
  CDataForAllDevice& operator=(const CDataForAllDevice&) = delete;

  // Index of the instrument record, or -1 with the event-log warning "No match
  // of the device name in CDataForAllDevice::FindIndex().".
  int FindIndex(const char* id) const;
  // The record's name, or nullptr when id is not an instrument id (no warning).
  const char* FindInstrument(const char* id) const;
  int FindLogicalIndex(const char* id) const;  // -1 when absent
  int GetCount() const { return static_cast<int>(m_rgData.size()); }
  const char* GetName(int index) const { return m_rgData[index]->name; }
  InstrumentRecord& Record(int index) { return *m_rgData[index]; }
  const InstrumentRecord& Record(int index) const { return *m_rgData[index]; }
  int GetLogicalCount() const { return static_cast<int>(m_rgLogicalData.size()); }
  const LogicalRecord& Logical(int index) const { return m_rgLogicalData[index]; }

  CBaseDevice* GetDevice(int index) const;
  bool SetDevice(const char* id, CBaseDevice* device);
  // Hands the device the addresses of the record's name, trace-on, switches and
  // Sleep time.
  bool BindDevice(const char* id, CBaseDevice* device);
  int GetViewFormat(int index) const;
  int GetViewFormat(const char* id) const;
  void SetViewFormat(int index, int value);
  bool IsTraceOn(int index) const;
  void SetTraceOn(int index, bool on);
  bool SetSleep(const char* id, uint32_t ms);
  // The instrument type, or nullptr when id is not an instrument id.
  const char* GetInstrumentType(const char* id) const;
  // 0 and the four outputs (instrumentId and instrumentType need 21
  // characters) when id is a logical id; 1 when it is not.
  int GetLogicalInfo(const char* id, int* slot, int* subPart, char* instrumentId, char* instrumentType) const;

 private:
  void LoadInstruments(std::string_view root, bool startTraceOn);
  void LoadLogicalIds(std::string_view root);
  void ResolveLogicalIds();

  std::vector<std::unique_ptr<InstrumentRecord>> m_rgData;  // records never move: devices hold their addresses
  std::vector<LogicalRecord> m_rgLogicalData;
};

// Copies a NUL-ended text of at most `room - 1` characters.
void CopyText(char* to, size_t room, const char* from);

}  // namespace busbroker
