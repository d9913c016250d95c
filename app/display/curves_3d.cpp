// Rows of the 3D data sets: a row of a trace built from the module's memory or the MCS images
// by the trace's curve source, and in simulation the generated rows that stand for measured
// data.
#include <algorithm>
#include <vector>

#include "app/display/curve3d.h"
#include "app/display/data3d_internal.h"
#include "app/display/graph_windows.h"
#include "app/measure/memory_config.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"

namespace tpxm {

using data3d::BlockCounts;
using data3d::CurveRef;

namespace {

uint16_t limit16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF)); }

}  // namespace

const trace3d& active_trace3d() {
  const graph_window* w = active_gr;
  return w != nullptr && w->trace3d != nullptr ? *w->trace3d : trace3d_records[0];
}

data3d_shape active_3d_shape() {
  const trace3d& t = active_trace3d();
  return {static_cast<int32_t>(std::min<uint32_t>(t.total_curves, INT32_MAX)),
          static_cast<int32_t>(std::min<uint32_t>(t.points, INT32_MAX))};
}

int32_t generated_block(const trace3d& t, int32_t row) {
  if (total_block <= 0) return 0;
  // in a 3D measurement mode the rows of the trace's first page, else the curves themselves
  const int64_t s = disp3d != 0 ? int64_t{max_curve} * (int64_t{t.first_page} - 1) + row : row;
  const int64_t b = int64_t{bank_offset} + s;
  return static_cast<int32_t>((b % total_block + total_block) % total_block);
}

int16_t get_3Dcurve(const trace3d& t, int16_t module, int32_t row, std::span<uint16_t> dest) {
  const int32_t fp = t.first_point, lp = t.last_point;
  if (lp < fp || dest.size() < static_cast<size_t>(lp) + 1) return -1;
  if (data3d::simulating() && !data3d::block_generated(module, generated_block(t, row))) {
    std::vector<uint16_t> values;
    if (data3d::generate_curve(t, module, row, 1, values))
      for (int32_t p = fp; p <= lp; ++p)
        dest[static_cast<size_t>(p)] = static_cast<size_t>(p) < values.size() ? values[static_cast<size_t>(p)] : 0;
    return 0;
  }
  const bool img = image_mode != 0;
  const bool several = t.combos >= 2;
  const int32_t page = measure_in_progress != 0 && t.x_source != 3 ? act_page : t.first_page - 1;
  std::vector<uint64_t> sums(static_cast<size_t>(lp) + 1, 0);
  int64_t read = 0;
  BlockCounts counts;
  if (t.x_source == 2) {
    // one curve per point; each point is the mean of the curve over the time window
    const trace3d_window& w = data3d::channel_window(t, img);
    const int64_t wide = data3d::width_of(w);
    const bool mcs = img && data3d::mcs_of(t);
    const auto from = static_cast<int32_t>(w.first), to = static_cast<int32_t>(w.last);
    for (int32_t p = fp; p <= lp; ++p)
      for (const CurveRef& c : data3d::point_curves(t, row, p, page, several)) {
        if (img && wide <= 1) {
          if (!counts.read(module, c.block, c.group, c.page, from, from, mcs)) continue;
          sums[static_cast<size_t>(p)] += counts.at(from);
        } else {
          if (!counts.read(module, c.block, c.group, c.page, from, to, mcs)) continue;
          sums[static_cast<size_t>(p)] += counts.sum(from, to) / static_cast<uint64_t>(wide);
        }
        ++read;
      }
    if (read == 0) return 0;
  } else {
    const bool mcs = t.x_source != 3 && data3d::mcs_of(t);
    for (const CurveRef& c : data3d::row_curves(t, row, page, several)) {
      if (!counts.read(module, c.block, c.group, c.page, fp, lp, mcs)) continue;
      for (int32_t p = fp; p <= lp; ++p) sums[static_cast<size_t>(p)] += counts.at(p);
      ++read;
    }
    if (read == 0) return 0;  // nothing could be read: the row stays as it was
  }
  const uint64_t n = several ? static_cast<uint64_t>(t.combos) : 1;
  for (int32_t p = fp; p <= lp; ++p) dest[static_cast<size_t>(p)] = limit16(sums[static_cast<size_t>(p)] / n);
  return 0;
}

}  // namespace tpxm
