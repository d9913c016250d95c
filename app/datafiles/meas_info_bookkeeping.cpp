// Block and description bookkeeping over the description store and the page memory.
#include "app/datafiles/meas_info_bookkeeping.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "platform/clock/clock.h"

namespace tpxm {

namespace {

// Keeps three tables in step: which description number a memory block carries, how many blocks
// each description has and where they begin, and which description is current. Number 0 is the
// working description and numbers from 1 up are handed out by find_meas_info_no, which reuses a
// number once its block count is 0 on the active modules. Those counts must therefore be exact, so
// a block changes description through move_block_to_current_meas_info, which adjusts both records
// before it rewrites the block. In range mode actualize_m_info trims the neighbours instead.
MeasInfoAllocHook g_alloc_hook = nullptr;

constexpr int kUsedCode = 5;

BlockInfo* block_record(int m, int b) {
  if (b < 0 || size_t(b) >= m_block_info[m].size()) return nullptr;
  return m_block_info[m][size_t(b)];
}

// Out of range it hands back a static dummy set to 0 at that call, so a caller reads "unused" and
// a write to it never reaches the table.
int32_t& used_code(int m, int b) {
  static int32_t none = 0;
  if (b < 0 || size_t(b) >= m_block_used[m].size()) return none = 0;
  return m_block_used[m][size_t(b)];
}

// The block is measured data tied to description `d`.
bool tied_to(int m, int b, int d) {
  const BlockInfo* bi = block_record(m, b);
  return bi != nullptr && used_code(m, b) >= kUsedCode && bi->meas_info_no == d;
}

void clear_not_saved(int m, MinfoRecord& r) {
  if (r.not_saved != 0) {
    r.not_saved = 0;
    if (m_total_minfo_not_saved[m] > 0) --m_total_minfo_not_saved[m];
  }
}

}  // namespace

void set_meas_info_alloc_hook(MeasInfoAllocHook hook) { g_alloc_hook = hook; }

bool meas_info_alloc_fails() { return g_alloc_hook != nullptr && g_alloc_hook(); }

int find_meas_info_no() {
  for (int i = 1; i < no_of_meas_info_blocks; ++i) {
    int32_t sum = 0;
    // The sum runs over the active modules because one number is shared by the same description on
    // each of them; blocks on a single module are enough to keep it taken.
    for (int m = 0; m < kModuleSlots; ++m)
      if (mod_active[m] != 0) sum += m_minfo[m][i].no_of_blocks;
    if (sum == 0 || moments_mode != 0) return i;
  }
  if (no_of_meas_info_blocks >= kMaxMeasInfoBlocks) return -1;
  const int d = no_of_meas_info_blocks;
  bool failed = false;
  for (int m = 0; m < kModuleSlots && !failed; ++m) {
    if (mod_active[m] == 0 || m_meas_info[m] == nullptr) continue;
    if (meas_info_alloc_fails()) {
      failed = true;
      break;
    }
    meas_info_block* b = new_meas_info_block(m, d);
    if (b == nullptr) {
      failed = true;
      break;
    }
    std::memset(b->bytes, 0, sizeof b->bytes);
  }
  // The count has not been raised yet, so freeing number d on every slot takes back the modules
  // that succeeded before the failure and leaves the index as it was.
  if (failed) {
    for (int m = 0; m < kModuleSlots; ++m) free_meas_info_block(m, d);
    error("NOT_ALLOC", "meas_info");
    return -1;
  }
  ++no_of_meas_info_blocks;
  return d;
}

int update_meas_info_used() {
  const int d = find_meas_info_no();
  if (d < 0) return d;
  const int cur = cur_meas_info_no;
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0 || m_meas_info[m] == nullptr) continue;
    if (can_use_binfo != 0) {
      int32_t seen = 0;
      // The scan ends early once as many used blocks were seen as the module's total says, which
      // spares walking a long, mostly empty table.
      for (int b = 0; b < max_block_no && seen < m_total_block_used[m]; ++b) {
        if (used_code(m, b) < kUsedCode) continue;
        ++seen;
        BlockInfo* bi = block_record(m, b);
        if (bi == nullptr || bi->meas_info_no != 0) continue;
        bi->meas_info_no = int16_t(d);
        ++m_minfo[m][d].no_of_blocks;
      }
      // The record copy below overwrites the count just made for d. Putting it into record 0 first
      // lets it survive: with 3 blocks tied to d, record 0 gets 3 and the copy gives 3 back to d.
      if (cur == 0) m_minfo[m][0].no_of_blocks = m_minfo[m][d].no_of_blocks;
    }
    // A module without an allocated block for the current number falls back to the working
    // description.
    const meas_info_block* src =
        m_meas_info[m][cur] != nullptr ? m_meas_info[m][cur] : m_meas_info[m][0];
    meas_info_block* dst = m_meas_info[m][d];
    if (src != nullptr && dst != nullptr && src != dst) *dst = *src;
    m_minfo[m][d] = m_minfo[m][cur];
    if (cur != 0) m_minfo[m][d].no_of_blocks = 0;
  }
  cur_meas_info_no = uint16_t(d);
  return d;
}

int move_block_to_current_meas_info(int m, int b) {
  if (m < 0 || m >= kModuleSlots) return -1;
  BlockInfo* bi = block_record(m, b);
  if (bi == nullptr) return -1;
  const int cur = cur_meas_info_no;
  // An unused block may still hold an old number in its record. Taking it as 0 keeps a description
  // from losing a block it no longer counts.
  const int a = used_code(m, b) >= kUsedCode ? bi->meas_info_no : 0;
  if (a != cur) {
    if (a > 0 && a < kMaxMinfoRecords) {
      MinfoRecord& r = m_minfo[m][a];
      if (r.no_of_blocks > 0) --r.no_of_blocks;
      // Without blocks the description holds nothing unsaved, and its number may be given out
      // again: it is counted no more.
      if (r.no_of_blocks == 0) clear_not_saved(m, r);
      // The first block becomes the lowest block from the recorded one on that still carries
      // the description, the recorded one included: the rest of the program takes the first
      // block as the lowest carrier.
      if (r.no_of_blocks > 0 && b >= r.first_block) {
        // Block b still carries the old number here, since its record is rewritten at the end, so
        // it must be skipped by index. If b lay below first_block, the recorded first block stays
        // valid and no search is needed.
        for (int k = std::max(r.first_block, 0); k < max_block_no; ++k)
          if (k != b && tied_to(m, k, a)) {
            r.first_block = k;
            break;
          }
      }
    }
    ++m_minfo[m][cur].no_of_blocks;
  }
  bi->meas_info_no = int16_t(cur);
  return a;
}

// The move has to come before the use code is set: it reads the old code to decide whether the
// block's number counts. With the code already at 5, a stale number would be taken for a real tie.
void actualize_block_info(int m, int b) {
  if (move_block_to_current_meas_info(m, b) < 0) return;
  m_block_info[m][size_t(b)]->block_type = 1;
  int32_t& code = used_code(m, b);
  if (code < 4) ++m_total_block_used[m];
  code = kUsedCode;
  // The mark is tested first so that a block measured again before it is saved raises the total
  // once.
  if (size_t(b) < m_not_saved[m].size() && m_not_saved[m][size_t(b)] == 0) {
    m_not_saved[m][size_t(b)] = 1;
    ++m_total_not_saved[m];
  }
}

int actualize_m_info(int m) {
  if (m < 0 || m >= kModuleSlots) return 0;
  const MinfoRecord& c = m_minfo[m][cur_meas_info_no];
  // b to g is the current range and, below, d to f the other one, both ends included: first block
  // 10 with 5 blocks gives g = 14.
  const int32_t b = c.first_block, n = c.no_of_blocks, g = b + n - 1;
  if (n == 0) return 0;
  for (int i = 1; i < no_of_meas_info_blocks; ++i) {
    if (i == cur_meas_info_no) continue;
    MinfoRecord& r = m_minfo[m][i];
    if (r.no_of_blocks <= 0) continue;
    const int32_t d = r.first_block, f = d + r.no_of_blocks - 1;
    // The other range begins inside the current one and loses its head. With the current range 10
    // to 14 and the other 12 to 20, 20 - 14 = 6 blocks stay, from block 15 on; if it ends at 14 or
    // before, nothing is left.
    if (b <= d && d <= g) {
      if (g < f) {
        r.no_of_blocks = f - g;
        r.first_block = b + n;
      } else {
        r.no_of_blocks = 0;
      }
    } else if (d < b && b <= f) {
      r.no_of_blocks = g < f ? r.no_of_blocks - n : b - d;
    }
    if (r.no_of_blocks == 0) clear_not_saved(m, r);
  }
  return no_of_meas_info_blocks;
}

void stamp_meas_info(int m, meas_info_block* block, const meas_info_block* first,
                     bool rate_display_on, int32_t cur_page) {
  if (block == nullptr || m < 0 || m >= kModuleSlots) return;
  if (first != nullptr && first != block) {
    std::memcpy(block->bytes + mi::kTime, first->bytes + mi::kTime, mi::kTimeLength);
    std::memcpy(block->bytes + mi::kDate, first->bytes + mi::kDate, mi::kDateLength);
  } else {
    const plat::clock::LocalTime t = plat::clock::local_time();
    char text[32];
    // The remainders bound the width of each number, so the text keeps its fixed length whatever
    // the clock returns.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100,
                  t.second % 100);
    put_meas_info_text(block, mi::kTime, mi::kTimeLength, text);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.date.year % 10000, t.date.month % 100,
                  t.date.day % 100);
    put_meas_info_text(block, mi::kDate, mi::kDateLength, text);
  }
  const int16_t code = mod_info[m].module_type;
  char name[24] = {};
  // A negative code or one without a known name falls back to the text of the module type in
  // force, or to an empty name.
  if (code < 0 || get_module_name(uint16_t(code), name) == 0)
    std::snprintf(name, sizeof name, "%s", module_type_text != nullptr ? module_type_text : "");
  put_meas_info_text(block, mi::kModelName, mi::kModelNameLength, name);
  const std::array<char, kSerialNoLength>& serial = module_serial_no[m];
  char serial_text[mi::kSerialNoLength] = {};
  // At most one byte less than the buffer is copied into zeroed memory, so the text is terminated
  // even when the serial number fills its whole array.
  std::memcpy(serial_text, serial.data(), std::min<size_t>(serial.size(), sizeof serial_text - 1));
  put_meas_info_text(block, mi::kSerialNo, mi::kSerialNoLength, serial_text);
  put_meas_info_u16(block, mi::kModuleType, uint16_t(code));
  put_meas_info_u16(block, mi::kFpgaVersion, fpga_version[size_t(m)]);
  reset_StopInfo(block, rate_display_on, cur_page);
}

void release_numbered_meas_info() {
  for (int m = 0; m < kModuleSlots; ++m) {
    for (int i = 1; i < kMaxMinfoRecords; ++i) {
      m_minfo[m][i] = MinfoRecord{};
      free_meas_info_block(m, i);
    }
  }
  no_of_meas_info_blocks = 1;
  cur_meas_info_no = 0;
  // With no valid active module the two shortcuts point to slot 0. The loops above start at 1, so
  // description 0 is kept and the count goes back to 1.
  const size_t a = act_mod >= 0 && act_mod < kModuleSlots ? size_t(act_mod) : 0;
  meas_info = m_meas_info[a];
  cur_meas_info = m_cur_meas_info[a];
}

}  // namespace tpxm
