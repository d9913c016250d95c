// The curves of the decay traces: fetched from the page memory by the 2D display mode, or
// simulated without hardware; and the time-interval traces written back into the page copy.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"

namespace tpxm {

namespace {

// Fills the buffers of a 2D trace with its curve, and writes the page buffer of a time-interval
// run back to page memory. A fetch first settles whether the trace may show anything and has
// storage, then either simulates a curve or reads one as D2_disp_mode directs: a window sum, a
// time window or a single block. The valid flag links the fetches: a completed one sets it, and
// some paths refuse to read again until it is cleared. Page, frame, curve and time-window numbers
// count from 1 in the trace records and from 0 in page memory.
constexpr int kTimeWindowMode = 2;  // D2_disp_mode of the time-interval traces

// The moments display is switched off: its traces show nothing.
bool moments_display_off() { return moments_mode != 0 && (MOMpar[0].flags & 1) == 0; }

// Takes a zero-based page. The 64-bit argument lets a product of page and max_twin be checked
// before it is narrowed to 32 bits.
bool page_in_memory(int64_t page0) { return page0 >= 0 && page0 < max_page; }

int row_of(const trace_2d* t) { return static_cast<int>(t - traces.data()); }

// The 16- or 32-bit buffer a curve of this module is read into (EVT modules deliver two words
// per point).
uint16_t* read_target(trace_2d& t) {
  return evt_module != 0 ? reinterpret_cast<uint16_t*>(t.data32) : t.data16;
}

// Draws a bell-shaped curve whose centre and height shift with sim_pos on each call. During a
// measurement only the page being measured gets one; otherwise it returns 0 and leaves the buffers
// alone.
int16_t simulate(int row, trace_2d& t, int n) {
  if (measure_in_progress != 0 && t.page != act_page + 1) return 0;
  int64_t p = t.page;
  if (D2_disp_mode == kTimeWindowMode) {
    n = read_parameter(syst_params, SP_ADC_RE).i;
    p = int64_t{t.page - 1} * max_twin + t.t_win;
    if (system_status == STAT_RESTART) return 0;
  }
  if (!page_in_memory(p - 1) || n <= 0 || block_length <= 0) return 0;
  // The limit keeps m at 1 or more: 256 points in a block of 1024 give m = 4, so each value is
  // written four times.
  n = std::min(n, block_length);
  const int m = block_length / n;
  t.sim_pos = static_cast<int16_t>(t.sim_pos + t.sim_step);
  // The step turns round at 0 and 500, so the peak wanders back and forth. In row 0 the centre
  // moves from n at position 0 to n / 2 at 500.
  if (t.sim_pos <= 0 || t.sim_pos >= 500) t.sim_step = static_cast<int16_t>(-t.sim_step);
  const double c = n / (row * 0.1 + 1.0 + t.sim_pos / 500.0);
  const double a = static_cast<double>(n - t.sim_pos) / (n + t.sim_pos);
  const bool wide = ulong_2Ddisp != 0;
  for (int i = 1; i <= n; ++i) {
    const double d = i - c;
    const double v = fold_sim_count(65535.0 * a * std::exp(-(t.module + 1) * d * d / 1024.0));
    const size_t at = static_cast<size_t>(i - 1) * static_cast<size_t>(m);
    if (wide) {
      std::fill_n(t.data32 + at, m, static_cast<uint32_t>(v));
    } else {
      // The limit is needed even after folding: with n below sim_pos the amplitude is negative,
      // and a value near -65535 folds to almost 65537.
      std::fill_n(t.data16 + at, m, static_cast<uint16_t>(std::min(v, 65535.0)));
    }
  }
  // The page copy holds the curve as the module would.
  const uint16_t* words = wide ? reinterpret_cast<const uint16_t*>(t.data32) : t.data16;
  // Written back only when the width of the curve's counts matches the module's: 32-bit counts for
  // EVT modules, 16-bit for the others.
  if (wide == (evt_module != 0))
    write_data_block(static_cast<int16_t>(t.module), t.curve - 1, t.frame - 1, static_cast<int32_t>(p - 1), 0,
                     block_length - 1, words, 0);
  // After the full block is stored, each group of m is averaged into the first n points. Working
  // in place is sound because the write index i never passes the read index i * m.
  if (m > 1 && !wide) {
    for (int i = 0; i < n; ++i) {
      uint32_t sum = 0;
      for (int j = 0; j < m; ++j) sum += t.data16[static_cast<size_t>(i) * static_cast<size_t>(m) + static_cast<size_t>(j)];
      t.data16[i] = static_cast<uint16_t>(sum / static_cast<uint32_t>(m));
    }
  }
  t.valid = t.sim_valid = 1;
  return 1;
}

// The sum of the blocks of the trace's routing windows (and image windows in the image modes)
// of its page, in its sum buffer and in data32.
int16_t fetch_window_sum(trace_2d& t, int n) {
  if (t.ovfl == nullptr) return 0;
  const int32_t page = t.page - 1;
  std::fill_n(t.ovfl, n, 0u);
  // Adds one block to the 32-bit sums, with data16 as scratch space; a block that cannot be read
  // is left out of the sum.
  auto add = [&](int64_t block, int64_t frame) {
    if (read_data_block(static_cast<int16_t>(t.module), static_cast<int32_t>(block), static_cast<int32_t>(frame), page, 0,
                        n - 1, t.data16, 0) != 0)
      return;
    for (int i = 0; i < n; ++i) t.ovfl[i] += t.data16[i];
  };
  const window_interval wx = selected_window(wind[kRoutingXAxis], t.x_win);
  const window_interval wy = selected_window(wind[kRoutingYAxis], t.y_win);
  if (image_mode <= 0) {
    for (int64_t y = wy.first; y <= wy.last; ++y)
      for (int64_t x = wx.first; x <= wx.last; ++x) add(x + y * ncx, 0);
  } else {
    const window_interval sx = selected_window(wind[kScanXAxis], t.sx_win);
    const window_interval sy = selected_window(wind[kScanYAxis], t.sy_win);
    // In the image modes the block number is the pixel and the frame number the routing channel:
    // with width 64, pixel (3, 2) is block 131.
    const int64_t width = scan_mode != 0 ? scan_x : img_x;
    for (int64_t ry = wy.first; ry <= wy.last; ++ry)
      for (int64_t rx = wx.first; rx <= wx.last; ++rx)
        for (int64_t iy = sy.first; iy <= sy.last; ++iy)
          for (int64_t ix = sx.first; ix <= sx.last; ++ix) add(ix + iy * width, rx + ry * ncx);
  }
  std::copy_n(t.ovfl, n, t.data32);
  return 1;
}

}  // namespace

// Mirrors a value at the limits 1 and 65535 instead of cutting it off: 0.25 becomes 1.75 and 65540
// becomes 65530.
double fold_sim_count(double v) {
  if (v < 1.0) return 2.0 - v;
  if (v > 65535.0) return 131070.0 - v;
  return v;
}

// Returns 1 when the curve was filled, 0 when nothing was fetched, and 2 when the current mode
// leaves this trace without a curve from here.
int16_t get_trace_data(int row, trace_2d* t) {
  if (t == nullptr) return 0;
  if (fifo_type != 0 && fifo_image_mode == 0 && (measure_in_progress != 0 || fifo_mode != 0)) return 2;
  if (moments_display_off()) return 2;
  // Storage is fitted before the buffer pointers and buf_points are used below. Only the first
  // kTracesPerKind records, the decay traces, need it here.
  if (const int r = row_of(t); r >= 0 && r < kTracesPerKind && !fit_decay_storage(r)) {
    (void)error("NOT_ALLOC", "poly32_store");
    return 0;
  }
  // Without hardware, the page being measured is simulated afresh on each fetch, which keeps its
  // curve moving.
  if (hardware == 0 && measure_in_progress != 0 && t->page == act_page + 1 && disp3d == 0 &&
      D2_disp_mode != kTimeWindowMode)
    t->sim_valid = 0;
  int n = disp3d != 0 ? block_length : (active_gr != nullptr ? active_gr->points : 0);
  if (t->data16 == nullptr || t->data32 == nullptr) return 0;
  // A fetch never writes past the trace's buffer.
  if (hardware == 0 && data_from_file == 0 && t->sim_valid == 0) return simulate(row, *t, std::min(n, t->buf_points));
  n = std::min({n, block_length, t->buf_points});
  if (n <= 0) return 0;
  switch (D2_disp_mode) {
    case 1:
      if (!page_in_memory(t->page - 1)) return 0;
      if (fetch_window_sum(*t, n) == 0) return 0;
      break;
    case kTimeWindowMode: {
      // Each page spans max_twin memory pages: page 2, window 3 and max_twin 4 give index 6.
      const int64_t p = int64_t{t->page - 1} * max_twin + t->t_win - 1;
      if (t->valid != 0 || !page_in_memory(p)) return 0;
      // The page at act_page is taken from page_buf during a measurement and also after user_break
      // 1, which is why save_ti_traces keeps the buffer in that case.
      if ((measure_in_progress == 0 && user_break != 1) || p != act_page) {
        (void)read_data_block(static_cast<int16_t>(t->module), t->curve - 1, t->frame - 1, static_cast<int32_t>(p), 0, n - 1,
                              t->data16, 0);
      } else {
        // The running measurement's page buffer holds the page being measured.
        const std::vector<uint16_t>& buf = page_buf[static_cast<size_t>(std::clamp(t->module, 0, kModuleSlots - 1))];
        // With max_curve 16, scan_rout_mode 1 and blocks of 256 points, frame 2, curve 3 starts at
        // (16 + 2) * 256 = 4608.
        const int64_t at = (int64_t{t->frame - 1} * max_curve * scan_rout_mode + t->curve - 1) * block_length;
        if (at >= 0 && at + n <= static_cast<int64_t>(buf.size()))
          std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(at), n, t->data16);
      }
      break;
    }
    default:
      // With hardware measuring, a curve already fetched stays as it is until invalidate_traces
      // clears valid.
      if (hardware != 0 && measure_in_progress != 0 && t->valid != 0) return 0;
      if (!page_in_memory(t->page - 1)) return 0;
      (void)read_data_block(static_cast<int16_t>(t->module), t->curve - 1, t->frame - 1, t->page - 1, 0, n - 1,
                            read_target(*t), 0);
      break;
  }
  t->valid = 1;
  return 1;
}

void save_ti_traces(int module, int free_flag) {
  if (module < 0 || module >= kModuleSlots) return;
  std::vector<uint16_t>& buf = page_buf[static_cast<size_t>(module)];
  if (buf.empty() || block_length <= 0) return;
  const int points = std::clamp(active_gr != nullptr ? active_gr->points : 0, 0, block_length);
  // Limited to the whole blocks the buffer really holds, so the loop cannot run past its end.
  const int64_t curves = std::min<int64_t>(blocks_per_page, static_cast<int64_t>(buf.size()) / block_length);
  for (int64_t c = 0; c < curves; ++c) {
    uint16_t* curve = buf.data() + c * block_length;
    // Points beyond the displayed range are zeroed in the buffer; only the displayed ones are
    // written to page memory.
    std::fill(curve + points, curve + block_length, uint16_t{0});
    if (points > 0)
      write_data_block(static_cast<int16_t>(module), static_cast<int32_t>(c), 0, act_page, 0, points - 1, curve, 0);
  }
  // With act_page 2, 16 blocks per page, no bank offset and max_twin 4, the blocks marked run from
  // 32 up to the end value 96.
  const int64_t first = int64_t{act_page} * blocks_per_page + bank_offset;
  const int64_t pages = std::max(max_twin, 1);
  set_block_used(static_cast<int>(first), static_cast<int>(first + pages * blocks_per_page), 6, module);
  if (can_use_binfo == 0 && act_page < max_page) set_page_used(act_page, act_page + 1, 6, module, mem_bank);
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  if (user_break != 1 && free_flag != 0) std::vector<uint16_t>().swap(buf);
}

}  // namespace tpxm
