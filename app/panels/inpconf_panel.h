// The input configuration panel of EVT modules ("INPCONF" of tpx_spar.uir): per TDC of the
// active module whether it is active and uses its TTL or CFD inputs, and per input its enable
// box, edge box and function ring. The choices follow the mode group, hardware histogramming
// and FIFO image mode; the panel keeps nothing of its own beyond its handle (inpconf_panel,
// app/shell/panel_handles.h) and reads everything back from the parameter sets.
#pragma once

#include <array>

namespace tpxm {

// The panel's controls by TDC (0 first, 1 second) and channel index (0..7 TTL inputs 1..8,
// 8 and 9 the CFD inputs 1 and 2).
struct inpconf_row_ctrls {
  std::array<int, 10> enable, edge, function, label;
};
extern const std::array<inpconf_row_ctrls, 2> inpconf_rows;

// The opening control of the EVT System Parameters panel, commit only: loads the panel as a
// child of `panel` on first use ("Inpconf" position), brings a shown panel to the front, else
// fills and shows it. 0, or -1 after reporting "LOAD_PANEL" / "INPCONF"; a failed load is tried
// again at the next commit.
int InitInpConfCallback(int panel, int control, int event, void* data, int e1, int e2);
// Panel events: the floating styles on clicks and lost focus, a refill on got focus. Returns 0.
int InpConf_Callback(int panel, int control, int event, void* data, int e1, int e2);
// Every control of the panel, commit only; nothing changes while a measurement runs. Returns 0.
int InpConfCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// Fills the whole input configuration panel from the parameters of the active module and
// applies its special inputs (reference channel, scan clocks, special-channel word). Does
// nothing while a measurement runs or the panel is not loaded.
void init_inpconf_panel();

// Registers the panel's callbacks by their panel-file names.
void register_inpconf_callbacks();

}  // namespace tpxm
