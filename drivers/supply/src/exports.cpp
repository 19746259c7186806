// The dll exports: each forwards to its handle method. A null handle gives 1
// without a message.
#include "voltsource.h"

#include <benchplat/version.h>

#include <new>

#include "ifc_power_supply.h"

BENCHDESK_LIBRARY_VERSION("voltsource", 1, 0, 0, 0)

extern "C" {

void dllConstructor(CIfcPowerSupply** handle, ErrorMessageCallback callback) {
  if (!handle) return;
  *handle = new (std::nothrow) CIfcPowerSupply(callback);
}

void dllDestructor(CIfcPowerSupply* handle) {
  try {
    delete handle;
  } catch (...) {
  }
}

int dllInitialize(CIfcPowerSupply* handle, const char* id, char* type, int size) {
  return handle ? handle->Initialize(id, type, size) : 1;
}

int dllGetIdentification(CIfcPowerSupply* handle, char* manufacturer, int manufacturerSize, char* model,
                         int modelSize, char* serialNumber, int serialNumberSize, char* revision, int revisionSize) {
  return handle ? handle->GetIdentification(manufacturer, manufacturerSize, model, modelSize, serialNumber,
                                            serialNumberSize, revision, revisionSize)
                : 1;
}

int dllReset(CIfcPowerSupply* handle) { return handle ? handle->Reset() : 1; }
int dllResetOnCondition(CIfcPowerSupply* handle) { return handle ? handle->ResetOnCondition() : 1; }
int dllSetChannel(CIfcPowerSupply* handle, int channel) { return handle ? handle->SetChannel(channel) : 1; }

void dllSetErrorMessageCallback(CIfcPowerSupply* handle, ErrorMessageCallback callback) {
  if (handle) handle->SetErrorMessageCallback(callback);
}

int dllSetErrorMessageCallbackInt(CIfcPowerSupply* handle, ErrorMessageCallback callback) {
  if (!handle) return 1;
  handle->SetErrorMessageCallback(callback);
  return 0;
}

int dllSetStateTracking(CIfcPowerSupply* handle, int on) {
  if (!handle) return 1;
  handle->SetIntelligence(on);
  return 0;
}

int dllSetTimeout(CIfcPowerSupply* handle, double seconds) {
  if (!handle) return 1;
  handle->SetTimeout(seconds);
  return 0;
}

int dllShowWindow(CIfcPowerSupply* handle, int show) { return handle ? handle->ShowWindow(show) : 1; }
int dllMeasureCurrent(CIfcPowerSupply* handle, double* current) { return handle ? handle->MeasureCurrent(current) : 1; }
int dllMeasurePower(CIfcPowerSupply* handle, double* power) { return handle ? handle->MeasurePower(power) : 1; }
int dllMeasureVoltage(CIfcPowerSupply* handle, double* voltage) { return handle ? handle->MeasureVoltage(voltage) : 1; }

int dllMeasurePeakCurrent(CIfcPowerSupply* handle, double* high, double* low) {
  return handle ? handle->MeasurePeakCurrent(high, low) : 1;
}

int dllResetProtection(CIfcPowerSupply* handle) { return handle ? handle->ResetProtection() : 1; }

int dllSetCurrentLimit(CIfcPowerSupply* handle, double limit, double delay, int protectionState) {
  return handle ? handle->SetCurrentLimit(limit, delay, protectionState) : 1;
}

int dllSetOutput(CIfcPowerSupply* handle, int state) { return handle ? handle->SetOutput(state) : 1; }

int dllSetParameterDouble(CIfcPowerSupply* handle, int parameter, double value, bool applyNow) {
  return handle ? handle->SetParameter(parameter, value, applyNow) : 1;
}

int dllSetParameterInt(CIfcPowerSupply* handle, int parameter, int value, bool applyNow) {
  return handle ? handle->SetParameter(parameter, value, applyNow) : 1;
}

int dllSetParameterBool(CIfcPowerSupply* handle, int parameter, bool value) {
  return handle ? handle->SetParameter(parameter, value) : 1;
}

int dllSetVoltage(CIfcPowerSupply* handle, double voltage, double overVoltage) {
  return handle ? handle->SetVoltage(voltage, overVoltage) : 1;
}

int dllSwitchPolarity(CIfcPowerSupply* handle, int polarity) { return handle ? handle->SwitchPolarity(polarity) : 1; }

int dllSetCurrentMeasurementRange(CIfcPowerSupply* handle, double highestExpectedCurrent) {
  return handle ? handle->SetCurrentMeasurementRange(highestExpectedCurrent) : 1;
}

int dllEnableErrorAlertInUserThread(CIfcPowerSupply* handle, bool enable) {
  return handle ? handle->EnableErrorAlertInUserThread(enable) : 1;
}

int dllSend(CIfcPowerSupply* handle, const char* command) { return handle ? handle->Send(command) : 1; }

int dllSendReceive(CIfcPowerSupply* handle, const char* command, char* answer, int* length) {
  return handle ? handle->SendReceive(command, answer, length) : 1;
}

int dllGetNumberOfInstances(CIfcPowerSupply* handle) { return handle ? handle->GetNumberOfInstances() : 1; }

}  // extern "C"
