// Ending a running measurement: the Break and Stop commands, the stop or pause of the modules,
// and what becomes of the photons still waiting in the FIFOs after a stop (kept, kept and
// analysed, or discarded; asked on the FIFWARN panel while they are saved to photon files).
#pragma once

#include <atomic>
#include <cstdint>

namespace tpxm {

// A stop that waits for the current short collection (stop on time, 1 s or less) to end; the
// display routine stops the active module once it has waited 1 s. Cleared by the start.
extern int16_t stop_pending;
// Photons of the rest still to be read (in FIFO imaging also still to be analysed), counted
// when the operator chose to keep and analyse them; and those of the rest read so far. The
// progress of the analysis over the rest is measured against them on any thread.
extern std::atomic<uint32_t> rest_in_fifo;
extern std::atomic<uint32_t> read_from_rest;

// The callback of the Break (73) and Stop (74) items of meas_bar; program code calls it with
// item 74 (the scanner preview) or 0 (the analysis, when its progress dialog was cancelled).
// Only the menu item is used. Called off the user-interface thread, it records the request in
// user_abort and posts itself to the user-interface thread, which does the work.
void IntrCallback(int menu_bar, int menu_item, void* callback_data, int panel);

// Sets the labels, the texts shown, the check box and the height of the FIFWARN panel for the
// current fifo_stop_action (0: the first question) and calculate_hst.
void prepare_fifwarn_panel();

// Callback of the FIFWARN buttons (2 "Save"/"No", 3 "Discard"/"Yes"); acts on commits only and
// returns 0. Every commit that is not button 2 discards.
int FWARNCtrlCallback(int panel, int control, int event, void* callback_data, int event_data1,
                      int event_data2);

// Registers the callback names of the FIFWARN panel (done again before every load).
void register_stop_interrupt_callbacks();

// Back to the state after load: no panel loaded, nothing pending.
void stop_interrupt_reset();

}  // namespace tpxm
