// The bus-device contract of busbroker, for the authors of bus devices.
//
// A bus device is one way of reaching an instrument: a GPIB library, a serial
// port, the offline simulation, the remote service. CBusBroker::Initialize
// creates one device per opened instrument from the class name in the
// registry ("Type", else "Class", of the instrument's BusDevice key), calls its
// Init, binds it to the instrument's record of the configuration table and then
// routes every operation of the object to it. Callers of the bus server never
// see this header; they include busbroker.h.
//
// Writing a device
//   - Derive from CBaseDevice and override the pure operations: Init, Setting,
//     Send, Receive, SendReceive, ReadStatusByte, DevClear, Trigger,
//     SetNotifyCallback. Override GetBytesInReceiveBuffer (base: count 0 and
//     BUS_ERR_NOT_SUPPORTED) and SaveSettings/RestoreSettings (base: nothing)
//     only when the device has them; the serial ports do.
//   - Results are the BUS_* codes of busbroker.h. CBusBroker reports them to the
//     caller (trace line, message box or callback by the object's error mode);
//     a device writes its own diagnostics as event-log warnings with the class
//     and operation in the text (EventLogWarning in src/diagnostics.h) and
//     never shows a box while holding a lock.
//   - Plug the class into the factory with one line in src/devicefactory.cpp.
//     A class name that is not in the table makes Initialize return
//     BUS_ERR_UNSUPPORTED_CLASS.
//
// What the base does for a device
//   - End-of-string read layer. A port device implements ReadPort (one plain
//     read, ended by the port's time-outs), keeps the mode and character with
//     StoreEosMode/StoreEosChar from its Setting, and answers Receive with
//     ReadWithEos: mode BUS_EOS_OFF (or raw) is one read for the whole length;
//     BUS_EOS_STOP reads byte by byte and stops after the end-of-string
//     character, at the length, or when a read brings no byte;
//     BUS_EOS_STOP_DROP_CR does the same without storing carriage returns (a CR
//     still stops when it is the end-of-string character). Modes 1 and 2 with a
//     length of 0 or less give BUS_ERR_INVALID_ARGUMENT. GPIB devices leave
//     end-of-string to their library and do not use the layer.
//   - Send-then-receive. SendThenReceive is the shared SendReceive: Send; when
//     it gave 0, wait the instrument's "Sleep" time on the platform clock
//     (plat::Sleep, so tests run it on the virtual clock); then Receive with raw
//     off. Call it under the device's own lock so that nothing comes between.
//   - Notification. SetNotifyCallback stores the callback and user word with
//     StoreNotify; Notify(event, status) calls the callback with the stored user
//     word (false when none is registered). Event BUS_NOTIFY_SRQ carries the
//     status byte sign-extended from 8 bits (pass static_cast<int8_t>(byte)),
//     BUS_NOTIFY_OFFLINE_ANSWER the simulated status. A device that notifies
//     from a thread of its own catches what the callback throws and writes it as
//     a warning; receivers only record and signal.
//   - Trace. Once bound, TraceDevice(operation, format, ...) writes one trace
//     line under the instrument's name when the trace window exists and the
//     instrument's trace is on (service requests, "Save settings", "Restore
//     settings", virtual COM port information). A device that is not bound yet
//     writes none. InstrumentName, SleepTime and Switch read the instrument's
//     record, which the trace window may change at any time.
//   - Saving and restoring settings. While a virtual COM port serves the
//     instrument, CBusBroker calls SaveSettings before the port client's first
//     operation and RestoreSettings before the owner's next one. A serial device
//     writes TraceDevice("", "Save settings") and copies its line settings and
//     five time-outs; RestoreSettings writes "Restore settings" and puts back the
//     saved baud rate and time-outs, ignoring failures.
//
// Threads: a device is called on its CBusBroker caller's threads (the owner and
// a virtual COM port's request thread take turns through the object lock);
// devices with a lock of their own hold it in SendReceive across send, wait and
// receive. A device is deleted by its object's destructor; its destructor
// releases the bus resources and stops any thread it started before returning.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "benchplat/api.h"
#include "benchplat/registry.h"
#include "benchplat/threads.h"
#include "busbroker.h"

// The eight per-instrument trace switches, in the order of the configuration
// table.
enum BusTraceSwitch : int {
  BUS_TRACE_DEVCLEAR = 0,
  BUS_TRACE_READSTATUSBYTE = 1,
  BUS_TRACE_RECEIVE = 2,
  BUS_TRACE_SEND = 3,
  BUS_TRACE_SENDRECEIVE = 4,
  BUS_TRACE_SETTING = 5,
  BUS_TRACE_TRIGGER = 6,
  BUS_TRACE_TAPWIRE = 7,  // traffic of the virtual COM port
};
inline constexpr int BUS_TRACE_SWITCH_COUNT = 8;

// Room for the bus-type text of Init: at most 20 characters are kept.
inline constexpr int BUS_TYPE_MAX = 20;

class BENCHDESK_EXPORT CBaseDevice {
 public:
  CBaseDevice();
  virtual ~CBaseDevice();
  CBaseDevice(const CBaseDevice&) = delete;
  CBaseDevice& operator=(const CBaseDevice&) = delete;

  // Opens the path to the instrument. busDevice and instrument are the
  // registry keys of the bus device and of the instrument (read "BoardId",
  // "Address", ... from them with the helpers of src/regvalue.h); busType
  // receives the bus-type text ("GPIB", "Serial", ...; at most BUS_TYPE_MAX
  // characters are kept). A device whose Init failed stays attached and answers
  // later calls from its unopened state.
  virtual int Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
                   std::string& busType) = 0;
  virtual int Setting(SETTING_ID_T id, int value) = 0;
  // length >= 1 and data valid: CBusBroker has checked them.
  virtual int Send(const char* data, int length) = 0;
  // Reads at most *length bytes (>= 0; no NUL is added here); *length becomes
  // the count read. raw asks for a plain read without end-of-string handling.
  virtual int Receive(char* buffer, int* length, bool raw) = 0;
  virtual int SendReceive(const char* data, int length, char* answer, int* answerLength) = 0;
  virtual int ReadStatusByte(int* status) = 0;
  virtual int DevClear() = 0;
  virtual int Trigger() = 0;
  virtual int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) = 0;
  // Base: *count 0, BUS_ERR_NOT_SUPPORTED.
  virtual int GetBytesInReceiveBuffer(int* count);
  // Base: nothing.
  virtual void SaveSettings();
  virtual void RestoreSettings();

  // Called by the configuration table when the device is bound to its
  // instrument record: the addresses of the record's name, trace-on flag,
  // eight switches and Sleep time, so that a change made in the trace window
  // reaches the device at once.
  void Bind(const char* instrumentName, const std::atomic<int32_t>* traceOn, const std::atomic<int32_t>* switches,
            const std::atomic<uint32_t>* sleepMs);

  // The bound instrument's id ("" before binding), Sleep time (0 before
  // binding), trace-on flag and one trace switch.
  const char* InstrumentName() const;
  uint32_t SleepTime() const;
  bool TraceOn() const;
  bool Switch(BusTraceSwitch which) const;

 protected:
  // One trace line under the instrument's name; nothing when unbound, when no
  // trace window exists or when the instrument's trace is off. printf rules,
  // at most 10,240 characters.
  void TraceDevice(const char* operation, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Notification (see the top of this file).
  void StoreNotify(BusNotifyCallback callback, uintptr_t userWord);
  bool HasNotify() const;
  bool Notify(int event, int status);

  // End-of-string read layer (see the top of this file).
  int StoreEosMode(int mode);  // BUS_OK, or BUS_ERR_INVALID_ARGUMENT for a mode other than 0, 1, 2
  void StoreEosChar(int value) { m_eosChar.store(static_cast<unsigned char>(value & 0xFF)); }
  int EosMode() const { return m_eosMode.load(); }
  unsigned char EosChar() const { return m_eosChar.load(); }
  // One plain read of at most `length` bytes; *count is what arrived. Base:
  // nothing arrives, BUS_ERR_NOT_SUPPORTED.
  virtual int ReadPort(char* buffer, int length, int* count);
  // Receive by the stored mode over ReadPort. The result of ReadPort is not
  // passed on: what arrived is in *length.
  int ReadWithEos(char* buffer, int* length, bool raw);

  // The shared SendReceive (see the top of this file). waitSleep false skips
  // the Sleep wait (devices whose library paces itself).
  int SendThenReceive(const char* data, int length, char* answer, int* answerLength, bool waitSleep = true);

 private:
  const char* m_name = nullptr;
  const std::atomic<int32_t>* m_traceOn = nullptr;
  const std::atomic<int32_t>* m_switches = nullptr;
  const std::atomic<uint32_t>* m_sleepMs = nullptr;

  mutable std::mutex m_notifyLock;  // guards the callback and user word as a pair
  BusNotifyCallback m_notify = nullptr;
  uintptr_t m_userWord = 0;

  std::atomic<int> m_eosMode{BUS_EOS_OFF};
  std::atomic<unsigned char> m_eosChar{'\n'};
};

// ---------------------------------------------------------------------------
// Extension points

// Creates a device of one class; nullptr or a thrown std::bad_alloc is
// BUS_ERR_OUT_OF_MEMORY.
using BusDeviceCreator = CBaseDevice* (*)();

// Test devices only (testkit's scripted fake): adds a class name to the
// factory at run time. The production classes are the table in
// src/devicefactory.cpp. False when the name is already taken.
BENCHDESK_EXPORT bool RegisterBusDeviceClass(const char* className, BusDeviceCreator creator);
BENCHDESK_EXPORT bool UnregisterBusDeviceClass(const char* className);

// The process's trace window, as the bus server sees it. One object per
// process, created when a trace window is wanted (Initialize with the root
// value "Show" 1, or ShowWindow) and deleted when the last CBusBroker object is
// destroyed or the library is unloaded. A window that is hidden writes nothing.
// The calls come from any thread.
class BusTraceWindow {
 public:
  virtual ~BusTraceWindow() = default;
  // BUS_WINDOW_HIDE, BUS_WINDOW_SHOW, BUS_WINDOW_MINIMIZE.
  virtual void Show(int mode) = 0;
  // One text line (already formatted).
  virtual void TraceText(const char* instrument, const char* operation, const char* text) = 0;
  // One data line, dumped by the instrument's view format (0 ASCII, 1 hex).
  virtual void TraceData(const char* instrument, const char* operation, const void* data, int length,
                         int viewFormat) = 0;
};
using BusTraceWindowFactory = BusTraceWindow* (*)();

// Installs what creates the trace window (nullptr: no window is ever created
// and nothing is traced). Returns the previous factory. A window that exists
// stays until it is deleted as above.
BENCHDESK_EXPORT BusTraceWindowFactory SetBusTraceWindowFactory(BusTraceWindowFactory factory);

// Test support: runs the library's process detach and attach again (external
// log library, root values, configuration table), so that a test program can
// load a registry tree that it wrote after the library was loaded. Refused
// (false) while a CBusBroker object exists. The station never calls it: in a
// running station the tree is read once, when the library is loaded.
BENCHDESK_EXPORT bool BusReattachForTests();

// ---------------------------------------------------------------------------
// The virtual COM port driver
//
// An instrument with a "VirtualCOM" number n is also offered to other programs
// as COM n. The bus server reaches the port through a driver with instances 1
// to TAPWIRE_INSTANCES (one client each) and four requests, issued overlapped:
// a request takes its input at once and completes later, when the port's
// client has done something, with its output and a transfer count.
//
//   request               input                              output
//   IOCTL_TAPWIRE_READ    result of the previous read (4),   the count the client
//                         then the bytes read for it         wants to read (4)
//   IOCTL_TAPWIRE_WRITE   result of the previous write (4)   the bytes the client
//                                                            wrote (at most 10240)
//   IOCTL_TAPWIRE_PORT    one byte: the COM number to        none; a transfer count
//                         create (1 to 200), 0 to remove it  of 1 on success
//   IOCTL_TAPWIRE_SETTING result of the previous setting (4) the client's serial
//                                                            request code (4), then
//                                                            its data (at most 104 in all)
//
// Integers are 32-bit little-endian. Each request is answered through the
// input of the next request of its kind.
inline constexpr int TAPWIRE_INSTANCES = 32;
inline constexpr uint32_t IOCTL_TAPWIRE_READ = 0x400004;
inline constexpr uint32_t IOCTL_TAPWIRE_WRITE = 0x400008;
inline constexpr uint32_t IOCTL_TAPWIRE_PORT = 0x40000C;
inline constexpr uint32_t IOCTL_TAPWIRE_SETTING = 0x400010;
inline constexpr uint32_t TAPWIRE_DATA_MAX = 10240;   // bytes of one read or write
inline constexpr uint32_t TAPWIRE_SETTING_MAX = 104;  // bytes of one setting request
// The serial request codes that a setting request carries.
inline constexpr uint32_t IOCTL_SERIAL_SET_BAUD_RATE = 0x1B0004;  // code, rate: 8 bytes
inline constexpr uint32_t IOCTL_SERIAL_SET_TIMEOUTS = 0x1B001C;   // code and five time-outs: 24 bytes
inline constexpr uint32_t IOCTL_SERIAL_SET_DTR = 0x1B0024;
inline constexpr uint32_t IOCTL_SERIAL_CLR_DTR = 0x1B0028;
inline constexpr uint32_t IOCTL_SERIAL_SET_RTS = 0x1B0030;
inline constexpr uint32_t IOCTL_SERIAL_CLR_RTS = 0x1B0034;
inline constexpr uint32_t IOCTL_SERIAL_PURGE = 0x1B004C;          // code, purge flags
// The open result of an instance that another client holds (ERROR_GEN_FAILURE).
inline constexpr uint32_t TAPWIRE_ERROR_IN_USE = 31;

class CTapwireDriver {
 public:
  using Handle = void*;
  virtual ~CTapwireDriver() = default;
  // Opens instance 1 to TAPWIRE_INSTANCES: 0 and *handle; TAPWIRE_ERROR_IN_USE
  // when another client holds it; another OS error code, with *why, when the
  // driver cannot be reached.
  virtual uint32_t Open(int instance, Handle* handle, std::string* why) = 0;
  // Cancels what is outstanding, then closes.
  virtual void Close(Handle handle) = 0;
  // Issues one request. The input is taken at once; `out` must stay valid
  // until the request completes (`done` is set) or is cancelled. False when
  // the request cannot be issued.
  virtual bool Request(Handle handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                       plat::Event* done) = 0;
  // The transfer count of the completed request whose event is `done`; false
  // when it failed or was cancelled.
  virtual bool Result(Handle handle, plat::Event* done, uint32_t* count) = 0;
  // Cancels every request of the handle: once it returns, none writes its
  // output any more.
  virtual void CancelIo(Handle handle) = 0;
};

// Test hook: the driver that the next ports open on (nullptr: the driver
// stand-in "tapwire.so", loaded by name when a port opens). Returns the
// previous one. Ports that are open keep the driver they opened on.
BENCHDESK_EXPORT CTapwireDriver* SetTapwireDriver(CTapwireDriver* driver);
