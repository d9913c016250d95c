// Portions of a slot's photon stream: the stream is cut into portions (at most 2,000,000 photons
// of one channel each); per portion the slot keeps its time range and every routing channel its
// photon count and last photon time, so that time ranges can be found again in the lists.
#pragma once

#include "app/analysis/photon_state.h"

namespace tpxm {

inline constexpr int kPortionStep = 256;  // entries of the first portion arrays and each growth

// The portion part of a slot's initialisation: portion_cap kPortionStep zeroed entries in the
// slot's portions and in each of its max_fifo_rchan routing channels', portion_idx 0. 0, or -3
// after "NOT_ALLOC" ("portions"); the arrays that could be had are kept at their old size.
int init_portions(fcs_module_state* state);

// Closes the open portion on the photon just appended to channel `chan` (record rec): the
// portion's end time and channel, every routing channel's total and last photon time (the
// portion's end for a channel without photons), then opens the next portion starting at that
// end. The arrays grow by kPortionStep before they are full; when that fails "NOT_ALLOC" is
// reported with "finish_portion" and the open portion stays open.
void finish_portion(fcs_module_state* state, int chan, chan_list_rec* rec);

}  // namespace tpxm
