// The measurement state machine through the module library in simulation: the dispatch of
// set_status by requested code and previous status, and the entry actions of the display,
// restart, break and stop statuses.
#include "app/measure/state_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/curve3d.h"
#include "app/display/window_intervals.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/flow_files.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/tpx_par_ids.h"
#include "common/file_class.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"
#include "platform/threads/threads.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/doubles/display_doubles.h"
#include "tests/app/support/sim3d_trace.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

constexpr int32_t kPoints = 64;  // block length of the small layout below
constexpr int32_t kCurves = 2;   // blocks per page

// The tests share one pattern: layout sets up modules and bookkeeping, show_trace places traces on
// pages, the globals are set to the moment under test, and a single set_status call does the work.
// Results are read from the same globals and from the display and result doubles, which record
// fetches and saves instead of doing them. Because the state is global, tests reset the modes they
// switch on.
class StateMachineTest : public MeasureTest {
 protected:
  // The old working directory is stored before the change because TearDown has to return to it.
  void start_case() override {
    MeasureTest::start_case();
    // the files the saves write go into the test's folder
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    create_module_sets();
    clean();
    simulate(112, true);
  }
  void TearDown() override {
    clean();
    ASSERT_EQ(chdir(cwd_), 0);
    MeasureTest::TearDown();
  }
  char cwd_[4096] = {};
  // Run before and after each test, since the doubles, windows and measurement infos are globals
  // that outlive the fixture object.
  static void clean() {
    reset_display_doubles();
    wind = {};
    for (auto& r : m_minfo) r.fill({});
  }
  // Slots in use and a small layout as the library configures it (64-point blocks, two per
  // frame), `banks` banks in the program's bookkeeping, the bookkeeping and copies allocated.
  void layout(const std::vector<int>& slots, int32_t banks = 1) {
    // All slots are switched off first, so that a layout with fewer modules inherits none from the
    // one before.
    mod_active.fill(0);
    TPXMemConfig mc{};
    for (int s : slots) {
      mod_active[s] = 1;
      ASSERT_EQ(TPX_get_module_info(static_cast<int16_t>(s), &mod_info[s]), 0);
      // mc is filled anew for each slot, so the sizes taken from it below are those of the last
      // one.
      ASSERT_EQ(TPX_configure_memory(static_cast<int16_t>(s), 6, 1, &mc), 0);
    }
    // The tests compute block addresses from kPoints and kCurves, so the library's layout has to
    // agree with both.
    ASSERT_EQ(mc.block_length, kPoints);
    ASSERT_EQ(mc.blocks_per_frame * mc.frames_per_page, kCurves);
    no_of_active_tpx = static_cast<int16_t>(slots.size());
    act_mod = static_cast<int16_t>(slots.front());
    block_length = kPoints;
    max_curve = kCurves;
    max_frame = 1;
    blocks_per_page = kCurves;
    max_page = mc.max_page;
    max_bank = banks;
    blocks_per_bank = mc.max_block_no;
    // The module reports the blocks of one bank. With two banks the bookkeeping doubles, and bank
    // 1 begins at index blocks_per_bank.
    max_block_no = blocks_per_bank * banks;
    page_length = kCurves * kPoints;
    total_block = max_block_no;
    can_use_binfo = 1;
    // The size is in bytes, at two bytes for each 16-bit count.
    ASSERT_EQ(allocate_page_memory(max_block_no * kPoints * 2), 0);
  }
  // Trace i shows block `curve` (1-based) of `page` (1-based) of `module`.
  static void show_trace(int i, int module, int page, int curve) {
    trace_2d& t = traces[i];
    t.active = 1;
    t.module = module;
    t.page = page;
    t.curve = curve;
    // Page and curve count from 1 but block numbers from 0: page 2, curve 1 gives (2 - 1) * 2 + 1
    // - 1 = 2.
    t.block_no = (page - 1) * kCurves + curve - 1;
    t.valid = 1;
    t.plotted = 1;
  }
  // Trace numbers in the order in which they were requested, so comparing the list checks the
  // order too.
  static std::vector<int> fetched() {
    std::vector<int> out;
    for (const auto& f : display_doubles.fetched) out.push_back(f.trace_no);
    return out;
  }
};

// Covers three kinds of code. Entry codes such as 100, 400 or 800 return 1 and are stored. 200 is
// accepted from 800 but refused from 200, 900, 910 and the unknown 123. Codes that cannot be
// requested, among them 900, 910 and -1, return 0 and leave the previous status.
TEST_F(StateMachineTest, TransitionsByRequestedCodeAndPreviousStatus) {
  const struct {
    int16_t code, previous;
    int16_t want_result, want_status;
    int32_t want_c_count;
  } kCases[] = {
      {100, 400, 1, 100, 0},   {800, 200, 1, 800, 0},   {300, 500, 1, 300, 0xffff},
      {330, 200, 1, 330, 0xffff},
      {200, 800, 1, 200, 0},   {200, 200, 0, 200, 0},   {200, 900, 0, 900, 0},
      {200, 910, 0, 910, 0},   {200, 123, 0, 123, 0},
      {900, 200, 0, 200, 0},   {910, 200, 0, 200, 0},   {0, 200, 0, 200, 0},
      {-1, 500, 0, 500, 0},    {250, 600, 0, 600, 0},
      {400, 200, 1, 400, 0},   {500, 200, 1, 500, 0},   {600, 500, 1, 600, 0},
      {700, 200, 1, 700, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.code) + " from " + std::to_string(c.previous));
    // Stop and break rows change counters and marks, so each row gets its layout anew.
    layout({0});
    system_status = c.previous;
    // Cleared so that the 0xffff written by the two wait codes 300 and 330 can be seen, and its
    // absence elsewhere.
    c_count = 0;
    EXPECT_EQ(set_status(c.code), c.want_result);
    EXPECT_EQ(system_status, c.want_status);
    EXPECT_EQ(c_count, c.want_c_count);
  }
}

// A run request from the trigger wait is refused, and in flow mode the refusal must also let go of
// both banks' files, clearing the open state as well as the created mark.
TEST_F(StateMachineTest, FailedRunRequestInFlowModeClosesTheFlowFiles) {
  layout({0});
  flow_mode = 1;
  for (int bank : {0, 1}) {
    const std::string path = dir_.file("flow" + std::to_string(bank) + ".wfx");
    ASSERT_GT(qd::create_file(&flow_file[bank], path.c_str()), 0);
    flow_file_state[bank] = qd::kFileOpen;
    flow_file_created[bank] = 1;
  }
  system_status = STAT_WAIT_TRIG;
  EXPECT_EQ(set_status(STAT_RUN), 0);
  for (int bank : {0, 1}) {
    EXPECT_EQ(flow_file_state[bank].load(), qd::kFileEmpty) << bank;
    EXPECT_EQ(flow_file_created[bank].load(), 0) << bank;
  }
}

// With 3D data on display both requests return 1 and store their code, but no trace is fetched and
// the paused module stays paused.
TEST_F(StateMachineTest, DisplayEntriesWith3dDataOnlyStoreTheCode) {
  layout({0});
  show_trace(0, 0, 1, 1);
  disp3d = 1;
  collection_paused[0] = 1;
  EXPECT_EQ(set_status(STAT_END_COLL), 1);
  EXPECT_EQ(system_status, STAT_END_COLL);
  EXPECT_EQ(set_status(STAT_RESTART), 1);
  EXPECT_EQ(system_status, STAT_RESTART);
  EXPECT_TRUE(display_doubles.fetched.empty());
  EXPECT_EQ(collection_paused[0], 1);  // not restarted
}

// act_page counts from 0 and trace pages from 1, so act_page 1 is the page of trace 0. Both shown
// traces are fetched again, whatever their page, and the inactive one is skipped.
TEST_F(StateMachineTest, EndOfCollectionRefetchesTheTracesOfThePage) {
  layout({0});
  act_page = 1;
  show_trace(0, 0, 2, 1);  // the page measured
  show_trace(1, 0, 1, 2);  // another page
  traces[2].page = 2;      // not shown
  // Block 2 is the first block of the measured page. Its mark must go from 7 to 5, which tells
  // that the copy is out of date.
  m_block_used[0][2] = 7;
  EXPECT_EQ(set_status(STAT_END_COLL), 1);
  EXPECT_EQ(fetched(), (std::vector<int>{0, 1}));
  EXPECT_EQ(m_block_used[0][2], 5);
  EXPECT_EQ(traces[1].plotted, 1);  // its page was not measured
  // An EVT module without hardware histograms builds them from the photon lists: without
  // lists or descriptions the trace of the page measured is final as its block holds it.
  reset_display_doubles();
  evt_module = 121;
  traces[0].curve = traces[1].curve = 1;
  EXPECT_EQ(set_status(STAT_END_COLL), 1);
  EXPECT_TRUE(display_doubles.fetched.empty());
  EXPECT_EQ(traces[0].valid, 1);
  EXPECT_EQ(traces[1].valid, 1);
}

// Each window's mean becomes one point of a curve over the steps, either replacing the old value
// or being added to it. The sum is clipped to 16 bits: 100 + 500 gives 600, while 40000 + 40000
// would be 80000 and gives 65535.
TEST_F(StateMachineTest, TimeIntervalPointsPerWindowWithAndWithoutAccumulation) {
  const struct {
    const char* name;
    int32_t accumulate;
    uint16_t before;     // what the page buffer and the memory hold at the point
    uint16_t level;      // every count of the measured page: the mean of each window
    uint16_t want;
  } kCases[] = {
      {"stored", 0, 100, 500, 500},
      {"stored_full_scale", 0, 100, 65535, 65535},
      {"added", 1, 100, 500, 600},
      {"added_saturates", 1, 40000, 40000, 65535},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    layout({0});
    reset_display_doubles();
    D2_disp_mode = 2;
    accumulate = static_cast<int16_t>(c.accumulate);
    hardware = 1;  // the simulated 3D curves are not generated again
    max_twin = 2;
    i_page = 1;
    no_of_steps = 5;
    // steps counts down, so the step that has just ended is no_of_steps - 1 - steps = 5 - 1 - 2 =
    // 2.
    steps = 2;  // step pt = 2 ended
    wind[kTimeAxis].win[0] = {0, 9};
    wind[kTimeAxis].win[1] = {10, 19};
    // Page buffer and memory start with the same value, since the result is expected in both.
    page_buf[0].assign(kCurves * kPoints, c.before);
    std::vector<uint16_t> mem(kPoints, c.before);
    for (int32_t curve = 0; curve < kCurves; ++curve)
      write_data_block(0, curve, 0, i_page + 1, 0, kPoints - 1, mem.data(), 0);
    // the measured page holds `level` in the module and in the copy
    ASSERT_EQ(TPX_fill_memory(0, -1, i_page, c.level), 0);
    std::vector<uint16_t> measured(kPoints, c.level);
    for (int32_t curve = 0; curve < kCurves; ++curve)
      write_data_block(0, curve, 0, i_page, 0, kPoints - 1, measured.data(), 0);
    ASSERT_EQ(set_status(STAT_END_COLL), 1);
    for (int32_t curve = 0; curve < kCurves; ++curve) {
      EXPECT_EQ(page_buf[0][curve * kPoints + 2], c.want);
      // The neighbouring points must keep their old value: only the point of the step that ended
      // is written.
      EXPECT_EQ(page_buf[0][curve * kPoints + 3], c.before);
      std::vector<uint16_t> got(kPoints, 0);
      ASSERT_EQ(read_data_block(0, curve, 0, i_page + 1, 0, kPoints - 1, got.data(), 0), 0);
      EXPECT_EQ(got[2], c.want);
      EXPECT_EQ(got[1], c.before);
    }
    D2_disp_mode = 0;
    hardware = 0;
  }
}

// The moments of the finished step go into that step's part of the frame buffer, the old moment
// plots are deleted, and the decay trace is fetched only if bit 0 of the flags is set.
TEST_F(StateMachineTest, MomentsAreReadAndDecayTracesFollowTheWindowFlag) {
  for (const int32_t flags : {0, 1}) {
    SCOPED_TRACE(flags);
    simulate(118);  // a module with the moments memory
    reset_display_doubles();
    reset_display_calls();
    moments_mode = 1;
    MOMpar[0].flags = flags;
    show_trace(0, 0, 1, 1);
    no_of_steps = 3;
    steps = 1;  // step 1 ended
    ncx = 2;
    // Room for 3 steps of 2 * 5 = 10 words. Step 3 - 1 - 1 = 1 fills words 10 to 19, and the
    // pattern shows every word that was not written.
    std::vector<uint32_t> frame(3 * 2 * 5, 0xDEADBEEF);
    mom_frame[0] = frame.data();
    mbuf_cfg = {1, 3, 2, 0, 5};
    mom_frame_words[0] = frame.size();
    EXPECT_EQ(set_status(STAT_END_COLL), 1);
    EXPECT_EQ(display_calls.log, (std::vector<std::string>{"delete_mom_plots(-1,0,0)"}));
    EXPECT_EQ(fetched().size(), flags == 1 ? 1u : 0u);
    // The words of step 1 were read (the simulated moments memory is clear), no others.
    for (size_t i = 0; i < frame.size(); ++i)
      EXPECT_EQ(frame[i], i >= 10 && i < 20 ? 0u : 0xDEADBEEFu) << i;
    // The step index becomes 3 - 1 - 3 = -1, which lies outside the buffer.
    steps = 3;  // a step beyond the frame buffer reads nothing
    std::fill(frame.begin(), frame.end(), 0xDEADBEEF);
    EXPECT_EQ(set_status(STAT_END_COLL), 1);
    for (uint32_t w : frame) EXPECT_EQ(w, 0xDEADBEEFu);
    // The global points into a local vector, so it is cleared before that vector goes out of
    // scope.
    mom_frame[0] = nullptr;
    mom_frame_words[0] = 0;
    mbuf_cfg = {};
    moments_mode = 0;
    MOMpar[0].flags = 0;
  }
}

// Having nothing to restart counts as success. With a paused module the mark is cleared once the
// restart has worked.
TEST_F(StateMachineTest, RestartOfPausedModules) {
  layout({0});
  EXPECT_EQ(set_status(STAT_RESTART), 1);  // none paused

  // The module must really be running and then paused, because a restart is only possible from a
  // pause.
  ASSERT_EQ(TPX_start_measurement(0), 0);
  (void)TPX_pause_measurement(0);
  collection_paused[0] = 1;
  EXPECT_EQ(set_status(STAT_RESTART), 1);
  EXPECT_EQ(collection_paused[0], 0);
  (void)TPX_stop_measurement(0);
}

// Module 0 is not paused and is passed over, module 1 fails, and module 2 is then not tried. Both
// marks stay set, and the status is already STAT_RESTART although the call returns 0.
TEST_F(StateMachineTest, RestartFailureStopsAtTheFirstFailingModule) {
  layout({0, 1, 2});
  tpx::used_tpx[1] = 0;  // module 1 no longer answers
  collection_paused = {0, 1, 1, 0};
  EXPECT_EQ(set_status(STAT_RESTART), 0);
  // Put back before the checks, so that the module answers again whatever they find.
  tpx::used_tpx[1] = 1;
  EXPECT_EQ(system_status, STAT_RESTART);
  EXPECT_EQ(collection_paused[1], 1);
  EXPECT_EQ(collection_paused[2], 1);
}

// The counters run down to 0, so steps 0 is the last step of a cycle and cycles 0 the last cycle.
// A break inside a cycle takes steps from 3 to 2. At the end of a cycle steps goes back to 5 - 1 =
// 4 and act_page to meas_page - 1 = 1. When nothing is left, the status becomes 400 and user_break
// 2.
TEST_F(StateMachineTest, BreakMovesTheCountersOn) {
  const struct {
    const char* name;
    int16_t paused;
    int32_t steps, no_of_steps, cycles, repeat, autosave, sp_cycles;
    int16_t accumulate, incr_page_address;
    // With page stepping on, act_page moves on by one and wraps at max_page: 1 becomes 2, and 3
    // becomes 0 with four pages.
    int32_t incr_page_flag, act_page, meas_mode;
    int16_t user_break;
    // expected
    int32_t want_steps, want_cycles, want_fill, want_page;
    int16_t want_status, want_break;
  } kCases[] = {
      {"module_still_paused", 1, 3, 5, 2, 0, 0, 1, 0, 1, 1, 2, 0, 1, 3, 2, -1, 2, 700, 1},
      {"step_within_cycle", 0, 3, 5, 2, 0, 0, 1, 0, 0, 0, 2, 0, 1, 2, 2, -1, 2, 700, 1},
      {"fifo_type_mode_keeps_step", 0, 3, 5, 2, 0, 0, 1, 0, 0, 0, 2, 9, 1, 3, 2, -1, 2, 700, 1},
      {"page_advances", 0, 3, 5, 2, 0, 0, 1, 0, 1, 1, 1, 0, 1, 2, 2, -1, 2, 700, 1},
      {"page_wraps", 0, 3, 5, 2, 0, 0, 1, 0, 1, 1, 3, 0, 1, 2, 2, -1, 0, 700, 1},
      {"last_step_of_last_cycle", 0, 0, 5, 0, 0, 0, 1, 0, 1, 1, 3, 0, 1, 0, 0, 0, 1, 400, 2},
      {"repeat_starts_a_new_series", 0, 0, 5, 0, 1, 0, 6, 0, 1, 1, 3, 0, 1, 4, 5, 1, 1, 700, 1},
      {"next_cycle_accumulates", 0, 0, 5, 2, 0, 0, 1, 1, 1, 1, 3, 0, 1, 4, 1, 0, 1, 700, 1},
      {"next_cycle_clears", 0, 0, 5, 2, 0, 0, 1, 0, 1, 1, 3, 0, 1, 4, 1, 1, 1, 700, 1},
      {"autosave_full_cycle_goes_on", 0, 5, 5, 1, 0, 1, 1, 0, 1, 1, 3, 0, 1, 4, 1, -1, 1, 700, 1},
      {"autosave_full_last_cycle_ends", 0, 5, 5, 0, 0, 1, 1, 0, 1, 1, 3, 0, 1, 5, 0, -1, 1, 400, 2},
      {"no_page_stepping_changes_nothing", 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 3, 0, 1, 0, 0, -1, 3, 700, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    layout({0});
    // Set after layout, which writes the module's own page count.
    max_page = 4;
    result_doubles.saves.clear();
    collection_paused[0] = c.paused;
    steps = c.steps;
    no_of_steps = c.no_of_steps;
    cycles = c.cycles;
    repeat = c.repeat;
    autosave = c.autosave;
    parameter_value v{};
    v.u = static_cast<uint32_t>(c.sp_cycles);
    // A repeat takes its cycle count from the parameter set, not from the counter that has run
    // out: 6 gives cycles 5.
    ASSERT_EQ(set_parameter(syst_params, SP_CYCLES, v), 0);
    accumulate = c.accumulate;
    incr_page_address = c.incr_page_address;
    incr_page = c.incr_page_flag;
    act_page = c.act_page;
    meas_page = 2;
    meas_mode = c.meas_mode;
    user_break = c.user_break;
    // -1 stands for untouched. A new cycle writes 0 when it accumulates and 1 when the memory is
    // to be cleared.
    fill_mem = -1;
    EXPECT_EQ(set_status(STAT_BREAK), 1);
    EXPECT_EQ(steps, c.want_steps);
    EXPECT_EQ(cycles, c.want_cycles);
    EXPECT_EQ(fill_mem, c.want_fill);
    EXPECT_EQ(act_page, c.want_page);
    EXPECT_EQ(system_status, c.want_status);
    EXPECT_EQ(user_break, c.want_break);
    // Two rows have autosave on, yet a break by itself must not save.
    EXPECT_TRUE(result_doubles.saves.empty());
    meas_mode = 0;
  }
}

// An autosaving scan saves on stop only if there is something to save. The flyback wait saves
// nothing, even after a frame, and the wait for the first frame depends on was_measure.
TEST_F(StateMachineTest, StopOfAScanRunSavesByPreviousStatus) {
  const struct {
    const char* name;
    int16_t previous, was_measure;
    size_t want_saves;
  } kCases[] = {
      {"from_end_of_collection", 500, 0, 1},
      {"from_flyback_wait", 330, 1, 0},
      {"from_first_frame_wait_without_frame", 910, 0, 0},
      {"from_first_frame_wait_after_a_frame", 910, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    layout({0});
    result_doubles.saves.clear();
    meas_mode = 9;
    autosave = 1;
    user_break = 2;
    was_measure = c.was_measure;
    system_status = c.previous;
    // An open file is needed to show that the stop lets go of it, also in the rows that save
    // nothing.
    ASSERT_GT(qd::create_file(&spec_file, dir_.file("spec.wfx").c_str()), 0);
    EXPECT_EQ(set_status(STAT_STOP), 1);
    EXPECT_EQ(system_status, STAT_STOP);
    EXPECT_EQ(result_doubles.saves.size(), c.want_saves);
    EXPECT_EQ(spec_file.state, qd::kFileEmpty);  // the autosave file is let go
  }
  meas_mode = 0;
}

// Three saves are expected in this order: one setup file for each of the two modules, in mode 16,
// then the autosave caused by the break.
TEST_F(StateMachineTest, StopOfAFifoRunWritesTheSetupFilesAndSavesOnBreak) {
  layout({0, 1});
  meas_mode = 9;
  fifo_mode = 1;
  fifo_autosave = 1;
  autosave = 1;
  user_break = 2;
  fifo_set_name[0] = "a.set";
  fifo_set_name[1] = "b.set";
  system_status = STAT_RUN;
  EXPECT_EQ(set_status(STAT_STOP), 1);
  // An assertion that ends the test, because the lines below index into the list.
  ASSERT_EQ(result_doubles.saves.size(), 3u);
  EXPECT_EQ(result_doubles.saves[0].file_name, "a.set");
  EXPECT_EQ(result_doubles.saves[0].mode, 16);
  EXPECT_EQ(result_doubles.saves[1].file_name, "b.set");
  EXPECT_TRUE(plat::fs::exists("a.set"));
  EXPECT_TRUE(plat::fs::exists("b.set"));
  EXPECT_EQ(setup_name, spec_filename);  // the autosave that followed names the setup
  meas_mode = 0;
}

// With page stepping the stop returns to the first page of the run: meas_page 3 counts from 1 and
// gives act_page 2. The traces are ended for the slots in use, 0 and 2, each with the free flag
// set, and the gap at slot 1 is skipped.
TEST_F(StateMachineTest, StopEndsTimeIntervalTracesAndGoesBackToTheFirstPage) {
  layout({0, 2});
  incr_page_address = 1;
  meas_page = 3;
  act_page = 0;
  D2_disp_mode = 2;
  user_break = 1;
  EXPECT_EQ(set_status(STAT_STOP), 1);
  EXPECT_EQ(act_page, 2);
  EXPECT_EQ(user_break, 2);
  EXPECT_EQ(result_doubles.ti_traces, (std::vector<int>{0, 2}));
  EXPECT_EQ(result_doubles.ti_free_flags, (std::vector<int>{1, 1}));
  D2_disp_mode = 0;
}

// Only autosave 1 with more than one cycle clears both banks. With autosave 2, or with a single
// cycle, the current bank alone is cleared and the other keeps its marks.
TEST_F(StateMachineTest, StopClearsTheFlowBookkeepingOfTheSavedBanks) {
  const struct {
    const char* name;
    int32_t autosave;
    uint32_t cycles;
    int32_t bank;
  } kCases[] = {{"both_banks_saved", 1, 2, 0}, {"bank_0", 2, 2, 0}, {"bank_1", 1, 1, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    layout({0}, 2);
    flow_mode = 1;
    meas_mode = 0;
    autosave = c.autosave;
    no_of_cycles = c.cycles;
    mem_bank = c.bank;
    bank_offset = c.bank * blocks_per_bank;
    // Info record 3 belongs to bank 0 and record 4 to bank 1. Hence 3 + bank is the record to be
    // cleared below and 4 - bank the one that must stay.
    flow_m_info_no = {3, 4};
    m_minfo[0][3].not_saved = 1;
    m_minfo[0][4].not_saved = 1;
    m_total_minfo_not_saved[0] = 2;
    // Marks on every block of bank 0 and on one block of bank 1.
    std::fill(m_not_saved[0].begin(), m_not_saved[0].begin() + blocks_per_bank, uint8_t{1});
    m_not_saved[0][blocks_per_bank + 1] = 1;
    // The total has to match the marks set above: a whole bank plus one block. Clearing bank 0
    // leaves 1, clearing bank 1 leaves blocks_per_bank.
    m_total_not_saved[0] = blocks_per_bank + 1;
    EXPECT_EQ(set_status(STAT_STOP), 1);
    if (c.autosave == 1 && c.cycles > 1) {
      EXPECT_EQ(m_total_not_saved[0], 0);
      EXPECT_EQ(m_total_minfo_not_saved[0], 0);
      for (int32_t b = 0; b < 2 * blocks_per_bank; ++b) EXPECT_EQ(m_not_saved[0][b], 0) << b;
    } else {
      EXPECT_EQ(m_minfo[0][3 + c.bank].not_saved, 0);
      EXPECT_EQ(m_minfo[0][4 - c.bank].not_saved, 1);
      EXPECT_EQ(m_total_minfo_not_saved[0], 1);
      const int32_t cleared = c.bank == 0 ? blocks_per_bank : 1;
      EXPECT_EQ(m_total_not_saved[0], blocks_per_bank + 1 - cleared);
      EXPECT_EQ(m_not_saved[0][c.bank == 0 ? blocks_per_bank + 1 : 0], 1);
    }
    flow_mode = 0;
    bank_offset = 0;
    mem_bank = 0;
  }
}

// Page marks are kept bank after bank, so page 2 of bank 1 is found at 2 + max_page.
TEST_F(StateMachineTest, StopReadsTheImagePageAndMarksItWithinTheBookkeeping) {
  for (const int32_t bank : {0, 1}) {
    SCOPED_TRACE(bank);
    layout({0}, 2);
    image_mode = 1;
    mem_bank = bank;
    act_page = 2;
    EXPECT_EQ(set_status(STAT_STOP), 1);
    EXPECT_EQ(m_page_read[0][act_page + bank * max_page], 6);
    EXPECT_EQ(m_block_used[0][act_page * blocks_per_page], 6);
  }
  // A bank code beyond the bookkeeping writes no page mark.
  layout({0}, 2);
  image_mode = 1;
  // Only two banks are kept, so the index 2 + 5 * max_page would lie outside the marks. The stop
  // still succeeds.
  mem_bank = 5;
  act_page = 2;
  EXPECT_EQ(set_status(STAT_STOP), 1);
  for (uint8_t m : m_page_read[0]) EXPECT_EQ(m, 0);
  image_mode = 0;
  mem_bank = 0;
}

// The parameter set holds trigger 2 while the module itself is at 0. The stop must write the
// stored value back to module 1, the one named by trigger_master.
TEST_F(StateMachineTest, StopRestoresTheTriggerOfTheNamedMaster) {
  layout({0, 1});
  test_trigger = 1;
  trigger_master = 1;
  trig_master = -1;
  parameter_value v{};
  v.i = 2;
  ASSERT_EQ(set_parameter(mod_par[1], MP_TRIGGER, v), 0);
  ASSERT_EQ(TPX_set_parameter(1, TRIGGER, 0.0f), 0);
  EXPECT_EQ(set_status(STAT_STOP), 1);
  float got = -1.0f;
  ASSERT_EQ(TPX_get_parameter(1, TRIGGER, &got), 0);
  EXPECT_EQ(got, 2.0f);
}

// In simulation a trace is fetched only if data were generated for its module, and sim_valid tells
// whether the 3D trace covers its curve.
TEST_F(StateMachineTest, StopWith3dDataRefetchesTracesOnceTheirDataExist) {
  trace3d t3{};
  t3.first_page = 1;
  // Curves count from 0 here and from 1 in the traces, so the range 0 to 0 covers curve 1 of trace
  // 0 but not curve 2 of trace 1.
  t3.first_curve = 0;
  t3.last_curve = 0;
  layout({0, 1});
  active_gr->trace3d = &t3;
  disp3d = 1;
  show_trace(0, 0, 1, 1);  // inside the window's 3D trace
  show_trace(1, 0, 1, 2);  // beside it
  show_trace(2, 1, 1, 1);  // a module without generated data
  data3D_generated[0][0] = 1;
  EXPECT_EQ(set_status(STAT_STOP), 1);
  ASSERT_EQ(display_doubles.fetched.size(), 2u);
  EXPECT_EQ(display_doubles.fetched[0].trace_no, 0);
  EXPECT_EQ(display_doubles.fetched[0].sim_valid, 1);
  EXPECT_EQ(display_doubles.fetched[1].trace_no, 1);
  EXPECT_EQ(display_doubles.fetched[1].sim_valid, 0);
  EXPECT_EQ(traces[2].valid, 0);  // its page was measured: invalid until its data exist
  // On hardware every shown trace is fetched.
  reset_display_doubles();
  hardware = 1;
  EXPECT_EQ(set_status(STAT_STOP), 1);
  EXPECT_EQ(fetched(), (std::vector<int>{0, 1, 2}));
  // t3 is a local object, so the window must not keep a pointer to it after the test.
  active_gr->trace3d = nullptr;
}

// With 3D data the break invalidates all traces, even those that are not shown or belong to
// another page, but only the shown one is fetched again.
TEST_F(StateMachineTest, BreakWith3dDataInvalidatesEveryTrace) {
  layout({0});
  disp3d = 1;
  hardware = 1;
  user_break = 1;
  show_trace(0, 0, 3, 1);  // not the page being measured
  traces[1].valid = 1;     // not shown
  // A code other than 5, so that the invalidation of the measured page becomes visible.
  m_block_used[0][0] = 0;
  meas_page = 1;
  EXPECT_EQ(set_status(STAT_BREAK), 1);
  EXPECT_EQ(traces[1].valid, 0);
  EXPECT_EQ(fetched(), (std::vector<int>{0}));
  EXPECT_EQ(m_block_used[0][0], 5);  // the measured page was invalidated
}

// 4 - 1 - 3 = 0 makes this the first step of the run, the one at which simulation produces new 3D
// curves for the interval page.
TEST_F(StateMachineTest, FirstTimeIntervalStepInSimulationGeneratesTheCurves) {
  layout({0});
  D2_disp_mode = 2;
  max_twin = 1;
  ncx = 2;
  ncy = 1;
  i_page = 1;
  no_of_steps = 4;
  steps = 3;  // step 0 ended
  show_sim3d_trace(8, kPoints);
  m_curve3D_generated[0].assign(16, 1);
  // i_page 1 with 2 * 1 curves per page covers blocks 2 and 3. Only their flags are cleared; the
  // other blocks count as generated already.
  m_curve3D_generated[0][2] = m_curve3D_generated[0][3] = 0;  // never generated
  show_trace(3, 0, 1, 1);
  EXPECT_EQ(set_status(STAT_END_COLL), 1);
  // the page's two curves are generated again into their blocks, the others are left alone
  std::vector<uint16_t> got(kPoints, 0);
  for (int32_t b : {2, 3}) {
    EXPECT_EQ(m_curve3D_generated[0][static_cast<size_t>(b)], 1) << b;
    ASSERT_EQ(read_data_block(0, b, 0, 0, 0, kPoints - 1, got.data(), 0), 0);
    EXPECT_GT(*std::max_element(got.begin(), got.end()), 0) << b;
  }
  // The blocks directly before and after the page must still be empty, which shows that generation
  // kept to its range.
  for (int32_t b : {1, 4}) {
    ASSERT_EQ(read_data_block(0, b, 0, 0, 0, kPoints - 1, got.data(), 0), 0);
    EXPECT_EQ(*std::max_element(got.begin(), got.end()), 0) << b;
  }
  EXPECT_EQ(traces[3].sim_valid, 1);
  D2_disp_mode = 0;
}

// act_page 0 is page 1, so only trace 0 is rebuilt and valid. Trace 1 starts out invalid, because
// otherwise it could not be told from a rebuilt one.
TEST_F(StateMachineTest, StopOfAnEvtHistogramRunRebuildsTheTracesOfThePage) {
  layout({0});
  evt_module = 121;
  evt_mode = 1;
  user_break = 2;
  act_page = 0;
  show_trace(0, 0, 1, 1);
  show_trace(1, 0, 2, 1);
  traces[0].curve = traces[1].curve = 1;
  traces[1].valid = 0;  // another page: not rebuilt
  EXPECT_EQ(set_status(STAT_STOP), 1);
  EXPECT_EQ(traces[0].valid, 1);
  EXPECT_EQ(traces[1].valid, 0);
  evt_mode = 0;
}

// The bank in use is read back from the module and stored in the variable, the system parameters
// and the current measurement info, which is why an info block is allocated first.
TEST_F(StateMachineTest, StopOfAFlowRunKeepsTheBankAndDeletesOnlyAnUnwrittenFlowFile) {
  layout({0});
  ASSERT_EQ(allocate_meas_info(0), 0);
  cur_meas_info = m_meas_info[0][0];
  ASSERT_EQ(TPX_set_parameter(0, MEM_BANK, 1.0f), 0);
  float bank = 0.0f;
  // The expected bank is what the module reports, not the 1 that was written, so the test does not
  // depend on the module accepting it.
  ASSERT_EQ(TPX_get_parameter(0, MEM_BANK, &bank), 0);
  meas_mode = 14;
  flow_mode = 1;
  autosave = 1;
  user_break = 2;
  system_status = STAT_END_COLL;  // the cycle's results were taken already
  std::string paths[2];
  for (int b : {0, 1}) {
    paths[b] = dir_.file("flow" + std::to_string(b) + ".wfx");
    ASSERT_GT(qd::create_file(&flow_file[b], paths[b].c_str()), 0);
    // The name is stored next to the file object because deleting the unwritten file needs its
    // path.
    std::snprintf(flow_file_name[b].data(), flow_file_name[b].size(), "%s", paths[b].c_str());
    flow_file_state[b] = qd::kFileOpen;
    flow_file_created[b] = 1;
  }
  flow_file_written[0] = 1;  // bank 0 holds a saved cycle, bank 1 was created ahead
  EXPECT_EQ(set_status(STAT_STOP), 1);
  EXPECT_EQ(mem_bank, static_cast<int32_t>(bank));
  EXPECT_EQ(read_parameter(syst_params, SP_MEM_BANK).i, mem_bank);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kMemBank), mem_bank);
  EXPECT_TRUE(std::filesystem::exists(paths[0]));
  EXPECT_FALSE(std::filesystem::exists(paths[1]));
  for (int b : {0, 1}) EXPECT_EQ(flow_file_state[b].load(), qd::kFileEmpty) << b;
  EXPECT_TRUE(result_doubles.saves.empty());
  meas_mode = 0;
  flow_mode = 0;
}

// no_of_active_traces is a count of shown traces, not an index limit. With 2 the walk passes the
// inactive trace 1, takes trace 2 as the second and stops before trace 5.
TEST_F(StateMachineTest, RestartWalkEndsAtTheCountOfShownTraces) {
  for (const auto& [shown, want] :
       {std::pair{1, std::vector<int>{0}}, std::pair{2, std::vector<int>{0, 2}}}) {
    SCOPED_TRACE(shown);
    layout({0});
    reset_display_doubles();
    show_trace(0, 0, 1, 1);
    show_trace(2, 0, 1, 2);
    show_trace(5, 0, 1, 1);  // beyond the count
    no_of_active_traces = shown;
    EXPECT_EQ(set_status(STAT_RESTART), 1);
    EXPECT_EQ(fetched(), want);
  }
}

// The log files and the replay input are closed independently of each other, each only if its own
// flag is set. Otherwise the stored descriptors must stay as they are.
TEST_F(StateMachineTest, StopOfAFifoRunClosesTheLogAndReplayFiles) {
  const struct {
    const char* name;
    int16_t log, replay;
  } kCases[] = {{"logs_and_replay", 1, 1}, {"logs_only", 1, 0}, {"neither", 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    layout({0});
    meas_mode = 9;
    fifo_mode = 1;
    log_fifo = c.log;
    phot_from_file = c.replay;
    const std::string path = dir_.file("log.tpx");
    const int fds[3] = {plat::fs::open(path.c_str(), O_RDWR | O_CREAT),
                        plat::fs::open(path.c_str(), O_RDWR), plat::fs::open(path.c_str(), O_RDWR)};
    // 0 means no file in these tables, so the descriptors used must be above it.
    for (int fd : fds) ASSERT_GT(fd, 0);
    fifo_log_file[4] = {fds[0], fds[1]};
    phot_input_file[1] = fds[2];
    EXPECT_EQ(set_status(STAT_STOP), 1);
    EXPECT_EQ(fifo_log_file[4][0], c.log ? 0 : fds[0]);
    EXPECT_EQ(fifo_log_file[4][1], c.log ? 0 : fds[1]);
    EXPECT_EQ(phot_input_file[1], c.replay ? 0 : fds[2]);
    // fcntl fails on a closed descriptor, which proves that the file was really closed and not
    // just its table entry set to 0.
    EXPECT_EQ(fcntl(fds[0], F_GETFD) == -1, c.log == 1);
    EXPECT_EQ(fcntl(fds[2], F_GETFD) == -1, c.replay == 1);
    // Descriptors the stop had no reason to close are closed here, so the rows do not leak them.
    for (int i = 0; i < 3; ++i)
      if (fcntl(fds[i], F_GETFD) != -1) ::close(fds[i]);
    fifo_log_file = {};
    phot_input_file = {};
  }
  meas_mode = 0;
  fifo_mode = 0;
}

// Keeps a pool task busy until the test sets the flag, standing in for an analysis that has not
// finished.
int wait_for_release(void* data) {
  auto* release = static_cast<std::atomic<int>*>(data);
  while (release->load() == 0) plat::threads::yield();
  return 0;
}

// A running analysis may still use the lock, so a stop whose wait times out has to leave it alone.
// The first stop meets a blocked task and keeps the lock, the second comes after the release and
// discards it.
TEST_F(StateMachineTest, EvtLockIsDiscardedOnlyAfterTheAnalysisTasks) {
  layout({0});
  evt_module = 121;
  int lock = 0;
  ASSERT_EQ(plat::threads::lock_new(&lock), plat::threads::kOk);
  evt_thread_lock = lock;
  std::atomic<int> release{0};
  int id = 0;
  ASSERT_EQ(plat::threads::pool_schedule(wait_for_release, &release, 0, &id), plat::threads::kOk);
  // The stop finds the task it has to wait for through this id.
  FCSmod[1].analysis_pending = id;
  {
    plat::clock::FakeClock clock(1000.0, 0.05);  // the wait runs out at once
    EXPECT_EQ(set_status(STAT_STOP), 1);
  }
  EXPECT_EQ(evt_thread_lock, lock);  // kept while the task runs
  int got = 0;
  // Taking the lock succeeds only as long as the handle is valid. If it was obtained it is given
  // back, so the second stop finds it free.
  EXPECT_EQ(plat::threads::lock_try_get(lock, &got), plat::threads::kOk);
  if (got != 0) (void)plat::threads::lock_release(lock);
  // The fake clock is gone by now, so the next stop has real time to wait for the task to end.
  release = 1;
  EXPECT_EQ(set_status(STAT_STOP), 1);
  EXPECT_EQ(evt_thread_lock, 0);
  EXPECT_EQ(plat::threads::lock_try_get(lock, &got), plat::threads::kErrBadLock);
  (void)plat::threads::pool_release(id);
}

}  // namespace
}  // namespace tpxm_test
