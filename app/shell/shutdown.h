// The program's end: everything it holds released in a fixed order, after the event loop or
// from a fatal error. User-interface thread only.
#pragma once

#include <string_view>

namespace tpxm {

struct parameter_set;

// The steps of the shutdown that tests record, in their order; every entry is set.
struct ShutdownCalls {
  int (*deactivate_server)(std::string_view service_name);
  int (*deactivate_client)(std::string_view service_name);
  void (*quit_hvk_program)();
  void (*delete_temp_list_files)(int exit_flag);
  void (*delete_parameter_set)(parameter_set* set);
  void (*free_module_buffers)();    // descriptions, page copies and their bookkeeping
  void (*free_stream_names)();      // the file names of the eight streams
  void (*free_display_buffers)();   // display, analysis and channel buffers
  void (*free_file_buffers)();      // buffers of the file inspection
  void (*free_paths)();             // the paths and names set at start
  void (*free_traces)();            // the main window's trace table
  void (*freezArray)();
  void (*switch_off_rsx_lasers)();
  void (*rsx_cleanup)();
  void (*tpx_cleanup)();
  void (*mtr_cleanup)();
  void (*axio_disconnect)();
  void (*sdel_disconnect)();
};
// Replaces the calls (null: the program's own). Returns the previous table.
const ShutdownCalls* set_shutdown_calls(const ShutdownCalls* calls);
extern const ShutdownCalls kProgramShutdownCalls;

// Ends the link server and the conversations, the detector-control program it started, the
// temporary list files, the parameter sets, every buffer and path, the scan controllers, the
// module and motor libraries and the external devices. Skips what does not exist, ignores
// failures, and runs once: a later call (a fatal error during the shutdown) returns at once.
void shutdown();

// Back to the state after load: the next call runs again (the calls table too).
void shutdown_reset();

}  // namespace tpxm
