// The page memory and its block bookkeeping.
#include "app/measure/page_memory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "app/analysis/calc_shared.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/settings_defaults.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "common/utilities.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

std::array<std::vector<uint16_t>, kModuleSlots> tpx_buf;
std::array<std::vector<uint8_t>, kModuleSlots> m_not_saved;
std::array<std::vector<BlockInfo>, kModuleSlots> tpx_buf_header;
std::array<std::vector<BlockInfo*>, kModuleSlots> m_block_info;
std::array<int32_t, kModuleSlots> m_total_block_used{};
std::array<int32_t, kModuleSlots> m_total_not_saved{};
std::array<int32_t, kModuleSlots> m_total_minfo_not_saved{};

namespace {

constexpr uint16_t kFillRunning = 0x8000;  // module state: a memory fill goes on
constexpr double kFillTimeout = 2.5;       // seconds a module may take for a fill
constexpr double kFillPoll = 0.001;        // pause between two state polls of a fill
constexpr int16_t kErrFillTimeout = -25;   // the library's "timeout during filling" code
constexpr int16_t kErrNothingRead = -1;

PageMemoryAllocHook g_alloc_hook = nullptr;

bool slot_selected(int j, int module) {
  return mod_active[static_cast<size_t>(j)] != 0 && (module == -1 || module == j);
}

// A code of 4 or more is a whole state and replaces; a smaller one is a flag and is ORed in.
int32_t merged_code(int32_t old, int32_t code) { return code >= 4 ? code : old | code; }

template <class V>
bool inside(const V& v, int64_t index) {
  return index >= 0 && index < static_cast<int64_t>(v.size());
}

void put_code(std::vector<int32_t>& used, int64_t index, int32_t code) {
  if (inside(used, index)) used[static_cast<size_t>(index)] = merged_code(used[static_cast<size_t>(index)], code);
}

void assign_code(std::vector<int32_t>& used, int64_t index, int32_t code) {
  if (inside(used, index)) used[static_cast<size_t>(index)] = code;
}

// Applies `op` to the entries first .. end - 1 of `used` that exist.
template <class Op>
void for_entries(std::vector<int32_t>& used, int64_t first, int64_t end, Op op) {
  const int64_t lo = std::max<int64_t>(first, 0);
  const int64_t hi = std::min<int64_t>(end, static_cast<int64_t>(used.size()));
  for (int64_t b = lo; b < hi; ++b) op(used[static_cast<size_t>(b)]);
}

// Pages of one bank that the page entries can hold; the page layout is usable only when a
// whole bank fits.
int32_t pages_per_bank_entries() { return max_bank > 0 ? total_block / max_bank : 0; }
bool page_layout_usable() { return max_bank > 0 && pages_per_bank_entries() >= max_page; }

int64_t block_index(int32_t block, int32_t frame, int32_t page) {
  return int64_t{bank_offset} + int64_t{frame} * max_curve * scan_rout_mode +
         int64_t{page} * blocks_per_page + block;
}

int64_t words_per_point() { return evt_module != 0 ? 2 : 1; }

// Where page `page` of the current bank lies in the copy (16-bit words): bank b's pages follow
// the max_page pages of bank 0.
int64_t page_word_offset(int32_t page) {
  return (int64_t{mem_bank & 1} * max_page + page) * page_length;
}

// Where point `from` of a block lies in the copy (16-bit words). The page layout places it
// inside its page, so that pages read whole and single blocks agree in every bank.
int64_t point_word_offset(int32_t block, int32_t frame, int32_t page, int32_t from) {
  const int64_t w = words_per_point();
  if (can_use_binfo != 0) return (block_index(block, frame, page) * block_length + from) * w;
  const int64_t in_page = int64_t{frame} * max_curve * scan_rout_mode + block;
  return page_word_offset(page) + (in_page * block_length + from) * w;
}

bool copy_holds(int16_t module, int64_t word, int64_t words) {
  const std::vector<uint16_t>& buf = tpx_buf[static_cast<size_t>(module)];
  return word >= 0 && words >= 0 && word + words <= static_cast<int64_t>(buf.size());
}

bool histogram_on_hardware() { return hardware != 0 && fifo_type == 0; }

// The module's own read of points from..to into data[from..]. The library takes `to` as the
// unsigned 16-bit number of the last point, so a block of 65536 points is read to its end.
int16_t read_from_module(int16_t module, int32_t block, int32_t frame, int32_t page, int32_t from,
                         int32_t to, uint16_t* data) {
  return TPX_read_block(module, block, frame, page, static_cast<int16_t>(from),
                        static_cast<int16_t>(static_cast<uint16_t>(to)), data);
}

int16_t read_mcs_image(int16_t module, int32_t block, int32_t frame, int32_t from, int32_t n,
                       uint16_t* data) {
  // the analysis sizes and counts into the images under the result lock
  const std::lock_guard<std::mutex> hold(fcs_result_lock);
  auto& buffers = mcs_img_buffer[static_cast<size_t>(module)];
  if (!inside(buffers, frame)) return kErrNothingRead;
  const std::vector<uint16_t>& buf = buffers[static_cast<size_t>(frame)];
  const int64_t o = int64_t{from} + int64_t{block} * MIMGpar.time_bins;
  if (buf.empty() || o < 0 || o + n > static_cast<int64_t>(buf.size())) return kErrNothingRead;
  load_counts(buf.data() + o, static_cast<size_t>(n), data + from);
  return 0;
}

// Serves a read from the copy; -1 when the copy does not reach the points.
int16_t read_from_copy(int16_t module, int64_t word, int64_t words, uint16_t* dest) {
  if (!copy_holds(module, word, words)) return kErrNothingRead;
  load_counts(tpx_buf[static_cast<size_t>(module)].data() + word, static_cast<size_t>(words), dest);
  return 0;
}

void store_in_copy(int16_t module, int64_t word, int64_t words, const uint16_t* src) {
  if (copy_holds(module, word, words))
    store_counts(src, static_cast<size_t>(words), tpx_buf[static_cast<size_t>(module)].data() + word);
}

int16_t read_block_layout(int16_t module, int32_t block, int32_t frame, int32_t page,
                          int32_t from, int32_t to, uint16_t* data) {
  std::vector<int32_t>& used = m_block_used[static_cast<size_t>(module)];
  const int64_t h = block_index(block, frame, page);
  const int64_t w = words_per_point();
  const int64_t n = int64_t{to} - from + 1;
  const int64_t word = point_word_offset(block, frame, page, from);
  uint16_t* dest = data + from * w;
  const bool valid = inside(used, h) && (used[static_cast<size_t>(h)] & 2) != 0;
  const bool cached = copy_holds(module, word, n * w);
  if (histogram_on_hardware() && (!valid || !cached)) {
    const int16_t rc = read_from_module(module, block, frame, page, from, to, data);
    // only a whole block read after the run makes the copy valid
    if (rc == 0 && measure_in_progress == 0 && n >= block_length && cached && inside(used, h)) {
      used[static_cast<size_t>(h)] |= 2;
      store_in_copy(module, word, n * w, dest);
    }
    return rc;
  }
  return read_from_copy(module, word, n * w, dest);
}

int16_t read_page_layout(int16_t module, int32_t block, int32_t frame, int32_t page,
                         int32_t from, int32_t to, uint16_t* data) {
  std::vector<int32_t>& used = m_block_used[static_cast<size_t>(module)];
  std::vector<uint8_t>& marks = m_page_read[static_cast<size_t>(module)];
  const int64_t e = int64_t{page} + int64_t{mem_bank & 1} * max_page;
  const int64_t w = words_per_point();
  const int64_t n = int64_t{to} - from + 1;
  const int64_t word = point_word_offset(block, frame, page, from);
  uint16_t* dest = data + from * w;
  const int64_t page_word = page_word_offset(page);
  const bool page_fits = page >= 0 && copy_holds(module, page_word, page_length);
  // 0 the copy of the page is valid, 1 not yet read, 2 not tracked (no entry or no room)
  int state = 2;
  if (page < pages_per_bank_entries() && inside(marks, e) && page_fits)
    state = marks[static_cast<size_t>(e)] == 0 ? 1 : 0;
  if (histogram_on_hardware() && state != 0) {
    if (measure_in_progress != 0 || !page_fits) {
      // a page that has no room in the copy is read from the module every time
      const int16_t rc = read_from_module(module, block, frame, page, from, to, data);
      if (rc == 0 && page_fits) store_in_copy(module, word, n * w, dest);
      return rc;
    }
    uint16_t* page_data = tpx_buf[static_cast<size_t>(module)].data() + page_word;
    // a module that cannot read whole pages (EVT) gives the block itself, marking nothing
    if (TPX_read_data_page(module, page, page, page_data) < 0)
      return read_from_module(module, block, frame, page, from, to, data);
    if (state == 1) {
      marks[static_cast<size_t>(e)] = 6;
      if (inside(used, e)) used[static_cast<size_t>(e)] |= 2;
    }
  }
  return read_from_copy(module, word, n * w, dest);
}

// One allocation of allocate_page_memory: false when the hook refuses it or memory is short.
template <class V>
bool allocate(V& v, size_t count, const char* name) {
  using T = typename V::value_type;
  if (g_alloc_hook != nullptr && g_alloc_hook(name, count * sizeof(T))) return false;
  try {
    v.assign(count, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool allocate_bookkeeping(size_t j, size_t blocks) {
  constexpr const char* kName = "tpx_buffer_header";
  if (!allocate(m_page_read[j], blocks, kName) || !allocate(m_block_used[j], blocks + 1, kName) ||
      !allocate(m_not_saved[j], blocks + 1, kName) ||
      !allocate(tpx_buf_header[j], blocks + 1, kName) ||
      !allocate(m_block_info[j], blocks + 1, kName) ||
      !allocate(m_curve3D_generated[j], blocks, kName))
    return false;
  for (size_t b = 0; b <= blocks; ++b) m_block_info[j][b] = &tpx_buf_header[j][b];
  return true;
}

void free_slot(size_t j) {
  std::vector<uint16_t>().swap(tpx_buf[j]);
  std::vector<uint8_t>().swap(m_page_read[j]);
  std::vector<int32_t>().swap(m_block_used[j]);
  std::vector<uint8_t>().swap(m_not_saved[j]);
  std::vector<BlockInfo>().swap(tpx_buf_header[j]);
  std::vector<BlockInfo*>().swap(m_block_info[j]);
  std::vector<uint8_t>().swap(m_curve3D_generated[j]);
}

// The description table of slot j beside its blocks: the array of description numbers with
// the working description as entry 0 (an existing working description is taken over).
bool allocate_descriptions(size_t j) {
  if (g_alloc_hook != nullptr &&
      g_alloc_hook("meas_info", kMaxMeasInfoBlocks * sizeof(meas_info_block*)))
    return false;
  return allocate_meas_info(static_cast<int>(j)) == 0;
}

}  // namespace

BlockInfo** block_info = nullptr;
uint16_t* tpx_buffer = nullptr;

void take_active_module_memory() {
  const size_t a = static_cast<size_t>(std::clamp<int>(act_mod, 0, kModuleSlots - 1));
  block_info = m_block_info[a].empty() ? nullptr : m_block_info[a].data();
  tpx_buffer = tpx_buf[a].empty() ? nullptr : tpx_buf[a].data();
}

int16_t allocate_page_memory(int32_t buf_bytes) {
  const bool taken = block_info != nullptr || tpx_buffer != nullptr;
  free_page_memory();
  tpx_buf_size = std::max(buf_bytes, 0) & ~1;
  const size_t blocks = static_cast<size_t>(std::max(total_block, 0));
  for (size_t j = 0; j < kModuleSlots; ++j) {
    m_total_block_used[j] = m_total_not_saved[j] = m_total_minfo_not_saved[j] = 0;
    if (mod_active[j] == 0) continue;
    if (!allocate_bookkeeping(j, blocks)) {
      free_page_memory();
      (void)error("NOT_ALLOC", "tpx_buffer_header");
      return -1;
    }
    if (!allocate_descriptions(j)) {
      free_page_memory();
      (void)error("NOT_ALLOC", "meas_info");
      return -1;
    }
  }
  // the active module's tables are the current ones, its working description current
  const size_t a = static_cast<size_t>(std::clamp<int>(act_mod, 0, kModuleSlots - 1));
  meas_info = m_meas_info[a];
  cur_meas_info = m_cur_meas_info[a];
  int16_t result = 0;
  for (size_t j = 0; j < kModuleSlots; ++j) {
    if (mod_active[j] == 0) continue;
    if (!allocate(tpx_buf[j], static_cast<size_t>(tpx_buf_size) / 2, "tpx_buffer")) {
      (void)error("NOT_ALLOC", "tpx_buffer");
      result = -2;
    }
  }
  if (taken) take_active_module_memory();
  return result;
}

void free_page_memory() {
  // nothing keeps pointing into the storage freed here
  block_info = nullptr;
  tpx_buffer = nullptr;
  for (size_t j = 0; j < kModuleSlots; ++j) free_slot(j);
  // the numbered descriptions and their index records describe blocks that are gone
  release_numbered_meas_info();
  for (auto& slot : m_minfo) slot[0] = MinfoRecord{};
}

void invalidate_page(int module) {
  for (int j = 0; j < kModuleSlots; ++j) {
    if (!slot_selected(j, module)) continue;
    std::vector<int32_t>& used = m_block_used[static_cast<size_t>(j)];
    const bool blocks = can_use_binfo != 0;
    const bool pages = !blocks && page_layout_usable();
    auto mark_blocks = [&](int64_t first, int64_t count) {
      for_entries(used, first, first + count, [](int32_t& code) { code = 5; });
    };
    if (D2_disp_mode == 2) {
      if (blocks)
        mark_blocks(int64_t{bank_offset} + int64_t{i_page} * max_curve,
                    int64_t{max_curve} * max_twin);
      else if (pages)
        assign_code(used, i_page, 5);
      continue;
    }
    const int64_t bank_entry = int64_t{mem_bank & 1} * max_page;
    int32_t p = meas_page - 1;
    int64_t c = bank_offset + int64_t{p} * blocks_per_page;
    auto mark_page = [&] {
      if (blocks)
        mark_blocks(c, blocks_per_page);
      else if (pages)
        assign_code(used, p + bank_entry, 5);
    };
    if (incr_page_address != 0) {
      for (int32_t s = 0; s < no_of_steps; ++s) {
        mark_page();
        c += blocks_per_page;
        if (++p >= max_page) {
          p = 0;
          c = bank_offset;
        }
      }
    } else if (flow_mode != 0) {
      // the page layout marks the bank through its page entries, which all lie in the array
      if (blocks)
        mark_blocks(bank_offset, blocks_per_bank);
      else if (pages)
        for (int32_t k = 0; k < max_page; ++k) assign_code(used, k + bank_entry, 5);
    } else {
      mark_page();
    }
  }
}

int16_t test_fill_state() {
  for (int16_t j = 0; j < kModuleSlots; ++j) {
    if (mod_active[static_cast<size_t>(j)] == 0) continue;
    const double start = qd::QDTimer();
    for (;;) {
      int16_t state = 0;
      const int16_t rc = TPX_test_state(j, &state);
      if (rc < 0) return rc;
      if ((static_cast<uint16_t>(state) & kFillRunning) == 0) break;
      if (qd::QDTimer() - start > kFillTimeout) return kErrFillTimeout;
      qd::QDDelay(kFillPoll);
    }
  }
  return 0;
}

void set_block_used(int first, int end, int code, int module) {
  const int32_t descriptions = std::min(no_of_meas_info_blocks, kMaxMinfoRecords);
  for (int j = 0; j < kModuleSlots; ++j) {
    if (!slot_selected(j, module)) continue;
    if (can_use_binfo != 0)
      for_entries(m_block_used[static_cast<size_t>(j)], first, end,
                  [code](int32_t& c) { c = merged_code(c, code); });
    for (int32_t d = 1; d < descriptions; ++d) {
      MinfoRecord& r = m_minfo[static_cast<size_t>(j)][static_cast<size_t>(d)];
      if (r.no_of_blocks == 0) continue;
      const int64_t s = r.first_block;
      const int64_t e = s + r.no_of_blocks - 1;
      if ((s >= first && s < end) || (s < first && first <= e))
        r.state = static_cast<int16_t>(merged_code(r.state, code));
    }
  }
}

void set_page_used(int first, int end, int code, int module, int bank) {
  if (can_use_binfo != 0 || !page_layout_usable()) return;
  const int64_t bank_entry = int64_t{bank & 1} * max_page;
  for (int j = 0; j < kModuleSlots; ++j) {
    if (!slot_selected(j, module)) continue;
    int32_t p = first;
    // more than max_page pages would only write the same entries again
    const int64_t count = std::min<int64_t>(int64_t{end} - first, max_page);
    for (int64_t k = 0; k < count; ++k) {
      if (p >= 0 && p < max_page) assign_code(m_block_used[static_cast<size_t>(j)], p + bank_entry, code);
      if (++p >= max_page) p = 0;
    }
  }
}

void update_block_used(int n) {
  n = std::clamp(n, 1, std::max(total_block, 1));
  for (int j = 0; j < kModuleSlots; ++j) {
    if (mod_active[static_cast<size_t>(j)] == 0) continue;
    const std::vector<uint8_t>& marks = m_page_read[static_cast<size_t>(j)];
    std::vector<int32_t>& used = m_block_used[static_cast<size_t>(j)];
    for (int64_t p = 0; p < max_page && (p + 1) * n - 1 < total_block && inside(marks, p); ++p) {
      const uint8_t mark = marks[static_cast<size_t>(p)];
      if (mark == 0) continue;
      for_entries(used, p * n, (p + 1) * n, [mark](int32_t& code) { code = mark | 2; });
    }
  }
}

void actualize_server_block_info(int16_t module, int block) {
  if (module < 0 || module >= kModuleSlots) return;
  const size_t j = static_cast<size_t>(module);
  std::vector<int32_t>& used = m_block_used[j];
  if (!inside(used, block) || !inside(m_block_info[j], block) || !inside(m_not_saved[j], block))
    return;
  const size_t b = static_cast<size_t>(block);
  BlockInfo* info = m_block_info[j][b];
  const int32_t code = used[b];
  const int old = code > 4 ? info->meas_info_no : 0;
  if (old != cur_meas_info_no) {
    if (old > 0 && old < kMaxMinfoRecords) {
      MinfoRecord& r = m_minfo[j][static_cast<size_t>(old)];
      if (r.no_of_blocks > 0) --r.no_of_blocks;
      if (r.no_of_blocks != 0 && r.first_block == block) r.first_block = block + 1;
    }
    if (cur_meas_info_no < kMaxMinfoRecords) ++m_minfo[j][cur_meas_info_no].no_of_blocks;
  }
  info->meas_info_no = static_cast<int16_t>(cur_meas_info_no);
  info->block_type = 3;
  if (code < 4) ++m_total_block_used[j];
  used[b] = 6;
  if (m_not_saved[j][b] != 0) {
    m_not_saved[j][b] = 0;
    --m_total_not_saved[j];
  }
}

int16_t read_data_block(int16_t module, int32_t block, int32_t frame, int32_t page, int32_t from,
                        int32_t to, uint16_t* data, int mcs_image) {
  if (module < 0 || module >= kModuleSlots || data == nullptr || from < 0 || to < from)
    return kErrNothingRead;
  if (mcs_image != 0) return read_mcs_image(module, block, frame, from, to - from + 1, data);
  if (to >= block_length) return kErrNothingRead;  // points lie inside their block
  if (can_use_binfo != 0) return read_block_layout(module, block, frame, page, from, to, data);
  return read_page_layout(module, block, frame, page, from, to, data);
}

void write_data_block(int16_t module, int32_t block, int32_t frame, int32_t page, int32_t from,
                      int32_t to, const uint16_t* data, int mcs_image) {
  if (module < 0 || module >= kModuleSlots || data == nullptr || from < 0 || to < from) return;
  const int64_t n = int64_t{to} - from + 1;
  if (mcs_image != 0) {
    const std::lock_guard<std::mutex> hold(fcs_result_lock);
    auto& buffers = mcs_img_buffer[static_cast<size_t>(module)];
    if (!inside(buffers, frame)) return;
    std::vector<uint16_t>& buf = buffers[static_cast<size_t>(frame)];
    const int64_t o = int64_t{from} + int64_t{block} * MIMGpar.time_bins;
    if (o >= 0 && o + n <= static_cast<int64_t>(buf.size()))
      store_counts(data + from, static_cast<size_t>(n), buf.data() + o);
    return;
  }
  if (to >= block_length) return;
  const int64_t w = words_per_point();
  const int64_t word = point_word_offset(block, frame, page, from);
  if (!copy_holds(module, word, n * w)) return;
  store_in_copy(module, word, n * w, data + from * w);
  if (can_use_binfo != 0) put_code(m_block_used[static_cast<size_t>(module)], block_index(block, frame, page), 3);
}

void load_counts(const uint16_t* from, size_t n, uint16_t* to) {
  for (size_t i = 0; i < n; ++i)
    to[i] = std::atomic_ref<const uint16_t>(from[i]).load(std::memory_order_relaxed);
}

void store_counts(const uint16_t* from, size_t n, uint16_t* to) {
  for (size_t i = 0; i < n; ++i) std::atomic_ref<uint16_t>(to[i]).store(from[i], std::memory_order_relaxed);
}

void set_page_memory_alloc_hook(PageMemoryAllocHook hook) { g_alloc_hook = hook; }

void page_memory_reset() {
  free_page_memory();
  tpx_buf_size = 0;
  m_total_block_used.fill(0);
  m_total_not_saved.fill(0);
  m_total_minfo_not_saved.fill(0);
  g_alloc_hook = nullptr;
}

}  // namespace tpxm
