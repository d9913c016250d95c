#include "app/analysis/analyze_state.h"

namespace tpxm {

// The real one asks the analysis tasks whether they lag behind the read-out; none do here.
int16_t TestAnalyzeState() { return 0; }

}  // namespace tpxm
