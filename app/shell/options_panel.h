// The options panel: the data directory, the column separator of the text exports, what opens
// at start, the main panel's parameter groups, the scanner's following of a measurement, what
// a loaded setup keeps and the Save panel's proposals. Every choice takes effect on its commit
// and lives in AppAttr; the data directory also goes to the registry value "DataDir" at once.
// Besides: the panels re-opened at start and the About command. User-interface thread only.
#pragma once

#include "platform/ui/ui.h"

namespace tpxm {

extern int opt_panel;   // the options panel, loaded on first use and kept; 0 not loaded

// Bits of AppAttr.start_options.
inline constexpr int kStartHvk = 1 << 0;        // start the detector-control program
inline constexpr int kStartScan = 1 << 1;       // open the scan panel
inline constexpr int kStartSetups = 1 << 2;     // open the predefined setups
inline constexpr int kStartDpar = 1 << 3;       // open the display parameters
inline constexpr int kStartTpar = 1 << 4;       // open the trace parameters (2D or 3D)
inline constexpr int kStartCursorsOn = 1 << 5;  // the graph windows' cursors on at start
// AppAttr.scanner_options: bits 5..13 hold the delayed stop in tenths of a minute.
inline constexpr int kScanDelayShift = 5;
inline constexpr int kScanDelayMask = 0x1FF << kScanDelayShift;
inline constexpr int kMaxScanDelay = 300;
// AppAttr.save_options: the name proposal, the file-information texts, uncompressed blocks.
inline constexpr int kSaveNameMask = 0x0F;
inline constexpr int kSaveInfoMask = 0xF0;
inline constexpr int kSaveUncompressed = 0x1000;

// The menu command: loads the panel on first use (a failure reports "LOAD_PANEL" with "OPT"
// and ends), fills it from AppAttr and pdata_dir and shows it as a modal popup.
void InitOptionCallback(int menubar, int item, void* data, int panel);
// The control callback of every control of the options panel; acts on commits only. 0.
int OptionCallback(int panel, int control, int event, void* data, int e1, int e2);
// The menu command About: the information panel in its About form (tpx_info(1)).
void AboutCallback(int menubar, int item, void* data, int panel);

// Makes `path` the data directory: the path keeps its case and gets a trailing separator; the
// same directory in other letter case changes nothing. Otherwise the path goes to the entry's
// history and to "DataDir"; a failed write puts pdata_dir back into the entry and keeps it.
// Then "auto_evt.set", "auto.set" and the error output file are copied into the new directory
// where they exist (failures ignored; a target is replaced whole or not at all), and pdata_dir,
// auto_set_file, error_out and default_setdir are renewed. True when the directory changed.
bool change_data_dir(const char* path);

// Shows (1) or hides (0) one parameter group of the main panel: group 1 TAC, 2 CFD, 4 SYNC;
// any other group does nothing.
void show_main_panel_group(int show, int group);

// The menu commands reopen_saved_panels runs, as the operator would choose them; tests record
// them. Every entry is set.
struct ReopenCalls {
  plat::ui::MenuCallback dpar, tpar, wpar, spar, apar, step, conv_fifo, conv_wfx, setups, load,
      save, t3par, scan, file_view, axio, sdel;
  void (*start_hvk)();
};
extern const ReopenCalls kProgramReopenCalls;
// Replaces the calls (null: the program's own). Returns the previous table.
const ReopenCalls* set_reopen_calls(const ReopenCalls* calls);

// Once per start, after the main panel is up and before the event loop: opens again, through
// their menu commands and in a fixed order, the panels whose registry record says they were
// open at the last exit, and those the start options ask for; then starts the detector-control
// program when the start options say so. A panel whose record is missing is not re-opened.
void reopen_saved_panels();

// Registers the menu commands and the control callback under their names for the panel files.
void register_options_callbacks();

// Back to the state after load: the panel forgotten, the program's calls in force.
void options_panel_reset();

}  // namespace tpxm
