// planeditor: the view of one phone model's model file as a tree of its test
// items, their entries and each entry's type with its value or its lower and
// upper limit ("Input Parameter View Dialog"). The station loads the library
// by name ("planeditor.dll") and binds the export when the operator asks to
// view the chosen model.
//
// modelName is the name shown (never used as a path); modelFile is the plain
// INI copy of the model file to read, a Windows-style or Linux path that the
// platform paths map. The file is only read, never written; a null or missing
// file gives an empty tree, an empty name the box "Input File이 없습니다.".
//
// Returns 1 when the dialog ends with Exit or Enter, 0 with Esc or the close
// box. Without a display the tree is built and logged as indented lines on
// standard output, and the call returns 0 at once. The caller's thread waits
// until the dialog has ended: on the process's Qt GUI thread the dialog runs
// modally there, on any other thread (or without a Qt application) on a GUI
// thread of the view library.
//
// Texts are UTF-8.
#pragma once

#include "benchplat/api.h"

extern "C" BENCHDESK_EXPORT int ShowDllDialog(const char* modelName, const char* modelFile);
