// The texts of the bus server's result codes.
#pragma once

namespace busbroker {

// The text of a code; "Undefined error message" for a code without one.
const char* ErrorText(int code);

}  // namespace busbroker
