// Portions that end early or fail: the next run goes on where the last one stopped, and the
// lists end up as an uninterrupted decoding makes them.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "tests/app/analysis/record_decode_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace decode_test {
namespace {

const Format kFormats[] = {{"32bit_type4", 4}, {"48bit", 2}, {"evt_raw", 8, true}};

// The allocator of the lists, failing once at its n-th call.
int g_calls = 0, g_fail_at = 0;
bool failing_realloc(std::string_view site, size_t) {
  return site == "analysis" && ++g_calls == g_fail_at;
}

TEST_F(DecodeTest, StopAction3AndCancelResumeWithTheNextRun) {
  for (const Format& f : kFormats) {
    std::mt19937 rng(5);
    const auto events = events_for(f, rng, 3000);
    const std::string bytes = f.encode(events);
    for (int how = 0; how < 3; ++how) {
      SCOPED_TRACE(std::string(f.name) + (how == 0   ? " stop action 3"
                                          : how == 1 ? " abort request"
                                                     : " dialog cancel"));
      fresh_slot();
      use(f);
      int ends = 0;
      if (how == 0) {
        tpxm::fifo_stop_action.store(3);
      } else if (how == 1) {
        tpxm::max_ph_read = 10;  // events and the abort request every 11 photons
        tpxm::user_abort.store(1);
      } else {
        plat::ui::reset();
        tpxm::max_ph_read = 100;  // the dialog every 11 photons
        const int d = tpxm::CreateProgressDlg(0, "t", "l", 0, 1, "Cancel");
        ASSERT_GT(d, 0);
        tpxm::prog_hndl.store(d);
        ASSERT_GE(plat::ui::operate_commit(d, plat::ui::panel_ctrls(d).at(1)), 0);
      }
      const RecordStep r =
          live_all(f, bytes, 4096, 500, [&](RecordStep s) { ends += s == RecordStep::end_after; });
      EXPECT_TRUE(r == RecordStep::next || r == RecordStep::end_after);
      EXPECT_GT(ends, how == 2 ? 0 : 10);
      expect_lists(expected(f, events, true), !f.evt(), true);
      if (how == 2) {
        tpxm::DiscardProgressDlg(tpxm::prog_hndl.load());
        tpxm::prog_hndl.store(0);
        plat::ui::reset();
      }
    }
  }
}

TEST_F(DecodeTest, FailedGrowthLeavesTheRecordForTheNextRun) {
  for (const Format& f : kFormats) {
    std::mt19937 rng(9);
    const auto events = events_for(f, rng, 4000);
    const std::string bytes = f.encode(events);
    for (bool live : {true, false}) {
      // Every growth of the run fails once in turn: the first lists of each channel, their
      // micro-time lists and the tables of long distances.
      for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(std::string(f.name) + (live ? " live" : " off-line") + " growth " +
                     std::to_string(n));
        fresh_slot();
        use(f);
        g_calls = 0;
        g_fail_at = n;
        qd_test::refuse_allocations(failing_realloc);
        int fails = 0;
        const auto after = [&](RecordStep s) {
          if (s == RecordStep::fail_slot || s == RecordStep::fail_all) {
            ++fails;
            EXPECT_EQ(ctx.result, -3);
          }
        };
        const RecordStep r = live ? live_all(f, bytes, 700, 300, after)
                                  : offline_all(f, bytes, 1000, after);
        EXPECT_TRUE(r == RecordStep::next || r == RecordStep::end_after);
        EXPECT_LE(fails, 1);
        if (g_calls >= n) {
          EXPECT_EQ(fails, 1);
        }
        Truth want = expected(f, events, live);
        allow_lost_first_marker(&want);
        expect_lists(want, !f.evt(), true);
      }
    }
  }
}

// A record whose list growth fails takes back what it did before: its overflow and its gap
// are counted once when the next run decodes it again.
TEST_F(DecodeTest, FailingRecordIsDecodedAgainWhole) {
  constexpr uint32_t kMtov = 1u << 30, kGap = 1u << 29;
  const auto w32 = [](uint32_t macro, uint32_t ch, uint32_t flags) {
    return macro | ch << 12 | flags;
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint64_t dist1;  // channel 1's distance
    int gaps;
  };
  const Case kCases[] = {
      {"mtov_photon", {w32(100, 0, 0), w32(50, 1, kMtov)}, 4096 + 50, 0},
      {"gap_photon_with_lost_overflow", {w32(3000, 0, 0), w32(20, 1, kGap)}, 4096 + 20, 1},
  };
  const Format f{"32bit_type4", 4};
  for (const Case& c : kCases) {
    std::string bytes;
    for (uint32_t w : c.words) photon_test::put32(bytes, w);
    for (bool live : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (live ? " live" : " off-line"));
      fresh_slot();
      use(f);
      g_calls = 0;
      g_fail_at = 3;  // channel 0's two lists, then channel 1's first
      qd_test::refuse_allocations(failing_realloc);
      int fails = 0;
      const auto after = [&](RecordStep s) { fails += s == RecordStep::fail_slot; };
      if (live) {
        (void)live_all(f, bytes, 4, 2, after);
      } else {
        (void)offline_all(f, bytes, 8, after);
      }
      EXPECT_EQ(fails, 1);
      EXPECT_EQ(tpxm::phot[0].ovfl_cnt, 1u);
      EXPECT_EQ(tpxm::FCSmod[0].gap_cnt.load(), c.gaps);
      EXPECT_EQ(list_distances(tpxm::FCSmod[0].chan[1]), (std::vector<uint64_t>{c.dist1}));
    }
  }
}

}  // namespace
}  // namespace decode_test
