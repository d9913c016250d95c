// Drawing a window's 3D trace: page reading, the curve fill, the automatic maximum and the
// drawing by display style.
#include "app/display/trace3d_display.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <span>
#include <vector>

#include "app/datadisplay/count_scale.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/display/curve_stack.h"
#include "app/display/data3d_internal.h"
#include "app/display/image_accumulators.h"
#include "app/display/intensity_plots.h"
#include "app/display/ogl_view.h"
#include "app/display/points_3d.h"
#include "app/display/trace3d.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/display_axes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/page_memory.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/panel_handles.h"
#include "app/shell/error_report.h"
#include "app/scanner/step_device.h"
#include "app/shell/program_start.h"
#include "common/alloc.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_par_ids.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// The entries follow the member order of Trace3dModuleCalls: parameter read, parameter write, page
// read.
constexpr Trace3dModuleCalls kLibraryCalls = {TPX_get_parameter, TPX_set_parameter, TPX_read_data_page};
// Module access in this file goes through this table, so replaced calls see the bank switches as
// well as the page reads.
Trace3dModuleCalls g_calls = kLibraryCalls;
// A page read of this drawing failed and was reported.
bool g_read_reported = false;

// Pages of a bank the page-read marks cover.
int64_t marked_pages() { return max_bank > 0 ? int64_t{total_block} / max_bank : 0; }

// The marks of a module lie bank after bank, max_page entries each: with max_page 8, page 3 of
// bank 1 is entry 11. The page is checked on its own because page 8 of bank 0 would otherwise land
// on page 0 of bank 1. Null is returned for anything outside the vector, so callers test the
// pointer before they use it.
uint8_t* page_mark(int16_t module, int32_t bank, int64_t page) {
  std::vector<uint8_t>& marks = m_page_read[static_cast<size_t>(module)];
  const int64_t i = int64_t{bank} * max_page + page;
  if (page < 0 || page >= max_page || i < 0 || i >= static_cast<int64_t>(marks.size())) return nullptr;
  return &marks[static_cast<size_t>(i)];
}

// A page the copy holds already: its mark is set and it lies inside the marked pages.
bool page_held(int16_t module, int32_t bank, int64_t page) {
  // A page past the marked ones counts as not held even if it carries a mark, so an idle drawing
  // reads it again.
  if (page >= marked_pages()) return false;
  const uint8_t* mark = page_mark(module, bank, page);
  return mark != nullptr && *mark != 0;
}

// Reads pages first .. last of `bank` into the copy at `block`, the module switched to that
// bank for the read and back to mem_bank after it. False when the pages do not fit the copy or
// the library refuses the read; nothing is marked then.
bool read_pages(int16_t module, int32_t bank, int32_t first, int32_t last, int64_t block) {
  // The whole target range is checked before the read because the library gets only a raw pointer
  // and no length. With 4 blocks per page, 256 values per block and one word per value, pages 2 to
  // 3 are 2048 words; placed at block 8 they start at word 2048, and the copy must hold at least
  // 4096 words.
  if (first < 0 || last < first || block < 0) return false;
  std::vector<uint16_t>& copy = tpx_buf[static_cast<size_t>(module)];
  const int64_t width = data3d::count_width(false);
  const int64_t words = (int64_t{last} - first + 1) * blocks_per_page * block_length * width;
  const int64_t at = block * block_length * width;
  if (words <= 0 || at + words > static_cast<int64_t>(copy.size())) return false;
  // Outside FIFO image mode the module must point at the wanted bank while its pages are read. The
  // result is kept in rc and the bank is put back before rc is examined, so a failed read does not
  // leave the module on the other bank.
  const bool switched = fifo_image_mode == 0 && bank != mem_bank;
  if (switched) (void)g_calls.set_parameter(module, tpx::MEM_BANK, static_cast<float>(bank));
  const int16_t rc = g_calls.read_data_page(module, first, last, copy.data() + at);
  if (switched) (void)g_calls.set_parameter(module, tpx::MEM_BANK, static_cast<float>(mem_bank));
  // One drawing can attempt many reads, so only its first failure reaches the user.
  // display_3D_trace clears the flag when the next drawing starts.
  if (rc < 0 && !g_read_reported) {
    g_read_reported = true;
    (void)manage_tpx_error(rc);
  }
  return rc >= 0;
}

// In flow mode the window shows the bank the module is in: it is read from the module and
// applied; true when it differed from mem_bank.
bool follow_module_bank(int16_t module) {
  // The library hands the bank over as a float. If it cannot be read, the result is false and
  // callers keep the bank and base block they had.
  float bank = 0;
  if (g_calls.get_parameter(module, tpx::MEM_BANK, &bank) < 0) return false;
  const int32_t b = static_cast<int32_t>(bank);
  // The comparison is made before the parameter is applied, since applying it is what brings
  // mem_bank to the module's value; callers read mem_bank afterwards.
  const bool changed = b != mem_bank;
  parameter_value v{};
  v.i = b;
  (void)set_system_parameter(SP_MEM_BANK, v);
  return changed;
}

// Pages of a trace whose page holds all curves (sources 0 to 2).
void read_curve_page(graph_window& w, int32_t bank, int64_t& base) {
  // The base block is passed by reference because following the module's bank can move it;
  // display_3D_trace stores the result for the slot.
  const int16_t m = w.module;
  if (flow_mode != 0 && follow_module_bank(m)) {
    // the page is read whole into the module's bank from its first block
    bank = mem_bank;
    base = bank_offset + int64_t{blocks_per_page} * trace3d_page;
  }
  // When idle, a page is read once and then served from the copy until its mark is gone. During a
  // run the counts keep changing, so the page is read at each drawing, but only if the shown bank
  // is the one being measured. The code, 2 when idle and 6 during a run, goes to the block and
  // page bookkeeping.
  const int64_t page = trace3d_page;
  int code = 2;
  bool read = false;
  if (measure_in_progress == 0) {
    read = !page_held(m, bank, page);
  } else {
    code = 6;
    read = bank == mem_bank;
  }
  if (!read || !read_pages(m, bank, trace3d_page, trace3d_page, base)) return;
  // Bookkeeping comes after the successful read, so a failed page stays unmarked and is tried
  // again. Both calls are given the end as one past the last block or page.
  set_block_used(static_cast<int>(base), static_cast<int>(base + blocks_per_page), code, m);
  set_page_used(trace3d_page, trace3d_page + 1, code, m, bank);
  if (page < marked_pages())
    if (uint8_t* mark = page_mark(m, bank, page)) *mark |= 2;
}

// Marks pages first .. first + n - 1 of a sequence read into the copy.
void mark_run(int16_t m, int32_t bank, int32_t first, int32_t n, int code, int64_t block) {
  // The block range is derived from the page count: 3 pages of 4 blocks from block 8 are passed as
  // 8 and 20.
  set_block_used(static_cast<int>(block), static_cast<int>(block + int64_t{n} * blocks_per_page), code, m);
  set_page_used(first, first + n, code, m, bank);
  // If some pages of a bank lie beyond the marked ones, no page mark of the run is set here, not
  // even for pages inside the limit.
  if (max_page > marked_pages()) return;
  for (int32_t p = first; p < first + n; ++p)
    if (uint8_t* mark = page_mark(m, bank, p)) *mark = 6;
}

// Pages of a sequence, one page per curve (source 3).
void read_sequence(const trace3d& t, graph_window& w, int32_t bank, int64_t& base) {
  const int16_t m = w.module;
  // Reads are placed from the start of the bank and not from base, because update_3dtrace may have
  // moved base to a single position inside a page.
  const int64_t bank_block = int64_t{bank} * blocks_per_bank;
  if (flow_mode == 0 && measure_in_progress == 0) {
    // the shown page is that of the first shown curve
    const int64_t p0 = int64_t{w.disp_page} - 1;
    // The sequence ends at the last page of the bank even if more curves are configured.
    const int64_t end = std::min<int64_t>(p0 + t.total_curves, max_page);
    int64_t run = -1;
    // Missing pages are gathered into runs so that neighbours are read with one call. For pages 0
    // to 5 with page 2 held, run starts at 0, flush(2) reads 0 to 1, run starts again at 3, and
    // the final flush(6) reads 3 to 5. With no open run flush does nothing, so several held pages
    // in a row cost no read.
    const auto flush = [&](int64_t stop) {
      if (run < 0) return;
      const int64_t block = bank_block + run * blocks_per_page;
      if (read_pages(m, bank, static_cast<int32_t>(run), static_cast<int32_t>(stop - 1), block))
        mark_run(m, bank, static_cast<int32_t>(run), static_cast<int32_t>(stop - run), 2, block);
      run = -1;
    };
    for (int64_t p = std::max<int64_t>(p0, 0); p < end; ++p) {
      if (page_held(m, bank, p)) {
        flush(p);
      } else if (run < 0) {
        run = p;
      }
    }
    flush(end);
    return;
  }
  if (flow_mode == 0) {
    // During a run without flow mode the pages from trace3d_page onwards are read again at each
    // drawing, and only from the bank being measured. n is zero or negative when the first page
    // already lies at or past the end.
    const int64_t n = std::min<int64_t>(t.total_curves, int64_t{max_page} - trace3d_page);
    if (n <= 0 || bank != mem_bank) return;
    const int64_t block = bank_block + int64_t{trace3d_page} * blocks_per_page;
    if (!read_pages(m, bank, trace3d_page, static_cast<int32_t>(trace3d_page + n - 1), block)) return;
    // The read may reach past the marked pages, so the bookkeeping is cut to them: 10 pages from
    // page 0 with 8 marked ones give a run of 8.
    const int64_t marked = std::min<int64_t>(n, marked_pages() - trace3d_page);
    if (marked > 0) mark_run(m, bank, trace3d_page, static_cast<int32_t>(marked), 6, block);
    return;
  }
  // A bank change makes the stored base block stale, so it is computed again here, including the
  // offset of the single summed position that update_3dtrace had added.
  if (follow_module_bank(m)) {
    bank = mem_bank;
    base = bank_offset + int64_t{blocks_per_page} * trace3d_page;
    if (t.combos == 1) base += t.win_a.first + int64_t{t.win_b.first} * max_ncx;
  }
  // idle the window's bank, during a run the bank being measured
  const int32_t b = measure_in_progress == 0 ? bank : mem_bank;
  if (b < 0) return;
  // Validity is kept for two banks per module, picked by the lowest bit of the bank. In flow mode
  // a bank is read whole, and a nonzero entry means that its data is already in the copy.
  int32_t& valid = bank_data_valid[static_cast<size_t>(m)][static_cast<size_t>(b & 1)];
  if (valid != 0) return;
  // During a run a window showing another bank triggers the read of the measured bank only if it
  // is the sole active 3D trace.
  if (measure_in_progress != 0 && bank != mem_bank && no_of_active_3dtraces != 1) return;
  const int code = measure_in_progress == 0 ? 2 : 6;
  const int64_t block = int64_t{b} * blocks_per_bank;
  if (!read_pages(m, b, 0, max_page - 1, block)) return;
  // The entry is set after the read succeeded; a failed read leaves it 0 and the next drawing
  // tries again.
  valid = 6;
  mark_run(m, b, 0, max_page, code, block);
}

// The accumulator row of `curve`, `points` long; empty when the accumulator does not hold it.
std::span<uint32_t> accumulator_row(const trace3d& t, uint32_t curve) {
  // Row offsets are formed in 64 bits so that a large curve number times the points cannot wrap
  // and pass the size check. With 256 points, curve 3 covers elements 768 to 1023.
  std::vector<uint32_t>& acc = zArr[t.trace_no.index()];
  const uint64_t at = uint64_t{curve} * t.points;
  if (t.points == 0 || at + t.points > acc.size()) return {};
  return std::span<uint32_t>(acc).subspan(static_cast<size_t>(at), t.points);
}

// The range includes `to` and is cut at the row's end; an empty row returns `top` unchanged, so
// calls can be chained over the curves. The relaxed atomic load reads a count whole while the
// photon analysis may be adding to it, but gives no common snapshot of the row.
uint32_t row_max(std::span<uint32_t> row, uint32_t from, uint32_t to, uint32_t top) {
  for (uint32_t p = from; p <= to && p < row.size(); ++p)
    top = std::max(top, std::atomic_ref<uint32_t>(row[p]).load(std::memory_order_relaxed));
  return top;
}

// Only the stored handles are forgotten here. The plots themselves must already be deleted, or
// nothing could address them afterwards.
void clear_handles(const trace3d& t) {
  Plot3DHandle[t.trace_no.index()].fill(0);
  intensityPlotHandle[t.trace_no.index()] = 0;
}

// The labels of the curve stack: the point axis along the front curve, the curve axis along the
// stack and the count axis beside it, in the labels' font on the graph's background colour.
void plot_stack_labels(const trace3d& t, const graph_window& w, int panel, int graph) {
  ui::Rect area;
  if (ui::get_plot_area(panel, graph, &area) != 0) return;
  // Labels are dropped on small graphs: a plot area of 200 by 200 still gets them, 199 by 200 does
  // not.
  if (int64_t{area.width} * area.height < 40000) return;
  // One pixel of the 602 x 273 layout canvas in graph axis units. stack_geometry uses the same
  // canvas and axis ranges, so both places must change together.
  constexpr double px = 10.0 / 602.0, py = 65535.0 / 273.0;
  const int32_t comp = std::max<int32_t>(t.compression, 1);
  // Distance of the end points in drawn points. The divisions are integer ones: points 0 to 1023
  // with compression 4 give 255.
  const double k = t.last_point / comp - t.first_point / comp;
  const double n = static_cast<double>(int64_t{t.last_curve} - t.first_curve);
  const int bg = w.scale->back_color;
  char text[64];
  const auto put = [&](double x, double y, const char* s) {
    (void)ui::plot_text(panel, graph, x, y, s, kStackLabelFont, t.line_color, bg);
  };

  const double ax = t.x0, ay = t.y0 - 20 * py;
  const double bx = t.x0 + t.x_step * k - 30 * px, by = ay + t.y_step * k;
  if (bx - ax > 30 * px) {
    // The range is spread over one interval fewer than there are points: 0 to 50 over 11 points is
    // 5 per point. A single point has no interval, so the full range is taken to avoid a division
    // by zero.
    double step = 1;
    if (w.x_first != 1.0 || stepping_used != 0)
      step = w.points == 1 ? w.x_last - w.x_first : (w.x_last - w.x_first) / (w.points - 1);
    step *= std::pow(10.0, -w.x_exp);
    const double offset = w.x_mult * w.x_first;
    const char* format = w.x_prec != 0 ? "%.1f" : "%.0f";
    std::snprintf(text, sizeof text, format, step * t.first_point + offset);
    put(ax, ay, text);
    // The label is a fixed array that may be filled to its last character, so its length is
    // bounded by the array and not by a terminator.
    const std::string name(w.x_label.data(), strnlen(w.x_label.data(), w.x_label.size()));
    double width = 0;
    (void)ui::get_graph_text_width(panel, graph, name, kStackLabelFont, &width);
    // A name wider than 30% of the axis starts further left to leave room for the end label.
    const double at = width <= 0.3 * (bx - ax) ? 0.5 : 0.3;
    put((bx - ax) * at + ax, (by - ay) * at + ay, name.c_str());
    std::snprintf(text, sizeof text, format, step * t.last_point + offset);
    put(bx, by, text);
  }

  // The curve axis stands on the side the stack leans to: left of the front curve for a negative
  // offset, otherwise beyond its right end.
  double ux = 0, uy = 0, ex = 0;
  if (t.x_offset < 0) {
    ux = t.x0 - 45 * px;
    uy = t.y0 - 5 * py;
    ex = t.x0;
  } else {
    ux = t.x0 + t.x_step * k + 30 * px;
    uy = t.y0 + t.y_step * k - 5 * py;
    ex = t.x0 + t.x_step * k;
  }
  // From the front label at (ux, uy) the axis runs to the back curve, n curve offsets away. The
  // labels are skipped unless the back one ends more than 8 canvas pixels higher, where they would
  // overlap.
  const double vx = ux + px * n * t.x_offset, vy = uy + py * n * t.y_offset - 8 * py;
  if (vy - uy > 8 * py) {
    double step = 1;
    if (w.y_first != 1.0 || stepping_used != 0)
      step = t.total_curves == 1 ? w.y_last - w.y_first : (w.y_last - w.y_first) / (t.total_curves - 1.0);
    char format[16] = "%.0f";
    // The format is itself printed: a precision of 2 yields "%.2f", which the two labels below
    // then use.
    if (step != 1) std::snprintf(format, sizeof format, "%%.%df", get_precision(step));
    // With a reversed curve axis display_3D_trace fills the front row from the last curve, so the
    // numbers swap ends too.
    const uint32_t front = trace3d_yrev != 0 ? t.last_curve : t.first_curve;
    const uint32_t back = trace3d_yrev != 0 ? t.first_curve : t.last_curve;
    std::snprintf(text, sizeof text, format, step * front + w.y_first);
    put(ux, uy, text);
    const std::string name(w.z3d_label.data(), strnlen(w.z3d_label.data(), w.z3d_label.size()));
    put((vx - ux) * 0.7 + ux - 15 * px, (vy - uy) * 0.4 + uy, name.c_str());
    std::snprintf(text, sizeof text, format, step * back + w.y_first);
    put(vx, vy, text);
  }

  ex += px * n * t.x_offset;
  const double f0 = vy + 15 * py;
  const bool log = t.log_scale != 0;
  // Raising both limits to 1 keeps log10 away from 0. On a logarithmic scale y_scale is the height
  // of one decade, so counts 1 to 1000 span three times y_scale.
  const double lo = std::max(t.min_count, 1), hi = std::max(t.max_count, 1);
  const double f1 = log ? f0 + t.y_scale * (std::log10(hi) - std::log10(lo)) : f0 + t.y_scale * t.max_count;
  (void)ui::plot_line(panel, graph, ex, f0, ex, f1, t.line_color);
  const double lx = t.x_offset < 0 ? ex - 37.5 * px : ex + 3 * px;
  std::snprintf(text, sizeof text, log ? "lg%ld" : "%ld", static_cast<long>(t.min_count));
  put(lx, f0, text);
  std::snprintf(text, sizeof text, log ? "lg%ld" : "%ld", static_cast<long>(t.max_count));
  put(lx, f1, text);
}

// The curve stack: the trace's old curves replaced by one polygon per shown curve, front last.
void plot_stack(const trace3d& t, const graph_window& w, int panel, int graph) {
  // Refresh is switched off while plots are replaced, and its earlier state is put back on both
  // ways out.
  auto& handles = Plot3DHandle[t.trace_no.index()];
  bool refresh = true;
  (void)ui::get_graph_refresh(panel, graph, &refresh);
  (void)ui::set_graph_refresh(panel, graph, false);
  for (int& h : handles)
    if (h > 0) (void)ui::delete_graph_plot(panel, graph, h, ui::kDrawDelayed);
  // The handles must be zero before plotting starts, because all of them being zero after a curve
  // is how a failed plot is recognised below.
  handles.fill(0);
  // The counter is signed and 64 bits wide: with first_curve 0 it has to reach -1 to end the loop,
  // which an unsigned one never would.
  for (int64_t c = t.last_curve; c >= int64_t{t.first_curve}; --c) {
    const std::span<uint32_t> row = accumulator_row(t, static_cast<uint32_t>(c));
    if (row.empty()) continue;
    plot_3d_curve(static_cast<int32_t>(c), panel, graph, w, row);
    // a failed plot cleared the graph and every handle
    if (std::all_of(handles.begin(), handles.end(), [](int h) { return h == 0; })) {
      (void)ui::set_graph_refresh(panel, graph, refresh);
      return;
    }
  }
  plot_stack_labels(t, w, panel, graph);
  (void)ui::set_graph_refresh(panel, graph, refresh);
}

}  // namespace

void display_3D_trace(int panel, int graph, graph_window* window) {
  if (window == nullptr || window->trace3d == nullptr || window->scale == nullptr) return;
  graph_window& w = *window;
  trace3d& t = *w.trace3d;
  if (t.combos == 0 || t.last_point < t.first_point || t.last_curve < t.first_curve) return;
  const int16_t m = w.module;
  // The module number indexes the per-module arrays below, so a number outside the slots ends the
  // drawing here.
  if (m < 0 || m >= kModuleSlots) return;
  const size_t slot = t.trace_no.index();
  g_read_reported = false;
  auto& generated = data3D_generated[static_cast<size_t>(m)];
  // During a run the simulated data of the measured bank is made stale before each drawing and
  // marked as generated again once the curves are filled.
  if (measure_in_progress != 0) generated[static_cast<size_t>(mem_bank & 1)] = 0;
  if (old_blocks_per_page != blocks_per_page) update_read_page();

  // During a run curve and image traces follow the page being measured; a sequence keeps the
  // window's own page, which counts from 1.
  trace3d_page = measure_in_progress != 0 && t.x_source != 3 ? act_page : w.disp_page - 1;
  if (w.bank >= max_bank) w.bank = 0;
  const int32_t bank = w.bank;
  int64_t base = int64_t{bank} * blocks_per_bank + int64_t{blocks_per_page} * trace3d_page;
  if (w.style3d != nullptr) trace3d_style = w.style3d->style;

  if (t.x_source != 3) {
    if (hardware == 0) {
      if (generated[static_cast<size_t>(bank & 1)] == 0) {
        // The simulated spot moves on by one of 128 positions whenever data is generated, so
        // successive drawings differ.
        xy_incr = (xy_incr + 1) % 128;
        if (blocks_per_page <= 128) {
          std::vector<uint16_t> scratch;
          if (qd::try_resize(scratch, static_cast<size_t>(std::max(block_length, 1)) * 2, "data3d"))
            for (int32_t b = 0; b < blocks_per_page; ++b)
              simulate_3d_block(t, m, static_cast<int32_t>(base + b), scratch);
        } else if (can_use_binfo != 0) {
          // The rows are generated anew from the moved spot when the curves are filled.
          std::vector<uint8_t>& flags = m_curve3D_generated[static_cast<size_t>(m)];
          // Clearing the flags of the page's blocks defers the work for large pages to the curve
          // filling.
          for (int64_t b = base; b < base + blocks_per_page; ++b) {
            const int64_t i = b + bank_offset;
            if (i >= 0 && i < static_cast<int64_t>(flags.size())) flags[static_cast<size_t>(i)] = 0;
          }
        }
      }
    } else {
      read_curve_page(w, bank, base);
    }
    trace3d_base_block[slot] = static_cast<int32_t>(base);
  } else {
    // A sequence starts from the block update_3dtrace stored, which may already include a single
    // summed position; the base computed above lacks it.
    base = trace3d_base_block[slot];
    if (hardware != 0) read_sequence(t, w, bank, base);
    trace3d_base_block[slot] = static_cast<int32_t>(base);
  }

  const uint32_t width = uint32_t{t.last_point} - t.first_point + 1;
  trace3d_yrev = (w.scale->axis_rev >> 1) & 1;
  const bool ascale = w.style3d != nullptr && w.style3d->ascale != 0;
  // A local copy keeps one style for filling and drawing, since the events handled in the loop can
  // run update_3dtrace, which rewrites trace3d_style.
  const int style = trace3d_style;
  uint32_t top = 0;
  int64_t image_block = -1;
  if (w.direct_image != 0) {
    // A direct image takes its counts straight from the page and needs no accumulator; a negative
    // block means there is nothing to draw.
    image_block = direct_image_block(t, w, base);
    if (image_block < 0) return;
    if (ascale)
      for (int64_t i = 0; i < int64_t{width} * t.curve_count; ++i) top = std::max(top, direct_image_count(w, image_block, i));
  } else if (measure_in_progress != 0 && no_of_img_traces > 0 && t.mcs_source < 1) {
    // the photon analysis counts into the accumulator
    if (ascale)
      for (uint32_t c = t.first_curve; c <= t.last_curve; ++c)
        top = row_max(accumulator_row(t, c), t.first_point, t.last_point, top);
  } else {
    for (int64_t c = t.last_curve; c >= int64_t{t.first_curve}; --c) {
      (void)ui::process_system_events();
      // update_3dtrace sets display_interrupted when it changes a trace during a drawing. The test
      // stands before the row is fetched, so no row is filled under a layout that changed
      // meanwhile.
      if (display_interrupted != 0) {
        (void)ui::delete_graph_plot(panel, graph, -1);
        // One bit per window kind, with the kind limited to 0 to 9: kind 4 sets bit 16.
        redisplay |= 1 << std::clamp(w.kind, 0, 9);
        clear_handles(t);
        return;
      }
      const uint32_t curve = static_cast<uint32_t>(c);
      if (hardware == 0 && fifo_image_mode != 0 && phot_from_file != 0 && total_block > 0)
        data3d::mark_generated(m, (base + curve) % total_block);
      const std::span<uint32_t> row = accumulator_row(t, curve);
      if (row.empty()) continue;
      // A reversed stack mirrors the curves within the shown range: with curves 0 to 9, row 2 is
      // filled from curve 7. The other styles fill each row from its own curve.
      const uint32_t source =
          style == 0 && trace3d_yrev != 0 ? t.last_curve + t.first_curve - curve : curve;
      fill_3d_curve(w, m, static_cast<int32_t>(source), row);
      if (ascale) top = row_max(row, t.first_point, t.last_point, top);
    }
    display_interrupted = 0;
  }
  if (hardware == 0 && measure_in_progress != 0) generated[static_cast<size_t>(mem_bank & 1)] = 1;

  if (ascale) {
    // The ceiling does not go below 65535 and is set before the maximum is adjusted to the largest
    // count found. The resulting limits are then copied into the attributes of the current zoom
    // level.
    w.scale->count_ceiling.set_count(std::max<uint32_t>(top, 65535));
    (void)upgrade_max_count(top, 0, &w);
    display_attributes& attr = w.zoom_attr[static_cast<size_t>(std::clamp(w.zoom, 0, kZoomLevels - 1))];
    attr.maxcnt = static_cast<int32_t>(w.scale->maxcnt.count());
    attr.lbline = static_cast<int32_t>(w.scale->lbline.count());
    attr.bline = static_cast<int32_t>(w.scale->bline.count());
  }

  switch (style) {
    case 1:
      if (w.direct_image != 0)
        plot_direct_image(t, w, panel, graph, image_block);
      else
        display_intensity_plot(&w, panel, graph);
      break;
    case 2:
      if (OGLControlID >= 0) display_ogl_plot(t, meas_panel, OGLControlID);
      break;
    default:
      plot_stack(t, w, panel, graph);
      break;
  }
}

// The table is copied, so the caller's structure need not outlive the call.
void set_trace3d_module_calls(const Trace3dModuleCalls* calls) { g_calls = calls != nullptr ? *calls : kLibraryCalls; }

void trace3d_display_reset() {
  g_calls = kLibraryCalls;
  g_read_reported = false;
}

}  // namespace tpxm
