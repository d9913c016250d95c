// The trace and fit statistics panels: their loading, rows (copies of a template row, one per
// trace), colours, values, and whether they are possible in the current mode.
#include "app/datadisplay/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/main_window.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Works out the peak width, sum and mean position of the 2D curves and writes them, and the
// parameters of FCS fits, into rows of two small panels. The init functions load a panel when it
// has no handle yet, then rebuild its rows; the view functions write into rows that already exist.
// The id tables link the two steps, so the rows must be rebuilt after the set of active or fitted
// traces changes and before values are shown. test_if_stat_possible decides which panel the
// current mode allows, and hides the other and clears its display flag.
std::array<std::array<int, 5>, 8> statistics{};
std::array<std::array<int, 9>, 8> fstat_ctrls{};
// The order is fixed: the label comes first because make_row shifts element 0, and the eight
// values follow in the order in which view_fit_stat lists them.
const std::array<int, 9> fstat_template = {FSTAT_LABEL, FSTAT_CHI2,  FSTAT_F,     FSTAT_N, FSTAT_TAU_TRIP,
                                           FSTAT_Y_1,   FSTAT_TAU_1, FSTAT_TAU_2, FSTAT_S};

namespace {

// view_trace_statistics addresses these by position, 1 to 4 for width, maximum, total and mean, so
// a reordering must be made there too.
constexpr std::array<int, 5> kStatTemplate = {STAT_LABEL, STAT_FWHM, STAT_MAX, STAT_TOTAL, STAT_MEAN};
constexpr int kFcsWindowRecord = kFirstHistWindow;  // grdata record of the FCS window
constexpr int kFcsTraceRow = 2;                      // trace row of the FCS window kind
constexpr int kBlack = 0x000000;

// One pass collects the sums and the first maximum, then two walks go outwards from that peak to
// the nearest points at or below half of it. For counts 0, 100, 100, 0 the peak is point 1, the
// walks stop at 0 and 3 with fractions of 0.5 each, and the width is 3 - 0.5 - 0.5 = 2 points.
template <typename T>
TraceStatistics statistics_of(std::span<const T> c, int first, int last) {
  TraceStatistics s;
  const int n = static_cast<int>(std::min<size_t>(c.size(), 2147483647u));
  // On a curve of 1024 points a request for -5..2000 becomes 0..1023. An empty curve makes last
  // -1, so the zeroed result is returned before any access.
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  if (first > last) return s;
  for (int i = first; i <= last; ++i) {
    const uint32_t v = c[static_cast<size_t>(i)];
    s.total += v;
    // The product is formed in 64 bits because 32 would wrap: point 4000 with 2000000 counts gives
    // 8000000000.
    s.weighted += static_cast<double>(static_cast<uint64_t>(i) * v);
    // The strict comparison keeps the first of several equal maxima.
    if (v > s.maximum) {
      s.maximum = v;
      s.max_pos = i;
    }
  }
  // With no counts max_pos is still -1, so there is no peak to walk from.
  if (s.maximum == 0) return s;
  const double h = s.maximum / 2.0;
  // The fraction of a point from a (at or below h) towards b (above h) where h is crossed.
  const auto fraction = [h](double a, double b) {
    // Guards the division below against a zero divisor.
    if (b == h) return 1.0;
    const double q = (h - a) / (b - h);
    // This equals (h - a) / (b - a), linear interpolation between the two points. With a = 40, b =
    // 80 and h = 50, q is 10/30 and the result 0.25.
    return q / (1 + q);
  };
  const int p = s.max_pos;
  bool left = false, right = false;
  for (int i = p - 1; i >= first; --i) {
    if (c[static_cast<size_t>(i)] <= h) {
      s.left = i;
      s.f_left = fraction(c[static_cast<size_t>(i)], c[static_cast<size_t>(i) + 1]);
      left = true;
      break;
    }
  }
  for (int i = p + 1; i <= last; ++i) {
    if (c[static_cast<size_t>(i)] <= h) {
      s.right = i;
      s.f_right = fraction(c[static_cast<size_t>(i)], c[static_cast<size_t>(i) - 1]);
      right = true;
      break;
    }
  }
  // A peak cut off by the range on one side has no width; width_points then gives 0.
  s.edges = left && right;
  return s;
}

const trace_2d& decay_trace(int slot) { return traces[static_cast<size_t>(slot)]; }
const trace_2d& fcs_trace(int slot) { return traces[static_cast<size_t>(kFcsTraceRow * kTracesPerKind + slot)]; }

bool loaded(int panel) { return panel > 0; }
// A panel whose visibility cannot be read counts as hidden.
bool shown(int panel) {
  int v = 0;
  return loaded(panel) && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

// Discards the copies of the template and clears every row.
template <size_t N>
void clear_rows(int panel, std::array<std::array<int, N>, 8>& rows, const std::array<int, N>& tmpl) {
  for (auto& row : rows) {
    // The first row consists of the template controls themselves, which must survive as the source
    // of later copies. The ids are cleared even when no panel is loaded, so no stale id remains.
    for (size_t i = 0; i < N; ++i)
      if (loaded(panel) && row[i] > 0 && row[i] != tmpl[i]) (void)ui::discard_ctrl(panel, row[i]);
    row.fill(0);
  }
}

// Row `k` (0 the template) of a panel: copies of the template controls, the value controls k
// rows lower, the label 4 pixels below their top.
template <size_t N>
std::array<int, N> make_row(int panel, const std::array<int, N>& tmpl, int k, int top, int height) {
  // The first row uses the template in place. With top 30 and height 20, row 2 has its values at
  // 70 and its label at 74.
  if (k == 0) return tmpl;
  std::array<int, N> row{};
  for (size_t i = 0; i < N; ++i) {
    int left = 0;
    (void)ui::get_ctrl_attr(panel, tmpl[i], ui::kAttrLeft, &left);
    const int t = top + k * height + (i == 0 ? 4 : 0);
    const int id = ui::duplicate_ctrl(panel, tmpl[i], panel, "", t, left);
    // A failed copy is stored as 0, the mark for no control, which colour_row and clear_rows skip.
    row[i] = id > 0 ? id : 0;
  }
  return row;
}

void colour_row(int panel, std::span<const int> row, int colour) {
  const PanelWriter out(panel);
  for (int c : row)
    if (c > 0) out.attr(c, ui::kAttrTextBgColor, colour);
}

// The plot-area colour of a window's graph as the background decoration's colour.
void colour_background(int panel, int bg, const graph_window* w) {
  int colour = 0;
  // Without an open window or a readable colour the decoration keeps the colour it has.
  if (w == nullptr || w->panel <= 0 ||
      ui::get_ctrl_attr(w->panel, w->graph_ctrl, ui::kAttrPlotBgColor, &colour) != 0)
    return;
  PanelWriter(panel).attr(bg, ui::kAttrFrameColor, colour);
}

// Reads whichever integer attribute is passed, the height as well as the top, and gives 0 when the
// read fails.
int template_top(int panel, int ctrl, int attr) {
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

// Points of the curves of the active graph.
int trace_points(const trace_2d& t) {
  // The shorter of graph and buffer bounds the span built over the trace data: 4096 graph points
  // with a buffer of 1024 give 1024. A buf_points of 0 sets no limit, and without an active graph
  // the result is 0.
  int n = active_gr != nullptr ? active_gr->points : 0;
  if (t.buf_points > 0) n = std::min(n, t.buf_points);
  return std::max(n, 0);
}

}  // namespace

TraceStatistics trace_statistics(std::span<const uint16_t> counts, int first, int last) {
  return statistics_of(counts, first, last);
}
TraceStatistics trace_statistics(std::span<const uint32_t> counts, int first, int last) {
  return statistics_of(counts, first, last);
}

// The result points into the given name, so it is valid only as long as that text is.
const char* unit_of_axis_name(const char* name) {
  if (name == nullptr) return "";
  const char* b = std::strchr(name, '[');
  return b != nullptr ? b : "";
}

// A window of its own whoever opens it: as a child of the main panel it would vanish with the
// main panel while the 2D display window is open.
void init_stat_panel(int) {
  if (!loaded(stat_panel)) {
    // The callbacks are registered before the load so that the loader can find them by name.
    register_statistics_callbacks();
    qd::panel_settings_record& rec = pnldata[kSlotStat];
    stat_panel = qd::LoadPanelAndSettings(0, kMeasPanelFile, STAT, 0, kAppAttrApp, &rec);
    if (stat_panel <= 0) {
      // -1 counts as not loaded, so the next call tries again.
      stat_panel = -1;
      (void)error("LOAD_PANEL", "STAT");
      return;
    }
    if (rec.state == qd::kPanelRead && default_size == 0) {
      (void)ui::set_panel_pos(stat_panel, rec.attr.top, rec.attr.left);
      (void)ui::set_panel_size(stat_panel, rec.attr.height, rec.attr.width);
    }
  }
  // The label array may not be terminated when a window record was filled from outside.
  std::array<char, 33> name{};
  // The array starts zeroed and is used as a terminated copy of the label; without an active graph
  // it stays empty and the units are blank.
  if (active_gr != nullptr) std::copy(active_gr->x_label.begin(), active_gr->x_label.end(), name.begin());
  const PanelWriter out(stat_panel);
  const char* unit = unit_of_axis_name(name.data());
  out.value(STAT_UNIT_FWHM, unit);
  out.value(STAT_UNIT_MEAN, unit);
  create_stat_controls();
  set_stat_bgcolor();
}

void create_stat_controls() {
  // Old copies go first, since their ids are overwritten below and could not be discarded
  // afterwards.
  clear_rows(stat_panel, statistics, kStatTemplate);
  if (!loaded(stat_panel)) return;
  const int top = template_top(stat_panel, STAT_FWHM, ui::kAttrTop);
  const int height = template_top(stat_panel, STAT_FWHM, ui::kAttrHeight);
  int k = 0;
  for (int slot = 0; slot < kTracesPerKind; ++slot) {
    if (decay_trace(slot).active == 0) continue;
    // Rows are packed by k while ids are stored by slot: with traces 1 and 4 active, trace 1 takes
    // the template row and trace 4 the row below it.
    statistics[static_cast<size_t>(slot)] = make_row(stat_panel, kStatTemplate, k++, top, height);
    set_stat_color(slot);
    // When section is set, only the first active trace gets a row; view_statistics stops at the
    // same trace.
    if (section != 0) break;
  }
}

void set_stat_color(int slot) {
  if (slot < 0 || slot >= kTracesPerKind) return;
  // Moves the shared `trace` pointer, so after create_stat_controls it points to the last trace
  // that was given a row.
  trace = &traces[static_cast<size_t>(slot)];
  colour_row(stat_panel, statistics[static_cast<size_t>(slot)], trace->colour);
}

void set_stat_bgcolor() {
  if (loaded(stat_panel)) colour_background(stat_panel, STAT_BG, active_gr);
}

// Unzoomed, the range is that of the displayed points. Zoomed, the X limits of the zoom level are
// converted to point numbers, and statistics_of later holds them inside the curve.
void view_statistics() {
  if (!loaded(stat_panel) || active_gr == nullptr) return;
  int first = first_disp_point, last = last_disp_point;
  const size_t l = static_cast<size_t>(std::clamp(zoomlevel, 0, kZoomLevels - 1));
  const double inc = disp_attr[l].x_per_point;
  if (zoomlevel > 0 && inc != 0) {
    const graph_window& g = *active_gr;
    const auto point = [&](double x) {
      // With x_disp_first 0 and 0.5 per point, x = 20 is point 40. The clamp comes before the cast
      // because converting a double outside the int range is undefined.
      return static_cast<int>(std::clamp(std::round((x - g.x_disp_first) / inc), -2147483648.0, 2147483647.0));
    };
    first = point(tab1[l][0]);
    last = point(std::min(tab2[l][0], g.x_disp_last));
  }
  for (int slot = 0; slot < kTracesPerKind; ++slot) {
    if (decay_trace(slot).active == 0) continue;
    view_trace_statistics(slot, first, last);
    if (section != 0) break;
  }
}

void view_trace_statistics(int slot, int first, int last) {
  if (slot < 0 || slot >= kTracesPerKind || !loaded(stat_panel) || active_gr == nullptr) return;
  trace_2d& t = traces[static_cast<size_t>(slot)];
  const auto& row = statistics[static_cast<size_t>(slot)];
  // The trace has no row on the panel, so nothing is computed and its max_count stays unchanged.
  if (row[1] <= 0) return;
  const size_t n = static_cast<size_t>(trace_points(t));
  TraceStatistics s;
  // ulong_2Ddisp selects which of the two buffers is read. If that buffer is absent, s stays
  // zeroed and the row shows zeros.
  if (ulong_2Ddisp != 0 && t.data32 != nullptr)
    s = trace_statistics(std::span<const uint32_t>(t.data32, n), first, last);
  else if (ulong_2Ddisp == 0 && t.data16 != nullptr)
    s = trace_statistics(std::span<const uint16_t>(t.data16, n), first, last);
  t.max_count = s.maximum;
  const graph_window& g = *active_gr;
  const size_t l = static_cast<size_t>(std::clamp(zoomlevel, 0, kZoomLevels - 1));
  double fwhm = 0, mean = 0;
  // Both width and mean need the two half-maximum crossings; otherwise the mean is shown as 0 and
  // the width is hidden.
  if (s.edges) {
    fwhm = g.x_mult * s.width_points() * disp_attr[l].x_per_point;
    const int calc_points = calc_gr != nullptr ? calc_gr->points : 0;
    // The mean point number is scaled by the X length of one point of calc_gr. With x_last 4096,
    // 1024 points and a mean point of 100, that is 4 x 100 = 400, times x_mult.
    if (s.total != 0 && calc_points != 0)
      mean = g.x_mult * (s.weighted * (g.x_last / calc_points) / static_cast<double>(s.total));
  }
  const PanelWriter out(stat_panel);
  if (fwhm <= 0) {
    int bg = 0;
    (void)ui::get_ctrl_attr(stat_panel, row[1], ui::kAttrTextBgColor, &bg);
    // Text in its own background colour hides the previous width, which is left in the control.
    out.attr(row[1], ui::kAttrTextColor, bg);
  } else {
    out.value(row[1], fwhm);
    out.attr(row[1], ui::kAttrTextColor, kBlack);
  }
  out.value(row[2], static_cast<double>(s.maximum));
  out.value(row[3], static_cast<double>(s.total));
  out.value(row[4], mean);
}

void init_fstat_panel() {
  if (!loaded(fstat_panel)) {
    register_statistics_callbacks();
    fstat_panel = ui::load_panel(0, kMeasPanelFile, FSTAT);
    if (fstat_panel <= 0) {
      fstat_panel = -1;
      (void)error("LOAD_PANEL", "FSTAT");
      return;
    }
  }
  create_fstat_controls();
  colour_background(fstat_panel, FSTAT_BG, &grdata[kFcsWindowRecord]);
}

void create_fstat_controls() {
  clear_rows(fstat_panel, fstat_ctrls, fstat_template);
  if (!loaded(fstat_panel)) return;
  const int top = template_top(fstat_panel, fstat_template[1], ui::kAttrTop);
  const int height = template_top(fstat_panel, fstat_template[1], ui::kAttrHeight);
  int k = 0;
  for (int slot = 0; slot < kTracesPerKind; ++slot) {
    const trace_2d& t = fcs_trace(slot);
    // Unlike the trace rows, these need a fit on the trace as well as an active trace, and section
    // does not limit them to one.
    if (t.active == 0 || t.fit_on == 0) continue;
    fstat_ctrls[static_cast<size_t>(slot)] = make_row(fstat_panel, fstat_template, k++, top, height);
    set_fstat_color(slot);
  }
}

void set_fstat_color(int slot) {
  if (slot < 0 || slot >= kTracesPerKind) return;
  colour_row(fstat_panel, fstat_ctrls[static_cast<size_t>(slot)], fcs_trace(slot).colour);
}

void view_fit_stat() {
  if (!loaded(fstat_panel)) return;
  for (int slot = 0; slot < kTracesPerKind; ++slot) {
    const trace_2d& t = fcs_trace(slot);
    const auto& row = fstat_ctrls[static_cast<size_t>(slot)];
    // A trace may have its row before a fit result exists; the row is then left as it is.
    if (t.active == 0 || t.fit_on == 0 || t.fit_result == nullptr || row[1] <= 0) continue;
    const auto* r = static_cast<const fcs_fit_result*>(t.fit_result);
    // par[0] to par[6] go to the controls from FSTAT_F to FSTAT_S, following fstat_template after
    // its label.
    const std::array<double, 8> v = {r->chi2, r->par[0], r->par[1], r->par[2], r->par[3], r->par[4], r->par[5], r->par[6]};
    for (size_t i = 0; i < v.size(); ++i) SetCtrlValPrec(fstat_panel, row[i + 1], static_cast<float>(v[i]));
  }
}

int count_fit_stat_traces() {
  if ((HSTpar[kHstFcs].enable & 2) == 0 || fifo_mode == 0 || fifo_image_mode != 0 || FITset.fit_on == 0) return 0;
  int n = 0;
  for (int slot = 0; slot < kTracesPerKind; ++slot)
    if (fcs_trace(slot).active != 0 && fcs_trace(slot).fit_on != 0) ++n;
  return n;
}

// Returns bit 1 for trace statistics and bit 2 for fit statistics. It hides panels but does not
// open one; the main panel's MAIN_STAT control is visible when either bit is set.
int test_if_stat_possible() {
  int r = 0;
  if (measure_data_available != 0 && disp3d == 0) {
    const bool curves = disp_mode != 1 && no_of_active_traces > 0;
    // Outside FIFO mode, or with moments on, only the trace statistics can be possible; the fit
    // bit is set in the other branch alone.
    if (fifo_mode == 0 || moments_mode != 0) {
      if (curves && (moments_mode == 0 || (MOMpar[0].flags & 1) != 0)) r |= 1;
    } else {
      if (curves && (HSTpar[kHstFcs].enable & 1) != 0 && fifo_image_mode == 0) r |= 1;
      if (count_fit_stat_traces() > 0) r |= 2;
    }
  }
  if ((r & 1) == 0) {
    display_statistics = 0;
    if (shown(stat_panel)) (void)ui::hide_panel(stat_panel);
  }
  if ((r & 2) == 0) {
    display_fit_stat = 0;
    if (shown(fstat_panel)) (void)ui::hide_panel(fstat_panel);
  }
  if (meas_panel > 0) (void)ui::set_ctrl_attr(meas_panel, MAIN_STAT, ui::kAttrVisible, r != 0 ? 1 : 0);
  return r;
}

int StatCallback(int panel, int, int event, void*, int, int) {
  if (event != ui::kEventClose) panel_common_events(panel, event, false);
  return 0;
}

int CloseStatCallbck(int, int, int event, void*, int, int) {
  if (event != ui::kEventCommit) return 0;
  // Hiding keeps the handle and the rows, so init_stat_panel need not load the panel again.
  if (loaded(stat_panel)) (void)ui::hide_panel(stat_panel);
  display_statistics = 0;
  return 0;
}

void register_statistics_callbacks() {
  // The strings must match the names in the panel file letter for letter, including the spelling
  // CloseStatCallbck.
  ui::register_callback("StatCallback", StatCallback);
  ui::register_callback("CloseStatCallbck", CloseStatCallbck);
}

// Forgets the ids without discarding controls, so it suits a state in which the panels are gone;
// clear_rows can no longer reach copies on a panel that is still loaded.
void statistics_panels_reset() {
  for (auto& r : statistics) r.fill(0);
  for (auto& r : fstat_ctrls) r.fill(0);
}

}  // namespace tpxm
