// CBase3gppMobileTester: the tester object of cellprobe3. Every model class
// derives from it and overrides what its instrument does; every operation it
// leaves alone reports "Method <name> is not implemented." with code 1.
//
// One object stands for one instrument id and is shared by every handle that
// opens it. It owns its CBusBroker from the model's InitializeWithoutReset on.
// Threads: callers (several handles), the bus server's notification thread
// (OnBusNotify, which only records and signals) and the model's status thread,
// which decodes the notified status bytes and reports what it finds
// asynchronously: the caller's next CheckError gives 4.
//
// Locks: the I/O lock keeps one exchange with the instrument whole; the error
// state (pending mark and kept items) and the callback list have their own.
// No lock is held while a callback or box is called from the report path.
#pragma once

#include <busbroker.h>
#include <benchplat/threads.h>
#include <driverframe/async_error.h>
#include <driverframe/calibration_table.h>
#include <driverframe/error_report.h>
#include <driverframe/status_thread.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>

#include "cellprobe3.h"
#include "operations.h"

namespace cellprobe3 {

constexpr size_t kIdLength = 20;        // instrument id and type
constexpr size_t kFirmwareLength = 20;
constexpr int kIdentificationField = 100;
constexpr int kConnectionTimeoutMs = 3000;  // the I/O time-out identification leaves

class CBase3gppMobileTester {
 public:
  // The creating handle's callback becomes the first entry of the list.
  CBase3gppMobileTester(const void* owner, ErrorMessageCallback callback);
  virtual ~CBase3gppMobileTester();
  CBase3gppMobileTester(const CBase3gppMobileTester&) = delete;
  CBase3gppMobileTester& operator=(const CBase3gppMobileTester&) = delete;

  // Adopts the bus object, copies id and type; the base reports that it is
  // not implemented (every model has its own).
  virtual int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type);

#define CP3_DECLARE_OPERATION(base, name, params, args, text) virtual int name params;
  CP3_OPERATIONS(CP3_DECLARE_OPERATION)
#undef CP3_DECLARE_OPERATION

  // Every cached setting unset.
  virtual void InvalidateCachedState();

  // Reports: event log (source "cellprobe3"), then every callback of the list
  // in order (a box for each -1). Returns code. The message goes as text.
  int ReportError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int ReportErrorText(int code, const std::string& message);
  // For the status thread: the error is also left pending for the next caller.
  int ReportAsyncError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // 0, or 4 once for the errors reported asynchronously since the last call
  // (the cached settings are then invalidated; with alerts in the user thread
  // each is shown again under "Offline error detected: ...").
  int CheckError();
  void ShowErrorMessage(const std::string& caption, const std::string& text);

  double GetCalibrationFactor(double frequency, int direction);  // throws the code on failure
  static double ParseNthValue(const char* text, int n);
  static double UarfcnToDownlinkHz(int uarfcn);
  static double UarfcnToUplinkHz(int uarfcn);

  // The bus server's notification; the user word is the object.
  static void OnBusNotify(int event, int status, uintptr_t user);

  // Set by the identification.
  void SetFirmware(const std::string& text, double version);
  const std::string& FirmwareText() const { return firmwareText_; }
  double FirmwareVersion() const { return firmwareVersion_; }
  bool NewlyCreated() const { return newlyCreated_.load(); }
  void ClearNewlyCreated() { newlyCreated_.store(false); }
  const std::string& Id() const { return id_; }
  const std::string& Type() const { return type_; }
  double Timeout() const { return timeout_.load(); }
  bool StateTracking() const { return stateTracking_.load(); }
  bool AlertInUserThread() const { return alert_.load(); }
  CBusBroker* Bus() const { return bus_.get(); }
  const driverframe::CErrorCallbackList& Callbacks() const { return callbacks_; }
  const driverframe::CCalibrationTable& Table(int direction) const { return direction == 96 ? table96_ : table95_; }
  bool StatusThreadRunning() const { return status_.Running(); }
  bool OnStatusThread() const { return status_.OnThread(); }

 protected:
  // A query straight to the bus under the I/O lock (the models' own
  // SendReceive): on the connection's time-out, no wait for the
  // message-available notification.
  int Query(const char* command, char* answer, int* length);
  void AdoptBus(CBusBroker* bus) { bus_.reset(bus); }
  void SetTimeout(double seconds) { timeout_.store(seconds); }
  void SetIdAndType(const char* id, const char* type);

  // The status thread: started by a model once notification is registered;
  // DecodeStatus runs on it for every notified status byte.
  void StartStatusThread();
  virtual void DecodeStatus(int event, int status);
  // Stops notification reaching the object, then stops and joins the status
  // thread; past (whole seconds of the time-out + 1) s `limitText` is
  // reported (6) and the wait goes on. A model's destructor calls it first.
  void Shutdown(const char* limitText = "Unable to terminate the SRQ processor in the destructor method.");

  plat::CriticalSection ioLock_;
  plat::Event responseReady_{true, false};
  plat::Event modelEvents_[2] = {plat::Event(true, false), plat::Event(true, false)};

  // Calibration.
  bool calibrationChanged_ = false;
  bool modelCalibrationFlag_ = false;
  bool modelFlags_[2] = {false, false};
  driverframe::CCalibrationTable table95_, table96_;
  double cachedLoss_[2] = {-DBL_MAX, -DBL_MAX};

  // Cached settings for the models.
  std::string cachedText16_, cachedText33_;
  std::array<double, 17> cachedDoubles_{};
  std::array<int, 20> cachedInts_{};
  int cachedWords_[3] = {0, 0, 0};

 private:
  void HandleNotify(int event, int status);
  // Event log and callbacks.
  void Deliver(int code, const std::string& message);

  std::atomic<bool> newlyCreated_{true};
  std::atomic<bool> stateTracking_{false};
  std::atomic<bool> alert_{false};
  std::string id_, type_;
  std::string firmwareText_;
  double firmwareVersion_ = -DBL_MAX;
  std::atomic<double> timeout_{20.0};
  std::unique_ptr<CBusBroker> bus_;
  driverframe::CErrorCallbackList callbacks_;
  driverframe::CAsyncErrors errors_;
  driverframe::CStatusThread status_;
  bool shutDown_ = false;
};

}  // namespace cellprobe3
