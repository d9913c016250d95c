// The accumulators of the FIFO image traces.
#pragma once

namespace tpxm {

// At a FIFO-imaging start: registers which graph windows accumulate image traces and clears
// their accumulators.
void analyze_img_traces();

}  // namespace tpxm
