// Double of the analysis-progress test: answers the scripted value.
#include "app/analysis/analyze_state.h"
#include "tests/app/doubles/fifo_readout_double.h"

namespace tpxm {

int16_t TestAnalyzeState() {
  ++tpxm_test::fifo_readout_double.analyze_calls;
  return tpxm_test::fifo_readout_double.analyze_result;
}

}  // namespace tpxm
