// The FCS fit settings as the histogram parameters panel shows them.
#pragma once

#include "app/panels/fit_par_defaults.h"

namespace tpxm {

struct FitSettings;

// The fit settings a histogram panel edits: the conversion's copy in AppAttr for the
// conversion's panel (conv_histpar_panel), else FITset.
FitSettings& fit_record(int panel);

// Shows the fit settings of `panel`'s record in its fit controls: the fit check box, the seven
// parameters (N with the magnitude-dependent precision), their "fixed" boxes from bits 0..6 of
// the flag word and the fit range.
void init_fit_controls(int panel);

}  // namespace tpxm
