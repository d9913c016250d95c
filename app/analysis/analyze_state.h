// Progress of the photon analysis tasks.
#pragma once

#include <cstdint>

namespace tpxm {

// Non-zero while any module's analysis still lags behind the photons read.
int16_t TestAnalyzeState();

}  // namespace tpxm
