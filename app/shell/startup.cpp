// The start-up steps of the acquisition program, from its paths and command line through the
// modules, the start-up setup and the buffers to the main window and the shutdown.
#include "app/shell/startup.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datadisplay/display_2d_window.h"
#include "app/datadisplay/histogram_parameters.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/statistics.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/load_command.h"
#include "app/display/trace3d_display.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/fit_settings.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_clearing.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_selection.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/measure/stop_interrupt.h"
#include "app/measure/system_init.h"
#include "app/panels/axio_panel.h"
#include "app/panels/histpara_controls.h"
#include "app/panels/sdel_panel.h"
#include "app/panels/spar_panel.h"
#include "app/panels/value_format.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/setup_records.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/program_state.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/command_line.h"
#include "app/shell/dde_links.h"
#include "app/shell/detector_link.h"
#include "app/shell/error_report.h"
#include "app/shell/info_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/program_start.h"
#include "app/shell/save_ini.h"
#include "app/shell/shutdown.h"
#include "app/shell/sleep_policy.h"
#include "app/shell/tauvis_link.h"
#include "common/app_settings.h"
#include "common/panel_utils.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace tpxm {

std::string app_dir;
std::string data_dir;
std::string auto_set_file;
std::string setup_file_name;
std::string data_file_name;
int setup_from_command_line = 0;
int show_info_panel = 1;
int auto_config = 0;
int qd_app_type = kAppAttrApp;

namespace {

bool own_project_dir(std::string* dir) {
  *dir = qd::program_dir();
  return !dir->empty() && *dir != ".";
}

int own_enter_dir(const char* dir) { return ::chdir(dir); }

void own_init_windows() {
  for (int axis = 0; axis < kNoOfDataAxes; ++axis) init_window(axis);
}

}  // namespace

const StartupCalls kProgramStartupCalls = {
    .project_dir = own_project_dir,
    .enter_dir = own_enter_dir,
    .register_app = qd::register_qd_app,
    .init_system = init_system,
    .get_mode = TPX_get_mode,
    .set_mode = TPX_set_mode,
    .info = tpx_info,
    .load = load,
    .allocate_page_memory = allocate_page_memory,
    .start_link_server = start_link_server,
    .init_mtr_device = init_MTR_device,
    .manage_meas_panel = manage_meas_panel,
    .shutdown = shutdown,
    .init_windows = own_init_windows,
};

namespace {

// The calls a test put in place of the program's own, null outside tests. A seam rather than
// state: the program's reset leaves it, so that a test can start the program with its fakes.
const StartupCalls* g_fake_calls{};
const StartupCalls& calls() { return g_fake_calls != nullptr ? *g_fake_calls : kProgramStartupCalls; }

constexpr int kFileSetup = 16;     // load: a setup file
constexpr int kLoadInfoSetup = 3;  // load: read INFO and apply the setup
enum SetupPart : int { kSysPara = 2, kTracePara = 3, kWindPara = 4, kBinPara = 5 };

std::string with_slash(std::string dir) {
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  return dir;
}

// The default start-up setup of the modules in use: "auto.set", or "auto_evt.set" with an EVT
// module.
std::string default_setup() { return pdata_dir + (evt_module != 0 ? "auto_evt.set" : "auto.set"); }

// The program's file name from the path it was started by. The registration takes it relative
// to the running program's directory, so any directory part of a relative start path would be
// doubled ("<program dir>/build/app/tpxm_32r64").
std::string program_file_name(int argc, char** argv) {
  const std::string_view started = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const size_t sep = started.find_last_of('/');
  const std::string_view name = sep == std::string_view::npos ? started : started.substr(sep + 1);
  return name.empty() ? std::string("tpxm_32r64") : std::string(name);
}

}  // namespace

void register_program_callbacks() {
  register_predefined_setup_callbacks();
  register_detector_link_callbacks();
  register_sleep_callbacks();
  register_save_ini_callbacks();
  register_tauvis_link_callbacks();
  register_spar_panel_callbacks();
  register_histpara_callbacks();
  register_module_selection_callbacks();
  register_main_panel_callbacks();
  register_stop_interrupt_callbacks();
  register_memory_clearing_callbacks();
  register_statistics_callbacks();
  register_display_2d_callbacks();
  register_histogram_window_callbacks();
}

namespace {

// The defaults of the run, set before anything else.
void set_run_defaults() {
  qd_app_type = kAppAttrApp;
  scale_on_resize = 1;
  trig_master = -1;
  can_use_binfo = 1;
  change_cursor = 1;
  common_settings = 1;
  ncx = ncy = 1;
  errmsg_to_screen = 1;
  errmsg_to_file = 1;
  show_info_panel = 1;
  ascii_separator = " ";
  init_hst_par_defaults();
  default_RSXpar();
  default_FITset(&FITset);
  default_ext_dev_data(&ExtDev_data);
  init_mom_par_defaults();
  default_MIMGpar();
  Clear_GenWrFileErr();
  for (auto& g : GRpar) {
    g = graph_par{};
    g.module = -1;
  }
  for (int slot = 0; slot < kModuleSlots; ++slot) rate_meas_no[slot] = -1;
}

// The program's three parameter sets; false when one is missing or not valid.
bool create_program_sets() {
  // A second start in one process (tests) must not keep the first start's sets.
  for (parameter_set** s : {&prog_params, &disp_params, &syst_params}) {
    delete_parameter_set(*s);
    *s = nullptr;
  }
  prog_params = create_parameter_set(prog_params, "program_parameters", prog_par_table.data(),
                                     prog_par_strings.data(), nullptr, kNoOfProgParameters);
  disp_params = create_parameter_set(disp_params, "display_parameters", disp_par_table.data(),
                                     nullptr, nullptr, kNoOfDispParameters);
  no_of_syst_parameters = kNoOfSystParameters;
  syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  for (const parameter_set* s : {prog_params, disp_params, syst_params})
    if (s == nullptr || s->valid == 0) return false;
  return true;
}

// The 3D style 2 needs the view that paints the 3D plot control.
void limit_3d_style() {
  parameter_record* r = disp_params->records[DI_3DSTYL];
  r->max.i = plat::ui::view_ops() != nullptr ? 2 : 1;
  r->value.i = std::min(r->value.i, r->max.i);
}

// The default start-up setup, for EVT modules made from "auto.set" when missing.
void choose_start_setup() {
  if (!auto_set_file.empty()) return;
  auto_set_file = default_setup();
  if (evt_module != 0 && !plat::fs::exists(auto_set_file.c_str())) {
    const std::string plain = pdata_dir + "auto.set";
    if (plat::fs::exists(plain.c_str())) (void)plat::fs::copy_file(plain.c_str(), auto_set_file.c_str());
  }
}

// The number of blocks the bookkeeping holds for the module type.
void set_memory_layout() {
  total_block = module_type >= kTpx164 ? 8192 : 4096;
  if (big_mem_module != 0) {
    total_block = big_mem_module * 65536;
    if (evt_module == kEvt121) total_block = 2;  // its histograms are made in the module
  }
}

// The routing channels of the FIFO format and the correlation time limits.
void set_correlation_limits() {
  if (fifo_module != 0) max_fifo_rchan = find_max_rchan(module_type);
  min_cortime = evt_module != 0 ? 9.999e-06f : 0.009999f;
  max_cortime = 10000.0f;
}

// Whether the start-up setup file is there to be read; a missing one is reported once here
// rather than by each of the four parts that would read it.
bool start_setup_there() {
  if (auto_config == 0 || plat::fs::exists(auto_set_file.c_str())) return true;
  (void)error("BFILE_NOTEXIST", auto_set_file.c_str());
  return false;
}

int apply_setup_part(bool there, int part) {
  if (auto_config == 0) return 0;
  if (!there) return -1;
  return calls().load(kFileSetup, auto_set_file.c_str(), kLoadInfoSetup, part);
}

// The step-motor configuration file where it can be written, and the device when it is used.
void start_step_motor() {
  parameter_value v = read_parameter(prog_params, PR_MTR_FN);
  char path[qd::kPathBuf] = {};
  if (qd::GetValidPath(v.s, pdata_dir.c_str(), path) >= 0) {
    parameter_value nv{};
    std::memcpy(nv.s, path, std::min(std::strlen(path), sizeof nv.s - 1));
    (void)set_parameter(prog_params, PR_MTR_FN, nv);
  }
  if (read_parameter(syst_params, SP_EXTST).i != 0)
    calls().init_mtr_device(read_parameter(prog_params, PR_MTR_FN).s);
}

// Paths, command line and registration. False when the program directory is
// not available.
bool prepare_paths(int argc, char** argv) {
  std::string dir;
  if (!calls().project_dir(&dir)) {
    std::printf("Unable to obtain project path\n");
    return false;
  }
  (void)calls().enter_dir(dir.c_str());
  data_dir = app_dir = pdata_dir = with_slash(dir);
  default_setdir = app_dir + "defaultsetups";
  error_dat = data_dir + "tpx_err.dat";
  auto_set_file.clear();
  setup_name = "auto.set";
  config_path = data_dir + "tpxm.ini";

  CommandLine start;
  start.data_dir = data_dir;
  start.config_path = config_path;
  start.setup_name = setup_name;
  CommandLine cl = parse_command_line(argc, argv, start);
  apply_command_line(cl);
  data_dir = cl.data_dir;
  setup_name = cl.setup_name;
  auto_set_file = cl.auto_set_file;
  setup_from_command_line = cl.setup_from_command_line;
  show_info_panel = cl.show_info;

  // What the switches leave to be decided together.
  if (phot_from_file != 0 && phot_fname[cl.last_slot].empty()) phot_from_file = 0;
  if (qd_flag == 0 && (sim_switch == kTpx118 || sim_switch == kEvt136)) sim_switch = kTpx112;
  data_file_name = "*.wfx";
  setup_file_name = "*.set";

  // Registration; the data directory comes back with its separator.
  char registered[qd::kPathBuf] = {};
  std::snprintf(registered, sizeof registered, "%s", pdata_dir.c_str());
  const std::string program = program_file_name(argc, argv);
  const int32_t rc = calls().register_app(qd_app_type, program.c_str(), cl.reg, registered);
  if (rc < 0) {
    std::string text(plat::registry::error_text(static_cast<int16_t>(rc)));
    if (text.empty()) text = "Registry error " + std::to_string(rc);
    (void)plat::ui::message_popup("Registration Error", text);
  } else if (registered[0] != '\0') {
    pdata_dir = with_slash(registered);
  }
  // The files that live in the data directory.
  default_setdir = pdata_dir + "defaultsetups";
  error_out = pdata_dir + "tpx_err.out";
  errmsg_to_screen = 1;
  errmsg_to_file = 1;
  for (const std::string& missing : cl.missing_files) (void)error("CMD_FILE_MISSING", missing.c_str());
  return true;
}

// Parameter sets, modules and the information panel. 0 to go on, else the
// program's result.
int start_modules(bool* shut_down) {
  if (!create_program_sets()) {
    hardware = 0;
    (void)error("TPX_PAR_SET");
    return -1;
  }
  no_of_active_tpx = 0;
  limit_3d_style();
  errmsg_to_screen = read_parameter(prog_params, PR_ERRSCR).i;
  errmsg_to_file = read_parameter(prog_params, PR_ERRFIL).i;
  auto_config = read_parameter(prog_params, PR_AUTCFG).i;
  in_use.fill(0);
  (void)calls().init_system(config_path.c_str());
  hardware = calls().get_mode() == 0 ? 1 : 0;
  if (show_info_panel != 0) {
    if (calls().info(0) == 1) {
      *shut_down = true;
      return -1;
    }
  } else {
    for (int i = 0; i < kModuleSlots; ++i) in_use[i] = mod_active[i];
    (void)calls().set_mode(calls().get_mode(), 0, in_use.data());
    (void)calls().init_system(nullptr);
  }
  if (no_of_active_tpx <= 0) {
    (void)error("TPX_NO_ACT_MOD");
    (void)error("INIT_FAILED");
    *shut_down = true;
    return -1;
  }
  hardware = calls().get_mode() == 0 ? 1 : 0;
  choose_start_setup();
  setup_file_name = "*.set";
  return 0;
}

}  // namespace

int32_t module_buffer_bytes() {
  if (fifo_image_module != 0) return 2 * img_bank_length;
  if (big_mem_module != 0) return big_mem_module * 8421376;
  return module_type < kTpx164 ? 526336 : 1050624;
}

const StartupCalls* set_startup_calls(const StartupCalls* calls) {
  const StartupCalls* old = &tpxm::calls();
  g_fake_calls = calls;
  return old;
}

const StartupCalls* startup_calls() { return &calls(); }

int tpxm_main(int argc, char** argv) {
  program_state_reset();
  register_program_callbacks();
  set_run_defaults();
  if (!prepare_paths(argc, argv)) return -1;
  bool shut_down = false;
  if (const int rc = start_modules(&shut_down); rc != 0) {
    if (shut_down) calls().shutdown();
    return rc;
  }

  // Memory layout and the per-module bookkeeping with the module data copies.
  set_memory_layout();
  set_correlation_limits();
  if (fifo_image_module != 0) set_img_bank_length();
  const int16_t pages = calls().allocate_page_memory(module_buffer_bytes());
  if (pages == -1) {
    calls().shutdown();
    return -1;
  }

  // The start-up setup in four parts: system parameters, graph part, traces, windows.
  int32_t desk_h = 0, desk_w = 0;
  (void)qd::GetDesktopSize(&desk_h, &desk_w);
  calls().init_windows();
  const bool setup_there = start_setup_there();
  (void)apply_setup_part(setup_there, kSysPara);
  if (module_type == kTpx194 && qd_flag == 0) {
    parameter_value v{};
    v.i = 0;
    (void)set_system_parameter(SP_X_AXIS, v);
  }
  // The trace table for the number of traces the display parameters name; the setup's trace
  // part refines it.
  no_of_active_traces = read_parameter(disp_params, DI_2DTRNO).i;
  if (init_trace_table() != 0) (void)error("NOT_ALLOC", "poly32_store");
  // The binary part of the setup clears the mark when it holds the graph parameters; without
  // a setup applied they take their defaults as well.
  grpar_not_set = 1;
  (void)apply_setup_part(setup_there, kBinPara);
  const bool graph_defaults = grpar_not_set != 0;
  if (graph_defaults) init_grpara();
  (void)apply_setup_part(setup_there, kTracePara);
  if (!graph_defaults) {
    verifyHSTpar();
    verifyMOMpar();
  }
  // The windows again from the parameters the setup gave, before its window borders are read.
  calls().init_windows();
  (void)apply_setup_part(setup_there, kWindPara);
  // From here the active module's copy is the measurement buffer, which later setup loads see
  // as allocated; the start-up setup itself placed the windows from the file.
  take_active_module_memory();

  start_step_motor();
  // The font of the curve stack's labels.
  (void)plat::ui::create_meta_font(kStackLabelFont, "Arial", 12, false, false);
  // The FIFO analysis: channel records of every active module, then the display buffers.
  if (fifo_module != 0) {
    (void)allocate_photon_state();
    (void)allocate_disp_buffers();
  }

  // The program's link server.
  if (server != 0) (void)calls().start_link_server();
  // The setup named on the command line is not overwritten at exit.
  auto_set_file = default_setup();
  old_max_page = max_page;
  old_blocks_per_page = blocks_per_page;
  (void)display_xilinx_error();

  calls().manage_meas_panel();
  calls().shutdown();
  return program_exit_code;
}

void startup_reset() {
  app_dir.clear();
  data_dir.clear();
  auto_set_file.clear();
  setup_file_name.clear();
  data_file_name.clear();
  setup_from_command_line = 0;
  show_info_panel = 1;
  auto_config = 0;
  qd_app_type = kAppAttrApp;
  event_loop_started = false;
}

}  // namespace tpxm
