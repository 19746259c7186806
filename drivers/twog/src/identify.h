// What both interfaces of cellprobe2 share: the table of supported tester
// types, the factory of tester classes, the library-wide list of shared
// tester objects with the library lock, and the identification that binds a
// handle to a tester object.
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

namespace cellprobe2 {

using TTesterType = driverframe::TTypeRow;
// The 19 rows of SupportedTesterTypes, in order.
std::span<const TTesterType> SupportedTesterTypes();
// The first row whose name equals type without regard to case, or null.
const TTesterType* FindTesterType(const std::string& type);
// The names joined by ", ".
std::string SupportedTypeList();

// A factory registered under a class id takes precedence (tests put their
// own classes there); otherwise the library's model class of that id, and
// for an id without one the base tester, which answers its
// InitializeWithoutReset with "not implemented".
using TesterFactory = std::unique_ptr<CBaseGsmMobileTester> (*)();
void RegisterTesterClass(int classId, TesterFactory factory);
std::unique_ptr<CBaseGsmMobileTester> CreateTester(int classId);

// The library's list of shared objects (one per instrument id, key -1) and
// the lock under which every identification and every handle's end run.
driverframe::CObjectList<CBaseGsmMobileTester>& Objects();
plat::CriticalSection& LibraryLock();

// What the two interfaces' identifications do apart.
struct TIdentifyPolicy {
  const char* caption;        // of the reports of the handle layer
  size_t idLength;            // of the handle's instrument id
  size_t typeLength;          // of the handle's type
  int configuredTypeRoom;     // the type buffer handed to CBusBroker::Initialize
  const char* e5515Marker;    // a detected type containing it is an 8960 test set
  bool hpPrefix;              // "HEWLETT-PACKARD" gives "HP" followed by the model
  bool soundCard;             // the class "PCSoundCard" is recognised
  bool generatorHandle;       // the handle registers with the generator callbacks
  bool registerOnReuse;       // a handle sharing an object registers this call's callback
  bool strictAnswer;          // missing second or third comma, unreadable firmware: code 3
  bool reportOpenFailure;     // a failing CBusBroker::Initialize is reported
  bool firstUseRule;          // identifications that reuse an object clear its first-use flag
  // Texts (formats).
  const char* boundMismatch;     // id, requested, handle's type
  const char* sharedMismatch;    // id, requested, handle's type
  const char* busError;          // bus-server code
  const char* identifyTimeout;   // id
  const char* listAdd;
  const char* reuseRegister;     // registration failure on the shared path
  const char* newRegister;       // registration failure of a new object
  int newRegisterCode;           // 0: the code the registration gave
  bool newRegisterFails;         // false: reported, and the identification goes on
  const char* noComma;
  const char* noSecondComma;
  const char* conversionError;
  const char* firmwareNotFound;
  const char* notAcknowledged;   // type, id, list
  const char* wrongDriver;       // type, id, detected
  const char* invalidType;       // type, id, list
};

extern const TIdentifyPolicy kTesterPolicy;
extern const TIdentifyPolicy kGeneratorPolicy;

// The binding part of a handle.
struct THandleState {
  CBaseGsmMobileTester* object = nullptr;
  std::string id;
  std::string type;
  int slot = -1;
  int subPart = -1;
  int resolution = 0;  // -1 after the bus server did not know the id
  ErrorMessageCallback callback = nullptr;
};

class CHandle;

// Binds an unbound handle (or checks the type of a bound one); the caller
// holds LibraryLock. type/typeRoom: the caller's type buffer (null or room
// below 1: none). reset: device clear before "*IDN?". callCallback: the
// callback of this call.
int Identify(CHandle& handle, ErrorMessageCallback callCallback, const char* id, char* type, int typeRoom,
             bool reset);

}  // namespace cellprobe2
