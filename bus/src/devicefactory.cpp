#include "devicefactory.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "gpibkeithley.h"
#include "gpibni.h"
#include "gpibsicl.h"
#include "offline.h"
#include "remoteservice.h"
#include "serialdevice.h"
#include "serialpnp.h"

namespace busbroker {

namespace {

template <class Device>
CBaseDevice* Create() {
  return new Device;
}

struct DeviceClass {
  const char* name;
  BusDeviceCreator create;
};

// The bus-device classes of the library, one line each:
//   {"COffLine", &Create<COffLine>},
// A name that is not listed (or registered by a test) gives "Unsupported
// BusDevice Class". Known names still to come: "CBusBrokerService".
constexpr DeviceClass kDeviceClasses[] = {
    {"COffLine", &Create<COffLine>},
    {"CGpibNi", &Create<CGpibNi>},
    {"CGpibKeithley", &Create<CGpibKeithley>},
    {"CGpibSicl", &Create<CGpibSicl>},
    {"CSerial", &Create<CSerial>},
    {"CPnpSerial", &Create<CPnpSerial>},
    {"CBusBrokerService", &Create<CBusBrokerService>},
    {nullptr, nullptr},  // end of the table
};

struct Registered {
  std::mutex lock;
  std::map<std::string, BusDeviceCreator> classes;
};

Registered& TestClasses() {
  static Registered* registered = new Registered;
  return *registered;
}

BusDeviceCreator FindBuiltIn(const char* className) {
  for (const DeviceClass& entry : kDeviceClasses)
    if (entry.name && std::strcmp(entry.name, className) == 0) return entry.create;
  return nullptr;
}

}  // namespace

FactoryResult CreateBusDevice(const char* className, CBaseDevice** device) {
  *device = nullptr;
  if (!className) return FactoryResult::UnknownClass;
  BusDeviceCreator create = FindBuiltIn(className);
  if (!create) {
    Registered& registered = TestClasses();
    std::lock_guard<std::mutex> guard(registered.lock);
    auto found = registered.classes.find(className);
    if (found != registered.classes.end()) create = found->second;
  }
  if (!create) return FactoryResult::UnknownClass;
  try {
    *device = create();
  } catch (const std::bad_alloc&) {
    *device = nullptr;
  }
  return *device ? FactoryResult::Created : FactoryResult::OutOfMemory;
}

}  // namespace busbroker

bool RegisterBusDeviceClass(const char* className, BusDeviceCreator creator) {
  using namespace busbroker;
  if (!className || !*className || !creator || FindBuiltIn(className)) return false;
  Registered& registered = TestClasses();
  std::lock_guard<std::mutex> guard(registered.lock);
  return registered.classes.emplace(className, creator).second;
}

bool UnregisterBusDeviceClass(const char* className) {
  using namespace busbroker;
  if (!className) return false;
  Registered& registered = TestClasses();
  std::lock_guard<std::mutex> guard(registered.lock);
  return registered.classes.erase(className) != 0;
}
