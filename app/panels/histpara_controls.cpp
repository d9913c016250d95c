// The histogram parameters panel's opening, panel events and control handling.
#include "app/panels/histpara_controls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "app/analysis/histogram_init.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_panel.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/datadisplay/window_display.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/fit_mcs_traces.h"
#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/trace_clearing.h"
#include "app/panels/fit_defaults.h"
#include "app/panels/histpara_panel.h"
#include "app/panels/mt_clock_controls.h"
#include "app/panels/special_params_panel.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "app/shell/program_start.h"
#include "platform/ui/ui.h"
#include "uir/tpx_spar.h"

namespace tpxm {

// Turns commits on the histogram parameters panel into changed settings and brings the display up
// to date. Two callbacks, one per layout, dispatch on the control to handlers that work on the
// live records (HSTpar, MIMGpar, FITset) or, for the conversion's panel, on the copies in AppAttr.
// A live change is stored first; where needed, tables are then rebuilt, old traces dropped and a
// redraw requested through the redisplay bit mask. refit_in_progress links refit(), which locks
// the panel, with finish_refit(), which unlocks it.
int refit_in_progress = 0;

namespace {

namespace ui = plat::ui;

constexpr int kMaxBinCount = 16777215;  // 24 bits: the low word and the flag word's high byte
constexpr int kFitPar1 = 1;

// Copied into fit_ctrl_list when the panel is first opened; the size check below catches an entry
// lost or added by accident.
constexpr std::array kFitCtrls = {
    HISTPARA_FITPAR0, HISTPARA_FITPAR1,  HISTPARA_FITPAR2,    HISTPARA_FITPAR3, HISTPARA_FITPAR4,
    HISTPARA_FITPAR5, HISTPARA_FITPAR6,  HISTPARA_FIX0,       HISTPARA_FIX1,    HISTPARA_FIX2,
    HISTPARA_FIX3,    HISTPARA_FIX4,     HISTPARA_FIX5,       HISTPARA_FIX6,    HISTPARA_FIT_RANGE,
    HISTPARA_FIT_DEFAULT, HISTPARA_REFIT, HISTPARA_FIT_FRAME, HISTPARA_FIT_TITLE};
static_assert(kFitCtrls.size() == 19);

// The controls that are dimmed together while the MCSTA box is off; kImgValues does the same for
// the image layout.
constexpr std::array kStdTaValues = {HISTPARA_TRIG,      HISTPARA_OPTION,    HISTPARA_COUNT,
                                     HISTPARA_EXP,       HISTPARA_MTCLK1,    HISTPARA_MTCLK2,
                                     HISTPARA_BIN_WIDTH, HISTPARA_TIME_RANGE, HISTPARA_OFFSET,
                                     HISTPARA_UNIT_NOTE};
constexpr std::array kImgValues = {HISTIMG_TRIG,      HISTIMG_OPTION,     HISTIMG_COUNT,
                                   HISTIMG_EXP,       HISTIMG_MTCLK1,     HISTIMG_MTCLK2,
                                   HISTIMG_BIN_WIDTH, HISTIMG_TIME_RANGE, HISTIMG_OFFSET,
                                   HISTIMG_UNIT_NOTE};

// ---- the panel ----
int ival(int panel, int ctrl) {
  // Starts at 0, so a read that delivers nothing counts as "off" or zero.
  int v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
double dval(int panel, int ctrl) {
  double v = 0.0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}

// ---- the records ----
bool fifo_std() { return fifo_mode != 0 && fifo_image_mode == 0; }

// Flag n sits in the high byte, so n = 1 gives 0x0200. The work is done in uint16_t because n = 7
// is bit 15, the sign bit of the stored int16_t.
void set_conv_bit(int n, bool on) {
  const auto bit = static_cast<uint16_t>(1u << (8 + n));
  auto f = static_cast<uint16_t>(AppAttr.conv_hist_flags);
  f = on ? static_cast<uint16_t>(f | bit) : static_cast<uint16_t>(f & ~bit);
  AppAttr.conv_hist_flags = static_cast<int16_t>(f);
}
// Replaces the bits under `mask` and keeps the rest. `value` must already be shifted into place:
// word 0x0B with mask 6 and value 4 becomes 0x0D.
template <class T>
void set_bits(T* word, unsigned mask, unsigned value) {
  *word = static_cast<T>((static_cast<unsigned>(*word) & ~mask) | (value & mask));
}

int rout() { return static_cast<int>(sp_number(SP_ROUT)); }
// Writes the whole routing word, so callers start from rout() and change single bits to keep the
// others.
void set_rout(int value) {
  parameter_value v{};
  v.i = value;
  (void)set_system_parameter(SP_ROUT, v);
}
// Keeps the special parameters panel in step with the routing word, and does nothing while that
// panel is not loaded.
void marker_box(int marker, int on) {
  if (specpara_panel > 0) set_special_marker(marker, on);
}

// ---- the common steps of the program's instance ----
void show_kind(int k) {
  // The window record of kind k is grdata[k + 1], so kind 2 (FCS) uses grdata[3].
  show_hst_wnd(k, 1, 0);
  active_wnd = &grdata[static_cast<size_t>(k + 1)];
  if (dpar_visible != 0) init_dpar_panel();
  if (tpar_visible != 0) init_trace_panel();
  display_hist_msg(0);
}
// Closes the window by sending a commit to its own close control, so it takes the same path as a
// close by the user.
void close_kind(int k) {
  invalidate_traces(1, k);
  (void)FCSCtrlCallback(grdata[static_cast<size_t>(k + 1)].panel, kHstCloseCtrl, ui::kEventCommit,
                        nullptr, 0, 0);
}
// Does nothing when the kind is switched off, without measured data, or while no_diff_lists_files
// is set. The request is one bit per kind, so kind 3 gives 8, and it replaces the previous
// redisplay value. The maximum is reset so that scaling starts afresh.
void redisplay_kind(int k, bool on) {
  if (!on || measure_data_available == 0 || no_diff_lists_files != 0) return;
  redisplay = 1 << k;
  max_yval[static_cast<size_t>(k)] = 0.0;
  calculate_ymax = k;
}
// The FCS block's enable field carries three switches: 1 for the decay, 2 for FCS and 32 for the
// image. Bit 32 counts in the image form during image mode, bit 1 in the other form outside it. An
// EVT module outside FIFO mode turns the flag on without any box. Call this after the enable
// fields have been stored.
void set_display_flag(bool image_form) {
  const int en = HSTpar[kHstFcs].enable;
  bool on = fifo_std() && ((en & 2) || HSTpar[kHstFida].enable != 0 ||
                           HSTpar[kHstFilda].enable != 0 || HSTpar[kHstMcs].enable != 0 ||
                           HSTpar[kHstMcsta].enable != 0);
  if (image_form)
    on = on || (fifo_image_mode != 0 && (en & 32));
  else
    on = on || (fifo_image_mode == 0 && (en & 1)) || (fifo_mode == 0 && evt_module != 0);
  display_data = on ? 1 : 0;
}
void set_display_flag_mimg() {
  display_data = MIMGpar.mcs_image_on != 0 && fifo_image_mode != 0 ? 1 : 0;
}
// Histories and traces are kept while no_diff_lists_files is set, but the redraw is still
// requested when there is data.
void history_steps(int k) {
  if (no_diff_lists_files == 0) {
    clear_fida_history(-1, k);
    invalidate_traces(1, k);
  }
  if (measure_data_available != 0) redisplay = 1 << k;
}
void histogram_change(int k, int t) {
  update_hst_tables(t, 1);
  history_steps(k);
}
// The counterpart of histogram_change for the image histogram. It drops 3D traces instead of 2D
// ones, and its redraw bit is 128, that is 1 << 7.
void mimg_change() {
  update_hst_tables(kKindMcsta2, 1);
  clear_fida_history(-1, 8);
  invalidate_3dmcs_traces(-1, 0);
  if (MIMGpar.mcs_image_on != 0 && fifo_image_mode != 0 && measure_data3D_available != 0)
    redisplay = 128;
  set_display_flag_mimg();
}
// Count and exponent also alter the time axis, so slider and x scale are updated between the table
// rebuild and the redraw request.
void mcsta_table_change() {
  update_hst_tables(kKindMcsta, 1);
  update_HST_Hslide(6);
  update_hst_xscale(6);
  history_steps(6);
}

// The FCS recalculation question: whether a change of the correlation time (`cortime`) or
// the point count rebuilds the FCS tables.
bool fcs_recalculates(bool cortime) {
  // The first FCS trace that is active and valid decides alone. If its module has used channels
  // and the lists are available, the user is asked; otherwise the answer is no.
  for (int i = 0; i < kTracesPerKind; ++i) {
    const trace_2d& t = traces[static_cast<size_t>(2 * kTracesPerKind + i)];
    if (t.active == 0 || t.valid == 0) continue;
    // The module number comes from the trace, so it is limited before it indexes FCSmod.
    const int m = std::clamp(t.module, 0, kAnalysisSlots - 1);
    if (FCSmod[static_cast<size_t>(m)].no_of_used_chan >= 1 && no_diff_lists_files == 0)
      return ui::confirm_popup("", "Recalculate FCS traces?") == 1;
    return false;
  }
  // Without such a trace nobody is asked. A new point count needs no rebuild, while a new
  // correlation time needs one as soon as an active module has used channels.
  if (!cortime) return false;
  for (int m = 0; m < kModuleSlots; ++m)
    if (mod_active[static_cast<size_t>(m)] != 0 && FCSmod[static_cast<size_t>(m)].no_of_used_chan > 0)
      return true;
  return false;
}
// Callers ask fcs_recalculates first, store the new setting and then call this. With `points`
// false the caller drops the traces and requests the redraw itself, as cortime_changed does.
void fcs_recalculate(bool points) {
  update_hst_tables(kKindFcs, 1);
  if (FITset.fit_on != 0) invalidate_fit_traces();
  clear_fcs_history(-1);
  if (points) {
    invalidate_traces(1, 2);
    redisplay = 4;
  }
}

// Each step of the point-count control moves by one tau_bin.
int stepped_points(int value, int stored) {
  // At least 1, so that the divisions below are never by zero.
  const int tb = std::max(tau_bin, 1);
  int v = value & 0x7FFF;
  if (v < tb) return tb;
  // A value between two steps moves away from the stored one. With tau_bin 4 and 20 stored, 21
  // becomes 24 and 19 becomes 16, so a single click always has an effect.
  if (v % tb != 0) v = v > stored ? (v / tb + 1) * tb : (v / tb) * tb;
  // The largest multiple that fits in 15 bits, 32764 for tau_bin 4; bit 15 of the word holds the
  // point switch.
  return std::min(v, 0x7FFF / tb * tb);
}

// Two marker controls in the layout give the panel height by their top edge. The short form
// applies only with FCS off and an EVT module present.
void size_for_fcs(int panel, bool fcs) {
  int width = 0;
  (void)ui::get_panel_attr(panel, ui::kAttrWidth, &width);
  // Scaling is switched off during the resize so that the controls keep their size while the panel
  // grows or shrinks, and the saved setting is put back afterwards.
  int scale = 0;
  (void)ui::get_panel_attr(panel, ui::kAttrScaleContentsOnResize, &scale);
  (void)ui::set_panel_attr(panel, ui::kAttrScaleContentsOnResize, 0);
  int height = 0;
  (void)ui::get_ctrl_attr(panel,
                          !fcs && evt_module != 0 ? HISTPARA_MARK_H_SHORT : HISTPARA_MARK_H_TALL,
                          ui::kAttrTop, &height);
  (void)ui::set_panel_size(panel, height, width);
  (void)ui::set_panel_attr(panel, ui::kAttrScaleContentsOnResize, scale);
}

// 90 % of the FCS axis, whose full scale is 1000 times the correlation time; a time of 10 allows a
// range up to 9000.
double fit_range_limit(double cortime) { return 900.0 * cortime; }
// The inner maximum keeps the upper bound from falling below 0.1 for very short times, which
// std::clamp does not allow.
double limit_fit_range(double r, double cortime) {
  return std::clamp(r, 0.1, std::max(0.1, fit_range_limit(cortime)));
}

// ---- the standard layout ----
void fcs_checkbox(int panel, bool conv, int v) {
  const bool on = v != 0;
  for (int c : {HISTPARA_FCS_TIME, HISTPARA_FCS_PSW, HISTPARA_FCS_POINTS, HISTPARA_FIT})
    PanelWriter(panel).dim(c, !on);
  size_for_fcs(panel, on);
  // The fit controls need both boxes on. The fit box keeps its state while FCS is off, so it is
  // read again here.
  dim_fit_group(panel, !(on && ival(panel, HISTPARA_FIT) != 0));
  if (conv) {
    // Comes after dim_fit_group, so Refit ends up dimmed on the conversion's panel even when the
    // fit group is enabled.
    PanelWriter(panel).dim(HISTPARA_REFIT, true);
    set_conv_bit(1, on);
    display_hist_msg(1);
    return;
  }
  // Changes bit 2 alone, because the same field also holds the decay and image switches.
  set_bits(&HSTpar[kHstFcs].enable, 2u, on ? 2u : 0u);
  if (on) {
    update_hst_tables(kKindFcs, 0);
    show_kind(2);
  } else {
    close_kind(2);
  }
  // Like redisplay_kind(2, on), but without its test of no_diff_lists_files.
  if (on && measure_data_available != 0) {
    redisplay = 4;
    max_yval[2] = 0.0;
    calculate_ymax = 2;
  }
  set_display_flag(false);
  (void)test_if_stat_possible();
  if (fstat_panel > 0 && display_fit_stat != 0) (void)ui::hide_panel(fstat_panel);
}

void cortime_changed(int panel, bool conv) {
  const double t = std::clamp(dval(panel, HISTPARA_FCS_TIME), static_cast<double>(min_cortime),
                              static_cast<double>(max_cortime));
  SetCtrlValPrec(panel, HISTPARA_FCS_TIME, static_cast<float>(t));
  FitSettings& fit = fit_record(panel);
  if (conv) {
    // The conversion's copy is stored without a comparison, rebuild or redraw. The fit range still
    // has to follow, since its limit depends on this time.
    AppAttr.conv_fcs_time = t;
    fit.fit_range = limit_fit_range(fit.fit_range, t);
    if (fit.fit_on != 0) SetCtrlValPrec(panel, HISTPARA_FIT_RANGE, static_cast<float>(fit.fit_range));
    return;
  }
  const auto stored = static_cast<float>(t);
  // Compared as float, the type of the stored field, so entering the same time again is not taken
  // for a change.
  if (stored == HSTpar[kHstFcs].time_par) return;
  // Asked before the new time is stored; the rebuild follows after it. A refusal skips the rebuild
  // but the new time is kept.
  const bool recalc = fcs_recalculates(true);
  HSTpar[kHstFcs].time_par = stored;
  if (recalc) fcs_recalculate(false);
  SetCtrlValPrec(panel, HISTPARA_FCS_TIME, stored);
  fit.fit_range = limit_fit_range(fit.fit_range, stored);
  if (fit.fit_on != 0) SetCtrlValPrec(panel, HISTPARA_FIT_RANGE, static_cast<float>(fit.fit_range));
  // Slider and x scale take their range from this value, so it is set before both updates.
  hst_hslide[kHstFcs].full_max = 1000.0 * stored;
  update_HST_Hslide(2);
  update_hst_xscale(2);
  invalidate_traces(1, 2);
  redisplay = 4;
}

void point_switch_changed(int panel, bool conv) {
  const bool on = ival(panel, HISTPARA_FCS_PSW) != 0;
  // One word holds both settings: bit 15 is the switch and bits 0..14 the count, so 0x8040 means
  // on with 64 points. The conversion's word has the same layout.
  uint16_t& word = conv ? AppAttr.conv_fcs_points : HSTpar[kHstFcs].mode;
  const bool stored = (word & 0x8000) != 0;
  if (!conv && on == stored) return;
  PanelWriter(panel).show(HISTPARA_FCS_POINTS, on);
  const bool recalc = !conv && fcs_recalculates(false);
  set_bits(&word, 0x8000u, on ? 0x8000u : 0u);
  if (recalc) fcs_recalculate(true);
}

void points_changed(int panel, bool conv) {
  uint16_t& word = conv ? AppAttr.conv_fcs_points : HSTpar[kHstFcs].mode;
  const int stored = word & 0x7FFF;
  const int v = stepped_points(ival(panel, HISTPARA_FCS_POINTS), stored);
  // The control is rewritten even without a change, because the entry may have been adjusted: with
  // tau_bin 4 and 4 stored, an entry of 1 comes back as 4.
  if (!conv && v == stored) {
    PanelWriter(panel).value(HISTPARA_FCS_POINTS, v);
    return;
  }
  const bool recalc = !conv && fcs_recalculates(false);
  // The mask leaves the switch in bit 15 as it was.
  set_bits(&word, 0x7FFFu, static_cast<unsigned>(v));
  if (recalc) fcs_recalculate(true);
  PanelWriter(panel).value(HISTPARA_FCS_POINTS, v);
}

void fit_checkbox(int panel, bool conv, int v) {
  dim_fit_group(panel, v == 0);
  fit_record(panel).fit_on = v;
  if (conv) {
    PanelWriter(panel).dim(HISTPARA_REFIT, true);
    return;
  }
  // Kind 2 is FCS, and 4 is its redraw bit. The trace panel is refilled afterwards if it is
  // visible.
  invalidate_traces(1, 2);
  redisplay = 4;
  (void)test_if_stat_possible();
  if (tpar_visible != 0) init_trace_panel();
}

// Describes one of the histograms that have just a check box and a bin time, so that FIDA, FILDA
// and MCS can share two handlers.
struct BinRow {
  // `bit` is the flag number for set_conv_bit, `block` the index into HSTpar, `kind` the window
  // and trace kind, and `table` the id for update_hst_tables. These are separate numberings and
  // must not be mixed.
  int check, time, bit, block, kind, table;
  // Limits of the bin time, both inclusive.
  float lo, hi;
};
constexpr BinRow kFida{HISTPARA_FIDA, HISTPARA_FIDA_TIME, 2, kHstFida, 3, kKindFida, 0.01f, 100.0f};
constexpr BinRow kFilda{HISTPARA_FILDA, HISTPARA_FILDA_TIME, 3, kHstFilda, 4, kKindFilda, 0.01f,
                        100.0f};
constexpr BinRow kMcs{HISTPARA_MCS, HISTPARA_MCS_TIME, 4, kHstMcs, 5, kKindMcs, 0.01f, 700.0f};

// Returns a reference so that bin_time_changed can store a value and take it back. A row that is
// neither FIDA nor FILDA gets the MCS field.
float& conv_time(const BinRow& r) {
  return r.block == kHstFida ? AppAttr.conv_fida_time
         : r.block == kHstFilda ? AppAttr.conv_filda_time
                                : AppAttr.conv_mcs_time;
}

void bin_checkbox(int panel, bool conv, const BinRow& r, int v) {
  const bool on = v != 0;
  PanelWriter(panel).dim(r.time, !on);
  if (conv) {
    set_conv_bit(r.bit, on);
    if (r.block == kHstMcs && on) (void)update_conv_mcs_times(1, 1);
    display_hist_msg(1);
    return;
  }
  // Stored before the tables, the window and the display flag are brought up to date, since
  // set_display_flag reads it.
  HSTpar[static_cast<size_t>(r.block)].enable = v;
  if (on) {
    update_hst_tables(r.table, 0);
    if (r.block == kHstFilda) update_HST_Hslide(4);
    show_kind(r.kind);
  } else {
    close_kind(r.kind);
  }
  redisplay_kind(r.kind, on);
  set_display_flag(false);
}

void bin_time_changed(int panel, bool conv, const BinRow& r) {
  const PanelWriter w(panel);
  // Narrowed to float before it is shown and compared, so control and record hold the same value.
  const auto t = static_cast<float>(
      std::clamp(dval(panel, r.time), static_cast<double>(r.lo), static_cast<double>(r.hi)));
  w.value(r.time, static_cast<double>(t));
  if (conv) {
    float& stored = conv_time(r);
    const float previous = stored;
    stored = t;
    // The new MCS time is already stored when it is checked. If the update reports a negative
    // result, both the record and the control return to the previous time.
    if (r.block == kHstMcs && update_conv_mcs_times(0, 0) < 0) {
      stored = previous;
      w.value(r.time, static_cast<double>(previous));
    }
    return;
  }
  hst_par_block& b = HSTpar[static_cast<size_t>(r.block)];
  if (t == b.time_par) return;
  b.time_par = t;
  w.value(r.time, static_cast<double>(t));
  // While no_diff_lists_files is set the new time is stored, but the old histogram stays and no
  // redraw is requested.
  if (no_diff_lists_files == 0) {
    clear_fida_history(-1, r.kind);
    invalidate_traces(1, r.kind);
    if (measure_data_available != 0) redisplay = 1 << r.kind;
  }
  if (r.block == kHstMcs) {
    // The MCS axis ends at this time itself, without the factor 1000 used for FCS.
    hst_hslide[kHstMcs].full_max = t;
    update_HST_Hslide(5);
    update_hst_xscale(5);
  }
}

void mcsta_checkbox(int panel, bool conv, int v) {
  const PanelWriter w(panel);
  const bool on = v != 0;
  w.dim(kStdTaValues, !on);
  if (conv) {
    set_conv_bit(6, on);
    display_hist_msg(1);
    // Comes after the group call, so the two macro time controls stay dimmed on the conversion's
    // panel even with the box on.
    w.dim(HISTPARA_MTCLK1, true);
    w.dim(HISTPARA_MTCLK2, true);
    return;
  }
  MT_clock_from_file = 0;
  hst_par_block& b = HSTpar[kHstMcsta];
  const int m = (b.mode >> 1) & 3;
  b.enable = v;
  // Bits 1 and 2 of the mode word hold the marker number, and marker m is routed through bit 8 +
  // m. Marker 2 therefore sets or clears 0x0400.
  const int bit = 1 << (8 + m);
  set_rout(on ? rout() | bit : rout() & ~bit);
  if (on) {
    update_HST_Hslide(6);
    update_hst_tables(kKindMcsta, 1);
    show_kind(6);
  } else {
    close_kind(6);
  }
  marker_box(m, on ? 1 : 0);
  redisplay_kind(6, on);
  set_display_flag(false);
}

void mcsta_value(int panel, bool conv, int control) {
  hst_par_block& b = HSTpar[kHstMcsta];
  // Layout of the flag word: bit 0 the option, bits 1..2 the marker, bits 3..5 the exponent. In
  // the live record bits 8..15 also hold the top byte of the bin count.
  uint16_t& flags = conv ? AppAttr.conv_mcsta_flags : b.mode;
  switch (control) {
    case HISTPARA_TRIG: {
      const int m = ival(panel, control) & 3;
      if (conv) {
        set_bits(&flags, 6u, static_cast<unsigned>(m << 1));
        return;
      }
      MT_clock_from_file = 0;
      const int old = (flags >> 1) & 3;
      if (m == old) return;
      // Clears the old marker and sets the new one in a single write. Going from marker 1 to 2
      // clears 0x0200 and sets 0x0400.
      set_rout((rout() & ~(1 << (8 + old))) | (1 << (8 + m)));
      marker_box(old, 0);
      marker_box(m, 1);
      set_bits(&flags, 6u, static_cast<unsigned>(m << 1));
      histogram_change(6, kKindMcsta);
      return;
    }
    case HISTPARA_OFFSET: {
      const auto off = static_cast<float>(std::clamp(dval(panel, control), -100.0, 100.0));
      if (conv) {
        AppAttr.conv_mcsta_offset = off;
        return;
      }
      if (off == mcsta_offset()) return;
      MT_clock_from_file = 0;
      set_mcsta_offset(off);
      histogram_change(6, kKindMcsta);
      return;
    }
    case HISTPARA_OPTION:
      // Only stored; unlike the other values it triggers no rebuild or redraw.
      set_bits(&flags, 1u, ival(panel, control) != 0 ? 1u : 0u);
      return;
    case HISTPARA_COUNT: {
      const int count = std::clamp(ival(panel, control), 1, kMaxBinCount);
      PanelWriter(panel).value(control, count);
      const double width = count * mt_clock_period();
      // The derived times are shown before the test for a change, so they match the control even
      // when nothing is stored.
      show_mcs_times(panel, count, ival(panel, HISTPARA_EXP) & 7, mt_clock_period());
      if (conv) {
        AppAttr.conv_mcsta_count = count;
        return;
      }
      MT_clock_from_file = 0;
      const auto stored = static_cast<float>(1000.0 * width);
      if (stored == b.time_par) return;
      b.time_par = stored;
      // The 24-bit count is split: the low word goes here and the top byte into the high byte of
      // the flags. A count of 0x012345 gives 0x2345 here and 0x0100 there.
      b.mode_ext = static_cast<uint16_t>(count & 0xFFFF);
      set_bits(&flags, 0xFF00u, static_cast<unsigned>((count >> 8) & 0xFF00));
      mcsta_table_change();
      return;
    }
    case HISTPARA_EXP: {
      const int k = ival(panel, control) & 7;
      // A negative count in the control is shown as 0 instead of giving negative times.
      show_mcs_times(panel, std::max(ival(panel, HISTPARA_COUNT), 0), k, mt_clock_period());
      if (conv) {
        set_bits(&flags, 0x38u, static_cast<unsigned>(k << 3));
        return;
      }
      MT_clock_from_file = 0;
      if (k == ((flags >> 3) & 7)) return;
      set_bits(&flags, 0x38u, static_cast<unsigned>(k << 3));
      mcsta_table_change();
      return;
    }
    default: return;
  }
}

// Reached from the callback's default branch, so an unknown control must pass through without
// effect. The tests rely on consecutive ids within each group, FITPAR0 to FITPAR6 and FIX0 to
// FIX6.
void fit_value(int panel, int control) {
  FitSettings& f = fit_record(panel);
  for (size_t i = 0; i < 7; ++i) {
    if (control == HISTPARA_FITPAR0 + static_cast<int>(i)) {
      double v = dval(panel, control);
      // Written as a negated comparison so that a NaN is also replaced by 0, as a negative number
      // of molecules is.
      if (i == kFitPar1 && !(v >= 0.0)) {
        v = 0.0;
        PanelWriter(panel).value(control, v);
      }
      f.par[i] = v;
      return;
    }
    if (control == HISTPARA_FIX0 + static_cast<int>(i)) {
      const auto bit = static_cast<unsigned>(1u << i);
      set_bits(&f.fix_mask, bit, ival(panel, control) != 0 ? bit : 0u);
      return;
    }
  }
}

void refit() {
  for (int i = 0; i < kTracesPerKind; ++i) {
    const trace_2d& t = traces[static_cast<size_t>(2 * kTracesPerKind + i)];
    // One active trace with a valid fit is enough to start. Without any, the function ends with
    // the panel still usable and the busy flag clear.
    if (t.active == 0 || t.fit_on == 0 || t.fit_valid == 0) continue;
    clear_fit_history(-1);
    invalidate_fit_traces();
    redisplay = 4;
    // From here the panel takes no input until finish_refit() is called.
    refit_in_progress = 1;
    ui::set_mouse_cursor(ui::kMouseWait);
    (void)ui::set_input_mode(histpar_panel, -1, 0);
    return;
  }
}

// ---- the image layout ----
void mimg_checkbox(int panel, bool conv, int v) {
  const bool on = v != 0;
  PanelWriter(panel).dim(kImgValues, !on);
  if (conv) {
    set_conv_bit(7, on);
    display_hist_msg(1);
    return;
  }
  MIMGpar.mcs_image_on = v;
  display_hist_msg(0);
  if (on && fifo_image_mode != 0 && measure_data3D_available != 0) redisplay = 1;
  set_display_flag_mimg();
  if (!on) {
    // Switching off removes only marker 3 from the routing word; bits 8..10 stay set. The marker
    // box likewise follows marker 3 alone.
    set_rout(rout() & ~(1 << 11));
    marker_box(3, 0);
  } else {
    const int m = (MIMGpar.display_options >> 1) & 3;
    set_rout(rout() | (1 << (8 + m)));
    if (m == 3) marker_box(3, 1);
    update_hst_tables(kKindMcsta2, 1);
  }
}

// Needed when bin width or number of points changes: the tables are rebuilt first, then the 3D
// traces and the measurement panel follow.
void after_mimg_geometry() {
  mimg_change();
  update_mcs_3d_traces();
  initialize_meas_panel(-1, 72);
}

void mimg_value(int panel, bool conv, int control) {
  // The conversion has a single set of flags, offset and count for both layouts, so a value
  // entered here replaces the one from the standard layout. The live image settings are separate,
  // in MIMGpar.
  uint16_t& flags = conv ? AppAttr.conv_mcsta_flags : MIMGpar.display_options;
  switch (control) {
    case HISTIMG_TRIG: {
      const int m = ival(panel, control) & 3;
      if (conv) {
        set_bits(&flags, 6u, static_cast<unsigned>(m << 1));
        return;
      }
      const int old = (flags >> 1) & 3;
      if (m == old) return;
      int r = rout();
      // Among the old markers only marker 3 is taken out of the routing word; bits 8..10 stay when
      // the selection moves on.
      if (old == 3) r &= ~(1 << 11);
      set_rout(r | (1 << (8 + m)));
      marker_box(3, m == 3 ? 1 : 0);
      set_bits(&flags, 6u, static_cast<unsigned>(m << 1));
      mimg_change();
      return;
    }
    case HISTIMG_OFFSET: {
      const auto off = static_cast<float>(std::clamp(dval(panel, control), -100.0, 100.0));
      if (conv) {
        AppAttr.conv_mcsta_offset = off;
        return;
      }
      if (off == MIMGpar.reserved) return;
      // Despite its name, this field holds the image histogram's offset.
      MIMGpar.reserved = off;
      mimg_change();
      return;
    }
    case HISTIMG_OPTION:
      set_bits(&flags, 1u, ival(panel, control) != 0 ? 1u : 0u);
      return;
    case HISTIMG_COUNT: {
      const int count = std::clamp(ival(panel, control), 1, kMaxBinCount);
      PanelWriter(panel).value(control, count);
      const double width = count * mt_clock_period();
      show_mcs_times(panel, count, ival(panel, HISTIMG_EXP) & 7, mt_clock_period());
      if (conv) {
        AppAttr.conv_mcsta_count = count;
        return;
      }
      const auto stored = static_cast<float>(1000.0 * width);
      if (stored == MIMGpar.bin_width) return;
      MIMGpar.bin_width = stored;
      // Here the count fits into one field and needs no splitting.
      MIMGpar.bin_clocks = static_cast<uint32_t>(count);
      after_mimg_geometry();
      return;
    }
    case HISTIMG_EXP: {
      const int k = ival(panel, control) & 7;
      show_mcs_times(panel, std::max(ival(panel, HISTIMG_COUNT), 0), k, mt_clock_period());
      if (conv) {
        set_bits(&flags, 0x38u, static_cast<unsigned>(k << 3));
        return;
      }
      if (k == ((flags >> 3) & 7)) return;
      set_bits(&flags, 0x38u, static_cast<unsigned>(k << 3));
      // The number of points is 4 to the power k: 3 gives 64, and the largest exponent, 7, gives
      // 16384, which still fits the 16-bit field.
      const int points = 1 << (2 * k);
      MIMGpar.time_bins = static_cast<uint16_t>(points);
      window_intervals w{};
      // Copied out and back as bytes because the record does not hold the type itself. The first
      // interval gets the new length and keeps its other members.
      std::memcpy(&w, MIMGpar.window_intervals, sizeof w);
      w.length = static_cast<uint32_t>(points);
      std::memcpy(MIMGpar.window_intervals, &w, sizeof w);
      // Intervals and buffers are adapted to the new number of points before the tables and traces
      // are rebuilt.
      update_intervals(5);
      test_mcs_buffers();
      after_mimg_geometry();
      return;
    }
    default: return;
  }
}

}  // namespace

int InitHistParaCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/,
                         int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  // Any caller other than the system parameters panel is taken for the conversion.
  const bool conv = panel != spar_panel;
  // A reference to the global handle, so the tests after loading see the value that the loader
  // stored there.
  int& target = conv ? conv_histpar_panel : histpar_panel;
  if (target <= 0) {
    register_histpara_callbacks();
    if (load_histpara_layouts(panel, conv) < 0) return -1;
  }
  // Filled once and then shared by both panels; it has to be ready before init_histpara_panel
  // runs.
  if (fit_ctrl_list.empty()) fit_ctrl_list.assign(kFitCtrls.begin(), kFitCtrls.end());
  if (target < 0) {
    (void)error("LOAD_PANEL", "HISTPARA");
    return -1;
  }
  // A visible panel is only brought to the front. A hidden one is refilled before it appears, so
  // that no outdated values are shown.
  int shown = 0;
  (void)ui::get_panel_attr(target, ui::kAttrVisible, &shown);
  if (shown != 0) {
    (void)ui::set_active_panel(target);
  } else {
    init_histpara_panel(target);
    (void)ui::display_panel(target);
  }
  return 0;
}

int HistPara_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/,
                      int /*e2*/) {
  panel_common_events(panel, event, false);
  // Settings may have changed elsewhere while the panel was in the background.
  if (event == ui::kEventGotFocus) init_histpara_panel(panel);
  return 0;
}

int HistParaCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/,
                         int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  const bool conv = is_conv_histpara(panel);
  const int v = ival(panel, control);
  switch (control) {
    case HISTPARA_DECAY:
      if (conv) {
        set_conv_bit(0, v != 0);
        display_hist_msg(1);
      } else if (fifo_image_mode == 0) {
        // The same box has two meanings: outside image mode it switches the decay curve (bit 1),
        // in image mode the image (bit 32), which needs 3D data for a redraw.
        set_bits(&HSTpar[kHstFcs].enable, 1u, v != 0 ? 1u : 0u);
        display_hist_msg(0);
        if (v != 0 && measure_data_available != 0) {
          redisplay = 1;
          calculate_ymax = 1;
          max_yval[0] = 0.0;
        }
        set_display_flag(false);
        (void)test_if_stat_possible();
        if (v == 0) {
          // Switching off drops the decay traces and also removes their plots from the graph.
          invalidate_traces(1, 0);
          delete_plots(active_gr, 0, 1);
        }
      } else {
        set_bits(&HSTpar[kHstFcs].enable, 32u, v != 0 ? 32u : 0u);
        display_hist_msg(0);
        if (v != 0 && measure_data3D_available != 0) redisplay = 1;
        set_display_flag(true);
      }
      break;
    case HISTPARA_FCS: fcs_checkbox(panel, conv, v); break;
    case HISTPARA_FCS_TIME: cortime_changed(panel, conv); break;
    case HISTPARA_FCS_PSW: point_switch_changed(panel, conv); break;
    case HISTPARA_FCS_POINTS: points_changed(panel, conv); break;
    case HISTPARA_FIT: fit_checkbox(panel, conv, v); break;
    case HISTPARA_FIDA: bin_checkbox(panel, conv, kFida, v); break;
    case HISTPARA_FILDA: bin_checkbox(panel, conv, kFilda, v); break;
    case HISTPARA_MCS: bin_checkbox(panel, conv, kMcs, v); break;
    case HISTPARA_FIDA_TIME: bin_time_changed(panel, conv, kFida); break;
    case HISTPARA_FILDA_TIME: bin_time_changed(panel, conv, kFilda); break;
    case HISTPARA_MCS_TIME: bin_time_changed(panel, conv, kMcs); break;
    case HISTPARA_MCSTA: mcsta_checkbox(panel, conv, v); break;
    case HISTPARA_TRIG:
    case HISTPARA_OFFSET:
    case HISTPARA_OPTION:
    case HISTPARA_COUNT:
    case HISTPARA_EXP: mcsta_value(panel, conv, control); break;
    case HISTPARA_CLOSE: (void)ui::hide_panel(panel); break;
    case HISTPARA_FIT_RANGE: {
      FitSettings& f = fit_record(panel);
      // The limit depends on the correlation time of the same record, so the conversion uses its
      // own.
      const double cortime = conv ? AppAttr.conv_fcs_time : HSTpar[kHstFcs].time_par;
      f.fit_range = limit_fit_range(dval(panel, control), cortime);
      SetCtrlValPrec(panel, control, static_cast<float>(f.fit_range));
      break;
    }
    case HISTPARA_FIT_DEFAULT: {
      FitSettings& f = fit_record(panel);
      defaultFITpar(f.par);
      // Bits 2, 3 and 6 (4 + 8 + 64): triplet time, first fraction and structure parameter start
      // out fixed.
      f.fix_mask = 76;
      f.fit_range = 1.0;
      // The record is complete at this point, and the controls are filled from it.
      init_fit_controls(panel);
      break;
    }
    case HISTPARA_REFIT:
      if (!conv) refit();
      break;
    default: fit_value(panel, control); break;
  }
  return 0;
}

int HistParCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/,
                        int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  const bool conv = is_conv_histpara(panel);
  const int v = ival(panel, control);
  // The controls other than the PS FLIM box clear this flag here in one place, on both panels; the
  // standard layout does so in its single handlers, for live changes only.
  if (control != HISTIMG_PSFLIM) MT_clock_from_file = 0;
  switch (control) {
    case HISTIMG_PSFLIM:
      if (conv) {
        set_conv_bit(5, v != 0);
        display_hist_msg(1);
        break;
      }
      // The same bit that the decay box of the standard layout switches in image mode.
      set_bits(&HSTpar[kHstFcs].enable, 32u, v != 0 ? 32u : 0u);
      display_hist_msg(0);
      if (v != 0 && fifo_image_mode != 0 && measure_data3D_available != 0) redisplay = 1;
      set_display_flag(true);
      break;
    case HISTIMG_MCSFLIM: mimg_checkbox(panel, conv, v); break;
    case HISTIMG_CLOSE: (void)ui::hide_panel(panel); break;
    default: mimg_value(panel, conv, control); break;
  }
  return 0;
}

// The counterpart of refit(). Without it the wait cursor would stay and the panel would remain
// locked; when no refit is running it does nothing, so it may be called at any time.
void finish_refit() {
  if (refit_in_progress == 0) return;
  refit_in_progress = 0;
  ui::set_mouse_cursor(ui::kMouseNormal);
  if (histpar_panel > 0) (void)ui::set_input_mode(histpar_panel, -1, 1);
}

// Called before the layouts are loaded, and again on each further attempt while no panel is
// loaded, so registering a name twice must remain possible.
void register_histpara_callbacks() {
  ui::register_callback("HistPara_Callback", HistPara_Callback);
  ui::register_callback("HistParaCtrlCallback", HistParaCtrlCallback);
  ui::register_callback("HistParCtrlCallback", HistParCtrlCallback);
  ui::register_callback("MTCtrlCallback", MTCtrlCallback);
}

// Clears the flag alone; cursor and input mode are left to finish_refit(), which does nothing once
// the flag is 0.
void histpara_controls_reset() { refit_in_progress = 0; }

}  // namespace tpxm
