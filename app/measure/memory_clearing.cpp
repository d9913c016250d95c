// The clear command with its warning panel, and the zero fill of both memory banks.
#include "app/measure/memory_clearing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/analysis/calc_shared.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/moments.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/fifo_conversion.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_internal.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/trace_clearing.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "app/shell/program_start.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"

namespace tpxm {

int cwarn_panel = 0;
int clear_all_modules = 0;

namespace {

namespace ui = plat::ui;

constexpr const char* kPanelFile = "tpx_meas.uir";
constexpr int kEventCommit = 1;
// Trace table entries whose data the clear frees: FIDA, MCS and MCS-TA traces, and the moment
// traces (kinds 7 to 9).
constexpr int kFidaTraces = 3 * kTracesPerKind;
constexpr int kMcsTraces = 5 * kTracesPerKind;
constexpr int kMcstaTraces = 6 * kTracesPerKind;
constexpr int kMomTraces = 7 * kTracesPerKind;
constexpr int kFitTailValues = 9;  // fit parameters kept behind the points of a fit curve

// EVT-136 modules fill all modules at once, so the program clears the data of all of them too.
bool clears_all() { return clear_all_modules != 0 || evt_module == kEvt136; }

// Starts the fill of `mod` (-1 all) with `tpx_value` or `evt_value` and waits for it. EVT
// modules take the EVT fill (the TPX fill refuses them); EVT-136 modules always fill all.
// 0, or the library's error of the fill or of the wait.
int16_t fill_and_wait(int16_t mod, uint16_t tpx_value, uint32_t evt_value) {
  int16_t rc = 0;
  if (evt_module == kEvt136)
    rc = EVT_fill_memory(-1, -1, -1, evt_value);
  else if (evt_module != 0)
    rc = EVT_fill_memory(mod, -1, -1, evt_value);
  else
    rc = TPX_fill_memory(mod, -1, -1, tpx_value);
  if (rc > 0) rc = test_fill_state();
  return rc < 0 ? rc : 0;
}

void set_mem_bank(int32_t bank) {
  parameter_value v{};
  v.i = bank;
  (void)set_system_parameter(SP_MEM_BANK, v);
}

// No histogram memory is in use: the modules record a photon stream, or an EVT-121 has no
// hardware histograms. The library refuses a fill then, and there is nothing to fill.
bool no_histogram_memory() {
  return fifo_mode != 0 || (evt_module == kEvt121 && evt_hard_hist == 0);
}

// Fills the module memory for the clear command; on two-bank TPX modules both banks, with the
// bank in use current again afterwards (also when the second fill fails).
int16_t fill_for_clear() {
  if (no_histogram_memory()) return 0;
  const int16_t mod = clears_all() ? int16_t{-1} : act_mod;
  int16_t rc = fill_and_wait(mod, offset_value, evt_offset_value);
  if (rc != 0 || max_bank != 2 || evt_module != 0) return rc;
  const int32_t bank = mem_bank;
  set_mem_bank(bank == 0 ? 1 : 0);
  rc = fill_and_wait(mod, offset_value, evt_offset_value);
  set_mem_bank(bank);
  return rc;
}

template <typename T>
void free_curve(T*& curve) {
  std::free(curve);
  curve = nullptr;
}

template <typename T>
void zero_points(T* data, int64_t count) {
  if (data != nullptr && count > 0) std::fill_n(data, count, T{});
}

// Points of the FCS curves of an analysis record for its algorithm, within the curve length.
int64_t fcs_points_of(const fcs_module_state& rec) {
  return (rec.fcs_mode & kFcsMultiTau) != 0 ? rec.mtau_points : rec.fcs_points;
}
int64_t within_alloc(const fcs_module_state& rec, int64_t n) {
  return rec.curve_alloc > 0 ? std::min<int64_t>(n, rec.curve_alloc) : n;
}

void clear_page_copy(size_t m) {
  std::vector<uint16_t>& copy = tpx_buf[m];
  const size_t bytes = std::min(static_cast<size_t>(std::max(tpx_buf_size, 0)), copy.size() * 2);
  const uint8_t lo = static_cast<uint8_t>(offset_value & 0xff);
  if ((offset_value >> 8) == lo)
    std::memset(copy.data(), lo, bytes);
  else
    std::fill_n(copy.data(), bytes / 2, offset_value);
}

void clear_bookkeeping(size_t m) {
  if (can_use_binfo != 0) {
    for (int32_t b = 0; b < max_block_no; ++b) {
      const size_t i = static_cast<size_t>(b);
      if (i < m_not_saved[m].size()) m_not_saved[m][i] = 0;
      if (i < m_block_used[m].size()) m_block_used[m][i] = 0;
      if (i < m_block_info[m].size() && m_block_info[m][i] != nullptr) *m_block_info[m][i] = BlockInfo{};
    }
  } else {
    std::fill(m_block_used[m].begin(), m_block_used[m].end(), 0);
  }
  for (int32_t& valid : bank_data_valid[m])
    if ((valid & 2) != 0) valid = 0;
  // Both banks were filled, so the read marks of both go (page p of bank k at k x max_page + p).
  const int64_t marks = std::min<int64_t>({int64_t{max_page} * std::max(max_bank, 1),
                                           int64_t{total_block},
                                           static_cast<int64_t>(m_page_read[m].size())});
  for (int64_t i = 0; i < marks; ++i) {
    uint8_t& mark = m_page_read[m][static_cast<size_t>(i)];
    if ((mark & 2) != 0) mark = 0;
  }
  m_total_block_used[m] = 0;
  m_total_not_saved[m] = 0;
  m_total_minfo_not_saved[m] = 0;
  rate_meas_no[m] = -1;
}

void clear_descriptions(int m, bool free_blocks) {
  const int32_t n = std::min(no_of_meas_info_blocks, kMaxMinfoRecords);
  for (int32_t j = 1; j < n; ++j) {
    m_minfo[static_cast<size_t>(m)][static_cast<size_t>(j)] = MinfoRecord{};
    if (free_blocks) free_meas_info_block(m, j);
  }
}

// The histogram curves of a FIFO run of slot m.
void clear_fifo_curves(size_t m) {
  if (fifo_disp_buffer[m] != nullptr) zero_points(fifo_disp_buffer[m], disp_buf_size / 4);
  const fcs_module_state& rec = FCSmod[m];
  const int64_t points = fcs_points_of(rec);
  if (rec.calc_flags != 0 && fcs_disp_buffer[m] != nullptr)
    for (int32_t i = 0; i < fcs_size; ++i) zero_points(fcs_disp_buffer[m][i], within_alloc(rec, points));
  if (fit_disp_buffer[m] != nullptr)
    for (int32_t i = 0; i < fcs_size / 2; ++i)
      zero_points(fit_disp_buffer[m][i], within_alloc(rec, points + kFitTailValues));
  const int filda_points = active_gr != nullptr ? active_gr->points : 0;
  for (int r = 0; r < max_fifo_rchan; ++r) {
    const size_t c = static_cast<size_t>(r);
    if (fida_disp_buffer[m] != nullptr) free_curve(fida_disp_buffer[m][c]);
    if (filda_disp_buffer[m] != nullptr) zero_points(filda_disp_buffer[m][c], filda_points);
    if (mt_disp_buffer[m] != nullptr) free_curve(mt_disp_buffer[m][c]);
    if (mcs_disp_buffer[m] != nullptr) free_curve(mcs_disp_buffer[m][c]);
    // the analysis sizes the MCS images and counts into them under the result lock
    const std::lock_guard<std::mutex> hold(fcs_result_lock);
    if (c < mcs_img_buffer[m].size()) std::vector<uint16_t>().swap(mcs_img_buffer[m][c]);
  }
  free_FCSchan_buffers(&FCSmod[m]);
}

void zero_marks(int16_t* marks, int32_t count) { zero_points(marks, count); }

// What the FIFO histograms of slot m leave in the traces, marks and descriptions.
void clear_fifo_history(size_t m) {
  // The freed FIDA, MCS and MCS-TA curves must not stay reachable through a trace.
  for (int i = 0; i < kTracesPerKind; ++i) {
    traces[static_cast<size_t>(kFidaTraces + i)].yval = nullptr;
    traces[static_cast<size_t>(kMcsTraces + i)].data32 = nullptr;
    traces[static_cast<size_t>(kMcstaTraces + i)].data32 = nullptr;
  }
  clear_hst_history(static_cast<int>(m), 1);
  zero_marks(used_fcs[m], fcs_size / 2);
  for (int16_t* marks : {used_fida[m], used_filda[m], used_mt[m], used_msc[m], used_tcspc[m], used_msc_img[m]})
    zero_marks(marks, max_fifo_rchan);
  const int32_t n = std::min<int32_t>(no_of_fcs_info_blocks[m], static_cast<int32_t>(m_fcs_minfo[m].size()));
  for (int32_t i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    m_fcs_minfo[m][k] = MinfoRecord{};
    if (k < m_fcs_meas_info[m].size())
      put_meas_info_u16(m_fcs_meas_info[m][k].get(), kFcsInfoFlagsOffset, 0);
  }
  no_of_fcs_info_blocks[m] = 0;
  m_total_fcs_minfo_not_saved[m] = 0;
  was_calc_err = 0;
}

// Nulls the moment traces' references to a curve about to be freed.
void forget_mom_curve(const void* curve) {
  if (curve == nullptr) return;
  for (size_t i = kMomTraces; i < traces.size(); ++i) {
    if (traces[i].data32 == curve) traces[i].data32 = nullptr;
    if (traces[i].yval == curve) traces[i].yval = nullptr;
  }
}

void clear_moments(size_t m) {
  for (uint32_t*& curve : m0_disp_buffer[m]) {
    forget_mom_curve(curve);
    free_curve(curve);
  }
  for (int c = 0; c < kMomChannels; ++c) {
    forget_mom_curve(m1_disp_buffer[m][c]);
    free_curve(m1_disp_buffer[m][c]);
    forget_mom_curve(m2_disp_buffer[m][c]);
    free_curve(m2_disp_buffer[m][c]);
  }
  if (mom_frame[m] != nullptr) allocate_mom_buffer(1);
  clear_mom_history(static_cast<int>(m), 1);
}

void clear_program_data() {
  const bool all = clears_all();
  const bool free_descriptions = all || no_of_active_tpx < 2;
  for (int m = 0; m < kModuleSlots; ++m) {
    const size_t s = static_cast<size_t>(m);
    if (mod_active[s] == 0 || (!all && m != act_mod)) continue;
    clear_page_copy(s);
    clear_bookkeeping(s);
    clear_descriptions(m, free_descriptions);
    if (fifo_module != 0) {
      if (no_of_fcs_info_blocks[s] > 0) clear_fifo_curves(s);
      clear_fifo_history(s);
    }
    if (module_118 != 0) clear_moments(s);
  }
  if (free_descriptions) no_of_meas_info_blocks = 1;
  cur_meas_info_no = 0;
  // A freed numbered description may have been the current one.
  if (cur_meas_info == nullptr && act_mod >= 0 && act_mod < kModuleSlots)
    cur_meas_info = m_cur_meas_info[static_cast<size_t>(act_mod)];
}

void refresh_displays() {
  invalidate_traces(1, 0);
  invalidate_3dtraces(-1, 1);
  delete_plots(active_gr, 0, 1);
  if (fifo_mode != 0) delete_hst_plots(-1, 1, 0);
  if (moments_mode != 0) delete_mom_plots(-1, 1, 0);
  if (d2d_visible != 0) {
    delete_plots(active_gr, 1, 1);
    display_2d_traces();
  } else if (dd3_visible != 0) {
    delete_plots(active_gr, 2, 1);
    display_3d_traces();
  } else {
    display_all_traces();
  }
  (void)test_if_stat_possible();
}

void discard_cwarn_panel() {
  if (cwarn_panel > 0) (void)ui::discard_panel(cwarn_panel);
  cwarn_panel = 0;
}

void do_clear() {
  ui::set_mouse_cursor(ui::kMouseBusy);
  if (const int16_t rc = fill_for_clear(); rc != 0) {
    ui::set_mouse_cursor(ui::kMouseNormal);
    (void)manage_tpx_error(rc);
    return;
  }
  clear_program_data();
  ui::set_mouse_cursor(ui::kMouseNormal);
  discard_cwarn_panel();
  data_from_file = 0;
  measure_data3D_available = 0;
  measure_data_available = 0;
  c_count = kRedraw;
  refresh_displays();
}

}  // namespace

void ClearCallback(int, int, void*, int) {
  discard_cwarn_panel();  // a second command must not leave the first panel behind
  register_memory_clearing_callbacks();
  const int panel = ui::load_panel(meas_panel, kPanelFile, CWARN);
  if (panel < 0) {
    (void)error("LOAD_PANEL", "CWARN");
    return;
  }
  cwarn_panel = panel;
  set_cwarn_text();
  if (ui::install_popup(cwarn_panel) < 0) {
    (void)error("DISP_PANEL", "CWARN");
    discard_cwarn_panel();
  }
}

void set_cwarn_text() {
  char suffix[32] = "";
  if (no_of_active_tpx < 2) {
    PanelWriter(cwarn_panel).show(CWARN_ALL, false);
  } else if (clears_all()) {
    std::snprintf(suffix, sizeof suffix, " of all modules");
  } else {
    std::snprintf(suffix, sizeof suffix, " of the module M%d", act_mod + 1);
  }
  PanelWriter(cwarn_panel).value(CWARN_ALL, clear_all_modules);
  char text[96];
  std::snprintf(text, sizeof text, "You attempt to clear whole TPX memory%s", suffix);
  PanelWriter(cwarn_panel).value(CWARN_MSG, text);
}

int ClearCtrlCallback(int panel, int control, int event, void*, int, int) {
  if (event != kEventCommit) return 0;
  switch (control) {
    case CWARN_ALL:
      (void)ui::get_ctrl_val(panel, CWARN_ALL, &clear_all_modules);
      set_cwarn_text();
      break;
    case CWARN_CANCEL: discard_cwarn_panel(); break;
    case CWARN_CLEAR: do_clear(); break;
    default: break;
  }
  return 0;
}

void clear_memory_banks() {
  if (no_histogram_memory()) return;
  const bool two_banks = max_bank == 2 && evt_module == 0;
  for (int round = 0; round < (two_banks ? 2 : 1); ++round) {
    const int16_t rc = fill_and_wait(-1, 0, 0);
    if (rc != 0) {
      (void)manage_tpx_error(rc);
      if (round == 0) return;
    }
    if (!two_banks) return;
    // The bank switch goes to the library only: the program's mem_bank stays as it is.
    float bank = 0.0f;
    (void)TPX_get_parameter(act_mod, MEM_BANK, &bank);
    (void)TPX_set_parameter(-1, MEM_BANK, bank == 0.0f ? 1.0f : 0.0f);
    if (rc != 0) return;
  }
}

void register_memory_clearing_callbacks() {
  ui::register_menu_callback("ClearCallback", ClearCallback);
  ui::register_callback("ClearCtrlCallback", ClearCtrlCallback);
}

void memory_clearing_reset() {
  cwarn_panel = 0;
  clear_all_modules = 0;
}

}  // namespace tpxm
