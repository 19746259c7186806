// The older HP supplies that speak the HP-IB command language.
//
//   CHp662xa   the multiple-output 6621A, 6622A (2 outputs), 6623A (3),
//              6624A and 6627A (4)
//   CHp663xa   the single-output 6632A, 6633A, 6634A
//
// Their commands carry the channel number ("VSET 1,5.000000") or none
// ("VSET 5.000000"), errors and faults are read with "ERR?" and "FAULT?" and
// decoded from tables of numbers, and a query waits for its answer by polling
// the status byte (MAV, 0x10): these supplies raise no service request for an
// answer. What the two differ in is a table per model in hpib_supply.cpp.
#pragma once

#include "base_supply.h"

#include <string>
#include <string_view>

namespace voltsource {

struct THpibModel;

// The model of an "ID?" answer: the text after "HP" less the answer's last two
// characters (its line end); with `toCarriageReturn`, when the answer holds a
// "P" and a carriage return, the text between the first "P" and the first
// carriage return instead. Never reads outside the answer: a short answer, or
// a carriage return before the "P", gives what there is, possibly nothing.
// Empty without "HP".
std::string HpibModelOf(std::string_view answer, bool toCarriageReturn);

class CHpibSupply : public CBasePowerSupply {
 public:
  CHpibSupply(const THpibModel& model, ErrorMessageCallback callback, const void* owner);
  ~CHpibSupply() override;

  int GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize, char* serialNumber,
                        int serialNumberSize, char* revision, int revisionSize) override;
  int Initialize(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  int MeasureCurrent(double* current) override;
  int MeasurePower(double* power) override;
  int MeasureVoltage(double* voltage) override;
  int ResetProtection() override;
  int SetCurrentLimit(double limit, double delay, int protectionState) override;
  int SetOutput(int state) override;
  using CBasePowerSupply::SetParameter;
  int SetParameter(int parameter, bool value) override;
  int SetParameter(int parameter, double value, bool applyNow) override;
  int SetVoltage(double voltage, double overVoltage) override;
  // Waits for the answer by polling the status byte every 10 ms.
  int SendReceive(const char* command, char* answer, int* length) override;

 protected:
  void DecodeStatus(uint8_t status) override;

 private:
  // "<header> <channel>,<value>" or "<header> <value>", by the model.
  std::string Line(const char* header, const std::string& value) const;
  std::string QueryLine(const char* header) const;
  bool ChannelValid(const char* method);
  int QueryNumber(const std::string& command, double* value, const char* method);
  int SendDelay(double delay);
  bool StatusNumber(const std::string& command, int* number);

  const THpibModel& model_;
};

class CHp662xa : public CHpibSupply {
 public:
  CHp662xa(ErrorMessageCallback callback, const void* owner);
  ~CHp662xa() override;
};

class CHp663xa : public CHpibSupply {
 public:
  CHp663xa(ErrorMessageCallback callback, const void* owner);
  ~CHp663xa() override;
};

}  // namespace voltsource
