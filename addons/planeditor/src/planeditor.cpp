// ShowDllDialog: the dialog model, and its Qt view when a display exists.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "benchplat/dynlib.h"
#include "benchplat/paths.h"
#include "parameter_dialog.h"
#include "planeditorview.h"

#include "planeditor.h"

namespace planeditor {
namespace {

// One variable that is set and not empty is enough; nothing is tried out here, so the view may
// still report that it has no GUI. QT_QPA_PLATFORM counts too, as it can name a Qt platform that
// needs no display server.
bool DisplayExists() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

using ViewRun = decltype(&PlanEditorViewRun);

// The view library, loaded the first time a display is there; it stays loaded
// for the life of the process (the GUI toolkit is not made to be unloaded).
ViewRun LoadView() {
  static std::once_flag once;
  static ViewRun run = nullptr;
  // Threads that arrive together wait for the one that loads. A failed load is remembered as well:
  // run stays null, and later calls log the tree without trying again.
  std::call_once(once, [] {
    if (plat::LibraryHandle module = plat::LoadLibrary("planeditorview"))
      run = reinterpret_cast<ViewRun>(plat::GetProcAddress(module, "PlanEditorViewRun"));
  });
  return run;
}

// The pointer must be the one Access put in the table, since the cast checks nothing.
CInputParameterEditDlg& Dialog(void* dialog) { return *static_cast<CInputParameterEditDlg*>(dialog); }
const TreeNode* Node(void* dialog, int node) {
  const auto& nodes = Dialog(dialog).Tree().nodes;
  return node >= 0 && static_cast<size_t>(node) < nodes.size() ? &nodes[static_cast<size_t>(node)] : nullptr;
}

// Lambdas without captures convert to the plain function pointers of the table, so the model
// reaches them only through d. The table points at the dialog, which must outlive the view's run.
// The texts handed out are the model's own strings and hold only until the model changes them, so
// the view has to copy them.
PlanViewAccess Access(CInputParameterEditDlg& dialog) {
  PlanViewAccess access{};
  access.dialog = &dialog;
  access.modelName = [](void* d) { return Dialog(d).ModelName().c_str(); };
  access.nodeCount = [](void* d) { return static_cast<int>(Dialog(d).Tree().nodes.size()); };
  access.nodeText = [](void* d, int n) {
    const TreeNode* node = Node(d, n);
    return node ? node->text.c_str() : "";
  };
  access.nodeParent = [](void* d, int n) {
    const TreeNode* node = Node(d, n);
    return node ? node->parent : -1;
  };
  access.nodeImage = [](void* d, int n) {
    const TreeNode* node = Node(d, n);
    return node ? node->image : static_cast<int>(kItemImage);
  };
  access.selectionChanged = [](void* d, int n) { Dialog(d).OnTreeSelChanged(n); };
  access.editText = [](void* d) { return Dialog(d).EditText().c_str(); };
  // A std::string must not be built from a null pointer.
  access.setEditText = [](void* d, const char* text) { Dialog(d).SetEditText(text ? text : ""); };
  access.modifyClicked = [](void* d) { Dialog(d).OnModifyClicked(); };
  access.confirmClicked = [](void* d) { Dialog(d).OnConfirmClicked(); };
  access.modifyEnabled = [](void* d) { return Dialog(d).ModifyEnabled() ? 1 : 0; };
  access.confirmEnabled = [](void* d) { return Dialog(d).ConfirmEnabled() ? 1 : 0; };
  return access;
}

void Log(const CInputParameterEditDlg& dialog) {
  std::printf("planeditor: %s\n", dialog.ModelName().c_str());
  for (const std::string& line : dialog.TreeLines()) std::printf("  %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace planeditor

extern "C" int ShowDllDialog(const char* modelName, const char* modelFile) {
  using namespace planeditor;
  const std::filesystem::path file = modelFile && *modelFile ? plat::MapPath(modelFile) : std::filesystem::path();
  CInputParameterEditDlg dialog(modelName ? modelName : "", file);
  // Comes before the look for a display, so the box for an empty name and the tree for the log do
  // not depend on the view.
  dialog.OnInitDialog();
  if (dialog.Tree().cut) {
    std::fprintf(stderr, "planeditor: the model file asks for more than %zu nodes; the tree stops there\n",
                 kMaxNodes);
  }
  ViewRun run = DisplayExists() ? LoadView() : nullptr;
  if (run) {
    const PlanViewAccess access = Access(dialog);
    const int result = run(&access);
    // A negative result means that no dialog was shown; the call then goes on to the log, as it
    // does without a view library.
    if (result >= 0) return result;
  }
  Log(dialog);
  return 0;
}
