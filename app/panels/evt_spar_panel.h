// The System Parameters panel of EVT modules (layout "DSPAR1" of tpx_spar.uir): what its
// opening does between loading and the first fill, and the fill by mode group, base mode and
// module variant. init_evt_spar_panel is declared in app/panels/parameter_panels.h.
#pragma once

namespace tpxm {

// The opening of the EVT layout: the help object of its file-name display, the common-settings
// controls hidden with one module (else the current common-settings state applied), and
// without an EVT-136 add-on board that histograms in hardware (mod_version below 3) the two
// hardware-histogramming groups removed from the mode-group ring.
void adapt_evt_spar_panel(int panel);

}  // namespace tpxm
