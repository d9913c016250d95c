// The histogram passes of a conversion run over photon lists fed through the conversion's
// photon feed, with the real calculators: FCS rows, the normalised FIDA and FILDA rows, the
// maxima of every kind, the EVT decay against its reference channel, Cancel, and the failures
// that must end a pass instead of leaving an incomplete result.
#include "app/conversion/conversion_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "tests/app/conversion/conversion_passes_fixture.h"

namespace tpxm_test {
namespace {

// ---------------------------------------------------------------------------------------------
// FCS

TEST_F(ConvPasses, FcsRowsHoldMicrosecondsAndValuesPerBinWidth) {
  const struct {
    FileKind kind;
    uint64_t mean;    // ticks between photons
    double us_per_tick;  // the time scale of the row, doubled for halved ticks
  } cases[] = {
      {kTpx, 40, 250 * 1e-4},
      {kEvtNormal, 12000, 82305 * 1e-9},
      {kEvtRaw, 6000, 2 * 82305 * 1e-9},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.kind.name);
    set_up(cs.kind);
    feed(2, stream(20000, cs.mean));
    feed(5, {cs.mean});  // one photon
    use_fed_channels();
    conv_hist_max_of(kConvHistFcs) = 0.0;
    ASSERT_EQ(calc_conv_fcs(), 0);
    const int n = FCSconv.no_of_corr_times;
    const size_t w = static_cast<size_t>(conv_fcs_row());
    ASSERT_GT(n, 10);
    ASSERT_LT(n, static_cast<int>(w));
    const uint64_t* tab = FCSconv.corr_tab;
    const chan_list_rec& r = FCSconv.chan[2];
    ASSERT_NE(r.fcs_buf, nullptr);
    const double* times = row(fcs_time_buf, 2, w);
    const double* values = row(fcs_data_buf, 2, w);
    double top = 0.0, sum = 0.0;
    for (int j = 0; j < n; ++j) {
      EXPECT_DOUBLE_EQ(times[j], double(tab[j]) * cs.us_per_tick) << j;
      const double width = j == 0 ? 1.0 : double(tab[j] - tab[j - 1]);
      EXPECT_DOUBLE_EQ(values[j], r.fcs_buf[j] * r.fcs_norm / width) << j;
      top = std::max(top, values[j]);
      sum += values[j];
    }
    EXPECT_GT(sum, 0.0);
    EXPECT_EQ(values[n], 0.0);
    EXPECT_EQ(values[n + 1], -1.0);  // nothing after the end mark
    EXPECT_EQ(conv_hist_max_of(kConvHistFcs), top);
    // the one-photon channel: a row of zeros
    const double* single = row(fcs_data_buf, 5, w);
    EXPECT_TRUE(std::all_of(single, single + n + 1, [](double v) { return v == 0.0; }));
    EXPECT_EQ(prog_hndl, 0);
    EXPECT_EQ(timer_enabled(), 1);
  }
}

TEST_F(ConvPasses, FcsPassesWithoutEnoughDataOrEndChannelDoNotRun) {
  const struct {
    const char* name;
    bool multi_tau;
    bool no_end;
  } cases[] = {{"linear_short", false, false}, {"multi_tau_short", true, false},
               {"linear_no_end_channel", false, true}, {"multi_tau_no_end_channel", true, true}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    set_up(kTpx, cs.multi_tau ? 0x8000 | 16 : 0);
    // 0.5 ms of data for a longest correlation time of 1 ms, or enough data without end channel
    feed(1, stream(cs.no_end ? 2000 : 500, 40));
    use_fed_channels();
    if (cs.no_end) FCSconv.last_chan = -1;
    open_previous_dialog();
    const int previous = prog_hndl;
    EXPECT_EQ(cs.multi_tau ? calc_conv_mtfcs() : calc_conv_fcs(), -1);
    EXPECT_EQ(prog_hndl, previous);  // no dialog of its own: the previous one is still open
    EXPECT_EQ(row(fcs_data_buf, 1, size_t(conv_fcs_row()))[0], -1.0);
    EXPECT_EQ(timer_enabled(), 1);
    DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
}

TEST_F(ConvPasses, MultiTauTableLongerThanTheFirstAccumulator) {
  HSTpar[kHstFcs].time_par = 1000.0f;
  set_up(kTpx, 0x8000 | 200);
  const int n = FCSconv.no_of_mtau_times;
  ASSERT_GT(n, 1024);
  const size_t w = static_cast<size_t>(conv_fcs_row());
  ASSERT_GE(w, size_t(n) + 1);
  // 2 s of photons: the data outlast the longest correlation time
  feed(0, stream(4000, 20000000));
  feed(3, stream(4000, 20000000, 7));
  use_fed_channels();
  ASSERT_EQ(calc_conv_mtfcs(), 0);
  for (int c : {0, 3}) {
    EXPECT_EQ(row(fcs_data_buf, c, w)[n], 0.0);
    EXPECT_DOUBLE_EQ(row(fcs_time_buf, c, w)[n - 1], double(FCSconv.mtau_tab[n - 1]) * 250 * 1e-4);
  }
  EXPECT_EQ(timer_enabled(), 1);
}

TEST_F(ConvPasses, FcsCancelKeepsTheTimerOnAndWritesEveryRow) {
  set_up(kTpx);
  feed(0, stream(60000, 40));
  feed(1, stream(60000, 40, 3));
  use_fed_channels();
  set_calc_progress_update(&press_cancel);
  ASSERT_EQ(calc_conv_fcs(), 0);
  EXPECT_NE(user_abort, 0);
  const size_t w = static_cast<size_t>(conv_fcs_row());
  const int n = FCSconv.no_of_corr_times;
  // the second channel skipped its calculator: its row comes from its cleared accumulator
  const double* second = row(fcs_data_buf, 1, w);
  EXPECT_TRUE(std::all_of(second, second + n + 1, [](double v) { return v == 0.0; }));
  EXPECT_EQ(timer_enabled(), 1);
  EXPECT_EQ(prog_hndl, 0);
}

// ---------------------------------------------------------------------------------------------
// FIDA, FILDA, MCS, MCS-TA

TEST_F(ConvPasses, FidaRowsAreNormalisedToUnitArea) {
  set_up(kTpx);
  // intervals of 400 ticks holding 1, 1, 1 and 2 photons: FIDA {0, 3, 1}
  feed(4, {400, 800, 1200, 1400, 1600});
  feed(6, {100});  // one photon: refused by the calculator
  use_fed_channels();
  conv_fida_max_pts = 0.0;
  ASSERT_EQ(calc_conv_fida(), 0);
  EXPECT_EQ(FCSconv.chan[4].fida_used, 3u);
  const double* r = row(fida_data_buf, 4, kConvFidaPoints);
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{0.0, 0.75, 0.25, 0.0}));
  EXPECT_EQ(conv_hist_max_of(kConvHistFida), 0.75);
  EXPECT_EQ(conv_fida_max_pts, 3.0);
  const double* single = row(fida_data_buf, 6, kConvFidaPoints);
  EXPECT_TRUE(std::all_of(single, single + kConvFidaPoints, [](double v) { return v == 0.0; }));
  EXPECT_GT(prog_hndl, 0);  // the dialog stays for the next pass to close
  EXPECT_EQ(fcs_progress_size, 6.0);
  EXPECT_EQ(curr_progress_size, 5.0);
}

TEST_F(ConvPasses, LongFidaHistogramsFillOneRowAndLargeSumsStayExact) {
  const struct {
    const char* name;
    std::vector<double> hist;
    std::vector<double> row;  // the first values of the row
    double max_pts;
  } cases[] = {
      // a sum past 2^32
      {"sum_past_32_bits", {4294967296.0, 3.0 * 4294967296.0}, {0.25, 0.75}, 2.0},
      {"twelve_thousand_points", std::vector<double>(12000, 1.0), {1.0 / 12000, 1.0 / 12000}, 10000.0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    set_up(kTpx);
    std::fill(fida_data_buf.begin(), fida_data_buf.end(), 0.0);
    feed(3, {100});  // refused by the calculator, so the pass finishes what the record holds
    use_fed_channels();
    chan_list_rec& ch = FCSconv.chan[3];
    const auto n = static_cast<uint32_t>(cs.hist.size());
    ch.fida_hist = static_cast<double*>(std::malloc(n * sizeof(double)));
    std::copy(cs.hist.begin(), cs.hist.end(), ch.fida_hist);
    ch.fida_used = ch.fida_bins = n;
    ch.fida_phot_cnt = 1;
    conv_fida_max_pts = 0.0;
    ASSERT_EQ(calc_conv_fida(), 0);
    const double* r = row(fida_data_buf, 3, kConvFidaPoints);
    for (size_t j = 0; j < cs.row.size(); ++j) EXPECT_DOUBLE_EQ(r[j], cs.row[j]) << j;
    EXPECT_EQ(conv_fida_max_pts, cs.max_pts);
    const double* next = row(fida_data_buf, 4, kConvFidaPoints);
    EXPECT_TRUE(std::all_of(next, next + kConvFidaPoints, [](double v) { return v == 0.0; }));
  }
}

TEST_F(ConvPasses, FildaRowsCoverTheWindowsPoints) {
  // a window without points takes the file's ADC resolution, as the calculator does
  for (int32_t points : {128, 0}) {
    SCOPED_TRACE(points);
    set_up(kTpx);
    active_gr->points = points;
    // two intervals of 400 ticks: mean micro times 10 and 30
    feed(1, {400, 800});
    feed(1, {1200}, 30);
    feed(1, {1600}, 30);
    use_fed_channels();
    conv_hist_max_of(kConvHistFilda) = 0.0;
    ASSERT_EQ(calc_conv_filda(), 0);
    const double* r = row(filda_data_buf, 1, kConvFildaPoints);
    EXPECT_EQ(r[10], 0.5);
    EXPECT_EQ(r[30], 0.5);
    EXPECT_EQ(conv_hist_max_of(kConvHistFilda), 0.5);
    DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
}

TEST_F(ConvPasses, FildaPointsFollowTheWindowWithinTheAdcResolution) {
  const struct {
    int32_t window, adc;
    uint32_t bins;
  } cases[] = {{128, 256, 128}, {1024, 256, 256}, {0, 256, 256}, {0, 0, 4096}, {8192, 8192, 4096}};
  for (const auto& c : cases) {
    active_gr->points = c.window;
    conv_adc_res = c.adc;
    EXPECT_EQ(conv_filda_bins(), c.bins) << c.window << " " << c.adc;
  }
}

TEST_F(ConvPasses, TheMcsMaximumReadsBinsAsUnsigned) {
  set_up(kTpx);
  feed(2, {100});  // refused by the calculator, so the pass finishes what the record holds
  use_fed_channels();
  chan_list_rec& ch = FCSconv.chan[2];
  ch.mcs_trace = static_cast<uint32_t*>(std::calloc(3, sizeof(uint32_t)));
  ch.mcs_trace[1] = 0x80000000u;
  ch.mcs_trace[2] = 7;
  ch.mcs_bins = ch.mcs_len = 3;
  ch.mcs_phot_cnt = 1;
  conv_hist_max_of(kConvHistMcs) = 0.0;
  ASSERT_EQ(calc_conv_mcs(), 0);
  EXPECT_EQ(conv_hist_max_of(kConvHistMcs), 2147483648.0);
}

TEST_F(ConvPasses, McsPassRecordsTheLargestBin) {
  set_up(kTpx);
  // bins of 400 ticks: 3 photons in the first, 1 in the second, 1 in the third
  feed(0, {100, 200, 300, 500, 900, 1300});
  use_fed_channels();
  FCSconv.fcs_calc_time = FCSconv.last_phot_time;
  ASSERT_EQ(calc_conv_mcs(), 0);
  EXPECT_EQ(conv_hist_max_of(kConvHistMcs), 3.0);
  EXPECT_EQ(curr_progress_size, double(FCSconv.chan[0].mcs_phot_cnt));
}

TEST_F(ConvPasses, WithoutUsedChannelsTheCountPassesOpenTheirDialogOnly) {
  int (*const passes[])() = {&calc_conv_fida, &calc_conv_filda, &calc_conv_mcs, &calc_conv_mcsta};
  set_up(kTpx);
  use_fed_channels();
  for (auto pass : passes) {
    prog_hndl = 0;
    EXPECT_EQ(pass(), 0);
    EXPECT_GT(prog_hndl, 0);
    DiscardProgressDlg(prog_hndl);
  }
  prog_hndl = 0;
  EXPECT_EQ(calc_conv_evt_decay(), 0);
  EXPECT_EQ(prog_hndl, 0);
}

TEST_F(ConvPasses, CancelInTheFirstFidaChannelLeavesTheOthersUncounted) {
  set_up(kTpx);
  feed(0, stream(50000, 40));
  feed(1, stream(50000, 40, 5));
  feed(2, stream(50000, 40, 9));
  use_fed_channels();
  set_calc_progress_update(&press_cancel);
  ASSERT_EQ(calc_conv_fida(), 0);
  EXPECT_NE(user_abort, 0);
  EXPECT_GT(FCSconv.chan[0].fida_phot_cnt, 0u);
  EXPECT_LT(FCSconv.chan[0].fida_phot_cnt, 50000u);
  for (int c : {1, 2}) {
    EXPECT_EQ(FCSconv.chan[c].fida_phot_cnt, 0u) << c;
    const double* r = row(fida_data_buf, c, kConvFidaPoints);
    EXPECT_TRUE(std::all_of(r, r + kConvFidaPoints, [](double v) { return v == 0.0; })) << c;
  }
  // the first channel's row holds what was counted before the Cancel
  const double* first = row(fida_data_buf, 0, kConvFidaPoints);
  EXPECT_DOUBLE_EQ(std::accumulate(first, first + kConvFidaPoints, 0.0), 1.0);
}

TEST_F(ConvPasses, AnUnreadableSpillFileEndsTheCountPassesWithMinusThree) {
  const struct {
    const char* name;
    int (*pass)();
  } cases[] = {{"fida", &calc_conv_fida}, {"filda", &calc_conv_filda}, {"mcs", &calc_conv_mcs}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    set_conv_list_budget(20 * 100);  // 100 entries a channel in memory: the rest spills
    set_up(kTpx);
    feed(0, stream(1000, 40));
    feed(1, stream(1000, 40, 3));
    use_fed_channels();
    FCSconv.fcs_calc_time = FCSconv.last_phot_time;
    ASSERT_GT(FCSconv.chan[0].list_base, 0u);
    {
      plat::fs_test::FailNth fail(0, plat::fs_test::kOpen | plat::fs_test::kRead, true);
      EXPECT_EQ(cs.pass(), -3);
    }
    EXPECT_EQ(FCSconv.chan[1].fida_phot_cnt + FCSconv.chan[1].filda_phot_cnt + FCSconv.chan[1].mcs_phot_cnt, 0u);
    DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
  set_conv_list_budget(0);
}

// ---------------------------------------------------------------------------------------------
// EVT decay

class ConvDecay : public ConvPasses {
 protected:
  // Normal EVT data, a decay window of block_length bins, reference events every 500 ticks on
  // the reference channel and photons 100 ticks after each on channel 0, 200 on channel 2.
  void set_up_decay(int32_t mode, int ref) {
    evt_mode = mode;
    put_f(SP_TAC_R, 50e-9f);
    put_f(SP_TAC_OF, 0.0f);
    set_up(kEvtNormal);
    FCSconv.ref_chan = ref == FCSconv.clk_chan ? 7 : ref;
    std::vector<uint64_t> refs, phot, other;
    for (uint64_t i = 1; i <= 40; ++i) {
      refs.push_back(1000 + 500 * i);
      phot.push_back(1000 + 500 * i + 100);
      other.push_back(1000 + 500 * i + 200);
    }
    feed(ref, refs);
    feed(0, phot);
    feed(2, other);
    use_fed_channels();
  }
  static size_t peak(int c) {
    const uint32_t* r = lcurve_buf.data() + size_t(c) * size_t(block_length);
    return size_t(std::max_element(r, r + block_length) - r);
  }
};

// The cases run one after the other on the same record: a run starts from none of the previous
// run's decay positions.
TEST_F(ConvDecay, TheReferenceAndCalculatorFollowEvtModeBit40) {
  const struct {
    const char* name;
    int32_t mode;
    bool clock_input;
    uint64_t to_bin0, to_bin2;  // ticks that make the bin: multiscaler from the reference,
                                // TCSPC to the next one
  } cases[] = {{"multiscaler", 0x21, false, 100, 200}, {"tcspc", 0x61, true, 400, 300}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    lcurve_buf.clear();
    set_up_decay(cs.mode, cs.clock_input ? 11 : 5);
    ASSERT_EQ(FCSconv.clk_chan, 11);
    const int ref = cs.clock_input ? 11 : 5;
    conv_hist_max_of(kConvHistDecay) = 1e9;  // the pass starts its maximum afresh
    ASSERT_EQ(calc_conv_evt_decay(), 0);
    EXPECT_GT(prog_hndl, 0);
    // TCSPC in reversed start-stop: the time to the next reference counts from the range's end
    const uint64_t bin = std::max<uint64_t>(FCSconv.decay_period, 1);
    const auto expected = [&](uint64_t ticks) {
      return size_t((cs.clock_input ? FCSconv.decay_ticks - ticks : ticks) / bin);
    };
    EXPECT_EQ(peak(0), expected(cs.to_bin0));
    EXPECT_EQ(peak(2), expected(cs.to_bin2));
    const uint32_t* r0 = lcurve_buf.data();
    const uint32_t top = *std::max_element(r0, r0 + 3 * block_length);
    EXPECT_EQ(conv_hist_max_of(kConvHistDecay), double(top));
    EXPECT_GE(top, 20u);
    // the reference channel's photons are not in the progress total
    EXPECT_EQ(fcs_progress_size, 80.0);
    // the photons each curve took, as the calculators record them in file mode
    EXPECT_EQ(FCSconv.chan[0].decay_phot_cnt, cs.clock_input ? 40u : FCSconv.chan[0].decay_pos + FCSconv.chan[0].decay_skipped);
    EXPECT_GT(FCSconv.chan[2].decay_phot_cnt, 0u);
    EXPECT_EQ(curr_progress_size, double(FCSconv.chan[0].decay_phot_cnt + FCSconv.chan[2].decay_phot_cnt));
    const uint32_t* rr = lcurve_buf.data() + size_t(ref) * size_t(block_length);
    EXPECT_TRUE(std::all_of(rr, rr + block_length, [](uint32_t v) { return v == 0; }));
    for (int c : {0, 2, ref}) EXPECT_EQ(FCSconv.chan[c].decay_hist, nullptr) << c;
    DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
}

TEST_F(ConvDecay, WithoutAUsableReferenceNothingRuns) {
  const struct {
    const char* name;
    int ref;  // -1 none; 9 a channel without photons
  } cases[] = {{"no_reference", -1}, {"reference_without_photons", 9}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    set_up_decay(0x21, 5);
    FCSconv.ref_chan = cs.ref;
    conv_hist_max_of(kConvHistDecay) = 17.0;
    open_previous_dialog();
    EXPECT_EQ(calc_conv_evt_decay(), 0);
    EXPECT_EQ(prog_hndl, 0);  // the previous dialog closed, none opened
    EXPECT_EQ(conv_hist_max_of(kConvHistDecay), 17.0);
    EXPECT_TRUE(std::all_of(lcurve_buf.begin(), lcurve_buf.end(), [](uint32_t v) { return v == 0; }));
  }
}

TEST_F(ConvDecay, ImageRunsAttachNoCurveRowsAndSetNoMaximum) {
  set_up_decay(0x21, 5);
  create_fcs_file = kConvImageFile;
  conv_hist_max_of(kConvHistDecay) = 0.0;
  conv_hist_max_of(kConvHistMcsta) = 0.0;
  ASSERT_EQ(calc_conv_evt_decay(), 0);
  ASSERT_EQ(calc_conv_mcsta(), 0);
  EXPECT_TRUE(std::all_of(lcurve_buf.begin(), lcurve_buf.end(), [](uint32_t v) { return v == 0; }));
  EXPECT_EQ(conv_hist_max_of(kConvHistDecay), 0.0);
  EXPECT_EQ(conv_hist_max_of(kConvHistMcsta), 0.0);
  for (int c : {0, 2}) EXPECT_EQ(FCSconv.chan[c].decay_hist, nullptr) << c;
}

}  // namespace
}  // namespace tpxm_test
