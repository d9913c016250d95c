// The OpenGL 3D plot control: a control of the user-interface model converted into a 3D view,
// its settings as numeric attributes, and its redraws.
//
// Like the user-interface model, this layer is a model first: it keeps the attributes of every
// converted control and counts its redraws. A view that paints the 3D plots follows the redraws
// through the refresh hook, and tests observe them the same way. A converted control keeps its
// control id, so the id the conversion returns also names the control in the user-interface
// model (its place and size). An OpenGL control lives as long as its panel control; the layer
// forgets it when a call names it after the control was discarded. The user-interface model's
// reset does not reach this layer: tests reset both. All calls belong to the user-interface
// thread.
#pragma once

#include <functional>
#include <string_view>

namespace plat::ogl {

enum Error : int {
  kOk = 0,
  kErrBadControl = -1,      // no such panel or control in the user-interface model
  kErrNotOglControl = -2,   // the control was never converted into an OpenGL control
  kErrBadAttribute = -3,    // an attribute id this layer does not know
  kErrBadValue = -4,        // not a finite number, or outside the attribute's range
  kErrBadArgument = -5,     // a null pointer
  kErrNoContext = -6,       // no drawing context could be made for the control
};
// A short English text for an error code ("" for codes that are not the layer's).
std::string_view error_text(int code);

// Numeric control attributes. The viewport is the area of the panel the plot is drawn into, in
// pixels of the panel's client area; its ids lie above every other attribute id of the control.
enum Attribute : int {
  kAttrViewportLeft = 10500,
  kAttrViewportTop = 10501,
  kAttrViewportWidth = 10502,    // 0 or more
  kAttrViewportHeight = 10503,   // 0 or more
};
// Pixel positions and sizes stay within what a window system can place (16-bit coordinates).
inline constexpr double kMaxPixels = 32767.0;

// Converts control `ctrl` of `panel` into an OpenGL control, its viewport the control's place
// and size. Returns the control's id (positive), or kErrBadControl, or the failure a drawing
// context gave (kErrNoContext). Converting a converted control again returns its id and keeps
// its attributes.
[[nodiscard]] int convert_ctrl(int panel, int ctrl);
bool is_ogl_ctrl(int panel, int ctrl);

// Sets or reads a numeric attribute. kOk, kErrBadControl, kErrNotOglControl, kErrBadAttribute,
// kErrBadValue (the attribute keeps its value), kErrBadArgument (null `value`).
int set_ctrl_attr(int panel, int ctrl, int attr, double value);
int get_ctrl_attr(int panel, int ctrl, int attr, double* value);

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
