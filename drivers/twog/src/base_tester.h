// The tester object of cellprobe2: CBaseGenerator (the audio generator part)
// and CBaseGsmMobileTester (the tester part) derived from it. Every model
// class derives from CBaseGsmMobileTester and overrides what its instrument
// does; every operation it leaves alone reports "Method <name> is not
// implemented." with code 1.
//
// One object stands for one instrument id and is shared by every handle of
// both interfaces that opens it. It owns its CBusBroker from the model's
// InitializeWithoutReset on. No model works in service-request mode: there is
// no status thread, and every failure is reported on the caller's thread to
// the event log, to the tester callbacks, then to the generator callbacks,
// with one message box however many callbacks ask for one.
//
// Locks: the bus lock keeps one command or one read whole (and a query with
// its time-out change); the generator lock is held by the generator export
// layer while it selects a handle's channel. The calibration tables and the
// per-channel records are not guarded: handles that share an object keep
// their calls to them apart.
#pragma once

#include <busbroker.h>
#include <benchplat/threads.h>
#include <driverframe/calibration_table.h>
#include <driverframe/error_report.h>
#include <driverframe/shared_callbacks.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cellprobe2.h"
#include "tester_operations.h"

namespace cellprobe2 {

constexpr int kGeneratorChannels = 20;   // per-channel records, indexed by channel number
constexpr int kIdentificationField = 100;  // each field of GetIdentification
constexpr size_t kIdLength = 99;         // instrument id and type of the object
constexpr size_t kFirmwareLength = 20;
constexpr int kConnectionTimeoutMs = 3000;  // the I/O time-out identification leaves

class CBaseGenerator {
 public:
  CBaseGenerator();
  virtual ~CBaseGenerator();
  CBaseGenerator(const CBaseGenerator&) = delete;
  CBaseGenerator& operator=(const CBaseGenerator&) = delete;

  // The generator callbacks: one entry per callback, kept while any handle
  // that registered it lives (driverframe::CSharedCallbackList).
  virtual int SetErrorMessageCallback(ErrorMessageCallback callback, const void* owner);
  void RemoveErrorMessageCallback(const void* owner) { generatorCallbacks_.Remove(owner); }

  // A failure report: formatted (numbers in the "C" locale), then written and
  // delivered by the tester part. Returns code.
  int ReportError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

  virtual int SetChannel(int channel);
#define CP2_DECLARE_GENERATOR_STUB(name, params, args, text) virtual int name params;
  CP2_GENERATOR_STUBS(CP2_DECLARE_GENERATOR_STUB)
#undef CP2_DECLARE_GENERATOR_STUB
  virtual int SetAmplitudeUnit(int unit);
  virtual void InvalidateGeneratorState();

  // Adds a point to the generator's own calibration table (repeated
  // frequencies are stored again, ahead of the older point; 0 Hz is not
  // stored).
  int SetGeneratorCalibrationFactor(double frequency, double factor);
  // The factor at a frequency, interpolated and clamped; 0.0 for an empty table.
  double GetGeneratorCalibrationFactor(double frequency) const;
  // The voltage for an amplitude in the selected channel's unit, through the
  // generator calibration at the channel's frequency; -DBL_MAX (reported,
  // code 2) for a channel without unit or a negative power.
  double AmplitudeUnitConversion(double amplitude);

  plat::CriticalSection& GeneratorLock() { return generatorLock_; }
  int SelectedChannel() const { return channel_; }
  int AmplitudeUnit(int channel) const;
  const std::string& Id() const { return id_; }
  const std::string& Type() const { return type_; }
  double Timeout() const { return timeout_.load(); }
  bool StateTracking() const { return stateTracking_.load(); }
  const driverframe::CSharedCallbackList& GeneratorCallbacks() const { return generatorCallbacks_; }

 protected:
  // Writes and delivers a formatted report (the tester part).
  virtual int Report(int code, const std::string& message) = 0;
  void SetIdAndType(const char* id, const char* type);
  static bool ValidChannel(int channel) { return channel >= 0 && channel < kGeneratorChannels; }

  plat::CriticalSection generatorLock_;
  std::atomic<bool> stateTracking_{false};
  std::string id_, type_;
  std::atomic<double> timeout_{10.0};
  std::array<double, kGeneratorChannels> afLevel_{};
  std::array<double, kGeneratorChannels> afFrequency_{};
  int channel_ = 12;
  driverframe::CSharedCallbackList generatorCallbacks_;
  std::array<int, kGeneratorChannels> unit_{};  // 0: none set yet
  std::array<int, kGeneratorChannels> waveform_{};
  driverframe::CCalibrationTable generatorTable_;
};

class CBaseGsmMobileTester : public CBaseGenerator {
 public:
  CBaseGsmMobileTester();
  ~CBaseGsmMobileTester() override;

  // Adopts the bus object, copies id and type; the base reports that it is
  // not implemented.
  virtual int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type);

#define CP2_DECLARE_OPERATION(base, exported, name, params, args, text) virtual int name params;
  CP2_TESTER_OPERATIONS(CP2_DECLARE_OPERATION)
#undef CP2_DECLARE_OPERATION

  // Sets every cached setting to unset, then the generator's.
  virtual void InvalidateCachedState();

  // The closing step of the models' operations: 0 (no model finds errors
  // outside its caller's own calls).
  int CheckError();
  void ShowErrorMessage(const std::string& caption, const std::string& text);

  // The loss at a frequency from the uplink (95) or downlink (96) table,
  // interpolated and clamped; the downlink reads the uplink table while its
  // first loss is 0.0. -DBL_MAX (reported, code 2) for another direction or
  // a full table below the frequency.
  double GetCalibrationFactor(double frequency, int direction);
  static double ArfcnToUplinkHz(int arfcn, int band);
  static double ArfcnToDownlinkHz(int arfcn, int band);
  static double ParseNthValue(const char* text, int n);

  // "*OPC?" with a longer I/O time-out for that one query (when waitMs
  // exceeds the connection's), the connection's restored after it. A bus
  // failure reports "Bus server error %d has occured in method <method>."
  // (5); an answer other than 1 "Did not get 1 as responce from *OPC? in
  // method <method>." (5).
  int WaitOperationComplete(const char* method, uint32_t waitMs);

  // Set by the identification.
  void SetFirmware(const std::string& text, double number);
  const std::string& FirmwareText() const { return firmwareText_; }
  double FirmwareNumber() const { return firmwareNumber_; }
  bool FirstUse() const { return firstUse_.load(); }
  void ClearFirstUse() { firstUse_.store(false); }
  bool AlertInUserThread() const { return alertInUserThread_.load(); }
  const driverframe::CErrorCallbackList& TesterCallbacks() const { return callbacks_; }
  CBusBroker* Bus() const { return bus_.get(); }

  const driverframe::CCalibrationTable& UplinkTable() const { return uplink_; }
  const driverframe::CCalibrationTable& DownlinkTable() const { return downlink_; }
  bool TablesChanged() const { return tablesChanged_; }

 protected:
  int Report(int code, const std::string& message) override;
  void AdoptBus(CBusBroker* bus) { bus_.reset(bus); }
  // "Bus server error %d has occured in method <method>." (5).
  int BusError(int result, const char* method);

  plat::CriticalSection busLock_;
  bool tablesChanged_ = false;
  bool tablesEvaluated_ = false;
  bool oneTableInInstrument_ = false;
  driverframe::CCalibrationTable uplink_, downlink_;

 private:
  driverframe::CErrorCallbackList callbacks_;
  std::atomic<bool> alertInUserThread_{false};
  std::atomic<bool> firstUse_{true};
  std::mutex errorCheckLock_;
  std::unique_ptr<CBusBroker> bus_;
  std::string firmwareText_;
  double firmwareNumber_ = -DBL_MAX;
};

}  // namespace cellprobe2
