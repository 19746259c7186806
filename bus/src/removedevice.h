// CRemoveDevice: the process-wide watcher that tells plug-and-play serial
// devices when their COM port arrives and when it goes away.
//
// Each watcher object holds one entry {port name, arrival callback, removal
// callback, user word} in a table shared by the process. One thread serves the
// whole table: it watches, with inotify, the folder of the COM links
// (<station root>/dosdevices) and the folders of every link and device on the
// way from a COM link (or /dev/ttyS<n-1>) to its device, and after every
// change there it follows each entry's port:
//  - removal: the port no longer resolves to the device node it resolved to
//    (its link or the node was deleted or moved away, or the node was made
//    anew, as a replugged adapter or a reused pseudo-terminal number is);
//  - arrival: a port that was absent resolves to an existing device again (its
//    link came back, or the device node the link points at appeared). A node
//    made anew is a removal followed by an arrival.
// A port name is compared by its COM number ("COM3", "com3"; plat::
// ParseComName); names of another form never match. The state of an entry at
// its registration is taken as it is, without a callback.
//
// Callbacks run on the watcher thread with the table's lock held, one entry at
// a time; an exception from one is written to the event log and the next entry
// goes on. A callback must not register or destroy a watcher.
//
// The first watcher that registers starts the thread; the last watcher object
// of the process stops it (it is told to end and joined, never killed). The
// destructor removes the object's entry before it returns: no callback for it
// runs after that, so its owner may then free what the user word points at.
#pragma once

#include <cstddef>
#include <cstdint>

class CRemoveDevice {
 public:
  using DeviceCallback = void (*)(uintptr_t userWord);

  // Characters of a port name that are kept.
  static constexpr size_t kNameChars = 20;

  // Results of Register. Each non-zero one is also written as the warning
  // "Failed to create the RemoveDevice-thread, error code %d.".
  enum : int {
    kOk = 0,
    kErrStartEvent = 21001,  // the descriptors that start and stop the thread could not be made
    kErrThreadCreate = 21003,
    kErrThreadStart = 21004,  // the thread did not report its start within 5000 ms, or failed to start
    kErrThreadSetup = 21005,  // (the thread's own result) it could not set up its watches
    kErrAllocation = 21006,
  };

  CRemoveDevice();
  ~CRemoveDevice();
  CRemoveDevice(const CRemoveDevice&) = delete;
  CRemoveDevice& operator=(const CRemoveDevice&) = delete;

  // Watches `portName` ("COM%d"; at most kNameChars characters are kept) for
  // this object, replacing its earlier entry, and starts the thread when it
  // does not run. Callbacks may be null.
  int Register(const char* portName, DeviceCallback arrival, DeviceCallback removal, uintptr_t userWord);
  // Removes this object's entry (also done by the destructor); waits for a
  // callback of it that is running.
  void Unregister();

  // Test support: the watcher thread of the process is running.
  static bool ThreadRunning();
};
