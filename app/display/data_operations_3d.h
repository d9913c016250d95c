// The data operations of the 3D display: per row of a 3D trace, clear or add a constant to a
// range of points, shift curves in time by a fractional number of channels, and smooth curves
// along time or across neighbouring rows. Each row stands for every memory block its trace sums
// into it, so the stored data change, not only the picture. Also the array operations shared
// with the curve arithmetic of the 2D display window.
//
// The row and block operations read and write through the page-memory accessors in counts of
// the module's width (16-bit on TPX modules, 32-bit as two words on EVT modules, 16-bit in the
// MCS images); a result is limited to the range of its width. Buffers are spans of 16-bit
// words; an operation whose buffer does not hold its range changes nothing. In simulation a
// row whose data were never generated is left alone.
#pragma once

#include <cstdint>
#include <span>

#include "app/display/trace3d.h"

namespace tpxm {

// Smooths `count` points of `values` in place with the weights 1, 2, 1: every point but the
// first and the last becomes (previous + 2 x point + next) / 4, integer division, all three
// taken from before the pass. Fewer than three points are left as they are.
void smooth_data(int count, uint16_t* values);
// The same for 32-bit points.
void smooth_data_long(int count, uint32_t* values);

// Adds `delta` to `count` values, each limited to 0..65535; returns count.
int shift_data(int count, int32_t delta, uint16_t* values);

// Shifts `count` values in time by `shift` channels: the whole channels move the values (zeros
// come in), the fraction moves each point towards its neighbour; results limited to 0..65535.
// `scratch` holds at least count values. Fewer than two values are left unchanged.
void shift_time(int count, double shift, uint16_t* values, uint16_t* scratch);

// One block (block, group, page as the accessors take them): points first .. last cleared
// (`clear`) or shifted by delta, through `buffer` (words at the points' own indices).
void shift_block_range(int16_t module, int32_t block, int32_t group, int32_t page, int32_t first,
                       int32_t last, bool clear, int32_t delta, std::span<uint16_t> buffer, bool mcs);
// One block: points first .. last shifted in time; `scratch` holds the range's words.
void shift_time_of_block(int16_t module, int32_t block, int32_t group, int32_t page, int32_t first,
                         int32_t last, double shift, std::span<uint16_t> buffer,
                         std::span<uint16_t> scratch, bool mcs);
// One block: points read_first .. read_last read, smoothed once, and first .. last written back.
void smooth_block_range(int16_t module, int32_t block, int32_t group, int32_t page, int32_t first,
                        int32_t last, int32_t read_first, int32_t read_last,
                        std::span<uint16_t> buffer, bool mcs);

// Row operations on trace `t` of the active window (its module): every block of row `row`.
void shift_part_of_curve(const trace3d& t, int32_t row, int32_t first, int32_t last, bool clear,
                         int32_t delta, std::span<uint16_t> buffer);
void shift_time_of_curve(const trace3d& t, int32_t row, int32_t first, int32_t last, double shift,
                         std::span<uint16_t> buffer, std::span<uint16_t> scratch);
// One (1,2,1)/4 pass along time over points first .. last, each smoothed with its outside
// neighbours, which stay as they are.
void X_smooth_part_of_curve(const trace3d& t, int32_t row, int32_t first, int32_t last,
                            std::span<uint16_t> buffer);
// One (1,2,1)/4 pass across rows first_row .. last_row at display point `point`: the rows
// above and below (where shown) are read, only the given rows written. `line` holds one value
// per row read, indexed from the first row read.
void Y_smooth_part_of_curve(const trace3d& t, int32_t first_row, int32_t last_row, int32_t point,
                            std::span<uint16_t> buffer, std::span<uint32_t> line);

}  // namespace tpxm
