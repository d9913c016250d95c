// Counter-overflow correction: while a module stops on overflow, the curves of the main
// window's decay traces are summed into 32-bit buffers at every overflow stop; at the end of
// the measurement the sums are scaled so that the highest point becomes 65535, written back
// into the page memory, and the factor is stored in the measurement description.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpxm {

// While the corrected measurement runs: the overflow stops so far; after make_correction: the
// scale factor.
extern float overflow_count;
// 1 when an overflow stop happened since the sum buffers were set up. The count starts again
// from 0 after 65535 stops, so this flag, not the count, tells that the sums must be scaled.
extern int16_t overflow_stop_seen;
extern int16_t correct_ovfl;     // 1 while sum buffers are in use for the running measurement
extern int32_t correct;          // the operator's overflow-correction option
extern int16_t correction_done;  // 1 after the final correction

// Gives every active decay trace that shows the page being measured a zeroed sum buffer of
// block_length points; buffers that exist keep their sums. 1; 0 when a buffer cannot be had
// (every sum buffer is freed then).
[[nodiscard]] int16_t allocate_overflow_buffers();
// Frees every sum buffer (the trace's pointer becomes null) and clears overflow_stop_seen.
void deallocate_overflow_buffers();
// Adds the current 16-bit curve of every active trace with a sum buffer into its sums (the
// points the active window shows; each sum wraps at 2^32).
void update_overflow_buffers();
// Counts one overflow stop; after 65535 stops the count starts again from 0 and the buffers
// are set up again (existing sums kept). The result of that set-up, else 1.
[[nodiscard]] int16_t count_overflow_stop();
// When an overflow stop happened: scales the sums of the shown points so that the largest
// becomes 65535 (all 0 when every sum is 0), writes each corrected curve back into its block,
// marks block and page with 6 (the page-read mark too in the page layout), stores the factor
// in the current description of the trace's slot and asks for a new display.
void make_correction();

// Back to the state after load: no sum buffers, count 0, options off. (The sum buffers are
// taken through the allocation seam as "overflow sums".)
void overflow_correction_reset();

}  // namespace tpxm
