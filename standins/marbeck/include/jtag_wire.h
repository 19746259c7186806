// The line protocol between the JTAG player and the JTAG probe
// (<station root>/run/jtag/probe, a Unix stream socket in a folder of mode
// 0700): one request line and one answer line, each ended by a line feed.
//
//   HELLO                     OK <description>
//   SHIFT <n> <tms> <tdi>     OK <tdo>     n TCK cycles, 1 to kMaxShiftBits
//   RESET                     OK           TRST: the TAP to Test-Logic-Reset
//
// A bit vector is hexadecimal, most significant digit first, bit 0 (the
// first bit clocked) in the last digit's lowest bit: the notation of SVF.
// TDO carries the level sampled in each cycle before its clock edge; a
// probe without a target reads every bit 1 (the line's pull-up). A refused
// request is answered "ERR <code> <text>".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "benchplat/paths.h"

namespace jtagwire {

inline constexpr size_t kMaxShiftBits = 4096;
inline constexpr const char* kProbeName = "probe";

inline std::filesystem::path Folder() { return plat::StationRoot() / "run" / "jtag"; }

using Bits = std::vector<bool>;

// "1F" -> bits 1,1,1,1,1,0,0,0 of `count` (missing digits are 0; false for
// a character that is no hex digit).
inline bool FromHex(const std::string& text, size_t count, Bits& bits) {
  bits.assign(count, false);
  size_t bit = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    const char c = *it;
    int value = 0;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else return false;
    for (int k = 0; k < 4; ++k, ++bit)
      if (bit < count) bits[bit] = (value >> k) & 1;
  }
  return true;
}

inline std::string ToHex(const Bits& bits) {
  const size_t digits = bits.empty() ? 1 : (bits.size() + 3) / 4;
  std::string text(digits, '0');
  for (size_t d = 0; d < digits; ++d) {
    int value = 0;
    for (int k = 0; k < 4; ++k) {
      const size_t bit = d * 4 + static_cast<size_t>(k);
      if (bit < bits.size() && bits[bit]) value |= 1 << k;
    }
    text[digits - 1 - d] = "0123456789ABCDEF"[value];
  }
  return text;
}

}  // namespace jtagwire
