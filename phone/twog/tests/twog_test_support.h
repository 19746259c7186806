// What the GSM/EDGE library's tests share: a phone behind the Vanto adapter
// stand-in and a handle of the "Tarquel" type on it that reports to
// Reports<0>.
#pragma once

#include "handsettwog.h"
#include "phone_library_test.h"

namespace twogtest {

using duttest::Reports;
using TwoGTest = duttest::PhoneLibraryTest;

}  // namespace twogtest
