// What the WCDMA library's tests share: a phone behind the Vanto adapter
// stand-in and a handle of the "Tarquel" type on it that reports to
// Reports<0>.
#pragma once

#include "handsetthreeg.h"
#include "phone_library_test.h"

namespace threegtest {

using duttest::Reports;
using ThreeGTest = duttest::PhoneLibraryTest;

}  // namespace threegtest
