// The analysis state of a module before photons are analysed into histograms.
#include "app/analysis/histogram_init.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/analysis/analyze_thread.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/evt_tdc_pair.h"
#include "app/analysis/evt_words.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portions.h"
#include "app/datafiles/data_file_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/settings_defaults.h"
#include "app/panels/evt_inputs.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "common/limits.h"
#include "platform/threads/threads.h"

namespace tpxm {
namespace {

constexpr uint32_t kEvtFineDiv = 77760;
constexpr int32_t kFcsEnable = 2, kFcsImageEnable = 32;
constexpr size_t kFildaBytes = 32768;

// What the histogram settings enable for this run.
struct Enabled {
  bool fcs, fida, filda, mcs, mcsta;  // photon-stream histograms of FIFO mode
  bool fcs_image, mimg;               // FIFO image mode: the image histogram, the multi-image
  bool any() const { return fcs || fida || filda || mcs || mcsta || fcs_image || mimg; }
};

Enabled enabled_kinds() {
  const bool stream = fifo_mode != 0 && fifo_image_mode == 0;
  const bool image = fifo_image_mode != 0;
  return Enabled{.fcs = stream && (HSTpar[kHstFcs].enable & kFcsEnable) != 0,
                 .fida = stream && HSTpar[kHstFida].enable != 0,
                 .filda = stream && HSTpar[kHstFilda].enable != 0,
                 .mcs = stream && HSTpar[kHstMcs].enable != 0,
                 .mcsta = stream && HSTpar[kHstMcsta].enable != 0,
                 .fcs_image = image && (HSTpar[kHstFcs].enable & kFcsImageEnable) != 0,
                 .mimg = image && MIMGpar.mcs_image_on != 0};
}

// The system parameters the preparation reads.
struct SystemValues {
  int32_t det_typ, adc_re, ldiv, bord_u, bord_l, pix_clk, epx_div, pol_l, rout;
  float tac_r, tac_of, pix_t;
};

SystemValues read_system_values() {
  auto i = [](int16_t id) { return read_parameter(syst_params, id).i; };
  auto f = [](int16_t id) { return read_parameter(syst_params, id).f; };
  return SystemValues{.det_typ = i(SP_DET_TYP), .adc_re = i(SP_ADC_RE), .ldiv = i(SP_LDIV),
                      .bord_u = i(SP_BORD_U), .bord_l = i(SP_BORD_L), .pix_clk = i(SP_PIX_CLK),
                      .epx_div = i(SP_EPX_DIV), .pol_l = i(SP_POL_L), .rout = i(SP_ROUT),
                      .tac_r = f(SP_TAC_R), .tac_of = f(SP_TAC_OF), .pix_t = f(SP_PIX_T)};
}

// The MCS-TA offset in per cent of the range: the last f32 of the MCS-TA block.
float mcsta_offset() {
  float v = 0.0f;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&HSTpar[kHstMcsta]) + sizeof(hst_par_block) - 4,
              sizeof v);
  return v;
}

double tick_of(const fcs_module_state& st) { return double(st.mt_clock) * st.time_unit; }

// Raw EVT TDC times without dither count half ticks: tick values derived here are halved.
bool halved_ticks(const fcs_module_state& st) {
  return evt_dither_active == 0 && evt_module != 0 && st.evt_tdc_pair != 0;
}

uint64_t rr64(double x) { return static_cast<uint64_t>(qd::RoundRealToNearest64Integer(x)); }

// An initialisation held while an inline run of the module is under way on this thread.
struct HeldInit {
  int kinds = 0;
  uint32_t clock = 0;
};
thread_local std::array<HeldInit, kModuleSlots> t_held{};

void set_time_base(fcs_module_state& st, uint32_t clock) {
  st.mt_clock = clock;
  st.fifo_type = fifo_type;
  std::fill(std::begin(st.ovfl_phase), std::end(st.ovfl_phase), int16_t{0});
  st.evt_word_state = 0;
  evt_normal_overflow_reset(&st);
  if (evt_module != 0) {
    st.evt_fine_div = kEvtFineDiv;
    st.time_unit = 1e-15;
    if (st.evt_tdc_pair != 0) {
      ov_base = kEvtFineDiv * 128;
      if (evt_dither_active == 0) {
        st.ovfl_period = 0.0008192;
        ov_base /= 2;
      } else {
        st.ovfl_period = 0.0004096;
      }
    } else {
      ov_base = 16777216;
      st.ovfl_period = double(ov_base) * st.mt_clock * st.time_unit;
    }
  } else {
    st.time_unit = 1e-10;
    st.ovfl_period = 1e-10 * ov_base * st.mt_clock;
  }
}

void set_evt_decay(fcs_module_state& st, const SystemValues& sys) {
  const double tick = tick_of(st);
  st.tcspc_ref_chan = (sys.det_typ & 4) != 0 ? 19 : 11;
  st.decay_range = sys.tac_r;
  st.decay_width = 0.01 * sys.tac_of;
  st.decay_ticks = rr64(st.decay_range / tick);
  st.decay_ticks2 = rr64(st.decay_range * st.decay_width / tick);
  if (evt_dither_active == 0 && st.evt_tdc_pair != 0) {
    st.decay_ticks /= 2;
    st.decay_ticks2 /= 2;
  }
  st.decay_period = st.decay_ticks / static_cast<uint64_t>(std::max(block_length, 1));
  if (st.decay_period == 0) st.decay_period = 1;
}

void reset_run_counters(fcs_module_state& st) {
  st.last_phot_time = st.fcs_start_time = st.fcs_hold_time = st.portion_time = 0.0;
  st.cross_fcs_time = 0.0;
  st.gap_cnt.store(0);
  st.img_frame_cnt = 0;
  st.buf_offset.store(0);
  st.rec_read.store(0);
  st.rec_buf_start.store(0);
  st.rec_analysed.store(0);
  st.rec_calculated.store(0);
  (void)init_portions(&st);  // reports "NOT_ALLOC" itself; the arrays keep their old size
  st.portion_rsv = 0;
  st.portion_idx = 0;
  if (st.chan != nullptr)
    for (int c = 0; c < max_fifo_rchan; ++c) st.chan[c].new_phot = 0;
}

// The FCS table; the number of table entries before it, for the clearing of the accumulators.
// False when the table is missing.
bool prepare_fcs_table(fcs_module_state& st, int32_t* previous) {
  hst_par_block& b = HSTpar[kHstFcs];
  b.time_par = qd::limf(b.time_par, min_cortime, max_cortime);
  st.fcs_max_time = b.time_par;
  st.fcs_mode = b.mode;
  uint64_t t = corr_ticks(st.fcs_max_time, tick_of(st));
  if (halved_ticks(st)) t /= 2;
  if ((st.fcs_mode & kFcsMultiTau) == 0) {
    *previous = st.no_of_corr_times;
    return build_corr_tab(&st, t) == 0;
  }
  *previous = st.no_of_mtau_times;
  // The carry buffers of the macro-time correlation come per cascade: they go before the count
  // of cascades changes, so that they are never freed with another count.
  if (st.chan != nullptr)
    for (int c = 0; c < max_fifo_rchan; ++c) {
      chan_list_rec& r = st.chan[c];
      for (void*** arr : {&r.mt_carry_b_gaps, &r.mt_carry_b_weights, &r.mt_carry_a_gaps,
                          &r.mt_carry_a_weights}) {
        if (*arr == nullptr) continue;
        for (int k = 0; k < st.no_of_cascades + 2; ++k) std::free((*arr)[k]);
        std::free(*arr);
        *arr = nullptr;
      }
    }
  return build_mtau_tab(&st, t) == 0;
}

void clear_scan_state(fcs_module_state& st, int slot, int module) {
  st.img_pixel_cnt = st.img_line_cnt = st.img_frame_cnt = 0;
  st.in_frame = 0;
  st.on_clock_tdc = 1;
  st.held_chan = evt_held_none(slot, module);
  st.evt_stamp1 = st.evt_stamp2 = phot_stamp{};
  st.img_state = 0;
}

void prepare_image_scan(fcs_module_state& st, int slot, int module, const SystemValues& sys) {
  clear_scan_state(st, slot, module);
  st.img_flags = 4;
  // Widths that later divide are at least 1.
  st.img_line_div = static_cast<int16_t>(1 << std::clamp(sys.ldiv, 0, 14));
  st.img_lines = st.img_line_div * sys.bord_u;
  if (sys.pix_clk != 0) {
    st.img_pixels_per_line = static_cast<int16_t>(std::clamp(sys.epx_div, 1, 0x7FFF));
    st.img_pixels = st.img_pixels_per_line * sys.bord_l;
    st.img_flags |= 1;
    st.pixel_clk_chan = img_clk_ch[static_cast<size_t>(module)][2];
  } else {
    st.img_pixels_per_line = 1;
    st.img_pixels = sys.bord_l;
    st.pixel_clk_chan = -1;
    uint64_t p = rr64(sys.pix_t / tick_of(st));
    if (halved_ticks(st)) p /= 2;
    st.pixel_ticks = static_cast<uint32_t>(std::clamp<uint64_t>(p, 1, UINT32_MAX));
  }
  if (sys.pol_l != 2) st.img_flags |= 2;
  st.img_flags |= static_cast<uint16_t>((sys.rout >> 8) & 8);
}

void prepare_mcsta(fcs_module_state& st) {
  if (fifo_image_mode != 0) {
    const int r = (MIMGpar.display_options >> 1) & 3;
    st.mcsta_ref_bit = 1 << r;
    st.mcsta_ref_chan = max_fifo_rchan + r;
    st.mcsta_points = MIMGpar.time_bins;
    st.mcsta_period = std::max<uint64_t>(MIMGpar.bin_clocks, 1);
    st.mcsta_width = 0.01 * MIMGpar.reserved;  // the f32 after the period: offset in per cent
    if (load_data_file == 0) st.mimg_size = max_imgx * max_imgy * st.mcsta_points;
  } else {
    const uint16_t control = HSTpar[kHstMcsta].mode;
    st.mcsta_ref_chan = max_fifo_rchan + ((control >> 1) & 3);
    st.mcsta_points = 1 << (2 * ((control >> 3) & 7));
    st.mcsta_period = (uint64_t{control & 0xFF00u} << 8) | HSTpar[kHstMcsta].mode_ext;
    if (st.mcsta_period == 0) st.mcsta_period = 1;
    st.mcsta_width = 0.01 * mcsta_offset();
  }
  const double tick = tick_of(st);
  st.mcsta_ticks = static_cast<uint64_t>(st.mcsta_points) * st.mcsta_period;
  st.mcsta_range = double(st.mcsta_ticks) * tick;
  st.mcsta_ticks2 = rr64(st.mcsta_range * st.mcsta_width / tick);
}

// The 32-bit points from `p` on that may be cleared: `n`, or fewer where p lies in the module's
// display buffer and the buffer ends first.
size_t clearable(const uint32_t* p, size_t n, int module) {
  const uint32_t* b = fifo_disp_buffer[static_cast<size_t>(module)];
  const size_t size = disp_buf_size / sizeof(uint32_t);
  if (b != nullptr && p >= b && p < b + size) return std::min(n, size_t(b + size - p));
  return n;
}

// What the channel step needs to know of the steps before it.
struct ChannelPlan {
  bool full, fcs, fida, filda, mcs, mcsta, evt_decay;
  int32_t fcs_previous;       // table entries before the FCS table was rebuilt
  int32_t mcsta_previous;     // MCS-TA points before the geometry was renewed
};

// Returns false when the FCS accumulators could not be grown.
bool reset_channel(fcs_module_state& st, int slot, int module, int ch, const ChannelPlan& p) {
  chan_list_rec& r = st.chan[ch];
  bool ok = true;
  if (p.full) {
    init_chan_lists(&r, slot, ch, conv_and_load_fcs);
    r.cross_buf_cnt = 0;
    std::free(r.cross_buf);
    r.cross_buf = nullptr;
    r.last_phot = phot_stamp{};
    if (r.portions != nullptr) r.portions[0] = chan_portion_rec{};
  }
  if (p.fcs) {
    if (r.fcs_buf != nullptr) {
      size_t cap = kCorrTabSize;  // what every accumulator holds at least
      const bool multi_tau = (st.fcs_mode & kFcsMultiTau) != 0;
      if (multi_tau && st.tab_size > kCorrTabSize) {
        void* q = analysis_realloc(r.fcs_buf, size_t(st.tab_size) * sizeof(double));
        if (q != nullptr) {
          r.fcs_buf = static_cast<double*>(q);
          cap = size_t(st.tab_size);
        } else {
          (void)error("NOT_ALLOC", "fcs_buf");
          ok = false;
        }
      }
      const int32_t n = p.fcs_previous > 0 ? p.fcs_previous : st.tab_size;
      std::memset(r.fcs_buf, 0, std::min(size_t(std::max(n, 0)), cap) * sizeof(double));
    }
    r.fcs_phot_cnt = 0;
    r.cross_phot_cnt = 0;
    r.chan_no = static_cast<int16_t>(ch);
    r.mod_no = slot;
    r.cross_pending = 0;
    r.cross_buf_cnt = 0;
    std::free(r.cross_buf);
    r.cross_buf = nullptr;
    for (void** b : {&r.mt_gaps, &r.mt_weights, &r.mt_gaps_b, &r.mt_weights_b, &r.mt_rem_b,
                     &r.mt_b_skip}) {
      std::free(*b);
      *b = nullptr;
    }
  }
  if (p.fida) {
    if (r.fida_hist != nullptr && r.fida_bins != 0)
      std::memset(r.fida_hist, 0, size_t{r.fida_bins} * sizeof(double));
    r.fida_pos = 0;
    r.fida_used = 0;
  }
  if (p.filda) {
    if (r.filda_hist != nullptr) std::memset(r.filda_hist, 0, kFildaBytes);
    r.filda_pos = 0;
  }
  if (p.mcs) {
    if (r.mcs_trace != nullptr) std::memset(r.mcs_trace, 0, size_t{r.mcs_len} * sizeof(uint32_t));
    r.mcs_pos = 0;
  }
  auto reset_decay = [&r] {
    r.decay_pos = r.decay_pos2 = 0;
    r.decay_carry_cap = 0;
    std::free(r.decay_carry);
    r.decay_carry = nullptr;
  };
  if (p.mcsta) {
    // MCS-TA walks in fields of its own: a renewal of MCS-TA alone during a run leaves the EVT
    // decay curve of the channel and its walk as they are (cleared, the next call would count
    // the run's photons again into the bins beyond the cleared ones). A run's start renews both.
    if (p.full) {
      // The curve holds the points it was made for: never more are cleared.
      if (r.decay_hist != nullptr) {
        const auto n = size_t(std::max(0, std::min(p.mcsta_previous, st.mcsta_points)));
        std::memset(r.decay_hist, 0, clearable(r.decay_hist, n, module) * sizeof(uint32_t));
      }
      reset_decay();
    }
    r.mimg_pos = 0;
    // the MCS-TA histogram and walk
    if (r.mcsta_hist != nullptr) {
      const auto n = size_t(std::max(0, std::min(p.mcsta_previous, st.mcsta_points)));
      // a borrowed histogram is a curve of the display buffer: only that curve is cleared
      const size_t curve = std::min(n, size_t(std::max(block_length, 0)));
      const size_t own = r.mcsta_borrowed != 0 ? clearable(r.mcsta_hist, curve, module)
                                               : std::min<size_t>(n, kMcstaHistBins);
      std::memset(r.mcsta_hist, 0, own * sizeof(uint32_t));
    }
    r.mcsta_read = r.mcsta_trig_done = r.mcsta_skipped = 0;
    r.mcsta_ptime = r.mcsta_ttime = 0;
    r.mcsta_resume = 0;
  }
  if (p.evt_decay) {
    const size_t stride = size_t(std::max(block_length, 0)) + 2;
    const size_t first = 1 + size_t(ch) * stride;
    uint32_t* b = fifo_disp_buffer[static_cast<size_t>(module)];
    r.decay_hist = b != nullptr && first + stride - 2 <= disp_buf_size / sizeof(uint32_t)
                       ? b + first
                       : nullptr;
    if (r.decay_hist != nullptr && measure_in_progress != 0)
      std::memset(r.decay_hist, 0, (stride - 2) * sizeof(uint32_t));
    reset_decay();
  }
  r.low_water = kLowWaterUnset;  // no calculator has recorded a position yet
  return ok;
}

void init_slot(int slot, int module, uint32_t clock, int kinds) {
  fcs_module_state& st = FCSmod[static_cast<size_t>(slot)];
  const bool full = kinds == kKindsAll;
  const bool mcsta_kinds = (kinds & (kKindMcsta | kKindMcsta2)) != 0;
  const Enabled en = enabled_kinds();
  const SystemValues sys = read_system_values();

  set_time_base(st, clock);
  if (evt_module != 0) set_evt_decay(st, sys);
  if (full) {
    st.use_list_files = no_diff_lists_files == 0 ? 1 : 0;
    if (fifo_image_mode != 0 && fifo_autosave == 0 && evt_module == 0 && MIMGpar.mcs_image_on == 0)
      st.use_list_files = 0;
  }
  st.img_bin = 1;
  if (fifo_image_mode != 0 && sys.adc_re > 0)
    st.img_bin = static_cast<int16_t>(std::max(4096 / sys.adc_re, 1));
  if (st.tab_size == 0) st.tab_size = kMtauTabSize;
  if (full) reset_run_counters(st);

  ChannelPlan plan{.full = full,
                   .fcs = en.fcs && (full || (kinds & kKindFcs) != 0),
                   .fida = en.fida && (full || (kinds & kKindFida) != 0),
                   .filda = en.filda && (full || (kinds & kKindFilda) != 0),
                   .mcs = en.mcs && (full || (kinds & kKindMcs) != 0),
                   .mcsta = (en.mcsta || en.mimg) && (full || mcsta_kinds),
                   .evt_decay = evt_mode > 63 && (full || (kinds & kKindEvtDecay) != 0),
                   .fcs_previous = 0,
                   .mcsta_previous = st.mcsta_points};
  bool fcs_ok = true;
  if (plan.fcs) fcs_ok = prepare_fcs_table(st, &plan.fcs_previous);

  if (fifo_image_mode != 0 && ((HSTpar[kHstFcs].enable & kFcsImageEnable) != 0 || full ||
                               (kinds & kKindFcsImage) != 0 || MIMGpar.mcs_image_on != 0 ||
                               mcsta_kinds)) {
    prepare_image_scan(st, slot, module, sys);
  } else if (fifo_image_mode == 0 &&
             (en.fcs || en.fida || en.filda || en.mcs || en.mcsta || full)) {
    clear_scan_state(st, slot, module);
    st.img_flags = static_cast<uint16_t>(sys.rout >> 8);
  }
  if (plan.mcsta) prepare_mcsta(st);

  if ((full || evt_mode > 32 || en.any()) && st.chan != nullptr && st.used_chan != nullptr) {
    const int n = std::min(st.no_of_used_chan, max_fifo_rchan);
    for (int i = 0; i < n; ++i) {
      const int ch = st.used_chan[i];
      if (ch < 0 || ch >= max_fifo_rchan) continue;
      if (!reset_channel(st, slot, module, ch, plan)) fcs_ok = false;
    }
    if (evt_module == 0 && full && slot < kModuleSlots) {
      // The marker lists of a TPX module.
      for (int k = max_fifo_rchan; k < max_fifo_rchan + 4; ++k) {
        chan_list_rec& r = st.chan[k];
        init_chan_lists(&r, slot, k, conv_and_load_fcs);
        r.cross_buf_cnt = 0;
        r.last_phot = phot_stamp{};
      }
    }
  }
  if (full) {
    st.no_of_used_chan = 0;
    phot.fill(phot_stamp{});
    st.calc_flags = 0;
  }

  uint32_t marks = 0;
  if (en.fcs && (kinds & kKindFcs) != 0 && fcs_ok) marks |= kKindFcs;
  if (en.fida && (kinds & kKindFida) != 0) marks |= kKindFida;
  if (en.filda && (kinds & kKindFilda) != 0) marks |= kKindFilda;
  if (en.mcs && (kinds & kKindMcs) != 0) marks |= kKindMcs;
  if (en.mcsta && (kinds & kKindMcsta) != 0) marks |= kKindMcsta;
  if (en.fcs_image && (kinds & kKindFcsImage) != 0) marks |= kKindFcsImage;
  if (en.mimg && (kinds & kKindMcsta) != 0) marks |= kKindMcsta;
  if (evt_module != 0 && (kinds & kKindEvtDecay) != 0) marks |= kKindEvtDecay;
  st.calc_flags |= marks;
}

}  // namespace

AnalysisHold::AnalysisHold(int module, bool until_idle) : module_(module) {
  for (size_t i = 0; i < slots().size(); ++i) saved_[i] = analysis_hold[slots()[i]].exchange(1);
  for (size_t s : slots()) {
    const int id = FCSmod[s].analysis_pending;
    if (id > 0) (void)plat::threads::pool_wait(id, -1.0, plat::threads::kWaitPlain);
    // the busy flag of a run drops just before the run returns
    while (until_idle && AnalyzeThreadBusy[s] != 0 && !inline_run_under_way(static_cast<int>(s)))
      plat::threads::yield();
  }
}

AnalysisHold::~AnalysisHold() {
  for (size_t i = 0; i < slots().size(); ++i) analysis_hold[slots()[i]] = saved_[i];
}

std::array<size_t, 2> AnalysisHold::slots() const {
  return {static_cast<size_t>(module_), static_cast<size_t>(module_ + kModuleSlots)};
}

void init_fcs_tables(int module, uint32_t clock, int kinds) {
  if (module < 0 || module >= kModuleSlots) return;
  // An inline run below on this thread cannot be waited for: it goes on once these events end.
  if (inline_run_under_way(module) ||
      (evt_module != 0 && inline_run_under_way(module + kModuleSlots))) {
    HeldInit& h = t_held[static_cast<size_t>(module)];
    h.kinds |= kinds;
    h.clock = clock;
    return;
  }
  const AnalysisHold quiet(module);
  init_slot(module, module, clock, kinds);
  if (evt_module != 0) init_slot(module + kModuleSlots, module, clock, kinds);
}

void run_held_fcs_tables(int module) {
  if (module < 0 || module >= kModuleSlots) return;
  HeldInit& h = t_held[static_cast<size_t>(module)];
  if (h.kinds == 0) return;
  const HeldInit held = std::exchange(h, HeldInit{});
  // a run's start renews every kind: what else was asked for is part of it
  init_fcs_tables(module, held.clock, (held.kinds & kKindsAll) == kKindsAll ? kKindsAll : held.kinds);
}

}  // namespace tpxm
