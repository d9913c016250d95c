// The cross-correlation of channels of different modules: which curves define a pair, the
// photon and time gates, the wait for the analysis tasks, the stop actions and the results of
// the calculators.
#include "app/measure/cross_correlation.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/clock.h"
#include "tests/app/measure/fcs_curve.h"
#include "tests/app/measure/readout_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// One call of a calculator as the fakes below saw it; mtau tells which of the two fakes was
// entered, so a test can check both the pair and the choice of calculator.
struct CrossCall {
  int k, j, a, b, show;
  bool mtau;
};
inline std::vector<CrossCall> cross_calls;
// Both fakes return this value, so a test picks the calculator's outcome before it calls
// cross_correlate_modules().
inline int cross_result = 0;

int fake_cross(int k, int j, int a, int b, int show) {
  cross_calls.push_back({k, j, a, b, show, false});
  return cross_result;
}
int fake_cross_mt(int k, int j, int a, int b, int show) {
  cross_calls.push_back({k, j, a, b, show, true});
  return cross_result;
}

// Modules 1 and 2 active, channel 1 of module 1 correlated with channel 3 of module 2 by the
// first FCS curve; both channels hold photons beyond the gates.
class CrossCorrelationTest : public ReadoutTest {
 protected:
  // The tests rely on this setup after restart() too: emptying the call list and resetting the
  // result here keeps the calls of one table row out of the count of the next.
  void start_case() override {
    ReadoutTest::start_case();
    cross_calls.clear();
    cross_result = 0;
    // Static, because its address is handed over and the fakes are called after this function has
    // returned.
    static constexpr CrossCalcCalls kFake{fake_cross, fake_cross_mt};
    set_cross_calc_calls(&kFake);
    mod_active[1] = 1;
    no_of_active_tpx = 2;
    max_fifo_rchan = 4;
    ASSERT_EQ(allocate_photon_state(), 0);
    // These sizes are in bytes: 2 * 4 * 4 = 32 for one module and 128 for four, which is why the
    // vector of two-byte marks gets 64 entries.
    fcs_mod_offs = 2 * 4 * 4;
    fcs_size = 4 * fcs_mod_offs;
    marks_.assign(static_cast<size_t>(fcs_size / 2), 0);
    used_fcs[0] = marks_.data();
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstFcs].time_par = 1.0f;  // 1 ms
    tpx_state = 0x80;
    // module 1 uses channels 0 and 1, module 2 channel 2
    FCSmod[0].no_of_used_chan = 2;
    // Channel 0 stands second in the list, so its position 1 differs from its number 0. A
    // calculator call that passed the number in place of the position would therefore fail the
    // test.
    FCSmod[0].used_chan[0] = 1;
    FCSmod[0].used_chan[1] = 0;
    FCSmod[1].no_of_used_chan = 1;
    FCSmod[1].used_chan[0] = 2;
    FCSmod[0].chan[0].photon_cnt = 1000;
    FCSmod[1].chan[2].photon_cnt = 1000;
    for (size_t m : {0u, 1u}) {
      FCSmod[m].last_phot_time = 10.0;
      FCSmod[m].max_corr_time = 0.5;
    }
    // The curve counts channels from 1 and modules from 0, so its channels 1 and 3 are the
    // channels 0 and 2 of the photon state above.
    set_fcs_curve(3, 0, 1, 1, 3);
  }
  // used_fcs[0] points into marks_, a member of this object, so the global must let go of it
  // before the fixture is destroyed.
  void withdraw() override {
    ReadoutTest::withdraw();
    used_fcs[0] = nullptr;
  }
  chan_list_rec& r() { return FCSmod[0].chan[0]; }
  // The module offset is in bytes and is halved for the two-byte entries: 32 / 2 + 0 * 4 + 2 = 18,
  // the entry of channel 0 with channel 2 of the second module.
  int16_t mark() const {
    return marks_[static_cast<size_t>(1 * fcs_mod_offs / 2 + 0 * max_fifo_rchan + 2)];
  }
  std::vector<int16_t> marks_;
};

// The new time base is the last photon time less the correlation time and the 1 ms interval: 10 -
// 0.501 = 9.499. Later calls measure their interval from there.
TEST_F(CrossCorrelationTest, CurveDefinesThePairAndTheCorrelationIsMarked) {
  cross_correlate_modules();
  ASSERT_EQ(cross_calls.size(), 1u);
  const CrossCall& c = cross_calls[0];
  EXPECT_EQ(c.k, 1);  // channel 0 is module 1's second used channel
  EXPECT_EQ(c.j, 0);
  EXPECT_EQ(c.a, 0);
  EXPECT_EQ(c.b, 1);
  EXPECT_EQ(c.show, 1);
  EXPECT_FALSE(c.mtau);
  EXPECT_EQ(r().cross_chan, 2);
  EXPECT_EQ(r().cross_mod, 1);
  EXPECT_EQ(r().cross_kind, 3 << 8 | 3);
  EXPECT_EQ(mark(), -1);
  EXPECT_DOUBLE_EQ(FCSmod[0].cross_fcs_time, 10.0 - (0.5 + 0.001));
  EXPECT_EQ(CrossFCSBusy[0], 0);
  EXPECT_EQ(CrossFCSBusy[1], 0);
}

struct GateCase {
  const char* what;
  uint32_t own_new, partner_new;
  double since_last;  // seconds since the last correlation's time base
  bool correlated;
};

// Both channels need more than 500 photons since the last correlation, and the time base must lie
// more than 0.5 + 0.001 = 0.501 s back. The photon rows use 100 s to keep the time gate open, so
// that the counts alone decide.
TEST_F(CrossCorrelationTest, PhotonAndTimeGates) {
  const GateCase cases[] = {
      {"500 new photons of its own", 500, 501, 100, false},
      {"500 new photons of the partner", 501, 500, 100, false},
      {"501 each", 501, 501, 100, true},
      {"within the interval", 501, 501, 0.5, false},
      {"just beyond the interval", 501, 501, 0.502, true},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // The earlier counts are not zero, which shows that the difference is tested: a total of 100 +
    // 500 = 600 photons is still refused.
    r().cross_cnt = 100;
    r().photon_cnt = 100 + c.own_new;
    r().cross_partner_cnt = 200;
    FCSmod[1].chan[2].photon_cnt = 200 + c.partner_new;
    FCSmod[0].cross_fcs_time = 10.0 - c.since_last;
    cross_correlate_modules();
    EXPECT_EQ(cross_calls.size(), c.correlated ? 1u : 0u);
  }
}

// Multi-tau waits for 0.5 + 3 * 0.001 = 0.503 s. The refused first call must leave the photon
// counts alone, or the second call would find too few new photons.
TEST_F(CrossCorrelationTest, MultiTauTriplesTheIntervalAndTakesItsCalculator) {
  FCSmod[0].fcs_mode = 0x8010;
  FCSmod[0].cross_fcs_time = 10.0 - 0.502;  // beyond 0.501, within 0.503
  cross_correlate_modules();
  EXPECT_TRUE(cross_calls.empty());
  FCSmod[0].cross_fcs_time = 10.0 - 0.504;
  cross_correlate_modules();
  ASSERT_EQ(cross_calls.size(), 1u);
  EXPECT_TRUE(cross_calls[0].mtau);
}

TEST_F(CrossCorrelationTest, BusyTasksAreAwaitedFiveSecondsThenThePairWaits) {
  for (const int busy : {1, 2}) {
    SCOPED_TRACE(busy);
    restart();
    // The fake clock starts at 1000 s and moves on by itself, so the five-second wait ends without
    // real waiting.
    plat::clock::FakeClock clock(1000.0, 0.01);
    AnalyzeThreadBusy[1] = busy;
    cross_correlate_modules();
    EXPECT_TRUE(cross_calls.empty());
    EXPECT_GE(clock.time(), 1005.0);
    EXPECT_LT(clock.time(), 1005.1);
    EXPECT_EQ(r().cross_kind & 3, 3) << "the pair is kept for a later call";
    AnalyzeThreadBusy[1] = 0;
    cross_correlate_modules();
    EXPECT_EQ(cross_calls.size(), 1u);
  }
}

// The low two bits of cross_kind stay 0 when a curve gives no pair. In the last row the curve's
// channel 4 is channel 3 of the photon state, which is not in the second module's list of used
// channels.
TEST_F(CrossCorrelationTest, CurvesThatDefineNoPair) {
  struct Case {
    const char* what;
    int module2;
    int channel2;
    bool partner_active;
  };
  const Case cases[] = {
      {"second source in the same module", 0, 2, true},
      {"second source in an inactive module", 2, 3, false},
      {"partner channel unused", 1, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    traces[19].cross_module = c.module2;
    traces[19].cross_chan = c.channel2;
    cross_correlate_modules();
    EXPECT_TRUE(cross_calls.empty());
    EXPECT_EQ(r().cross_kind & 3, 0);
  }
}

TEST_F(CrossCorrelationTest, NothingIsDoneOutsideItsConditions) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers. Each runs after
    // restart() and changes one condition of a setup that would otherwise correlate.
    void (*set)();
  };
  const Case cases[] = {
      {"one module", [] { no_of_active_tpx = 1; }},
      {"FCS off", [] { HSTpar[kHstFcs].enable = 1; }},
      {"FIFO image mode", [] { fifo_image_mode = 1; }},
      {"no FIFO mode", [] { fifo_mode = 0; }},
      {"stop action 1", [] { fifo_stop_action = 1; }},
      {"stop action 3", [] { fifo_stop_action = 3; }},
      {"stopped, action undecided", [] { fifo_stopped = 1; }},
      {"kind 1 channel", [] { FCSmod[0].chan[0].cross_kind = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    c.set();
    cross_correlate_modules();
    EXPECT_TRUE(cross_calls.empty());
  }
}

TEST_F(CrossCorrelationTest, RemainingPhotonsAreCorrelatedUnderAProgressDialog) {
  tpx_state = 0;  // the modules are no longer armed
  fifo_stopped = 1;
  fifo_stop_action = 2;
  cross_correlate_modules();
  ASSERT_EQ(cross_calls.size(), 1u);
  EXPECT_GT(prog_hndl, 0) << "with action 2 the dialog stays for the remaining analysis";
  EXPECT_DOUBLE_EQ(FCSmod[0].cross_fcs_time, 0.0) << "no time base under a dialog";
  // The call left the dialog open, so the test closes it and clears the handle before the second
  // part checks for 0.
  DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;

  restart();
  tpx_state = 0;
  fifo_stop_action = 4;
  cross_correlate_modules();
  EXPECT_EQ(cross_calls.size(), 1u);
  EXPECT_EQ(prog_hndl, 0) << "its own dialog is closed at the end of the step";
}

// A result of -1 leaves the mark and the time base untouched and is no error, while -3 is stored
// in was_calc_err and turns calculate_hst off.
TEST_F(CrossCorrelationTest, CalculatorResults) {
  cross_result = -1;
  cross_correlate_modules();
  EXPECT_EQ(cross_calls.size(), 1u);
  EXPECT_EQ(mark(), 0) << "nothing to correlate marks nothing";
  EXPECT_DOUBLE_EQ(FCSmod[0].cross_fcs_time, 0.0);

  restart();
  cross_result = -3;
  calculate_hst = 2;
  cross_correlate_modules();
  EXPECT_EQ(was_calc_err, -3);
  EXPECT_EQ(calculate_hst, 0);
}

TEST_F(CrossCorrelationTest, AnalysisErrorSwitchesTheAnalysisOffPhotonsStillSaved) {
  cross_result = -3;
  readout_modules.state[0] = readout_modules.state[1] = 0x80;
  readout_modules.fifo[0].words = numbered_records(2);
  // the analysis tasks are held off: the channels keep the state the fixture gave them
  analysis_hold[0] = analysis_hold[1] = 1;
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(was_calc_err, -3);
  EXPECT_EQ(calculate_hst, 0);
  readout_modules.fifo[0].words = numbered_records(4, 10);
  // The read position goes back to the start for the new records; 2 from the first call and 4 from
  // this one give the 6 expected below.
  readout_modules.fifo[0].pos = 0;
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(FCSmod[0].rec_read.load(), 6u) << "photons are still read";
  EXPECT_EQ(calculate_hst, 0);
  analysis_hold[0] = analysis_hold[1] = 0;
}

}  // namespace
}  // namespace tpxm_test
