// Handing measurements to other programs: the measurement on screen sent to the lifetime-analysis
// program Tauvis over the link layer, what another program hands to the program's own server
// (update_server, data_hand_over.h), and the results handed to the sibling program Lumora
// through a data file. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tpxm {

struct graph_window;

extern int image_installed;   // Tauvis was found at start
extern int lumora_installed;  // Lumora's paths are registered
// Lumora's program file and the data file it reads; empty when not registered.
extern std::string lumora_path;
extern std::string lumora_data_fname;

// The content of item "Disp_Info": twelve 32-bit values, sent little-endian (48 bytes).
//   0      data kind: the 3D display's X-axis source (0..3), or 256 / 258 for a 16-bit / 32-bit
//          2D curve
//   1, 2   routing-X window, first and last point (0 in the FIFO-image mode)
//   3, 4   routing-Y window;  5, 6 scan-X window;  7, 8 scan-Y window;  9, 10 time window
//   11     1 when the time window is the MCS image's
struct display_info_block {
  std::array<int32_t, 12> v{};
};
inline constexpr uint32_t kDisplayInfoBytes = 48;
// The 48 bytes sent for a block.
std::array<uint8_t, kDisplayInfoBytes> display_info_bytes(const display_info_block& block);

// The menu command: sends the measurement on screen (one 2D curve, the page of the 3D display,
// or a FIFO image) to Tauvis, starting the program when its server does not answer.
void Image_Callback(int menubar, int item, void* data, int panel);

// Fills `block` for the active window; in the 2D display `trace` is the chosen trace (0..7).
void fill_display_info(display_info_block* block, int trace);

// Fills the trace-choice panel: one tree item "Trace <n>" per active trace of the main window
// (value: the trace index, label colour: the trace's colour), the list at least as high as the
// active traces' lines, the buttons 15 pixels below it and the panel 40 pixels below their top.
void fill_trace_choice(int panel);
// Line height of the trace-choice list, in pixels.
inline constexpr int kTraceChoiceLineHeight = 18;

// Adds point by point `count` 16-bit values of every channel image that the routing-X window of
// `window` covers into `sums` (count zeroed 32-bit entries), then packs the sums in place into
// `count` 16-bit values at the start of the array, each above 65535 stored as 65535. An image
// that does not hold `count` values is skipped.
void sum_image_channels(const graph_window* window, uint32_t count, uint32_t* sums);

// The menu command: writes the current results into Lumora's data file and starts Lumora when
// it does not run.
void Lumora_Callback(int menubar, int item, void* data, int panel);
// 1 when Lumora is registered and its registry value "Started" reads "true" (any case).
int lumora_started();
// Reads Lumora's program and data paths from the registry; sets lumora_installed.
void init_lumora_paths();

// Registers the menu commands above under their names for the panel files.
void register_tauvis_link_callbacks();

// Back to the state after load: nothing registered, no paths.
void tauvis_link_reset();

}  // namespace tpxm
