// Display preparation of the histogram traces of the FIFO modes: the FCS curves (time axis in
// microseconds, normalised correlation, the model fit), the normalised FIDA and FILDA curves,
// and the hand-over of MCS and MCS-TA traces to their own preparation. While a run goes on the
// preparation only re-reads what the analysis tasks produced; for the final result of a run it
// may recalculate from the channel lists (with a progress dialog), finishes the fit and keeps
// the histogram descriptions of the data file in step with what is shown.
//
// Threads: user-interface thread only. The accumulators and histograms that the analysis tasks
// update are copied under fcs_result_lock; photon counts and use flags are read with acquire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpxm {

// The fit state behind the fit curve of an FCS channel pair (72 bytes, as the data file holds
// it): the seven model parameters and the chi-square, the first fitted point, the iterations
// done so far and the result of the last fit call (0 converged, 2 iteration limit, 4 failed).
#pragma pack(push, 1)
struct fcs_fit_result {
  double par[7];
  double chi2;
  int16_t first_point;
  int32_t iterations;
  int16_t status;
};
#pragma pack(pop)
static_assert(sizeof(fcs_fit_result) == 72 && offsetof(fcs_fit_result, chi2) == 56 &&
              offsetof(fcs_fit_result, first_point) == 64 &&
              offsetof(fcs_fit_result, iterations) == 66 &&
              offsetof(fcs_fit_result, status) == 70);

// Fit iterations per call while a run goes on, and once for the final result.
inline constexpr int kRunFitIterations = 5;
inline constexpr int kFinalFitIterations = 100;
// Bit of the preparation kind that forbids new calculations.
inline constexpr int16_t kHstShowOnly = 0x100;

// Builds the curve of trace `index` (0..7) of histogram window `kind` (2 FCS, 3 FIDA, 4 FILDA,
// 5 MCS, 6 MCS-TA; kHstShowOnly set: show only results that exist, never recalculate). Sets
// final_hst_calc first; leaves `trace` at the trace. A trace or slot outside the tables, or a
// module without display buffers, is left alone.
void prepare_hst_trace_data(int16_t kind, int index);

// The FIDA (kind 3) or FILDA (kind 4) curve of trace `index`: the histogram normalised to a
// sum of 1 (an empty histogram gives zeros).
void prepare_fida_trace_data(int16_t kind, int index);

struct fcs_module_state;

// The list position of channel ch of a slot: its first place in used_chan, when its record
// holds photons; -1 otherwise (also for a slot without records).
int trace_list_position(const fcs_module_state& st, int ch);

// 1 while a display preparation works on the final result of a run.
extern int32_t final_hst_calc;
// 1 while the results are prepared for saving.
extern int32_t saving_hst_results;
// 1 while a display preparation recalculates a histogram (with or without its progress
// dialog); no other recalculation starts meanwhile.
extern int32_t hst_recalc_busy;

// Back to the state after load: no calculation pending, final or busy.
void hst_trace_reset();

}  // namespace tpxm
