// The program's end, in a fixed order: links, helper program, temporary files, parameter sets,
// buffers, paths, devices and libraries.
#include "app/shell/shutdown.h"

#include <string>

#include "app/analysis/fcs_multitau.h"
#include "app/analysis/photon_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/meas_info.h"
#include "app/display/image_accumulators.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/temp_list_files.h"
#include "app/panels/sdel_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/scanner/microscope_focus.h"
#include "app/scanner/scan_controller.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/dde_links.h"
#include "app/shell/detector_link.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "mtr/mtr_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm {

namespace {

// Ends the program by walking through a table of function pointers, so that another table can
// stand in for the program's own steps. The small functions here bundle related releases into
// single table entries. shutdown() calls the entries in a fixed order, and state variables of
// other modules decide whether the link, helper and external-device steps run. A run-once flag and
// the pointer to the current table are the only state kept here.
void free_module_buffers() {
  for (int slot = 0; slot < kModuleSlots; ++slot) free_meas_info(slot);
  free_page_memory();
}

void free_display_buffers() {
  free_disp_buffers();
  free_photon_state();
  fcs_multitau_reset();
}

// Swapping with an empty temporary gives the heap storage back; clear() may keep the capacity.
void release(std::string* s) { std::string().swap(*s); }

// The message and error output files stay: a release step may still report.
void free_paths() {
  for (std::string* s : {&auto_set_file, &app_dir, &data_dir, &data_file_name, &setup_file_name})
    release(s);
}

void close_module_library() { tpx::tpx_cleanup(); }

// The motors are switched off first, before the clean-up ends the library.
void close_motor_library() {
  switch_off_motors();
  mtr_cleanup();
}

// Never null, because set_shutdown_calls turns null into the program's table; the steps are
// therefore called without a check.
const ShutdownCalls* g_calls = &kProgramShutdownCalls;
bool g_ran = false;

// Takes the address of the global pointer so that it can be nulled after the call, even when a
// replacement table only records the deletion.
void delete_set(parameter_set** set) {
  if (*set == nullptr) return;
  g_calls->delete_parameter_set(*set);
  *set = nullptr;
}

}  // namespace

// Designated initialisers must follow the member order of ShutdownCalls, and an entry left out
// would be null and crash when called.
const ShutdownCalls kProgramShutdownCalls = {
    .deactivate_server = DeactivateServer,
    .deactivate_client = DeactivateClient,
    .quit_hvk_program = quit_hvk_program,
    .delete_temp_list_files = delete_temp_list_files,
    .delete_parameter_set = delete_parameter_set,
    .free_module_buffers = free_module_buffers,
    .free_stream_names = measurement_file_names_reset,
    .free_display_buffers = free_display_buffers,
    .free_file_buffers = file_info_reset,
    .free_paths = free_paths,
    .free_traces = traces_reset,
    .freezArray = freezArray,
    .switch_off_rsx_lasers = switch_off_rsx_lasers,
    .rsx_cleanup = rsx_cleanup,
    .tpx_cleanup = close_module_library,
    .mtr_cleanup = close_motor_library,
    .axio_disconnect = axio_disconnect,
    .sdel_disconnect = sdel_disconnect,
};

// Keeps the pointer, not a copy, so the caller's table must outlive its use; passing the result
// back in restores the former table.
const ShutdownCalls* set_shutdown_calls(const ShutdownCalls* calls) {
  const ShutdownCalls* old = g_calls;
  g_calls = calls != nullptr ? calls : &kProgramShutdownCalls;
  return old;
}

void shutdown() {
  if (g_ran) return;
  // Set before the first step, not after the last, so that a step that ends up here again cannot
  // release anything twice.
  g_ran = true;
  if (server_active != 0) (void)g_calls->deactivate_server(srv_type);
  if (client_active != 0) (void)g_calls->deactivate_client(kTauvisService);
  if (hvk_link_state != 0) g_calls->quit_hvk_program();
  g_calls->delete_temp_list_files(1);
  delete_set(&prog_params);
  delete_set(&disp_params);
  delete_set(&syst_params);
  // Relies on mod_active as it stood during the run, so no earlier step may clear it.
  for (int m = 0; m < kModuleSlots; ++m)
    if (mod_active[static_cast<size_t>(m)] != 0) delete_set(&mod_par[static_cast<size_t>(m)]);
  g_calls->free_module_buffers();
  g_calls->free_stream_names();
  g_calls->free_display_buffers();
  g_calls->free_file_buffers();
  g_calls->free_paths();
  g_calls->free_traces();
  g_calls->freezArray();
  g_calls->switch_off_rsx_lasers();
  g_calls->rsx_cleanup();
  g_calls->tpx_cleanup();
  g_calls->mtr_cleanup();
  // These flags are read last, so the earlier steps must leave ExtDev_data intact.
  if (ExtDev_data.focus_used != 0) g_calls->axio_disconnect();
  if (ExtDev_data.sdel_used != 0) g_calls->sdel_disconnect();
}

// Rearms the guard and the table only; what a shutdown released stays released.
void shutdown_reset() {
  g_ran = false;
  g_calls = &kProgramShutdownCalls;
}

}  // namespace tpxm
