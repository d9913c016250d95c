// Cross-correlation of channels of different modules, once at the end of every read-out call on
// the user-interface thread: the pairs are the FCS display's curves whose second source is a
// channel of another active module; a pair is correlated while both modules' analysis tasks
// are idle, once both channels have more than 500 new photons and the photons span the
// correlation interval.
#pragma once

namespace tpxm {

// The step of one read-out call.
void cross_correlate_modules();

// The calculators the step calls (index_a, index_b, slot_a, slot_b, show_progress); tests
// replace them.
struct CrossCalcCalls {
  int (*cross_fcs)(int index_a, int index_b, int slot_a, int slot_b, int show_progress);
  int (*cross_mtfcs)(int index_a, int index_b, int slot_a, int slot_b, int show_progress);
};
// nullptr restores the analysis's calculators.
void set_cross_calc_calls(const CrossCalcCalls* calls);

// How long the step waits for a pair's analysis tasks to be idle, in seconds.
inline constexpr double kCrossTaskWait = 5.0;
// New photons a channel needs beyond its last cross-correlation.
inline constexpr unsigned kCrossNewPhotons = 500;

// Back to the state after load: the analysis' own calculations.
void cross_correlation_reset();

}  // namespace tpxm
