// The TDC-pair decoding of EVT image runs: raster scans encoded into two raw streams are
// rebuilt into the channel lists with their positions, whole and in random portions of both
// photon buffers, and the cases of the scan state machine one by one.
#include "app/analysis/evt_tdc_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/evt_words.h"
#include "app/analysis/portion_sizing.h"
#include "app/analysis/portions.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/panels/evt_inputs.h"
#include "app/params/system_setter.h"
#include "app/analysis/decay_calc.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/setter_cases_fifo.h"
#include "tests/app/analysis/decay_fixture.h"
#include "tests/app/analysis/fcs_fixture.h"
#include "tests/app/analysis/evt_pair_scenario.h"
#include "platform/fs/fs_fault.h"
#include "tests/tpxlib/evt_raw_encoder.h"

namespace tpxm_test {
namespace {

using evt_raw_test::ScanStreams;
using Entries = std::vector<std::pair<uint64_t, uint32_t>>;

constexpr uint32_t kBufBytes = 1024;  // 256 records per photon buffer
constexpr int kNoPhotonsChan = 19;    // no input of the scans addresses it

// One slot's photon buffer as the FIFO read-out fills and releases it.
struct Feed {
  int slot = 0;
  std::vector<uint32_t> words;
  size_t given = 0;
  uint32_t cnt = 0;  // records in the buffer's current fill
  bool done() const { return given == words.size(); }
};

// Module 0 as an EVT module in an image run, over a fixture of slots (its slot 0 made anew
// with the module's 20 channels).
template <class Base>
class EvtPairT : public Base {
 protected:
  EvtPairT() {
    free_slot0();
    base_globals();
    saved_clk_ = tpxm::img_clk_ch;
  }
  // Frees what slot 0 holds (its lists, portions, records and tables).
  void free_slot0() {
    using namespace tpxm;
    fcs_module_state& m0 = FCSmod[0];
    if (m0.chan == nullptr) return;
    free_portions(&m0);
    for (int c = 0; c < max_fifo_rchan + 4; ++c) free_chan_buffers(&m0, &m0.chan[c]);
    std::free(m0.chan);
    std::free(m0.used_chan);
    free_fcs_tables(&m0);
    m0.chan = nullptr;
    m0.used_chan = nullptr;
  }
  // The run's globals, the photon buffers of both slots included.
  void base_globals() {
    using namespace tpxm;
    max_fifo_rchan = 20;
    evt_module = 121;
    fifo_image_mode = 1;
    words_per_frame = 2;
    max_ph_read = 64000;
    tpx_state = 0x80;
    for (int s : {0, 4}) {
      bufs_[s == 0 ? 0 : 1].assign(kBufBytes / 2, 0);
      phot_buf[size_t(s)] = bufs_[s == 0 ? 0 : 1].data();
    }
    phot_buf_size = kBufBytes;
  }
  // Back to the state before the first run.
  void fresh() {
    free_slot0();
    reset_fcs_state();
    base_globals();
  }
  ~EvtPairT() override {
    using namespace tpxm;
    free_portions(&FCSmod[0]);
    phot_buf[0] = phot_buf[4] = nullptr;
    phot_buf_size = 0;
    img_clk_ch = saved_clk_;
    system_setter_reset();
    portion_sizing_reset();
  }

  // Slots 0 and 4 of module 0 for scan `s`, the frame clock on the second TDC or the first.
  void setup(const evt_raw_test::Scan& s, bool clock_on_second) {
    using namespace tpxm;
    evt_dither_active = s.dither ? 1 : 0;
    ov_base = s.dither ? kEvtRawOvBase : kEvtRawOvBase / 2;
    img_x = s.img_x;
    img_y = s.img_y;
    const int16_t base = clock_on_second ? 10 : 0;
    img_clk_ch[0] = {int16_t(base + s.frame_in), int16_t(base + s.line_in),
                     int16_t(base + s.pixel_in)};
    clock_base_ = base;
    other_base_ = clock_on_second ? 0 : 10;
    for (int slot : {0, 4}) {
      fcs_module_state& st = FCSmod[size_t(slot)];
      st.fifo_type = 8;
      st.evt_tdc_pair = 1;
      st.evt_fine_div = 77760;
      st.mt_clock = 82305;
      st.time_unit = 1e-15;
      st.ovfl_period = s.dither ? 0.0004096 : 0.0008192;
      st.on_clock_tdc = 1;
      st.held_chan = evt_held_none(slot, 0);
    }
    fcs_module_state& sm = this->make_slot(0, 82305, 1.0f, 0);
    sm.time_unit = 1e-15;
    sm.ovfl_period = s.dither ? 0.0004096 : 0.0008192;
    ASSERT_EQ(init_portions(&sm), 0);
    sm.img_flags = s.pixel_clock ? 1 : 0;
    sm.img_lines = 0;
    sm.img_line_div = 1;
    sm.img_pixels = 0;
    sm.img_pixels_per_line = 1;
    sm.pixel_ticks = static_cast<uint32_t>(s.pixel_ticks);
    sm.pixel_clk_chan = s.pixel_clock ? int16_t(base + s.pixel_in) : int16_t(-1);
    sm.msc_ref_chan = kNoPhotonsChan;  // a reference channel: two-word entries elsewhere
    sm.tcspc_ref_chan = kNoPhotonsChan;
  }
  static int clock_slot(bool clock_on_second) { return clock_on_second ? 4 : 0; }

  // The read-out's part: up to k more records into the slot's buffer, unless the buffer was
  // released before its records were analysed.
  static void give(Feed& f, size_t k) {
    using namespace tpxm;
    fcs_module_state& st = FCSmod[size_t(f.slot)];
    if (st.rec_buf_start.load() > st.rec_analysed.load()) return;
    const uint32_t cap = phot_buf_size / 4;
    k = std::min({k, size_t(cap - f.cnt), f.words.size() - f.given});
    uint16_t* p = phot_buf[size_t(f.slot)] + size_t(f.cnt) * 2;
    for (size_t i = 0; i < k; ++i) {
      const uint32_t w = f.words[f.given + i];
      p[2 * i] = uint16_t(w);
      p[2 * i + 1] = uint16_t(w >> 16);
    }
    f.cnt += uint32_t(k);
    f.given += k;
    st.rec_read.add(k);
  }
  static void release(Feed& f) {
    using namespace tpxm;
    fcs_module_state& st = FCSmod[size_t(f.slot)];
    if (f.cnt < phot_buf_size / 4) return;
    st.rec_buf_start.add(f.cnt);
    f.cnt = 0;
    if (st.rec_buf_start.load() == st.rec_analysed.load()) st.buf_offset.store(0);
  }

  // Runs the decoding over both streams, at most 300 records per stream and run in random
  // cuts (else all at once). Once either TDC's data are all read the measurement ends, and
  // the other's rest is read and decoded as the read-out would.
  void run_streams(const ScanStreams& ss, bool clock_on_second, std::mt19937* cuts) {
    using namespace tpxm;
    Feed fa{clock_slot(clock_on_second), ss.a}, fb{clock_slot(!clock_on_second), ss.b};
    std::uniform_int_distribution<size_t> take(0, 300);
    auto tick = [&] {
      give(fa, cuts != nullptr ? take(*cuts) : SIZE_MAX);
      give(fb, cuts != nullptr ? take(*cuts) : SIZE_MAX);
      const int r = analyze_evt_tdc_pair(0);
      EXPECT_GE(r, 0);
      release(fa);
      release(fb);
      return r;
    };
    while (!fa.done() && !fb.done()) (void)tick();
    fifo_empty[0] = fifo_empty[4] = 1;
    tpx_state = 0;
    for (;;) {
      const int r = tick();
      if (r <= 0 && fa.done() && fb.done()) break;
    }
    EXPECT_EQ(FCSmod[size_t(fa.slot)].rec_analysed.load(), fa.words.size());
    EXPECT_EQ(FCSmod[size_t(fb.slot)].rec_analysed.load(), fb.words.size());
  }

  // The entries of channel ch: (distance, position word; 0 for one-word entries).
  static Entries entries(int ch) {
    const tpxm::chan_list_rec& r = tpxm::FCSmod[0].chan[ch];
    Entries out;
    const uint32_t w = r.list_words;
    for (uint32_t k = 0; k < r.list_cnt; ++k) {
      const uint32_t w0 = r.diff_list[size_t(k) * w];
      out.emplace_back(tpxm::entry_distance(&r, r.list_base + k, w0),
                       w > 1 ? r.diff_list[size_t(k) * w + 1] : 0u);
    }
    return out;
  }

  // The lists of every channel of the scan against what the encoder placed.
  void expect_lists(const ScanStreams& ss) {
    for (const auto& [in, want] : ss.listed.a) {
      SCOPED_TRACE("clock TDC input " + std::to_string(in));
      EXPECT_EQ(entries(clock_base_ + int(in)), want);
    }
    for (const auto& [in, want] : ss.listed.b) {
      SCOPED_TRACE("other TDC input " + std::to_string(in));
      EXPECT_EQ(entries(other_base_ + int(in)), want);
    }
  }

  int clock_base_ = 0, other_base_ = 10;
  std::array<std::vector<uint16_t>, 2> bufs_;
  decltype(tpxm::img_clk_ch) saved_clk_{};
};
using EvtPairTest = EvtPairT<FcsFixture>;

struct ScanCase {
  const char* name;
  bool pixel_clock;
  bool clock_on_second;
  bool dither;
  bool cut;
};

class EvtPairScanTest : public EvtPairTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(EvtPairScanTest, RebuildsTheListsAndPositionsOfARasterScan) {
  const ScanCase& c = GetParam();
  evt_raw_test::Scan s;
  s.pixel_clock = c.pixel_clock;
  s.dither = c.dither;
  s.lines = c.pixel_clock ? 4 : 5;
  s.frames = 3;
  std::mt19937 rng(116);
  const ScanStreams ss = evt_raw_test::raster_scan(s, rng);
  setup(s, c.clock_on_second);
  std::mt19937 cuts(7);
  run_streams(ss, c.clock_on_second, c.cut ? &cuts : nullptr);
  expect_lists(ss);
}

const ScanCase kScanCases[] = {
    {"pixel_clocks_first_tdc_whole", true, false, true, false},
    {"pixel_clocks_first_tdc_cut", true, false, true, true},
    {"pixel_clocks_second_tdc_cut", true, true, true, true},
    {"pixel_clocks_no_dither_cut", true, false, false, true},
    {"time_pixels_first_tdc_whole", false, false, true, false},
    {"time_pixels_first_tdc_cut", false, false, true, true},
    {"time_pixels_second_tdc_no_dither_cut", false, true, false, true},
};
INSTANTIATE_TEST_SUITE_P(Scans, EvtPairScanTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Hand-made streams: ticks with dither, all in the first overflow period unless said ----

// Inputs of the clock TDC (the first): frame 0, line 1, pixel 2, photons 3; the other TDC's
// photons on input 0 (channel 10).
constexpr uint32_t kFrameIn = 0, kLineIn = 1, kPixelIn = 2, kPhotIn = 3;
constexpr int kChA = 3, kChB = 10;
uint32_t tw(uint32_t in, uint64_t t) { return evt_raw_test::time_word({t, in}, false); }
uint32_t F(uint64_t t) { return tw(kFrameIn, t); }
uint32_t L(uint64_t t) { return tw(kLineIn, t); }
uint32_t P(uint64_t t) { return tw(kPixelIn, t); }
uint32_t A(uint64_t t) { return tw(kPhotIn, t); }
uint32_t B(uint64_t t) { return tw(0, t); }
constexpr uint32_t kLost = 0x0F01FFFF;
constexpr uint32_t pos(uint32_t line, uint32_t px) { return line << 16 | px; }
constexpr uint32_t kOut = 0xFFFFFFFF;

struct PairCase {
  const char* name;
  bool pixel_clock;
  int16_t line_div, pixels_per_line;
  std::vector<uint32_t> a, b;
  Entries want_a, want_b;  // channels kChA and kChB
  int32_t gap_a, gap_b;
};

class EvtPairCaseTest : public EvtPairTest, public ::testing::WithParamInterface<PairCase> {
 protected:
  void setup_case(bool pixel_clock) {
    evt_raw_test::Scan s;
    s.pixel_clock = pixel_clock;
    s.img_x = 4;
    s.img_y = 2;
    s.pixel_ticks = 1000;
    s.frame_in = kFrameIn;
    s.line_in = kLineIn;
    s.pixel_in = kPixelIn;
    setup(s, false);
  }
  // Both streams given at once and decoded until nothing moves.
  void run_all(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Feed fa{0, a}, fb{4, b};
    give(fa, SIZE_MAX);
    give(fb, SIZE_MAX);
    while (tpxm::analyze_evt_tdc_pair(0) > 0) {
    }
    // the measurement ends: a TDC without more data no longer holds the other back
    tpxm::fifo_empty[0] = tpxm::fifo_empty[4] = 1;
    tpxm::tpx_state = 0;
    while (tpxm::analyze_evt_tdc_pair(0) > 0) {
    }
  }
};

TEST_P(EvtPairCaseTest, ListsWhatTheScanStateAllows) {
  const PairCase& c = GetParam();
  setup_case(c.pixel_clock);
  tpxm::FCSmod[0].img_line_div = c.line_div;
  tpxm::FCSmod[0].img_pixels_per_line = c.pixels_per_line;
  run_all(c.a, c.b);
  EXPECT_EQ(entries(kChA), c.want_a);
  EXPECT_EQ(entries(kChB), c.want_b);
  EXPECT_EQ(tpxm::FCSmod[0].gap_cnt.load(), c.gap_a);
  EXPECT_EQ(tpxm::FCSmod[4].gap_cnt.load(), c.gap_b);
  EXPECT_EQ(tpxm::sav_fifo_overflow[0], c.gap_a != 0 ? 1 : 0);
  EXPECT_EQ(tpxm::sav_fifo_overflow[4], c.gap_b != 0 ? 1 : 0);
}

// One line of pixel clocks: F 100, L 1000, pixel clocks every 1000 ticks (pixel p ends at
// 2000 + 1000 p); then the next line at 6000 and so on.
const PairCase kPairCases[] = {
    {"pixel_clock_255_ticks_after_the_line_clock_ignored", true, 1, 1,
     {F(100), L(1000), P(1255), A(1301), P(2001), A(2101)}, {},
     {{1301, pos(0, 0)}, {800, pos(0, 1)}}, {}, 0, 0},
    {"pixel_clock_256_ticks_after_the_line_clock_counted", true, 1, 1,
     {F(100), L(1000), P(1256), A(1301), P(2001), A(2101)}, {},
     {{1301, pos(0, 1)}, {800, pos(0, 2)}}, {}, 0, 0},
    {"other_tdc_between_its_pixel_clocks", true, 1, 1,
     {F(100), L(1000), P(2000), P(3000), P(4000)},
     {B(999), B(1500), B(2000), B(2001), B(3999), B(4001)},
     {}, {{1500, pos(0, 0)}, {500, pos(0, 0)}, {1, pos(0, 1)}, {1998, pos(0, 2)}}, 0, 0},
    {"lost_data_on_the_clock_tdc_clears_the_image_until_frame_and_line",
     true, 1, 1,
     {F(100), L(1000), A(1200), P(2000), P(3000), kLost, A(3500), P(4000), L(6000), A(6500),
      P(7000), F(10000), A(10500), L(11000), A(11200), P(12000)},
     {B(1500), B(2500), B(3500), B(6500), B(11500)},
     {{1200, pos(0, 0)}, {10000, pos(0, 0)}},
     {{1500, pos(0, 0)}, {1000, pos(0, 1)}, {9000, pos(0, 0)}},
     1, 0},
    {"lost_data_on_the_other_tdc_clears_the_image_until_frame_and_line",
     true, 1, 1,
     {F(100), L(1000), P(2000), P(3000), L(6000), A(6500), P(7000), F(10000), L(11000),
      A(11200), P(12000)},
     {B(1500), kLost, B(2500), B(6500), B(11500)},
     {{11200, pos(0, 0)}}, {{1500, pos(0, 0)}, {10000, pos(0, 0)}}, 0, 1},
    {"equal_stamps_drop_the_second_photon", true, 1, 1,
     {F(100), L(1000), A(1200), A(1200), A(1300), P(2000)},
     {B(1500), B(1500), B(1600)},
     {{1200, pos(0, 0)}, {100, pos(0, 0)}}, {{1500, pos(0, 0)}, {100, pos(0, 0)}}, 0, 0},
    {"clock_tdc_photons_only_inside_the_last_pixel_other_tdc_also_in_it", true, 1, 1,
     {F(100), L(1000), P(2000), P(3000), P(4000), A(4500), P(5000), A(5500), L(6000)},
     {B(4500), B(5500)},
     {{4500, pos(0, 3)}}, {{4500, pos(0, 3)}}, 0, 0},
    // Two pixel clocks to a pixel: a clock-TDC photon after the first clock of a pixel lies in
    // it, after the second in the next one.
    {"clock_tdc_photons_with_two_pixel_clocks_to_a_pixel", true, 1, 2,
     {F(100), L(1000), P(1500), A(1700), P(2000), A(2200), P(2500), P(3000), P(3500), P(4000),
      P(4500), A(4700), P(5000)},
     {}, {{1700, pos(0, 0)}, {500, pos(0, 1)}, {2500, pos(0, 3)}}, {}, 0, 0},
    {"time_pixels_by_the_time_since_the_line_clock", false, 1, 1,
     {F(100), L(1000), A(1500), A(5500), L(6000), A(8999), L(11000), L(16000)},
     {B(999), B(3500), B(7001), B(12000)},
     {{1500, pos(0, 0)}, {4000, kOut}, {3499, pos(1, 2)}},
     {{3500, pos(0, 2)}, {3501, pos(1, 1)}}, 0, 0},
    {"time_pixels_before_the_line_start_get_no_position", false, 1, 1,
     {F(100), L(1000), A(1500), L(6000), A(5900), L(11000)},
     {}, {{1500, pos(0, 0)}, {4400, kOut}}, {}, 0, 0},
    {"time_pixels_of_an_earlier_period_than_the_line_start_get_no_position", false, 1, 1,
     {F(100), L(1000), 0x0101FFFF, L(evt_raw_test::kPeriod + 500),
      A(evt_raw_test::kPeriod - 300), L(evt_raw_test::kPeriod + 5500)},
     {}, {{evt_raw_test::kPeriod - 300, kOut}}, {}, 0, 0},
    // Two line clocks to a line: a clock-TDC photon after the first clock of a line lies in it.
    {"clock_tdc_photons_with_two_line_clocks_to_a_line", false, 2, 1,
     {F(100), L(1000), L(6000), A(6500), L(11000), A(11500), L(16000), A(16500), L(21000)},
     {}, {{6500, pos(0, 0)}, {5000, pos(1, 0)}, {5000, pos(1, 0)}}, {}, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, EvtPairCaseTest, ::testing::ValuesIn(kPairCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(EvtPairTest, RecordHeldOnChannelZeroIsListedOnALaterRun) {
  // The frame clock on the second TDC: channel 0 belongs to the other TDC.
  evt_raw_test::Scan s;
  s.img_x = 4;
  s.img_y = 2;
  s.pixel_ticks = 1000;
  setup(s, true);
  EXPECT_EQ(tpxm::FCSmod[0].held_chan, tpxm::kEvtHeldNone);
  EXPECT_EQ(tpxm::FCSmod[4].held_chan, 0);
  Feed fa{4, {F(100), L(1000), P(2000)}}, fb{0, {B(2500)}};
  give(fa, SIZE_MAX);
  give(fb, SIZE_MAX);
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 4);
  EXPECT_EQ(tpxm::FCSmod[0].held_chan, 0);  // the photon on channel 0 waits for the next clock
  EXPECT_TRUE(entries(0).empty());
  // the next pixel clock, and a record of the other TDC that lets its held one go on
  fa.words.push_back(P(3000));
  fb.words.push_back(tw(1, 3500));
  give(fa, SIZE_MAX);
  give(fb, SIZE_MAX);
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 2);
  EXPECT_EQ(entries(0), (Entries{{2500, pos(0, 1)}}));
  EXPECT_EQ(tpxm::FCSmod[0].held_chan, 1);
}

TEST_F(EvtPairTest, EmptyRunChangesNothing) {
  evt_raw_test::Scan s;
  setup(s, false);
  Feed fa{0, {F(100), L(1000), A(1200), P(2000)}}, fb{4, {B(1500)}};
  give(fa, SIZE_MAX);
  give(fb, SIZE_MAX);
  ASSERT_EQ(tpxm::analyze_evt_tdc_pair(0), 5);
  const double t0 = tpxm::FCSmod[0].last_phot_time, t4 = tpxm::FCSmod[4].last_phot_time;
  EXPECT_GT(t0, 0.0);
  EXPECT_EQ(tpxm::FCSmod[0].last_chan, kChB);
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 0);
  for (int slot : {0, 4}) {
    const tpxm::fcs_module_state& st = tpxm::FCSmod[size_t(slot)];
    EXPECT_EQ(st.rec_analysed.load(), st.rec_read.load());
    EXPECT_EQ(st.last_chan, kChB);
  }
  EXPECT_EQ(tpxm::FCSmod[0].last_phot_time, t0);
  EXPECT_EQ(tpxm::FCSmod[4].last_phot_time, t4);
  EXPECT_EQ(tpxm::FCSmod[0].buf_offset.load(), 8);
  EXPECT_EQ(tpxm::FCSmod[4].buf_offset.load(), 2);
}

TEST_F(EvtPairTest, RecordLimitCutsTheRunAndMarksItPending) {
  evt_raw_test::Scan s;
  setup(s, false);
  Feed fa{0, {F(100), L(1000), A(1200), A(1300), A(1400)}}, fb{4, {}};
  give(fa, SIZE_MAX);
  tpxm::FCSmod[0].rec_limit.store(4);
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 4);
  EXPECT_EQ(entries(kChA), (Entries{{1200, 0}, {100, 0}}));
  EXPECT_EQ(tpxm::FCSmod[0].limit_state.load(), 0);
  // past the limit the rest is still decoded; the limit is marked pending
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 1);
  EXPECT_EQ(tpxm::FCSmod[0].limit_state.load(), 1);
  EXPECT_EQ(tpxm::FCSmod[0].rec_analysed.load(), 5u);
}

TEST_F(EvtPairTest, DrainedClockTdcConsumesTheOtherUnlisted) {
  evt_raw_test::Scan s;
  setup(s, false);
  Feed fa{0, {F(100), L(1000), P(2000)}}, fb{4, {B(1500), B(2500), B(2600)}};
  give(fa, SIZE_MAX);
  give(fb, SIZE_MAX);
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 5);  // 2500 held, 2600 not read
  tpxm::fifo_empty[0] = 1;
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 0);  // still running: the clock TDC may go on
  tpxm::tpx_state = 0;
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 1);
  EXPECT_EQ(tpxm::FCSmod[4].rec_analysed.load(), 3u);
  EXPECT_EQ(entries(kChB), (Entries{{1500, pos(0, 0)}}));
}

TEST_F(EvtPairTest, NormalWordsWithoutChannelAreSkipped) {
  evt_raw_test::Scan s;
  setup(s, false);
  for (int slot : {0, 4}) tpxm::FCSmod[size_t(slot)].evt_tdc_pair = 0;
  // normal words: channel field = channel + 1, macro time in bits 0-23
  auto nw = [](int ch, uint32_t t) { return uint32_t(ch + 1) << 24 | t; };
  Feed fa{0, {nw(0, 100), nw(1, 1000), nw(3, 1200), 0x80000000u | nw(3, 1300), nw(-1, 1350),
              nw(24, 1380),
              nw(3, 1400), nw(2, 2000)}},
      fb{4, {nw(10, 1500), 0x8000FFFFu, nw(10, 1800), nw(-1, 1900)}};
  give(fa, SIZE_MAX);
  give(fb, SIZE_MAX);
  (void)tpxm::analyze_evt_tdc_pair(0);
  EXPECT_EQ(entries(kChA), (Entries{{1200, pos(0, 0)}, {200, pos(0, 0)}}));
  EXPECT_EQ(entries(kChB), (Entries{{1500, pos(0, 0)}, {300, pos(0, 0)}}));
  EXPECT_EQ(tpxm::phot[4].mtime, 1800u);  // a word without channel leaves the stamp
  EXPECT_EQ(tpxm::FCSmod[4].rec_analysed.load(), 4u);
}

// Normal words: the other TDC that has run out after an overflow word later than the clock
// TDC's period hands back to the clock TDC, whose records are then decoded on while the run
// goes on.
TEST_F(EvtPairTest, NormalWordsOfAnOtherTdcAheadHandBackToTheClockTdc) {
  evt_raw_test::Scan s;
  s.pixel_clock = false;  // pixels by time: a line clock hands over to the other TDC
  s.img_x = 4;
  s.img_y = 2;
  s.pixel_ticks = 1000;
  setup(s, false);
  for (int slot : {0, 4}) tpxm::FCSmod[size_t(slot)].evt_tdc_pair = 0;
  auto nw = [](int ch, uint32_t t) { return uint32_t(ch + 1) << 24 | t; };
  Feed fa{0, {nw(0, 100), nw(1, 1000), nw(3, 1200), nw(1, 6000), nw(3, 6500), 0x40000001u,
              nw(3, 300), nw(1, 7000)}},
      fb{4, {0x40000001u, 0x40000002u}};
  give(fa, SIZE_MAX);
  give(fb, SIZE_MAX);
  // the run goes on: the other TDC is not idle
  for (int k = 0; k < 4 && tpxm::analyze_evt_tdc_pair(0) > 0; ++k) {
  }
  std::vector<uint64_t> dists;
  for (const auto& e : entries(kChA)) dists.push_back(e.first);
  const uint64_t ov = tpxm::ov_base;
  EXPECT_EQ(dists, (std::vector<uint64_t>{1200, 5300, ov - 6500 + 300}));
  EXPECT_EQ(tpxm::FCSmod[0].rec_analysed.load(), fa.words.size());
}

// A normal-form overflow word of the clock TDC whose count runs far ahead is damage: counted
// once on its slot, and the photons after it keep their times.
TEST_F(EvtPairTest, DamagedNormalOverflowCountKeepsThePhotonsAfterIt) {
  evt_raw_test::Scan s;
  setup(s, false);
  for (int slot : {0, 4}) tpxm::FCSmod[size_t(slot)].evt_tdc_pair = 0;
  auto nw = [](int ch, uint32_t t) { return uint32_t(ch + 1) << 24 | t; };
  const uint32_t damaged = 0x7FFFFFF0u;  // the count 0x3FFFFFF0 where 2 was written
  Feed fa{0, {nw(0, 100), nw(1, 1000), nw(3, 1200), 0x40000001u, nw(3, 1300), damaged,
              nw(3, 1400), 0x40000003u, nw(3, 1500), 0x40000004u, nw(3, 1600)}};
  give(fa, SIZE_MAX);
  (void)tpxm::analyze_evt_tdc_pair(0);
  std::vector<uint64_t> dists;
  for (const auto& e : entries(kChA)) dists.push_back(e.first);
  const uint64_t ov = tpxm::ov_base;
  EXPECT_EQ(dists, (std::vector<uint64_t>{1200, ov + 100, ov + 100, ov + 100, ov + 100}));
  EXPECT_EQ(tpxm::FCSmod[0].gap_cnt.load(), 1);
  EXPECT_EQ(tpxm::sav_fifo_overflow[0], 1);
}

TEST_F(EvtPairTest, FirstGrowthOfAListWithPhotonsAddsTheTdcOffset) {
  struct Row {
    bool dither;
    int ref;
    uint64_t lo, hi;  // the offsets as they reach the first entries
  };
  for (const Row& row : {Row{true, kNoPhotonsChan, 1000, 3000},
                         Row{false, kNoPhotonsChan, 500, 1500},
                         Row{true, kChB, 1000, 3000}}) {
    SCOPED_TRACE(std::to_string(row.dither) + " " + std::to_string(row.ref));
    evt_raw_test::Scan s;
    s.dither = row.dither;
    s.img_x = 4;
    s.img_y = 2;
    s.pixel_ticks = 1000;
    fresh();
    setup(s, false);
    tpxm::fcs_module_state& sm = tpxm::FCSmod[0];
    sm.tcspc_ref_chan = sm.msc_ref_chan = row.ref;
    sm.tdc_offset_lo = 1000;
    sm.tdc_offset_hi = 3000;
    const uint64_t raw = row.dither ? 1 : 2;
    auto w = [raw](uint32_t in, uint64_t t) { return tw(in, t * raw); };
    Feed fa{0, {w(kFrameIn, 100), w(kLineIn, 1000), w(kPhotIn, 1200), w(kPhotIn, 1300),
                w(kPhotIn, 1400), w(kPixelIn, 2000)}},
        fb{4, {w(0, 1500), w(0, 1600), w(0, 1700), w(0, 2500)}};
    give(fa, SIZE_MAX);
    give(fb, SIZE_MAX);
    ASSERT_EQ(tpxm::analyze_evt_tdc_pair(0), 10);
    // the lists taken as full after their three photons: the next photon grows them
    for (int c : {kChA, kChB}) sm.chan[c].list_size = 3;
    fa.words.insert(fa.words.end(), {w(kPhotIn, 2100), w(kPixelIn, 3000)});
    fb.words.push_back(w(0, 3500));
    give(fa, SIZE_MAX);
    give(fb, SIZE_MAX);
    ASSERT_EQ(tpxm::analyze_evt_tdc_pair(0), 3);
    const uint32_t b0 = row.ref == kChB ? 0 : pos(0, 0), b1 = row.ref == kChB ? 0 : pos(0, 1);
    EXPECT_EQ(entries(kChA), (Entries{{1200 + row.lo, kOut}, {100, pos(0, 0)}, {100, pos(0, 0)},
                                      {700, pos(0, 1)}}));
    EXPECT_EQ(entries(kChB), (Entries{{1500 + row.hi, row.ref == kChB ? 0 : kOut}, {100, b0},
                                      {100, b0}, {800, b1}}));
    EXPECT_EQ(sm.chan[kChA].new_phot, 1);
    EXPECT_EQ(sm.chan[kChB].list_size, tpxm::kListBlock);
  }
}

TEST_F(EvtPairTest, UserAbortEndsTheRunAtThePhotonToBeListed) {
  // Without a progress dialog an abort ends the run before the photon, which stays unread;
  // with one open the dialog's own Cancel handles it and the run goes on.
  for (const int dialog : {0, 5}) {
    SCOPED_TRACE(dialog);
    fresh();
    evt_raw_test::Scan s;
    setup(s, false);
    tpxm::prog_hndl = dialog;
    tpxm::user_abort = 1;
    Feed fa{0, {F(100), L(1000), A(1200), A(1300)}}, fb{4, {}};
    give(fa, SIZE_MAX);
    EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), dialog == 0 ? 2 : 4);
    tpxm::user_abort = 0;
    (void)tpxm::analyze_evt_tdc_pair(0);
    EXPECT_EQ(entries(kChA), (Entries{{1200, pos(0, 0)}, {100, pos(0, 0)}}));
    EXPECT_EQ(tpxm::FCSmod[0].rec_analysed.load(), 4u);
  }
  tpxm::prog_hndl = 0;
}

TEST_F(EvtPairTest, NormalWordWithGapClearsTheImage) {
  evt_raw_test::Scan s;
  setup(s, false);
  for (int slot : {0, 4}) tpxm::FCSmod[size_t(slot)].evt_tdc_pair = 0;
  auto nw = [](int ch, uint32_t t) { return uint32_t(ch + 1) << 24 | t; };
  constexpr uint32_t kGap = 0x20000000;
  Feed fa{0, {nw(0, 100), nw(1, 1000), nw(3, 1200), kGap | nw(3, 1300), nw(3, 1400),
              nw(0, 5000), nw(1, 6000), nw(3, 6100)}},
      fb{4, {}};
  give(fa, SIZE_MAX);
  EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 8);
  EXPECT_EQ(entries(kChA), (Entries{{1200, pos(0, 0)}, {4900, pos(0, 0)}}));
  EXPECT_EQ(tpxm::FCSmod[0].gap_cnt.load(), 1);
  EXPECT_EQ(tpxm::sav_fifo_overflow[0], 1);
  EXPECT_EQ(tpxm::sav_fifo_overflow[4], 0);
}

TEST_F(EvtPairTest, TheTwoMillionthPhotonOfAPortionClosesIt) {
  // counted only while the lists may spill to files
  for (const int16_t memory_only : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(memory_only);
    fresh();
    evt_raw_test::Scan s;
    setup(s, false);
    tpxm::no_diff_lists_files = memory_only;
    tpxm::FCSmod[0].chan[kChA].portions[0].cnt = 1999999;
    Feed fa{0, {F(100), L(1000), A(1200), A(1300)}}, fb{4, {}};
    give(fa, SIZE_MAX);
    EXPECT_EQ(tpxm::analyze_evt_tdc_pair(0), 4);
    const tpxm::fcs_module_state& sm = tpxm::FCSmod[0];
    EXPECT_EQ(sm.portion_idx, memory_only != 0 ? 0 : 1);
    if (memory_only == 0) {
      EXPECT_EQ(sm.portions[0].chan, kChA);
      EXPECT_EQ(sm.chan[kChA].portions[0].total, 1u);
      EXPECT_EQ(sm.chan[kChA].portions[1].cnt, 1u);
    }
  }
}

// A realloc that fails its n-th call once.
int g_calls = 0, g_fail_at = 0;
void* fail_nth(void* block, size_t bytes) {
  return ++g_calls == g_fail_at ? nullptr : std::realloc(block, bytes);
}

TEST_F(EvtPairTest, GrowthFailureLeavesTheRecordForTheNextRun) {
  evt_raw_test::Scan s;
  s.frames = 2;
  std::mt19937 rng(52);
  const ScanStreams ss = evt_raw_test::raster_scan(s, rng);
  for (int n : {1, 2, 3, 4}) {
    SCOPED_TRACE(n);
    fresh();
    setup(s, false);
    g_calls = 0;
    g_fail_at = n;
    tpxm::set_analysis_realloc(fail_nth);
    Feed fa{0, ss.a}, fb{4, ss.b};
    bool failed = false;
    std::mt19937 cuts(3);
    std::uniform_int_distribution<size_t> take(0, 300);
    for (int guard = 0; guard < 100000; ++guard) {
      give(fa, take(cuts));
      give(fb, take(cuts));
      const uint64_t before_a = tpxm::FCSmod[0].rec_analysed.load();
      const int r = tpxm::analyze_evt_tdc_pair(0);
      if (r < 0) {
        EXPECT_EQ(r, -3);
        EXPECT_FALSE(failed);
        failed = true;
        EXPECT_GE(tpxm::FCSmod[0].rec_analysed.load(), before_a);
      }
      release(fa);
      release(fb);
      if (fa.done() && fb.done() && r == 0) break;
    }
    EXPECT_TRUE(failed);
    tpxm::fifo_empty[0] = tpxm::fifo_empty[4] = 1;
    tpxm::tpx_state = 0;
    while (tpxm::analyze_evt_tdc_pair(0) > 0) {
    }
    tpxm::set_analysis_realloc(nullptr);
    expect_lists(ss);
  }
}

// ---- End to end: the decays over the decoded lists ------------------------------------------

class EvtPairDecayTest : public EvtPairT<DecayFixture>,
                         public ::testing::WithParamInterface<bool> {};

// Absolute times of a channel's entries.
std::vector<int64_t> times_of(const Entries& e) {
  std::vector<int64_t> t;
  int64_t acc = 0;
  for (const auto& [d, p] : e) t.push_back(acc += int64_t(d));
  return t;
}

// The image counts of photons (time, pixel word) in reversed start-stop against the reference
// times, into frame `frame` of `img` (lines of max_imgx pixels of g.bins time bins).
void brute_image(const Entries& photons, const std::vector<int64_t>& ref, const DecayGeometry& g,
                 int frame, std::vector<uint16_t>* img) {
  std::vector<int64_t> r{0};
  r.insert(r.end(), ref.begin(), ref.end());
  size_t k = 0;
  const std::vector<int64_t> ph = times_of(photons);
  for (size_t i = 0; i < ph.size(); ++i) {
    const int64_t p = ph[i];
    if (p < r[k]) continue;
    const auto it = std::lower_bound(r.begin() + long(k) + 1, r.end(), p);
    if (it == r.end()) break;
    k = size_t(it - r.begin());
    const int64_t dist = r[k] - p;
    const uint32_t pix = photons[i].second;
    if (dist < 0 || dist > g.rt || pix == evt_raw_test::kOutside) continue;
    const uint64_t t = uint64_t(g.rt - dist) / g.bt;
    const uint32_t y = pix >> 16, x = pix & 0xFFFF;
    if (t >= g.bins || y >= uint32_t(tpxm::img_y) || x >= uint32_t(tpxm::img_x)) continue;
    ++(*img)[size_t(frame) * size_t(tpxm::frame_length) + y * size_t(tpxm::max_imgx) * g.bins +
             x * g.bins + t];
  }
}

TEST_P(EvtPairDecayTest, DecaysOfTheDecodedScanEqualThoseOfTheEncodersPhotons) {
  using namespace tpxm;
  evt_raw_test::Scan s;
  s.pixel_clock = GetParam();
  s.lines = s.pixel_clock ? 4 : 5;
  s.photon_in_a = {3};
  s.photon_in_b = {0, 5};  // input 5 of the other TDC (channel 15) is the reference
  s.mean_gap = 400;
  std::mt19937 rng(110);
  const ScanStreams ss = evt_raw_test::raster_scan(s, rng);
  setup(s, false);
  constexpr int kA = 3, kB = 10, kR = 15;
  evt_mode = 0x40;  // TCSPC: the reference is tcspc_ref_chan
  FCSmod[0].tcspc_ref_chan = FCSmod[0].msc_ref_chan = kR;
  std::mt19937 cuts(9);
  run_streams(ss, false, &cuts);
  ASSERT_EQ(entries(kA), ss.listed.a.at(3));

  const DecayGeometry g{.rt = 2000, .bt = 200, .bins = 10};
  set_geometry(g);
  max_imgx = s.img_x;
  frame_length = s.img_y * s.img_x * int32_t(g.bins);
  evt_inp_frame[kA] = 0;
  evt_inp_frame[kB] = 1;
  tpx_buf[0].assign(2 * size_t(frame_length), 0);
  FCSmod[0].used_chan[0] = kA;
  FCSmod[0].used_chan[1] = kB;
  FCSmod[0].used_chan[2] = kR;
  FCSmod[0].no_of_used_chan = 3;
  ASSERT_EQ(calculate_tcspc_decay(0, 0, 2, 0, 0), 0);
  ASSERT_EQ(calculate_tcspc_decay(0, 1, 2, 0, 0), 0);

  const std::vector<int64_t> ref = times_of(ss.listed.b.at(5));
  std::vector<uint16_t> want(tpx_buf[0].size(), 0);
  brute_image(ss.listed.a.at(3), ref, g, 0, &want);
  brute_image(ss.listed.b.at(0), ref, g, 1, &want);
  EXPECT_GT(std::accumulate(want.begin(), want.end(), 0), 100);
  EXPECT_EQ(tpx_buf[0], want);
}

INSTANTIATE_TEST_SUITE_P(Pixels, EvtPairDecayTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "pixel_clocks" : "time_pixels"; });


// ---- Against the oracle: scenarios at absolute times in both word forms ---------------------

namespace ep = evt_pair_test;

class EvtPairOracleTest : public EvtPairTest, public ::testing::WithParamInterface<ep::Scenario> {
 protected:
  void configure(const ep::Scenario& c) {
    fresh();
    evt_raw_test::Scan s;
    s.pixel_clock = c.pixel_clock;
    s.img_x = c.img_x;
    s.img_y = c.img_y;
    s.pixel_ticks = c.pixel_time;
    setup(s, c.clock_on_second);
    for (int slot : {0, 4}) tpxm::FCSmod[size_t(slot)].evt_tdc_pair = c.raw ? 1 : 0;
    tpxm::fcs_module_state& sm = tpxm::FCSmod[0];
    sm.img_lines = c.line_skip;
    sm.img_line_div = int16_t(c.line_div);
    sm.img_pixels = c.pixel_skip;
    sm.img_pixels_per_line = int16_t(c.pixel_div);
    sm.msc_ref_chan = sm.tcspc_ref_chan = int16_t(c.ref);
  }
  // Gives the first `k` records of each stream, decodes until nothing moves, gives the rest and
  // decodes again; then the measurement ends and what is left is decoded.
  void run_split(const ep::Scenario& c, const ep::Streams& st, size_t k) {
    Feed f1{0, st.words(0)}, f2{4, st.words(1)};
    give(f1, k);
    give(f2, k);
    while (tpxm::analyze_evt_tdc_pair(0) > 0) {
    }
    give(f1, SIZE_MAX);
    give(f2, SIZE_MAX);
    while (tpxm::analyze_evt_tdc_pair(0) > 0) {
    }
    tpxm::fifo_empty[0] = tpxm::fifo_empty[4] = 1;
    tpxm::tpx_state = 0;
    while (tpxm::analyze_evt_tdc_pair(0) > 0) {
    }
    (void)c;
  }
  // Gives both streams whole and decodes until nothing moves, before and after the measurement
  // ends, a failed run being followed by runs that succeed. The number of failed runs (each
  // a growth's -3).
  int run_through_failures(const ep::Streams& st) {
    Feed f1{0, st.words(0)}, f2{4, st.words(1)};
    give(f1, SIZE_MAX);
    give(f2, SIZE_MAX);
    int failures = 0;
    const auto drain = [&] {
      for (int r = 1; r != 0;) {
        r = tpxm::analyze_evt_tdc_pair(0);
        if (r < 0) {
          EXPECT_EQ(r, -3);
          ++failures;
        }
      }
    };
    drain();
    tpxm::fifo_empty[0] = tpxm::fifo_empty[4] = 1;
    tpxm::tpx_state = 0;
    drain();
    return failures;
  }
  // The entries of every channel that has photons in the scenario.
  static ep::Lists lists(const ep::Scenario& c) {
    ep::Lists out;
    for (const ep::Ev& e : c.ev) {
      if (e.chan == c.ref) continue;
      const Entries got = entries(e.chan);
      if (!got.empty()) out[e.chan] = got;
    }
    if (c.ref >= 0 && !entries(c.ref).empty()) out[c.ref] = entries(c.ref);
    return out;
  }
};

TEST_P(EvtPairOracleTest, ListsEqualTheOraclesAtEverySplit) {
  const ep::Scenario& c = GetParam();
  const ep::Streams st = ep::generate(c);
  const ep::Lists want = ep::oracle(c, st);
  const size_t n = std::max(st.rec[0].size(), st.rec[1].size());
  ASSERT_LE(n, kBufBytes / 4);  // one fill of the photon buffers
  for (size_t k = 0; k <= n; ++k) {
    SCOPED_TRACE("split after record " + std::to_string(k));
    configure(c);
    run_split(c, st, k);
    EXPECT_EQ(lists(c), want);
  }
}

// A failed growth at each growth of the run in turn, followed by runs that succeed: the lists
// are the oracle's, nothing counted twice and nothing lost.
TEST_P(EvtPairOracleTest, GrowthFailureAtEachGrowthLosesAndRepeatsNothing) {
  const ep::Scenario& c = GetParam();
  const ep::Streams st = ep::generate(c);
  const ep::Lists want = ep::oracle(c, st);
  configure(c);
  g_calls = 0;
  g_fail_at = 0;
  tpxm::set_analysis_realloc(fail_nth);
  run_split(c, st, SIZE_MAX);
  const int growths = g_calls;
  for (int n = 1; n <= growths; ++n) {
    SCOPED_TRACE("failing growth " + std::to_string(n));
    configure(c);  // resets the allocator
    g_calls = 0;
    g_fail_at = n;
    tpxm::set_analysis_realloc(fail_nth);
    EXPECT_EQ(run_through_failures(st), 1);
    EXPECT_EQ(lists(c), want);
  }
  tpxm::set_analysis_realloc(nullptr);
}

// Scenario builders: clocks on the clock TDC (channels base + 0, 1, 2).
ep::Ev fr(uint64_t t, int base = 0) { return {base, t}; }
ep::Ev ln(uint64_t t, int base = 0) { return {base + 1, t}; }
ep::Ev px(uint64_t t, int base = 0) { return {base + 2, t}; }
ep::Ev ph(int chan, uint64_t t) { return {chan, t}; }
ep::Ev gap(ep::Ev e) {
  e.gap = true;
  return e;
}
ep::Ev late(ep::Ev e) {
  e.late = true;
  return e;
}

// A line of pixel clocks every 1000 ticks from line clock l: pixel p ends at l + 1000 (p + 1).
std::vector<ep::Ev> pixel_line(uint64_t l, int pixels, int base = 0) {
  std::vector<ep::Ev> v{ln(l, base)};
  for (int p = 0; p < pixels; ++p) v.push_back(px(l + 1000 * uint64_t(p + 1), base));
  return v;
}
std::vector<ep::Ev> cat(std::initializer_list<std::vector<ep::Ev>> parts) {
  std::vector<ep::Ev> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

ep::Scenario sc(const char* name, std::vector<ep::Ev> ev) {
  ep::Scenario s;
  s.name = name;
  s.ev = std::move(ev);
  return s;
}
template <class F>
ep::Scenario with(ep::Scenario s, F f) {
  f(s);
  return s;
}
ep::Scenario raw(ep::Scenario s) {
  s.raw = true;
  return s;
}

const ep::Scenario kOracleCases[] = {
    sc("secondary_at_the_marker_stored_one_later_held",
       cat({{fr(100)}, pixel_line(1000, 4), {ph(10, 2000), ph(10, 3001), ph(11, 3000)},
            {ph(10, 5500)}})),
    raw(sc("raw_secondary_at_the_marker_stored_one_later_held",
           cat({{fr(100)}, pixel_line(1000, 4), {ph(10, 2000), ph(10, 3001), ph(11, 3000)}})))
    ,
    sc("pixel_clock_255_ignored_256_counted",
       {fr(100), ln(1000), px(1255), ph(3, 1300), ph(10, 1400), px(1511), ph(3, 1600),
        ph(10, 1700), px(2600), ph(3, 2700)}),
    with(sc("left_border_drops_until_the_skipped_pixels_pass",
            cat({{fr(100)}, pixel_line(1000, 6),
                 {ph(3, 1500), ph(3, 2500), ph(3, 3500), ph(10, 1500), ph(10, 2500),
                  ph(10, 3500), ph(10, 4500)}})),
         [](ep::Scenario& s) { s.pixel_skip = 2; }),
    with(sc("time_mode_at_the_line_reference_and_past_the_last_pixel",
            {fr(100), ln(1000), ph(3, 1000), ph(3, 1500), ph(3, 4999), ph(3, 5000),
             ph(10, 1000), ph(10, 1001), ph(10, 4999), ph(10, 5000), ln(6000), ph(10, 6500),
             ln(11000), ph(10, 11200), ln(16000)}),
         [](ep::Scenario& s) { s.pixel_clock = false; }),
    with(sc("time_mode_left_border_and_line_skip",
            {fr(100), ln(1000), ph(3, 1200), ph(10, 1200), ln(6000), ph(3, 8600), ph(10, 8100),
             ph(10, 9999), ln(11000), ph(10, 13000), ln(16000)}),
         [](ep::Scenario& s) {
           s.pixel_clock = false;
           s.pixel_skip = 2;
           s.line_skip = 1;
         }),
    with(sc("time_mode_pixel_time_0_gives_no_position",
            {fr(100), ln(1000), ph(3, 1500), ph(10, 2500), ln(6000), ln(11000)}),
         [](ep::Scenario& s) {
           s.pixel_clock = false;
           s.pixel_time = 0;
         }),
    with(raw(sc("raw_coarse_0_dropped_before_the_first_period_kept_after",
                cat({{fr(100)}, pixel_line(1000, 4),
                     {ph(3, 1500), ph(10, 2500), fr(2 * ep::kOv - 60000),
                      ln(2 * ep::kOv - 50000), px(2 * ep::kOv - 49000),
                      late(ph(10, 2 * ep::kOv - 100)), late(ph(3, 2 * ep::kOv - 50)),
                      px(2 * ep::kOv + 2000), px(2 * ep::kOv + 3000)}}))),
         [](ep::Scenario& s) {
           s.junk = {{0, 0, 3u << 25 | 500u}, {1, 0, 0u << 25 | 700u}, {1, 3000, 0x0301FFFFu}};
         }),
    sc("overflow_on_the_clock_tdc_stops_storing_until_the_next_frame",
       cat({{fr(100)}, pixel_line(1000, 4), {ph(3, 1500), gap(ph(3, 2500)), ph(3, 3500)},
            {ph(10, 1500), ph(10, 2500), ph(10, 3500)}, {fr(10000)}, pixel_line(11000, 4),
            {ph(3, 11500), ph(10, 11500), ph(10, 12500)}})),
    sc("overflow_on_the_other_tdc_stops_storing_until_the_next_frame",
       cat({{fr(100)}, pixel_line(1000, 4), {ph(3, 1500), ph(3, 3500)},
            {ph(10, 1500), gap(ph(10, 2500)), ph(10, 3500)}, {fr(10000)}, pixel_line(11000, 4),
            {ph(3, 11500), ph(10, 11500), ph(10, 12500)}})),
    raw(sc("raw_overflow_record_stops_storing_until_the_next_frame",
           cat({{fr(100)}, pixel_line(1000, 4), {ph(3, 1500), gap(ph(3, 2500)), ph(3, 3500)},
                {ph(10, 1500), ph(10, 3500)}, {fr(10000)}, pixel_line(11000, 4),
                {ph(3, 11500), ph(10, 11500)}}))),
    sc("secondary_runs_out_the_primary_rest_lists_clock_tdc_photons",
       cat({{fr(100)}, pixel_line(1000, 4), {ph(10, 1500)}, pixel_line(6000, 4),
            {ph(3, 6500), ph(3, 7500)}})),
    sc("equal_times_dropped",
       cat({{fr(100)}, pixel_line(1000, 4),
            {ph(3, 1500), ph(3, 1500), ph(3, 1600), ph(10, 1500), ph(10, 1500), ph(10, 1600)}})),
    with(sc("no_reference_channel_every_list_has_positions",
            cat({{fr(100)}, pixel_line(1000, 4), {ph(3, 1500), ph(10, 2500), ph(5, 3500)}})),
         [](ep::Scenario& s) { s.ref = -1; }),
    with(sc("reference_channel_one_word_entries",
            cat({{fr(100)}, pixel_line(1000, 4), {ph(3, 1500), ph(10, 2500), ph(3, 3500)}})),
         [](ep::Scenario& s) { s.ref = 3; }),
    with(sc("clock_on_the_second_tdc_held_photon_on_channel_0",
            cat({{fr(100, 10)}, pixel_line(1000, 4, 10), {ph(0, 2500), ph(0, 3000), ph(1, 3500)},
                 {ph(13, 1500), ph(13, 4500)}})),
         [](ep::Scenario& s) { s.clock_on_second = true; }),
    sc("last_pixel_primary_photon_gets_img_x",
       cat({{fr(100)}, pixel_line(1000, 4), {ph(3, 4500), ph(10, 4500)}, pixel_line(6000, 4)})),
    with(sc("pixel_and_line_dividers",
            cat({{fr(100)}, pixel_line(1000, 8), {ph(10, 1500), ph(10, 4500), ph(3, 6500)},
                 pixel_line(11000, 8), {ph(10, 13500)}, pixel_line(21000, 8),
                 {ph(10, 23500), ph(3, 24500)}})),
         [](ep::Scenario& s) {
           s.pixel_div = 2;
           s.line_div = 2;
         }),
    sc("line_clock_taken_as_pixel_clock_with_a_held_photon",
       cat({{fr(100), ln(1000), px(2000), px(3000), ph(10, 2500), ph(10, 3500)},
            pixel_line(4000, 2), {ph(10, 4800)}})),
    sc("overflow_words_between_photons",
       cat({{fr(100)}, pixel_line(ep::kOv - 2500, 4), {ph(3, ep::kOv - 600), ph(10, ep::kOv + 200),
            ph(10, ep::kOv + 1100)}})),
    with(sc("junk_words_consumed_and_dropped",
            cat({{fr(100)}, pixel_line(1000, 4), {ph(3, 1500), ph(10, 2500)}})),
         [](ep::Scenario& s) {
           s.junk = {{0, 1200, 0x80000000u | 1200u}, {0, 1300, 1300u},
                     {1, 2000, 21u << 24 | 2000u}, {1, 2100, 0xC0000000u}};
         }),
};
INSTANTIATE_TEST_SUITE_P(Scenarios, EvtPairOracleTest, ::testing::ValuesIn(kOracleCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Small lists: every list fills, grows and spills within a scenario ----------------------

// While alive, full lists hold `entries` entries.
class ListBlock {
 public:
  explicit ListBlock(uint32_t entries) { tpxm::set_list_block(entries); }
  ~ListBlock() { tpxm::set_list_block(0); }
  ListBlock(const ListBlock&) = delete;
  ListBlock& operator=(const ListBlock&) = delete;
};

constexpr uint32_t kPortionClose = 2000000;  // photons of a channel that close a portion
constexpr uint32_t kOffsetLo = 1000, kOffsetHi = 3000;

class EvtPairSpillTest : public EvtPairOracleTest {
 protected:
  // The oracle's scenario with lists spilling to files, TDC start offsets, and every channel's
  // open portion two photons short of closing.
  void configure_spilling(const ep::Scenario& c) {
    configure(c);
    tpxm::no_diff_lists_files = 0;
    tpxm::fcs_module_state& sm = tpxm::FCSmod[0];
    sm.tdc_offset_lo = kOffsetLo;
    sm.tdc_offset_hi = kOffsetHi;
    for (int ch = 0; ch < tpxm::max_fifo_rchan; ++ch) sm.chan[ch].portions[0].cnt = kPortionClose - 2;
  }
  // Every entry of channel ch, from its spill file and its memory list.
  static Entries all_entries(int ch) {
    tpxm::chan_list_rec* r = &tpxm::FCSmod[0].chan[ch];
    const uint32_t total = tpxm::photon_count(r);
    Entries out;
    uint32_t* buf = nullptr;
    uint32_t size = 0;
    const int words = r->list_words == 2 ? 2 : 1;
    for (uint32_t at = 0; at < total;) {
      uint32_t n = total - at;
      const int got = words == 2 ? tpxm::copy_pair_list(r, at, &buf, &n, nullptr, nullptr, &size)
                                 : tpxm::copy_diff_list(r, at, &buf, &n, nullptr, nullptr, &size);
      EXPECT_EQ(got, 0);
      if (got != 0 || n == 0) break;
      for (uint32_t k = 0; k < n; ++k)
        out.emplace_back(tpxm::entry_distance(r, at + k, buf[size_t(k) * size_t(words)]),
                         words == 2 ? buf[size_t(k) * 2 + 1] : 0u);
      at += n;
    }
    std::free(buf);
    return out;
  }
  static ep::Lists all_lists(const ep::Scenario& c) {
    ep::Lists out;
    for (const ep::Ev& e : c.ev) {
      const Entries got = all_entries(e.chan);
      if (!got.empty()) out[e.chan] = got;
    }
    return out;
  }
  // The oracle's lists once lists of `block` entries fill: in raw words a list's first fill adds
  // its TDC's start offset to the first distance and takes the first entry's position.
  static ep::Lists filled(const ep::Scenario& c, ep::Lists want, uint32_t block) {
    if (!c.raw) return want;
    for (auto& [ch, e] : want) {
      if (e.size() <= block) continue;
      e[0].first += ch < 10 ? kOffsetLo : kOffsetHi;
      if (ch != c.ref) e[0].second = ep::kNoPos;
    }
    return want;
  }
  // A portion closed on the first channel to reach it: what each channel had then and has
  // appended since make up its list, nothing counted twice.
  static void expect_portions(const ep::Lists& want) {
    const tpxm::fcs_module_state& sm = tpxm::FCSmod[0];
    bool closes = false;
    for (const auto& [ch, e] : want) closes = closes || e.size() >= 2;
    ASSERT_EQ(sm.portion_idx, closes ? 1 : 0);
    if (!closes) return;
    for (const auto& [ch, e] : want) {
      SCOPED_TRACE("channel " + std::to_string(ch));
      const tpxm::chan_list_rec& r = sm.chan[ch];
      EXPECT_EQ(r.portions[0].total + r.portions[1].cnt, e.size());
    }
  }
};

TEST_P(EvtPairSpillTest, SmallListsGrowAndSpillToTheOraclesListsAtEverySplit) {
  const ep::Scenario& c = GetParam();
  const ep::Streams st = ep::generate(c);
  const ep::Lists oracle = ep::oracle(c, st);
  const size_t n = std::max(st.rec[0].size(), st.rec[1].size());
  for (const uint32_t block : {1u, 2u, 5u}) {
    ListBlock small(block);
    const ep::Lists want = filled(c, oracle, block);
    for (size_t k = 0; k <= n; ++k) {
      SCOPED_TRACE("lists of " + std::to_string(block) + ", split after record " +
                   std::to_string(k));
      configure_spilling(c);
      run_split(c, st, k);
      EXPECT_EQ(all_lists(c), want);
      expect_portions(want);
    }
  }
}

// With lists of one entry every stored photon grows its list: its first allocates, each later
// one spills. A failure at each of them in turn, followed by runs that succeed, gives the
// oracle's lists, each photon once.
TEST_P(EvtPairSpillTest, GrowthFailureAtEveryStoredPhotonLosesAndRepeatsNothing) {
  const ep::Scenario& c = GetParam();
  const ep::Streams st = ep::generate(c);
  ListBlock small(1);
  const ep::Lists want = filled(c, ep::oracle(c, st), 1);
  size_t stored = 0;
  for (const auto& [ch, e] : want) stored += e.size();
  // the calls of both kinds of growth in a run without a failure
  configure_spilling(c);
  g_calls = 0;
  g_fail_at = 0;
  tpxm::set_analysis_realloc(fail_nth);
  int spills = 0;
  {
    plat::fs_test::FailNth count(-1, plat::fs_test::kOpen);
    run_split(c, st, SIZE_MAX);
    spills = count.calls();
  }
  const int allocations = g_calls;
  ASSERT_EQ(size_t(allocations + spills), stored) << "one growth per stored photon";
  for (int n = 0; n < allocations + spills; ++n) {
    const bool allocation = n < allocations;
    SCOPED_TRACE((allocation ? "allocation " : "spill ") +
                 std::to_string(allocation ? n : n - allocations));
    configure_spilling(c);
    g_calls = 0;
    g_fail_at = allocation ? n + 1 : 0;
    tpxm::set_analysis_realloc(fail_nth);
    int failures = 0;
    {
      plat::fs_test::FailNth fault(allocation ? -1 : n - allocations, plat::fs_test::kOpen);
      failures = run_through_failures(st);
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(all_lists(c), want);
    expect_portions(want);
  }
  tpxm::set_analysis_realloc(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EvtPairSpillTest, ::testing::ValuesIn(kOracleCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tpxm_test
