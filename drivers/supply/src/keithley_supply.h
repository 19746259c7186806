// The Keithley battery-simulator supplies.
//
//   CKi230x   2303, 2303B, 2303-PJ: the base of the family
//   CKi2304   2304A: as CKi230x, with the output response mode
//   CKi2306   the dual-channel 2306 and 2308
//
// Besides voltage, current limit and output these supplies measure currents
// with a filter count and an integration time, and pulse (peak) currents with
// a trigger level, high and low integration times and a trigger delay. A
// caller may store such settings without sending them: the next measurement
// sends whatever differs from what the supply last received, in the same
// command line as the measurement. The supplies have no current-protection
// delay of their own, so the status thread reports constant-current operation
// only once it has lasted longer than the channel's protection delay.
//
// The commands of channel 1 and channel 2 (the 2306's "SENS2", "SOUR2",
// "OUTP2" forms) are a table each; the classes differ in data (channel count,
// operation-status mask, texts) and in the few steps of their own (the 2304's
// response mode, the 2306's auto-zero command).
#pragma once

#include "base_supply.h"

namespace voltsource {

struct TKeithleyChannel;
struct TKeithleyModel;

class CKi230x : public CBasePowerSupply {
 public:
  CKi230x(ErrorMessageCallback callback, const void* owner);
  ~CKi230x() override;

  int GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize, char* serialNumber,
                        int serialNumberSize, char* revision, int revisionSize) override;
  int Initialize(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  int MeasureCurrent(double* current) override;
  int MeasurePower(double* power) override;
  int MeasureVoltage(double* voltage) override;
  int MeasurePeakCurrent(double* high, double* low) override;
  int ResetProtection() override;
  int SetCurrentLimit(double limit, double delay, int protectionState) override;
  int SetOutput(int state) override;
  int SetParameter(int parameter, bool value) override;
  int SetParameter(int parameter, int value, bool applyNow) override;
  int SetParameter(int parameter, double value, bool applyNow) override;
  int SetVoltage(double voltage, double overVoltage) override;
  int SetCurrentMeasurementRange(double current) override;

  // The defaults of every channel's measurement settings (run by the
  // constructor and by every Reset).
  virtual void ApplyDefaults();

  // The wait added to the time-out of each query: 5000 ms from a Reset until
  // the first service request of any kind, else 0.
  uint32_t ExtraAnswerWaitMs() const override;

 protected:
  CKi230x(const TKeithleyModel& model, ErrorMessageCallback callback, const void* owner);
  void DecodeStatus(uint8_t status) override;
  // The commands of the current channel, or null when it has none.
  const TKeithleyChannel* Commands() const;
  // Steps of Reset between the defaults and the pulse lines (the 2304's
  // response mode); 0 or a code that ends Reset.
  virtual int AfterDefaults() { return 0; }
  // The answer of a measurement line as a number; a failed line marks its
  // settings not sent.
  int Measure(bool current, double* value, const char* method);

  const TKeithleyModel& model_;

 private:
  // The measurement line of a plain measurement, the settings that differ
  // appended (their last-sent fields updated).
  std::string MeasurementLine(bool current, ChannelSettings& before);
  std::string PulseLine(bool high, ChannelSettings& before);
  int QueryValue(const std::string& line, double* value, const char* method, const ChannelSettings& before);
  int SendAlone(const char* unit, double value);
  bool StatusQuery(const char* command, char* answer);

  std::atomic<uint32_t> extraWaitMs_{0};
  std::atomic<uint64_t> notificationsAtReset_{0};
  // Status thread only.
  uint64_t quietTick_ = 0;
  bool pending_ = false;
  bool statusStarted_ = false;
};

class CKi2304 : public CKi230x {
 public:
  CKi2304(ErrorMessageCallback callback, const void* owner);
  ~CKi2304() override;
  using CKi230x::SetParameter;
  int SetParameter(int parameter, int value, bool applyNow) override;

 protected:
  int AfterDefaults() override;
};

class CKi2306 : public CKi230x {
 public:
  CKi2306(ErrorMessageCallback callback, const void* owner);
  ~CKi2306() override;
  using CKi230x::SetParameter;
  int SetParameter(int parameter, bool value) override;
};

}  // namespace voltsource
