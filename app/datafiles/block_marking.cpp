// Marking the blocks of a measurement and stamping its description.
#include "app/datafiles/block_marking.h"

#include <algorithm>
#include <cstring>

#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"

namespace tpxm {

std::vector<int16_t> scan_meas_info_store;

namespace {

constexpr int16_t kDescriptionInUse = 5;

MinfoRecord& current_record(int m) { return m_minfo[size_t(m)][cur_meas_info_no]; }

meas_info_block* current_description(int m) {
  meas_info_block** table = m_meas_info[size_t(m)];
  return table != nullptr ? table[cur_meas_info_no] : nullptr;
}

// The data kind of a measurement's description: histogram data, or moments.
int16_t measured_kind() {
  if (moments_mode == 0) return 1;
  return int16_t(10 | 0x200 | ((MOMpar[0].flags & 1) != 0 ? 0x100 : 0));
}

// used: the current description is in use and not saved (counted when it was not marked);
// else its not-saved mark goes.
void mark_record(int m, int used) {
  MinfoRecord& r = current_record(m);
  if (used != 0) {
    r.kind = measured_kind();
    r.state = kDescriptionInUse;
    if (r.not_saved == 0) ++m_total_minfo_not_saved[size_t(m)];
    r.not_saved = 1;
  } else if (r.not_saved != 0) {
    r.not_saved = 0;
    if (m_total_minfo_not_saved[size_t(m)] > 0) --m_total_minfo_not_saved[size_t(m)];
  }
}

void clear_page_read(int m, int64_t index) {
  std::vector<uint8_t>& read = m_page_read[size_t(m)];
  if (index >= 0 && index < int64_t(read.size())) read[size_t(index)] = 0;
}

// Pages of one bank the page-read marks can hold.
int32_t pages_with_marks() { return max_bank > 0 ? total_block / max_bank : 0; }

void unmark_block(int m, int64_t b) {
  std::vector<uint8_t>& marks = m_not_saved[size_t(m)];
  if (b < 0 || b >= int64_t(marks.size()) || marks[size_t(b)] == 0) return;
  marks[size_t(b)] = 0;
  if (m_total_not_saved[size_t(m)] > 0) --m_total_not_saved[size_t(m)];
}

// Block mode: ties blocks first .. first + n - 1 to the current description (their 3D curves
// must be rebuilt), or removes their not-saved marks.
void mark_blocks(int m, int64_t first, int64_t n, int used) {
  std::vector<uint8_t>& curve3d = m_curve3D_generated[size_t(m)];
  for (int64_t b = first; b < first + n; ++b) {
    if (used == 0) {
      unmark_block(m, b);
      continue;
    }
    actualize_block_info(m, int(b));
    if (b >= 0 && b < int64_t(curve3d.size())) curve3d[size_t(b)] = 0;
  }
}

// The current description gets the range first .. first + n - 1: tied block by block, or as
// its range with the other ranges trimmed. used = 0 only removes not-saved marks (block mode).
void mark_range(int m, int64_t first, int64_t n, int used) {
  if (used != 0) current_record(m).first_block = int32_t(first);
  if (can_use_binfo != 0) {
    mark_blocks(m, first, n, used);
  } else if (used != 0) {
    current_record(m).no_of_blocks = int32_t(n);
    (void)actualize_m_info(m);
  }
}

// The working description becomes a numbered one. Its not-saved mark, counted once, now
// belongs to the copy, so the working record loses it: the next measurement counts anew.
int number_working_description() {
  const int d = update_meas_info_used();
  if (d > 0)
    for (int m = 0; m < kModuleSlots; ++m)
      if (mod_active[size_t(m)] != 0) m_minfo[size_t(m)][0].not_saved = 0;
  return d;
}

// Pages a measurement of the current mode fills.
int32_t pages_to_fill() {
  if (meas_mode == kModeOsci) return 0;
  if (meas_mode < kModeScanSyncIn) return no_of_steps;
  if (flow_mode != 0) return scan_mode != 0 ? 1 : max_page;
  return image_mode > 0 ? no_of_steps : 0;
}

// FIFO modes: the block marks of slot m are discarded.
void clear_block_marks(int m) {
  const size_t j = size_t(m);
  if (m_total_not_saved[j] != 0 || m_total_block_used[j] != 0) {
    std::fill(m_not_saved[j].begin(), m_not_saved[j].end(), uint8_t{0});
    std::fill(m_block_used[j].begin(), m_block_used[j].end(), 0);
    std::fill(m_page_read[j].begin(), m_page_read[j].end(), uint8_t{0});
    std::fill(tpx_buf_header[j].begin(), tpx_buf_header[j].end(), BlockInfo{});
  }
  m_total_not_saved[j] = m_total_block_used[j] = m_total_minfo_not_saved[j] = 0;
  rate_meas_no[j] = -1;
}

// Marks the pages of the measurement of slot m (not FIFO). False when the work went to
// mark_image_blocks, which marks every slot itself.
bool mark_module_pages(int m, int used, int32_t count) {
  if (cur_meas_info_no == 0 && used != 0) m_minfo[size_t(m)][0].no_of_blocks = 0;
  mark_record(m, used);
  const int64_t bank_entry = int64_t{mem_bank & 1} * max_page;
  if (count > 0 && (incr_page_address != 0 || meas_mode >= kModeScanSyncIn)) {
    if (used != 0 && count < pages_with_marks())
      for (int32_t k = 0; k < count; ++k)
        clear_page_read(m, (int64_t{meas_page} - 1 + k) % std::max(max_page, 1) + bank_entry);
    if (image_mode > 0) {
      mark_image_blocks(count, used);
      return false;
    }
    const int64_t first = int64_t{meas_page - 1} * blocks_per_page + bank_offset;
    mark_range(m, first, int64_t{count} * blocks_per_page, used);
  } else if (D2_disp_mode == 2) {
    const int64_t n = int64_t{max_curve} * max_twin;
    const int64_t first = int64_t{meas_page - 1} * n + bank_offset;
    if (used != 0 && meas_page <= pages_with_marks())
      clear_page_read(m, int64_t{meas_page} - 1 + int64_t{mem_bank} * max_page);
    mark_range(m, first, n, used);
  } else {
    const int64_t first = int64_t{meas_page - 1} * blocks_per_page + bank_offset;
    if (used != 0 && meas_page <= pages_with_marks())
      clear_page_read(m, int64_t{meas_page} - 1 + bank_entry);
    mark_range(m, first, blocks_per_page, used);
  }
  return true;
}

}  // namespace

void mark_used_blocks(int used) {
  if (system_status != STAT_IDLE && system_status != STAT_STOP) return;
  // FIFO modes: every numbered description goes, of every slot, before any slot is stamped
  if (fifo_mode != 0) release_numbered_meas_info();
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[size_t(m)] == 0) continue;
    if (fifo_mode != 0) {
      clear_block_marks(m);
    } else {
      if (!mark_module_pages(m, used, pages_to_fill())) return;
      if (used == 0) return;  // unmarking covers the first active module only
    }
    stamp_meas_info(m, current_description(m), nullptr, disp_rates != 0, meas_page);
  }
  if (fifo_mode == 0 && cur_meas_info_no == 0) (void)number_working_description();
}

void mark_image_blocks(int steps, int used) {
  steps = std::max(steps, 0);
  if (used != 0) {
    scan_meas_info_store.resize(size_t(steps));
    scan_meas_info_no = scan_meas_info_store.data();
  }
  const int64_t bank_entry = int64_t{mem_bank & 1} * max_page;
  int32_t p = meas_page - 1;
  int first_no = -1;
  bool stamped = false;
  meas_info_block first_stamp{};  // time and date of the first stamped step
  for (int i = 0; i < steps; ++i) {
    for (int j = 0; j < kModuleSlots; ++j) {
      if (mod_active[size_t(j)] == 0) continue;
      mark_record(j, used);
      const int64_t first = bank_offset + int64_t{p} * blocks_per_page;
      if (used == 0) {
        if (can_use_binfo != 0) mark_blocks(j, first, blocks_per_page, 0);
        continue;
      }
      if (cur_meas_info_no == 0) m_minfo[size_t(j)][0].no_of_blocks = 0;
      meas_info_block* d = current_description(j);
      put_meas_info_u16(d, mi::kFirstPage, uint16_t(p + 1));
      if (p < pages_with_marks()) clear_page_read(j, p + bank_entry);
      mark_range(j, first, blocks_per_page, 1);
      stamp_meas_info(j, d, stamped ? &first_stamp : nullptr, disp_rates != 0, meas_page);
      if (!stamped && d != nullptr) {
        first_stamp = *d;
        stamped = true;
      }
    }
    if (used != 0) {
      const int d = cur_meas_info_no == 0 ? number_working_description() : cur_meas_info_no;
      if (d >= 0) {
        scan_meas_info_store[size_t(i)] = int16_t(d);
        if (first_no < 0) first_no = d;
        cur_meas_info_no = 0;
      }
    }
    if (++p >= max_page) p = 0;
  }
  if (used != 0 && first_no >= 0) cur_meas_info_no = uint16_t(first_no);
}

void block_marking_reset() {
  if (scan_meas_info_no == scan_meas_info_store.data()) scan_meas_info_no = nullptr;
  std::vector<int16_t>().swap(scan_meas_info_store);
}

}  // namespace tpxm
