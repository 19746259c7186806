#include "moduleframe/power_supply_wrapper.h"

namespace moduleframe {

namespace {

#define MODULEFRAME_NAME(name) #name,
const char* const kFullNames[] = {MODULEFRAME_SUPPLY_ENTRIES(MODULEFRAME_NAME)};
#undef MODULEFRAME_NAME

// The baseband module's table leaves three names out.
const char* const* ReducedNames() {
  static const char* names[PowerSupplyWrapper::kSlotCount];
  static const bool filled = [] {
    for (size_t i = 0; i < PowerSupplyWrapper::kSlotCount; ++i) names[i] = kFullNames[i];
    names[PowerSupplyWrapper::k_dllSetParameterBool] = nullptr;
    names[PowerSupplyWrapper::k_dllSend] = nullptr;
    names[PowerSupplyWrapper::k_dllSendReceive] = nullptr;
    return true;
  }();
  (void)filled;
  return names;
}

constexpr BinderRules kRules{
    .defaultFile = PowerSupplyWrapper::kDefaultFile,
    .unloadableCode = -1,
    .reportMissingAtLoad = true,
    .stopAtMissing = true,
    .unresolvedCallCode = -1,
};

constexpr int kMissingName = 2;

}  // namespace

#define FORWARD(name, reported, ...) \
  binder_.Forward<decltype(&::name)>(k_##name, reported, handle_ __VA_OPT__(, ) __VA_ARGS__)

PowerSupplyWrapper::PowerSupplyWrapper(ErrorMessageCallback callback, Table table)
    : binder_(callback, kRules, table == Table::Full ? kFullNames : ReducedNames(), kSlotCount) {}

PowerSupplyWrapper::~PowerSupplyWrapper() { Release(); }

int PowerSupplyWrapper::Initialize(const char* instrumentId, char* type, int typeLength, const char* fileName) {
  if (!binder_.Loaded()) {
    bound_ = false;
    if (int result = binder_.Load(fileName); result != 0) return result;
  }
  if (!bound_) {
    const size_t missing = binder_.Bind();
    if (missing != Binder::kAllBound) {
      const std::string name = missing == k_dllSetErrorMessageCallbackInt ? "dllSetErrorMessageCallback"
                                                                         : binder_.Name(missing);
      const std::string text = "GetAddress to " + name +
                               " function in Initialize failed, check that the " + binder_.FileName() +
                               " DLL is correct.";
      binder_.Report("%s", text.c_str());
      return kMissingName;
    }
    bound_ = true;
  }
  if (handle_ == nullptr) {
    auto construct = binder_.Entry<decltype(&::dllConstructor)>(k_dllConstructor);
    if (construct == nullptr) {
      binder_.ReportInvalidAddress("dllConstructor");
      return -1;
    }
    construct(&handle_, binder_.Callback());
  }
  auto initialize = binder_.Entry<decltype(&::dllInitialize)>(k_dllInitialize);
  if (initialize == nullptr) {
    binder_.ReportInvalidAddress("dllInitialize");
    return -1;
  }
  return initialize(handle_, instrumentId, type, typeLength);
}

void PowerSupplyWrapper::Release() {
  if (auto destroy = binder_.Entry<decltype(&::dllDestructor)>(k_dllDestructor)) destroy(handle_);
  handle_ = nullptr;
  binder_.ClearEntries();
  binder_.FreeLibrary();
  bound_ = false;
}

int PowerSupplyWrapper::GetIdentification(char* maker, int makerLength, char* model, int modelLength, char* serial,
                                          int serialLength, char* firmware, int firmwareLength) {
  return FORWARD(dllGetIdentification, "dllGetIdentification", maker, makerLength, model, modelLength, serial,
                 serialLength, firmware, firmwareLength);
}
int PowerSupplyWrapper::Reset() { return FORWARD(dllReset, "dllReset"); }
int PowerSupplyWrapper::ResetOnCondition() { return FORWARD(dllResetOnCondition, "dllResetOnCondition"); }
int PowerSupplyWrapper::SetErrorMessageCallback(ErrorMessageCallback callback) {
  return FORWARD(dllSetErrorMessageCallbackInt, "dllSetErrorMessageCallback", callback);
}
int PowerSupplyWrapper::SetStateTracking(int on) { return FORWARD(dllSetStateTracking, "dllSetStateTracking", on); }
int PowerSupplyWrapper::SetTimeout(double seconds) { return FORWARD(dllSetTimeout, "dllSetTimeout", seconds); }
int PowerSupplyWrapper::ShowWindow(int mode) { return FORWARD(dllShowWindow, "dllShowWindow", mode); }
int PowerSupplyWrapper::MeasureCurrent(double* current) {
  return FORWARD(dllMeasureCurrent, "dllMeasureCurrent", current);
}
int PowerSupplyWrapper::MeasurePower(double* power) { return FORWARD(dllMeasurePower, "dllMeasurePower", power); }
int PowerSupplyWrapper::MeasureVoltage(double* voltage) {
  return FORWARD(dllMeasureVoltage, "dllMeasureVoltage", voltage);
}
int PowerSupplyWrapper::MeasurePeakCurrent(double* maximum, double* minimum) {
  return FORWARD(dllMeasurePeakCurrent, "dllMeasurePeakCurrent", maximum, minimum);
}
int PowerSupplyWrapper::ResetProtection() { return FORWARD(dllResetProtection, "dllResetProtection"); }
int PowerSupplyWrapper::SetCurrentLimit(double limit, double delay, int protectionState) {
  return FORWARD(dllSetCurrentLimit, "dllSetCurrentLimit", limit, delay, protectionState);
}
int PowerSupplyWrapper::SetOutput(int state) { return FORWARD(dllSetOutput, "dllSetOutput", state); }
int PowerSupplyWrapper::SetParameterDouble(int parameter, double value, bool applyNow) {
  return FORWARD(dllSetParameterDouble, "dllSetParameterDouble", parameter, value, applyNow);
}
int PowerSupplyWrapper::SetParameterInt(int parameter, int value, bool applyNow) {
  return FORWARD(dllSetParameterInt, "dllSetParameterInt", parameter, value, applyNow);
}
int PowerSupplyWrapper::SetParameterBool(int parameter, bool value) {
  return FORWARD(dllSetParameterBool, "dllSetParameterBool", parameter, value);
}
int PowerSupplyWrapper::SetVoltage(double voltage, double protectionLevel) {
  return FORWARD(dllSetVoltage, "dllSetVoltage", voltage, protectionLevel);
}
int PowerSupplyWrapper::SwitchPolarity(int polarity) {
  return FORWARD(dllSwitchPolarity, "dllSwitchPolarity", polarity);
}
int PowerSupplyWrapper::SetCurrentMeasurementRange(double range) {
  return FORWARD(dllSetCurrentMeasurementRange, "dllSetCurrentMeasurementRange", range);
}
int PowerSupplyWrapper::GetNumberOfInstances() {
  return FORWARD(dllGetNumberOfInstances, "dllGetNumberOfInstances");
}
int PowerSupplyWrapper::EnableErrorAlertInUserThread(bool on) {
  return FORWARD(dllEnableErrorAlertInUserThread, "dllEnableErrorAlertInUserThread", on);
}
int PowerSupplyWrapper::Send(const char* command) { return FORWARD(dllSend, "dllSend", command); }
int PowerSupplyWrapper::SendReceive(const char* command, char* answer, int* length) {
  return FORWARD(dllSendReceive, "dllSendReceive", command, answer, length);
}

#undef FORWARD

}  // namespace moduleframe
