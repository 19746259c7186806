// CAgE5515x: the measurement fetches and the condition setters.
#include <benchplat/clock.h>
#include <driverframe/error_report.h>
#include <driverframe/parse.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "agilent_wcdma.h"

namespace cellprobe3 {
namespace {

// Marks a cached level, target or frequency that has not been set or read yet. It is compared with
// == and so must be stored unchanged. It also lies below any usable level, so a "greater than"
// test on it fails.
constexpr double kUnset = -DBL_MAX;
// Stands in outputs for a result the instrument could not measure. Callers compare it with ==
// before doing arithmetic, which works because it is copied and never computed.
constexpr double kNoValue = driverframe::kNoValue;

// A field the instrument could not measure.
bool NotAvailable(const std::string& field) {
  // The match is by substring, so a sign, blanks or a line end around the number do not matter.
  // Pass a single field: in a whole trace, one missing entry would mark the complete text as not
  // available.
  return field.find("9.91E37") != std::string::npos || field.find("9.91E+37") != std::string::npos ||
         field.find("9.91e+37") != std::string::npos;
}

// Only the end of the text is stripped; leading blanks stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Splits at every comma and keeps empty fields, so positions stay aligned with the reply: "1,,2"
// gives three fields, the middle one empty. An empty or blank reply gives no fields at all, not
// one empty field.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) return fields;
  while (true) {
    const size_t comma = trimmed.find(',', start);
    fields.push_back(trimmed.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// The values a span or bandwidth is rounded up to, with their commands.
constexpr double kSpans[] = {125000,   500000,   1250000,  2500000,  4000000,  5000000,
                             10000000, 12000000, 20000000, 40000000, 80000000, 100000000};
constexpr double kBandwidths[] = {1000, 3000, 10000, 30000, 100000, 300000, 1000000, 5000000};

}  // namespace

// ---------------------------------------------------------------------------
// Fetch helpers

int CAgE5515x::ReadIntegrity(const char* method, const std::string& reply, int* integrity) {
  // strtol stops at the first character that is not part of the number, so a combined reply such
  // as "0,-23.4" can be passed whole and yields 0. The slot count of the inner loop trace is read
  // through here as well.
  const char* text = reply.c_str();
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // end equals text when there were no digits to convert. The range test keeps the narrowing to
  // int below from changing the value where long is wider than int.
  if (end == text || value < INT_MIN || value > INT_MAX)
    return ReportError(3, "Conversion error in method %s. Instrument response: %s", method, reply.c_str());
  *integrity = static_cast<int>(value);
  return 0;
}

int CAgE5515x::ReadValue(const char* method, const std::string& text, double* value) {
  // This has to come before the parse, because 9.91E37 is itself a well-formed number and would
  // otherwise reach the caller as a huge reading. A missing value counts as success here; whether
  // the measurement was good is decided from the integrity.
  if (NotAvailable(text)) {
    *value = kNoValue;
    return 0;
  }
  if (!driverframe::ParseReal(text, value))
    return ReportError(3, "Conversion error in method %s. Instrument response: %s", method, text.c_str());
  return 0;
}

int CAgE5515x::Judge(const char* method, int integrity, int* validity) {
  // The validity pointer chooses how a bad measurement is reported. With one, the integrity is
  // translated into it and the call succeeds; without one, an integrity above zero becomes error
  // 4. Zero and negative integrities pass in the second case.
  if (validity) {
    *validity = IntegrityToValidity(integrity);
    return 0;
  }
  // Callers that have already stored their results leave them in place when this fails, so an
  // output may be filled although the method returns an error.
  if (integrity > 0) return ReportError(4, "%s measurement error. Integrity = %d", method, integrity);
  return 0;
}

int CAgE5515x::FetchWithIntegrity(const char* method, const char* integrityQuery, const char* valueQuery,
                                  double* value, int* validity) {
  std::string reply;
  int integrity = 0;
  if (int code = Ask(method, integrityQuery, &reply)) return code;
  if (int code = ReadIntegrity(method, reply, &integrity)) return code;
  // A null value skips the second query but still judges the integrity. Callers that require a
  // value must reject null themselves, as GetMeasuredFrequencyError does.
  if (value) {
    if (int code = Ask(method, valueQuery, &reply)) return code;
    if (int code = ReadValue(method, reply, value)) return code;
  }
  if (int code = Judge(method, integrity, validity)) return code;
  return CheckError();
}

// A comma-separated trace into values[0..count-1] after `skip` leading
// fields; missing entries are -999999.0 with a validity pointer, an error
// without one.
int CAgE5515x::ReadTrace(const char* method, const std::string& text, double* values, int count, int* validity,
                         int skip) {
  // Nothing is read or written for a count of zero or less, and the fill further down can rely on
  // a positive count.
  if (count < 1) return 0;
  const std::vector<std::string> fields = Fields(text);
  int read = 0;
  // The loop ends at whichever runs out first, the fields or the caller's array. With skip 1,
  // count 5 and the reply "3,1.0,2.0", values[0] is 1.0, values[1] is 2.0 and read ends at 2.
  for (size_t i = static_cast<size_t>(skip); i < fields.size() && read < count; ++i, ++read)
    if (int code = ReadValue(method, fields[i], &values[read])) return code;
  if (read < count) {
    if (!validity)
      return ReportError(3, "No value found in instrument response for index %d in method %s.", read, method);
    // In the example above, entries 2 to 4 are filled here, so no element keeps old contents after
    // a short reply.
    std::fill(values + read, values + count, kNoValue);
  }
  return 0;
}

int CAgE5515x::ReapplyPowerControl() {
  // -1 means no power control mode has been chosen yet. It is replaced because
  // SetTransmissionPowerControl accepts only 120 to 122; 121 selects "UP".
  if (tpcBits_ == -1) tpcBits_ = 121;
  // The setter does not compare with an earlier state, so the command goes out on each call.
  return SetTransmissionPowerControl(tpcBits_, tpcA_, tpcB_);
}

// A reply of the integrity, a comma and the value (the E6601A skips a
// short field first).
int CAgE5515x::FetchPowerAfterComma(const char* method, const char* query, double* value, int* validity) {
  // Unlike FetchWithIntegrity, this needs the output pointer, since integrity and value arrive in
  // one reply and there is no separate value query to leave out.
  if (!value) return ReportError(2, "NULL pointer detected in method %s.", method);
  std::string reply;
  if (int code = Ask(method, query, &reply)) return code;
  int integrity = 0;
  if (int code = ReadIntegrity(method, reply, &integrity)) return code;
  const size_t comma = reply.find(',');
  // powerValueSkip counts characters, not fields. With a skip of 0 the reply "0,-23.4" has its
  // comma at 1, so the value starts at 2.
  const size_t at = comma == std::string::npos ? std::string::npos : comma + 1 + static_cast<size_t>(texts_.powerValueSkip);
  // The position is checked against the length before substr, which throws when asked to start
  // beyond the end. The first test covers a reply without a comma, and the last one a value made
  // only of blanks.
  if (at == std::string::npos || at >= reply.size() || Trimmed(reply.substr(at)).empty())
    return ReportError(3, "No value found in instrument response in method %s .", method);
  if (int code = ReadValue(method, Trimmed(reply.substr(at)), value)) return code;
  if (int code = Judge(method, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::TraceFetch(const char* method, const char* integrityQuery, const char* traceQuery, double* values,
                          int count, int* validity, int skip, bool nullMessageCapital) {
  // Null is refused before anything is sent; the flag changes nothing but the spelling of the
  // message.
  if (!values)
    return ReportError(2, nullMessageCapital ? "NULL pointer detected in method %s." : "Null pointer detected in method %s.",
                       method);
  // The power control mode is sent again before the integrity and the trace are queried. If that
  // fails, no query is made and the output array stays untouched.
  if (int code = ReapplyPowerControl()) return code;
  std::string reply;
  int integrity = 0;
  if (int code = Ask(method, integrityQuery, &reply)) return code;
  if (int code = ReadIntegrity(method, reply, &integrity)) return code;
  if (int code = Ask(method, traceQuery, &reply, 3000)) return code;
  // skip is the number of leading trace fields that are not slot values. The integrity came from
  // its own query, so it does not count among them.
  if (int code = ReadTrace(method, reply, values, count, validity, skip)) return code;
  if (int code = Judge(method, integrity, validity)) return code;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Fetches

int CAgE5515x::GetMeasuredFilterPower(double* value, int* validity) {
  return FetchPowerAfterComma("GetMeasuredFilterPower", texts_.filterPowerFetch, value, validity);
}

int CAgE5515x::GetMeasuredBroadBandPower(double* value, int* validity) {
  return FetchPowerAfterComma("GetMeasuredBroadBandPower", texts_.broadBandFetch, value, validity);
}

int CAgE5515x::GetMeasuredAdjacentChannelLeakagePower(int type, double* out, int count, int* validity) {
  constexpr const char* kMethod = "GetMeasuredAdjacentChannelLeakagePower";
  if (!out) return ReportError(2, "NULL pointer detected in method %s.", kMethod);
  // Type 4 returns the adjacent channels as absolute powers and type 5 as the instrument reports
  // them. The array holds the channel power plus one to four neighbours, hence 2 to 5 entries.
  if ((type != 4 && type != 5) || count < 2 || count > 5)
    return ReportError(2, "Parameter error in method %s.", kMethod);
  double power = 0.0;
  int powerValidity = 0;
  // Passing a validity pointer keeps a poor power integrity from ending the call here. It is kept
  // in powerValidity and weighed against the leakage integrity at the end.
  if (int code = GetMeasuredFilterPower(&power, &powerValidity)) return code;
  std::string reply;
  if (int code = Ask(kMethod, "FETC:WACL:ALL?", &reply)) return code;
  int integrity = 0;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  const std::vector<std::string> fields = Fields(reply);
  double values[4] = {};
  for (int i = 0; i < 4; ++i) {
    // Field 0 is the integrity, so value i sits in field i + 1. All four values must be present in
    // the reply even when fewer pairs are switched on or the caller asks for fewer.
    if (static_cast<size_t>(i + 1) >= fields.size())
      return ReportError(3, "No value found in instrument response for index %d in method %s.", i, kMethod);
    if (int code = ReadValue(kMethod, fields[static_cast<size_t>(i + 1)], &values[i])) return code;
  }
  // With a power of -20.0 and a reported value of -33.0, type 4 gives -53.0 and type 5 gives
  // -33.0. The marker for a missing value is passed through, because adding the power would make
  // it unrecognisable.
  auto place = [&](double v) { return type == 5 || v == kNoValue ? v : power + v; };
  out[0] = power;
  // aclrPairs_ is what SetChannelPowerMeasurementConditions last set. With no pairs only out[0] is
  // written; the outer pair needs two pairs and room for all five entries. Entries not covered
  // keep what the caller had in them.
  if (aclrPairs_ >= 1) {
    out[1] = place(values[0]);
    if (count >= 3) out[2] = place(values[1]);
    if (aclrPairs_ == 2 && count == 5) {
      out[3] = place(values[2]);
      out[4] = place(values[3]);
    }
  }
  // A positive leakage integrity takes precedence; otherwise the validity of the channel power is
  // handed on. Without a pointer, either one being bad ends in error 4, with the same precedence
  // for the number reported.
  if (validity) {
    *validity = IntegrityToValidity(integrity > 0 ? integrity : 0);
    if (integrity <= 0) *validity = powerValidity;
  } else if (integrity > 0 || powerValidity != 0) {
    return ReportError(4, "%s measurement error. Integrity = %d", kMethod, integrity > 0 ? integrity : powerValidity);
  }
  return CheckError();
}

int CAgE5515x::GetMeasuredBitErrorRate(double* ber, char* pass, int* validity) {
  constexpr const char* kMethod = "GetMeasuredBitErrorRate";
  std::string reply;
  if (int code = Ask(kMethod, "FETC:WBER:ALL?", &reply)) return code;
  int integrity = 0;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  const size_t comma = reply.find(',');
  if (comma == std::string::npos)
    return ReportError(3, "No value found in instrument response in method %s.", kMethod);
  double value = 0.0;
  if (int code = ReadValue(kMethod, Trimmed(reply.substr(comma + 1)), &value)) return code;
  if (ber) *ber = value;
  // The verdict is written only together with the ratio. A ratio of exactly 10.0 still passes,
  // anything above it fails, and a missing value fails too.
  if (ber && pass) *pass = value > 10.0 || value == kNoValue ? 0 : 1;
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::GetMeasuredBitErrorRate3(double* ber, int* validity) {
  // With a null verdict pointer only the ratio and the validity are delivered.
  return GetMeasuredBitErrorRate(ber, nullptr, validity);
}

int CAgE5515x::GetMeasuredBitErrorRate4(int* verdict, int* validity) {
  constexpr const char* kMethod = "GetMeasuredBitErrorRate";
  std::string reply;
  if (verdict) {
    if (int code = Ask(kMethod, "FETC:WBER:RAT:FAIL?", &reply)) return code;
    double fails = 0.0;
    // 140 stands for no failures and 141 for any other number. A count that is not available
    // becomes kNoValue, which is not zero, and therefore also gives 141.
    if (int code = ReadValue(kMethod, Trimmed(reply), &fails)) return code;
    *verdict = fails == 0.0 ? 140 : 141;
  }
  // The integrity is still fetched and judged when no verdict was asked for, so the method can be
  // called for the validity alone.
  if (int code = Ask(kMethod, "FETC:WBER:ALL?", &reply)) return code;
  int integrity = 0;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::GetMeasuredFrequencyError(double* value, int* validity) {
  constexpr const char* kMethod = "GetMeasuredFrequencyError";
  // Without this test the shared helper would treat null as "no value wanted" and return success
  // after checking the integrity only.
  if (!value) return ReportError(2, "NULL pointer detected in method %s.", kMethod);
  return FetchWithIntegrity(kMethod, "FETC:WWQ:INT?", "FETC:WWQ:FERR?", value, validity);
}

int CAgE5515x::GetMeasuredIQError(double* originOffset, double* imbalance, int* validity) {
  constexpr const char* kMethod = "GetMeasuredIQError";
  std::string reply;
  int integrity = 0;
  if (int code = Ask(kMethod, "FETC:WWQ:INT?", &reply)) return code;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  // Both outputs are optional and each has its own query; the integrity read above covers both.
  if (originOffset) {
    if (int code = Ask(kMethod, "FETC:WWQ:OOFF:AVER?", &reply)) return code;
    if (int code = ReadValue(kMethod, Trimmed(reply), originOffset)) return code;
  }
  if (imbalance) {
    if (int code = Ask(kMethod, "FETC:WWQ:IQG:AVER?", &reply)) return code;
    double gain = 0.0;
    if (int code = ReadValue(kMethod, Trimmed(reply), &gain)) return code;
    // The marker must not go through the formula: as a gain of -999999 dB it would make e zero and
    // come out as a plausible-looking 100 percent.
    if (gain == kNoValue) {
      *imbalance = kNoValue;
    } else {
      // Turns the gain ratio from dB into an amplitude ratio and then into percent. A gain of 0.5
      // dB gives e = 1.0593 and an imbalance of about 2.88 percent. The sign is lost, as -0.5 dB
      // gives the same result, and 0 dB gives 0.
      const double e = std::pow(10.0, gain / 20.0);
      *imbalance = std::fabs(1.0 - e) / (e + 1.0) * 100.0;
    }
  }
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::GetMeasuredOccupiedBandwidth(double* hz, double*, double*, int* validity) {
  // The two unnamed outputs are not written. A null hz leaves only the integrity check.
  return FetchWithIntegrity("GetMeasuredOccupiedBandwidth", "FETC:WOBW:INT?", "FETC:WOBW:BAND?", hz, validity);
}

int CAgE5515x::GetMeasuredPhaseDiscontinuity(double* values, int count, int* validity) {
  // The skip of 1 drops the first field of this trace, so values[0] comes from the second one. The
  // two other slot traces below start at field 0.
  return TraceFetch("GetMeasuredPhaseDiscontinuity", "FETC:WPD:INT?", "FETC:WPD:TRACE? DISC", values, count, validity,
                    1, false);
}

int CAgE5515x::GetMeasuredSlotFrequencyError(double* values, int count, int* validity) {
  return TraceFetch("GetMeasuredSlotFrequencyError", "FETC:WPD:INT?", "FETC:WPD:TRACE? FERR", values, count, validity,
                    0, false);
}

int CAgE5515x::GetMeasuredSlotVectorError(double* values, int count, int* validity) {
  return TraceFetch("GetMeasuredSlotVectorError", "FETC:WPD:INT?", "FETC:WPD:TRACE? EVM", values, count, validity, 0,
                    false);
}

int CAgE5515x::GetMeasuredPower(double* channel, double* thermal, int* validity) {
  constexpr const char* kMethod = "GetMeasuredPower";
  std::string reply;
  int channelIntegrity = 0;
  // The lambda holds reply by reference and so works on the latest answer; it must run before the
  // next Ask overwrites it. It is stricter than ReadValue: a value that is not available is an
  // error here and never becomes kNoValue.
  auto valueAfterComma = [&](double* out) -> int {
    const size_t comma = reply.find(',');
    const std::string text = comma == std::string::npos ? "" : Trimmed(reply.substr(comma + 1));
    if (text.empty() || NotAvailable(text))
      return ReportError(3, "No value found in instrument response in method %s.", kMethod);
    return ReadValue(kMethod, text, out);
  };
  if (channel) {
    if (int code = Ask(kMethod, "FETC:WCP:ALL?", &reply)) return code;
    if (int code = ReadIntegrity(kMethod, reply, &channelIntegrity)) return code;
    if (int code = valueAfterComma(channel)) return code;
  }
  // The thermal power is fetched only if a power level has been set and lies above -21.0; at -21.0
  // or below, *thermal is left as it was and no error is returned. The level comes from
  // SetExpectedPowerLevel or SetUplinkPowerLevel.
  if (thermal && cache_.powerFetchLevel != kUnset && cache_.powerFetchLevel > -21.0) {
    if (int code = Ask(kMethod, "FETC:WTP:ALL?", &reply)) return code;
    int integrity = 0;
    if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
    if (int code = Judge(kMethod, integrity, validity)) return code;
    if (int code = valueAfterComma(thermal)) return code;
  }
  // A positive channel integrity is an error whether or not a validity pointer was given. It is
  // tested last so that the thermal value can still be fetched first.
  if (channel && channelIntegrity > 0) return ReportError(4, "%s measurement error %d", kMethod, channelIntegrity);
  return CheckError();
}

int CAgE5515x::GetMeasuredSlotPower(double* values, int count, int* validity) {
  constexpr const char* kMethod = "GetMeasuredSlotPower";
  std::string reply;
  int integrity = 0;
  // started_ is a set of bits. When both measurements are marked as started, the slot power
  // measurement supplies the values and the modulation one is not queried.
  if (started_ & kSlotPower) {
    if (int code = Ask(kMethod, texts_.slotPowerFetch, &reply, 3000)) return code;
    const size_t first = reply.find(',');
    if (first == std::string::npos)
      return ReportError(3, "Failed to find integrity value in instrument response to \"%s\" - instrument responded: %s",
                         texts_.slotPowerFetch, reply.c_str());
    // The reply must open with the integrity and the number of steps, so two commas are required
    // before any power. The separate checks let the message say which of the two leading values is
    // missing.
    if (reply.find(',', first + 1) == std::string::npos)
      return ReportError(3,
                         "Failed to find number-of-steps-measured value in instrument response to \"%s\" - instrument "
                         "responded: %s",
                         texts_.slotPowerFetch, reply.c_str());
    if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
    if (!values) return ReportError(2, "Null pointer detected in method %s.", kMethod);
    // Skips the integrity and the step count: "0,3,-10,-11,-12" puts -10 into values[0]. The count
    // given by the instrument is not used; the fields present and the caller's count set the
    // limits.
    if (int code = ReadTrace(kMethod, reply, values, count, validity, 2)) return code;
  } else if (started_ & kSlotModulation) {
    // Here integrity and powers come from two queries, so the trace carries no integrity in front
    // of its values.
    if (int code = Ask(kMethod, "FETC:WPD:INT?", &reply)) return code;
    if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
    if (int code = Ask(kMethod, "FETC:WPD:TRACE? POW", &reply, 3000)) return code;
    if (!values) return ReportError(2, "Null pointer detected in method %s.", kMethod);
    if (int code = ReadTrace(kMethod, reply, values, count, validity)) return code;
  } else {
    return ReportError(7, "No imSLOT_POWER or imSLOT_MODULATION measurement has been started.");
  }
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::GetMeasuredSpectrumEmissionMask(char* pass, double* margins, int count, int* validity) {
  constexpr const char* kMethod = "GetMeasuredSpectrumEmissionMask";
  if (!pass) return ReportError(2, "Pointer pfValidation == NULL in method %s.", kMethod);
  // count matters only together with margins, which must have room for one value per band.
  if (margins && count != 4)
    return ReportError(2, "Error in method %s. Number of frequency bands should be = 4.", kMethod);
  std::string reply;
  if (int code = Ask(kMethod, texts_.maskVerdictFetch, &reply)) return code;
  int integrity = 0;
  // Only the leading number is the integrity. The verdict below searches the whole reply, so a '1'
  // anywhere in it, the integrity included, means failure.
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  // The instrument's verdict; the band flags can only lower it.
  char verdict = reply.find('1') != std::string::npos ? 0 : 1;
  if (margins) {
    if (int code = Ask(kMethod, texts_.maskRangesFetch, &reply, 1000)) return code;
    // The added comma gives the last field a terminator like the others, so the loop can cut each
    // field at the next comma.
    const std::string text = Trimmed(reply) + ",";
    size_t start = 0;
    // Fields 2, 6, 10 and 14 are the margins of the four bands, 3, 7, 11
    // and 15 their failure flags (the last one may be missing).
    for (int field = 0; field <= 15; ++field) {
      const size_t comma = text.find(',', start);
      if (comma == std::string::npos) {
        // With 15 fields the search at field 15 starts at the end of the text and finds nothing,
        // which is accepted. Running out at a lower index is an error.
        if (field == 15) break;
        return ReportError(3, "No value found in instrument response for index %d in method %s.", field, kMethod);
      }
      const std::string value = text.substr(start, comma - start);
      start = comma + 1;
      // The remainder picks the column and the quotient the band: field 10 has remainder 2 and
      // goes to margins[2], and field 11 is the flag of the same band.
      if (field % 4 == 2) {
        if (int code = ReadValue(kMethod, value, &margins[field / 4])) return code;
      } else if (field % 4 == 3) {
        double flag = 0.0;
        if (int code = ReadValue(kMethod, value, &flag)) return code;
        // A flag that is not available becomes kNoValue, is not 1.0 and so leaves the verdict
        // alone.
        if (flag == 1.0) verdict = 0;
      }
    }
  }
  // A measurement with a positive integrity cannot pass, even when the caller receives the
  // validity and the call itself succeeds.
  if (integrity > 0) verdict = 0;
  *pass = verdict;
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::GetMeasuredVectorError(double* evm, double* peak, double* phase, double* magnitude, int* validity) {
  constexpr const char* kMethod = "GetMeasuredVectorError";
  std::string reply;
  int integrity = 0;
  if (int code = Ask(kMethod, "FETC:WWQ:INT?", &reply)) return code;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  // Pairs each output with its query. Adding a result means adding one row; all rows share the
  // single integrity read above.
  const std::pair<double*, const char*> queries[] = {{evm, "FETC:WWQ:EVM:AVER?"},
                                                     {peak, "FETC:WWQ:EVM:PEAK?"},
                                                     {phase, "FETC:WWQ:PERR:AVER?"},
                                                     {magnitude, "FETC:WWQ:MERR:AVER?"}};
  for (const auto& [out, query] : queries) {
    // A null output saves its query, so callers pay only for the results they ask for.
    if (!out) continue;
    if (int code = Ask(kMethod, query, &reply)) return code;
    if (int code = ReadValue(kMethod, Trimmed(reply), out)) return code;
  }
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::MarkerAmplitude(double* level, int* validity) {
  constexpr const char* kMethod = "MarkerAmplitude";
  // Marker state 0 means that no marker is on, so nothing is sent to the instrument.
  if (cache_.marker == 0) return ReportError(7, "No marker has been set in method %s.", kMethod);
  std::string reply;
  int integrity = 0;
  if (int code = Ask(kMethod, "FETC:SMON:INT?", &reply)) return code;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  if (int code = Ask(kMethod, "CALC:SMON:MARK1:AMPL?", &reply)) return code;
  double value = 0.0;
  if (!driverframe::ParseReal(reply, &value))
    return ReportError(3, "Invalid response from instrument in method %s.", kMethod);
  if (level) *level = value;
  // The amplitude is remembered before the integrity is judged, so the cache is updated even if
  // the method then returns error 4.
  cache_.markerAmplitude = value;
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::MarkerFrequency(double* hz, int* validity) {
  constexpr const char* kMethod = "MarkerFrequency";
  if (cache_.marker == 0) return ReportError(7, "No marker has been set in method %s.", kMethod);
  std::string reply;
  int integrity = 0;
  if (int code = Ask(kMethod, "FETC:SMON:INT?", &reply)) return code;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  if (int code = Ask(kMethod, "CALC:SMON:MARK1:FREQ?", &reply)) return code;
  double value = 0.0;
  if (!driverframe::ParseReal(reply, &value))
    return ReportError(3, "Invalid response from instrument in method %s.", kMethod);
  // The cached marker frequency stays what SetFrequencyMarker requested; the frequency read here
  // goes only to the caller.
  if (hz) *hz = value;
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

int CAgE5515x::GetMeasuredInnerLoopPower(double* values, int count, char* pass) {
  // This variant reports the mask verdict and has no validity pointer, so a positive integrity
  // becomes an error. GetMeasuredInnerLoopPower2 below does the opposite.
  return GetInnerLoopPowerTrace(values, count, pass, nullptr);
}

int CAgE5515x::GetMeasuredInnerLoopPower2(double* values, int count, int* validity) {
  return GetInnerLoopPowerTrace(values, count, nullptr, validity);
}

int CAgE5515x::GetInnerLoopPowerTrace(double* values, int count, char* pass, int* validity) {
  constexpr const char* kMethod = "GetMeasuredInnerLoopPower";
  if (!values) return ReportError(3, "Null pointer detected in method %s.", kMethod);
  if (int code = ReapplyPowerControl()) return code;
  std::string reply;
  int integrity = 0;
  if (int code = Ask(kMethod, "FETC:WILP:INT?", &reply, 3000)) return code;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  if (int code = Ask(kMethod, "FETC:WILP:NSLOTS?", &reply)) return code;
  int slots = 0;
  // The number of slots is a plain integer, so the integrity reader serves to parse it.
  if (int code = ReadIntegrity(kMethod, reply, &slots)) return code;
  // A negative count is raised to 0 first, because std::clamp requires its lower bound not to
  // exceed the upper one.
  const int n = std::max(count, 0);
  // From here on slots is safe as an index limit for the caller's array: 12 measured slots with a
  // count of 10 give 10, and a negative number gives 0.
  slots = std::clamp(slots, 0, n);
  if (int code = Ask(kMethod, "FETC:WILP:TRAC?", &reply, 3000)) return code;
  const std::vector<std::string> fields = Fields(reply);
  for (int i = 0; i < slots; ++i) {
    // The instrument announced this many slots, so a shorter trace is an error rather than being
    // padded.
    if (static_cast<size_t>(i) >= fields.size())
      return ReportError(3, "No value found in instrument response for index %d in method %s.", i, kMethod);
    if (int code = ReadValue(kMethod, fields[static_cast<size_t>(i)], &values[i])) return code;
  }
  // Pads from the measured slots up to the caller's count, so the tail does not keep old contents.
  for (int i = slots; i < n; ++i) values[i] = kNoValue;
  if (pass) {
    if (int code = Ask(kMethod, "FETC:WILP:TRAC:MASK?", &reply, 3000)) return code;
    const std::vector<std::string> masks = Fields(reply);
    *pass = 1;
    // Only measured slots are judged. With none, the verdict stays at pass.
    for (int i = 0; i < slots; ++i) {
      double mask = 0.0;
      // A missing entry and one that does not parse are treated alike. An entry that cannot be
      // read ends the call, with the power values already stored.
      if (static_cast<size_t>(i) >= masks.size() || !driverframe::ParseReal(masks[static_cast<size_t>(i)], &mask))
        return ReportError(3,
                           i == slots - 1 ? "Conversion error for last value in method %s. Instrument response: %s"
                                          : "Conversion error in method %s. Instrument response: %s",
                           kMethod, reply.c_str());
      // Slots at -51.0 or below are ignored whatever their mask says, and that includes slots
      // without a value. Mask values other than 1, 2 and 3 do not count as failures.
      if (values[i] > -51.0 && (mask == 1.0 || mask == 2.0 || mask == 3.0)) {
        *pass = 0;
        // One failing slot settles the verdict, so later mask entries are not even parsed.
        break;
      }
    }
  }
  if (int code = Judge(kMethod, integrity, validity)) return code;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Setters

int CAgE5515x::SetChannelPowerMeasurementConditions(int, int pairs) {
  constexpr const char* kMethod = "SetChannelPowerMeasurementConditions";
  // A negative number of pairs means "leave as it is": nothing is sent and aclrPairs_ keeps its
  // value.
  if (pairs < 0) return CheckError();
  constexpr const char* kPairs[] = {
      "SET:WACL:LOW2:STAT OFF;:SET:WACL:LOW:STAT OFF;:SET:WACL:UPP:STAT OFF;:SET:WACL:UPP2:STAT OFF",
      "SET:WACL:LOW2:STAT OFF;:SET:WACL:LOW:STAT ON;:SET:WACL:UPP:STAT ON;:SET:WACL:UPP2:STAT OFF",
      "SET:WACL:LOW2:STAT ON;:SET:WACL:LOW:STAT ON;:SET:WACL:UPP:STAT ON;:SET:WACL:UPP2:STAT ON"};
  // Together with the test for negative numbers this keeps the index within the table, whose rows
  // are 0, 1 and 2 pairs.
  if (pairs > 2) return ReportError(2, "Invalid number of adjacent channel pairs in method %s.", kMethod);
  if (int code = Command(kMethod, "%s", kPairs[pairs])) return code;
  // Stored only after the command went through, because the leakage fetch uses it to decide which
  // entries it may write.
  aclrPairs_ = pairs;
  return CheckError();
}

int CAgE5515x::SetDataPattern(int pattern) {
  constexpr const char* kMethod = "SetDataPattern";
  // 114 and 115 are known patterns and get their own messages; the range test after them catches
  // everything else.
  if (pattern == 114) return ReportError(2, "imECHO can not be set in method %s.", kMethod);
  if (pattern == 115) return ReportError(2, "imNO_DATA can not be set in method %s.", kMethod);
  if (pattern < 110 || pattern > 113) return ReportError(2, "State parameter error in method %s.", kMethod);
  if (SameInt(cache_.dataPattern, pattern)) return CheckError();
  constexpr const char* kNames[] = {"ZER", "ONES", "PRBS9", "PRBS15"};
  // 110 is the first name in the table, so 112 selects PRBS9.
  if (int code = Command(kMethod, "CALL:DTCH:DATA %s", kNames[pattern - 110])) return code;
  // The cache is set after the command has succeeded. After a failure it still holds the old
  // pattern, and the next call sends the new one again. The other cached setters follow the same
  // order.
  cache_.dataPattern = pattern;
  return CheckError();
}

int CAgE5515x::SetDeltaFrequencyMarker(double hz) {
  constexpr const char* kMethod = "SetDeltaFrequencyMarker";
  if (cache_.marker == 0) return ReportError(7, "No marker has been set in method %s.", kMethod);
  if (cache_.marker != 1 && cache_.marker != 2) return ReportError(7, "Invalid marker state in method %s.", kMethod);
  // State 1 is a position marker and 2 a delta marker. The mode is switched only when coming from
  // 1; a marker already in delta mode just gets the new frequency.
  if (cache_.marker == 1)
    if (int code = Command(kMethod, "CALC:SMON:MARK1:MODE DELT")) return code;
  if (int code = Command(kMethod, "CALC:SMON:MARK1:FREQ %lf", hz)) return code;
  cache_.marker = 2;
  return CheckError();
}

int CAgE5515x::SetDownlinkPowerLevel2(int state) {
  constexpr const char* kMethod = "SetDownlinkPowerLevel";
  // -1 leaves the output as it is and counts as success, so it has to be handled before the range
  // test below.
  if (state == -1 || SameInt(cache_.downlinkPower, state)) return CheckError();
  if (state != 0 && state != 1) return ReportError(2, "State parameter error in method %s.", kMethod);
  if (state == 0) {
    if (int code = Command(kMethod, "%s", texts_.downlinkOff)) return code;
  } else {
    if (int code = Command(kMethod, "%s", texts_.downlinkOn)) return code;
    // Switching on goes through Opc and a pause before the state is recorded; switching off needs
    // neither.
    if (int code = Opc(kMethod)) return code;
    plat::Sleep(150);
  }
  cache_.downlinkPower = state;
  return CheckError();
}

int CAgE5515x::SetDownlinkPowerLevel(double dBm) {
  constexpr const char* kMethod = "SetDownlinkPowerLevel";
  // Infinity and NaN have no usable form in a command, so they are turned away before the cache
  // comparison and the formatting.
  if (!std::isfinite(dBm)) return Conversion(kMethod);
  if (Same(cache_.downlinkLevel, dBm, 0.01)) return CheckError();
  if (int code = Command(kMethod, texts_.downlinkLevel, dBm)) return code;
  if (int code = Opc(kMethod)) return code;
  cache_.downlinkLevel = dBm;
  return CheckError();
}

int CAgE5515x::SetDownlinkScramblingCodes(int code, int) {
  constexpr const char* kMethod = "SetDownlinkScramblingCodes";
  if (SameInt(cache_.downlinkCode, code)) return CheckError();
  if (int result = Command(kMethod, "CALL:SCOD %d", code)) return result;
  cache_.downlinkCode = code;
  return CheckError();
}

int CAgE5515x::SetExpectedPowerLevel(double dBm) {
  constexpr const char* kMethod = "SetExpectedPowerLevel";
  // Only mode 1302 has its own expected level. In other modes the request becomes the uplink
  // target, with the limits and cache of SetUplinkPowerLevel.
  if (cache_.mode != 1302) return SetUplinkPowerLevel(dBm);
  if (!std::isfinite(dBm)) return Conversion(kMethod);
  if (Same(cache_.expectedCwLevel, dBm, 0.01)) return CheckError();
  // The generator frequency is asked for once and then kept, since it is needed only to look up
  // the loss.
  if (cache_.generatorHz == kUnset) {
    std::string reply;
    double hz = 0.0;
    if (int code = Ask(kMethod, texts_.cwGeneratorQuery, &reply)) return code;
    if (!driverframe::ParseReal(reply, &hz)) return Conversion(kMethod);
    cache_.generatorHz = hz;
  }
  double loss = 0.0;
  if (int code = Factor(cache_.generatorHz, 96, &loss)) return code;
  double level = dBm;
  // Keeps level minus loss between -30 and 43. With a loss of 2, a request of -40 becomes -28 and
  // a request of 50 becomes 45.
  if (dBm - loss < -30.0) level = loss - 30.0;
  if (dBm - loss > 43.0) level = loss + 43.0;
  const std::string text = driverframe::FormatText(texts_.cwExpectedLevel, level);
  if (int result = Send(text.c_str()))
    return ReportError(5, "Bus server error %d has occurred in method SetExpectedPowerLevel (CW Mode).", result);
  // The limited level is stored, not the requested one. Repeating a request that was limited
  // therefore does not match the cache and is sent again. GetMeasuredPower uses the second copy to
  // decide on the thermal fetch.
  cache_.expectedCwLevel = cache_.powerFetchLevel = level;
  return CheckError();
}

int CAgE5515x::SetFrequencyMarker2(int state) {
  constexpr const char* kMethod = "SetFrequencyMarker";
  if (state != 0 && state != 1) return ReportError(2, "Invalid marker state in method %s.", kMethod);
  // Off applies to all markers, while on concerns only marker 1, the one the other marker methods
  // use.
  if (int code = Command(kMethod, state == 0 ? "CALC:SMON:MARK:ALL:STAT OFF" : "CALC:SMON:MARK1:STAT ON")) return code;
  cache_.marker = state;
  return CheckError();
}

int CAgE5515x::SetFrequencyMarker(double hz) {
  constexpr const char* kMethod = "SetFrequencyMarker";
  if (cache_.marker == 0)
    if (int code = Command(kMethod, "CALC:SMON:MARK1:MODE POS")) return code;
  // After the semicolon FREQ is resolved at the level of the preceding MODE, so it addresses
  // marker 1. Sending the mode each time also brings a delta marker back to position mode.
  if (int code = Command(kMethod, "CALC:SMON:MARK1:MODE POS;FREQ %lf", hz)) return code;
  cache_.marker = 1;
  cache_.markerHz = hz;
  return CheckError();
}

int CAgE5515x::SetInnerLoopPowerMeasurementConditions(int step) {
  constexpr const char* kMethod = "SetInnerLoopPowerMeasurementConditions";
  if (step != 134 && step != 135) return ReportError(2, "Invalid transmission step in method %s.", kMethod);
  if (SameInt(cache_.innerLoopSegment, step)) return CheckError();
  // 134 selects segment E and 135 segment F.
  if (int code = Command(kMethod, step == 134 ? "SET:WILP:SEG E" : "SET:WILP:SEG F")) return code;
  cache_.innerLoopSegment = step;
  return CheckError();
}

int CAgE5515x::SetModulationMeasurementConditions(int mode) {
  // The mode is only checked; nothing is sent or stored.
  if (mode != 40 && mode != 41) return ReportError(2, "ModulationMode parameter error in method SetModulationMode.");
  return CheckError();
}

int CAgE5515x::SetParameterInteger(int type, int value) {
  constexpr const char* kMethod = "SetParameter";
  if (type == 4) {
    if (value != 0 && value != 1) return ReportError(2, "Invalid display parameter in method %s.", kMethod);
    // The display setting is not compared with display_ first, so the command is sent on each
    // call.
    if (int code = Command(kMethod, "%s", value == 1 ? texts_.displayTrace : texts_.displayFast)) return code;
    display_ = value;
    return CheckError();
  }
  if (type == 5) {
    // The origin offset can only stay on. Asking for that succeeds without a command.
    if (value != 1)
      return ReportError(2, "Origin offset can not be turned off on Agilent5515 in method %s.", kMethod);
    return CheckError();
  }
  return CBase3gppMobileTester::SetParameterInteger(type, value);
}

int CAgE5515x::SetParameterDouble(int type, double x) {
  constexpr const char* kMethod = "SetParameter";
  // Types handled elsewhere go to the base class before the finite check, so that class decides
  // which numbers it accepts for them.
  if (type != 0 && type != 2 && type != 3) return CBase3gppMobileTester::SetParameterDouble(type, x);
  if (!std::isfinite(x)) return Conversion(kMethod);
  if (type == 0) {
    if (Same(cache_.measurementTimeout, x, 0.00001)) return CheckError();
    // Every listed measurement gets the same timeout. The cache is written after the loop, so a
    // failure halfway makes the next call send all of them again.
    for (const char* item : texts_.timeoutItems)
      if (int code = Command(kMethod, "SET:%s:TIM %.1lfS", item, x)) return code;
    cache_.measurementTimeout = x;
    // The driver's own timeout is set 0.5 above the value given to the measurements.
    SetTimeout(x + 0.5);
    return CheckError();
  }
  if (type == 2) {
    if (Same(cache_.slotTriggerDelay, x, 0.00001)) return CheckError();
    // Microseconds beyond an int cannot be sent.
    const double us = std::trunc(x * 1e6 + 0.5);
    // Tested while still a double, because converting a double outside the range of int is
    // undefined.
    if (us < INT_MIN || us > INT_MAX) return Conversion(kMethod);
    if (int code = Command(kMethod, texts_.slotTriggerDelay, static_cast<int>(us))) return code;
    cache_.slotTriggerDelay = x;
    return CheckError();
  }
  if (Same(cache_.slotInterval, x, 0.00001)) return CheckError();
  if (int code = Command(kMethod, texts_.slotInterval, x * 1e6)) return code;
  cache_.slotInterval = x;
  return CheckError();
}

int CAgE5515x::SetPhysicalChannel(int channel, double level, int state) {
  constexpr const char* kMethod = "SetPhysicalChannel";
  if (state != -1 && state != 0 && state != 1) return ReportError(2, "State parameter error in method %s.", kMethod);
  if (!std::isfinite(level)) return Conversion(kMethod);
  const bool call = cache_.mode == 1300;
  // One row per channel. callName is used only in call mode; testName, where present, is used in
  // every mode, so in call mode both sets of commands are sent.
  struct TChannel {
    int channel;
    const char* callName;  // "CALL:%s:STAT", "CALL:%s:LEV"
    const char* testName;  // "CALL:FDDT:%s:..." or null
    bool callOnly;         // nothing at all outside call mode
  };
  constexpr TChannel kChannels[] = {
      {1000, "CPIC", "CPIC", false},        {1002, "CCPC:PRIM", "CCPC:PRIM", false},
      {1004, "CCPC:PRIM", "CCPC:PRIM", false}, {1005, "CCPC:SEC", nullptr, true},
      {1006, "PICH", "PICH", false},        {1008, "AICH", nullptr, true},
      {1011, "DPCH", "DPCH", false},
  };
  // The noise source has one set of commands for all modes and therefore does not go through the
  // table.
  if (channel == 1201) {
    if (state != -1)
      if (int code = Command(kMethod, "CALL:AWGN:POW:STAT %d", state)) return code;
    if (int code = Command(kMethod, "CALL:AWGN:POW:AMPL %lf", level)) return code;
    return CheckError();
  }
  for (const TChannel& c : kChannels) {
    if (c.channel != channel) continue;
    // A channel that exists only in call mode is accepted silently in other modes, whereas an
    // unknown channel number is an error.
    if (c.callOnly && !call) return CheckError();
    // A state of -1 changes the level only. Otherwise the state is sent before the level.
    if (state != -1) {
      if (call)
        if (int code = Command(kMethod, "CALL:%s:STAT %d", c.callName, state)) return code;
      if (c.testName)
        if (int code = Command(kMethod, "CALL:FDDT:%s:STAT %d", c.testName, state)) return code;
    }
    if (call)
      if (int code = Command(kMethod, "CALL:%s:LEV %lf", c.callName, level)) return code;
    if (c.testName)
      if (int code = Command(kMethod, "CALL:FDDT:%s:LEV %lf", c.testName, level)) return code;
    return CheckError();
  }
  return ReportError(2, "Channel parameter error in method %s.", kMethod);
}

int CAgE5515x::SetPhysicalChannel2(int channel, int code, int symbolRate, int timing) {
  constexpr const char* kMethod = "SetPhysicalChannel";
  // Shared by the branches below: a parameter that a channel has no use for must be passed as -1,
  // and anything else ends here.
  auto invalid = [&] { return ReportError(2, "Not valid parameter in method %s.", kMethod); };
  if (channel == 1005 || channel == 1006 || channel == 1008) {
    if (symbolRate != -1 || timing != -1) return invalid();
    const char* name = channel == 1005 ? "CCPC:SEC" : channel == 1006 ? "PICH" : "AICH";
    if (int result = Command(kMethod, "CALL:%s:CCOD CODE%d", name, code)) return result;
    return CheckError();
  }
  if (channel == 1011) {
    if (timing != -1) return invalid();
    // Without a symbol rate there is no RMC type to address, so the call succeeds and the code is
    // not sent.
    if (symbolRate == -1) return CheckError();
    if (symbolRate == 100) return invalid();
    constexpr const char* kRates[] = {"RMC12", "RMC64", "RMC144", "RMC384"};
    if (symbolRate < 101 || symbolRate > 104)
      return ReportError(2, "D_DPCH symbol rate parameter error in method %s.", kMethod);
    // 101 is the first rate, so 103 selects RMC144. The range test above keeps the index inside
    // the table.
    const char* rmc = kRates[symbolRate - 101];
    if (int result = Command(kMethod, "CALL:DPCH:TYP %s", rmc)) return result;
    // The code belongs to the type just selected, so the same name appears in both commands.
    if (int result = Command(kMethod, "CALL:DPCH:%s:CCOD CODE%d", rmc, code)) return result;
    cache_.rmcType = symbolRate;
    return CheckError();
  }
  if (channel == 1150) {
    if (symbolRate != -1) return invalid();
    if (int result = Command(kMethod, "CALL:UPL:PRAC:SCOD %d", code)) return result;
    if (int result = Command(kMethod, "CALL:UPL:PRAC:TIM %d", timing)) return result;
    return CheckError();
  }
  if (channel == 1160) {
    if (symbolRate != -1 || timing != -1) return invalid();
    if (int result = Command(kMethod, "CALL:UPL:DPCH:SCOD %d", code)) return result;
    return CheckError();
  }
  return ReportError(2, "Channel parameter error in method %s.", kMethod);
}

int CAgE5515x::SetReceiverMeasurementConditions(int, int count) {
  constexpr const char* kMethod = "SetReceiverMeasurementConditions";
  // The command is left out only while state tracking is on and the cache already says off. With
  // tracking off it is sent each time.
  if (!(StateTracking() && cache_.berConfidence == 0)) {
    if (int result = Send("SET:WBER:CONF:STAT OFF"))
      return ReportError(5, "Bus server error %d has occurred in method SetReceiverMeasurementConditions2.", result);
    cache_.berConfidence = 0;
  }
  if (!SameInt(cache_.berCount, count)) {
    if (int code = Command(kMethod, "SET:WBER:COUN %d", count)) return code;
    cache_.berCount = count;
  }
  return CheckError();
}

int CAgE5515x::SetReceiverMeasurementConditions2(int count, double requirement) {
  constexpr const char* kMethod = "SetReceiverMeasurementConditions2";
  // A negative requirement asks for a measurement without a confidence test, which is what the
  // other setter arranges. NaN does not compare as negative and is rejected by the next line.
  if (requirement < 0) return SetReceiverMeasurementConditions(-1, count);
  if (!std::isfinite(requirement)) return Conversion(kMethod);
  if (!SameInt(cache_.berCount, count)) {
    if (int code = Command(kMethod, "SET:WBER:COUN %d", count)) return code;
    cache_.berCount = count;
  }
  if (!(StateTracking() && cache_.berConfidence == 1)) {
    if (int code = Command(kMethod, "SET:WBER:CONF 99.8")) return code;
    cache_.berConfidence = 1;
  }
  if (!Same(cache_.berRequirement, requirement, 0.00001)) {
    if (int code = Command(kMethod, "SET:WBER:REQ %f", requirement)) return code;
    cache_.berRequirement = requirement;
  }
  return CheckError();
}

int CAgE5515x::SetSlotModulationMeasurementConditions(int slots, int pattern) {
  constexpr const char* kMethod = "SetSlotModulationMeasurementConditions";
  // The number of slots is only checked against the limit; the pattern is the one setting sent.
  if (slots < 0 || slots > 19)
    return ReportError(2,
                       "Invalid number of slots in method %s (Maximum number of slots is 19 with Agilent E5515C).",
                       kMethod);
  if (pattern != 134 && pattern != 135)
    return ReportError(2, "Invalid SlotModulationPowerPattern in method %s (Valid patterns inUP/imDOWN).", kMethod);
  if (SameInt(cache_.slotPattern, pattern)) return CheckError();
  if (int code = Command(kMethod, pattern == 134 ? "SET:WPD:PCP DN18" : "SET:WPD:PCP UP18")) return code;
  cache_.slotPattern = pattern;
  return CheckError();
}

int CAgE5515x::SetSlotPowerMeasurementConditions(int steps) {
  constexpr const char* kMethod = "SetSlotPowerMeasurementConditions";
  if (steps <= 0) return ReportError(2, "Invalid number of slots in method %s.", kMethod);
  if (SameInt(cache_.slotSteps, steps)) return CheckError();
  if (int code = Command(kMethod, texts_.slotSteps, steps)) return code;
  cache_.slotSteps = steps;
  return CheckError();
}

int CAgE5515x::SetSpectrumMeasurementConditions(double span, double rbw, int detector) {
  constexpr const char* kMethod = "SetSpectrumMeasurementConditions";
  // Written as a negated comparison so that NaN is refused as well.
  if (!(span > 10)) return ReportError(2, "Invalid span in method %s.", kMethod);
  if (!Same(cache_.span, span, 0.00001)) {
    // Picks the first table entry not below the request, so the table must stay in ascending
    // order. A span of 3000000 becomes 4000000; above 100000000 there is no entry and the call
    // fails.
    const double* found = std::find_if(std::begin(kSpans), std::end(kSpans), [&](double s) { return s >= span; });
    if (found == std::end(kSpans)) return ReportError(2, "Invalid span in method %s.", kMethod);
    if (int code = Command(kMethod, "SET:SMON:FREQ:SPAN %.0f", *found)) return code;
    // The rounded span is cached. Asking for 4000000 next sends nothing, but asking for 3000000
    // again repeats the command.
    cache_.span = *found;
  }
  if (!Same(cache_.rbw, rbw, 0.00001)) {
    const double* found =
        std::find_if(std::begin(kBandwidths), std::end(kBandwidths), [&](double b) { return b >= rbw; });
    // Refuses bandwidths above the largest entry, and NaN. Smaller ones are rounded up like the
    // span, so 20000 becomes 30000. By this point a new span has already been sent and stays in
    // force.
    if (!(rbw <= 5000000) || found == std::end(kBandwidths))
      return ReportError(2, "Invalid RBW in method %s.", kMethod);
    if (int code = Command(kMethod, "SET:SMON:BWID:MAN:RES %.0f", *found)) return code;
    cache_.rbw = *found;
  }
  // -1 leaves the detector as it is.
  if (detector != -1) {
    if (detector != 15 && detector != 20) return ReportError(2, "Invalid detector mode in method %s.", kMethod);
    if (!SameInt(cache_.detector, detector)) {
      if (int code = Command(kMethod, detector == 15 ? "SET:SMON:DET:TYPE PEAK" : "SET:SMON:DET:TYPE RMS")) return code;
      cache_.detector = detector;
    }
  }
  return CheckError();
}

int CAgE5515x::SetSpectrumEmissionMaskLimits(double* limits, int count, int band) {
  constexpr const char* kMethod = "SetSpectrumEmissionMaskLimits";
  // Both lengths are accepted, but only the first five limits are read. The fifth is sent twice to
  // fill the four values of the second command.
  if (!limits || (count != 5 && count != 6)) return ReportError(2, "Invalid array length in method %s.", kMethod);
  if (int code = Command(kMethod, "SET:WSEM:LIM:BWIDTH30 %lf, %lf", limits[0], limits[1])) return code;
  if (int code = Command(kMethod, "SET:WSEM:LIM:BWIDTH1000 %lf, %lf, %lf, %lf", limits[2], limits[3], limits[4],
                         limits[4]))
    return code;
  if (band == 1) return ReportError(2, "Invalid band in method %s.", kMethod);
  return CheckError();
}

// The second argument is ignored; the level takes the same path as any other expected level,
// including the split by mode.
int CAgE5515x::SetSpuriousEmissionMeasurementConditions(double level, double) { return SetExpectedPowerLevel(level); }

int CAgE5515x::SetTransmissionPowerControl(int bits, int a, int b) {
  constexpr const char* kMethod = "SetTransmissionPowerControl";
  constexpr const char* kModes[] = {"DOWN", "UP", "ACT"};
  // 120 is DOWN, 121 UP and 122 ACT; the test also protects the table index.
  if (bits < 120 || bits > 122) return ReportError(2, "BitSequence parameter error in method %s.", kMethod);
  if (int code = Command(kMethod, "CALL:FDDT:CLPC:UPL:MODE %s", kModes[bits - 120])) return code;
  // Kept for ReapplyPowerControl, which sends the mode again ahead of the trace fetches. The two
  // other numbers are stored but are not part of the command.
  tpcBits_ = bits;
  tpcA_ = a;
  tpcB_ = b;
  return CheckError();
}

int CAgE5515x::SetTrigger(int source, int slope, double threshold, double delay) {
  constexpr const char* kMethod = "SetTrigger";
  const char* slot = texts_.slotTriggerName;
  switch (source) {
    case 30:
      if (!SameInt(cache_.triggerSource, 30)) {
        if (int code = Command(kMethod, "SET:SMON:TRIG:SOUR EXT")) return code;
        if (int code = Command(kMethod, "SET:%s:TRIG:SOUR EXT", slot)) return code;
        cache_.triggerSource = 30;
      }
      break;
    case 31:
      if (!SameInt(cache_.triggerSource, 31)) {
        if (int code = Command(kMethod, cache_.mode == 1300 ? "SET:SMON:TRIG:SOUR PROT" : "SET:SMON:TRIG:SOUR IMM"))
          return code;
        cache_.triggerSource = 31;
      }
      break;
    // Leaves the trigger source alone, so a call can change just the threshold or the delay.
    case 32: break;
    case 33:
      if (slope != 2) return ReportError(2, "Invalid trigger slope parameter in method %s.", kMethod);
      // The cache holds the slope value 2 for this source instead of 33, so the comparison and the
      // store below must both use 2.
      if (!SameInt(cache_.triggerSource, 2)) {
        if (int code = Command(kMethod, "SET:SMON:TRIG:SOUR RISE")) return code;
        if (int code = Command(kMethod, "SET:%s:TRIG:SOUR RISE", slot)) return code;
        // The qualifier commands go out only where the command set calls for them, and under state
        // tracking only until they have succeeded once.
        if (texts_.triggerQualifier && !(StateTracking() && cache_.qualifier == 1)) {
          if (int code = Command(kMethod, "SET:WDPA:TRIG:QUAL:STAT ON")) return code;
          if (int code = Command(kMethod, "SET:WDPA:TRIG:QUAL:TYP RISE")) return code;
          cache_.qualifier = 1;
        }
        cache_.triggerSource = 2;
      }
      break;
    default: return ReportError(2, "Invalid trigger mode parameter in method %s.", kMethod);
  }
  // The lowest double means "no threshold given". NaN and minus infinity also fail this comparison
  // and are skipped; plus infinity gets through and is refused by the next line.
  if (threshold > -DBL_MAX) {
    if (!std::isfinite(threshold)) return Conversion(kMethod);
    if (!Same(cache_.triggerThreshold, threshold, 0.01)) {
      if (texts_.thresholdRelative) {
        // The threshold is relative to the uplink target; without one there
        // is nothing to relate it to.
        if (cache_.uplinkTarget == kUnset)
          return ReportError(7, "Uplink power level has not been set in method %s.", kMethod);
        // With a threshold of -20 and an uplink target of -10, the instrument receives -10 dB. The
        // cache keeps the absolute value of -20.
        if (int code = Command(kMethod, "SET:%s:TRIG:THR %lfDB", slot, threshold - cache_.uplinkTarget)) return code;
      } else {
        if (int code = Command(kMethod, "SET:%s:TRIG:THR %lf", slot, threshold)) return code;
      }
      cache_.triggerThreshold = threshold;
    }
  }
  if (delay > -DBL_MAX) {
    if (!std::isfinite(delay)) return Conversion(kMethod);
    // Delays up to 0.01 in either direction are allowed. The source and the threshold have already
    // been applied when this fails.
    if (std::fabs(delay) > 0.01) return ReportError(2, "Invalid trigger delay in method %s.", kMethod);
    if (!Same(cache_.triggerDelay, delay, 0.00001)) {
      if (int code = Command(kMethod, "SET:SMON:TRIG:DEL %lf", delay)) return code;
      cache_.triggerDelay = delay;
    }
  }
  return CheckError();
}

int CAgE5515x::SetUplinkPowerLevel(double dBm) {
  constexpr const char* kMethod = "SetUplinkPowerLevel";
  if (!std::isfinite(dBm)) return Conversion(kMethod);
  if (Same(cache_.uplinkTarget, dBm, 0.01)) return CheckError();
  // Only the transmitted value is limited: a request of 35 is sent as 28.
  if (int code = Command(kMethod, texts_.uplinkTarget, std::clamp(dBm, -61.0, 28.0))) return code;
  // The request itself is stored, here 35, so repeating it is recognised and not sent again.
  // SetTrigger relates its threshold to this target, and GetMeasuredPower reads the second copy.
  cache_.uplinkTarget = cache_.powerFetchLevel = dBm;
  return CheckError();
}

int CAgE5515x::SetUplinkScramblingCodes(int dpch, int prach) {
  constexpr const char* kMethod = "SetUplinkScramblingCodes";
  // Returns early only if both codes match. Otherwise each code other than -1 is sent, including
  // one that has not changed.
  if (SameInt(cache_.dpchCode, dpch) && SameInt(cache_.prachCode, prach)) return CheckError();
  if (dpch != -1) {
    if (int code = Command(kMethod, "CALL:UPL:DPCH:SCOD %d", dpch)) return code;
    cache_.dpchCode = dpch;
  }
  if (prach != -1) {
    if (int code = Command(kMethod, "CALL:UPL:PRAC:SCOD %d", prach)) return code;
    cache_.prachCode = prach;
  }
  return CheckError();
}

int CAgE5515x::SetBetaFactors(int c, int d) {
  constexpr const char* kMethod = "SetBetaFactors";
  // Automatic selection is switched off before the manual factors are sent. Each part has its own
  // cache entry, so a failure in the middle does not repeat what already succeeded.
  if (!(StateTracking() && cache_.betaAuto == 0)) {
    if (int code = Command(kMethod, "CALL:UPL:DPCH:BETA:AUTO OFF")) return code;
    cache_.betaAuto = 0;
  }
  if (!SameInt(cache_.betaC, c)) {
    if (int code = Command(kMethod, "CALL:UPL:DPCH:MAN:CBET %d", c)) return code;
    cache_.betaC = c;
  }
  if (!SameInt(cache_.betaD, d)) {
    if (int code = Command(kMethod, "CALL:UPL:DPCH:MAN:DBET %d", d)) return code;
    cache_.betaD = d;
  }
  return CheckError();
}

int CAgE5515x::SetAverageCount(int count) {
  constexpr const char* kMethod = "SetAverageCount";
  if (count <= 0) return ReportError(2, "Invalid average count value in method %s.", kMethod);
  if (SameInt(cache_.averageCount, count)) return CheckError();
  for (const char* item : {"SMON", "WACL", "WCP", "WTP", "WOBW", "WSEM", "WWQ"}) {
    // A count of 1 switches averaging off instead of averaging over a single sample.
    const int code = count == 1 ? Command(kMethod, "SET:%s:COUN:STAT OFF", item)
                                : Command(kMethod, "SET:%s:COUN:SNUM %d", item, count);
    if (code) return code;
  }
  // Set only after all measurements took the count, so a failure in the list makes the next call
  // start again from the first one.
  cache_.averageCount = count;
  return CheckError();
}

int CAgE5515x::FindPeak(int excursion) {
  constexpr const char* kMethod = "FindPeak";
  if (cache_.marker == 0) return ReportError(7, "No marker has been set in method %s.", kMethod);
  // Only 42 is accepted as excursion and it is not sent; the search moves marker 1 to the maximum.
  if (excursion != 42) return ReportError(2, "Invalid peak excursion in method %s.", kMethod);
  if (int code = Command(kMethod, "CALC:SMON:MARK1:PEAK:MAX")) return code;
  return CheckError();
}

}  // namespace cellprobe3
