// Memory geometry: sizing of routing, scan and image requests, the layout derived from the
// library's memory configuration, and the page-read flags across layout changes.
#include "app/measure/memory_config.h"

#include <algorithm>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "app/analysis/mcsta_histograms.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "common/alloc.h"
#include "common/limits.h"

namespace tpxm {

int32_t configure_memory_calls = 0;

int32_t x_routing_bits = 0, y_routing_bits = 0, max_ncx = 1, max_ncy = 1;
int32_t fimg_rout_mask = 0;
int32_t x_scanning_bits = 0, y_scanning_bits = 0, max_scanx = 1, max_scany = 1;
int32_t x_image_bits = 0, y_image_bits = 0, max_imgx = 1, max_imgy = 1;
int32_t max_image_x = 1, max_image_y = 1;

TPXMemConfig tpx_mem_info{};
int32_t bank_length = 0;
int32_t max_bank = 0;
int32_t block_length = 0;
int32_t blocks_per_bank = 0;
int32_t max_page = 0;
int32_t max_curve = 0;
int32_t max_frame = 0;
int32_t blocks_per_page = 0;
int32_t frame_length = 0;
int32_t page_length = 0;
int32_t max_block_no = 0;
int32_t bank_offset = 0;
int32_t can_use_binfo = 0;
int32_t old_blocks_per_page = 0;
int32_t old_max_page = 0;

namespace {

constexpr int32_t kMemUnitWords = 4194304;  // the memory unit of big-memory modules
constexpr int kDecayTraces = 8;


// 2^b for the bit counts the program keeps; a negative count counts as 0, and a count too
// large for the memory saturates instead of overflowing.
int64_t pow2(int32_t b) { return b <= 0 ? 1 : int64_t{1} << std::min(b, 40); }

int32_t to_i32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The smallest b with 2^b >= n; sizes of 1 or less need no bit.
int32_t bit_count(int32_t n) {
  int32_t b = 0;
  while (b < 31 && (int64_t{1} << b) < n) ++b;
  return b;
}

// Curves of 2^no_of_adc_bits points that fit one bank.
int32_t curves_per_bank() { return to_i32(bank_length / pow2(no_of_adc_bits)); }

// Sizes x in 1..limit and y in what x leaves of the limit; returns both bit counts.
void size_pair(int32_t limit, int32_t x, int32_t y, int32_t* x_bits, int32_t* x_max,
               int32_t* y_bits, int32_t* y_max) {
  *x_bits = bit_count(qd::lim(x, 1, limit));
  *x_max = int32_t{1} << *x_bits;
  *y_bits = bit_count(qd::lim(y, 1, limit / *x_max));
  *y_max = int32_t{1} << *y_bits;
}

int routing_bits(int32_t x, int32_t y) {
  if (fifo_mode != 0 && evt_module != 0) {
    // EVT FIFO modes: the channel count is fixed by the firmware, not by the request
    y_routing_bits = 0;
    ncy = max_ncy = 1;
    if (fifo_image_mode != 0) {
      x_routing_bits = bit_count(qd::lim(x, 1, 16));
      max_ncx = int32_t{1} << x_routing_bits;
    } else if (mod_version == 3) {
      x_routing_bits = 3;
      ncx = max_ncx = 6;
    } else {
      x_routing_bits = 4;
      ncx = max_ncx = 20;
    }
    return x_routing_bits;
  }
  int32_t limit = 0;
  if (fifo_mode != 0) {
    if (fifo_mode == 2)
      limit = 256;
    else if (fifo_mode == 5 || fifo_mode == 6 || fifo_mode == 9 || master_trig_possible != 0)
      limit = 16;
    else
      limit = 8;
    y = 1;
    if (fifo_image_mode == 0) x = limit;
  } else {
    const int32_t c = curves_per_bank();
    if (big_mem_module != 0) {
      if (module_type == kTpx114 || module_type == kTpx194 || module_116 != 0)
        limit = (image_mode != 0 || moments_mode != 0) ? qd::lim(c, 1, 16) : qd::lim(c, 1, 128);
      else
        limit = scan_mode != 0 ? qd::lim(c, 1, 128) : qd::lim(c, 1, 16384);
    } else if (module_type >= kTpx164) {
      limit = qd::lim(c, 1, 256);
    } else if (module_type == kTpx112 && master_trig_possible == 0) {
      limit = qd::lim(c, 1, 8);
    } else {
      limit = qd::lim(c, 1, 128);
    }
  }
  size_pair(limit, x, y, &x_routing_bits, &max_ncx, &y_routing_bits, &max_ncy);
  if (moments_mode != 0) {
    y_routing_bits = 0;
    max_ncy = 1;
  }
  fimg_rout_mask = (int32_t{1} << (x_routing_bits + y_routing_bits)) - 1;
  return x_routing_bits + y_routing_bits;
}

int image_bits(int32_t limit, int32_t x, int32_t y) {
  size_pair(limit, x, y, &x_image_bits, &max_imgx, &y_image_bits, &max_imgy);
  max_image_x = max_imgx;
  max_image_y = max_imgy;
  return x_image_bits + y_image_bits;
}

// The block length of the library's record, unsigned whatever width the record gives it.
int32_t reported_block_length(const TPXMemConfig& m) {
  using Field = decltype(m.block_length);
  return static_cast<int32_t>(static_cast<std::make_unsigned_t<Field>>(m.block_length));
}

void derive_banks() {
  if (big_mem_module != 0 && module_116 != 0) {
    // the sequencer splits the memory into two banks of half the size
    int16_t state = 0;
    (void)TPX_get_sequencer_state(act_mod, &state);
    max_bank = (state & 1) != 0 ? 2 : 1;
    bank_length = to_i32(int64_t{big_mem_module} * kMemUnitWords / max_bank);
  } else if (big_mem_module != 0) {
    bank_length = to_i32(int64_t{big_mem_module} * kMemUnitWords);
    max_bank = 1;
  } else {
    max_bank = 2;
    bank_length = module_type < kTpx164 ? 131072 : 262144;
  }
}

void derive_layout() {
  if (fifo_image_mode != 0) {
    block_length = to_i32(pow2(no_of_adc_bits));
    blocks_per_bank = img_bank_length / block_length;
    max_page = 1;
    max_curve = to_i32(pow2(no_of_image_bits));
    max_frame = to_i32(pow2(no_of_routing_bits));
  } else {
    block_length = reported_block_length(tpx_mem_info);
    blocks_per_bank = tpx_mem_info.max_block_no;
    max_curve = tpx_mem_info.blocks_per_frame;
    max_frame = tpx_mem_info.frames_per_page;
    max_page = (evt_module != 0 && fifo_mode != 0) ? 1 : tpx_mem_info.max_page;
  }
  blocks_per_page = to_i32(int64_t{max_curve} * max_frame);
  frame_length = to_i32(int64_t{block_length} * max_curve);
  // an EVT module keeps the pages of its two TDCs side by side
  const int64_t pages_of = (evt_module != 0 && fifo_image_mode == 0) ? 2 : 1;
  page_length = to_i32(int64_t{frame_length} * max_frame * pages_of);
  max_block_no = to_i32(int64_t{blocks_per_bank} * max_bank);
  bank_offset = evt_module != 0 ? 0 : to_i32(int64_t{mem_bank} * blocks_per_bank);
  can_use_binfo = max_block_no <= total_block ? 1 : 0;
}

// The page-read flags of one module carried to the new layout. `old` is a copy of the
// module's flags as they were; every bank is read from where its flags were stored and
// written where the new layout keeps them.
void carry_flags(std::vector<uint8_t>& flags, std::vector<int32_t>& used,
                 const std::vector<uint8_t>& old, int32_t per_bank, int32_t new_pages,
                 int32_t old_pages) {
  const auto limit = std::min<int64_t>(total_block, static_cast<int64_t>(flags.size()));
  auto old_flag = [&](int32_t bank, int64_t k) -> uint8_t {
    const int64_t at = int64_t{bank} * old_max_page + k;
    return (k < old_pages && at >= 0 && at < limit) ? old[static_cast<size_t>(at)] : 0;
  };
  auto put = [&](int64_t at, uint8_t v) {
    if (at >= 0 && at < limit) flags[static_cast<size_t>(at)] = v;
  };
  auto clear_read_mark = [&](int64_t at) {
    if (can_use_binfo == 0 && at >= 0 && at < static_cast<int64_t>(used.size()))
      used[static_cast<size_t>(at)] &= ~2;
  };
  for (int32_t b = 0; b < max_bank; ++b)
    for (int32_t k = 0; k < old_pages; ++k) put(int64_t{b} * old_max_page + k, 0);
  for (int32_t b = 0; b < max_bank; ++b) {
    const int64_t base = int64_t{b} * max_page;
    if (old_blocks_per_page < blocks_per_page) {
      int32_t n = old_blocks_per_page != 0 ? blocks_per_page / old_blocks_per_page : 1;
      if (new_pages > 0 && int64_t{n} * new_pages > per_bank) n = per_bank / new_pages;
      int64_t next = 0;
      for (int32_t k = 0; k < new_pages; ++k) {
        uint8_t v = 0;
        for (int32_t t = 0; t < n; ++t) v |= old_flag(b, next++);
        // a merged page that was partly read is not a read page
        put(base + k, (v & 2) != 0 ? 0 : v);
        clear_read_mark(base + k);
      }
    } else {
      int32_t n = blocks_per_page != 0 ? old_blocks_per_page / blocks_per_page : 1;
      if (old_pages > 0 && int64_t{n} * old_pages > per_bank) n = per_bank / old_pages;
      int64_t at = base;
      for (int32_t k = 0; k < old_pages; ++k)
        for (int32_t t = 0; t < n; ++t) put(at++, old_flag(b, k));
      for (int32_t k = 0; k < new_pages; ++k) clear_read_mark(base + k);
    }
  }
}

}  // namespace

int find_no_of_bits(int kind, int x, int y) {
  switch (kind) {
    case 0: return routing_bits(x, y);
    case 1: {
      const int32_t limit = qd::lim(curves_per_bank(), 1, new_adc_module != 0 ? 16777216 : 65536);
      size_pair(limit, x, y, &x_scanning_bits, &max_scanx, &y_scanning_bits, &max_scany);
      max_image_x = max_scanx;
      max_image_y = max_scany;
      return x_scanning_bits + y_scanning_bits;
    }
    case 2: return image_bits(qd::lim(curves_per_bank(), 1, 262144), x, y);
    case 3: {
      const int bits =
          image_bits(to_i32(img_bank_length / pow2(no_of_adc_bits + no_of_routing_bits)), x, y);
      test_mcs_buffers();  // the MCS-image buffers follow the new image size
      return bits;
    }
    default: return 0;
  }
}

int16_t configure_memory() {
  ++configure_memory_calls;
  int16_t r = 0;
  if (image_mode == 0) {
    r = TPX_configure_memory(-1, static_cast<int16_t>(no_of_adc_bits),
                             static_cast<int16_t>(no_of_routing_bits), &tpx_mem_info);
  } else if (image_mode > 0) {
    // scan and camera modes configure the memory themselves: only read it
    r = TPX_configure_memory(-1, -1, 0, &tpx_mem_info);
  }
  if (r < 0) {
    manage_tpx_error(r);
    // the layout follows what the modules still have; the refusal stays the result
    (void)TPX_configure_memory(-1, -1, 0, &tpx_mem_info);
  }
  derive_banks();
  derive_layout();
  place_decay_traces();
  return r;
}

void place_decay_traces() {
  for (int i = 0; i < kDecayTraces; ++i) {
    trace = &traces[i];
    trace->block_no = to_i32(int64_t{bank_offset} + int64_t{trace->page - 1} * blocks_per_page +
                             int64_t{trace->frame - 1} * max_curve * scan_rout_mode +
                             trace->curve - 1);
  }
}

void update_read_page() {
  if (old_blocks_per_page == blocks_per_page) return;
  if (total_block <= 0 || max_bank <= 0) return;
  std::vector<uint8_t> old;
  // without the room the flags stay in the layout they were kept for
  if (!qd::try_resize(old, static_cast<size_t>(total_block), "read pages")) return;
  const int32_t per_bank = total_block / max_bank;
  const int32_t new_pages = std::min(max_page, per_bank);
  const int32_t old_pages = std::min(old_max_page, per_bank);
  for (int j = 0; j < kModuleSlots; ++j) {
    if (mod_active[j] == 0) continue;
    std::vector<uint8_t>& flags = m_page_read[j];
    const size_t n = std::min(flags.size(), old.size());
    std::fill(old.begin(), old.end(), 0);
    std::copy_n(flags.begin(), n, old.begin());
    carry_flags(flags, m_block_used[j], old, per_bank, new_pages, old_pages);
  }
  old_max_page = max_page;
  old_blocks_per_page = blocks_per_page;
}


void memory_config_reset() {
  configure_memory_calls = 0;
  x_routing_bits = y_routing_bits = 0;
  max_ncx = max_ncy = 1;
  fimg_rout_mask = 0;
  x_scanning_bits = y_scanning_bits = 0;
  max_scanx = max_scany = 1;
  x_image_bits = y_image_bits = 0;
  max_imgx = max_imgy = max_image_x = max_image_y = 1;
  tpx_mem_info = TPXMemConfig{};
  bank_length = max_bank = block_length = blocks_per_bank = max_page = 0;
  max_curve = max_frame = blocks_per_page = frame_length = page_length = 0;
  max_block_no = bank_offset = can_use_binfo = 0;
  old_blocks_per_page = old_max_page = 0;
}

}  // namespace tpxm
