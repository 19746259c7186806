// The HP/Agilent supplies that speak SCPI.
//
//   CE3632a    E3632A, E3648A bench supplies
//   CHp66xxx   664x, 665x, 667x, 668x system supplies (TMSL language)
//   CHp663xb   66311B/D, 66312A, 66332A, 6631B to 6634B (SCPI)
//   CHp66309x  the dual-output 66309B/D (SCPI)
//
// What the models share (identification, the status-bit texts, the reset
// sequence, the language check) is a table per model in scpi_supply.cpp; the
// classes hold only the behaviour in which the models really differ. Every
// query waits for the message-available notification of the bus server, so
// each model enables MAV in its service-request mask.
#pragma once

#include "base_supply.h"

#include <cfloat>

namespace voltsource {

struct TStatusBit {
  uint16_t mask;
  const char* text;
};

// What a model is made of as data.
struct TScpiModel {
  const char* className;             // for the destructor's "Invalid pointer in <class> constructor."
  const char* language;              // the word "SYST:LANG?" must answer, or null when not asked
  const char* languageCommand;       // what selects it
  const char* const* resetSequence;  // "DevClear" stands for the bus's device clear; null-ended
  const TStatusBit* questionable;    // "STAT:QUES?" bits; null-ended
  const TStatusBit* operation;       // "STAT:OPER?" bits; null-ended
  int channels;
};

class CScpiSupply : public CBasePowerSupply {
 public:
  CScpiSupply(const TScpiModel& model, ErrorMessageCallback callback, const void* owner);

  int GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize, char* serialNumber,
                        int serialNumberSize, char* revision, int revisionSize) override;
  int Initialize(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  using CBasePowerSupply::SetParameter;
  int SetParameter(int parameter, bool value) override;

 protected:
  // Steps of Reset after the command sequence and before the record is
  // invalidated (the 66309's firmware check).
  virtual int AfterResetSequence() { return 0; }
  void DecodeStatus(uint8_t status) override;
  // Disables service requests, removes the notification and joins the status
  // thread. Every model's destructor calls it first; later calls do nothing.
  void Shutdown();

  // Parses a number answer of a measurement into *value (when not null).
  int ParseNumber(const char* answer, double* value, const char* method);
  int QueryNumber(const char* command, double* value, const char* method);

  const TScpiModel& model_;

 private:
  bool StatusQuery(const char* command, char* answer);
  void ReportBits(const TStatusBit* table, int bits);
};

class CE3632a : public CScpiSupply {
 public:
  CE3632a(ErrorMessageCallback callback, const void* owner);
  ~CE3632a() override;

  int MeasureCurrent(double* current) override;
  int MeasurePower(double* power) override;
  int MeasureVoltage(double* voltage) override;
  int ResetProtection() override;
  int SetCurrentLimit(double limit, double delay, int protectionState) override;
  int SetOutput(int state) override;
  using CScpiSupply::SetParameter;
  int SetParameter(int parameter, int value, bool applyNow) override;
  int SetParameter(int parameter, double value, bool applyNow) override;
  int SetVoltage(double voltage, double overVoltage) override;
  int SetCurrentMeasurementRange(double current) override;
};

class CHp66xxx : public CScpiSupply {
 public:
  CHp66xxx(ErrorMessageCallback callback, const void* owner);
  ~CHp66xxx() override;

  int MeasureCurrent(double* current) override;
  int MeasurePower(double* power) override;
  int MeasureVoltage(double* voltage) override;
  int ResetProtection() override;
  int SetCurrentLimit(double limit, double delay, int protectionState) override;
  int SetOutput(int state) override;
  using CScpiSupply::SetParameter;
  int SetParameter(int parameter, double value, bool applyNow) override;
  int SetVoltage(double voltage, double overVoltage) override;

 protected:
  CHp66xxx(const TScpiModel& model, ErrorMessageCallback callback, const void* owner);
  // The channel-1 bodies, which the 66309 reuses for its first output.
  int MeasureCurrentOn1(double* current);
  int MeasurePowerOn(int channel, double* power);
  int SetCurrentLimitOn1(double limit, double delay, int protectionState);
  int SetOutputOn(int channel, int state);
  int SetProtectionDelayOn1(double value);
  int SetVoltageOn1(double voltage, double overVoltage);
};

class CHp663xb : public CHp66xxx {
 public:
  CHp663xb(ErrorMessageCallback callback, const void* owner);
  ~CHp663xb() override;

  int MeasurePeakCurrent(double* high, double* low) override;
  using CHp66xxx::SetParameter;
  int SetParameter(int parameter, int value, bool applyNow) override;
  int SwitchPolarity(int polarity) override;
  int SetCurrentMeasurementRange(double current) override;

 protected:
  CHp663xb(const TScpiModel& model, ErrorMessageCallback callback, const void* owner);
};

class CHp66309x : public CHp663xb {
 public:
  CHp66309x(ErrorMessageCallback callback, const void* owner);
  ~CHp66309x() override;

  int MeasureCurrent(double* current) override;
  int MeasurePower(double* power) override;
  int MeasureVoltage(double* voltage) override;
  int MeasurePeakCurrent(double* high, double* low) override;
  int SetCurrentLimit(double limit, double delay, int protectionState) override;
  int SetOutput(int state) override;
  using CHp663xb::SetParameter;
  int SetParameter(int parameter, double value, bool applyNow) override;
  int SetVoltage(double voltage, double overVoltage) override;
  int SwitchPolarity(int polarity) override;
  int SetCurrentMeasurementRange(double current) override;

  double FirmwareRevision() const { return revision_; }

 protected:
  int AfterResetSequence() override;

 private:
  double revision_ = -DBL_MAX;
};

}  // namespace voltsource
