// The pass driver of a conversion run and the clearing of the converted channels' marks.
#include "app/conversion/conversion_pass_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/analysis/channel_lists.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_passes.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/fifo_file_conversion.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/stop_info.h"
#include "app/analysis/histogram_par.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/measure/settings_defaults.h"
#include "app/panels/evt_inputs.h"
#include "app/shell/app_attr.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "app/shell/progress_dialog.h"
#include "common/alloc.h"

namespace tpxm {

// Turns the channel lists that a photon decoder left in FCSconv into histograms and the
// description blocks that go with them. calc_conv_histograms fixes the evaluated interval, lists
// the channels that hold photons, runs the selected passes over that list and then fills
// conv_minfo_buf from the counters the passes left in the channel records. collect_conv_channels
// gives the list and the blocks without the passes. Along the way conv_block_length grows to the
// longest block any step asks for. The functions share FCSconv and global buffers, so a run must
// finish before the next one starts.
int32_t conv_minfo_count = 0;

namespace {

// Bits of calc_flags. The eight kinds fill its low byte, which is why the driver masks with 0xFF.
constexpr uint32_t kDecay = 0x01, kFcs = 0x02, kFida = 0x04, kFilda = 0x08, kMcs = 0x10, kImage = 0x20,
                   kMcsta = 0x40, kMcsImage = 0x80;
constexpr int kMetaBlocks = 16;  // descriptions the conversion allocates before the decoder

fcs_module_state& st = FCSconv;

bool evt_file() { return file_fifo_mode == 8; }
bool raw_evt() { return evt_file() && file_raw_data != 0; }
bool halved_ticks() { return raw_evt() && file_evt_dither == 0; }

// A negative count becomes 0 here; cast directly to size_t it would turn into a huge size.
size_t sz(int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 0)); }

// The lower clamp bound is the current length, so the value can grow but not shrink, and it stops
// at INT32_MAX. With 4096 stored, a request for 1024 leaves 4096 and one for 8192 gives 8192.
void raise_bytes(int64_t bytes) {
  conv_block_length = static_cast<int32_t>(std::clamp<int64_t>(bytes, conv_block_length, INT32_MAX));
}

// Raw EVT data: the channel's first distance takes its TDC's start offset (halved without fine
// resolution), wherever the entry lives, once per run. -3 when a spilled entry cannot be
// rewritten.
int add_start_offset(int c, chan_list_rec& r) {
  // new_phot is the once-per-run mark. It is set after the offset went in, or when the offset is
  // 0, so a failed rewrite leaves it clear.
  if (r.new_phot != 0) return 0;
  // Channels 0 to 9 take the first TDC's offset, higher ones the second's: channel 12 reads
  // conv_tdc_corr[1]. Without fine resolution an offset of 5 becomes 2.
  int64_t w = conv_tdc_corr[c <= 9 ? 0 : 1];
  if (file_evt_dither == 0) w >>= 1;
  if (w != 0 && add_to_distance(&r, conv_list_width == 2 ? 2 : 1, 0, static_cast<uint64_t>(w)) != 0) return -3;
  r.new_phot = 1;
  return 0;
}

// The used channels in ascending order with their photons and the decay maximum (step 5).
int collect_channels() {
  const int scan = std::min(file_fifo_mode == 2 ? 256 : evt_file() ? 20 : 16, kConvChanRecords);
  st.no_of_used_chan = 0;
  conv_photon_total = 0;
  const size_t bl = sz(block_length);
  // With evt_mode above 32, data that are not raw get their decay curves later from
  // calc_conv_evt_decay, which sets this maximum back to 0 and finds it itself.
  const bool decay_max = (st.calc_flags & kDecay) != 0 && (evt_mode <= 32 || raw_evt());
  for (int c = 0; c < scan; ++c) {
    chan_list_rec& r = st.chan[c];
    if (r.photon_cnt == 0) continue;
    if (raw_evt() && add_start_offset(c, r) != 0) return -3;
    st.used_chan[st.no_of_used_chan++] = c;
    // The sum is made unsigned so that passing INT32_MAX is no signed overflow; the passes cast
    // the total back to uint32_t before using it.
    conv_photon_total = static_cast<int32_t>(static_cast<uint32_t>(conv_photon_total) + r.photon_cnt);
    // A channel's curve is read when its whole row lies in the buffer: channel 3 with 1024 points
    // needs 4096 values.
    if (decay_max && bl > 0 && (sz(c) + 1) * bl <= lcurve_buf.size()) {
      const auto first = lcurve_buf.begin() + static_cast<ptrdiff_t>(sz(c) * bl);
      const double top = static_cast<double>(*std::max_element(first, first + static_cast<ptrdiff_t>(bl)));
      double& m = conv_hist_max_of(kConvHistDecay);
      m = std::max(m, top);
    }
  }
  return 0;
}

// The passes of the selected kinds in their order (step 7). The result of the last pass that
// ran, or `none` when none did.
int run_passes(uint32_t kinds, int none) {
  int rc = none;
  // a pass that stops ends the sequence after a Cancel; a failed one always
  const auto ran = [&](int r, bool stops) {
    // An FCS pass that did not run gives -1. That is noted as the result but does not end the
    // sequence, and a later pass replaces it.
    rc = r;
    return r == -3 || (stops && user_abort != 0);
  };
  const bool evt_decay = evt_file() && evt_mode > 32;
  if ((kinds & kDecay) != 0 && evt_decay && ran(calc_conv_evt_decay(), true)) return rc;
  if ((kinds & kFcs) != 0 &&
      ran((st.fcs_mode & kFcsMultiTau) != 0 ? calc_conv_mtfcs() : calc_conv_fcs(), true))
    return rc;
  if ((kinds & kFida) != 0 && ran(calc_conv_fida(), true)) return rc;
  if ((kinds & kFilda) != 0 && ran(calc_conv_filda(), true)) return rc;
  if ((kinds & kMcs) != 0 && ran(calc_conv_mcs(), false)) return rc;
  if ((kinds & kMcsta) != 0 && ran(calc_conv_mcsta(), false)) return rc;
  if ((kinds & kImage) != 0) {
    // The length is raised even when no pass follows. A run with this kind alone on a file that is
    // not EVT therefore returns `none`.
    raise_bytes(int64_t{max_curve} * block_length * 2);
    if (evt_decay && !raw_evt() && ran(calc_conv_evt_decay(), true)) return rc;
  }
  if ((kinds & kMcsImage) != 0) {
    raise_bytes(int64_t{st.mimg_size} * 2);
    // calc_conv_mcsta chooses the image calculator by create_fcs_file, not by this bit.
    if (ran(calc_conv_mcsta(), true)) return rc;
  }
  return rc;
}

template <class T>
uint32_t u32(T v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(static_cast<int64_t>(v), 0, UINT32_MAX));
}

// The channel an EVT image run writes no description for: the scan clock in the image modes
// 64..79, else the reference channel; -1 for none.
int skipped_channel() {
  if (!evt_file() || create_fcs_file != kConvImageFile) return -1;
  return conv_meas_mode >= 64 && conv_meas_mode <= 79 ? st.clk_chan : st.ref_chan;
}

// The description of channel c from the template, field by field (step 10).
void fill_block(meas_info_block* d, const meas_info_block* tmpl, int c, const chan_list_rec& r, int pts) {
  // Fields not written below keep the template's values, or zero when there is no template.
  if (tmpl != nullptr)
    *d = *tmpl;
  else
    *d = meas_info_block{};
  const bool image = create_fcs_file == kConvImageFile;
  const bool evt = evt_file();
  put_meas_info_i16(d, mi::kMode, static_cast<int16_t>(conv_meas_mode));
  char name[24] = {};
  if (get_module_name(static_cast<uint16_t>(file_module_type), name) != 0)
    put_meas_info_text(d, mi::kModelName, 16, name);
  put_meas_info_i16(d, mi::kModuleType, static_cast<int16_t>(file_module_type));
  // The reset comes before the stop fields, so that the values written after it are the ones that
  // stay.
  reset_StopInfo(d, false, 1);
  put_meas_info_i16(d, mi::kStopStatus, 0);
  put_meas_info_i16(d, mi::kStopFlags, 0);
  put_meas_info_f32(d, mi::kStopTime, static_cast<float>(st.fcs_calc_time));
  put_meas_info_i32(d, mi::kCurPage, 1);
  put_meas_info_i16(d, mi::kHistChannel, static_cast<int16_t>(c));
  put_meas_info_u32(d, mi::kMacroTimeClk, st.mt_clock);
  put_meas_info_f32(d, mi::kCorrTime, st.fcs_max_time);
  put_meas_info_i32(d, mi::kFcsPoints, pts);
  // The count is limited to 32767, since a larger one would turn negative in the 16-bit field.
  put_meas_info_i16(d, mi::kFifoOverruns, static_cast<int16_t>(std::clamp(st.gap_cnt.load(), 0, INT16_MAX)));
  put_meas_info_i16(d, mi::kFcsAlgorithm, static_cast<int16_t>(st.fcs_mode));
  put_meas_info_i16(d, mi::kCrossChannel, static_cast<int16_t>(c));
  put_meas_info_i16(d, mi::kModuleNo, act_mod);
  put_meas_info_i16(d, mi::kCrossModule, act_mod);
  put_meas_info_f32(d, mi::kFidaInterval, AppAttr.conv_fida_time);
  put_meas_info_f32(d, mi::kFildaInterval, AppAttr.conv_filda_time);
  put_meas_info_f32(d, mi::kMcsInterval, AppAttr.conv_mcs_time);
  // An image run uses the FIDA, FILDA and MCS point fields for its frame, line and pixel counts.
  put_meas_info_u32(d, mi::kFidaPoints, image ? u32(st.img_frame_cnt) : r.fida_used);
  put_meas_info_u32(d, mi::kFildaPoints, image ? u32(st.img_line_cnt) : u32(block_length));
  put_meas_info_u32(d, mi::kMcsPoints, image ? u32(st.img_pixel_cnt) : r.mcs_bins);
  put_meas_info_u32(d, mi::kCrossPhotons, image && evt ? r.marker_cnt : r.cross_phot_cnt);
  put_meas_info_i16(d, mi::kMcstaPoints, static_cast<int16_t>(st.mcsta_points));
  put_meas_info_i16(d, mi::kMcstaFlags,
                    static_cast<int16_t>((image ? MIMGpar.display_options : HSTpar[kHstMcsta].mode) & 7));
  put_meas_info_u32(d, mi::kMcstaTimePerPoint, static_cast<uint32_t>(st.mcsta_period));
  put_meas_info_u32(d, mi::kCalcMarkers, r.marker_cnt);
  if (image && evt && act_mod >= 0 && act_mod < kModuleSlots) {
    const auto& slope = img_clk_slope[static_cast<size_t>(act_mod)];
    put_meas_info_i16(d, mi::kLinePolarity, slope[1]);
    put_meas_info_i16(d, mi::kFramePolarity, slope[0]);
    put_meas_info_i16(d, mi::kPixelPolarity, slope[2]);
  }
}

// The block's photons and kinds: each kind without photons loses its bit, the first kind with
// photons gives a block without its own photon count one; the end time follows from them.
void settle_photons(meas_info_block* d, chan_list_rec& r) {
  const bool image = create_fcs_file == kConvImageFile;
  const bool evt = evt_file();
  uint32_t f = st.calc_flags & 0xFFFF;
  uint32_t photons = 0;
  if (image && evt) {
    photons = r.decay_phot_cnt != 0 ? r.decay_phot_cnt : r.mcsta_phot_cnt;
  } else if (image) {
    photons = r.photon_cnt;
    r.fcs_phot_cnt = r.photon_cnt;
  } else {
    photons = r.fcs_phot_cnt;
  }
  // The order of the calls decides which count the block gets. Example, not EVT, with flags 0x0E,
  // no FCS photons, 500 FIDA and no FILDA photons: FCS is cleared (0x0C), FIDA gives 500, FILDA is
  // cleared, and 0x04 is stored with 500 photons.
  const auto take = [&](uint32_t bit, uint32_t count) {
    if (count == 0)
      f &= ~bit;
    else if (photons == 0)
      photons = count;
  };
  if (evt && !raw_evt() && evt_mode > 32) take(kDecay, r.decay_phot_cnt);
  if (photons == 0) f &= image ? ~kImage : ~kFcs;
  take(kFida, r.fida_phot_cnt);
  take(kFilda, r.filda_phot_cnt);
  take(kDecay, r.photon_cnt);
  take(kMcs, r.mcs_phot_cnt);
  // MCS-TA needs markers as well as photons here. Bit 0 in the call clears nothing and just offers
  // the count.
  if (!evt) {
    if (r.mcsta_phot_cnt != 0 && r.marker_cnt != 0)
      take(0, r.mcsta_phot_cnt);
    else
      f &= ~(kMcsta | kMcsImage);
  }
  put_meas_info_u16(d, mi::kCalcFlags, static_cast<uint16_t>(f));
  put_meas_info_u32(d, mi::kCalcPhotons, photons);
  // all of the channel's photons are in the block: it ends with the last one
  const bool whole = photons != 0 && photons == r.photon_cnt;
  put_meas_info_f32(d, mi::kLastPhotonTime, static_cast<float>(whole ? st.last_phot_time : st.fcs_calc_time));
  // These lengths use the settled flags, so a kind that lost its bit adds nothing. A FIDA result
  // of 1000 points asks for 8000 bytes.
  if ((f & kFida) != 0) raise_bytes(int64_t{r.fida_used} * 8);
  if ((f & kMcs) != 0) raise_bytes(int64_t{r.mcs_bins} * 4);
}

// One block per used channel but the skipped one, compact, in conv_minfo_buf (steps 8 to 10).
int fill_blocks(int pts) {
  // The count goes to 0 first, so a failed growth leaves no blocks announced.
  conv_minfo_count = 0;
  const size_t need = std::max<size_t>(sz(st.no_of_used_chan), kMetaBlocks) * kMeasInfoLength;
  if (conv_minfo_buf.size() < need && !qd::try_resize(conv_minfo_buf, need, "conv_minfo_buf")) {
    (void)error("NOT_ALLOC", "conv_minfo_buf");
    return -3;
  }
  const int skipped = skipped_channel();
  const meas_info_block* tmpl = cur_meas_info;
  for (int k = 0; k < st.no_of_used_chan; ++k) {
    const int c = st.used_chan[k];
    // Blocks are packed by conv_minfo_count, not by k: with channels 0, 3 and 5 used and 3
    // skipped, blocks 0 and 1 describe channels 0 and 5.
    if (c == skipped || c < 0 || c >= kConvChanRecords) continue;
    meas_info_block d;
    fill_block(&d, tmpl, c, st.chan[c], pts);
    settle_photons(&d, st.chan[c]);
    std::memcpy(conv_minfo_buf.data() + sz(conv_minfo_count) * kMeasInfoLength, d.bytes, kMeasInfoLength);
    ++conv_minfo_count;
  }
  return 0;
}

// The block lengths that do not depend on a channel's results.
void raise_fixed_lengths(uint32_t kinds, int pts) {
  // An FCS point takes 16 bytes, a double each for time and value, so 200 points ask for 3200.
  if ((kinds & kDecay) != 0) raise_bytes(int64_t{block_length} * 4);
  if ((kinds & kFcs) != 0) raise_bytes(int64_t{pts} * 16);
  if ((kinds & kFilda) != 0) raise_bytes(int64_t{block_length} * 8);
}

void clear_marks(int16_t* marks, size_t from, size_t n) {
  if (marks != nullptr) std::fill_n(marks + from, n, int16_t{0});
}

}  // namespace

int calc_conv_histograms(int end_chan, uint32_t ovfl, uint32_t mtime) {
  // Cleared before the early returns, so a run without kinds leaves the length at 0.
  conv_block_length = 0;
  const uint32_t kinds = st.calc_flags & 0xFF;
  if (kinds == 0) return 0;
  if (st.chan == nullptr || st.used_chan == nullptr) return -3;

  st.last_chan = end_chan;
  phot_stamp stamp{};
  stamp.ovfl_cnt = ovfl;
  stamp.mtime = mtime;
  st.last_phot_time = st.fcs_calc_time = get_phot_time(stamp, end_chan, &st);
  // FCS ends the interval one longest correlation time before the last photon. fcs_max_time counts
  // thousandths: a last photon at 10.0 with 200 gives 9.8.
  if ((kinds & kFcs) != 0) st.fcs_calc_time -= 0.001 * double(st.fcs_max_time);
  const double tick = double(st.mt_clock) * st.time_unit;
  st.fcs_calc_ticks = tick > 0.0 ? (st.fcs_calc_time - st.fcs_start_time) / tick : 0.0;
  if (halved_ticks()) st.fcs_calc_ticks /= 2.0;
  const int pts = conv_fcs_points();

  // The passes walk the used list and take their progress range from conv_photon_total, so both
  // must stand before run_passes.
  if (collect_channels() != 0) return -3;
  raise_fixed_lengths(kinds, pts);

  const int rc = run_passes(kinds, static_cast<int>(kinds));
  // The blocks come after the passes because settle_photons reads their photon counters. A failure
  // here replaces the result of the passes.
  if (fill_blocks(pts) != 0) return -3;
  return rc;
}

int collect_conv_channels() {
  if (st.chan == nullptr || st.used_chan == nullptr) return -3;
  // An empty list means the driver has not collected yet. conv_block_length is not cleared on this
  // path, just raised.
  if (st.no_of_used_chan == 0) {
    if (collect_channels() != 0) return -3;
    raise_fixed_lengths(st.calc_flags & 0xFF, conv_fcs_points());
  }
  if (conv_minfo_count == 0 && fill_blocks(conv_fcs_points()) != 0) return -3;
  return 0;
}

void conversion_pass_driver_reset() { conv_minfo_count = 0; }

// Works from the used list of the last run, so call it before that list is rebuilt or released.
void clear_conv_used_marks() {
  if (st.calc_flags == 0 || st.used_chan == nullptr || act_mod < 0 || act_mod >= kModuleSlots) return;
  const size_t m = static_cast<size_t>(act_mod);
  const size_t r = sz(max_fifo_rchan);
  for (int k = 0; k < st.no_of_used_chan; ++k) {
    const int c = st.used_chan[k];
    // A file may use more channels than the mark arrays have rows, so those beyond max_fifo_rchan
    // are passed over.
    if (c < 0 || c >= max_fifo_rchan) continue;
    for (int16_t* marks : {used_fida[m], used_filda[m], used_mt[m], used_tcspc[m], used_msc[m]})
      clear_marks(marks, sz(c), 1);
    // The blocks of used_fcs lie fcs_mod_offs / 2 values apart, each with rows of max_fifo_rchan
    // marks. With an offset of 512 and 16 channels, channel 3 clears 16 marks from 48, 304, 560
    // and 816.
    for (size_t j = 0; j < 4; ++j) clear_marks(used_fcs[m], j * sz(fcs_mod_offs) / 2 + sz(c) * r, r);
  }
}

}  // namespace tpxm
