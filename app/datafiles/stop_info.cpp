// Stop info and the histogram descriptions of a FIFO run.
#include "app/datafiles/stop_info.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/shell/error_report.h"

namespace tpxm {

std::array<std::vector<std::unique_ptr<meas_info_block>>, kModuleSlots> m_fcs_meas_info;
std::array<int32_t, kModuleSlots> m_total_fcs_minfo_not_saved{};
int32_t max_fifo_meas_info = 1024;

void reset_StopInfo(meas_info_block* block, bool rate_display_on, int32_t cur_page) {
  if (block == nullptr) return;
  std::memset(block->bytes + mi::kStopStatus, 0, mi::kStopInfoLength);
  put_meas_info_u16(block, mi::kStopFlags, rate_display_on ? 0x8000 : 0);
  put_meas_info_i32(block, mi::kCurPage, cur_page);
  for (int k = 0; k < mi::kRates; ++k) {
    put_meas_info_f32(block, mi::kMinRates + 4 * k, -1.0f);
    put_meas_info_f32(block, mi::kMaxRates + 4 * k, -1.0f);
  }
}

int32_t done_count(int32_t total, int32_t remaining) {
  const int32_t done = total - remaining;
  return done == 0 ? 1 : done;
}

void copy_flow_rates(meas_info_block* flow, meas_info_block* cur) {
  if (flow == nullptr || cur == nullptr || flow == cur) return;
  constexpr int kRateBytes = 2 * 4 * mi::kRates;  // min_rates and max_rates
  const auto copy = [](meas_info_block* to, const meas_info_block* from) {
    std::memcpy(to->bytes + mi::kMinRates, from->bytes + mi::kMinRates, kRateBytes);
  };
  if (get_meas_info_i32(flow, mi::kCurStep) > 1)
    copy(flow, cur);
  else if (get_meas_info_f32(flow, mi::kMaxRates) != -1.0f || get_meas_info_f32(cur, mi::kMaxRates) < 0.0f)
    copy(cur, flow);
  else
    copy(flow, cur);
}

void reset_step_StopInfo(int m, int steps, bool rate_display_on, int32_t cur_page) {
  if (m < 0 || m >= kModuleSlots || m_meas_info[m] == nullptr) return;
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
  const bool need_block = at >= blocks.size() || blocks[at] == nullptr;
  std::unique_ptr<meas_info_block> fresh;
  if (need_block) {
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

void stop_info_reset() {
  for (auto& v : m_fcs_meas_info) v.clear();
  m_total_fcs_minfo_not_saved.fill(0);
  max_fifo_meas_info = 1024;
}

}  // namespace tpxm
