// Test helpers: a temporary station root and the bus server's registry tree
// in it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "testkit/temp_root.h"

namespace bustest {

using TempRoot = testkit::TempStationRoot;

// Replaces the tree below SOFTWARE\Valmorin\busbroker with what `fill` makes.
inline bool WriteTree(const std::function<void(plat::RegKey& root)>& fill) {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  return hklm.Edit([&](plat::RegKey& hive) {
           hive.Delete("SOFTWARE\\Valmorin\\busbroker");
           fill(hive.Create("SOFTWARE\\Valmorin\\busbroker"));
           return true;
         }) == plat::RegStatus::Ok;
}

// Edits the existing tree (creating it when absent).
inline bool EditTree(const std::function<void(plat::RegKey& root)>& edit) {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  return hklm.Edit([&](plat::RegKey& hive) {
           edit(hive.Create("SOFTWARE\\Valmorin\\busbroker"));
           return true;
         }) == plat::RegStatus::Ok;
}

inline void Sz(plat::RegKey& key, const std::string& name, const std::string& text) {
  key.SetValue(plat::RegValue::String(name, text));
}
inline void Dword(plat::RegKey& key, const std::string& name, uint32_t value) {
  key.SetValue(plat::RegValue::Dword(name, value));
}

// An instrument key below root\Instrument.
inline plat::RegKey& Instrument(plat::RegKey& root, const std::string& id) { return root.Create("Instrument").Create(id); }
// A logical id pointing to `target`.
inline plat::RegKey& Logical(plat::RegKey& root, const std::string& id, const std::string& target) {
  plat::RegKey& key = root.Create("LogicalId").Create(id);
  Sz(key, "Instrument", target);
  return key;
}

}  // namespace bustest
