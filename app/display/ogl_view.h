// The OpenGL 3D view of the measurement panel: its control and its plot.
#pragma once

namespace tpxm {

// No OpenGL control: the view was never created, or its creation failed (then the value is
// the negative error of the conversion).
inline constexpr int kNoOGLControl = -1;

// Id of the measurement panel's OpenGL control; above 0 only while the view exists.
extern int OGLControlID;
// Handle of the 3D plot shown in the OpenGL view; 0 while none is shown.
extern int OGLPlotHandle;

// Draws trace `t` as a surface in OpenGL control `control` of `panel`: columns first_point ..
// last_point of rows first_curve .. last_curve of its accumulator (at least 2 by 2, the padding
// zeros; on a logarithmic count scale 1 where a count is 0), or with its window's direct-image
// flag the counts of the page buffer from the image's first block (not drawn when they lie
// outside it). Gains and offsets from the active window, the colour map of the trace's
// window; the plot replaces the one shown and its handle goes to OGLPlotHandle. The
// accumulator is left as it is.
struct trace3d;
void display_ogl_plot(const trace3d& t, int panel, int control);

// No view and no plot.
void ogl_view_reset();

}  // namespace tpxm
