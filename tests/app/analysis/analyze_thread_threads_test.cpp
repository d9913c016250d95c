// The analysis task on the real thread pool while the user-interface thread reads out, polls
// the analysis state and reads the used-channel list and the display-state tables.
#include <atomic>
#include <random>

#include "app/analysis/portion_sizing.h"
#include "app/measure/fifo_run_state.h"
#include "tests/app/analysis/analyze_thread_fixture.h"

namespace analyze_test {
namespace {

using namespace tpxm;
using decode_test::kRchan;

// Feeds an encoded record stream to slot 0 and has AnalyzeThreadFunc work through it in pool runs
// while the test thread polls the same state, once for each of two formats. One loop both reads
// out and schedules: it fills the buffer, starts a run when records are waiting and none is
// active, and keeps reading the shared tables through atomics. Once the last run is released, the
// lists are compared with the expected distances.
class AnalyzeTaskThreads : public AnalyzeTask {};

TEST_F(AnalyzeTaskThreads, PoolRunsBesideAPollingReadOut) {
  for (const Format& f : {Format{"32-bit", 4}, Format{"48-bit", 2}}) {
    SCOPED_TRACE(f.name);
    fresh_slot();
    prepare_task();
    use(f);
    measure_in_progress = 1;  // the calculators go on from where they stopped
    std::mt19937 rng(541);
    const auto events = decode_test::events_for(f, rng, 20000);
    const std::string bytes = f.encode(events);
    const decode_test::Truth truth = decode_test::expected(f, events, true);
    make_buffer(f, 2048);
    next_rec = 0;
    show(6, 0, 2);
    tpx_state = 0x80;  // armed: pool runs calculate
    mod_state[0] = 0x80;
    max_ph_read = 5 * 2 * uint32_t(f.words()) * 64;  // 64 records a pool run
    const size_t total = bytes.size() / (size_t(f.words()) * 2);
    fcs_module_state& s = FCSmod[0];
    static int slot = 0;
    int id = 0;
    int seen_used = 0;
    // The id term holds the loop until the last run is finished and released; without it the
    // checks below could read the lists while the pool still writes them.
    while (next_rec < total || s.rec_analysed.load() < s.rec_read.load() || id != 0) {
      if (id != 0) {
        int status = 0;
        ASSERT_EQ(plat::threads::pool_status(id, &status), 0);
        if (status >= plat::threads::kStatusFinished) {
          int value = 0;
          ASSERT_EQ(plat::threads::pool_result(id, &value), 0);
          EXPECT_EQ(value, 0);
          plat::threads::pool_release(id);
          id = 0;
        }
      }
      if (id == 0) {
        (void)fill(f, bytes, 500);
        if (s.rec_analysed.load() < s.rec_read.load()) {
          Cmt_mod_no[0] = 0;
          // The flag goes up before scheduling: set afterwards, it could overwrite the clearing by
          // a fast run and still be 1 at the check after the loop.
          AnalyzeThreadBusy[0] = 1;
          ASSERT_EQ(plat::threads::pool_schedule(AnalyzeThreadFunc, &slot, 0, &id), 0);
        }
      }
      // what the display reads meanwhile
      (void)TestAnalyzeState();
      const int cnt = std::atomic_ref<int32_t>(s.no_of_used_chan).load(std::memory_order_acquire);
      EXPECT_GE(cnt, seen_used) << "the used-channel list never shrinks during a run";
      seen_used = cnt;
      for (int ch = 0; ch < kRchan; ++ch)
        (void)std::atomic_ref<int16_t>(msc[size_t(ch)]).load(std::memory_order_acquire);
    }
    EXPECT_EQ(AnalyzeThreadBusy[0], 0);
    for (int ch = 0; ch < kRchan; ++ch) {
      // A channel missing from the truth must have an empty list, so entries filed under a wrong
      // channel fail too.
      const auto it = truth.chan.find(ch);
      EXPECT_EQ(decode_test::list_distances(s.chan[ch]),
                it == truth.chan.end() ? std::vector<uint64_t>{} : it->second.dist)
          << ch;
    }
    EXPECT_EQ(s.rec_calculated.load(), total);
    EXPECT_NE(s.chan[2].mcsta_hist, nullptr) << "channel 2's MCS-TA histogram";
    EXPECT_EQ(msc[2], -1);
  }
}

}  // namespace
}  // namespace analyze_test
