// The scanner window: the SCAN panel with its tab control over the scan settings (RSCAN, with
// the zoom panel), the information, EEPROM data and box tabs; the scan settings' controls, the
// zoom area's picture of the scan area and park position, the history of recent scan areas,
// the dimming of the measurement-dependent controls and zoom to the image cursors.
#pragma once

#include <cstdint>
#include <memory>

#include "app/scanner/scanner_records.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Panel handles (below 1: not loaded) and the flags of the tabs present.
extern int zoom_panel, rsx_about_panel, rsx_minfo_panel, rsx_adjust_panel, cfx_panel;
extern int rsx_ctrl_visible, rsx_apar_visible, rsx_info_visible, cfx_visible;

extern int rsx_tab_ctrl;                               // -1 while there is none
inline constexpr int kScanHistoryItems = 49;           // most items kept
inline constexpr int kScanHistoryRoom = 50;
extern std::unique_ptr<plat::ui::ItemList> scan_history;  // RSXpar records, newest first
extern int rsx_edit_ctrl;         // the line-time slider or zoom control while dragged, else 0
extern double line_time_incr;     // ms: 1 % of the longest line time
extern float zoom_incr;
extern float scan_ref_zoom, scan_ref_offset_x, scan_ref_offset_y;  // of the image's scan
extern int zoom_area_size;        // side of the square zoom area in pixels

inline constexpr int kTabSelectedColor = 0x00CCFF;
inline constexpr int kTabOtherColor = 0xE0E0E0;
inline constexpr int kLineTimeTries = 20;
inline constexpr int kZoomTries = 20;

// Opens the scanner window (the menu command, and at start when it was open at the last exit).
void InitScanCallback(int menubar, int item, void* data, int panel);
int Scan_Callback(int panel, int control, int event, void* data, int e1, int e2);
int TabCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
int RScan_Callback(int panel, int control, int event, void* data, int e1, int e2);
int ScanCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
void register_scan_panel_callbacks();

// Reads the scan information and shows RSXpar on the scan settings; with park_at_cursor 1
// and the park-at-cursor button on, the beam follows the image cursor.
void update_scan_panel(int park_at_cursor);
// Redraw the zoom panel: the scan area's frame, and the park marker.
void show_scan_area();
void show_park_position();
// Discards the tab control, the zoom panel and the scanner window.
void free_scan_ctrls();

// The scan area's frame on the zoom area of side s: left and top from the area's corner.
struct ScanFrame {
  int left, top, height, width;
};
ScanFrame scan_frame(int s, float zoom, float offset_x, float offset_y, int sign_x, int sign_y, bool line_scan);

// Zoom to cursors: the two cursor corners on the image, the image's axis maxima and pixel
// counts; the result is the square the scan is to cover.
struct CursorArea {
  int x1, y1, x2, y2;
  double x_max, y_max;      // the axis maxima in points
  uint32_t nx, ny;          // pixels of the image
  bool deltas_active;       // the display's delta cursors are both on
  int ax, ay;               // the active cursor's data point
};
// The image cursors of the active window, read from the data display; false when it has none.
bool image_cursor_area(CursorArea* out);
// Puts cursor 0 at (x1, y1) and cursor 1 at (x2, y2) on the active window and remembers them.
void place_image_cursors(int x1, int y1, int x2, int y2);
// Zooms the scan to the cursors' rectangle: false, with the popup shown and nothing changed,
// when the cursors cannot be used. `area` gets the rectangle as it was placed.
bool zoom_to_cursors(CursorArea* area);
// The same for the cursors given.
bool zoom_to_area(CursorArea a, CursorArea* area);

// The line-time search: from the line time old_ms (ms) towards requested_ms, at most
// kLineTimeTries settings, until the library realises another line time; the one it gives (ms).
double line_time_step(double requested_ms, double old_ms);
// The zoom search from v in direction d (0 one setting): stepping by zoom_incr until the
// library's zoom changes or an end of the range is reached. The settings tried.
int zoom_step(float v, int d);

// Back to the state after load: no scanner window, an empty history.
void scan_panel_reset();

}  // namespace tpxm
