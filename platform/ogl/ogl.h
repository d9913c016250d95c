// The OpenGL 3D plot control: a control of the user-interface model converted into a 3D view,
// its settings as attributes, its one surface plot, and its redraws.
//
// Like the user-interface model, this layer is a model first: it keeps the attributes and the
// plot of every converted control and counts its redraws. A view that paints the 3D plots
// follows the redraws through the refresh hook, and tests observe them the same way. A
// converted control keeps its control id, so the id the conversion returns also names the
// control in the user-interface model (its place and size). An OpenGL control lives as long as
// its panel control; the layer forgets it when a call names it after the control was
// discarded. The user-interface model's reset does not reach this layer: tests reset both. All
// calls belong to the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui.h"

namespace plat::ogl {

enum Error : int {
  kOk = 0,
  kErrBadControl = -1,      // no such panel or control in the user-interface model
  kErrNotOglControl = -2,   // the control was never converted into an OpenGL control
  kErrBadAttribute = -3,    // an attribute id this layer does not know
  kErrBadValue = -4,        // not a finite number, or outside the attribute's range
  kErrBadArgument = -5,     // a null pointer, or plot data that do not fit their sizes
  kErrNoContext = -6,       // no drawing context could be made for the control
  kErrBadPlot = -7,         // no plot of that handle on the control
  kErrValueKind = -8,       // a text for a numeric attribute, or a number for a text one
  kErrOutOfMemory = -9,
};
// The texts are at most this long, the room callers give them.
inline constexpr size_t kMaxErrorText = 128;
// A short English text for an error code ("" for codes that are not the layer's).
std::string_view error_text(int code);

// Attributes of the control and of its plot. The layer knows these ids with their ranges;
// those named here have the meaning their name gives, the others are kept for the callers
// that set them. Texts are set and read as texts, all others as numbers.
enum Attribute : int {
  kAttrCtrlVisible = 10003,       // 0 hides the 3D view
  kAttrViewAngle1 = 10032,        // degrees
  kAttrViewAngle2 = 10033,
  kAttrViewDistance = 10034,
  kAttrViewCentreX = 10036,
  kAttrViewCentreY = 10037,
  kAttrViewCentreZ = 10038,
  kAttrMouseInteraction = 10047,  // 1: the operator turns the view with the mouse
  kAttrXName = 10120,             // text
  kAttrXDivisions = 10124,
  kAttrXPrecision = 10125,        // -1 chosen by the control
  kAttrXReversed = 10128,
  kAttrXMin = 10129,
  kAttrXMax = 10130,
  kAttrXRangeMode = 10131,
  kAttrYName = 10220,             // text
  kAttrYDivisions = 10224,
  kAttrYPrecision = 10225,
  kAttrYReversed = 10228,
  kAttrYMin = 10229,
  kAttrYMax = 10230,
  kAttrYRangeMode = 10231,
  kAttrZName = 10320,             // text
  kAttrZMapping = 10322,          // ZMapping
  kAttrZMin = 10329,
  kAttrZMax = 10330,
  // The viewport is the area of the panel the plot is drawn into, in pixels of the panel's
  // client area; its ids lie above every other attribute id of the control.
  kAttrViewportLeft = 10500,
  kAttrViewportTop = 10501,
  kAttrViewportWidth = 10502,    // 0 or more
  kAttrViewportHeight = 10503,   // 0 or more
};
enum ZMapping : int { kZLinear = 1, kZLog = 2 };
// Pixel positions and sizes stay within what a window system can place (16-bit coordinates).
inline constexpr double kMaxPixels = 32767.0;

// The attributes the layer knows, in id order: whether a plot or the control holds it, its
// kind and range, and the value a new control or plot starts with.
struct AttrInfo {
  int id;
  bool plot;            // an attribute of the plot (set_plot_attr), else of the control
  bool text;
  double min, max;
  double initial;
};
std::span<const AttrInfo> known_attrs();

// Converts control `ctrl` of `panel` into an OpenGL control, its viewport the control's place
// and size. Returns the control's id (positive), or kErrBadControl, or the failure a drawing
// context gave (kErrNoContext). Converting a converted control again returns its id and keeps
// its attributes.
[[nodiscard]] int convert_ctrl(int panel, int ctrl);
bool is_ogl_ctrl(int panel, int ctrl);

// Sets or reads a control attribute. kOk, kErrBadControl, kErrNotOglControl, kErrBadAttribute
// (unknown, or a plot attribute), kErrValueKind, kErrBadValue (the attribute keeps its value),
// kErrBadArgument (null `value`).
int set_ctrl_attr(int panel, int ctrl, int attr, double value);
int get_ctrl_attr(int panel, int ctrl, int attr, double* value);
int set_ctrl_attr(int panel, int ctrl, int attr, std::string_view text);
int get_ctrl_attr(int panel, int ctrl, int attr, std::string* text);

// The control's one plot: a surface over a uniform grid of `columns` by `rows` values (row 0
// first, at least 2 by 2), cell (c, r) at (x_offset + c * x_gain, y_offset + r * y_gain). The
// control keeps its own copy. Returns the plot's handle (1, 2, ... per control); a plot made
// while another exists replaces it. kErrBadArgument for sizes that do not fit the data or gains
// and offsets that are not finite, kErrOutOfMemory.
[[nodiscard]] int plot_3d_uniform(int panel, int ctrl, std::span<const uint32_t> z, int columns,
                                  int rows, double x_gain, double x_offset, double y_gain,
                                  double y_offset);
int set_plot_attr(int panel, int ctrl, int plot, int attr, double value);
int get_plot_attr(int panel, int ctrl, int plot, int attr, double* value);
// Colour schemes of a plot: by a colour map, the only one the layer draws.
enum ColorSchemeKind : int { kSchemeColorMap = 4 };
// The plot's colours: ascending map steps, the colour above the highest step, interpolated
// between steps or not. kErrBadValue for another scheme or an empty or unsorted map.
int set_plot_color_scheme(int panel, int ctrl, int plot, int scheme,
                          const std::vector<ui::ColorStep>& map, int color_above, bool interpolate);
// Removes the plot; returns 0, the handle of "no plot", for callers to keep. kErrBadPlot.
int delete_plot(int panel, int ctrl, int plot);

// The plot as the control holds it (the view paints from it).
struct SurfacePlot {
  int handle = 0;
  std::vector<uint32_t> z;
  int columns = 0, rows = 0;
  double x_gain = 1, x_offset = 0, y_gain = 1, y_offset = 0;
  ui::ColorScheme colors{{{0, 0x808080}}, 0x808080};   // until a scheme is set: grey
  std::vector<double> attrs;   // the plot attributes, in the order of known_attrs()
};
// The control's plot, or nullptr when it has none or is no OpenGL control. The pointer holds
// until the next call that changes the control.
const SurfacePlot* surface(int panel, int ctrl);

// Opens the control's property dialog through the user-interface model's responder (kind
// kProperties; its text lists the view settings). kOk, kErrBadControl, kErrNotOglControl.
int properties_popup(int panel, int ctrl);

// Redraws the control's plots: the redraw is counted and the refresh hook sees it. kOk,
// kErrBadControl, kErrNotOglControl.
int refresh(int panel, int ctrl);
// Redraws of the control since its conversion, or kErrBadControl / kErrNotOglControl.
int refresh_count(int panel, int ctrl);

// Called after each redraw with the control's panel and id (a view paints, tests observe).
// Replaces the hook in force and returns it; an empty hook stops the calls.
using RefreshHook = std::function<void(int panel, int ctrl)>;
RefreshHook set_refresh_hook(RefreshHook hook);

// Test seam: the next conversion fails with `code` (a negative error) and converts nothing;
// kOk turns the seam off.
void fail_next_convert(int code);

// Forgets every OpenGL control, the hook and the seam (tests).
void reset();

}  // namespace plat::ogl
