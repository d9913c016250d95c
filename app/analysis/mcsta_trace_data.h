// The display preparation of the MCS-TA results: the MCS_TA traces of the histogram windows and
// the MCS images, with the histogram descriptions of the last FIFO run that record them.
// User-interface thread only.
#pragma once

#include "app/display/traces.h"

namespace tpxm {

struct fcs_module_state;

// Makes MCS_TA trace `t` ready: with final_hst_calc set, calculates the channel's histogram
// when that has not been done (under its own progress dialog after the run; not at all while
// another dialog is open) and records it in the matching description (a new one from a
// template when none matches); copies the histogram into the channel's display buffer; raises
// max_yval[6] when calculate_ymax is 6. A channel without photons leaves the trace with data
// state 2. A cancelled calculation records nothing and is repeated on the next refresh.
void prepare_mcsta_trace_data(trace_2d* t);

// Calculates the MCS images of the channels that the descriptions of every active module name
// and have not been calculated yet, once the results are final (saving, no measurement, or
// the collection ended or stopped), and records them (calc flag 0x80, block kind bit 15).
void prepare_mcsta_3d_data();

// The calculators the drivers call (calculate_mcsta and calculate_mcsta_img; tests install
// others). nullptr restores them.
using McstaCalc = int (*)(fcs_module_state* state, int module, int chan_index, int from_file,
                          int show_progress);
void set_mcsta_calculators(McstaCalc sweep, McstaCalc image);

// Back to the state after load: the program's own calculators.
void mcsta_trace_data_reset();

}  // namespace tpxm
