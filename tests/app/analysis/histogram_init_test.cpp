// The preparation of a module's analysis state: what a full initialisation resets and marks,
// what each partial one renews and leaves alone, the image-scan timing, the MCS-TA and
// multi-image geometry, and the EVT slots with their decay geometry.
#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "app/analysis/evt_tdc_pair.h"
#include "tests/app/analysis/histogram_init_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

constexpr int kChans[] = {1, 3};  // the channels of the run

class HistogramInitKinds : public HistogramInitTest {
 protected:
  HistogramInitKinds() {
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstFcs].time_par = 10.0f;
    for (int k : {kHstFida, kHstFilda, kHstMcs, kHstMcsta}) HSTpar[size_t(k)].enable = 1;
    HSTpar[kHstMcsta].mode = 2 << 3;  // 16 points
    allocate();
  }
  ~HistogramInitKinds() override {
    for (auto& h : decay) h.clear();
    for (auto& h : mcsta) h.clear();
    for (int ch : kChans) FCSmod[0].chan[ch].mcsta_hist = nullptr;
    for (int ch : kChans) FCSmod[0].chan[ch].decay_hist = nullptr;
  }

  // A run under way: the tables of a full initialisation, then photons, histograms and spill
  // files in channels 1 and 3, counters and portions of the slot.
  void run_under_way() {
    init_fcs_tables(0, 500, 255);
    fcs_module_state& st = FCSmod[0];
    st.no_of_used_chan = 2;
    for (int i = 0; i < 2; ++i) {
      const int ch = kChans[i];
      st.used_chan[i] = ch;
      chan_list_rec& c = st.chan[ch];
      c.photon_cnt = c.list_cnt = 100;
      c.list_base = 2500000;
      c.fcs_phot_cnt = c.cross_phot_cnt = 50;
      c.fcs_buf = static_cast<double*>(std::malloc(1024 * sizeof(double)));
      for (int k = 0; k < 1024; ++k) c.fcs_buf[k] = 1.0;
      c.mt_gaps = std::malloc(16);
      c.fida_bins = 16;
      c.fida_hist = static_cast<double*>(std::malloc(16 * sizeof(double)));
      for (int k = 0; k < 16; ++k) c.fida_hist[k] = 2.0;
      c.fida_pos = c.fida_used = 7;
      c.filda_hist = static_cast<double*>(std::malloc(32768));
      std::memset(c.filda_hist, 0xFF, 32768);
      c.filda_pos = 9;
      c.mcs_len = 8;
      c.mcs_trace = static_cast<uint32_t*>(std::malloc(8 * sizeof(uint32_t)));
      for (int k = 0; k < 8; ++k) c.mcs_trace[k] = 5;
      c.mcs_pos = 3;
      decay[size_t(i)].assign(16, 6u);
      c.decay_hist = decay[size_t(i)].data();
      mcsta[size_t(i)].assign(16, 8u);
      c.mcsta_hist = mcsta[size_t(i)].data();
      c.mcsta_read = c.mcsta_trig_done = 3;
      c.decay_pos = 4;
      c.decay_carry = std::malloc(8);
      c.last_phot.mtime = 77;
      c.low_water = 20;
      diff_names[size_t(i)] = spill(&c, "diff", 0, ch);
      adc_names[size_t(i)] = spill(&c, "adc", 0, ch);
    }
    chan_list_rec& marker = st.chan[max_fifo_rchan + 1];
    marker.photon_cnt = marker.list_cnt = 30;
    marker_name = spill(&marker, "diff", 0, max_fifo_rchan + 1);
    st.rec_read.store(1000);
    st.rec_analysed.store(900);
    st.rec_calculated.store(800);
    st.rec_buf_start.store(700);
    st.buf_offset.store(1800);
    st.gap_cnt.store(2);
    st.portion_idx = 5;
    st.last_phot_time = 1.5;
    st.cross_fcs_time = 2.5;
    st.calc_flags = 16;
    phot[0].mtime = phot[6].mtime = 9;
  }

  std::array<std::vector<uint32_t>, 2> decay;
  std::array<std::vector<uint32_t>, 2> mcsta;
  std::array<std::string, 2> diff_names, adc_names;
  std::string marker_name;
};

TEST_F(HistogramInitKinds, EachKindRenewsItsOwnState) {
  const struct {
    const char* name;
    int kinds;
    bool run, fcs, fida, filda, mcs, mcsta;  // what is reset
    uint32_t flags;
  } kRows[] = {
      {"full", 255, true, true, true, true, true, true, 2 | 4 | 8 | 16 | 64},
      {"fida", 4, false, false, true, false, false, false, 16 | 4},
      {"fcs", 2, false, true, false, false, false, false, 16 | 2},
      {"filda", 8, false, false, false, true, false, false, 16 | 8},
      {"mcs", 16, false, false, false, false, true, false, 16},
      {"mcsta", 64, false, false, false, false, false, true, 16 | 64},
      // either MCS-TA bit renews MCS-TA; only 64 marks it
      {"mcsta_128", 128, false, false, false, false, false, true, 16},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm::free_photon_state();
    allocate();
    HSTpar[kHstFcs].time_par = 10.0f;
    run_under_way();
    const int old_count = FCSmod[0].no_of_corr_times;  // 335
    HSTpar[kHstFcs].time_par = 1.0f;                   // a shorter table once FCS is renewed
    init_fcs_tables(0, 500, r.kinds);
    const fcs_module_state& st = FCSmod[0];
    EXPECT_EQ(st.calc_flags, r.flags);

    EXPECT_EQ(st.rec_read.load(), r.run ? 0u : 1000u);
    EXPECT_EQ(st.rec_analysed.load(), r.run ? 0u : 900u);
    EXPECT_EQ(st.rec_calculated.load(), r.run ? 0u : 800u);
    EXPECT_EQ(st.rec_buf_start.load(), r.run ? 0u : 700u);
    EXPECT_EQ(st.buf_offset.load(), r.run ? 0 : 1800);
    EXPECT_EQ(st.gap_cnt.load(), r.run ? 0 : 2);
    EXPECT_EQ(st.portion_idx, r.run ? 0 : 5);
    EXPECT_EQ(st.last_phot_time, r.run ? 0.0 : 1.5);
    EXPECT_EQ(st.cross_fcs_time, r.run ? 0.0 : 2.5);
    EXPECT_EQ(st.no_of_used_chan, r.run ? 0 : 2);
    EXPECT_EQ(phot[6].mtime, r.run ? 0u : 9u) << "every slot's latest photon";
    EXPECT_EQ(st.no_of_corr_times < old_count, r.fcs) << "the table follows the new time";
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(kChans[i]);
      const chan_list_rec& c = st.chan[kChans[i]];
      EXPECT_EQ(c.photon_cnt, r.run ? 0u : 100u);
      EXPECT_EQ(c.list_cnt, r.run ? 0u : 100u);
      EXPECT_EQ(c.list_base, r.run ? 0u : 2500000u);
      EXPECT_EQ(c.last_phot.mtime, r.run ? 0u : 77u);
      EXPECT_EQ(exists(diff_names[size_t(i)]), !r.run) << "the spill files go with the run";
      EXPECT_EQ(exists(adc_names[size_t(i)]), !r.run);
      // the accumulator is cleared over the old table's length, not beyond
      EXPECT_EQ(c.fcs_buf[old_count - 1], r.fcs ? 0.0 : 1.0);
      EXPECT_EQ(c.fcs_buf[old_count], 1.0);
      EXPECT_EQ(c.fcs_phot_cnt, r.fcs ? 0u : 50u);
      EXPECT_EQ(c.mt_gaps == nullptr, r.fcs);
      EXPECT_EQ(c.fida_hist[15], r.fida ? 0.0 : 2.0);
      EXPECT_EQ(c.fida_used, r.fida ? 0u : 7u);
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(c.filda_hist)[32767], r.filda ? 0 : 0xFF);
      EXPECT_EQ(c.filda_pos, r.filda ? 0u : 9u);
      EXPECT_EQ(c.mcs_trace[7], r.mcs ? 0u : 5u);
      EXPECT_EQ(c.mcs_pos, r.mcs ? 0u : 3u);
      EXPECT_EQ(mcsta[size_t(i)][15], r.mcsta ? 0u : 8u);
      EXPECT_EQ(c.mcsta_read + c.mcsta_trig_done, r.mcsta ? 0u : 6u) << "the MCS-TA walk restarts";
      // an EVT decay of the channel keeps its curve and walk unless the run starts anew
      EXPECT_EQ(decay[size_t(i)][15], r.run ? 0u : 6u);
      EXPECT_EQ(c.decay_pos, r.run ? 0u : 4u);
      EXPECT_EQ(c.decay_carry == nullptr, r.run);
      EXPECT_EQ(c.low_water, kLowWaterUnset) << "no calculator position is kept";
    }
    const chan_list_rec& marker = st.chan[max_fifo_rchan + 1];
    EXPECT_EQ(marker.list_cnt, r.run ? 0u : 30u);
    EXPECT_EQ(exists(marker_name), !r.run);
  }
}

TEST_F(HistogramInitKinds, FullInitialisationOfAConversionKeepsTheSpillFiles) {
  run_under_way();
  conv_and_load_fcs = 1;
  init_fcs_tables(0, 500, 255);
  for (const std::string& n : diff_names) EXPECT_TRUE(exists(n)) << n;
  for (const std::string& n : adc_names) EXPECT_TRUE(exists(n)) << n;
  EXPECT_TRUE(exists(marker_name));
  EXPECT_EQ(FCSmod[0].chan[1].list_cnt, 0u) << "the lists are emptied all the same";
}

TEST_F(HistogramInitTest, ImageScanTiming) {
  allocate();
  fifo_image_mode = 1;
  HSTpar[kHstFcs].enable = 32;
  sys_i(SP_LDIV, 2);
  sys_i(SP_BORD_U, 3);
  sys_i(SP_BORD_L, 5);
  sys_i(SP_EPX_DIV, 4);
  sys_i(SP_ROUT, 0x0900);
  sys_f(SP_PIX_T, 1e-5f);
  img_clk_ch[0] = {5, 6, 7};
  const struct {
    const char* name;
    int32_t pix_clk, pol_l, adc;
    int16_t ppl;
    int32_t pixels;
    int16_t clk_chan;
    uint32_t pixel_ticks;
    uint16_t flags;
    int16_t bin;
  } kRows[] = {
      // 4 base flag, 1 pixel clock, 2 line polarity not 2, 8 from the routing bits
      {"pixel_clock", 1, 1, 256, 4, 20, 7, 0, 4 | 1 | 2 | 8, 16},
      // 10 us pixels of 50 ns ticks
      {"pixel_time", 0, 2, 4096, 1, 5, -1, 200, 4 | 8, 1},
      // 4096 / 16384 would be 0: the micro time is taken unscaled
      {"fine_adc", 0, 0, 16384, 1, 5, -1, 200, 4 | 2 | 8, 1},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    sys_i(SP_PIX_CLK, r.pix_clk);
    sys_i(SP_POL_L, r.pol_l);
    sys_i(SP_ADC_RE, r.adc);
    FCSmod[0].pixel_ticks = 0;
    FCSmod[0].img_state = 3;
    FCSmod[0].on_clock_tdc = 0;
    init_fcs_tables(0, 500, 32);
    const fcs_module_state& st = FCSmod[0];
    EXPECT_EQ(st.img_line_div, 4);
    EXPECT_EQ(st.img_lines, 12);
    EXPECT_EQ(st.img_pixels_per_line, r.ppl);
    EXPECT_EQ(st.img_pixels, r.pixels);
    EXPECT_EQ(st.pixel_clk_chan, r.clk_chan);
    EXPECT_EQ(st.pixel_ticks, r.pixel_ticks);
    EXPECT_EQ(st.img_flags, r.flags);
    EXPECT_EQ(st.img_bin, r.bin);
    EXPECT_EQ(st.img_state, 0);
    EXPECT_EQ(st.on_clock_tdc, 1);
    EXPECT_EQ(st.calc_flags, 32u);
  }
  // outside the image mode the routing bits are the flags
  fifo_image_mode = 0;
  HSTpar[kHstFida].enable = 1;
  init_fcs_tables(0, 500, 4);
  EXPECT_EQ(FCSmod[0].img_flags, 9);
  EXPECT_EQ(FCSmod[0].img_bin, 1);
}

TEST_F(HistogramInitTest, McstaAndMultiImageGeometry) {
  max_imgx = 64;
  max_imgy = 32;
  allocate();
  // MCS-TA of a photon stream: marker 2, 4^3 points, period 0x01 << 16 | 0x10, offset 25 %
  HSTpar[kHstMcsta].enable = 1;
  HSTpar[kHstMcsta].mode = (1 << 8) | (3 << 3) | (2 << 1);
  HSTpar[kHstMcsta].mode_ext = 0x10;
  const float offset = 25.0f;
  std::memcpy(reinterpret_cast<uint8_t*>(&HSTpar[kHstMcsta]) + 280, &offset, 4);
  init_fcs_tables(0, 500, 128);
  fcs_module_state& st = FCSmod[0];
  EXPECT_EQ(st.mcsta_ref_chan, max_fifo_rchan + 2);
  EXPECT_EQ(st.mcsta_points, 64);
  EXPECT_EQ(st.mcsta_period, 65552u);
  EXPECT_EQ(st.mcsta_ticks, 64u * 65552u);
  EXPECT_DOUBLE_EQ(st.mcsta_range, 64.0 * 65552 * 5e-8);
  EXPECT_EQ(st.mcsta_ticks2, 64u * 65552u / 4);
  EXPECT_EQ(st.calc_flags, 0u) << "kind 128 alone marks nothing";
  // a period word of 0 gives period 1
  HSTpar[kHstMcsta].mode = 0;
  HSTpar[kHstMcsta].mode_ext = 0;
  init_fcs_tables(0, 500, 64);
  EXPECT_EQ(st.mcsta_period, 1u);
  EXPECT_EQ(st.mcsta_points, 1);
  EXPECT_EQ(st.calc_flags, 64u);

  // the multi-image of the FIFO image mode: marker 1, 32 points, 100 ticks, offset 50 %
  fifo_image_mode = 1;
  MIMGpar.mcs_image_on = 1;
  MIMGpar.display_options = 1 << 1;
  MIMGpar.time_bins = 32;
  MIMGpar.bin_clocks = 100;
  MIMGpar.reserved = 50.0f;
  init_fcs_tables(0, 500, 64);
  EXPECT_EQ(st.mcsta_ref_bit, 2);
  EXPECT_EQ(st.mcsta_ref_chan, max_fifo_rchan + 1);
  EXPECT_EQ(st.mcsta_points, 32);
  EXPECT_EQ(st.mcsta_period, 100u);
  EXPECT_EQ(st.mimg_size, 64 * 32 * 32);
  EXPECT_EQ(st.mcsta_ticks, 3200u);
  EXPECT_EQ(st.mcsta_ticks2, 1600u);
  EXPECT_EQ(st.calc_flags, 64u);
  // while a data file is loaded the image size stays
  load_data_file = 1;
  MIMGpar.time_bins = 8;
  init_fcs_tables(0, 500, 64);
  EXPECT_EQ(st.mimg_size, 64 * 32 * 32);
}

class HistogramInitEvt : public HistogramInitTest {
 protected:
  HistogramInitEvt() {
    evt_module = 121;
    max_fifo_rchan = 20;
    min_cortime = 9.999e-06f;
    allocate();
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstFcs].time_par = 1.0f;
    sys_f(SP_TAC_R, 1e-6f);
    sys_f(SP_TAC_OF, 10.0f);
    block_length = 1024;
  }
};

TEST_F(HistogramInitEvt, BothSlotsAndTheDecayGeometry) {
  const struct {
    const char* name;
    int16_t dither;
    int32_t pair, det;
    uint32_t ov;
    double period;
    uint64_t ticks, ticks2, decay_period;
    int32_t ref;
    uint64_t fcs_ticks;
  } kRows[] = {
      // raw TDC words without dither count half ticks
      {"pair_plain", 0, 1, 4, 4976640, 0.0008192, 6075, 607, 5, 19, 6074965},
      {"pair_dither", 1, 1, 0, 9953280, 0.0004096, 12150, 1215, 11, 11, 12149930},
      {"normal_words", 0, 0, 0, 16777216, 16777216 * 82305e-15, 12150, 1215, 11, 11, 12149930},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    evt_dither_active = r.dither;
    sys_i(SP_DET_TYP, r.det);
    for (int s : {0, 4}) FCSmod[size_t(s)].evt_tdc_pair = r.pair;
    init_fcs_tables(0, 82305, 255);
    EXPECT_EQ(ov_base, r.ov);
    for (int s : {0, 4}) {
      SCOPED_TRACE(s);
      const fcs_module_state& st = FCSmod[size_t(s)];
      EXPECT_EQ(st.time_unit, 1e-15);
      EXPECT_EQ(st.evt_fine_div, 77760u);
      EXPECT_DOUBLE_EQ(st.ovfl_period, r.period);
      EXPECT_EQ(st.tcspc_ref_chan, r.ref);
      EXPECT_DOUBLE_EQ(st.decay_width, 0.1);
      EXPECT_EQ(st.decay_ticks, r.ticks);
      EXPECT_EQ(st.decay_ticks2, r.ticks2);
      EXPECT_EQ(st.decay_period, r.decay_period);
      // 1 ms of 82.305 ps ticks: 12,149,930
      EXPECT_NE(st.corr_tab, nullptr) << "the second TDC has its own table";
      EXPECT_EQ(st.max_corr_ticks, FCSmod[0].max_corr_ticks);
      EXPECT_LE(st.max_corr_ticks, r.fcs_ticks);
      EXPECT_EQ(st.calc_flags, 1u | 2u);
    }
  }
}

// The EVT decay and the MCS-TA histograms on one slot: the decay keeps the TAC's range and
// offset, the MCS-TA its own bin width.
TEST_F(HistogramInitEvt, TheDecayAndMcstaOnOneSlotKeepTheirOwnGeometry) {
  evt_dither_active = 1;
  evt_mode = 0x80;  // the multiscaler decay
  HSTpar[kHstFcs].enable = 1;
  HSTpar[kHstMcsta].enable = 1;
  HSTpar[kHstMcsta].mode = (1 << 8) | (3 << 3) | (2 << 1);  // 64 points of 65552 ticks
  HSTpar[kHstMcsta].mode_ext = 0x10;
  init_fcs_tables(0, 82305, 255);
  fcs_module_state& st = FCSmod[0];
  ASSERT_EQ(st.mcsta_points, 64);
  EXPECT_DOUBLE_EQ(st.decay_range, double(1e-6f));
  EXPECT_EQ(st.decay_ticks, 12150u);
  EXPECT_EQ(st.decay_ticks2, 1215u);
  EXPECT_EQ(st.mcsta_period, 65552u);
}

TEST_F(HistogramInitEvt, TheOtherTdcHoldsNoRecordAsMinusOne) {
  // the clock TDC's held_chan is 0 (no line clock held); the other TDC's -1, channel 0 valid
  fifo_image_mode = 1;
  for (const auto& [frame_ch, first, second] : {std::tuple{int16_t{3}, int16_t{0}, kEvtHeldNone},
                                                {int16_t{13}, kEvtHeldNone, int16_t{0}}}) {
    SCOPED_TRACE(frame_ch);
    img_clk_ch[0] = {frame_ch, int16_t(frame_ch + 1), int16_t(frame_ch + 2)};
    FCSmod[0].held_chan = FCSmod[4].held_chan = 7;
    init_fcs_tables(0, 82305, 255);
    EXPECT_EQ(FCSmod[0].held_chan, first);
    EXPECT_EQ(FCSmod[4].held_chan, second);
    EXPECT_EQ(FCSmod[0].on_clock_tdc, 1);
  }
  img_clk_ch[0] = {-1, -1, -1};
}

TEST_F(HistogramInitEvt, EvtDecayCurvesLieInTheDisplayBuffer) {
  evt_mode = 0x40;
  measure_in_progress = 1;
  disp_buf_size = uint32_t(20 * (1024 + 2) * 4);
  std::vector<uint32_t> buf(disp_buf_size / 4, 3u);
  fifo_disp_buffer[0] = buf.data();
  FCSmod[0].used_chan[0] = 19;
  FCSmod[0].no_of_used_chan = 1;
  init_fcs_tables(0, 82305, 1);
  const chan_list_rec& c = FCSmod[0].chan[19];
  EXPECT_EQ(c.decay_hist, buf.data() + 1 + 19 * 1026);
  EXPECT_EQ(buf[1 + 19 * 1026 - 1], 3u);
  EXPECT_EQ(buf[1 + 19 * 1026], 0u);
  EXPECT_EQ(buf[1 + 19 * 1026 + 1023], 0u);
  EXPECT_EQ(buf[1 + 19 * 1026 + 1024], 3u);
  fifo_disp_buffer[0] = nullptr;
  FCSmod[0].chan[19].decay_hist = nullptr;
}

}  // namespace
}  // namespace tpxm_test
