// The scan controller's self-test on the virtual card: the register test with stuck bits inside
// and outside its masks, the control patterns that never start the galvos, the memory test with
// its resume points after an injected error, the speed test on the fake clock, and the
// simulation mode.
#include "app/scanner/scan_controller_self_test.h"

#include <gtest/gtest.h>

#include <string>

#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_library.h"
#include "platform/pci/sim.h"
#include "tests/app/scanner/scan_module_fixture.h"
#include "tpxlib/self_test.h"

namespace {

using namespace tpxm;
namespace sim = plat::pci::sim;

// The shared test variables as the module library starts with them.
void clear_test_state() {
  tpx::standalone = tpx::break_on_error = tpx::test_exit = 0;
  tpx::reg_count = tpx::pat_count = 0;
  tpx::bank_count = tpx::curve_count = tpx::adr_count = 0;
  tpx::was_err = 0;
  tpx::test_count = 0;
  tpx::no_of_parts = 3;
  tpx::mod_type = 0;
  tpx::message.clear();
  tpx::string_buf.clear();
  tpx::ui_events_hook = nullptr;
}

// A fault the user-interface hook puts into the curve memory before the n-th block it is called
// for: one word XOR-ed once.
struct MemoryFault {
  int call = -1;           // the block call (0-based) before which the fault appears
  uint32_t word = 0;       // 16-bit word index in the whole memory
  uint16_t flip = 0x0001;
  int calls = 0;
  uint16_t* memory = nullptr;
};
MemoryFault g_fault;
void inject_fault() {
  if (g_fault.calls++ == g_fault.call) g_fault.memory[g_fault.word] ^= g_fault.flip;
}

class ScanSelfTest : public rsx_sim::ScanModule {
 protected:
  void SetUp() override {
    rsx_sim::ScanModule::SetUp();
    open_card();
    clear_test_state();
    g_fault = MemoryFault{};
  }
  void TearDown() override {
    clear_test_state();
    rsx_sim::ScanModule::TearDown();
  }
  void standalone_with_break() {
    tpx::standalone = 1;
    tpx::break_on_error = 1;
  }
  uint16_t* memory() { return reinterpret_cast<uint16_t*>(rsx_curve_memory(0).direct); }
  // The values written to the control word since the log was cleared.
  std::vector<uint16_t> control_writes() {
    std::vector<uint16_t> v;
    for (const sim::Op& op : sim::ops(sim::OpKind::kPortWrite))
      if (op.addr == spec_.port_base + kRsxRegControl) v.push_back(static_cast<uint16_t>(op.value));
    return v;
  }
};

TEST_F(ScanSelfTest, CleanCardPassesAndGetsItsInUseBitBack) {
  ASSERT_NE(memory(), nullptr);
  sim::clear_log();
  EXPECT_EQ(RSX_test_hardware(0, 1, 0), 0);
  EXPECT_TRUE(card().in_use());
  EXPECT_EQ(tpx::mod_type, 360);
  EXPECT_EQ(tpx::no_of_parts, 3);
  EXPECT_EQ(tpx::mem_access, 1);
  // the control word never gets the start bit or the curve strobe
  const std::vector<uint16_t> writes = control_writes();
  ASSERT_GT(writes.size(), 30u);
  for (uint16_t w : writes) EXPECT_EQ(w & 0x0005, 0) << std::hex << w;
  EXPECT_TRUE(sim::ops(sim::OpKind::kSpaceWrite).empty());   // embedded: no memory test
}

TEST_F(ScanSelfTest, StuckBitsFailTheTestOnlyInsideTheMasks) {
  struct Case {
    const char* name;
    uint32_t reg;
    uint16_t bit;
    bool level;
    bool fails;
  };
  const Case cases[] = {
      {"control bit 3 high", 0x02, 0x0008, true, false},  {"control bit 4 low", 0x02, 0x0010, false, false},
      {"control bit 8 high", 0x02, 0x0100, true, false},  {"control bit 10 high", 0x02, 0x0400, true, false},
      {"control bit 0 high", 0x02, 0x0001, true, false},  {"control bit 2 high", 0x02, 0x0004, true, false},
      {"control bit 1 high", 0x02, 0x0002, true, true},   {"control bit 13 low", 0x02, 0x2000, false, true},
      {"phase register bit 8 low", 0x0A, 0x0100, false, true}, {"frame counter bit 15 high", 0x1A, 0x8000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replace_card();
    open_card();
    card().stick_bit(c.reg, c.bit, c.level);
    rsx_lib.rsx_err = 0;
    EXPECT_EQ(RSX_test_hardware(0, 1, 0), c.fails ? kRsxErrTest : 0);
    EXPECT_EQ(rsx_lib.rsx_err, c.fails ? kRsxErrTest : 0);
    EXPECT_TRUE(tpx::message.empty());   // embedded: no message
    EXPECT_EQ(card().reg(0x02) & kRsxInUseBit, kRsxInUseBit);
  }
}

TEST_F(ScanSelfTest, StandAloneRegisterTestReportsAndResumesBehindTheError) {
  card().stick_bit(0x0A, 0x0100, false);
  standalone_with_break();
  EXPECT_EQ(RSX_regtest(0), -1);
  EXPECT_EQ(tpx::message, "\n  Error - reg. address 0xa    Pattern - 0x100   Read value - 0x0   ");
  EXPECT_EQ(tpx::reg_count, 3);   // the row of register 0x0a
  EXPECT_EQ(tpx::pat_count, 10);  // behind the walking one of bit 8
  // the next run goes on there: the next pattern with bit 8 is all ones
  EXPECT_EQ(RSX_regtest(0), -1);
  EXPECT_EQ(tpx::pat_count, 18);
  // without a stop at the error the test goes on and still fails
  tpx::break_on_error = 0;
  tpx::reg_count = tpx::pat_count = 0;
  EXPECT_EQ(RSX_regtest(0), -1);
  EXPECT_EQ(tpx::message, "\n  Error - reg. address 0xa    Pattern - 0x5555  Read value - 0x5455");
}

TEST_F(ScanSelfTest, StandAloneRunsAllPartsOnACleanCard) {
  rsx_lib.rsx_mod[0].init = kRsxInitDone;
  clock_.set_step(0.006);
  tpx::no_of_parts = 3;
  EXPECT_EQ(RSX_test_hardware(0, 1, 1), 0);
  EXPECT_EQ(tpx::break_on_error, 1);
  EXPECT_TRUE(tpx::string_buf.empty());
  EXPECT_NE(tpx::message.find("MEM String Transfer"), std::string::npos);
  // a module that was never initialised is not tested
  rsx_lib.rsx_mod[1].init = kRsxInitNot;
  rsx_lib.rsx_err = kRsxErrNotInit;
  tpx::mod_type = 0;
  EXPECT_EQ(RSX_test_hardware(1, 1, 1), kRsxErrNotInit);
  EXPECT_EQ(tpx::mod_type, 360);
}

TEST_F(ScanSelfTest, MemoryTestResumesBehindAnInjectedError) {
  constexpr uint32_t kWords = kRsxTestBlockWords;
  struct Case {
    const char* name;
    int call;        // before which block call the fault appears
    uint32_t word;
    const char* message;
    int16_t pat_count;
    int32_t curve_count, adr_count, bank_count;
  };
  const Case cases[] = {
      {"pattern 0xffff, block 3", 3, 3 * kWords + 100,
       "\n  Error -  Address - 0x600c8      Pattern - 0xffff  Read value - 0xfffe", 0, 3, 101, 0},
      {"last word of a pattern", 2 * 32 + 31, 32 * kWords - 1,
       "\n  Error -  Address - 0x3ffffe     Pattern - 0xaaaa  Read value - 0xaaab", 3, 0, 0, 0},
      {"random words", 4 * 32 + 1, 1 * kWords + 5, nullptr, 0, 1, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_test_state();
    standalone_with_break();
    g_fault = MemoryFault{c.call, c.word, 0x0001, 0, memory()};
    tpx::ui_events_hook = &inject_fault;
    EXPECT_EQ(RSX_memtest(0), -1);
    if (c.message != nullptr) {
      EXPECT_EQ(tpx::message, c.message);
    }
    EXPECT_EQ(tpx::message.rfind("\n  Error - ", 0), 0u) << tpx::message;
    EXPECT_EQ(tpx::pat_count, c.pat_count);
    EXPECT_EQ(tpx::curve_count, c.curve_count);
    EXPECT_EQ(tpx::adr_count, c.adr_count);
    EXPECT_EQ(tpx::bank_count, c.bank_count);
    EXPECT_EQ(tpx::was_err, 1);
    // the next run goes on behind the faulty word and finds nothing more
    EXPECT_EQ(RSX_memtest(0), 0);
    EXPECT_EQ(tpx::pat_count, 0);
    EXPECT_EQ(tpx::was_err, 0);
  }
}

TEST_F(ScanSelfTest, MemoryTestThatGoesOnPastAnErrorStillFails) {
  tpx::standalone = 1;   // no stop at the error
  g_fault = MemoryFault{5, 5 * kRsxTestBlockWords + 7, 0x0100, 0, memory()};
  tpx::ui_events_hook = &inject_fault;
  EXPECT_EQ(RSX_memtest(0), -1);
  EXPECT_EQ(tpx::message, "\n  Error -  Address - 0xa000e      Pattern - 0xffff  Read value - 0xfeff");
  EXPECT_EQ(tpx::was_err, 0);
}

TEST_F(ScanSelfTest, StopRequestEndsAStandAloneTestEarlyWithoutAnError) {
  tpx::standalone = 1;
  tpx::ui_events_hook = [] { tpx::test_exit = 1; };
  EXPECT_EQ(RSX_memtest(0), 0);
  EXPECT_EQ(RSX_speedtest(0), 0);
  EXPECT_TRUE(tpx::message.empty());
}

TEST_F(ScanSelfTest, SpeedTestTimesTwelveReadsOnTheFakeClock) {
  tpx::standalone = 1;
  clock_.set_step(0.006);   // every reading of the clock moves it on by 6 ms
  EXPECT_EQ(RSX_speedtest(0), 0);
  EXPECT_EQ(tpx::message, "\n       MEM String Transfer   Read 256kB -   0.50 msec  -  500.00 MB/sec\n");
  EXPECT_TRUE(tpx::string_buf.empty());
  EXPECT_EQ(memory()[0], 0);
  EXPECT_EQ(memory()[2], 0x5555);
  EXPECT_EQ(memory()[256 * 1024 / 2 - 1], 0x5555);
}

TEST_F(ScanSelfTest, SimulationTouchesNothing) {
  take_module(kRsxSimulation);
  tpx::standalone = 1;
  sim::clear_log();
  EXPECT_EQ(RSX_memtest(0), 0);
  EXPECT_EQ(RSX_regtest(0), 0);
  EXPECT_EQ(RSX_speedtest(0), 0);
  EXPECT_TRUE(sim::log().empty());
}

}  // namespace
