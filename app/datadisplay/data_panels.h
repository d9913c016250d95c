// The 2D and 3D data windows: their control callbacks, through which the Exit command returns
// from them to the main window.
#pragma once

namespace tpxm {

// The return control of both data windows.
inline constexpr int kDataPanelReturn = 3;

int Disp2DControlCallback(int panel, int control, int event, void* data, int e1, int e2);
int Disp3DControlCallback(int panel, int control, int event, void* data, int e1, int e2);

// Back from the 2D display window to the 3D display window: no section, the 3D window's display
// points restored, the 3D window shown and the 2D display window hidden.
void Disp3DReturn();
// The data-operation panel's opening command (a menu command: bar, item, data, panel).
void InitProc2DCallback(int menubar, int item, void* data, int panel);

// Where the 3D display window's cursor stands, as the 2D display window reads a section through
// it: the position in the curve stack and the one in the image styles, in axis units.
struct cursor3d_state {
  double stack_x, stack_y;
  double image_x, image_y;
};
extern cursor3d_state cur3d_state;
// Back to the positions after load.
void cursor3d_state_reset();

}  // namespace tpxm
