// The data blocks of a data file: single memory blocks assembled in one image, the blocks of
// histogram and moments descriptions read from the modules where needed, and the histograms of
// the last FIFO run.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/data_file_writer_internal.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/curve3d.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "common/qd_file.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm::writer {

uint32_t progress_index = 0;

namespace {

constexpr uint32_t kGroupMask = 0x030FFFFF;
constexpr uint16_t kWide32 = 0x100;        // 32-bit points
constexpr uint16_t kWide64 = 0x200;        // 64-bit floating-point points
constexpr uint16_t kManyBlocks = 0x10;     // a description of more than one block
constexpr int32_t kUncompressedImages = 0x1000;
constexpr int kEvtFrames = kEvtInputSlots;
constexpr size_t kPieceBytes = size_t{1} << 20;  // what one write of assembled blocks takes

size_t points() { return static_cast<size_t>(std::max(block_length, 0)); }

uint32_t entries() {
  return std::min<uint32_t>(no_of_file_info_blocks, static_cast<uint32_t>(file_info_blocks.size()));
}

bool slot_ok(uint32_t m) { return m < static_cast<uint32_t>(kModuleSlots); }

// The modules of the save: `module` and the active modules above it, `no_of_modules` in all.
std::vector<int> save_modules(const SaveRun& run) {
  std::vector<int> mods;
  for (int m = std::max<int>(run.module, 0); m < kModuleSlots && std::ssize(mods) < run.no_of_modules; ++m)
    if (m == run.module || mod_active[static_cast<size_t>(m)] != 0) mods.push_back(m);
  return mods;
}

// Clears a block's not-saved mark once the file is in place.
void clear_block_mark_later(SaveRun* run, int m, int b) {
  run->on_success.emplace_back([m, b] {
    auto& marks = m_not_saved[static_cast<size_t>(m)];
    if (static_cast<size_t>(b) < marks.size() && marks[static_cast<size_t>(b)] != 0) {
      marks[static_cast<size_t>(b)] = 0;
      --m_total_not_saved[static_cast<size_t>(m)];
    }
  });
}

// The points of one page as module m delivers them: its own configuration, which is the
// layout the program keeps unless the module refused a configuration.
int64_t delivered_page_points(int m) {
  TPXMemConfig held{};
  if (TPX_configure_memory(static_cast<int16_t>(m), -1, 0, &held) != 0)
    return page_length > 0 ? page_length : block_length;
  return int64_t{held.blocks_per_frame} * held.frames_per_page *
         static_cast<int64_t>(static_cast<uint32_t>(held.block_length));
}

// Reads blocks p .. p + count - 1 of the bank in use from module m into `dest` (which holds
// them), through the pages that hold them. 0 or the library's error.
int16_t read_pages(int m, int32_t p, int32_t count, uint16_t* dest) {
  const int64_t l = block_length;
  // the module writes whole pages of its own length: only pages of one block (or of none)
  // go straight in
  const int64_t w = delivered_page_points(m);
  if (w == l || w <= 0) return TPX_read_data_page(static_cast<int16_t>(m), p, p + count - 1, dest);
  // pages of several blocks: read the pages that hold the blocks and take the blocks out
  const int64_t from = int64_t{p} * l, to = (int64_t{p} + count) * l;
  const int64_t p0 = from / w, p1 = (to - 1) / w;
  std::vector<uint16_t> pages(static_cast<size_t>((p1 - p0 + 1) * w));
  const int16_t rc = TPX_read_data_page(static_cast<int16_t>(m), static_cast<int32_t>(p0),
                                        static_cast<int32_t>(p1), pages.data());
  if (rc < 0) return rc;
  std::memcpy(dest, pages.data() + (from - p0 * w), static_cast<size_t>(to - from) * 2);
  return 0;
}

}  // namespace

bool write_memory_blocks(SaveRun* run) {
  qd::file_class* f = run->file;
  qd::qdfile_header& h = *f->header;
  const int64_t first_offset = static_cast<uint32_t>(h.data_block_offset);
  const size_t per_module = static_cast<size_t>(std::max(max_block_no, 0));
  const std::vector<int> mods = save_modules(*run);
  size_t selected = 0;
  if (smem_block != nullptr)
    for (size_t i = 0; i < per_module * mods.size(); ++i)
      if (smem_block[i] > 4) ++selected;
  const bool evt = evt_module != 0;
  const uint32_t block_bytes = static_cast<uint32_t>((evt ? 4 : 2) * points());
  const size_t per_block = block_bytes + qd::kQdBlockHeaderSize;
  // The blocks are assembled in pieces of about 1 MiB of the file's image and written piece by
  // piece behind the descriptions; the header follows last.
  const size_t piece_blocks = std::clamp<size_t>(kPieceBytes / per_block, 1, std::max<size_t>(selected, 1));
  std::vector<uint8_t> piece;
  if (!allocate("data_buffer", piece_blocks * per_block, &piece)) {
    (void)error("NOT_ALLOC", "data_buffer");
    run->fail_reported();
    return false;
  }
  if (!reserve_text(run, block_bytes)) {
    (void)error("NOT_ALLOC", "data");
    run->fail_reported();
    return false;
  }
  if (!run->ok(qd::seek_file64(f, first_offset, 0) == first_offset)) return false;
  auto* curve = reinterpret_cast<uint16_t*>(run->text.data());
  int64_t o = first_offset, piece_start = first_offset;
  auto write_piece = [&] {
    const int64_t n = o - piece_start;
    piece_start = o;
    return n == 0 || run->ok(qd::write_file64(f, piece.data(), n) == n);
  };
  const uint32_t n = entries();
  for (size_t j = 0; j < mods.size() && smem_block != nullptr; ++j) {
    const int m = mods[j];
    const auto& info = m_block_info[static_cast<size_t>(m)];
    for (size_t b = 0; b < per_module; ++b) {
      if (smem_block[j * per_module + b] <= 4 || b >= info.size() || info[b] == nullptr) continue;
      const int16_t rc = read_data_block(static_cast<int16_t>(m), 0, 0, static_cast<int32_t>(b), 0,
                                         block_length - 1, curve, 0);
      if (rc != 0) {
        (void)manage_tpx_error(rc);
        run->fail_reported();
        return false;
      }
      BlockInfo& bi = *info[b];
      const uint32_t want = static_cast<uint32_t>(m) << 24 | static_cast<uint16_t>(bi.meas_info_no);
      int16_t desc = 0;
      for (uint32_t i = 0; i < n; ++i)
        if (file_info_blocks[i] == want) {
          desc = static_cast<int16_t>(std::min<uint32_t>(i, INT16_MAX));
          break;
        }
      if (hardware == 0 && bi.block_type == 1) bi.block_type = 5;
      const int32_t number = static_cast<int32_t>(
          mods.size() == 1 ? b + 1 : (static_cast<uint32_t>(m) << 24) | static_cast<uint32_t>(b + 1));
      if (static_cast<size_t>(o - piece_start) + per_block > piece.size() && !write_piece()) return false;
      uint8_t* place = piece.data() + (o - piece_start);
      const size_t room = piece.size() - static_cast<size_t>(o - piece_start);
      o = evt ? qd::put_long_data_block_to_buffer(place, &h, o, number, bi.block_type | kWide32,
                                                  block_bytes, desc, curve, room)
              : qd::put_data_block_to_buffer(place, &h, o, number, bi.block_type, desc, curve, room);
      if (!run->ok(o > 0)) return false;
      clear_block_mark_later(run, m, static_cast<int>(b));
    }
  }
  if (!write_piece()) return false;
  uint8_t raw[qd::kQdHeaderSize];
  qd::prepare_hdr_chksum(&h);
  qd::encode_qdfile_header(h, raw);
  (void)run->ok(qd::write_file_at(f, raw, qd::kQdHeaderSize, 0) == qd::kQdHeaderSize);
  (void)run->ok(qd::close_file(f) == 0);
  return !run->failed;
}

bool write_descriptions(SaveRun* run) {
  const uint32_t n = entries();
  const size_t l = points();
  int32_t d = -1;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = file_info_blocks[i];
    const uint32_t m = e >> 24, x = e & 0xFFFFF;
    int entry_kind = 1;
    if (moments_mode == 0) {
      d = static_cast<int32_t>(i);
    } else {
      if (d < 0 || (e & kGroupMask) != previous) ++d;
      previous = e & kGroupMask;
      entry_kind = static_cast<int>((e >> 20) & 0xF);
    }
    if (!slot_ok(m) || x >= static_cast<uint32_t>(kMaxMinfoRecords)) continue;
    MinfoRecord& r = m_minfo[m][x];
    uint16_t type = moments_mode == 0 ? static_cast<uint16_t>(r.kind)
                                      : static_cast<uint16_t>((r.kind & 0x0F) | entry_kind << 4);
    const int32_t first = r.first_block, count = r.no_of_blocks;
    auto& buf = tpx_buf[m];
    const void* data = nullptr;
    uint32_t length = 0;
    const bool in_copy = first >= 0 && count > 0 && l > 0 &&
                         (size_t(first) + size_t(count)) * l * (evt_module != 0 ? 2 : 1) <= buf.size();
    if (evt_module == 0) {
      if (entry_kind == 1 && in_copy) {
        if (count > 1) type |= kManyBlocks;
        uint16_t* at = buf.data() + size_t(first) * l;
        const int32_t p = bank_offset != 0 ? first % bank_offset : first;
        if (hardware != 0 || can_use_binfo == 0) {
          if ((r.state & 2) == 0) {
            const int16_t rc = read_pages(static_cast<int>(m), p, count, at);
            if (rc < 0) {
              (void)manage_tpx_error(rc);
              run->fail_reported();
              return false;
            }
            if (hardware != 0) {
              set_block_used(first, first + count, 6, static_cast<int>(m));
            } else {
              r.state = 7;
            }
          }
          if (hardware != 0 && can_use_binfo != 0)
            for (int32_t b = first; b < first + count; ++b) clear_block_mark_later(run, static_cast<int>(m), b);
        } else {
          // simulation with block tracking: the curves of blocks never measured are made
          for (int32_t b = first; b < first + count; ++b) {
            uint16_t* curve = buf.data() + size_t(b) * l;
            const auto& made = m_curve3D_generated[m];
            const trace3d& t = active_trace3d();
            const auto g = static_cast<size_t>(generated_block(t, b));
            int16_t rc = 0;
            if (g < made.size() && made[g] == 0) {
              // the row holds the data set's points, which need not be a block's
              const data3d_shape shape = active_3d_shape();
              std::vector<uint16_t> row(std::max(l, static_cast<size_t>(std::max(shape.points, 0))));
              rc = get_3Dcurve(t, static_cast<int16_t>(m), b, row);
              std::memcpy(curve, row.data(), 2 * l);
            } else {
              rc = read_data_block(static_cast<int16_t>(m), 0, 0, bank_offset != 0 ? b % bank_offset : b,
                                   0, block_length - 1, curve, 0);
            }
            if (rc < 0) {
              (void)manage_tpx_error(rc);
              run->fail_reported();
              return false;
            }
            const auto& info = m_block_info[m];
            if (size_t(b) < info.size() && info[size_t(b)] != nullptr && info[size_t(b)]->block_type == 1)
              info[size_t(b)]->block_type = 5;
            clear_block_mark_later(run, static_cast<int>(m), b);
          }
        }
        data = at;
        length = static_cast<uint32_t>(2 * size_t(count) * l);
      } else if (entry_kind == 2) {
        type |= kWide32;
        data = mom_frame[m];
        length = static_cast<uint32_t>(4 * mom_frame_words[m]);
      }
    } else if (in_copy) {
      if (count > 1) type |= kManyBlocks;
      type |= kWide32;
      uint16_t* at = buf.data() + 2 * size_t(first) * l;
      if (evt_hard_hist != 0 && hardware != 0 && (r.state & 2) == 0) {
        for (int32_t b = first; b < first + count; ++b) {
          const int16_t rc = read_data_block(static_cast<int16_t>(m), b, 0, 0, 0, block_length - 1,
                                             at + 2 * size_t(b - first) * l, 0);
          if (rc != 0) {
            (void)manage_tpx_error(rc);
            run->fail_reported();
            return false;
          }
        }
        set_block_used(first, first + count, 6, static_cast<int>(m));
        if (can_use_binfo != 0)
          for (int32_t b = first; b < first + count; ++b) clear_block_mark_later(run, static_cast<int>(m), b);
      }
      data = at;
      length = static_cast<uint32_t>(4 * size_t(count) * l);
    }
    run->on_success.emplace_back([m, x] {
      MinfoRecord& rec = m_minfo[m][x];
      if (rec.not_saved != 0) {
        rec.not_saved = 0;
        if (m_total_minfo_not_saved[m] > 0) --m_total_minfo_not_saved[m];
      }
    });
    const uint32_t number = static_cast<uint32_t>(first + 1) |
                            (moments_mode != 0 ? static_cast<uint32_t>(entry_kind) << 20 : 0) | m << 24;
    if (data != nullptr &&
        !run->ok(qd::put_long_data_block(run->file, static_cast<int32_t>(number), type, length,
                                         static_cast<int16_t>(std::min(std::max(d, 0), int32_t{INT16_MAX})), data) > 0))
      return false;
  }
  return true;
}

namespace {

// The data of one FIFO histogram entry: a pointer straight into its array, or the bytes copied
// into the text buffer (zeros where an array is missing). `kind` e, description h, record r.
struct FifoData {
  const void* data = nullptr;
  uint32_t length = 0;
  bool block = true;  // false: the entry gets its description but no block
};

// Copies `bytes` from `src` (zeros for null) to the buffer at `at`.
void put_bytes(SaveRun* run, size_t at, const void* src, size_t bytes) {
  if (src != nullptr) {
    std::memcpy(run->text.data() + at, src, bytes);
  } else {
    std::memset(run->text.data() + at, 0, bytes);
  }
}

template <class T>
const T* slot_array(T* const* slots, size_t index, size_t slot_count) {
  return slots != nullptr && index < slot_count ? slots[index] : nullptr;
}

bool fifo_data(SaveRun* run, uint32_t m, int e, const meas_info_block* h, const MinfoRecord& r,
               FifoData* out) {
  const size_t l = points();
  const size_t ch = get_meas_info_u16(h, mi::kHistChannel);
  const size_t chans = static_cast<size_t>(std::max(max_fifo_rchan, 0));
  // A single complete array is written from where it lies; anything else is copied into the
  // text buffer, zeros standing in for a missing array.
  auto copy_in = [&](std::initializer_list<std::pair<const void*, size_t>> parts) {
    if (parts.size() == 1 && parts.begin()->first != nullptr) {
      out->data = parts.begin()->first;
      out->length = static_cast<uint32_t>(parts.begin()->second);
      return true;
    }
    size_t total = 0;
    for (const auto& p : parts) total += p.second;
    if (!reserve_text(run, total)) return false;
    size_t at = 0;
    for (const auto& p : parts) {
      put_bytes(run, at, p.first, p.second);
      at += p.second;
    }
    out->data = run->text.data();
    out->length = static_cast<uint32_t>(total);
    return true;
  };
  switch (e) {
    case 1: {
      const size_t bytes = 4 * l;
      const size_t word = ch * (l + 2) + 1;
      const uint32_t* src = fifo_disp_buffer[m];
      const bool fits = src != nullptr && (word + l) * 4 <= disp_buf_size;
      return copy_in({{fits ? src + word : nullptr, bytes}});
    }
    case 2: {
      const size_t n = static_cast<size_t>(std::max(get_meas_info_i32(h, mi::kFcsPoints), 0));
      const size_t p = static_cast<size_t>(fcs_mod_offs) * get_meas_info_u16(h, mi::kCrossModule) +
                       2 * (ch * chans + get_meas_info_u16(h, mi::kCrossChannel));
      const size_t slots = static_cast<size_t>(std::max(fcs_size, 0));
      return copy_in({{slot_array(fcs_disp_buffer[m], p, slots), 8 * n},
                      {slot_array(fcs_disp_buffer[m], p + 1, slots), 8 * n}});
    }
    case 3:
      return copy_in({{slot_array(fida_disp_buffer[m], ch, chans),
                       8 * static_cast<size_t>(std::max(get_meas_info_i32(h, mi::kFidaPoints), 0))}});
    case 4:
      return copy_in({{slot_array(filda_disp_buffer[m], ch, chans),
                       8 * static_cast<size_t>(std::max(get_meas_info_i32(h, mi::kFildaPoints), 0))}});
    case 5:
      return copy_in({{slot_array(mt_disp_buffer[m], ch, chans),
                       4 * static_cast<size_t>(std::max(get_meas_info_i32(h, mi::kMcsPoints), 0))}});
    case 7:
      return copy_in({{slot_array(mcs_disp_buffer[m], ch, chans),
                       4 * static_cast<size_t>(get_meas_info_u16(h, mi::kMcstaPoints))}});
    case 6: {
      const size_t n = static_cast<size_t>(std::max(r.no_of_blocks, 0));
      const int q = r.first_block & 0xFF;
      int frame = 0;
      if (evt_module == 0) {
        frame = q & fimg_rout_mask;
      } else {
        const int16_t f = evt_inp_frame[static_cast<size_t>(std::clamp(q, 0, kEvtFrames - 1))];
        frame = f < 0 || f >= max_frame ? 0 : f;
      }
      const size_t from = size_t(frame) * n * l, words = n * l;
      const auto& buf = tpx_buf[m];
      if (from + words > buf.size()) return copy_in({{nullptr, 2 * words}});
      // the analysis of a FIFO image run may still count into the image: a copy taken cell by
      // cell goes into the file
      if (!reserve_text(run, 2 * words)) return false;
      load_counts(buf.data() + from, words, reinterpret_cast<uint16_t*>(run->text.data()));
      out->data = run->text.data();
      out->length = static_cast<uint32_t>(2 * words);
      return true;
    }
    case 8: {
      const size_t n = static_cast<size_t>(std::max(r.no_of_blocks, 0));
      const size_t q = static_cast<size_t>(r.first_block & 0xFF);
      const size_t words = n * get_meas_info_u16(h, mi::kMcstaPoints);
      if (!reserve_text(run, 2 * words)) return false;
      // the analysis sizes the MCS images and counts into them under the result lock
      const std::lock_guard<std::mutex> hold(fcs_result_lock);
      const auto& images = mcs_img_buffer[m];
      if (q >= images.size() || images[q].empty() || images[q].size() < words) {
        out->block = false;
        return true;
      }
      load_counts(images[q].data(), words, reinterpret_cast<uint16_t*>(run->text.data()));
      out->data = run->text.data();
      out->length = static_cast<uint32_t>(2 * words);
      return true;
    }
    default:
      out->block = false;
      return true;
  }
}

}  // namespace

bool write_fifo_histograms(SaveRun* run) {
  const uint32_t n = entries();
  int32_t d = -1;
  uint32_t previous = 0;
  const bool compress_images = (AppAttr.save_options & kUncompressedImages) == 0;
  // Plain blocks are collected and appended together, so that a run of many small histograms
  // does not cost a write and a header rewrite each; compressed ones go alone, so that the
  // progress hook sees their entry.
  std::vector<qd::qd_long_block> batch;
  std::vector<size_t> copied_at;  // per block of the batch its offset in `copies`, or npos
  std::vector<uint8_t> copies;
  auto flush = [&] {
    if (batch.empty()) return true;
    for (size_t b = 0; b < batch.size(); ++b)
      if (copied_at[b] != std::string::npos) batch[b].data = copies.data() + copied_at[b];
    const bool ok = run->ok(qd::put_long_data_blocks(run->file, batch.data(), batch.size()) > 0);
    batch.clear();
    copied_at.clear();
    copies.clear();
    return ok;
  };
  for (uint32_t i = 0; i < n; ++i) {
    progress_index = i;
    const uint32_t e = file_info_blocks[i];
    const uint32_t m = e >> 24, x = e & 0xFFFFF;
    const int kind = static_cast<int>((e >> 20) & 0xF);
    if (d < 0 || (e & kGroupMask) != previous) ++d;
    previous = e & kGroupMask;
    if (!slot_ok(m) || x < 1 || x > m_fcs_minfo[m].size() || x > m_fcs_meas_info[m].size() ||
        m_fcs_meas_info[m][x - 1] == nullptr)
      continue;
    const meas_info_block* h = m_fcs_meas_info[m][x - 1].get();
    const MinfoRecord& r = m_fcs_minfo[m][x - 1];
    run->on_success.emplace_back([m, x] {
      MinfoRecord& rec = m_fcs_minfo[m][x - 1];
      if (rec.not_saved != 0) {
        rec.not_saved = 0;
        if (m_total_fcs_minfo_not_saved[m] > 0) --m_total_fcs_minfo_not_saved[m];
      }
    });
    const uint32_t k = kind == 1 ? 0 : static_cast<uint32_t>(kind);
    uint16_t type = static_cast<uint16_t>((r.kind & 0x0F) | k << 4);
    if (k >= 2 && k <= 4) type |= kWide64;
    if (k == 0 || k == 5 || k == 7) type |= kWide32;
    if ((k == 6 || k == 8) && compress_images) type |= qd::kQdCompressed;
    const uint32_t ch = get_meas_info_u16(h, mi::kHistChannel);
    const uint32_t number =
        k == 2 ? ch << 8 | (get_meas_info_u16(h, mi::kCrossChannel) + 1u) |
                     static_cast<uint32_t>(get_meas_info_u16(h, mi::kCrossModule)) << 16 | k << 20 | m << 24
               : (ch + 1) | k << 20 | m << 24;
    FifoData data;
    if (!fifo_data(run, m, kind, h, r, &data)) {
      (void)error("NOT_ALLOC", "data");
      run->fail_reported();
      return false;
    }
    if (!data.block) continue;
    const auto desc = static_cast<int16_t>(std::min(d, int32_t{INT16_MAX}));
    if ((type & qd::kQdCompressed) != 0) {
      if (!flush() ||
          !run->ok(qd::put_long_data_block(run->file, static_cast<int32_t>(number), type, data.length,
                                           desc, data.data) > 0))
        return false;
      continue;
    }
    size_t at = std::string::npos;
    if (data.data == run->text.data()) {  // the buffer is reused by the next entry
      at = copies.size();
      try {
        copies.insert(copies.end(), run->text.data(), run->text.data() + data.length);
      } catch (const std::bad_alloc&) {
        (void)error("NOT_ALLOC", "data");
        run->fail_reported();
        return false;
      }
    }
    batch.push_back({static_cast<int32_t>(number), type, data.length, desc, data.data});
    copied_at.push_back(at);
    if ((copies.size() >= kPieceBytes || batch.size() >= 1024) && !flush()) return false;
  }
  return flush();
}

}  // namespace tpxm::writer
