// The conversion's photon-stream record through a run: allocation, set-up and the photon feed.
#include "app/conversion/conversion_feed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portions.h"
#include "app/analysis/spill_files.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/photon_file_streams.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/panels/evt_inputs.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "app/shell/program_start.h"
#include "common/alloc.h"
#include "common/limits.h"

namespace tpxm {

namespace {

using qd::free_and_clear;

constexpr int kEvtFifoType = 8;
constexpr uint32_t kEvtFineDiv = 77760;
constexpr uint32_t kEvtNormalOvBase = 16777216;
constexpr uint32_t kCutBackEntries = 250000;  // lists from this size are released at set-up
constexpr uint32_t kNoPixel = 0xFFFFFFFFu;    // pixel code of a photon outside the image

// Entries shared by all channels. prepare_run divides it into each channel's block, so a new
// budget takes effect at the next run set-up.
uint32_t list_budget = kConvListBudget;
uint64_t list_peak = 0;

fcs_module_state& st = FCSconv;

int32_t sp_int(int16_t id) { return read_parameter(syst_params, id).i; }
float sp_float(int16_t id) { return read_parameter(syst_params, id).f; }

bool evt_file() { return file_fifo_mode == kEvtFifoType; }

// Records that can take photons: the routing channels, then four marker channels, as far as
// they fit into the records.
int conv_channels() { return std::clamp(max_fifo_rchan + 4, 1, kConvChanRecords); }

// Sums the room the lists have (list_size), not the entries in use (list_cnt), over all 256
// records, so marker channels and idle channels that kept a list count too.
uint64_t entries_in_memory() {
  uint64_t n = 0;
  if (st.chan == nullptr) return 0;
  for (int c = 0; c < kConvChanRecords; ++c) n += st.chan[c].list_size;
  return n;
}

// Overwrites p without freeing it, so the pointer must already be released; allocate_record calls
// release_record first for that reason.
template <class T>
bool alloc_zeroed(T*& p, size_t n) {
  p = static_cast<T*>(std::calloc(n, sizeof(T)));
  return p != nullptr;
}

// Everything the record holds, and its spill files.
void release_record() {
  if (st.chan != nullptr) {
    for (int c = 0; c < kConvChanRecords; ++c) {
      chan_list_rec& r = st.chan[c];
      // The spill files and buffers are reached through the channel record, so they have to go
      // before st.chan itself is freed.
      remove_spill_files(&r);
      free_chan_buffers(&st, &r);
      free_and_clear(r.portions);
    }
  }
  free_and_clear(st.chan);
  free_and_clear(st.used_chan);
  free_and_clear(st.portions);
  free_fcs_tables(&st);
  // Clears the scalars as well as the pointers: tab_size and the point counts return to their
  // initial values, and a second release finds no channel records to walk.
  st = fcs_module_state{};
}

// Starts from an empty record, so calling it again leaks nothing. The chain of allocations stops
// at the first failure, and the release below then frees whatever was obtained before it.
int allocate_record() {
  release_record();
  bool ok = alloc_zeroed(st.chan, kConvChanRecords) && alloc_zeroed(st.used_chan, kConvChanRecords) &&
            alloc_zeroed(st.corr_tab, kCorrTabSize) && alloc_zeroed(st.mtau_tab, kMtauTabSize);
  st.tab_size = kMtauTabSize;
  st.tdc_offset_lo = st.tdc_offset_hi = 0;
  if (ok) ok = init_portions(&st) == 0;
  if (!ok) {
    release_record();
    (void)error("NOT_ALLOC", "FCSconv");
    return -3;
  }
  return 0;
}

// The time base of the file: the clock in time units, or 0 when it is none.
uint32_t clock_of_file(double units_per_second) {
  // Fractions of a unit are cut off: 5.04 ns in units of 0.1 ns is 50.4 and gives a clock of 50.
  // The negated comparison below also turns NaN into 0, and the upper limit keeps the cast to 32
  // bits defined.
  const double c = std::trunc(units_per_second * mt_resolution);
  if (!(c >= 1.0) || c > 4294967295.0) return 0;
  return static_cast<uint32_t>(c);
}

// Saturates instead of overflowing: negative values and NaN give 0, values from 2^64 up give
// UINT64_MAX. The range tests must come before the cast, which is undefined outside the range.
uint64_t round64(double x) {
  if (!(x >= 0.0)) return 0;
  if (x >= 1.8446744073709552e19) return UINT64_MAX;
  return static_cast<uint64_t>(qd::RoundRealToNearest64Integer(x));
}

uint32_t round32(double x) { return static_cast<uint32_t>(std::min<uint64_t>(round64(x), UINT32_MAX)); }

// The image geometry of a run whose pixels come from time (no external pixel clock).
struct TimeGeometry {
  uint32_t pix = 0, line = 0;
  uint64_t frame = 0;
};

TimeGeometry time_geometry(double tick, bool halve, int32_t line_div, int32_t border_up) {
  const double pix_t = sp_float(SP_PIX_T);
  TimeGeometry g;
  g.pix = round32(pix_t / tick);
  g.line = round32(double(img_x) * pix_t / tick);
  // Halving cuts off, so a pixel of one tick becomes 0, which time_base_valid refuses before
  // anything divides by it.
  if (halve) {
    g.pix /= 2;
    g.line /= 2;
  }
  const uint64_t lines = uint64_t(std::max(border_up, 0)) + uint64_t(line_div) * uint64_t(std::max(img_y, 0));
  const uint64_t frame = lines * g.line;
  // A frame longer than 32 bits of ticks becomes UINT64_MAX, which switches off the end-of-frame
  // test in image_pixel.
  g.frame = frame > UINT32_MAX ? UINT64_MAX : frame;
  return g;
}

bool image_run() { return create_fcs_file == 2; }

// The checks that keep every later division defined; the reason in conv_message.
bool time_base_valid(uint32_t clock, double unit) {
  bool ok = std::isfinite(mt_resolution) && mt_resolution > 0.0 && clock != 0;
  if (ok && image_run()) {
    const int32_t ldiv = sp_int(SP_LDIV);
    // The divider is 1 << ldiv and is kept in an int16_t: 14 gives 16384, while 15 would give
    // 32768 and no longer fit.
    ok = ldiv >= 0 && ldiv < 15;
    if (ok && sp_int(SP_PIX_CLK) != 0) {
      ok = sp_int(SP_EPX_DIV) > 0;
    } else if (ok) {
      // Has to match the condition under which prepare_run sets its own halve, because this check
      // runs before that value exists; otherwise it would test other pixel and line lengths than
      // the run uses.
      const bool halve = evt_file() && file_raw_data != 0 && mt_resolution >= 8e-11;
      const TimeGeometry g = time_geometry(double(clock) * unit, halve, 1 << ldiv, 0);
      ok = g.pix != 0 && g.line != 0;
    }
  }
  if (!ok) std::snprintf(conv_message, sizeof conv_message, "Invalid time base of file %s", stream.name);
  return ok;
}

// Needs st.mt_clock and st.time_unit of the new file, so the time base must be set first. With
// frame_state[2] at 0, image_pixel drops photons until a frame has been seen.
void set_image_geometry(bool halve) {
  st.img_frame_cnt = st.img_line_cnt = st.img_pixel_cnt = 0;
  st.frame_state[0] = 1;
  st.frame_state[1] = st.frame_state[2] = 0;
  st.img_state = 0;
  if (!image_run()) {
    st.marker_stamp = phot_stamp{};
    st.last_clk = phot_stamp{};
    st.img_flags = static_cast<uint16_t>(sp_int(SP_ROUT) >> 8);
    const hst_par_block& b = HSTpar[kHstMcsta];
    float off = 0.0f;
    // Takes the last four bytes of the parameter block as a float, so this depends on the layout
    // of hst_par_block: a field added at its end would change what is read here.
    std::memcpy(&off, reinterpret_cast<const uint8_t*>(&b) + sizeof(hst_par_block) - sizeof off, sizeof off);
    st.mcsta_ref_chan = max_fifo_rchan + ((b.mode >> 1) & 3);
    // Bits 3 to 5 of mode hold a power of four: 5 gives 1024 points, and the largest value, 7,
    // gives 16384.
    st.mcsta_points = 1 << (2 * ((b.mode >> 3) & 7));
    // The high byte of mode extends mode_ext upwards from bit 16: mode 0x0200 with mode_ext 0x0010
    // gives a period of 0x20010.
    st.mcsta_period = (uint64_t{b.mode & 0xFF00u} << 8) | b.mode_ext;
    st.mcsta_width = 0.01 * off;
    return;
  }
  st.img_flags = 4;
  st.img_line_div = static_cast<int16_t>(1 << sp_int(SP_LDIV));
  st.img_lines = st.img_line_div * sp_int(SP_BORD_U);
  if (sp_int(SP_PIX_CLK) != 0) {
    st.img_pixels_per_line = static_cast<int16_t>(std::clamp(sp_int(SP_EPX_DIV), 1, 0x7FFF));
    st.img_flags |= 1;
  } else {
    st.img_pixels_per_line = 1;
    const TimeGeometry g = time_geometry(double(st.mt_clock) * st.time_unit, halve, st.img_line_div, st.img_lines);
    st.pixel_ticks = g.pix;
    st.line_clocks = g.line;
    st.frame_clocks = g.frame;
  }
  // The left border in pixel clocks. When pixels come from time, img_pixels_per_line is 1 and this
  // is simply the border in pixels that image_pixel subtracts.
  st.img_pixels = st.img_pixels_per_line * sp_int(SP_BORD_L);
  // Bit 2 means that lines come from line markers; without it image_pixel derives the line from
  // the time since the frame marker. Bit 1, set above, means external pixel clocks.
  if (sp_int(SP_POL_L) != 2) st.img_flags |= 2;
  if ((sp_int(SP_ROUT) & 0x800) != 0) st.img_flags |= 8;
  const int r = (MIMGpar.display_options >> 1) & 3;
  st.mcsta_ref_chan = max_fifo_rchan + r;
  // The marker bit belonging to the reference channel: r = 1 gives 2, the line marker, which
  // conv_markers.cpp compares with the record's bits.
  st.mcsta_ref_bit = 1 << r;
  st.mcsta_points = MIMGpar.time_bins;
  st.mcsta_period = MIMGpar.bin_clocks;
  st.mcsta_width = 0.01 * MIMGpar.reserved;
  st.mimg_size = max_imgx * max_imgy * st.mcsta_points;
}

void set_mcsta_window() {
  const double tick = double(st.mt_clock) * st.time_unit;
  // Window length in ticks, then in seconds, then the share of it given by mcsta_width, back in
  // ticks: 1024 points of 100 clocks make 102400 ticks, and a width of 0.25 gives 25600. Points
  // and period must be set before.
  st.mcsta_ticks = uint64_t(std::max(st.mcsta_points, 0)) * st.mcsta_period;
  st.mcsta_range = double(st.mcsta_ticks) * tick;
  st.mcsta_ticks2 = round64(st.mcsta_range * st.mcsta_width / tick);
}

// A channel back to empty: lists (released when large), spill files, counters, result buffers.
void reset_channel(int c, int32_t previous_points, uint32_t block) {
  chan_list_rec& r = st.chan[c];
  init_chan_lists(&r, kConvSpillModule + act_mod, c, 0);
  // Smaller lists are kept and reused by the next run; one above the channel's present share is
  // released, or the lists together could exceed the budget.
  if (r.list_size >= kCutBackEntries || r.list_size > block) {
    free_and_clear(r.diff_list);
    free_and_clear(r.adc_list);
    r.list_size = r.list_words = 0;
  }
  r.block_cap = block;
  r.list_base = r.list_cnt = 0;
  r.last_phot = phot_stamp{};
  r.chan_no = static_cast<int16_t>(c);
  r.fcs_starts = r.fcs_phot_cnt = r.cross_phot_cnt = r.cross_buf_cnt = 0;
  free_and_clear(r.cross_buf);
  if (r.fcs_buf != nullptr) {
    const size_t clear = size_t(std::clamp(previous_points, 0, std::max(st.tab_size, kMtauTabSize)));
    std::fill_n(r.fcs_buf, clear, 0.0);
  }
  free_and_clear(r.fida_hist);
  free_and_clear(r.filda_hist);
  free_and_clear(r.mcs_trace);
  r.fida_used = r.mcs_len = r.mcs_bins = r.mcs_bin_cnt = 0;
  r.fida_phot_cnt = r.filda_phot_cnt = r.mcs_phot_cnt = r.mcsta_phot_cnt = r.decay_phot_cnt = 0;
  r.marker_cnt = 0;
  r.fida_done = r.filda_done = r.mcs_done = r.mcsta_done = 0;
  r.fida_pos = r.filda_pos = r.mcs_pos = 0;
  // the decay walk starts at the run's first photons, into the curve the pass gives it
  r.decay_hist = nullptr;
  r.decay_pos = r.decay_pos2 = r.decay_skipped = r.decay_carry_cnt = 0;
  r.decay_t_phot = r.decay_t_ref = 0;
  r.decay_resume = 0;
  r.fida_state = r.mcs_state = r.mcsta_state = 0;
  r.new_phot = 0;
}

// The channels' FCS accumulators hold a multi-tau table grown beyond its first size.
bool grow_fcs_bufs() {
  // Must follow the table build, which may raise tab_size. Channels without an accumulator are
  // passed over.
  if ((st.fcs_mode & kFcsMultiTau) == 0 || st.tab_size <= kMtauTabSize) return true;
  for (int c = 0; c < kConvChanRecords; ++c) {
    chan_list_rec& r = st.chan[c];
    if (r.fcs_buf == nullptr) continue;
    void* p = std::realloc(r.fcs_buf, size_t(st.tab_size) * sizeof(double));
    if (p == nullptr) {
      (void)error("NOT_ALLOC", "fcs_buf");
      return false;
    }
    // Stored only after success: a failed realloc leaves the old block valid and still owned by
    // the record. The whole buffer is cleared next because realloc leaves the added part
    // undefined.
    r.fcs_buf = static_cast<double*>(p);
    std::fill_n(r.fcs_buf, st.tab_size, 0.0);
  }
  return true;
}

int prepare_run() {
  const bool evt = evt_file();
  const double unit = evt ? 1e-15 : 1e-10;
  const uint32_t clock = clock_of_file(evt ? 1e15 : 1e10);
  // Checked before the record is touched, so a refused file returns -1 with the previous run's
  // record intact.
  if (!time_base_valid(clock, unit)) return -1;
  if (st.chan == nullptr && allocate_record() != 0) return -3;

  // 1: the longest correlation time and the FCS algorithm
  const float cortime = qd::limf(HSTpar[kHstFcs].time_par, min_cortime, max_cortime);
  // The limited correlation time is also written back to AppAttr, so the setting itself changes
  // when it was out of range.
  st.fcs_max_time = cortime;
  AppAttr.conv_fcs_time = cortime;
  st.fcs_mode = AppAttr.conv_fcs_points;
  std::fill(std::begin(st.ovfl_phase), std::end(st.ovfl_phase), int16_t{0});
  st.evt_word_state = 0;
  // 2, 3
  uint64_t tau_max = corr_ticks(cortime, mt_resolution);
  st.fifo_type = static_cast<int16_t>(file_fifo_mode);
  st.evt_tdc_pair = file_raw_data;
  // 4: the time base
  st.time_unit = unit;
  st.mt_clock = clock;
  bool halve = false;
  if (evt) {
    file_evt_dither = mt_resolution < 8e-11 ? 1 : 0;
    st.evt_fine_div = kEvtFineDiv;
    // Ticks per overflow: 77760 * 128 = 9953280 with dithering, half of that, 4976640, without.
    // When file_raw_data is 0, the later assignment replaces either value, so it must stay last.
    conv_ov_base = kEvtFineDiv * 128;
    if (file_evt_dither == 0) {
      conv_ov_base /= 2;
      if (file_raw_data != 0) {
        // Once the overflow base is halved for these files, the correlation limit and, through
        // halve, the pixel and line lengths have to follow, or they would count in different
        // ticks.
        tau_max /= 2;
        halve = true;
      }
    }
    if (file_raw_data == 0) conv_ov_base = kEvtNormalOvBase;
    st.clk_chan = (sp_int(SP_DET_TYP) & 4) != 0 ? 19 : 11;
    st.ref_chan = (evt_mode & 0x80) != 0 ? check_ref_ch_no(act_mod, -1, -1) : -1;
  }
  // 5
  st.img_bin = static_cast<int16_t>(4096 / std::max(sp_int(SP_ADC_RE), 1));
  // 6, 7
  set_image_geometry(halve);
  set_mcsta_window();
  // 8: the correlation table of the run's algorithm; the points of the previous table are
  // cleared in the accumulators
  const bool multi_tau = (st.fcs_mode & kFcsMultiTau) != 0;
  // Read before the build below replaces the point counts; reset_channel needs the old number to
  // clear the accumulators.
  const int32_t previous_points = multi_tau ? st.no_of_mtau_times : st.no_of_corr_times;
  const int tr = multi_tau ? build_mtau_tab(&st, tau_max) : build_corr_tab(&st, tau_max);
  if (tr != 0 || !grow_fcs_bufs()) return -3;
  // the result rows of the FCS passes: the capacity of the tables, and the points of each
  st.curve_alloc = std::max(st.tab_size, kCorrTabSize);
  st.fcs_points = st.no_of_corr_times;
  st.mtau_points = st.no_of_mtau_times;
  // 9
  if (evt && file_raw_data != 0)
    st.ovfl_period = file_evt_dither != 0 ? 0.0004096 : 0.0008192;
  else
    st.ovfl_period = double(conv_ov_base) * mt_resolution;
  st.fcs_start_time = ftime;
  st.portion_time = ftime;
  // 10: portions and the run's counters
  if (init_portions(&st) != 0) return -3;
  st.portion_idx = st.portion_rsv = 0;
  st.rec_read.store(0);
  st.rec_buf_start.store(0);
  st.rec_analysed.store(0);
  st.rec_calculated.store(0);
  // 11, 12: every channel record is emptied (the used list of the previous run is rebuilt only
  // by the pass driver, so it may not name every channel that was fed)
  const uint32_t block = std::max<uint32_t>(1, list_budget / uint32_t(conv_channels()));
  // The share comes from the channels that can take photons, but all 256 records are reset. With
  // the default budget and 16 routing channels, 67108864 / 20 gives blocks of 3355443 entries.
  for (int c = 0; c < kConvChanRecords; ++c) reset_channel(c, previous_points, block);
  list_peak = 0;
  // 13
  const uint32_t kinds = (static_cast<uint16_t>(AppAttr.conv_hist_flags) >> 8) & 0xFF;
  st.calc_flags = image_run() ? kinds & 0xA0 : kinds;
  return 0;
}

// Image runs of TPX files: the pixel code of the photon (kNoPixel outside the image), after
// counting it into the image; false when the photon is dropped.
bool image_pixel(int chan, uint32_t ovfl, uint32_t mtime, uint16_t adc, uint32_t* code) {
  if (st.frame_state[2] == 0) return false;
  const bool two_words = conv_list_width == 2;
  bool inside = true;
  if ((st.img_flags & 1) == 0) {
    const phot_stamp& ls = st.marker_stamp;
    // The difference below is unsigned. A photon from an earlier overflow is refused here, and one
    // earlier within the same overflow by the test after it; both would otherwise wrap to a huge
    // distance.
    if (ovfl < ls.ovfl_cnt) return false;
    const uint64_t d = (uint64_t(ovfl) - ls.ovfl_cnt) * conv_ov_base + mtime - ls.mtime;
    if (d == 0 || (ovfl == ls.ovfl_cnt && mtime < ls.mtime)) return false;
    if ((st.img_flags & 2) != 0) {
      st.img_pixel_cnt = static_cast<int32_t>(std::min<uint64_t>(d / st.pixel_ticks, INT32_MAX));
    } else {
      if (d > st.frame_clocks) return false;
      st.img_line_cnt = static_cast<int32_t>(std::min<uint64_t>(d / st.line_clocks, INT32_MAX));
      st.img_pixel_cnt = static_cast<int32_t>((d % st.line_clocks) / st.pixel_ticks);
      if (st.img_line_cnt < st.img_lines) {
        inside = false;
      } else {
        st.line_y = (st.img_line_cnt - st.img_lines) / std::max<int32_t>(st.img_line_div, 1);
        if (st.line_y >= img_y) inside = false;
      }
    }
    st.pixel_x = st.img_pixel_cnt - st.img_pixels;
  }
  // With the external pixel clock the marker step has set the pixel (divided by its divider).
  if (st.pixel_x < 0 || st.pixel_x >= img_x || st.line_y < 0) inside = false;
  if (!inside) {
    // One-word entries have no room for a pixel code, so a photon outside the image is dropped;
    // with two words it is kept under kNoPixel.
    if (!two_words) return false;
    *code = kNoPixel;
    return true;
  }
  if ((HSTpar[kHstFcs].enable & 0x20) != 0) {
    const int bl = std::max(block_length, 1);
    uint64_t cell = uint64_t(uint32_t(chan & fimg_rout_mask)) * uint64_t(std::max(frame_length, 0)) +
                    (uint64_t(st.line_y) * uint64_t(std::max(max_imgx, 0)) + uint64_t(st.pixel_x)) * bl;
    if (st.img_bin < 4096 && st.img_bin > 0) cell += adc / uint32_t(st.img_bin);
    // Counts stop at 65535 instead of wrapping to 0, and a cell beyond the buffer is skipped; the
    // photon still goes to its list in both cases.
    if (cell < img_data_buf.size() && img_data_buf[cell] != 0xFFFF) ++img_data_buf[cell];
  }
  *code = two_words ? (uint32_t(st.line_y) << 16) | uint32_t(st.pixel_x) : 0;
  return true;
}

}  // namespace

void set_conv_list_budget(uint32_t entries) { list_budget = entries != 0 ? entries : kConvListBudget; }
uint32_t conv_list_budget() { return list_budget; }
uint64_t conv_list_peak() { return list_peak; }

int init_FCSconv(int mode) { return mode != 0 ? allocate_record() : prepare_run(); }

int add_conv_photon(int chan, uint32_t ovfl, uint32_t mtime, uint16_t adc) {
  if (st.chan == nullptr) return -3;
  if (chan < 0 || chan >= kConvChanRecords) return -1;
  const bool evt = evt_file();
  uint32_t code = 0;
  // A photon refused here has not touched last_phot, so the channel's next stored distance spans
  // it and the times stay right. EVT photons skip this step and carry pixel code 0.
  if (image_run() && !evt && !image_pixel(chan, ovfl, mtime, adc, &code)) return -1;

  // The distance to the channel's previous photon; the first is measured from the window
  // start the decoder put into last_phot.
  chan_list_rec& r = st.chan[chan];
  const phot_stamp& prev = r.last_phot;
  // Stays -1 when the photon's overflow number is lower than the previous one, so it is dropped
  // below. Across overflows, with a base of 4096, going from overflow 5, time 4000 to overflow 7,
  // time 10 gives 4096 + 96 + 10 = 4202.
  int64_t dist = -1;
  if (ovfl == prev.ovfl_cnt)
    dist = int64_t(mtime) - int64_t(prev.mtime);
  else if (ovfl > prev.ovfl_cnt)
    dist = int64_t(uint64_t(conv_ov_base) * (ovfl - prev.ovfl_cnt - 1) + (conv_ov_base - uint64_t(prev.mtime)) + mtime);
  if (dist <= 0) return -1;
  r.last_phot.ovfl_cnt = ovfl;
  r.last_phot.mtime = mtime;

  const int words = conv_list_width == 2 ? 2 : 1;
  // Worked out before the append, which changes the count. It limits the walk over all records for
  // the peak to appends that may enlarge a list, instead of one per photon.
  const bool grows = r.list_cnt >= r.list_size || r.list_words < uint32_t(words);
  const int res = append_list_entry(kConvSpillModule + act_mod, chan, &r, evt ? 0 : 1, words, false,
                                    uint64_t(dist), code, adc);
  if (res != 0) return res;
  if (grows) list_peak = std::max(list_peak, entries_in_memory());

  // The equality holds once per portion, when the count reaches 2000000, so finish_portion is
  // called for a channel at that photon and not again for later ones.
  if (r.portions != nullptr && ++r.portions[st.portion_idx].cnt == kConvPortionPhotons)
    finish_portion(&st, chan, &r);
  return 0;
}

int show_overruns_inside(double start, double end) {
  // Bounded by both the list and the overrun counter, since either may be the smaller; a negative
  // counter counts as 0.
  const size_t n = std::min(ovr_list.size(), size_t(std::max(fifo_overruns, 0)));
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(ovr_list[i].ovfl_cnt) * ov_time + double(ovr_list[i].macro_time) * mt_resolution;
    if (t >= start && t <= end) ++count;
  }
  // Without a loaded panel the count is still returned. With one, the text is written even for 0
  // but hidden, so no old number stays visible.
  if (fconv_panel > 0) {
    const PanelWriter w(fconv_panel);
    char text[48];
    std::snprintf(text, sizeof text, "%d overrun(s) inside", count);
    w.value(kConvOverrunCtrl, std::string(text));
    w.show(kConvOverrunCtrl, count > 0);
  }
  return count;
}

// Restores the settings only; the record and its spill files stay until release_conversion_record
// is called.
void conversion_feed_reset() {
  list_budget = kConvListBudget;
  list_peak = 0;
  conv_list_width = 1;
}

void release_conversion_record() { release_record(); }

}  // namespace tpxm
