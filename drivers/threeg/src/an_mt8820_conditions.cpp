// CAnMt8820a's fetches and condition setters, and what CAnMt8820b changes.
#include <benchplat/clock.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "an_mt8820.h"

namespace cellprobe3 {
namespace {

// The value callers see in place of a reading the instrument did not have. Fetches compare against
// it before doing arithmetic, so a missing reading is not turned into a plausible number.
constexpr double kNoValue = -999999.0;
constexpr double kSame = 0.00001;

// Turns the positive 999999 the instrument answers with into the negative kNoValue. The comparison
// is exact, so a real reading such as 999998.5 passes through unchanged.
double NoValue(double v) { return v == 999999.0 ? kNoValue : v; }

// The level and switch mnemonics of the physical channels.
struct TChannelMnemonics {
  // The caller's channel number, which SetPhysicalChannel also appends to "LEVEL" and "STATE" to
  // form its cache keys. Each number must therefore stay unique in the table.
  int channel;
  const char* level;
  const char* onOff;
};
constexpr TChannelMnemonics kChannels[] = {
    {1000, "CPICHPWR", "CPICH"},   {1002, "SCHPWR", "SCH"},       {1004, "PCCPCHPWR", "PCCPCH"},
    {1005, "SCCPCHPWR", "SCCPCH"}, {1006, "PICHPWR", "PICH"},     {1008, "AICHPWR", "AICH"},
    {1011, "DDPCHPWR", "DDPCH"},   {1012, "DDPCCHPWR", "DDPCCH"}, {1013, "DDPDCHPWR", "DDPDCH"},
    {1201, "AWGNPWR", "AWGNLVL"},
};

// The reference measurement channels: bit rate and the coding prefix.
struct TRmc {
  int rmc;
  // Bits per second. ReceiverConditions divides the sample count by it to get the time a bit error
  // measurement takes, so it must agree with the MAXRATE in the coding text.
  int rate;
  // Ends in ';' because SetPhysicalChannel2 appends the DDPCHCODE command straight after it.
  const char* coding;
};
constexpr TRmc kRmcs[] = {
    {101, 12200, "CHCODING REFMEASCH;MAXRATE 12.2;"},
    {102, 64000, "CHCODING REFMEASCH;MAXRATE 64;"},
    {103, 144000, "CHCODING REFMEASCH;MAXRATE 144;"},
    {104, 384000, "CHCODING REFMEASCH;MAXRATE 384;"},
};
// Returns null for a number outside the table. SetPhysicalChannel2 relies on that to tell a
// reference channel from its other rate values, and ReceiverConditions to reject a channel that
// was never set.
const TRmc* FindRmc(int rmc) {
  for (const TRmc& row : kRmcs)
    if (row.rmc == rmc) return &row;
  return nullptr;
}

// True when the text has exactly the given length and holds nothing but decimal or hexadecimal
// digits; null is refused.
bool AllDigits(const char* text, size_t length, bool hex) {
  // The scan stops one character past the expected length, which is enough to notice a longer
  // text: for 15 digits, a text of 20 measures 16 and is refused without being read to its end.
  if (!text || strnlen(text, length + 1) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    // The character functions are undefined for negative values, which a plain char above 127 can
    // have.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fetches

double CAnMt8820a::FetchValue(COperation& op, const char* query, int room) {
  const std::string reply = op.Ask(query, room);
  double v = 0.0;
  if (!COperation::Real(reply, &v))
    op.Fail(3, "Conversion error in method %s. Instrument response: %s", op.Method(), reply.c_str());
  return NoValue(v);
}

// Asks one query and stores n fields of the reply, starting after the first `skip` fields. With n
// = 3 and skip = 1, fields 1, 2 and 3 go to values[0] to values[2]. Surplus fields are ignored,
// while a short reply is an error. Entries stored before a bad field keep their new values.
void CAnMt8820a::FetchList(COperation& op, const char* query, double* values, int n, int skip) {
  const std::string reply = op.Ask(query, 1000);
  const std::vector<std::string> fields = COperation::Fields(reply);
  for (int i = 0; i < n; ++i) {
    const size_t index = static_cast<size_t>(i + skip);
    if (index >= fields.size())
      op.Fail(3, "No value found in instrument response for index %d in method %s.", i + skip, op.Method());
    double v = 0.0;
    if (!COperation::Real(fields[index], &v)) {
      // A bad last field gets a message of its own, which separates a reply damaged at its end
      // from one damaged in the middle.
      if (index + 1 == fields.size())
        op.Fail(3, "Conversion error for last value in method %s. Instrument response: %s", op.Method(),
                reply.c_str());
      op.Fail(3, "Conversion error in method %s. Instrument response: %s", op.Method(), reply.c_str());
    }
    values[i] = NoValue(v);
  }
}

// Common end of the fetches, called after the values were read. A caller that passes validity gets
// the measurement status translated into it and decides for itself; a caller that passes null has
// the status checked here, and only when an error was flagged, which saves a query in the normal
// case.
void CAnMt8820a::FinishFetch(COperation& op, int* validity) {
  if (validity) {
    const std::string reply = op.Ask("MSTAT?");
    int status = 0;
    if (!COperation::Integer(reply, &status))
      op.Fail(3, "Conversion error in method %s. Instrument response: %s", op.Method(), reply.c_str());
    // The conversion reports failure by its return code. Throwing that code hands it to Guarded,
    // as the body has no other way out from this depth.
    if (int r = ConvertIntegrityToEnum(status, validity)) throw r;
  } else if (measurementError_.load()) {
    CheckStatus(op, op.Method());
  }
}

// Fills values with the carrier's filtered power, then lower and upper neighbour at 5 MHz, then
// lower and upper at 10 MHz. Type 4 asks for the neighbours in dBm and type 5 in dB; the carrier
// entry does not depend on the type.
int CAnMt8820a::GetMeasuredAdjacentChannelLeakagePower(int type, double* values, int count, int* validity) {
  COperation op(*this, "GetMeasuredAdjacentChannelLeakagePower");
  return Guarded([&] {
    const char* unit = type == 4 ? "DBM" : type == 5 ? "DB" : nullptr;
    if (!unit || !values || count < 1 || count > 5)
      op.Fail(2, "Parameter error in method GetMeasuredAdjacentChannelLeakagePower.");
    values[0] = FetchValue(op, "AVG_FILTPWR?");
    // Only the entries the caller's array holds are asked for.
    auto pair = [&](int index, const char* low, const char* up) {
      if (index < count) values[index] = FetchValue(op, op.Format("AVG_MODPWR? %s,%s", low, unit).c_str());
      if (index + 1 < count) values[index + 1] = FetchValue(op, op.Format("AVG_MODPWR? %s,%s", up, unit).c_str());
    };
    // A pair is fetched when SetChannelPowerMeasurementConditions asked for it or when the array
    // has room for all of it. With pairs_ = 0 and count = 3 the 5 MHz pair is still read; with
    // pairs_ = 2 and count = 4 the second call reads LOW10 and leaves out UP10.
    if (pairs_ >= 1 || count > 2) pair(1, "LOW5", "UP5");
    if (pairs_ == 2 || count > 4) pair(3, "LOW10", "UP10");
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredBitErrorRate(double* ber, char* pass, int* validity) {
  COperation op(*this, "GetMeasuredBitErrorRate");
  return Guarded([&] {
    const double v = FetchValue(op, "BER? PER");
    if (ber) *ber = v;
    // Any reply without PASS in it counts as not passed, so an unavailable verdict also gives 0
    // and validity has to tell the two apart.
    if (pass) *pass = op.Ask("BERPASS?").find("PASS") != std::string::npos ? 1 : 0;
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredBitErrorRate3(double* ber, int* validity) {
  return GetMeasuredBitErrorRate(ber, nullptr, validity);
}

int CAnMt8820a::GetMeasuredBitErrorRate4(int* verdict, int* validity) {
  COperation op(*this, "GetMeasuredBitErrorRate");
  return Guarded([&] {
    const bool pass = op.Ask("BERPASS?").find("PASS") != std::string::npos;
    // The same verdict as in GetMeasuredBitErrorRate, but coded as 140 for a pass and 141 for
    // anything else.
    if (verdict) *verdict = pass ? 140 : 141;
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredFrequencyError(double* value, int* validity) {
  COperation op(*this, "GetMeasuredFrequencyError");
  return Guarded([&] {
    double v[3] = {};
    FetchList(op, "TTL_CARRFERR?", v, 3, 0);
    // Returns whichever of the second and third fields lies further from zero, with its sign: 12
    // and -20 give -20. If either is missing, kNoValue has the larger magnitude and wins, so half
    // a result is not reported as a whole one.
    const double hz = std::fabs(v[2]) > std::fabs(v[1]) ? v[2] : v[1];
    if (value) *value = hz;
    FinishFetch(op, validity);
    return CheckError();
  });
}

// Reads the slot powers of an inner loop sequence. The number of slots comes from
// SetInnerLoopPowerMeasurementConditions, which must run first; without it the slot count is 0 and
// every entry becomes kNoValue.
int CAnMt8820a::GetMeasuredInnerLoopPower2(double* values, int count, int* validity) {
  COperation op(*this, "GetMeasuredInnerLoopPower2");
  return Guarded([&] {
    if (!values) op.Fail(3, "Null pointer detected in method GetMeasuredInnerLoopPower2.");
    const int slots = innerLoopSlots_ == kUnsetSlots ? 0 : innerLoopSlots_;
    // Bounded by both the array and the sequence. With 50 slots and count = 60, the first 50
    // entries are read and the last 10 are filled with kNoValue.
    const int n = std::max(0, std::min(count, slots));
    if (n > 0)
      if (int r = GetMeasuredSlotPower(values, n, validity)) throw r;
    for (int i = n; i < count; ++i) values[i] = kNoValue;
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredIQError(double* origin, double* imbalance, int* validity) {
  COperation op(*this, "GetMeasuredIQError");
  return Guarded([&] {
    const double o = FetchValue(op, "AVG_ORGNOFS?");
    const double r = FetchValue(op, "AVG_IQIMB?");
    if (origin) *origin = o;
    if (imbalance) *imbalance = r == kNoValue || r + 100 == 0 ? kNoValue : std::fabs(r - 100) / (r + 100) * 100;
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredOccupiedBandwidth(double* hz, double* upper, double* lower, int* validity) {
  COperation op(*this, "GetMeasuredOccupiedBandwidth");
  return Guarded([&] {
    // The bandwidth is queried even when hz is null, whereas the two edge frequencies cost a query
    // only when the caller wants them.
    const double v = FetchValue(op, "OBW?");
    if (hz) *hz = v;
    if (upper) *upper = FetchValue(op, "OBWFREQ? UPPER");
    if (lower) *lower = FetchValue(op, "OBWFREQ? LOWER");
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredPhaseDiscontinuity(double* values, int count, int* validity) {
  COperation op(*this, "GetMeasuredPhaseDiscontinuity");
  return Guarded([&] {
    if (!values && count > 0) op.Fail(3, "Null pointer detected in method GetMeasuredPhaseDiscontinuity.");
    // The first field of the reply is skipped, so values[0] receives the second one. A negative
    // count is treated as 0: the query still goes out, but nothing is stored.
    FetchList(op, "SLOT_PHASEDISC? ALL", values, std::max(0, count), 1);
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredPower(double* filtered, double* broadband, int* validity) {
  COperation op(*this, "GetMeasuredPower");
  return Guarded([&] {
    if (filtered) *filtered = FetchValue(op, "AVG_FILTPWR?");
    if (broadband) *broadband = FetchValue(op, "AVG_POWER?");
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredFilterPower(double* value, int* validity) { return GetMeasuredPower(value, nullptr, validity); }

int CAnMt8820a::GetMeasuredBroadBandPower(double* value, int* validity) {
  return GetMeasuredPower(nullptr, value, validity);
}

// The per-slot fetches differ only in their query. Name is also turned into text, so error reports
// carry the right method. A null array is accepted when count is 0 or less, because nothing is
// stored then.
#define CP3_MT8820_SLOT_FETCH(Name, query)                                     \
  int CAnMt8820a::Name(double* values, int count, int* validity) {             \
    COperation op(*this, #Name);                                               \
    return Guarded([&] {                                                       \
      if (!values && count > 0) op.Fail(3, "Null pointer detected in method " #Name "."); \
      FetchList(op, query, values, std::max(0, count), 0);                    \
      FinishFetch(op, validity);                                               \
      return CheckError();                                                     \
    });                                                                        \
  }
CP3_MT8820_SLOT_FETCH(GetMeasuredSlotFrequencyError, "SLOT_FERR? HZALL")
CP3_MT8820_SLOT_FETCH(GetMeasuredSlotPower, "SLOT_PWR? ALL")
CP3_MT8820_SLOT_FETCH(GetMeasuredSlotVectorError, "SLOT_EVM? ALL")
#undef CP3_MT8820_SLOT_FETCH

int CAnMt8820a::GetMeasuredSpectrumEmissionMask(char* pass, double* margins, int count, int* validity) {
  COperation op(*this, "GetMeasuredSpectrumEmissionMask");
  return Guarded([&] {
    if (!pass) op.Fail(2, "Pointer pfValidation == NULL in method GetMeasuredSpectrumEmissionMask.");
    // The count matters only when margins are wanted; with margins null any count is accepted.
    if (margins && count != 4)
      op.Fail(2, "Error in method GetMeasuredSpectrumEmissionMask. Number of frequency bands should be = 4.");
    const std::string verdict = op.Ask("SMASKPASS?");
    if (verdict.find("PASS") != std::string::npos) {
      *pass = 1;
    } else if (verdict.find("FAIL") != std::string::npos) {
      *pass = 0;
    } else if (verdict.find('-') != std::string::npos || verdict.find('*') != std::string::npos) {
      *pass = 0;
      // Dashes or asterisks in place of a verdict are reported as not passed. The flag makes
      // FinishFetch look at the status when the caller passed no validity, so the missing result
      // is not taken for a genuine failure of the mask.
      measurementError_.store(true);
    } else {
      op.Fail(3, "Response error in method GetMeasuredSpectrumEmissionMask. Instrument response: %s", verdict.c_str());
    }
    if (margins) {
      double worst[8] = {};
      FetchList(op, "TTL_WORST_SMASK?", worst, 8, 0);
      // The reply holds two numbers for each of the four bands, and the first of each two is the
      // margin: fields 0, 2, 4 and 6.
      for (int i = 0; i < 4; ++i) margins[i] = worst[2 * i];
    }
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::GetMeasuredVectorError(double* evm, double* peak, double* phase, double* magnitude, int* validity) {
  COperation op(*this, "GetMeasuredVectorError");
  return Guarded([&] {
    const double v = FetchValue(op, "AVG_EVM?");
    if (evm) *evm = v;
    if (peak) *peak = FetchValue(op, "AVG_PVECTERR?");
    if (phase) *phase = FetchValue(op, "AVG_PHASEERR?");
    if (magnitude) *magnitude = FetchValue(op, "AVG_MAGTDERR?");
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::MarkerAmplitude(double* level, int* validity) {
  COperation op(*this, "MarkerAmplitude");
  return Guarded([&] {
    if (markerState_ == 0) op.Fail(7, "No marker has been set in method MarkerAmplitude.");
    const std::string reply = op.Ask("ZMKRL_SPM?");
    double v = 0.0;
    if (!COperation::Real(reply, &v)) op.Fail(3, "Invalid response from instrument in method MarkerAmplitude.");
    v = NoValue(v);
    // With a delta marker the result is relative to the level SetDeltaFrequencyMarker stored: -50
    // against a reference of -20 gives -30. A missing reading is left as it is, since subtracting
    // would hide the sentinel.
    if (markerState_ == 2 && v != kNoValue) v -= markerReferenceLevel_;
    if (level) *level = v;
    FinishFetch(op, validity);
    return CheckError();
  });
}

int CAnMt8820a::MarkerFrequency(double* hz, int* validity) {
  COperation op(*this, "MarkerFrequency");
  return Guarded([&] {
    if (markerState_ == 0) op.Fail(7, "No marker has been set in method MarkerFrequency.");
    const std::string reply = op.Ask("ZMKRF_SPM?");
    double v = 0.0;
    if (!COperation::Real(reply, &v)) op.Fail(3, "Invalid response from instrument in method MarkerFrequency.");
    v = NoValue(v);
    // The delta frequency is a distance without sign, so a marker 5 MHz below the reference and
    // one 5 MHz above it both read 5 MHz.
    if (markerState_ == 2 && v != kNoValue) v = std::fabs(v - markerReferenceHz_);
    if (hz) *hz = v;
    FinishFetch(op, validity);
    return CheckError();
  });
}

// Finds the strongest of ten points spread over the span and leaves the marker there. The marker
// must be on already. Resolution is a tenth of the span, and each point costs a command and a
// query.
int CAnMt8820a::FindPeak(int excursion) {
  COperation op(*this, "FindPeak");
  return Guarded([&] {
    if (markerState_ == 0) op.Fail(7, "No marker has been set in method FindPeak.");
    double span = 0.0;
    // The cache keeps the span in Hz, as SetSpectrumMeasurementConditions stores it, but the
    // instrument answers in MHz; hence the factor below, which applies to the queried value alone.
    if (!cache_.Get("SPMSPAN", &span)) {
      const std::string reply = op.Ask("SPMSPAN?");
      if (!COperation::Real(reply, &span)) op.Fail(3, "Invalid response from instrument in method FindPeak.");
      span *= 1e6;
    }
    // The spectrum is centred on the uplink frequency, so that is where the search is centred as
    // well.
    const std::string reply = op.Ask("ULFREQ?");
    double centre = 0.0;
    if (!COperation::Real(reply, &centre)) op.Fail(3, "Invalid response from instrument in method FindPeak.");
    if (excursion != 42) op.Fail(2, "Invalid peak excursion in method FindPeak.");
    double bestHz = 0.0, bestLevel = -DBL_MAX;
    for (int i = 0; i < 10; ++i) {
      // The middle of each tenth. For a centre of 1950 MHz and a span of 5 MHz the points run from
      // 1947.75 to 1952.25 MHz in steps of 0.5 MHz, so none falls on the edge of the span.
      const double hz = centre - span / 2 + (i + 0.5) * span / 10;
      op.Send("ZMKRP_SPM %f", hz);
      const std::string level = op.Ask("ZMKRL_SPM?");
      double v = 0.0;
      if (!COperation::Real(level, &v)) op.Fail(3, "Invalid response from instrument in method FindPeak.");
      // Strictly greater, so of two equal levels the one at the lower frequency is kept.
      if (v > bestLevel) {
        bestLevel = v;
        bestHz = hz;
      }
    }
    // The loop leaves the marker on its tenth point, so it has to be moved back to the best one.
    op.Send("ZMKRP_SPM %f", bestHz);
    // The marker is a normal one again. A delta reference taken earlier no longer applies, and the
    // next SetDeltaFrequencyMarker takes a new one at the peak.
    markerState_ = 1;
    return CheckError();
  });
}

// ---------------------------------------------------------------------------
// Condition setters

int CAnMt8820a::SetAverageCount(int count) {
  COperation op(*this, "SetAverageCount");
  return Guarded([&] {
    // The pattern of most setters here: a command is skipped only while state tracking is on and
    // the cache holds the same value, but the cache is updated in either case. The update comes
    // after the send, so a call that ends early on an error does not mark the value as set.
    if (StateTracking() && cache_.Holds("AVG", count)) return CheckError();
    // One cache entry stands for all the averages, so the counts must go out together.
    if (SpectrumAveraging())
      op.Send("PWR_AVG %d;FREQ_AVG %d;MOD_AVG %d;OBW_AVG %d;SPMAVG %d", count, count, count, count, count);
    else
      op.Send("PWR_AVG %d;FREQ_AVG %d;MOD_AVG %d;OBW_AVG %d", count, count, count, count);
    cache_.Set("AVG", count);
    return CheckError();
  });
}

int CAnMt8820a::SetChannelPowerMeasurementConditions(int detector, int pairs) {
  COperation op(*this, "SetChannelPowerMeasurementConditions");
  return Guarded([&] {
    const char* text = detector == 16   ? "OBW_DET POS;SMASK_DET POS"
                       : detector == 17 ? "OBW_DET NEG;SMASK_DET NEG"
                       : detector == 18 ? "OBW_DET AVG;SMASK_DET AVG"
                       : detector == 19 ? "OBW_DET SAMPLE;SMASK_DET SAMPLE"
                                        : nullptr;
    if (!text) op.Fail(2, "DetectorMode parameter error in method SetChannelPowerMeasurementConditions.");
    if (pairs > 2)
      op.Fail(2, "Invalid number of adjacent channel pairs in method SetChannelPowerMeasurementConditions.");
    op.Send("%s", text);
    // A negative number keeps the earlier choice of pairs. Nothing about the pairs is sent;
    // GetMeasuredAdjacentChannelLeakagePower uses pairs_ to choose its queries.
    if (pairs >= 0) pairs_ = pairs;
    return CheckError();
  });
}

int CAnMt8820a::SetDataPattern(int pattern) {
  COperation op(*this, "SetDataPattern");
  return Guarded([&] {
    static constexpr const char* kTexts[] = {"DTCHPAT ALL0", "DTCHPAT ALL1", "DTCHPAT PN9",
                                             "DTCHPAT PN15", "DTCHPAT ECHO", "DTCHPAT NODATA"};
    // The check protects the table index below: 110 is entry 0 and 115 entry 5, so 112 selects
    // PN9.
    if (pattern < 110 || pattern > 115) op.Fail(2, "State parameter error in method SetDataPattern.");
    if (!(StateTracking() && cache_.Holds("DTCHPAT", pattern))) {
      op.Send("%s", kTexts[pattern - 110]);
      cache_.Set("DTCHPAT", pattern);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetDeltaFrequencyMarker(double offset) {
  COperation op(*this, "SetDeltaFrequencyMarker");
  return Guarded([&] {
    if (markerState_ == 0) op.Fail(7, "No marker has been set in method SetDeltaFrequencyMarker.");
    if (markerState_ == 3) op.Fail(7, "imPEAK_MARKER state not handled in method SetDeltaFrequencyMarker.");
    // The first call after a normal marker reads its position and level and makes them the
    // reference. Further calls keep that reference, so offsets do not add up: from 1950 MHz, +5
    // MHz and then +10 MHz give 1955 and 1960 MHz.
    if (markerState_ == 1) {
      double level = 0.0, hz = 0.0;
      if (!COperation::Real(op.Ask("ZMKRL_SPM?"), &level) || !COperation::Real(op.Ask("ZMKRF_SPM?"), &hz))
        op.Fail(3, "Invalid response from instrument in method SetDeltaFrequencyMarker.");
      markerReferenceLevel_ = level;
      markerReferenceHz_ = hz;
      // Set after both replies were converted; a failed reading leaves the marker normal and the
      // next call tries again.
      markerState_ = 2;
    } else if (markerState_ != 2) {
      op.Fail(7, "Invalid marker state in method SetDeltaFrequencyMarker.");
    }
    op.Send("ZMKRP_SPM %f", markerReferenceHz_ + offset);
    return CheckError();
  });
}

int CAnMt8820a::SetDownlinkPowerLevel2(int state) {
  COperation op(*this, "SetDownlinkPowerLevel");
  return Guarded([&] {
    // -1 means leave the output as it is, and nothing is sent.
    if (state == -1) return CheckError();
    if (state != 0 && state != 1) op.Fail(2, "State parameter error in method SetDownlinkPowerLevel.");
    if (!(StateTracking() && cache_.Holds("LVL", state))) {
      op.Send(state ? "LVL ON" : "LVL OFF");
      if (state) op.Opc();
      cache_.Set("LVL", state);
    }
    return CheckError();
  });
}

void CAnMt8820a::SendDownlinkLevel(COperation& op, double dBm) {
  // Recorded before the cache check, so dlLevel_ follows the request even when the command is
  // skipped.
  dlLevel_ = dBm;
  // Changes within 0.01 dB are not worth a command: after -60, a request for -60.004 is skipped.
  // The cache then still holds -60, the level really sent, so a series of tiny steps is sent once
  // it has moved far enough.
  if (StateTracking() && cache_.Holds("OLVL", dBm, 0.01)) return;
  op.Send("OLVL %lf", dBm);
  op.Opc();
  cache_.Set("OLVL", dBm);
}

int CAnMt8820a::SetDownlinkPowerLevel(double dBm) {
  COperation op(*this, "SetDownlinkPowerLevel");
  return Guarded([&] {
    SendDownlinkLevel(op, dBm);
    return CheckError();
  });
}

int CAnMt8820a::SetDownlinkScramblingCodes(int primary, int secondary) {
  COperation op(*this, "SetDownlinkScramblingCodes");
  return Guarded([&] {
    const bool tracking = StateTracking();
    if (!(tracking && cache_.Holds("PRISCRCODE", primary))) {
      op.Send("PRISCRCODE %d", primary);
      cache_.Set("PRISCRCODE", primary);
    }
    // -1 leaves the secondary code alone. The codes are cached separately, so changing one does
    // not resend the other.
    if (secondary != -1 && !(tracking && cache_.Holds("DDPCHSSCRCODE", secondary))) {
      op.Send("DDPCHSSCRCODE %d", secondary);
      cache_.Set("DDPCHSSCRCODE", secondary);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetFrequencyMarker2(int state) {
  COperation op(*this, "SetFrequencyMarker");
  return Guarded([&] {
    if (state != 0 && state != 1) op.Fail(2, "Invalid marker state in method SetFrequencyMarker.");
    op.Send(state ? "ZMKR_SPM ON" : "ZMKR_SPM OFF");
    // The two accepted states match markerState_ 0 and 1. Switching on therefore also turns a
    // delta marker back into a normal one.
    markerState_ = state;
    return CheckError();
  });
}

int CAnMt8820a::SetFrequencyMarker(double hz) {
  COperation op(*this, "SetFrequencyMarker");
  return Guarded([&] {
    // Needed only when no marker is on. A delta marker is simply moved, and the next assignment
    // makes it normal.
    if (markerState_ == 0) op.Send("ZMKR_SPM ON");
    op.Send("ZMKRP_SPM %f", hz);
    markerState_ = 1;
    return CheckError();
  });
}

// Selects the external reference (30) or the internal one (32). The choice is not cached, so every
// call sends the command and an external reference has its lock checked anew.
int CAnMt8820a::SetFrequencyReference(int source, double hz) {
  COperation op(*this, "SetFrequencyReference");
  return Guarded([&] {
    if (source == 30) {
      if (hz > 0) {
        // The command takes whole megahertz, so a fraction is dropped: 13000000 Hz becomes "REF
        // 13MHZEXT". The range check comes before the cast, because converting an oversized double
        // to int is undefined.
        const double mhz = std::trunc(hz / 1e6);
        if (!(mhz <= INT32_MAX)) op.Fail(3, "Conversion error in method SetFrequencyReference.");
        op.Send("REF %dMHZEXT", static_cast<int>(mhz));
      } else {
        op.Send("REF 10MHZEXT");
      }
      // The command alone does not show whether the external signal is usable. A reply that names
      // the internal reference or an invalid one is reported as not locked.
      const std::string reply = op.Ask("EXTREF?");
      if (reply.find("INT") != std::string::npos || reply.find("INVALID") != std::string::npos)
        op.Fail(3, "External reference is not locked. Instrument response: %s", reply.c_str());
    } else if (source == 32) {
      op.Send("REF 10MHZINT");
    } else {
      op.Fail(2, "Invalid frequency source in method SetFrequencyReference.");
    }
    return CheckError();
  });
}

int CAnMt8820a::SetInnerLoopPowerMeasurementConditions(int step) {
  COperation op(*this, "SetInnerLoopPowerMeasurementConditions");
  return Guarded([&] {
    if (step != 134 && step != 135)
      op.Fail(2, "Invalid transmission step in method SetInnerLoopPowerMeasurementConditions.");
    if (!(StateTracking() && cache_.Holds("ILP_TPC", step))) {
      op.Send(step == 134 ? "ILP_TPC E" : "ILP_TPC F");
      cache_.Set("ILP_TPC", step);
    }
    // Kept outside the cache check so that the slot count is right even when the command was
    // skipped. GetMeasuredInnerLoopPower2 reads 50 slots after step 134 and 100 after step 135.
    innerLoopStep_ = step;
    innerLoopSlots_ = step == 134 ? 50 : 100;
    return CheckError();
  });
}

int CAnMt8820a::SetInstrumentMode(int mode) {
  COperation op(*this, "SetInstrumentMode");
  return Guarded([&] {
    // Each mode sets one or two switches, and the pair is cached as a single value under "MODE".
    const char* text = mode == 1300 ? "CALLPROC ON;MOD ON" : mode == 1301 ? "CALLPROC OFF;MOD ON" : mode == 1302 ? "MOD OFF" : nullptr;
    if (!text) op.Fail(2, "Invalid instrument mode in method SetInstrumentMode.");
    if (!(StateTracking() && cache_.Holds("MODE", mode))) {
      op.Send("%s", text);
      op.Opc();
      cache_.Set("MODE", mode);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetInternationalMobileSubscriberIdentity(const char* imsi) {
  COperation op(*this, "SetInternationalMobileSubscriberIdentity");
  return Guarded([&] {
    // Only digits go into the command: a ';' would add a command of its own.
    if (!AllDigits(imsi, 15, false)) {
      // The report quotes at most 64 characters, so an overlong text cannot flood the message;
      // null is shown as an empty text of length 0.
      const std::string text = imsi ? std::string(imsi, strnlen(imsi, 64)) : std::string();
      op.Fail(2,
              "Invalid IMSI in method SetInternationalMobileSubscriberIdentity. Received: \"%s\" (length %d); "
              "15 digits expected.",
              text.c_str(), static_cast<int>(text.size()));
    }
    if (StateTracking() && cache_.HoldsText("IMSI", imsi, true)) return CheckError();
    op.Send("IMSI %s", imsi);
    cache_.SetText("IMSI", imsi);
    return CheckError();
  });
}

int CAnMt8820a::SetModulationMeasurementConditions(int mode) {
  COperation op(*this, "SetModulationMeasurementConditions");
  return Guarded([&] {
    if (mode != 40 && mode != 41) op.Fail(2, "ModulationMode parameter error in method SetModulationMode.");
    if (!(StateTracking() && cache_.Holds("MA_MEASOBJ", mode))) {
      op.Send(mode == 40 ? "MA_MEASOBJ WCDMA" : "MA_MEASOBJ QPSK");
      cache_.Set("MA_MEASOBJ", mode);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetNetworkParameters(int mcc, int mnc, int lac) {
  COperation op(*this, "SetNetworkParameters");
  return Guarded([&] {
    const bool tracking = StateTracking();
    if (!(tracking && cache_.Holds("MCC", mcc))) {
      op.Send("MCC %d", mcc);
      cache_.Set("MCC", mcc);
    }
    if (!(tracking && cache_.Holds("MNC", mnc))) {
      op.Send("MNC %d", mnc);
      cache_.Set("MNC", mnc);
    }
    if (!(tracking && cache_.Holds("LAC", lac))) {
      // The area code goes out in hexadecimal, unlike the two decimal codes above: 4096 is sent as
      // "LAC 1000".
      op.Send("LAC %x", static_cast<unsigned>(lac));
      cache_.Set("LAC", lac);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetParameterInteger(int kind, int value) {
  // Kinds 4 (display) and 5 (origin offset) are handled here and the rest goes to the base class.
  // The display command is sent every time, while the origin offset is cached.
  if (kind != 4 && kind != 5) return CBase3gppMobileTester::SetParameterInteger(kind, value);
  COperation op(*this, "SetParameter");
  return Guarded([&] {
    if (kind == 4) {
      if (value != 0 && value != 1) op.Fail(2, "Invalid display parameter in method SetParameter.");
      op.Send(value ? "DISPL ON;SCREEN ON;REMDISP REMAIN" : "DISPL OFF;SCREEN OFF");
    } else {
      if (value != 0 && value != 1) op.Fail(2, "Invalid include origin offset parameter in method SetParameter.");
      if (!(StateTracking() && cache_.Holds("INC_ORGNOFS", value))) {
        op.Send(value ? "INC_ORGNOFS ON" : "INC_ORGNOFS OFF");
        cache_.Set("INC_ORGNOFS", value);
      }
    }
    return CheckError();
  });
}

int CAnMt8820a::SetParameterDouble(int kind, double seconds) {
  if (kind != 2 && kind != 3) return CBase3gppMobileTester::SetParameterDouble(kind, seconds);
  COperation op(*this, "SetParameter (double)");
  return Guarded([&] {
    const double us = seconds * 1e6;
    if (kind == 2) {
      // The start time is sent as whole microseconds: 0.0001234 s is 123.4 us and becomes
      // "PWRCALSTTM 123". The cache holds the rounded value, so times that round alike cause one
      // command.
      const double rounded = std::round(us);
      // Written as a negated range so that NaN, which fails both comparisons, is refused before
      // the cast.
      if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) op.Fail(3, "Conversion error in method SetParameter (double).");
      if (!(StateTracking() && cache_.Holds("PWRCALSTTM", rounded))) {
        op.Send("PWRCALSTTM %d", static_cast<int>(rounded));
        cache_.Set("PWRCALSTTM", rounded);
      }
    } else if (!(StateTracking() && cache_.Holds("PWRCALDURAT", us))) {
      // The duration keeps its fraction of a microsecond, unlike the start time, so it needs no
      // integer range check.
      op.Send("PWRCALDURAT %lf", us);
      cache_.Set("PWRCALDURAT", us);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetPhysicalChannel(int channel, double dB, int state) {
  COperation op(*this, "SetPhysicalChannel");
  return Guarded([&] {
    const TChannelMnemonics* row = nullptr;
    for (const TChannelMnemonics& r : kChannels)
      if (r.channel == channel) row = &r;
    if (!row || state < -1 || state > 1) op.Fail(2, "State parameter error in method SetPhysicalChannel.");
    const std::string level = "LEVEL" + std::to_string(channel), onOff = "STATE" + std::to_string(channel);
    // The skip needs the level to match and, if a state was given, the state as well. If either
    // differs both are sent together, as in "CPICHPWR -10.000000DB;CPICH ON".
    if (StateTracking() && cache_.Holds(level, dB) && (state == -1 || cache_.Holds(onOff, state))) return CheckError();
    if (state == -1)
      op.Send("%s %fDB", row->level, dB);
    else
      op.Send("%s %fDB;%s %s", row->level, dB, row->onOff, state ? "ON" : "OFF");
    cache_.Set(level, dB);
    if (state != -1) cache_.Set(onOff, state);
    return CheckError();
  });
}

// Sets codes, rates and timing offsets. The command text is built first and sent in one piece, so
// a parameter error in any branch ends the call before anything reaches the instrument. -1 means
// that a parameter was not given, and each channel refuses the ones it has no use for.
int CAnMt8820a::SetPhysicalChannel2(int channel, int code, int rate, int offset) {
  COperation op(*this, "SetPhysicalChannel");
  return Guarded([&] {
    std::string text;
    int rmc = -1;
    switch (channel) {
      case 1005:
        text = op.Format("SCCPCHCODE %d", code);
        if (rate != -1) text += op.Format(";SCCPCHRATE %d", rate);
        if (offset != -1) text += op.Format(";SCCPCHTOFS %d", offset);
        break;
      case 1006:
        if (rate != -1 || offset != -1) op.Fail(2, "PICH parameter error in method SetPhysicalChannel.");
        text = op.Format("PICHCODE %d", code);
        break;
      case 1008:
        if (rate != -1 || offset != -1) op.Fail(2, "AICH parameter error in method SetPhysicalChannel.");
        text = op.Format("AICHCODE %d", code);
        break;
      case 1011: {
        // Rate 100 selects voice coding, 101 to 104 a reference channel, and -1 leaves the coding
        // alone. Rate 101 with code 9 and offset 0 gives "CHCODING REFMEASCH;MAXRATE
        // 12.2;DDPCHCODE 9;DDPCHSACODE 9;DDPCHTOFS 0".
        if (rate == 100) {
          text = "CHCODING VOICE;";
        } else if (const TRmc* row = FindRmc(rate)) {
          text = row->coding;
          rmc = rate;
        } else if (rate != -1) {
          op.Fail(2, "D_DPCH symbol rate parameter error in method SetPhysicalChannel.");
        }
        text += op.Format("DDPCHCODE %d;DDPCHSACODE %d", code, code);
        if (offset >= 0) text += op.Format(";DDPCHTOFS %d", offset);
        break;
      }
      case 1150:
        if (code != -1 || offset != -1) op.Fail(2, "PRACH parameter error in method SetPhysicalChannel.");
        // Without a rate there is nothing left to set for this channel, so the call succeeds
        // without a command.
        if (rate < 0) return CheckError();
        text = op.Format("PRACHRATE %d", rate);
        break;
      case 1160:
        if (code != -1 || offset != -1) op.Fail(2, "U_DPCH parameter error in method SetPhysicalChannel.");
        if (rate < 0) return CheckError();
        text = op.Format("UDPCHRATE %d", rate);
        break;
      default:
        op.Fail(2, "Channel parameter error in method SetPhysicalChannel.");
    }
    const std::string key = "CODES" + std::to_string(channel);
    // The whole text is the cached value, so a change in any one parameter resends all of them for
    // that channel.
    if (!(StateTracking() && cache_.HoldsText(key, text))) {
      op.SendText(text);
      cache_.SetText(key, text);
    }
    // Remembered also when the command was skipped. ReceiverConditions falls back on rmc_ when it
    // is given no channel; voice coding and the other channels leave it unchanged.
    if (rmc > 0) rmc_ = rmc;
    return CheckError();
  });
}

void CAnMt8820a::ReceiverConditions(COperation& op, int rmc, int samples) {
  // -1 takes the channel remembered from SetPhysicalChannel2 or from an earlier call. If there was
  // none, rmc_ is still -1, the lookup finds no row, and the call fails.
  if (rmc == -1) rmc = rmc_;
  const TRmc* row = FindRmc(rmc);
  if (!row) op.Fail(2, "RMC parameter error in method SetReceiverMeasurementConditions.");
  if (StateTracking() && cache_.Holds("BER_RMC", rmc) && cache_.Holds("BER_SAMPLE", samples)) return;
  op.Send("BER_SAMPLE %d", samples);
  // Time to receive the samples plus a margin of 5.5 s. For 10000 samples at 12200 bit/s that is
  // 0.82 + 5.5 = 6.32 s; the instrument gets the whole seconds, 6, while berTimeout_ keeps the
  // fraction.
  berTimeout_ = static_cast<double>(samples) / row->rate + 5.5;
  const double seconds = std::trunc(berTimeout_);
  if (!(seconds >= INT32_MIN && seconds <= INT32_MAX))
    op.Fail(3, "Conversion error in method SetReceiverMeasurementConditions.");
  op.Send("RX_TIMEOUT %d", static_cast<int>(seconds));
  rmc_ = rmc;
  // Channel and sample count are stored together after both commands, because the timeout depends
  // on both; a new channel with the same count must send a new timeout.
  cache_.Set("BER_RMC", rmc);
  cache_.Set("BER_SAMPLE", samples);
}

int CAnMt8820a::SetReceiverMeasurementConditions(int rmc, int samples) {
  COperation op(*this, "SetReceiverMeasurementConditions");
  return Guarded([&] {
    ReceiverConditions(op, rmc, samples);
    return CheckError();
  });
}

int CAnMt8820a::SetReceiverMeasurementConditions2(int samples, double limit) {
  COperation op(*this, "SetReceiverMeasurementConditions");
  return Guarded([&] {
    ReceiverConditions(op, -1, samples);
    if (!(StateTracking() && cache_.Holds("BER_LIMIT", limit))) {
      op.Send("BER_LIMIT %f", limit);
      cache_.Set("BER_LIMIT", limit);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetSequentialOutput(int step, int length, int state) {
  COperation op(*this, "SetSequentialOutput");
  return Guarded([&] {
    if (state < -1 || state > 1) op.Fail(2, "State parameter error in method SetSequentialOutput.");
    // Step and length are not cached and go out on every call, before the switch, so the sequence
    // starts with the new values. State -1 sets them without touching the switch.
    op.Send("SEQOUTSTEP %d;SEQOUTLENG %d", step, length);
    if (state == 1) op.Send("SEQOUTSW ON");
    if (state == 0) op.Send("SEQOUTSW OFF");
    return CheckError();
  });
}

int CAnMt8820a::SetSignallingSecurity(const char* keys, int integrity) {
  COperation op(*this, "SetSignallingSecurity");
  return Guarded([&] {
    // Hexadecimal digits only; the key itself never goes into a report.
    if (!AllDigits(keys, 32, true))
      op.Fail(2,
              "Invalid authentication key in method SetSignallingSecurity. 32 hexadecimal digits expected, length "
              "received: %d",
              keys ? static_cast<int>(strnlen(keys, 1024)) : 0);
    if (integrity != 0 && integrity != 1)
      op.Fail(2, "Invalid integrity protection state in method SetSignallingSecurity.");
    if (!(StateTracking() && cache_.HoldsText("AUTHENT", keys, true))) {
      // The length check above guarantees 32 digits, so the four groups of eight below cover the
      // key exactly and no substr starts beyond its end.
      const std::string k(keys, 32);
      op.Send("AUTHENT_KEYALL %s,%s,%s,%s", k.substr(0, 8).c_str(), k.substr(8, 8).c_str(), k.substr(16, 8).c_str(),
              k.substr(24, 8).c_str());
      cache_.SetText("AUTHENT", k);
    }
    if (!(StateTracking() && cache_.Holds("INTEGRITY", integrity))) {
      op.Send(integrity ? "INTEGRITY ON" : "INTEGRITY OFF");
      cache_.Set("INTEGRITY", integrity);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetSlotModulationMeasurementConditions(int slots, int step) {
  COperation op(*this, "SetSlotModulationMeasurementConditions");
  return Guarded([&] {
    if (slots <= 0) op.Fail(2, "Invalid number of slots in method SetSlotModulationMeasurementConditions.");
    // Only remembered here; no command is sent. The check keeps a slot count of zero or less out
    // of the stored value.
    slotModulationSlots_ = slots;
    phaseStep_ = step;
    return CheckError();
  });
}

int CAnMt8820a::SetSlotPowerMeasurementConditions(int slots) {
  return Guarded([&] {
    slotPowerSlots_ = slots;
    return CheckError();
  });
}

int CAnMt8820a::SetSpectrumEmissionMaskLimits(double* limits, int count, int band) {
  COperation op(*this, "SetSpectrumEmissionMaskLimits");
  return Guarded([&] {
    if (!limits || (count != 5 && count != 6)) op.Fail(2, "Invalid array length in method SetSpectrumEmissionMaskLimits.");
    if (band != 0 && band != 1) op.Fail(2, "Invalid detector mode in method SetSpectrumEmissionMaskLimits.");
    // The mask template must be open before its levels can be written, and it is closed again
    // below. The command also selects another screen, so screen_ has to be brought in line with
    // it.
    op.Send("SCRSEL FMEAS;TEMPOPN SMASK");
    screen_ = 1;
    for (int i = 0; i < 5; ++i) op.Send("TEMPLVL_SMASK %d,%lf", i + 1, limits[i]);
    if (count == 6) op.Send("LMTLVL_SMASK %lf", limits[5]);
    op.Send("TEMPCLS SMASK");
    if (!(StateTracking() && cache_.Holds("SMASK_ADDLIMIT", band))) {
      op.Send(band ? "SMASK_ADDLIMIT WCDMA1900" : "SMASK_ADDLIMIT NON");
      cache_.Set("SMASK_ADDLIMIT", band);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetSpectrumMeasurementConditions(double span, double rbw, int detector) {
  COperation op(*this, "SetSpectrumMeasurementConditions");
  return Guarded([&] {
    // The span is raised to the next one the instrument offers: 3 MHz becomes 5 MHz and 10 MHz
    // becomes 25 MHz. Anything above 25 MHz gives 0, which marks it as invalid, and so does NaN.
    const double spanEdge = span <= 5e6 ? 5e6 : span <= 2.5e7 ? 2.5e7 : 0;
    if (spanEdge == 0) op.Fail(2, "Invalid span in method SetSpectrumMeasurementConditions.");
    double rbwEdge = -DBL_MAX;
    // -DBL_MAX means that no bandwidth was given and the present one stays. Other values are
    // raised to the next step, so 50 kHz becomes 100 kHz; above 300 kHz the call fails.
    if (rbw > -DBL_MAX) {
      rbwEdge = rbw <= 30e3 ? 30e3 : rbw <= 100e3 ? 100e3 : rbw <= 300e3 ? 300e3 : 0;
      if (rbwEdge == 0) op.Fail(2, "Invalid resolution bandwidth in method SetSpectrumMeasurementConditions.");
    }
    // The last argument check. All of them come before the first command, so a refused call leaves
    // the instrument and the cache as they were.
    if (detector != -1 && detector != 15 && detector != 20)
      op.Fail(2, "Invalid detector mode in method SetSpectrumMeasurementConditions.");
    const bool tracking = StateTracking();
    if (!(tracking && cache_.Holds("SPMSPAN", spanEdge))) {
      op.Send(spanEdge == 5e6 ? "SPMSPAN 5" : "SPMSPAN 25");
      // Stored in Hz although the command takes MHz; FindPeak reads this entry and counts on Hz.
      cache_.Set("SPMSPAN", spanEdge);
    }
    if (rbwEdge > -DBL_MAX && !(tracking && cache_.Holds("SPMRBW", rbwEdge))) {
      op.Send(rbwEdge == 30e3 ? "SPMRBW 30KHZ" : rbwEdge == 100e3 ? "SPMRBW 100KHZ" : "SPMRBW 300KHZ");
      cache_.Set("SPMRBW", rbwEdge);
    }
    if (detector != -1 && !(tracking && cache_.Holds("SPMDETECT", detector))) {
      op.Send(detector == 15 ? "SPMDETECT PEAK" : "SPMDETECT RMS");
      cache_.Set("SPMDETECT", detector);
    }
    return CheckError();
  });
}

// Reduces to setting the expected level from the carrier; the second level has no effect on this
// model.
int CAnMt8820a::SetSpuriousEmissionMeasurementConditions(double carrierLevel, double) {
  return SetExpectedPowerLevel(carrierLevel);
}

int CAnMt8820a::SetTransmissionPowerControl(int pattern, int step, int algorithm) {
  COperation op(*this, "SetTransmissionPowerControl");
  return Guarded([&] {
    const char* text = pattern == 120 ? "TPCPAT ALL0" : pattern == 121 ? "TPCPAT ALL1" : pattern == 122 ? "TPCPAT ILPC" : nullptr;
    if (!text) op.Fail(2, "Invalid bit sequence in method SetTransmissionPowerControl.");
    const bool tracking = StateTracking();
    if (!(tracking && cache_.Holds("TPCPAT", pattern))) {
      op.Send("%s", text);
      cache_.Set("TPCPAT", pattern);
    }
    // Follows the requested pattern whether or not the command had to be sent.
    tpcPattern_ = pattern;
    if (!(tracking && cache_.Holds("TPCSTEP", step))) {
      op.Send("TPCSTEP %d", step);
      cache_.Set("TPCSTEP", step);
    }
    if (!(tracking && cache_.Holds("TPCALGO", algorithm))) {
      op.Send("TPCALGO %d", algorithm);
      cache_.Set("TPCALGO", algorithm);
    }
    return CheckError();
  });
}

int CAnMt8820a::SetTrigger(int source, int slope, double, double delay) {
  COperation op(*this, "SetTrigger");
  return Guarded([&] {
    const char* text = source == 30 ? "TRGSRC EXT" : source == 31 ? "TRGSRC FREE" : source == 32 ? "TRGSRC INT" : nullptr;
    // Only the video source looks at the slope, and it needs one: 2 selects the rising edge and 3
    // the falling edge. The other sources ignore slope, and the level is not used for any source.
    if (source == 33) {
      text = slope == 2 ? "TRGSRC RISEVIDEO" : slope == 3 ? "TRGSRC FALLVIDEO" : nullptr;
      if (!text) op.Fail(2, "Invalid trigger slope parameter in method SetTrigger.");
    }
    if (!text) op.Fail(2, "Invalid trigger mode parameter in method SetTrigger.");
    const bool tracking = StateTracking();
    // The measuring object has to be OTHER, kept as 5, before the trigger is set. Index 5 is also
    // the entry of delay_ updated below.
    if (!(tracking && measuringObject_ == 5)) {
      op.Send("MEASOBJ OTHER");
      measuringObject_ = 5;
    }
    // Source and slope share one cached number, so a change of edge counts as a change: video
    // rising is 332, video falling 333, external 300.
    const int key = source * 10 + (source == 33 ? slope : 0);
    if (!(tracking && cache_.Holds("TRGSRC", key))) {
      op.Send("%s", text);
      cache_.Set("TRGSRC", key);
    }
    // -DBL_MAX leaves the delay alone. The argument is in seconds and so is the cache, but the
    // command and delay_ use milliseconds: 0.002 is sent as "TRGDELAY 2.000000MS".
    if (delay > -DBL_MAX && !(tracking && cache_.Holds("TRGDELAY", delay))) {
      op.Send("TRGDELAY %fMS", delay * 1000);
      cache_.Set("TRGDELAY", delay);
      delay_[5] = delay * 1000;
    }
    return CheckError();
  });
}

int CAnMt8820a::SetUplinkPowerLevel(double dBm) { return SetExpectedPowerLevel(dBm); }

int CAnMt8820a::SetUplinkScramblingCodes(int code, int prach) {
  COperation op(*this, "SetUplinkScramblingCodes");
  return Guarded([&] {
    if (StateTracking() && cache_.Holds("UDPCHSCRCODE", code) && cache_.Holds("PRACHSCRCODE", prach))
      return CheckError();
    // The uplink code is sent in hexadecimal and the PRACH code in decimal, so 255 for both goes
    // out as FF and 255. -1 for the PRACH code leaves that one out of the command.
    if (prach == -1)
      op.Send("UDPCHSCRCODE %X", static_cast<unsigned>(code));
    else
      op.Send("UDPCHSCRCODE %X;PRACHSCRCODE %d", static_cast<unsigned>(code), prach);
    cache_.Set("UDPCHSCRCODE", code);
    cache_.Set("PRACHSCRCODE", prach);
    return CheckError();
  });
}

int CAnMt8820a::SetBetaFactors(int c, int d) {
  COperation op(*this, "SetBetaFactors");
  return Guarded([&] {
    const bool tracking = StateTracking();
    if (!(tracking && cache_.Holds("UDPCCHBETAC", c))) {
      op.Send("UDPCCHBETAC %d", c);
      cache_.Set("UDPCCHBETAC", c);
    }
    if (!(tracking && cache_.Holds("UDPDCHBETAD", d))) {
      op.Send("UDPDCHBETAD %d", d);
      cache_.Set("UDPDCHBETAD", d);
    }
    return CheckError();
  });
}

// ---------------------------------------------------------------------------
// CAnMt8820b

int CAnMt8820b::Reset() {
  COperation op(*this, "Reset");
  return Guarded([&] {
    ResetSteps(op);
    op.Opc();
    op.Send("TDM_MEASMODE FAST");
    return CheckError();
  });
}

// The channel is taken from rmc_ and not from the argument, so SetPhysicalChannel2 must have
// selected a reference channel before. Confidence measurement is switched off, as this form has no
// limit to judge against.
int CAnMt8820b::SetReceiverMeasurementConditions(int, int samples) {
  COperation op(*this, "SetReceiverMeasurementConditions");
  return Guarded([&] {
    ReceiverConditions(op, -1, samples);
    if (!(StateTracking() && cache_.Holds("CONF_MEAS", 0))) {
      op.Send("CONF_MEAS OFF");
      cache_.Set("CONF_MEAS", 0);
    }
    return CheckError();
  });
}

// The form with a limit, which switches confidence measurement on. It shares the "CONF_MEAS" entry
// with the form above, so alternating between the two resends the switch each time.
int CAnMt8820b::SetReceiverMeasurementConditions2(int samples, double limit) {
  COperation op(*this, "SetReceiverMeasurementConditions");
  return Guarded([&] {
    ReceiverConditions(op, -1, samples);
    // Switch and limit travel in one command, so both must match to skip it. After the form
    // without a limit has switched the measurement off, the same limit is sent again along with
    // the switch.
    if (!(StateTracking() && cache_.Holds("CONF_MEAS", 1) && cache_.Holds("BER_LIMIT", limit))) {
      op.Send("CONF_MEAS ON;BER_LIMIT %f", limit);
      cache_.Set("CONF_MEAS", 1);
      cache_.Set("BER_LIMIT", limit);
    }
    return CheckError();
  });
}

}  // namespace cellprobe3
