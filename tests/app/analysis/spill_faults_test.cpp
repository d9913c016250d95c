// Spill faults: the n-th open, write or close of a spill fails; every failure is reported and
// leaves files and lists so that the next attempt writes each block exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/fs/fs_fault.h"
#include "tests/app/analysis/channel_lists_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::kListBlock;

struct FaultKind {
  const char* name;
  unsigned kinds;
};

class SpillFaultTest : public ChannelListsTest, public ::testing::WithParamInterface<FaultKind> {};

TEST_P(SpillFaultTest, EveryFailureIsReportedAndOneRetryWritesTheGroundTruth) {
  // The list is full; the spill that the next append makes fails at its n-th call of the kind.
  ASSERT_EQ(append(0, kListBlock, 1, true), 0);
  uint32_t next = kListBlock;
  for (int n = 0;; ++n) {
    ASSERT_LT(n, 20) << "every spill makes a bounded number of calls";
    const size_t popups = responder.shown().size();
    const size_t reported = reports.reports.size();
    const uint32_t base = rec.list_base;
    int fired = 0;
    int r = 0;
    {
      plat::fs_test::FailNth fault(n, GetParam().kinds);
      r = append(next, next + 1, 1, true);
      fired = fault.fired();
    }
    if (fired == 0) {
      ASSERT_EQ(r, 0) << "nothing failed at n = " << n;
      ASSERT_GE(n, 2) << "the difference file and the micro-time file";
      break;
    }
    SCOPED_TRACE(testing::Message() << "n = " << n);
    EXPECT_EQ(r, -3);
    EXPECT_EQ(rec.list_base, base);
    EXPECT_EQ(rec.list_cnt, kListBlock);
    EXPECT_EQ(rec.photon_cnt, next);
    ASSERT_GT(responder.shown().size(), popups);
    EXPECT_EQ(responder.shown()[popups].title, "IO Error");
    ASSERT_EQ(reports.reports.size(), reported + 1);
    const Report& rep = reports.reports.back();
    EXPECT_TRUE(rep.id == "BFILE_OPEN" || rep.id == "BFILE_WRITE") << rep.id;
    ASSERT_EQ(rep.args.size(), 1u);
    EXPECT_TRUE(rep.args[0] == diff_name() || rep.args[0] == adc_name()) << rep.args[0];
    EXPECT_EQ(rep.id == "BFILE_OPEN", GetParam().kinds == plat::fs_test::kOpen);

    // The retry without a fault writes the block once; both files hold the ground truth.
    ASSERT_EQ(append(next, next + 1, 1, true), 0);
    EXPECT_EQ(rec.list_base, base + kListBlock);
    const std::vector<uint32_t> diff = file_entries<uint32_t>(diff_name());
    const std::vector<uint16_t> micro = file_entries<uint16_t>(adc_name());
    ASSERT_EQ(diff.size(), size_t{rec.list_base});
    ASSERT_EQ(micro.size(), size_t{rec.list_base});
    for (uint32_t k = 0; k < rec.list_base; k += 101) {
      ASSERT_EQ(diff[k], truth_dist(k)) << k;
      ASSERT_EQ(micro[k], truth_adc(k)) << k;
    }
    EXPECT_EQ(diff.back(), truth_dist(rec.list_base - 1));
    EXPECT_EQ(micro.back(), truth_adc(rec.list_base - 1));
    // Fill the list again for the next fault.
    next += 1;
    ASSERT_EQ(append(next, rec.list_base + kListBlock, 1, true), 0);
    next = rec.list_base + kListBlock;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpillFaultTest,
                         ::testing::Values(FaultKind{"Open", plat::fs_test::kOpen},
                                           FaultKind{"Write", plat::fs_test::kWrite},
                                           FaultKind{"Close", plat::fs_test::kClose}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tpxm_test
