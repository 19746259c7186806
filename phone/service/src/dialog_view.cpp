// The default view of the wait dialog: the Qt dialog of handsetwaitview,
// loaded the first time a dialog is made while a display exists. The library
// stays loaded for the life of the process (the GUI toolkit is not made to be
// unloaded); when it cannot be loaded, dialogs have no view.
#include <mutex>

#include "benchplat/dynlib.h"
#include "benchplat/window.h"
#include "cancel_dialog.h"
#include "handsetwaitview.h"

namespace handsetbasics {

namespace {

struct ViewLibrary {
  decltype(&WaitViewCreate) create = nullptr;
  decltype(&WaitViewShow) show = nullptr;
  decltype(&WaitViewDestroy) destroy = nullptr;
};

const ViewLibrary* LoadViewLibrary() {
  static std::once_flag once;
  static ViewLibrary library;
  static bool loaded = false;
  std::call_once(once, [] {
    plat::LibraryHandle module = plat::LoadLibrary("handsetwaitview");
    if (!module) return;  // the waits run without a window
    library.create = reinterpret_cast<decltype(&WaitViewCreate)>(plat::GetProcAddress(module, "WaitViewCreate"));
    library.show = reinterpret_cast<decltype(&WaitViewShow)>(plat::GetProcAddress(module, "WaitViewShow"));
    library.destroy = reinterpret_cast<decltype(&WaitViewDestroy)>(plat::GetProcAddress(module, "WaitViewDestroy"));
    loaded = library.create && library.show && library.destroy;
  });
  return loaded ? &library : nullptr;
}

void AbortFromView(void* context) { static_cast<DialogActions*>(context)->Cancel(); }

class QtDialogView : public DialogView {
 public:
  QtDialogView(const ViewLibrary& library, void* view) : library_(library), view_(view) {}
  ~QtDialogView() override { library_.destroy(view_); }
  void Show(const DialogState& state) override {
    library_.show(view_, state.caption.c_str(), state.text.c_str(), state.button.c_str(), state.visible ? 1 : 0,
                  state.enabled ? 1 : 0);
  }

 private:
  const ViewLibrary& library_;
  void* view_;
};

}  // namespace

std::unique_ptr<DialogView> MakeDefaultDialogView(DialogActions& actions) {
  if (!plat::DisplayExists()) return nullptr;
  const ViewLibrary* library = LoadViewLibrary();
  if (!library) return nullptr;
  void* view = library->create(&AbortFromView, &actions);
  if (!view) return nullptr;
  return std::make_unique<QtDialogView>(*library, view);
}

}  // namespace handsetbasics
