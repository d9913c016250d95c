// The external delay-device panel: a frame reserved for a delay device. It opens, keeps its
// geometry in the delay-device part of ExtDev_data, reopens when it was open at the last exit,
// and closes; no code talks to a delay device.
#pragma once

#include <array>
#include <cstdint>

namespace tpxm {

// One entry of the delay-device table; nothing fills it.
struct sdel_device {
  int32_t type;
  int32_t state;
};
inline constexpr int kMaxSdelDevices = 4;

extern int sdel_visible;   // the panel is shown
extern std::array<sdel_device, kMaxSdelDevices> sdel_dev;
extern int32_t no_of_sdel, no_of_sdel_used;

// Menu command: loads the panel once (disconnected, at the geometry of the delay-device part
// when it has one), shows it, or brings it to the front.
void InitSdelCallback(int menubar, int item, void* data, int panel);
// The panel's events: the common reactions, a refill on got focus. 0.
int Sdel_Callback(int panel, int control, int event, void* data, int e1, int e2);
// Only the close button acts: it hides the panel. 0.
int SdelCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// The fill and the disconnection: a delay device has nothing to show or to release.
void init_sdel_panel();
void sdel_disconnect();
// Empties the device table and both counts.
void clear_sdel_devices();

// Registers the panel's callbacks and its menu command by the names the panel files give.
void register_sdel_callbacks();

// Back to the state after load.
void sdel_panel_reset();

}  // namespace tpxm
