// Memory-geometry cases of the system-parameter setter over simulated modules: the ADC
// resolution with its refusals, routing shrink, EVT and FIFO-image paths and the clear of the
// measured-data bookkeeping; routing channels, first page, steps and memory bank.
#include "app/params/setter_cases_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/display/traces.h"
#include "app/measure/meas_layout.h"
#include "app/measure/scan_time.h"
#include "app/measure/page_memory.h"
#include "app/params/tpx_par_ids.h"
#include "tests/app/support/report_recorder.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Cases bring the working globals into a known state by hand, call the setter through set(), then
// compare the copies of the result that must agree: parameter table, working global and current
// measurement description.
class MemoryCasesTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    no_of_steps = 1;
  }
  void TearDown() override {
    SystemTest::TearDown();
  }
  static int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }
  static int16_t set(int16_t id, int32_t v) { return set_system_parameter(id, value_of(v)); }
  // One module of `type` in slot 0 with its memory configured at `bits` ADC bits.
  void module(int16_t type, int bits = 8) {
    // configure_memory() takes no arguments, so the module and its bit count must be in place
    // before it runs. A failing ASSERT leaves this helper alone; the calling test runs on.
    use_slots(type, {0});
    ASSERT_EQ(TPX_set_parameter(-1, ADC_RESOLUTION, static_cast<float>(bits)), 0);
    no_of_adc_bits = bits;
    (void)configure_memory();
  }
};

TEST_F(MemoryCasesTest, ResolutionGoesToTheModuleAndTheTimeAxis) {
  module(164);
  ASSERT_EQ(set(SP_ADC_RE, 4096), 0);
  EXPECT_EQ(lib_value(0, ADC_RESOLUTION), 12.0f);
  EXPECT_EQ(no_of_adc_bits, 12);
  EXPECT_EQ(sp_i(SP_ADC_RE), 4096);
  const float tac = read_parameter(syst_params, SP_TAC_R).f;
  const int gain = sp_i(SP_TAC_G);
  // The time per channel is the range over the gain, spread over the 4096 channels, so it has to
  // be recomputed when the resolution changes.
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_TAC_TC).f, tac / gain / 4096.0f);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kAdcResolution), 4096);
  EXPECT_EQ(first_disp_point, 0);
  EXPECT_EQ(last_disp_point, block_length - 1);
  EXPECT_EQ(block_length, 4096);
}

// The first pass sends a bad value while idle, the second a valid one during a measurement. Both
// return -1, but only the bad value is reported. Description number 3 is a marker that would move
// if the setter had begun its work.
TEST_F(MemoryCasesTest, NegativeValueAndRunningMeasurementAreRefusedAndChangeNothing) {
  module(164);
  ASSERT_EQ(set(SP_ADC_RE, 256), 0);
  cur_meas_info_no = 3;
  for (bool running : {false, true}) {
    SCOPED_TRACE(running);
    measure_in_progress = running ? 1 : 0;
    ReportRecorder rec;
    EXPECT_EQ(set(SP_ADC_RE, running ? 4096 : -1), -1);
    EXPECT_EQ(rec.ids(), running ? std::vector<std::string>{}
                                 : std::vector<std::string>{"PARMST_INVPMVAL"});
    EXPECT_EQ(lib_value(0, ADC_RESOLUTION), 8.0f);
    EXPECT_EQ(no_of_adc_bits, 8);
    EXPECT_EQ(sp_i(SP_ADC_RE), 256);
    EXPECT_EQ(cur_meas_info_no, 3);
  }
}

// Bookkeeping as a measurement leaves it: marks, totals and three descriptions in use, the
// current one number 2.
class ResolutionClearTest : public MemoryCasesTest {
 protected:
  void measured() {
    ASSERT_EQ(allocate_page_memory(1 << 16), 0);
    for (size_t b = 0; b < 4; ++b) {
      m_block_used[0][b] = 7;
      m_not_saved[0][b] = 1;
      m_block_info[0][b]->block_type = 1;
      m_block_info[0][b]->meas_info_no = 2;
    }
    // After a clear this 6 is expected to be 0 while the 1 below survives, so a blanket reset of
    // the table would fail.
    m_page_read[0][0] = 6;
    m_page_read[0][1] = 1;  // no read mark: stays
    bank_data_valid[0] = {2, 1};
    m_total_block_used[0] = 4;
    m_total_not_saved[0] = 4;
    m_total_minfo_not_saved[0] = 2;
    rate_meas_no[0] = 2;
    ASSERT_NE(new_meas_info_block(0, 1), nullptr);
    ASSERT_NE(new_meas_info_block(0, 2), nullptr);
    no_of_meas_info_blocks = 3;
    m_minfo[0][2].state = 5;
    m_minfo[0][2].no_of_blocks = 4;
    cur_meas_info_no = 2;
    // Both pointers aim at description 2, which the clear releases. They must be moved to
    // description 0, or later writes go to freed memory.
    m_cur_meas_info[0] = cur_meas_info = m_meas_info[0][2];
  }
  void expect_kept() {
    EXPECT_EQ(m_block_used[0][0], 7);
    EXPECT_EQ(m_total_block_used[0], 4);
    EXPECT_EQ(no_of_meas_info_blocks, 3);
    EXPECT_NE(m_meas_info[0][2], nullptr);
  }
};

TEST_F(ResolutionClearTest, NewBitsDiscardTheMeasuredBookkeeping) {
  module(164, 12);
  measured();
  ASSERT_EQ(set(SP_ADC_RE, 256), 0);
  EXPECT_EQ(m_block_used[0][0], 0);
  EXPECT_EQ(m_not_saved[0][3], 0);
  EXPECT_EQ(m_block_info[0][1]->block_type, 0);
  EXPECT_EQ(m_block_info[0][1]->meas_info_no, 0);
  EXPECT_EQ(m_page_read[0][0], 0);
  EXPECT_EQ(m_page_read[0][1], 1);
  EXPECT_EQ(bank_data_valid[0][0], 0);
  EXPECT_EQ(bank_data_valid[0][1], 1);
  EXPECT_EQ(m_total_block_used[0], 0);
  EXPECT_EQ(m_total_not_saved[0], 0);
  EXPECT_EQ(m_total_minfo_not_saved[0], 0);
  EXPECT_EQ(rate_meas_no[0], -1);
  EXPECT_EQ(m_minfo[0][2].state, 0);
  EXPECT_EQ(m_minfo[0][2].no_of_blocks, 0);
  EXPECT_EQ(m_meas_info[0][1], nullptr);
  EXPECT_EQ(m_meas_info[0][2], nullptr);
  ASSERT_NE(m_meas_info[0][0], nullptr);
  EXPECT_EQ(no_of_meas_info_blocks, 1);
  // the current description is description 0: writing and reading it stays inside live
  // memory (the sanitizer stops a freed block)
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_EQ(cur_meas_info, m_meas_info[0][0]);
  EXPECT_EQ(m_cur_meas_info[0], m_meas_info[0][0]);
  put_meas_info_i16(cur_meas_info, mi::kAdcResolution, 256);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[0][0], mi::kAdcResolution), 256);
}

// Asking for 4096 again at 12 bits leaves the data alone. With was_fifo_meas set the same request
// clears it and resets the flag. The keeping half must run first, because the other half destroys
// the bookkeeping.
TEST_F(ResolutionClearTest, SameBitsKeepItUnlessAFifoRunWasLast) {
  module(164, 12);
  measured();
  ASSERT_EQ(set(SP_ADC_RE, 4096), 0);
  expect_kept();
  was_fifo_meas = 1;
  ASSERT_EQ(set(SP_ADC_RE, 4096), 0);
  EXPECT_EQ(m_block_used[0][0], 0);
  EXPECT_EQ(no_of_meas_info_blocks, 1);
  EXPECT_EQ(was_fifo_meas, 0);
}

// Both rows start at 11 routing bits, one over the limit. 64 x 32 is 6 + 5 bits: Y gives way and X
// stays 64. 2048 x 1 has no Y channels to give, so X is halved to 1024, which is 2^10.
TEST_F(MemoryCasesTest, LargeMemoryGivesUpYThenXChannelsUntilTenRoutingBits) {
  struct Row {
    int32_t x, y, want_x;
  };
  // 172: one 4-Mword large memory, a 14-bit routing limit
  for (const Row r : {Row{64, 32, 64}, Row{2048, 1, 1024}}) {
    SCOPED_TRACE(r.x);
    module(172, 8);
    ncx = r.x;
    ncy = r.y;
    no_of_routing_bits = 11;
    ASSERT_EQ(set_parameter(syst_params, SP_NCX, value_of(r.x)), 0);
    ASSERT_EQ(set_parameter(syst_params, SP_NCY, value_of(r.y)), 0);
    ASSERT_EQ(set(SP_ADC_RE, 4096), 0);
    EXPECT_LE(no_of_routing_bits, 10);
    EXPECT_EQ(ncx, r.want_x);
    EXPECT_EQ(sp_i(SP_NCX), ncx);
    EXPECT_EQ(sp_i(SP_NCY), ncy);
    if (r.y > 1) {
      EXPECT_LT(ncy, r.y);
    }
    EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kRoutingY), ncy);
  }
}

TEST_F(MemoryCasesTest, ScanModesTakeTheScanGeometryAndFlybackFromTheModule) {
  module(172, 8);
  meas_mode = 10;
  scan_module = 1;
  scan_mode = 1;
  col_time = 1e-6f;
  ASSERT_EQ(TPX_set_parameter(-1, SCAN_SIZE_X, 64.0f), 0);
  ASSERT_EQ(TPX_set_parameter(-1, SCAN_SIZE_Y, 32.0f), 0);
  // The word holds Y in its upper 16 bits and X in the lower ones: 4 and 16 give 262160, small
  // enough for a float to carry exactly.
  ASSERT_EQ(TPX_set_parameter(-1, SCAN_FLYBACK, static_cast<float>((4 << 16) | 16)), 0);
  ncx = ncy = 4;
  set(SP_ADC_RE, 256);
  EXPECT_EQ(sp_i(SP_SCAN_X), static_cast<int32_t>(lib_value(0, SCAN_SIZE_X)));
  EXPECT_EQ(sp_i(SP_SCAN_Y), static_cast<int32_t>(lib_value(0, SCAN_SIZE_Y)));
  const auto flyback = static_cast<uint32_t>(lib_value(0, SCAN_FLYBACK));
  EXPECT_EQ(sp_i(SP_FLB_X), static_cast<int32_t>(flyback & 0xFFFF));
  EXPECT_EQ(sp_i(SP_FLB_Y), static_cast<int32_t>(flyback >> 16));
  EXPECT_EQ(ncx, 1);  // without scan routing
  EXPECT_EQ(ncy, 1);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kScanSizeX), scan_x);
  EXPECT_GT(scan_time, col_time);  // the frame time of the module's scan
}

// The request of 4096 does not decide the result here. The bit count is read back from the module
// and the stored channel count is 2 to that power, so 8 bits would give 256.
TEST_F(MemoryCasesTest, EvtMode32SendsMinusOneBitsAndStoresWhatTheModuleReports) {
  module(136, 8);
  evt_mode = 32;
  traces[0].active = 1;  // re-pointed at its buffer: to be read again
  traces[0].valid = 1;
  set(SP_ADC_RE, 4096);
  const float bits = lib_value(0, ADC_RESOLUTION);
  EXPECT_EQ(no_of_adc_bits, static_cast<int32_t>(bits));
  EXPECT_EQ(sp_i(SP_ADC_RE), 1 << static_cast<int>(bits));
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_TAC_R).f,
                  static_cast<float>(lib_value(0, TAC_RANGE) / 1e9));
  EXPECT_EQ(traces[0].valid, 0);
  traces_reset();
}

// The module stays at 8 bits while the working count comes from the request: 4096 is 2^12, so 12.
TEST_F(MemoryCasesTest, FifoImageWithTpxModuleTakesTheBitsFromTheValue) {
  module(164, 8);
  fifo_image_mode = 1;
  image_mode = -1;
  ASSERT_EQ(set(SP_ADC_RE, 4096), 0);
  EXPECT_EQ(lib_value(0, ADC_RESOLUTION), 8.0f);
  EXPECT_EQ(no_of_adc_bits, 12);
  EXPECT_EQ(sp_i(SP_ADC_RE), 4096);
}

// Width, channels and routing share one bank, and the lines are cut to fit. The second row needs
// 16 + 12 + 7 = 35 bits, past a 32-bit integer, so the fit has to settle on one line without
// forming that power in 32 bits.
TEST_F(MemoryCasesTest, FifoImageLinesFitTheBank) {
  struct Row {
    int32_t img_x, img_y, channels, bank;
    int32_t at_most;  // lines left at most
  };
  const Row rows[] = {
      {256, 1000, 256, 1 << 24, 256},  // 2^24 / 2^(8 + 8) lines
      {65536, 1000, 4096, 1 << 24, 1},  // 2^(16 + 12 + routing) is 2^31 or more: one line
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.img_x);
    module(164, 8);
    meas_mode = 13;
    fifo_image_mode = 1;
    image_mode = -1;
    img_bank_length = r.bank;
    ncx = 16;
    ncy = 8;  // routing bits 7 above the resolution
    set(SP_IMG_X, r.img_x);
    set(SP_IMG_Y, r.img_y);
    // Puts the full size back into the table, because the setter calls above may already have
    // trimmed it. The resolution change then has 1000 lines to cut.
    ASSERT_EQ(set_parameter(syst_params, SP_IMG_X, value_of(r.img_x)), 0);
    ASSERT_EQ(set_parameter(syst_params, SP_IMG_Y, value_of(r.img_y)), 0);
    set(SP_ADC_RE, r.channels);
    EXPECT_GE(img_y, 1);
    EXPECT_LE(img_y, r.at_most);
    EXPECT_EQ(sp_i(SP_IMG_Y), img_y);
  }
}

// The stored number and the working count can differ. FIFO mode 2 stores 12 but works with 256
// channels, and image mode stores 9 while the count stays as it was. The other rows cap both: 12
// to 8, 40 to 16, and 5 in Y to 1.
TEST_F(MemoryCasesTest, RoutingChannelsInFifoMomentsAndImageModes) {
  struct Row {
    const char* name;
    int16_t id, fifo, moments, image, master;
    int32_t value, want_stored, want_count;
  };
  const Row rows[] = {
      {"fifo3_8", SP_NCX, 3, 0, 0, 0, 12, 8, 8},
      {"fifo2_256", SP_NCX, 2, 0, 0, 0, 12, 12, 256},
      {"fifo_master_16", SP_NCX, 1, 0, 0, 1, 40, 16, 16},
      {"moments_16", SP_NCX, 0, 1, 0, 0, 40, 16, 16},
      {"fifo_y_1", SP_NCY, 2, 0, 0, 0, 5, 1, 1},
      {"moments_y_1", SP_NCY, 0, 1, 0, 0, 5, 1, 1},
      {"image_only_stores", SP_NCX, 0, 0, 1, 0, 9, 9, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    module(164, 8);
    fifo_mode = r.fifo;
    moments_mode = r.moments;
    image_mode = r.image;
    master_trig_possible = r.master;
    // No other row expects 3, so a 3 at the end means the setter left the count alone.
    ncx = ncy = 3;
    set(r.id, r.value);
    EXPECT_EQ(sp_i(r.id), r.want_stored);
    EXPECT_EQ(r.id == SP_NCX ? ncx : ncy, r.want_count);
  }
}

TEST_F(MemoryCasesTest, FifoRoutingBitsFollowTheStoredCount) {
  module(164, 8);
  fifo_mode = 3;
  set(SP_NCX, 5);
  EXPECT_EQ(no_of_fifo_routing_bits, 3);
}

TEST_F(MemoryCasesTest, RoutingChannelsLimitedByTheBlocksOfABank) {
  module(164, 12);
  ASSERT_EQ(set(SP_NCX, 16384), 0);
  EXPECT_LE(ncx, blocks_per_bank);
  EXPECT_EQ(sp_i(SP_NCX), ncx);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kRoutingX), ncx);
}

// Four time windows share the pages, so the first page may be at most a quarter of max_page; with
// 16 pages that is 4. Page 1000 goes straight into the table so that the channel change has to
// correct it.
TEST_F(MemoryCasesTest, RoutingInTimeWindowModesKeepsThePageInsideItsShareOfThePages) {
  module(164, 8);
  meas_mode = 6;
  ASSERT_EQ(set_parameter(syst_params, SP_TWIN_N, value_of(int32_t{4})), 0);
  ASSERT_EQ(set_parameter(syst_params, SP_PAGE, value_of(int32_t{1000})), 0);
  ASSERT_EQ(set(SP_NCX, 2), 0);
  ASSERT_GE(max_page, 4);
  EXPECT_EQ(meas_page, max_page / 4);
  EXPECT_EQ(sp_i(SP_PAGE), meas_page);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kFirstPage), meas_page);
}

// The steps must fit behind the first page: 16 pages and 8 steps allow 16 - 8 + 1 = 9, so 10 and
// 40 both become 9. Four time windows allow 16 / 4 = 4. A corrected page still returns 0.
TEST_F(MemoryCasesTest, FirstPage) {
  struct Row {
    const char* name;
    int32_t mode, twin, flow, page, want;
  };
  const Row rows[] = {
      {"moved_below_the_steps", 0, 1, 0, 10, 9},
      {"page_1_never_moved", 0, 1, 0, 1, 1},
      {"time_windows_4", 6, 4, 0, 10, 4},
      {"flow_page_1", 9, 1, 1, 7, 1},
      {"beyond_memory", 0, 1, 0, 40, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    max_page = 16;
    no_of_steps = 8;
    meas_mode = r.mode;
    flow_mode = r.flow;
    ASSERT_EQ(set_parameter(syst_params, SP_TWIN_N, value_of(r.twin)), 0);
    EXPECT_EQ(set(SP_PAGE, r.page), 0);
    EXPECT_EQ(meas_page, r.want);
    EXPECT_EQ(sp_i(SP_PAGE), r.want);
    EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kFirstPage), r.want);
  }
}

// From page 3 of 16, 16 - 3 + 1 = 14 pages are left, which caps the first and the scanning row.
// Time windows are capped by the 1024 points of a block. Moments mode raises 5 to 8 but leaves the
// stored 77 alone.
TEST_F(MemoryCasesTest, Steps) {
  struct Row {
    const char* name;
    int32_t mode;
    int16_t scan, moments;
    int32_t value, want_steps, want_stored;
  };
  const Row rows[] = {
      {"pages_left", 0, 0, 0, 20, 14, 14},
      {"time_windows_block_length", 6, 0, 0, 5000, 1024, 1024},
      {"scan_sync_out_without_scan", 10, 0, 0, 300, 300, 300},
      {"scan_sync_out_scanning", 10, 1, 0, 300, 14, 14},
      {"moments_raised_to_8", 15, 0, 1, 5, 8, 77},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    max_page = 16;
    meas_page = 3;
    block_length = 1024;
    meas_mode = r.mode;
    scan_mode = r.scan;
    moments_mode = r.moments;
    steps = 50;
    ASSERT_EQ(set_parameter(syst_params, SP_STEPS, value_of(int32_t{77})), 0);
    EXPECT_EQ(set(SP_STEPS, r.value), 0);
    EXPECT_EQ(no_of_steps, r.want_steps);
    EXPECT_EQ(sp_i(SP_STEPS), r.want_stored);
    // steps is held to one less than the step count: 50 becomes 13 for 14 steps and 7 for 8, and
    // stays 50 for 300.
    EXPECT_EQ(steps, std::min(50, r.want_steps - 1));
    EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kSteps), r.want_steps);
    if (r.moments != 0) {
      for (const MomWindowPar& m : MOMpar) EXPECT_EQ(m.step_count, 8);
    }
  }
}

TEST_F(MemoryCasesTest, MemoryBankMovesTheDecayTraces) {
  module(164, 8);
  blocks_per_bank = 4096;
  blocks_per_page = 16;
  max_curve = 4;
  scan_rout_mode = 1;
  traces[2].page = 2;
  traces[2].frame = 2;
  traces[2].curve = 3;
  ASSERT_EQ(set(SP_MEM_BANK, 1), 0);
  EXPECT_EQ(mem_bank, 1);
  EXPECT_EQ(bank_offset, 4096);
  // Pages, frames and curves count from 1: (2 - 1) * 16 for the page, (2 - 1) * 4 for the frame
  // and 3 - 1 for the curve, on top of the bank's 4096, make 4118.
  EXPECT_EQ(traces[2].block_no, 4096 + 16 + 4 + 2);
  EXPECT_EQ(trace, &traces[7]);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kMemBank), 1);
}

// With 0x40 in evt_mode, bank 2 goes out as 2 + 4 = 6, and mem_bank holds the combined number too,
// not the plain bank.
TEST_F(MemoryCasesTest, EvtBankBitIsSentWithTheBank) {
  module(136, 8);
  evt_mode = 0x40;
  traces[0].block_no = 77;
  set(SP_MEM_BANK, 2);
  EXPECT_EQ(lib_value(0, MEM_BANK), 6.0f);
  EXPECT_EQ(mem_bank, 6);
  EXPECT_EQ(traces[0].block_no, 77);  // EVT modules keep their traces
}

}  // namespace
}  // namespace tpxm_test
