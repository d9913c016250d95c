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

// Stop-info writers, for every active module into its current description: the end of a
// histogram measurement, of a flow cycle, of an image step, and of a FIFO run (which also
// builds the histogram descriptions).
void set_StopInfo();
void set_flow_StopInfo();
void set_step_StopInfo();
void set_fifo_StopInfo();

// Frees the histogram descriptions of every slot and clears their counts.
void stop_info_reset();

}  // namespace tpxm
