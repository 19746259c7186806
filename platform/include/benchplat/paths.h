// Windows-style paths of the station mapped onto the station root.
//
//   "C:\Dist\CONFIG\x.ini"  -> <root>/drive_c/Dist/CONFIG/x.ini
//   ".\Model\x.mdl"         -> Model/x.mdl (relative to the working folder)
//
// Backslashes become slashes; a component that does not exist with its exact
// name is looked up among the existing entries of its folder without regard to
// case (the first such entry in name order wins).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "benchplat/api.h"

namespace plat {

// The station root: BENCHDESK_ROOT, else $XDG_DATA_HOME/benchdesk, else
// ~/.local/share/benchdesk. Read once; SetStationRoot replaces it (tests, demo).
BENCHPLAT_API std::filesystem::path StationRoot();
BENCHPLAT_API void SetStationRoot(const std::filesystem::path& root);

// Maps a Windows-style or POSIX path to a path on this machine. Existing
// components are matched without regard to case; missing ones keep the case
// given, so the result can be created.
BENCHPLAT_API std::filesystem::path MapPath(std::string_view path);

// True when `name` is a plain file name: not empty, no '/' or '\\', not "." or
// "..", no drive colon and no control characters.
BENCHPLAT_API bool IsPlainFileName(std::string_view name);

// `folder`/`name` for a name that comes from outside (a model name, a serial
// number); nullopt when the name is not a plain file name, so it can never
// leave its folder.
BENCHPLAT_API std::optional<std::filesystem::path> PathInFolder(const std::filesystem::path& folder,
                                                                std::string_view name);

}  // namespace plat
