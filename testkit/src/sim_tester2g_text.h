// Text and radio helpers shared by the simulated tester's command sets.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace testkit::twogsim {

inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline std::string Trim(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) at = text.size();
    parts.push_back(Trim(text.substr(start, at - start)));
    start = at + 1;
  }
  return parts;
}

// A number with an optional unit (HZ, KHZ, MHZ, GHZ, DBM, DB, CH), in Hz,
// dB or channels.
inline bool Number(std::string_view text, double* value) {
  const std::string s(text);
  const char* begin = s.c_str();
  while (*begin == ' ') ++begin;
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin) return false;
  std::string unit = Upper(Trim(end));
  if (unit == "KHZ") v *= 1e3;
  else if (unit == "MHZ") v *= 1e6;
  else if (unit == "GHZ") v *= 1e9;
  else if (!unit.empty() && unit != "HZ" && unit != "DBM" && unit != "DB" && unit != "CH") return false;
  *value = v;
  return true;
}

inline std::string Fixed(double value, const char* format = "%.2f") {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Carrier of a channel on a band code (20 GSM450/480, 21 GSM850, 22 GSM900,
// 23 DCS, 24 PCS), MHz; 0 when the channel is not one of the band's.
inline double CarrierMHz(int band, int arfcn, bool downlink) {
  switch (band) {
    case 20:
      if (arfcn >= 259 && arfcn <= 293) return 450.6 + 0.2 * (arfcn - 259) + (downlink ? 10.0 : 0.0);
      if (arfcn >= 306 && arfcn <= 340) return 479.0 + 0.2 * (arfcn - 306) + (downlink ? 10.0 : 0.0);
      return 0.0;
    case 21:
      return arfcn >= 128 && arfcn <= 251 ? 824.2 + 0.2 * (arfcn - 128) + (downlink ? 45.0 : 0.0) : 0.0;
    case 22:
      if (arfcn >= 0 && arfcn <= 124) return 890.0 + 0.2 * arfcn + (downlink ? 45.0 : 0.0);
      if (arfcn >= 975 && arfcn <= 1023) return 890.0 + 0.2 * (arfcn - 1024) + (downlink ? 45.0 : 0.0);
      return 0.0;
    case 23:
      return arfcn >= 512 && arfcn <= 885 ? 1710.2 + 0.2 * (arfcn - 512) + (downlink ? 95.0 : 0.0) : 0.0;
    case 24:
      return arfcn >= 512 && arfcn <= 810 ? 1850.2 + 0.2 * (arfcn - 512) + (downlink ? 80.0 : 0.0) : 0.0;
    default:
      return 0.0;
  }
}

// Linear interpolation in a table of (x, y), clamped at its ends; 0 when empty.
template <typename Points, typename X, typename Y>
double Interpolate(const Points& points, double x, X xOf, Y yOf) {
  if (points.empty()) return 0.0;
  if (x <= xOf(points.front())) return yOf(points.front());
  for (size_t i = 1; i < points.size(); ++i) {
    if (x <= xOf(points[i])) {
      const double x0 = xOf(points[i - 1]), x1 = xOf(points[i]);
      const double t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0;
      return yOf(points[i - 1]) + t * (yOf(points[i]) - yOf(points[i - 1]));
    }
  }
  return yOf(points.back());
}

}  // namespace testkit::twogsim
