// Panel files: every panel a file may hold, loaded top-level and as a child, by number and name.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/ui/ui.h"

namespace {

int ctrl_cb(int, int, int, void*, int, int) { return 0; }
void menu_cb(int, int, void*, int) {}

// The callback names of the seed files, so that loading goes past the binding.
bool register_names() {
  for (const char* name : {"CloseCallback", "CtrlCallback", "EveryPanelCallback", "TickCallback"})
    plat::ui::register_callback(name, ctrl_cb);
  plat::ui::register_menu_callback("MenuCallback", menu_cb);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = register_names();
  (void)registered;
  const qd_fuzz::Run run;
  qd_fuzz::InputFile in(data, size);
  if (!in.ok()) return 0;
  const int top = plat::ui::load_panel(0, in.path(), 1);
  for (int resource : {2, 3, 4}) (void)plat::ui::load_panel(top > 0 ? top : 0, in.path(), resource);
  (void)plat::ui::load_panel_by_name(0, in.path(), "EVERY");
  plat::ui::reset();
  return 0;
}
