// The load command of the data-file panels as other panels drive it: the file it is to load,
// how, and the file description that the file panels show.
#pragma once

#include "app/datafiles/file_info.h"     // get_file_info: the file description of the panels
#include "app/shell/program_start.h"  // client_fname: the file the load command takes with mode 2

namespace tpxm {

// Who asks the load panel to load client_fname: 0 the operator, 1 a command (command line,
// main window, link server, conversion panels), 2 the predefined-setups panel, 4 the file view.
extern int cmd_load_file;
// With cmd_load_file 2: 1 (or more) loads only the setup of a data file, -1 all of it.
extern int load_predefined_setup;

// Who asked for the load under way; bit value 4: the file view.
extern int was_cmd_load_file;
inline constexpr int kCmdLoadFileView = 4;
// 1 while a setup's binary part is loaded with the scanner panel's events to be processed.
extern int bin_para_load;
// 1 once a histogram data block of the file being loaded has been taken over; cleared when a
// load starts.
extern int hst_block_taken;

// The load command (menu shape). When a load started from the predefined-setups panel has
// ended, it calls SetCtrlCallback(set_panel, 0, 1002, 0, state, 0), bit 0x100 of state set when
// the file was loaded.
void InitLoadCallback(int menubar, int item, void* data, int panel);

// Back to the state after load: no file named, mode 0.
void load_command_reset();

}  // namespace tpxm
