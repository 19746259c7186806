// A list of error callbacks in which each callback appears once, however
// many owners (handles) registered it: a report reaches every callback once.
// An entry goes when the last owner that registered its callback lets go of
// it. Locked, and called on a copy, so that a callback may register or
// remove entries and, once Remove has returned, no call of an entry it
// removed is still running.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <busbroker.h>

namespace driverframe {

class CSharedCallbackList {
 public:
  using Owner = const void*;

  // The owner's callback becomes `callback`: when an entry holds that
  // callback already the owner joins it, else a new entry is appended. An
  // entry that the owner held before and that no other owner holds goes. A
  // null callback only removes the owner.
  void Register(ErrorMessageCallback callback, Owner owner);
  void Remove(Owner owner) { Register(nullptr, owner); }

  // Calls every callback other than -1 with (text, caption), in list order.
  // Returns how many entries asked for a message box.
  int CallAll(const std::string& text, const std::string& caption) const;

  size_t Count() const;
  bool Holds(Owner owner) const;
  void Clear();

 private:
  struct Entry {
    ErrorMessageCallback callback;
    std::vector<Owner> owners;
  };
  mutable std::recursive_mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace driverframe
