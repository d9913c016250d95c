// Rows of the 3D data sets: one curve of a module built into a caller's buffer, and in
// simulation the generator of the data the program measures.
#pragma once

#include <cstdint>
#include <span>

#include "app/display/points_3d.h"
#include "app/display/trace3d.h"

namespace tpxm {

// The 3D trace of the active curve window (active_gr), or the main graph's when that window has
// none.
const trace3d& active_trace3d();

// The 3D data set of the active curve window: its number of curves and points per curve.
struct data3d_shape {
  int32_t curves;
  int32_t points;
};
data3d_shape active_3d_shape();

// The memory block that holds the simulated row `row` of trace `t`, modulo total_block: its
// generated flag (m_curve3D_generated) says whether the row was generated. Callers clear that
// flag to have the row generated again.
int32_t generated_block(const trace3d& t, int32_t row);

// Builds row `row` of trace `t` for `module` into dest[first_point .. last_point]: one memory
// curve, or the truncated mean of the combos curves the trace's windows select. In simulation
// (no hardware, no data from a file) a row not generated yet is generated first, stored whole
// as measured data and marked. Nothing is written outside `dest`; a dest shorter than
// last_point + 1 gets nothing. Counts above 65535 (EVT modules) give 65535. 0, or -1 when dest
// is too short.
int16_t get_3Dcurve(const trace3d& t, int16_t module, int32_t row, std::span<uint16_t> dest);

}  // namespace tpxm
