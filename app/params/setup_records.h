// The window records of the setup kept consistent with the rest of the program: the main graph
// window's record and the display parameters, and the trace tables of the histogram and moment
// windows' records.
#pragma once

#include "app/params/parameter_sets.h"

namespace tpxm {

// GRpar[0] from the display parameters: the first display block, then copied over the second
// and third; the 3D block; active, module act_mod, bank mem_bank. With an EVT module DI_2DDIS is
// set to 0 first. Resets the 3D-window counters and clears the active flags of GRpar[1..7].
void init_grpara();

// The display parameters from GRpar[0], one id at a time through set_parameter (which limits a
// continuous value to the parameter's range).
void grpara_to_disp_params();
// The same into any display set (the setup writer counts its lines from a copy).
void grpara_to_display_set(parameter_set* set);

// The trace tables of HSTpar (kinds 2..6 of traces) and MOMpar (kinds 7..9), each value narrowed
// to 16 bits where the table holds 16 bits.
void hst_traces_to_hstpar();
void mom_traces_to_mompar();

}  // namespace tpxm
