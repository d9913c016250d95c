// Stop info of the measurement descriptions (how a step, cycle, measurement or run ended) and
// the histogram descriptions of a FIFO run, looked up by channel key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/datafiles/meas_info.h"
#include "app/params/parameter_tables.h"

namespace tpxm {

// Per slot the histogram descriptions of the last FIFO run, index-aligned with m_fcs_minfo;
// no_of_fcs_info_blocks of them are in use.
extern std::array<std::vector<std::unique_ptr<meas_info_block>>, kModuleSlots> m_fcs_meas_info;
extern std::array<int32_t, kModuleSlots> m_total_fcs_minfo_not_saved;
// The largest number of histogram descriptions per slot.
extern int32_t max_fifo_meas_info;

// Clears the stop info of `block`: flags 0x8000 when the rates are displayed (else 0),
// `cur_page` = `cur_page`, all eight rates -1.0, every other stop-info byte 0.
void reset_StopInfo(meas_info_block* block, bool rate_display_on, int32_t cur_page);

// A "done" count: total - remaining, with 0 stored as 1.
int32_t done_count(int32_t total, int32_t remaining);

// The rates at the end of a flow cycle, between the description of the flow memory bank
// `flow` and the current one `cur`: a bank past its first cycle takes the current rates; else
// the current description takes the bank's rates when the bank has a maximum SYNC rate or the
// current one has none; else the bank takes the current rates.
void copy_flow_rates(meas_info_block* flow, meas_info_block* cur);

// Resets the stop info of descriptions 0 .. steps - 1 of slot `m` by position (image
// sequences); positions that are not allocated, or not below no_of_meas_info_blocks, are left.
void reset_step_StopInfo(int m, int steps, bool rate_display_on, int32_t cur_page);

// The stop-info writers of the measurement state machine. Each writes, for every active
// module, into its current description (number cur_meas_info_no): `stop_status` the module's
// state word (mod_state), and the "done" counts of steps (no_of_steps - steps) and cycles
// (no_of_cycles - cycles).

// A measurement or accumulation starts anew: the stop info of every active module's current
// description is reset (with scan and camera images also that of descriptions 0 .. no_of_steps
// - 1), rates flagged when disp_rates is set, `cur_page` meas_page; then old_cycletime = now.
void reset_StopInfo_all();

// End of an image step: `stop_time` = rtime - old_cycletime, steps and cycles done,
// `cur_page` = act_page + 1.
void set_step_StopInfo();

// End of a histogram measurement: in mode 1 `stop_time` is the module's break time and both
// counts 0, else `stop_time` = now - old_cycletime and the done counts; `cur_page` = act_page
// + 1.
void set_StopInfo();

// End of a flow cycle, into the current description and into that of the flow memory bank
// (flow_m_info_no[mem_bank]): `cur_step` the cycles done (0 kept), `cur_cycle` = accu_cycles,
// the state word and `stop_time` = now - old_cycletime; with disp_rates the rates are carried
// between the two as copy_flow_rates says.
void set_flow_StopInfo();

// End of a FIFO run (and of an EVT run without hardware histograms): completes the stop info
// and histogram info of every active module's current description and builds, for every
// channel of the module's used-channel list (decay-only runs: every channel with counts in the
// decay display buffer), a histogram description at positions 0.. in list order, with its index
// record. The reference channel of an EVT FIFO-image run is left out. A description that cannot
// be allocated ends the module's list ("NOT_ALLOC" "tpx_buffer_header"), as does reaching
// max_fifo_meas_info; what was built is kept and counted in no_of_fcs_info_blocks and
// m_total_fcs_minfo_not_saved.
void set_fifo_StopInfo();

// The channel key of a histogram description.
constexpr int32_t fcs_channel_key(int cross_module, int channel, int cross_channel) {
  return ((cross_module & 0xFF) << 16) | ((channel & 0xFF) << 8) | (cross_channel & 0xFF);
}

// Index of the histogram description of slot `m` with channel `a`, cross module `b` and cross
// channel `c`; else the next free index, whose index record is cleared and which gets a zeroed
// description when it has none (an existing one keeps its content); the count grows by one.
// -1 when the slot holds max_fifo_meas_info descriptions, or when memory cannot be had
// ("NOT_ALLOC" with "tpx_buffer_header"; nothing allocated, the count unchanged).
int find_fcs_info_no(int m, int a, int b, int c);

// A new histogram description of channel ch of slot m (the index find_fcs_info_no(m, ch, m,
// ch) gives) copied from the first description in use of that channel, else from description
// 0, with channel, cross channel, module and cross module set to ch and m; its index record
// copied likewise, then kind `kind`, state 7, not saved, first block the channel key and one
// block, counted in m_total_fcs_minfo_not_saved. Its index, or -1.
int new_fcs_info_from_template(int m, int ch, int16_t kind);

// Frees the histogram descriptions of every slot and clears their counts.
void stop_info_reset();

}  // namespace tpxm
