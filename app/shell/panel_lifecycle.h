// The lifecycle every panel of the program follows: loaded once on demand, its saved geometry
// applied, shown or brought to the front, refilled on focus, hidden (never discarded) on close;
// the geometry kept on the screen, captured at exit and written to the registry; the tool
// panels' floating style while another application has the focus; minimise-all and the
// end-task request of the main callback.
#pragma once

#include <array>

#include "app/display/graph_windows.h"
#include "common/app_settings.h"

namespace tpxm {

// The named registry slots of panel geometry ("PanelAttr" values), in table order.
enum PanelSlot : int {
  kSlotMain, kSlotGraph, kSlotSelMod, kSlotDpar, kSlotTpar, kSlotWpar, kSlotSpar, kSlotSpecpar,
  kSlotDev, kSlotAct, kSlotAdjust, kSlotStat, kSlotFconv, kSlotConv, kSlotCur, kSlotSet,
  kSlotMset, kSlotLoadpnl, kSlotSavepnl, kSlotDpar2, kSlotHistpar, kSlotT3par, kSlotQdscan,
  kSlotQdfview, kSlotInpconf,
  kNoOfPanelSlots,
  kNoSlot = -1,
};
extern const std::array<const char*, kNoOfPanelSlots> panel_names_strings;
extern std::array<qd::panel_settings_record, kNoOfPanelSlots> pnldata;

inline constexpr const char kMeasPanelFile[] = "tpx_meas.uir";
inline constexpr const char kSparPanelFile[] = "tpx_spar.uir";

extern int f_height, f_width;   // screen size cache bounding panel sizes

// How a panel takes its saved geometry right after it was loaded.
enum class SavedGeometry : int {
  kFull,           // position, then size
  kPositionOnly,
  kScaleBetween,   // position, the scaling attribute, then size
};

// One panel's opening: what each Init...Callback hands to open_panel.
struct panel_open {
  int* handle;                    // the panel's handle global
  int* visible = nullptr;         // its visible flag, if it has one
  int parent = 0;                 // 0 top-level, else the parent panel
  const char* file = kMeasPanelFile;
  int resource = 0;               // resource number in the file
  const char* resource_name = ""; // reported when the load fails
  int slot = kNoSlot;             // pnldata slot, kNoSlot: no saved geometry
  SavedGeometry geometry = SavedGeometry::kFull;
  qd::pnl_attr* record_geometry = nullptr;   // geometry kept in a parameter record instead
  bool scales = false;            // its scaling attribute follows scale_on_resize
  int caller = 0;                 // without a usable slot: open 533 below, 51 right of it
  bool toggles = false;           // a visible panel is hidden instead of made active
  void (*adapt)(int panel) = nullptr;   // once per load: fit the panel to the module type
  void (*fill)() = nullptr;             // fill from the current values before it is shown
};

// Loads the panel when it is not loaded, applies its geometry and adaptation; reports a failed
// load ("LOAD_PANEL" with the resource name) and returns -1; makes a visible panel active (or
// hides a toggling one), or fills, flags and displays a hidden one, and returns 0.
int open_panel(const panel_open& p);

// The reactions every panel callback starts with: a click after the focus left the program
// restores the floating styles, a lost focus to another application takes them away, a close
// forgets the panel in the print module when `print_close` is set. Got focus is the caller's
// refill; restore_focus_panels() adds what the main windows do on it.
void panel_common_events(int panel, int event, bool print_close);
// What the main panel, the graph windows and the data panels do on got focus besides their
// refill: the minimised panels come back and (unless `float_too` is false, the rates panel)
// the floating styles are restored as on a click.
void restore_focus_panels(bool float_too);

// Geometry capture of a window record (state: visibility and display style bits) and of any
// panel (state exactly 0 or 1); nothing for an unloaded panel.
void get_pnl_attr(qd::pnl_attr* attr, const graph_window* w);
void get_Pnl_attr(qd::pnl_attr* attr, int panel);
// Applies attr kept on the screen to the panel; attr keeps the corrected values. set_pnl_attr
// bounds by the screen cache when it is filled, else by the desktop; set_panel_attr fills the
// cache first and bounds positions by the desktop, sizes by the cache.
void set_pnl_attr(qd::pnl_attr* attr, const int* panel);
void set_panel_attr(qd::pnl_attr* attr, int panel);

// Captures every loaded panel into pnldata, writes pnldata to the registry and captures the
// histogram and graph windows into their parameter records.
void save_panel_positions();

// Shows the panels that minimise-all took down again, activates the first and forgets them.
void restore_minimized_panels();
// Whether minimise-all holds panels that restore_minimized_panels() would bring back.
bool minimized_panels_held();
// Whether the program is minimised: always 0.
int check_if_minimized();

// The program's main callback: minimise-all when the main window is minimised and loses the
// focus, the end-task request; 0 for every other event.
int MainEventFunction(int handle, int ctrl, int event, void* data, int e1, int e2);

// Back to the state after load.
void panel_lifecycle_reset();

}  // namespace tpxm
