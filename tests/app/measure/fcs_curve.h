// Test support: an FCS display curve that correlates a channel of one module with a channel of
// another (channels 1-based, as the curves keep them).
#pragma once

#include "app/display/traces.h"

namespace tpxm_test {

inline void set_fcs_curve(int curve, int module, int channel, int module2, int channel2) {
  tpxm::trace_2d& t = tpxm::traces[static_cast<size_t>(2 * tpxm::kTracesPerKind + curve)];
  t.active = 1;
  t.module = module;
  t.curve = channel;
  t.cross_module = module2;
  t.cross_chan = channel2;
}

}  // namespace tpxm_test
