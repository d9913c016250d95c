// The menu commands that open panels and windows whose owners declare them nowhere else yet:
// each opens its panel exactly as the menu does.
#pragma once

namespace tpxm {

void InitDparCallback(int menubar, int item, void* data, int panel);    // display parameters
void InitTparCallback(int menubar, int item, void* data, int panel);    // 2D trace parameters
void InitWparCallback(int menubar, int item, void* data, int panel);    // window intervals
void InitT3parCallback(int menubar, int item, void* data, int panel);   // 3D trace parameters
void InitStepCallback(int menubar, int item, void* data, int panel);    // step-motor device
void InitScanCallback(int menubar, int item, void* data, int panel);    // scan panel
void InitConvFIFOCallback(int menubar, int item, void* data, int panel);  // FIFO-file conversion
void InitConvWFXCallback(int menubar, int item, void* data, int panel);   // data-file conversion
void Disp2DCallback(int menubar, int item, void* data, int panel);        // 2D data display
void Disp3DCallback(int menubar, int item, void* data, int panel);        // 3D data display

}  // namespace tpxm
