// Test support: a TPX-112 in hardware as module and slot 0 over a virtual module, its memory
// in pages of 4 blocks of 1024 points holding the test pattern in bank 0, the program's layout
// as the library reports it and the page memory allocated.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "app/measure/page_memory.h"
#include "app/program_state.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/fresh_program.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/memory_access.h"
#include "tpxlib/sim/tpx_models.h"

namespace tpxm_test {

class PatternModuleTest : public tpx_test::MemHwTest {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 public:
  static constexpr int32_t kPoints = 1024;  // block length of the configuration
  static constexpr int32_t kPageWords = 4 * kPoints;

 protected:

  void SetUp() override {
    MemHwTest::SetUp();
    reset_result_doubles();
  }
  void TearDown() override {
    tpxm::program_state_reset();  // the program's tasks end before the library goes
    MemHwTest::TearDown();
  }
  // The module with bookkeeping for `total` blocks (block layout from max_block_no on, else
  // page layout) and a copy of `copy_pages` pages.
  void start_pattern_module(int32_t total, int32_t copy_pages) {
    using namespace tpxm;
    vm_ = start(112);
    tpx::tpxdata[0]->mode = 0;
    TPXMemConfig mc{};
    ASSERT_EQ(TPX_configure_memory(0, 10, 2, &mc), 0);
    ASSERT_EQ(mc.block_length, kPoints);
    ASSERT_EQ(mc.blocks_per_frame, 4);
    ASSERT_NE(window(), nullptr);
    for (int32_t a = 0; a < 32 * kPageWords; ++a) window()[a] = tpx_test::pattern(static_cast<uint32_t>(a));
    tpx_sim::mirror_window_on_local_bus(vm_.card, window(), tpx::tpx_priv[0]->mem_size * 2ull);
    hardware = 1;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    adopt_memory_layout(mc);
    page_length = kPageWords;
    bank_offset = 0;
    total_block = total;
    can_use_binfo = total_block >= max_block_no ? 1 : 0;
    ASSERT_EQ(allocate_page_memory(copy_pages * kPageWords * 2), 0);
  }
  // The module's memory changes behind the program's back: every word of bank 0 + 1.
  void change_memory() {
    for (int32_t a = 0; a < 32 * kPageWords; ++a) ++window()[a];
  }
  tpx_sim::VirtualModule vm_;
};

}  // namespace tpxm_test
