// Moments mode: the display curves M0 (counters), M1 (mean photon time) and M2 (variance of
// the photon time) over the steps of a measurement, from the moment words of each step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpxm {

inline constexpr int kMomChannels = 16;  // routing channels a moments module delivers
inline constexpr int kMomCounters = 8;   // counters in front of the moment words

// Display buffers per module; the counter buffers of channel c start at index c * 8. A length
// mark of 0 means no buffer; otherwise it is the number of steps the buffer holds.
extern uint32_t* m0_disp_buffer[4][kMomChannels * kMomCounters];
extern double* m1_disp_buffer[4][kMomChannels];
extern double* m2_disp_buffer[4][kMomChannels];
extern uint16_t used_m0[4][kMomChannels * kMomCounters];
extern uint16_t used_m1[4][kMomChannels];
extern uint16_t used_m2[4][kMomChannels];

// Converts the blocks of `step` of `module` (0..3) into the display buffers: channels below
// ncx and the frame buffer's channel count. A step outside the frame buffer, or a module
// without one, changes nothing.
void prepare_mom_values(int module, int step);

// Converts every step of `module`, or of the active modules 0..3 in order for -1. Nothing
// happens while no frame buffer is configured; modules that are inactive or have no frame
// buffer are skipped. Steps and channels stop at what the frame buffer holds.
//
// A display buffer whose mark is 0 is allocated anew (zeroed, no_of_steps values); one that
// cannot be allocated keeps the mark 0 and its values are not stored. At step 0 an existing
// buffer is cleared. No value is written at or beyond a buffer's mark. A channel with no
// photons in a step (M0 = 0) keeps its M1 and M2 values of that step, even at step 0.
void prepare_mom_curves(int module);

// Frees every display buffer and clears the marks. (The buffers are taken through the
// allocation seam as "moment display".)
void mom_disp_reset();

}  // namespace tpxm
