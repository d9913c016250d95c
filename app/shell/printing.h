// Printing what the operator sees: the current window alone or with pictures of the other
// visible panels, a chosen set of panels, the window with the print-information note, or only
// the graph; to the printer, to a print file (".prt") or to a bitmap file.
#pragma once

#include <vector>

#include "common/panel_utils.h"

namespace tpxm {

inline constexpr int kMaxPrintPanels = 10;  // panels of pnl_list

extern std::vector<qd::visible_panel_item> pnl_list;      // visible panels but the window and note
extern std::vector<qd::visible_panel_item> sel_pnl_list;  // chosen to go with the window (mode 1)
extern std::vector<qd::visible_panel_item> pinfo_list;    // the print-information panel alone
extern qd::visible_panel_item parent_pnl_data;            // the snapshot panel while printing
extern int print_sel_panel;   // base panel of mode 1, 0 none
extern int print_window;      // the current window
extern int n_visible_panels;  // entries of pnl_list
extern int n_panels_left_out;  // visible panels beyond kMaxPrintPanels, not in pnl_list
extern int print_info;        // 1: the note is printed with the window
extern int pinfo_copy_ctrl, pinfo_copy_panel;  // copy of the note's text box, and its panel
extern qd::print_attr print_attr;  // the print part of the application attributes
extern int print_area_flag;        // 0 the visible area, 1 the whole panel
extern int print_sel_popup;  // the panel-selection popup, a child of print_panel; 0 not loaded

// The separate 2D display window when shown, else the separate 3D one when shown, else the main
// window.
int find_print_window();
// Sets print_window, rebuilds pnl_list and keeps the panel selection while it is still valid.
void refresh_print_selection();

// Makes PR_PFNAME end in ".prt": the extension of its last path component is replaced (".prt"
// in any case is kept), a name without one gets ".prt" appended.
void set_file_extension();
// Stores `name` as PR_PFNAME with the ".prt" extension, resolved against data_dir.
void store_print_file_name(const char* name);

// A new top-level panel over `panel` showing its display picture (scope 1 the whole panel, 0
// the visible area), displayed. 0, or the UI library's error with nothing left behind.
int make_snapshot_panel(int panel, qd::visible_panel_item* snapshot, int scope);

// The print button: prints by PR_PWHAT to the printer or, with PR_PF, to the print file. 0
// printed, plat::ui::kPrintCancelled, 1 stopped (no selection, overwrite refused), or a
// negative error (reported). Snapshots and pictures are gone afterwards on every path.
int print_selection();
// Writes the selection of PR_PWHAT to the bitmap file `path`; on success the print file name
// follows it. 0, 1 stopped (no selection), or a negative error (reported).
int save_selection_bitmap(const char* path);
// The bitmap button: asks for the bitmap file ("Select Bitmap File Name") and saves into it.
int save_bitmap_action();

// Back to the state after load.
void printing_reset();

}  // namespace tpxm
