// The OpenGL view's control and plot.
#include "app/display/ogl_view.h"

namespace tpxm {

int OGLControlID = kNoOGLControl;
int OGLPlotHandle = 0;

void ogl_view_reset() {
  OGLControlID = kNoOGLControl;
  OGLPlotHandle = 0;
}

}  // namespace tpxm
