// The main panel's parameter groups (time, CFD, TAC and SYNC: a selector and one field each)
// and the digital ADC zoom controls. A prepare operation fills a group's field for the
// parameter its selector picks; a set operation applies the field through the system-parameter
// setter, shows the applied value in the field and, while the System Parameters panel is shown,
// in that panel's control for the same parameter, and refreshes what depends on it.
#pragma once

namespace tpxm {

// The event the program sends DzoomCallback to set the zoom controls up.
inline constexpr int kEventZoomSetup = 1001;

// Time group: which = index of the time selector (0 collection, 1 display, 2 repeat time).
void prepare_time_para(int which);
void set_time_para(double value);

// CFD group: item = value of the CFD selector in use (0..3 on TPX modules, 0..7 on EVT modules).
void prepare_cfd_para(int item);
void set_cfd_para(double value);
// Shows the current value of the stepped CFD parameter (stepping_para_id 1 limit low, else zero
// cross) in the CFD field when the selector shows it, and on the System Parameters panel.
void update_step_para_ctrls(float value);

// TAC group: item = value of the TAC selector. set_tac_para reads selector and field itself;
// zoom_only is 1 when a zoom control changed, 0 when the TAC field was committed.
void prepare_tac_para(int item);
void set_tac_para(int zoom_only);

// SYNC group: set_sync_para reads selector and field itself.
void prepare_sync_para(int item);
void set_sync_para();

// The zoom offset (0..15) and the zoom switch of the main panel and of the System Parameters
// panel. Both act on commit; DzoomCallback also on kEventZoomSetup.
int ZoffsCallback(int panel, int control, int event, void* data, int e1, int e2);
int DzoomCallback(int panel, int control, int event, void* data, int e1, int e2);

}  // namespace tpxm
