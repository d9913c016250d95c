// The off-line analysis of the saved photon files of a finished FIFO run.
#pragma once

#include <cstddef>

#include "app/analysis/after_run_analysis.h"

namespace tpxm {

// Bytes of the portion buffer allocated when the run has no photon buffer.
inline constexpr size_t kOfflineBufferBytes = 64u << 20;
// Records of one portion read from a photon file.
inline constexpr size_t kOfflinePortionRecords = 100002;

}  // namespace tpxm
