// What the start-up of the acquisition program gives the rest of it: the paths of the message
// file and the error output file, the start of the main window's event loop, and the shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tpxm {

// The message file; default "tpx_err.dat" in the program's directory, where the build puts it.
extern std::string error_dat;
// The error output file; default "tpx_err.out" in the data directory.
extern std::string error_out;

// Set once the main window's event loop runs. Before it a report with a missing message file or
// an undefined id ends the program (nothing can be lost yet); from then on it does not.
extern std::atomic<bool> event_loop_started;

// The directory of the running program, and the program's data directory
// ($XDG_DATA_HOME/qd, else $HOME/.local/share/qd), both without a trailing separator.
std::string program_dir();
std::string data_dir();

// Ends the program's sessions, discards its timers, parameter sets and buffers and closes the
// module and device libraries. Returns the connection flag of the external device, 0 when none.
int16_t shutdown();

}  // namespace tpxm
