#include "testkit/journal.h"

#include <atomic>

namespace testkit {

uint64_t NextJournalSequence() {
  static std::atomic<uint64_t> sequence{0};
  return ++sequence;
}

}  // namespace testkit
