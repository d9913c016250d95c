// Test support: the active window's 3D trace as a small data set that the simulation
// generates, curves along X from the first page, one routing window, shown whole.
#pragma once

#include <cstdint>
#include <vector>

#include "app/display/curve3d.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"

namespace tpxm_test {

inline void show_sim3d_trace(int32_t curves, int32_t points) {
  using namespace tpxm;
  trace3d& t = trace3d_records[0];
  active_gr = &grdata[kMainGraph];
  active_gr->trace3d = &t;
  t.x_source = 0;
  t.first_page = 1;
  t.total_curves = t.curve_count = static_cast<uint32_t>(curves);
  t.first_curve = 0;
  t.last_curve = curves > 0 ? static_cast<uint32_t>(curves - 1) : 0;
  t.points = static_cast<uint32_t>(points);
  t.adc_res = static_cast<int16_t>(points);
  t.first_point = 0;
  t.last_point = static_cast<uint16_t>(points > 0 ? points - 1 : 0);
  t.win_a = t.win_b = t.win_c = t.win_d = {0, 0};
  t.combos = 1;
  t.mcs_source = 0;
}

// Point p of row r of module m of the active trace, as get_3Dcurve gives it (in simulation the
// generated value).
inline uint16_t sim3d_point(int16_t m, int32_t r, int32_t p) {
  const tpxm::trace3d& t = tpxm::active_trace3d();
  std::vector<uint16_t> row(static_cast<size_t>(t.last_point) + 1, 0);
  (void)tpxm::get_3Dcurve(t, m, r, row);
  return static_cast<size_t>(p) < row.size() ? row[static_cast<size_t>(p)] : 0;
}

}  // namespace tpxm_test
