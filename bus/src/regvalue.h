// Reading values of the bus server's registry tree.
//
// The tree's keys and value names are found without regard to case. A value
// that the tree's format marks "only" with a type is taken as absent when it is
// stored with another type; the others are taken as they are stored: a number
// is any non-text value of four bytes, a text is the value's bytes up to the
// first NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "benchplat/registry.h"

namespace busbroker {

// Registry paths of the tree (HKEY_LOCAL_MACHINE).
inline constexpr const char* kRootPath = "SOFTWARE\\Valmorin\\busbroker";
inline constexpr const char* kInstrumentPath = "SOFTWARE\\Valmorin\\busbroker\\Instrument\\";
inline constexpr const char* kLogicalIdPath = "SOFTWARE\\Valmorin\\busbroker\\LogicalId\\";
inline constexpr const char* kBusDevicePath = "SOFTWARE\\Valmorin\\busbroker\\BusDevice\\";

// Reads the key at `path` (HKEY_LOCAL_MACHINE) with its subtree; nullopt when
// it does not exist. Trailing separators are ignored.
std::optional<plat::RegKey> ReadKey(std::string_view path);

// The direct subkey called `name` (one component: separators in the name are
// part of it, so a name from the tree never reaches another key).
const plat::RegKey* FindChild(const plat::RegKey& key, std::string_view name);

// A REG_DWORD of four bytes ("REG_DWORD only" values).
std::optional<uint32_t> DwordOnly(const plat::RegKey& key, std::string_view name);
// Four bytes of any type but text (values taken as they are stored).
std::optional<uint32_t> DwordAny(const plat::RegKey& key, std::string_view name);
// The text of any type, up to the first NUL.
std::optional<std::string> StringAny(const plat::RegKey& key, std::string_view name);
// A REG_SZ ("REG_SZ only" values), up to the first NUL.
std::optional<std::string> StringOnly(const plat::RegKey& key, std::string_view name);
// A text of at most maxChars characters, as a fixed-room read of the value
// would give it: a longer text counts as absent.
std::optional<std::string> StringAnyMax(const plat::RegKey& key, std::string_view name, size_t maxChars);

}  // namespace busbroker
