// planeditorview: the Qt view of planeditor's "Input Parameter View Dialog",
// in a library of its own so that planeditor never needs Qt. planeditor loads
// it by name ("planeditorview") when a display exists.
//
// The view reads the dialog's model through the access table and forwards the
// operator's actions to it; it keeps no state of its own beyond the widgets.
// Texts are UTF-8.
#pragma once

#include "benchplat/api.h"

extern "C" {

// The dialog model as the view sees it; every function takes `dialog`.
struct PlanViewAccess {
  void* dialog;
  const char* (*modelName)(void* dialog);
  int (*nodeCount)(void* dialog);
  const char* (*nodeText)(void* dialog, int node);
  int (*nodeParent)(void* dialog, int node);  // -1: a top-level node
  int (*nodeImage)(void* dialog, int node);   // 0 item, 1 entry; 2 is every node's selected image
  void (*selectionChanged)(void* dialog, int node);  // -1: none
  const char* (*editText)(void* dialog);
  void (*setEditText)(void* dialog, const char* text);
  void (*modifyClicked)(void* dialog);
  void (*confirmClicked)(void* dialog);
  int (*modifyEnabled)(void* dialog);
  int (*confirmEnabled)(void* dialog);
};

// Runs the dialog modally and returns 1 for Exit or Enter, 0 for Esc, the
// close box or the hidden cancel button, -1 when no GUI can be had. On the
// thread of the process's Qt application it runs there; on any other thread,
// or without an application, on a GUI thread of this library, and the caller
// waits for the end.
BENCHDESK_EXPORT int PlanEditorViewRun(const PlanViewAccess* access);

}  // extern "C"
