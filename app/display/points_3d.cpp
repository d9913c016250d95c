// Point access behind the 3D traces: curves for drawing, single points and their graph
// positions, sections, channel sums of one block, the smoothed line written back, and the
// simulated blocks.
#include "app/display/points_3d.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/display/curve3d.h"
#include "app/display/data3d_internal.h"
#include "app/display/data_operations_3d.h"
#include "app/measure/memory_config.h"
#include "app/measure/measure_state.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "common/alloc.h"
#include "common/limits.h"

namespace tpxm {

// Reads counts for the 3D traces and gives them back as curves, single points, graph positions or
// sections. The data3d helpers list the curves that add up to one row or point, and their counts
// are summed with a limit at 32 bits. x_source picks the layout: 0 and 1 take points from the
// channels of a block, 2 gives each point its own block and sums a channel window, 3 makes each
// curve a page. Single points and smoothing use the active window's module, while curves and
// sections use the one the caller gives.
int32_t xy_incr = 0;
std::vector<uint32_t> block_data;

using data3d::BlockCounts;
using data3d::CurveRef;

namespace {

uint32_t limit32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

int16_t active_module() { return active_gr != nullptr ? active_gr->module : 0; }

// The page a trace shows, 0-based: the page being measured while a run goes on (but for the
// pages of a sequence), else its first page.
int32_t shown_page(const trace3d& t) {
  return measure_in_progress != 0 && t.x_source != 3 ? act_page : t.first_page - 1;
}

// Where a trace's curves start relative to the page it shows: its base block less the bank and
// page (and, for a sequence of one position, less that position folded into the base).
int64_t base_offset(const trace3d& t, int32_t page) {
  // The result is added to the block numbers of the curve list. With 256 blocks per page, bank
  // offset 0, page 2 and base block 515 it is 515 - 512 = 3.
  int64_t rel = int64_t{trace3d_base_block[t.trace_no.index()]} - bank_offset -
                int64_t{page} * blocks_per_page;
  if (t.x_source == 3 && t.combos == 1) {
    const int64_t routing = int64_t{t.win_a.first} + int64_t{t.win_b.first} * max_ncx;
    rel -= image_mode != 0 ? int64_t{max_curve} * routing + t.win_c.first + int64_t{t.win_d.first} * max_image_x
                           : routing;
  }
  return rel;
}

// The folded synthetic value of the point access: a spot centred on the shown curves and
// points.
uint32_t sim_point(const trace3d& t, int32_t j, int32_t p) {
  const double d = static_cast<double>(int64_t{j} - t.curve_count / 2);
  const double c = static_cast<double>(int64_t{p} - t.points / 2);
  double v = 65535.0 * std::exp(-(d * d / 512.0 + c * c / 1536.0));
  // Values under 1 are mirrored to 2 - v, so the far background does not read 0: 0.25 becomes 1.75
  // and is returned as 1. Sixteen curves off the centre, at the centre point, 65535 x exp(-0.5)
  // gives 39748.
  if (v < 1) v = 2 - v;
  if (v > 65535) v = 131070 - v;
  return static_cast<uint32_t>(std::clamp(v, 0.0, 65535.0));
}

bool curve_missing(const trace3d& t, int16_t module, int32_t row) {
  return data3d::simulating() && !data3d::block_generated(module, generated_block(t, row));
}

}  // namespace

// Returns a limited sum, and the division is left to get_intens_average_point. Whether MCS data
// are read follows the active trace, even when the caller works on another one.
uint32_t get_average_point(int16_t module, int32_t block, int32_t group, int32_t page,
                           int32_t from, int32_t to) {
  BlockCounts counts;
  if (!counts.read(module, block, group, page, from, to, data3d::mcs_of(active_trace3d()))) return 0;
  return limit32(counts.sum(from, to));
}

uint16_t get_intens_average_point(int16_t module, int32_t block, int32_t group, int32_t page,
                                  int32_t from, int32_t to) {
  // An empty range would make n zero or negative, so it is refused before the division.
  if (from < 0 || to < from) return 0;
  const double n = static_cast<double>(int64_t{to} - from + 1);
  const int64_t mean = qd::RoundRealToNearest64Integer(get_average_point(module, block, group, page, from, to) / n);
  return static_cast<uint16_t>(std::clamp<int64_t>(mean, 0, 0xFFFF));
}

void fill_3d_curve(const graph_window& window, int16_t module, int32_t curve, std::span<uint32_t> data) {
  if (window.trace3d == nullptr) return;
  const trace3d& t = *window.trace3d;
  const int32_t fp = t.first_point, lp = t.last_point;
  // data is indexed by the absolute point number, so it must reach last_point although only the
  // shown part is written.
  if (lp < fp || data.size() < static_cast<size_t>(lp) + 1 || t.combos <= 0) return;
  // A failed generation, or points beyond the generated values, give 0.
  if (curve_missing(t, module, curve)) {
    std::vector<uint16_t> values;
    const bool made = data3d::generate_curve(t, module, curve, 0, values);
    for (int32_t p = fp; p <= lp; ++p) {
      const auto i = static_cast<size_t>(p);
      data[i] = made && i < values.size() ? values[i] : 0;
    }
    return;
  }
  const bool img = image_mode != 0;
  const bool several = t.combos >= 2;
  const bool mcs = data3d::mcs_of(t) && (t.x_source <= 1 || (t.x_source == 2 && img));
  const int32_t page = t.x_source == 3 ? t.first_page - 1 : shown_page(t);
  const int64_t rel = base_offset(t, page);
  // Cleared first, so an x_source outside 0 to 3 leaves zeros in the shown range.
  std::fill(data.begin() + fp, data.begin() + lp + 1, 0u);
  BlockCounts counts;
  auto block_of = [rel](const CurveRef& c) { return static_cast<int32_t>(c.block + rel); };
  if (t.x_source == 2) {
    const trace3d_window& w = data3d::channel_window(t, img);
    const auto from = static_cast<int32_t>(w.first), to = static_cast<int32_t>(w.last);
    // the curves of point p are those of the first point, p - first_point blocks further
    const std::vector<CurveRef> firsts = data3d::point_curves(t, curve, fp, page, several);
    // One point further is one block further, so the curve list is built once for first_point.
    // With first_point 4, point 6 reads each listed block plus 2.
    for (int32_t p = fp; p <= lp; ++p) {
      uint64_t s = 0;
      for (const CurveRef& c : firsts)
        if (counts.read(module, block_of(c) + (p - fp), c.group, c.page, from, to, mcs)) s += counts.sum(from, to);
      data[static_cast<size_t>(p)] = limit32(s);
    }
    return;
  }
  if (t.x_source < 0 || t.x_source > 3) return;
  const int32_t row = t.x_source == 3 ? curve - static_cast<int32_t>(t.first_curve) : curve;
  const std::vector<CurveRef> curves = data3d::row_curves(t, row, page, several);
  std::vector<uint64_t> sums(static_cast<size_t>(lp) + 1, 0);
  for (const CurveRef& c : curves) {
    if (!counts.read(module, block_of(c), c.group, c.page, fp, lp, mcs)) continue;
    for (int32_t p = fp; p <= lp; ++p) sums[static_cast<size_t>(p)] += counts.at(p);
  }
  // Limiting only at the end keeps an overflow from wrapping: two counts of 4294967295 show as
  // 4294967295.
  for (int32_t p = fp; p <= lp; ++p) data[static_cast<size_t>(p)] = limit32(sums[static_cast<size_t>(p)]);
}

uint32_t get_3Dpoint(const trace3d& t, int32_t curve, int32_t point) {
  const int16_t module = active_module();
  if (curve_missing(t, module, curve)) return sim_point(t, curve, point);
  const int32_t page = t.first_page - 1;
  uint64_t s = 0;
  if (t.x_source == 0 || t.x_source == 1) {
    for (const CurveRef& c : data3d::row_curves(t, curve, page, true))
      s += get_average_point(module, c.block, c.group, c.page, point, point);
  } else if (t.x_source == 2) {
    const trace3d_window& w = data3d::channel_window(t, image_mode != 0);
    for (const CurveRef& c : data3d::point_curves(t, curve, point, page, true))
      s += get_average_point(module, c.block, c.group, c.page, static_cast<int32_t>(w.first),
                             static_cast<int32_t>(w.last));
  } else if (t.x_source == 3) {
    // the curve is the page
    for (const CurveRef& c : data3d::row_curves(t, curve, 0, true))
      s += get_average_point(module, c.block, c.group, c.page, point, point);
  }
  return limit32(s);
}

void get_disp_point(const trace3d& t, int32_t curve, int32_t point, double& x, double& y, bool zero) {
  // r is the curve's place in the stack: with first_curve 2, last_curve 9 and curve 4 it is 2, or
  // 5 when the order is reversed.
  const int64_t r = trace3d_yrev != 0 ? int64_t{t.last_curve} - curve : int64_t{curve} - t.first_curve;
  const float sx = static_cast<float>(t.x0 + t.x_offset * static_cast<double>(r) * 10.0 / 602.0);
  const float sy = static_cast<float>(t.y0 + t.y_offset * static_cast<double>(r) * 65535.0 / 273.0);
  const int32_t comp = std::max<int32_t>(t.compression, 1);
  // Both divisions drop the remainder before the subtraction, so the points of one group share a
  // position: with compression 4 and first_point 5, points 5 to 7 give 0 and point 8 gives 1.
  const float steps = static_cast<float>(point / comp - t.first_point / comp);
  x = static_cast<double>(sx + static_cast<float>(t.x_step) * steps);
  const float base = sy + static_cast<float>(t.y_step) * steps;
  if (zero) {
    y = static_cast<double>(base);
    return;
  }
  float v = 0;
  if (comp < 2) {
    v = static_cast<float>(get_3Dpoint(t, curve, point));
  } else if (point > t.last_point) {
    v = static_cast<float>(get_3Dpoint(t, curve, t.last_point));
  } else {
    const float first = static_cast<float>(get_3Dpoint(t, curve, point));
    double sum = 0;
    int32_t n = 0;
    // point is at most last_point here, so n ends above 0. For counts 100, 104, 96 and 160 the
    // mean 115 is more than 10 off the first, so 100 is drawn; with 108 as the last count the mean
    // 102 is drawn.
    for (int32_t q = point; q < point + comp && q <= t.last_point; ++q, ++n) sum += get_3Dpoint(t, curve, q);
    const float mean = static_cast<float>(sum / n);
    v = std::fabs(mean - first) > first / 10.0f ? first : mean;  // a spike keeps its first value
  }
  const float top = static_cast<float>(t.max_count), low = static_cast<float>(t.min_count);
  v = std::min(v, top);
  if (t.log_scale != 0) {
    // A floor of at least 1 keeps the logarithm defined and puts the floor itself on the baseline:
    // with min_count 10, a count of 1000 lies two y_scale units up.
    const float floor = low > 0 ? low : 1.0f;
    v = std::max(v, floor);
    y = static_cast<double>(base + static_cast<float>(t.y_scale) * (std::log10(v) - std::log10(floor)));
  } else {
    // On a linear scale min_count is a cut and not an offset: with a minimum of 10, count 10 falls
    // to the baseline while 15 is drawn at 15 x y_scale.
    if (v <= low) v = 0;
    y = static_cast<double>(base + static_cast<float>(t.y_scale) * v);
  }
}

void read_section(const graph_window& window, int kind, std::span<uint32_t> data,
                  std::span<uint16_t> buffer, int32_t a, int32_t b) {
  if (window.trace3d == nullptr) return;
  const trace3d& t = *window.trace3d;
  if (kind == 1) {
    if (t.last_curve < t.first_curve) return;
    const size_t n = size_t{t.last_curve - t.first_curve} + 1;
    if (data.size() < n) return;
    for (size_t i = 0; i < n; ++i) data[i] = get_3Dpoint(t, static_cast<int32_t>(t.first_curve + i), b);
    return;
  }
  if (kind == 2) {
    if (t.last_point < t.first_point) return;
    const size_t n = size_t{t.last_point} - t.first_point + 1;
    if (data.size() < n) return;
    // fill_3d_curve stores by absolute point number, so a temporary line takes the curve and its
    // shown part is moved to the start of data.
    std::vector<uint32_t> lydata;
    if (!qd::try_resize(lydata, size_t{t.last_point} + 1, "lydata")) return;
    fill_3d_curve(window, window.module, a, lydata);
    for (size_t i = 0; i < n; ++i) data[i] = lydata[t.first_point + i];
    return;
  }
  if (kind != 3) return;
  const int64_t res = data3d::trace_res(t);
  const bool mcs = data3d::mcs_of(t);
  const int width = data3d::count_width(mcs);
  if (data.size() < static_cast<size_t>(res) || buffer.size() < static_cast<size_t>(res * width)) return;
  const int32_t page = t.first_page - 1;
  const auto last = static_cast<int32_t>(res - 1);
  if (image_mode == 0) {
    // Outside image mode the pixel is one block: b = 3, a = 2 and max_ncx = 8 give block 19. A
    // failed read leaves data as it was.
    if (read_data_block(window.module, b + a * max_ncx, 0, page, 0, last, buffer.data(), mcs ? 1 : 0) < 0) return;
    for (int64_t i = 0; i < res; ++i) data[static_cast<size_t>(i)] = data3d::count_at(buffer.data(), width, static_cast<size_t>(i));
    return;
  }
  if (!qd::try_resize(block_data, static_cast<size_t>(res), "block_data")) return;
  // The sums grow in the shared block_data and are copied out at the end. A routing position that
  // cannot be read is skipped.
  std::fill(block_data.begin(), block_data.begin() + res, 0u);
  for (int32_t x : data3d::routing_x(t.win_a, data3d::maps_evt(t)))
    for (int64_t y = t.win_b.first; y <= static_cast<int64_t>(t.win_b.last); ++y) {
      const auto group = static_cast<int32_t>(x + y * max_ncx);
      if (read_data_block(window.module, b + a * max_image_x, group, page, 0, last, buffer.data(), mcs ? 1 : 0) < 0)
        continue;
      for (int64_t i = 0; i < res; ++i) {
        uint32_t& s = block_data[static_cast<size_t>(i)];
        s = limit32(uint64_t{s} + data3d::count_at(buffer.data(), width, static_cast<size_t>(i)));
      }
    }
  std::copy(block_data.begin(), block_data.begin() + res, data.begin());
}

void smooth_3d_line(int32_t start, int32_t write_start, int32_t group, int32_t page, int32_t first,
                    int32_t last, int32_t channel, int32_t stride, int32_t write_first,
                    int32_t write_last, std::span<uint32_t> line, std::span<uint16_t> block_buffer,
                    bool mcs) {
  const int width = data3d::count_width(mcs);
  if (first < 0 || last < first || channel < 0 || line.size() <= static_cast<size_t>(last) ||
      write_first < first || write_last > last ||
      block_buffer.size() < (static_cast<size_t>(channel) + 1) * static_cast<size_t>(width))
    return;
  const int16_t module = active_module();
  // The whole line is read before the first write, so overlapping source and target blocks do not
  // mix smoothed values into the input. With start 100, first 0 and stride 4, point 3 comes from
  // block 112.
  for (int32_t i = first; i <= last; ++i)
    line[static_cast<size_t>(i)] =
        get_average_point(module, start + (i - first) * stride, group, page, channel, channel);
  smooth_data_long(last - first + 1, line.data() + first);
  const uint32_t top = width == 2 ? UINT32_MAX : 0xFFFF;
  for (int32_t i = write_first; i <= write_last; ++i) {
    data3d::put_count(block_buffer.data(), width, static_cast<size_t>(channel),
                      std::min(line[static_cast<size_t>(i)], top));
    write_data_block(module, write_start + (i - write_first) * stride, group, page, channel, channel,
                     block_buffer.data(), mcs ? 1 : 0);
  }
}

void simulate_3d_block(const trace3d& t, int16_t module, int32_t block, std::span<uint16_t> buffer) {
  const int width = data3d::count_width(false);
  const int64_t res = data3d::trace_res(t);
  if (block_length <= 0 || buffer.size() < static_cast<size_t>(block_length) * static_cast<size_t>(width)) return;
  // r is how many stored channels share one trace channel: block_length 4096 and res 1024 give 4,
  // so channel 10 fills 40 to 43. For a block shorter than res it is 1, and the limit on k stops
  // at the block's end.
  const int64_t r = std::max<int64_t>(int64_t{block_length} / res, 1);
  const int32_t d = data3d::sim_offset(t, block);
  // Entries below first_point x r keep what the caller had in buffer, and the whole block is
  // written afterwards, so their content matters.
  for (int64_t ch = t.first_point; ch < res; ++ch) {
    const uint16_t v = data3d::sim_count(module, d, ch + 1, res);
    for (int64_t k = ch * r; k < (ch + 1) * r && k < block_length; ++k)
      data3d::put_count(buffer.data(), width, static_cast<size_t>(k), v);
  }
  // With the 3D display off, the targets lie max_curve blocks apart: block 2 with max_curve 128
  // goes to 256.
  const int32_t target = disp3d != 0 ? block : max_curve * block;
  write_data_block(module, target, 0, 0, 0, block_length - 1, buffer.data(), 0);
}

void points_3d_reset() {
  xy_incr = 0;
  std::vector<uint32_t>().swap(block_data);
}

}  // namespace tpxm
