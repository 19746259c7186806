#include "dutskeleton/thread_error_store.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "benchplat/threads.h"

namespace dutskeleton {

namespace {

struct Store {
  std::mutex lock;
  MessageMap ownMessages;
  FunctionMap ownFunctions;
  MessageMap* messages = &ownMessages;
  FunctionMap* functions = &ownFunctions;
};

Store& TheStore() {
  static Store store;
  return store;
}

// Copies the entry into the buffer, cut to its size, and erases it.
template <class Map>
void TakeEntry(Map* map, uint32_t thread, char* buffer, size_t size) {
  if (!map) return;
  auto found = map->find(thread);
  if (found == map->end()) return;
  if (buffer && size > 0) {
    const size_t n = found->second.size() < size - 1 ? found->second.size() : size - 1;
    std::memcpy(buffer, found->second.data(), n);
    buffer[n] = '\0';
  }
  map->erase(found);
}

}  // namespace

void StoreThreadError(const char* text, const char* function) {
  const uint32_t thread = plat::CurrentThreadId();
  Store& store = TheStore();
  try {
    std::lock_guard<std::mutex> guard(store.lock);
    if (store.messages) (*store.messages)[thread] = text ? text : "";
    if (store.functions) (*store.functions)[thread] = function ? function : "";
  } catch (...) {
    // Out of memory: the text is lost, the caller's code still stands.
  }
}

int StoreThreadErrorCode(const char* text, const char* function, int code) {
  StoreThreadError(text, function);
  return code;
}

int StoreThreadErrorFormat(int code, const char* function, const char* format, ...) {
  char text[kStoreFormatRoom] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  StoreThreadError(text, function);
  return code;
}

void TakeThreadError(char* message, size_t messageSize, char* function, size_t functionSize) {
  const uint32_t thread = plat::CurrentThreadId();
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  TakeEntry(store.messages, thread, message, messageSize);
  TakeEntry(store.functions, thread, function, functionSize);
}

void InstallThreadErrorMaps(MessageMap* messages, FunctionMap* functions) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  store.messages = messages;
  store.functions = functions;
}

bool HasThreadMessage() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  return store.messages && store.messages->count(plat::CurrentThreadId()) > 0;
}

bool HasThreadFunction() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  return store.functions && store.functions->count(plat::CurrentThreadId()) > 0;
}

}  // namespace dutskeleton
