// The call, receiver and raw-text entry points of the test tree's 3GPP
// tester driver (see fake_cellprobe3.cpp), logged with their arguments.
// IQ imbalance 0.75 % and frequency error -12.5 Hz; "ber", "ber-integrity" and "ber-verdict" are the bit error readings;
// "throw-<name>" makes it throw; "answer" is the raw answer, "answer-fills" (any text) fills the caller's
// whole room without an end.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fake_lists.h"

#define FAKE(name) extern "C" __attribute__((visibility("default"))) int ThreegppMobileTester_##name

namespace {
int Answer(const char* name, const std::string& arguments) {
  FakeLog(arguments.empty() ? std::string(name) : std::string(name) + " " + arguments);
  if (!FakeSetting((std::string("throw-") + name).c_str()).empty()) throw std::runtime_error("driver throws");
  return FakeInt((std::string("result-") + name).c_str(), 0);
}
std::string I(int value) { return std::to_string(value); }

// The first number of the setting's list, which is used up (the last stays);
// `otherwise` without the setting.
double TakeFirst(const char* name, double otherwise) {
  const auto first = FakeTakeItem(name);
  return first ? std::strtod(first->c_str(), nullptr) : otherwise;
}

int Raw(const char* name, const std::string& sent, char* answer, int* length) {
  const int room = *length;
  const std::string text = FakeSetting("answer");
  if (!FakeSetting("answer-fills").empty()) {
    std::memset(answer, 'A', static_cast<size_t>(room));
    *length = room;
  } else {
    const int n = std::min(static_cast<int>(text.size()), room);
    text.copy(answer, static_cast<size_t>(n));
    *length = n;
  }
  return Answer(name, (sent.empty() ? "" : sent + " ") + I(room));
}
}  // namespace

FAKE(SetPhysicalChannel)(void*, int channel, double level, int state) {
  return Answer("SetPhysicalChannel", I(channel) + " " + FakeNumber(level) + " " + I(state));
}
FAKE(SetPhysicalChannel2)(void*, int a, int b, int c, int d) {
  return Answer("SetPhysicalChannel2", I(a) + " " + I(b) + " " + I(c) + " " + I(d));
}
#ifndef LACK_SetBetaFactors
FAKE(SetBetaFactors)(void*, int c, int d) { return Answer("SetBetaFactors", I(c) + " " + I(d)); }
#endif
FAKE(SetTransmissionPowerControl)(void*, int bits, int a, int b) {
  return Answer("SetTransmissionPowerControl", I(bits) + " " + I(a) + " " + I(b));
}
FAKE(SetDownlinkScramblingCodes)(void*, int a, int b) { return Answer("SetDownlinkScramblingCodes", I(a) + " " + I(b)); }
FAKE(SetUplinkScramblingCodes)(void*, int a, int b) { return Answer("SetUplinkScramblingCodes", I(a) + " " + I(b)); }
FAKE(SetReceiverMeasurementConditions2)(void*, int bits, double requirement) {
  return Answer("SetReceiverMeasurementConditions2", I(bits) + " " + FakeNumber(requirement));
}
FAKE(GetMeasuredBitErrorRate3)(void*, double* ber, int* validity) {
  const std::string text = FakeSetting("ber");
  *ber = text.empty() ? 0.001 : std::strtod(text.c_str(), nullptr);
  if (validity) *validity = FakeInt("ber-integrity", 0);
  return Answer("GetMeasuredBitErrorRate3", validity ? "integrity" : "none");
}
FAKE(GetMeasuredBitErrorRate4)(void*, int* verdict, int* validity) {
  *verdict = FakeInt("ber-verdict", 140);
  *validity = FakeInt("ber-integrity", 0);
  return Answer("GetMeasuredBitErrorRate4", {});
}
#ifndef LACK_Send
FAKE(Send)(void*, const char* text) { return Answer("Send", std::string("[") + (text ? text : "null") + "]"); }
#endif
FAKE(Receive)(void*, char* answer, int* length) { return Raw("Receive", {}, answer, length); }
FAKE(SendReceive)(void*, const char* text, char* answer, int* length) {
  return Raw("SendReceive", std::string("[") + (text ? text : "null") + "]", answer, length);
}
FAKE(GetMeasuredIQError2)(void*, double* first, double* second, int* validity) {
  *first = 0.75, *second = 0.5, *validity = 0;
  return Answer("GetMeasuredIQError2", {});
}
FAKE(GetMeasuredFrequencyError2)(void*, double* value, int* validity) {
  *value = -12.5, *validity = 0;
  return Answer("GetMeasuredFrequencyError2", {});
}
FAKE(SetAverageCount)(void*, int count) { return Answer("SetAverageCount", I(count)); }
FAKE(SetUplinkPowerLevel)(void*, double dBm) { return Answer("SetUplinkPowerLevel", FakeNumber(dBm)); }
// "aclr": the five values ("a,b,c,d,e"), "aclr-integrity" their code.
FAKE(GetMeasuredAdjacentChannelLeakagePower2)(void*, int type, double* values, int count, int* validity) {
  const std::string text = FakeSetting("aclr");
  double v[5] = {21.5, -45.5, -50.5, -46.5, -51.5};
  if (!text.empty()) std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4]);
  for (int i = 0; i < count && i < 5; ++i) values[i] = v[i];
  *validity = FakeInt("aclr-integrity", 0);
  return Answer("GetMeasuredAdjacentChannelLeakagePower2", I(type) + " " + I(count));
}
FAKE(SetChannelPowerMeasurementConditions)(void*, int a, int b) {
  return Answer("SetChannelPowerMeasurementConditions", I(a) + " " + I(b));
}
// "marker": one amplitude per reading ("a,b,..."; each is used up, the last
// stays), "marker-integrity" its code.
FAKE(MarkerAmplitude2)(void*, double* level, int* validity) {
  *level = TakeFirst("marker", -60.0);
  *validity = FakeInt("marker-integrity", 0);
  return Answer("MarkerAmplitude2", FakeNumber(*level));
}
// "parallel": 1 when the tester measures ACLR and mask at once.
FAKE(GetInstrumentPropertyParallelTest)(void*, int property, char* answer) {
  *answer = static_cast<char>(FakeInt("parallel", 0));
  return Answer("GetInstrumentPropertyParallelTest", I(property));
}
FAKE(SetSpuriousEmissionMeasurementConditions)(void*, double a, double b) {
  return Answer("SetSpuriousEmissionMeasurementConditions", FakeNumber(a) + " " + FakeNumber(b));
}
FAKE(SetSpectrumCenterFrequency)(void*, double hz) { return Answer("SetSpectrumCenterFrequency", FakeNumber(hz)); }
FAKE(SetSpectrumMeasurementConditions)(void*, double span, double rbw, int detector) {
  return Answer("SetSpectrumMeasurementConditions", FakeNumber(span) + " " + FakeNumber(rbw) + " " + I(detector));
}
FAKE(SetFrequencyMarker2)(void*, int marker) { return Answer("SetFrequencyMarker2", I(marker)); }
FAKE(FindPeak)(void*, int excursion) { return Answer("FindPeak", I(excursion)); }

// Slot readings. "slot-power", "slot-evm", "slot-phase": one list per read,
// the reads' lists apart by ';' (each used up, the last stays). A list is
// "a,b,..." (the last value repeats to the count) or "first:step" (value k is
// first + k * step). "slot-power-integrity", "slot-evm-integrity" and
// "slot-phase-integrity": a code per read ("a,b,...", used up).
namespace {
std::string TakeList(const char* name, const char* otherwise) { return FakeTakeItem(name, ';').value_or(otherwise); }
int SlotReading(const char* name, const char* values, const char* otherwise, const char* integrity, double* out,
                int count, int* validity) {
  const std::string list = TakeList(values, otherwise);
  if (const size_t colon = list.find(':'); colon != std::string::npos) {
    const double first = std::strtod(list.c_str(), nullptr), step = std::strtod(list.c_str() + colon + 1, nullptr);
    for (int k = 0; k < count; ++k) out[k] = first + k * step;
  } else {
    const char* at = list.c_str();
    double value = 0;
    for (int k = 0; k < count; ++k) {
      if (*at) {
        char* end = nullptr;
        value = std::strtod(at, &end);
        at = *end == ',' ? end + 1 : end;
      }
      out[k] = value;
    }
  }
  if (validity) *validity = static_cast<int>(TakeFirst(integrity, 0));
  return Answer(name, I(count));
}
}  // namespace
FAKE(GetMeasuredSlotPower2)(void*, double* values, int count, int* validity) {
  return SlotReading("GetMeasuredSlotPower2", "slot-power", "-10", "slot-power-integrity", values, count, validity);
}
FAKE(GetMeasuredSlotVectorError2)(void*, double* values, int count, int* validity) {
  return SlotReading("GetMeasuredSlotVectorError2", "slot-evm", "2.5", "slot-evm-integrity", values, count, validity);
}
FAKE(GetMeasuredPhaseDiscontinuity2)(void*, double* values, int count, int* validity) {
  return SlotReading("GetMeasuredPhaseDiscontinuity2", "slot-phase", "1.5", "slot-phase-integrity", values, count,
                     validity);
}
FAKE(SetSlotModulationMeasurementConditions)(void*, int slots, int pattern) {
  return Answer("SetSlotModulationMeasurementConditions", I(slots) + " " + I(pattern));
}
// "inner-loop-power" and "inner-loop-integrity": the inner-loop power readings, as the slot readings.
FAKE(GetMeasuredInnerLoopPower2)(void*, double* values, int count, int* validity) {
  return SlotReading("GetMeasuredInnerLoopPower2", "inner-loop-power", "-10", "inner-loop-integrity", values, count,
                     validity);
}
FAKE(SetInnerLoopPowerMeasurementConditions)(void*, int sequence) {
  return Answer("SetInnerLoopPowerMeasurementConditions", I(sequence));
}
