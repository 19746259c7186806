// The layout of a model cipher (see za30ZOVU.h).
#pragma once

#include <cstddef>

namespace za30 {

inline constexpr char kMark[] = "ZA30MDL1";
inline constexpr int kKeyBytes = 32;    // AES-256
inline constexpr int kNonceBytes = 12;  // GCM
inline constexpr int kTagBytes = 16;
// A model file is a few hundred kilobytes; anything far larger is refused
// before it is read.
inline constexpr size_t kMaxCipherBytes = 64u << 20;

}  // namespace za30
