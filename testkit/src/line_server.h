// The serving loop the simulated far ends on line endpoints share (the jig,
// the sound card, the JTAG probe): Unix stream listeners, clients of this
// user only, requests one a line (a CR before the LF dropped), one answer
// line for each request that has one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

struct LineServer {
  // The answer to a request that came through listener `listener` (an index
  // into the list given to Serve); empty: no answer.
  std::function<std::string(size_t listener, const std::string& request)> handle;
  // A client of listener `listener` came or went (may be empty).
  std::function<void(size_t listener)> opened, closed;
  // A client whose unanswered bytes grow beyond this is dropped.
  size_t maxPending = static_cast<size_t>(-1);

  // Serves until `wake` is readable. A negative listener is never polled.
  void Serve(int wake, const std::vector<int>& listeners) const;
};

}  // namespace testkit
