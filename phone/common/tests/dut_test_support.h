// What the tests of the phone-side libraries share: error callbacks that
// record their reports.
#pragma once

#include "busbroker.h"
#include "testkit/report_capture.h"

namespace duttest {

using testkit::Report;
using testkit::Reports;

inline ErrorMessageCallback MessageBoxCallback() { return testkit::MessageBoxMode(); }

}  // namespace duttest
