// CIfcPowerSupply: the handle behind the dll exports, the type table and the
// library-wide list of shared supply objects.
#pragma once

#include "base_supply.h"

#include <driverframe/object_list.h>

#include <cstddef>
#include <string>

namespace voltsource {

// One row of the type table: a type name and the model class that serves it.
struct TTypeRow {
  const char* name;
  int classId;
};
// The 47 rows, in order.
const TTypeRow* TypeTable(size_t* count);
// The row for a type name (compared without regard to case), or null.
const TTypeRow* FindType(const std::string& type);
// The highest channel dllSetChannel accepts for a type.
int ChannelsOfType(const std::string& type);
// A new object of the class, or null while the class is not part of the
// driver.
CBasePowerSupply* CreateModel(int classId, ErrorMessageCallback callback, const void* owner);

// The process-wide list of shared objects.
driverframe::CObjectList<CBasePowerSupply>& Objects();

}  // namespace voltsource

class CIfcPowerSupply {
 public:
  explicit CIfcPowerSupply(ErrorMessageCallback callback);
  virtual ~CIfcPowerSupply();
  CIfcPowerSupply(const CIfcPowerSupply&) = delete;
  CIfcPowerSupply& operator=(const CIfcPowerSupply&) = delete;

  int Initialize(const char* id, char* type, int size);
  int GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize, char* serialNumber,
                        int serialNumberSize, char* revision, int revisionSize);
  int Reset();
  int ResetOnCondition();
  int SetChannel(int channel);
  int SetErrorMessageCallback(ErrorMessageCallback callback);
  int SetIntelligence(int on);
  int SetTimeout(double seconds);
  int ShowWindow(int show);
  int MeasureCurrent(double* current);
  int MeasurePower(double* power);
  int MeasureVoltage(double* voltage);
  int MeasurePeakCurrent(double* high, double* low);
  int ResetProtection();
  int SetCurrentLimit(double limit, double delay, int protectionState);
  int SetOutput(int state);
  int SetParameter(int parameter, double value, bool applyNow);
  int SetParameter(int parameter, int value, bool applyNow);
  int SetParameter(int parameter, bool value);
  int SetVoltage(double voltage, double overVoltage);
  int SwitchPolarity(int polarity);
  int SetCurrentMeasurementRange(double current);
  int EnableErrorAlertInUserThread(bool enable);
  int Send(const char* command);
  int SendReceive(const char* command, char* answer, int* length);
  int GetNumberOfInstances();

  voltsource::CBasePowerSupply* Object() const { return state_.object; }

 private:
  struct State {
    voltsource::CBasePowerSupply* object = nullptr;
    std::string id;    // at most 24 characters
    std::string type;  // at most 26 characters
    int slot = -1;
    int subPart = -1;
    ErrorMessageCallback callback = nullptr;
  };

  void ReportInterfaceError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int NoObject();
  // Runs body under the catch-all of an export: an exception is reported as
  // "An unexpected exception occurred in method <method>." and gives 7.
  template <class Body>
  int Guarded(const char* method, Body&& body);
  // Object check, instrument lock and channel selection, then body(object).
  template <class Body>
  int OnChannel(const char* method, Body&& body);
  // Object check and instrument lock, no channel selection.
  template <class Body>
  int OnObject(const char* method, Body&& body);
  int InitializeLocked(const char* id, char* type, int size);
  // Drops a new object that a failed Initialize created, with its bus object.
  void DiscardNewObject(bool listed);

  State state_;
};
