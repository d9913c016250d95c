// Test support for the display preparation of the histogram and decay traces: two analysis
// slots with display buffers, the main panel with its measurement timer, description records
// and accumulators set directly in the channel records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/analysis/hst_trace_data.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/count_fixture.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {

class HstTraceFixture : public CountFixture {
 protected:
  HstTraceFixture() {
    namespace ui = plat::ui;
    tpxm::default_FITset(&tpxm::FITset);
    tpxm::fifo_module = 1;
    tpxm::fifo_mode = tpxm::fifo_image_mode = 0;
    tpxm::mod_active = {1, 1, 0, 0};
    EXPECT_EQ(tpxm::allocate_disp_buffers(), 0);
    ui::set_responder(&ui_);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    tpxm::register_main_panel_callbacks();
    tpxm::meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    EXPECT_GT(tpxm::meas_panel, 0);
  }
  ~HstTraceFixture() override {
    namespace ui = plat::ui;
    // the curves the preparation allocated (the buffers' release leaves them to their owners)
    for (size_t m = 0; m < tpxm::kModuleSlots; ++m) {
      free_slots(tpxm::fcs_disp_buffer[m], tpxm::fcs_size);
      free_slots(tpxm::fit_disp_buffer[m], tpxm::fcs_size / 2);
      free_slots(tpxm::fida_disp_buffer[m], tpxm::fida_mod_offs);
      free_slots(tpxm::filda_disp_buffer[m], tpxm::fida_mod_offs);
    }
    tpxm::default_FITset(&tpxm::FITset);
    tpxm::final_hst_calc = tpxm::saving_hst_results = tpxm::hst_recalc_busy = 0;
    tpxm::enable_disp_warnings = 0;
    tpxm::fifo_mode = tpxm::fifo_image_mode = 0;
    tpxm::evt_hard_hist = 0;
    tpxm::module_118 = 0;
    (void)ui::discard_panel(tpxm::meas_panel);
    tpxm::meas_panel = 0;
    ui::set_panel_dir("");
    ui::set_responder(nullptr);
  }

  static void free_slots(double** slots, int n) {
    if (slots == nullptr) return;
    for (int i = 0; i < n; ++i) {
      std::free(slots[i]);
      slots[i] = nullptr;
    }
  }

  // Description j of module m for channel ch against channel ch2 of module m2, with the calc
  // word `calc`, state `state` and byte 100 marked (the mark of a template).
  int add_desc(int m, int ch, int m2, int ch2, uint16_t calc, int16_t state) {
    const int j = tpxm::find_fcs_info_no(m, ch, m2, ch2);
    EXPECT_GE(j, 0);
    tpxm::meas_info_block* d = block(m, j);
    d->bytes[100] = uint8_t(0x50 + j);
    tpxm::put_meas_info_u16(d, tpxm::mi::kHistChannel, uint16_t(ch));
    tpxm::put_meas_info_u16(d, tpxm::mi::kCrossChannel, uint16_t(ch2));
    tpxm::put_meas_info_u16(d, tpxm::mi::kCrossModule, uint16_t(m2));
    tpxm::put_meas_info_u16(d, tpxm::mi::kCalcFlags, calc);
    tpxm::m_fcs_minfo[size_t(m)][size_t(j)].state = state;
    tpxm::m_fcs_minfo[size_t(m)][size_t(j)].kind = 8;
    return j;
  }
  static tpxm::meas_info_block* block(int m, int j) {
    return tpxm::m_fcs_meas_info[size_t(m)][size_t(j)].get();
  }
  static tpxm::MinfoRecord& desc(int m, int j) { return tpxm::m_fcs_minfo[size_t(m)][size_t(j)]; }

  // The FCS accumulator, its normalisation and start photons of channel ch of `slot`; the
  // channel holds photons.
  void set_accumulator(int slot, int ch, const std::vector<double>& g, double norm,
                       uint32_t photons) {
    tpxm::chan_list_rec& r = rec(slot, ch);
    std::free(r.fcs_buf);
    r.fcs_buf = static_cast<double*>(std::calloc(std::max<size_t>(g.size() + 1, 1024), 8));
    std::copy(g.begin(), g.end(), r.fcs_buf);
    r.fcs_norm = norm;
    r.fcs_phot_cnt = photons;
    r.photon_cnt = photons;
  }

  tpxm::trace_2d& hst_trace(int kind, int i) {
    return tpxm::traces[size_t(kind * tpxm::kTracesPerKind + i)];
  }
  // FCS trace i of channel ca of module ma against channel cb of module mb.
  tpxm::trace_2d& fcs_trace(int i, int ma, int ca, int mb, int cb) {
    tpxm::trace_2d& t = hst_trace(2, i);
    t.active = 1;
    t.module = ma;
    t.curve = ca + 1;
    t.cross_module = mb;
    t.cross_chan = cb + 1;
    return t;
  }
  int16_t& fcs_used(int i) {
    const tpxm::trace_2d& t = hst_trace(2, i);
    return tpxm::used_fcs[size_t(t.module)][tpxm::get_fcs_buf_idx(i) / 2];
  }

  // The popups of the display preparation shown, by text (error reports left out).
  std::vector<std::string> popups() const {
    std::vector<std::string> out;
    for (const auto& p : ui_.shown())
      if (p.text.rfind("Cannot calculate histogram", 0) == 0) out.push_back(p.text);
    return out;
  }

  plat::ui::ScriptedResponder ui_;
};

}  // namespace tpxm_test
