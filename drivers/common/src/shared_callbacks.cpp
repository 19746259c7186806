#include "driverframe/shared_callbacks.h"

#include <algorithm>

#include "driverframe/error_report.h"

namespace driverframe {

void CSharedCallbackList::Register(ErrorMessageCallback callback, Owner owner) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (Entry& entry : entries_) std::erase(entry.owners, owner);
  std::erase_if(entries_, [](const Entry& entry) { return entry.owners.empty(); });
  if (!callback) return;
  for (Entry& entry : entries_) {
    if (entry.callback == callback) {
      entry.owners.push_back(owner);
      return;
    }
  }
  entries_.push_back(Entry{callback, {owner}});
}

int CSharedCallbackList::CallAll(const std::string& text, const std::string& caption) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<ErrorMessageCallback> copy;
  copy.reserve(entries_.size());
  for (const Entry& entry : entries_) copy.push_back(entry.callback);
  int boxes = 0;
  for (ErrorMessageCallback callback : copy) {
    if (IsMessageBoxCallback(callback)) {
      ++boxes;
      continue;
    }
    callback(text.c_str(), caption.c_str());
  }
  return boxes;
}

size_t CSharedCallbackList::Count() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return entries_.size();
}

bool CSharedCallbackList::Holds(Owner owner) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const Entry& entry : entries_)
    if (std::find(entry.owners.begin(), entry.owners.end(), owner) != entry.owners.end()) return true;
  return false;
}

void CSharedCallbackList::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  entries_.clear();
}

}  // namespace driverframe
