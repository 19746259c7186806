// The handles of cellprobe2's two interfaces. A handle binds to one shared
// tester object (identify.h) and reports its own failures through its own
// callback only, with its interface's caption.
#pragma once

#include "identify.h"

namespace cellprobe2 {

class CHandle {
 public:
  CHandle(const TIdentifyPolicy& policy, ErrorMessageCallback callback) : policy_(policy) {
    state_.callback = callback;
  }
  virtual ~CHandle() = default;
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;

  CBaseGsmMobileTester* Object() const { return state_.object; }
  int ReportInterfaceError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void SetCallback(ErrorMessageCallback callback) { state_.callback = callback; }
  THandleState& State() { return state_; }
  const THandleState& State() const { return state_; }
  const TIdentifyPolicy& Policy() const { return policy_; }

  // Lets go of the handle's object: its callback entries go, its reference
  // in the list goes (when listed), and the object is destroyed with its last
  // reference. The caller holds LibraryLock.
  void Unbind(bool listed = true);

 protected:
  // Releases the object under the library lock (the last handle destroys
  // it); a failure is reported with `failure`.
  void Release(const char* failure);

 private:
  const TIdentifyPolicy& policy_;
  THandleState state_;
};

}  // namespace cellprobe2

// A GsmMobileTester_ handle.
class CIfcGsmMobileTester : public cellprobe2::CHandle {
 public:
  explicit CIfcGsmMobileTester(ErrorMessageCallback callback) : CHandle(cellprobe2::kTesterPolicy, callback) {}
  ~CIfcGsmMobileTester() override { Release("Exception thrown in the destructor of IfcGsmMobileTester."); }
};

// A CGenerator_ handle. Its channel is the sub-part of the logical id (-1
// when there is none).
class CGeneratorIfc : public cellprobe2::CHandle {
 public:
  explicit CGeneratorIfc(ErrorMessageCallback callback) : CHandle(cellprobe2::kGeneratorPolicy, callback) {}
  ~CGeneratorIfc() override { Release("Exception thrown in the destructor of IfcGenerator."); }
  int Channel() const { return State().subPart; }
};
