// The data and setup file reader: the input's bytes as a data file, inspected as the load panel
// does and loaded whole (setup and every block) into a small simulated memory, and as a setup
// file; whatever the file says, the reader stays within the memory image and its tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/load_selection.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/state_machine.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_tables.h"
#include "app/params/setup_text_reader.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/program_state.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/ui.h"

namespace {

constexpr int kBlocks = 16;
constexpr int kPoints = 64;

// Without modules the system ids only store their values: the memory layout stays the one set
// up here.
void store_case(tpxm::SetterCall& c) { tpxm::sp_store(c, static_cast<int16_t>(c.id), c.value); }

// The program's message file, copied into memory once.
const std::string& kept_messages() {
  static const std::string path = qd_fuzz::kept_copy(QD_MESSAGE_FILE);
  return path;
}

void fresh_state() {
  using namespace tpxm;
  // The program's state as after start, so that no input's path depends on the inputs before
  // it; then what this target keeps for every input.
  program_state_reset();
  error_dat = kept_messages();
  errmsg_to_screen = 0;
  errmsg_to_file = 0;
  for (int id = 0; id < kNoOfSystParameters; ++id) set_setter_case(id, &store_case);
  parameter_tables_reset();
  prog_params = create_parameter_set(prog_params, "program_parameters", prog_par_table.data(),
                                     prog_par_strings.data(), nullptr, kNoOfProgParameters);
  disp_params = create_parameter_set(disp_params, "display_parameters", disp_par_table.data(),
                                     nullptr, nullptr, kNoOfDispParameters);
  syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  mod_par[0] = create_parameter_set(mod_par[0], "module_parameters", module_par_table.data(),
                                    nullptr, mod_discrete_table.data(), kNoOfModParameters);
  traces_reset();
  no_of_active_traces = 0;
  graph_windows_reset();
  window_intervals_reset();
  setup_text_reader_reset();
  meas_info_index_reset();
  stop_info_reset();
  data_file_reader_reset();
  file_info_reset();
  data_file_state_reset();
  data_file_writer_reset();
  load_selection_reset();
  histogram_par_reset();
  module_parameter_setter_reset();
  for (auto& slot : mcs_img_buffer) slot.clear();
  module_type = 112;
  act_mod = 0;
  mod_active.fill(0);
  mod_active[0] = 1;
  no_of_active_tpx = 1;
  total_block = kBlocks;
  max_bank = 1;
  max_page = kBlocks;
  blocks_per_page = 1;
  blocks_per_bank = kBlocks;
  max_block_no = kBlocks;
  page_length = kPoints;
  bank_length = kBlocks * kPoints;
  block_length = kPoints;
  max_frame = 4;
  frame_length = kBlocks / 4 * kPoints;
  can_use_binfo = 1;
  if (allocate_page_memory(2 * kBlocks * kPoints) != 0) std::abort();
}

void check_state() {
  using namespace tpxm;
  if (load_data_file != 0) std::abort();
  if (tpx_buf[0].size() != static_cast<size_t>(kBlocks * kPoints)) std::abort();
  for (uint32_t n : file_info_blocks)
    if (n >= static_cast<uint32_t>(kMaxMeasInfoBlocks) && n >= static_cast<uint32_t>(max_fifo_meas_info + 1))
      std::abort();
  if (no_of_meas_info_blocks < 1 || no_of_meas_info_blocks > kMaxMeasInfoBlocks) std::abort();
  for (const BlockInfo* b : m_block_info[0])
    if (b != nullptr && (b->meas_info_no < 0 || b->meas_info_no >= no_of_meas_info_blocks)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  static int panel = 0, box = 0;
  static const bool once = [] {
    panel = plat::ui::new_panel(0, "load", 0, 0, 200, 200);
    box = plat::ui::new_ctrl(panel, plat::ui::ControlType::kTextBox, "text", 0, 0);
    return panel > 0 && box > 0;
  }();
  if (!once) std::abort();
  fresh_state();
  const qd_fuzz::Run run;
  const std::string path = qd_fuzz::run_path("load.wfx");
  if (!qd_fuzz::write_input(path, data, size)) std::abort();
  int status = 0;
  (void)get_file_info(0, 0, path.c_str(), panel, box, &status);
  if (status == 1) {
    mem_block.assign(file_block.begin(), file_block.end());
    load_total = file_total;
    load_mode = 0;
    (void)load(32, path.c_str(), 4, 1);
    check_state();
  }
  (void)load(16, path.c_str(), 3, 1);
  check_state();
  // What the load left goes with the input, so every input frees what it took.
  free_page_memory();
  file_info_reset();
  data_file_reader_reset();
  meas_info_index_reset();
  stop_info_reset();
  for (auto& slot : mcs_img_buffer) slot.clear();
  (void)plat::ui::reset_text_box(panel, box, "");
  return 0;
}
