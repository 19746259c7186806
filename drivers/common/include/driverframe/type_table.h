// A driver's table of supported instrument types and the factory of its
// model classes by class number.
#pragma once

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace driverframe {

struct TTypeRow {
  const char* name;
  int classId;
};

// The first row whose name equals type without regard to case, or null.
const TTypeRow* FindTypeRow(std::span<const TTypeRow> table, std::string_view type);
// The names in table order joined by ", ".
std::string JoinTypeNames(std::span<const TTypeRow> table);

// Factories (function pointers) by class number; the model classes register
// theirs, a null factory removes one.
template <class Factory>
class CClassFactories {
 public:
  void Register(int classId, Factory factory) {
    std::lock_guard<std::mutex> guard(lock_);
    if (factory)
      factories_[classId] = factory;
    else
      factories_.erase(classId);
  }
  // Null when none is registered.
  Factory Find(int classId) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = factories_.find(classId);
    return found == factories_.end() ? nullptr : found->second;
  }

 private:
  mutable std::mutex lock_;
  std::map<int, Factory> factories_;
};

}  // namespace driverframe
