// The comma-separated pieces of a phone's answer payload, as the phone-side
// libraries' answer parsers read them.
#pragma once

#include <cstring>
#include <vector>

namespace dutskeleton {

// Splits `text` in place at its commas: each comma becomes a terminator, so
// the text itself keeps only its first piece. Empty pieces (between adjacent
// commas) are skipped.
inline std::vector<char*> SplitAtCommas(char* text) {
  std::vector<char*> pieces;
  for (char* at = text; at && *at;) {
    char* comma = std::strchr(at, ',');
    if (comma) *comma = '\0';
    if (*at) pieces.push_back(at);
    if (!comma) break;
    at = comma + 1;
  }
  return pieces;
}

}  // namespace dutskeleton
