// Test support: what the display's invalidations leave in the window and trace records, read
// through named checks.
#pragma once

#include "app/datadisplay/histogram_parameters.h"
#include "app/display/graph_windows.h"
#include "app/display/intensity_plots.h"
#include "app/display/trace3d.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tpxm_test {

// Graph window W2 open, showing MCS-image data in 3D, its drawing current.
inline void watch_mcs_window() {
  tpxm::graph_window& w = tpxm::grdata[tpxm::kFirstGraphWindow];
  w.open = 1;
  w.trace3d_valid = 1;
  tpxm::trace3d_records[1].mcs_source = 1;
}
// Its drawing was marked for redrawing since.
inline bool mcs_window_invalidated() { return tpxm::grdata[tpxm::kFirstGraphWindow].trace3d_valid == 0; }

// The X slide of histogram window kind 2..6 marked (a range start no update gives), so that
// its recomputation shows.
inline void watch_x_slide(int kind) { tpxm::hst_hslide[static_cast<size_t>(kind - 2)].full_min = -1.0; }
// It was recomputed from the window's settings since.
inline bool x_slide_updated(int kind) { return tpxm::hst_hslide[static_cast<size_t>(kind - 2)].full_min != -1.0; }

// An FCS trace with a current fit.
inline void watch_fit(tpxm::trace_2d& t) {
  t.fit_on = 1;
  t.fit_valid = 1;
  t.valid = 1;
}
// Its fit and its data were marked to be computed again since.
inline bool fit_invalidated(const tpxm::trace_2d& t) { return t.fit_valid == 0 && t.valid == 0; }

// The main graph with a panel of an empty title (a panel of its own when it has none).
inline void watch_titles() {
  tpxm::graph_window& w = tpxm::grdata[tpxm::kMainGraph];
  if (w.panel <= 0) w.panel = plat::ui::new_panel(0, "", 0, 0, 100, 100);
  (void)plat::ui::set_panel_attr(w.panel, plat::ui::kAttrTitle, std::string());
}
// The main graph's panel was given a title since.
inline bool titled() {
  std::string t;
  (void)plat::ui::get_panel_attr(tpxm::grdata[tpxm::kMainGraph].panel, plat::ui::kAttrTitle, &t);
  return !t.empty();
}

// Decay trace i with its own buffers, every point of its curve at kUnfetched and every point of
// its block in the page copy at kFetchMark (the main graph shows whole blocks when it shows no
// points yet): a fetch from the copy then shows the mark, a simulated or module curve other
// counts. Needs the page memory.
inline constexpr uint16_t kUnfetched = 0xA5A5, kFetchMark = 0x2345;
inline void watch_fetch(int i) {
  tpxm::trace_2d& t = tpxm::traces[static_cast<size_t>(i)];
  if (!tpxm::fit_decay_storage(i)) return;
  std::fill_n(t.data16, std::max(tpxm::block_length, 1), kUnfetched);
  const size_t words = static_cast<size_t>(tpxm::block_length) * (tpxm::evt_module != 0 ? 2 : 1);
  const std::vector<uint16_t> mark(words, kFetchMark);
  tpxm::write_data_block(static_cast<int16_t>(t.module), t.curve - 1, t.frame - 1, t.page - 1, 0,
                         tpxm::block_length - 1, mark.data(), 0);
  if (tpxm::grdata[tpxm::kMainGraph].points == 0) tpxm::grdata[tpxm::kMainGraph].points = tpxm::block_length;
}
// What happened to the curve of a watched trace since.
enum class Fetched { kNothing, kFromCopy, kOther };
inline Fetched fetched_of(int i) {
  const tpxm::trace_2d& t = tpxm::traces[static_cast<size_t>(i)];
  if (t.data16 == nullptr || t.data16[0] == kUnfetched) return Fetched::kNothing;
  return t.data16[0] == kFetchMark ? Fetched::kFromCopy : Fetched::kOther;
}
// The watched decay traces that were fetched since, in row order.
inline std::vector<int> fetched_traces() {
  std::vector<int> out;
  for (int i = 0; i < tpxm::kTracesPerKind; ++i)
    if (fetched_of(i) != Fetched::kNothing) out.push_back(i);
  return out;
}

// The main graph's 3D drawing current, its curve plots and the first trace of every kind with a
// plot, those traces current (those of kind 0 on the page being measured, decay trace 1 on
// another page).
// Only the handles: the main graph's curve plots and the first trace of every kind.
inline void watch_plot_handles() {
  tpxm::Plot3DHandle[0][0] = 7;
  for (int k = 0; k < tpxm::kNoOfTraces / tpxm::kTracesPerKind; ++k) {
    tpxm::trace_2d& t = tpxm::traces[static_cast<size_t>(k * tpxm::kTracesPerKind)];
    t.plot = 3;
    t.plotted = 1;
  }
}
inline void watch_plots() {
  tpxm::grdata[tpxm::kMainGraph].trace3d_valid = 1;
  watch_plot_handles();
  for (int k = 0; k < tpxm::kNoOfTraces / tpxm::kTracesPerKind; ++k) {
    tpxm::trace_2d& t = tpxm::traces[static_cast<size_t>(k * tpxm::kTracesPerKind)];
    t.valid = 1;
    t.npoints = 5;
    t.page = tpxm::act_page + 1;
  }
  tpxm::traces[1].valid = 1;
  tpxm::traces[1].page = tpxm::act_page + 2;
}
// The decay traces lost their plots (the measurement graph's or the 2D display's were deleted).
inline bool decay_plots_deleted() { return tpxm::traces[0].plot == 0 && tpxm::traces[0].plotted == 0; }
// The main graph's 3D curve plots were deleted.
inline bool curve_plots_deleted() { return tpxm::Plot3DHandle[0][0] == 0; }
// W2 open with its 3D drawing current: a refresh of every open window's 3D drawing shows in it.
inline void watch_windows_3d() {
  tpxm::grdata[tpxm::kFirstGraphWindow].open = 1;
  tpxm::grdata[tpxm::kFirstGraphWindow].trace3d_valid = 1;
}
inline bool windows_3d_invalidated() { return tpxm::grdata[tpxm::kFirstGraphWindow].trace3d_valid == 0; }
// The main graph's 3D drawing was marked for redrawing.
inline bool main_3d_invalidated() { return tpxm::grdata[tpxm::kMainGraph].trace3d_valid == 0; }
// The kinds whose first trace was marked to be read again (kind 0 also when only the traces
// of the page being measured were).
inline std::vector<int> invalidated_kinds() {
  std::vector<int> out;
  for (int k = 0; k < tpxm::kNoOfTraces / tpxm::kTracesPerKind; ++k)
    if (tpxm::traces[static_cast<size_t>(k * tpxm::kTracesPerKind)].valid == 0) out.push_back(k);
  return out;
}
// Every trace of kind k was marked to be read again (for kind 0 those of every page).
inline bool kind_invalidated(int k) {
  const tpxm::trace_2d& t = tpxm::traces[static_cast<size_t>(k * tpxm::kTracesPerKind)];
  return t.valid == 0 && t.npoints == 0 && (k != 0 || tpxm::traces[1].valid == 0);
}
// The decay trace of another page than the one measured was marked too: all of kind 0 were.
inline bool all_decay_invalidated() { return tpxm::traces[1].valid == 0; }
// The histogram kinds (2..6) whose traces lost their plots, and those also cleared.
inline std::vector<int> hst_plots_deleted() {
  std::vector<int> out;
  for (int k = 2; k <= 6; ++k)
    if (tpxm::traces[static_cast<size_t>(k * tpxm::kTracesPerKind)].plot == 0) out.push_back(k);
  return out;
}
inline std::vector<int> hst_traces_cleared() {
  std::vector<int> out;
  for (int k = 2; k <= 6; ++k)
    if (tpxm::traces[static_cast<size_t>(k * tpxm::kTracesPerKind)].npoints == 0) out.push_back(k);
  return out;
}

}  // namespace tpxm_test
