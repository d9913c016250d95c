// The start and the continuation of a run against virtual modules in hardware mode: the order
// of fill, wait and arm on the bus, the page fills of a page-stepping run, the two banks of a
// flow start, the rate pre-read of a FIFO start, a fill that never ends, a module that cannot
// be armed or restarted, and the bank change of flow mode 2.
#include "app/measure/start_sequence.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/continuation.h"
#include "app/measure/flow_files.h"
#include "app/measure/state_machine.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/system_parameter_setter.h"
#include "app/program_state.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/sim/tpx_models.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// A write to this register with the kFillStart bit counts as the start of a fill, and a read of it
// as the wait polling that fill. The tests therefore tell the two apart by the kind of access, not
// by the address.
constexpr uint32_t kRegFill = 0x10;
constexpr uint16_t kFillStart = 0x1000;
constexpr uint32_t kArmStrobe = 0x20;

// Runs the program's own start code against virtual modules and judges it by the simulated bus log
// and the fill counters. A test calls start_modules(), sets system_status to the state to start
// from and then calls set_status(STAT_RUN).
class StartHw : public tpx_test::MemHwTest {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    MemHwTest::SetUp();
    reset_result_doubles();
    create_program_parameter_sets();
    create_module_sets();
    clean();
  }
  void TearDown() override {
    clean();
    tpxm::program_state_reset();  // the program's tasks end before the library goes
    MemHwTest::TearDown();
  }
  static void clean() {
  }
  // `count` TPX-112 modules in hardware as modules and slots 0.., pages of 4 blocks of 1024
  // points, the program's layout as the library reports it.
  void start_modules(int count = 1) {
    // The cards are added before attach() and init_hardware(). Card i, module i and slot i belong
    // together, and the tests depend on this when they pair vms_[i] with module number i.
    for (int i = 0; i < count; ++i)
      vms_.push_back(add(112, 0, static_cast<uint32_t>(i + 1), "A" + std::to_string(i)));
    attach();
    ASSERT_EQ(init_hardware(), 0);
    hardware = 1;
    mod_active.fill(0);
    TPXMemConfig mc{};
    for (int i = 0; i < count; ++i) {
      // Both sizes are exponents: 10 gives 2^10 = 1024 points per block and 2 gives 2^2 = 4 blocks
      // per page.
      ASSERT_EQ(TPX_configure_memory(static_cast<int16_t>(i), 10, 2, &mc), 0);
      ASSERT_EQ(TPX_get_module_info(static_cast<int16_t>(i), &mod_info[i]), 0);
      mod_active[i] = 1;
    }
    no_of_active_tpx = static_cast<int16_t>(count);
    act_mod = 0;
    module_type = 112;
    // mc holds the answer of the last module configured. It serves for all because each gets the
    // same layout; count must be at least 1, or mc would still be zeroed.
    use_whole_memory(mc);
  }
  int fills(int i = 0) const { return vms_[i].regs->fills_started(); }
  // Index in the bus log of the first op that matches, from `from` on; -1 when none.
  template <typename F>
  static long find_op(F&& match, long from = 0) {
    // The index returned is absolute, so a hit plus 1 can be passed as the next `from`. A miss
    // plus 1 is 0 and would search from the beginning again, so check for -1 before chaining.
    const auto& log = plat::pci::sim::log();
    for (long i = from; i < static_cast<long>(log.size()); ++i)
      if (match(log[i])) return i;
    return -1;
  }
  static bool is_write(const plat::pci::sim::Op& op) {
    return op.kind == plat::pci::sim::OpKind::kPortWrite;
  }
  // The module register an I/O access reaches (the registers start at a 256-byte boundary).
  static uint32_t reg(const plat::pci::sim::Op& op) { return static_cast<uint32_t>(op.addr & 0xFF); }
  // Counts a write of whatever value to the strobe register, and gives -1 when the card was not
  // armed from `from` on.
  long arm_of(int card, long from = 0) const {
    return find_op([card](const auto& op) {
      return is_write(op) && op.card == card && reg(op) == kArmStrobe;
    }, from);
  }

  std::vector<tpx_sim::VirtualModule> vms_;
};

TEST_F(StartHw, FillThenWaitThenArmOnTheBus) {
  start_modules();
  // Gives the fill a duration, so that the start has something to wait for and the polling shows
  // up as a read.
  vms_[0].regs->set_fill_time(0.01);
  // Drops the bus traffic of the set-up, so that the indices found below belong to the start
  // alone.
  plat::pci::sim::clear_log();
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(system_status, STAT_RUN);
  const int card = vms_[0].card;
  const long fill = find_op([card](const auto& op) {
    return is_write(op) && op.card == card && reg(op) == kRegFill && (op.value & kFillStart) != 0;
  });
  ASSERT_GE(fill, 0);
  const long poll = find_op([card](const auto& op) {
    return op.kind == plat::pci::sim::OpKind::kPortRead && op.card == card &&
           reg(op) == kRegFill;
  }, fill + 1);
  // Also catches a missing poll, since -1 is never greater than the fill's index.
  ASSERT_GT(poll, fill);
  EXPECT_GT(arm_of(card, poll + 1), poll);
  // The first arm in the whole log must be the first one after the poll; an earlier strobe would
  // make the left index smaller.
  EXPECT_EQ(arm_of(card), arm_of(card, poll + 1));  // not armed before the wait
}

TEST_F(StartHw, PageSteppingFillsInOneCallOrPageByPageWithTheWrap) {
  start_modules();
  incr_page_address = 1;
  const struct {
    const char* name;
    int32_t first_page, steps;
    int want_fills;
  } kCases[] = {
      {"every page", 1, max_page, 1},
      {"three pages", 1, 3, 3},
      {"three pages over the end", max_page - 1, 3, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)TPX_stop_measurement(0);
    meas_page = c.first_page;
    no_of_steps = c.steps;
    // The counter runs on from row to row, so only the difference belongs to this start.
    const int before = fills();
    system_status = STAT_STOP;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(fills() - before, c.want_fills);
    // meas_page counts from 1 and act_page from 0. The step now running is already taken off, so 3
    // steps leave 2.
    EXPECT_EQ(act_page, c.first_page - 1);
    EXPECT_EQ(steps, c.steps - 1);
  }
}

TEST_F(StartHw, FlowStartFillsBothBanksAndEndsOnItsBank) {
  start_modules();
  meas_mode = 14;
  flow_mode = 1;
  flow_accu_cycles = 1;
  autosave = 0;
  parameter_value v{};
  v.u = 3;
  (void)set_parameter(syst_params, SP_CYCLES, v);
  mem_bank = 0;
  system_status = STAT_IDLE;
  EXPECT_EQ(set_status(STAT_RUN), 1);
  // The cycle just started is already taken off the 3 that were set.
  EXPECT_EQ(cycles, 2);
  EXPECT_EQ(fills(), 2);
  // Filling the second bank must not leave it selected: the variable and the system parameter both
  // have to name bank 0 again.
  EXPECT_EQ(mem_bank, 0);
  EXPECT_EQ(read_parameter(syst_params, SP_MEM_BANK).i, 0);
  flow_mode = 0;
}

TEST_F(StartHw, FifoStartPreReadsTheRatesOnlyWithTheMasterClock) {
  start_modules();
  for (int32_t mtclk : {1, 0}) {
    SCOPED_TRACE(mtclk);
    (void)TPX_stop_measurement(0);
    fifo_mode = 1;
    fifo_type = 4;
    disp_rates = 0;
    parameter_value v{};
    v.i = mtclk;
    (void)set_parameter(syst_params, SP_MTCLK, v);
    const double slept = clock_.slept();
    system_status = STAT_STOP;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    // The pre-read shows only as time slept, about 1.2 with SP_MTCLK set and none without. The
    // tolerance leaves room for short waits elsewhere in the start.
    EXPECT_NEAR(clock_.slept() - slept, mtclk != 0 ? 1.2 : 0.0, 0.05);
  }
  fifo_mode = 0;
  fifo_type = 0;
}

TEST_F(StartHw, FillThatNeverEndsFailsTheStartWithItsMessage) {
  start_modules();
  // The fill stays busy for good, so the start has to give up waiting by itself.
  vms_[0].regs->set_fill_time(std::numeric_limits<double>::infinity());
  plat::pci::sim::clear_log();
  ReportRecorder rec;
  system_status = STAT_IDLE;
  EXPECT_EQ(set_status(STAT_RUN), 0);
  EXPECT_EQ(system_status, STAT_IDLE);
  ASSERT_EQ(rec.reports.size(), 1u);
  char text[256] = {};
  (void)TPX_get_error_string(-25, text, sizeof text);
  // The expected text is fetched from the library for error -25, so the test does not depend on
  // its wording.
  EXPECT_NE(rec.reports[0].text.find(text), std::string::npos) << rec.reports[0].text;
  EXPECT_EQ(arm_of(vms_[0].card), -1);
}

TEST_F(StartHw, ModuleThatCannotBeArmedStopsTheRunBeforeTheNextModules) {
  start_modules(4);
  vms_[1].regs->set_ignore_arm(true);
  plat::pci::sim::clear_log();
  ReportRecorder rec;
  system_status = STAT_IDLE;
  EXPECT_EQ(set_status(STAT_RUN), 0);
  // Unlike a failed fill, which leaves STAT_IDLE, this failure comes after module 0 was armed and
  // ends in STAT_STOP.
  EXPECT_EQ(system_status, STAT_STOP);
  EXPECT_FALSE(rec.reports.empty());
  EXPECT_GE(arm_of(vms_[0].card), 0);
  // Modules are armed in turn, and the failure at module 1 ends the loop before 2 and 3 see a
  // strobe.
  EXPECT_EQ(arm_of(vms_[2].card), -1);
  EXPECT_EQ(arm_of(vms_[3].card), -1);
}

TEST_F(StartHw, OverflowCorrectionRestartsThePausedModule) {
  start_modules();
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  ASSERT_GT(TPX_pause_measurement(0), 0);
  // The program's own flag has to agree with the pause made in the module;
  // RefusedRestartFrom600StaysWithoutAMessage shows what happens when it does not.
  collection_paused[0] = 1;
  correct_ovfl = 1;
  steps = 0;
  system_status = STAT_END_COLL;
  plat::pci::sim::clear_log();
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(collection_paused[0], 0);
  EXPECT_EQ(system_status, STAT_RUN);
  int16_t state = 0;
  ASSERT_EQ(TPX_test_state(0, &state), 0);
  // Bit 0x80 of the state word means the module is armed.
  EXPECT_NE(state & 0x80, 0);
  correct_ovfl = 0;
}

TEST_F(StartHw, BreakRestartsThePausedModuleAndStartsTheOthers) {
  start_modules(2);
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  ASSERT_GT(TPX_pause_measurement(0), 0);
  // Leaves the two modules in different states: module 0 is paused and has to be restarted, module
  // 1 is stopped and has to be armed anew.
  ASSERT_EQ(TPX_stop_measurement(1), 0);
  collection_paused = {1, 0, 0, 0};
  user_break = 1;
  system_status = STAT_BREAK;
  const int refills = fills(0);
  plat::pci::sim::clear_log();
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(system_status, STAT_RUN);
  EXPECT_EQ(collection_paused[0], 0);
  EXPECT_EQ(user_break, 0);
  EXPECT_EQ(fills(0), refills);  // a paused step keeps its memory
  EXPECT_GE(arm_of(vms_[1].card), 0);
  for (int16_t m : {0, 1}) {
    int16_t state = 0;
    ASSERT_EQ(TPX_test_state(m, &state), 0);
    EXPECT_NE(state & 0x80, 0) << m;
  }
}

TEST_F(StartHw, RefusedRestartFrom600StaysWithoutAMessage) {
  start_modules();
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  collection_paused[0] = 1;  // the module itself was never paused
  system_status = STAT_RESTART;
  ReportRecorder rec;
  // With nothing paused in the module the restart is refused, and the status stays as it was so
  // that no run is reported as going.
  EXPECT_EQ(set_status(STAT_RUN), 0);
  EXPECT_EQ(system_status, STAT_RESTART);
  EXPECT_TRUE(rec.reports.empty());
}

TEST_F(StartHw, FlowMode2ChangesBanksOnlyAfterItsAccumulationCycles) {
  start_modules();
  const struct {
    int32_t accu;
    int32_t want_bank;
  } kCases[] = {{1, 0}, {2, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.accu);
    (void)TPX_stop_measurement(0);
    parameter_value v{};
    v.i = 0;
    (void)set_system_parameter(SP_MEM_BANK, v);
    ASSERT_EQ(mem_bank, 0);
    meas_mode = 14;
    flow_mode = 2;
    flow_accu_cycles = 2;
    accu_cycles = c.accu;
    cycles = 2;
    measure_mode = 14;
    system_status = STAT_END_COLL;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(mem_bank, c.want_bank);
  }
  flow_mode = 0;
}

}  // namespace
}  // namespace tpxm_test
