// Test fixture of block marking and the stop-info writers: two active modules with a small
// memory (one bank of 4 pages of 4 blocks of 4 points), the page memory and description tables
// allocated, and every module state the code reads back at its start values afterwards.
#pragma once

#include <gtest/gtest.h>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/block_marking.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/panels/evt_inputs.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {

inline constexpr int kPages = 4;
inline constexpr int kBlocksPerPage = 4;
inline constexpr int kBlocks = kPages * kBlocksPerPage;
inline constexpr int kPoints = 4;

class MarkingFixture : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override { start_case(); }
  // What a case starts from beside the state after load: two modules in use over a small
  // memory with block bookkeeping, reports kept off the screen and out of the file. A row of a
  // table that needs the state after load takes a FreshProgram of its own (with withdraw) and
  // calls it.
  virtual void start_case() {
    using namespace tpxm;
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    mod_active = {1, 1, 0, 0};
    no_of_active_tpx = 2;
    act_mod = 0;
    total_block = kBlocks;
    max_bank = 1;
    max_page = kPages;
    blocks_per_page = kBlocksPerPage;
    blocks_per_bank = kBlocks;
    max_block_no = kBlocks;
    bank_offset = 0;
    can_use_binfo = 1;
    max_curve = kBlocksPerPage;
    max_twin = 1;
    block_length = kPoints;
    ASSERT_EQ(allocate_page_memory(2 * kBlocks * kPoints), 0);
  }
  void TearDown() override { withdraw(); }
  // The display buffers are the tests' own; a fixture that lends more adds it.
  virtual void withdraw() {
    tpxm::fifo_disp_buffer.fill(nullptr);
  }

  // Block mode: no_of_blocks of every numbered description equals the used blocks tied to it.
  static void check_invariant() {
    using namespace tpxm;
    for (int m = 0; m < 2; ++m)
      for (int d = 1; d < no_of_meas_info_blocks; ++d) {
        int tied = 0;
        for (int b = 0; b < kBlocks; ++b)
          if (m_block_used[m][b] >= 5 && m_block_info[m][b]->meas_info_no == d) ++tied;
        ASSERT_EQ(m_minfo[m][d].no_of_blocks, tied) << "module " << m << " description " << d;
      }
  }

  // Blocks of slot m tied to description d.
  static int tied_to(int m, int d) {
    using namespace tpxm;
    int n = 0;
    for (int b = 0; b < kBlocks; ++b)
      if (m_block_used[m][b] >= 5 && m_block_info[m][b]->meas_info_no == d) ++n;
    return n;
  }

};

}  // namespace tpxm_test
