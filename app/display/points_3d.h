// Access to the values behind a 3D trace: whole curves for drawing, single points and their
// graph positions, sections for the 2D display window, the sums and means of a channel range of
// one block (read from the module on demand in hardware mode), a smoothed line written back,
// and in simulation the synthetic data that stand in for module memory.
//
// Every read and write goes through the page-memory accessors (read_data_block,
// write_data_block), in counts of the module's width: 16-bit on TPX modules, 32-bit on EVT
// modules; the MCS images hold 16-bit counts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"

namespace tpxm {

// The animation counter of the simulated spot of the 3D display.
extern int32_t xy_incr;
// The sums of a row read over several curves, sized by its users.
extern std::vector<uint32_t> block_data;

// The sum of the counts from .. to of one block (block, group, page 0-based; the single count
// when from equals to). The MCS images are read when the active window's trace shows MCS data;
// in hardware mode the module is read when the program's copy is not valid (a page read once
// while idle, only the range during a run). A failed read is reported and gives 0.
uint32_t get_average_point(int16_t module, int32_t block, int32_t group, int32_t page,
                           int32_t from, int32_t to);
// The mean of the same counts taken to the nearest integer (halves away from zero), limited
// to 65535.
uint16_t get_intens_average_point(int16_t module, int32_t block, int32_t group, int32_t page,
                                  int32_t from, int32_t to);

// Fills data[first_point .. last_point] with curve `curve` of the window's trace: the counts
// summed over the trace's windows. In simulation a curve not generated yet is generated (and
// stored as measured data) and data receives its values. A data span shorter than
// last_point + 1 gets nothing.
void fill_3d_curve(const graph_window& window, int16_t module, int32_t curve,
                   std::span<uint32_t> data);

// The value of point `point` of curve `curve` of trace `t`, summed over its windows, for the
// active window's module.
uint32_t get_3Dpoint(const trace3d& t, int32_t curve, int32_t point);

// The graph position (x, y) of a point of the curve stack; with `zero` the position of its
// baseline.
void get_disp_point(const trace3d& t, int32_t curve, int32_t point, double& x, double& y,
                    bool zero);

// Sections for the 2D display window: kind 1 point b of every shown curve (last_curve -
// first_curve + 1 values), kind 2 the shown points of curve a, kind 3 all res channels of
// pixel (b, a) summed over the routing windows. `buffer` is a work array of one block's words.
// Nothing is written beyond the spans; a kind that does not fit them writes nothing.
void read_section(const graph_window& window, int kind, std::span<uint32_t> data,
                  std::span<uint16_t> buffer, int32_t a, int32_t b);

// One (1,2,1)/4 pass over a line of points across blocks: line[first .. last] takes channel
// `channel` of the blocks start + (i - first) x stride, is smoothed, and line[write_first ..
// write_last] is written back into the blocks write_start + (i - write_first) x stride through
// `block_buffer` (one block's words). Only rows inside the write range are written; nothing
// happens when the line or the buffer does not hold the ranges.
void smooth_3d_line(int32_t start, int32_t write_start, int32_t group, int32_t page,
                    int32_t first, int32_t last, int32_t channel, int32_t stride,
                    int32_t write_first, int32_t write_last, std::span<uint32_t> line,
                    std::span<uint16_t> block_buffer, bool mcs);

// Writes the synthetic curve of block `block` (channels first_point .. res - 1, each repeated
// block_length / res times) into `buffer` and copies one block into the module's memory.
void simulate_3d_block(const trace3d& t, int16_t module, int32_t block, std::span<uint16_t> buffer);

// Back to the state after load.
void points_3d_reset();

}  // namespace tpxm
