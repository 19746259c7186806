/*
 * Implements the shared base of the tester drivers: error reporting, calibration lookup,
 * channel-to-frequency conversion and locked exchanges with the instrument over the bus. Bus
 * notifications arrive through a registry of live objects; one part of the status byte wakes a
 * waiting exchange, the rest is queued for the status thread to decode. Errors raised on that
 * thread are logged and shown at once, then left pending until CheckError turns them into code 4
 * for a caller. Shutdown has to run before the bus and the callbacks go, because the status thread
 * may still use both.
 */
#include "base_tester.h"

#include <driverframe/parse.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace cellprobe3 {
namespace {

constexpr const char* kEventSource = "cellprobe3";
const driverframe::CalibrationRules kLossRules{0.01, 0.00001, false};

// Rows must ascend by first, and the first row must start at INT_MIN so that no channel is left
// without an offset.
struct TUarfcnRow {
  int first;  // the row holds first..next row's first - 1
  double offsetMHz;
};
constexpr TUarfcnRow kDownlink[] = {
    {INT_MIN, 1850.1}, {688, 670.1},  {1088, 1575},  {1514, 1805}, {1739, 1735.1}, {2088, 2175},
    {2564, 2105.1},    {2913, 340},   {3089, 1490},  {3389, 1430.1}, {3688, 736},  {3813, -37},
    {3904, -54.9},     {3993, -55},   {4044, -64.9}, {4093, -63},  {4144, -72.9},
};
// Ends the last table row: from this channel on no offset applies, so 4193 and above bypass the
// table.
constexpr int kDownlinkPlain = 4193;
constexpr TUarfcnRow kUplink[] = {
    {INT_MIN, 1850.1}, {288, 670.1},  {863, 1525},  {1289, 1450}, {1514, 1380.1}, {1863, 2100},
    {2339, 2030.1},    {2688, 340},   {2864, 1135}, {3164, 1075.1}, {3463, 733},  {3588, -22},
    {3679, -39.9},     {3768, 21},    {3819, 11.1}, {3868, 12},   {3919, 2.1},
};
constexpr int kUplinkPlain = 3968;

// Converts a channel number to Hz. Downlink 3000 falls in the row starting at 2913, so 3000 / 5 +
// 340 = 940 MHz; downlink 10700 is past the table and gives 10700 * 0.2 = 2140 MHz.
template <size_t N>
double UarfcnToHz(const TUarfcnRow (&rows)[N], int plainFrom, int uarfcn) {
  if (uarfcn >= plainFrom) return uarfcn * 200000.0;
  double offset = rows[0].offsetMHz;
  // There is no early exit: the last row whose first is not above the channel wins, which is why
  // the order of the rows matters.
  for (const TUarfcnRow& row : rows)
    if (uarfcn >= row.first) offset = row.offsetMHz;
  return (uarfcn / 5.0 + offset) * 1e6;
}

// Whole milliseconds of a time-out in seconds; none at all for a negative or
// undefined one rather than a wait without end.
uint32_t TimeoutMs(double seconds) {
  // Written as a negated test so that NaN, which fails every comparison, also ends here.
  if (!(seconds > 0)) return 0;
  double ms = seconds * 1000.0;
  // The cap keeps the cast within 32 bits, also for an infinite time-out; 2.5 s gives 2500.
  return ms >= 4.0e9 ? 4000000000u : static_cast<uint32_t>(ms);
}

}  // namespace

CBase3gppMobileTester::CBase3gppMobileTester(const void* owner, ErrorMessageCallback callback) {
  callbacks_.Register(callback, owner);
  ClearCalibrationFactorTable();
  // During construction this virtual call reaches the base version, not a model's override.
  InvalidateCachedState();
  driverframe::CNotifyTargets::Add(this);
}

CBase3gppMobileTester::~CBase3gppMobileTester() {
  try {
    // Does nothing if a model's destructor has already called it. It precedes the two releases
    // below so that the status thread no longer reports through the callbacks or touches the bus;
    // the catch keeps exceptions from leaving the destructor.
    Shutdown();
    callbacks_.Clear();
    bus_.reset();
  } catch (...) {
  }
}

void CBase3gppMobileTester::Shutdown(const char* limitText) {
  if (shutDown_) return;
  shutDown_ = true;
  // No notification reaches the object from here on.
  driverframe::CNotifyTargets::Remove(this);
  // Rounds up past the time-out: 20.0 s gives 21000 ms, 2.5 s gives 3000 ms, and zero or a
  // negative value gives 1000 ms.
  const uint32_t limit = static_cast<uint32_t>(std::floor(timeout_.load() > 0 ? timeout_.load() : 0) + 1) * 1000u;
  status_.Stop(limit, [&] { ReportError(6, "%s", limitText); });
}

void CBase3gppMobileTester::SetIdAndType(const char* id, const char* type) {
  // A null pointer becomes an empty string; longer text is cut to 20 characters.
  id_ = std::string(id ? id : "").substr(0, kIdLength);
  type_ = std::string(type ? type : "").substr(0, kIdLength);
}

// ---------------------------------------------------------------------------
// Reports

void CBase3gppMobileTester::Deliver(int code, const std::string& message) {
  const std::string caption = driverframe::FormatText("ERROR in driver (cellprobe3.dll) for instrument %s (%s)",
                                                      id_.c_str(), type_.c_str());
  driverframe::WriteEventWarning(kEventSource, code, caption, message);
  ShowErrorMessage(caption, message);
}

int CBase3gppMobileTester::ReportErrorText(int code, const std::string& message) {
  Deliver(code, message);
  // Kept for replay only on the status thread with alerts on; on any other thread the returned
  // code is the caller's notice.
  if (alert_.load() && status_.OnThread()) errors_.Keep(code, message);
  return code;
}

int CBase3gppMobileTester::ReportError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = driverframe::FormatTextCV(format, args);  // cut to 1023 characters
  va_end(args);
  return ReportErrorText(code, message);
}

int CBase3gppMobileTester::ReportAsyncError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = driverframe::FormatTextCV(format, args);
  va_end(args);
  const bool keep = alert_.load() && status_.OnThread();
  // Marked pending before delivery, so the mark is already set when callbacks run. Delivery then
  // bypasses ReportErrorText, which would keep the same message a second time.
  errors_.Raise(code, message, keep);
  // The message goes on as text: a '%' an instrument sent stays a '%'.
  Deliver(code, message);
  return code;
}

void CBase3gppMobileTester::ShowErrorMessage(const std::string& caption, const std::string& text) {
  callbacks_.Deliver(text, caption);
}

int CBase3gppMobileTester::CheckError() {
  const bool alert = alert_.load();
  std::vector<driverframe::TErrorItem> replay;
  // With alerts off a null list is passed and nothing is collected for replay. The cached settings
  // are dropped along with the pending mark.
  if (!errors_.TakePending(alert ? &replay : nullptr, [&] { InvalidateCachedState(); })) return 0;
  if (alert) {
    const std::string caption = driverframe::FormatText(
        "Offline error detected: ERROR in driver (cellprobe3.dll) for instrument %s (%s)", id_.c_str(),
        type_.c_str());
    // Items are shown from the local list after TakePending has returned. They go straight to the
    // callbacks, so the replay adds no second event log entry.
    for (const driverframe::TErrorItem& item : replay) ShowErrorMessage(caption, item.text);
  }
  return 4;
}

// ---------------------------------------------------------------------------
// Stubs

#define CP3_STUB_BODY_STUB(name, params, text) \
  int CBase3gppMobileTester::name params { return ReportError(1, "%s", text); }
// Expands to nothing: operations marked OWN in the list are defined by hand below, while those
// marked STUB get a body that reports code 1.
#define CP3_STUB_BODY_OWN(name, params, text)
#define CP3_DEFINE_STUB(base, name, params, args, text) CP3_STUB_BODY_##base(name, params, text)
CP3_OPERATIONS(CP3_DEFINE_STUB)
#undef CP3_DEFINE_STUB
#undef CP3_STUB_BODY_OWN
#undef CP3_STUB_BODY_STUB

// ---------------------------------------------------------------------------
// Operations of the base

int CBase3gppMobileTester::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  // Ownership passes here even though the call goes on to return 1, so the caller must not delete
  // the bus afterwards.
  AdoptBus(bus);
  SetIdAndType(id, type);
  return ReportError(1, CP3_NI("InitializeWithoutReset"));
}

int CBase3gppMobileTester::RegisterErrorMessageCallback(const void* owner, ErrorMessageCallback callback) {
  callbacks_.Register(callback, owner);
  return 0;
}

int CBase3gppMobileTester::SetStateTracking(bool on) {
  stateTracking_.store(on);
  return 0;
}

int CBase3gppMobileTester::EnableErrorAlertInUserThread(bool on) {
  alert_.store(on);
  return 0;
}

int CBase3gppMobileTester::ShowWindow(int mode) { return bus_ ? bus_->ShowWindow(mode) : 0; }

int CBase3gppMobileTester::GetInstrumentPropertyParallelTest(int property, char* answer) {
  if (answer) *answer = 0;
  return 0;
}

int CBase3gppMobileTester::GetIdentification(char* answer) {
  char idn[kIdentificationField] = {};
  int length = sizeof idn;
  if (int result = SendReceive("*IDN?", idn, &length)) return result;
  // The scan stops at 99 characters, so an answer that fills the buffer without a terminator is
  // still bounded.
  driverframe::SplitIdentification(std::string_view(idn, strnlen(idn, sizeof idn - 1)), answer, kIdentificationField);
  // A successful query can still return 4 here, when the status thread reported an error earlier.
  return CheckError();
}

int CBase3gppMobileTester::SetParameterDouble(int id, double value) {
  if (id == 0) return 0;
  return ReportError(2, "Parameter error in method SetParameter (double).");
}

int CBase3gppMobileTester::ClearCalibrationFactorTable() {
  table95_.Clear();
  table96_.Clear();
  cachedLoss_[0] = cachedLoss_[1] = -DBL_MAX;
  calibrationChanged_ = modelCalibrationFlag_ = false;
  modelFlags_[0] = modelFlags_[1] = false;
  return 0;
}

int CBase3gppMobileTester::SetCalibrationFactor(double frequency, double value, int direction) {
  driverframe::CCalibrationTable* table = direction == 95 ? &table95_ : direction == 96 ? &table96_ : nullptr;
  if (!table) return ReportError(2, "Invalid LinkDirection value in method SetCalibrationFactor.");
  // NaN and infinities are refused before they can enter a table.
  if (!std::isfinite(frequency) || !std::isfinite(value))
    return ReportError(2, "Invalid calibration factor in method SetCalibrationFactor.");
  return driverframe::AddCalibrationPoint(*table, kLossRules, frequency, value, &calibrationChanged_,
                                          [&](int code, const std::string& text) { return ReportErrorText(code, text); });
}

// Failures are reported first and then thrown as an int, so callers need a catch for int.
// Direction 96 falls back to table 95 while its own table is empty.
double CBase3gppMobileTester::GetCalibrationFactor(double frequency, int direction) {
  if (direction != 95 && direction != 96)
    throw ReportError(2, "Invalid LinkDirection value in method SetCalibrationFactor.");
  // Table 96 holds when it has a first point; a real 0.0 dB first loss counts.
  const driverframe::CCalibrationTable& table = direction == 96 && !table96_.Empty() ? table96_ : table95_;
  double value = 0.0;
  if (!table.Lookup(frequency, &value))
    throw ReportError(2, "Data overflow in calibration factors array in method GetCalibrationFactor.");
  return value;
}

// Calibration tables and cachedLoss_ are left alone, so a pending error found by CheckError does
// not discard the calibration.
void CBase3gppMobileTester::InvalidateCachedState() {
  cachedDoubles_.fill(-DBL_MAX);
  cachedInts_.fill(-1);
  cachedWords_[0] = cachedWords_[1] = cachedWords_[2] = 0;
  cachedText16_.clear();
  cachedText33_.clear();
}

// ---------------------------------------------------------------------------
// Bus input and output

int CBase3gppMobileTester::Send(const char* command) {
  std::lock_guard<plat::CriticalSection> guard(ioLock_);
  if (!bus_) return 1;
  return bus_->Send(command, 0);
}

int CBase3gppMobileTester::Receive(char* buffer, int* length) {
  std::lock_guard<plat::CriticalSection> guard(ioLock_);
  if (!bus_) return 1;
  return bus_->Receive(buffer, length);
}

// Holds the I/O lock across send, wait and read, so no other exchange can take the answer.
// HandleNotify does not take this lock and can therefore signal during the wait. Returns 1 without
// a bus, 2 when the wait fails, otherwise the bus result.
int CBase3gppMobileTester::SendReceive(const char* command, char* answer, int* length) {
  std::lock_guard<plat::CriticalSection> guard(ioLock_);
  if (!bus_) return 1;
  // Must come before the send: a signal left from an earlier answer would end the wait at once,
  // and a reset after the send could erase the signal of a fast answer.
  responseReady_.Reset();
  if (int result = bus_->Send(command, 0)) return result;
  // The answer is read once the instrument has said it is there.
  if (responseReady_.Wait(TimeoutMs(timeout_.load())) != plat::kWaitObject0) return 2;
  return bus_->Receive(answer, length);
}

int CBase3gppMobileTester::Query(const char* command, char* answer, int* length) {
  std::lock_guard<plat::CriticalSection> guard(ioLock_);
  if (!bus_) return 1;
  return bus_->SendReceive(command, answer, length);
}

// ---------------------------------------------------------------------------
// Notification and the status thread

void CBase3gppMobileTester::OnBusNotify(int event, int status, uintptr_t user) {
  auto* object = reinterpret_cast<CBase3gppMobileTester*>(user);
  if (!object) return;
  // The object is used only inside Call, which works on the registry that the constructor adds to
  // and Shutdown removes from.
  driverframe::CNotifyTargets::Call(object, [&] { object->HandleNotify(event, status); });
}

void CBase3gppMobileTester::HandleNotify(int event, int status) {
  // Bit 0x10 wakes SendReceive and is then removed, as is 0x40 in both branches. So 0x50 only
  // signals, 0x54 signals and posts 0x04, and 0x44 just posts 0x04.
  if (status & 0x10) {
    responseReady_.Set();
    status &= ~(0x10 | 0x40);
  } else {
    status &= ~0x40;
  }
  if ((status & 0xFF) == 0) return;
  status_.Post({event, status});
}

void CBase3gppMobileTester::StartStatusThread() {
  // The thread calls a virtual method through this, so a model has to stop it in its own
  // destructor, before its override and members are gone.
  status_.Start([this](const driverframe::TStatusItem& item) { DecodeStatus(item.event, item.status); });
}

void CBase3gppMobileTester::DecodeStatus(int, int) {}

// ---------------------------------------------------------------------------
// Helpers

double CBase3gppMobileTester::ParseNthValue(const char* text, int n) { return driverframe::ParseNthValue(text, n); }

double CBase3gppMobileTester::UarfcnToDownlinkHz(int uarfcn) { return UarfcnToHz(kDownlink, kDownlinkPlain, uarfcn); }

double CBase3gppMobileTester::UarfcnToUplinkHz(int uarfcn) { return UarfcnToHz(kUplink, kUplinkPlain, uarfcn); }

void CBase3gppMobileTester::SetFirmware(const std::string& text, double version) {
  firmwareText_ = text.substr(0, kFirmwareLength);
  firmwareVersion_ = version;
}

}  // namespace cellprobe3
