// Stand-in until the FIFO and channel cases land. The real function fills the map from EVT
// inputs to image routing channels (evt_inp_frame) from the channel enables, the detector type
// and the input functions, and returns the number of channels it assigned, at least 1.
#include "app/params/setter_cases_fifo.h"

namespace tpxm {

// No input qualifies: one routing channel.
int32_t prepare_evt_inp_frame() { return 1; }

}  // namespace tpxm
