// Curve reads and writes of the curve arithmetic and the bookkeeping of the blocks and FIFO
// channels it changes.
#include "app/datadisplay/curve_blocks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"
#include "common/utilities.h"
#include "platform/clock/clock.h"

namespace tpxm {

namespace {

// Block record kind and use code of a block written by an operation.
constexpr uint16_t kResultBlockKind = 4;
constexpr int32_t kResultUseCode = 7;
// Use codes from here on are whole states of a block with valid data.
constexpr int32_t kFirstDataCode = 4;
// A histogram description is in use from this state word on; bit kDecayValid of the state
// word says that the decay data of the channel exist; bit 0 of the description's flag word is
// the decay kind, also set for an operation result.
constexpr int kFcsInUse = 5;
constexpr int16_t kDecayValid = 0x100;
constexpr int16_t kOperationKind = 4;
constexpr int16_t kFcsResultUse = 7;
constexpr uint16_t kDecayFlag = 1;

bool slot_ok(int module) { return module >= 0 && module < kModuleSlots; }

bool in_fifo_display_buffer() { return fifo_mode != 0 && fifo_image_mode == 0; }

// The words of curve slot `curve` of the module's FIFO display buffer, or null when the slot
// does not lie inside the buffer.
uint32_t* fifo_curve(int module, int curve) {
  if (!slot_ok(module) || curve < 0 || block_length <= 0) return nullptr;
  uint32_t* buf = fifo_disp_buffer[size_t(module)];
  if (buf == nullptr) return nullptr;
  const size_t slot = size_t(block_length) + 2;
  const size_t end = (size_t(curve) + 1) * slot;
  if (end > disp_buf_size / sizeof(uint32_t)) return nullptr;
  return buf + size_t(curve) * slot + 1;
}

int32_t last_point() { return block_length - 1; }

// The analysis may be counting into the FIFO display buffer meanwhile: its words are read and
// written with relaxed atomic accesses, as the analysis writes them.
void load_words(const uint32_t* from, size_t n, uint32_t* to) {
  for (size_t i = 0; i < n; ++i)
    to[i] = std::atomic_ref<const uint32_t>(from[i]).load(std::memory_order_relaxed);
}
void store_words(const uint32_t* from, size_t n, uint32_t* to) {
  for (size_t i = 0; i < n; ++i) std::atomic_ref<uint32_t>(to[i]).store(from[i], std::memory_order_relaxed);
}

}  // namespace

bool curves_are_32bit() { return evt_module != 0 || in_fifo_display_buffer(); }

int16_t read_block(int16_t module, int curve, int frame, int page, void* buffer) {
  if (buffer == nullptr || block_length <= 0) return -1;
  const size_t n = size_t(block_length);
  if (in_fifo_display_buffer()) {
    const uint32_t* from = fifo_curve(module, curve);
    if (from == nullptr) return -1;
    load_words(from, n, static_cast<uint32_t*>(buffer));
    return 0;
  }
  if (evt_module == 0)
    return read_data_block(module, curve, frame, page, 0, last_point(), static_cast<uint16_t*>(buffer), 0);
  // EVT points come as two words, the low one first.
  std::vector<uint16_t> words(2 * n);
  const int16_t rc = read_data_block(module, curve, frame, page, 0, last_point(), words.data(), 0);
  if (rc != 0) return rc;
  auto* to = static_cast<uint32_t*>(buffer);
  for (size_t p = 0; p < n; ++p) to[p] = uint32_t(words[2 * p]) | uint32_t(words[2 * p + 1]) << 16;
  return 0;
}

int16_t write_block(int16_t module, int curve, int frame, int page, const void* buffer) {
  if (buffer == nullptr || block_length <= 0) return -1;
  const size_t n = size_t(block_length);
  if (in_fifo_display_buffer()) {
    uint32_t* to = fifo_curve(module, curve);
    if (to == nullptr) return -1;
    store_words(static_cast<const uint32_t*>(buffer), n, to);
    return 0;
  }
  if (evt_module == 0) {
    write_data_block(module, curve, frame, page, 0, last_point(), static_cast<const uint16_t*>(buffer), 0);
    return 0;
  }
  std::vector<uint16_t> words(2 * n);
  const auto* from = static_cast<const uint32_t*>(buffer);
  for (size_t p = 0; p < n; ++p) {
    words[2 * p] = uint16_t(from[p]);
    words[2 * p + 1] = uint16_t(from[p] >> 16);
  }
  write_data_block(module, curve, frame, page, 0, last_point(), words.data(), 0);
  return 0;
}

void fill_block_info(int16_t module, int block, int keep) {
  if (!slot_ok(module)) return;
  const size_t m = size_t(module);
  int old = 0;
  if (can_use_binfo != 0) {
    old = move_block_to_current_meas_info(module, block);
    if (old < 0 || size_t(block) >= m_block_used[m].size()) return;
    m_block_info[m][size_t(block)]->block_type = kResultBlockKind;
    int32_t& code = m_block_used[m][size_t(block)];
    if (code < kFirstDataCode) ++m_total_block_used[m];
    code = kResultUseCode;
    if (size_t(block) < m_not_saved[m].size() && m_not_saved[m][size_t(block)] == 1) {
      m_not_saved[m][size_t(block)] = 0;
      if (m_total_not_saved[m] > 0) --m_total_not_saved[m];
    }
  }
  if (keep != 0 || m_meas_info[m] == nullptr) return;
  meas_info_block* cur = m_meas_info[m][cur_meas_info_no];
  if (cur == nullptr) return;
  if (old > 0 && old < kMaxMeasInfoBlocks && m_meas_info[m][old] != nullptr && m_meas_info[m][old] != cur)
    *cur = *m_meas_info[m][old];
  if (cur->bytes[mi::kTime] != 0) return;
  const plat::clock::LocalTime t = plat::clock::local_time();
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  put_meas_info_text(cur, mi::kTime, mi::kTimeLength, text);
  put_meas_info_text(cur, mi::kDate, mi::kDateLength, qd::MyDateStr());
  char serial[mi::kSerialNoLength] = {};
  std::memcpy(serial, module_serial_no[m].data(), std::min(sizeof serial - 1, module_serial_no[m].size()));
  put_meas_info_text(cur, mi::kSerialNo, mi::kSerialNoLength, serial);
  put_meas_info_text(cur, mi::kModelName, mi::kModelNameLength,
                     module_type_text != nullptr ? module_type_text : "");
  put_meas_info_u16(cur, mi::kModuleType, uint16_t(module_type));
  put_meas_info_u16(cur, mi::kFpgaVersion, fpga_version[m]);
}

void copy_fcs_info(int16_t module, int channel) {
  if (!slot_ok(module)) return;
  const size_t m = size_t(module);
  // The source is copied before the target is looked up: making the target may move the
  // tables.
  meas_info_block source{};
  MinfoRecord source_record{};
  bool is_new = true;
  const auto& blocks = m_fcs_meas_info[m];
  const auto& records = m_fcs_minfo[m];
  const size_t count = std::min({size_t(std::max(no_of_fcs_info_blocks[m], 0)), blocks.size(), records.size()});
  for (size_t j = 0; j < count && is_new; ++j) {
    if (blocks[j] == nullptr || records[j].kind < kFcsInUse) continue;
    if (get_meas_info_u16(blocks[j].get(), mi::kHistChannel) != uint16_t(channel)) continue;
    source = *blocks[j];
    source_record = records[j];
    is_new = false;
  }
  if (is_new && count > 0) {
    if (blocks[0] != nullptr) source = *blocks[0];
    source_record = records[0];
  }
  const int j = find_fcs_info_no(module, channel, module, channel);
  if (j < 0 || size_t(j) >= m_fcs_meas_info[m].size() || m_fcs_meas_info[m][size_t(j)] == nullptr ||
      size_t(j) >= m_fcs_minfo[m].size())
    return;
  meas_info_block* d = m_fcs_meas_info[m][size_t(j)].get();
  MinfoRecord& r = m_fcs_minfo[m][size_t(j)];
  const bool was_not_saved = r.not_saved != 0;
  *d = source;
  put_meas_info_u16(d, mi::kHistChannel, uint16_t(channel));
  put_meas_info_u16(d, mi::kCrossChannel, uint16_t(channel));
  put_meas_info_u16(d, mi::kModuleNo, uint16_t(module));
  put_meas_info_u16(d, mi::kCrossModule, uint16_t(module));
  put_meas_info_u32(d, mi::kMacroTimeClk, FCSmod[m].mt_clock);
  put_meas_info_u32(d, mi::kCrossMacroTimeClk, FCSmod[m].mt_clock);
  r = source_record;
  r.first_block = fcs_channel_key(module, channel, channel);
  if (is_new) {
    put_meas_info_u16(d, mi::kCalcFlags, kDecayFlag);
    r.kind = kDecayValid;
    r.no_of_blocks = 1;
  } else {
    put_meas_info_u16(d, mi::kCalcFlags, uint16_t(get_meas_info_u16(d, mi::kCalcFlags) | kDecayFlag));
    if ((r.kind & kDecayValid) == 0) {
      r.kind = int16_t(r.kind | kDecayValid);
      ++r.no_of_blocks;
    }
  }
  r.kind = int16_t((r.kind & ~0xF) + kOperationKind);
  r.state = kFcsResultUse;
  // Counted by what the target itself carried, so that the count stays the number of records
  // marked not saved, whatever the copied source carried.
  r.not_saved = 1;
  if (!was_not_saved) ++m_total_fcs_minfo_not_saved[m];
}

}  // namespace tpxm
