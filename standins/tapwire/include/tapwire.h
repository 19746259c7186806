// tapwire.so: the virtual COM port driver stand-in ("tapwire" in the
// configuration). The bus server loads it by name when an instrument's
// virtual COM port opens and speaks the driver's requests through these
// exports (the requests and their buffers: busdevice.h, IOCTL_TAPWIRE_*).
//
// Instances 1 to 32 are taken machine-wide (every process of the user on one
// station root) by lock files <root>/run/tapwire/<n>.lock. IOCTL_TAPWIRE_PORT
// with n makes a pseudo-terminal and the COM link <root>/dosdevices/comN to
// its slave, so that any serial program opens COM n (plat::SerialPort) or the
// link's path; it never replaces an existing link (the request then completes
// with a transfer count of 0). PORT 0, or closing the handle, removes the
// link only while it still points at this port's slave. The stand-in keeps a
// descriptor of the slave open, so that a client may come and go.
//
// How the client's actions become completed requests:
//  - each chunk the client writes (at most 10240 bytes) completes one WRITE;
//    before it goes on, a changed line speed of the slave completes a SETTING
//    with IOCTL_SERIAL_SET_BAUD_RATE, and its result is waited for;
//  - once the WRITE's result is back (the next WRITE request), a READ asks for
//    the answer: as many bytes as the client's input queue has room for (at
//    most 10240); the bytes that the next READ request carries go to the
//    client, and a READ asks again while reads come back full;
//  - a flush of the slave's queues completes a SETTING with
//    IOCTL_SERIAL_PURGE (purge flags: 4 output, 8 input);
//  - DTR, RTS and time-outs cannot come from a pty client, and results cannot
//    go back to it: a failed result is written to the event log (source
//    "tapwire", the result as the event id) and the stand-in goes on.
// A client that never reads fills its input queue: then no READ asks any more
// and the client's writes wait, so nothing grows.
#pragma once

#include <stdint.h>

#include "benchplat/api.h"

extern "C" {

// Called once per issued request, on a thread of the stand-in or inside
// TapwireRequest itself: status 0 with the transfer count, or non-zero when
// the request was cancelled.
typedef void (*TapwireCompletion)(void* context, uint32_t count, int32_t status);

// 0 and *handle; 31 (the instance is in use); or an errno value.
BENCHDESK_EXPORT uint32_t TapwireOpen(int32_t instance, intptr_t* handle);
// Cancels what is outstanding (no completion runs afterwards), removes the
// port when it is still its own and releases the instance.
BENCHDESK_EXPORT void TapwireClose(intptr_t handle);
// Issues one request (0) or refuses it (an errno value; no completion then).
// The input is copied at once; `out` stays in use until the completion.
BENCHDESK_EXPORT int32_t TapwireRequest(intptr_t handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                                        uint32_t outSize, TapwireCompletion done, void* context);
// Cancels every outstanding request: their completions run (status non-zero)
// before it returns, and none runs later.
BENCHDESK_EXPORT void TapwireCancel(intptr_t handle);

typedef uint32_t (*TapwireOpenFunction)(int32_t, intptr_t*);
typedef void (*TapwireCloseFunction)(intptr_t);
typedef int32_t (*TapwireRequestFunction)(intptr_t, uint32_t, const void*, uint32_t, void*, uint32_t,
                                          TapwireCompletion, void*);
typedef void (*TapwireCancelFunction)(intptr_t);

}  // extern "C"
