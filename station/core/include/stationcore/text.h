// Text helpers of the station core: printf-style formatting and the C number
// conversions, both fixed to the "C" locale so that a window toolkit that
// switches the process to the user's locale can never turn a decimal point
// in a result file or a model value into a comma.
#pragma once

#include <string>
#include <string_view>

namespace station {

// printf into a string. `format` is always one of the station's own texts,
// never a text that came from outside.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The C conversions of a model value: leading blanks, a sign and digits, the
// rest ignored; a text that does not start with a number reads as 0. Integers
// out of range are clamped to the int range.
int ToInt(std::string_view text);
double ToDouble(std::string_view text);

}  // namespace station
