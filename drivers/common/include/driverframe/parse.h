// Numbers in instrument commands and answers, written and read the same way
// whatever locale the process has set: a decimal point, leading blanks
// skipped, trailing text ignored.
#pragma once

#include <locale.h>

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
