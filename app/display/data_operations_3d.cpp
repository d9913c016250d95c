// The data operations of the 3D display and the smoothing shared with the curve arithmetic.
#include "app/display/data_operations_3d.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/display/curve3d.h"
#include "app/display/data3d_internal.h"
#include "app/display/graph_windows.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "common/limits.h"

namespace tpxm {

using data3d::CurveRef;

namespace {

// Counts laid out `width` words each over 16-bit words.
struct CountSpan {
  uint16_t* words;
  int width;
  int64_t top() const { return width == 2 ? int64_t{UINT32_MAX} : int64_t{0xFFFF}; }
  int64_t get(int64_t i) const { return data3d::count_at(words, width, static_cast<size_t>(i)); }
  // The limit is applied in 64 bits before the value is narrowed, so at width 1 a result of -5 is
  // stored as 0 and 70000 as 65535 instead of wrapping.
  void set(int64_t i, int64_t v) const {
    data3d::put_count(words, width, static_cast<size_t>(i), static_cast<uint32_t>(std::clamp<int64_t>(v, 0, top())));
  }
};

void shift_counts(CountSpan v, int64_t n, int64_t delta) {
  for (int64_t i = 0; i < n; ++i) v.set(i, v.get(i) + delta);
}

void smooth_counts(CountSpan v, int64_t n) {
  if (n < 3) return;
  // The pass overwrites its own input, so `before` carries the old value of the previous point.
  // The counts 0, 8, 0, 0 become 0, 4, 2, 0; reading the new 4 back would give 1 in the third
  // place.
  int64_t before = v.get(0);
  for (int64_t i = 1; i + 1 < n; ++i) {
    const int64_t here = v.get(i);
    v.set(i, (before + 2 * here + v.get(i + 1)) / 4);
    before = here;
  }
}

void shift_time_counts(CountSpan v, int64_t n, double x, CountSpan tmp) {
  // The end points below need two values, and a NaN or infinite shift has no valid conversion to
  // an integer.
  if (n < 2 || !std::isfinite(x)) return;
  // Truncation gives both parts the sign of x: -2.25 splits into -2 whole channels and a fraction
  // of -0.25.
  const double whole = std::trunc(x);
  const double f = x - whole;
  // Limited to n either way before the conversion, which a huge shift would overflow. A shift of n
  // already moves every value out and leaves zeros.
  const int64_t i_shift = static_cast<int64_t>(std::clamp(whole, -static_cast<double>(n), static_cast<double>(n)));
  const int64_t a = i_shift < 0 ? -i_shift : i_shift;
  // A negative shift moves values to lower indices, a positive one to higher. The moved copy goes
  // to `tmp`, which must not overlap v, because the fraction step needs unmodified neighbours
  // while it writes v.
  if (i_shift < 0) {
    for (int64_t i = 0; i < n; ++i) tmp.set(i, i + a < n ? v.get(i + a) : 0);
  } else {
    for (int64_t i = n - 1; i >= 0; --i) tmp.set(i, i - a >= 0 ? v.get(i - a) : 0);
  }
  auto R = [](double d) { return qd::RoundRealToNearest64Integer(d); };
  // The two ends have a neighbour on one side only and use that single difference. For the values
  // 10 and 20 and a fraction of 0.5 they become 5 and 15.
  v.set(0, tmp.get(0) - R(f * static_cast<double>(tmp.get(1) - tmp.get(0))));
  v.set(n - 1, tmp.get(n - 1) - R(f * static_cast<double>(tmp.get(n - 1) - tmp.get(n - 2))));
  for (int64_t i = 1; i + 1 < n; ++i) {
    const int64_t prev = tmp.get(i - 1), here = tmp.get(i);
    // Inside the range the slope is half the difference between both neighbours: with 10, 20, 30
    // and a fraction of 0.5, d is 5 and the middle point becomes 15.
    const double d = f * static_cast<double>(tmp.get(i + 1) - prev) / 2.0;
    const int64_t step = R(d);
    int64_t out = 0;
    // All four cases move the point towards the value of the previous channel and stop there. With
    // 20, 10, 40 and a fraction of 0.5 the step is 5, and the dip rises from 10 to 15; a larger
    // step would end at 20.
    if (d > 0)
      out = here < prev ? std::min(here + step, prev) : std::max(here - step, prev);
    else
      out = here >= prev ? std::max(here + step, prev) : std::min(here - step, prev);
    v.set(i, out);
  }
}

// Without an active window the operations act on module 0.
int16_t active_module() { return active_gr != nullptr ? active_gr->module : 0; }

// The buffer holds points first .. last in counts of `width`.
bool holds(std::span<uint16_t> buffer, int32_t last, int width) {
  // Points sit at their own indices, so the size depends on `last` alone. The sign is tested first
  // because a negative value would turn into a huge size in the cast.
  return last >= 0 && buffer.size() >= (static_cast<size_t>(last) + 1) * static_cast<size_t>(width);
}

// A row is operated on when its trace source is known and, in simulation, its data exist.
bool row_operable(const trace3d& t, int32_t row) {
  if (t.x_source < 0 || t.x_source > 3) return false;
  return !data3d::simulating() || data3d::block_generated(active_module(), generated_block(t, row));
}

// Calls op(curve, first, last) for every block of row `row` acting on points first .. last
// (sources 0, 1, 3), or, for source 2, on the channel window of every block of the row's
// points first .. last.
template <class Op>
void for_row_blocks(const trace3d& t, int32_t row, int32_t first, int32_t last, Op op) {
  // The trace counts its pages from 1, the accessors from 0.
  const int32_t page = t.first_page - 1;
  // A display point of source 2 is a sum over channels, so the operation reaches each channel
  // behind it. Adding 5 over a window of 10 channels raises the point by 50 per routing curve,
  // unless a count hits its limit.
  if (t.x_source == 2) {
    const trace3d_window& w = data3d::channel_window(t, image_mode != 0);
    for (int32_t p = first; p <= last; ++p)
      for (const CurveRef& c : data3d::point_curves(t, row, p, page, true))
        op(c, static_cast<int32_t>(w.first), static_cast<int32_t>(w.last));
    return;
  }
  for (const CurveRef& c : data3d::row_curves(t, row, page, true)) op(c, first, last);
}

// Time channels of a trace's curves.
int32_t time_channels(const trace3d& t) {
  return data3d::mcs_of(t) ? MIMGpar.time_bins : read_parameter(syst_params, SP_ADC_RE).i;
}

}  // namespace

void smooth_data(int count, uint16_t* values) {
  if (values != nullptr) smooth_counts({values, 1}, count);
}

void smooth_data_long(int count, uint32_t* values) {
  if (values == nullptr || count < 3) return;
  // The weighted sum can reach four times the 32-bit maximum, so it is formed in 64 bits and fits
  // 32 bits again after the division.
  uint64_t before = values[0];
  for (int i = 1; i < count - 1; ++i) {
    const uint64_t here = values[i];
    values[i] = static_cast<uint32_t>((before + 2 * here + values[i + 1]) / 4);
    before = here;
  }
}

int shift_data(int count, int32_t delta, uint16_t* values) {
  if (values != nullptr) shift_counts({values, 1}, count, delta);
  return count;
}

void shift_time(int count, double shift, uint16_t* values, uint16_t* scratch) {
  if (values != nullptr && scratch != nullptr) shift_time_counts({values, 1}, count, shift, {scratch, 1});
}

void shift_block_range(int16_t module, int32_t block, int32_t group, int32_t page, int32_t first,
                       int32_t last, bool clear, int32_t delta, std::span<uint16_t> buffer, bool mcs) {
  const int width = data3d::count_width(mcs);
  // A shift by 0 would store what it read, so it ends here without touching memory.
  if (first < 0 || last < first || !holds(buffer, last, width) || (!clear && delta == 0)) return;
  // The view starts at `first`, so index 0 of the loops is point `first`, while the accessors get
  // the start of the whole buffer.
  const CountSpan at{buffer.data() + static_cast<size_t>(first) * width, width};
  const int64_t n = int64_t{last} - first + 1;
  // Clearing needs no read, since each point that is written back is set here.
  if (clear) {
    for (int64_t i = 0; i < n; ++i) at.set(i, 0);
  } else {
    // Stopping after a failed read keeps the buffer's earlier contents, perhaps those of another
    // block, from being stored in this one.
    if (read_data_block(module, block, group, page, first, last, buffer.data(), mcs ? 1 : 0) < 0) return;
    shift_counts(at, n, delta);
  }
  write_data_block(module, block, group, page, first, last, buffer.data(), mcs ? 1 : 0);
}

void shift_time_of_block(int16_t module, int32_t block, int32_t group, int32_t page, int32_t first,
                         int32_t last, double shift, std::span<uint16_t> buffer,
                         std::span<uint16_t> scratch, bool mcs) {
  const int width = data3d::count_width(mcs);
  const int64_t n = int64_t{last} - first + 1;
  // The scratch is indexed from 0 and needs only the n counts of the range, whereas the buffer
  // must reach up to `last`. The test for n < 2 also rejects a reversed range.
  if (first < 0 || n < 2 || !holds(buffer, last, width) || !holds(scratch, static_cast<int32_t>(n - 1), width))
    return;
  if (read_data_block(module, block, group, page, first, last, buffer.data(), mcs ? 1 : 0) < 0) return;
  shift_time_counts({buffer.data() + static_cast<size_t>(first) * width, width}, n, shift, {scratch.data(), width});
  write_data_block(module, block, group, page, first, last, buffer.data(), mcs ? 1 : 0);
}

void smooth_block_range(int16_t module, int32_t block, int32_t group, int32_t page, int32_t first,
                        int32_t last, int32_t read_first, int32_t read_last,
                        std::span<uint16_t> buffer, bool mcs) {
  const int width = data3d::count_width(mcs);
  // The range to write must lie inside the range read, or points that were never loaded would be
  // stored.
  if (read_first < 0 || read_first > first || last < first || read_last < last ||
      !holds(buffer, read_last, width))
    return;
  if (read_data_block(module, block, group, page, read_first, read_last, buffer.data(), mcs ? 1 : 0) < 0) return;
  // The pass leaves both ends of the range read unchanged. A written point is therefore smoothed
  // only if the read range goes beyond it; where read_first equals first, that point goes back as
  // it was.
  smooth_counts({buffer.data() + static_cast<size_t>(read_first) * width, width}, int64_t{read_last} - read_first + 1);
  write_data_block(module, block, group, page, first, last, buffer.data(), mcs ? 1 : 0);
}

void shift_part_of_curve(const trace3d& t, int32_t row, int32_t first, int32_t last, bool clear,
                         int32_t delta, std::span<uint16_t> buffer) {
  if (!row_operable(t, row) || first < 0 || last < first) return;
  const int16_t module = active_module();
  const bool mcs = data3d::mcs_of(t);
  // The blocks are handled one after another through the same buffer, so its contents do not
  // outlast one call.
  for_row_blocks(t, row, first, last, [&](const CurveRef& c, int32_t from, int32_t to) {
    shift_block_range(module, c.block, c.group, c.page, from, to, clear, delta, buffer, mcs);
  });
}

void shift_time_of_curve(const trace3d& t, int32_t row, int32_t first, int32_t last, double shift,
                         std::span<uint16_t> buffer, std::span<uint16_t> scratch) {
  if (!row_operable(t, row) || first < 0 || last < first) return;
  const int16_t module = active_module();
  const bool mcs = data3d::mcs_of(t);
  for_row_blocks(t, row, first, last, [&](const CurveRef& c, int32_t from, int32_t to) {
    shift_time_of_block(module, c.block, c.group, c.page, from, to, shift, buffer, scratch, mcs);
  });
}

void X_smooth_part_of_curve(const trace3d& t, int32_t row, int32_t first, int32_t last,
                            std::span<uint16_t> buffer) {
  if (!row_operable(t, row) || first < 0 || last < first) return;
  const int16_t module = active_module();
  const bool mcs = data3d::mcs_of(t);
  const int64_t channels = time_channels(t);
  // For source 2 the points smoothed are those of the channel window, and a window of fewer than
  // three channels is left alone.
  if (t.x_source == 2 && data3d::width_of(data3d::channel_window(t, image_mode != 0)) < 3) return;
  for_row_blocks(t, row, first, last, [&](const CurveRef& c, int32_t from, int32_t to) {
    // One more channel is read on each side where there is one: points 10 to 12 read 9 to 13. At
    // channel 0 or the last channel no neighbour exists, and that end point keeps its value.
    const int32_t rs = from > 0 ? from - 1 : from;
    const int32_t re = to < channels - 1 ? to + 1 : to;
    // This happens at the edges of the curve: point 0 alone reads only 0 and 1, too few for the
    // three weights.
    if (re - rs + 1 < 3) return;
    smooth_block_range(module, c.block, c.group, c.page, from, to, rs, re, buffer, mcs);
  });
}

void Y_smooth_part_of_curve(const trace3d& t, int32_t first_row, int32_t last_row, int32_t point,
                            std::span<uint16_t> buffer, std::span<uint32_t> line) {
  if (!row_operable(t, first_row) || first_row < 0 || last_row < first_row || point < 0) return;
  const int16_t module = active_module();
  const bool mcs = data3d::mcs_of(t);
  const int width = data3d::count_width(mcs);
  // Rows 3 to 5 read rows 2 to 6, so `line` needs five values. At row 0 or the trace's last curve
  // the range is not widened, and that outermost row keeps its value.
  const int32_t a = first_row > 0 ? first_row - 1 : first_row;
  const int32_t b = static_cast<int64_t>(last_row) < static_cast<int64_t>(t.last_curve) ? last_row + 1 : last_row;
  const size_t rows = static_cast<size_t>(b - a) + 1;
  if (line.size() < rows) return;
  const int32_t page = t.first_page - 1;
  // The blocks of one row and the channels of its columns: one column per block and channel.
  auto blocks_of = [&](int32_t r) {
    return t.x_source == 2 ? data3d::point_curves(t, r, point, page, true) : data3d::row_curves(t, r, page, true);
  };
  // For the other sources the display point is itself the channel, so the channel loop runs once.
  int32_t ch_first = point, ch_last = point;
  if (t.x_source == 2) {
    const trace3d_window& w = data3d::channel_window(t, image_mode != 0);
    ch_first = static_cast<int32_t>(w.first);
    ch_last = static_cast<int32_t>(w.last);
  }
  // Although one count is moved at a time, it sits at its channel's own index, so the buffer must
  // reach the last channel.
  if (!holds(buffer, ch_last, width)) return;
  // The lists are built once, before the channel loop. Entry k stands for the same window position
  // in each row, so a column is smoothed across matching blocks and not across the summed rows.
  std::vector<std::vector<CurveRef>> row_blocks;
  for (int32_t r = a; r <= b; ++r) row_blocks.push_back(blocks_of(r));
  // The windows alone decide how many blocks a row has, so the count of the first row holds for
  // the others.
  const size_t columns = row_blocks.front().size();
  data3d::BlockCounts counts;
  for (size_t k = 0; k < columns; ++k)
    for (int32_t ch = ch_first; ch <= ch_last; ++ch) {
      // The whole column is read before anything is written; otherwise a row would be smoothed
      // with a neighbour already changed.
      for (size_t i = 0; i < rows; ++i) {
        const CurveRef& c = row_blocks[i][k];
        line[i] = counts.read(module, c.block, c.group, c.page, ch, ch, mcs) ? counts.at(ch) : 0;
      }
      if (rows >= 3) smooth_data_long(static_cast<int>(rows), line.data());
      // The extra rows at either side served only as neighbours and are not written. Since `line`
      // begins at row a, the first written row is entry 1 when a row above was read, and entry 0
      // otherwise.
      for (int32_t r = first_row; r <= last_row; ++r) {
        const auto i = static_cast<size_t>(r - a);
        const CurveRef& c = row_blocks[i][k];
        CountSpan{buffer.data(), width}.set(ch, line[i]);
        write_data_block(module, c.block, c.group, c.page, ch, ch, buffer.data(), mcs ? 1 : 0);
      }
    }
}

}  // namespace tpxm
