// Drawing a window's 3D trace: the module pages it needs brought into the page buffer (read
// from the module on hardware, generated in simulation), its curves filled into the trace's
// accumulator, the largest count found for the automatic maximum, and the trace drawn in the
// window's display style.
#pragma once

#include <cstdint>

#include "app/display/graph_windows.h"

namespace tpxm {

// The font of the curve stack's labels, stored with every label the stack draws.
inline constexpr const char* kStackLabelFont = "QDMetaFont1";

// Draws the 3D trace of `window` into graph `graph` of `panel`: a curve stack (style 0), an
// intensity image (style 1) or the OpenGL surface of the measurement panel (style 2). Nothing is
// drawn for a trace whose windows sum nothing (combos 0). A newer layout of the trace
// (display_interrupted) while the curves are filled deletes the graph's plots, clears the
// trace's handles and asks for a redisplay.
void display_3D_trace(int panel, int graph, graph_window* window);

// The module library's calls of the page reading: the module's memory bank read and switched,
// pages read into the copy. A failed page read is reported once per drawing and marks nothing.
struct Trace3dModuleCalls {
  int16_t (*get_parameter)(int16_t mod_no, int16_t par_id, float* value);
  int16_t (*set_parameter)(int16_t mod_no, int16_t par_id, float value);
  int16_t (*read_data_page)(int16_t mod_no, int32_t first_page, int32_t last_page, uint16_t* data);
};
// nullptr restores the module library's calls.
void set_trace3d_module_calls(const Trace3dModuleCalls* calls);

// Back to the state after load (tests): the module library's calls.
void trace3d_display_reset();

}  // namespace tpxm
