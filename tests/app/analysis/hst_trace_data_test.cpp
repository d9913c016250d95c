// The display preparation of the FCS, FIDA and FILDA traces: curves from known accumulators and
// histograms, the final recalculation with its dialog, timer and description records, the
// warnings and failures, the fit, and the re-pointing of the traces at their buffers.
#include "app/analysis/hst_trace_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "app/analysis/fcs_fit.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/histogram_display.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/params/system_setter.h"
#include "tests/app/analysis/hst_trace_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using tpxm::prepare_hst_trace_data;

// ---- FCS curves from accumulators set in the records ----

struct CurveCase {
  const char* name;
  int ma, ca, mb, cb;
  bool multi_tau;
  bool evt_pair;  // EVT modules, TDC-pair stream, no dither: the axis counts twice
};

class FcsCurves : public HstTraceFixture, public ::testing::WithParamInterface<CurveCase> {};

TEST_P(FcsCurves, AxisAndNormalisedCorrelationDuringTheRun) {
  const CurveCase& c = GetParam();
  make_slot(0, 500, 0.5f);
  if (c.mb != c.ma) make_slot(c.mb, 800, 2.0f);  // B's table differs from A's
  tpxm::fcs_module_state& b = tpxm::FCSmod[size_t(c.mb)];
  if (c.multi_tau) {
    b.fcs_mode = uint16_t(tpxm::kFcsMultiTau | 6);
    tpxm::tau_bin = 2;
    ASSERT_EQ(tpxm::build_mtau_tab(&b, 4000), 0);
    tpxm::FCSmod[size_t(c.ma)].fcs_mode = b.fcs_mode;
  }
  if (c.evt_pair) {
    tpxm::evt_module = 121;
    tpxm::evt_dither_active = 0;
    b.evt_tdc_pair = 1;
  }
  const int n = c.multi_tau ? b.no_of_mtau_times : b.no_of_corr_times;
  const uint64_t* tab = c.multi_tau ? b.mtau_tab : b.corr_tab;
  ASSERT_GT(n, 2);
  std::vector<double> g(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) g[size_t(k)] = 3.0 + k;
  set_accumulator(c.ma, c.ca, g, 0.25, 40);
  if (c.cb != c.ca || c.mb != c.ma) rec(c.mb, c.cb).photon_cnt = 7;
  tpxm::trace_2d& t = fcs_trace(3, c.ma, c.ca, c.mb, c.cb);
  fcs_used(3) = -1;

  prepare_hst_trace_data(2, 3);

  EXPECT_EQ(tpxm::trace, &t);
  EXPECT_EQ(t.valid, 0);
  ASSERT_EQ(t.npoints, n);
  ASSERT_NE(t.xval, nullptr);
  ASSERT_NE(t.yval, nullptr);
  const double scale = (c.evt_pair ? 2.0 * 1e-9 : 1e-4) * double(b.mt_clock);
  for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(t.xval[k], scale * double(tab[k])) << k;
  EXPECT_DOUBLE_EQ(t.yval[0], 3.0 * 0.25);
  for (int k = 1; k < n; ++k)
    EXPECT_DOUBLE_EQ(t.yval[k], (3.0 + k) * 0.25 / double(tab[k] - tab[k - 1])) << k;
  EXPECT_EQ(t.yval[n], 0.0);
  EXPECT_EQ(fcs_used(3), -1);  // a running result stays one
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FcsCurves,
    ::testing::Values(CurveCase{"AutoLinear", 0, 1, 0, 1, false, false},
                      CurveCase{"CrossLinear", 0, 1, 0, 2, false, false},
                      CurveCase{"CrossTwoModules", 0, 1, 1, 2, false, false},
                      CurveCase{"AutoMultiTau", 0, 1, 0, 1, true, false},
                      CurveCase{"CrossTwoModulesMultiTau", 0, 1, 1, 0, true, false},
                      CurveCase{"EvtTdcPairWithoutDither", 0, 1, 0, 1, false, true}),
    [](const auto& i) { return std::string(i.param.name); });

struct NoDataCase {
  const char* name;
  bool photons_a, photons_b;
  int16_t used;
};

class FcsNoData : public HstTraceFixture, public ::testing::WithParamInterface<NoDataCase> {};

TEST_P(FcsNoData, APairWithoutResultHasNoData) {
  const NoDataCase& c = GetParam();
  make_slot(0, 500, 0.5f);
  if (c.photons_a) set_accumulator(0, 1, {1, 2, 3}, 1.0, 9);
  if (c.photons_b) rec(0, 2).photon_cnt = 5;
  tpxm::trace_2d& t = fcs_trace(0, 0, 1, 0, 2);
  fcs_used(0) = c.used;
  prepare_hst_trace_data(2, 0);
  EXPECT_EQ(t.valid, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, FcsNoData,
                         ::testing::Values(NoDataCase{"NoPhotonsInA", false, true, -1},
                                           NoDataCase{"NoPhotonsInB", true, false, -1},
                                           NoDataCase{"NothingCalculated", true, true, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- the final recalculation ----

class FcsFinal : public HstTraceFixture {
 protected:
  // Slot 0 with photons in channels 1 and 2 over about 0.4 s, its lists kept for recalculation.
  void run_photons() {
    make_slot(0, 500, 0.5f);
    tpxm::fcs_module_state& a = tpxm::FCSmod[0];
    a.use_list_files = 1;
    a.fcs_start_time = 0.0;
    a.last_phot_time = 0.4;
    tpxm::HSTpar[tpxm::kHstFcs].time_par = 0.5f;
    feed(0, 1, poisson_stream(3, 4000, 1000.0));
    feed(0, 2, poisson_stream(4, 3000, 1300.0));
    tpxm::measure_in_progress = 0;
  }
  // Records the title of every dialog created and the timer's enabled state at that moment.
  void watch_dialogs() {
    namespace ui = plat::ui;
    watch_ = ui::add_observer([this](const ui::Change& ch) {
      if (ch.kind != ui::ChangeKind::kPanelCreated || ch.panel == tpxm::meas_panel) return;
      std::string title;
      (void)ui::get_panel_attr(ch.panel, ui::kAttrTitle, &title);
      int enabled = -1;
      (void)ui::get_ctrl_attr(tpxm::meas_panel, MAIN_TIMER, ui::kAttrEnabled, &enabled);
      dialogs_.push_back(title + (enabled != 0 ? " (timer on)" : " (timer off)"));
    });
  }
  ~FcsFinal() override {
    if (watch_ != 0) plat::ui::remove_observer(watch_);
  }
  int timer_enabled() const {
    int v = -1;
    (void)plat::ui::get_ctrl_attr(tpxm::meas_panel, MAIN_TIMER, plat::ui::kAttrEnabled, &v);
    return v;
  }
  int watch_ = 0;
  std::vector<std::string> dialogs_;
};

struct FinalCase {
  const char* name;
  int cb;
  const char* title;
};

class FcsRecalculation : public FcsFinal, public ::testing::WithParamInterface<FinalCase> {};

TEST_P(FcsRecalculation, UpdatesTheRecordUnderItsDialog) {
  const FinalCase& c = GetParam();
  run_photons();
  const int j = add_desc(0, 1, 0, c.cb, 0x102, 5);
  desc(0, j).no_of_blocks = 1;
  tpxm::trace_2d& t = fcs_trace(0, 0, 1, 0, c.cb);
  watch_dialogs();

  prepare_hst_trace_data(2, 0);

  EXPECT_EQ(dialogs_, (std::vector<std::string>{std::string(c.title) + " (timer off)"}));
  EXPECT_EQ(timer_enabled(), 1);
  EXPECT_EQ(tpxm::prog_hndl, 0);
  EXPECT_EQ(tpxm::final_hst_calc, 1);
  EXPECT_EQ(fcs_used(0), 1);
  EXPECT_EQ(t.valid, 1);
  const tpxm::chan_list_rec& a = rec(0, 1);
  ASSERT_GT(a.fcs_phot_cnt, 0u);
  const tpxm::meas_info_block* d = block(0, j);
  EXPECT_EQ(tpxm::get_meas_info_i32(d, 283), int32_t(a.fcs_phot_cnt));
  EXPECT_EQ(tpxm::get_meas_info_i32(d, 359), c.cb == 1 ? 0 : int32_t(a.cross_phot_cnt));
  EXPECT_EQ(tpxm::get_meas_info_i32(d, 287), tpxm::FCSmod[0].no_of_corr_times);
  EXPECT_EQ(tpxm::get_meas_info_f32(d, 279), 0.5f);
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 273), 0x02);
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 297), tpxm::FCSmod[0].fcs_mode);
  EXPECT_EQ(uint16_t(desc(0, j).kind), 0x208);
  EXPECT_EQ(desc(0, j).no_of_blocks, 2);
  EXPECT_EQ(desc(0, j).state, 7);
  EXPECT_EQ(tpxm::no_of_fcs_info_blocks[0], 1);
  // the curve is the calculator's result, normalised
  const uint64_t* tab = tpxm::FCSmod[0].corr_tab;
  EXPECT_DOUBLE_EQ(t.yval[2], a.fcs_buf[2] * a.fcs_norm / double(tab[2] - tab[1]));

  // final now: shown again without a calculation
  dialogs_.clear();
  prepare_hst_trace_data(2, 0);
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(t.valid, 1);
  EXPECT_EQ(t.npoints, tpxm::FCSmod[0].no_of_corr_times);
}

INSTANTIATE_TEST_SUITE_P(Pairs, FcsRecalculation,
                         ::testing::Values(FinalCase{"Auto", 1, "Calculating FCS histogram"},
                                           FinalCase{"Cross", 2,
                                                     "Calculating Cross FCS histogram"}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(FcsFinal, ANewRecordIsMadeFromItsTemplate) {
  run_photons();
  const int other = add_desc(0, 3, 1, 3, 0x04, 5);  // nothing in common: no template
  const int tpl = add_desc(0, 1, 1, 2, 0x02, 5);    // channel 1 against module 1: the template
  tpxm::trace_2d& t = fcs_trace(1, 0, 1, 0, 1);
  prepare_hst_trace_data(2, 1);

  ASSERT_EQ(tpxm::no_of_fcs_info_blocks[0], 3);
  const int j = 2;
  const tpxm::meas_info_block* d = block(0, j);
  EXPECT_EQ(d->bytes[100], block(0, tpl)->bytes[100]);
  EXPECT_NE(d->bytes[100], block(0, other)->bytes[100]);
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 271), 1);
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 299), 1);
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 301), 0);
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 303), 0);
  EXPECT_EQ(tpxm::get_meas_info_i32(d, 283), int32_t(rec(0, 1).fcs_phot_cnt));
  EXPECT_EQ(tpxm::get_meas_info_i32(d, 287), tpxm::FCSmod[0].no_of_corr_times);
  EXPECT_EQ(tpxm::get_meas_info_u32(d, 305), 500u);
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 273), 0x02);
  EXPECT_EQ(desc(0, j).first_block, 0 << 16 | 1 << 8 | 1);
  EXPECT_EQ(uint16_t(desc(0, j).kind), 0x208);
  EXPECT_EQ(desc(0, j).state, 7);
  EXPECT_EQ(desc(0, j).no_of_blocks, 1);
  EXPECT_EQ(desc(0, j).not_saved, 1);
  EXPECT_EQ(tpxm::m_total_fcs_minfo_not_saved[0], 1);
  EXPECT_EQ(t.valid, 1);
}

TEST_F(FcsFinal, AFullRecordTableShowsTheCurveWithoutARecord) {
  run_photons();
  (void)add_desc(0, 2, 0, 2, 0x04, 5);
  tpxm::max_fifo_meas_info = 1;
  tpxm::trace_2d& t = fcs_trace(1, 0, 1, 0, 1);
  prepare_hst_trace_data(2, 1);
  EXPECT_EQ(tpxm::no_of_fcs_info_blocks[0], 1);
  EXPECT_EQ(fcs_used(1), 1);
  EXPECT_EQ(t.valid, 1);
  EXPECT_EQ(tpxm::m_total_fcs_minfo_not_saved[0], 0);
}

TEST_F(FcsFinal, AShortRunWarnsOncePerRedrawAndCalculatesNothing) {
  run_photons();
  tpxm::FCSmod[0].last_phot_time = 0.0004;  // shorter than the correlation time
  (void)add_desc(0, 1, 0, 1, 0x102, 5);
  (void)add_desc(0, 1, 0, 2, 0x102, 5);
  fcs_trace(0, 0, 1, 0, 1);
  fcs_trace(1, 0, 1, 0, 2);
  watch_dialogs();
  tpxm::enable_disp_warnings = 1;
  for (int redraw = 0; redraw < 2; ++redraw) {
    for (int i = 0; i < 2; ++i) prepare_hst_trace_data(2, i);
    prepare_hst_trace_data(2, 0);
    EXPECT_EQ(popups().size(), size_t(1));
    tpxm::enable_disp_warnings = 1;
    ui_ = plat::ui::ScriptedResponder{};
  }
  EXPECT_EQ(fcs_used(0), 0);
  EXPECT_EQ(fcs_used(1), 0);
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(rec(0, 1).fcs_buf, nullptr);
}

TEST_F(FcsFinal, AnAllocationFailureIsReported) {
  run_photons();
  const int j = add_desc(0, 1, 0, 1, 0x102, 5);
  tpxm::trace_2d& t = fcs_trace(0, 0, 1, 0, 1);
  qd_test::refuse_allocations([](std::string_view site, size_t) { return site == "analysis"; });
  prepare_hst_trace_data(2, 0);
  qd_test::allow_allocations();
  EXPECT_EQ(popups(), (std::vector<std::string>{
                          "Cannot calculate histogram - Memory allocation error"}));
  EXPECT_EQ(fcs_used(0), 0);
  EXPECT_EQ(tpxm::get_meas_info_u16(block(0, j), 273), 0x102);
  EXPECT_NE(t.valid, 1);
  EXPECT_EQ(timer_enabled(), 1);
  EXPECT_EQ(tpxm::prog_hndl, 0);
}

struct BlockCase {
  const char* name;
  int16_t kind;
  int prog;
  int busy;
};

class FcsBlocked : public FcsFinal, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(FcsBlocked, NothingStartsWhileAnotherCalculationRunsOrIsForbidden) {
  const BlockCase& c = GetParam();
  run_photons();
  (void)add_desc(0, 1, 0, 1, 0x102, 5);
  tpxm::trace_2d& t = fcs_trace(0, 0, 1, 0, 1);
  watch_dialogs();
  tpxm::prog_hndl = c.prog;
  tpxm::hst_recalc_busy = c.busy;
  prepare_hst_trace_data(c.kind, 0);
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(fcs_used(0), 0);
  EXPECT_NE(t.valid, 1);
  EXPECT_EQ(tpxm::prog_hndl, c.prog);
  // once free, the next call calculates
  tpxm::prog_hndl = 0;
  tpxm::hst_recalc_busy = 0;
  prepare_hst_trace_data(2, 0);
  EXPECT_EQ(fcs_used(0), 1);
  EXPECT_EQ(dialogs_.size(), size_t(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, FcsBlocked,
                         ::testing::Values(BlockCase{"DialogOpen", 2, 77, 0},
                                           BlockCase{"RecalculationRunning", 2, 0, 1},
                                           BlockCase{"ShowOnly", 0x102, 0, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(FcsFinal, WithoutADialogTheRecalculationStillRuns) {
  run_photons();
  (void)add_desc(0, 1, 0, 1, 0x102, 5);
  fcs_trace(0, 0, 1, 0, 1);
  (void)plat::ui::discard_panel(tpxm::meas_panel);  // no parent: the dialog cannot be made
  prepare_hst_trace_data(2, 0);
  EXPECT_EQ(fcs_used(0), 1);
  EXPECT_EQ(tpxm::prog_hndl, 0);
  EXPECT_EQ(tpxm::hst_recalc_busy, 0);
}

TEST_F(FcsFinal, LargestValueOfAFinalCurve) {
  make_slot(0, 500, 0.5f);
  tpxm::measure_in_progress = 0;
  set_accumulator(0, 1, {2.0, 8.0, 4.0}, 1.0, 9);
  const int j = add_desc(0, 1, 0, 1, 0x02, 3);  // a result shown without recalculation
  tpxm::trace_2d& t = fcs_trace(0, 0, 1, 0, 1);
  fcs_used(0) = 1;
  tpxm::calculate_ymax = 2;
  prepare_hst_trace_data(2, 0);
  EXPECT_EQ(t.valid, 1);
  EXPECT_EQ(desc(0, j).state, 7);
  const uint64_t* tab = tpxm::FCSmod[0].corr_tab;
  const double top =
      std::max({2.0, 8.0 / double(tab[1] - tab[0]), 4.0 / double(tab[2] - tab[1])});
  EXPECT_DOUBLE_EQ(tpxm::max_yval[2], top);
}

// ---- the fit ----

class HstFitTest : public HstTraceFixture {
 protected:
  // A running pair whose normalised curve is the model at `p`; the fit starts far from it.
  tpxm::trace_2d& model_pair() {
    make_slot(0, 500, 0.5f);
    const tpxm::fcs_module_state& a = tpxm::FCSmod[0];
    const int n = a.no_of_corr_times;
    const double p[8] = {20.0, 2.0, 1.0, 60.0, 30.0, 300.0, 5.0, 0.0};
    std::vector<double> g(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      const double x = 1e-4 * 500.0 * double(a.corr_tab[k]);
      const double w = k == 0 ? 1.0 : double(a.corr_tab[k] - a.corr_tab[k - 1]);
      g[size_t(k)] = tpxm::fcs(x, p) * w;
    }
    set_accumulator(0, 1, g, 1.0, 50);
    tpxm::FITset.fit_on = 1;
    tpxm::FITset.fix_mask = 0;
    const double start[8] = {5.0, 9.0, 3.0, 30.0, 3.0, 3000.0, 4.0, 0.0};
    std::copy(start, start + 8, tpxm::FITset.par);
    tpxm::FITset.fit_range = 1e-4 * 500.0 * double(a.corr_tab[3]);  // first point 4
    tpxm::trace_2d& t = fcs_trace(0, 0, 1, 0, 1);
    t.fit_on = 1;
    fcs_used(0) = -1;
    return t;
  }
  static const tpxm::fcs_fit_result& fit_of(const tpxm::trace_2d& t) {
    return *static_cast<const tpxm::fcs_fit_result*>(t.fit_result);
  }
};

TEST_F(HstFitTest, RunFitsAdvanceFiveIterationsFromAPointFoundOnce) {
  tpxm::trace_2d& t = model_pair();
  prepare_hst_trace_data(2, 0);
  ASSERT_NE(t.fit_result, nullptr);
  EXPECT_EQ(t.fit_start, 4);
  EXPECT_EQ(int(fit_of(t).first_point), 4);
  EXPECT_EQ(int32_t(fit_of(t).iterations), tpxm::kRunFitIterations);
  EXPECT_EQ(int(fit_of(t).status), tpxm::kFitIterLimit);
  EXPECT_EQ(t.fit, tpxm::fit_disp_buffer[0][tpxm::get_fcs_buf_idx(0) / 2]);
  tpxm::FITset.fit_range = 0.0;  // the start point is not searched again
  prepare_hst_trace_data(2, 0);
  EXPECT_EQ(t.fit_start, 4);
  EXPECT_EQ(int32_t(fit_of(t).iterations), 2 * tpxm::kRunFitIterations);
  EXPECT_EQ(fcs_used(0), -1);
  EXPECT_EQ(t.fit_valid, 0);
  EXPECT_EQ(t.fit[0], 0.0);  // before the first fitted point
  EXPECT_NE(t.fit[4], 0.0);
}

TEST_F(HstFitTest, TheFinalFitTakesUpToAHundredIterationsAndMarksThePairFitted) {
  tpxm::trace_2d& t = model_pair();
  prepare_hst_trace_data(2, 0);
  const int32_t after_run = int32_t(fit_of(t).iterations);
  tpxm::measure_in_progress = 0;
  (void)add_desc(0, 1, 0, 1, 0x02, 3);
  prepare_hst_trace_data(2, 0);
  const int32_t final_iterations = int32_t(fit_of(t).iterations) - after_run;
  EXPECT_GT(final_iterations, tpxm::kRunFitIterations);
  EXPECT_LE(final_iterations, tpxm::kFinalFitIterations);
  EXPECT_NE(int(fit_of(t).status), tpxm::kFitFailed);
  EXPECT_EQ(fcs_used(0), 2);
  EXPECT_EQ(t.fit_valid, 1);
  EXPECT_EQ(t.valid, 1);
}

// ---- FIDA and FILDA ----

struct CountCase {
  const char* name;
  int16_t kind;
  std::vector<double> hist;
  uint32_t pos;
  std::vector<double> curve;  // the first points of the expected curve
};

class CountCurves : public HstTraceFixture, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountCurves, NormalisedToASumOfOne) {
  const CountCase& c = GetParam();
  make_slot(1, 500, 0.5f);
  tpxm::block_length = 64;
  tpxm::chan_list_rec& r = rec(1, 2);
  r.photon_cnt = 10;
  const bool fida = c.kind == 3;
  double*& h = fida ? r.fida_hist : r.filda_hist;
  h = static_cast<double*>(std::calloc(fida ? 1000 : 4096, sizeof(double)));
  std::copy(c.hist.begin(), c.hist.end(), h);
  (fida ? r.fida_pos : r.filda_pos) = c.pos;
  r.fida_bins = 1000;
  r.fida_used = uint32_t(c.hist.size());
  tpxm::trace_2d& t = hst_trace(c.kind, 5);
  t.active = 1;
  t.module = 1;
  t.curve = 3;
  (fida ? tpxm::used_fida : tpxm::used_filda)[1][2] = -1;

  prepare_hst_trace_data(c.kind, 5);

  EXPECT_EQ(t.valid, 0);
  EXPECT_EQ(t.npoints, fida ? int32_t(c.hist.size()) : 64);
  ASSERT_NE(t.yval, nullptr);
  EXPECT_EQ(t.yval, (fida ? tpxm::fida_disp_buffer : tpxm::filda_disp_buffer)[1][2]);
  for (size_t k = 0; k < c.curve.size(); ++k) EXPECT_DOUBLE_EQ(t.yval[k], c.curve[k]) << k;
  const double sum = std::accumulate(t.yval, t.yval + t.npoints, 0.0);
  EXPECT_DOUBLE_EQ(sum, std::accumulate(c.curve.begin(), c.curve.end(), 0.0));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CountCurves,
    ::testing::Values(
        CountCase{"Fida", 3, {1, 3, 0, 4}, 8, {0.125, 0.375, 0.0, 0.5}},
        CountCase{"FidaPast32Bits", 3, {3e9, 3e9}, 9, {0.5, 0.5}},
        CountCase{"FidaEmpty", 3, {0, 0, 0}, 8, {0, 0, 0}},
        CountCase{"FidaNothingCounted", 3, {5, 5}, 0, {0, 0}},
        CountCase{"Filda", 4, {0, 2, 2, 4}, 8, {0.0, 0.25, 0.25, 0.5}},
        CountCase{"FildaPast32Bits", 4, {4e9, 0, 4e9}, 8, {0.5, 0.0, 0.5}},
        CountCase{"FildaEmpty", 4, {}, 8, {0, 0}}),
    [](const auto& i) { return std::string(i.param.name); });

struct DefaultCase {
  const char* name;
  int16_t kind;
  int32_t points;
};

class CountDefaults : public HstTraceFixture, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(CountDefaults, AChannelWithoutDataGetsTheDefaultPoints) {
  const DefaultCase& c = GetParam();
  make_slot(0, 500, 0.5f);
  tpxm::block_length = 256;
  tpxm::trace_2d& t = hst_trace(c.kind, 0);
  t.active = 1;
  t.module = 0;
  t.curve = 1;
  prepare_hst_trace_data(c.kind, 0);
  EXPECT_EQ(t.valid, 2);
  EXPECT_EQ(t.npoints, c.points);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CountDefaults,
                         ::testing::Values(DefaultCase{"Fida", 3, 100},
                                           DefaultCase{"Filda", 4, 256}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(HstTraceFixture, FinalFidaIsRecalculatedAndRecorded) {
  make_slot(0, 500, 0.5f);
  tpxm::FCSmod[0].use_list_files = 1;
  tpxm::HSTpar[tpxm::kHstFida].time_par = float(8.0 / kTicksPerMs);
  feed(0, 1, {3, 4, 10, 8, 1, 20, 2, 2, 9});
  tpxm::measure_in_progress = 0;
  const int j = add_desc(0, 1, 0, 1, 0x102, 5);
  desc(0, j).no_of_blocks = 1;
  tpxm::trace_2d& t = hst_trace(3, 0);
  t.active = 1;
  t.curve = 2;
  tpxm::calculate_ymax = 3;
  prepare_hst_trace_data(3, 0);

  EXPECT_EQ(tpxm::used_fida[0][1], 1);
  EXPECT_EQ(t.valid, 1);
  const tpxm::chan_list_rec& r = rec(0, 1);
  const tpxm::meas_info_block* d = block(0, j);
  EXPECT_EQ(tpxm::get_meas_info_i32(d, 283), int32_t(r.fida_pos));
  EXPECT_EQ(tpxm::get_meas_info_i32(d, 343), int32_t(r.fida_used));
  EXPECT_EQ(tpxm::get_meas_info_f32(d, 335), tpxm::HSTpar[tpxm::kHstFida].time_par);
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 273), 0x06);
  EXPECT_EQ(uint16_t(desc(0, j).kind), 0x408);
  EXPECT_EQ(desc(0, j).no_of_blocks, 2);
  EXPECT_EQ(desc(0, j).state, 7);
  EXPECT_EQ(t.npoints, int32_t(r.fida_used));
  const double sum = std::accumulate(t.yval, t.yval + t.npoints, 0.0);
  EXPECT_DOUBLE_EQ(sum, 1.0);
  EXPECT_GT(tpxm::max_yval[3], 0.0);
  EXPECT_EQ(popups().size(), size_t(0));
}

TEST_F(HstTraceFixture, FinalFildaNeedsTheMicroTimesInMemory) {
  make_slot(0, 500, 0.5f);
  tpxm::FCSmod[0].use_list_files = 1;
  tpxm::block_length = 128;
  feed(0, 1, {3, 4, 10, 8});  // no micro times
  tpxm::measure_in_progress = 0;
  (void)add_desc(0, 1, 0, 1, 0x102, 5);
  tpxm::trace_2d& t = hst_trace(4, 0);
  t.active = 1;
  t.curve = 2;
  t.npoints = 50;
  t.valid = 1;
  prepare_hst_trace_data(4, 0);
  EXPECT_EQ(t.valid, 0);  // stale, points kept
  EXPECT_EQ(t.npoints, 50);
  t.npoints = 0;
  prepare_hst_trace_data(4, 0);
  EXPECT_EQ(t.valid, 2);
  EXPECT_EQ(t.npoints, 128);
  EXPECT_EQ(tpxm::used_filda[0][1], 0);
  EXPECT_EQ(rec(0, 1).filda_hist, nullptr);
}

// ---- the re-pointing of the traces ----

struct RepointCase {
  const char* name;
  int16_t hard_hist;
  int16_t module_118;
  int32_t channel_limit;
};

class Repoint : public HstTraceFixture, public ::testing::WithParamInterface<RepointCase> {};

TEST_P(Repoint, ChannelsLimitedAndTracesPointedAtTheirBuffers) {
  const RepointCase& c = GetParam();
  tpxm::evt_hard_hist = c.hard_hist;
  tpxm::module_118 = c.module_118;
  tpxm::max_curve = 6;
  tpxm::fifo_mode = 1;
  tpxm::block_length = 30;
  for (int kind : {0, 2, 3, 7}) {
    tpxm::trace_2d& t = hst_trace(kind, 1);
    t.active = 1;
    t.valid = 1;
    t.module = 1;
    t.cross_module = 1;
    t.curve = 25;
    t.cross_chan = 3;
  }
  hst_trace(4, 1).valid = 1;  // not shown: untouched
  tpxm::update_trace_buffers();
  const tpxm::trace_2d& main = hst_trace(0, 1);
  EXPECT_EQ(main.valid, 0);
  EXPECT_EQ(main.curve, c.channel_limit);
  if (c.channel_limit <= tpxm::max_fifo_rchan) {
    EXPECT_EQ(main.poly32, tpxm::fifo_disp_buffer[1] + (c.channel_limit - 1) * 32);
    EXPECT_EQ(main.data32, main.poly32 + 1);
  }
  for (int kind : {2, 3}) {
    EXPECT_EQ(hst_trace(kind, 1).valid, 0) << kind;
    EXPECT_EQ(hst_trace(kind, 1).curve, c.channel_limit) << kind;
  }
  EXPECT_EQ(hst_trace(2, 1).cross_chan, 3);
  EXPECT_EQ(hst_trace(4, 1).valid, 1);
  EXPECT_EQ(hst_trace(7, 1).valid, c.module_118 != 0 ? 0 : 1);
  EXPECT_EQ(hst_trace(7, 1).curve, c.module_118 != 0 ? c.channel_limit : 25);
}

INSTANTIATE_TEST_SUITE_P(Cases, Repoint,
                         ::testing::Values(RepointCase{"CurvesOfTheMemory", 0, 0, 6},
                                           RepointCase{"Evt136", 136, 0, 20},
                                           RepointCase{"WithMomentWindows", 0, 1, 6}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tpxm_test
