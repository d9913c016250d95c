// The 3D-trace drawing over a setup's graph-window record: any bytes in the record of window W2
// (GRpar element 1) over a small simulated page memory of two banks, laid out by update_3dtrace
// and drawn as a curve stack, an intensity image and an OpenGL surface, each once with and
// once without the direct image. The drawing must stay inside the page buffer, the accumulator,
// the colour maps and the plot handles whatever the record holds.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/ogl_view.h"
#include "app/display/trace3d.h"
#include "app/display/trace3d_display.h"
#include "app/display/trace_display.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/program_state.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/program_start.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace ogl = plat::ogl;

// Points per curve, curves per page, pages per bank and banks: 2 * 2 * 8 = 32 blocks of 16 points,
// 512 values in all.
constexpr int32_t kPoints = 16, kPerPage = 8, kPages = 2, kBanks = 2;
constexpr int kW2 = kFirstGraphWindow;

// Replaces the intervals of one axis. Both ends of an interval are inclusive, and length is the
// number of positions on the axis, so {0, 7} and {8, 15} cover a time axis of 16. The list must
// fit into r.win, as nothing here checks its size.
void windows(int axis, std::initializer_list<window_interval> win, int16_t length) {
  window_intervals r{};
  r.count = static_cast<int16_t>(win.size());
  r.length = length;
  size_t i = 0;
  for (const window_interval& w : win) r.win[i++] = w;
  store_axis_windows(axis, r);
}

// Builds the same small measurement for every input. The resets come first, because they would
// undo the settings and buffers that follow.
void fresh_state() {
  program_state_reset();
  ui::reset();
  ogl::reset();
  errmsg_to_screen = 0;
  errmsg_to_file = 0;
  disp_params = create_parameter_set(disp_params, "display_parameters", disp_par_table.data(), nullptr,
                                     nullptr, kNoOfDispParameters);
  syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  hardware = 0;
  mod_active[0] = 1;
  block_length = kPoints;
  blocks_per_page = old_blocks_per_page = kPerPage;
  max_curve = kPerPage;
  max_page = old_max_page = kPages;
  max_bank = kBanks;
  blocks_per_bank = kPerPage * kPages;
  total_block = blocks_per_bank * kBanks;
  page_length = kPoints * kPerPage;
  can_use_binfo = 1;
  // 4 by 2 routing channels give the 8 curves of a page, so these values, kPerPage and the lengths
  // of the routing windows below have to change together.
  ncx = max_ncx = 4;
  ncy = max_ncy = 2;
  max_image_x = 4;
  max_image_y = 2;
  tpx_buf[0].assign(static_cast<size_t>(total_block * kPoints), 0);
  // A rising ramp from 1 to 511 * 7 + 1 = 3578: no point is zero, none overflows 16 bits, and each
  // differs from its neighbours.
  for (size_t i = 0; i < tpx_buf[0].size(); ++i) tpx_buf[0][i] = static_cast<uint16_t>(i * 7 + 1);
  m_block_used[0].assign(static_cast<size_t>(total_block) + 1, 0);
  m_page_read[0].assign(static_cast<size_t>(total_block), 0);
  m_curve3D_generated[0].assign(static_cast<size_t>(total_block), 0);
  windows(kRoutingXAxis, {{0, 1}, {2, 3}}, 4);
  windows(kRoutingYAxis, {{0, 0}, {1, 1}}, 2);
  windows(kTimeAxis, {{0, 7}, {8, 15}}, kPoints);
  windows(kScanXAxis, {{0, 1}, {2, 3}}, 4);
  windows(kScanYAxis, {{0, 0}, {1, 1}}, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_state();
  graph_par& g = GRpar[1];
  // A short input overwrites only the start of the record and leaves the rest as fresh_state made
  // it; bytes beyond the record are ignored. No field is brought into range here.
  std::memcpy(&g, data, std::min(size, sizeof g));
  graph_window& w = grdata[kW2];
  w.kind = 1;
  w.module = 0;
  // The cast wraps a negative bank to a large one, -1 to 65535, so the drawing also meets banks
  // far beyond the two that exist.
  w.bank = static_cast<uint16_t>(g.bank);
  // The window points into the record instead of holding a copy, so the style set in the loop
  // below reaches it through this pointer.
  w.style3d = &g.style3d;
  w.scale = &g.disp2;
  w.x_step = w.y_step = 1;
  active_gr = &w;
  const int panel = ui::new_panel(0, "W2", 0, 0, 400, 300);
  const int graph = ui::new_ctrl(panel, ui::ControlType::kGraph, "", 0, 0);
  meas_panel = ui::new_panel(0, "meas", 0, 0, 400, 300);
  OGLControlID = ogl::convert_ctrl(meas_panel, ui::new_ctrl(meas_panel, ui::ControlType::kGraph, "", 0, 0));
  (void)ui::set_plot_area(panel, graph, ui::Rect{0, 0, 300, 200});  // with labels
  // Kept aside because the loop overwrites the field. The record's own style goes first, whatever
  // its value, then 0, 1 and 2 follow so that these run for every input.
  const int32_t style = g.style3d.style;
  for (int32_t s : {style, 0, 1, 2}) {
    g.style3d.style = s;
    update_3dtrace(&w, T3D_RECALC, 0);
    display_3D_trace(panel, graph, &w);
    // The flag is flipped and not put back, so the next style starts with the value the last one
    // ended on; the second drawing uses the layout of the same update_3dtrace call.
    w.direct_image = w.direct_image != 0 ? 0 : 1;
    display_3D_trace(panel, graph, &w);
  }
  program_state_reset();
  ogl::reset();
  ui::reset();
  return 0;
}
