// Result codes of the instrument drivers (supply, 2G tester, 3GPP tester).
// Every driver operation returns one of them, and the same number is the
// event id of the event-log entry written for the failure.
#pragma once

namespace driverframe {

enum ResultCode : int {
  kOk = 0,                // success
  kGeneralError = 1,      // not implemented, no bus object, no instrument object, type refused
  kInvalidArgument = 2,   // channel, parameter identifier or state value out of range
  kInvalidResponse = 3,   // unreadable answer from the instrument, object list failure
  kInstrumentError = 4,   // condition or error reported by the instrument (also a pending one)
  kBusError = 5,          // the bus server returned an error code
  kTimeout = 6,           // no answer within the time-out
  kUnexpected = 7,        // an exception was caught in an interface operation
};

}  // namespace driverframe
