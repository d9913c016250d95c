// Stop info and the histogram descriptions of a FIFO run.
#include "app/datafiles/stop_info.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "common/utilities.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

// Writes how a measurement ended into its description and manages the per-channel descriptions of
// FIFO runs. reset_StopInfo_all clears the stop fields and takes the start time; the set_
// functions later fill in state, time, steps and cycles measured against it. FIFO descriptions
// live in two parallel arrays, a short record and an owned block under the same index, and
// find_fcs_info_no is where both grow. new_fcs_info_from_template builds on it to derive a
// description from an existing one.
std::array<std::vector<std::unique_ptr<meas_info_block>>, kModuleSlots> m_fcs_meas_info;
std::array<int32_t, kModuleSlots> m_total_fcs_minfo_not_saved{};
int32_t max_fifo_meas_info = 1024;

void reset_StopInfo(meas_info_block* block, bool rate_display_on, int32_t cur_page) {
  if (block == nullptr) return;
  // The clearing comes first, so that it can't wipe the flags, page and rates written after it.
  std::memset(block->bytes + mi::kStopStatus, 0, mi::kStopInfoLength);
  put_meas_info_u16(block, mi::kStopFlags, rate_display_on ? 0x8000 : 0);
  put_meas_info_i32(block, mi::kCurPage, cur_page);
  for (int k = 0; k < mi::kRates; ++k) {
    // -1 means no rate recorded yet; copy_flow_rates tests for this value, so 0 can't take its
    // place.
    put_meas_info_f32(block, mi::kMinRates + 4 * k, -1.0f);
    put_meas_info_f32(block, mi::kMaxRates + 4 * k, -1.0f);
  }
}

int32_t done_count(int32_t total, int32_t remaining) {
  const int32_t done = total - remaining;
  // A count of 0 is reported as 1: 5 in total with 5 remaining gives 1, and with 3 remaining gives
  // 2.
  return done == 0 ? 1 : done;
}

void copy_flow_rates(meas_info_block* flow, meas_info_block* cur) {
  if (flow == nullptr || cur == nullptr || flow == cur) return;
  constexpr int kRateBytes = 2 * 4 * mi::kRates;  // min_rates and max_rates
  const auto copy = [](meas_info_block* to, const meas_info_block* from) {
    // One copy moves both rate groups, so the maximum rates must directly follow the minimum rates
    // in the block.
    std::memcpy(to->bytes + mi::kMinRates, from->bytes + mi::kMinRates, kRateBytes);
  };
  // Past step 1 the current description supplies the rates. At step 1 the flow description
  // supplies them if its first maximum is set or the current one has none. For example, flow -1
  // and current 5000 copies to flow, while flow 4000 copies to current.
  if (get_meas_info_i32(flow, mi::kCurStep) > 1)
    copy(flow, cur);
  else if (get_meas_info_f32(flow, mi::kMaxRates) != -1.0f || get_meas_info_f32(cur, mi::kMaxRates) < 0.0f)
    copy(cur, flow);
  else
    copy(flow, cur);
}

void reset_step_StopInfo(int m, int steps, bool rate_display_on, int32_t cur_page) {
  if (m < 0 || m >= kModuleSlots || m_meas_info[m] == nullptr) return;
  // The step count may exceed the descriptions that exist, so the smallest of the three limits
  // bounds the loop.
  const int n = std::min({steps, no_of_meas_info_blocks, kMaxMeasInfoBlocks});
  for (int i = 0; i < n; ++i) reset_StopInfo(m_meas_info[m][i], rate_display_on, cur_page);
}

int find_fcs_info_no(int m, int a, int b, int c) {
  if (m < 0 || m >= kModuleSlots) return -1;
  std::vector<MinfoRecord>& records = m_fcs_minfo[m];
  auto& blocks = m_fcs_meas_info[m];
  int32_t& count = no_of_fcs_info_blocks[m];
  const int32_t key = fcs_channel_key(b, a, c);
  for (int32_t i = 0; i < count && size_t(i) < records.size(); ++i)
    if ((records[size_t(i)].first_block & 0xFFFFFF) == key) return i;
  if (count >= max_fifo_meas_info) return -1;
  const size_t at = size_t(count);
  // A block left from an earlier, longer list is used again with its old bytes; only the record is
  // cleared.
  const bool need_block = at >= blocks.size() || blocks[at] == nullptr;
  std::unique_ptr<meas_info_block> fresh;
  if (need_block) {
    // Allocates before either array grows, so a failure returns -1 with arrays and count
    // unchanged.
    if (!meas_info_alloc_fails()) fresh.reset(new (std::nothrow) meas_info_block{});
    if (fresh == nullptr) {
      error("NOT_ALLOC", "tpx_buffer_header");
      return -1;
    }
  }
  if (records.size() <= at) records.resize(at + 1);
  if (blocks.size() <= at) blocks.resize(at + 1);
  records[at] = MinfoRecord{};
  if (need_block) blocks[at] = std::move(fresh);
  return count++;
}

namespace {

meas_info_block* current_description(int m) {
  meas_info_block** table = m_meas_info[size_t(m)];
  // The result is null when the slot has no table; cur_meas_info_no must already be a valid index.
  return table != nullptr ? table[cur_meas_info_no] : nullptr;
}

// Subtracts in double and narrows only the difference, which keeps the digits of a large timer
// value.
float since_cycle_start(double t) { return float(t - double(old_cycletime)); }

// The end of a step or measurement in description `d` of slot `m`.
void put_end(meas_info_block* d, int m, float stop_time, int32_t step, int32_t cycle) {
  put_meas_info_u16(d, mi::kStopStatus, uint16_t(mod_state[size_t(m)]));
  put_meas_info_f32(d, mi::kStopTime, stop_time);
  put_meas_info_i32(d, mi::kCurStep, step);
  put_meas_info_i32(d, mi::kCurCycle, cycle);
  put_meas_info_i32(d, mi::kCurPage, act_page + 1);
}

int32_t steps_done() { return done_count(no_of_steps, steps); }
int32_t cycles_done() { return done_count(int32_t(no_of_cycles), cycles); }

}  // namespace

void reset_StopInfo_all() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[size_t(m)] == 0) continue;
    reset_StopInfo(current_description(m), disp_rates != 0, meas_page);
    if (image_mode > 0) reset_step_StopInfo(m, no_of_steps, disp_rates != 0, meas_page);
  }
  // The reference for the stop times written later, so this has to run before the set_ functions.
  old_cycletime = float(qd::QDTimer());
}

void set_step_StopInfo() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[size_t(m)] == 0) continue;
    put_end(current_description(m), m, rtime - old_cycletime, steps_done(), cycles_done());
  }
}

void set_StopInfo() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[size_t(m)] == 0) continue;
    meas_info_block* d = current_description(m);
    if (meas_mode == kModeOsci) {
      float t = 0.0f;
      // If the library call reports an error, the stop time is 0 rather than a leftover value.
      if (TPX_get_break_time(int16_t(m), &t) < 0) t = 0.0f;
      put_end(d, m, t, 0, 0);
    } else {
      put_end(d, m, since_cycle_start(qd::QDTimer()), steps_done(), cycles_done());
    }
  }
}

void set_flow_StopInfo() {
  // Read once, so that all modules get the same stop time.
  const double now = qd::QDTimer();
  const int32_t bank_no = flow_m_info_no[size_t(mem_bank & 1)];
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[size_t(m)] == 0 || m_meas_info[size_t(m)] == nullptr) continue;
    meas_info_block* cur = current_description(m);
    meas_info_block* flow =
        bank_no >= 0 && bank_no < kMaxMeasInfoBlocks ? m_meas_info[size_t(m)][bank_no] : nullptr;
    for (meas_info_block* d : {cur, flow}) {
      // The step field holds the completed cycles here, and 0 is not raised to 1. It has to be
      // written before copy_flow_rates, which decides by it.
      put_meas_info_i32(d, mi::kCurStep, int32_t(no_of_cycles) - cycles);
      put_meas_info_i32(d, mi::kCurCycle, accu_cycles);
      put_meas_info_u16(d, mi::kStopStatus, uint16_t(mod_state[size_t(m)]));
      put_meas_info_f32(d, mi::kStopTime, since_cycle_start(now));
    }
    if (disp_rates != 0) copy_flow_rates(flow, cur);
  }
}

int new_fcs_info_from_template(int m, int ch, int16_t kind) {
  if (m < 0 || m >= kModuleSlots) return -1;
  auto& blocks = m_fcs_meas_info[size_t(m)];
  auto& records = m_fcs_minfo[size_t(m)];
  const int32_t count = std::min<int32_t>(no_of_fcs_info_blocks[size_t(m)],
                                          static_cast<int32_t>(std::min(blocks.size(), records.size())));
  // Index 0 is the fallback when no description with state 5 or higher belongs to the channel.
  int32_t tpl = 0;
  for (int32_t j = 0; j < count; ++j) {
    const meas_info_block* d = blocks[size_t(j)].get();
    if (d != nullptr && records[size_t(j)].state >= 5 && get_meas_info_u16(d, mi::kHistChannel) == ch) {
      tpl = j;
      break;
    }
  }
  // The template is copied by value because find_fcs_info_no may grow the record array, which
  // would leave a reference into it dangling. Without any description the copies stay zero.
  meas_info_block bytes{};
  MinfoRecord desc{};
  if (tpl < count) {
    if (blocks[size_t(tpl)] != nullptr) bytes = *blocks[size_t(tpl)];
    desc = records[size_t(tpl)];
  }
  const int j = find_fcs_info_no(m, ch, m, ch);
  if (j < 0 || size_t(j) >= blocks.size() || blocks[size_t(j)] == nullptr) return -1;
  meas_info_block* d = blocks[size_t(j)].get();
  *d = bytes;
  put_meas_info_u16(d, mi::kHistChannel, uint16_t(ch));
  put_meas_info_u16(d, mi::kCrossChannel, uint16_t(ch));
  put_meas_info_u16(d, mi::kModuleNo, uint16_t(m));
  put_meas_info_u16(d, mi::kCrossModule, uint16_t(m));
  MinfoRecord& e = records[size_t(j)];
  e = desc;
  e.kind = kind;
  e.state = 7;
  e.not_saved = 1;
  // The template's record has just overwritten the key that the search set, so it is written
  // again; otherwise the next search would miss this entry.
  e.first_block = fcs_channel_key(m, ch, ch);
  // A record with 0 blocks counts as empty in the save lists, so this makes the new description
  // eligible there.
  e.no_of_blocks = 1;
  ++m_total_fcs_minfo_not_saved[size_t(m)];
  return j;
}

// Frees the owned blocks, so pointers taken from m_fcs_meas_info must not be used afterwards.
void stop_info_reset() {
  for (auto& v : m_fcs_meas_info) v.clear();
  m_total_fcs_minfo_not_saved.fill(0);
  max_fifo_meas_info = 1024;
}

}  // namespace tpxm
