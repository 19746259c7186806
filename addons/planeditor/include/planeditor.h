// The model view dialog of planeditor.so ("planeditor.dll" in the
// configuration), as the station's shift dialog binds it by name.
#pragma once

#include "benchplat/api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Shows the items, entries and limits of a model as a tree, modally.
// modelName: the name shown; modelFile: the plain copy of the model to read
// (the file the station's profile points at). 1 when the dialog was closed
// with OK, else 0.
BENCHDESK_EXPORT int ShowDllDialog(const char* modelName, const char* modelFile);

#ifdef __cplusplus
}
#endif
