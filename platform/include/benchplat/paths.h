// Windows-style paths of the station mapped onto the station root.
//
//   "C:\Dist\CONFIG\x.ini"  -> <root>/drive_c/Dist/CONFIG/x.ini
//   ".\Model\x.mdl"         -> Model/x.mdl (relative to the working folder)
//
// Backslashes become slashes; a component that does not exist with its exact
// name is looked up among the existing entries of its folder without regard to
// case (the first such entry in name order wins).
//
// Drive letters: "X:" (either case) is <root>/drive_x, also for a
// drive-relative "C:x"; a path that starts with one backslash is on drive C:
// ("\Dist\x" -> <root>/drive_c/Dist/x); "\\server\share\x" is
// <root>/unc/server/share/x. A path that starts with '/' is a POSIX path and
// keeps its place. "." and empty components are dropped and ".." is applied
// to the text; below a drive (and "/") it never climbs above the drive's
// root, in a relative path it is kept. Case folding is ASCII only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "benchplat/api.h"

namespace plat {

// The station root: BENCHDESK_ROOT, else $XDG_DATA_HOME/benchdesk (an
// absolute XDG_DATA_HOME only, as the XDG rules say), else
// $HOME/.local/share/benchdesk (the password database's home when HOME is
// unset). Read once and made absolute, so a later chdir does not move it;
// thread-safe. SetStationRoot replaces it (tests, demo); an empty path makes
// the next StationRoot() read the environment again.
BENCHPLAT_API std::filesystem::path StationRoot();
BENCHPLAT_API void SetStationRoot(const std::filesystem::path& root);

// Maps a Windows-style or POSIX path to a path on this machine. Existing
// components are matched without regard to case; missing ones keep the case
// given, so the result can be created.
BENCHPLAT_API std::filesystem::path MapPath(std::string_view path);

// True when `name` is a plain file name: not empty, at most 255 bytes, no '/'
// or '\\', not "." or "..", no colon (drive or stream) and no control
// characters.
BENCHPLAT_API bool IsPlainFileName(std::string_view name);

// `folder`/`name` for a name that comes from outside (a model name, a serial
// number); nullopt when the name is not a plain file name, so it can never
// leave its folder. `folder` is a path on this machine (MapPath's result);
// an existing entry that differs only in case is found as MapPath finds one.
BENCHPLAT_API std::optional<std::filesystem::path> PathInFolder(const std::filesystem::path& folder,
                                                                std::string_view name);

}  // namespace plat
