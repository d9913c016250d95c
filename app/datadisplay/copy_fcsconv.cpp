// The hand-over of a converted photon file's results to the active module's analysis record,
// so that the histogram windows show what the conversion calculated.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "app/analysis/analyze_thread.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/histogram_init.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/spill_files.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_state.h"
#include "app/datadisplay/data_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "common/alloc.h"
#include "platform/fs/fs.h"

namespace tpxm {
namespace {

using qd::free_and_clear;

constexpr uint32_t kDecay = 1, kFcs = 2, kFida = 4, kFilda = 8, kMcs = 16, kMcsta = 64,
                   kImageKind = 128;

// `*p` holds `count` elements of `size` bytes afterwards (its old content as far as it goes),
// or is freed and null: a size of 0, one beyond the address space, or memory that is short.
// False only in the last two cases.
template <class T>
bool resize_buffer(T*& p, uint64_t count) {
  if (count == 0) {
    free_and_clear(p);
    return true;
  }
  if (count > std::numeric_limits<size_t>::max() / 2 / sizeof(T)) {
    free_and_clear(p);
    return false;
  }
  void* q = analysis_realloc(p, size_t(count) * sizeof(T));
  if (q == nullptr) {
    free_and_clear(p);
    return false;
  }
  p = static_cast<T*>(q);
  return true;
}

// The conversion's buffer `from` of `count` elements moved into `to`, which is made to hold
// `cap` elements (at least `count`); `from` is freed. A `to` that cannot be had stays empty.
template <class T>
void move_buffer(T*& to, T*& from, uint64_t cap, uint64_t count) {
  if (from == nullptr) {
    free_and_clear(to);
    return;
  }
  if (resize_buffer(to, std::max(cap, count)) && to != nullptr) {
    std::memset(static_cast<void*>(to), 0, size_t(std::max(cap, count)) * sizeof(T));
    std::memcpy(static_cast<void*>(to), from, size_t(count) * sizeof(T));
  }
  free_and_clear(from);
}

// The spill file `name` of the conversion goes to the module under the module's own name, so a
// later conversion, whose files carry the conversion's names, never writes over it. Without a
// conversion file the module's own one goes. A file that cannot be renamed is removed: its
// entries are then missing, and the list reads that need them fail.
void move_spill_file(char*& to, char*& from, const char* kind, int slot, int chan) {
  if (from == nullptr) {
    if (to != nullptr) (void)plat::fs::ops().unlink(plat::fs::os_path(to).c_str());
    free_and_clear(to);
    return;
  }
  char own[kSpillNameSize] = {};
  bool ok = format_spill_name(own, kind, slot, chan);
  if (ok && to != nullptr && std::strcmp(to, own) != 0)
    (void)plat::fs::ops().unlink(plat::fs::os_path(to).c_str());
  if (ok && to == nullptr) to = static_cast<char*>(std::calloc(kSpillNameSize, 1));
  ok = ok && to != nullptr &&
       plat::fs::ops().rename(plat::fs::os_path(from).c_str(), plat::fs::os_path(own).c_str()) == 0;
  if (ok) {
    std::memcpy(to, own, kSpillNameSize);
  } else {
    (void)plat::fs::ops().unlink(plat::fs::os_path(from).c_str());
    free_and_clear(to);
  }
  free_and_clear(from);
}

// The photon lists of a channel, with their long distances and spill files. A list that cannot
// be had loses its entries in memory: the counters say they exist, but list_base stands above
// them, so every read of them fails instead of finding a list that is not there.
void move_lists(chan_list_rec& d, chan_list_rec& s, int slot, int chan) {
  const uint64_t words = std::max<uint32_t>(s.list_words, 1);
  bool ok = true;
  const bool resized = d.list_size != s.list_size || d.list_words != s.list_words;
  if (resized) ok = resize_buffer(d.diff_list, uint64_t{s.list_size} * words);
  if (s.adc_list == nullptr)
    free_and_clear(d.adc_list);
  else if (ok && (resized || d.adc_list == nullptr))
    ok = resize_buffer(d.adc_list, s.list_size);
  if (ok) {
    d.list_size = s.list_size;
    d.list_words = s.list_words;
  }
  if (ok && s.long_dist_cnt != 0) ok = resize_buffer(d.long_dist, s.long_dist_cnt);
  const uint32_t cnt = std::min(s.list_cnt, d.list_size);
  if (ok && d.diff_list != nullptr && s.diff_list != nullptr)
    std::memcpy(d.diff_list, s.diff_list, size_t(cnt) * size_t(words) * sizeof(uint32_t));
  if (ok && d.adc_list != nullptr && s.adc_list != nullptr)
    std::memcpy(d.adc_list, s.adc_list, size_t(cnt) * sizeof(uint16_t));
  if (ok && s.long_dist_cnt != 0)
    std::memcpy(d.long_dist, s.long_dist, size_t(s.long_dist_cnt) * sizeof(long_dist_rec));
  if (ok) {
    d.list_cnt = cnt;
    d.list_base = s.list_base;
    d.long_dist_cnt = s.long_dist_cnt;
    d.long_dist_cap = s.long_dist_cnt;
  } else {
    free_and_clear(d.diff_list);
    free_and_clear(d.adc_list);
    free_and_clear(d.long_dist);
    d.list_size = d.list_words = 0;
    d.list_cnt = 0;
    d.list_base = s.list_base + s.list_cnt;
    d.long_dist_cnt = d.long_dist_cap = 0;
  }
  d.photon_cnt = s.photon_cnt;
  d.block_cap = 0;
  d.low_water = kLowWaterUnset;
  move_spill_file(d.diff_file, s.diff_file, "diff", slot, chan);
  move_spill_file(d.adc_file, s.adc_file, "adc", slot, chan);

  free_and_clear(s.diff_list);
  free_and_clear(s.adc_list);
  free_and_clear(s.long_dist);
  s.list_size = s.list_words = s.list_cnt = s.list_base = 0;
  s.long_dist_cnt = s.long_dist_cap = 0;
  s.photon_cnt = 0;
}

// The channel's counters and identification: what the histogram descriptions and the
// calculators' progress take from it.
void copy_counters(chan_list_rec& d, const chan_list_rec& s, int slot) {
  d.last_phot = s.last_phot;
  d.chan_no = s.chan_no;
  d.mod_no = slot;
  d.new_phot = s.new_phot;
  d.cross_phot_cnt = s.cross_phot_cnt;
  d.decay_phot_cnt = s.decay_phot_cnt;
  d.fida_phot_cnt = s.fida_phot_cnt;
  d.filda_phot_cnt = s.filda_phot_cnt;
  d.mcs_phot_cnt = s.mcs_phot_cnt;
  d.mcsta_phot_cnt = s.mcsta_phot_cnt;
  d.marker_cnt = s.marker_cnt;
}

void move_channel(chan_list_rec& d, chan_list_rec& s, uint32_t flags, int slot, int chan,
                  const fcs_module_state& src) {
  move_lists(d, s, slot, chan);
  copy_counters(d, s, slot);
  if ((flags & kFcs) != 0) {
    d.fcs_starts = s.fcs_starts;
    d.fcs_phot_cnt = s.fcs_phot_cnt;
    d.fcs_norm = s.fcs_norm;
    d.fcs_time = s.fcs_time;
    // the FCS values of the conversion's algorithm; the buffer holds what the module's tables
    // and curves take of it
    const bool multi_tau = (src.fcs_mode & kFcsMultiTau) != 0;
    const uint64_t cap = uint64_t(std::max({src.tab_size, src.curve_alloc, kCorrTabSize}));
    const int32_t points = multi_tau ? src.mtau_points : src.fcs_points;
    const uint64_t n = std::min<uint64_t>(
        uint64_t(std::max(points, 0)) + 1,
        multi_tau ? uint64_t(std::max(src.tab_size, kCorrTabSize)) : kCorrTabSize);
    move_buffer(d.fcs_buf, s.fcs_buf, cap, n);
  }
  if ((flags & kFida) != 0) {
    d.fida_bins = s.fida_bins;
    d.fida_used = std::min(s.fida_used, s.fida_bins);
    d.fida_pos = s.fida_pos;
    d.fida_done = s.fida_done;
    d.fida_state = s.fida_state;
    move_buffer(d.fida_hist, s.fida_hist, s.fida_bins, s.fida_bins);
    if (d.fida_hist == nullptr) d.fida_bins = d.fida_used = 0;
  }
  if ((flags & kFilda) != 0) {
    d.filda_pos = s.filda_pos;
    d.filda_done = s.filda_done;
    move_buffer(d.filda_hist, s.filda_hist, kFildaBins, kFildaBins);
  }
  if ((flags & kMcs) != 0) {
    d.mcs_len = s.mcs_len;
    d.mcs_bins = std::min(s.mcs_bins, s.mcs_len);
    d.mcs_bin_cnt = s.mcs_bin_cnt;
    d.mcs_pos = s.mcs_pos;
    d.mcs_done = s.mcs_done;
    d.mcs_state = s.mcs_state;
    move_buffer(d.mcs_trace, s.mcs_trace, s.mcs_len, s.mcs_len);
    if (d.mcs_trace == nullptr) d.mcs_len = d.mcs_bins = 0;
  }
  if ((flags & kMcsta) != 0) {
    d.mcsta_done = s.mcsta_done;
    d.mcsta_state = s.mcsta_state;
    const uint32_t n = s.mcsta_state != 0 ? uint32_t(std::max(src.mcsta_points, 0)) : 0;
    (void)take_mcsta_histogram(&d, &s, n);
  }
  if ((flags & kDecay) != 0 && evt_module != 0) {
    d.mcsta_done = s.mcsta_done;
    d.mcsta_state = s.mcsta_state;
    // the module shows the channel's decay from its curve of the display buffer
    const size_t stride = size_t(std::max(block_length, 0)) + 2;
    const size_t first = 1 + size_t(chan) * stride;
    uint32_t* b = fifo_disp_buffer[static_cast<size_t>(slot % kModuleSlots)];
    if (d.mcsta_hist == nullptr && s.mcsta_hist != nullptr && b != nullptr &&
        first + stride - 2 <= disp_buf_size / sizeof(uint32_t)) {
      d.mcsta_hist = b + first;
      d.mcsta_borrowed = 1;
    }
  }
  if ((flags & kImageKind) != 0) {
    d.mcsta_done = s.mcsta_done;
    d.mcsta_state = s.mcsta_state;
    d.mimg_pos = 0;
  }
  release_mcsta_histogram(&s);
}

// A marker channel of a TPX module: its one-word list, counters and first spill file.
void move_marker(chan_list_rec& d, chan_list_rec& s, int slot, int chan) {
  char* no_adc = nullptr;
  std::swap(no_adc, s.adc_file);
  move_lists(d, s, slot, chan);
  if (no_adc != nullptr) (void)plat::fs::ops().unlink(plat::fs::os_path(no_adc).c_str());
  std::free(no_adc);
  copy_counters(d, s, slot);
}

// The record's settings: flags, time base, correlation tables and the histogram geometry.
void copy_settings(fcs_module_state& d, const fcs_module_state& s) {
  d.calc_flags = s.calc_flags;
  d.mt_clock = s.mt_clock;
  d.time_unit = s.time_unit;
  d.ovfl_period = s.ovfl_period;
  d.fcs_start_time = s.fcs_start_time;
  d.fcs_calc_time = s.fcs_calc_time;
  d.fcs_calc_ticks = s.fcs_calc_ticks;
  d.last_phot_time = s.last_phot_time;
  d.fcs_max_time = s.fcs_max_time;
  d.fifo_type = s.fifo_type;
  d.evt_fine_div = s.evt_fine_div;
  d.last_chan = std::clamp(s.last_chan, 0, std::max(max_fifo_rchan - 1, 0));
  d.fcs_mode = s.fcs_mode;
  d.fcs_points = s.fcs_points;
  d.mtau_points = s.mtau_points;
  d.curve_alloc = s.curve_alloc;
  d.fcs_block = s.fcs_block;
  d.max_corr_ticks = s.max_corr_ticks;
  d.max_corr_time = s.max_corr_time;
  d.no_of_cascades = s.no_of_cascades;
  d.mcsta_points = s.mcsta_points;
  d.mcsta_period = s.mcsta_period;
  d.mcsta_ref_chan = s.mcsta_ref_chan;
  d.mcsta_ref_bit = s.mcsta_ref_bit;
  d.mcsta_range = s.mcsta_range;
  d.mcsta_width = s.mcsta_width;
  d.mcsta_ticks = s.mcsta_ticks;
  d.mcsta_ticks2 = s.mcsta_ticks2;

  // The correlation tables; one that cannot be had is missing (the calculators find it so).
  d.no_of_corr_times = 0;
  if (s.corr_tab != nullptr && resize_buffer(d.corr_tab, kCorrTabSize)) {
    std::memcpy(d.corr_tab, s.corr_tab, kCorrTabSize * sizeof(uint64_t));
    d.no_of_corr_times = s.no_of_corr_times;
  }
  d.no_of_mtau_times = 0;
  const int32_t tab = std::max(s.tab_size, kMtauTabSize);
  bool have = d.mtau_tab != nullptr && d.tab_size == tab;
  if (s.mtau_tab != nullptr && !have) have = resize_buffer(d.mtau_tab, uint64_t(tab));
  if (s.mtau_tab != nullptr && have) {
    std::memcpy(d.mtau_tab, s.mtau_tab, size_t(tab) * sizeof(uint64_t));
    d.no_of_mtau_times = s.no_of_mtau_times;
  }
  d.tab_size = tab;
}

}  // namespace

void copy_FCSconv() {
  fcs_module_state& s = FCSconv;
  const uint32_t flags = s.calc_flags;
  if (flags == 0 || act_mod < 0 || act_mod >= kModuleSlots) return;
  // The module's analysis runs work on the buffers replaced here: they end first, and none
  // starts until the hand-over is done. A run that is under way below on this thread cannot
  // end first: the results stay where they are.
  if (inline_run_under_way(act_mod) || inline_run_under_way(act_mod + kModuleSlots)) return;
  const AnalysisHold hold(act_mod, true);
  const int m = act_mod;
  fcs_module_state& d = FCSmod[static_cast<size_t>(m)];

  HSTpar[kHstFcs].enable = static_cast<int32_t>(flags & 0x23);
  HSTpar[kHstFcs].time_par = s.fcs_max_time;
  HSTpar[kHstFida].enable = (flags & kFida) != 0 ? 1 : 0;
  HSTpar[kHstFilda].enable = (flags & kFilda) != 0 ? 1 : 0;
  HSTpar[kHstMcs].enable = (flags & kMcs) != 0 ? 1 : 0;
  HSTpar[kHstMcsta].enable = (flags & kMcsta) != 0 ? 1 : 0;

  // The stream's word form is the module's (both TDCs of an EVT module) before its tables are
  // made again for the conversion's clock.
  d.evt_tdc_pair = s.evt_tdc_pair;
  if (evt_module != 0) FCSmod[static_cast<size_t>(m + kModuleSlots)].evt_tdc_pair = s.evt_tdc_pair;
  init_fcs_tables(m, s.mt_clock, kKindsAll);

  copy_settings(d, s);
  const int routing = std::min(max_fifo_rchan, slot_routing_records(&d));
  d.no_of_used_chan = 0;
  if (d.chan == nullptr || d.used_chan == nullptr || s.chan == nullptr) return;
  const int used = s.used_chan != nullptr ? std::clamp(s.no_of_used_chan, 0, max_fifo_rchan) : 0;
  std::vector<bool> taken(size_t(std::max(routing, 0)), false);
  for (int i = 0; i < used; ++i) {
    const int c = s.used_chan[i];
    if (c < 0 || c >= routing || taken[size_t(c)]) continue;
    taken[size_t(c)] = true;
    d.used_chan[d.no_of_used_chan++] = c;
    move_channel(d.chan[c], s.chan[c], flags, m, c, s);
  }
  // The marker channels follow the routing channels in the records of a module's first slot.
  if ((flags & (kMcsta | kImageKind)) != 0 && routing == max_fifo_rchan)
    for (int k = max_fifo_rchan; k < max_fifo_rchan + 4 && k < kConvChanRecords; ++k)
      move_marker(d.chan[k], s.chan[k], m, k);
  s.no_of_used_chan = 0;
}

}  // namespace tpxm
