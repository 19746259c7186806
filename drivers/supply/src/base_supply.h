// CBasePowerSupply: what every supply model of voltsource is built on.
//
// One object stands for one supply (one instrument id and slot) and is shared
// by every handle that opens it. It owns its CBusBroker from the model's
// Initialize on, keeps the record of the settings last sent to each channel
// (so that state tracking can skip commands that would change nothing), runs
// the status thread that decodes the supply's service requests, and reports
// every failure to the callbacks of its handles and to the event log.
//
// Threads: callers (several handles, on their own threads), the status thread,
// and the bus server's notification thread (OnBusNotify). The instrument lock
// is taken by the interface layer around every operation together with the
// selection of the handle's channel; the bus lock keeps each exchange with the
// instrument whole. Lock order: instrument lock before bus lock. No message box
// is shown while the error-pending lock is held.
#pragma once

#include <busbroker.h>
#include <benchplat/threads.h>
#include <driverframe/error_list.h>
#include <driverframe/error_report.h>

#include <locale.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace voltsource {

// What the driver believes one channel of the instrument is set to.
struct ChannelSettings {
  double voltage = 0;
  double overVoltage = 0;
  double currentLimit = 0;
  double protectionDelay = 0;
  int protectionState = 2;  // 1 on, 2 off
  int outputState = 2;      // 1 on, 2 off
  int polarity = 5;         // 5 normal, 6 reversed
  double measurementRange = 0;
  double triggerLevel = 0, triggerLevelSent = 0;
  double highTime = 0, highTimeSent = 0;
  double lowTime = 0, lowTimeSent = 0;
  double triggerDelay = 0, triggerDelaySent = 0;
  double plc = 1.0, plcSent = 1.0;
  double responseMode = 1.0, responseModeSent = 1.0;
  bool limitTrip = false;  // Keithley: the current limit trips rather than limits
  // Left alone by InvalidateCachedState; set by the Keithley defaults.
  int filterCount = 0;
  int filterCountSentCurrent = 0, filterCountSentVoltage = 0;
  int pulseFilterCount = 0, pulseFilterCountSent = 0;
  uint64_t changeTick = 0;  // platform clock, ms
};

// Numbers go to and come from the instruments in the "C" form ("0.500000"),
// whatever locale the process runs under: a station with decimal commas would
// otherwise send "ISET 1,0,500000". Switches the calling thread's locale for
// the scope.
class ClassicNumbers {
 public:
  ClassicNumbers();
  ~ClassicNumbers();
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  locale_t previous_;
};

// sscanf of an instrument's answer in the "C" form; the count of fields read.
int ScanAnswer(const char* answer, const char* format, ...) __attribute__((format(scanf, 2, 3)));

constexpr int kMaxChannels = 4;
constexpr int kAnswerSize = 200;        // answers of the caller's operations
constexpr int kStatusAnswerSize = 100;  // answers read on the status thread

class CBasePowerSupply {
 public:
  // The creating handle's callback becomes the first entry of the callback
  // list, with the handle as its owner.
  CBasePowerSupply(ErrorMessageCallback callback, const void* owner);
  virtual ~CBasePowerSupply();
  CBasePowerSupply(const CBasePowerSupply&) = delete;
  CBasePowerSupply& operator=(const CBasePowerSupply&) = delete;

  // The instrument operations; the base reports "Method ... is not
  // implemented." (1) where a model has nothing to offer.
  virtual int GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize,
                                char* serialNumber, int serialNumberSize, char* revision, int revisionSize);
  virtual int Initialize(CBusBroker* bus, const char* id, const char* type);
  virtual int Reset();
  virtual int ResetOnCondition();
  virtual int ShowWindow(int show);
  virtual int MeasureCurrent(double* current);
  virtual int MeasurePower(double* power);
  virtual int MeasureVoltage(double* voltage);
  virtual int MeasurePeakCurrent(double* high, double* low);
  virtual int ResetProtection();
  virtual int SetCurrentLimit(double limit, double delay, int protectionState);
  virtual int SetOutput(int state);
  virtual int SetParameter(int parameter, bool value);
  virtual int SetParameter(int parameter, int value, bool applyNow);
  virtual int SetParameter(int parameter, double value, bool applyNow);
  virtual int SetVoltage(double voltage, double overVoltage);
  virtual int SwitchPolarity(int polarity);
  virtual int SetCurrentMeasurementRange(double current);
  virtual int Send(const char* command);
  // length: in the buffer's size, out the bytes read.
  virtual int SendReceive(const char* command, char* answer, int* length);

  int SetChannel(int channel);
  int Channel() const { return currentChannel_; }
  int ChannelCount() const { return channelCount_; }
  void SetTimeout(double seconds);
  double Timeout() const { return timeout_.load(); }
  int SetStateTracking(bool on);
  bool StateTracking() const { return stateTracking_.load(); }
  int EnableErrorAlertInUserThread(bool on);
  int RegisterErrorMessageCallback(ErrorMessageCallback callback, const void* owner);
  void GetType(char* buffer, int size) const;
  const std::string& Id() const { return id_; }
  const std::string& Type() const { return type_; }

  // 4 once for each error that the status thread reported since the last call
  // (the record of settings is then invalidated), else 0.
  int CheckError();
  int ReportError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // For the status thread: the error is also left pending for the next caller.
  int ReportAsyncError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ShowErrorMessage(const std::string& caption, const std::string& text);
  void InvalidateCachedState();

  // The bus server's notification; the user word is the object.
  static void OnBusNotify(int event, int status, uintptr_t user);

  plat::CriticalSection& InstrumentLock() { return instrumentLock_; }
  bool StatusThreadRunning() const { return srqThread_ != nullptr; }
  const ChannelSettings& Settings(int channel) const { return channels_[Index(channel)]; }

 protected:
  // Status thread. A model's Initialize starts it; the model's destructor
  // stops and joins it (Shutdown) before the model's own part is gone.
  void StartSrqHandler();
  void StopSrqHandler();
  // Decodes one status byte from the queue (on the status thread).
  virtual void DecodeStatus(uint8_t status);
  bool OnStatusThread() const;
  bool Stopping() const { return stop_.load(); }
  // From here on the bus server's notifications no longer reach the object
  // (a model calls it once notification is switched off).
  void Retire();
  // The first part of every model's destructor: sends the command that
  // disables service requests, removes the notification and joins the status
  // thread; later calls do nothing. Without a bus object it reports
  // "Invalid pointer in <className> constructor." (1).
  void ShutdownModel(const char* className, const char* disableCommand);

  // The record of the current channel (channel 1 while none is selected).
  ChannelSettings& Current() { return channels_[Index(currentChannel_)]; }
  ChannelSettings& Record(int channel) { return channels_[Index(channel)]; }

  // State tracking: true when the value has to be sent.
  bool Needs(double requested, double last) const;
  bool Needs(int requested, int last) const;

  // Bus exchanges of the models that wait for an answer in their own way
  // (status polling); the bus lock keeps each exchange whole.
  plat::CriticalSection& BusLock() { return busLock_; }
  void SetMessageAvailable(bool on) { messageAvailable_.store(on); }
  bool MessageAvailable() const { return messageAvailable_.load(); }
  // One serial poll: a service request found goes to the status thread;
  // `*answer` tells whether an answer waits. The bus server's code.
  int PollForAnswer(bool* answer);
  // Added to the time-out of every query of the base SendReceive.
  virtual uint32_t ExtraAnswerWaitMs() const { return 0; }
  // How many notifications (service requests of any kind) reached the object.
  uint64_t Notifications() const { return notifications_.load(); }
  // The time-out in whole milliseconds (none for a negative one).
  uint32_t TimeoutMilliseconds() const;

  // A command; a bus failure is reported ("Error code %d from busbroker") and
  // gives 5.
  int Command(const char* command);
  int CommandF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A query through SendReceive into answer (size bytes); failures as Command.
  int Query(const char* command, char* answer, int size = kAnswerSize);
  // The bus object's device clear under the bus lock; failures as Command.
  int DeviceClear();
  // The "*IDN?" identification: manufacturer, model, serial number and
  // revision split at the first three commas, each cut to its buffer; fields
  // whose comma is missing are left untouched.
  int IdnIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize, char* serialNumber,
                        int serialNumberSize, char* revision, int revisionSize);
  // Clears the flag of an error that the status thread left for the next call.
  void ClearErrorPending();
  // "Method <name> is not implemented." (1).
  int NotImplemented(const char* method);

  CBusBroker* Bus() const { return bus_.get(); }
  // The object owns the bus object from here on; its error callback is the
  // first of the object's callback list.
  void AdoptBus(CBusBroker* bus);
  void SetIdAndType(const char* id, const char* type);
  void SetChannelCount(int count) { channelCount_ = count; }

  std::atomic<bool> resetDone_{false};
  std::atomic<bool> protectionCleared_{false};
  std::atomic<bool> autoZero_{false}, readBackCurrentLimit_{false}, readBackVoltage_{false};
  int peakSlope_ = 0;       // 0 none, 1 rising, 2 falling
  double rangeSetting_ = 0; // instrument-wide current-measurement range request

 private:
  static size_t Index(int channel) {
    return channel >= 1 && channel <= kMaxChannels ? static_cast<size_t>(channel - 1) : 0;
  }
  int Report(int code, const std::string& message, bool collect);
  std::string Caption() const;
  void SrqHandler();
  // Gives the bus object the first callback of the list (or none).
  void FollowCallbackList();

  bool shutDown_ = false;
  std::atomic<bool> errorPending_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> messageAvailable_{false};
  std::atomic<bool> stateTracking_{false};
  std::string id_, type_;
  std::atomic<double> timeout_{3.0};
  std::array<ChannelSettings, kMaxChannels> channels_{};
  int channelCount_ = 0;
  int currentChannel_ = -1;

  driverframe::CErrorCallbackList callbacks_;
  // The callbacks in the list's order, for the bus object's own reports: they
  // go to the first one, never to a handle that has gone.
  std::mutex callbackOrderLock_;
  std::vector<std::pair<const void*, ErrorMessageCallback>> callbackOrder_;
  std::unique_ptr<CBusBroker> bus_;
  std::atomic<uint64_t> notifications_{0};

  plat::CriticalSection instrumentLock_;
  plat::CriticalSection busLock_;
  std::mutex errorPendingLock_;
  driverframe::CErrorList errorList_;
  std::atomic<bool> alertInUserThread_{false};

  // The message-available flag is waited for under mavLock_.
  std::mutex mavLock_;
  std::condition_variable mavSignal_;

  // SRQ queue between OnBusNotify and the status thread.
  std::mutex srqLock_;
  std::condition_variable srqSignal_;
  std::deque<uint8_t> srqQueue_;
  std::unique_ptr<plat::Thread> srqThread_;
  std::atomic<uint32_t> srqThreadId_{0};  // 0 while no status thread runs
};

}  // namespace voltsource
