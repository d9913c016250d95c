// The colour maps of the 3D-capable graph windows, built from the count scale; the colour
// controls and the colour bar of the display-parameter panel.
#include "app/datadisplay/color_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/dpar_controls.h"
#include "app/display/intensity_plots.h"
#include "app/measure/measure_state.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;

// Turns a window's count scale into a colour map and shows it as colour controls and a bar. In a
// map, entry 0 holds the lowest value, entry 1 the top one and entries from 2 the steps between.
// build_values fills the values and the window's colour count; set_style_attrs labels and places
// the controls from them, and RefreshColorScale draws the bar from what is already stored, so it
// has to run after a build. colour_ctrl_event links the operator's changes to these steps. ColMap
// points at the map last worked on.
std::array<color_map, WindowSlot::kCount> ColorMap{};
color_map* ColMap = nullptr;
// The ids must be consecutive: colour_ctrl_event goes back from a control to its entry by
// subtracting DPAR_COLOR0.
std::array<int, kMapEntries> col_ctrl_id = [] {
  std::array<int, kMapEntries> ids{};
  for (int i = 0; i < kMapEntries; ++i) ids[static_cast<size_t>(i)] = DPAR_COLOR0 + i;
  return ids;
}();
int colorScaleHandle = 0;

namespace {

constexpr int k3dKind = 1;
constexpr int kMinColours = 2, kMaxColours = kMapEntries;
constexpr size_t k3dDisplayRecord = 2;  // grdata record of the 3D display panel's graph

// The number of decimal digits of v minus 1: floor(log10(v)) for v >= 1, taken on the integer.
int decade_of(uint64_t v) {
  // 999 gives 2 and 1000 gives 3; 0 gives 0.
  int e = 0;
  for (uint64_t t = v; t >= 10; t /= 10) ++e;
  return e;
}
// The smallest e with 10^e >= v (0 for v <= 1): ceil(log10(v)) on the integer.
int decade_above(uint64_t v) {
  // 1000 gives 3 and 1001 gives 4. v must not exceed 10^19, the largest power of ten in 64 bits,
  // or p would wrap.
  int e = 0;
  for (uint64_t p = 1; p < v; p *= 10) ++e;
  return e;
}
uint64_t pow10u(int e) {
  uint64_t v = 1;
  for (int i = 0; i < e; ++i) v *= 10;
  return v;
}

// What the map values were built from: the ends of the scale (hi before the ceiling limits
// entry 1) and the number of colours.
struct MapRange {
  uint64_t lo = 0, hi = 0;
  int n = kMinColours;
};

// The map values of window `w` in its map, which becomes ColMap. The panel's form spreads a
// linear scale by a real step over the entries in use; the other fills every entry from 2 by
// the integer step.
MapRange build_values(graph_window& w, bool panel_form) {
  // Both records are dereferenced unchecked; callers test has_records first.
  const scale_par& s = *w.scale;
  style3d_par& d = *w.style3d;
  color_map& map = ColorMap[w.wnd_no.index()];
  ColMap = &map;
  MapRange r;
  const int last = panel_form ? -1 : kMapEntries - 1;  // -1: up to n - 1
  if (s.log_y != 0) {
    // A baseline of 0 is taken as 1, so the scale then starts at 10^0.
    const int e_lo = decade_of(std::max<uint32_t>(s.lbline.count(), 1));
    const int e_hi = decade_above(s.maxcnt.count());
    r.lo = pow10u(e_lo);
    r.hi = pow10u(e_hi);
    // Baseline 5 and maximum 20000 give decades 0 and 5, so 6 colours: ends 1 and 100000, entries
    // 2 to 5 holding 10 to 10000. When both ends fall on one decade the count is raised to 2,
    // which also keeps later divisions by n - 1 valid.
    r.n = std::max(e_hi - e_lo + 1, kMinColours);
    // On a logarithmic scale the count follows from the decades and overwrites the stored one.
    d.col_no_log = r.n;
    const int top = last < 0 ? r.n - 1 : last;
    for (int i = 2; i <= top; ++i) map[static_cast<size_t>(i)].value = static_cast<float>(std::pow(10.0, e_lo + i - 1));
  } else {
    r.lo = s.bline.count();
    r.hi = s.maxcnt.count();
    r.n = std::clamp(d.col_no, kMinColours, kMaxColours);
    if (panel_form) {
      // From 0 to 100 with 5 colours the step is 25, and entries 2 to 4 get 25, 50 and 75.
      const double step = (static_cast<double>(r.hi) - static_cast<double>(r.lo)) / (r.n - 1);
      for (int i = 2; i < r.n; ++i)
        map[static_cast<size_t>(i)].value = static_cast<float>(static_cast<double>(r.lo) + (i - 1) * step);
    } else {
      // From 0 to 10 with 4 colours the step is 3, and entries past the colours in use simply
      // continue 9, 12 and so on. The test keeps the unsigned difference from wrapping when hi is
      // below lo.
      const uint64_t step = r.hi > r.lo ? (r.hi - r.lo) / static_cast<uint64_t>(r.n - 1) : 0;
      for (int i = 2; i <= last; ++i)
        map[static_cast<size_t>(i)].value = static_cast<float>(r.lo + static_cast<uint64_t>(i - 1) * step);
    }
  }
  w.colours = r.n;
  map[0].value = static_cast<float>(r.lo);
  // Only the map entry is capped; r.hi keeps the full end for the label.
  map[1].value = static_cast<float>(std::min<uint64_t>(r.hi, s.count_ceiling.count()));
  return r;
}

bool has_records(const graph_window* w) { return w != nullptr && w->scale != nullptr && w->style3d != nullptr; }

int attr(int ctrl, int a) {
  int v = 0;
  (void)ui::get_ctrl_attr(dpar3_panel, ctrl, a, &v);
  return v;
}
void set_attr(int ctrl, int a, const ui::Value& v) { (void)ui::set_ctrl_attr(dpar3_panel, ctrl, a, v); }

std::string unsigned_text(uint64_t v) {
  // Room for the 20 digits of the largest 64-bit number and the terminator.
  char b[24];
  std::snprintf(b, sizeof b, "%llu", static_cast<unsigned long long>(v));
  return b;
}

// The 3D display shows the active window's data drawn by `style`.
bool shown_in_style(const graph_window& w, int style) {
  return disp3d != 0 && dis2d_active == 0 && measure_data3D_available != 0 && w.style3d->style == style;
}

// The intensity image drawn again with the new colours, in the 3D display panel when it is
// shown, else in the active graph's window.
void redraw_intensity(const graph_window& w) {
  if (!shown_in_style(w, 1)) return;
  if (dd3_panel > 0 && dd3_visible != 0)
    RefreshColorDisplay(2, dd3_panel);
  else
    RefreshColorDisplay(0, meas_panel);
}

int read_int(int panel, int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}

}  // namespace

bool colour_ctrl_event(int panel, int control, int event, DparWork& work) {
  // Every id from DPAR_COLOR0 up to, but not including, DPAR_HICOL is used as a map index, so that
  // range must not outgrow kMapEntries.
  const bool colour = control >= DPAR_COLOR0 && control <= DPAR_HICOL;
  if (!colour && control != DPAR_COL_NO && control != DPAR_INTCOL && control != DPAR_INTPIX) return false;
  graph_window* const w = active_wnd;
  if (!has_records(w)) return true;
  style3d_par& d = *w->style3d;
  if (event == ui::kEventValueChanged) {
    // The other controls wait for the commit; colours are previewed at each change.
    if (!colour) return true;
    const int value = read_int(panel, control);
    if (control == DPAR_HICOL) {
      d.hi_color = value;
    } else {
      const auto i = static_cast<size_t>(control - DPAR_COLOR0);
      ColorMap[w->wnd_no.index()][i].color = value;
      // The style keeps its own copy, from which init_intense_color_variables reloads the map.
      d.colors[i] = value;
      if (dpar_panel > 0 && dpar_panel == dpar3_panel) RefreshColorScale(w);
    }
    redraw_intensity(*w);
    return true;
  }
  if (event != ui::kEventCommit) return true;
  work.full = false;
  if (colour) {
    if (shown_in_style(*w, 2)) work.light = 1;
    return true;
  }
  if (control == DPAR_COL_NO) {
    const int n = std::clamp(read_int(panel, control), kMinColours, kMaxColours);
    // Set here too because set_style_attrs returns early for a window of another kind, while the
    // bar below still reads the count.
    w->colours = n;
    (w->scale->log_y != 0 ? d.col_no_log : d.col_no) = n;
    // Shows the operator the clamped number.
    PanelWriter(panel).value(control, n);
    set_style_attrs(w);
    work.light = 1;
  } else {
    // Bit 1 interpolates colours, bit 2 pixels: switching pixels off turns 3 into 1.
    // RefreshColorScale reads the same bits.
    const int bit = control == DPAR_INTCOL ? 1 : 2;
    d.interp = read_int(panel, control) != 0 ? d.interp | bit : d.interp & ~bit;
    work.light = control == DPAR_INTCOL || d.style == 1 ? 1 : 0;
  }
  // Last, so that the bar sees the rebuilt values and count.
  RefreshColorScale(w);
  return true;
}

void set_style_attrs(graph_window* window) {
  if (!has_records(window) || window->kind != k3dKind) return;
  const MapRange r = build_values(*window, true);
  const color_map& map = *ColMap;
  const bool log = window->scale->log_y != 0;
  (void)ui::set_ctrl_val(dpar3_panel, DPAR_COL_NO, r.n);
  // The operator cannot choose the count on a logarithmic scale, where the decades fix it.
  set_attr(DPAR_COL_NO, ui::kAttrDimmed, log ? 1 : 0);
  set_attr(col_ctrl_id[1], ui::kAttrLabelText, unsigned_text(r.hi));
  set_attr(col_ctrl_id[0], ui::kAttrLabelText, unsigned_text(r.lo));
  set_attr(col_ctrl_id[1], ui::kAttrVisible, 1);
  set_attr(col_ctrl_id[0], ui::kAttrVisible, 1);
  (void)ui::set_axis_range(dpar3_panel, DPAR_COLSCALE, ui::kRangeUnchanged, 0, 0, ui::kRangeManual, 0, r.n - 1);

  // Entry 0 is the model for the position and size of the controls between; entries 0 and 1 are
  // not moved.
  const int left = attr(col_ctrl_id[0], ui::kAttrLeft), top0 = attr(col_ctrl_id[0], ui::kAttrTop);
  const int width = attr(col_ctrl_id[0], ui::kAttrWidth), height = attr(col_ctrl_id[0], ui::kAttrHeight);
  const int top1 = attr(col_ctrl_id[1], ui::kAttrTop);
  // With entry 0 at 200, entry 1 at 80 and 5 colours the step is -30, so entries 2 to 4 stand at
  // 170, 140 and 110.
  const auto vstep = static_cast<int>(std::lround(static_cast<double>(top1 - top0) / (r.n - 1)));
  // Labels get a decimal when the real step between entries is not close to an integer.
  const double span = static_cast<double>(r.hi) - static_cast<double>(r.lo);
  const double step = span / (r.n - 1);
  // The rounding error is weighed against the whole span: 0 to 10 in 3 steps is off by 0.33, or
  // 3.3 %, and gets decimals; 0 to 100 is off by 0.33 %, and does not.
  const bool decimals = span != 0 && std::fabs(step - std::round(step)) / std::fabs(span) > 0.01;
  for (int i = 2; i < kMapEntries; ++i) {
    const int ctrl = col_ctrl_id[static_cast<size_t>(i)];
    if (i >= r.n) {
      set_attr(ctrl, ui::kAttrVisible, 0);
      continue;
    }
    const color_map_entry& e = map[static_cast<size_t>(i)];
    char label[32];
    if (decimals)
      std::snprintf(label, sizeof label, "%.1f", static_cast<double>(e.value));
    else
      std::snprintf(label, sizeof label, "%u", static_cast<unsigned>(e.value));
    set_attr(ctrl, ui::kAttrVisible, 1);
    set_attr(ctrl, ui::kAttrLabelText, std::string(label));
    (void)ui::set_ctrl_val(dpar3_panel, ctrl, e.color);
    set_attr(ctrl, ui::kAttrLeft, left);
    set_attr(ctrl, ui::kAttrWidth, width);
    set_attr(ctrl, ui::kAttrHeight, height);
    set_attr(ctrl, ui::kAttrTop, top0 + (i - 1) * vstep);
  }
}

// Fills the map without touching a control, so it does not depend on the panel's layout.
void init_intense_color_variables(graph_window* window) {
  if (!has_records(window)) return;
  (void)build_values(*window, false);
  for (size_t i = 0; i < kMapEntries; ++i) (*ColMap)[i].color = window->style3d->colors[i];
}

void RefreshColorScale(graph_window* window) {
  if (!has_records(window)) return;
  color_map& map = ColorMap[window->wnd_no.index()];
  ColMap = &map;
  // At least 2, as n - 1 divides below.
  const int n = std::clamp(window->colours, kMinColours, kMaxColours);
  // Bar rows per colour step: 5 colours give 5 and 21 rows in all, 7 give 3 and 19 rows. It stays
  // above 0 only up to 21 colours.
  const int s = 20 / (n - 1);
  const int rows = s * (n - 1) + 1;
  // The entries from the lowest to the highest value: 0, 2, ..., n - 1, 1.
  std::vector<size_t> order = {0};
  for (int i = 2; i < n; ++i) order.push_back(static_cast<size_t>(i));
  order.push_back(1);
  std::vector<float> bar(static_cast<size_t>(2 * rows), 0.0f);
  for (int k = 0; k + 1 < n; ++k) {
    const float start = map[order[static_cast<size_t>(k)]].value;
    const float end = map[order[static_cast<size_t>(k) + 1]].value;
    float inc = (end - start) / static_cast<float>(s);
    // Equal neighbours would give a flat stretch; a step of 1 keeps the rows distinct.
    if (inc == 0) inc = 1.0f;
    for (int j = 0; j < s; ++j) {
      const size_t row = static_cast<size_t>(k * s + j);
      bar[2 * row] = bar[2 * row + 1] = start + static_cast<float>(j) * inc;
    }
  }
  // The loop stops one row short; the last row takes the top value exactly.
  bar[static_cast<size_t>(2 * (rows - 1))] = bar[static_cast<size_t>(2 * (rows - 1) + 1)] = map[1].value;

  (void)ui::set_axis_range(dpar3_panel, DPAR_COLSCALE, ui::kRangeUnchanged, 0, 0, ui::kRangeManual, 0, rows - 1);
  // The old bar is removed first, so repeated calls do not stack plots.
  if (colorScaleHandle > 0) colorScaleHandle = ui::delete_graph_plot(dpar3_panel, DPAR_COLSCALE, colorScaleHandle);
  ui::ColorScheme scheme;
  for (size_t i : order) scheme.map.push_back({static_cast<double>(map[i].value), map[i].color});
  scheme.color_above = 0x000000;
  scheme.interpolate_colors = (window->style3d->interp & 1) != 0;
  scheme.interpolate_pixels = (window->style3d->interp & 2) != 0;
  colorScaleHandle = ui::plot_intensity(dpar3_panel, DPAR_COLSCALE, ui::SampleSpan(bar), 2, rows, scheme);
}

void RefreshColorDisplay(int display, int panel) {
  graph_window* const g = active_gr;
  // The null tests must come before the handle lookup; a handle of 0 means there is no plot to
  // redraw.
  if (g == nullptr || g->trace3d == nullptr || intensityPlotHandle[g->trace3d->trace_no.index()] == 0) return;
  const graph_window& d3 = grdata[k3dDisplayRecord];
  int target_panel = 0, target_graph = 0;
  // 0 always means the active graph and 2 the 3D display, while 1 decides by the panel passed in.
  // The data drawn is the active graph's in each case.
  if (display == 0 || (display == 1 && panel == meas_panel)) {
    target_panel = g->panel;
    target_graph = g->graph_ctrl;
  } else if (display == 2 || (display == 1 && panel > 0 && panel == d3.parent_panel)) {
    target_panel = d3.panel;
    target_graph = d3.graph_ctrl;
  } else {
    return;
  }
  display_intensity_plot(g, target_panel, target_graph);
}

void color_scale_reset() {
  ColorMap.fill(color_map{});
  ColMap = nullptr;
  for (int i = 0; i < kMapEntries; ++i) col_ctrl_id[static_cast<size_t>(i)] = DPAR_COLOR0 + i;
  // Only forgets the handle; no plot is deleted here.
  colorScaleHandle = 0;
}

}  // namespace tpxm
