// The SETUP text reader: parameter, trace and window lines of any form, and the binary part
// behind them, are read without reading past the input, and what they leave stays within its
// limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/analysis/decay_trace_data.h"
#include "app/analysis/evt_conversion.h"
#include "app/analysis/histogram_display.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/data_display.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/info_lines.h"
#include "app/display/curve3d.h"
#include "app/display/graph_windows.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/conversion/fifo_conversion.h"
#include "app/datafiles/load_command.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/measure/memory_config.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_tables.h"
#include "app/params/setup_text_reader.h"
#include "common/qd_file.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/error_report.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/startup.h"
#include "fuzz/fuzz_support.h"

// The target runs without the program's start-up, panels, display and file loader; the
// functions of those that the reader's callees reach are the program library's stand-ins.

namespace {

// Without modules the system ids only store their values: no case reaches the module library.
void store_case(tpxm::SetterCall& c) { tpxm::sp_store(c, static_cast<int16_t>(c.id), c.value); }

void fresh_state() {
  using namespace tpxm;
  parameter_tables_reset();
  prog_params = create_parameter_set(prog_params, "program_parameters", prog_par_table.data(),
                                     prog_par_strings.data(), nullptr, kNoOfProgParameters);
  disp_params = create_parameter_set(disp_params, "display_parameters", disp_par_table.data(),
                                     nullptr, nullptr, kNoOfDispParameters);
  syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  traces_reset();
  graph_windows_reset();
  no_of_active_traces = 0;
  window_intervals_reset();
  setup_text_reader_reset();
  histogram_par_reset();
  module_parameter_setter_reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  static const bool once = [] {
    error_dat = qd_fuzz::kept_copy(QD_MESSAGE_FILE);
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    for (int id = 0; id < kNoOfSystParameters; ++id) set_setter_case(id, &store_case);
    mod_active.fill(0);
    no_of_active_tpx = 1;
    act_mod = 0;
    max_curve = 16;
    max_page = 4;
    max_frame = 8;
    ncx = 16;
    ncy = 8;
    scan_x = scan_y = 32;
    big_mem_module = 1;
    mod_active[0] = 1;
    max_bank = 2;
    return true;
  }();
  (void)once;
  fresh_state();
  // the input as the section reader gives it, in a buffer of its own size
  const std::vector<char> text(data, data + size);
  for (int part : {kSetupSysPara, kSetupTracePara, kSetupWindPara, kSetupSysOnly})
    load_setup(text.data(), text.size(), part);
  // the revision word of the binary part as the section reader notes it
  const std::string_view all(text.data(), text.size());
  const size_t at = all.find(std::string_view("BIN_PARA_BEGIN:\0", 16));
  qd::bin_para_found = 0;
  if (at != std::string_view::npos && at + 16 + 8 <= text.size())
    std::memcpy(&qd::bin_para_found, text.data() + at + 20, 4);
  load_setup(text.data(), text.size(), kSetupBinPara);
  for (const graph_par& g : GRpar)
    if (g.active != 0 && (g.module < 0 || g.module > 3 || g.bank < 0 || g.bank >= max_bank))
      std::abort();

  for (int i = 0; i < kTracesPerKind; ++i) {
    const trace_2d& t = traces[static_cast<size_t>(i)];
    if (t.active != 0 && (t.curve < 1 || t.curve > max_curve || t.page < 1 || t.page > max_page ||
                          t.x_win < 1 || t.x_win > 8 || t.module < 0 || t.module > 3))
      std::abort();
  }
  for (int a = 0; a < kNoOfDataAxes; ++a) {
    const window_intervals& w = wind[static_cast<size_t>(a)];
    for (const auto& k : w.win)
      if (k.first > k.last || (w.length > 0 && k.last >= w.length)) std::abort();
  }
  if (no_of_active_traces < 0 || no_of_active_traces > kTracesPerKind) std::abort();
  return 0;
}
