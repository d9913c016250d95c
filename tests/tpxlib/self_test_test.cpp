#include "tpxlib/self_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_library.h"

namespace tpx_test {
namespace {

namespace sim = plat::pci::sim;

constexpr int16_t kTpxTypes[] = {112, 113, 114, 116, 118, 164, 166, 172, 174, 184, 194};

class SelfTest : public HwTest {
 protected:
  void TearDown() override {
    tpx::standalone = 0;
    tpx::break_on_error = 0;
    tpx::test_exit = 0;
    tpx::reg_count = tpx::pat_count = tpx::tim_count = 0;
    tpx::message.clear();
    HwTest::TearDown();
  }
  // A hardware module of `type`, initialised, then set up for standalone tests that stop at
  // the first error.
  tpx_sim::VirtualModule take(int16_t type) {
    tpx_sim::VirtualModule m = add(type, 0, 1, "A1", false, type == 136 ? 0x905 : 0x300);
    attach();
    EXPECT_EQ(init_hardware(), 0);
    EXPECT_EQ(TPX_test_id(0), type);
    tpx::standalone = 1;
    tpx::break_on_error = 1;
    tpx::reg_count = tpx::pat_count = tpx::tim_count = tpx::t_end = 0;
    tpx::message.clear();
    return m;
  }
  // Bit `bit` of the register at `off` reads 0 whatever is written.
  static void stick(tpx_sim::VirtualModule& m, uint32_t off, uint16_t bit) {
    m.regs->set_write_mask(off, static_cast<uint16_t>(0xFFFF & ~bit));
    m.regs->set_reg(off, static_cast<uint16_t>(m.regs->reg(off) & ~bit));
  }
};

TEST_F(SelfTest, RegisterAndTimerPartsPassOnEveryModuleType) {
  for (int16_t type : kTpxTypes) {
    SCOPED_TRACE(type);
    sim::reset();
    tpx_sim::VirtualModule m = take(type);
    EXPECT_EQ(TPX_get_init_status(0), 0);
    // the initialisation ran the register test: every row saw its patterns
    EXPECT_GE(m.regs->writes_to(0x1A), tpx::rpattern.size());
    // the timers' expiries during the test are cleared again
    EXPECT_EQ(tpx::read_reg(0, 0x0C) & 0x28, 0);
    EXPECT_EQ(tpx::regtest(0), 0);
    EXPECT_EQ(tpx::timtest(0), 0);
    EXPECT_EQ(tpx::t_end, 1);
    EXPECT_EQ(tpx::message, "");
    tpx::close();
  }
}

TEST_F(SelfTest, StuckBitGivesTheMessageAndTheResumePosition) {
  const struct {
    const char* name;
    int16_t type;
    uint32_t reg;
    uint16_t bit;
    bool absolute;     // the row was moved to a port of the module: its I/O address is shown
    uint32_t shown;    // register shown (offset, or offset from the base)
    uint16_t pattern, read;
    int16_t row, next_pattern;
  } kCases[] = {
      {"memory_config_bit_4", 184, 0x08, 0x0010, false, 0x08, 0x0010, 0x0000, 3, 6},
      {"dac_port_moved_to_0x24", 184, 0x24, 0x0100, true, 0x24, 0x0100, 0x0000, 0, 10},
      {"companion_of_0x16", 184, 0x36, 0x0001, false, 0x36, 0x0001, 0x0000, 8, 2},
      {"timer_control_bit_0", 116, 0x1C, 0x0001, false, 0x1C, 0x0001, 0x0000, 12, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    tpx_sim::VirtualModule m = take(c.type);
    stick(m, c.reg, c.bit);
    EXPECT_NE(tpx::regtest(0), 0);
    const uint32_t addr = c.absolute ? tpx::tpxdata[0]->base_adr + c.shown : c.shown;
    char want[128];
    std::snprintf(want, sizeof want, "\n  Error - reg. address 0x%-2x   Pattern - 0x%-4x  Read value - 0x%-4x", addr,
                  c.pattern, c.read);
    EXPECT_EQ(tpx::message, want);
    EXPECT_EQ(tpx::reg_count, c.row);
    EXPECT_EQ(tpx::pat_count, c.next_pattern);
    // the next run goes on behind the error: the bit fails again with all ones (pattern 17)
    EXPECT_NE(tpx::regtest(0), 0);
    EXPECT_EQ(tpx::reg_count, c.row);
    EXPECT_EQ(tpx::pat_count, 18);
    tpx::close();
  }
}

TEST_F(SelfTest, ExactMessageOfAStuckBit) {
  tpx_sim::VirtualModule m = take(184);
  stick(m, 0x08, 0x0010);
  EXPECT_NE(tpx::regtest(0), 0);
  EXPECT_EQ(tpx::message, "\n  Error - reg. address 0x8    Pattern - 0x10    Read value - 0x0   ");
}

TEST_F(SelfTest, BitOutsideTheRowMaskIsNotTested) {
  tpx_sim::VirtualModule m = take(164);
  stick(m, 0x06, 0x0008);  // register 0x06 of this type checks bits 0..2 only
  EXPECT_EQ(tpx::regtest(0), 0);
}

TEST_F(SelfTest, FailingPartAtInitialisationMarksTheModule) {
  const struct {
    const char* name;
    bool stuck_bit;
    double timer_rate;
  } kCases[] = {{"stuck_register_bit", true, 1.0}, {"slow_timers", false, 0.5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    tpx_sim::VirtualModule m = add(184, 0, 1, "A1");
    if (c.stuck_bit) stick(m, 0x12, 0x0400);
    m.regs->set_timer_rate(true, c.timer_rate);
    m.regs->set_timer_rate(false, c.timer_rate);
    attach();
    ASSERT_EQ(init_hardware(), 0);
    EXPECT_EQ(TPX_get_init_status(0), -4);
    EXPECT_EQ(tpx::message, "");  // inside the library nothing is formatted
  }
}

TEST_F(SelfTest, TimerFaults) {
  const struct {
    const char* name;
    double collect_rate, repeat_rate;
    int16_t from_setting;
    const char* want_prefix;
    const char* want_set;   // the setting that failed
    int16_t tim_count_after;
  } kCases[] = {
      {"collection_expires_at_140_ms", 150.0 / 140.0, 1.0, 3, "\nError- Collect Timer expired after 0.14", "0.15000s",
       2},
      {"repeat_expires_early", 1.0, 1.2, 2, "\nError- Repeat Timer expired after", "0.07500s", 1},
      {"both_too_slow", 0.5, 0.5, 0, "\nError- Repeat Timer not expired after", "0.03000s", 3},
      {"collection_too_slow", 0.5, 1.0, 1, "\nError- Collect Timer not expired after", "0.03000s", 0},
      // an expiry at 0.1 ms passes the first setting, which has no lower bound
      {"first_setting_fast", 7.5, 7.5, 0, "\nError- Repeat Timer expired after", "0.03000s", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    tpx_sim::VirtualModule m = take(184);
    m.regs->set_timer_rate(true, c.collect_rate);
    m.regs->set_timer_rate(false, c.repeat_rate);
    tpx::pat_count = c.from_setting;
    EXPECT_NE(tpx::timtest(0), 0);
    EXPECT_EQ(tpx::message.rfind(c.want_prefix, 0), 0u) << tpx::message;
    EXPECT_NE(tpx::message.find(std::string("Time was set to ") + c.want_set), std::string::npos) << tpx::message;
    EXPECT_EQ(tpx::tim_count, c.tim_count_after);
    tpx::close();
  }
}

TEST_F(SelfTest, TimerErrorAtTheLastStepMovesToTheNextSetting) {
  tpx_sim::VirtualModule m = take(184);
  m.regs->set_timer_rate(true, 0.5);
  tpx::pat_count = 3;
  tpx::tim_count = 3;
  EXPECT_NE(tpx::timtest(0), 0);
  EXPECT_EQ(tpx::tim_count, 0);
  EXPECT_EQ(tpx::pat_count, 0);
  EXPECT_EQ(tpx::t_end, 1);
}

TEST_F(SelfTest, BreakOffEndsTheTimerTestAsPassed) {
  tpx_sim::VirtualModule m = take(184);
  m.regs->set_timer_rate(true, 0.5);
  tpx::test_exit = 1;
  EXPECT_EQ(tpx::timtest(0), 0);
}

TEST_F(SelfTest, WithoutBreakOnErrorTheTestGoesOnAndReportsTheLastError) {
  tpx_sim::VirtualModule m = take(184);
  tpx::break_on_error = 0;
  stick(m, 0x08, 0x0010);
  stick(m, 0x34, 0x8000);
  EXPECT_NE(tpx::regtest(0), 0);
  EXPECT_NE(tpx::message.find("reg. address 0x34"), std::string::npos) << tpx::message;
  EXPECT_EQ(tpx::reg_count, 0);
  EXPECT_EQ(tpx::pat_count, 0);
}

TEST_F(SelfTest, PartsOfAnEvtModulePassAtOnceAndMemoryPartsNeedStandaloneUse) {
  take(136);
  sim::clear_log();
  EXPECT_EQ(tpx::regtest(0), 0);
  EXPECT_EQ(tpx::timtest(0), 0);
  EXPECT_TRUE(sim::log().empty());
  tpx::standalone = 0;
  EXPECT_EQ(tpx::execute_test_part(0, 1), 0);  // the memory test runs only for the test program
  EXPECT_EQ(tpx::execute_test_part(0, 7), 0);
  EXPECT_EQ(tpx::test_hardware(0, 0, 0), 0);
}

TEST_F(SelfTest, EvtTransferWritesComparesAndResumesBehindAnError) {
  tpx_sim::VirtualModule m = take(136);
  tpx::evt_count = 9;
  tpx::first_val = 0x12345678;
  tpx::second_val = 0xF0000001;
  tpx::adr_count = 0;
  tpx::was_err = 0;
  for (int16_t access : {0, 1, 2}) {
    SCOPED_TRACE(access);
    tpx::evt_access_type = access;
    tpx::evt_action = 2;
    tpx::evt_start_adr = 0x100u * static_cast<uint32_t>(access + 1) + 2;  // cut to whole words
    tpx::init_evt_test(0);
    EXPECT_EQ(tpx::evt_transfer_test(0), 0) << tpx::message;
    const uint32_t at = tpx::evt_start_adr & ~3u;
    EXPECT_EQ(m.evt_memory[0]->read(at, 4), 0x12345678u);
    EXPECT_EQ(m.evt_memory[0]->read(at + 4, 4), 0xF0000001u);
    EXPECT_EQ(m.evt_memory[0]->read(at + 32, 4), 0x12345678u);  // odd last word: the first value
    EXPECT_EQ(tpx::evt_rbuffer[1], 0xF0000001u);
  }

  // a word that changes behind the test's back is found on the next compare
  tpx::evt_access_type = 0;
  tpx::evt_start_adr = 0x400;
  tpx::init_evt_test(0);
  ASSERT_EQ(tpx::evt_transfer_test(0), 0);
  m.evt_memory[0]->write(0x400 + 12, 4, 0x0BADBAD0);
  m.evt_memory[0]->write(0x400 + 20, 4, 0x0BADBAD0);
  tpx::was_err = 1;  // compare only, as when resuming
  tpx::init_evt_test(0);
  EXPECT_NE(tpx::evt_transfer_test(0), 0);
  EXPECT_EQ(tpx::message, "\n  Error - Address 0x40c        Pattern - 0x00000001  Read value - 0x0badbad0");
  EXPECT_EQ(tpx::adr_count, 4);
  EXPECT_NE(tpx::evt_transfer_test(0), 0);
  EXPECT_EQ(tpx::adr_count, 6);
  EXPECT_EQ(tpx::evt_transfer_test(0), 0);
  EXPECT_EQ(tpx::was_err, 0);
  EXPECT_EQ(tpx::adr_count, 0);

  sim::set_dma_fault(m.card, sim::DmaFault::kAbort);
  tpx::evt_access_type = 2;
  tpx::evt_action = 1;
  EXPECT_NE(tpx::evt_transfer_test(0), 0);
  EXPECT_EQ(tpx::message.rfind("\n  DMA Error - ", 0), 0u) << tpx::message;
}

// A hardware module whose histogram memory the library reads and writes as the module would:
// fills copy the first point everywhere, the data port and the bridge's DMA reach the same
// words as the memory window.
class MemorySelfTest : public SelfTest {
 protected:
  void SetUp() override {
    SelfTest::SetUp();
    clock_.set_step(0.0001);
  }
  void TearDown() override {
    tpx::bank_count = tpx::curve_count = tpx::adr_count = 0;
    tpx::was_err = 0;
    tpx::io_only = 0;
    tpx::m_name_txt = nullptr;
    tpx::display_hook = nullptr;
    SelfTest::TearDown();
  }
  static constexpr uint32_t kBlock = 4096;   // points of a block at 12 bits
  tpx_sim::VirtualModule take_memory(int16_t type) {
    tpx_sim::VirtualModule m = take(type);
    tpx::bank_count = tpx::curve_count = tpx::adr_count = 0;
    tpx::was_err = 0;
    const tpx::TPXPriv& p = *tpx::tpx_priv[0];
    const size_t words = p.mem_units != 0 ? size_t(p.mem_units) * 4194304u : type == 112 ? 131072u : 262144u;
    uint16_t* mem = static_cast<uint16_t*>(p.mem_ptr);
    if (mem == nullptr) {
      port_mem_.assign(words, 0);
      mem = port_mem_.data();
    } else {
      tpx_sim::mirror_window_on_local_bus(m.card, mem, words * 2);
    }
    m.regs->attach_fill_memory(mem, words);
    m.regs->set_fill_time(0.0);
    m.regs->attach_port_memory(mem, words, 256);
    return m;
  }
  // Runs the memory part as the test program does.
  static int16_t run_memory_part() { return tpx::execute_test_part(0, 1); }
  std::vector<uint16_t> port_mem_;
};

TEST_F(MemorySelfTest, MemoryTestPassesOnEachTypeAndAccess) {
  const struct {
    int16_t type;
    int16_t io_only;
    int16_t access;   // how the test reads the memory
  } kCases[] = {{112, 0, 1}, {184, 0, 2}, {194, 0, 2}, {116, 0, 2}, {114, 0, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " io_only " << c.io_only);
    sim::reset();
    tpx_sim::VirtualModule m = take_memory(c.type);
    tpx::io_only = c.io_only;
    const int fills = m.regs->fills_started();
    EXPECT_EQ(run_memory_part(), 0) << tpx::message;
    EXPECT_EQ(tpx::mem_access, c.access);
    EXPECT_EQ(tpx::message, "");
    EXPECT_EQ(m.regs->fills_started() - fills, c.type == 112 ? 8 : 4);  // four patterns a bank
    EXPECT_TRUE(tpx::string_buf.empty());
    EXPECT_EQ(tpx::pat_count, 0);
    EXPECT_EQ(tpx::bank_count, 0);
    tpx::close();
  }
}

TEST_F(MemorySelfTest, StuckMemoryBitGivesTheMessageAndTheResumePosition) {
  const struct {
    const char* name;
    int16_t type;
    uint32_t word;    // word of the bank with bit 0 stuck at 0
    int32_t block, next_block, next_word;
    int16_t next_pattern;
  } kCases[] = {
      {"window_read", 112, 3 * kBlock + 5, 3, 3, 6, 0},
      {"last_word_of_a_block", 112, 3 * kBlock + 4095, 3, 4, 0, 0},
      {"last_word_of_the_bank", 112, 32 * kBlock - 1, 31, 0, 0, 1},
      {"dma_read", 184, 1000 * kBlock + 9, 1000, 1000, 10, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    tpx_sim::VirtualModule m = take_memory(c.type);
    m.regs->set_stuck_bits(c.word, 0x0001);
    EXPECT_NE(run_memory_part(), 0);
    char want[200];
    std::snprintf(want, sizeof want,
                  "\n  Error - Bank 0  Block 0x%-3x  Address 0x%-4x   Pattern - 0xffff  Read value - 0xfffe", c.block,
                  c.word % kBlock);
    EXPECT_EQ(tpx::message, want);
    EXPECT_EQ(tpx::was_err, 1);
    EXPECT_EQ(tpx::bank_count, 0);
    EXPECT_EQ(tpx::curve_count, c.next_block);
    EXPECT_EQ(tpx::adr_count, c.next_word);
    EXPECT_EQ(tpx::pat_count, c.next_pattern);
    // the next run goes on behind the error and stops at the same bit under 0x5555
    tpx::message.clear();
    EXPECT_NE(run_memory_part(), 0);
    EXPECT_NE(tpx::message.find("Pattern - 0x5555  Read value - 0x5554"), std::string::npos) << tpx::message;
    EXPECT_EQ(tpx::pat_count, c.next_pattern == 0 ? 1 : 2);
    tpx::close();
  }
}

TEST_F(MemorySelfTest, WithoutBreakOnErrorTheMemoryTestReportsTheLastError) {
  tpx_sim::VirtualModule m = take_memory(112);
  tpx::break_on_error = 0;
  m.regs->set_stuck_bits(kBlock + 2, 0x0100);
  EXPECT_NE(run_memory_part(), 0);
  // bit 8 is 0 in 0xAAAA and 0x0000: the last failing pattern is 0x5555, in bank 1
  EXPECT_EQ(tpx::message,
            "\n  Error - Bank 1  Block 0x1    Address 0x2      Pattern - 0x5555  Read value - 0x5455");
  EXPECT_EQ(tpx::was_err, 0);
}

TEST_F(MemorySelfTest, BreakOffEndsTheMemoryTestAsPassed) {
  tpx_sim::VirtualModule m = take_memory(184);
  m.regs->set_stuck_bits(5, 0x0001);
  tpx::test_exit = 1;
  EXPECT_EQ(run_memory_part(), 0);  // broken off before the first comparison
  EXPECT_EQ(tpx::message, "");
}

TEST_F(MemorySelfTest, DmaFailureOfTheMemoryTest) {
  tpx_sim::VirtualModule m = take_memory(184);
  sim::set_dma_fault(m.card, sim::DmaFault::kAbort);
  EXPECT_NE(run_memory_part(), 0);
  EXPECT_EQ(tpx::message.rfind("\n  DMA Error - ", 0), 0u) << tpx::message;
}

TEST_F(MemorySelfTest, SpeedTestReportsEachTransferKind) {
  const struct {
    int16_t type;
    std::vector<std::string> kinds;
  } kCases[] = {
      {184,
       {"\n TPX-184  Single I/O ", "\n       I/O String Transfer    ", "\n       MEM String Transfer ",
        "\n       MEM DMA Transfer   "}},
      {164, {"\n TPX-164  Single I/O ", "\n       I/O String Transfer    "}},
      {194, {"\n       MEM String Transfer ", "\n       MEM DMA Transfer   "}},  // writes through its window
  };
  static std::vector<std::string> shown;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    sim::reset();
    tpx_sim::VirtualModule m = take_memory(c.type);
    const std::string name = "TPX-" + std::to_string(c.type);
    tpx::m_name_txt = name.c_str();
    shown.clear();
    tpx::display_hook = [] { shown.push_back(tpx::message); };
    const int fills = m.regs->fills_started();
    EXPECT_EQ(tpx::speedtest(0), 0) << tpx::message;
    EXPECT_EQ(m.regs->fills_started() - fills, 32);   // every page filled first
    ASSERT_EQ(shown.size(), c.kinds.size());
    const std::regex line(R"(  Read 256kB -  [ \d]\d*\.\d\d msec  -  [ \d]\d*\.\d\d MB/sec\n?)");
    for (size_t k = 0; k < shown.size(); ++k) {
      EXPECT_EQ(shown[k].rfind(c.kinds[k], 0), 0u) << shown[k];
      EXPECT_TRUE(std::regex_match(shown[k].substr(c.kinds[k].size()), line)) << shown[k];
    }
    EXPECT_EQ(shown.back().back(), '\n');
    if (shown.size() > 1) {
      EXPECT_NE(shown.front().back(), '\n');
    }
    EXPECT_TRUE(tpx::string_buf.empty());
    tpx::close();
  }
}

TEST_F(MemorySelfTest, SpeedTestTimesFromTheClock) {
  take_memory(184);
  clock_.set_step(0.0);
  // a clock that moves only when the simulated bus spends time
  static int calls = 0;
  calls = 0;
  tpx::ui_events_hook = nullptr;
  tpx::display_hook = [] { ++calls; };
  EXPECT_EQ(tpx::speedtest(0), 0);
  EXPECT_EQ(calls, 4);
  // the simulated DMA engine spends 3 ms of the clock on 256 KiB: 12 repetitions in 36 ms
  EXPECT_EQ(tpx::message, "\n       MEM DMA Transfer     Read 256kB -   3.00 msec  -  83.33 MB/sec\n");
}

TEST_F(MemorySelfTest, EvtMemoryTestPassesAndReportsDmaFailures) {
  tpx_sim::VirtualModule m = take(136);
  tpx::bank_count = tpx::curve_count = tpx::adr_count = 0;
  tpx::was_err = 0;
  EXPECT_EQ(run_memory_part(), 0) << tpx::message;
  EXPECT_EQ(tpx::message, "");
  // the random pass is what the memories hold last
  EXPECT_NE(m.evt_memory[1]->read(0x100, 4), 0u);
  EXPECT_GE(tpx::evt_rbuffer.size(), 0x400000u);

  sim::set_dma_fault(m.card, sim::DmaFault::kAbort);
  EXPECT_NE(run_memory_part(), 0);
  EXPECT_EQ(tpx::message.rfind("\n  DMA Error - ", 0), 0u) << tpx::message;
}

TEST_F(MemorySelfTest, SimulatedMemoryTestPasses) {
  attach();
  ASSERT_EQ(init_with("SIMULATION = 112\r\n"), 0);
  tpx::standalone = 1;
  EXPECT_EQ(tpx::memtest(0), 0);
}

TEST_F(SelfTest, SimulationRunsNoSelfTest) {
  attach();
  sim::clear_log();
  ASSERT_EQ(init_with("SIMULATION = 184\r\n"), 0);
  EXPECT_EQ(TPX_get_init_status(0), 0);
  EXPECT_TRUE(sim::log().empty());
}

}  // namespace
}  // namespace tpx_test
