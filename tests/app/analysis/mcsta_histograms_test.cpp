#include "app/analysis/mcsta_histograms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/measure/measure_state.h"
#include "app/measure/settings_defaults.h"
#include "app/shell/progress_dialog.h"
#include "tests/app/analysis/mcsta_fixture.h"

namespace tpxm_test {
namespace {

using McstaTest = McstaFixture;

enum class Kind { kSweep, kPeriodic };

struct Scenario {
  const char* name;
  McstaGeometry g;
  std::vector<int64_t> photons;
  std::vector<int64_t> triggers;  // a trigger beyond every photon is appended
};

McstaStream stream_of(const Scenario& s) {
  McstaStream out;
  for (int64_t t : s.photons) out.ph.push_back({t, 0});
  out.tr = s.triggers;
  out.tr.push_back((s.photons.empty() ? 0 : s.photons.back()) + 100000);
  return out;
}

const Scenario kScenarios[] = {
    {"a photon at W is left out, one at a trigger opens the next sweep at 0",
     {.sweep = 100, .width = 10, .bins = 16},
     {1000, 1099, 1100, 1150, 1250},
     {1000, 1050, 1100, 1300}},
    {"photons before the first trigger are skipped",
     {.sweep = 100, .width = 10, .bins = 16},
     {5, 17, 400, 401, 455},
     {400, 900}},
    {"a trigger inside a sweep does not restart it",
     {.sweep = 100, .width = 5, .bins = 64},
     {200, 230, 260, 290, 310, 330},
     {200, 250, 280, 300, 320}},
    {"bins at and beyond mcsta_bins are not counted",
     {.sweep = 100, .width = 10, .bins = 4},
     {10, 20, 39, 40, 45, 99},
     {10}},
    {"positive offset fraction delays the triggers",
     {.sweep = 100, .width = 10, .bins = 16, .offset = 30, .frac = 0.3},
     {100, 125, 131, 160, 250, 331},
     {100, 300}},
    {"negative offset fraction delays the photons",
     {.sweep = 100, .width = 10, .bins = 16, .offset = -30, .frac = -0.3},
     {60, 75, 101, 160, 250, 271},
     {100, 300}},
    {"periodic triggers",
     {.sweep = 40, .width = 4, .bins = 16},
     {0, 3, 50, 51, 89, 90, 99, 100, 139, 141, 220, 299},
     {50, 100, 150, 200, 250, 300}},
    {"a distance beyond 32 bits",
     {.sweep = 1000, .width = 100, .bins = 16},
     {10, 500, 6000000000, 6000000100, 6000000999},
     {10, 6000000050}},
    {"bin width 1 and a sweep longer than the histogram",
     {.sweep = 20000, .width = 1, .bins = 16384},
     {0, 16383, 16384, 17000, 19999, 20000},
     {0}},
};

std::vector<OracleCount> oracle(Kind k, const McstaStream& s, const McstaGeometry& g) {
  return k == Kind::kSweep ? oracle_sweep(s.ph, s.tr, g) : oracle_periodic(s.ph, s.tr, g);
}

// The calculators against the oracle: one call over the whole lists.
TEST_F(McstaTest, HistogramsMatchTheOracle) {
  for (const Scenario& sc : kScenarios) {
    for (Kind k : {Kind::kSweep, Kind::kPeriodic}) {
      SCOPED_TRACE(std::string(sc.name) + (k == Kind::kSweep ? " / sweep" : " / periodic"));
      fresh_lists();
      set_geometry(sc.g);
      const McstaStream s = stream_of(sc);
      feed_all(s);
      EXPECT_EQ(k == Kind::kSweep ? sweep() : periodic(), 0);
      EXPECT_EQ(hist(), oracle_hist(oracle(k, s, sc.g)));
    }
  }
}

// Feeding the lists chunk by chunk during a run, through a small portion limit, and
// interrupting calls by user_abort give the histogram of one call over the whole lists.
TEST_F(McstaTest, AnyChunkingAndInterruptionGivesTheOneShotResult) {
  struct Case {
    const char* name;
    McstaGeometry g;
    uint64_t seed;
    int64_t trigger_gap;
    bool periodic_triggers;
  } cases[] = {
      {"sparse triggers", {.sweep = 300, .width = 7, .bins = 64}, 1, 500, false},
      {"dense triggers inside sweeps", {.sweep = 300, .width = 3, .bins = 256}, 2, 60, false},
      {"periodic", {.sweep = 90, .width = 3, .bins = 32}, 3, 100, true},
      {"offsets", {.sweep = 200, .width = 5, .bins = 64, .offset = 70, .frac = -0.2}, 4, 250,
       false},
      {"triggers denser than photons", {.sweep = 30, .width = 2, .bins = 16}, 5, 6, false},
  };
  std::set<int32_t> stops[2];  // the resume points the interrupted calls stopped at, per rule
  for (const Case& c : cases) {
    for (Kind k : {Kind::kSweep, Kind::kPeriodic}) {
      SCOPED_TRACE(std::string(c.name) + (k == Kind::kSweep ? " / sweep" : " / periodic"));
      const McstaStream s = random_stream(c.seed, 600, 20, c.trigger_gap, c.periodic_triggers, 1, 1);
      auto fresh = [&] {
        fresh_lists();
        set_geometry(c.g);
        tpxm::calc_block_limit = tpxm::kCalcBlockEntries;
        tpxm::user_abort = 0;
      };
      auto call = [&] { return k == Kind::kSweep ? sweep() : periodic(); };
      fresh();
      feed_all(s);
      ASSERT_EQ(call(), 0);
      const std::vector<uint32_t> one_shot = hist();
      EXPECT_EQ(one_shot, oracle_hist(oracle(k, s, c.g)));

      // both lists grow in time order, chunk entries at a time, with a call after each chunk
      for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{61}}) {
        for (uint32_t limit : {1u, 3u, 1000u}) {
          SCOPED_TRACE("chunk " + std::to_string(chunk) + " limit " + std::to_string(limit));
          fresh();
          tpxm::calc_block_limit = limit;
          size_t p = 0, t = 0;
          while (p < s.ph.size() || t < s.tr.size()) {
            for (size_t n = 0; n < chunk && (p < s.ph.size() || t < s.tr.size()); ++n) {
              if (t >= s.tr.size() || (p < s.ph.size() && s.ph[p].t <= s.tr[t])) {
                feed_photons(s.ph, p, p + 1);
                ++p;
              } else {
                feed_triggers(s.tr, t, t + 1);
                ++t;
              }
            }
            const int r = call();
            EXPECT_TRUE(r == 0 || r == -1) << r;
          }
          EXPECT_EQ(call() == -3, false);
          EXPECT_EQ(hist(), one_shot);
        }
      }

      // every call of two-entry portions stopped by user_abort, then resumed
      fresh();
      feed_all(s);
      tpxm::calc_block_limit = 2;
      uint32_t last_p = UINT32_MAX, last_t = UINT32_MAX;
      for (int guard = 0; guard < 100000; ++guard) {
        tpxm::user_abort = 1;
        const int r = call();
        const tpxm::chan_list_rec& pr = rec(0, kPhot);
        if (r == -1 && pr.mcsta_trig_done == 0) continue;  // still before the first trigger
        if (r == 0) break;                            // nothing new left
        ASSERT_EQ(r, 1) << "a call stopped by user_abort";
        stops[k == Kind::kSweep ? 0 : 1].insert(pr.mcsta_resume);
        if (pr.mcsta_read == last_p && pr.mcsta_trig_done == last_t) break;
        last_p = pr.mcsta_read;
        last_t = pr.mcsta_trig_done;
      }
      tpxm::user_abort = 0;
      const int r = call();
      EXPECT_TRUE(r == 0 || r == -1) << r;
      EXPECT_EQ(hist(), one_shot);
    }
  }
  EXPECT_EQ(stops[0], (std::set<int32_t>{0, 1, 2, 3, 4})) << "the sweep rule's resume points";
  EXPECT_EQ(stops[1], (std::set<int32_t>{0, 1, 3})) << "the periodic rule's resume points";
}

TEST_F(McstaTest, PhotonsOfTheFirstPortionAllBeforeTheFirstTriggerRecoverOnTheNextCall) {
  const Scenario sc{"", {.sweep = 100, .width = 10, .bins = 16},
                    {1, 2, 3, 4, 5, 6, 500, 510, 650}, {400, 600}};
  for (Kind k : {Kind::kSweep, Kind::kPeriodic}) {
    SCOPED_TRACE(k == Kind::kSweep ? "sweep" : "periodic");
    fresh_lists();
    set_geometry(sc.g);
    const McstaStream s = stream_of(sc);
    feed_all(s);
    tpxm::calc_block_limit = 4;
    auto call = [&] { return k == Kind::kSweep ? sweep() : periodic(); };
    EXPECT_EQ(call(), -1) << "four photons, all before the trigger";
    EXPECT_EQ(rec(0, kPhot).mcsta_skipped, 4u);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(hist(), oracle_hist(oracle(k, s, sc.g)));
    tpxm::calc_block_limit = tpxm::kCalcBlockEntries;
  }
}

TEST_F(McstaTest, TooFewPhotonsOrTriggersGiveMinusOne) {
  set_geometry({});
  const struct {
    const char* name;
    size_t photons, triggers;
  } cases[] = {{"no photon", 0, 3}, {"one photon", 1, 3}, {"one trigger", 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_lists();
    std::vector<McstaPhoton> ph;
    std::vector<int64_t> tr;
    for (size_t k = 0; k < c.photons; ++k) ph.push_back({int64_t(10 * k + 5)});
    for (size_t k = 0; k < c.triggers; ++k) tr.push_back(int64_t(10 * k));
    feed_photons(ph, 0, ph.size());
    feed_triggers(tr, 0, tr.size());
    EXPECT_EQ(sweep(), -1);
    EXPECT_EQ(periodic(), -1);
  }
  // a trigger channel outside the records, or the photon channel itself
  for (int tc : {-1, tpxm::max_fifo_rchan + 4, kPhot}) {
    st_->mcsta_ref_chan = tc;
    EXPECT_EQ(sweep(), -1) << tc;
  }
}

TEST_F(McstaTest, ImageCellsFromPositionWords) {
  const McstaGeometry g{.sweep = 40, .width = 10, .bins = 4};
  set_geometry(g);
  set_image(3, 2);
  // pixel (x, y): in the image, outside it in x and in y, none; the cell at 65535 stays
  const std::vector<McstaPhoton> ph = {{105, 0u << 16 | 2}, {112, 1u << 16 | 0},
                                       {113, 0u << 16 | 3}, {121, 2u << 16 | 0},
                                       {125, 0xFFFFFFFFu},  {131, 1u << 16 | 1},
                                       {205, 1u << 16 | 1}, {206, 1u << 16 | 1}};
  const std::vector<int64_t> tr = {100, 200, 100000};
  feed_photons(ph, 0, ph.size());
  feed_triggers(tr, 0, tr.size());
  ASSERT_EQ(sweep(), 0) << "the first call allocates the image";
  std::vector<uint16_t>& img = image();
  ASSERT_EQ(img.size(), 3u * 2u * 4u);
  // recalculate over a cell that is full
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "sweep" : "periodic");
    rec(0, kPhot).mimg_pos = 0;  // a fresh image on the next call
    std::vector<uint16_t> start(img.size(), 0);
    ASSERT_EQ(kind == 0 ? sweep() : periodic(), 0);
    const std::vector<uint16_t> want =
        oracle_image(kind == 0 ? oracle_sweep(ph, tr, g) : oracle_periodic(ph, tr, g), ph, 3, 2,
                     4, start);
    EXPECT_EQ(image(), want);
  }
  // a cell at 65535 is left as it is; the others go on counting during the run
  const uint64_t full = (1 * 3 + 1) * 4 + 0;
  fresh_lists();
  feed_photons(ph, 0, 6);
  feed_triggers(tr, 0, 2);
  ASSERT_EQ(periodic(), 0);
  image()[full] = 0xFFFF;
  feed_photons(ph, 6, ph.size());
  feed_triggers(tr, 2, tr.size());
  ASSERT_EQ(periodic(), 0);
  EXPECT_EQ(image()[full], 0xFFFF);
}

TEST_F(McstaTest, ImageCellsOfRandomStreamsMatchTheOracle) {
  const McstaGeometry g{.sweep = 60, .width = 6, .bins = 8};
  for (Kind k : {Kind::kSweep, Kind::kPeriodic}) {
    SCOPED_TRACE(k == Kind::kSweep ? "sweep" : "periodic");
    fresh_lists();
    set_geometry(g);
    set_image(4, 3);
    const McstaStream s = random_stream(9, 800, 5, 70, k == Kind::kPeriodic, 4, 3);
    feed_all(s);
    tpxm::calc_block_limit = 5;
    ASSERT_EQ(k == Kind::kSweep ? sweep() : periodic(), 0);
    EXPECT_EQ(image(), oracle_image(oracle(k, s, g), s.ph, 4, 3, 8,
                                    std::vector<uint16_t>(4 * 3 * 8, 0)));
    tpxm::calc_block_limit = tpxm::kCalcBlockEntries;
  }
}

TEST_F(McstaTest, FailuresGiveMinusThreeAndKeepNothingAllocated) {
  set_geometry({});
  const McstaStream s = random_stream(5, 50, 10, 80, false, 1, 1);
  feed_all(s);
  // the histogram cannot be allocated
  fail_bytes = tpxm::kMcstaHistBins * sizeof(uint32_t);
  qd_test::refuse_allocations(fail_sized);
  EXPECT_EQ(sweep(), -3);
  qd_test::allow_allocations();
  // a list whose start lies in no spill file cannot be read (the portion buffers are released:
  // the leak check sees them)
  for (int ch : {kPhot, trig_}) {
    SCOPED_TRACE(ch == kPhot ? "photon list" : "trigger list");
    tpxm::mcsta_reset();
    rec(0, ch).list_base = 1;
    EXPECT_EQ(sweep(), -3);
    EXPECT_EQ(periodic(), -3);
    rec(0, ch).list_base = 0;
  }
  EXPECT_EQ(sweep(), 0);
}

TEST_F(McstaTest, MemoryOnlyListsKeepWhatTheWalkStillNeeds) {
  set_geometry({.sweep = 100, .width = 10, .bins = 16});
  tpxm::no_diff_lists_files = 1;
  const McstaStream s = random_stream(6, 200, 10, 150, false, 1, 1);
  feed_all(s);
  ASSERT_EQ(sweep(), 0);
  const tpxm::chan_list_rec& pr = rec(0, kPhot);
  EXPECT_EQ(pr.low_water, pr.mcsta_skipped + pr.mcsta_read);
  EXPECT_EQ(rec(0, trig_).low_water, pr.mcsta_trig_done);
  EXPECT_GT(pr.mcsta_trig_done, 1u);

  // after the run the lists no longer hold its start: refused, the histogram kept
  const std::vector<uint32_t> kept = hist();
  tpxm::measure_in_progress = 0;
  EXPECT_EQ(sweep(), -1);
  EXPECT_EQ(hist(), kept);
  // re-analysing a file recalculates from the start
  EXPECT_EQ(sweep(1), 0);
  EXPECT_EQ(hist(), kept);
  tpxm::no_diff_lists_files = 0;
}

TEST_F(McstaTest, AfterTheRunACallRecalculatesFromTheStart) {
  set_geometry({.sweep = 100, .width = 10, .bins = 16});
  const McstaStream s = random_stream(7, 300, 10, 150, false, 1, 1);
  feed_all(s);
  ASSERT_EQ(sweep(), 0);
  const std::vector<uint32_t> first = hist();
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(sweep(), 0);
  EXPECT_EQ(hist(), first) << "not counted twice";
  // a cleared trace (its progress reset) starts the histogram again during a run
  tpxm::measure_in_progress = 1;
  rec(0, kPhot).mcsta_done = 0;
  ASSERT_EQ(sweep(), 0);
  EXPECT_EQ(hist(), first);
}

TEST_F(McstaTest, GrowingImageBuffersKeepTheirCounts) {
  tpxm::max_imgx = 4;
  tpxm::max_imgy = 2;
  tpxm::MIMGpar.time_bins = 3;
  tpxm::mod_active[0] = 1;
  tpxm::mod_active[1] = 0;
  auto& m0 = tpxm::mcs_img_buffer[0];
  m0.assign(3, {});
  m0[0].assign(5, 7);               // grows to 24 cells, the first 5 kept
  m0[1].assign(30, 1);              // large enough: left alone
  tpxm::mcs_img_buffer[1].assign(1, std::vector<uint16_t>(2, 9));  // inactive module
  tpxm::test_mcs_buffers();
  ASSERT_EQ(m0[0].size(), 24u);
  EXPECT_EQ(m0[0][4], 7);
  EXPECT_EQ(m0[0][5], 0);
  EXPECT_EQ(m0[1].size(), 30u);
  EXPECT_TRUE(m0[2].empty()) << "a missing buffer stays missing";
  EXPECT_EQ(tpxm::mcs_img_buffer[1][0].size(), 2u);
  tpxm::mod_active.fill(0);
}

}  // namespace
}  // namespace tpxm_test

namespace tpxm_test {
namespace {

int g_updates = 0;
int cancel_update(int, int, int) {
  ++g_updates;
  return 1;
}

// A Cancel in the progress dialog, or stop action 3 without one, ends the call with 1; the
// next call goes on to the one-shot result.
TEST_F(McstaTest, CancelAndStopActionEndTheCallWithOne) {
  // some 20,000 sweeps: the checks come at every 10,000 photons or sweeps
  const McstaGeometry g{.sweep = 10, .width = 1, .bins = 16};
  const McstaStream s = random_stream(8, 30000, 10, 8, false, 1, 1);
  for (bool dialog : {true, false}) {
    SCOPED_TRACE(dialog ? "Cancel" : "stop action 3");
    fresh_lists();
    set_geometry(g);
    feed_all(s);
    g_updates = 0;
    if (dialog) {
      tpxm::prog_hndl = 5;
      tpxm::set_calc_progress_update(cancel_update);
    } else {
      tpxm::fifo_stop_action = 3;
    }
    EXPECT_EQ(tpxm::calculate_mcsta(st_, 0, 0, 0, 1), 1);
    EXPECT_LT(rec(0, kPhot).mcsta_read, 30000u) << "ended early";
    EXPECT_EQ(g_updates, dialog ? 1 : 0);
    EXPECT_EQ(tpxm::user_abort.load(), dialog ? 0 : 1);
    tpxm::prog_hndl = 0;
    tpxm::set_calc_progress_update(nullptr);
    tpxm::fifo_stop_action = 0;
    tpxm::user_abort = 0;
    EXPECT_EQ(sweep(), 0);
    EXPECT_EQ(hist(), oracle_hist(oracle_sweep(s.ph, s.tr, g)));
  }
}

std::vector<unsigned char> le_record(uint32_t kind, uint32_t word, uint32_t a, uint32_t b) {
  std::vector<unsigned char> out;
  for (uint32_t v : {kind, word, a, b})
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
  return out;
}

// Slot 0's replay of a log of these bytes, written in `dir`: its handle (positive when open).
int open_replay(const std::string& dir, const std::vector<unsigned char>& bytes) {
  const std::string replay = dir + "/replay0.log";
  std::ofstream(replay, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  tpxm::replay_log_file[0] = tpxm::OpenLargeFile(replay.c_str(), 1, 0);
  return tpxm::replay_log_file[0];
}

TEST_F(McstaTest, TheCallIsLoggedAndReplayedFieldByField) {
  set_geometry({});
  const McstaStream s = random_stream(10, 100, 10, 80, false, 1, 1);
  feed_all(s);
  const uint32_t word = uint32_t(kPhot) | uint32_t(trig_) << 8 | 0u << 16;

  // the record of a call: kind 7, the channels and module, the slot's records read, 0
  const std::string path = dir.path() + "/func0.log";
  tpxm::func_log_file[0] = tpxm::OpenLargeFile(path.c_str(), 2, 0);
  ASSERT_GT(tpxm::func_log_file[0], 0);
  tpxm::log_fifo = 0x40;
  st_->rec_read.store(0x01020304);
  ASSERT_EQ(sweep(), 0);
  (void)tpxm::CloseLargeFile(tpxm::func_log_file[0]);
  tpxm::func_log_file[0] = 0;
  tpxm::log_fifo = 0;
  {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(b, le_record(7, word, 0x01020304, 0));
  }

  // the replay: this call's record is taken, another channel's holds the call back, a short
  // record ends the replay
  std::vector<unsigned char> bytes = le_record(7, word, 9, 0);
  const std::vector<unsigned char> other = le_record(7, word + 1, 9, 0);
  bytes.insert(bytes.end(), other.begin(), other.end());
  bytes.insert(bytes.end(), {7, 0, 0, 0, 1, 2});
  ASSERT_GT(open_replay(dir.path(), bytes), 0);
  tpxm::measure_in_progress = 0;  // every call recalculates
  EXPECT_EQ(sweep(), 0);
  EXPECT_EQ(tpxm::replay_log_rec[0].kind, 0u) << "taken";
  EXPECT_EQ(sweep(), 1) << "another channel's record pending";
  EXPECT_EQ(tpxm::replay_log_rec[0].kind, 7u);
  tpxm::run_hist = 0x80;
  EXPECT_EQ(sweep(), 0) << "run_hist lets the call run";
  tpxm::run_hist = 0;
  tpxm::replay_log_rec[0].kind = 0;  // dropped, as the analysis task drops what nobody takes
  EXPECT_EQ(sweep(), 0);
  EXPECT_EQ(tpxm::replay_log_file[0], 0) << "the short record closed the log";
  EXPECT_EQ(hist(), oracle_hist(oracle_sweep(s.ph, s.tr, {})));
}

// What the next record of a replayed log does to a call, a whole record followed by one more of
// this call: taken, held back, or (a short record, or one no calculation can take) the
// replay ends and the call runs.
struct ReplayRow {
  const char* name;
  std::vector<unsigned char> (*next)(uint32_t own);  // the record, from the call's own word
  int result;
  bool open_after;
  uint32_t pending_after;
};

class McstaReplayTest : public McstaFixture, public ::testing::WithParamInterface<ReplayRow> {};

TEST_P(McstaReplayTest, TheNextRecordTakenHeldOrEndingTheReplay) {
  const ReplayRow& row = GetParam();
  set_geometry({});
  const McstaStream s = random_stream(10, 100, 10, 80, false, 1, 1);
  feed_all(s);
  const uint32_t own = uint32_t(kPhot) | uint32_t(trig_) << 8;
  std::vector<unsigned char> bytes = row.next(own);
  if (bytes.size() == size_t{tpxm::kLogRecordBytes}) {
    const std::vector<unsigned char> then = le_record(7, own, 9, 0);
    bytes.insert(bytes.end(), then.begin(), then.end());
  }
  ASSERT_GT(open_replay(dir.path(), bytes), 0);
  EXPECT_EQ(sweep(), row.result);
  EXPECT_EQ(tpxm::replay_log_file[0] > 0, row.open_after);
  EXPECT_EQ(tpxm::replay_log_rec[0].kind, row.pending_after);
  if (row.result == 0) {
    EXPECT_EQ(hist(), oracle_hist(oracle_sweep(s.ph, s.tr, {})));
  }
  if (tpxm::replay_log_file[0] > 0) (void)tpxm::CloseLargeFile(tpxm::replay_log_file[0]);
  tpxm::replay_log_file[0] = 0;
}

const ReplayRow kReplayRows[] = {
    {"own_record_taken", [](uint32_t w) { return le_record(7, w, 9, 0); }, 0, true, 0},
    {"another_channels_record_holds", [](uint32_t w) { return le_record(7, w + 1, 9, 0); }, 1,
     true, 7},
    {"another_calculators_record_holds", [](uint32_t) { return le_record(3, 1, 9, 0); }, 1, true,
     3},
    {"another_modules_record_ends", [](uint32_t w) { return le_record(7, w | 1u << 16, 9, 0); },
     0, false, 0},
    {"kind_0_ends", [](uint32_t w) { return le_record(0, w, 9, 0); }, 0, false, 0},
    {"unknown_kind_ends", [](uint32_t w) { return le_record(9, w, 9, 0); }, 0, false, 0},
    {"short_record_ends",
     [](uint32_t) { return std::vector<unsigned char>{7, 0, 0, 0, 1, 2}; }, 0, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Records, McstaReplayTest, ::testing::ValuesIn(kReplayRows),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tpxm_test
