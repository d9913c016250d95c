// The EVT parameters panel, a service panel of EVT modules: raw read and write access to the
// control area and the register set of either TDC of the active module, the TDC time bin
// through the divider in TDC register 7, the routing word, a TDC's reset and initialisation,
// and the output byte of the I/O expander on EVT-136 modules with add-on version 1.
//
// Register access goes straight to the module, so while a measurement runs the panel neither
// refills nor lets a commit reach a module. The TDC register set is reachable only while rate
// counting is stopped: every access to it stops counting, and restarts it at 1 s with cleared
// rates right after, whatever the access returned.
#pragma once

#include <cstdint>

namespace tpxm {

extern int evtpara_panel;   // panel handle, 0 while not loaded

// Opens the EVT parameters panel as a child of the calling control's panel (control
// callback, acts on commit); -1 when the panel cannot be loaded (reported), else 0.
int InitEVTParaCallback(int panel, int control, int event, void* data, int e1, int e2);
// Panel callback: the common reactions, a refill on got focus.
int EvtPara_Callback(int panel, int control, int event, void* data, int e1, int e2);
// Callback of the panel's controls (commit only).
int EvtParaCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
// Fills the panel from the active module; nothing while a measurement runs.
void init_evtpara_panel();

// The time bin in ps of TDC divider `divider` (1..255), to the nearest 0.001.
double evt_time_bin(int divider);
// The divider for a requested time bin of `ps` picoseconds when the panel's divider is
// `current`: the nearest one, or, when that is `current`, the next one toward the request, so
// that a small step of the control always moves the divider. 1..255.
int evt_divider_for(double ps, int current);

void register_evtpara_callbacks();
// Back to the state after load: panel not loaded, TDC 0, register numbers 0, divider 1, the
// expander byte 0xFF.
void evtpara_panel_reset();

}  // namespace tpxm
