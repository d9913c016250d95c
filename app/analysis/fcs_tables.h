// The correlation-time tables of an analysis slot, in clock ticks: the linear-logarithmic table
// corr_tab (a linear start, then 100 values per decade, ended by 0; at most kMaxCorrTimes lags in
// a block of kCorrTabSize entries allocated once) and the multi-tau table mtau_tab (cascades of
// P lags, each cascade's width tau_bin times the previous one; tab_size entries, only grown).
// A calculator's bin j collects the photon pairs whose lag lies above entry j - 1 and at or
// below entry j.
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"

#include "app/shell/program_start.h"

namespace tpxm {

// min_cortime, max_cortime (bounds of the longest correlation time in ms, set by the start-up
// for the module family: 0.009999 (TPX) or 9.999e-06 (EVT), and 10000): app/shell/program_start.h

inline constexpr int kCorrTabSize = 1024;   // entries of corr_tab, the terminating 0 included
inline constexpr int kMaxCorrTimes = 1023;  // lags of corr_tab at most
inline constexpr int kMtauTabSize = 1024;   // entries of mtau_tab before it must grow

// A time in ms as a whole number of ticks of `tick` seconds, truncated; a value beyond the 64-bit
// range gives its end, a negative or undefined one 0.
uint64_t corr_ticks(float ms, double tick);

// The linear-logarithmic table up to `t` ticks: corr_tab (allocated when missing), fcs_block,
// no_of_corr_times, max_corr_ticks (the last lag), max_corr_time 0. 0, or -3 after "NOT_ALLOC"
// ("corr_tab"): the table stays missing.
int build_corr_tab(fcs_module_state* st, uint64_t t);

// The multi-tau table up to `t` ticks with the points per cascade of fcs_mode and the binning
// factor tau_bin: mtau_tab (grown with tab_size when the lags do not fit), fcs_block,
// no_of_mtau_times, no_of_cascades, max_corr_ticks = t, max_corr_time (seconds of the last
// cascade's width); the entry after the lags holds the first lag at or beyond t. 0, or -3 after
// "NOT_ALLOC" ("mtau_tab"): the table is then missing.
int build_mtau_tab(fcs_module_state* st, uint64_t t);

// Frees both tables of the slot.
void free_fcs_tables(fcs_module_state* st);

// The bounds back to their start values (TPX).
void fcs_tables_reset();

}  // namespace tpxm
