// The column separator built from the options, and the main panel's parameter groups.
#include "app/shell/options_panel.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "app/measure/measure_state.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

constexpr size_t kMaxSeparator = 10;

void show_ctrls(std::initializer_list<int> ctrls, int show) {
  if (meas_panel <= 0) return;
  for (const int c : ctrls) (void)ui::set_ctrl_attr(meas_panel, c, ui::kAttrVisible, show != 0 ? 1 : 0);
}

}  // namespace

void build_ascii_separator() {
  const size_t count = AppAttr.ascii_sep_count;
  std::string sep;
  switch (AppAttr.ascii_sep_kind) {
    case 0: sep.assign(count, ' '); break;
    case 1: sep.assign(count, '\t'); break;
    case 2: sep.assign(AppAttr.ascii_sep_text, strnlen(AppAttr.ascii_sep_text, kMaxSeparator)); break;
    default: break;
  }
  if (sep.size() > kMaxSeparator) sep.resize(kMaxSeparator);
  ascii_separator = sep;
}

void show_main_panel_group(int show, int group) {
  switch (group) {
    case 1:
      show_ctrls({MAIN_TAC_SEL, MAIN_TAC_VAL}, show);
      break;
    case 2: {
      const int sel = evt_module != 0 ? MAIN_CFD_EVT_SEL : tpx_x30 != 0 ? MAIN_CFD_X30_SEL : MAIN_CFD_SEL;
      show_ctrls({sel, MAIN_CFD_VAL}, show);
      break;
    }
    case 4: {
      const int sel = evt_module != 0 || tpx_x30 != 0 ? MAIN_SYNC_X30_SEL : MAIN_SYNC_SEL;
      show_ctrls({sel, MAIN_SYNC_VAL}, show);
      break;
    }
    default:
      break;
  }
}

}  // namespace tpxm
