// A tiny library for the loader tests. It keeps a counter in each kind of
// global that a library can have: a plain global, a function-local static of
// an exported inline function and a static member of an exported template.
// The last two are the ones a dynamic linker is tempted to merge between
// copies of one library.
#include "benchplat/api.h"
#include "benchplat/version.h"

BENCHDESK_LIBRARY_VERSION("tinycounter", 1, 2, 3, 4)

namespace {
int g_counter = 0;
}  // namespace

BENCHDESK_EXPORT inline int& InlineCounter() {
  static int count = 0;
  return count;
}

template <typename T>
struct BENCHDESK_EXPORT TypeCounter {
  static inline int count = 0;
};

extern "C" {

BENCHDESK_EXPORT int tiny_bump_global() { return ++g_counter; }
BENCHDESK_EXPORT int tiny_bump_local() { return ++InlineCounter(); }
BENCHDESK_EXPORT int tiny_bump_template() { return ++TypeCounter<int>::count; }
BENCHDESK_EXPORT const char* tiny_version_name() { return LibraryVersion().name; }
BENCHDESK_EXPORT int tiny_version_build() { return LibraryVersion().build; }

}  // extern "C"
