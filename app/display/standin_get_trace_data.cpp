// Stand-in. The real one fetches the data of a 2D trace; this one fetches nothing and leaves the
// trace as it is.
#include "app/display/traces.h"

namespace tpxm {

void get_trace_data(int, trace_2d*) {}

}  // namespace tpxm
