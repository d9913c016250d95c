// Photon buffers, display buffers and the pointing of display traces at their data.
#include "app/measure/photon_buffers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/analysis/histogram_display.h"
#include "app/analysis/moments.h"
#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "common/alloc.h"
#include "platform/threads/threads.h"

namespace tpxm {

std::array<uint16_t*, kPhotBufIndices> phot_buf{};
uint32_t phot_buf_size = 0;
std::array<uint32_t, kPhotBufIndices> phot_buf_cnt{};

std::array<uint32_t*, kModuleSlots> fifo_disp_buffer{};
std::array<double**, kModuleSlots> fcs_disp_buffer{};
std::array<double**, kModuleSlots> fit_disp_buffer{};
std::array<int16_t*, kModuleSlots> used_fcs{};
std::array<double**, kModuleSlots> fida_disp_buffer{};
std::array<double**, kModuleSlots> filda_disp_buffer{};
std::array<uint32_t**, kModuleSlots> mt_disp_buffer{};
std::array<uint32_t**, kModuleSlots> mcs_disp_buffer{};
std::array<int16_t*, kModuleSlots> used_fida{}, used_filda{}, used_mt{}, used_msc{}, used_tcspc{},
    used_msc_img{};

int32_t fcs_mod_offs = 0;
int32_t fcs_size = 0;
int32_t fida_mod_offs = 0;
uint32_t disp_buf_size = 0;

namespace {

using qd::free_and_clear;

constexpr uint32_t kMinPhotBuf = 0x2000000;  // 32 MiB
constexpr uint32_t kMaxPhotBuf = 0x4000000;  // 64 MiB
constexpr uint32_t kFallbackBytes = 1048576;

// Both take their blocks through the allocation seam: realloc-like (a null block allocates, the
// contents are kept) and calloc-like (zeroed).
void* phot_realloc(void* block, size_t bytes) {
  return qd::alloc_refused("photon buffer", bytes) ? nullptr : std::realloc(block, bytes);
}

void* disp_calloc(size_t count, size_t size) {
  return qd::alloc_refused("display buffer", count * size) ? nullptr : std::calloc(count, size);
}

uint32_t record_bytes() { return bytes_per_frame == 6 ? 6u : 4u; }

// A block of `size` bytes with its two spare records.
size_t block_bytes(uint32_t size) { return size_t{size} + 2u * record_bytes(); }

bool index_in_use(int idx) { return mod_active[static_cast<size_t>(idx % kModuleSlots)] != 0; }

// No buffer moves under a running analysis run: wait for the index's task to return.
void wait_for_task(int idx) {
  const int id = FCSmod[static_cast<size_t>(idx)].analysis_pending;
  if (id > 0) (void)plat::threads::pool_wait(id, -1.0, plat::threads::kWaitPlain);
}

void free_phot_buffers() {
  for (int idx = 0; idx < kPhotBufIndices; ++idx) {
    if (phot_buf[static_cast<size_t>(idx)] == nullptr) continue;
    wait_for_task(idx);
    std::free(phot_buf[static_cast<size_t>(idx)]);
    phot_buf[static_cast<size_t>(idx)] = nullptr;
  }
  phot_buf_size = 0;
}

// The requested size in bytes, a whole number of records.
uint32_t requested_size() {
  uint32_t size = static_cast<uint32_t>(read_parameter(syst_params, SP_PH_BUF).i) * 1024u;
  if (fifo_autosave != 0) {
    if (disk_space_limited != 0) size = std::min(size, disk_limit);
  } else {
    size = std::clamp(size, kMinPhotBuf, kMaxPhotBuf);
  }
  return size / record_bytes() * record_bytes();
}

// The size taken when the requested one cannot be had: about 1 MiB, rounded down to whole
// records so that a full buffer still ends on a record.
uint32_t fallback_size() {
  const uint32_t bytes = kFallbackBytes - (record_bytes() - 4u);
  return bytes / record_bytes() * record_bytes();
}

// The slots of the curve arrays as allocate_disp_buffers made them (FCS, and per routing
// channel), whatever the sizes are set to later.
struct DispSlots {
  size_t fcs = 0;
  size_t channels = 0;
} g_disp_slots;

template <class T>
bool alloc_zeroed(T*& p, size_t count) {
  p = static_cast<T*>(disp_calloc(count, sizeof(T)));
  return p != nullptr;
}

}  // namespace

int allocate_phot_buffer(int alloc) {
  const int n = evt_module != 0 ? kPhotBufIndices : kModuleSlots;
  if (alloc == 0 || (fifo_mode == 0 && evt_module == 0) || evt_hard_hist != 0) {
    free_phot_buffers();
    return 0;
  }

  uint32_t size = requested_size();
  const uint32_t previous = phot_buf_size;
  const uint32_t fallback = fallback_size();
  int result = 0;
  for (int idx = 0; idx < n; ++idx) {
    if (!index_in_use(idx)) continue;
    uint16_t*& buf = phot_buf[static_cast<size_t>(idx)];
    if (buf != nullptr && phot_buf_size == size) continue;
    wait_for_task(idx);
    if (void* p = phot_realloc(buf, block_bytes(size)); p != nullptr) {
      buf = static_cast<uint16_t*>(p);
      continue;
    }
    result = -1;
    if (size > fallback) {
      char text[96];
      std::snprintf(text, sizeof text, "Cannot allocate %d kB of memory for photons buffer",
                    static_cast<int>(size / 1024));
      show_message("Warning", text);
      if (buf != nullptr) {  // the old block stays, at the size it has
        size = previous;
        continue;
      }
      if (void* p = phot_realloc(nullptr, block_bytes(fallback)); p != nullptr) {
        buf = static_cast<uint16_t*>(p);
        size = fallback;
        for (int j = 0; j < idx; ++j) {  // the indices before it follow to the fallback size
          uint16_t*& earlier = phot_buf[static_cast<size_t>(j)];
          if (earlier == nullptr) continue;
          wait_for_task(j);
          // A block that cannot shrink keeps its larger size, which still holds the records.
          if (void* q = phot_realloc(earlier, block_bytes(fallback)); q != nullptr)
            earlier = static_cast<uint16_t*>(q);
        }
        continue;
      }
    }
    // Not even the smallest buffer: no index keeps one, so no block is left without a size.
    free_phot_buffers();
    (void)error("NOT_ALLOC", "phot_buf");
    return -1;
  }
  phot_buf_size = size;
  if (result == -1) {
    parameter_value v{};
    v.i = static_cast<int32_t>(phot_buf_size / 1024);
    (void)set_system_parameter(SP_PH_BUF, v);
  }
  return result;
}

void free_disp_buffers() {
  // every slot array holds the curves of as many slots as it was made with
  const size_t fcs_n = g_disp_slots.fcs, rn = g_disp_slots.channels;
  const auto free_curves = [](auto* slots, size_t n) {
    if (slots == nullptr) return;
    for (size_t i = 0; i < n; ++i) free_and_clear(slots[i]);
  };
  for (size_t m = 0; m < kModuleSlots; ++m) {
    free_curves(fcs_disp_buffer[m], fcs_n);
    free_curves(fit_disp_buffer[m], fcs_n / 2);
    free_curves(fida_disp_buffer[m], rn);
    free_curves(filda_disp_buffer[m], rn);
    free_curves(mt_disp_buffer[m], rn);
    free_curves(mcs_disp_buffer[m], rn);
    free_and_clear(fifo_disp_buffer[m]);
    free_and_clear(fcs_disp_buffer[m]);
    free_and_clear(fit_disp_buffer[m]);
    free_and_clear(used_fcs[m]);
    free_and_clear(fida_disp_buffer[m]);
    free_and_clear(filda_disp_buffer[m]);
    free_and_clear(mt_disp_buffer[m]);
    free_and_clear(mcs_disp_buffer[m]);
    free_and_clear(used_fida[m]);
    free_and_clear(used_filda[m]);
    free_and_clear(used_mt[m]);
    free_and_clear(used_msc[m]);
    free_and_clear(used_tcspc[m]);
    free_and_clear(used_msc_img[m]);
  }
  g_disp_slots = DispSlots{};
}

int allocate_disp_buffers() {
  if (fifo_module == 0) return 0;
  free_disp_buffers();  // a second call must not lose the first buffers
  const int32_t r = std::max(max_fifo_rchan, 0);
  fcs_mod_offs = 2 * r * r;
  fcs_size = 4 * fcs_mod_offs;
  fida_mod_offs = r;
  disp_buf_size = (evt_module != 0 ? 0x10002u : 0x1002u) * static_cast<uint32_t>(r) * 4u;
  const size_t rn = static_cast<size_t>(r);
  const size_t fcs_n = static_cast<size_t>(fcs_size);
  g_disp_slots = DispSlots{fcs_n, rn};
  for (size_t m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0) continue;
    if (!alloc_zeroed(fifo_disp_buffer[m], disp_buf_size / 4)) {
      disp_buf_size = 0;
      (void)error("NOT_ALLOC", "fifo_disp_buffer");
      return -1;
    }
    if (!alloc_zeroed(fcs_disp_buffer[m], fcs_n)) {
      fcs_size = 0;
      (void)error("NOT_ALLOC", "fcs_disp_buffer");
      return -1;
    }
    // The smaller arrays: a failure leaves the slot null, which every user tests.
    (void)alloc_zeroed(fit_disp_buffer[m], fcs_n / 2);
    (void)alloc_zeroed(used_fcs[m], fcs_n / 2);
    (void)alloc_zeroed(fida_disp_buffer[m], rn);
    (void)alloc_zeroed(filda_disp_buffer[m], rn);
    (void)alloc_zeroed(used_fida[m], rn);
    (void)alloc_zeroed(used_filda[m], rn);
    (void)alloc_zeroed(mt_disp_buffer[m], rn);
    (void)alloc_zeroed(mcs_disp_buffer[m], rn);
    (void)alloc_zeroed(used_mt[m], rn);
    (void)alloc_zeroed(used_msc[m], rn);
    (void)alloc_zeroed(used_tcspc[m], rn);
    (void)alloc_zeroed(used_msc_img[m], rn);
  }
  update_trace_buffers();
  return 0;
}

int get_fcs_buf_idx(int trace_no) {
  if (trace_no < 0 || trace_no >= kTracesPerKind) return -1;
  const trace_2d& t = traces[static_cast<size_t>(2 * kTracesPerKind + trace_no)];
  return t.cross_module * fcs_mod_offs + 2 * ((t.curve - 1) * max_fifo_rchan + t.cross_chan) - 2;
}

void set_trace_hst_buffers(int kind, int trace_no) {
  if (kind < 0 || kind > 9 || trace_no < 0 || trace_no >= kTracesPerKind) return;
  trace_2d& t = traces[static_cast<size_t>((kind <= 1 ? 0 : kind * kTracesPerKind) + trace_no)];
  if (t.module < 0 || t.module >= kModuleSlots) return;
  const size_t m = static_cast<size_t>(t.module);

  if (kind <= 1) {
    // The decay curve is counted in place in the module's decay buffer, when the channel's curve
    // lies inside it; otherwise the trace shows its curve in page memory.
    const int64_t stride = int64_t{block_length} + 2;
    const int64_t c = t.curve - 1;
    const bool in_buffer = c >= 0 && c < max_fifo_rchan && (c + 1) * stride <= disp_buf_size / 4;
    if (fifo_mode != 0 && fifo_image_mode == 0 && fifo_disp_buffer[m] != nullptr && in_buffer)
      t.poly32 = fifo_disp_buffer[m] + c * stride;
    else
      t.poly32 = t.poly32_store;
    t.data32 = t.poly32 != nullptr ? t.poly32 + 1 : nullptr;
    const int s = (scan_rout_mode != 0 || meas_mode == kModeCamera) ? 1 : 0;
    t.block_no = bank_offset + (t.page - 1) * blocks_per_page + (t.frame - 1) * max_curve * s +
                 t.curve - 1;
    return;
  }

  if (kind == 2) {
    const int slot = get_fcs_buf_idx(trace_no);
    if (slot < 0 || slot >= 4 * fcs_mod_offs) return;
    if (fcs_disp_buffer[m] == nullptr) return;
    t.xval = fcs_disp_buffer[m][slot];
    t.yval = fcs_disp_buffer[m][slot + 1];
    t.fit = fit_disp_buffer[m] != nullptr ? fit_disp_buffer[m][slot / 2] : nullptr;
    return;
  }

  int index = t.curve - 1;
  if (index < 0 || index >= fida_mod_offs) return;
  if (kind == 7) index = index * kMomSlotsPerChannel + t.t_win - 1;
  // The moment slot arrays have room for kMomChannels channels only.
  const int mom_slots = kind == 7 ? kMomChannels * kMomCounters : kMomChannels;
  if (kind >= 7 && (index < 0 || index >= mom_slots)) return;
  const size_t i = static_cast<size_t>(index);
  double** hist_slots =
      kind == 3 ? fida_disp_buffer[m] : kind == 4 ? filda_disp_buffer[m] : nullptr;
  uint32_t** point_slots =
      kind == 5 ? mt_disp_buffer[m] : kind == 6 ? mcs_disp_buffer[m] : nullptr;
  if ((kind == 3 || kind == 4) && hist_slots == nullptr) return;
  if ((kind == 5 || kind == 6) && point_slots == nullptr) return;
  t.xval = nullptr;
  t.fit = nullptr;
  switch (kind) {
    case 3:
    case 4: t.yval = hist_slots[i]; break;
    case 5:
    case 6: t.data32 = point_slots[i]; break;
    case 7: t.data32 = m0_disp_buffer[m][i]; break;
    case 8: t.yval = m1_disp_buffer[m][i]; break;
    default: t.yval = m2_disp_buffer[m][i]; break;
  }
}

void free_chan_buffers(fcs_module_state* mod, chan_list_rec* ch) {
  if (mod == nullptr || ch == nullptr) return;
  (void)plat::threads::lock_discard(ch->lock);
  ch->lock = 0;
  free_and_clear(ch->diff_list);
  free_and_clear(ch->adc_list);
  ch->list_size = ch->list_words = 0;
  free_and_clear(ch->long_dist);
  ch->long_dist_cnt = ch->long_dist_cap = 0;
  free_and_clear(ch->diff_file);
  free_and_clear(ch->adc_file);
  free_and_clear(ch->fcs_buf);
  free_and_clear(ch->cross_buf);
  free_and_clear(ch->fida_hist);
  free_and_clear(ch->filda_hist);
  free_and_clear(ch->mcs_trace);
  free_and_clear(ch->decay_carry);
  free_and_clear(ch->conv_ring);
  for (void** p : {&ch->mt_gaps, &ch->mt_weights, &ch->mt_rem, &ch->mt_rebin_pos, &ch->mt_gaps_b,
                   &ch->mt_weights_b, &ch->mt_rem_b, &ch->mt_b_skip, &ch->mt_b_skip_copy,
                   &ch->mt_lag, &ch->mt_wa, &ch->mt_pend_a})
    free_and_clear(*p);
  const int per_cascade = std::max(mod->no_of_cascades + 2, 0);
  for (void*** arr : {&ch->mt_carry_b_gaps, &ch->mt_carry_b_weights, &ch->mt_carry_a_gaps,
                      &ch->mt_carry_a_weights}) {
    if (*arr == nullptr) continue;
    for (int k = 0; k < per_cascade; ++k) free_and_clear((*arr)[k]);
    free_and_clear(*arr);
  }
}

void free_portions(fcs_module_state* mod) {
  if (mod == nullptr) return;
  // every routing record the array holds, whatever max_fifo_rchan is now
  for (int c = 0; c < slot_routing_records(mod); ++c) free_and_clear(mod->chan[c].portions);
  free_and_clear(mod->portions);
}

void photon_buffers_reset() {
  free_phot_buffers();
  phot_buf_cnt.fill(0);
  free_disp_buffers();
  fcs_mod_offs = fcs_size = fida_mod_offs = 0;
  disp_buf_size = 0;
}


}  // namespace tpxm
