// Window, stepping, cycle and scan-line cases of the system-parameter setter: window counts
// with their selections and the page of the time-window modes, even-split flags, external
// stepping, cycles and the base file name with its directory probe, accumulation, and the
// polarity word and line compression of scan modules in simulation.
#include "app/params/setter_cases_window.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "app/display/graph_windows.h"
#include "app/measure/meas_layout.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/support/window_records.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Cases give their preconditions with put, which writes the system set directly, and act through
// set or set_name, which go through the setter under test. A side effect seen after set therefore
// comes from the setter and not from the preparation.
class WindowCasesTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    mtrdata.use_mot = 0;
    graph_shown = {};
    // The main graph's style record is the fixture's own member, so a selection cut by the setter
    // can be read straight from graph_shown.
    grdata[kMainGraph].style3d = &graph_shown;
  }
  void TearDown() override {
    SystemTest::TearDown();
  }
  static int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }
  static int16_t set(int16_t id, int32_t v) { return set_system_parameter(id, value_of(v)); }
  // The assertion returns only from this helper; a failed store marks the test as failed but does
  // not stop the calling case.
  static void put(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, value_of(v)), 0);
  }
  static int16_t set_name(const std::string& name) {
    parameter_value v{};
    // The value starts zeroed and at most sizeof v.s - 1 characters are copied, so the last byte
    // stays NUL and a longer name is cut.
    name.copy(v.s, sizeof v.s - 1);
    return set_system_parameter(SP_SPE_FN, v);
  }
  static std::string stored_name() { return read_parameter(syst_params, SP_SPE_FN).s; }
  style3d_par graph_shown{};
};

TEST_F(WindowCasesTest, TimeWindowCountLimitedByThePagesAndThePageFollows) {
  meas_mode = 6;
  max_page = 4;
  // Page 3 lies within the four pages, so the page 1 expected below cannot come from limiting the
  // page to max_page.
  put(SP_PAGE, 3);
  mark_window_records();
  EXPECT_EQ(set(SP_TWIN_N, 8), 0);
  EXPECT_EQ(sp_i(SP_TWIN_N), 4);
  EXPECT_EQ(max_twin, 4);
  EXPECT_EQ(meas_page, 1);
  EXPECT_EQ(sp_i(SP_PAGE), 1);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kFirstPage), 1);
  EXPECT_EQ(updated_windows(), std::vector<int>{2});
  EXPECT_EQ(wind[2].count, 4);
  // outside the time-window modes the count and the page stay
  meas_mode = 0;
  // The first half left the page at 1; it is set to 3 again so that an unwanted return to page 1
  // would show.
  put(SP_PAGE, 3);
  EXPECT_EQ(set(SP_TWIN_N, 8), 0);
  EXPECT_EQ(sp_i(SP_TWIN_N), 8);
  EXPECT_EQ(sp_i(SP_PAGE), 3);
}

TEST_F(WindowCasesTest, WindowCountsLimitTheSelectionOfTheActiveGraphOrTheDisplaySet) {
  struct Row {
    int16_t id;
    int axis;
    int16_t display_id;
    // A pointer to member lets one loop check the same rule on ywin, xwin and twin.
    int32_t style3d_par::*selection;
  };
  const Row rows[] = {{SP_YWIN_N, 1, DI_YWIN, &style3d_par::ywin},
                      {SP_XWIN_N, 0, DI_XWIN, &style3d_par::xwin},
                      {SP_TWIN_N, 2, DI_TWIN, &style3d_par::twin}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    active_gr = &grdata[kMainGraph];
    // Selection 5 lies above the new count of 2 and has to come down to 2, the highest one left.
    graph_shown.*r.selection = 5;
    mark_window_records();
    EXPECT_EQ(set(r.id, 2), 0);
    EXPECT_EQ(graph_shown.*r.selection, 2);
    EXPECT_EQ(updated_windows(), (std::vector<int>{r.axis}));
    EXPECT_EQ(wind[static_cast<size_t>(r.axis)].count, 2);
    graph_shown.*r.selection = 1;
    mark_window_records();
    // The count is already 2 from the call before, yet the axis is expected to be updated again:
    // an unchanged value is not skipped.
    EXPECT_EQ(set(r.id, 2), 0);
    EXPECT_EQ(graph_shown.*r.selection, 1);  // below the count: left alone
    EXPECT_EQ(updated_windows(), (std::vector<int>{r.axis}));

    // With no active graph the limit falls on the display set instead, where the stored selection
    // 5 becomes 2.
    active_gr = nullptr;
    ASSERT_EQ(set_parameter(disp_params, r.display_id, value_of(int32_t{5})), 0);
    EXPECT_EQ(set(r.id, 2), 0);
    EXPECT_EQ(read_parameter(disp_params, r.display_id).i, 2);
  }
}

TEST_F(WindowCasesTest, EvenSplitFlagsStoreAndUpdateTheirAxis) {
  // The records are marked once for all three calls, so the list below gathers one axis from each:
  // 0 for X, 1 for Y and 2 for T.
  mark_window_records();
  EXPECT_EQ(set(SP_X_EQU, 0), 0);
  EXPECT_EQ(set(SP_Y_EQU, 0), 0);
  EXPECT_EQ(set(SP_T_EQU, 0), 0);
  EXPECT_EQ(sp_i(SP_X_EQU) + sp_i(SP_Y_EQU) + sp_i(SP_T_EQU), 0);
  EXPECT_EQ(updated_windows(), (std::vector<int>{0, 1, 2}));
  for (int a : {0, 1, 2}) EXPECT_EQ(wind[static_cast<size_t>(a)].equal, 0) << a;
}

TEST_F(WindowCasesTest, ExternalSteppingNeedsAStepModeAndADevice) {
  struct Row {
    int32_t mode, value;
    uint8_t motors;
    int para;
    int want;
  };
  // Modes 5 and 2 step when either a motor or a stepping parameter is present; the first row has
  // neither. Mode 8 has a motor but the value is 0, and modes 0 and 9 stay off although the value
  // is 1 and a device is there.
  const Row rows[] = {{5, 1, 0, 0, 0}, {5, 1, 1, 0, 1}, {5, 1, 0, 1, 1}, {2, 1, 1, 0, 1},
                      {8, 0, 1, 0, 0}, {0, 1, 1, 3, 0}, {9, 1, 1, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << int{r.motors} << " " << r.para);
    meas_mode = r.mode;
    mtrdata.use_mot = r.motors;
    stepping_para_id = r.para;
    EXPECT_EQ(set(SP_EXTST, r.value), 0);
    // The request is stored as given even where stepping does not come into force: the first row
    // stores 1 while stepping_used stays 0.
    EXPECT_EQ(sp_i(SP_EXTST), r.value);
    EXPECT_EQ(stepping_used, r.want);
    EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kExtStepping), r.want);
  }
  mtrdata.use_mot = 0;
}

TEST_F(WindowCasesTest, CyclesLimitTheCyclesLeftAndGoIntoTheDescription) {
  cycles = 7;
  no_of_steps = 12;
  EXPECT_EQ(set(SP_CYCLES, 3), 0);
  EXPECT_EQ(no_of_cycles, 3u);
  // The cycles left are held to one less than the total: 7 is more than 3 - 1, so it becomes 2.
  EXPECT_EQ(cycles, 2);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kCycles), 3);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kSteps), 12);
  // a flow measurement keeps its accumulation cycles there and the cycles in the step field
  flow_mode = 1;
  flow_accu_cycles = 5;
  EXPECT_EQ(set(SP_CYCLES, 4), 0);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kCycles), 5);
  // The step field now holds the 4 cycles just set, no longer the 12 steps seen before flow mode.
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kSteps), 4);
}

TEST_F(WindowCasesTest, BaseFileNameGetsTheDataDirectoryWhereItsOwnCannotBeWritten) {
  pdata_dir = dir_.path() + "/data/";
  const std::string own = dir_.path() + "/Run_A.wfx";
  // A name without a directory part gets pdata_dir in front, in the stored parameter as well as in
  // base_spec_fname.
  EXPECT_EQ(set_name("Bare_Name.wfx"), 0);
  EXPECT_EQ(stored_name(), pdata_dir + "Bare_Name.wfx");
  EXPECT_EQ(base_spec_fname, pdata_dir + "Bare_Name.wfx");

  // a file of the probe's name in the directory stays as it is
  const std::string probe = dir_.file("temp01.$$$");
  qd_test::write_bytes(probe, "someone's data");
  EXPECT_EQ(set_name(own), 0);
  EXPECT_EQ(stored_name(), own);
  EXPECT_EQ(qd_test::read_bytes(probe), "someone's data");

  {
    // The refused open makes the name's own directory count as not writable, so only the last
    // part, Run_A.wfx, is kept and put behind pdata_dir.
    plat::fs_test::FailNth fail(0, plat::fs_test::kOpen, true, EACCES);
    EXPECT_EQ(set_name(own), 0);
    // Without this check the case could pass with the setter never having tried to open anything.
    EXPECT_GT(fail.fired(), 0);
  }
  EXPECT_EQ(stored_name(), pdata_dir + "Run_A.wfx");
}

TEST_F(WindowCasesTest, FileNameInAFifoModeRestartsThePhotonFileNumbers) {
  use_slots(164, {0, 2});
  meas_mode = 13;
  fifo_mode = 2;
  phot_file_no = {4, 4, 4, 4, 4, 4, 4, 4};
  pdata_dir = dir_.path() + "/";
  EXPECT_EQ(set_name("f.tpx"), 0);
  // Entries 0 and 2, the slots in use, restart at 1, and so do 4 and 6, the same places four
  // further on; the odd entries keep their 4.
  EXPECT_EQ(phot_file_no, (std::array<int32_t, kNameSlots>{1, 4, 1, 4, 1, 4, 1, 4}));
  // A search backwards from position 0 can match only at the start, so a result of 0 means the
  // name begins with this prefix.
  EXPECT_EQ(fifo_tpx_name[2].rfind(pdata_dir + "f", 0), 0u);  // the names were prepared again
}

TEST_F(WindowCasesTest, AccumulationByMode) {
  struct Row {
    int32_t mode;
    int16_t fifo;
    int32_t want_accumulate, want_stored;
  };
  // Mode 10 appears twice because the FIFO mode decides there: accumulation is taken with fifo 0
  // and refused with fifo 2. Mode 13 takes it with fifo 2, and modes 0 and 1 refuse it.
  const Row rows[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 1, 1}, {10, 0, 1, 1},
                      {10, 2, 0, 0}, {13, 2, 1, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.fifo);
    // Both values are cleared for each row; otherwise the 1 left by an accepted row would hide
    // what the next row does.
    put(SP_ACCUM, 0);
    accumulate = 0;
    meas_mode = r.mode;
    fifo_mode = r.fifo;
    // A refused request still returns 0; the refusal shows only in the stored value, which stays
    // 0.
    EXPECT_EQ(set(SP_ACCUM, 1), 0);
    EXPECT_EQ(accumulate, r.want_accumulate);
    EXPECT_EQ(sp_i(SP_ACCUM), r.want_stored);
    EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kAccumulate), r.want_accumulate);
  }
}

class ScanLineTest : public WindowCasesTest {
 protected:
  void start_case() override {
    WindowCasesTest::start_case();
    use_slots(172, {0});
    scan_module = 1;
  }
  // This writes the word straight to the library, past the setter, so that each case knows the
  // bits it starts from.
  static void polarity(int word) {
    ASSERT_EQ(TPX_set_parameter(-1, SCAN_POLARITY, static_cast<float>(word)), 0);
  }
};

TEST_F(ScanLineTest, PolaritiesChangeTheirBitOfTheSharedWord) {
  struct Row {
    int16_t id;
    int word;
    int32_t value, want_word, want_stored;
  };
  // The line polarity owns bit 0 and the frame polarity bit 1, and the other bits must survive.
  // Line value 1 turns 0x0006 into 0x0007, and value 2 clears bit 0 again but is stored as 2.
  // Frame value 0 turns 0x0003 into 0x0001.
  const Row rows[] = {
      {SP_POL_L, 0x0006, 1, 0x0007, 1}, {SP_POL_L, 0x0007, 2, 0x0006, 2},
      {SP_POL_L, 0x0006, 5, 0x0006, 2},  // limited to 2, which has no line bit
      {SP_POL_F, 0x0003, 0, 0x0001, 0}, {SP_POL_F, 0x0001, 1, 0x0003, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << " " << r.value);
    polarity(r.word);
    EXPECT_EQ(set(r.id, r.value), 0);
    EXPECT_EQ(static_cast<int>(lib_value(0, SCAN_POLARITY)), r.want_word);
    EXPECT_EQ(sp_i(r.id), r.want_stored);
    EXPECT_EQ(get_meas_info_i16(cur_meas_info,
                                r.id == SP_POL_L ? mi::kLinePolarity : mi::kFramePolarity),
              r.want_stored);
  }
}

TEST_F(ScanLineTest, LineCompressionIsSentAsAPowerOfTwo) {
  // The request of 9 is limited to 7. The library receives 2 to the power of 7, which is 128,
  // while the parameter and the description keep the exponent 7.
  EXPECT_EQ(set(SP_LDIV, 9), 0);
  EXPECT_EQ(lib_value(0, LINE_COMPRESSION), 128.0f);
  EXPECT_EQ(sp_i(SP_LDIV), 7);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kLineCompression), 7);
}

TEST_F(ScanLineTest, WithoutAScanModuleTheyOnlyStore) {
  scan_module = 0;
  polarity(0x0002);
  // The compression is read beforehand, so the check at the end holds whatever value the library
  // starts with.
  const float compression = lib_value(0, LINE_COMPRESSION);
  EXPECT_EQ(set(SP_POL_L, 1), 0);
  EXPECT_EQ(set(SP_POL_F, 0), 0);
  EXPECT_EQ(set(SP_LDIV, 3), 0);
  EXPECT_EQ(sp_i(SP_POL_L), 1);
  EXPECT_EQ(sp_i(SP_POL_F), 0);
  EXPECT_EQ(sp_i(SP_LDIV), 3);
  EXPECT_EQ(lib_value(0, SCAN_POLARITY), 2.0f);
  EXPECT_EQ(lib_value(0, LINE_COMPRESSION), compression);
}

}  // namespace
}  // namespace tpxm_test
