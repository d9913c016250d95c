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

// No view and no plot.
void ogl_view_reset();

}  // namespace tpxm
