// The end of a FIFO run: the stop and histogram info of the current descriptions and one
// histogram description per channel that produced data.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/panels/evt_inputs.h"
#include "app/params/system_setter.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

// Histogram kinds in calc_flags.
constexpr uint32_t kDecay = 0x01, kFcs = 0x02, kFida = 0x04, kFilda = 0x08, kMcs = 0x10;
constexpr uint32_t kImage = 0x20, kMcsta = 0x40, kMcsImage = 0x80;
constexpr uint32_t kKindsCounted = 0x3F;   // the kinds a record's no_of_blocks counts
constexpr uint32_t kPhotonsOnly = 256;     // photons, but no histogram
constexpr int16_t kFcsHistogramKind = 8;
constexpr int16_t kDescriptionInUse = 5;
constexpr int32_t kEvtAbsoluteTime = 0x20;
constexpr int32_t kEvtTcspcRef = 0x40;
constexpr uint16_t kMultiTauAbove = 0x8000;

template <class T>
T clamped(uint64_t v) {
  return T(std::min<uint64_t>(v, uint64_t(std::numeric_limits<T>::max())));
}

// The kinds the run calculated, from the histogram and MCS-image parameters.
uint32_t run_calc_flags() {
  if (fifo_image_mode != 0)
    return (uint32_t(HSTpar[kHstFcs].enable) & kImage) | (MIMGpar.mcs_image_on != 0 ? kMcsImage : 0);
  if (fifo_mode == 0) return kDecay;
  uint32_t f = uint32_t(HSTpar[kHstFcs].enable) & (kDecay | kFcs);
  if (HSTpar[kHstFida].enable != 0) f |= kFida;
  if (HSTpar[kHstFilda].enable != 0) f |= kFilda;
  if (HSTpar[kHstMcs].enable != 0) f |= kMcs;
  if (HSTpar[kHstMcsta].enable != 0) f |= kMcsta;
  return f;
}

int32_t fcs_points_of(const fcs_module_state& st, uint16_t algorithm) {
  return algorithm > kMultiTauAbove ? st.mtau_points : st.fcs_points;
}

// The counts of channel `ch`'s decay curve in the display buffer of slot `m`: one header word,
// the points (one in EVT absolute-time mode, else block_length), one trailer word. A curve
// beyond the buffer counts 0.
uint32_t decay_sum(int m, int ch) {
  const uint32_t* buf = fifo_disp_buffer[size_t(m)];
  if (buf == nullptr || ch < 0) return 0;
  const int64_t points = evt_mode == kEvtAbsoluteTime ? 1 : std::max(block_length, 0);
  const int64_t slot = points + 2;
  if ((int64_t{ch} + 1) * slot > int64_t{disp_buf_size / 4}) return 0;
  uint64_t sum = 0;
  for (const uint32_t* p = buf + ch * slot + 1; p != buf + ch * slot + 1 + points; ++p) sum += *p;
  return clamped<uint32_t>(sum);
}

// Decay-only runs: the used channels are those with counts in the decay display buffer; each
// is its own partner.
void list_decay_channels(int m) {
  fcs_module_state& st = FCSmod[size_t(m)];
  int32_t n = 0;
  if (st.used_chan != nullptr && st.chan != nullptr) {
    for (int ch = 0; ch < max_fifo_rchan; ++ch) {
      const uint32_t sum = decay_sum(m, ch);
      if (sum == 0) continue;
      st.used_chan[n++] = ch;
      chan_list_rec& rec = st.chan[ch];
      rec.decay_phot_cnt = sum;
      rec.chan_no = int16_t(ch);
      rec.mod_no = m;
    }
  }
  st.no_of_used_chan = n;
}

// The stop info and histogram info of description d of slot m; returns the kinds calculated.
uint32_t complete_description(int m, meas_info_block* d) {
  fcs_module_state& st = FCSmod[size_t(m)];
  put_meas_info_u16(d, mi::kStopStatus, uint16_t(mod_state[size_t(m)]));
  // A simulated module stopped where the library's simulated run ended: on its time, at the
  // disk limit or by the operator's stop.
  if (hardware == 0) {
    float sim = 0.0f;
    if (TPX_get_break_time(int16_t(m), &sim) == 0) st.sim_stop_time = sim;
  }
  float t = float(st.sim_stop_time);
  if (hardware != 0 && TPX_get_break_time(int16_t(m), &t) < 0) t = 0.0f;
  put_meas_info_f32(d, mi::kStopTime, t);
  put_meas_info_i32(d, mi::kCurPage, 1);
  put_meas_info_i32(d, mi::kCurStep, 1);
  if (fifo_image_mode != 0)
    put_meas_info_i32(d, mi::kCurCycle, done_count(int32_t(no_of_cycles), cycles));
  const uint16_t algorithm = HSTpar[kHstFcs].mode;
  put_meas_info_f32(d, mi::kCorrTime, HSTpar[kHstFcs].time_par);
  put_meas_info_u16(d, mi::kFcsAlgorithm, algorithm);
  const uint32_t flags = run_calc_flags();
  put_meas_info_u16(d, mi::kCalcFlags, uint16_t(flags));
  put_meas_info_u32(d, mi::kMacroTimeClk, st.mt_clock);
  put_meas_info_i32(d, mi::kFcsPoints, fcs_points_of(st, algorithm));
  st.fcs_start_time = st.fcs_hold_time = 0.0;
  return flags;
}

// Builds the histogram description of channel h of slot m from description d. False when no
// description can be had (the list ends there).
bool build_channel(int m, int h, const meas_info_block* d, uint32_t flags) {
  fcs_module_state& st = FCSmod[size_t(m)];
  chan_list_rec& rec = st.chan[h];
  // The channel's decay photons are those of the run or cycle that ended: its decay histogram
  // is summed first, so that a count kept from an earlier cycle does not stand in for them. The
  // FCS kind keeps its rule on the count the descriptions held before.
  const uint32_t held_decay = rec.decay_phot_cnt;
  if ((flags & kDecay) != 0) rec.decay_phot_cnt = decay_sum(m, h);
  uint32_t photons = rec.decay_phot_cnt;
  if (photons == 0) {
    if (rec.cross_phot_cnt != 0)
      photons = rec.cross_phot_cnt;
    else
      rec.chan_no = int16_t(h);
  }
  const int partner = rec.chan_no;
  const int partner_module = rec.mod_no >= 0 && rec.mod_no < kModuleSlots ? rec.mod_no : m;
  const int no = find_fcs_info_no(m, h, partner_module, partner);
  if (no < 0) return false;
  meas_info_block* hd = m_fcs_meas_info[size_t(m)][size_t(no)].get();
  *hd = *d;
  const fcs_module_state& pst = FCSmod[size_t(partner_module)];
  const uint16_t algorithm = HSTpar[kHstFcs].mode;
  uint32_t cross_photons = rec.cross_phot_cnt;
  put_meas_info_i16(hd, mi::kCountIncr, 1);
  put_meas_info_u16(hd, mi::kHistChannel, uint16_t(h));
  put_meas_info_u16(hd, mi::kModuleNo, uint16_t(m));
  put_meas_info_u16(hd, mi::kCrossChannel, uint16_t(partner));
  put_meas_info_u16(hd, mi::kCrossModule, uint16_t(partner_module));
  put_meas_info_f32(hd, mi::kLastPhotonTime, float(get_phot_time(rec.last_phot, h, &st)));
  put_meas_info_u16(hd, mi::kFifoOverruns, clamped<uint16_t>(uint64_t(std::max(st.gap_cnt.load(), 0))));
  put_meas_info_i32(hd, mi::kFcsPoints, fcs_points_of(pst, algorithm));
  put_meas_info_u32(hd, mi::kCrossMacroTimeClk, pst.mt_clock);

  uint32_t f = flags;
  // a kind with data keeps its bit; its photons stand in for missing decay photons
  const auto keep = [&](uint32_t bit, bool has_data, uint32_t kind_photons) {
    if (!has_data || kind_photons == 0)
      f &= ~bit;
    else if (photons == 0)
      photons = kind_photons;
  };
  if (held_decay == 0) f &= ~kFcs;
  if ((f & kFida) != 0) {
    put_meas_info_f32(hd, mi::kFidaInterval, HSTpar[kHstFida].time_par);
    put_meas_info_i32(hd, mi::kFidaPoints, clamped<int32_t>(rec.fida_used));
    keep(kFida, rec.fida_used != 0, rec.fida_phot_cnt);
  }
  if ((f & kFilda) != 0) {
    put_meas_info_f32(hd, mi::kFildaInterval, HSTpar[kHstFilda].time_par);
    put_meas_info_i32(hd, mi::kFildaPoints, block_length);
    keep(kFilda, block_length != 0, rec.filda_phot_cnt);
  }
  if ((f & kMcs) != 0) {
    put_meas_info_f32(hd, mi::kMcsInterval, HSTpar[kHstMcs].time_par);
    if (rec.mcs_bin_cnt != 0 && rec.mcs_trace != nullptr && rec.mcs_bins < rec.mcs_len) {
      rec.mcs_trace[rec.mcs_bins++] = rec.mcs_bin_cnt;
      rec.mcs_bin_cnt = 0;
    }
    put_meas_info_i32(hd, mi::kMcsPoints, clamped<int32_t>(rec.mcs_bins));
    keep(kMcs, rec.mcs_bins != 0, rec.mcs_phot_cnt);
  }
  const auto put_mcsta = [&](uint16_t settings) {
    put_meas_info_u16(hd, mi::kMcstaPoints, clamped<uint16_t>(uint64_t(std::max(st.mcsta_points, 0))));
    put_meas_info_u16(hd, mi::kMcstaFlags, uint16_t(settings & 7));
    put_meas_info_i32(hd, mi::kMcstaTimePerPoint, clamped<int32_t>(st.mcsta_period));
    put_meas_info_i32(hd, mi::kCalcMarkers, clamped<int32_t>(rec.marker_cnt));
  };
  if ((f & kMcsta) != 0) {
    put_mcsta(HSTpar[kHstMcsta].mode);
    keep(kMcsta, rec.marker_cnt != 0, rec.mcsta_phot_cnt);
  }
  if ((f & kDecay) != 0) {
    const uint32_t sum = decay_sum(m, h);
    if (sum != 0) {
      rec.decay_phot_cnt = sum;
      if (evt_module != 0) put_meas_info_i32(hd, mi::kCalcMarkers, clamped<int32_t>(rec.marker_cnt));
      if (photons == 0) photons = sum;
    } else {
      f &= ~kDecay;
    }
  }

  MinfoRecord& r = m_fcs_minfo[size_t(m)][size_t(no)];
  r = MinfoRecord{};
  r.kind = int16_t(uint16_t(kFcsHistogramKind | (f << 8)));
  r.state = kDescriptionInUse;
  r.not_saved = 1;
  r.first_block = fcs_channel_key(partner_module, h, partner);
  if (fifo_image_mode != 0) {
    if (evt_module != 0) {
      photons = rec.mcsta_phot_cnt;
      cross_photons = rec.marker_cnt;
      const auto& slope = img_clk_slope[size_t(m)];
      put_meas_info_i16(hd, mi::kFramePolarity, slope[0]);
      put_meas_info_i16(hd, mi::kLinePolarity, slope[1]);
      put_meas_info_i16(hd, mi::kPixelPolarity, slope[2]);
    } else {
      photons = rec.photon_cnt;
    }
    r.no_of_blocks = max_curve;
    put_meas_info_i32(hd, mi::kFidaPoints, st.img_frame_cnt);
    put_meas_info_i32(hd, mi::kFildaPoints, st.img_line_cnt);
    put_meas_info_i32(hd, mi::kMcsPoints, st.img_pixel_cnt);
    if ((f & kMcsImage) != 0) put_mcsta(MIMGpar.display_options);
  } else {
    r.no_of_blocks = std::popcount(f & kKindsCounted);
  }
  // A description without a histogram of data has no block to be saved with: it is not
  // counted among the results that wait for a save.
  r.not_saved = f != 0 || fifo_image_mode != 0 ? 1 : 0;
  if (f == 0 && (rec.photon_cnt != 0 || photons != 0)) f = kPhotonsOnly;
  put_meas_info_u16(hd, mi::kCalcFlags, uint16_t(f));
  put_meas_info_i32(hd, mi::kCalcPhotons, clamped<int32_t>(photons));
  put_meas_info_i32(hd, mi::kCrossPhotons, clamped<int32_t>(cross_photons));
  return true;
}

}  // namespace

void set_fifo_StopInfo() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[size_t(m)] == 0 || m_meas_info[size_t(m)] == nullptr) continue;
    meas_info_block* d = m_meas_info[size_t(m)][cur_meas_info_no];
    if (d == nullptr) continue;
    const uint32_t flags = complete_description(m, d);
    no_of_fcs_info_blocks[size_t(m)] = 0;
    m_total_fcs_minfo_not_saved[size_t(m)] = 0;
    if (flags == 0) continue;
    fcs_module_state& st = FCSmod[size_t(m)];
    if (flags == kDecay && (evt_module == 0 || evt_mode <= kEvtAbsoluteTime)) list_decay_channels(m);
    if (st.chan == nullptr || st.used_chan == nullptr) continue;
    int excluded = -1;
    if (evt_module != 0 && fifo_image_mode != 0)
      excluded = (evt_mode & kEvtTcspcRef) != 0 ? st.tcspc_ref_chan : st.msc_ref_chan;
    const int32_t listed = std::min(st.no_of_used_chan, max_fifo_rchan);
    const auto listed_channel = [&](int32_t k) {
      const int ch = st.used_chan[k];
      return ch >= 0 && ch < max_fifo_rchan && ch != excluded ? ch : -1;
    };
    for (int32_t k = 0; k < listed; ++k) {
      const int ch = listed_channel(k);
      if (ch >= 0)
        st.last_phot_time = std::max(st.last_phot_time, get_phot_time(st.chan[ch].last_phot, ch, &st));
    }
    for (int32_t k = 0; k < listed; ++k) {
      const int ch = listed_channel(k);
      if (ch >= 0 && !build_channel(m, ch, d, flags)) break;
    }
    int32_t waiting = 0;
    for (int32_t k = 0; k < no_of_fcs_info_blocks[size_t(m)]; ++k)
      if (size_t(k) < m_fcs_minfo[size_t(m)].size() && m_fcs_minfo[size_t(m)][size_t(k)].not_saved != 0)
        ++waiting;
    m_total_fcs_minfo_not_saved[size_t(m)] = waiting;
  }
}

}  // namespace tpxm
