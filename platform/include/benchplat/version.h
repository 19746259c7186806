// The version record of a library. Each library defines its own record with
// BENCHDESK_LIBRARY_VERSION in one of its sources; the record is readable by
// the library itself (banners, identification) through LibraryVersion().
#pragma once

#include <cstdio>
#include <string>

namespace plat {

struct VersionInfo {
  const char* name;
  int major, minor, build, revision;

  // "1.0.0.0"
  std::string Text() const {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", major, minor, build, revision);
    return text;
  }
};

}  // namespace plat

// Defines the library's own record; a hidden symbol, so each library (and each
// copy of one) has its own.
#define BENCHDESK_LIBRARY_VERSION(name, major, minor, build, revision)                   \
  __attribute__((visibility("hidden"))) const ::plat::VersionInfo& LibraryVersion() {   \
    static const ::plat::VersionInfo info{name, major, minor, build, revision};        \
    return info;                                                                         \
  }

// Declares it where the library reads it.
__attribute__((visibility("hidden"))) const ::plat::VersionInfo& LibraryVersion();
