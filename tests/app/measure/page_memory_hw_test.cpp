// Page memory against virtual modules in hardware mode: which reads go to the module and which
// to the copy, in the block and the page layout, and the wait for a memory fill on the fake
// clock. Also an EVT block of 65536 points read from the (simulated) module memory.
#include "app/measure/page_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "tests/app/measure/pattern_module_fixture.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/memory_access.h"
#include "tpxlib/sim/tpx_models.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
using tpx_test::pattern;

constexpr uint16_t kUntouched = 0xBEEF;
constexpr int32_t kPoints = PatternModuleTest::kPoints;
constexpr int32_t kPageWords = PatternModuleTest::kPageWords;

class PageMemoryHw : public PatternModuleTest {
 protected:
  // The module with bookkeeping for `total` blocks and a copy of `copy_pages` pages.
  void start_module(int32_t total, int32_t copy_pages = 64) { start_pattern_module(total, copy_pages); }
  // Reads points from..to of block 1 of `page` and tells whether they are the memory's words
  // as first written (0), as changed once (1), or neither (-1).
  int read_generation(int32_t page, int32_t from = 0, int32_t to = kPoints - 1) {
    std::vector<uint16_t> data(kPoints, kUntouched);
    EXPECT_EQ(read_data_block(0, 1, 0, page, from, to, data.data(), 0), 0);
    const uint32_t base = static_cast<uint32_t>(page * kPageWords + kPoints);
    int gen = -1;
    for (int g : {0, 1}) {
      bool all = true;
      for (int32_t i = from; i <= to; ++i)
        all = all && data[i] == static_cast<uint16_t>(pattern(base + i) + g);
      if (all) gen = g;
    }
    return gen;
  }
};

// ---- block layout ----

TEST_F(PageMemoryHw, MeasuredBlockIsReadFromTheModuleOnceThenFromTheCopy) {
  start_module(256);
  ASSERT_EQ(can_use_binfo, 1);
  m_block_used[0][9] = 5;  // page 2, block 1
  EXPECT_EQ(read_generation(2), 0);
  EXPECT_EQ(m_block_used[0][9], 7);
  change_memory();
  EXPECT_EQ(read_generation(2), 0);   // from the copy
  EXPECT_EQ(read_generation(3), 1);   // another block is read from the module
  EXPECT_EQ(m_block_used[0][13], 2);
}

TEST_F(PageMemoryHw, ReadsThatMarkNothing) {
  const struct {
    const char* name;
    int running;
    int32_t from, to;
  } cases[] = {{"partial_read", 0, 0, kPoints - 2}, {"partial_read_from_1", 0, 1, kPoints - 1},
               {"during_a_run", 1, 0, kPoints - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    plat::pci::sim::reset();
    start_module(256);
    measure_in_progress = c.running;
    EXPECT_EQ(read_generation(2, c.from, c.to), 0);
    EXPECT_EQ(m_block_used[0][9], 0);
    change_memory();
    EXPECT_EQ(read_generation(2, c.from, c.to), 1);
    tpx::close();
    tpx::library_detach();
  }
}

TEST_F(PageMemoryHw, LibraryErrorIsPassedOnAndMarksNothing) {
  start_module(256);
  std::vector<uint16_t> data(kPoints, kUntouched);
  // page 40 lies beyond the 32 pages of the bank
  EXPECT_EQ(read_data_block(0, 1, 0, 40, 0, kPoints - 1, data.data(), 0), -16);
  EXPECT_EQ(m_block_used[0][161], 0);
  EXPECT_EQ(data, std::vector<uint16_t>(kPoints, kUntouched));
}

TEST_F(PageMemoryHw, BlockOutsideTheCopyIsReadFromTheModuleEveryTime) {
  start_module(256, 2);  // the copy holds pages 0 and 1
  EXPECT_EQ(read_generation(2), 0);
  EXPECT_EQ(m_block_used[0][9], 0);
  change_memory();
  EXPECT_EQ(read_generation(2), 1);
}

// ---- page layout ----

TEST_F(PageMemoryHw, PageIsReadWholeIntoTheCopyAndMarked) {
  start_module(40);  // 40 entries for the 32 pages of the bank
  ASSERT_EQ(can_use_binfo, 0);
  EXPECT_EQ(read_generation(2), 0);
  EXPECT_EQ(m_page_read[0][2], 6);
  EXPECT_EQ(m_block_used[0][2], 2);
  // the whole page came into the copy
  for (int32_t i = 0; i < kPageWords; ++i)
    ASSERT_EQ(tpx_buf[0][2 * kPageWords + i], pattern(static_cast<uint32_t>(2 * kPageWords + i))) << i;
  change_memory();
  EXPECT_EQ(read_generation(2), 0);
  EXPECT_EQ(read_generation(2, 5, 9), 0);
  EXPECT_EQ(read_generation(3), 1);
}

TEST_F(PageMemoryHw, PageOfBank1IsKeptBehindTheBank0Pages) {
  start_module(80, 64);  // 2 x 40 entries: both banks tracked
  max_bank = 2;
  mem_bank = 1;
  EXPECT_EQ(read_generation(2), 0);
  EXPECT_EQ(m_page_read[0][34], 6);
  EXPECT_EQ(m_page_read[0][2], 0);
  EXPECT_EQ(m_block_used[0][34], 2);
  for (int32_t i = 0; i < kPageWords; ++i)
    ASSERT_EQ(tpx_buf[0][34 * kPageWords + i], pattern(static_cast<uint32_t>(2 * kPageWords + i))) << i;
  EXPECT_EQ(tpx_buf[0][2 * kPageWords], 0);
  change_memory();
  EXPECT_EQ(read_generation(2), 0);
}

TEST_F(PageMemoryHw, PageLayoutReadsThatMarkNothing) {
  const struct {
    const char* name;
    int32_t total, copy_pages;
    int running;
    int32_t page;
  } cases[] = {
      {"during_a_run", 40, 64, 1, 2},
      {"page_beyond_the_entries", 20, 64, 0, 25},  // 20 entries: pages 0..19 tracked
      {"page_beyond_the_copy", 40, 4, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    plat::pci::sim::reset();
    start_module(c.total, c.copy_pages);
    measure_in_progress = c.running;
    const int32_t page = c.page;
    EXPECT_EQ(read_generation(page), 0);
    EXPECT_EQ(std::count(m_page_read[0].begin(), m_page_read[0].end(), 0),
              static_cast<long>(m_page_read[0].size()));
    EXPECT_EQ(std::count(m_block_used[0].begin(), m_block_used[0].end(), 0),
              static_cast<long>(m_block_used[0].size()));
    change_memory();
    EXPECT_EQ(read_generation(page), 1);
    tpx::close();
    tpx::library_detach();
  }
}

// ---- the fill wait ----

TEST_F(PageMemoryHw, FillWaitEndsWithTheFillOrAfter2Point5Seconds) {
  const struct {
    const char* name;
    double fill_time;
    int16_t want;
  } cases[] = {{"fill_ends", 0.5, 0},
               {"fill_never_ends", std::numeric_limits<double>::infinity(), -25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    plat::pci::sim::reset();
    start_module(256);
    vm_.regs->set_fill_time(c.fill_time);
    ASSERT_EQ(TPX_fill_memory(0, -1, -1, 0), 1);
    const double t0 = clock_.time();
    EXPECT_EQ(test_fill_state(), c.want);
    const double waited = clock_.time() - t0;
    if (c.want == 0) {
      EXPECT_LT(waited, 1.0);
    } else {
      EXPECT_GT(waited, 2.5);
      EXPECT_LT(waited, 2.6);
    }
    tpx::close();
    tpx::library_detach();
  }
}

TEST_F(PageMemoryHw, FillWaitPassesTheFirstLibraryErrorAndPollsNoFurther) {
  std::vector<tpx_sim::VirtualModule> ms;
  for (uint32_t slot = 1; slot <= 3; ++slot) ms.push_back(add(112, 0, slot, "A" + std::to_string(slot)));
  attach();
  ASSERT_EQ(init_hardware(), 0);
  int32_t in_use[8] = {1, 0, 1};
  ASSERT_EQ(TPX_set_mode(0, 0, in_use), 0);
  // module 2 fills for ever; the wait never reaches it
  ms[2].regs->set_fill_time(std::numeric_limits<double>::infinity());
  ASSERT_EQ(TPX_fill_memory(2, -1, -1, 0), 1);
  mod_active = {1, 1, 1, 0};
  hardware = 1;
  const double t0 = clock_.time();
  EXPECT_EQ(test_fill_state(), -33);  // module 1 is not in use by the library
  EXPECT_LT(clock_.time() - t0, 0.1);
}

// ---- EVT blocks of 65536 points ----

TEST_F(PageMemoryHw, EvtBlockOf65536PointsIsReadWholeFromTheModule) {
  // the library simulates an EVT-136 histogramming in hardware; the program reads as on
  // hardware
  attach();
  ASSERT_EQ(init_with("SIMULATION = 136\r\nPCI_CARD_NO = 0\r\n"), 0);
  ASSERT_GE(TPX_set_mode(136 + 4096, 1, nullptr), 0);  // the add-on variant
  ASSERT_EQ(TPX_set_parameter(0, 27, 10.0f), 0);        // hardware histogram
  TPXMemConfig mc{};
  ASSERT_EQ(TPX_configure_memory(0, 16, 0, &mc), 0);
  ASSERT_EQ(mc.block_length, 65536);
  hardware = 1;
  evt_module = 136;
  mod_active[0] = 1;
  block_length = 65536;
  max_curve = mc.blocks_per_frame;
  max_frame = 1;
  blocks_per_page = max_curve;
  max_page = 1;
  blocks_per_bank = mc.max_block_no;
  max_bank = 1;
  max_block_no = blocks_per_bank;
  page_length = 2 * 65536 * blocks_per_page;
  total_block = max_block_no;
  can_use_binfo = 1;
  ASSERT_EQ(allocate_page_memory(page_length * 2), 0);
  std::vector<uint16_t> memory(2 * 65536);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint16_t>(i * 3 + 5);
  tpx::sim_memory_write(0, 0, memory.data(), memory.size());  // TDC 1, channel 1: block 2
  std::vector<uint16_t> data(2 * 65536, 0);
  ASSERT_EQ(read_data_block(0, 2, 0, 0, 0, 65535, data.data(), 0), 0);
  EXPECT_EQ(data, memory);
  EXPECT_EQ(m_block_used[0][2], 2);
  // the copy holds it: a changed module memory is not seen again
  std::vector<uint16_t> other(2 * 65536, 1);
  tpx::sim_memory_write(0, 0, other.data(), other.size());
  std::vector<uint16_t> again(2 * 65536, 0);
  ASSERT_EQ(read_data_block(0, 2, 0, 0, 0, 65535, again.data(), 0), 0);
  EXPECT_EQ(again, memory);

  // in the page layout the module cannot give its page whole: the block comes from the
  // module every time and nothing is marked
  total_block = 1;
  can_use_binfo = 0;
  ASSERT_EQ(allocate_page_memory(page_length * 2), 0);
  std::vector<uint16_t> part(2 * 65536, 0);
  ASSERT_EQ(read_data_block(0, 2, 0, 0, 0, 65535, part.data(), 0), 0);
  EXPECT_EQ(part, other);
  EXPECT_EQ(m_page_read[0][0], 0);
  EXPECT_EQ(m_block_used[0][0], 0);
}

}  // namespace
}  // namespace tpxm_test
