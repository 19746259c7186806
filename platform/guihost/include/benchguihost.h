// benchguihost: the GUI thread on which the Qt views of our libraries live.
//
// It is the thread of the process's Qt application when one exists, else a
// thread that the host starts once, with its own application object, on the
// platform that QT_QPA_PLATFORM names, or the display's, falling back to an
// off-screen one. Views queue their work on the host's context object; no
// caller ever waits for the GUI thread.
//
// Our own GUI thread ends before the process's static objects go (the
// toolkit's among them): every piece of work done on it (drawing included)
// calls GuiHostMarkWork, and the host then registers its stop to run before
// what that work may have made.
#pragma once

#include "benchplat/api.h"

class QObject;

// An object of the GUI thread to queue work on; null when no GUI can be had
// (the host's application is not a widget one, or our own thread has ended).
BENCHDESK_EXPORT QObject* GuiHostContext();
// Whether the GUI thread is the host's own (no application of the process's
// own): that thread runs nothing but views, so a caller may wait for it.
BENCHDESK_EXPORT bool GuiHostIsOwnThread();
// Called on the GUI thread by each piece of work of a view.
BENCHDESK_EXPORT void GuiHostMarkWork();
// Ends our own GUI thread (nothing when the host's application is used).
BENCHDESK_EXPORT void GuiHostStop();
// True once our own GUI thread is being ended: the process is going, and work
// still queued must not destroy widgets any more (the toolkit's statics may
// be gone).
BENCHDESK_EXPORT bool GuiHostStopping();
