// A fresh station root below the temporary folder for the lifetime of the
// object: the platform layer points at it, and the folder is removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "benchplat/paths.h"

namespace testkit {

class TempStationRoot {
 public:
  explicit TempStationRoot(const std::string& prefix = "benchdesk-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    previous_ = plat::StationRoot();
    plat::SetStationRoot(path_);
  }
  ~TempStationRoot() {
    plat::SetStationRoot(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempStationRoot(const TempStationRoot&) = delete;
  TempStationRoot& operator=(const TempStationRoot&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // <root>/drive_c/<relative>
  std::filesystem::path DriveC(const std::string& relative) const { return path_ / "drive_c" / relative; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace testkit
