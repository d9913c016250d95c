// The counter-overflow correction of the main window's decay traces.
#include "app/measure/overflow_correction.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "common/alloc.h"

namespace tpxm {

// Sums decay curves over repeated overflow stops and finally scales them back to 16 bits. g_sums
// owns the 32-bit sums and each trace's ovfl points into them, so buffers must be allocated before
// update_overflow_buffers can add anything. make_correction has to run before
// deallocate_overflow_buffers, which drops the sums and the stop flag. The corrected curves go
// through write_data_block into the page memory, and the block and page codes are set afterwards.
float overflow_count = 0.0f;
int16_t overflow_stop_seen = 0;
int16_t correct_ovfl = 0;
int32_t correct = 0;
int16_t correction_done = 0;

namespace {

constexpr int kDecayTraces = kTracesPerKind;  // the main window's traces 0..7
constexpr float kMaxStops = 65535.0f;

// The sums behind each decay trace's ovfl pointer.
std::array<std::vector<uint32_t>, kDecayTraces> g_sums;

bool corrected(const trace_2d& t) {
  return t.active != 0 && t.ovfl != nullptr && t.module >= 0 && t.module < kModuleSlots;
}

// Points accumulated and scaled: those the active window shows, never more than a sum buffer.
int32_t shown_points() {
  // The sums were sized by block_length when allocated, so it must not grow while they exist. The
  // inner max keeps the upper bound from falling below 0, which std::clamp requires.
  return std::clamp(active_gr != nullptr ? active_gr->disp_points : 0, 0, std::max(block_length, 0));
}
// Points written back: the window's whole curve, never more than a block.
int32_t curve_points() {
  return std::clamp(active_gr != nullptr ? active_gr->points : 0, 0, std::max(block_length, 0));
}

void store_factor(int module, float factor) {
  meas_info_block** blocks = m_meas_info[static_cast<size_t>(module)];
  if (blocks == nullptr || cur_meas_info_no >= kMaxMeasInfoBlocks) return;
  put_meas_info_f32(blocks[cur_meas_info_no], mi::kOvflFactor, factor);
}

// Trace numbers count from 1, block numbers from 0. With max_curve 4, max_frame and scan_rout_mode
// 1 and bank_offset 0, curve 3 of frame 1 on page 2 is block 2 + 0 + 4 = 6.
void mark_corrected(const trace_2d& t) {
  const int32_t page = t.page - 1;
  const int64_t block = int64_t{t.curve - 1} + int64_t{t.frame - 1} * max_curve * scan_rout_mode +
                        int64_t{max_curve} * max_frame * page + bank_offset;
  if (can_use_binfo == 0 && max_bank > 0 && t.page <= total_block / max_bank) {
    std::vector<uint8_t>& marks = m_page_read[static_cast<size_t>(t.module)];
    const int64_t e = page + int64_t{mem_bank & 1} * max_page;
    // In the page layout write_data_block sets no mark. Without this one, a later hardware read
    // would take the page as unread and fetch the module's data over the corrected curve.
    if (e >= 0 && e < static_cast<int64_t>(marks.size())) marks[static_cast<size_t>(e)] = 6;
  }
  set_block_used(static_cast<int>(block), static_cast<int>(block + 1), 6, t.module);
  set_page_used(page, page + 1, 6, t.module, mem_bank);
}

}  // namespace

int16_t allocate_overflow_buffers() {
  for (int i = 0; i < kDecayTraces; ++i) {
    // This moves the shared trace pointer, which is left on the last decay trace after the loop.
    trace = &traces[static_cast<size_t>(i)];
    if (trace->active == 0 || trace->page != act_page + 1) continue;
    // Skipping existing buffers lets count_overflow_stop call this in mid-measurement without
    // losing sums.
    if (trace->ovfl != nullptr) continue;
    std::vector<uint32_t>& sums = g_sums[static_cast<size_t>(i)];
    const size_t n = static_cast<size_t>(std::max(block_length, 0));
    bool ok = n > 0 && !qd::alloc_refused("overflow sums", n * sizeof(uint32_t));
    if (ok) {
      try {
        sums.assign(n, 0);
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
    if (!ok) {
      // One failure also frees the buffers that held sums from earlier stops.
      deallocate_overflow_buffers();
      return 0;
    }
    trace->ovfl = sums.data();
  }
  return 1;
}

void deallocate_overflow_buffers() {
  for (int i = 0; i < kDecayTraces; ++i) {
    trace = &traces[static_cast<size_t>(i)];
    // Swapping with an empty vector releases the storage; clear() would keep the capacity.
    std::vector<uint32_t>().swap(g_sums[static_cast<size_t>(i)]);
    trace->ovfl = nullptr;
  }
  overflow_stop_seen = 0;
}

void update_overflow_buffers() {
  const int32_t k = shown_points();
  for (int i = 0; i < kDecayTraces; ++i) {
    trace = &traces[static_cast<size_t>(i)];
    if (trace->active == 0 || trace->ovfl == nullptr || trace->data16 == nullptr) continue;
    for (int32_t j = 0; j < k; ++j) trace->ovfl[j] += trace->data16[j];
  }
}

int16_t count_overflow_stop() {
  overflow_stop_seen = 1;
  overflow_count += 1.0f;
  // The 65536th stop is the first to pass this test and restart the count.
  if (overflow_count <= kMaxStops) return 1;
  overflow_count = 0.0f;
  return allocate_overflow_buffers();
}

void make_correction() {
  if (overflow_count == 0.0f && overflow_stop_seen == 0) return;
  const int32_t k = shown_points();
  uint32_t m = 0;
  for (int i = 0; i < kDecayTraces; ++i) {
    trace = &traces[static_cast<size_t>(i)];
    if (!corrected(*trace)) continue;
    // One maximum over all traces gives them a common factor, so curves stay comparable.
    for (int32_t j = 0; j < k; ++j) m = std::max(m, trace->ovfl[j]);
  }
  // A largest sum of 131070 gives factor 2, so a sum of 1001 becomes 500, the fraction being
  // dropped. Below 65535 the factor is under 1 and the curves are scaled up.
  overflow_count = static_cast<float>(static_cast<double>(m) / 65535.0);
  const double factor = overflow_count;
  const int32_t l = curve_points();
  for (int i = 0; i < kDecayTraces; ++i) {
    trace = &traces[static_cast<size_t>(i)];
    if (!corrected(*trace) || trace->data16 == nullptr) continue;
    for (int32_t j = 0; j < k; ++j) {
      // every sum is 0 when the factor is: the points are 0 then, without a division
      const double q = factor == 0.0 ? 0.0 : trace->ovfl[j] / factor;
      trace->data16[j] = static_cast<uint16_t>(static_cast<uint32_t>(q));
    }
    if (l > 0)
      write_data_block(static_cast<int16_t>(trace->module), trace->curve - 1, trace->frame - 1,
                       trace->page - 1, 0, l - 1, trace->data16, 0);
    store_factor(trace->module, overflow_count);
    // Must follow the write: in the block layout write_data_block ORs 3 into the code, which would
    // turn a 6 set earlier into 7.
    mark_corrected(*trace);
  }
  display_data = 0;
}


void overflow_correction_reset() {
  for (int i = 0; i < kDecayTraces; ++i) {
    std::vector<uint32_t>().swap(g_sums[static_cast<size_t>(i)]);
    traces[static_cast<size_t>(i)].ovfl = nullptr;
  }
  overflow_count = 0.0f;
  overflow_stop_seen = 0;
  correct_ovfl = 0;
  correct = 0;
  correction_done = 0;
}

}  // namespace tpxm
