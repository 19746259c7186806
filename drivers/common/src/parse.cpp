#include "driverframe/parse.h"

#include "driverframe/error_report.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace driverframe {
namespace {

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool ParseReal(std::string_view text, double* value) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) return false;
  }
  // "0x..." is a number to "%lf", never one in an instrument's answer.
  if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) return false;
  double parsed = 0.0;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
  if (error != std::errc() || end == first || !std::isfinite(parsed)) return false;
  *value = negative ? -parsed : parsed;
  return true;
}

double ParseNthValue(const char* text, int n) {
  if (!text || !*text || n < 1) return kNoValue;
  std::string_view rest(text);
  for (int field = 1; field < n; ++field) {
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return kNoValue;
    rest.remove_prefix(comma + 1);
  }
  size_t comma = rest.find(',');
  std::string_view field = rest.substr(0, comma);
  if (field.size() > 99) field = field.substr(0, 99);
  double value = 0.0;
  return ParseReal(field, &value) ? value : kNoValue;
}

std::string FormatTextCV(const char* format, va_list args) {
  CCLocaleScope c;
  return FormatTextV(format, args);
}

void SplitIdentification(std::string_view answer, char* fields, int fieldSize) {
  if (!fields || fieldSize < 1) return;
  for (int field = 0; field < 4; ++field) {
    size_t comma = field < 3 ? answer.find(',') : std::string_view::npos;
    if (field < 3 && comma == std::string_view::npos) return;
    CopyText(fields + field * fieldSize, fieldSize, answer.substr(0, comma));
    if (comma == std::string_view::npos) return;
    answer.remove_prefix(comma + 1);
  }
}

CCLocaleScope::CCLocaleScope() : previous_(uselocale(CLocale())) {}

CCLocaleScope::~CCLocaleScope() { uselocale(previous_); }

}  // namespace driverframe
