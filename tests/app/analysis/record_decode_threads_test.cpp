// The analysis task's decoding on a pool thread while the user-interface thread reads the
// display buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/app/analysis/record_decode_fixture.h"

namespace decode_test {
namespace {

class RecordDecodeThreads : public DecodeTest {};

TEST_F(RecordDecodeThreads, PoolDecodeBesideADisplayReader) {
  const Format f{"32bit_type4", 4};
  std::mt19937 rng(21);
  const auto events = events_for(f, rng, 20000);
  const std::string bytes = f.encode(events);
  use(f);
  tpxm::FCSmod[0].analysis_pending = 1;  // a pool run: no event processing
  std::atomic<bool> done{false};
  RecordStep step = RecordStep::fail_all;
  std::thread pool([&] {
    step = live_all(f, bytes, 2048, 300);
    done.store(true);
  });
  uint64_t seen = 0;
  while (!done.load()) {
    uint64_t sum = 0;
    for (uint32_t& x : disp) sum += std::atomic_ref<uint32_t>(x).load(std::memory_order_relaxed);
    EXPECT_GE(sum, seen);  // counts only grow
    seen = sum;
  }
  pool.join();
  EXPECT_EQ(step, RecordStep::next);
  tpxm::FCSmod[0].analysis_pending = 0;
  expect_lists(expected(f, events, true), true, true);
}

}  // namespace
}  // namespace decode_test
