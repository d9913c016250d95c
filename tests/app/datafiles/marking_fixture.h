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

namespace tpxm_test {

inline constexpr int kPages = 4;
inline constexpr int kBlocksPerPage = 4;
inline constexpr int kBlocks = kPages * kBlocksPerPage;
inline constexpr int kPoints = 4;

class MarkingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_total_block_ = tpxm::total_block;
    saved_mom_flags_ = tpxm::MOMpar[0].flags;
    reset_all();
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
    meas_page = 1;
    system_status = 100;
    no_of_steps = 1;
    ASSERT_EQ(allocate_page_memory(2 * kBlocks * kPoints), 0);
  }
  void TearDown() override {
    reset_all();
    tpxm::total_block = saved_total_block_;
    tpxm::MOMpar[0].flags = saved_mom_flags_;
  }

  static void reset_all() {
    using namespace tpxm;
    set_meas_info_alloc_hook(nullptr);
    fifo_disp_buffer.fill(nullptr);  // the tests' buffers are their own
    block_marking_reset();
    page_memory_reset();
    block_bookkeeping_reset();
    stop_info_reset();
    meas_info_index_reset();
    meas_info_reset();
    measure_state_reset();
    system_setter_reset();
    memory_config_reset();
    photon_state_reset();
    photon_buffers_reset();
    histogram_par_reset();
    settings_records_reset();
    error_report_reset();
    no_of_steps = 1;
    mod_state.fill(0);
    rtime = 0.0f;
    for (auto& s : img_clk_slope) s.fill(0);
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

  int32_t saved_total_block_ = 0;
  int32_t saved_mom_flags_ = 0;
};

}  // namespace tpxm_test
