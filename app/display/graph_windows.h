// The graph windows: one record per window the program draws into. Record 0 is the main graph,
// 1 and 2 the 2D and 3D display panels, 3 to 7 the histogram windows, 8 to 14 the graph
// windows W2 to W8, 15 to 17 the moment windows, 18 a spare.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/display/scale_par.h"
#include "app/display/trace3d.h"
#include "app/display/traces.h"
#include "app/display/window_slot.h"
#include "common/app_settings.h"

namespace tpxm {

struct ext_slide;  // a scale slider

// The 3D display record of a curve window (29 words), kept in the window's parameters.
struct style3d_par {
  int32_t offs_x;       // horizontal shift between stacked curves
  int32_t offs_y;       // vertical shift between stacked curves
  int32_t incline;      // inclination of the stack in degrees
  int32_t body_color;   // fill colour of the stacked curves
  int32_t curve_color;  // line colour of the stacked curves
  int32_t mode3d;       // 3D mode 0..3: which data axes the display runs along
  int32_t ywin, xwin, twin, sywin, sxwin;  // selected windows 1..8
  int32_t style;        // 0 curves, 1 intensity image, 2 OpenGL surface
  int32_t interp;       // bit 0 interpolate colours, bit 1 interpolate pixels
  int32_t col_no;       // colours used with a linear scale
  std::array<int32_t, 11> colors;  // RGB colours of the colour map
  int32_t hi_color;     // colour above the map
  int32_t detail;       // detail flag of the curve stack
  int32_t ascale;       // automatic maximum of kind-1 windows
  int32_t col_no_log;   // colours used with a logarithmic scale
};
static_assert(sizeof(style3d_par) == 29 * 4);

// One 3D cursor of a graph window: the cursor shown with it, the cursor at the other end of its
// marker line, its cross-hair style (0 long cross, 1 vertical, 2 horizontal line, 4 short
// cross), its data position and where it was last put.
struct cur3d {
  int32_t partner, twin, hair;
  int32_t row, point;
  double x, y;
};

// The display attributes of one zoom level (the count scale and the stack geometry a window
// had), so that zooming out restores them.
struct display_attributes {
  int32_t maxcnt;
  int32_t lbline;
  int32_t bline;
  int32_t log_y;
  int32_t trace_style;
  int32_t point_style;
  int16_t spare;
  int16_t point_freq;
  int32_t offs_x;
  int32_t offs_y;
  int32_t incline;
  double x_per_point;
};

inline constexpr int kZoomLevels = 5;

// The data rectangle a 3D zoom level shows (points and rows zero-based, inclusive).
struct zoom_rectangle {
  uint32_t first_point, first_row, last_point, last_row;
};

// A data position of a 3D cursor.
struct cursor_position {
  int32_t point, row;
};

// What the program keeps of a window it draws into: its panel and controls, kind, data source,
// sliders and display records, axis geometry, the state of its 3D display, cursors and zoom.
struct graph_window {
  int32_t panel;          // panel handle of the window
  int32_t parent_panel;   // panel the window belongs to
  int32_t parent_ctrl;    // control whose area a "fit" window fills
  int32_t graph_ctrl;     // the window's graph control
  int32_t msg_ctrl;       // text shown over the graph while a 3D display is drawn
  int32_t menu_bar;       // menu bar whose menu 2 is the window's pop-up menu
  int32_t child;          // 1 placed on the parent panel, 0 free-floating
  int32_t kind;           // window kind: 0 decay curves, 1 3D, 2..6 histograms, 7..9 moments
  int32_t open;           // the window is in use
  WindowSlot wnd_no;      // W2 to W8 their number 1..7, every other window 0
  int32_t trace3d_valid;  // the drawn 3D trace is current
  int32_t info_panel;     // histogram and moment windows: their information panel
  int32_t plotted;        // histogram and moment windows: plots are shown
  int32_t info_shown;     // histogram and moment windows: information panel shown
  int16_t module;         // module whose data the window shows
  uint16_t bank;          // memory bank shown
  ext_slide* hslide;
  ext_slide* vslide;
  scale_par* scale;       // the scale record in force: scale16, scale32 or scale3d
  scale_par* scale32;     // 32-bit counts (EVT modules, FIFO modes, summed windows)
  scale_par* scale16;     // 16-bit counts
  scale_par* scale3d;     // while the window shows 3D data
  style3d_par* style3d;   // 3D display record, null for histogram and moment windows
  ::tpxm::trace3d* trace3d;  // the window's 3D trace, null for histogram and moment windows
  std::array<trace_2d*, kTracesPerKind> traces;  // the eight traces of the window's kind
  // Axis geometry, set by the measurement-mode check for the window in calc_gr.
  double x_first, x_last;            // the whole X axis, in axis units
  double x_disp_first, x_disp_last;  // first and last X value shown
  double y_first, y_last;            // the step axis of a 3D display
  double x_step, y_step;             // axis units per point (X) and per curve (3D)
  double x_mult;                     // axis units to label units, 10^-x_exp
  double value_factor;               // moment windows: a factor, 1.0 once initialised
  double ps_per_point;               // picoseconds of one X point: 1e12 x x_last / points
  double time_per_chan = 1.0;        // time per channel of the window's curves
  int32_t x_exp;                     // decimal exponent of the X unit: -9 ns, -6 us, 0 none
  int32_t x_prec;                    // decimals of the X labels
  int32_t points;                    // points per curve
  int32_t y_prec;                    // decimals of the step-axis labels
  int32_t disp_points;               // points shown
  int32_t block_stride;              // 3D: blocks between neighbours of the summed dimension
  int32_t direct_image;              // the intensity image is read straight from the page buffer
  int32_t disp_page = 1;             // page shown, 1-based
  int32_t colours;                   // colours of the colour map in use
  // The pop-up item (3 the panel fitted around the graph, 4 the graph at the data's aspect
  // ratio) that carried the check mark before the operator resized the window; 0 none.
  int32_t size_style_saved = 0;
  int32_t resize_pending;            // 0 none, 1 a fit resize issued, 2 an aspect resize issued
  int32_t cursors_on;                // the window's cursors are switched on
  int32_t cursor_panel_on;           // the window's cursor panel is shown
  // 3D cursor and zoom state.
  int32_t x_unit_one;                // x_unit is exactly 1.0
  int32_t cursor_prec;               // decimals of cursor X values
  int32_t cursor_reinit = 1;         // the 3D cursors go to their defaults at the next display
  int32_t zoom = 0;                  // 3D zoom level 0..4
  int32_t disp3d_index = 0;          // index of the 3D section shown
  double x_unit;                     // graph X units per data point
  double half_px_x, half_px_y;       // half a pixel of the plot area in graph units
  double cursor_incr;                // step of the cursor X value controls
  std::array<std::array<cursor_position, kZoomLevels>, 3> cursor_pos;  // A, B, data point per level
  std::array<zoom_rectangle, kZoomLevels> zoom_rect;           // the rectangle of each level
  std::array<cur3d, 9> gcursors;     // cursors of the curve stack
  std::array<cur3d, 3> icursors;     // cursors of the intensity and OpenGL styles
  std::array<display_attributes, kZoomLevels> zoom_attr;  // display attributes per 3D zoom level
  int32_t hst_first, hst_last;       // histogram and moment windows: points shown
  int32_t all_curves;                // 3D: all curves of the data are shown
  std::array<char, 32> x_label;      // "Time [ns]", "ADC%d", "Image Pix. X", ...
  std::array<char, 32> x3d_label;    // 3D display: the time axis
  std::array<char, 32> y3d_label;    // 3D display: the section axis
  std::array<char, 40> z3d_label;    // 3D display: the curve axis
};

inline constexpr int kNoOfGraphWindows = 19;
inline constexpr int kMainGraph = 0;
inline constexpr int kFirstGraphWindow = 8;  // W2; W8 is record 14
inline constexpr int kLastGraphWindow = 14;
inline constexpr int kFirstMomWindow = 15;   // M0; M2 is record 17
inline constexpr int kLastMomWindow = 17;

extern std::array<graph_window, kNoOfGraphWindows> grdata;

// Initialises graph record `record` (0 to 17) from its parameter record: parent and controls,
// module and bank, scale and display records, size style and pop-up checks, cursors, whether it
// is open (the main graph always is) and the eight traces of its kind. A number outside 0..17
// only points every record at the traces of its kind.
void init_grdata(int record);
// Fills the cursor records of the curve stack and of the image styles with their start values.
void init_grdata_cursors(graph_window* window);
// Makes `window` the one the parameter panels show, and for curve windows (kinds 0 and 1) the
// one measurements are shown in.
void select_graph_window(graph_window* window);

// Collects the controls below the graph that move with the rates window (mshift_list) and the
// font lists of the rate texts that fit_rate_texts adapts.
void init_mshift_lists();
// The main panel's controls whose text (txt) or label (lbl) size fit_rate_texts sets: those of
// the first two lists one point above the rates switch's label size, the others at it.
extern std::vector<int> txt_ctrl_list, lbl_ctrl_list, txt1_ctrl_list, lbl1_ctrl_list;
// The active curve window, into which measurements are shown; never null.
extern graph_window* active_gr;
// The active display window (its kind tells which display the operator works in); never null.
extern graph_window* active_wnd;
// The window whose geometry is being computed; the main graph at start.
extern graph_window* calc_gr;
// The visible X range of the active 2D window, in axis units.
extern double scale_x_min, scale_x_max;

// Composes and sets the title of one window, or with null of the main graph and W2 to W8.
void set_graph_title(graph_window* window);

// Display style of a window (bits 1-2 of its saved geometry state): 0 curves, 1 intensity,
// 2 3D view; 0 for a window without a 3D display record.
int window_display_style(const graph_window& w);

// A graph window's parameter record as the setup stores it (580 bytes). Record 0 is the main
// graph window, 1 to 7 the windows W2 to W8. Positions without a name hold display state that
// is stored and loaded as it stands.
#pragma pack(push, 1)
struct alignas(4) graph_par {
  int16_t active;         // 0: the window is in use (record 0 always 1)
  int16_t module;         // 2: module shown, 0..3
  int16_t bank;           // 4: memory bank shown
  int16_t meas_height;    // 6: the measurement panel's geometry (record 0 only)
  int16_t meas_width;     // 8
  int16_t meas_top;       // 10
  int16_t meas_left;      // 12
  uint8_t unused14[10];
  qd::pnl_attr wattr;     // 24: the window's panel geometry
  scale_par disp1;        // 44: count scale of 16-bit counts
  style3d_par style3d;    // 140: the 3D block
  scale_par disp2;        // 256: count scale of the 3D display
  uint8_t display_state[104];    // 352: display fields handed to the window at load
  int16_t window_index;   // 456: 0..7
  char mcs3d;             // 458: non-zero when the window shows MCS data in 3D
  uint8_t twin_halves;    // 459: time-window numbers in the two 4-bit halves
  uint8_t unused460[24];
  scale_par disp3;        // 484: count scale of 32-bit counts
};
#pragma pack(pop)
static_assert(sizeof(graph_par) == 580 && offsetof(graph_par, wattr) == 24 &&
              offsetof(graph_par, disp1) == 44 && offsetof(graph_par, style3d) == 140 &&
              offsetof(graph_par, disp2) == 256 && offsetof(graph_par, window_index) == 456 &&
              offsetof(graph_par, twin_halves) == 459 && offsetof(graph_par, disp3) == 484);
inline constexpr int kNoOfGraphPars = 8;
extern std::array<graph_par, kNoOfGraphPars> GRpar;
// The grdata record of graph window i of GRpar.
inline constexpr int graph_window_record(int i) { return i == 0 ? kMainGraph : kFirstGraphWindow + i - 1; }

// Back to cleared records (GRpar too), with active_gr and calc_gr at the main graph.
void graph_windows_reset();

// The graph windows' cursor command; item kCursorRefreshItem redraws the active graph's cursors.
inline constexpr int kCursorRefreshItem = 1001;
void CursorCallback(int menubar, int item, void* data, int panel);
// The graph windows' panel callback; the program's event kEventApplySizing with the sizing's
// menu item (3 or 4) as its data re-applies that sizing to the window of `panel`.
inline constexpr int kEventApplySizing = 1000;
int GRCallback(int panel, int control, int event, void* data, int e1, int e2);

}  // namespace tpxm
