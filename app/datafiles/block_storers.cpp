// The block storers: a data block read from a file goes into the module memory image, the
// histogram buffers or the moment frames and is tied to its description.
#include "app/datafiles/block_storers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/histogram_init.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_reader_internal.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/load_selection.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "common/qd_file.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

// Puts data blocks read from a file where the program displays them: the memory image tpx_buf, the
// FIFO histogram buffers or a moments frame. Each storer decodes module and block number from an
// entry word, refuses what does not fit, brings curves from the file's resolution to block_length
// and copies them. The bookkeeping follows: blocks are tied to a description, pages are marked and
// the description's record gets its range and kind. Sizes and modes come from globals such as
// file_adc_res, mem_block and load_layout, which must describe the file before a storer is called.
// The last two functions read from the file themselves.
constexpr uint16_t kWide = 0x100;  // 32-bit points

// A negative value becomes 0 instead of wrapping to a huge size_t. It does not report the error,
// so a sign that matters has to be tested before the conversion.
size_t sz(int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 0)); }

// Works in place, so data must have room for the longer of the two lengths. Shrinking averages
// groups of neighbours: 4096 to 1024 gives f = 4, and points 0..3 become point 0. Growing repeats
// each point f times. The factor is an integer division, so the lengths should divide each other;
// points left over when shrinking are dropped.
template <class T>
bool resample(T* data, int32_t from, int32_t to) {
  if (from <= 0 || to <= 0) return false;
  if (from > to) {
    const int32_t f = from / to;
    for (int32_t i = 0; i < to; ++i) {
      // 64 bits wide, because a group of 32-bit points can exceed 32 bits before the division.
      uint64_t sum = 0;
      for (int32_t k = 0; k < f; ++k) sum += data[static_cast<size_t>(i) * f + k];
      data[i] = static_cast<T>(sum / static_cast<uint64_t>(f));
    }
  } else if (from < to) {
    const int32_t f = to / from;
    // Runs from the end, since group i starts at i * f, at or behind its source i: a forward run
    // would overwrite points not yet read. From 2 to 4 points, point 1 fills 3 and 2 first, then
    // point 0 fills 1 and 0.
    for (int32_t i = from - 1; i >= 0; --i)
      for (int32_t k = f - 1; k >= 0; --k) data[static_cast<size_t>(i) * f + k] = data[i];
  }
  return true;
}

// The 3D displays show the block's own curve (simulation mode with block information).
void mark_curve(int m, int64_t b) {
  if (hardware != 0 || can_use_binfo == 0) return;
  auto& g = m_curve3D_generated[static_cast<size_t>(m)];
  if (b >= 0 && static_cast<size_t>(b) < g.size()) g[static_cast<size_t>(b)] = 1;
}

// A stored block's bookkeeping where block information is in use.
void tie_block(int m, int64_t b, int32_t mdb_no, uint16_t type) {
  if (can_use_binfo == 0) return;
  mark_curve(m, b);
  // The key has the module in the top byte and the block counted from 0, unlike the file entries,
  // which count from 1. The block's info is touched only after a result of 0.
  if (prepare_block_info(static_cast<uint32_t>(m) << 24 | static_cast<uint32_t>(b), mdb_no) == 0)
    m_block_info[static_cast<size_t>(m)][static_cast<size_t>(b)]->block_type = type;
}

// Pages first .. first + count - 1 of the memory (as the load began) marked read; without
// block information their use codes become 7.
void mark_pages(int m, int64_t first_page, int64_t pages, int64_t page_base, int64_t limit) {
  auto& read = m_page_read[static_cast<size_t>(m)];
  auto& used = m_block_used[static_cast<size_t>(m)];
  // The read marks hold total_block / max_bank pages per bank. A layout with more pages in a bank
  // gets no read marks, while the use codes below are still set.
  const bool mark_read = max_bank > 0 && load_layout.max_page <= total_block / max_bank;
  // The limit applies to the page number before page_base is added, so a caller can pass pages
  // within one bank and put the bank's start into page_base.
  for (int64_t p = first_page; p < std::min(first_page + pages, limit); ++p) {
    const size_t at = sz(p + page_base);
    if (mark_read && at < read.size()) read[at] = 4;
    if (can_use_binfo == 0 && at < used.size()) used[at] = 7;
  }
}

// Rounds up, so a partly filled page counts: 10 blocks at 4 per page give 3. The result is at
// least 1, even for 0 blocks.
int64_t pages_of(int64_t blocks) {
  const int64_t bpp = std::max(load_layout.blocks_per_page, 1);
  return std::max<int64_t>((blocks + bpp - 1) / bpp, 1);
}

// At least one element is requested, as a realloc to size 0 may free the buffer. On failure the
// result is null and p is still valid and owned by the caller. With clear false an existing buffer
// keeps its contents, and elements added to it are not initialised.
template <class T>
T* grow_zeroed(T* p, size_t n, bool clear) {
  T* q = static_cast<T*>(std::realloc(p, std::max<size_t>(n, 1) * sizeof(T)));
  if (q == nullptr) return nullptr;
  if (clear || p == nullptr) std::memset(q, 0, n * sizeof(T));
  return q;
}

// The slot `slot` of histogram slot array `slots` sized to `n` elements, cleared; null when
// there is no array or memory is short.
template <class T>
T* histogram_slot(T** slots, size_t slot, size_t slot_count, size_t n, bool clear = true) {
  if (slots == nullptr || slot >= slot_count) return nullptr;
  T* q = grow_zeroed(slots[slot], n, clear);
  // The slot changes only on success; after a failed realloc it must go on holding the old buffer,
  // which is still allocated.
  if (q != nullptr) slots[slot] = q;
  return q;
}

void set_flag(int16_t* flags, size_t at, size_t count) {
  if (flags != nullptr && at < count) flags[at] = 1;
}

}  // namespace

bool resample_curve(uint16_t* data, int32_t from, int32_t to) { return resample(data, from, to); }
bool resample_curve(uint32_t* data, int32_t from, int32_t to) { return resample(data, from, to); }

// Stores one curve of 16-bit points. The entry has the module in its top byte and the block
// number, from 1, in the low 24 bits: 0x02000005 is module 2, block index 4. Range and buffer size
// are checked before data is changed. It only marks the 3D curve; tying the block to a description
// is not done here.
int save_data_block(uint32_t entry, uint16_t* data) {
  const uint32_t m = entry >> 24;
  const int64_t b = int64_t{entry & 0xFFFFFF} - 1;
  if (!reader::module_loadable(m) || b < 0 || b >= max_block_no || block_length <= 0) return -1;
  auto& buf = tpx_buf[m];
  if (sz((b + 1) * block_length) > buf.size()) return -1;
  const int32_t from = file_adc_res > block_length ? file_adc_res : file_block_length;
  // Resamples in the caller's buffer, which therefore needs room for block_length points when the
  // curve grows, and no longer holds the file's points afterwards.
  if (from != block_length && !resample_curve(data, from, block_length)) return -1;
  uint16_t* dst = buf.data() + sz(b * block_length);
  if (dst != data) std::memcpy(dst, data, sz(block_length) * 2);  // the reader may read in place
  mark_curve(static_cast<int>(m), b);
  return 0;
}

// Stores the block at position `index` of mem_block, which may hold several curves, under the
// file's description mdb_no. The order is: decode the entry, find first block and count, check
// memory and description, copy, tie the blocks, then fill the description's record. Only kind 0
// goes into tpx_buf; a moments file's kind 1 goes into the module's moments frame.
int save_long_data_block(int32_t index, int32_t mdb_no, uint16_t block_type, uint16_t* data) {
  if (index < 0 || static_cast<size_t>(index) >= mem_block.size()) return -1;
  const uint32_t entry = mem_block[static_cast<size_t>(index)];
  const uint32_t m = entry >> 24;
  // The 16-bit words of one point. Lengths and offsets below are in such words, as tpx_buf is, so
  // 32-bit points count double.
  const int w = (block_type & kWide) != 0 ? 2 : 1;
  if (w == 2 && evt_module == 0 && mom_data_file == 0) return -1;
  if (w == 1 && evt_module != 0) return -1;
  // Bits 4..7 are dropped here but kept for moments files, where they are moved into the record's
  // kind at the end.
  if (mom_data_file == 0) block_type &= 0x0F0F;
  if (!reader::module_loadable(m) || file_adc_res <= 0 || block_length <= 0) return -1;
  const int mi_ = static_cast<int>(m);
  const int64_t length = static_cast<size_t>(index) < file_bl_length.size()
                             ? int64_t{file_bl_length[static_cast<size_t>(index)]}
                             : int64_t{file_block_length};
  int kind = 0;
  int64_t number = entry & 0xFFFFFF;
  if (mom_data_file != 0) {
    // In moments files bits 20..23 hold the kind plus 1, which leaves 20 bits for the number:
    // 0x01100003 is module 1, kind 0, number 3. A zero nibble gives -1 and is refused.
    kind = static_cast<int>((entry >> 20) & 0xF) - 1;
    number = entry & 0xFFFFF;
    if (kind < 0) return -1;
  }
  int64_t first = number - 1, count = 1;
  if (number <= 0) return -1;
  const bool image_file = fifo_image_file != 0 && fifo_image_module == 0;
  if (image_file) {
    if (((entry >> 20) & 0xF) != 6) return -1;
    kind = 6;
    count = length / file_adc_res;
    // The low byte of the number is the frame, and a frame takes `count` consecutive blocks. With
    // a length of 65536 and 256 points per curve, count is 256 and frame 2 starts at block 512.
    const int64_t frame = (number - 1) & 0xFF;
    if (frame >= load_layout.max_frame || count <= 0) return -1;
    first = frame * count;
    if (first + count > max_block_no) return -1;
  } else if (kind == 0 && long_bl_in_file != 0) {
    // A long block is a run of curves: 8192 words with 1024 points of 32 bits each are 8192 / 2048
    // = 4 curves.
    count = length / (int64_t{file_adc_res} * w);
  }
  if (kind == 0) {
    if (first >= max_block_no || count <= 0) return -1;
    // A run that reaches past the last block is cut, not refused: 8 curves starting 3 blocks
    // before the end store 3.
    count = std::min<int64_t>(count, max_block_no - first);
    if (length < count * file_adc_res * w) return -1;  // the block holds fewer points than named
  }
  auto& buf = tpx_buf[m];
  const size_t bl = sz(block_length) * static_cast<size_t>(w);
  if (kind == 0 && sz(first + count) * bl > buf.size()) return -1;
  // The description must be there before anything is stored.
  const bool from_block = can_use_binfo != 0 && (mom_data_file == 0 || kind == 0);
  if ((!from_block || old_tpx_file == 0) && !reader::description_ok(mdb_no)) return -1;
  if (from_block && !reader::block_tracked(mi_, first)) return -1;
  if (kind == 0 && file_adc_res != block_length) {
    // each curve through one work buffer, allocated once for the block
    std::vector<uint16_t> work16;
    std::vector<uint32_t> work32;
    // Room for the longer form, because resample_curve works in place.
    const size_t n = sz(std::max(file_adc_res, block_length));
    if (w == 1) work16.resize(n); else work32.resize(n);
    for (int64_t c = 0; c < count; ++c) {
      const uint16_t* src = data + sz(c * file_adc_res * w);
      uint16_t* dst = buf.data() + sz(first + c) * bl;
      if (w == 1) {
        std::memcpy(work16.data(), src, sz(file_adc_res) * 2);
        (void)resample_curve(work16.data(), file_adc_res, block_length);
        std::memcpy(dst, work16.data(), bl * 2);
      } else {
        std::memcpy(work32.data(), src, sz(file_adc_res) * 4);
        (void)resample_curve(work32.data(), file_adc_res, block_length);
        std::memcpy(dst, work32.data(), bl * 2);
      }
    }
  } else if (kind == 0) {
    // With equal lengths the curves lie in the file's block just as in memory, so one copy moves
    // the whole run.
    std::memcpy(buf.data() + sz(first) * bl, data, sz(count) * bl * 2);
  }
  if (kind == 0)
    for (int64_t c = 0; c < count; ++c) tie_block(mi_, first + c, mdb_no, block_type);
  int n = 0;
  if (from_block) {
    // Must come after the tie_block loop, so that the number read is the one the first block has
    // now.
    n = m_block_info[m][sz(first)]->meas_info_no;
  } else {
    // While this description has no entry yet, the range goes into the module's current record and
    // is settled by actualize_m_info before the description is taken. Later blocks of the same
    // description skip this.
    const int32_t known = file_info_blocks[static_cast<size_t>(mdb_no)];
    if (known == 0) {
      MinfoRecord& cur = m_minfo[m][cur_meas_info_no];
      cur.first_block = static_cast<int32_t>(first);
      cur.no_of_blocks = static_cast<int32_t>(count);
      (void)actualize_m_info(mi_);
    }
    n = reader::take_description(mi_, mdb_no);
    if (n < 0) return -1;
  }
  if (n < 0 || n >= kMaxMinfoRecords) return -1;
  MinfoRecord& r = m_minfo[m][static_cast<size_t>(n)];
  r.first_block = static_cast<int32_t>(first);
  r.state = 7;
  if (mom_data_file == 0) {
    r.kind = static_cast<int16_t>(block_type);
    r.no_of_blocks = static_cast<int32_t>(count);
  } else {
    r.kind = static_cast<int16_t>(r.kind & ~0xF);
    // Several blocks of a moments file can share one record. Bits 8..11 collect what has been
    // loaded; they start afresh with a kind 0 block or while 0x100 is not set.
    if (kind == 0 || (r.kind & 0x100) == 0) {
      r.kind = static_cast<int16_t>(r.kind & ~0xF00);
      r.no_of_blocks = static_cast<int32_t>(count);
    }
    // The low nibble stays in place and bits 4..7 move to 8..11: block type 0x21 adds 0x201.
    r.kind = static_cast<int16_t>(r.kind | (block_type & 0xF) | ((block_type & 0xF0) << 4));
  }
  if (kind == 0) {
    const int64_t bpp = std::max(load_layout.blocks_per_page, 1);
    const int64_t p = first / bpp;
    if (p < total_block) mark_pages(mi_, p, pages_of(count), 0, total_block);
    // A block covering a whole bank makes that bank valid, and one of two banks or more also the
    // other: with 64 blocks per bank, first 0 and count 128 mark banks 0 and 1.
    if (flow_mode != 0 && blocks_per_bank > 0 && count >= blocks_per_bank) {
      const int64_t bank = first / blocks_per_bank;
      auto& valid = bank_data_valid[m];
      if (bank < 2) valid[sz(bank)] = 4;
      if (count >= 2 * int64_t{blocks_per_bank} && bank < 2) valid[sz(bank ^ 1)] = 4;
    }
  } else if (kind == 1 && mom_data_file != 0 && mom_frame[m] != nullptr) {
    // mom_frame_words counts 32-bit words and length 16-bit ones, hence the factor 2. A longer
    // block is cut to the frame.
    const int64_t words = std::min<int64_t>(length, 2 * static_cast<int64_t>(mom_frame_words[m]));
    if (words > 0) std::memcpy(mom_frame[m], data, sz(words) * 2);
  }
  return 0;
}

// Stores one FIFO histogram or image. The entry gives kind and channel, the description the
// partner channel and module; together they select the record through find_fcs_info_no. The
// description is copied into that record, then the switch stores the data by kind, and the
// record's range, kind and flags follow. Where a kind's buffer is not there, the data copy is left
// out, but the record is still filled and the result is 0.
int save_fcs_data_block(int32_t index, int32_t mdb_no, uint16_t block_type, uint16_t* data) {
  if (index < 0 || static_cast<size_t>(index) >= mem_block.size()) return -1;
  const uint32_t entry = mem_block[static_cast<size_t>(index)];
  const uint32_t m = entry >> 24;
  if (m >= kDispModules || mod_active[m] == 0 || file_adc_res <= 0 || block_length <= 0) return -1;
  // A description number past the last one falls back to the file's last description.
  if (mdb_no >= file_total) mdb_no = file_total - 1;
  const int kind = fcs_data_file == 1 ? 2 : static_cast<int>((entry >> 20) & 0xF);
  const int64_t code = int64_t{entry & 0xFFFFFF} - 1;
  if (code < 0) return -1;
  // For kind 2 the code holds c2 in bits 0..7, c1 in bits 8..15 and the second module in bits 16
  // and 17. Entry 0x01210304 gives code 0x210303: module 1, c1 = 3, c2 = 3, s = 1. The other kinds
  // have their channel in the low byte.
  const int c1 = kind == 2 ? static_cast<int>((code >> 8) & 0xFF) : static_cast<int>(code & 0xFF);
  int c2 = static_cast<int>(code & 0xFF);
  int s = kind == 2 ? static_cast<int>((code >> 16) & 3) : static_cast<int>(m);
  if (c1 >= max_fifo_rchan || (kind == 2 && c2 >= max_fifo_rchan)) return -1;
  // the description first: a block without one is refused before anything is stored
  meas_info_block d{};
  if (no_of_meas_hdrs <= 0 || mdb_no < 0 || mdb_no >= no_of_meas_hdrs ||
      !reader::copy_file_description(mdb_no, &d))
    return -1;
  const size_t idx = static_cast<size_t>(index);
  int64_t L = idx < file_bl_length.size() ? int64_t{file_bl_length[idx]} : int64_t{file_block_length};
  const int w = (block_type & kWide) != 0 ? 2 : 1;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  const size_t chans = sz(max_fifo_rchan);
  if (kind == 0 || fcs_data_file == 1) {
    uint32_t* decay = fifo_disp_buffer[m];
    // Each channel's curve takes block_length + 2 words, and its points start after one leading
    // word: with 1024 points, channel 2 starts at 2 * 1026 + 1 = 2053.
    const size_t word = sz(c1) * sz(block_length + 2) + 1;
    if (decay != nullptr && (word + sz(block_length)) * 4 <= disp_buf_size) {
      std::vector<uint32_t> curve(sz(std::max(file_adc_res, block_length)));
      for (size_t i = 0; i < sz(file_adc_res); ++i) {
        // Points are fetched with memcpy, as the 16-bit buffer need not be aligned for 32-bit
        // reads; 16-bit points are widened for the 32-bit display buffer.
        if (w == 2) {
          std::memcpy(&curve[i], bytes + 4 * i, 4);
        } else {
          uint16_t v;
          std::memcpy(&v, bytes + 2 * i, 2);
          curve[i] = v;
        }
      }
      (void)resample_curve(curve.data(), file_adc_res, block_length);
      std::memcpy(decay + word, curve.data(), sz(block_length) * 4);
    }
    if (fcs_data_file == 1) {
      // In a combined file the FCS curve follows the decay. Both pointer and length step over the
      // decay even if it was not stored, or the point count of the FCS curve would be too large.
      bytes += 2 * sz(file_adc_res);
      L -= file_adc_res;
    }
  }
  const int16_t mod_no = static_cast<int16_t>(get_meas_info_u16(&d, mi::kModuleNo));
  const int16_t cross = static_cast<int16_t>(get_meas_info_u16(&d, mi::kCrossModule));
  if (kind != 2) {
    // A histogram of one channel lies in the record of its description's channel pair, as the
    // writer keeps it: the channel with itself, or with its partner, whose FCS curve it joins.
    const int own = get_meas_info_u16(&d, mi::kHistChannel);
    const int partner = get_meas_info_u16(&d, mi::kCrossChannel);
    c2 = partner == own || partner >= max_fifo_rchan ? c1 : partner;
    s = cross != mod_no ? cross & 3 : static_cast<int>(m);
  }
  if (kind == 2 && no_of_active_tpx > 1 && fcs_data_file != 1) s = cross & 3;
  // The block goes to another module than the one it was measured on, so the pair is mapped anew.
  // A module paired with itself stays so. A true pair needs a second, different active module:
  // with m = 1, description modules 0 and 1, and both active, s would equal m and becomes 0.
  if (static_cast<int>(m) != mod_no) {
    if (mod_no == cross || no_of_active_tpx == 1) {
      s = static_cast<int>(m);
    } else if (s == static_cast<int>(m) || mod_active[static_cast<size_t>(s & 3)] == 0) {
      for (int k = 0; k < kDispModules; ++k)
        if (k != static_cast<int>(m) && mod_active[static_cast<size_t>(k)] != 0) {
          s = k;
          break;
        }
    }
  }
  s &= 3;
  // what the kind needs of the layout and the description, before any record is taken
  if (kind == 8 && get_meas_info_u16(&d, mi::kMcstaPoints) == 0) return -1;
  if (kind == 6) {
    const int64_t curves = std::min<int64_t>(L / file_adc_res, blocks_per_bank);
    if (curves <= 0 || sz(int64_t{std::max(load_layout.max_frame, 1)} * curves * block_length) >
                           tpx_buf[m].size())
      return -1;
  }
  // The pair is written into the local copy first, so that the record gets the mapped modules and
  // channels when the copy is assigned to it.
  put_meas_info_u16(&d, mi::kHistChannel, static_cast<uint16_t>(c1));
  put_meas_info_u16(&d, mi::kModuleNo, static_cast<uint16_t>(m));
  put_meas_info_u16(&d, mi::kCrossModule, static_cast<uint16_t>(s));
  put_meas_info_u16(&d, mi::kCrossChannel, static_cast<uint16_t>(c2));
  const int rec = find_fcs_info_no(static_cast<int>(m), c1, s, c2);
  if (rec < 0) return -1;
  auto& records = m_fcs_meas_info[m];
  if (static_cast<size_t>(rec) >= records.size() || records[static_cast<size_t>(rec)] == nullptr)
    return -1;
  if (static_cast<size_t>(mdb_no) < file_info_blocks.size())
    file_info_blocks[static_cast<size_t>(mdb_no)] = static_cast<uint32_t>(rec);
  meas_info_block& target = *records[static_cast<size_t>(rec)];
  // Saved before the assignment below overwrites the record. One record gathers the histogram
  // kinds of its channel pair: a decay already there (0x01) and an FCS curve (0x02) leave 0x03.
  const uint16_t kept_flags = get_meas_info_u16(&target, kFcsInfoFlagsOffset);
  static constexpr uint16_t kKindBits[9] = {0x01, 0, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  const uint16_t kind_bit = fcs_data_file == 1 ? 0x03 : (kind >= 0 && kind <= 8 ? kKindBits[kind] : 0);
  target = d;
  put_meas_info_u16(&target, kFcsInfoFlagsOffset, static_cast<uint16_t>(kept_flags | kind_bit));
  const size_t total = sz(L) * 2;  // the block's bytes
  int64_t curves = 0;
  switch (kind) {
    case 2: {
      if (fcs_disp_buffer[m] == nullptr || fit_disp_buffer[m] == nullptr) break;
      // A channel pair has two neighbouring slots, one for each half of the curve, and one fit
      // slot at half the index. For s = 0, 8 channels, c1 = 1 and c2 = 2 these are slots 20 and 21
      // and fit slot 10.
      const size_t slot = sz(s) * sz(fcs_mod_offs) + (sz(c1) * chans + sz(c2)) * 2;
      if (slot + 1 >= sz(fcs_size)) break;
      // A point is two doubles, 16 bytes. The block holds the first values of all points, then the
      // second values.
      const int32_t points = static_cast<int32_t>(total / 16);
      put_meas_info_i32(&target, mi::kFcsPoints, points);
      const size_t cap = points > 1024 ? sz(points) + 10 : 1024;
      double* a = histogram_slot(fcs_disp_buffer[m], slot, sz(fcs_size), cap, false);
      double* b = histogram_slot(fcs_disp_buffer[m], slot + 1, sz(fcs_size), cap, false);
      double* fit = histogram_slot(fit_disp_buffer[m], slot / 2, sz(fcs_size) / 2, cap + 9, false);
      if (a == nullptr || b == nullptr || fit == nullptr) break;
      set_flag(used_fcs[m], slot / 2, sz(fcs_size) / 2);
      std::memcpy(a, bytes, sz(points) * 8);
      std::memcpy(b, bytes + sz(points) * 8, sz(points) * 8);
      break;
    }
    case 3: {
      // The slot has at least 1000 values and is cleared, so a shorter block leaves zeros behind
      // its data.
      const size_t cap = std::max<size_t>(1000, total / 8);
      double* h = histogram_slot(fida_disp_buffer[m], sz(c1), chans, cap);
      if (h == nullptr) break;
      set_flag(used_fida[m], sz(c1), chans);
      std::memcpy(h, bytes, std::min(total, cap * 8));
      break;
    }
    case 4: {
      double* h = histogram_slot(filda_disp_buffer[m], sz(c1), chans, 4096);
      if (h == nullptr) break;
      set_flag(used_filda[m], sz(c1), chans);
      // 32768 bytes are the 4096 doubles of the slot; anything beyond is not copied.
      const size_t n = std::min<size_t>(total, 32768);
      const int32_t file_points = static_cast<int32_t>(n / 8);
      if (file_points == block_length || file_points <= 0) {
        std::memcpy(h, bytes, n);
      } else {
        std::vector<double> in(sz(file_points));
        std::memcpy(in.data(), bytes, sz(file_points) * 8);
        // A length other than block_length is averaged down or repeated up to at most 4096 points.
        // The description then gets the new number of points, as the file's number no longer fits
        // the buffer.
        const int32_t out = std::min(block_length, 4096);
        for (int32_t i = 0; i < out; ++i) {
          if (file_points > out) {
            const int32_t f = file_points / out;
            double sum = 0;
            for (int32_t k = 0; k < f; ++k) sum += in[sz(i * f + k)];
            h[i] = sum / f;
          } else {
            // Repeats each file point: 256 points to 1024 use factor 4, so i = 1023 reads point
            // 255. The inner min keeps the index inside the file's points when the lengths do not
            // divide.
            h[i] = in[std::min(sz(i / std::max(out / file_points, 1)), sz(file_points - 1))];
          }
        }
        put_meas_info_i32(&target, mi::kFildaPoints, out);
      }
      break;
    }
    case 5: {
      // Sized by the larger of the block and the description's point count, so that a reader going
      // by the description stays inside the buffer.
      const size_t cap = std::max<size_t>(total / 4, sz(get_meas_info_i32(&target, mi::kMcsPoints)));
      uint32_t* h = histogram_slot(mt_disp_buffer[m], sz(c1), chans, cap);
      if (h == nullptr) break;
      set_flag(used_mt[m], sz(c1), chans);
      std::memcpy(h, bytes, std::min(total, cap * 4));
      break;
    }
    case 6: {
      curves = std::min<int64_t>(L / file_adc_res, blocks_per_bank);
      int frame = 0;
      if (evt_module == 0) {
        frame = c1 & fimg_rout_mask;
      } else {
        frame = evt_inp_frame[static_cast<size_t>(std::clamp(c1, 0, kEvtInputSlots - 1))];
      }
      // A frame outside the layout is stored as frame 0 rather than refused.
      if (frame < 0 || frame >= load_layout.max_frame) frame = 0;
      const int64_t first = int64_t{frame} * curves;
      auto& buf = tpx_buf[m];
      if (curves <= 0 || sz((first + curves) * block_length) > buf.size()) return -1;
      auto& flags = frame_loaded[m];
      if (static_cast<size_t>(frame) < flags.size()) flags[static_cast<size_t>(frame)] = 1;
      std::vector<uint16_t> work(sz(std::max(file_adc_res, block_length)));
      for (int64_t c = 0; c < curves; ++c) {
        std::memcpy(work.data(), bytes + sz(c * file_adc_res) * 2, sz(file_adc_res) * 2);
        (void)resample_curve(work.data(), file_adc_res, block_length);
        std::memcpy(buf.data() + sz((first + c) * block_length), work.data(), sz(block_length) * 2);
        if (file_adc_res == block_length) tie_block(static_cast<int>(m), first + c, mdb_no, block_type);
        else mark_curve(static_cast<int>(m), first + c);
      }
      const int64_t bpp = std::max(load_layout.blocks_per_page, 1);
      if (max_bank > 0 && max_page <= total_block / max_bank)
        mark_pages(static_cast<int>(m), 0, (curves + bpp - 1) / bpp, 0, total_block);
      break;
    }
    case 7: {
      uint32_t* h = histogram_slot(mcs_disp_buffer[m], sz(c1), chans, 16384, false);
      if (h == nullptr) break;
      set_flag(used_msc[m], sz(c1), chans);
      // Clears the described points, limited to the slot's 16384, before the copy, so a block
      // shorter than its description does not show older counts there.
      std::memset(h, 0, std::min<size_t>(get_meas_info_u16(&target, mi::kMcstaPoints), 16384) * 4);
      std::memcpy(h, bytes, std::min<size_t>(total, 16384 * 4));
      break;
    }
    case 8: {
      const uint16_t points = get_meas_info_u16(&target, mi::kMcstaPoints);
      if (points == 0) return -1;
      const int32_t per_point = get_meas_info_i32(&target, mi::kMcstaTimePerPoint);
      MIMGpar.time_bins = points;
      MIMGpar.bin_clocks = static_cast<uint32_t>(per_point);
      // The clock is in units of 0.1 ns: 1000 clocks per point at a clock value of 500 are 500000
      // * 1e-10 = 5e-5 s, which the next line turns into 0.05 ms.
      const double seconds = static_cast<double>(static_cast<uint32_t>(per_point) *
                                                 get_meas_info_u32(&target, mi::kMacroTimeClk)) * 1e-10;
      MIMGpar.bin_width = static_cast<float>(seconds * 1e3);
      // The number of curves in 16-bit points: 131072 bytes with 64 points per curve are 65536 /
      // 64 = 1024.
      curves = static_cast<int64_t>(total / 2) / points;
      // the analysis sizes the MCS images and counts into them under the result lock
      const std::lock_guard<std::mutex> hold(fcs_result_lock);
      auto& images = mcs_img_buffer[m];
      if (sz(c1) >= images.size()) images.resize(chans);
      if (sz(c1) >= images.size()) return -1;
      auto& flags = mcs_frame_loaded[m];
      if (sz(c1) < flags.size()) flags[sz(c1)] = 1;
      auto& img = images[sz(c1)];
      // Holds whole curves only; points of an incomplete last curve are not copied.
      img.assign(sz(curves) * points, 0);
      std::memcpy(img.data(), bytes, std::min(img.size() * 2, total));
      break;
    }
    default:
      break;
  }
  auto& minfo = m_fcs_minfo[m];
  if (static_cast<size_t>(rec) < minfo.size()) {
    MinfoRecord& r = minfo[static_cast<size_t>(rec)];
    // FIFO records keep the channel pair in place of a first block: s = 1, c1 = 3, c2 = 4 gives
    // 65536 + 768 + 4 = 66308.
    r.first_block = s * 65536 + c1 * 256 + c2;
    r.state = 7;
    const uint16_t flags = get_meas_info_u16(&target, kFcsInfoFlagsOffset);
    r.kind = static_cast<int16_t>((block_type & 0xF) | ((flags & 0xFF) << 8));
    // Images count their curves, a combined file its two parts, and otherwise the kinds gathered
    // in the flags are counted: 0x03 gives 2.
    r.no_of_blocks = kind == 6 || kind == 8 ? static_cast<int32_t>(curves)
                     : fcs_data_file == 1   ? 2
                                            : __builtin_popcount(flags & 0xFF);
    // The record now holds what is in a file, so its not-saved mark goes. The total is lowered
    // only if the mark was set, which keeps it in step with the records.
    if (r.not_saved != 0) {
      r.not_saved = 0;
      if (m_total_fcs_minfo_not_saved[m] > 0) --m_total_fcs_minfo_not_saved[m];
    }
  }
  if (FCSmod[m].corr_tab == nullptr)
    init_fcs_tables(static_cast<int>(m), get_meas_info_u32(&target, mi::kMacroTimeClk), 0xFF);
  fifo_overflow_occured[m] = get_meas_info_u16(&target, mi::kFifoOverruns);
  return 0;
}

// Loads part of one memory bank from the file. `entry` only names the module; block number, type
// and description come from the header of block `index`, reached by following the chain of
// headers. `buffer` must hold block_length points. Once the file is open, each way out closes it.
int load_flow_data_block(qd::file_class* file, int32_t index, uint32_t entry, uint16_t* buffer) {
  if (file == nullptr || file->header == nullptr || file->header->header_valid != qd::kQdHeaderOk)
    return -1;
  const uint32_t m = entry >> 24;
  if (!reader::module_loadable(m) || blocks_per_bank <= 0 || block_length <= 0 || index < 0) return -1;
  auto fail = [&] {
    (void)qd::close_file(file);
    return -1;
  };
  if (qd::reopen_file(file) < 0) return -1;
  uint8_t head[qd::kQdBlockHeaderSize];
  // File offsets are unsigned 32-bit values in signed fields; without the cast those above 2 GB
  // would turn negative.
  int64_t at = static_cast<uint32_t>(file->header->data_block_offset);
  int16_t block_no = 0, mdb_no = 0;
  uint16_t type = 0;
  for (int32_t k = 0;; ++k) {
    if (qd::seek_file64(file, at, 0) != at ||
        qd::read_file(file, head, qd::kQdBlockHeaderSize) != qd::kQdBlockHeaderSize)
      return fail();
    std::memcpy(&block_no, head, 2);
    std::memcpy(&type, head + 10, 2);
    std::memcpy(&mdb_no, head + 12, 2);
    if (k == index) break;
    int32_t next = 0;
    std::memcpy(&next, head + 6, 4);
    // The next header must lie further on. This ends the walk at a zero link and keeps a chain
    // that points back from looping forever.
    if (static_cast<uint32_t>(next) <= at) return fail();
    at = static_cast<uint32_t>(next);
  }
  int32_t data_offset = 0;
  std::memcpy(&data_offset, head + 2, 4);
  if (qd::seek_file64(file, static_cast<uint32_t>(data_offset), 0) != static_cast<uint32_t>(data_offset))
    return fail();
  uint32_t long_no = 0;
  std::memcpy(&long_no, head + 14, 4);
  // 0x7FFF in the 16-bit field means that the number is in the 32-bit field at byte 14.
  const int64_t number = block_no == 0x7FFF ? int64_t{long_no} : int64_t{block_no};
  if (number <= 0) return fail();
  const int64_t b = number - 1;
  int64_t bank = b / blocks_per_bank;
  const int64_t offset = b % blocks_per_bank;
  // For files of these revisions the stored bank is ignored and the current bank is filled; the
  // offset within the bank still counts.
  if (file_soft_revision < 810) bank = mem_bank;
  // With 64 blocks per bank and 2 banks, block index 130 gives bank 2 and offset 2; it goes into
  // the last bank, 1, at the same offset.
  if (bank == max_bank) bank = max_bank - 1;
  if (bank < 0 || bank >= max_bank || bank >= 2) return fail();  // a bank beyond the memory
  if (!reader::description_ok(mdb_no) && can_use_binfo == 0) return fail();
  int64_t n = flow_mode != 0 ? (scan_mode != 0 ? load_layout.blocks_per_page : blocks_per_bank)
                             : file_block_length / block_length;
  // Starting at an offset, the run must end with its bank, or it would overwrite the next one.
  n = std::min<int64_t>(n, blocks_per_bank - offset);
  if (n <= 0) return fail();
  const int64_t bank_start = bank * blocks_per_bank;
  auto& buf = tpx_buf[m];
  if (sz((bank_start + blocks_per_bank) * block_length) > buf.size()) return fail();
  if (hardware != 0) (void)TPX_fill_memory(static_cast<int16_t>(m), -1, -1, 0);
  for (int64_t k = offset; k < offset + n; ++k) mark_curve(static_cast<int>(m), bank_start + k);
  // Clears to the end of the bank, not just the n blocks to be read, so older data does not remain
  // behind them. Blocks before the offset are kept.
  std::fill(buf.begin() + static_cast<std::ptrdiff_t>((bank_start + offset) * block_length),
            buf.begin() + static_cast<std::ptrdiff_t>((bank_start + blocks_per_bank) * block_length), 0);
  for (int64_t k = 0; k < n; ++k) {
    const int32_t bytes = block_length * 2;
    // A block that cannot be read in full stays zero and is not tied to the description; the loop
    // goes on with the next.
    if (qd::read_file(file, buffer, bytes) == bytes) {
      const int64_t blk = bank_start + offset + k;
      std::memcpy(buf.data() + sz(blk * block_length), buffer, sz(bytes));
      tie_block(static_cast<int>(m), blk, mdb_no, type);
    }
  }
  (void)qd::close_file(file);
  bank_data_valid[m][sz(bank)] = 4;
  int d = 0;
  if (can_use_binfo == 0) {
    d = reader::take_description(static_cast<int>(m), mdb_no);
  } else if (reader::block_tracked(static_cast<int>(m), bank_start)) {
    d = m_block_info[m][sz(bank_start)]->meas_info_no;
  }
  if (d >= 0 && d < kMaxMinfoRecords) {
    MinfoRecord& r = m_minfo[m][static_cast<size_t>(d)];
    r.first_block = static_cast<int32_t>(bank_start);
    r.state = 7;
    r.kind = static_cast<int16_t>(type);
    r.no_of_blocks = static_cast<int32_t>(n);
  }
  const int64_t bpp = std::max(load_layout.blocks_per_page, 1);
  const int64_t per_bank_pages = max_bank > 0 ? total_block / max_bank : 0;
  const int64_t q = offset / bpp;
  if (q < per_bank_pages)
    mark_pages(static_cast<int>(m), q, pages_of(blocks_per_bank), bank * load_layout.max_page,
               per_bank_pages);
  return 0;
}

// Searches from `position` onward for the line "*BLOCK<block_no>", after which the points follow
// in binary. The result is the file position behind the block, from which a search for a later
// block can start, or -1 when the line or the data is not found.
int64_t get_old_data_block(qd::file_class* file, int32_t block_no, int64_t position, uint16_t* data) {
  if (file == nullptr || qd::reopen_file(file) < 0) return -1;
  if (qd::seek_file64(file, position, 0) != position) return -1;
  char want[32];
  std::snprintf(want, sizeof want, "*BLOCK%d", block_no);
  char line[82];
  bool found = false;
  for (;;) {
    const int32_t r = qd::read_file_c(file, line, 81);
    if (r == -1) break;
    (void)qd::qd_strcompress(line);
    if (std::strcmp(line, want) == 0) {
      found = true;
      break;
    }
  }
  int64_t result = -1;
  const int64_t bytes = int64_t{file_block_length} * 2;
  if (found && bytes > 0) {
    // Without a buffer the block is skipped by a relative seek, which gives the same end position
    // as reading it.
    if (data == nullptr) {
      result = qd::seek_file64(file, bytes, 1);
    } else if (qd::read_file64(file, data, bytes) == bytes) {
      result = qd::tell_file64(file);
    }
  }
  (void)qd::close_file(file);
  return result;
}

}  // namespace tpxm
