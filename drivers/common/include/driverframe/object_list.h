// The process-wide list of shared instrument objects.
//
// A driver (or phone-side library) shares one object per instrument id and
// slot among all the handles that open it. The list counts the handles of each
// entry; the object is freed by its owner when Remove reports that the last
// handle is gone. The list never frees the objects themselves: at its end it
// frees only its entries.
//
// Matching walks the entries to the first one with an identical id and the
// same slot, or to the last entry, and compares only the entry it reached
// without regard to case: an id that differs only in case from the last entry
// shares it, one that differs only in case from an earlier entry does not.
// Callers that share nothing by slot use the slot -1 throughout.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace driverframe {

bool EqualNoCase(std::string_view a, std::string_view b);

template <class T>
class CObjectList {
 public:
  CObjectList() = default;
  CObjectList(const CObjectList&) = delete;
  CObjectList& operator=(const CObjectList&) = delete;

  // Counts one more handle of the entry with this id and slot, or makes a new
  // entry {object, id, slot, count 1}. 0, or -1 when no entry could be made.
  int Add(T* object, std::string_view id, int slot) {
    std::lock_guard<std::mutex> guard(lock_);
    if (Entry* entry = FindEntry(id, slot)) {
      ++entry->count;
      return 0;
    }
    try {
      entries_.push_back(Entry{object, std::string(id), slot, 1});
    } catch (...) {
      return -1;
    }
    return 0;
  }

  // The object listed under this id and slot, or null.
  T* Find(std::string_view id, int slot) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Entry* entry = const_cast<CObjectList*>(this)->FindEntry(id, slot);
    return entry ? entry->object : nullptr;
  }

  // Takes one handle off the object's entry: the count left, 0 when the entry
  // was deleted (the caller then frees the object), -1 when it is not listed.
  int Remove(const T* object) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->object != object) continue;
      if (it->count < 2) {
        entries_.erase(it);
        return 0;
      }
      return --it->count;
    }
    return -1;
  }

  // The number of handles of the object's entry, 0 when it is not listed.
  int GetCount(const T* object) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& entry : entries_)
      if (entry.object == object) return entry.count;
    return 0;
  }

 private:
  struct Entry {
    T* object;
    std::string id;
    int slot;
    int count;
  };

  Entry* FindEntry(std::string_view id, int slot) {
    if (entries_.empty()) return nullptr;
    Entry* reached = &entries_.back();
    for (Entry& entry : entries_)
      if (entry.slot == slot && entry.id == id) {
        reached = &entry;
        break;
      }
    return reached->slot == slot && EqualNoCase(reached->id, id) ? reached : nullptr;
  }

  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace driverframe
