// Test support for the special parameters panel and the macro-time clock selectors: the
// System Parameters fixture with the expert flag off and no module with a sync divider, the
// operation-mode flags of the scan modes, the panel opened for a module kind and mode, and
// readers of its controls.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/datadisplay/rate_display.h"
#include "app/datafiles/data_file_state.h"
#include "app/panels/special_params_panel.h"
#include "app/shell/info_panel.h"
#include "tests/app/panels/histpara_fixture.h"

namespace panels_test {

class SpecialParamsTest : public HistparaTest {
 protected:
  void start_case() override {
    HistparaTest::start_case();
    clear();
  }
  // The case's start beside the state after load.
  static void clear() {
    using namespace tpxm;
    qd_flag = 0;
    sync_div_val.fill(0);
    measure_in_progress = 0;
    hardware = 0;
    cur_panel = 0;
    disp_mode = 0;
    x_scale_194adc = 0;
  }

  // The operation-mode flags of scan mode `mode` (9, 10 or 11) on a scan module.
  static void set_scan_mode(int mode) {
    set_mode(mode);
    tpxm::fifo_mode = tpxm::fifo_image_mode = 0;
    tpxm::scan_mode = 1;
  }
  // Simulates a module of `type` and opens the special parameters panel in `mode`, with
  // `scan` as a scan mode whatever the module kind.
  int open_special(int16_t type, int mode, bool scan = false) {
    simulate(type);
    set_kind(type);
    if (scan)
      set_scan_mode(mode);
    else
      set_mode(mode);
    return press_special();
  }
  static int press_special() {
    return tpxm::InitSpecParaCallback(tpxm::spar_panel, SPAR_SPECPAR, plat::ui::kEventCommit,
                                      nullptr, 0, 0);
  }

  static int sp() { return tpxm::specpara_panel; }
  static int sattr(int ctrl, int a) { return hattr(sp(), ctrl, a); }
  static bool sshown(int ctrl) { return tpxm_test::is_shown(sp(), ctrl); }
  static bool sdimmed(int ctrl) { return tpxm_test::is_dimmed(sp(), ctrl); }
  static double sval(int ctrl) { return hval(sp(), ctrl); }
  static std::string slabel(int ctrl) { return tpxm_test::label_of(sp(), ctrl); }
  static int sheight() { return panel_attr(sp(), plat::ui::kAttrHeight); }
  // The items of a list control of `panel` as "label=value".
  static std::vector<std::string> list_items(int panel, int ctrl) {
    int n = 0;
    (void)plat::ui::get_num_list_items(panel, ctrl, &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      std::string l;
      plat::ui::Value v;
      (void)plat::ui::get_label_from_index(panel, ctrl, i, &l);
      (void)plat::ui::get_value_from_index(panel, ctrl, i, &v);
      out.push_back(l + "=" + std::to_string(std::get<int>(v)));
    }
    return out;
  }
  // A commit of `ctrl` on the special panel with `v` in it, as the control's callback gets it
  // (also for the controls the fills keep hidden).
  static void scommit(int ctrl, const plat::ui::Value& v) {
    ASSERT_EQ(plat::ui::set_ctrl_val(sp(), ctrl, v), 0) << "control " << ctrl;
    (void)tpxm::SpecParaCtrlCallback(sp(), ctrl, plat::ui::kEventCommit, nullptr, 0, 0);
  }
  static double stored(int16_t id) { return tpxm::sp_number(id); }
  // A whole number as the integer that rings and integer fields take.
  static plat::ui::Value number(double v) {
    if (v == std::floor(v)) return static_cast<int>(v);
    return v;
  }
};

}  // namespace panels_test
