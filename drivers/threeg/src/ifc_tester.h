// The handle of cellprobe3, the table of supported types, the factory of
// model classes, the library's list of shared tester objects with its lock,
// and the identification that binds a handle.
#pragma once

#include <busbroker.h>
#include <benchplat/threads.h>
#include <driverframe/object_list.h>
#include <driverframe/type_table.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "base_tester.h"

namespace cellprobe3 {

using TTesterType = driverframe::TTypeRow;
// The 9 rows of SupportedTesterTypes, in order.
std::span<const TTesterType> SupportedTesterTypes();
const TTesterType* FindTesterType(const std::string& type);
std::string SupportedTypeList();

// The model classes register their factory under their class number (0-4).
using TesterFactory = std::unique_ptr<CBase3gppMobileTester> (*)(const void* owner, ErrorMessageCallback callback);
void RegisterTesterClass(int classId, TesterFactory factory);

driverframe::CObjectList<CBase3gppMobileTester>& Objects();
plat::CriticalSection& LibraryLock();

}  // namespace cellprobe3

class CIfc3gppMobileTester {
 public:
  explicit CIfc3gppMobileTester(ErrorMessageCallback callback) : callback_(callback) {}
  // Releases the object under the library lock (the last handle destroys it).
  virtual ~CIfc3gppMobileTester();
  CIfc3gppMobileTester(const CIfc3gppMobileTester&) = delete;
  CIfc3gppMobileTester& operator=(const CIfc3gppMobileTester&) = delete;

  // Under the library lock.
  int InitializeWithoutReset(ErrorMessageCallback callback, const char* id, char* type);

  cellprobe3::CBase3gppMobileTester* Object() const { return object_; }
  const std::string& Id() const { return id_; }
  const std::string& Type() const { return type_; }
  void SetCallback(ErrorMessageCallback callback) { callback_ = callback; }
  // Through the handle's own callback, caption "ERROR in the interface of
  // cellprobe3.dll". Returns code.
  int ReportInterfaceError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  // Lets go of the object: its callback entry, its reference (when listed),
  // and the object itself with its last reference.
  void Unbind(bool listed = true);

  std::string id_;
  std::string type_;
  cellprobe3::CBase3gppMobileTester* object_ = nullptr;
  ErrorMessageCallback callback_ = nullptr;
};
