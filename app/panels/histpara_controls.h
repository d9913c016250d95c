// The histogram parameters panel's callbacks: opening it from the System Parameters panel or
// the conversion panel, its panel events, and every control of both layouts. The conversion's
// instance only stores into the conversion's settings in AppAttr; the program's changes the
// measurement's histogram records and SP_ROUT, rebuilds the affected tables, clears the
// affected on-line results and schedules the redisplay.
#pragma once

namespace tpxm {

// 1 from a Refit until the measurement timer's next redraw calls finish_refit.
extern int refit_in_progress;

// The histogram button of the System Parameters panel (`panel` spar_panel: the program's
// instance) or of the conversion panel (any other handle). Acts on commit: loads the layouts
// on first use, brings a shown panel to the front, else fills and shows it. 0, or -1 when a
// layout cannot be loaded.
int InitHistParaCallback(int panel, int control, int event, void* data, int e1, int e2);
// Panel events of both layouts: refill on got focus, the floating styles. Returns 0.
int HistPara_Callback(int panel, int control, int event, void* data, int e1, int e2);
// The controls of the standard layout and of the image layout; commit only. Return 0.
int HistParaCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
int HistParCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// After a Refit: the redraw is done, the cursor and the panel's input come back.
void finish_refit();

// Registers the callbacks of both layouts by their panel-file names.
void register_histpara_callbacks();

// Back to no refit running.
void histpara_controls_reset();

}  // namespace tpxm
