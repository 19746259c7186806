// The line protocol between the jig library and a jig's fixture endpoint
// (<station root>/run/fixture/<name>, a Unix stream socket): one request line
// and one answer line, each ended by a line feed; fields are separated by one
// blank, and names and values carry no blanks.
//
//   HELLO <family>             OK <description>     family: controller, fixture, switch
//   SET <name> <value>         OK                   a line On or Off
//   SETD <name> <number>       OK                   a value in volts
//   GETD <name>                OK <number>          a sensor or a value
//   GETS <name>                OK <text>
//   CONNECT <point> <point>    OK
//   DISCONNECT <point> <point> OK
//   RESET <family>             OK
//   CHECK                      OK
//
// A refused request is answered "ERR <code> <text>" (code 2: an unknown name
// or value); anything else is a garbled answer.
#pragma once

#include <filesystem>

#include "benchplat/paths.h"

namespace fixturewire {

// The folder of the fixture endpoints.
inline std::filesystem::path Folder() { return plat::StationRoot() / "run" / "fixture"; }

}  // namespace fixturewire
