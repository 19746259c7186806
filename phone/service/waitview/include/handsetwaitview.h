// handsetwaitview: the Qt view of the phone service library's start-up wait
// dialog, in a library of its own so that the service library never needs Qt.
// The service library loads it by name ("handsetwaitview") when a display
// exists.
//
// The dialog is made and drawn on the GUI thread of benchguihost (the thread
// of the process's Qt application when one exists, else the host's own). No
// call waits for the GUI thread: each queues its work there, in order.
//
// Texts are UTF-8.
#pragma once

#include "benchplat/api.h"

extern "C" {

// The operator pressed Abort (or Escape, or the close box). Called on the GUI
// thread.
typedef void (*WaitViewAbort)(void* context);

// A new dialog, hidden; null when no GUI can be had.
BENCHDESK_EXPORT void* WaitViewCreate(WaitViewAbort onAbort, void* context);
// What the dialog shows: its caption, its text, its button's text, whether it
// is shown (without taking the focus, on top) and whether it takes input.
BENCHDESK_EXPORT void WaitViewShow(void* view, const char* caption, const char* text, const char* button, int visible,
                                   int enabled);
// Closes the dialog. Once it returns, onAbort is not called any more (a call
// running on the GUI thread finishes first). Null: nothing.
BENCHDESK_EXPORT void WaitViewDestroy(void* view);

}  // extern "C"
