// The analysis of the photon files of a finished run.
#pragma once

namespace tpxm {

// Analyses the saved photon files of the run into the per-channel lists and histograms; -3
// when the memory for the analysis cannot be allocated, else 0.
int prepare_diff_adc_lists();

}  // namespace tpxm
