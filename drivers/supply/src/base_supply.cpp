#include "base_supply.h"

#include <benchplat/clock.h>

#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace voltsource {
namespace {

constexpr const char* kEventSource = "voltsource";
constexpr double kTrackingTolerance = 0.00001;

// Milliseconds of a time-out in seconds, truncated; a negative or undefined
// time-out is none at all rather than a wait without end.
uint32_t TimeoutMs(double seconds) {
  if (!(seconds > 0)) return 0;
  double ms = seconds * 1000.0;
  if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<uint32_t>(ms);
}

// The objects that a notification may still reach. A bus device may deliver
// a notification that it picked up just before the object switched
// notification off; the object leaves this set before it is freed, so such a
// late call finds nothing.
std::mutex& LiveLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_set<const void*>& Live() {
  static std::unordered_set<const void*> live;
  return live;
}

locale_t ClassicLocale() {
  static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return classic;
}

}  // namespace

ClassicNumbers::ClassicNumbers() : previous_(ClassicLocale() ? uselocale(ClassicLocale()) : static_cast<locale_t>(0)) {}

ClassicNumbers::~ClassicNumbers() {
  if (previous_) uselocale(previous_);
}

int ScanAnswer(const char* answer, const char* format, ...) {
  if (!answer) return 0;
  ClassicNumbers classic;
  va_list args;
  va_start(args, format);
  int fields = std::vsscanf(answer, format, args);
  va_end(args);
  return fields;
}

CBasePowerSupply::CBasePowerSupply(ErrorMessageCallback callback, const void* owner) {
  RegisterErrorMessageCallback(callback, owner);
  InvalidateCachedState();
  std::lock_guard<std::mutex> guard(LiveLock());
  Live().insert(this);
}

void CBasePowerSupply::Retire() {
  std::lock_guard<std::mutex> guard(LiveLock());
  Live().erase(this);
}

CBasePowerSupply::~CBasePowerSupply() {
  Retire();
  try {
    // A model stops its status thread in its own destructor; this is only the
    // last guard for an object whose model part never started one.
    StopSrqHandler();
    callbacks_.Clear();
    {
      std::lock_guard<std::mutex> guard(srqLock_);
      srqQueue_.clear();
    }
    bus_.reset();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Reports

std::string CBasePowerSupply::Caption() const {
  return driverframe::FormatText("ERROR in driver (voltsource.dll) for instrument %s (%s)", id_.c_str(),
                                 type_.c_str());
}

int CBasePowerSupply::Report(int code, const std::string& message, bool collect) {
  const std::string caption = Caption();
  driverframe::WriteEventWarning(kEventSource, code, caption, message);
  ShowErrorMessage(caption, message);
  if (collect && alertInUserThread_.load() && OnStatusThread()) errorList_.Add(code, message);
  return code;
}

int CBasePowerSupply::ReportError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = driverframe::FormatTextV(format, args);
  va_end(args);
  return Report(code, message, true);
}

int CBasePowerSupply::ReportAsyncError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = driverframe::FormatTextV(format, args);
  va_end(args);
  {
    // The pending flag and the item for the caller's thread go together, so
    // that the next CheckError sees both; the callbacks and boxes follow once
    // the lock is released.
    std::lock_guard<std::mutex> guard(errorPendingLock_);
    errorPending_.store(true);
    if (alertInUserThread_.load() && OnStatusThread()) errorList_.Add(code, message);
  }
  return Report(code, message, false);
}

void CBasePowerSupply::ShowErrorMessage(const std::string& caption, const std::string& text) {
  callbacks_.Deliver(text, caption);
}

int CBasePowerSupply::CheckError() {
  std::vector<driverframe::TErrorItem> items;
  bool alert = false;
  {
    std::lock_guard<std::mutex> guard(errorPendingLock_);
    if (!errorPending_.load()) return 0;
    alert = alertInUserThread_.load();
    if (alert) items = errorList_.TakeAll();
    errorPending_.store(false);
  }
  {
    std::lock_guard<plat::CriticalSection> guard(instrumentLock_);
    InvalidateCachedState();
  }
  if (alert) {
    const std::string caption = driverframe::FormatText(
        "Offline error detected: ERROR in driver (voltsource.dll) for instrument %s (%s)", id_.c_str(),
        type_.c_str());
    for (const auto& item : items) ShowErrorMessage(caption, item.text);
  }
  return 4;
}

void CBasePowerSupply::ClearErrorPending() {
  std::lock_guard<std::mutex> guard(errorPendingLock_);
  errorPending_.store(false);
}

void CBasePowerSupply::InvalidateCachedState() {
  for (ChannelSettings& ch : channels_) {
    ch.voltage = 0;
    ch.overVoltage = 0;
    ch.currentLimit = 0;
    ch.protectionDelay = 0;
    ch.protectionState = 2;
    ch.outputState = 2;
    ch.polarity = 5;
    ch.measurementRange = 0;
    ch.triggerLevel = ch.triggerLevelSent = 0;
    ch.highTime = ch.highTimeSent = 0;
    ch.lowTime = ch.lowTimeSent = 0;
    ch.triggerDelay = ch.triggerDelaySent = 0;
    ch.plc = ch.plcSent = 1.0;
    ch.responseMode = ch.responseModeSent = 1.0;
    ch.limitTrip = false;
  }
  peakSlope_ = 0;
  rangeSetting_ = 0;
}

int CBasePowerSupply::RegisterErrorMessageCallback(ErrorMessageCallback callback, const void* owner) {
  callbacks_.Register(callback, owner);
  {
    // The same order as the list: the owner's node goes, a new one stands
    // before the first node of the same callback.
    std::lock_guard<std::mutex> guard(callbackOrderLock_);
    std::erase_if(callbackOrder_, [owner](const auto& node) { return node.first == owner; });
    if (callback) {
      auto it = callbackOrder_.begin();
      while (it != callbackOrder_.end() && it->second != callback) ++it;
      callbackOrder_.insert(it, {owner, callback});
    }
  }
  FollowCallbackList();
  return 0;
}

void CBasePowerSupply::FollowCallbackList() {
  ErrorMessageCallback first = nullptr;
  {
    std::lock_guard<std::mutex> guard(callbackOrderLock_);
    if (!callbackOrder_.empty()) first = callbackOrder_.front().second;
  }
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  if (bus_) bus_->SetErrorMessageCallback(first);
}

void CBasePowerSupply::AdoptBus(CBusBroker* bus) {
  {
    std::lock_guard<plat::CriticalSection> guard(busLock_);
    bus_.reset(bus);
  }
  FollowCallbackList();
}

// ---------------------------------------------------------------------------
// Settings of the object

int CBasePowerSupply::SetChannel(int channel) {
  if (channel < 1 || channel > channelCount_)
    return ReportError(2, "The channel %d is invalid for this instrument!\n", channel);
  currentChannel_ = channel;
  return 0;
}

void CBasePowerSupply::SetTimeout(double seconds) {
  timeout_.store(seconds);
  if (!bus_) {
    ReportError(1, "Invalid pointer in method SetTimeout.");
    return;
  }
  bus_->Setting(SETTING_TIMEOUT, static_cast<int>(TimeoutMs(seconds)));
}

int CBasePowerSupply::SetStateTracking(bool on) {
  stateTracking_.store(on);
  return 0;
}

int CBasePowerSupply::EnableErrorAlertInUserThread(bool on) {
  alertInUserThread_.store(on);
  return 0;
}

void CBasePowerSupply::GetType(char* buffer, int size) const { driverframe::CopyText(buffer, size, type_); }

void CBasePowerSupply::SetIdAndType(const char* id, const char* type) {
  id_ = id ? id : "";
  type_ = type ? type : "";
}

bool CBasePowerSupply::Needs(double requested, double last) const {
  if (!stateTracking_.load()) return true;
  // A difference of exactly the tolerance counts as equal; the small
  // allowance absorbs the rounding of the subtraction itself.
  double allowance = 1e-12 * std::fmax(1.0, std::fmax(std::fabs(requested), std::fabs(last)));
  return std::fabs(requested - last) > kTrackingTolerance + allowance;
}

bool CBasePowerSupply::Needs(int requested, int last) const { return !stateTracking_.load() || requested != last; }

// ---------------------------------------------------------------------------
// Base operations

int CBasePowerSupply::NotImplemented(const char* method) {
  return ReportError(1, "Method %s is not implemented.", method);
}

int CBasePowerSupply::GetIdentification(char*, int, char*, int, char*, int, char*, int) {
  return NotImplemented("GetIdentification");
}

int CBasePowerSupply::Initialize(CBusBroker*, const char* id, const char* type) {
  SetIdAndType(id, type);
  return NotImplemented("Initialize");
}

int CBasePowerSupply::Reset() { return NotImplemented("Reset"); }

int CBasePowerSupply::ResetOnCondition() { return resetDone_.load() ? 0 : Reset(); }

int CBasePowerSupply::ShowWindow(int show) {
  if (!bus_) return ReportError(1, "Invalid pointer in method ShowWindow.");
  return bus_->ShowWindow(show);
}

int CBasePowerSupply::MeasureCurrent(double*) { return NotImplemented("MeasureCurrent"); }
int CBasePowerSupply::MeasurePower(double*) { return NotImplemented("MeasurePower"); }
int CBasePowerSupply::MeasureVoltage(double*) { return NotImplemented("MeasureVoltage"); }
int CBasePowerSupply::MeasurePeakCurrent(double*, double*) { return NotImplemented("MeasurePeakCurrent"); }
int CBasePowerSupply::ResetProtection() { return NotImplemented("ResetProtection"); }
int CBasePowerSupply::SetCurrentLimit(double, double, int) { return NotImplemented("SetCurrentLimit"); }
int CBasePowerSupply::SetOutput(int) { return NotImplemented("SetOutput"); }
int CBasePowerSupply::SetParameter(int, bool) { return NotImplemented("SetParameter (bool)"); }
int CBasePowerSupply::SetParameter(int, int, bool) { return NotImplemented("SetParameter (int)"); }
int CBasePowerSupply::SetParameter(int, double, bool) { return NotImplemented("SetParameter (double)"); }
int CBasePowerSupply::SetVoltage(double, double) { return NotImplemented("SetVoltage"); }
int CBasePowerSupply::SwitchPolarity(int) { return NotImplemented("SwitchPolarity"); }
int CBasePowerSupply::SetCurrentMeasurementRange(double) { return NotImplemented("SetCurrentMeasurementRange"); }

int CBasePowerSupply::Send(const char* command) {
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  if (!bus_) return ReportError(1, "Invalid pointer in method Send.");
  return bus_->Send(command ? command : "", 0);
}

int CBasePowerSupply::SendReceive(const char* command, char* answer, int* length) {
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  messageAvailable_.store(false);
  if (!bus_) return ReportError(1, "Invalid pointer in method SendReceive.");
  if (!answer || !length || *length < 1) return ReportError(2, "Invalid argument in method SendReceive.");
  int result = bus_->Send(command ? command : "", 0);
  if (result != 0) return result;
  bool arrived = false;
  {
    // The notification sets the flag (MAV in the status byte); a time-out of 0
    // only finds an answer whose notification came before the first look.
    std::unique_lock<std::mutex> lock(mavLock_);
    uint64_t wait = uint64_t{TimeoutMs(timeout_.load())} + ExtraAnswerWaitMs();
    if (wait > INT_MAX) wait = INT_MAX;
    arrived = plat::WaitFor(mavSignal_, lock, static_cast<uint32_t>(wait),
                            [this] { return messageAvailable_.load() || stop_.load(); });
    arrived = messageAvailable_.load();
  }
  // The notification can be held up behind another instrument on a shared
  // bus (a read that waits out its time-out keeps the bus): a wait that ran
  // out asks the status byte itself before it gives up.
  if (!arrived && !stop_.load()) PollForAnswer(&arrived);  // a failed poll finds none
  if (!arrived) {
    // The status thread skips its failed queries without a word.
    if (OnStatusThread()) return 6;
    return ReportError(6, "Timeout during wait for message available in method SendReceive.");
  }
  return bus_->Receive(answer, length);
}

// One serial poll. A poll that finds a service request has taken it from the
// bus: the status thread gets it as from a notification, or the fault is
// lost. `*answer` tells whether an answer waits (MAV).
int CBasePowerSupply::PollForAnswer(bool* answer) {
  *answer = false;
  int status = 0;
  if (int result = bus_->ReadStatusByte(&status)) return result;
  if (status & 0x40) OnBusNotify(1, status, reinterpret_cast<uintptr_t>(this));
  *answer = (status & 0x10) != 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Helpers of the models

int CBasePowerSupply::Command(const char* command) {
  int result = Send(command);
  if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
  return 0;
}

uint32_t CBasePowerSupply::TimeoutMilliseconds() const { return TimeoutMs(timeout_.load()); }

int CBasePowerSupply::CommandF(const char* format, ...) {
  std::string command;
  {
    ClassicNumbers classic;
    va_list args;
    va_start(args, format);
    command = driverframe::FormatTextV(format, args);
    va_end(args);
  }
  return Command(command.c_str());
}

int CBasePowerSupply::Query(const char* command, char* answer, int size) {
  int length = size;
  int result = SendReceive(command, answer, &length);
  if (result != 0) {
    if (answer && size > 0) answer[0] = '\0';
    return ReportError(5, "Error code %d from busbroker", result);
  }
  return 0;
}

int CBasePowerSupply::DeviceClear() {
  int result = 0;
  {
    std::lock_guard<plat::CriticalSection> guard(busLock_);
    if (!bus_) return ReportError(1, "Invalid pointer in method Send.");
    result = bus_->DevClear();
  }
  if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
  return 0;
}

int CBasePowerSupply::IdnIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize,
                                         char* serialNumber, int serialNumberSize, char* revision, int revisionSize) {
  char answer[kAnswerSize] = {};
  if (int result = Query("*IDN?", answer)) return result;
  std::string_view text(answer);
  size_t first = text.find(',');
  if (first != std::string_view::npos) {
    driverframe::CopyText(manufacturer, manufacturerSize, text.substr(0, first));
    size_t second = text.find(',', first + 1);
    if (second != std::string_view::npos) {
      driverframe::CopyText(model, modelSize, text.substr(first + 1, second - first - 1));
      size_t third = text.find(',', second + 1);
      if (third != std::string_view::npos) {
        driverframe::CopyText(serialNumber, serialNumberSize, text.substr(second + 1, third - second - 1));
        driverframe::CopyText(revision, revisionSize, text.substr(third + 1));
      }
    }
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Notification and the status thread

void CBasePowerSupply::OnBusNotify(int event, int status, uintptr_t user) {
  (void)event;  // a service request and a simulated answer are handled alike
  auto* self = reinterpret_cast<CBasePowerSupply*>(user);
  if (!self) return;
  std::lock_guard<std::mutex> live(LiveLock());
  if (!Live().count(self)) return;
  self->notifications_.fetch_add(1);
  if (status & 0x10) {
    {
      std::lock_guard<std::mutex> guard(self->mavLock_);
      self->messageAvailable_.store(true);
    }
    self->mavSignal_.notify_all();
    status &= ~(0x10 | 0x40);
  } else {
    status &= ~0x40;
  }
  if ((status & 0xFF) == 0) return;
  {
    std::lock_guard<std::mutex> guard(self->srqLock_);
    self->srqQueue_.push_back(static_cast<uint8_t>(status & 0xFF));
  }
  self->srqSignal_.notify_all();
}

bool CBasePowerSupply::OnStatusThread() const {
  uint32_t id = srqThreadId_.load();
  return id != 0 && id == plat::CurrentThreadId();
}

void CBasePowerSupply::StartSrqHandler() {
  if (srqThread_) return;
  stop_.store(false);
  srqThread_ = std::make_unique<plat::Thread>([this] { SrqHandler(); }, false, "voltsource status");
}

void CBasePowerSupply::StopSrqHandler() {
  if (!srqThread_) return;
  {
    std::lock_guard<std::mutex> guard(srqLock_);
    stop_.store(true);
  }
  srqSignal_.notify_all();
  {
    // A query of the status thread that waits for its answer gives up at once.
    std::lock_guard<std::mutex> guard(mavLock_);
  }
  mavSignal_.notify_all();
  srqThread_->Join();
  srqThread_.reset();
  stop_.store(false);
}

void CBasePowerSupply::SrqHandler() {
  srqThreadId_.store(plat::CurrentThreadId());
  for (;;) {
    uint8_t status = 0;
    {
      std::unique_lock<std::mutex> lock(srqLock_);
      srqSignal_.wait(lock, [this] { return stop_.load() || !srqQueue_.empty(); });
      if (stop_.load()) break;
      status = srqQueue_.front();
      srqQueue_.pop_front();
    }
    try {
      DecodeStatus(status);
    } catch (...) {
      // A failed decode loses that status byte only.
    }
  }
  srqThreadId_.store(0);
}

void CBasePowerSupply::DecodeStatus(uint8_t) {}

void CBasePowerSupply::ShutdownModel(const char* className, const char* disableCommand) {
  if (shutDown_) return;
  shutDown_ = true;
  try {
    if (!bus_) {
      ReportError(1, "Invalid pointer in %s constructor.", className);
    } else {
      Send(disableCommand);
      bus_->SetNotifyCallback(nullptr, reinterpret_cast<uintptr_t>(this));
    }
  } catch (...) {
  }
  Retire();
  try {
    StopSrqHandler();
  } catch (...) {
  }
}

}  // namespace voltsource
