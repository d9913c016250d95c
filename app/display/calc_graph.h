// The curve window whose curves are being computed, as far as the curve calculations read it.
#pragma once

namespace tpxm {

struct CalcGraph {
  double time_per_chan = 1.0;  // time per channel of the window's curves
};

extern CalcGraph* calc_gr;  // never null: points at the window being computed

}  // namespace tpxm
