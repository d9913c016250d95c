// The clear command and the zero fill of both banks on a virtual two-bank module in hardware
// mode: both banks filled with the bank in use current again, and a fill that never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/measure/memory_clearing.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/program_state.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/sim/tpx_models.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Differs from zero and from the offset 0x0102, so a single word tells an untouched copy from a
// filled one.
constexpr uint16_t kOldWord = 0x7777;

class ClearMemoryHw : public tpx_test::MemHwTest {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    MemHwTest::SetUp();
    reset_result_doubles();
    create_program_parameter_sets();
    ui::reset();
    ui::set_responder(&responder_);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    reset_display_calls();
    // The real main panel: the clear ends with the statistics check, which sets its button.
    register_program_callbacks();
    meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    ASSERT_GT(meas_panel, 0);
    errmsg_to_screen = 0;

    vm_ = start(112);
    tpx::tpxdata[0]->mode = 0;
    TPXMemConfig mc{};
    ASSERT_EQ(TPX_configure_memory(0, 10, 2, &mc), 0);
    hardware = 1;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    act_mod = 0;
    set_type_properties(112);
    // Block length comes from the layout the library has just configured; the counts below are set
    // by hand and have to agree with each other: 16 blocks in each of 2 banks give 32.
    block_length = mc.block_length;
    max_bank = 2;
    max_page = 4;
    blocks_per_bank = max_block_no = 16;
    total_block = 32;
    can_use_binfo = 1;
    ASSERT_EQ(allocate_page_memory(16 * block_length * 2), 0);
    std::fill(tpx_buf[0].begin(), tpx_buf[0].end(), kOldWord);
    // The two bytes differ, so a copy filled with one repeated byte could not pass for this value.
    offset_value = 0x0102;
  }
  void TearDown() override {
    // The responder is a member of the fixture, so the UI has to let go of it before the fixture
    // is destroyed.
    ui::set_responder(nullptr);
    ui::reset();
    tpxm::program_state_reset();  // the program's tasks end before the library goes
    MemHwTest::TearDown();
  }
  static void set_bank(int32_t bank) {
    parameter_value v{};
    v.i = bank;
    (void)set_system_parameter(SP_MEM_BANK, v);
  }
  // Asks the library rather than reading mem_bank, since the two can differ. The start value -1
  // matches neither bank, so a failed read cannot look like a good one.
  static float library_bank() {
    float v = -1.0f;
    EXPECT_EQ(TPX_get_parameter(0, MEM_BANK, &v), 0);
    return v;
  }

  tpx_sim::VirtualModule vm_;
  ui::ScriptedResponder responder_;
  ReportRecorder reports_;
};

// Both starting banks are needed: a clear that simply ended on bank 0 would pass the first round
// and fail the second.
TEST_F(ClearMemoryHw, ClearFillsBothBanksAndKeepsTheBankInUse) {
  for (int32_t bank : {0, 1}) {
    SCOPED_TRACE(bank);
    set_bank(bank);
    ASSERT_EQ(mem_bank, bank);
    // The first round leaves 0x0102 in the copy, so the old word has to be put back or the second
    // round would prove nothing.
    std::fill(tpx_buf[0].begin(), tpx_buf[0].end(), kOldWord);
    // The counter runs on through both rounds, so the check is on the difference: one fill for
    // each bank, two in all.
    const int fills = vm_.regs->fills_started();
    ClearCallback(0, 0, nullptr, 0);
    ASSERT_GT(cwarn_panel, 0);
    (void)ClearCtrlCallback(cwarn_panel, CWARN_CLEAR, 1, nullptr, 0, 0);
    EXPECT_EQ(vm_.regs->fills_started(), fills + 2);
    EXPECT_EQ(mem_bank, bank);
    EXPECT_EQ(library_bank(), static_cast<float>(bank));
    EXPECT_EQ(tpx_buf[0][0], 0x0102);
    EXPECT_EQ(cwarn_panel, 0);
    EXPECT_TRUE(reports_.reports.empty());
  }
}

TEST_F(ClearMemoryHw, FillThatNeverEndsLeavesPanelAndDataAsTheyWere) {
  vm_.regs->set_fill_time(std::numeric_limits<double>::infinity());
  ClearCallback(0, 0, nullptr, 0);
  // Kept because a completed clear sets cwarn_panel to 0, and the checks below need the number the
  // panel had.
  const int panel = cwarn_panel;
  (void)ClearCtrlCallback(panel, CWARN_CLEAR, 1, nullptr, 0, 0);
  EXPECT_TRUE(ui::panel_exists(panel));
  EXPECT_EQ(cwarn_panel, panel);
  ASSERT_EQ(reports_.reports.size(), 1u);
  EXPECT_NE(reports_.reports[0].text.find("timeout during filling TPX memory"), std::string::npos)
      << reports_.reports[0].text;
  EXPECT_EQ(tpx_buf[0][0], kOldWord);
  EXPECT_EQ(mem_bank, 0);
  EXPECT_TRUE(display_calls.log.empty());
}

// Program and library start on different banks, 1 and 0. The zero fill has to return to the bank
// it found in the library; going back to mem_bank instead would leave the library on 1.
TEST_F(ClearMemoryHw, ZeroFillSwitchesTheLibraryBankOnlyAndBack) {
  set_bank(1);
  ASSERT_EQ(TPX_set_parameter(-1, MEM_BANK, 0.0f), 0);  // the library's bank differs
  const int fills = vm_.regs->fills_started();
  clear_memory_banks();
  EXPECT_EQ(vm_.regs->fills_started(), fills + 2);
  EXPECT_EQ(library_bank(), 0.0f);
  EXPECT_EQ(mem_bank, 1);
  EXPECT_EQ(tpx_buf[0][0], kOldWord);  // the program's copy is not touched
  EXPECT_TRUE(reports_.reports.empty());
}

TEST_F(ClearMemoryHw, ZeroFillThatNeverEndsIsReported) {
  vm_.regs->set_fill_time(std::numeric_limits<double>::infinity());
  clear_memory_banks();
  // The call returns no status, so the report is how the failure shows. One report is expected
  // although there are two banks.
  ASSERT_EQ(reports_.reports.size(), 1u);
  EXPECT_NE(reports_.reports[0].text.find("timeout during filling TPX memory"), std::string::npos);
  EXPECT_EQ(library_bank(), 0.0f);
}

}  // namespace
}  // namespace tpxm_test
