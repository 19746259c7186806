// Binding the calls of a library that a bus device loads by name.
#pragma once

#include "benchplat/dynlib.h"

namespace busbroker {

// Looks `name` up in `library` into `function` (whose type comes from the
// library's header); false when it is missing.
template <class Function>
bool BindExport(plat::LibraryHandle library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(plat::GetProcAddress(library, name));
  return function != nullptr;
}

}  // namespace busbroker
