// The test tree's planeditor: ShowDllDialog answers 1 (OK) when it is given a
// model name and a plain copy that reads as a model ([COMMON] in it), else 0.
// Built without the export (FAKE_PLANEDITOR_NO_EXPORT) it has nothing to
// bind.
#include <fstream>
#include <sstream>
#include <string>

#include "planeditor.h"

#ifndef FAKE_PLANEDITOR_NO_EXPORT
extern "C" int ShowDllDialog(const char* modelName, const char* modelFile) {
  if (!modelName || !*modelName || !modelFile) return 0;
  std::ifstream in(modelFile);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str().find("[COMMON]") != std::string::npos ? 1 : 0;
}
#else
extern "C" BENCHDESK_EXPORT int planeditorWithoutDialog(void) { return 0; }
#endif
