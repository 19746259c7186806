// The handles of cellprobe2's two interfaces. A handle binds to one shared
// tester object (identify.h) and reports its own failures through its own
// callback only.
#pragma once

#include <cstdarg>

#include "identify.h"

// A GsmMobileTester_ handle.
class CIfcGsmMobileTester {
 public:
  explicit CIfcGsmMobileTester(ErrorMessageCallback callback) { state_.callback = callback; }
  // Releases the object under the library lock (the last handle destroys it).
  virtual ~CIfcGsmMobileTester();
  CIfcGsmMobileTester(const CIfcGsmMobileTester&) = delete;
  CIfcGsmMobileTester& operator=(const CIfcGsmMobileTester&) = delete;

  cellprobe2::CBaseGsmMobileTester* Object() const { return state_.object; }
  int ReportInterfaceError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void SetCallback(ErrorMessageCallback callback) { state_.callback = callback; }
  cellprobe2::THandleState& State() { return state_; }
  const cellprobe2::THandleState& State() const { return state_; }

 private:
  cellprobe2::THandleState state_;
};

// A CGenerator_ handle. Its channel is the sub-part of the logical id (-1
// when there is none).
class CGeneratorIfc {
 public:
  explicit CGeneratorIfc(ErrorMessageCallback callback) { state_.callback = callback; }
  virtual ~CGeneratorIfc();
  CGeneratorIfc(const CGeneratorIfc&) = delete;
  CGeneratorIfc& operator=(const CGeneratorIfc&) = delete;

  cellprobe2::CBaseGsmMobileTester* Object() const { return state_.object; }
  int Channel() const { return state_.subPart; }
  int ReportInterfaceError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void SetCallback(ErrorMessageCallback callback) { state_.callback = callback; }
  cellprobe2::THandleState& State() { return state_; }
  const cellprobe2::THandleState& State() const { return state_; }

 private:
  cellprobe2::THandleState state_;
};
