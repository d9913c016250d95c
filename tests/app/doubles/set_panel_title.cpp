// Double of the parameter panels' title: records the title and writes it as it stands.
#include "app/shell/main_window_calls.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/main_window_double.h"

namespace tpxm_test {
MainWindowDouble main_window_double;
}  // namespace tpxm_test

namespace tpxm {

void set_panel_title(int panel, const char* title, int /*keep_prefix*/) {
  tpxm_test::main_window_double.titles.emplace_back(title);
  (void)plat::ui::set_panel_attr(panel, plat::ui::kAttrTitle, std::string(title));
}

}  // namespace tpxm
