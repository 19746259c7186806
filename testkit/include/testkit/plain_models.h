// A decipher for tests of the model selector: the ".mdl" files of such tests
// hold plain model text, and "deciphering" copies one to its plain copy's
// path. Paths are Windows-style (plat::MapPath).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "benchplat/paths.h"

namespace testkit {

// 1 when the copy was written; -4 for a model whose path holds "BROKEN" (it
// does not decipher, and no copy is made); -5 when the copy cannot be made.
inline int CopyPlainModel(std::string_view mdl, std::string_view edl) {
  if (std::string(mdl).find("BROKEN") != std::string::npos) return -4;
  const std::filesystem::path out = plat::MapPath(edl);
  std::error_code ec;
  std::filesystem::create_directories(out.parent_path(), ec);
  std::filesystem::copy_file(plat::MapPath(mdl), out, std::filesystem::copy_options::overwrite_existing, ec);
  return ec ? -5 : 1;
}

}  // namespace testkit
