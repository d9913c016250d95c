// The pacing of a FIFO run against its photon analysis: how many FIFO words one tick reads from
// a module and hands to the analysis, and whether the analysis still lags behind the read-out.
// Both run on the user-interface thread.
#pragma once

#include <cstdint>

namespace tpxm {

// Most 16-bit FIFO words one tick reads from a module and hands to the analysis in one run; a
// whole multiple of words_per_frame, at least one record. Read by the analysis tasks.
inline constexpr uint32_t kMaxPhotRead = 3200064;
extern uint32_t max_ph_read;

// Recomputes max_ph_read, the most FIFO words one tick reads from a module and hands to the
// analysis, from the buffer size, the display time and the mode.
void calc_max_ph_read();

// 1 while the analysis of an active slot lags behind the read-out (records read and not yet
// decoded, or decoded and not yet taken by the calculators), 0 when every slot has caught up or
// the operator aborted (user_abort is then cleared when no measurement runs). The counters are
// read without a lock; callers repeat the call on later ticks.
int16_t TestAnalyzeState();

void portion_sizing_reset();

}  // namespace tpxm
