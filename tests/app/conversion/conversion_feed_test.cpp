// The conversion record through a run: the set-up of the time base, tables, image geometry and
// MCS-TA window; the photon feed with its drops, image cells and portions; spills under the
// list budget; the release of the channel buffers and the overrun count of the window.
#include "app/conversion/conversion_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/photon_file_streams.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/temp_list_files.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "platform/ui/ui.h"
#include "tests/app/support/conversion_lists.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/panel_checks.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Checks the conversion record from set-up to release by setting the program's globals, calling
// init_FCSconv and looking at the fields of FCSconv. The fixture's constructor makes the first
// set-up call with 1; a test then changes parameters and calls it with 0 to start a run, since the
// derived values follow only from that call. Photons go in through add_conv_photon and come back
// as distances between successive times of a channel. Lists that outgrow their budget spill into a
// temporary data folder, which the tests search for leftover files. A derived fixture adds a small
// image for the pixel cases.
class ConvFeedTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  ConvFeedTest() {
    tpxm_test::create_program_parameter_sets();
    // Spill files are named by putting the file name straight after this string, so it has to end
    // with the slash.
    pdata_dir = dir.path() + "/";
    max_fifo_rchan = 16;
    act_mod = 0;
    file_fifo_mode = 4;
    mt_resolution = 25e-9;
    conv_ov_base = 4096;
    HSTpar[kHstFcs].time_par = 10.0f;
    put_i(SP_ADC_RE, 256);
    EXPECT_EQ(init_FCSconv(1), 0);
  }
  // Puts the list block size back, since several tests shrink it to force spills.
  ~ConvFeedTest() override { set_list_block(0); }

  static void put_i(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, tpxm_test::value_of(v)), 0);
  }
  static void put_f(int16_t id, float v) {
    ASSERT_EQ(set_parameter(syst_params, id, tpxm_test::value_of(v)), 0);
  }
  // The spill files in the data folder.
  std::vector<std::string> spill_files() const {
    // Spill files are recognised by the "$$" in their names, as in "$$diff_M8_C0_" for the list of
    // channel 0.
    std::vector<std::string> names, out;
    (void)plat::fs::list_files(dir.path().c_str(), &names);
    for (const auto& n : names)
      if (n.find("$$") != std::string::npos) out.push_back(n);
    return out;
  }
  static std::vector<uint64_t> distances(int c) { return tpxm_test::conv_distances(c); }
  qd_test::TempDir dir;
};

// ---------------------------------------------------------------------------------------------
// Set-up

TEST_F(ConvFeedTest, SetUpDerivesTheTimeBaseOfEachFileKind) {
  // The clock is the resolution in time units: 25 ns / 0.1 ns = 250 for tpx, and 82.305 ps / 1 fs
  // = 82305 for EVT. The longest time is 10 ms in ticks, 0.01 / 25e-9 = 400000. For raw data
  // without dither it is half the normal EVT value, 121499301 / 2 = 60749650, although the clock
  // is the same.
  const struct {
    const char* name;
    int fifo_mode, raw;
    double res;
    uint32_t clock, ov_base;
    double unit, ov_period;
    uint64_t tau_max;  // the longest correlation time of 10 ms before the table rounds it
    int dither;
  } cases[] = {
      {"tpx", 4, 0, 25e-9, 250, 4096, 1e-10, 4096 * 25e-9, 400000, 0},
      {"evt_normal", 8, 0, 8.2305e-11, 82305, 16777216, 1e-15, 16777216 * 8.2305e-11, 121499301, 0},
      {"evt_raw_no_dither", 8, 1, 8.2305e-11, 82305, 4976640, 1e-15, 0.0008192, 60749650, 0},
      {"evt_raw_dither", 8, 1, 4.115e-11, 41150, 9953280, 1e-15, 0.0004096, 243013365, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_fifo_mode = c.fifo_mode;
    file_raw_data = c.raw;
    mt_resolution = c.res;
    // Put back for each case, so that the EVT bases are seen to come from the set-up and not from
    // the case before.
    conv_ov_base = 4096;
    AppAttr.conv_fcs_points = 0x8000 | 16;  // multi-tau keeps the longest time as it is
    ASSERT_EQ(init_FCSconv(0), 0);
    EXPECT_EQ(FCSconv.mt_clock, c.clock);
    EXPECT_EQ(FCSconv.time_unit, c.unit);
    EXPECT_EQ(conv_ov_base, c.ov_base);
    EXPECT_DOUBLE_EQ(FCSconv.ovfl_period, c.ov_period);
    EXPECT_EQ(FCSconv.max_corr_ticks, c.tau_max);
    EXPECT_EQ(FCSconv.fifo_type, c.fifo_mode);
    EXPECT_EQ(FCSconv.evt_tdc_pair, c.raw);
    if (c.fifo_mode == 8) {
      EXPECT_EQ(file_evt_dither, c.dither);
    }
    EXPECT_EQ(FCSconv.img_bin, 16);
    EXPECT_EQ(AppAttr.conv_fcs_time, 10.0);
  }
}

TEST_F(ConvFeedTest, EvtChannelsAndCorrelationTimeBounds) {
  file_fifo_mode = 8;
  mt_resolution = 8.2305e-11;
  put_i(SP_DET_TYP, 4);
  // In milliseconds, so 20 s: longer than the program allows, and the set-up is to hold it at
  // max_cortime.
  HSTpar[kHstFcs].time_par = 20000.0f;
  ASSERT_EQ(init_FCSconv(0), 0);
  EXPECT_EQ(FCSconv.clk_chan, 19);
  EXPECT_EQ(FCSconv.ref_chan, -1);
  EXPECT_EQ(FCSconv.fcs_max_time, max_cortime);
  put_i(SP_DET_TYP, 0);
  ASSERT_EQ(init_FCSconv(0), 0);
  EXPECT_EQ(FCSconv.clk_chan, 11);
}

TEST_F(ConvFeedTest, HistogramKindsAreMaskedByTheRunKind) {
  // The wanted kinds sit in the high byte. As an int16_t this value is negative, so the expected
  // 0xFF also shows that no sign bits get into the flags.
  AppAttr.conv_hist_flags = static_cast<int16_t>(0xFF00);
  ASSERT_EQ(init_FCSconv(0), 0);
  EXPECT_EQ(FCSconv.calc_flags, 0xFFu);
  create_fcs_file = 2;
  put_f(SP_PIX_T, 1e-6f);
  ASSERT_EQ(init_FCSconv(0), 0);
  // An image run keeps only the bits 0x80 and 0x20 of the requested kinds: 0xFF & 0xA0 = 0xA0.
  EXPECT_EQ(FCSconv.calc_flags, 0xA0u);
}

TEST_F(ConvFeedTest, ImageGeometryFromTimeAndFromThePixelClock) {
  create_fcs_file = 2;
  img_x = img_y = 256;
  put_f(SP_PIX_T, 1e-6f);  // 40 ticks of 25 ns
  put_i(SP_LDIV, 1);
  put_i(SP_BORD_U, 3);
  put_i(SP_BORD_L, 5);
  put_i(SP_POL_L, 2);
  ASSERT_EQ(init_FCSconv(0), 0);
  EXPECT_EQ(FCSconv.pixel_ticks, 40u);
  EXPECT_EQ(FCSconv.line_clocks, 256u * 40u);
  // SP_LDIV 1 gives two line markers per image line. The upper border is kept in markers, so three
  // border lines become 3 x 2 = 6.
  EXPECT_EQ(FCSconv.img_line_div, 2);
  EXPECT_EQ(FCSconv.img_lines, 6);
  // Without a pixel clock the left border stays in pixels.
  EXPECT_EQ(FCSconv.img_pixels, 5);
  // (6 border lines + 2 x 256 lines) x 10240 ticks
  EXPECT_EQ(FCSconv.frame_clocks, uint64_t{518} * 10240);
  EXPECT_EQ(FCSconv.img_flags, 4);
  EXPECT_EQ(FCSconv.frame_state[0], 1);

  put_i(SP_PIX_CLK, 1);
  put_i(SP_EPX_DIV, 3);
  put_i(SP_POL_L, 0);
  put_i(SP_ROUT, 0x800);
  ASSERT_EQ(init_FCSconv(0), 0);
  EXPECT_EQ(FCSconv.img_pixels_per_line, 3);
  // With the pixel clock the left border is counted in pixel markers: 5 pixels x 3 markers each =
  // 15.
  EXPECT_EQ(FCSconv.img_pixels, 15);
  // Bit 1 comes with the pixel clock, bit 2 with lines from line markers instead of from time, and
  // bit 8 with the routing bit 0x800. Bit 4 was already set in the first run.
  EXPECT_EQ(FCSconv.img_flags, 4 | 1 | 2 | 8);
}

TEST_F(ConvFeedTest, McstaWindowOfStreamAndImageRuns) {
  // Bits 1 and 2 choose the reference marker, here 1, so the reference channel is 16 + 1 = 17. The
  // high byte supplies the part of the period above 16 bits and mode_ext the lower part, giving
  // 65536 + 5 = 65541 ticks.
  HSTpar[kHstMcsta].mode = static_cast<uint16_t>(0x0100 | (2 << 3) | (1 << 1));
  HSTpar[kHstMcsta].mode_ext = 5;
  const float off = 50.0f;
  // The offset is the float in the last four bytes of the block, written by memcpy. At 50 percent
  // it shifts by half of the window: 16 x 65541 = 1048656 ticks, so mcsta_ticks2 is 524328.
  std::memcpy(reinterpret_cast<uint8_t*>(&HSTpar[kHstMcsta]) + sizeof(hst_par_block) - 4, &off, 4);
  ASSERT_EQ(init_FCSconv(0), 0);
  EXPECT_EQ(FCSconv.mcsta_ref_chan, 17);
  EXPECT_EQ(FCSconv.mcsta_points, 16);
  EXPECT_EQ(FCSconv.mcsta_period, (uint64_t{1} << 16) | 5);
  EXPECT_EQ(FCSconv.mcsta_ticks, 16 * ((uint64_t{1} << 16) | 5));
  EXPECT_DOUBLE_EQ(FCSconv.mcsta_range, double(FCSconv.mcsta_ticks) * 25e-9);
  EXPECT_EQ(FCSconv.mcsta_ticks2, FCSconv.mcsta_ticks / 2);

  create_fcs_file = 2;
  put_f(SP_PIX_T, 1e-6f);
  max_imgx = max_imgy = 64;
  // An image run takes the window from MIMGpar instead: marker 3 gives channel 16 + 3 = 19 and
  // marker bit 1 << 3 = 8, and 10 bins of 7 clocks make 70 ticks.
  MIMGpar.display_options = 3 << 1;
  MIMGpar.time_bins = 10;
  MIMGpar.bin_clocks = 7;
  ASSERT_EQ(init_FCSconv(0), 0);
  EXPECT_EQ(FCSconv.mcsta_ref_chan, 19);
  EXPECT_EQ(FCSconv.mcsta_ref_bit, 8);
  EXPECT_EQ(FCSconv.mcsta_ticks, 70u);
  EXPECT_EQ(FCSconv.mimg_size, 64 * 64 * 10);
}

TEST_F(ConvFeedTest, AnUnusableTimeBaseIsRefusedAndChangesNothing) {
  std::snprintf(stream.name, sizeof stream.name, "run000.tpx");
  // A good set-up first leaves a known clock in the record, which each refused set-up below must
  // not touch.
  ASSERT_EQ(init_FCSconv(0), 0);
  const uint32_t clock = FCSconv.mt_clock;
  // In the third case 10 ps is a tenth of the 0.1 ns unit and the clock would round down to 0. In
  // the last one the resolution itself is usable, but a pixel of 0.1 us is only a tenth of its 1
  // us tick.
  const struct {
    const char* name;
    double res;
    int image, pix_clk, epx_div;
    float pix_t;
  } cases[] = {
      {"zero_resolution", 0.0, 0, 0, 0, 1e-6f},
      {"negative_resolution", -1e-9, 0, 0, 0, 1e-6f},
      {"clock_below_one_unit", 1e-11, 0, 0, 0, 1e-6f},
      {"pixel_time_below_one_tick", 1e-6, 1, 0, 0, 1e-7f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mt_resolution = c.res;
    create_fcs_file = c.image != 0 ? 2 : 1;
    img_x = 1;
    put_i(SP_PIX_CLK, c.pix_clk);
    put_i(SP_EPX_DIV, c.epx_div);
    put_f(SP_PIX_T, c.pix_t);
    // Cleared so that the text checked below cannot be the one left by the previous case.
    conv_message[0] = 0;
    EXPECT_EQ(init_FCSconv(0), -1);
    EXPECT_STREQ(conv_message, "Invalid time base of file run000.tpx");
    EXPECT_EQ(FCSconv.mt_clock, clock);
  }
}

// ---------------------------------------------------------------------------------------------
// Correlation tables

TEST_F(ConvFeedTest, LinearLogarithmicTableRisesAndStaysInItsBlock) {
  AppAttr.conv_fcs_points = 0;
  ASSERT_EQ(init_FCSconv(0), 0);
  const int n = FCSconv.no_of_corr_times;
  // 1000 / 250 ticks: 4 + 1 + 5 linear lags
  for (int i = 0; i < 10; ++i) EXPECT_EQ(FCSconv.corr_tab[i], uint64_t(i));
  for (int i = 1; i < n; ++i) ASSERT_GT(FCSconv.corr_tab[i], FCSconv.corr_tab[i - 1]) << i;
  // The table ends with a 0 after its last lag. Only the first entry is a valid 0, so a reader
  // that starts behind it can stop there.
  EXPECT_EQ(FCSconv.corr_tab[n], 0u);
  EXPECT_LE(FCSconv.corr_tab[n - 1], uint64_t{400000});
  // The longest time is lowered to the last lag in the table, which may be shorter than the
  // requested 400000 ticks.
  EXPECT_EQ(FCSconv.max_corr_ticks, FCSconv.corr_tab[n - 1]);

  // a clock of one unit and 10 s: the table ends at the last lag the block holds
  mt_resolution = 1e-10;
  HSTpar[kHstFcs].time_par = 10000.0f;
  ASSERT_EQ(init_FCSconv(0), 0);
  // 10 s at 0.1 ns would be 100000000000 ticks, too long for the table. It stops at kMaxCorrTimes
  // lags, and the closing 0 still has its place behind them.
  EXPECT_EQ(FCSconv.no_of_corr_times, kMaxCorrTimes);
  EXPECT_EQ(FCSconv.corr_tab[kMaxCorrTimes], 0u);
}

TEST_F(ConvFeedTest, MultiTauTableBeyond1014PointsGrowsTheChannelsAccumulators) {
  // A buffer as left by an earlier run, of the ordinary table size. The set-up has to enlarge it
  // along with the table, or the accumulation would write past its end.
  FCSconv.chan[3].fcs_buf = static_cast<double*>(std::calloc(kMtauTabSize, sizeof(double)));
  // A leftover sum that must be gone after the set-up, as growing alone would carry it into the
  // new run.
  FCSconv.chan[3].fcs_buf[0] = 5.0;
  mt_resolution = 1e-10;
  HSTpar[kHstFcs].time_par = 10000.0f;
  AppAttr.conv_fcs_points = 0x8000 | 1000;
  tau_bin = 2;
  ASSERT_EQ(init_FCSconv(0), 0);
  const int n = FCSconv.no_of_mtau_times;
  ASSERT_GT(n, 1014);
  // One place more than there are times.
  EXPECT_GE(FCSconv.tab_size, n + 1);
  for (int i = 1; i < n; ++i) ASSERT_GT(FCSconv.mtau_tab[i], FCSconv.mtau_tab[i - 1]) << i;
  // the whole grown accumulator can be written and is cleared
  for (int i = 0; i < FCSconv.tab_size; ++i) EXPECT_EQ(FCSconv.chan[3].fcs_buf[i], 0.0) << i;
  FCSconv.chan[3].fcs_buf[FCSconv.tab_size - 1] = 1.0;
}

// ---------------------------------------------------------------------------------------------
// The feed

TEST_F(ConvFeedTest, FeedStoresDistancesAndDropsWhatIsNotLater) {
  ASSERT_EQ(init_FCSconv(0), 0);
  // The channel's last time serves as the start of the window, so the first distance counts from
  // here and not from zero.
  FCSconv.chan[2].last_phot.ovfl_cnt = 1;  // the window starts at overflow 1, macro time 100
  FCSconv.chan[2].last_phot.mtime = 100;
  const struct {
    uint32_t ovfl, mtime;
    int result;
  } feed[] = {
      {1, 150, 0},   // 50 after the window start
      {1, 150, -1},  // equal time
      {0, 4000, -1}, // lower overflow number
      {2, 10, 0},    // 4096 - 150 + 10
      {4, 0, 0},     // a whole overflow period in between: 4096 - 10 + 4096
  };
  // A dropped photon leaves the last time alone: after the two -1 results, the next distance still
  // counts from macro time 150, giving 4096 - 150 + 10 = 3956.
  for (const auto& f : feed) EXPECT_EQ(add_conv_photon(2, f.ovfl, f.mtime, 7), f.result);
  EXPECT_EQ(distances(2), (std::vector<uint64_t>{50, 3956, 8182}));
  EXPECT_EQ(FCSconv.chan[2].adc_list[1], 7);
  // Channel numbers just outside the records are refused at both ends.
  EXPECT_EQ(add_conv_photon(-1, 9, 0, 0), -1);
  EXPECT_EQ(add_conv_photon(kConvChanRecords, 9, 0, 0), -1);
}

TEST_F(ConvFeedTest, ALongGapOnAnEvtChannelIsKeptWhole) {
  file_fifo_mode = 8;
  file_raw_data = 0;
  mt_resolution = 8.2305e-11;
  ASSERT_EQ(init_FCSconv(0), 0);
  // 1 s = 12,149,990,887 ticks of 82.305 ps: more than 32 bits
  const uint64_t gap = 12149930187ull;
  ASSERT_EQ(add_conv_photon(0, 0, 1000, 0), 0);
  const uint64_t t = 1000 + gap;
  // With the base 16777216 this is overflow 724 and macro time 3226803. A distance cut to 32 bits
  // would come back as 3559995595.
  ASSERT_EQ(add_conv_photon(0, uint32_t(t / conv_ov_base), uint32_t(t % conv_ov_base), 0), 0);
  EXPECT_EQ(distances(0), (std::vector<uint64_t>{1000, gap}));
  // EVT channels keep no ADC list, unlike the tpx photons of the test above.
  EXPECT_EQ(FCSconv.chan[0].adc_list, nullptr);
}

TEST_F(ConvFeedTest, TheTwoMillionthPhotonOfAChannelClosesAPortion) {
  ASSERT_EQ(init_FCSconv(0), 0);
  // Successive times one tick apart, split by the tpx base 4096, stay strictly later, so no photon
  // is dropped and the count is exact.
  for (uint32_t i = 1; i < kConvPortionPhotons; ++i) ASSERT_EQ(add_conv_photon(1, i / 4096, i % 4096, 0), 0);
  EXPECT_EQ(FCSconv.portion_idx, 0);
  ASSERT_EQ(add_conv_photon(1, kConvPortionPhotons / 4096, kConvPortionPhotons % 4096, 0), 0);
  EXPECT_EQ(FCSconv.portion_idx, 1);
  EXPECT_EQ(FCSconv.chan[1].portions[0].cnt, kConvPortionPhotons);
}

// The image runs of the feed: 4 x 4 pixels of 40 ticks, with one border line and one border pixel.
// SetUp runs after the base constructor, so its set-up call replaces the plain one. It then opens
// the frame by hand at time 0, because no marker is fed here and a photon without an open frame is
// dropped.
class ConvImageFeed : public ConvFeedTest {
 protected:
  void SetUp() override {
    create_fcs_file = 2;
    img_x = img_y = 4;
    max_imgx = max_imgy = 4;
    block_length = 1;
    frame_length = 16;
    fimg_rout_mask = 0;
    img_data_buf.assign(16, 0);
    HSTpar[kHstFcs].enable = 0x20;
    put_f(SP_PIX_T, 1e-6f);  // 40 ticks
    put_i(SP_BORD_U, 1);     // one border line
    put_i(SP_BORD_L, 1);     // one border pixel
    put_i(SP_POL_L, 2);      // lines from time
    put_i(SP_ADC_RE, 4096);
    img_x = 4;
    ASSERT_EQ(init_FCSconv(0), 0);
    FCSconv.frame_state[2] = 1;
    FCSconv.marker_stamp.ovfl_cnt = 0;
    FCSconv.marker_stamp.mtime = 0;
  }
};

TEST_F(ConvImageFeed, PixelAndLineFromTimeInsideAndOutsideTheImage) {
  const uint32_t line = FCSconv.line_clocks;  // 4 x 40
  ASSERT_EQ(line, 160u);
  const struct {
    const char* name;
    int width;
    uint32_t d;
    int result;
    uint32_t code;
    int cell;  // -1 none
  } cases[] = {
      {"inside_w1", 1, 2 * line + 2 * 40 + 1, 0, 0, 1 * 4 + 1},
      {"inside_w2", 2, 2 * line + 2 * 40 + 1, 0, (1u << 16) | 1u, 1 * 4 + 1},
      {"border_line_w1", 1, 10, -1, 0, -1},
      {"border_line_w2", 2, 10, 0, 0xFFFFFFFFu, -1},
      {"left_border_w1", 1, 2 * line + 5, -1, 0, -1},
      {"left_border_w2", 2, 2 * line + 5, 0, 0xFFFFFFFFu, -1},
      {"below_the_image_w2", 2, 5 * line + 40 + 1, -1, 0, -1},  // beyond the frame limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conv_list_width = c.width;
    ASSERT_EQ(init_FCSconv(0), 0);
    // A new run starts with no frame open, so the frame has to be opened again after each set-up.
    FCSconv.frame_state[2] = 1;
    img_data_buf.assign(16, 0);
    EXPECT_EQ(add_conv_photon(0, 0, c.d, 0), c.result);
    if (c.result == 0 && c.width == 2) {
      EXPECT_EQ(FCSconv.chan[0].diff_list[1], c.code);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(img_data_buf[size_t(i)], i == c.cell ? 1 : 0) << i;
  }
}

TEST_F(ConvImageFeed, NoFrameYetDropsAndAFullCellStays) {
  FCSconv.frame_state[2] = 0;
  // Time 400 would fall inside the image, so only the closed frame can be the cause of the -1.
  EXPECT_EQ(add_conv_photon(0, 0, 400, 0), -1);
  FCSconv.frame_state[2] = 1;
  img_data_buf[5] = 65535;
  // The photon hits cell 5 and is stored as usual, but the 16-bit cell stays at its maximum
  // instead of wrapping to 0.
  EXPECT_EQ(add_conv_photon(0, 0, 2 * 160 + 2 * 40 + 1, 0), 0);
  EXPECT_EQ(img_data_buf[5], 65535);
}

// ---------------------------------------------------------------------------------------------
// Spills, the budget and the release

TEST_F(ConvFeedTest, SpilledListsUnderTheBudgetReadBackWhole) {
  set_list_block(1000);
  set_conv_list_budget(20 * 100);  // 20 records: 100 entries each
  ASSERT_EQ(init_FCSconv(0), 0);
  std::vector<std::vector<uint64_t>> truth(3);
  uint64_t t = 0;
  // Each channel gets 300 photons against 100 places in memory, so all three lists must spill. The
  // times run up to 5394 and so also cross an overflow at 4096.
  for (int i = 0; i < 900; ++i) {
    t += 3 + uint64_t(i % 7);
    const int c = i % 3;
    ASSERT_EQ(add_conv_photon(c, uint32_t(t / 4096), uint32_t(t % 4096), 0), 0);
    // Only a placeholder; the second pass over the same times fills in the distance.
    truth[size_t(c)].push_back(0);
  }
  // the ground truth: the distances of each channel's times
  t = 0;
  std::vector<uint64_t> last(3, 0);
  for (int i = 0; i < 900; ++i) {
    t += 3 + uint64_t(i % 7);
    const int c = i % 3;
    // Photon i is number i / 3 of its channel. Channel 0 gets the times 3 and 18 first, so its
    // distances begin with 3 and 15.
    truth[size_t(c)][size_t(i / 3)] = t - last[size_t(c)];
    last[size_t(c)] = t;
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(distances(c), truth[size_t(c)]) << c;
  EXPECT_LE(conv_list_peak(), uint64_t{2000});
  // Above 0 once entries have moved to the file, which shows that the lists read back above were
  // not merely in memory.
  EXPECT_GT(FCSconv.chan[0].list_base, 0u);
  EXPECT_FALSE(spill_files().empty());
  EXPECT_NE(std::string(FCSconv.chan[0].diff_file).find("$$diff_M8_C0_"), std::string::npos);

  free_FCSchan_buffers(&FCSconv);
  EXPECT_TRUE(spill_files().empty());
  EXPECT_EQ(FCSconv.chan[0].diff_list, nullptr);
  EXPECT_EQ(FCSconv.chan[0].photon_cnt, 0u);
}

TEST_F(ConvFeedTest, TheExitSweepRemovesTheConversionsSpillFiles) {
  set_list_block(10);
  set_conv_list_budget(20 * 10);
  ASSERT_EQ(init_FCSconv(0), 0);
  for (uint32_t i = 1; i <= 25; ++i) ASSERT_EQ(add_conv_photon(0, 0, i, 0), 0);
  ASSERT_FALSE(spill_files().empty());
  // The sweep finds the files although the record has not been released and still refers to them.
  delete_temp_list_files(1);
  EXPECT_TRUE(spill_files().empty());
}

TEST_F(ConvFeedTest, ASpillFailureEndsTheFeedWithMinus3) {
  set_list_block(10);
  set_conv_list_budget(20 * 10);
  ASSERT_EQ(init_FCSconv(0), 0);
  for (uint32_t i = 1; i <= 10; ++i) ASSERT_EQ(add_conv_photon(0, 0, i, 0), 0);
  plat::fs_test::FailNth fail(0, plat::fs_test::kWrite);
  // -3 ends the feed, unlike the -1 of a dropped photon. The eleventh photon is the first that
  // needs a write, and it is not counted when that write fails.
  EXPECT_EQ(add_conv_photon(0, 0, 11, 0), -3);
  EXPECT_EQ(FCSconv.chan[0].photon_cnt, 10u);
}

TEST_F(ConvFeedTest, ASecondRunHoldsOnlyItsOwnPhotons) {
  set_list_block(10);
  set_conv_list_budget(20 * 10);
  ASSERT_EQ(init_FCSconv(0), 0);
  for (uint32_t i = 1; i <= 25; ++i) ASSERT_EQ(add_conv_photon(4, 0, i * 2, 0), 0);
  ASSERT_EQ(init_FCSconv(0), 0);
  EXPECT_TRUE(spill_files().empty());
  EXPECT_EQ(FCSconv.chan[4].photon_cnt, 0u);
  // The first run ended at time 50. Had that time survived, this photon at 9 would be dropped as
  // not later; the distance of 9 shows that counting began again from 0.
  ASSERT_EQ(add_conv_photon(4, 0, 9, 0), 0);
  EXPECT_EQ(distances(4), (std::vector<uint64_t>{9}));
}

TEST_F(ConvFeedTest, ReleaseOfTheMeasurementRecordsOnlyWithAFifoModule) {
  ASSERT_EQ(init_FCSconv(0), 0);
  ASSERT_EQ(add_conv_photon(0, 0, 5, 0), 0);
  chan_list_rec meas[20] = {};
  // The release goes through this list of used channel numbers, so channel 2 is the one whose
  // histogram is expected to be freed.
  int32_t used[1] = {2};
  FCSmod[0].chan = meas;
  FCSmod[0].used_chan = used;
  FCSmod[0].no_of_used_chan = 1;
  meas[2].fida_hist = static_cast<double*>(std::calloc(4, sizeof(double)));
  mod_active[0] = 1;

  fifo_module = 0;
  free_all_FCSchan();
  // Without a FIFO module the measurement's buffers stay, but the conversion's own lists are freed
  // in either case.
  EXPECT_NE(meas[2].fida_hist, nullptr);
  EXPECT_EQ(FCSconv.chan[0].diff_list, nullptr);

  fifo_module = 1;
  free_all_FCSchan();
  EXPECT_EQ(meas[2].fida_hist, nullptr);
  // The records are local arrays, so the globals must let go of them before the test returns and
  // they cease to exist.
  FCSmod[0].chan = nullptr;
  FCSmod[0].used_chan = nullptr;
  FCSmod[0].no_of_used_chan = 0;
}

// ---------------------------------------------------------------------------------------------
// Overruns of the window

TEST_F(ConvFeedTest, OverrunTextShowsTheCountInsideTheWindow) {
  fconv_panel = ui::new_panel(0, "FIFO conversion", 0, 0, 100, 100);
  // Controls are numbered in the order they are made, so blank ones are added until the number is
  // the one the program writes to.
  int ctrl = 0;
  while (ctrl < kConvOverrunCtrl) ctrl = ui::new_ctrl(fconv_panel, ui::ControlType::kTextMessage, "", 0, 0);
  ASSERT_EQ(ctrl, kConvOverrunCtrl);
  ov_time = 1.0;
  mt_resolution = 0.1;
  // Overflow count and macro time of each overrun. With 1 s and 0.1 s as units they lie at 0.5,
  // 1.0, 2.3 and 7.0 s, so the window from 0.5 to 2.5 s holds three, the one on its start
  // included.
  ovr_list = {{0, 5}, {1, 0}, {2, 3}, {7, 0}};
  const struct {
    int overruns;
    double start, end;
    int count;
  } cases[] = {{0, 0.0, 10.0, 0}, {3, 0.5, 2.5, 3}, {4, 0.5, 2.5, 3}, {4000, 0.0, 10.0, 4}};
  for (const auto& c : cases) {
    fifo_overruns = c.overruns;
    EXPECT_EQ(show_overruns_inside(c.start, c.end), c.count);
    std::string text;
    ASSERT_EQ(ui::get_ctrl_val(fconv_panel, kConvOverrunCtrl, &text), 0);
    EXPECT_EQ(text, std::to_string(c.count) + " overrun(s) inside");
    tpxm_test::expect_looks(fconv_panel, {{kConvOverrunCtrl, c.count > 0 ? tpxm_test::kShown : tpxm_test::kHidden}});
  }
}

}  // namespace
