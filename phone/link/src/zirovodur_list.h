// The process-wide list of shared phone objects: one node per instrument id,
// instrument type, slot and sub-part, counting the handles bound to it.
#pragma once

#include <cstdint>
#include <vector>

class CBaseZirovodur;

namespace handsetlink {

struct PhoneNode {
  char typeName[25] = {};        // the telephone type the phone object was created with
  char instrumentId[21] = {};    // what the caller's id resolved to
  char instrumentType[22] = {};  // the instrument's type as the bus server reports it
  int32_t slot = -1;
  int32_t subPart = -1;
  CBaseZirovodur* phone = nullptr;
  int32_t count = 0;             // handles bound to it, at least 1
};

// A copy of the list, in order (for tests of the server).
std::vector<PhoneNode> SnapshotPhoneList();

}  // namespace handsetlink
