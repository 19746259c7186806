#include "handles.h"

#include <driverframe/parse.h>

#include <mutex>
#include <string>

using cellprobe2::kGeneratorPolicy;
using cellprobe2::kTesterPolicy;

namespace {

std::string FormatV(const char* format, va_list args) {
  driverframe::CCLocaleScope c;
  return driverframe::FormatTextV(format, args);
}

}  // namespace

CIfcGsmMobileTester::~CIfcGsmMobileTester() {
  try {
    std::lock_guard<plat::CriticalSection> guard(cellprobe2::LibraryLock());
    cellprobe2::Unbind(kTesterPolicy, state_, this);
  } catch (...) {
    try {
      ReportInterfaceError(0, "Exception thrown in the destructor of IfcGsmMobileTester.");
    } catch (...) {
    }
  }
}

int CIfcGsmMobileTester::ReportInterfaceError(int code, const char* format, ...) {
  if (!state_.callback) return code;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  driverframe::ReportThrough(state_.callback, text, kTesterPolicy.caption);
  return code;
}

CGeneratorIfc::~CGeneratorIfc() {
  try {
    std::lock_guard<plat::CriticalSection> guard(cellprobe2::LibraryLock());
    cellprobe2::Unbind(kGeneratorPolicy, state_, this);
  } catch (...) {
    try {
      ReportInterfaceError(0, "Exception thrown in the destructor of IfcGenerator.");
    } catch (...) {
    }
  }
}

int CGeneratorIfc::ReportInterfaceError(int code, const char* format, ...) {
  if (!state_.callback) return code;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  driverframe::ReportThrough(state_.callback, text, kGeneratorPolicy.caption);
  return code;
}
