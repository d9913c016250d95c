// The macro-time clock selectors of the special and histogram parameters panels: the choice
// applied, mirrored on the other panel, and the MCS-TA or MCS-image bin width that follows the
// clock period recomputed.
#include "app/panels/mt_clock_controls.h"

#include <cstdint>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/fit_mcs_traces.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/trace_clearing.h"
#include "app/panels/histpara_panel.h"
#include "app/panels/spar_mode_change.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

constexpr int kMcstaKind = 6, kMcsImageKind = 8;

// One kind of selector on the three panels: the special panel's ring and the rings of the
// histogram panel's standard and image layouts.
struct RingKind {
  int special, standard, image;
};
constexpr RingKind kPlainRings{SPECPARA_MTCLK, HISTPARA_MTCLK2, HISTIMG_MTCLK2};
constexpr RingKind kDividerRings{SPECPARA_MTCLK_DIV, HISTPARA_MTCLK1, HISTIMG_MTCLK1};

struct HistRows {
  int count, exp;
};
constexpr HistRows kStdRows{HISTPARA_COUNT, HISTPARA_EXP}, kImgRows{HISTIMG_COUNT, HISTIMG_EXP};

int ival(int panel, int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
bool panel_visible(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

bool is_hist_layout(int panel) {
  return panel > 0 && (panel == histpara_std_panel || panel == histpara_img_panel);
}
// The histogram layout the mode uses: the image layout in FIFO image mode.
int hist_layout() { return fifo_image_mode != 0 ? histpara_img_panel : histpara_std_panel; }

// The kind of `control` on `panel`, or null for a control that is no selector there.
const RingKind* kind_of(int panel, int control) {
  for (const RingKind* k : {&kPlainRings, &kDividerRings}) {
    if (panel == specpara_panel && control == k->special) return k;
    if (panel == histpara_std_panel && control == k->standard) return k;
    if (panel == histpara_img_panel && control == k->image) return k;
  }
  return nullptr;
}

// The MCS-TA (or, in FIFO image mode, MCS-image) bin width for the new clock period.
void update_mcs_bin_width() {
  MT_clock_from_file = 0;
  const int hp = hist_layout();
  if (!panel_visible(hp)) return;
  const int clk = spar_stored_int(SP_MTCLK);
  float period = 0.0f;
  get_MT_clock(clk, act_mod, nullptr, &period);
  const HistRows& rows = fifo_image_mode != 0 ? kImgRows : kStdRows;
  const int n = ival(hp, rows.count);
  const int k = ival(hp, rows.exp) & 7;
  const float w = static_cast<float>(n) * period;
  show_mcs_times(hp, n, k, static_cast<double>(period));
  const float stored = 1000.0f * w;

  if (fifo_image_mode == 0) {
    hst_par_block& b = HSTpar[kHstMcsta];
    if (b.time_par == stored) return;
    b.time_par = stored;
    update_HST_Hslide(kMcstaKind);
    update_hst_xscale(kMcstaKind);
    if (no_diff_lists_files == 0) {
      clear_fida_history(-1, kMcstaKind);
      invalidate_traces(1, kMcstaKind);
      if (measure_data_available != 0) redisplay = 1 << kMcstaKind;
    }
    return;
  }
  if (MIMGpar.bin_width != stored) {
    MIMGpar.bin_width = stored;
    clear_fida_history(-1, kMcsImageKind);
    invalidate_3dmcs_traces(-1, 0);
    const bool image_on = MIMGpar.mcs_image_on != 0 && fifo_image_mode != 0;
    if (image_on && measure_data3D_available != 0) redisplay = 128;
    display_data = image_on ? 1 : 0;
  }
  update_mcs_3d_traces();
  initialize_meas_panel(-1, 72);
}

}  // namespace

int MTCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  const bool from_hist = is_hist_layout(panel);
  const RingKind* kind = kind_of(panel, control);
  if (kind == nullptr) {
    // Only the program's histogram layouts go on without a selector of their own.
    if (from_hist && histpar_panel > 0 && MCSTA_possible != 0) update_mcs_bin_width();
    return 0;
  }

  (void)spar_apply(SP_MTCLK, ival(panel, control));
  const int clk = spar_stored_int(SP_MTCLK);
  PanelWriter(panel).value(control, clk);

  if (from_hist) {
    if (specpara_panel > 0) PanelWriter(specpara_panel).value(kind->special, clk);
  } else if (histpar_panel > 0) {
    const int hp = hist_layout();
    if (hp > 0)
      PanelWriter(hp).value(fifo_image_mode != 0 ? kind->image : kind->standard, clk);
  }

  if (histpar_panel > 0 && MCSTA_possible != 0) update_mcs_bin_width();
  return 0;
}

}  // namespace tpxm
