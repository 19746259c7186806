// The Kestrevon USB router library ("udfKestrevonUsbRouter.dll" in the
// configuration, udfKestrevonUsbRouter.so here) offers the relaydock
// bus-server interface: its functions, types and codes are those of
// relaydock.h, looked up by the same names.
//
// On this machine the library is a stand-in: the id given to
// Relaydock_Initialize names a link <station root>/kestrevon/<id> to the tty
// of the phone behind the router (a pty in tests and in the demo); an id
// without a link fails with RELAYDOCK_ERR_NO_LINK.
#pragma once

#include "relaydock.h"

// The file name the telephone server loads.
inline constexpr const char* KESTREVON_USB_ROUTER_LIBRARY = "udfKestrevonUsbRouter.dll";
// The folder of the links, under the station root.
inline constexpr const char* KESTREVON_LINK_FOLDER = "kestrevon";
