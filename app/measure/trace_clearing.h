// Clearing the trace data and the histories of the FIFO analysis, so that the next analysis
// pass builds its histograms from the start of the photon lists, the display traces fetch their
// data again and fitting starts from its start values.
//
// Every routine takes a module argument: negative means all slots 0..3, otherwise that slot.
// Slots not in use are skipped; the history routines also skip a slot whose analysis record has
// no channel lists (calc_flags 0). Used channels outside 0..max_fifo_rchan - 1 are passed over.
// All run on the user-interface thread.
#pragma once

namespace tpxm {

// trace_no negative: clears the FIFO decay curves of the selected modules and the traces of the
// decay and histogram kinds; 0..7: that trace number of the decay kind and of the histogram kinds
// 2..6 in order, stopping at the first that is not shown. Only traces of `module` when it is
// not negative.
void clear_trace_data(short trace_no, short module);

// Clears the moment use marks of the selected modules; `flag` is ignored.
void clear_mom_history(int module, int flag);

// Resets the progress and cross-correlation state of every used channel of the selected modules
// (and, on EVT modules, of their second-TDC records, which share the module's use marks);
// `marks` non-zero also clears the use marks of those channels.
void clear_hst_history(int module, int marks);

// clear_hst_history with marks, then clears the histogram descriptions of the slot.
void clear_hst_info_history(int module);

// Clears the FCS marks of every used channel against every partner module and the channels'
// cross-correlation counters.
void clear_fcs_history(int module);

// Restarts every fit of a fitted FCS curve (mark 2) from its start values.
void clear_fit_history(int module);

// Clears the use marks and calculator progress of one histogram kind: 3 FIDA, 4 FILDA, 5 MCS,
// 6 MCS-TA, 8 MCS-TA image; other kinds change nothing.
void clear_fida_history(int module, int kind);

}  // namespace tpxm
