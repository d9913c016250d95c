// The pass driver of a conversion run: after a photon decoder has read the converted window
// into the channel lists of FCSconv, it fixes the evaluated interval, rebuilds the list of
// channels that received photons and runs the selected histogram passes (conversion_passes.h)
// in their fixed order; and the clearing of the converted channels' display marks before the
// results are shown in the program's histogram windows.
#pragma once

#include <cstdint>

namespace tpxm {

// The description blocks the driver filled in conv_minfo_buf: one per used channel in the
// order of the used list, without an EVT image run's scan-clock or reference channel.
extern int32_t conv_minfo_count;

// Runs the passes of the kinds in FCSconv.calc_flags for a run whose last photon read came on
// channel `end_chan` at overflow `ovfl`, macro time `mtime`. Sets last_phot_time,
// fcs_calc_time, fcs_calc_ticks, the used channels in ascending order, conv_photon_total and
// conv_block_length, and raises the decay maximum from lcurve_buf; then fills the description
// blocks from the current description and what the channel records hold (also after a
// Cancel or a failed pass). Raw EVT data: each channel's
// first distance takes its TDC's start offset, once per run. A Cancel (user_abort) ends the
// sequence after a pass that stops. Returns the result of the last pass that ran, calc_flags &
// 0xFF when none ran, 0 with no kind selected; -3 when a pass failed or the description buffer
// cannot grow to one block per used channel ("NOT_ALLOC").
int calc_conv_histograms(int end_chan, uint32_t ovfl, uint32_t mtime);

// A decoder that stopped before the passes ran: when the used-channel list is still empty,
// the used channels with their photons, start offsets and the decay maximum as a normal end
// gives them; then, when none are there yet, their description blocks. No pass runs. 0, or -3
// as calc_conv_histograms gives it for these steps.
int collect_conv_channels();

// With kinds selected, clears the display marks of the used routing channels of act_mod: their
// marks in used_fida, used_filda, used_mt, used_tcspc and used_msc, and row c of each of the
// four blocks of used_fcs.
void clear_conv_used_marks();

// Back to the state after load.
void conversion_pass_driver_reset();

}  // namespace tpxm
