// Private entry points of the registry: the text form of a hive, for the fuzz
// target and the tests. Exported from benchplat but not part of its interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "benchplat/api.h"
#include "benchplat/registry.h"

namespace plat::detail {

// Limits of a hive that the registry writes and reads (a file or tree beyond
// them is refused: Invalid when writing, Corrupt when reading).
constexpr size_t kRegKeyNameLimit = 255;         // bytes of one key name
constexpr size_t kRegValueNameLimit = 16383;     // bytes of one value name
constexpr size_t kRegDataLimit = 1u << 20;       // bytes of one value's data
constexpr size_t kRegDepthLimit = 512;           // keys below the root
constexpr size_t kRegFileLimit = 64u << 20;      // bytes of a hive file

// Parses a hive's text into `root` (which should be empty). False, with a
// reason in `error`, when the text is not a valid hive.
BENCHPLAT_API bool ParseHive(std::string_view text, RegKey& root, std::string* error = nullptr);

// The text form of a tree, as the registry writes it.
BENCHPLAT_API std::string SerializeHive(const RegKey& root, std::string_view hive);

// Whether the tree can be written: names, sizes and value types within the
// limits above. False, with a reason in `error`, when not.
BENCHPLAT_API bool ValidateHive(const RegKey& root, std::string* error = nullptr);

// Deep comparison (names with their case, values with type and data, order).
BENCHPLAT_API bool SameTree(const RegKey& a, const RegKey& b);

}  // namespace plat::detail
