// The 2D and 3D data windows: their control callbacks, through which the Exit command returns
// from them to the main window.
#pragma once

namespace tpxm {

// The return control of both data windows.
inline constexpr int kDataPanelReturn = 2;

int Disp2DControlCallback(int panel, int control, int event, void* data, int e1, int e2);
int Disp3DControlCallback(int panel, int control, int event, void* data, int e1, int e2);

}  // namespace tpxm
