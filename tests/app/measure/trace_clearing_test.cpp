// Clearing trace data and the histories of the FIFO analysis.
#include <cstring>
#include <memory>
#include <vector>

#include "app/datafiles/stop_info.h"
#include "app/measure/trace_clearing.h"
#include "tests/app/measure/photon_buffers_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// With four channels, the FCS mark table holds a four-by-four square of channel pairs for each
// partner module, while the other mark tables hold one entry per channel.
constexpr int kR = 4;  // routing channels of these tests

// Every module in use with its display buffers and channel records.
class ClearingTest : public PhotonBuffersTest {
 protected:
  // The starting point is a FIFO module in FIFO mode with four active slots. Tests that need
  // something else change it after this, for example fifo_mode = 0 or an inactive slot 3.
  void SetUp() override {
    PhotonBuffersTest::SetUp();
    fifo_module = 1;
    fifo_mode = 1;
    mod_active = {1, 1, 1, 1};
    channels(kR);
    ASSERT_EQ(allocate_disp_buffers(), 0);
  }

  // Sets every use mark of module m to `v`.
  static void fill_marks(int m, int16_t v) {
    // fcs_size counts bytes and the marks are 16 bits wide, so half of it is the number of marks.
    // This fills the squares of the partner modules too, not just the first one.
    const size_t s = static_cast<size_t>(m);
    std::fill_n(used_fcs[s], fcs_size / 2, v);
    for (auto* table : {&used_fida, &used_filda, &used_mt, &used_msc, &used_tcspc, &used_msc_img})
      std::fill_n((*table)[s], kR, v);
  }
  // Every progress field of a channel record set to `v`.
  static void fill_progress(chan_list_rec& c, uint32_t v) {
    // Together with the signed fields below, these are the eleven values that progress() returns.
    // list_base and list_cnt are not among them, so a test that cares about those has to set and
    // check them itself.
    c.photon_cnt = c.cross_cnt = c.cross_partner_cnt = v;
    c.fida_done = c.filda_done = c.mcs_done = c.mcsta_done = v;
    c.cross_kind = c.fida_state = c.mcs_state = c.mcsta_state = static_cast<int32_t>(v);
  }
  // The order matters: the expected rows in HistoryOfOneHistogramKind are compared by position.
  // Index 4 is fida_done, 5 filda_done, 6 mcs_done, 7 mcsta_done, and 8 to 10 are the three
  // states. Reordering here means reordering those rows.
  static std::vector<uint32_t> progress(const chan_list_rec& c) {
    return {c.photon_cnt,    c.cross_cnt,  c.cross_partner_cnt,     uint32_t(c.cross_kind),
            c.fida_done,   c.filda_done, c.mcs_done,             c.mcsta_done,
            uint32_t(c.fida_state), uint32_t(c.mcs_state), uint32_t(c.mcsta_state)};
  }
  // fcs_mod_offs is a byte distance between partner modules, hence the division by two. Inside a
  // partner's square, channel 2 with partner channel 3 lies at 2 * 4 + 3 = 11.
  static int16_t fcs_mark(int m, int p, int ch, int e) {
    return used_fcs[static_cast<size_t>(m)][p * fcs_mod_offs / 2 + ch * kR + e];
  }

  // A histogram trace of `kind` and row n, shown, of module m, with data behind it.
  trace_2d& hist_trace(int kind, int n, int m) {
    // Each kind takes a block of eight traces, so kind 3, row 1 is traces[25]. Decay traces occupy
    // the first block, 0 to 7.
    trace_2d& t = traces[static_cast<size_t>(kind * 8 + n)];
    t.active = 1;
    t.module = m;
    t.cross_module = m;
    t.valid = 1;
    t.npoints = 10;
    t.buf_points = 10;
    // 1100 entries are more than the longest range cleared in these tests, 1024, so the first
    // value behind a cleared range can still be inspected.
    values_.emplace_back(1100, 5.0);
    t.yval = values_.back().data();
    counts_.emplace_back(1100, 9u);
    t.data32 = counts_.back().data();
    return t;
  }

  // The traces hold bare pointers into these inner vectors. Growing the outer vector moves the
  // inner ones without moving their heap buffers, so pointers from earlier hist_trace calls stay
  // valid.
  std::vector<std::vector<double>> values_;
  std::vector<std::vector<uint32_t>> counts_;
};

TEST_F(ClearingTest, AllTracesOfOneModule) {
  // disp_buf_size is in bytes and the entries are 32 bits wide. The check below looks at the last
  // entry, which shows that the clearing reaches the end of module 2's buffer and leaves the
  // others at 7.
  for (size_t m = 0; m < 4; ++m) std::fill_n(fifo_disp_buffer[m], disp_buf_size / 4, 7u);
  // Rows 0 to 7 are dealt out over modules 0 to 3, so module 2 owns rows 2 and 6, and exactly
  // those two must lose their valid flag.
  for (int n = 0; n < 8; ++n) {
    traces[static_cast<size_t>(n)].module = n % 4;
    traces[static_cast<size_t>(n)].valid = 1;
  }
  trace_2d& fida2 = hist_trace(3, 0, 2);
  trace_2d& fida1 = hist_trace(3, 1, 1);

  // The first argument is the trace number and the second the module; -1 stands for no
  // restriction. Here the traces of module 2 are cleared whatever their row.
  clear_trace_data(-1, 2);
  for (size_t m = 0; m < 4; ++m)
    EXPECT_EQ(fifo_disp_buffer[m][disp_buf_size / 4 - 1], m == 2 ? 0u : 7u) << m;
  for (int n = 0; n < 8; ++n) EXPECT_EQ(traces[static_cast<size_t>(n)].valid, n % 4 == 2 ? 0 : 1);
  EXPECT_EQ(fida2.valid, 0);
  // Ten values are zeroed, index 0 to 9, and index 10 keeps its 5.0 although the buffer goes on to
  // 1100. Afterwards both point counts are 0.
  EXPECT_EQ(fida2.yval[9], 0.0);
  EXPECT_EQ(fida2.yval[10], 5.0) << "no_of_points values";
  EXPECT_EQ(fida2.npoints, 0);
  EXPECT_EQ(fida2.buf_points, 0);
  EXPECT_EQ(fida1.valid, 1);
  EXPECT_EQ(fida1.yval[0], 5.0);
  EXPECT_EQ(fida1.npoints, 10);
}

TEST_F(ClearingTest, OutsideTheFifoModesOnlyTheMeasuredPagesAreFetchedAgain) {
  fifo_mode = 0;
  meas_page = 3;
  struct Case {
    int32_t mode;
    int steps;
    int32_t page;
    bool cleared;
  };
  // With meas_page 3 and four steps in mode 0, the measured pages are 3 to 3 + 4 - 1 = 6: page 6
  // is cleared, while 7 and 2 lie just outside. In mode 5 the same four steps leave page 3 as the
  // single measured page.
  const Case cases[] = {
      {5, 1, 3, true},  {5, 1, 4, false}, {5, 4, 4, false},  // steps count only in mode 0
      {0, 4, 4, true},  {0, 4, 6, true},  {0, 4, 7, false},  {0, 4, 2, false},
      {0, 1, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.steps << " " << c.page);
    meas_mode = c.mode;
    no_of_steps = c.steps;
    traces[0].page = c.page;
    // Set again for each row, since a row that clears the flag would otherwise make the next one
    // appear cleared as well.
    traces[0].valid = 1;
    clear_trace_data(-1, -1);
    EXPECT_EQ(traces[0].valid == 0, c.cleared);
  }
}

TEST_F(ClearingTest, FcsTracesLoseTheirCurveAndFitOnlyWithTheFitOn) {
  trace_2d& t = hist_trace(2, 0, 0);
  std::vector<double> fit(1100, 3.0);
  t.fit = fit.data();
  // Filled with 0xff so that a write outside the iteration count shows. The count is the four
  // bytes 66 to 69; bytes 65 and 70 are the neighbours checked below.
  std::vector<unsigned char> state(80, 0xff);
  t.fit_result = state.data();

  clear_trace_data(-1, -1);
  // 1024 values go to zero although the trace itself says 10 points, so the length of an FCS curve
  // does not come from npoints.
  EXPECT_EQ(t.yval[1023], 0.0);
  EXPECT_EQ(t.yval[1024], 5.0);
  EXPECT_EQ(fit[0], 3.0) << "the fit is off";
  EXPECT_EQ(state[66], 0xff);

  FITset.fit_on = 1;
  // The first call has already set npoints to 0, and the fit curve is still cleared over its full
  // 1024 values.
  clear_trace_data(-1, -1);
  EXPECT_EQ(fit[1023], 0.0);
  EXPECT_EQ(fit[1024], 3.0);
  int32_t iterations = -1;
  // Offset 66 is not a multiple of four, so the count is copied out bytewise instead of being read
  // through an int32_t pointer.
  std::memcpy(&iterations, &state[66], 4);
  EXPECT_EQ(iterations, 0);
  EXPECT_EQ(state[65], 0xff);
  EXPECT_EQ(state[70], 0xff);

  // Without channel lists the data stay; the trace is sized anew either way.
  trace_2d& u = hist_trace(2, 1, 1);
  FCSmod[1].calc_flags = 0;
  clear_trace_data(-1, -1);
  EXPECT_EQ(u.yval[0], 5.0);
  EXPECT_EQ(u.npoints, 0);
  EXPECT_EQ(u.buf_points, 0);
}

TEST_F(ClearingTest, McsCountsAreClearedThroughTheirPoints) {
  for (const int kind : {5, 6}) {
    SCOPED_TRACE(kind);
    // Both ways into the clearing are tried: -1 takes the traces together, 3 takes a single row.
    // hist_trace hands out fresh data each time, so the second pass does not see the zeros of the
    // first.
    for (const short n : {short(-1), short(3)}) {
      trace_2d& t = hist_trace(kind, 3, 0);
      t.yval = nullptr;  // MCS traces carry no values of their own
      if (n >= 0) {  // the single-trace pass reaches the kind over shown decay and earlier kinds
        traces[3].active = 1;
        traces[3].module = 0;
        // For kind 6 this shows row 3 of kinds 2, 3, 4 and 5. A gap among them would end the
        // single-row pass before it reached the MCS trace.
        for (int k = 2; k < kind; ++k) hist_trace(k, 3, 0);
      }
      clear_trace_data(n, -1);
      EXPECT_EQ(t.data32[9], 0u);
      EXPECT_EQ(t.data32[10], 9u);
      EXPECT_EQ(t.npoints, 0);
    }
  }
}

TEST_F(ClearingTest, OneTraceNumberStopsAtTheFirstKindNotShown) {
  trace_2d& decay = traces[2];
  decay.active = 1;
  decay.module = 1;
  decay.valid = 1;
  std::vector<uint16_t> curve16(20, 4);
  std::vector<uint32_t> curve32(20, 4);
  decay.data16 = curve16.data();
  decay.data32 = curve32.data();
  // The decay curve has its own length, taken from the active graph: entries 0 to 4 are cleared
  // and entry 5 stays.
  active_gr->points = 5;
  trace_2d& fcs = hist_trace(2, 2, 1);
  // The two lengths differ on purpose. In multi-tau mode 40 points count, so index 39 becomes 0
  // and index 40 keeps 5.0; with the 30 of fcs_points, index 39 would have kept its value.
  FCSmod[1].fcs_points = 30;
  FCSmod[1].mtau_points = 40;
  FCSmod[1].fcs_mode = kFcsMultiTau;  // the partner's multi-tau curve length counts
  trace_2d& fida = hist_trace(3, 2, 1);
  // Row 2 of kind 4 is not active, so the pass ends there. This trace is shown and has data, yet
  // its flag, counts and length must stay as they are.
  trace_2d& mcs = hist_trace(5, 2, 1);  // beyond the FILDA trace that is not shown

  clear_trace_data(2, -1);
  EXPECT_EQ(decay.valid, 0);
  EXPECT_EQ(curve16[4], 0);
  EXPECT_EQ(curve16[5], 4);
  EXPECT_EQ(curve32[0], 4u) << "16-bit display";
  EXPECT_EQ(fcs.yval[39], 0.0);
  EXPECT_EQ(fcs.yval[40], 5.0);
  EXPECT_EQ(fcs.valid, 0);
  EXPECT_EQ(fida.yval[9], 0.0);
  EXPECT_EQ(fida.npoints, 0);
  EXPECT_EQ(mcs.valid, 1);
  EXPECT_EQ(mcs.data32[0], 9u);
  EXPECT_EQ(mcs.npoints, 10);

  // The display width chooses which decay buffer is cleared, 16-bit before and 32-bit now. The
  // trace is already invalid at this point, which does not keep its data from being cleared.
  ulong_2Ddisp = 1;
  clear_trace_data(2, -1);
  EXPECT_EQ(curve32[4], 0u);
  EXPECT_EQ(curve32[5], 4u);
}

TEST_F(ClearingTest, OneTraceNumberOfAModuleWithoutDecayBufferChangesNothing) {
  // Without the decay buffer the pass for one row gives up at once. Even the FIDA trace, which has
  // data of its own, keeps its values and its flag.
  free_disp_buffers();
  traces[1].active = 1;
  traces[1].valid = 1;
  trace_2d& fida = hist_trace(3, 1, 0);
  clear_trace_data(1, -1);
  EXPECT_EQ(traces[1].valid, 1);
  EXPECT_EQ(fida.valid, 1);
  EXPECT_EQ(fida.yval[0], 5.0);
}

TEST_F(ClearingTest, MomentMarksOfTheSelectedModule) {
  for (int m = 0; m < 4; ++m) {
    std::fill(std::begin(used_m0[m]), std::end(used_m0[m]), uint16_t{3});
    std::fill(std::begin(used_m1[m]), std::end(used_m1[m]), uint16_t{3});
    std::fill(std::begin(used_m2[m]), std::end(used_m2[m]), uint16_t{3});
  }
  mod_active[3] = 0;
  clear_mom_history(1, 1);
  EXPECT_EQ(used_m0[1][127], 0);
  EXPECT_EQ(used_m1[1][15], 0);
  EXPECT_EQ(used_m2[1][0], 0);
  EXPECT_EQ(used_m0[0][0], 3);
  // -1 goes through the modules in use. Slot 2 loses its marks, while slot 3, switched off above,
  // keeps its 3.
  clear_mom_history(-1, 1);
  EXPECT_EQ(used_m2[2][15], 0);
  EXPECT_EQ(used_m0[3][5], 3) << "slot not in use";
}

TEST_F(ClearingTest, HistoryOfTheUsedChannels) {
  fill_marks(1, 1);
  use_channels(1, {0, 2});
  // Channel 1 gets the same values as the used channels 0 and 2, so its unchanged record shows
  // that the clearing follows the list of used channels.
  for (auto& c : records_[1]) fill_progress(c, 6);
  records_[1][2].list_base = 4;  // the list's own counts follow its photon count
  records_[1][2].list_cnt = 2;

  // The second argument decides about the marks: with 0 just the channel records restart, with 1
  // the use marks of those channels are reset too.
  clear_hst_history(1, 0);
  EXPECT_EQ(progress(records_[1][2]), std::vector<uint32_t>(11, 0));
  EXPECT_EQ(records_[1][2].list_base, 0u);
  EXPECT_EQ(records_[1][2].list_cnt, 0u);
  EXPECT_EQ(progress(records_[1][1]), std::vector<uint32_t>(11, 6));
  EXPECT_EQ(fcs_mark(1, 0, 2, 0), 1) << "marks kept";

  clear_hst_history(1, 1);
  for (int p = 0; p < 4; ++p)
    for (int e = 0; e < kR; ++e) {
      // Marks go by the first channel of a pair. Rows 0 and 2 are cleared for all partner channels
      // and partner modules, but pairs starting with channel 1 stay marked even where the partner
      // is 0 or 2.
      EXPECT_EQ(fcs_mark(1, p, 0, e), 0);
      EXPECT_EQ(fcs_mark(1, p, 2, e), 0);
      EXPECT_EQ(fcs_mark(1, p, 1, e), 1);
    }
  for (auto* table : {&used_fida, &used_filda, &used_mt, &used_msc, &used_tcspc, &used_msc_img})
    EXPECT_EQ(std::vector<int16_t>((*table)[1], (*table)[1] + kR),
              (std::vector<int16_t>{0, 1, 0, 1}));
}

TEST_F(ClearingTest, SecondTdcRecordsUseTheMarksOfTheirModule) {
  evt_module = 121;
  fill_marks(0, 1);
  // Record 4 is the second TDC of slot 0: its index is the slot plus four. It has no marks of its
  // own, so the clearing must land in slot 0's tables.
  use_channels(4, {3});
  fill_progress(records_[4][3], 6);
  clear_hst_history(0, 1);
  EXPECT_EQ(progress(records_[4][3]), std::vector<uint32_t>(11, 0));
  EXPECT_EQ(used_fida[0][3], 0);
  EXPECT_EQ(fcs_mark(0, 3, 3, 3), 0);
  EXPECT_EQ(used_fida[0][2], 1);

  // A module record without lists ends the slot: its second TDC is not visited.
  fill_progress(records_[4][3], 6);
  FCSmod[0].calc_flags = 0;
  clear_hst_history(0, 1);
  EXPECT_EQ(records_[4][3].photon_cnt, 6u);
  // The second TDC's own missing lists leave its channels as they are.
  FCSmod[0].calc_flags = 2;
  FCSmod[4].calc_flags = 0;
  clear_hst_history(0, 1);
  EXPECT_EQ(records_[4][3].photon_cnt, 6u);

  // TPX modules have no second TDC.
  evt_module = 0;
  FCSmod[4].calc_flags = 2;
  clear_hst_history(-1, 1);
  EXPECT_EQ(records_[4][3].photon_cnt, 6u);
}

TEST_F(ClearingTest, UsedChannelsOutsideTheRoutingChannelsArePassedOver) {
  fill_marks(2, 1);
  // -1 and 4 lie just outside the channels 0 to 3. They are skipped without ending the loop, so
  // channel 1 behind them is still cleared. Marks 0 and 3 must survive, which they would not if
  // the numbers were clamped into range.
  use_channels(2, {-1, kR, 1});
  fill_progress(records_[2][1], 6);
  clear_hst_history(2, 1);
  clear_fcs_history(2);
  clear_fit_history(2);
  clear_fida_history(2, 3);
  EXPECT_EQ(records_[2][1].photon_cnt, 0u);
  EXPECT_EQ(used_fida[2][0], 1);
  EXPECT_EQ(used_fida[2][kR - 1], 1);
}

TEST_F(ClearingTest, HistogramDescriptions) {
  m_fcs_minfo[1].assign(3, MinfoRecord{0x100, 4, 1, 0x300, 2});
  m_fcs_meas_info[1].clear();
  for (int i = 0; i < 3; ++i) {
    // The middle entry has no block, and it lies within the count of 2, so the clearing has to
    // step over a null pointer.
    m_fcs_meas_info[1].push_back(i == 1 ? nullptr : std::make_unique<meas_info_block>());
    if (i != 1) std::memset(m_fcs_meas_info[1].back()->bytes, 0x55, sizeof(meas_info_block::bytes));
  }
  // Both references point into blocks owned by the vector. They may be used up to the point where
  // m_fcs_meas_info[1] is emptied further down, which destroys the blocks.
  const meas_info_block& first = *m_fcs_meas_info[1][0];
  const meas_info_block& third = *m_fcs_meas_info[1][2];
  no_of_fcs_info_blocks[1] = 2;
  m_total_fcs_minfo_not_saved[1] = 2;
  use_channels(1, {1});
  fill_marks(1, 1);
  fill_progress(records_[1][1], 6);

  clear_hst_info_history(-1);
  const auto& recs = m_fcs_minfo[1];
  EXPECT_EQ(recs[0].kind, 0);
  EXPECT_EQ(recs[0].first_block, 0);
  EXPECT_EQ(recs[1].no_of_blocks, 0);
  EXPECT_EQ(recs[2].kind, 0x100) << "beyond the count";
  // A 16-bit value at the odd offset 273 is reset, bytes 273 and 274. The bytes on either side
  // keep 0x55, and so does the third block, which is beyond the count.
  EXPECT_EQ(get_meas_info_i16(&first, 273), 0);
  EXPECT_EQ(first.bytes[272], 0x55);
  EXPECT_EQ(first.bytes[275], 0x55);
  EXPECT_EQ(get_meas_info_i16(&third, 273), 0x5555);
  EXPECT_EQ(no_of_fcs_info_blocks[1], 0);
  EXPECT_EQ(m_total_fcs_minfo_not_saved[1], 0);
  EXPECT_EQ(records_[1][1].photon_cnt, 0u);
  EXPECT_EQ(used_fida[1][1], 0);

  // A slot without channel lists keeps its descriptions; a count beyond the records stops at
  // the records.
  no_of_fcs_info_blocks[1] = 2;
  FCSmod[1].calc_flags = 0;
  clear_hst_info_history(1);
  EXPECT_EQ(no_of_fcs_info_blocks[1], 2);
  FCSmod[1].calc_flags = 2;
  m_fcs_minfo[1].resize(1);
  m_fcs_meas_info[1].clear();
  // The count claims five descriptions where one record and no block exist. The loop must stop at
  // what is there, and the count still ends at 0.
  no_of_fcs_info_blocks[1] = 5;
  clear_hst_info_history(1);
  EXPECT_EQ(no_of_fcs_info_blocks[1], 0);
}

TEST_F(ClearingTest, FcsHistoryKeepsThePhotonCount) {
  fill_marks(3, 1);
  use_channels(3, {2});
  fill_progress(records_[3][2], 6);
  evt_module = 121;
  use_channels(7, {2});
  fill_progress(records_[7][2], 6);

  // Just the two cross counts restart, with the FCS marks of the used channel. The photon count,
  // the other kinds' progress and their marks are shared with other histograms and keep their 6
  // and 1.
  clear_fcs_history(3);
  const chan_list_rec& c = records_[3][2];
  EXPECT_EQ(c.cross_cnt, 0u);
  EXPECT_EQ(c.cross_partner_cnt, 0u);
  EXPECT_EQ(c.photon_cnt, 6u);
  EXPECT_EQ(c.cross_kind, 6);
  EXPECT_EQ(c.fida_done, 6u);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(fcs_mark(3, p, 2, kR - 1), 0);
  EXPECT_EQ(fcs_mark(3, 0, 1, 0), 1);
  EXPECT_EQ(used_fida[3][2], 1);
  EXPECT_EQ(records_[7][2].cross_cnt, 6u) << "second-TDC records are not visited";
}

TEST_F(ClearingTest, FitHistoryRestartsTheFittedCurves) {
  FCSmod[0].curve_alloc = 1024;
  use_channels(0, {1});
  const int fitted = 2 * fcs_mod_offs / 2 + 1 * kR + 3;  // partner module 2, channels 1 and 3
  const int unfitted = 1 * kR + 2;
  // The fit state follows the curve's curve_alloc doubles in the same buffer. Ten more doubles
  // give it 80 bytes, enough for the iteration count at bytes 66 to 69.
  std::vector<double> curve_a(1024 + 10, 1.0), curve_b(1024 + 10, 1.0);
  const int32_t iterations = 17;
  for (auto* v : {&curve_a, &curve_b})
    std::memcpy(reinterpret_cast<char*>(v->data() + 1024) + 66, &iterations, 4);
  // Mark 2 stands for a curve with a fit, mark 1 for one without. Both lie in channel 1's row, so
  // the mark alone decides that the first count becomes 0 and the second stays 17.
  used_fcs[0][fitted] = 2;
  used_fcs[0][unfitted] = 1;
  fit_disp_buffer[0][fitted] = curve_a.data();
  fit_disp_buffer[0][unfitted] = curve_b.data();

  clear_fit_history(-1);
  int32_t a = -1, b = -1;
  std::memcpy(&a, reinterpret_cast<char*>(curve_a.data() + 1024) + 66, 4);
  std::memcpy(&b, reinterpret_cast<char*>(curve_b.data() + 1024) + 66, 4);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 17);
  EXPECT_EQ(used_fcs[0][fitted], 2) << "marks stay";
  EXPECT_EQ(curve_a[1023], 1.0);
  // The curves are local vectors that end with this test body, before the fixture's teardown runs,
  // so the buffer table must not keep their addresses.
  fit_disp_buffer[0][fitted] = fit_disp_buffer[0][unfitted] = nullptr;
}

TEST_F(ClearingTest, HistoryOfOneHistogramKind) {
  struct Case {
    int kind;
    std::array<int16_t*, kModuleSlots>* marks;
    std::vector<uint32_t> progress;  // as progress() lists them
  };
  // Kind 3 resets its count and its state, kinds 4 and 5 their count alone. Kinds 6 and 8 share
  // mcsta_done and mcsta_state, at positions 7 and 10, and differ in the mark table.
  const Case cases[] = {
      {3, &used_fida, {6, 6, 6, 6, 0, 6, 6, 6, 0, 6, 6}},
      {4, &used_filda, {6, 6, 6, 6, 6, 0, 6, 6, 6, 6, 6}},
      {5, &used_mt, {6, 6, 6, 6, 6, 6, 0, 6, 6, 6, 6}},
      {6, &used_msc, {6, 6, 6, 6, 6, 6, 6, 0, 6, 6, 0}},
      {8, &used_msc_img, {6, 6, 6, 6, 6, 6, 6, 0, 6, 6, 0}},
  };
  use_channels(0, {1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fill_marks(0, 1);
    fill_progress(records_[0][1], 6);
    clear_fida_history(0, c.kind);
    EXPECT_EQ(progress(records_[0][1]), c.progress);
    for (auto* table : {&used_fida, &used_filda, &used_mt, &used_msc, &used_tcspc, &used_msc_img}) {
      EXPECT_EQ((*table)[0][1], table == c.marks ? 0 : 1);
      EXPECT_EQ((*table)[0][0], 1);
    }
  }
  // None of these kinds has a history here: records and marks stay as filled, even with -1 for the
  // module.
  for (const int kind : {7, 2, 9, -1}) {
    SCOPED_TRACE(kind);
    fill_marks(0, 1);
    fill_progress(records_[0][1], 6);
    clear_fida_history(-1, kind);
    EXPECT_EQ(progress(records_[0][1]), std::vector<uint32_t>(11, 6));
    EXPECT_EQ(used_msc_img[0][1], 1);
    EXPECT_EQ(used_fida[0][1], 1);
  }
}

}  // namespace
}  // namespace tpxm_test
