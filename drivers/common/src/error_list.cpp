#include "driverframe/error_list.h"

#include <cstring>

namespace driverframe {

void CErrorList::Add(int code, std::string_view text) {
  std::lock_guard<std::mutex> guard(lock_);
  items_.push_back(TErrorItem{code, std::string(text)});
}

void CErrorList::Take(int* code, char* text, size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  int taken = 0;
  std::string message;
  if (!items_.empty()) {
    taken = items_.front().code;
    message = std::move(items_.front().text);
    items_.erase(items_.begin());
  }
  if (code) *code = taken;
  if (text && size > 0) {
    size_t n = message.size() < size - 1 ? message.size() : size - 1;
    std::memcpy(text, message.data(), n);
    text[n] = '\0';
  }
}

std::vector<TErrorItem> CErrorList::TakeAll() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<TErrorItem> taken;
  taken.swap(items_);
  return taken;
}

size_t CErrorList::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return items_.size();
}

}  // namespace driverframe
