// The end of a FIFO run: the current description's stop and histogram info, and the histogram
// descriptions per channel: decay-only runs listed from the display buffer, the kinds each
// channel keeps, photons without histograms, correlation partners, the EVT reference channel,
// the table limit and an allocation failure.
#include "app/datafiles/stop_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/datafiles/marking_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace {

using namespace tpxm;
using tpxm_test::kPoints;

constexpr int kChannels = 4;
constexpr int kSlot = kPoints + 2;  // a decay curve: header word, points, trailer word

class FifoStopInfo : public tpxm_test::MarkingFixture {
 protected:
  void SetUp() override {
    MarkingFixture::SetUp();
    fifo_mode = 1;
    max_fifo_rchan = kChannels;
    for (int m = 0; m < 2; ++m) {
      chans_[m].assign(16, chan_list_rec{});
      used_[m].assign(8, 0);
      disp_[m].assign(kChannels * kSlot, 0);
      FCSmod[m].chan = chans_[m].data();
      FCSmod[m].used_chan = used_[m].data();
      FCSmod[m].mt_clock = 500;
      FCSmod[m].time_unit = 1e-10;
      FCSmod[m].ovfl_period = 0.8388608;
      fifo_disp_buffer[m] = disp_[m].data();
    }
    disp_buf_size = kChannels * kSlot * 4;
  }

  chan_list_rec& ch(int m, int c) { return chans_[m][c]; }
  void list(int m, std::initializer_list<int> channels) {
    FCSmod[m].no_of_used_chan = 0;
    for (int c : channels) used_[m][FCSmod[m].no_of_used_chan++] = c;
  }
  // Decay counts of channel c, with guard words that are not part of the curve.
  void decay(int m, int c, std::initializer_list<uint32_t> counts) {
    disp_[m][c * kSlot] = 1000;
    disp_[m][c * kSlot + kSlot - 1] = 1000;
    int k = 1;
    for (uint32_t v : counts) disp_[m][c * kSlot + k++] = v;
  }
  static const meas_info_block* hd(int m, int k) { return m_fcs_meas_info[m][k].get(); }
  static int u16(const meas_info_block* b, int offset) { return get_meas_info_u16(b, offset); }
  static int i32(const meas_info_block* b, int offset) { return get_meas_info_i32(b, offset); }

  std::vector<chan_list_rec> chans_[2];
  std::vector<int32_t> used_[2];
  std::vector<uint32_t> disp_[2];
};

// A histogram block with its enable word, mode word and time parameter, the rest cleared.
hst_par_block hst_block(int32_t enable, uint16_t mode, float time_par) {
  hst_par_block b{};
  b.enable = enable;
  b.mode = mode;
  b.time_par = time_par;
  return b;
}

TEST_F(FifoStopInfo, CurrentDescriptionAndTheKindsEachChannelKeeps) {
  HSTpar[kHstFcs] = hst_block(3, 0x8004, 0.5f);
  HSTpar[kHstFida] = hst_block(1, 0, 2.0f);
  HSTpar[kHstMcs] = hst_block(1, 0, 4.0f);
  HSTpar[kHstMcsta] = hst_block(1, 0x0D, 0.0f);
  mod_state[0] = 0x0080;
  fcs_module_state& st = FCSmod[0];
  st.fcs_points = 100;
  st.mtau_points = 40;
  st.fcs_start_time = 9.0;
  st.sim_stop_time = 2.0;
  st.last_phot_time = 1.0;
  st.mcsta_points = 256;
  st.mcsta_period = 77;
  std::vector<uint32_t> trace(8, 0);
  list(0, {0, 2});
  chan_list_rec& a = ch(0, 0);  // decay, FCS, FIDA and MCS data, no markers
  a.decay_phot_cnt = 50;
  a.fida_used = 8;
  a.fida_phot_cnt = 30;
  a.mcs_trace = trace.data();
  a.mcs_len = 8;
  a.mcs_bins = 3;
  a.mcs_bin_cnt = 4;
  a.mcs_phot_cnt = 20;
  a.mcsta_phot_cnt = 5;
  a.last_phot = {{}, 1, 0};
  decay(0, 0, {20, 30, 0, 0});
  chan_list_rec& b = ch(0, 2);  // MCS-TA data only, without a partner
  b.chan_no = 3;
  b.mcsta_phot_cnt = 12;
  b.marker_cnt = 3;
  b.last_phot = {{}, 2, 1000};
  set_fifo_StopInfo();

  const meas_info_block* d = m_meas_info[0][0];
  EXPECT_EQ(u16(d, mi::kStopStatus), 0x80);
  EXPECT_EQ(get_meas_info_f32(d, mi::kStopTime), 2.0f);
  EXPECT_EQ(i32(d, mi::kCurPage), 1);
  EXPECT_EQ(i32(d, mi::kCurStep), 1);
  EXPECT_EQ(u16(d, mi::kCalcFlags), 0x57);
  EXPECT_EQ(get_meas_info_f32(d, mi::kCorrTime), 0.5f);
  EXPECT_EQ(u16(d, mi::kFcsAlgorithm), 0x8004);
  EXPECT_EQ(get_meas_info_u32(d, mi::kMacroTimeClk), 500u);
  EXPECT_EQ(i32(d, mi::kFcsPoints), 40);  // multi-tau
  EXPECT_EQ(st.fcs_start_time, 0.0);
  EXPECT_DOUBLE_EQ(st.last_phot_time, 1.6777716);

  ASSERT_EQ(no_of_fcs_info_blocks[0], 2);
  EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 2);
  const meas_info_block* h0 = hd(0, 0);
  EXPECT_EQ(u16(h0, mi::kCalcFlags), 0x17);  // MCS-TA without markers dropped
  EXPECT_EQ(i32(h0, mi::kCalcPhotons), 50);
  EXPECT_EQ(get_meas_info_f32(h0, mi::kFidaInterval), 2.0f);
  EXPECT_EQ(i32(h0, mi::kFidaPoints), 8);
  EXPECT_EQ(get_meas_info_f32(h0, mi::kMcsInterval), 4.0f);
  EXPECT_EQ(i32(h0, mi::kMcsPoints), 4);  // the open bin joined the trace
  EXPECT_EQ(trace[3], 4u);
  EXPECT_EQ(get_meas_info_i16(h0, mi::kCountIncr), 1);
  EXPECT_EQ(get_meas_info_f32(h0, mi::kLastPhotonTime), float(0.8388608));
  EXPECT_EQ(m_fcs_minfo[0][0].no_of_blocks, 4);
  EXPECT_EQ(m_fcs_minfo[0][0].kind, 8 | 0x17 << 8);

  const meas_info_block* h2 = hd(0, 1);
  EXPECT_EQ(u16(h2, mi::kHistChannel), 2);
  EXPECT_EQ(u16(h2, mi::kCalcFlags), 0x40);  // no decay counts, no FIDA points, no MCS trace
  EXPECT_EQ(i32(h2, mi::kCalcPhotons), 12);   // the MCS-TA photons stand in
  EXPECT_EQ(u16(h2, mi::kCrossChannel), 2);   // no decay, no cross photons: its own partner
  EXPECT_EQ(u16(h2, mi::kMcstaPoints), 256);
  EXPECT_EQ(u16(h2, mi::kMcstaFlags), 5);
  EXPECT_EQ(i32(h2, mi::kMcstaTimePerPoint), 77);
  EXPECT_EQ(i32(h2, mi::kCalcMarkers), 3);
  EXPECT_EQ(m_fcs_minfo[0][1].no_of_blocks, 0);
  EXPECT_EQ(m_fcs_minfo[0][1].first_block, fcs_channel_key(0, 2, 2));
}

TEST_F(FifoStopInfo, DecayOnlyRunsListTheChannelsWithCounts) {
  HSTpar[kHstFcs].enable = 1;
  max_fifo_rchan = kChannels + 1;  // the last channel has no curve in the buffer
  list(0, {0});
  decay(0, 1, {4, 0, 6, 0});
  decay(0, 3, {0, 0, 0, 5});
  decay(0, 2, {0, 0, 0, 0});
  list(1, {1, 2});  // module 1: nothing counted
  set_fifo_StopInfo();
  ASSERT_EQ(no_of_fcs_info_blocks[0], 2);
  EXPECT_EQ(FCSmod[0].no_of_used_chan, 2);
  const int want_channel[] = {1, 3}, want_photons[] = {10, 5};
  for (int k = 0; k < 2; ++k) {
    const meas_info_block* h = hd(0, k);
    EXPECT_EQ(u16(h, mi::kHistChannel), want_channel[k]);
    EXPECT_EQ(u16(h, mi::kCrossChannel), want_channel[k]);
    EXPECT_EQ(u16(h, mi::kCrossModule), 0);
    EXPECT_EQ(u16(h, mi::kModuleNo), 0);
    EXPECT_EQ(i32(h, mi::kCalcPhotons), want_photons[k]);
    EXPECT_EQ(u16(h, mi::kCalcFlags), 1);
    const MinfoRecord& r = m_fcs_minfo[0][k];
    EXPECT_EQ(r.kind, 8 | 1 << 8);
    EXPECT_EQ(r.state, 5);
    EXPECT_EQ(r.not_saved, 1);
    EXPECT_EQ(r.no_of_blocks, 1);
    EXPECT_EQ(r.first_block, fcs_channel_key(0, want_channel[k], want_channel[k]));
  }
  EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 2);
  EXPECT_EQ(no_of_fcs_info_blocks[1], 0);
  EXPECT_EQ(FCSmod[1].no_of_used_chan, 0);
  EXPECT_EQ(m_total_fcs_minfo_not_saved[1], 0);
}

// The descriptions of each cycle of a run count that cycle's decay photons: the display buffer
// cleared and filled anew between the cycles, the channels' counts follow it.
TEST_F(FifoStopInfo, EveryCycleDescribesItsOwnDecayPhotons) {
  HSTpar[kHstFcs].enable = 1;
  HSTpar[kHstFida] = hst_block(1, 0, 2.0f);  // not a decay-only run: the analysis lists channels
  list(0, {1});
  for (const uint32_t n : {41u, 19954u, 0u, 1377u}) {
    SCOPED_TRACE(n);
    decay(0, 1, {n, 0, 0, 0});
    set_fifo_StopInfo();
    ASSERT_EQ(no_of_fcs_info_blocks[0], 1);
    EXPECT_EQ(i32(hd(0, 0), mi::kCalcPhotons), static_cast<int32_t>(n));
    EXPECT_EQ(u16(hd(0, 0), mi::kCalcFlags) & 1, n != 0 ? 1 : 0) << "the decay kind has data";
  }
}

TEST_F(FifoStopInfo, EvtAbsoluteTimeCurvesHoldOnePoint) {
  HSTpar[kHstFcs].enable = 1;
  evt_module = 121;
  evt_mode = 0x20;
  const uint32_t curves[] = {0, 0, 0, 9, 3, 9, 0, 0, 0, 9, 8, 9};  // channels 1, 3: one point each
  std::copy(std::begin(curves), std::end(curves), disp_[0].begin());
  disp_buf_size = sizeof curves;
  set_fifo_StopInfo();
  ASSERT_EQ(no_of_fcs_info_blocks[0], 2);
  EXPECT_EQ(u16(hd(0, 0), mi::kHistChannel), 1);
  EXPECT_EQ(i32(hd(0, 0), mi::kCalcPhotons), 3);
  EXPECT_EQ(u16(hd(0, 1), mi::kHistChannel), 3);
  EXPECT_EQ(i32(hd(0, 1), mi::kCalcPhotons), 8);
  // beyond the sub-mode 0x20 the channel list of the analysis stands
  TearDown();
  SetUp();
  HSTpar[kHstFcs].enable = 1;
  evt_module = 121;
  evt_mode = 0x40;
  list(0, {2});
  ch(0, 2).photon_cnt = 4;
  decay(0, 1, {5, 5, 5, 5});
  set_fifo_StopInfo();
  ASSERT_EQ(no_of_fcs_info_blocks[0], 1);
  EXPECT_EQ(u16(hd(0, 0), mi::kHistChannel), 2);
  EXPECT_EQ(u16(hd(0, 0), mi::kCalcFlags), 256);  // photons, but no counts in its curve
}

TEST_F(FifoStopInfo, PhotonsWithoutHistogramsAreMarked256) {
  HSTpar[kHstFcs].enable = 2;  // FCS only
  list(0, {1, 2});
  ch(0, 1).photon_cnt = 100;  // photons, but no decay photons for the FCS
  set_fifo_StopInfo();
  ASSERT_EQ(no_of_fcs_info_blocks[0], 2);
  EXPECT_EQ(u16(hd(0, 0), mi::kCalcFlags), 256);
  EXPECT_EQ(m_fcs_minfo[0][0].kind, 8);
  EXPECT_EQ(m_fcs_minfo[0][0].no_of_blocks, 0);
  EXPECT_EQ(u16(hd(0, 1), mi::kCalcFlags), 0);  // no photons at all
  // descriptions without a histogram have nothing to save: no result waits for a save
  for (int k = 0; k < 2; ++k) EXPECT_EQ(m_fcs_minfo[0][k].not_saved, 0) << k;
  EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 0);
}

TEST_F(FifoStopInfo, CorrelationPartnersInTheSameAndAnotherModule) {
  HSTpar[kHstFcs] = hst_block(2, 0x8010, 1.0f);
  FCSmod[0].gap_cnt = 70000;
  FCSmod[1].mtau_points = 33;
  FCSmod[1].mt_clock = 82305;
  list(0, {2});
  chan_list_rec& cross = ch(0, 2);
  cross.decay_phot_cnt = 50;
  cross.cross_phot_cnt = 7;
  cross.chan_no = 1;
  cross.mod_no = 1;
  list(1, {1});
  chan_list_rec& autoc = ch(1, 1);
  autoc.decay_phot_cnt = 9;
  autoc.chan_no = 1;
  autoc.mod_no = 1;
  set_fifo_StopInfo();
  const meas_info_block* x = hd(0, 0);
  EXPECT_EQ(u16(x, mi::kCrossChannel), 1);
  EXPECT_EQ(u16(x, mi::kCrossModule), 1);
  EXPECT_EQ(i32(x, mi::kCalcPhotons), 50);
  EXPECT_EQ(i32(x, mi::kCrossPhotons), 7);
  EXPECT_EQ(i32(x, mi::kFcsPoints), 33);  // the partner module's
  EXPECT_EQ(get_meas_info_u32(x, mi::kCrossMacroTimeClk), 82305u);
  EXPECT_EQ(u16(x, mi::kFifoOverruns), 0xFFFF);
  EXPECT_EQ(u16(x, mi::kCalcFlags), 2);
  EXPECT_EQ(m_fcs_minfo[0][0].first_block, fcs_channel_key(1, 2, 1));
  const meas_info_block* a = hd(1, 0);
  EXPECT_EQ(u16(a, mi::kCrossChannel), u16(a, mi::kHistChannel));
  EXPECT_EQ(u16(a, mi::kCrossModule), u16(a, mi::kModuleNo));
  EXPECT_EQ(u16(a, mi::kModuleNo), 1);
  // the partner keys are what the histogram displays look the descriptions up by
  EXPECT_EQ(find_fcs_info_no(0, 2, 1, 1), 0);
  EXPECT_EQ(find_fcs_info_no(1, 1, 1, 1), 0);
}

TEST_F(FifoStopInfo, EvtImageRunLeavesTheReferenceChannelOut) {
  struct Case {
    int32_t evt_mode;
    int first, second;  // the channels described
  };
  for (const Case& c : {Case{0x40, 1, 3}, Case{0x80, 2, 3}}) {
    SCOPED_TRACE(c.evt_mode);
    TearDown();
    SetUp();
    evt_module = 121;
    evt_mode = c.evt_mode;
    fifo_image_mode = 1;
    image_mode = -1;
    no_of_cycles = 3;
    cycles = 1;
    HSTpar[kHstFcs].enable = 0x21;
    MIMGpar.mcs_image_on = 1;
    MIMGpar.display_options = 0x0E;
    fcs_module_state& st = FCSmod[0];
    st.tcspc_ref_chan = 2;
    st.msc_ref_chan = 1;
    st.img_frame_cnt = 5;
    st.img_line_cnt = 6;
    st.img_pixel_cnt = 7;
    st.mcsta_points = 64;
    img_clk_slope[0] = {1, 0, 1};
    list(0, {1, 2, 3});
    for (int k = 1; k <= 3; ++k) {
      ch(0, k).mcsta_phot_cnt = 100 + k;
      ch(0, k).marker_cnt = 10 + k;
      ch(0, k).photon_cnt = 1000;
    }
    set_fifo_StopInfo();
    EXPECT_EQ(u16(m_meas_info[0][0], mi::kCalcFlags), 0xA0);
    EXPECT_EQ(i32(m_meas_info[0][0], mi::kCurCycle), 2);
    ASSERT_EQ(no_of_fcs_info_blocks[0], 2);
    for (int k = 0; k < 2; ++k) {
      const int channel = k == 0 ? c.first : c.second;
      const meas_info_block* h = hd(0, k);
      EXPECT_EQ(u16(h, mi::kHistChannel), channel);
      EXPECT_EQ(i32(h, mi::kCalcPhotons), 100 + channel);
      EXPECT_EQ(i32(h, mi::kCrossPhotons), 10 + channel);
      EXPECT_EQ(get_meas_info_i16(h, mi::kFramePolarity), 1);
      EXPECT_EQ(get_meas_info_i16(h, mi::kLinePolarity), 0);
      EXPECT_EQ(get_meas_info_i16(h, mi::kPixelPolarity), 1);
      EXPECT_EQ(i32(h, mi::kFidaPoints), 5);
      EXPECT_EQ(i32(h, mi::kFildaPoints), 6);
      EXPECT_EQ(i32(h, mi::kMcsPoints), 7);
      EXPECT_EQ(u16(h, mi::kMcstaPoints), 64);
      EXPECT_EQ(u16(h, mi::kMcstaFlags), 6);
      EXPECT_EQ(i32(h, mi::kCalcMarkers), 10 + channel);
      EXPECT_EQ(m_fcs_minfo[0][k].no_of_blocks, max_curve);
    }
  }
}

TEST_F(FifoStopInfo, TableLimitAndAllocationFailureKeepWhatWasBuilt) {
  HSTpar[kHstFcs].enable = 1;
  for (int c = 0; c < 3; ++c) decay(0, c, {1, 1, 1, 1});
  max_fifo_meas_info = 2;
  {
    tpxm_test::ReportRecorder rec;
    set_fifo_StopInfo();
    EXPECT_EQ(no_of_fcs_info_blocks[0], 2);
    EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 2);
    EXPECT_TRUE(rec.reports.empty());
  }
  stop_info_reset();  // a module switch clears the history
  meas_info_index_reset();
  static int calls;
  calls = 0;
  set_meas_info_alloc_hook([] { return ++calls == 2; });
  tpxm_test::ReportRecorder rec;
  set_fifo_StopInfo();
  EXPECT_EQ(no_of_fcs_info_blocks[0], 1);
  EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 1);
  EXPECT_EQ(u16(hd(0, 0), mi::kHistChannel), 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "NOT_ALLOC");
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"tpx_buffer_header"});
}

}  // namespace
