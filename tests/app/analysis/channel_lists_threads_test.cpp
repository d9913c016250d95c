// Channel lists shared between threads: in EVT runs of both TDCs with autosave a reader on
// another thread copies ranges while the appender spills under the channel's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/shell/error_report.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/analysis/channel_lists_fixture.h"

namespace tpxm_test {
namespace {

using ChannelListsThreads = ChannelListsTest;

TEST_F(ChannelListsThreads, ACopyWhileTheAppenderSpillsEqualsTheGroundTruth) {
  ASSERT_EQ(plat::threads::lock_new(&rec.lock), plat::threads::kOk);
  const uint32_t total = 2 * tpxm::kListBlock + 1000;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  int copies = 0;

  std::thread appender([&] {
    for (uint32_t k = 0; k < total; ++k) {
      if (tpxm::append_list_entry(kSlot, kChan, &rec, 0, 1, true, truth_dist(k), 0, 0) != 0) {
        failures.fetch_add(1);
        break;
      }
    }
    done.store(true);
  });

  uint32_t* buf = nullptr;
  uint32_t cap = 0;
  uint32_t seed = 12345;
  while (!done.load() && failures.load() == 0) {
    const uint32_t have = tpxm::photon_count(&rec);
    if (have < 2) continue;
    seed = seed * 1103515245u + 12345u;
    // Ranges anywhere: spilled, across list_base and in memory; the newest most often.
    const uint32_t back = (seed >> 8) % std::min<uint32_t>(have, 2 * tpxm::kListBlock);
    const uint32_t first = have - 1 - back;
    uint32_t n = std::min<uint32_t>(have - first, 1 + (seed >> 4) % 4000);
    const uint32_t want = n;
    uint32_t* f = nullptr;
    uint32_t* l = nullptr;
    if (tpxm::copy_diff_list(&rec, first, &buf, &n, &f, &l, &cap) != 0 || n != want) {
      failures.fetch_add(1);
      break;
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (buf[i] != truth_dist(first + i)) {
        ADD_FAILURE() << "entry " << first + i << " of a copy from " << first;
        failures.fetch_add(1);
        break;
      }
    }
    if (failures.load() != 0) break;
    ++copies;
  }
  appender.join();
  std::free(buf);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(copies, 0);
  EXPECT_EQ(rec.list_base, 2 * tpxm::kListBlock);
  EXPECT_TRUE(reports.ids().empty());
}

// A spill that fails on a pool thread returns at once; its popups wait for the user-interface
// thread.
TEST_F(ChannelListsThreads, ASpillFailureOnAnotherThreadQueuesItsPopups) {
  ASSERT_EQ(append(0, tpxm::kListBlock, 1, false), 0);
  int result = 0;
  {
    plat::fs_test::FailNth fault(0, plat::fs_test::kOpen);
    std::thread task([&] { result = append(tpxm::kListBlock, tpxm::kListBlock + 1, 1, false); });
    task.join();
  }
  EXPECT_EQ(result, -3);
  EXPECT_EQ(reports.ids(), std::vector<std::string>{"BFILE_OPEN"});
  EXPECT_TRUE(responder.shown().empty()) << "nothing shown off the user-interface thread";
  tpxm::show_queued_reports();
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown()[0].title, "IO Error");
  tpxm::error_report_reset();
}

}  // namespace
}  // namespace tpxm_test
