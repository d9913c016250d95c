// The settings panel DEVICE of the stepping device: its use, its configuration file and the
// start and step of a stepped measurement (the stop follows from the number of steps).
#pragma once

#include <memory>

#include "common/balloon_help.h"

namespace tpxm {

extern std::unique_ptr<qd::control_help> dev_controlHelp;  // the full path of the file name

// Menu command and control callback (on commit): load the panel once, bring a shown one to
// the front, else fill and show it. The control callback returns -1 when the panel cannot be
// loaded ("LOAD_PANEL" with "DEVICE").
void InitStepCallback(int menubar, int item, void* data, int panel);
int InitDevCallback(int panel, int control, int event, void* data, int e1, int e2);
// Panel events: refill on got focus (not while the help tip shows), the floating styles.
int Dev_Callback(int panel, int control, int event, void* data, int e1, int e2);
// The controls, on commit.
int DevCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
// The balloon help of the file name.
void initialize_dev_help_structures();
// Registers the panel's callbacks by the names its panel file gives.
void register_device_panel_callbacks();

// Back to the state after load.
void device_panel_reset();

}  // namespace tpxm
