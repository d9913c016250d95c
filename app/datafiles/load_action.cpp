// The load action: checks, destinations, warnings, the reader calls and what follows a load.
#include "app/datafiles/load_action.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/window_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_panel.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/load_panel.h"
#include "app/datafiles/load_panel_internal.h"
#include "app/datafiles/load_selection.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/panel_shared_state.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_selection.h"
#include "app/measure/page_memory.h"
#include "app/measure/reinit_after_change.h"
#include "app/measure/trace_clearing.h"
#include "app/panels/value_format.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_setter.h"
#include "app/analysis/photon_state.h"
#include "app/scanner/scan_controller.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/panel_handles.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "common/paths.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

int load_problems = 0;

namespace {

namespace ui = plat::ui;

constexpr int kKindSetup = 16, kKindData = 32;
constexpr int kPartSetup = 3, kPartSetupAndData = 4;
constexpr int kSetupWhole = 1, kSetupNone = 0;
constexpr int kTextSize = 256;

LoadReader g_reader = &load;
LoadRebuild g_rebuild = &changed_para_action;

// Set when a warning was answered "Stop File View": the slide show ends with the action.
bool g_stop_fview = false;

bool file_view_load() { return (was_cmd_load_file & kCmdLoadFileView) != 0; }
using load_panel_detail::fifo_on;
using load_panel_detail::modules_in_use;
using load_panel_detail::module_in_use;

// A warning of the action: 1 Continue, 2 Cancel, 3 Stop File View. Suppressed warnings count
// as Continue. `cancel_default` puts Enter, Esc and the focus on Cancel.
int warn(const std::string& text, bool cancel_default = false) {
  if (supress_warnings != 0) return 1;
  const bool third = fileview_in_progress != 0;
  const int d = cancel_default ? 2 : 1;
  const int r = ui::generic_message_popup("Warning", text, "Continue", "Cancel",
                                          third ? "Stop File View" : "", d, d, 2);
  if (r == 3) g_stop_fview = true;
  return r;
}

// The module name shown for the file: a multi-module variant (TPXK-, EVTK-) without its 'K'.
std::string shown_module_name() {
  std::string n = file_mod_name;
  if (n.size() > 4 && (n.compare(0, 4, "TPXK") == 0 || n.compare(0, 4, "EVTK") == 0)) n.erase(3, 1);
  return n;
}

int32_t not_saved_total() {
  int32_t n = 0;
  for (int m = 0; m < kModuleSlots; ++m)
    n += fifo_on() ? m_total_fcs_minfo_not_saved[static_cast<size_t>(m)]
                   : m_total_minfo_not_saved[static_cast<size_t>(m)];
  return n;
}

int adc_bits(int32_t res) {
  int bits = 0;
  for (int32_t v = res; v > 1; v >>= 1) ++bits;
  return bits;
}

bool adc_differs() { return file_adc_res != 0 && file_adc_res != block_length; }

// Any not-saved mark among memory blocks first..first+span-1 of module m.
bool marks_in(int m, int32_t first, int32_t span) {
  const auto& marks = m_not_saved[static_cast<size_t>(m)];
  for (int32_t b = std::max<int32_t>(first, 0); b < first + span; ++b)
    if (static_cast<size_t>(b) < marks.size() && marks[static_cast<size_t>(b)] != 0) return true;
  return false;
}

// Blocks a destination of file entry i spans in memory.
int32_t span_of(size_t i) {
  if (long_bl_in_file == 0 || file_adc_res <= 0 || i >= file_bl_length.size()) return 1;
  const int32_t n = static_cast<int32_t>(file_bl_length[i] / static_cast<uint32_t>(file_adc_res));
  return std::clamp<int32_t>(n, 1, std::max<int32_t>(max_block_no, 1));
}

// Whether loading the destinations of mem_block would overwrite data not saved yet.
bool hits_unsaved() {
  const bool fcs_like = fcs_data_file != 0 || mom_data_file != 0;
  for (size_t i = 0; i < mem_block.size(); ++i) {
    const uint32_t d = mem_block[i];
    if (d == 0) continue;
    const int m = static_cast<int>(d >> 24) & 3;
    const int32_t number = static_cast<int32_t>(d & (fcs_like ? 0xFFFFFu : 0xFFFFFFu));
    const int32_t first = number - 1;
    if (can_use_binfo != 0) {
      if (flow_data_file != 0) return true;
      if (long_bl_in_file == 0) {
        if (fcs_data_file == 0 && marks_in(m, first, 1)) return true;
      } else if (fifo_on()) {
        if (m_total_fcs_minfo_not_saved[static_cast<size_t>(m)] != 0) return true;
      } else if (marks_in(m, first, span_of(i))) {
        return true;
      }
    } else if (find_unsaved_meas_info(first, first + span_of(i) - 1, m) != 0) {
      return true;
    }
  }
  return false;
}

// The default destinations of load_mode 0 into mem_block; returns the modules touched.
std::array<bool, kModuleSlots> derive_destinations() {
  std::array<bool, kModuleSlots> touched{};
  load_total = 0;
  load_problems = 0;
  const size_t n = std::min(file_block.size(), static_cast<size_t>(std::max<int32_t>(file_total, 0)));
  mem_block.assign(n, 0);
  const bool as_in_file = modules_in_use() >= 2;
  auto take = [&](size_t i, int m, uint32_t value) {
    mem_block[i] = static_cast<uint32_t>(m) << 24 | value;
    ++load_total;
    touched[static_cast<size_t>(m)] = true;
  };
  if (long_bl_in_file == 0) {
    if (static_cast<int64_t>(modules_in_use()) * max_block_no < file_total) load_problems = 1;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t e = file_block[i];
      const int m = as_in_file ? static_cast<int>(e >> 24) & 3 : act_mod;
      const int32_t number = static_cast<int32_t>(e & 0xFFFFFF);
      if (number > max_file_block_no) {
        load_problems = 11;
        continue;
      }
      if (!module_in_use(m)) continue;
      take(i, m, static_cast<uint32_t>(number));
    }
  } else {
    bool all_to_current = false;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t e = file_block[i];
      int m = all_to_current || !as_in_file ? act_mod : static_cast<int>(e >> 24) & 3;
      if (!module_in_use(m)) {
        if (file_mod_no != 1) {
          load_problems = 11;
          continue;
        }
        all_to_current = true;
        m = act_mod;
        if (!module_in_use(m)) continue;
      }
      const uint32_t length = i < file_bl_length.size() ? file_bl_length[i] : 0;
      if (fcs_data_file == 0) {
        const uint16_t type = i < file_bl_type.size() ? file_bl_type[i] : 0;
        if ((type & 0xF) >= 10) {
          take(i, m, e & 0xFFFFFF);
          continue;
        }
        const int32_t number = static_cast<int32_t>(e & 0xFFFFFF);
        if (number > max_file_block_no) {
          load_problems = 11;   // not loaded: not everything of the file arrives
          continue;
        }
        if (file_adc_res > 0 &&
            number - 1 + static_cast<int64_t>(length / static_cast<uint32_t>(file_adc_res)) >
                max_file_block_no)
          load_problems = 11;
        take(i, m, static_cast<uint32_t>(number));
        continue;
      }
      const bool older = fcs_data_file == 1;
      const int kind = older ? 2 : static_cast<int>(e >> 20) & 0xF;
      const int rchan = static_cast<int>(e & 0xFF);
      int second = static_cast<int>(e >> 16) & 3;
      if (!as_in_file || all_to_current) second = act_mod;
      bool left_out = (rchan > max_fifo_rchan && !(fifo_image_file != 0 && fifo_module == 0)) ||
                      (kind == 2 && static_cast<int>((e >> 8) & 0xFF) >= max_fifo_rchan) ||
                      !module_in_use(second);
      // A FIFO image block larger than the module buffer would not fit in it.
      if (fifo_image_file != 0 && static_cast<int64_t>(length) * 2 > tpx_buf_size) left_out = true;
      if (left_out) {
        load_problems = 11;
        continue;
      }
      take(i, m, older ? (2u << 20 | (e & 0xFFFFF)) : (e & 0xFFFFFF));
    }
  }
  if (file_mod_no > 1 && modules_in_use() == 1) load_problems = 2;
  return touched;
}

// The compatibility messages of data files; empty when the file fits the modules.
std::string incompatibility() {
  char text[kTextSize] = {};
  if (fcs_data_file != 0) {
    if (fifo_image_file != 0) {
      if (scan_module == 0 && evt_module == 0)
        std::snprintf(text, sizeof text, "Cannot load data from FIFO_IMAGE measurement in %d mode", module_type);
    } else if (fifo_module == 0) {
      std::snprintf(text, sizeof text, "Cannot load FCS data from FIFO measurement in %d mode", module_type);
    }
  } else if (mom_data_file != 0 && module_type != kTpx118) {
    std::snprintf(text, sizeof text, "Cannot load MOMENTS data in %d mode", module_type);
  }
  return text;
}

int read_file(int kind, const std::string& name, int part, int setup) {
  return g_reader(kind, name.c_str(), part, setup);
}

void lower(std::string* s) {
  for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The INFO texts of the file become those of the loaded file.
void take_info_texts() {
  loaded_info_texts = info_texts;
  file_loaded_in_run = 1;
}

// The scanner's zoom and line time as the loaded setup asked for them are checked against the
// controller's limits once the device has applied (and limited) them.
void scanner_after_load() {
  const float line_time = RSXpar.rsx.line_time;
  const float zoom = RSXpar.rsx.zoom_factor;
  init_RSX_device();
  if (RSXpar.use_scanner != 0 && hardware != 0 && no_of_active_rsx > 0 && RSX_get_mode() == 0)
    test_rsx_params(line_time, zoom);
}

// The graph windows after a setup was applied: the current window shows the page measured,
// unzoomed; the 3D windows follow their parameters and are recomputed; the histogram windows
// that have a plot control lose their plots.
void graph_windows_after_load() {
  graph_window* const w = active_gr;
  w->disp_page = meas_page;
  w->zoom = 0;
  w->disp3d_index = 0;
  hide_3d_wnd(-1);
  update_all_3dtraces(0, 0);
  update_all_3dtraces(2, w->bank);
  for (int kind = 2; kind <= 4; ++kind) {
    const graph_window& h = grdata[static_cast<size_t>(kind + 1)];
    if (h.panel > 0 && h.graph_ctrl > 0) delete_hst_plots(kind, 0, 1);
  }
}

// The step-motor and scanner devices, the windows, the traces and the predefined-setup marks
// after a setup was applied.
void after_load_steps(bool data_mode0_not_fcs) {
  if (prog_params != nullptr && syst_params != nullptr) {
    parameter_value v = read_parameter(prog_params, PR_MTR_FN);
    char path[qd::kPathBuf] = {};
    if (qd::GetValidPath(v.s, pdata_dir.c_str(), path) >= 0) {
      parameter_value nv{};
      std::memcpy(nv.s, path, std::min(std::strlen(path), sizeof nv.s - 1));
      (void)set_parameter(prog_params, PR_MTR_FN, nv);
    }
    can_init_mtr = 1;
    // the stepping device's axis of the 3D windows follows the device in use
    if (read_parameter(syst_params, SP_EXTST).i != 0) {
      init_MTR_device(read_parameter(prog_params, PR_MTR_FN).s);
      check_all_measure_mode();
    } else if (mtr_was_used != 0) {
      init_MTR_device(nullptr);
      check_all_measure_mode();
    }
  }
  can_init_mtr = 1;
  scanner_after_load();
  graph_windows_after_load();
  if (data_mode0_not_fcs) clear_trace_data(-1, -1);
  if ((was_cmd_load_file & 0xFF) == 2)
    was_cmd_load_file += kSetLoadDone;
  else
    clear_set_loaded_marks();
  if (mode_err != 0) (void)display_xilinx_error();
}

// Files of old revisions kept no automatic maximum for 3D styles: it is switched on.
void old_revision_ascale() {
  graph_window* const w = active_gr;
  if (file_soft_revision > 810 || disp3d == 0 || w->style3d == nullptr || w->style3d->style == 0) return;
  w->style3d->ascale = 1;
  if (disp_params != nullptr) {
    parameter_value on{};
    on.i = 1;
    (void)set_parameter(disp_params, DI_ASCALE, on);
  }
  if (dpar_visible != 0 && dpar_panel > 0 && dpar_panel == dpar3_panel) init_dpar_panel();
}

// The displayed point range of a file that records one: kept for files of this module type.
void displayed_range_after_load() {
  if (file_soft_revision <= 860) return;
  const bool same_type = module_type == file_mod_type;
  first_disp_point = same_type ? static_cast<int32_t>(GRpar[0].disp1.x_first.count()) : 0;
  last_disp_point = same_type ? static_cast<int32_t>(GRpar[0].disp1.x_last.count()) : block_length - 1;
}

// What every load that reached the reader ends with.
void reached_reader_steps() {
  old_revision_ascale();
  if (!file_view_load()) load_panel_active = 1;
  if (load_setup_file == 0 && hardware == 0) {
    // the rates shown belong to no measurement of the loaded data
    rates_stay_time = 0;
    rate_meas_no.fill(-1);
  }
  displayed_range_after_load();
  g_rebuild(0);
  ui::set_mouse_cursor(ui::kMouseNormal);
}

void busy() {
  if (!file_view_load()) ui::set_mouse_cursor(ui::kMouseBusy);
}

// The loaded setup's windows are shown from the first graph window on.
void graph_windows_to_first() { active_gr = active_wnd = calc_gr = &grdata[0]; }

// The setup file path. False when the action ended before the reader.
bool load_setup() {
  can_init_mtr = 0;
  if (check_file_mode(nullptr) != 1) return false;
  if (not_saved_total() != 0 && warn("Loading setup can destroy not saved measurement results !") != 1)
    return false;
  busy();
  // The second pass settles parameters that depend on each other.
  (void)read_file(kKindSetup, setup_file_name, kPartSetup, kSetupWhole);
  (void)read_file(kKindSetup, setup_file_name, kPartSetup, kSetupWhole);
  setup_name = setup_file_name;
  ui::set_mouse_cursor(ui::kMouseNormal);
  graph_windows_to_first();
  take_info_texts();
  after_load_steps(false);
  return true;
}

// The ADC resolution check of a data file: false when the action ends.
bool adc_check() {
  if (!adc_differs()) return true;
  const int bits = adc_bits(file_adc_res);
  if (load_mode == 0) {
    if (flow_data_file != 0 && big_mem_module != 0) return flow_warning(nullptr, bits) == 1;
    if (fcs_data_file != 0 && fifo_on()) return true;
    return adc_warning() == 1;
  }
  if (load_mode == 1 && cmd_load_file == 0 && was_cmd_load_file == 0 && supress_warnings == 0) {
    if (flow_data_file != 0) return flow_warning(nullptr, bits) == 1;
    char text[kTextSize];
    std::snprintf(text, sizeof text,
                  "           Data conversion is needed !\nYou try to load data  which were measured "
                  "with %d bits ADC",
                  bits);
    return warn(text) == 1;
  }
  return true;
}

// The warnings of load_mode 0 and 1: false when the action ends.
bool data_warnings() {
  const int low = load_problems & 0xF;
  if (low == 1 &&
      warn("Cannot load all blocks - file contains more blocks than TPX memory !") != 1)
    return false;
  if (load_total == 0) {
    if (warn("No blocks which fit to TPX memory !", true) != 1) return false;
  } else if (low == 2) {
    if (warn("File contains blocks created in multi-module system - blocks may overlap or don't "
             "fit to TPX memory !") != 1)
      return false;
  } else if (low == 11) {
    if (warn("Cannot load everything - file contains blocks which don't fit to TPX memory !") != 1)
      return false;
  }
  if (load_total != 0 && (load_problems & kLoadProblemUnsaved) != 0 &&
      warn("Loading data will destroy not saved measurement results !") != 1)
    return false;
  if (meas_hdr_length > 512 &&
      warn("Block Info in the file longer than current size !\nProbably file created in a newer "
           "software") != 1)
    return false;
  if (load_total != 0 && (data_warning & 0x100) != 0 &&
      warn("Loaded data blocks contain simulated or calculated data") != 1)
    return false;
  return true;
}

// The progress bar of a FIFO-image load takes the place of the block-selection switch and the
// page ring; they are hidden while it is shown and get their visibility back afterwards.
constexpr std::array<int, 2> kProgressNeighbours = {LOAD_SELECT, LOAD_PAGE};
using NeighbourVisibility = std::array<int, kProgressNeighbours.size()>;

NeighbourVisibility show_load_progress(int panel) {
  NeighbourVisibility was{};
  if (panel <= 0) return was;
  for (size_t i = 0; i < kProgressNeighbours.size(); ++i) {
    (void)ui::get_ctrl_attr(panel, kProgressNeighbours[i], ui::kAttrVisible, &was[i]);
    (void)ui::set_ctrl_attr(panel, kProgressNeighbours[i], ui::kAttrVisible, 0);
  }
  (void)ui::set_ctrl_val(panel, LOAD_PROGRESS, 0.0);
  (void)ui::set_ctrl_attr(panel, LOAD_PROGRESS, ui::kAttrVisible, 1);
  return was;
}

void end_load_progress(int panel, const NeighbourVisibility& was) {
  if (panel <= 0) return;
  (void)ui::set_ctrl_val(panel, LOAD_PROGRESS, 100.0);
  (void)ui::set_ctrl_attr(panel, LOAD_PROGRESS, ui::kAttrVisible, 0);
  for (size_t i = 0; i < kProgressNeighbours.size(); ++i)
    (void)ui::set_ctrl_attr(panel, kProgressNeighbours[i], ui::kAttrVisible, was[i]);
}

// The 2D and 3D displays after data arrived from a file.
void displays_after_data_load() {
  measure_data_available = measure_data3D_available = 1;
  const int first_module = grdata[kMainGraph].module;
  if (disp3d != 0 && no_of_active_3dtraces == 1 && first_module != act_mod) {
    if (module_in_use(first_module)) {
      change_active_module(GRpar[0].module);
    } else {
      grdata[kMainGraph].module = act_mod;
      GRpar[0].module = act_mod;
    }
  }
  graph_window* const w = active_gr;
  w->cursor_reinit = 1;
  if (w->cursors_on != 0) {
    set_number_of_cursors(w->panel);
    update_3dtrace(w, 0, 0);
    init_cur_panel();
  }
  // in simulation the loaded page stands for generated 3D data: it is not generated anew
  if (hardware == 0 && act_mod >= 0 && act_mod < kModuleSlots)
    data3D_generated[static_cast<size_t>(act_mod)][static_cast<size_t>(mem_bank & 1)] = 1;
}

// The data file path. False when the action ended before the reader.
bool load_data(int panel) {
  const std::string refusal = incompatibility();
  if (!refusal.empty() && supress_warnings == 0) {
    (void)warn(refusal);
    return false;
  }
  if (check_file_mode(nullptr) != 1) return false;
  if (!adc_check()) return false;
  const std::string& name = data_file_name;
  int result = 0;   // of the read that brings the data (mode 2: the first setup pass)
  if (load_mode == 2) {
    if (adc_differs() && flow_data_file == 0 && adc_warning() != 1) return false;
    can_init_mtr = 0;
    busy();
    graph_windows_to_first();
    result = read_file(kKindData, name, kPartSetup, kSetupWhole);
    (void)read_file(kKindData, name, kPartSetup, kSetupWhole);
    setup_name = name;
  } else {
    std::array<bool, kModuleSlots> touched{};
    if (load_mode == 0) touched = derive_destinations();
    else load_problems = 0;
    if (not_saved_total() != 0 && hits_unsaved()) load_problems |= kLoadProblemUnsaved;
    if (!data_warnings()) return false;
    busy();
    graph_windows_to_first();
    if (load_mode == 1) {
      result = read_file(kKindData, name, kPartSetupAndData, kSetupNone);
    } else {
      if (fcs_data_file != 0) {
        const bool all = modules_in_use() < 2;
        for (int m = 0; m < kModuleSlots; ++m) {
          if (!all && !touched[static_cast<size_t>(m)]) continue;
          clear_trace_data(-1, static_cast<short>(m));
          clear_hst_info_history(m);
        }
      }
      can_init_mtr = 0;
      const bool progress = fifo_image_file != 0;
      NeighbourVisibility was{};
      if (progress) was = show_load_progress(panel);
      result = read_file(kKindData, name, kPartSetupAndData, kSetupWhole);
      (void)read_file(kKindData, name, kPartSetup, kSetupWhole);
      setup_name = name;
      if (progress) end_load_progress(panel, was);
    }
  }
  hst_block_taken = 0;
  // A failed read leaves the data marked as they were; the setup may be partly applied, so the
  // devices are brought in line in any case.
  if (result == 0) take_info_texts();
  if (result == 0 && load_mode != 2) {
    displays_after_data_load();
    data_name = name;
    lower(&data_name);
  }
  if (load_mode != 1)
    after_load_steps(load_mode == 0 && fcs_data_file == 0);
  else if (result == 0)
    invalidate_3dtraces(-1, 0);
  return true;
}

}  // namespace

int check_file_mode(char* text) {
  char own[kTextSize] = {};
  if (text == nullptr) text = own;
  text[0] = '\0';
  const bool file_evt = is_evt_type(file_mod_type);
  const bool mods_evt = evt_module != 0;
  if (file_evt != mods_evt) {
    if (file_evt)
      std::snprintf(text, kTextSize, " The file was created in EVT-%d mode - cannot be loaded to TPX module",
                    file_mod_type);
    else
      std::snprintf(text, kTextSize, "The file was created in %s mode - cannot be loaded to EVT-%d module",
                    shown_module_name().c_str(), evt_module);
    if (supress_warnings == 0) (void)ui::message_popup("Warning", text);
    return 2;
  }
  if (file_mod_type == 0 || file_mod_type == module_type || supress_warnings != 0) return 1;
  std::snprintf(text, kTextSize, "The file was created in %s mode - load nevertheless ?",
                shown_module_name().c_str());
  const bool third = fileview_in_progress != 0;
  const int r = ui::generic_message_popup("Warning", text, "Yes", "No", third ? "Stop File View" : "",
                                          1, 1, 2);
  if (r == 3) g_stop_fview = true;
  return r;
}

int find_unsaved_meas_info(int32_t first, int32_t last, int module) {
  if (module < 0 || module >= kModuleSlots) return 0;
  const auto& recs = m_minfo[static_cast<size_t>(module)];
  const int32_t n = std::min<int32_t>(no_of_meas_info_blocks, kMaxMinfoRecords);
  for (int32_t k = 1; k < n; ++k) {
    const MinfoRecord& r = recs[static_cast<size_t>(k)];
    if (r.not_saved == 0) continue;
    const int32_t s = r.first_block;
    if ((first <= s && s <= last) || (s < first && first <= s + r.no_of_blocks - 1)) return k;
  }
  return 0;
}

void load_action(int panel) {
  if (load_allowed == 0) {
    if (file_view_load()) {
      (void)FviewCtrlCallback(fview_panel, 0, kEventFviewLoadEnded, nullptr, was_cmd_load_file, 0);
      was_cmd_load_file = 0;   // reported: a later load is the operator's own again
    }
    return;
  }
  if (panel > 0) (void)ui::set_ctrl_attr(panel, LOAD_LOAD, ui::kAttrDimmed, 1);
  g_stop_fview = false;
  const int cursor = ui::get_mouse_cursor();
  hst_block_taken = 0;
  const bool reached = load_setup_file != 0 ? load_setup() : load_data(panel);
  if (reached) reached_reader_steps();
  ui::set_mouse_cursor(cursor);

  if (conv_and_load_fcs != 0) {
    copy_FCSconv();
    conv_and_load_fcs = 0;
  } else {
    was_calc_err = 0;
  }
  if (file_view_load()) {
    if (g_stop_fview) fileview_in_progress = 0;
    (void)FviewCtrlCallback(fview_panel, 0, kEventFviewLoadEnded, nullptr, was_cmd_load_file, 0);
  } else {
    end_panel_load();
    if (g_stop_fview) fileview_in_progress = 0;
  }
  if (panel > 0) (void)ui::set_ctrl_attr(panel, LOAD_LOAD, ui::kAttrDimmed, 0);
  was_cmd_load_file = 0;
  arrange_in_progress = 0;
}

LoadReader set_load_reader(LoadReader reader) {
  const LoadReader old = g_reader;
  g_reader = reader != nullptr ? reader : &load;
  return old;
}

LoadRebuild set_load_rebuild(LoadRebuild rebuild) {
  const LoadRebuild old = g_rebuild;
  g_rebuild = rebuild != nullptr ? rebuild : &changed_para_action;
  return old;
}

void load_action_reset() {
  load_problems = 0;
  g_reader = &load;
  g_rebuild = &changed_para_action;
  g_stop_fview = false;
}

}  // namespace tpxm
