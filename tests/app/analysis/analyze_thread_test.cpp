// The analysis task: portions of every format through pool and inline runs, the run kinds, the
// record limit, the calculation gate and the calculator dispatch with its marks and use flags.
#include <functional>
#include <random>

#include "app/analysis/fcs_auto.h"
#include "app/analysis/fcs_tables.h"
#include "tests/app/analysis/analyze_thread_fixture.h"

namespace analyze_test {
namespace {

using namespace tpxm;
using decode_test::kRchan;

const Format kFormats[] = {
    {"48-bit", 2}, {"32-bit type 3", 3}, {"32-bit type 4", 4}, {"EVT normal", 8},
};

// The lists, used channels and use flags a stream leaves behind.
struct Outcome {
  std::vector<std::vector<uint64_t>> dist;
  std::vector<int> used;
  std::vector<int16_t> fida;
  uint64_t analysed = 0, calculated = 0;
};

class AnalyzeStreams : public AnalyzeTask {
 protected:
  // The stream through the task: the read-out delivers up to 1000 records a tick into a
  // buffer of 1024 (released and refilled when full), each tick followed by runs until
  // everything read is analysed. `portion` limits a
  // pool run (0: inline runs of kind -1).
  Outcome feed(const Format& f, const std::string& bytes, uint32_t portion) {
    use(f);
    FCSmod[0].msc_ref_chan = -1;
    FCSmod[0].tcspc_ref_chan = -1;
    make_buffer(f, 1024);
    next_rec = 0;
    const size_t total = bytes.size() / (size_t(f.words()) * 2);
    fcs_module_state& s = FCSmod[0];
    max_ph_read = portion == 0 ? 1u << 30 : portion * uint32_t(f.words()) * 2;
    while (next_rec < total || s.rec_analysed.load() < s.rec_read.load()) {
      (void)fill(f, bytes, 1000);
      while (s.rec_analysed.load() < s.rec_read.load()) {
        const uint64_t before = s.rec_analysed.load();
        EXPECT_EQ(portion == 0 ? run_inline() : run_pool(), 0);
        EXPECT_EQ(AnalyzeThreadBusy[0], 0);
        if (s.rec_analysed.load() == before) {
          ADD_FAILURE() << "no progress";
          return {};
        }
      }
    }
    Outcome o;
    for (int ch = 0; ch < kRchan; ++ch) o.dist.push_back(decode_test::list_distances(s.chan[ch]));
    o.used = used_list();
    o.fida = fida;
    o.analysed = s.rec_analysed.load();
    o.calculated = s.rec_calculated.load();
    return o;
  }
};

TEST_F(AnalyzeStreams, ListsAndFlagsAreTheSameForEveryPortionAndRunKind) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    std::mt19937 rng(54);
    const auto events = decode_test::events_for(f, rng, 3000);
    const std::string bytes = f.encode(events);
    const decode_test::Truth truth = decode_test::expected(f, events, true);
    std::vector<int> want_used;
    for (const auto& [ch, t] : truth.chan)
      if (!t.dist.empty()) want_used.push_back(ch);

    fresh_slot();
    prepare_task();
    const Outcome inline_runs = feed(f, bytes, 0);
    for (int ch = 0; ch < kRchan; ++ch) {
      const auto it = truth.chan.find(ch);
      EXPECT_EQ(inline_runs.dist[size_t(ch)],
                it == truth.chan.end() ? std::vector<uint64_t>{} : it->second.dist)
          << "channel " << ch;
      EXPECT_EQ(inline_runs.fida[size_t(ch)], it == truth.chan.end() ? kUnmarked : 0) << ch;
    }
    EXPECT_EQ(inline_runs.used, want_used);
    EXPECT_EQ(inline_runs.analysed, bytes.size() / (size_t(f.words()) * 2));
    EXPECT_EQ(inline_runs.calculated, inline_runs.analysed) << "inline runs calculate";

    for (const uint32_t portion : {1u, 7u, 4096u, 1u << 20}) {
      SCOPED_TRACE(portion);
      fresh_slot();
      prepare_task();
      const Outcome pool = feed(f, bytes, portion);
      EXPECT_EQ(pool.dist, inline_runs.dist);
      EXPECT_EQ(pool.used, inline_runs.used);
      EXPECT_EQ(pool.fida, inline_runs.fida);
      EXPECT_EQ(pool.analysed, inline_runs.analysed);
      EXPECT_EQ(pool.calculated, 0u) << "pool runs without an armed module leave the calculations";
    }
  }
}

}  // namespace
}  // namespace analyze_test

namespace analyze_test {
namespace {

using namespace tpxm;
using photon_test::Event;

// What a case expects of one run over its records.
struct RunCase {
  const char* name;
  std::function<void()> setup;  // after the records are read
  int kind;                     // -1, -2 inline; 0 pool
  int result;
  uint64_t analysed, calculated;
  int mcsta_calls;
  std::function<void(const AnalyzeTask&)> check = nullptr;
};

// An allocator that refuses the MCS-TA histogram.
void* fail_histogram(void* block, size_t bytes) {
  return bytes == kMcstaHistBins * sizeof(uint32_t) ? nullptr : std::realloc(block, bytes);
}

class AnalyzeCases : public AnalyzeTask {
 protected:
  // 20 photons on channels 0..3 read into slot 0 (32-bit type 4) while a measurement runs, the
  // MCS-TA block on and a trace of it showing channel 1.
  void read_records(const std::vector<Event>& events, const Format& f = {"32-bit", 4}) {
    use(f);
    measure_in_progress = 1;
    FCSmod[0].msc_ref_chan = -1;
    make_buffer(f, 64);
    next_rec = 0;
    (void)read_out(f, f.encode(events), 64);
    show(6, 3, 1);
  }
  static std::vector<Event> photons(int n) {
    std::vector<Event> ev;
    for (int k = 0; k < n; ++k)
      ev.push_back({.macro = uint64_t(100 + 10 * k), .micro = 5, .routing = uint16_t(k % 4)});
    return ev;
  }
};

TEST_F(AnalyzeCases, RunKindsLimitsGateAndDispatch) {
  const RunCase cases[] = {
      {"inline run calculates what it decoded", [] {}, -1, 0, 20, 20, 1,
       [](const AnalyzeTask& t) {
         EXPECT_EQ(t.used_list(), (std::vector<int>{0, 1, 2, 3}));
         EXPECT_EQ(t.msc[1], -1) << "new data of the MCS-TA calculator";
         EXPECT_EQ(t.msc[0], 0) << "first photons clear the flag";
         EXPECT_EQ(FCSmod[0].chan[1].calc_marks, uint32_t{3 << 8 | 4});
         EXPECT_EQ(FCSmod[0].chan[0].calc_marks, 0u);
         EXPECT_NE(FCSmod[0].chan[1].mcsta_hist, nullptr) << "channel 1's MCS-TA histogram";
         EXPECT_EQ(FCSmod[0].chan[0].mcsta_hist, nullptr);
       }},
      {"pool run without an armed module leaves the calculations", [] {}, 0, 0, 20, 0, 0},
      {"pool run while armed calculates without progress", [] {
         tpx_state = 0x80;
         mod_state[0] = 0x80;
       },
       0, 0, 4, 4,
       1,
       [](const AnalyzeTask&) {
         // armed: a fifth of max_ph_read / (2 words x 2)
         EXPECT_NE(FCSmod[0].chan[1].mcsta_hist, nullptr);
       }},
      // (the calculator's histogram cannot be allocated)
      {"a calculator's -3 ends the run", [] { set_analysis_realloc(fail_histogram); }, -1, -3,
       20, 0, 0},
      // the run's result is that of the last channel, which calculates nothing here
      {"a calculator's other result leaves the flag", [] { user_abort = 1; },
       -1, 0, 20, 20, 1, [](const AnalyzeTask& t) { EXPECT_EQ(t.msc[1], 0); }},
      {"gate closed: no block enabled",
       [] {
         HSTpar[kHstMcsta].enable = 0;
       },
       -1, 0, 20, 0, 0},
      {"stop action 3 ends the portion after a photon and calculates nothing",
       [] { fifo_stop_action.store(3); }, -1, 0, 1, 0, 0},
      {"catch-up run reaching the buffer start",
       [] {
         max_ph_read = 1000;
         FCSmod[0].rec_buf_start.store(12);
         FCSmod[0].buf_offset.store(30);
       },
       -2, 0, 12, 0, 0,
       [](const AnalyzeTask&) { EXPECT_EQ(FCSmod[0].buf_offset.load(), 0); }},
      {"record limit cuts the portion", [] { FCSmod[0].rec_limit.store(9); }, -1, 0, 9, 9, 1,
       [](const AnalyzeTask&) { EXPECT_EQ(FCSmod[0].limit_state.load(), 0); }},
      {"record limit reached: limit pending",
       [] {
         FCSmod[0].rec_limit.store(20);
         FCSmod[0].rec_analysed.store(20);
         FCSmod[0].rec_calculated.store(20);
       },
       -1, 0, 20, 20, 0,
       [](const AnalyzeTask&) { EXPECT_EQ(FCSmod[0].limit_state.load(), 1); }},
      {"limit state 2 analyses nothing",
       [] {
         FCSmod[0].rec_limit.store(5);
         FCSmod[0].rec_analysed.store(5);
         FCSmod[0].rec_calculated.store(5);
         FCSmod[0].limit_state.store(2);
       },
       -1, 0, 5, 5, 0},
      {"nothing new after the stop: the slot is complete",
       [] {
         FCSmod[0].rec_analysed.store(20);
         FCSmod[0].rec_calculated.store(3);
         FCSmod[0].buf_offset.store(40);
       },
       -1, 0, 20, 20, 0},
      {"nothing new while armed: not complete",
       [] {
         FCSmod[0].rec_analysed.store(20);
         FCSmod[0].rec_calculated.store(3);
         FCSmod[0].buf_offset.store(40);
         tpx_state = 0x80;
       },
       -1, 0, 20, 3, 0},
      {"replay: a record of a disabled block is dropped at the first channel",
       [] {
         phot_from_file = 1;
         replay_log_rec[0].kind = 6;
       },
       -1, 0, 20, 20, 1, [](const AnalyzeTask&) { EXPECT_EQ(replay_log_rec[0].kind, 0u); }},
      {"replay: a record of an enabled block stays",
       [] {
         phot_from_file = 1;
         replay_log_rec[0].kind = 7;
       },
       -1, 0, 20, 20, 1, [](const AnalyzeTask&) { EXPECT_EQ(replay_log_rec[0].kind, 7u); }},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_slot();
    prepare_task();
    read_records(photons(20));
    max_ph_read = 80;  // pool runs: 80 / (2 x 2) records, armed 4
    c.setup();
    EXPECT_EQ(c.kind < 0 ? run_inline(c.kind) : run_pool(), c.result);
    EXPECT_EQ(AnalyzeThreadBusy[0], 0);
    EXPECT_EQ(FCSmod[0].rec_analysed.load(), c.analysed);
    EXPECT_EQ(FCSmod[0].rec_calculated.load(), c.calculated);
    set_analysis_realloc(nullptr);
    user_abort = 0;
    EXPECT_EQ(FCSmod[0].chan[1].mcsta_hist != nullptr ? 1 : 0, c.mcsta_calls);
    if (c.check) c.check(*this);
  }
}

// The FCS hold: a channel waits for more than 500 new photons and for the rate hold to lift,
// unless the photon file is read to its end. A calculation that runs finds no correlation
// tables here and returns -1, which becomes the run's result.
TEST_F(AnalyzeCases, FcsWaitsForNewPhotonsAndTheRateHold) {
  const struct {
    const char* name;
    int photons;
    bool rate_hold, pending_cross, file_done;
    int result;
  } cases[] = {
      {"500 new photons are held", 500, false, false, false, 0},
      {"501 are calculated", 501, false, false, false, -1},
      {"the rate hold holds 501", 501, true, false, false, 0},
      // called, the calculator finds the replay record not its own and waits (1)
      {"a pending replay record lifts the rate hold", 501, true, true, false, 1},
      {"the end of the photon file calculates 500", 500, false, false, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_slot();
    prepare_task();
    const Format f{"32-bit", 4};
    use(f);
    make_buffer(f, 1024);
    next_rec = 0;
    std::vector<Event> ev;
    for (int k = 0; k < c.photons; ++k)
      ev.push_back({.macro = uint64_t(100 + 10 * k), .micro = 5, .routing = 1});
    (void)read_out(f, f.encode(ev), 1024);
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstMcsta].enable = 0;
    FCSmod[0].mt_clock = 500;
    FCSmod[0].time_unit = 1e-10;
    FCSmod[0].max_corr_time = c.rate_hold ? 1e9 : -1.0;
    if (c.pending_cross) {
      replay_log_file[0] = 1;
      replay_log_rec[0] = {.kind = 2, .data = {1 | 3 << 8, 0, 0}};
    }
    replay_finished[0] = c.file_done ? 1 : 0;
    show(2, 0, 1, 1);
    EXPECT_EQ(run_inline(), c.result);
    EXPECT_EQ(FCSmod[0].chan[1].calc_marks, 1u) << "auto-correlation of trace 0";
    EXPECT_EQ(FCSmod[0].fcs_calc_time == 0, c.rate_hold && !c.pending_cross);
    replay_log_file[0] = 0;
    replay_finished[0] = 0;
  }
}

// Calculating runs of the task leave the origin of the normalisations at the run's start: a
// recalculation after the run (a cycle run, whose stop keeps the FCS state) normalises as one
// after the stop's reset does, and the rate hold still waits between the runs' calculations.
TEST_F(AnalyzeCases, CalculatingRunsKeepTheNormalisationFromTheRunStart) {
  fresh_slot();
  prepare_task();
  const Format f{"32-bit", 4};
  use(f);
  measure_in_progress = 1;
  make_buffer(f, 1 << 15);
  next_rec = 0;
  std::mt19937 rng(41);
  std::vector<Event> ev;
  uint64_t t = 0;
  for (int k = 0; k < 24001; ++k) {
    t += 1 + rng() % 80;
    ev.push_back({.macro = t, .micro = 5, .routing = 1});
  }
  const std::string bytes = f.encode(ev);
  HSTpar[kHstFcs].enable = 2;
  HSTpar[kHstFcs].time_par = 0.05f;  // 1000 ticks of 50 ns
  HSTpar[kHstMcsta].enable = 0;
  fcs_module_state& st = FCSmod[0];
  st.mt_clock = 500;
  st.time_unit = 1e-10;
  st.ovfl_period = 4096 * 500 * 1e-10;
  st.fcs_max_time = HSTpar[kHstFcs].time_par;
  ASSERT_EQ(build_corr_tab(&st, corr_ticks(st.fcs_max_time, 500 * 1e-10)), 0);
  st.max_corr_time = 0.0;
  show(2, 0, 1, 1);
  int calculated = 0;
  for (int portion = 0; portion < 4; ++portion) {
    ASSERT_EQ(read_out(f, bytes, 6000), 6000u);
    const uint32_t before = st.chan[1].fcs_phot_cnt;
    ASSERT_EQ(run_inline(), 0);
    calculated += st.chan[1].fcs_phot_cnt != before ? 1 : 0;
    EXPECT_EQ(st.fcs_start_time, 0.0);
  }
  EXPECT_EQ(calculated, 4);
  // the rate hold counts from the last calculation: a run with few new photons' time waits
  st.max_corr_time = 1.0;
  (void)read_out(f, bytes, 1);
  const uint32_t done = st.chan[1].fcs_phot_cnt;
  ASSERT_EQ(run_inline(), 0);
  EXPECT_EQ(st.chan[1].fcs_phot_cnt, done);

  measure_in_progress = 0;
  no_diff_lists_files = 0;  // the lists after the run are complete in memory
  ASSERT_EQ(calculate_auto_fcs(&st, 0, 0, 0, 0), 0);
  const double norm = st.chan[1].fcs_norm;
  EXPECT_GT(norm, 0.0);
  st.fcs_start_time = 0.0;
  ASSERT_EQ(calculate_auto_fcs(&st, 0, 0, 0, 0), 0);
  EXPECT_EQ(st.chan[1].fcs_norm, norm);
}

// Two FCS cross traces with the same second channel (0): when the lower-indexed trace's first
// channel comes first in the used-channel list, it takes the second channel and the other
// trace waits for a later run; in the other order both are calculated. The correlation, which
// finds no tables here, returns -1: the run's result is that of the last channel (2).
TEST_F(AnalyzeCases, TwoCrossTracesSharingASecondChannelDependOnTheirOrder) {
  const struct {
    const char* name;
    int first_trace_chan;  // first channel of trace 0; trace 1 has the other of 1 and 2
    int result;
  } cases[] = {
      {"trace 0 first in the list: trace 1 waits", 1, 0},
      {"trace 1 first in the list: both calculate", 2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_slot();
    prepare_task();
    const Format f{"32-bit", 4};
    use(f);
    make_buffer(f, 2048);
    next_rec = 0;
    std::vector<Event> ev;
    for (int k = 0; k < 1800; ++k)
      ev.push_back({.macro = uint64_t(100 + 10 * k), .micro = 5, .routing = uint16_t(k % 3)});
    (void)read_out(f, f.encode(ev), 2048);
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstMcsta].enable = 0;
    FCSmod[0].mt_clock = 500;
    FCSmod[0].time_unit = 1e-10;
    FCSmod[0].max_corr_time = -1.0;
    show(2, 0, c.first_trace_chan, 0);
    show(2, 1, 3 - c.first_trace_chan, 0);
    EXPECT_EQ(run_inline(), c.result);
    EXPECT_EQ(used_list(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(FCSmod[0].chan[c.first_trace_chan].calc_marks, uint32_t{0 << 8 | 2});
    EXPECT_EQ(FCSmod[0].chan[3 - c.first_trace_chan].calc_marks, uint32_t{1 << 8 | 2});
  }
}

int g_growths = 0;
void* third_growth_fails(void* block, size_t bytes) {
  if (++g_growths == 3) return nullptr;
  return std::realloc(block, bytes);
}

TEST_F(AnalyzeCases, AFailedGrowthEndsTheRunAndTheNextRunMeetsTheRecordAgain) {
  read_records(photons(20));
  g_growths = 0;
  set_analysis_realloc(third_growth_fails);  // channel 0's two lists, then channel 1's first
  EXPECT_EQ(run_inline(), -3);
  set_analysis_realloc(nullptr);
  EXPECT_EQ(AnalyzeThreadBusy[0], 0);
  EXPECT_EQ(FCSmod[0].rec_analysed.load(), 1u) << "the record before the failing one stays";
  EXPECT_EQ(FCSmod[0].rec_calculated.load(), 0u);
  EXPECT_EQ(FCSmod[0].chan[1].mcsta_hist, nullptr) << "no MCS-TA calculation";
  EXPECT_EQ(run_inline(), 0);
  EXPECT_EQ(FCSmod[0].rec_analysed.load(), 20u);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(FCSmod[0].chan[ch].photon_cnt, 5u) << ch;
}

TEST_F(AnalyzeCases, PortionWithoutChannelKeepsTimesAndList) {
  std::vector<Event> ev(10);
  for (size_t k = 0; k < ev.size(); ++k) ev[k] = {.macro = 50 * k + 1, .invalid = true};
  read_records(ev);
  FCSmod[0].last_phot_time = 1.5;
  EXPECT_EQ(run_inline(), 0);
  EXPECT_EQ(FCSmod[0].rec_analysed.load(), 10u);
  EXPECT_EQ(FCSmod[0].buf_offset.load(), 20);
  EXPECT_EQ(FCSmod[0].last_phot_time, 1.5);
  EXPECT_TRUE(used_list().empty());
}

TEST_F(AnalyzeCases, EvtMemBank6SlotsOfTheFirstTdcDecodeWithoutCalculating) {
  read_records(photons(20), {"EVT normal", 8});
  evt_mode = 0x20;
  mem_bank = 6;
  EXPECT_EQ(run_inline(), 0);
  EXPECT_EQ(FCSmod[0].rec_analysed.load(), FCSmod[0].rec_read.load());
  EXPECT_EQ(FCSmod[0].rec_calculated.load(), 0u);
  EXPECT_EQ(FCSmod[0].chan[1].mcsta_hist, nullptr) << "no MCS-TA calculation";
  mem_bank = 0;
  EXPECT_EQ(run_inline(), 0);  // nothing new, but now the lists are calculated
  EXPECT_NE(FCSmod[0].chan[1].mcsta_hist, nullptr);
}

}  // namespace
}  // namespace analyze_test
