#include <driverframe/parse.h>

#include <cstdlib>
#include <cstring>

#include "base_tester.h"

namespace cellprobe2 {
namespace {

constexpr const char* kEventSource = "cellprobe2";
const driverframe::CalibrationRules kLossRules{0.00001, 0.00001, true};

struct TArfcnRange {
  int band, first, last;
  double uplinkOffset, downlinkOffset;
};
constexpr TArfcnRange kArfcnRanges[] = {
    {20, 259, 293, 398.8e6, 408.8e6},   {20, 306, 340, 417.8e6, 427.8e6}, {21, 128, 251, 798.6e6, 843.6e6},
    {22, 0, 124, 890.0e6, 935.0e6},     {22, 955, 1023, 685.2e6, 730.2e6}, {23, 512, 885, 1607.8e6, 1702.8e6},
    {24, 512, 810, 1747.8e6, 1827.8e6},
};

const TArfcnRange* FindArfcnRange(int arfcn, int band) {
  for (const TArfcnRange& range : kArfcnRanges)
    if (range.band == band && arfcn >= range.first && arfcn <= range.last) return &range;
  return nullptr;
}

}  // namespace

CBaseGsmMobileTester::CBaseGsmMobileTester() {
  timeout_.store(3.0);
  ClearCalibrationFactorTable();
  InvalidateCachedState();
}

CBaseGsmMobileTester::~CBaseGsmMobileTester() {
  try {
    callbacks_.Clear();
    bus_.reset();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Reports

int CBaseGsmMobileTester::Report(int code, const std::string& message) {
  const std::string caption = driverframe::FormatText("ERROR in driver (cellprobe2.dll) for instrument %s (%s)",
                                                      id_.c_str(), type_.c_str());
  driverframe::WriteEventWarning(kEventSource, code, caption, message);
  ShowErrorMessage(caption, message);
  return code;
}

void CBaseGsmMobileTester::ShowErrorMessage(const std::string& caption, const std::string& text) {
  // Tester callbacks first, then the generator's; one box for all the -1 entries.
  int boxes = callbacks_.CallAll(text, caption);
  boxes += generatorCallbacks_.CallAll(text, caption);
  if (boxes > 0) driverframe::ShowErrorBox(text, caption);
}

int CBaseGsmMobileTester::CheckError() {
  std::lock_guard<std::mutex> guard(errorCheckLock_);
  return 0;
}

int CBaseGsmMobileTester::BusError(int result, const char* method) {
  return ReportError(5, "Bus server error %d has occured in method %s.", result, method);
}

// ---------------------------------------------------------------------------
// Stubs

#define CP2_STUB_BODY_STUB(name, params, text) \
  int CBaseGsmMobileTester::name params { return ReportError(1, "%s", text); }
#define CP2_STUB_BODY_OWN(name, params, text)
#define CP2_DEFINE_STUB(base, exported, name, params, args, text) CP2_STUB_BODY_##base(name, params, text)
CP2_TESTER_OPERATIONS(CP2_DEFINE_STUB)
#undef CP2_DEFINE_STUB
#undef CP2_STUB_BODY_OWN
#undef CP2_STUB_BODY_STUB

// ---------------------------------------------------------------------------
// Operations of the base

int CBaseGsmMobileTester::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  AdoptBus(bus);
  SetIdAndType(id, type);
  return ReportError(1, "Method InitializeWithoutReset is not implemented.");
}

int CBaseGsmMobileTester::RegisterErrorMessageCallback(const void* owner, ErrorMessageCallback callback) {
  callbacks_.Register(callback, owner);
  return 0;
}

int CBaseGsmMobileTester::SetStateTracking(int on) {
  stateTracking_.store(on != 0);
  return 0;
}

int CBaseGsmMobileTester::EnableErrorAlertInUserThread(int on) {
  alertInUserThread_.store(on != 0);
  return 0;
}

int CBaseGsmMobileTester::ShowWindow(int mode) {
  if (!bus_) return 0;
  if (int result = bus_->ShowWindow(mode)) return BusError(result, "ShowWindow");
  return 0;
}

int CBaseGsmMobileTester::GetIdentification(char* info) {
  char answer[kIdentificationField] = {};
  int length = sizeof answer;
  if (int result = SendReceive("*IDN?", answer, &length))
    return ReportError(5, "Bus server error %d has occured in method GetIdentification.", result);
  driverframe::SplitIdentification(std::string_view(answer, strnlen(answer, sizeof answer - 1)), info,
                                   kIdentificationField);
  return CheckError();
}

int CBaseGsmMobileTester::ClearCalibrationFactorTable() {
  tablesChanged_ = false;
  tablesEvaluated_ = false;
  oneTableInInstrument_ = false;
  uplink_.Clear();
  downlink_.Clear();
  return 0;
}

int CBaseGsmMobileTester::SetCalibrationFactor(double frequency, double loss, int direction) {
  driverframe::CCalibrationTable* table = direction == 95 ? &uplink_ : direction == 96 ? &downlink_ : nullptr;
  if (!table) return ReportError(2, "Invalid LinkDirection value in method SetCalibrationFactor.");
  bool stored = false;
  const int result = driverframe::AddCalibrationPoint(*table, kLossRules, frequency, loss, &stored,
                                                      [&](int code, const std::string& text) { return Report(code, text); });
  if (stored) {
    tablesChanged_ = true;
    // A point entered after the tables went into the instrument (or after
    // the instrument's own correction was taken over at start-up) takes
    // effect with the next channel or frequency change.
    tablesEvaluated_ = false;
  }
  return result;
}

double CBaseGsmMobileTester::GetCalibrationFactor(double frequency, int direction) {
  if (direction != 95 && direction != 96) {
    ReportError(2, "Invalid LinkDirection value in method GetCalibrationFactor.");
    return -DBL_MAX;
  }
  // A downlink table whose first loss is 0.0 counts as not given.
  const driverframe::CCalibrationTable& table = direction == 96 && downlink_[0].value != 0.0 ? downlink_ : uplink_;
  double loss = 0.0;
  if (!table.Lookup(frequency, &loss)) {
    ReportError(2, "Data overflow in calibration factors array in method GetCalibrationFactor.");
    return -DBL_MAX;
  }
  return loss;
}

int CBaseGsmMobileTester::SetParameterInteger(int parameter, int value) {
  if (parameter == 3) return 0;
  return ReportError(2, "Parameter error in method SetParameter (integer).");
}

int CBaseGsmMobileTester::SetParameterDouble(int parameter, double value) {
  if (parameter != 0) return ReportError(2, "Parameter error in method SetParameter (double).");
  timeout_.store(value);
  return 0;
}

// An object without a bus object sends and reads nothing: 7, as the bus
// server gives for a connection that is not open.
int CBaseGsmMobileTester::Send(const char* command) {
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  if (!bus_) return 7;
  return bus_->Send(command, 0);
}

int CBaseGsmMobileTester::Receive(char* buffer, int* length) {
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  if (!bus_) return 7;
  return bus_->Receive(buffer, length);
}

int CBaseGsmMobileTester::SendReceive(const char* command, char* answer, int* length) {
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  if (!bus_) return 7;
  return bus_->SendReceive(command, answer, length);
}

void CBaseGsmMobileTester::InvalidateCachedState() { InvalidateGeneratorState(); }

// ---------------------------------------------------------------------------
// Helpers of the models

double CBaseGsmMobileTester::ArfcnToUplinkHz(int arfcn, int band) {
  const TArfcnRange* range = FindArfcnRange(arfcn, band);
  return range ? arfcn * 200e3 + range->uplinkOffset : 0.0;
}

double CBaseGsmMobileTester::ArfcnToDownlinkHz(int arfcn, int band) {
  const TArfcnRange* range = FindArfcnRange(arfcn, band);
  return range ? arfcn * 200e3 + range->downlinkOffset : 0.0;
}

double CBaseGsmMobileTester::ParseNthValue(const char* text, int n) { return driverframe::ParseNthValue(text, n); }

int CBaseGsmMobileTester::WaitOperationComplete(const char* method, uint32_t waitMs) {
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  if (!bus_) return 7;
  const bool longer = waitMs > static_cast<uint32_t>(kConnectionTimeoutMs);
  if (longer) {
    if (int result = bus_->Setting(SETTING_TIMEOUT, static_cast<int>(waitMs > INT32_MAX ? INT32_MAX : waitMs)))
      return BusError(result, method);
  }
  char answer[kIdentificationField] = {};
  int length = sizeof answer;
  int result = SendReceive("*OPC?", answer, &length);
  if (longer) {
    int restored = bus_->Setting(SETTING_TIMEOUT, kConnectionTimeoutMs);
    if (result == 0 && restored != 0) result = restored;
  }
  if (result != 0) return BusError(result, method);
  if (std::atoi(answer) != 1) return ReportError(5, "Did not get 1 as responce from *OPC? in method %s.", method);
  return 0;
}

void CBaseGsmMobileTester::SetFirmware(const std::string& text, double number) {
  firmwareText_ = text.substr(0, kFirmwareLength);
  firmwareNumber_ = number;
}

}  // namespace cellprobe2
