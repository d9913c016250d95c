// Settings of the three moment windows (M0, M1, M2) and the per-module frame buffers of the
// moment words of a moments measurement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/display/scale_par.h"
#include "common/app_settings.h"

namespace tpxm {

#pragma pack(push, 4)
struct MomTraceSetting {
  int16_t active;
  int16_t module;  // 0..3
  int16_t rchan;   // routing channel 1..16
  int16_t gate;    // time window 1..number of windows
  int32_t color;   // 0xRRGGBB
  int32_t points;  // negative: the default
};

// One of the three 348-byte moment-window records as stored in the setup.
struct MomWindowPar {
  int32_t flags;             // record 0: bit 1 M0 window on and counters read; 1, 2: bit 0 on
  uint8_t unused0[4];
  float step_time;           // seconds per step
  qd::pnl_attr pnl;          // window geometry: top, left, height, width, state
  scale_par scale;           // the window's count scale: counts in M0, values in M1 and M2
  int16_t gate_count;        // record 0: number of time windows, one counter each
  int16_t gate_even;
  uint32_t gate_length;
  int32_t gate_par_ids[2];
  uint32_t gate_points[8][2];
  int32_t step_count;
  uint8_t unused1[8];
  MomTraceSetting trace[8];
};
#pragma pack(pop)
static_assert(sizeof(MomWindowPar) == 348 && offsetof(MomWindowPar, scale) == 32 &&
              offsetof(MomWindowPar, pnl) == 12 &&
              offsetof(MomWindowPar, gate_count) == 128 && offsetof(MomWindowPar, step_count) == 208 &&
              offsetof(MomWindowPar, trace) == 220);

extern MomWindowPar MOMpar[3];

// Layout of the frame buffers: a block of words_per_chan 32-bit words per step and channel,
// step-major; 13 words with the eight counters in front of the five moment words, else 5.
struct MomBufferConfig {
  int32_t frames_in_use;
  int32_t steps;
  int32_t channels;
  int32_t with_counters;
  int32_t words_per_chan;
};

extern MomBufferConfig mbuf_cfg;
extern uint32_t* mom_frame[4];  // per module the moment words of all steps, or null
// Per module the 32-bit words its frame was made with (0 without one). A module that is not
// active keeps its frame through a reallocation, with its own size and layout, so a reader
// sizes a module's frame from here, never from mbuf_cfg.
extern uint64_t mom_frame_words[4];

// Module m's frame when it holds mbuf_cfg's layout (its size matches), else null.
uint32_t* mom_frame_in_layout(int m);

// (Re)creates the frame buffers of the active modules for ncx channels and no_of_steps steps;
// with force 0 nothing happens while the frames are in use or the layout is unchanged. A frame
// that cannot be had (or whose size does not fit in memory) stays absent.
void allocate_mom_buffer(int force);

// Checks and limits every field of the three moment records after a setup load, loads the
// moment traces (rows 7 to 9 of the trace table) from their settings and, in the moments mode,
// takes the step count of M0 into the measurement. A second run changes nothing.
void verifyMOMpar();
// The moments windows' default parameters, set at program start on zeroed records.
void init_mom_par_defaults();

// Back to zeroed records and no frames (the frames freed).
void mom_buffers_reset();

}  // namespace tpxm
