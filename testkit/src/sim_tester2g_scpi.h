// What the simulated 2G testers' command sets share: the SCPI word forms,
// numbers with units, lists and the GSM channel plan. Inline, so that each
// command set's source file uses them without a library of its own.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit::tester2g {

inline constexpr const char* kNoResult = "9.91E+37";
inline constexpr double kOverflowHeadroomDb = 6.0;  // a burst this far above the expected power overflows

inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The long forms of the keywords the testers know, by their short form; any
// other keyword is taken as given. One line per keyword.
inline constexpr std::pair<const char*, const char*> kLongForms[] = {
    {"RFANALYZER", "RFAN"}, {"SYSTEM", "SYST"},     {"CORRECTION", "CORR"}, {"SFREQUENCY", "SFR"},
    {"FREQUENCY", "FREQ"},  {"MANUAL", "MAN"},      {"FETCH", "FETC"},      {"TXPOWER", "TXP"},
    {"POWER", "POW"},       {"AMPLITUDE", "AMPL"},  {"STATE", "STAT"},      {"INITIATE", "INIT"},
    {"SEQUENCE", "SEQ"},    {"OPERATING", "OPER"},  {"OPERATION", "OPER"},  {"FUNCTION", "FUNC"},
    {"DOWNLINK", "DOWN"},   {"APPLICATION", "APPL"}, {"CURRENT", "CURR"},   {"AVERAGE", "AVER"},
    {"INTEGRITY", "INT"},   {"EXPECTED", "EXP"},    {"TRIGGER", "TRIG"},    {"SOURCE", "SOUR"},
    {"COUNT", "COUN"},      {"NUMBER", "NUMB"},     {"TIMEOUT", "TIM"},     {"STIMEOUT", "STIM"},
    {"SNUMBER", "SNUM"},    {"FERROR", "FERR"},     {"REFERENCE", "REF"},   {"ROSCILLATOR", "ROSC"},
    {"STATUS", "STAT"},     {"CONNECTED", "CONN"},  {"ACTIVE", "ACT"},      {"CALIBRATION", "CAL"},
    {"MEASUREMENT", "MEAS"}, {"SAMPLES", "SAMP"},   {"MODULATION", "MOD"},
};

inline std::string ShortKeyword(const std::string& keyword) {
  const bool query = !keyword.empty() && keyword.back() == '?';
  const std::string bare = query ? keyword.substr(0, keyword.size() - 1) : keyword;
  for (const auto& [longForm, shortForm] : kLongForms)
    if (bare == longForm) return std::string(shortForm) + (query ? "?" : "");
  return keyword;
}

// "SYSTem:CORRection:SFRequency" -> "SYST:CORR:SFR" (a leading ':' dropped).
inline std::string ShortHeader(const std::string& header) {
  std::string out;
  size_t start = 0;
  while (start <= header.size()) {
    size_t colon = header.find(':', start);
    if (colon == std::string::npos) colon = header.size();
    if (colon > start) {
      if (!out.empty()) out += ':';
      out += ShortKeyword(Upper(header.substr(start, colon - start)));
    }
    start = colon + 1;
  }
  return out;
}

// A number with an optional unit suffix, in the unit's base (Hz, s, dB).
inline bool ParseNumber(std::string_view text, double* value) {
  std::string s(text);
  const char* begin = s.c_str();
  while (*begin == ' ') ++begin;
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin) return false;
  std::string unit = Upper(std::string(end));
  unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
  if (unit == "KHZ") v *= 1e3;
  else if (unit == "MHZ") v *= 1e6;
  else if (unit == "GHZ") v *= 1e9;
  else if (unit == "MS") v *= 1e-3;
  else if (!unit.empty() && unit != "HZ" && unit != "S" && unit != "DBM" && unit != "DB") return false;
  *value = v;
  return true;
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) at = text.size();
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return parts;
}

inline std::vector<double> NumberList(const std::string& args) {
  std::vector<double> values;
  for (const std::string& part : Split(args, ',')) {
    double v = 0;
    if (ParseNumber(part, &v)) values.push_back(v);
  }
  return values;
}

inline std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

inline std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Carrier of a channel of a band, MHz (0: not a channel of the band).
inline double CarrierMHz(const std::string& band, int arfcn, bool downlink) {
  if (band == "GSM850" && arfcn >= 128 && arfcn <= 251) return (downlink ? 869.2 : 824.2) + (arfcn - 128) * 0.2;
  if (band == "EGSM" || band == "PGSM" || band == "GSM900" || band == "GSM") {
    if (arfcn >= 0 && arfcn <= 124) return (downlink ? 935.0 : 890.0) + arfcn * 0.2;
    if (arfcn >= 975 && arfcn <= 1023) return (downlink ? 925.2 : 880.2) + (arfcn - 975) * 0.2;
  }
  if (band == "DCS" && arfcn >= 512 && arfcn <= 885) return (downlink ? 1805.2 : 1710.2) + (arfcn - 512) * 0.2;
  if (band == "PCS" && arfcn >= 512 && arfcn <= 810) return (downlink ? 1930.2 : 1850.2) + (arfcn - 512) * 0.2;
  return 0.0;
}

}  // namespace testkit::tester2g
