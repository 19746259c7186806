// Numbers in instrument commands and answers, written and read the same way
// whatever locale the process has set: a decimal point, leading blanks
// skipped, trailing text ignored.
#pragma once

#include <locale.h>

#include <cstdarg>
#include <string>
#include <string_view>

namespace driverframe {

// The marker of a value that the instrument did not deliver.
constexpr double kNoValue = -999999.0;

// A finite real number at the start of text (after blanks), as "%lf" reads
// one in the "C" locale. False for no number, for "nan", "inf" and their
// like, and for hexadecimal forms.
bool ParseReal(std::string_view text, double* value);

// The n-th comma-separated field of text (counted from 1) read by
// ParseReal; kNoValue for a null or empty text, n below 1, fewer than n
// fields, or a field that is no finite number. A field longer than 99
// characters is read from its first 99.
double ParseNthValue(const char* text, int n);

// FormatTextV (cut to 1023 characters) with numbers in the "C" locale.
std::string FormatTextCV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Splits an "*IDN?" answer at its first three commas into four fields of
// fieldSize characters each (manufacturer, model, serial number, the whole
// rest), each cut to fieldSize - 1 characters and terminated. Splitting stops
// at the first comma missing: the fields behind it keep what they held.
void SplitIdentification(std::string_view answer, char* fields, int fieldSize);

// While it lives, the calling thread formats and reads numbers in the "C"
// locale (printf's "%f" writes a point), whatever the process's locale is.
class CCLocaleScope {
 public:
  CCLocaleScope();
  ~CCLocaleScope();
  CCLocaleScope(const CCLocaleScope&) = delete;
  CCLocaleScope& operator=(const CCLocaleScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace driverframe
