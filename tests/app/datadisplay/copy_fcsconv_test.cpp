// The hand-over of a conversion's results to the active module: the window switches, the
// record's settings, the used channels, the moved lists, histograms and spill files, the EVT
// curve borrowed from the display buffer, refused buffers and the wait for the module's runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/histogram_init.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/spill_files.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion.h"
#include "app/datadisplay/data_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs.h"
#include "platform/threads/threads.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

// Bits 0 to 4 and bit 6 are set and bit 5 is clear. The EVT test passes 0x01, the decay bit,
// alone.
constexpr uint32_t kAllKinds = 0x5F;  // decay, FCS, FIDA, FILDA, MCS, MCS_TA
// The numbers must agree: three earlier entries and five in memory make 3 + 5 = 8 photons, and the
// lists have room for nine. The spill files written below hold the three earlier entries.
constexpr uint32_t kListEntries = 9, kInMemory = 5, kBase = 3, kPhotons = kBase + kInMemory;
// The test of refused buffers picks a buffer by its byte count, so sizes must differ: 9 list words
// make 36 bytes, 9 micro times 18, 37 FIDA doubles 296, 53 MCS words 212.
constexpr uint32_t kFidaBins = 37, kMcsBins = 53;
constexpr int32_t kTabSize = 1100, kCurveAlloc = 1200;

// Returns a rising ramp, for example 20, 21 ... 28 for filled<uint16_t>(9, 20), so a shifted or
// short copy shows in the last element. The memory comes from calloc and passes to the record it
// is stored in.
template <class T>
T* filled(size_t n, T first) {
  auto* p = static_cast<T*>(std::calloc(n, sizeof(T)));
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<T>(first + static_cast<T>(i));
  return p;
}

// Members are built before the constructor body, so start_row finds the fresh state and the folder
// ready. A test then calls fill_conversion, adds its own changes and runs copy_FCSconv, which
// moves the data from FCSconv to FCSmod[0].
class CopyFcsConv : public ::testing::Test {
  tpxm_test::FreshProgram
      fresh_;  // first: the state after load before everything below and after it

 protected:
  CopyFcsConv() { start_row(dir.path()); }
  // Lifts a refusal that is still in place when a test ends. The body runs before the members are
  // destroyed, so their clean-up can allocate again.
  ~CopyFcsConv() override { qd_test::allow_allocations(); }

  // What each case starts from beside the state after load: an active TPX module in a FIFO
  // mode with its channel records, and the conversion's record.
  static void start_row(const std::string& folder) {
    tpxm_test::create_program_parameter_sets();
    // The slash belongs to the setting, because file names are appended to it directly.
    pdata_dir = folder + "/";
    // Sixteen routing channels are numbered 0 to 15, which puts channels 2 and 5 inside the
    // module's range and channel 40 outside.
    max_fifo_rchan = 16;
    act_mod = 0;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    fifo_module = 1;
    fifo_mode = 1;
    EXPECT_EQ(allocate_photon_state(), 0);
    EXPECT_EQ(init_FCSconv(1), 0);
  }

  // A conversion that found photons in channels 2 and 5 (and 40, beyond the module's routing).
  void fill_conversion(uint32_t flags) {
    fcs_module_state& s = FCSconv;
    s.calc_flags = flags;
    s.mt_clock = 250;
    s.time_unit = 1e-10;
    s.fcs_max_time = 2.5f;
    s.fcs_points = 40;
    s.curve_alloc = kCurveAlloc;
    // Lies above 15 so that the limit applied by the hand-over can be seen.
    s.last_chan = 99;
    s.mcsta_points = 256;
    s.tab_size = kTabSize;
    // realloc takes a null pointer as well as an existing table, so this works whichever of the
    // two init_FCSconv left.
    s.mtau_tab = static_cast<uint64_t*>(std::realloc(s.mtau_tab, kTabSize * sizeof(uint64_t)));
    for (int i = 0; i < kTabSize; ++i) s.mtau_tab[i] = uint64_t(i) * 3;
    s.corr_tab[7] = 777;
    s.no_of_corr_times = 30;
    // Appends at the current count, so the record must be fresh: a second call on it would list
    // the channels twice and overwrite pointers to buffers still in use.
    for (int c : {2, 5, 40}) {
      s.used_chan[s.no_of_used_chan++] = c;
      chan_list_rec& r = s.chan[c];
      r.list_size = kListEntries;
      r.list_words = 1;
      // The values depend on the channel, so a mix-up shows: channel 2 has differences from 200
      // and micro times from 20, channel 5 from 500 and from 50.
      r.diff_list = filled<uint32_t>(kListEntries, 100u * uint32_t(c));
      r.adc_list = filled<uint16_t>(kListEntries, uint16_t(10 * c));
      r.list_cnt = kInMemory;
      r.list_base = kBase;
      r.photon_cnt = kPhotons;
      r.long_dist = static_cast<long_dist_rec*>(std::calloc(2, sizeof(long_dist_rec)));
      // Distances of 2^33 and 2^34 do not fit 32 bits, so a copy that narrowed them would fail the
      // later check.
      r.long_dist[0] = {4, uint64_t{1} << 33};
      r.long_dist[1] = {6, uint64_t{1} << 34};
      r.long_dist_cnt = r.long_dist_cap = 2;
      r.decay_phot_cnt = r.fida_phot_cnt = r.mcs_phot_cnt = kPhotons;
      r.fcs_buf = filled<double>(size_t(kCurveAlloc), 0.5 + c);
      r.fida_hist = filled<double>(kFidaBins, 1.0 + c);
      r.fida_bins = kFidaBins;
      r.fida_used = 20;
      r.filda_hist = filled<double>(kFildaBins, 2.0 + c);
      r.mcs_trace = filled<uint32_t>(kMcsBins, 1000u + uint32_t(c));
      r.mcs_len = r.mcs_bins = kMcsBins;
      chan_list_rec scratch{};
      // This buffer comes from the program's own call, not from calloc, and the loop below fills
      // its first 256 points. A failed ASSERT leaves this helper alone; the calling test goes on.
      ASSERT_TRUE(take_mcsta_histogram(&r, &scratch, 0));
      for (uint32_t k = 0; k < 256; ++k) r.mcsta_hist[k] = k + uint32_t(c);
      r.mcsta_state = 1;
    }
  }

  // A spill file of `bytes` bytes of `fill` under `name`.
  static void write_file(const char* name, size_t bytes, char fill) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr) << name;
    const std::string data(bytes, fill);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  static char* spill_name(const char* kind, int slot, int chan) {
    // The test stores this pointer in a record's file field, so the name needs heap memory that
    // outlives the helper.
    auto* n = static_cast<char*>(std::calloc(kSpillNameSize, 1));
    EXPECT_TRUE(format_spill_name(n, kind, slot, chan));
    return n;
  }

  static chan_list_rec& module_chan(int c) { return FCSmod[0].chan[c]; }
  qd_test::TempDir dir;
};

// With no kind flagged the call must leave both sides alone: the module keeps its channel list and
// the conversion keeps its buffers.
TEST_F(CopyFcsConv, NoKindsChangeNothing) {
  fill_conversion(0);
  for (auto& b : HSTpar) b.enable = 0;
  // A list that differs from the conversion's 2, 5, 40 makes an unwanted overwrite visible.
  FCSmod[0].no_of_used_chan = 1;
  FCSmod[0].used_chan[0] = 9;
  copy_FCSconv();
  for (const auto& b : HSTpar) EXPECT_EQ(b.enable, 0);
  EXPECT_EQ(FCSmod[0].no_of_used_chan, 1);
  EXPECT_EQ(FCSmod[0].used_chan[0], 9);
  EXPECT_EQ(module_chan(2).diff_list, nullptr);
  EXPECT_NE(FCSconv.chan[2].diff_list, nullptr);
  EXPECT_EQ(FCSconv.chan[2].photon_cnt, kPhotons);
}

TEST_F(CopyFcsConv, SwitchesSettingsAndUsedChannelsComeFromTheConversion) {
  fill_conversion(kAllKinds);
  copy_FCSconv();
  // The FCS switch takes two bits, where the other kinds below are switched on with 1.
  EXPECT_EQ(HSTpar[kHstFcs].enable, 0x03);
  EXPECT_EQ(HSTpar[kHstFcs].time_par, 2.5f);
  for (int k : {kHstFida, kHstFilda, kHstMcs, kHstMcsta})
    EXPECT_EQ(HSTpar[size_t(k)].enable, 1) << k;
  const fcs_module_state& d = FCSmod[0];
  EXPECT_EQ(d.calc_flags, kAllKinds);
  EXPECT_EQ(d.mt_clock, 250u);
  EXPECT_EQ(d.fcs_points, 40);
  EXPECT_EQ(d.curve_alloc, kCurveAlloc);
  EXPECT_EQ(d.mcsta_points, 256);
  EXPECT_EQ(d.last_chan, 15);  // limited to the module's routing channels
  // Three channels were listed; 40 is dropped and the order of the others is kept.
  ASSERT_EQ(d.no_of_used_chan, 2);
  EXPECT_EQ(d.used_chan[0], 2);
  EXPECT_EQ(d.used_chan[1], 5);
  EXPECT_EQ(d.tab_size, kTabSize);
  ASSERT_NE(d.mtau_tab, nullptr);
  EXPECT_EQ(d.mtau_tab[kTabSize - 1], uint64_t(kTabSize - 1) * 3);
  ASSERT_NE(d.corr_tab, nullptr);
  EXPECT_EQ(d.corr_tab[7], 777u);
  EXPECT_EQ(d.no_of_corr_times, 30);
  // the channel beyond the module's routing stays with the conversion
  EXPECT_EQ(FCSconv.chan[40].photon_cnt, kPhotons);
}

TEST_F(CopyFcsConv, ListsAndHistogramsMoveAndTheConversionIsLeftEmpty) {
  fill_conversion(kAllKinds);
  copy_FCSconv();
  for (int c : {2, 5}) {
    SCOPED_TRACE(c);
    const chan_list_rec& d = module_chan(c);
    ASSERT_NE(d.diff_list, nullptr);
    ASSERT_NE(d.adc_list, nullptr);
    EXPECT_EQ(d.list_size, kListEntries);
    EXPECT_EQ(d.list_cnt, kInMemory);
    EXPECT_EQ(d.list_base, kBase);
    EXPECT_EQ(d.photon_cnt, kPhotons);
    EXPECT_EQ(d.mod_no, 0);
    // Compares the five entries in memory; the four spare places behind them are not checked.
    for (uint32_t k = 0; k < kInMemory; ++k) {
      EXPECT_EQ(d.diff_list[k], 100u * uint32_t(c) + k);
      EXPECT_EQ(d.adc_list[k], 10 * c + int(k));
    }
    ASSERT_EQ(d.long_dist_cnt, 2u);
    EXPECT_EQ(d.long_dist[1].dist, uint64_t{1} << 34);
    EXPECT_EQ(d.decay_phot_cnt, kPhotons);
    ASSERT_NE(d.fcs_buf, nullptr);
    EXPECT_EQ(d.fcs_buf[40], 40.5 + c);  // the FCS points and the one after them
    // The source holds 41.5 + c here, 43.5 for channel 2, so a zero shows that the copy ended at
    // index 40 although the source buffer has 1200 values.
    EXPECT_EQ(d.fcs_buf[41], 0.0);
    ASSERT_NE(d.fida_hist, nullptr);
    EXPECT_EQ(d.fida_bins, kFidaBins);
    EXPECT_EQ(d.fida_used, 20u);
    // The whole buffer is handed over, not just the 20 bins in use: the last of 37 bins holds 1 +
    // c + 36, which is 39 for channel 2.
    EXPECT_EQ(d.fida_hist[kFidaBins - 1], kFidaBins + c);
    ASSERT_NE(d.filda_hist, nullptr);
    EXPECT_EQ(d.filda_hist[kFildaBins - 1], 2.0 + c + kFildaBins - 1);
    ASSERT_NE(d.mcs_trace, nullptr);
    EXPECT_EQ(d.mcs_len, kMcsBins);
    EXPECT_EQ(d.mcs_trace[kMcsBins - 1], 1000u + uint32_t(c) + kMcsBins - 1);
    const uint32_t* h = mcsta_histogram(&d);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h[255], 255u + uint32_t(c));
    EXPECT_EQ(h[256], 0u);

    const chan_list_rec& s = FCSconv.chan[c];
    for (const void* p :
         {static_cast<const void*>(s.diff_list), static_cast<const void*>(s.adc_list),
          static_cast<const void*>(s.long_dist), static_cast<const void*>(s.fcs_buf),
          static_cast<const void*>(s.fida_hist), static_cast<const void*>(s.filda_hist),
          static_cast<const void*>(s.mcs_trace), static_cast<const void*>(s.mcsta_hist)})
      EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mcsta_histogram(&s), nullptr);
    // One sum stands for five counters, which are all back at 0 if it is 0, as they hold small
    // unsigned numbers.
    EXPECT_EQ(s.photon_cnt + s.list_cnt + s.list_base + s.list_size + s.long_dist_cnt, 0u);
  }
  EXPECT_EQ(FCSconv.no_of_used_chan, 0);
}

TEST_F(CopyFcsConv, SpillFilesAreRenamedToTheModulesOwnOrRemoved) {
  fill_conversion(kAllKinds);
  // channel 2: the conversion spilled; channel 5: it did not, but the module holds a file
  char* conv_diff = spill_name("diff", kConvSpillModule, 2);
  char* conv_adc = spill_name("adc", kConvSpillModule, 2);
  // The files hold the three entries before list_base: 3 * 4 = 12 bytes of differences and 3 * 2 =
  // 6 bytes of micro times.
  write_file(conv_diff, kBase * 4, 'd');
  write_file(conv_adc, kBase * 2, 'a');
  FCSconv.chan[2].diff_file = conv_diff;
  FCSconv.chan[2].adc_file = conv_adc;
  char* old5 = spill_name("diff", 0, 5);
  write_file(old5, 12, 'o');
  module_chan(5).diff_file = old5;
  // The expected name is put together by hand from module 0, channel 2 and app_time in
  // hexadecimal, so it does not depend on format_spill_name.
  const std::string own2 = pdata_dir + "$$diff_M0_C2_" + [] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(app_time));
    return std::string(hex);
  }();
  // The names are copied first, because the pointers now belong to the records and may not be
  // valid after the hand-over.
  const std::string old5_name = old5;
  const std::string conv_diff_name = conv_diff;

  copy_FCSconv();

  ASSERT_NE(module_chan(2).diff_file, nullptr);
  EXPECT_EQ(std::string(module_chan(2).diff_file), own2);
  EXPECT_EQ(plat::fs::file_size(own2.c_str()), kBase * 4);
  EXPECT_FALSE(plat::fs::exists(conv_diff_name.c_str()));
  ASSERT_NE(module_chan(2).adc_file, nullptr);
  EXPECT_EQ(plat::fs::file_size(module_chan(2).adc_file), kBase * 2);
  EXPECT_EQ(FCSconv.chan[2].diff_file, nullptr);
  EXPECT_EQ(FCSconv.chan[2].adc_file, nullptr);
  // the spilled entries are read back from the module's file
  uint32_t word = 0;
  // Entry 0 lies below list_base 3, so it has to come from the file. Four bytes 'd' (0x64) give
  // 0x64646464 in either byte order.
  EXPECT_EQ(fill_diff_list(&module_chan(2), 0, &word, 0, 1), 1);
  EXPECT_EQ(word, 0x64646464u);

  EXPECT_EQ(module_chan(5).diff_file, nullptr);
  EXPECT_FALSE(plat::fs::exists(old5_name.c_str()));
}

TEST_F(CopyFcsConv, ARefusedBufferStaysEmptyAndTheRestIsCopied) {
  struct Case {
    const char* name;
    size_t bytes;  // the size of the refused buffer
    std::function<void(const chan_list_rec&)> check;
  };
  const std::vector<Case> cases = {
      {"photon list", kListEntries * 4,
       [](const chan_list_rec& d) {
         EXPECT_EQ(d.diff_list, nullptr);
         EXPECT_EQ(d.adc_list, nullptr);
         EXPECT_EQ(d.list_size + d.list_cnt, 0u);
         // the counters stand; the entries that were in memory are beyond the lists' reach
         EXPECT_EQ(d.photon_cnt, kPhotons);
         // The base moves from 3 to 8, so base plus entries in memory still equals the photon
         // count: 8 + 0 = 8.
         EXPECT_EQ(d.list_base, kPhotons);
         uint32_t* buf = nullptr;
         uint32_t count = 1, size = 0;
         // Entry 3 was in memory before and now lies below the base of 8 with no file behind it,
         // so the request has to fail.
         EXPECT_EQ(copy_diff_list(const_cast<chan_list_rec*>(&d), kBase, &buf, &count, nullptr,
                                  nullptr, &size),
                   -1);
         EXPECT_NE(d.fcs_buf, nullptr);
       }},
      {"micro times", kListEntries * 2,
       [](const chan_list_rec& d) {
         EXPECT_EQ(d.adc_list, nullptr);
         EXPECT_EQ(d.diff_list, nullptr);
         EXPECT_EQ(d.photon_cnt, kPhotons);
       }},
      {"long distances", 2 * sizeof(long_dist_rec),
       [](const chan_list_rec& d) {
         EXPECT_EQ(d.long_dist, nullptr);
         EXPECT_EQ(d.long_dist_cnt, 0u);
         // The lists are dropped together: without the long distances the differences alone would
         // give wrong times.
         EXPECT_EQ(d.diff_list, nullptr);
       }},
      {"FCS values", size_t(kCurveAlloc) * 8,
       [](const chan_list_rec& d) {
         EXPECT_EQ(d.fcs_buf, nullptr);
         EXPECT_NE(d.fida_hist, nullptr);
         EXPECT_NE(d.diff_list, nullptr);
       }},
      {"FIDA", kFidaBins * 8,
       [](const chan_list_rec& d) {
         EXPECT_EQ(d.fida_hist, nullptr);
         EXPECT_EQ(d.fida_bins + d.fida_used, 0u);
         EXPECT_EQ(d.fida_phot_cnt, kPhotons);
         EXPECT_NE(d.filda_hist, nullptr);
       }},
      {"FILDA", size_t{kFildaBins} * 8,
       [](const chan_list_rec& d) {
         EXPECT_EQ(d.filda_hist, nullptr);
         EXPECT_NE(d.mcs_trace, nullptr);
       }},
      {"MCS", kMcsBins * 4,
       [](const chan_list_rec& d) {
         EXPECT_EQ(d.mcs_trace, nullptr);
         EXPECT_EQ(d.mcs_len, 0u);
         EXPECT_EQ(d.mcs_phot_cnt, kPhotons);
         EXPECT_NE(mcsta_histogram(&d), nullptr);
       }},
      {"MCS_TA", size_t{kMcstaHistBins} * 4,
       [](const chan_list_rec& d) {
         EXPECT_EQ(mcsta_histogram(&d), nullptr);
         EXPECT_NE(d.mcs_trace, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the program back to its state after load for this row, which is why start_row has to
    // run again.
    const tpxm_test::FreshProgram fresh_row;
    start_row(dir.path());
    fill_conversion(kAllKinds);
    const size_t bytes = c.bytes;
    // Set after fill_conversion, so that the histogram requested there is still granted. Channel 5
    // has buffers of the same sizes and is refused too; channel 2 stands for both.
    qd_test::refuse_allocations(
        [bytes](std::string_view site, size_t n) { return site == "analysis" && n == bytes; });
    copy_FCSconv();
    qd_test::allow_allocations();
    c.check(module_chan(2));
    // the conversion's buffers went all the same
    const chan_list_rec& s = FCSconv.chan[2];
    EXPECT_EQ(s.diff_list, nullptr);
    EXPECT_EQ(s.fcs_buf, nullptr);
    EXPECT_EQ(s.fida_hist, nullptr);
    EXPECT_EQ(s.filda_hist, nullptr);
    EXPECT_EQ(s.mcs_trace, nullptr);
    EXPECT_EQ(mcsta_histogram(&s), nullptr);
    EXPECT_EQ(s.photon_cnt, 0u);
  }
}

TEST_F(CopyFcsConv, TheEvtDecayCurveIsBorrowedFromTheDisplayBufferAndSurvivesAClear) {
  free_photon_state();
  evt_module = 121;
  block_length = 64;
  // A channel's curve takes 64 + 2 = 66 words, and one word precedes the first curve, so the
  // buffer has 1 + 16 * 66 = 1057 words.
  const size_t stride = size_t(block_length) + 2;
  disp_buf_size = static_cast<uint32_t>((1 + 16 * stride) * sizeof(uint32_t));
  fifo_disp_buffer[0] = filled<uint32_t>(disp_buf_size / 4, 1u);
  ASSERT_EQ(allocate_photon_state(), 0);
  fill_conversion(0x01);  // decay only
  // the conversion's channel 2 shows its decay in a curve it does not own
  std::vector<uint32_t> conv_curve(64, 5);
  for (int c : {2, 5, 40}) release_mcsta_histogram(&FCSconv.chan[c]);
  FCSconv.chan[2].mcsta_hist = conv_curve.data();
  FCSconv.chan[2].mcsta_borrowed = 1;
  copy_FCSconv();

  chan_list_rec& d = module_chan(2);
  // Channel 2 starts at word 1 + 2 * 66 = 133 of the display buffer. The module must point there
  // and not at the conversion's curve.
  uint32_t* const alias = fifo_disp_buffer[0] + 1 + 2 * stride;
  EXPECT_EQ(d.mcsta_hist, alias);
  EXPECT_EQ(d.mcsta_borrowed, 1);
  EXPECT_EQ(FCSconv.chan[2].mcsta_hist, nullptr);
  EXPECT_EQ(FCSconv.chan[2].mcsta_borrowed, 0);
  // channel 5 had no curve of the conversion: nothing borrowed
  EXPECT_EQ(module_chan(5).mcsta_hist, nullptr);

  // A later clear of the module, and the start of an MCS-TA run of 16384 points on it: the
  // borrowed curve is neither freed nor cleared beyond its own points.
  const uint32_t next = alias[stride];  // the next channel's curve
  free_FCSchan_buffers(&FCSmod[0]);
  HSTpar[kHstMcsta].enable = 1;
  HSTpar[kHstMcsta].mode = 7 << 3;
  FCSmod[0].mcsta_points = 16384;
  init_fcs_tables(0, 82305, kKindsAll);
  EXPECT_EQ(d.mcsta_hist, alias);
  EXPECT_EQ(d.mcsta_borrowed, 1);
  EXPECT_EQ(alias[0], 0u);
  EXPECT_EQ(alias[stride], next);
}

// The module's analysis run that is queued when the hand-over is asked for ends first.
std::atomic<int> g_run_done{0};
std::atomic<uint32_t> g_seen_in_conversion{0};
// Starts at -1, so that a run that did not take place cannot pass for one that read 0.
std::atomic<int> g_seen_word_form{-1}, g_seen_fida_switch{-1};
int slow_run(void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // what the run reads of its module's settings at its end is still the module's own
  g_seen_word_form = FCSmod[0].evt_tdc_pair;
  g_seen_fida_switch = HSTpar[kHstFida].enable;
  g_seen_in_conversion = FCSconv.chan[2].photon_cnt;
  g_run_done = 1;
  // Cleared last, so that whoever sees the module idle also finds the values noted above.
  AnalyzeThreadBusy[0] = 0;
  return 0;
}

// The second suite name lets the threaded test be selected or left out by a test filter.
class CopyFcsConvThreads : public CopyFcsConv {};

TEST_F(CopyFcsConvThreads, AQueuedRunOfTheModuleEndsBeforeTheHandOver) {
  fill_conversion(kAllKinds);
  FCSconv.evt_tdc_pair = 1;
  HSTpar[kHstFida].enable = 0;
  g_run_done = 0;
  // Set before the run is scheduled: the run clears it, and setting it afterwards could overwrite
  // that.
  AnalyzeThreadBusy[0] = 1;
  int id = 0;
  ASSERT_EQ(plat::threads::pool_schedule(slow_run, nullptr, plat::threads::kPriorityHighest, &id),
            0);
  FCSmod[0].analysis_pending = id;
  copy_FCSconv();
  EXPECT_EQ(g_run_done.load(), 1);
  // The run still found the conversion's 8 photons after its 100 ms sleep, so the buffers had not
  // been moved before it ended.
  EXPECT_EQ(g_seen_in_conversion.load(), kPhotons);
  EXPECT_EQ(g_seen_word_form.load(), 0);
  EXPECT_EQ(g_seen_fida_switch.load(), 0);
  EXPECT_EQ(FCSmod[0].evt_tdc_pair, 1);
  EXPECT_EQ(HSTpar[kHstFida].enable, 1);
  EXPECT_EQ(module_chan(2).photon_cnt, kPhotons);
  // The holds must be given back on return.
  EXPECT_EQ(analysis_hold[0].load(), 0);
  EXPECT_EQ(analysis_hold[4].load(), 0);
}

}  // namespace
