// CAnMt8820a: start-up, reset, firmware, the status thread, measurement
// start and completion, the time-domain screen, call processing and the
// cable losses. The fetches and the other setters are in
// an_mt8820_conditions.cpp.
#include "an_mt8820.h"

#include <benchplat/clock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace cellprobe3 {
namespace {

constexpr const char* kAllItemsOff =
    "PWR_MEAS OFF;FREQ_MEAS OFF;MOD_MEAS OFF;OBW_MEAS OFF;SMASK_MEAS OFF;ADJ_MEAS OFF;PCDE_MEAS OFF;BER_MEAS OFF;"
    "BLER_MEAS OFF";
constexpr double kSame = 0.00001;

// The measurement items of StartMeasurement in the order they are sent.
struct TItem {
  int bit;
  const char* on;
  const char* off;
};
constexpr TItem kItems[] = {
    {1, "PWR_MEAS ON", "PWR_MEAS OFF"},       {2, "FREQ_MEAS ON;MOD_MEAS ON", "FREQ_MEAS OFF;MOD_MEAS OFF"},
    {4, "ADJ_MEAS ON", "ADJ_MEAS OFF"},       {8, "OBW_MEAS ON", "OBW_MEAS OFF"},
    {16, "BER_MEAS ON", "BER_MEAS OFF"},      {32, "SMASK_MEAS ON", "SMASK_MEAS OFF"},
};
constexpr int kTimeDomainBits = 64 | 256 | 2048;

}  // namespace

CAnMt8820a::CAnMt8820a(const void* owner, ErrorMessageCallback callback) : CBase3gppMobileTester(owner, callback) {
  ClearModelState();
  measuringObject_ = 0;
  innerLoopSlots_ = kUnsetSlots;
}

CAnMt8820a::~CAnMt8820a() {
  try {
    if (Bus()) {
      if (Send("*SRE 0") != 0)
        ReportError(5, "3gppMobileTester internal error: Failed to switch off SRQ generation (\"*SRE 0\").");
      if (Bus()->SetNotifyCallback(nullptr, 0) != 0)
        ReportError(5, "3gppMobileTester internal error: Failed to set NotifyCallback.");
    }
    Shutdown();
  } catch (...) {
  }
}

void CAnMt8820a::ClearModelState() {
  cache_.Clear();
  screen_ = 0;
  measuringObject_ = 5;
  for (int i = 0; i < 6; ++i) {
    span_[i] = delay_[i] = -DBL_MAX;
    filterSent_[i] = false;
  }
  items_ = itemsKnown_ = 0;
  ulHz_ = dlHz_ = -DBL_MAX;
}

void CAnMt8820a::InvalidateCachedState() {
  CBase3gppMobileTester::InvalidateCachedState();
  ClearModelState();
}

bool CAnMt8820a::SpectrumAveraging() const {
  const double v = FirmwareVersion();
  return (v >= 4.51 && v <= 9.9) || v >= 10.2;
}

int CAnMt8820a::SendReceive(const char* command, char* answer, int* length) { return Query(command, answer, length); }

int CAnMt8820a::GetInstrumentPropertyParallelTest(int property, char* answer) {
  if (answer) *answer = (property & 32) && (property & 4) ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Start-up and reset

int CAnMt8820a::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  COperation op(*this, "InitializeWithoutReset");
  return Guarded([&] {
    AdoptBus(bus);
    if (!id || !type || strlen(id) > kIdLength || strlen(type) > kIdLength)
      op.Fail(3, "Conversion error in method InitializeWithoutReset.");
    SetIdAndType(id, type);
    StartStatusThread();
    if (!StatusThreadRunning()) op.Fail(1, "Unable to start the SRQ processor in method InitializeWithoutReset.");
    if (int result = Bus()->SetNotifyCallback(&CBase3gppMobileTester::OnBusNotify, reinterpret_cast<uintptr_t>(this)))
      op.Fail(5, "Bus server error %d has occurred in method InitializeWithoutReset.", result);
    op.Send("STDSEL WCDMA");
    if (int result = SetParameterInteger(4, 0)) throw result;
    op.Send("*CLS");
    op.Send("*SRE 0;*ESE 189;ESE3 93;ESE2 1");
    const plat::LocalTime now = plat::GetLocalTime();
    op.Send("DATE %.4d,%.2d,%.2d", now.year, now.month, now.day);
    op.Send("TIME %.2d,%.2d,%.2d", now.hour, now.minute, now.second);
    op.Send("%s", kAllItemsOff);
    op.Send("LVL OFF");
    op.Send("MEASOBJ OTHER");
    InvalidateCachedState();
    op.Opc();
    return CheckError();
  });
}

void CAnMt8820a::ResetSteps(COperation& op) {
  op.Send("*RST");
  op.Send("BANDCAL");
  op.Send("%s", kAllItemsOff);
  op.Send("LVL OFF");
  op.Send("MEASOBJ OTHER");
  op.Send("TIMEOUT %d", 5);
  op.Send("DCCHPAT ALL1");
  InvalidateCachedState();
  if (SpectrumAveraging()) op.Send("SPMAVG 1");
  modelFlags_[0] = modelFlags_[1] = false;
  dlLossInEffect_ = ulLossInEffect_ = -DBL_MAX;
  if (int result = SetParameterInteger(5, 1)) throw result;
}

int CAnMt8820a::Reset() {
  COperation op(*this, "Reset");
  return Guarded([&] {
    ResetSteps(op);
    op.Opc();
    return CheckError();
  });
}

int CAnMt8820a::VerifyFirmwareVersion(int* result, char* installed, char* expected) {
  COperation op(*this, "VerifyFirmwareVersion");
  return Guarded([&] {
    const std::string& firmware = FirmwareText();
    const size_t hash = firmware.find('#');
    if (hash == std::string::npos)
      op.Fail(3, "Incorrect instrument response to \"SYST:OPT:INFO:CURR?\"; failed to find ','.");
    std::string base = firmware.substr(0, std::min<size_t>(hash, 9));
    const std::string versions = op.Ask("MCMSV?", 300);
    const size_t at = versions.find("WCDMA");
    if (at == std::string::npos) op.Fail(1, "No installed WCDMA component");
    double wcdma = 0.0;
    if (at + 6 >= versions.size() || !COperation::Real(std::string_view(versions).substr(at + 6), &wcdma))
      op.Fail(3, "Conversion error in method VerifyFirmwareVersion.");
    const std::string have = "BASE " + base + op.Format("WCDMA %.2f", wcdma);
    const bool older = FirmwareVersion() < 9.9;
    const double referenceBase = older ? 4.52 : 12.03, referenceWcdma = older ? 4.57 : 10.42;
    const std::string want = op.Format("BASE %.2f WCDMA %.2f", referenceBase, referenceWcdma);
    if (installed) std::strcpy(installed, have.substr(0, 99).c_str());
    if (expected) std::strcpy(expected, want.c_str());
    const double b = FirmwareVersion();
    int verdict = 0;
    if (std::fabs(b - referenceBase) <= kSame && std::fabs(wcdma - referenceWcdma) <= kSame)
      verdict = 0;
    else if ((b > referenceBase && wcdma < referenceWcdma) || (b < referenceBase && wcdma > referenceWcdma))
      verdict = -2;
    else if (b > referenceBase || wcdma > referenceWcdma)
      verdict = 1;
    else if (b < referenceBase || wcdma < referenceWcdma)
      verdict = -1;
    else
      op.Fail(2, "Unidentified firmware version has occurred in method VerifyFirmwareVersion.");
    if (result) *result = verdict;
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Status

void CAnMt8820a::DecodeStatus(int event, int status) {
  if (event == -1) {
    ReportAsyncError(3, "Notify callback  has been turned off in method SrqProcessor.");
    return;
  }
  if (status & 0x20) {
    char answer[101] = {};
    int length = 100;
    int esr = 0;
    if (Query("*ESR?", answer, &length) == 0 && COperation::Integer(answer, &esr)) {
      if (esr & 0x01) modelEvents_[0].Set();
      if (esr & 0x80) stale_.store(true);
      if (esr & 0x04) ReportAsyncError(4, "Query error reported  from instrument in method SrqProcessor.");
      if (esr & 0x08) ReportAsyncError(4, "Device dependent  error reported from instrument in method SrqProcessor.");
      if (esr & 0x10) ReportAsyncError(4, "Execution error reported  from instrument in method SrqProcessor.");
      if (esr & 0x20) ReportAsyncError(4, "Command error reported from instrument in method  SrqProcessor.");
    }
  }
  if (status & 0x08) measurementError_.store(true);
  if (status & 0x04) {
    char answer[101] = {};
    int length = 100;
    int esr2 = 0;
    if (Query("ESR2?", answer, &length) == 0 && COperation::Integer(answer, &esr2) && (esr2 & 0x01))
      modelEvents_[1].Set();
  }
}

int CAnMt8820a::ConvertIntegrityToEnum(int status, int* validity) {
  COperation op(*this, "ConvertIntegrityToEnum");
  return Guarded([&] {
    int v = -1;
    if (status == 0) {
      if (validity) *validity = 0;
      return 0;
    }
    if (status == 1 || status == 4 || status >= 6) v = 5;
    else if (status == 2) v = 2;
    else if (status == 3) v = 3;
    else if (status == 5) v = 4;
    if (validity) *validity = v;
    op.Ask("ESR3?");
    return 0;
  });
}

void CAnMt8820a::CheckStatus(COperation& op, const char* method) {
  const std::string reply = op.Ask("ESR3?");
  int bits = 0;
  if (!COperation::Integer(reply, &bits))
    op.Fail(3, "Response error in method %s. Instrument response: %s.", method, reply.c_str());
  if (bits & 0x01) op.Fail(4, "Synchronisation lost. Measurement error detected in method %s.", method);
  if (bits & 0x04) op.Fail(4, "Transmission measurement error. Measurement error detected in method %s.", method);
  if (bits & 0x08) op.Fail(4, "Reception measurement error. Measurement error detected in method %s.", method);
  if (bits & 0x10) op.Fail(4, "Call processing error. Measurement error detected in method %s.", method);
  if (bits & 0x40) op.Fail(4, "Call drop error. Measurement error detected in method %s.", method);
}

int CAnMt8820a::CheckMeasurementStatus(const char* method) {
  COperation op(*this, method);
  return Guarded([&] {
    CheckStatus(op, method);
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Measurements

int CAnMt8820a::StartMeasurement(int measurement) {
  COperation op(*this, "StartMeasurement");
  return Guarded([&] {
    Start(op, measurement);
    return CheckError();
  });
}

void CAnMt8820a::Start(COperation& op, int measurements) {
  // A time-domain measurement needs its slot count before anything is sent.
  const bool innerLoopOwnCount =
      (measurements & 256) && !(innerLoopStep_ == 135 && cache_.Known("ILVL"));
  if (((measurements & 64) && slotPowerSlots_ == kUnsetSlots) ||
      ((measurements & 256) && innerLoopOwnCount && innerLoopSlots_ == kUnsetSlots) ||
      ((measurements & 2048) && slotModulationSlots_ == kUnsetSlots))
    op.Fail(7, "Number of slots has not been set in method StartMeasurement.");

  std::string text;
  auto append = [&](const char* item) {
    if (!text.empty()) text += ';';
    text += item;
    if (text.size() > 200) op.Fail(3, "Conversion error in method StartMeasurement.");
  };
  const bool tracking = StateTracking();
  int fastMode = -1, fastRrc = -1;
  if (measurements == 1024 || measurements == 0 || measurements == 512) {
    const int rrc = measurements == 512 ? 1 : 0;
    if (!(tracking && cache_.Holds("FASTPWRMODE", 1))) {
      append("FASTPWRMODE ON");
    }
    fastMode = 1;
    if (!(tracking && cache_.Holds("FASTPWR_RRC", rrc))) append(rrc ? "FASTPWR_RRC ON" : "FASTPWR_RRC OFF");
    fastRrc = rrc;
  } else if (!cache_.Holds("FASTPWRMODE", 0)) {
    append("FASTPWRMODE OFF");
    fastMode = 0;
  }
  int items = measurements;
  if (items == 1024 || items == 512) items = 1;
  if (items & 4) items |= 1;
  int newItems = items_, newKnown = itemsKnown_;
  for (const TItem& item : kItems) {
    const bool want = (items & item.bit) != 0;
    const bool known = (itemsKnown_ & item.bit) != 0;
    const bool is = (items_ & item.bit) != 0;
    if (!tracking || !known || is != want) {
      append(want ? item.on : item.off);
      newKnown |= item.bit;
      newItems = want ? (newItems | item.bit) : (newItems & ~item.bit);
    }
  }
  if (!tracking || screen_ == 0) {
    const std::string reply = op.Ask("SCRSEL?", 200);
    if (reply.find("FMEAS") != std::string::npos) screen_ = 1;
    else if (reply.find("TDMEAS") != std::string::npos) screen_ = 2;
    else if (reply.find("SEQMON") != std::string::npos) screen_ = 3;
    else if (reply.find("SPMON") != std::string::npos) screen_ = 4;
    else op.Fail(3, "Unexpected response \"%s\" from instrument in method StartMeasurement.", reply.c_str());
  }
  if (!text.empty()) {
    if (screen_ != 1) {
      op.Send("SCRSEL FMEAS");
      screen_ = 1;
    }
    op.SendText(text);
    items_ = newItems;
    itemsKnown_ = newKnown;
    if (fastMode >= 0) cache_.Set("FASTPWRMODE", fastMode);
    if (fastRrc >= 0) cache_.Set("FASTPWR_RRC", fastRrc);
  }
  if (measurements & 64) TimeDomain(op, 5, slotPowerSlots_, 0);
  if (measurements & 256) {
    if (innerLoopStep_ == 135 && cache_.Known("ILVL")) {
      if (tpcPattern_ != 120)
        op.Fail(7,
                "When measuring a 3GPP power sequence F, the transmit power control pattern must be "
                "C3gppMobileTester::imMIN_POWER");
      op.Send("SCRSEL FMEAS");
      screen_ = 1;
      const double expected = cache_.Value("ILVL");
      if (expected < 15.0) {
        const double kept = requestedExpected_ > -DBL_MAX ? requestedExpected_ : expected;
        double p = 0.0;
        if (int r = SetExpectedPowerLevel(-40.0)) throw r;
        if (int r = StartMeasurement(512)) throw r;
        if (int r = WaitForMeasurementComplete(512)) throw r;
        if (int r = GetMeasuredFilterPower(&p, nullptr)) throw r;
        if (int r = SetExpectedPowerLevel(kept)) throw r;
        const double count = std::trunc(std::fabs(p - expected) + 5.0);
        if (!(count >= 1 && count <= 10000)) op.Fail(3, "Conversion error in method StartMeasurement.");
        innerLoopSlots_ = static_cast<int>(count);
      } else {
        innerLoopSlots_ = 120;
      }
    }
    TimeDomain(op, 3, innerLoopSlots_, 0);
  }
  if (measurements & 2048) TimeDomain(op, 4, slotModulationSlots_, 0);
  if (measurements & 128) {
    if (screen_ != 4) {
      op.Send("SCRSEL SPMON");
      screen_ = 4;
    }
  }
  op.Opc();
  modelEvents_[1].Reset();
  measurementError_.store(false);
  op.Send("SNGLS");
  if (measurements & kTimeDomainBits) op.Opc();
}

int CAnMt8820a::SetTimeDomainScreenParameters(int object, int slots, int rrc) {
  COperation op(*this, "SetTimeDomainScreenParameters");
  return Guarded([&] {
    TimeDomain(op, object, slots, rrc);
    return CheckError();
  });
}

void CAnMt8820a::TimeDomain(COperation& op, int object, int slots, int rrc) {
  const char* text = nullptr;
  double delay = 0.0, span = 0.0;
  int first = 0, last = 0;
  if (slots == kUnsetSlots || slots < 1 || slots > 10000)
    op.Fail(7, "Number of slots has not been set in method %s.", op.Method());
  switch (object) {
    case 3:
      text = "MEASOBJ ILPC";
      delay = -1.0;
      first = -1;
      last = slots - 2;
      span = (slots + 1) * 0.667;
      break;
    case 4:
      if (int r = SetInnerLoopPowerMeasurementConditions(phaseStep_)) throw r;
      text = "MEASOBJ PHASEDISC";
      delay = -1.0;
      first = -1;
      last = slots - 2;
      span = slots * 0.667;
      break;
    case 5:
      text = "MEASOBJ OTHER";
      delay = 0.0;
      first = 0;
      last = slots - 1;
      span = slots * 0.667;
      break;
    default:
      op.Fail(2, "Invalid state in method SetTimeDomainScreenParameters.");
  }
  const bool tracking = StateTracking();
  if (screen_ != 2) {
    op.Send("SCRSEL TDMEAS");
    screen_ = 2;
  }
  if (!tracking || measuringObject_ != object) {
    op.Send("%s", text);
    measuringObject_ = object;
  }
  if (!tracking || !(std::fabs(span_[object] - span) <= kSame)) {
    op.Send("TIMSPAN %.2f", span);
    span_[object] = span;
  }
  if (!tracking || !(std::fabs(delay_[object] - delay) <= kSame)) {
    op.Send("TRGDELAY %fMS", delay);
    delay_[object] = delay;
  }
  if (!tracking || !cache_.Holds("SLOTFIRST", first) || !cache_.Holds("SLOTLAST", last)) {
    op.Send("SLOTLIST ON");
    op.Send("DELSLOTLIST -15-164");
    op.Send("REGSLOTLIST %d-%d", first, last);
    cache_.Set("SLOTFIRST", first);
    cache_.Set("SLOTLAST", last);
  }
  if (!tracking || !cache_.Holds("TDM_RRC", rrc)) {
    op.Send(rrc ? "TDM_RRC ON" : "TDM_RRC OFF");
    cache_.Set("TDM_RRC", rrc);
  }
  if (!filterSent_[object]) {
    op.Send("VFILTLEN 0.1US");
    filterSent_[object] = true;
  }
  items_ = 0;
  itemsKnown_ = 0x3F;
}

int CAnMt8820a::WaitForMeasurementComplete(int) {
  COperation op(*this, "WaitForMeasurementComplete");
  return Guarded([&] {
    WaitComplete(op);
    return CheckError();
  });
}

void CAnMt8820a::WaitComplete(COperation& op) {
  const uint64_t start = plat::GetTickCount64();
  while (true) {
    if (op.Ask("SWP?") == "0\n") return;
    if (plat::GetTickCount64() - start > 60000)
      op.Fail(6, "Timeout during wait for measurement complete in method WaitForMeasurementComplete.");
    plat::Sleep(20);
  }
}

// ---------------------------------------------------------------------------
// Call processing

int CAnMt8820a::CallState(COperation& op) {
  const std::string reply = op.Ask("CALLSTAT?");
  int state = 0;
  if (!COperation::Integer(reply, &state))
    op.Fail(3, "Response error in method %s. Instrument response: %s", op.Method(), reply.c_str());
  return state;
}

int CAnMt8820a::SetupConnection(int type) {
  COperation op(*this, "SetupConnection");
  return Guarded([&] {
    const char* mode = type == 60 ? "TESTMODE OFF" : type == 61 ? "TESTMODE MODE1" : type == 62 ? "TESTMODE MODE2" : nullptr;
    if (!mode) op.Fail(7, "Invalid eType state in SetupConnection.");
    op.Send("%s", mode);
    op.Send("CALLSA");
    const uint64_t start = plat::GetTickCount64();
    while (true) {
      const int state = CallState(op);
      if (state == 6 || state == 7 || state == 10) return CheckError();
      if (plat::GetTickCount64() - start >= 60000)
        op.Fail(6, "Timeout waiting for connection in method SetupConnection.");
      plat::Sleep(100);
    }
  });
}

int CAnMt8820a::ConnectionStatus(int* status) {
  COperation op(*this, "ConnectionStatus");
  return Guarded([&] {
    const uint64_t start = plat::GetTickCount64();
    while (true) {
      const int state = CallState(op);
      int known = -1;
      if (state == 0) known = 54;
      else if (state == 1) known = 55;
      else if (state == 2) known = 56;
      else if (state == 6 || state == 7 || state == 10) known = 57;
      if (known >= 0) {
        if (status) *status = known;
        return CheckError();
      }
      if (plat::GetTickCount64() - start >= 30000)
        op.Fail(6, "Timeout waiting for known states in method ConnectionStatus. State reported = %d.", state);
      plat::Sleep(50);
    }
  });
}

int CAnMt8820a::ReleaseConnection() {
  COperation op(*this, "ReleaseConnection");
  return Guarded([&] {
    op.Send("CALLSO");
    const uint64_t start = plat::GetTickCount64();
    while (true) {
      const int state = CallState(op);
      if (state == 2) return CheckError();
      if (plat::GetTickCount64() - start > 20000) {
        if (state > 2) op.Fail(6, "Timeout waiting for release of connection in method ReleaseConnection.");
        return CheckError();
      }
      plat::Sleep(50);
    }
  });
}

// ---------------------------------------------------------------------------
// Cable losses

namespace {

struct TPoint {
  double frequency, loss;
};

std::vector<TPoint> Points(const driverframe::CCalibrationTable& table) {
  std::vector<TPoint> points;
  for (int i = 0; i < driverframe::CCalibrationTable::kSize && table[i].frequency != 0.0; ++i)
    points.push_back({table[i].frequency, table[i].value});
  return points;
}

// Drops the first point when the second has its loss, the middle points whose
// neighbours (as given) both have it, and then the last point when the one
// now before it has it: a flat table keeps one point.
std::vector<TPoint> CompactLosses(const std::vector<TPoint>& in) {
  if (in.size() < 3) return in;
  auto same = [](double a, double b) { return std::fabs(a - b) <= kSame; };
  std::vector<bool> keep(in.size(), true);
  if (same(in[0].loss, in[1].loss)) keep[0] = false;
  for (size_t i = 1; i + 1 < in.size(); ++i)
    if (same(in[i].loss, in[i - 1].loss) && same(in[i].loss, in[i + 1].loss)) keep[i] = false;
  std::vector<TPoint> out;
  for (size_t i = 0; i + 1 < in.size(); ++i)
    if (keep[i]) out.push_back(in[i]);
  if (out.empty() || !same(out.back().loss, in.back().loss)) out.push_back(in.back());
  return out;
}

}  // namespace

int CAnMt8820a::SetCableLossFactorsInInstrument() {
  COperation op(*this, "SetCableLossFactorsInInstrument");
  return Guarded([&] {
    LossTables(op);
    return 0;
  });
}

void CAnMt8820a::LossTables(COperation& op) {
  modelFlags_[0] = true;
  modelFlags_[1] = true;
  std::vector<TPoint> up = Points(table95_), down = Points(table96_);
  if (up.size() >= 1023 || down.size() >= 1023) {
    modelFlags_[1] = false;
    op.Fail(2, "Data overflow in calibration factors array in method SetCableLossFactorsInInstrument.");
  }
  up = CompactLosses(up);
  down = CompactLosses(down);
  if (up.size() + down.size() > 100) modelFlags_[1] = false;
  if (!modelFlags_[1]) {
    op.Send("EXTLOSSW ON");
    return;
  }
  if (up.empty() && down.empty()) return;
  op.Send("DELLOSSTBL");
  op.Send("DLEXTLOSSW COMMON");
  op.Send("ULEXTLOSSW COMMON");
  size_t u = 0, d = 0;
  while (u < up.size() || d < down.size()) {
    double frequency = 0.0;
    if (d >= down.size() || (u < up.size() && up[u].frequency <= down[d].frequency + 0.005)) {
      frequency = up[u].frequency;
      if (d < down.size() && std::fabs(down[d].frequency - frequency) < 0.01) ++d;
      ++u;
    } else {
      frequency = down[d].frequency;
      ++d;
    }
    op.Send("LOSSTBLVAL %.0f,%.2f,%.2f,0", frequency, GetCalibrationFactor(frequency, 96),
            GetCalibrationFactor(frequency, 95));
  }
}

int CAnMt8820a::ClearCalibrationFactorTable() {
  COperation op(*this, "ClearCalibrationFactorTable");
  return Guarded([&] {
    if (modelFlags_[1]) op.Send("DELLOSSTBL");
    dlLossInEffect_ = ulLossInEffect_ = -DBL_MAX;
    return CBase3gppMobileTester::ClearCalibrationFactorTable();
  });
}

void CAnMt8820a::ApplyDownlinkLoss(COperation& op, double hz, bool resend) {
  if (!calibrationChanged_) return;
  const double loss = GetCalibrationFactor(hz, 96);
  if (!modelFlags_[1]) {
    op.Send("DLEXTLOSS %f;DLEXTLOSSW ON;OLVL %fDBM", loss, cache_.Value("OLVL", dlLevel_));
    dlLossInEffect_ = loss;
  } else if (resend || !(std::fabs(loss - dlLossInEffect_) <= kSame)) {
    cache_.Forget("OLVL");
    if (int r = SetDownlinkPowerLevel(dlLevel_ > -DBL_MAX ? dlLevel_ : cache_.Value("OLVL", -50.0))) throw r;
    dlLossInEffect_ = loss;
  }
}

void CAnMt8820a::ApplyUplinkLoss(COperation& op, double hz) {
  if (!calibrationChanged_) return;
  const double loss = GetCalibrationFactor(hz, 95);
  if (!modelFlags_[1]) {
    if (requestedExpected_ > -DBL_MAX) {
      op.Send("ULEXTLOSS 0.0;ILVL 25.0DBM");
      cache_.Set("ILVL", 25.0);
      if (int r = SetExpectedPowerLevel(requestedExpected_)) throw r;
    }
    op.Send("ULEXTLOSS %f;ULEXTLOSSW ON;ILVL %fDBM", loss, cache_.Value("ILVL"));
    ulLossInEffect_ = loss;
  } else if (!(std::fabs(loss - ulLossInEffect_) <= kSame)) {
    const double level = requestedExpected_ > -DBL_MAX ? requestedExpected_ : cache_.Value("ILVL");
    cache_.Forget("ILVL");
    if (int r = SetExpectedPowerLevel(level)) throw r;
    ulLossInEffect_ = loss;
  }
}

int CAnMt8820a::SetChannel(int downlink, int uplink) {
  COperation op(*this, "SetChannel");
  return Guarded([&] {
    if (downlink < 0 || uplink < 0) op.Fail(2, "Invalid UARFCN in method SetChannel.");
    if (calibrationChanged_) {
      if (!modelFlags_[0] && SetCableLossFactorsInInstrument() != 0)
        op.Fail(3, "Invalid response from instrument in method SetChannel.");
      if (!cache_.Known("OLVL")) {
        const std::string reply = op.Ask("OLVL?");
        double level = 0.0;
        if (!COperation::Real(reply, &level))
          op.Fail(3, "Response error in method SetChannel. Instrument response: %s", reply.c_str());
        cache_.Set("OLVL", level);
        if (dlLevel_ == -DBL_MAX) dlLevel_ = level;
      }
    }
    const bool tracking = StateTracking();
    if (!(tracking && cache_.Holds("DLCHAN", downlink))) {
      op.Send("DLCHAN %d", downlink);
      cache_.Set("DLCHAN", downlink);
      dlHz_ = UarfcnToDownlinkHz(downlink);
      ApplyDownlinkLoss(op, dlHz_, false);
    }
    if (calibrationChanged_ && !cache_.Known("ILVL")) {
      const std::string reply = op.Ask("ILVL?");
      double level = 0.0;
      if (!COperation::Real(reply, &level))
        op.Fail(3, "Response error in method SetChannel. Instrument response: %s", reply.c_str());
      cache_.Set("ILVL", level);
    }
    if (!(tracking && cache_.Holds("ULCHAN", uplink))) {
      op.Send("ULCHAN %d", uplink);
      cache_.Set("ULCHAN", uplink);
      ulHz_ = UarfcnToUplinkHz(uplink);
      ApplyUplinkLoss(op, ulHz_);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetGeneratorFrequency(int generator, double hz) {
  COperation op(*this, "SetGeneratorFrequency");
  return Guarded([&] {
    if (generator == 51) return 0;
    if (generator != 50) op.Fail(2, "Invalid generator in method SetGeneratorFrequency.");
    if (calibrationChanged_) {
      if (!modelFlags_[0] && SetCableLossFactorsInInstrument() != 0)
        op.Fail(3, "Invalid response from instrument in method SetGeneratorFrequency.");
      if (!cache_.Known("OLVL")) {
        const std::string reply = op.Ask("OLVL?");
        double level = 0.0;
        if (!COperation::Real(reply, &level))
          op.Fail(3, "Response error in method SetGeneratorFrequency. Instrument response: %s", reply.c_str());
        cache_.Set("OLVL", level);
        if (dlLevel_ == -DBL_MAX) dlLevel_ = level;
      }
    }
    if (StateTracking() && cache_.Holds("RFREQ", hz, 0.01)) return CheckError();
    op.Send("RFREQ %lf", hz);
    cache_.Forget("DLCHAN");
    cache_.Set("RFREQ", hz);
    dlHz_ = hz;
    ApplyDownlinkLoss(op, hz, true);
    return CheckError();
  });
}

int CAnMt8820a::SetSpectrumCenterFrequency(double hz) {
  COperation op(*this, "SetSpectrumCenterFrequency");
  return Guarded([&] {
    if (calibrationChanged_) {
      if (!modelFlags_[0] && SetCableLossFactorsInInstrument() != 0)
        op.Fail(3, "Invalid response from instrument in method SetSpectrumCenterFrequency.");
      if (!cache_.Known("ILVL")) {
        const std::string reply = op.Ask("ILVL?");
        double level = 0.0;
        if (!COperation::Real(reply, &level))
          op.Fail(3, "Response error in method SetSpectrumCenterFrequency. Instrument response: %s", reply.c_str());
        cache_.Set("ILVL", level);
      }
    }
    if (StateTracking() && cache_.Holds("TFREQ", hz, 0.01)) return CheckError();
    op.Send("TFREQ %lf", hz);
    cache_.Forget("ULCHAN");
    cache_.Set("TFREQ", hz);
    ulHz_ = hz;
    ApplyUplinkLoss(op, hz);
    return CheckError();
  });
}

void CAnMt8820a::SetExpected(COperation& op, double dBm) {
  if (ulHz_ == -DBL_MAX) {
    const std::string reply = op.Ask("TFREQ?");
    double hz = 0.0;
    if (!COperation::Real(reply, &hz))
      op.Fail(3, "Response error in method SetExpectedPowerLevel. Instrument response: %s", reply.c_str());
    ulHz_ = hz;
  }
  const double loss = GetCalibrationFactor(ulHz_, 95);
  double level = dBm;
  if (level < loss - 65) level = loss - 65;
  if (level > loss + 35) level = loss + 35;
  const bool clamped = level != dBm;
  if (!(StateTracking() && cache_.Holds("ILVL", level, 0.01))) {
    op.Send("ILVL %lf", level);
    cache_.Set("ILVL", level);
  }
  requestedExpected_ = clamped ? dBm : -DBL_MAX;
}

int CAnMt8820a::SetExpectedPowerLevel(double dBm) {
  COperation op(*this, "SetExpectedPowerLevel");
  return Guarded([&] {
    SetExpected(op, dBm);
    return CheckError();
  });
}

// ---------------------------------------------------------------------------
// The tester's own calibration

int CAnMt8820a::InstrumentCalibration(struct tm* record, bool force) {
  COperation op(*this, "InstrumentCalibration");
  return Guarded([&] {
    std::string last = op.Ask("FULLCAL_TM?");
    if (last.find("--") != std::string::npos || force) {
      op.Send("FULLCAL");
      op.Opc();
      op.Send("BANDCAL");
      op.Opc();
      last = op.Ask("FULLCAL_TM?");
    } else {
      const std::string check = op.Ask("CALCHK_TEMP?", 300);
      double drift = 0.0;
      if (COperation::Real(check, &drift) && std::fabs(drift) >= 2.0) op.Send("BANDCAL");
      op.Opc();
    }
    const std::vector<std::string> fields = COperation::Fields(last);
    int values[5] = {};
    for (int i = 0; i < 5; ++i) {
      if (static_cast<size_t>(i) >= fields.size())
        op.Fail(3, "No value found in instrument response for index %d in method InstrumentCalibration.", i);
      if (!COperation::Integer(fields[static_cast<size_t>(i)], &values[i]))
        op.Fail(3,
                i == 4 ? "Conversion error for last value in method InstrumentCalibration. Instrument response: %s"
                       : "Conversion error in method InstrumentCalibration. Instrument response: %s",
                last.c_str());
    }
    if (record) {
      *record = tm{};
      record->tm_sec = 0;
      record->tm_min = values[4];
      record->tm_hour = values[3];
      record->tm_mday = values[2];
      record->tm_mon = values[1] - 1;
      record->tm_year = values[0] - 1900;
      record->tm_isdst = -1;
    }
    return CheckError();
  });
}

}  // namespace cellprobe3
