/*
 * Builds the tables of instruments and logical ids from the registry and answers lookups on them.
 * The constructor loads instruments, then logical ids, and then rewrites each logical id's target
 * until it names an instrument, so later lookups need a single step. Lookups are linear,
 * case-sensitive searches by name. Run-time settings live in atomics inside the instrument
 * records, which bound devices read directly through the addresses BindDevice gives them.
 */
#include "config.h"

#include <cstring>
#include <new>

#include "diagnostics.h"
#include "regvalue.h"

namespace busbroker {

// Truncates to fit and terminates the result whenever there is room: with room 21, a text of 25
// characters becomes its first 20 plus a NUL. A null source gives an empty text, and a null
// destination is ignored.
void CopyText(char* to, size_t room, const char* from) {
  if (!to || room == 0) return;
  size_t n = from ? std::strlen(from) : 0;
  if (n >= room) n = room - 1;
  if (n) std::memcpy(to, from, n);
  to[n] = '\0';
}

void CProfile::Load(const plat::RegKey* root) {
  auto one = [root](const char* name) {
    if (!root) return false;
    std::optional<uint32_t> value = DwordOnly(*root, name);
    // A missing value and a number other than 1, such as 2, both count as off; so does everything
    // when root is null.
    return value && *value == 1;
  };
  show = one("Show");
  manual = one("Manual");
  // Reads the member show, so it has to come after the line that sets it.
  trace = one("Trace") && show;
  traceLong = one("TraceLong");
}

CDataForAllDevice::CDataForAllDevice(std::string_view instrumentRoot, std::string_view logicalRoot,
                                     bool startTraceOn) {
  LoadInstruments(instrumentRoot, startTraceOn);
  LoadLogicalIds(logicalRoot);
  // Needs both tables filled, since a target is looked up among the instruments first and then
  // among the logical ids.
  ResolveLogicalIds();
}

void CDataForAllDevice::LoadInstruments(std::string_view root, bool startTraceOn) {
  std::optional<plat::RegKey> key = ReadKey(root);
  if (!key) return;
  for (const plat::RegKey* sub : key->SubKeys()) {
    const std::string& name = sub->Name();
    // 20 characters and the NUL fit the 24-byte field. A longer id is skipped whole, because a
    // truncated one could match a different id.
    if (name.size() > kIdMax) {
      EventLogWarning("The instrument id \"%s\" is too long!", name.c_str());
      continue;
    }
    try {
      auto record = std::make_unique<InstrumentRecord>();
      CopyText(record->name, sizeof record->name, name.c_str());
      record->traceOn = startTraceOn ? 1 : 0;
      for (auto& flag : record->switches) flag = 1;
      std::optional<std::string> type = StringAny(*sub, "Type");
      // "Class" is consulted when "Type" yields no text. A "Type" that is present but longer than
      // 20 characters does not fall back; the record's type stays empty.
      if (!type) type = StringAny(*sub, "Class");
      if (type && type->size() <= kIdMax) CopyText(record->type, sizeof record->type, type->c_str());
      m_rgData.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
      EventLogWarning("Failed to reallocate memory for m_rgData!");
      // Loading stops here, but the records added so far stay in the table.
      return;
    }
  }
}

void CDataForAllDevice::LoadLogicalIds(std::string_view root) {
  std::optional<plat::RegKey> key = ReadKey(root);
  if (!key) return;
  for (const plat::RegKey* sub : key->SubKeys()) {
    const std::string& name = sub->Name();
    if (name.size() > kIdMax) {
      EventLogWarning("Logical id \"%s\" is too long!", name.c_str());
      continue;
    }
    std::optional<std::string> target = StringAny(*sub, "Instrument");
    if (!target) continue;
    if (target->size() > kIdMax) {
      EventLogWarning("Instrument value \"%s\" below logical id \"%s\" is too long!", target->c_str(), name.c_str());
      continue;
    }
    LogicalRecord record;
    CopyText(record.name, sizeof record.name, name.c_str());
    CopyText(record.target, sizeof record.target, target->c_str());
    // Without the value the field keeps -1, which ResolveLogicalIds takes as "inherit from the
    // next id in the chain".
    if (std::optional<uint32_t> slot = DwordOnly(*sub, "Slot")) record.slot = static_cast<int32_t>(*slot);
    if (std::optional<uint32_t> part = DwordOnly(*sub, "SubPart")) record.subPart = static_cast<int32_t>(*part);
    try {
      m_rgLogicalData.push_back(record);
    } catch (const std::bad_alloc&) {
      EventLogWarning("Failed to reallocate memory for m_rgLogicalData!");
      return;
    }
  }
}

// Follows each logical id to an instrument id. A chain is followed for at most
// 99 steps; a longer chain, a cycle or a target that exists nowhere removes the
// logical id. Records earlier in the table are resolved already, so a step onto
// one of them lands on an instrument at once.
void CDataForAllDevice::ResolveLogicalIds() {
  constexpr int kHopLimit = 100;
  size_t i = 0;
  while (i < m_rgLogicalData.size()) {
    LogicalRecord& record = m_rgLogicalData[i];
    int hops = 0;
    bool removed = false;
    // Instruments are checked first, so a target that names both an instrument and a logical id
    // ends the chain at the instrument.
    while (!FindInstrument(record.target)) {
      ++hops;
      int next = FindLogicalIndex(record.target);
      if (next < 0 || hops >= kHopLimit) {
        // The warning has to precede the erase, because record refers to the element being
        // removed. Later ids that point to this one then find no match and are removed as well.
        EventLogWarning(
            "The LogicalId \"%s\" is illegal, does not point to an instrument or other logical id or is a cycle "
            "reference.",
            record.name);
        m_rgLogicalData.erase(m_rgLogicalData.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        break;
      }
      const LogicalRecord& found = m_rgLogicalData[static_cast<size_t>(next)];
      // The value nearest the start of the chain wins. If A has no slot and points to B, which has
      // slot 3 and points to an instrument, A ends with slot 3; had A its own slot 5, it would
      // keep 5.
      if (record.slot == -1) record.slot = found.slot;
      if (record.subPart == -1) record.subPart = found.subPart;
      char target[sizeof record.target];
      std::memcpy(target, found.target, sizeof target);  // found may be record itself
      std::memcpy(record.target, target, sizeof target);
    }
    // After a removal the next record has moved into position i, so i must not advance.
    if (!removed) ++i;
  }
}

// Logs a warning on a miss, a null id included; FindInstrument does the same search silently,
// which suits the probing in ResolveLogicalIds.
int CDataForAllDevice::FindIndex(const char* id) const {
  if (id) {
    for (size_t i = 0; i < m_rgData.size(); ++i)
      if (std::strcmp(m_rgData[i]->name, id) == 0) return static_cast<int>(i);
  }
  EventLogWarning("No match of the device name in CDataForAllDevice::FindIndex().");
  return -1;
}

const char* CDataForAllDevice::FindInstrument(const char* id) const {
  if (!id) return nullptr;
  for (const auto& record : m_rgData)
    if (std::strcmp(record->name, id) == 0) return record->name;
  return nullptr;
}

int CDataForAllDevice::FindLogicalIndex(const char* id) const {
  if (!id) return -1;
  for (size_t i = 0; i < m_rgLogicalData.size(); ++i)
    if (std::strcmp(m_rgLogicalData[i].name, id) == 0) return static_cast<int>(i);
  return -1;
}

CBaseDevice* CDataForAllDevice::GetDevice(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_rgData[static_cast<size_t>(index)]->device.load();
}

// Records the pointer without taking ownership; a null device clears the entry. Connecting the
// device to the record's settings is the separate job of BindDevice.
bool CDataForAllDevice::SetDevice(const char* id, CBaseDevice* device) {
  int index = FindIndex(id);
  if (index < 0) return false;
  m_rgData[static_cast<size_t>(index)]->device.store(device);
  return true;
}

bool CDataForAllDevice::BindDevice(const char* id, CBaseDevice* device) {
  int index = FindIndex(id);
  if (index < 0 || !device) return false;
  InstrumentRecord& record = *m_rgData[static_cast<size_t>(index)];
  // The device keeps these addresses, so the record must outlive its use of them. SetTraceOn and
  // SetSleep then reach a bound device without another Bind.
  device->Bind(record.name, &record.traceOn, record.switches, &record.sleepMs);
  return true;
}

int CDataForAllDevice::GetViewFormat(int index) const {
  if (index < 0 || index >= GetCount()) return 0;
  return m_rgData[static_cast<size_t>(index)]->viewFormat.load();
}

// An unknown id becomes index -1, which yields 0, the same result as for ASCII, plus the warning
// from FindIndex.
int CDataForAllDevice::GetViewFormat(const char* id) const { return GetViewFormat(FindIndex(id)); }

void CDataForAllDevice::SetViewFormat(int index, int value) {
  if (index >= 0 && index < GetCount()) m_rgData[static_cast<size_t>(index)]->viewFormat.store(value);
}

bool CDataForAllDevice::IsTraceOn(int index) const {
  return index >= 0 && index < GetCount() && m_rgData[static_cast<size_t>(index)]->traceOn.load() != 0;
}

void CDataForAllDevice::SetTraceOn(int index, bool on) {
  if (index >= 0 && index < GetCount()) m_rgData[static_cast<size_t>(index)]->traceOn.store(on ? 1 : 0);
}

bool CDataForAllDevice::SetSleep(const char* id, uint32_t ms) {
  int index = FindIndex(id);
  if (index < 0) return false;
  m_rgData[static_cast<size_t>(index)]->sleepMs.store(ms);
  return true;
}

// An instrument without a type gives an empty string, so null is left to mean that the id is
// unknown.
const char* CDataForAllDevice::GetInstrumentType(const char* id) const {
  if (!id) return nullptr;
  for (const auto& record : m_rgData)
    if (std::strcmp(record->name, id) == 0) return record->type;
  return nullptr;
}

// When the id is unknown the outputs are left untouched. Each output pointer may be null if the
// caller does not want that value.
int CDataForAllDevice::GetLogicalInfo(const char* id, int* slot, int* subPart, char* instrumentId,
                                      char* instrumentType) const {
  int index = FindLogicalIndex(id);
  if (index < 0) return 1;
  const LogicalRecord& record = m_rgLogicalData[static_cast<size_t>(index)];
  if (slot) *slot = record.slot;
  if (subPart) *subPart = record.subPart;
  CopyText(instrumentId, BUS_ID_ROOM, record.target);
  const char* type = GetInstrumentType(record.target);
  CopyText(instrumentType, BUS_ID_ROOM, type ? type : "");
  return 0;
}

}  // namespace busbroker
