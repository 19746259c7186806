// PowerSupplyWrapper: the modules' client of the power-supply driver
// (voltsource.h), loaded by file name. One wrapper, one driver handle for one
// logical instrument id. The full table binds 27 entry points; the reduced
// one (the baseband module's) 24, without dllSetParameterBool, dllSend and
// dllSendReceive, and does not fail on their absence.
//
// Results: 0 or the driver's code; -1 when the file cannot be loaded, an
// entry point is unresolved at its call, or the wrapper is missing
// (moduleframe::Require with kNoObjectCode); 2 when the file lacks a name of
// the table.
#pragma once

#include "moduleframe/binder.h"
#include "voltsource.h"

namespace moduleframe {

#define MODULEFRAME_SUPPLY_ENTRIES(X)                                                                         \
  X(dllConstructor) X(dllDestructor) X(dllGetIdentification) X(dllInitialize) X(dllReset) X(dllResetOnCondition) \
  X(dllSetErrorMessageCallbackInt) X(dllSetStateTracking) X(dllSetTimeout) X(dllShowWindow) X(dllMeasureCurrent)  \
  X(dllMeasurePower) X(dllMeasureVoltage) X(dllMeasurePeakCurrent) X(dllResetProtection) X(dllSetCurrentLimit)    \
  X(dllSetOutput) X(dllSetParameterDouble) X(dllSetParameterInt) X(dllSetParameterBool) X(dllSetVoltage)          \
  X(dllSwitchPolarity) X(dllSetCurrentMeasurementRange) X(dllGetNumberOfInstances)                                \
  X(dllEnableErrorAlertInUserThread) X(dllSend) X(dllSendReceive)

class PowerSupplyWrapper {
 public:
  enum class Table { Full, Reduced };
  static constexpr int kNoObjectCode = -1;
  static constexpr const char* kDefaultFile = "voltsource.dll";

#define MODULEFRAME_SLOT(name) k_##name,
  enum Slot : size_t { MODULEFRAME_SUPPLY_ENTRIES(MODULEFRAME_SLOT) kSlotCount };
#undef MODULEFRAME_SLOT

  explicit PowerSupplyWrapper(ErrorMessageCallback callback, Table table = Table::Full);
  ~PowerSupplyWrapper();  // releases
  PowerSupplyWrapper(const PowerSupplyWrapper&) = delete;
  PowerSupplyWrapper& operator=(const PowerSupplyWrapper&) = delete;

  // Loads the file (null: "voltsource.dll") and binds the table, makes the
  // handle and initialises it for `instrumentId`. A second call keeps the
  // library and the handle and only initialises again.
  int Initialize(const char* instrumentId, char* type, int typeLength, const char* fileName);
  // Destroys the handle, clears the entry points and frees the library; safe
  // to repeat.
  void Release();

  int GetIdentification(char* maker, int makerLength, char* model, int modelLength, char* serial, int serialLength,
                        char* firmware, int firmwareLength);
  int Reset();
  int ResetOnCondition();
  int SetErrorMessageCallback(ErrorMessageCallback callback);
  int SetStateTracking(int on);
  int SetTimeout(double seconds);
  int ShowWindow(int mode);
  int MeasureCurrent(double* current);
  int MeasurePower(double* power);
  int MeasureVoltage(double* voltage);
  int MeasurePeakCurrent(double* maximum, double* minimum);
  int ResetProtection();
  int SetCurrentLimit(double limit, double delay, int protectionState);
  int SetOutput(int state);
  int SetParameterDouble(int parameter, double value, bool applyNow);
  int SetParameterInt(int parameter, int value, bool applyNow);
  int SetParameterBool(int parameter, bool value);
  int SetVoltage(double voltage, double protectionLevel);
  int SwitchPolarity(int polarity);
  int SetCurrentMeasurementRange(double range);
  int GetNumberOfInstances();
  int EnableErrorAlertInUserThread(bool on);
  int Send(const char* command);
  int SendReceive(const char* command, char* answer, int* length);

  CIfcPowerSupply* Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }
  const std::string& FileName() const { return binder_.FileName(); }
  bool Bound(Slot slot) const { return binder_.Slot(slot) != nullptr; }

 private:
  Binder binder_;
  CIfcPowerSupply* handle_ = nullptr;
  bool bound_ = false;
};

}  // namespace moduleframe
