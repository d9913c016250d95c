// Program globals of the measurement layout that the analysis reads: the modules in use, the
// routing channels X and the steps of a moments measurement.
#pragma once

namespace tpxm {

extern int mod_active[4];  // 1 for each module in use (modules 0..3)
extern int ncx;             // routing channels X
extern int no_of_steps;     // steps of a moments measurement

}  // namespace tpxm
