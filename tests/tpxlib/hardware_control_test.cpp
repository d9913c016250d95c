#include "tpxlib/hardware_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/tpx_params.h"

namespace tpx_test {
namespace {

using tpx_sim::decode_dac_frame;
using tpx_sim::decode_word;

constexpr uint32_t reversed(uint32_t v, unsigned n) {
  uint32_t r = 0;
  for (unsigned i = 0; i < n; ++i)
    if ((v >> i) & 1) r |= 1u << (n - 1 - i);
  return r;
}

class Hardware : public HwTest {
 protected:
  // One module of `type` taken in hardware mode on bus 0, its frames of the set-up cleared.
  tpx_sim::VirtualModule take(int16_t type, uint16_t version = 0x300) {
    tpx_sim::VirtualModule m = add(type, 0, 1, "A1", false, version);
    attach();
    EXPECT_EQ(init_hardware(), 0);
    EXPECT_EQ(TPX_test_id(0), type);
    if (m.regs) m.regs->clear_frames();
    return m;
  }
  tpx::TPXPriv& priv() { return *tpx::tpx_priv[0]; }
  // Initialisation applies the record's stop on overflow and stop on time to register 8;
  // the tests of those bits start from both off.
  static void clear_stop_bits(const tpx_sim::VirtualModule& m) {
    m.regs->set_reg(0x08, m.regs->reg(0x08) & ~3u);
  }
  // The values written to one register of module 0 by the initialisation's own set-up, which
  // starts with the write of 0 to register 0 that follows the self-test (the timer part of the
  // self-test ends with a byte written to the stop register).
  std::vector<uint16_t> writes_after_self_test(uint32_t off) {
    const std::vector<plat::pci::sim::Op> ops = plat::pci::sim::ops(plat::pci::sim::OpKind::kPortWrite);
    const uint64_t base = priv().reg_base;
    size_t from = 0;
    for (size_t i = 0; i < ops.size(); ++i)
      if (ops[i].addr == base + 0x22u && ops[i].width == 1) from = i + 1;
    while (from < ops.size() && ops[from].addr != base) ++from;
    std::vector<uint16_t> values;
    for (size_t i = from; i < ops.size(); ++i)
      if (ops[i].addr == base + off) values.push_back(static_cast<uint16_t>(ops[i].value));
    return values;
  }
};

TEST(CalcTime, TimerWordsRunsAndTimeSet) {
  const struct {
    float seconds;
    uint16_t word;
    int16_t runs;
    float set;
  } kCases[] = {
      {0.0f, 0x0002, 1, 1e-7f},               // raised to 1e-7 s: two 50 ns counts
      {0.00081915f, 0x3FFF, 1, 0.00081915f},  // the longest 50 ns time
      {0.001f, 0x4000 | 500, 1, 0.001f},
      {1.6383f, 0xBFFF, 1, 1.6383f},  // still 100 us
      {30.0f, 0xD770, 1, 30.0f},      // 6000 counts of 5 ms, one run
      {100.0f, 0xCE21, 2, 100.0f},    // 81.915 s, then 3617 counts
      {200.0f, 0xC000 | 7234, 3, 200.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    int16_t runs = 0;
    uint16_t word = 0;
    const float set = tpx::calc_time(c.seconds, &runs, &word);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(runs, c.runs);
    EXPECT_NEAR(set, c.set, c.set * 1e-5);
  }
}

TEST_F(Hardware, BitSerialDacFramesCarryAddressAndValue) {
  tpx_sim::VirtualModule m = take(184);
  const struct {
    uint16_t address;
    uint8_t value;
    bool long_address;
  } kCases[] = {{5, 0xA6, false}, {16, 0x3D, false}, {17, 0x83, true}, {0x8000, 0x47, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address);
    m.regs->clear_frames();
    tpx::set_dac(0, c.address, c.value);
    ASSERT_EQ(m.regs->frames().size(), 1u);
    const tpx_sim::Frame& f = m.regs->frames()[0];
    ASSERT_EQ(f.size(), 24u);
    const tpx_sim::DacWord w = decode_dac_frame(f, c.long_address);
    EXPECT_EQ(w.address, c.long_address ? c.address : c.address & 0xF);
    EXPECT_EQ(w.value, c.value);
    if (!c.long_address) {
      EXPECT_EQ(decode_word(f, 12, 12), 0u);
    }
    EXPECT_EQ(m.regs->reg(0x06) & 0x0707, 0);
  }
}

TEST_F(Hardware, ShiftWordFramesCarryTheShadowWordsWhole) {
  struct Op {
    const char* name;
    std::function<void()> run;
    size_t frames;                                        // frames the operation sends
    std::function<void(uint32_t w0, uint32_t w1)> check;  // on its first frame
  };
  const std::vector<Op> ops = {
      {"dac_low_address", [] { tpx::set_dac(0, 3, 0x96); }, 1,
       [](uint32_t w0, uint32_t) {
         EXPECT_EQ(w0 & 0xF, 3u);
         EXPECT_EQ((w0 >> 4) & 0xFF, reversed(0x96, 8));
       }},
      {"divider_1", [] { tpx::set_freq_divider(0, 1); }, 1,
       [](uint32_t w0, uint32_t) { EXPECT_EQ((w0 >> 18) & 3, 3u); }},
      {"divider_2", [] { tpx::set_freq_divider(0, 2); }, 1,
       [](uint32_t w0, uint32_t) { EXPECT_EQ((w0 >> 18) & 3, 1u); }},
      {"divider_4", [] { tpx::set_freq_divider(0, 4); }, 1,
       [](uint32_t w0, uint32_t) { EXPECT_EQ((w0 >> 18) & 3, 2u); }},
      {"divider_3", [] { tpx::set_freq_divider(0, 3); }, 1,
       [](uint32_t w0, uint32_t) { EXPECT_EQ((w0 >> 18) & 3, 0u); }},
      {"divider_8_changes_nothing", [] { tpx::set_freq_divider(0, 8); }, 0, nullptr},
      {"tac_range", [] { tpx::set_tac_range(0, 5, 301); }, 3,
       [](uint32_t w0, uint32_t) { EXPECT_EQ((w0 >> 24) & 0xF, 1u); }},
      {"tac_gain_keeps_range", [] { tpx::set_tac_gain(0, 5); }, 2,
       [](uint32_t w0, uint32_t) {
         EXPECT_EQ((w0 >> 24) & 0xF, 1u);  // range code 5 of the case before
         EXPECT_EQ((w0 >> 20) & 0xF, reversed(~5u & 0xF, 4));
       }},
  };
  for (int16_t type : {116, 114, 194}) {
    SCOPED_TRACE(type);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule m = take(type);
    const bool fam = type == 116;
    for (const Op& op : ops) {
      SCOPED_TRACE(op.name);
      m.regs->clear_frames();
      op.run();
      ASSERT_EQ(m.regs->frames().size(), op.frames);
      for (size_t i = 0; i < m.regs->frames().size(); ++i) {
        const tpx_sim::Frame& f = m.regs->frames()[i];
        ASSERT_EQ(f.size(), fam ? 40u : 28u);
        const uint32_t w1 = fam ? decode_word(f, 0, 12) : 0;
        const uint32_t w0 = decode_word(f, fam ? 12 : 0, 28);
        if (i + 1 == m.regs->frames().size()) {
          // the last frame is the shadow as it stands now
          EXPECT_EQ(w0, priv().serial_word0 & 0x0FFFFFFF);
          if (fam) {
            EXPECT_EQ(w1, priv().serial_word1 & 0xFFF);
          }
        }
        if (i == 0 && op.check) op.check(w0, w1);
      }
    }
    tpx::close();
  }
}

TEST_F(Hardware, TacRangeAndGainDacsOfShiftWordModules) {
  tpx_sim::VirtualModule m = take(116);
  tpx::set_tac_range(0, 5, 301);
  ASSERT_EQ(m.regs->frames().size(), 3u);
  // fine value 301 goes out as 150 + 151 on DACs 8 and 4
  EXPECT_EQ(decode_word(m.regs->frames()[1], 12, 4), 8u);
  EXPECT_EQ(decode_word(m.regs->frames()[1], 16, 8), reversed(150, 8));
  EXPECT_EQ(decode_word(m.regs->frames()[2], 12, 4), 4u);
  EXPECT_EQ(decode_word(m.regs->frames()[2], 16, 8), reversed(151, 8));
  m.regs->clear_frames();
  tpx::set_tac_gain(0, 5);  // gain DAC: adjust base 128 minus (15 - 5)
  ASSERT_EQ(m.regs->frames().size(), 2u);
  EXPECT_EQ(decode_word(m.regs->frames()[1], 12, 4), 2u);
  EXPECT_EQ(decode_word(m.regs->frames()[1], 16, 8), reversed(118, 8));
  m.regs->clear_frames();
  tpx::set_dac(0, 0x800C, 0x11);  // addresses of 16 and more go to the 12-bit word
  ASSERT_EQ(m.regs->frames().size(), 1u);
  EXPECT_EQ(decode_word(m.regs->frames()[0], 0, 4), 0xCu);
  EXPECT_EQ(decode_word(m.regs->frames()[0], 4, 8), reversed(0x11, 8));
}

TEST_F(Hardware, XyGainOnlyOnTheTpx194) {
  for (int16_t type : {194, 116}) {
    SCOPED_TRACE(type);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule m = take(type);
    tpx::set_xy_gain(0, 3);
    if (type == 194) {
      ASSERT_EQ(m.regs->frames().size(), 1u);
      EXPECT_EQ(decode_word(m.regs->frames()[0], 15, 3), reversed(3, 3));
    } else {
      EXPECT_TRUE(m.regs->frames().empty());
    }
    tpx::close();
  }
}

TEST_F(Hardware, RegisterSettingsOfBitSerialModules) {
  tpx_sim::VirtualModule m = take(184);
  clear_stop_bits(m);
  const struct {
    const char* name;
    std::function<void()> run;
    uint32_t reg;
    uint16_t mask;
    uint16_t want;
  } kCases[] = {
      {"dither_32", [] { tpx::set_dither(0, 32); }, 0x10, 0xE, 14},
      {"dither_64", [] { tpx::set_dither(0, 64); }, 0x10, 0xE, 10},
      {"dither_128", [] { tpx::set_dither(0, 128); }, 0x10, 0xE, 6},
      {"dither_256", [] { tpx::set_dither(0, 256); }, 0x10, 0xE, 2},
      {"dither_100", [] { tpx::set_dither(0, 100); }, 0x10, 0xE, 0},
      {"latch_90", [] { tpx::set_extern_latch_delay(0, 90); }, 0x08, 0xC, 0},
      {"latch_91", [] { tpx::set_extern_latch_delay(0, 91); }, 0x08, 0xC, 4},
      {"latch_140", [] { tpx::set_extern_latch_delay(0, 140); }, 0x08, 0xC, 8},
      {"latch_141", [] { tpx::set_extern_latch_delay(0, 141); }, 0x08, 0xC, 12},
      {"latch_dac", [] { tpx::set_extern_latch_delay(0, 141); }, 0x24, 0xFFFF, 0xF000 | 141},
      {"divider_1", [] { tpx::set_freq_divider(0, 1); }, 0x26, 0x1F, 0x10},
      {"divider_2", [] { tpx::set_freq_divider(0, 2); }, 0x26, 0x1F, 0x08},
      {"divider_16", [] { tpx::set_freq_divider(0, 16); }, 0x26, 0x1F, 0x01},
      {"tac_range_code", [] { tpx::set_tac_range(0, 3, 0x123); }, 0x26, 0x0F00, 0x0300},
      {"tac_range_fine", [] { tpx::set_tac_range(0, 3, 0x123); }, 0x24, 0xFFFF, 0xF123},
      {"tac_gain_bits", [] { tpx::set_tac_gain(0, 5); }, 0x26, 0xF000, 0xA000},
      {"tac_offset", [] { tpx::set_tac_offset(0, 0x456); }, 0x24, 0xFFFF, 0xF456},
      {"count_incr", [] { tpx::set_count_incr(0, 7); }, 0x0E, 0xFF08, 0x0708},  // in-use bit kept
      {"overflow_on", [] { tpx::enable_overflow(0, 3); }, 0x08, 0x3, 0x1},
      {"stop_on_time_on", [] { tpx::enable_stopt(0, 1); }, 0x08, 0x3, 0x3},
      {"overflow_off", [] { tpx::enable_overflow(0, 0); }, 0x08, 0x3, 0x2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.run();
    EXPECT_EQ(m.regs->reg(c.reg) & c.mask, c.want);
  }
}

TEST_F(Hardware, DacAndTacPortsOf9050ModulesAreSpacesOfTheirOwn) {
  tpx_sim::VirtualModule m = take(164);
  EXPECT_EQ(priv().port1_offset, 0x40);   // the distance from the register base to the port
  tpx::set_tac_offset(0, 0x456);
  EXPECT_EQ(m.regs->reg(0x02), 0xF456);
  tpx::set_freq_divider(0, 2);
  EXPECT_EQ(m.regs->reg(0x04) & 0x1F, 0x08);
}

TEST_F(Hardware, StopOnTimeWaitsForTheLastRunExceptInFifoType9) {
  for (int16_t fifo_type : {0, 9}) {
    SCOPED_TRACE(fifo_type);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule m = take(184);
    clear_stop_bits(m);
    int16_t runs = 0;
    uint16_t word = 0;
    (void)tpx::calc_time(0.01f, &runs, &word);
    tpx::set_counter(0, 29, word);
    priv().timer_count_a = 2;
    priv().repeat_count = 1;
    priv().fifo_type = fifo_type;
    clock_.advance(0.0105);
    EXPECT_GT(tpx::test_timer(0, 1), 0);
    EXPECT_EQ(priv().timer_count_a, 1);
    EXPECT_EQ(m.regs->reg(0x08) & 2, fifo_type == 9 ? 0 : 2);
    EXPECT_EQ(priv().repeat_count, fifo_type == 9 ? 1 : 0);
    tpx::close();
  }
}

TEST_F(Hardware, CollectionTimerCountsItsRunsDown) {
  tpx_sim::VirtualModule m = take(184);
  clear_stop_bits(m);
  int16_t runs = 0;
  uint16_t word = 0;
  (void)tpx::calc_time(0.01f, &runs, &word);
  tpx::set_counter(0, 29, word);
  EXPECT_FLOAT_EQ(priv().timer_time_a, 2e-6f);
  priv().timer_count_a = 3;
  priv().repeat_count = 1;
  priv().fifo_type = 0;
  EXPECT_GT(tpx::test_timer(0, 1), 0);  // running, not expired
  EXPECT_EQ(priv().timer_count_a, 3);
  clock_.advance(0.0105);
  EXPECT_GT(tpx::test_timer(0, 1), 0);
  EXPECT_EQ(priv().timer_count_a, 2);
  EXPECT_EQ(m.regs->reg(0x08) & 2, 0);
  clock_.advance(0.01);
  EXPECT_GT(tpx::test_timer(0, 1), 0);
  EXPECT_EQ(priv().timer_count_a, 1);
  EXPECT_EQ(m.regs->reg(0x08) & 2, 2);  // stop on time only for the last run
  EXPECT_EQ(priv().repeat_count, 0);
  clock_.advance(0.01);
  EXPECT_EQ(tpx::test_timer(0, 1), 0);
  EXPECT_EQ(tpx::test_timer(0, 3), -1);
}

TEST_F(Hardware, TimerErrorFlagCountsOnlyOutsideTheTpx114) {
  for (int16_t type : {184, 114}) {
    SCOPED_TRACE(type);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule m = take(type);
    int16_t runs = 0;
    uint16_t word = 0;
    (void)tpx::calc_time(0.5f, &runs, &word);
    tpx::set_counter(0, 30, word);
    priv().timer_count_b = 1;
    m.regs->set_reg(0x0C, 0x200);
    const int32_t r = tpx::test_timer(0, 2);
    if (type == 114) {
      EXPECT_GT(r, 0);
    } else {
      EXPECT_EQ(r, -1);
    }
    EXPECT_EQ(m.regs->reg(0x0C) & 0x200, 0);  // the clear strobes took the flag away
    tpx::close();
  }
}

TEST_F(Hardware, HardFillWaitsForTheBusyBitOrTimesOut) {
  tpx_sim::VirtualModule m = take(184);
  clock_.set_step(0.01);
  const uint16_t before = m.regs->reg(0x10);
  const struct {
    const char* name;
    double fill_time;
    int16_t single;
    uint32_t count;
    int16_t want;
    int want_fills;
  } kCases[] = {
      {"repeated", 0.05, 0, 3, 0, 3},
      {"single_takes_one", 0.05, 1, 5, 0, 1},
      {"never_ends", INFINITY, 0, 3, -25, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    m.regs->set_fill_time(c.fill_time);
    const int fills0 = m.regs->fills_started();
    plat::pci::sim::clear_log();
    const double t0 = clock_.time();
    EXPECT_EQ(tpx::hard_fill(0, c.single, c.count), c.want);
    EXPECT_EQ(m.regs->fills_started() - fills0, c.want_fills);
    EXPECT_EQ(m.regs->reg(0x10), before);
    if (c.want == -25) {
      EXPECT_GE(clock_.time() - t0, 2.5);
      EXPECT_LT(clock_.time() - t0, 2.7);
    }
    for (const auto& op : plat::pci::sim::ops(plat::pci::sim::OpKind::kPortWrite))
      if ((op.value & 0x1000) != 0) {
        EXPECT_EQ((op.value & 0x800) != 0, c.single == 0);
      }
  }
}

TEST_F(Hardware, StartedFillRunsOnWithoutWaiting) {
  tpx_sim::VirtualModule m = take(184);
  m.regs->set_fill_time(1.0);
  const double t0 = clock_.time();
  tpx::start_hard_fill(0, 1);
  EXPECT_EQ(m.regs->fills_started(), 1);
  EXPECT_EQ(m.regs->reg(0x10) & 0x0800, 0);   // single fill, left as started
  EXPECT_EQ(m.regs->read(0x10, 2) & 0x1000, 0x1000u);
  EXPECT_EQ(clock_.time(), t0);
  clock_.advance(1.0);
  EXPECT_EQ(m.regs->read(0x10, 2) & 0x1000, 0u);
}

TEST_F(Hardware, PropertiesFollowTheFpgaVersion) {
  const struct {
    int16_t type;
    uint16_t version;
    int16_t ext_routing, new_timers, scan_clk_ok, large_mem;
    uint16_t reg08_bit4;  // set on a TPX-112 with a version from 0x300 on
  } kCases[] = {
      {112, 0x0306, 1, 1, 0, 0, 0x10},
      {112, 0x0305, 1, 0, 0, 0, 0x10},
      {112, 0x0210, 0, 0, 0, 0, 0},
      {164, 0x0208, 0, 1, 0, 0, 0},
      {164, 0x0207, 0, 0, 0, 0, 0},
      // on the TPX-172 the port defaults set bit 4 of register 8 as well
      {172, 0x0300, 0, 0, 1, 0, 0x10},
      {172, 0x0301, 0, 0, 1, 0, 0x10},
      {172, 0x0400, 0, 0, 0, 0, 0x10},
      {184, 0x0300, 0, 1, 1, 1, 0},
      {184, 0x02FF, 0, 1, 1, 0, 0},
      {114, 0x0200, 0, 1, 1, 1, 0},
      {114, 0x01FF, 0, 1, 1, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " version " << std::hex << c.version);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule m = take(c.type, c.version);
    EXPECT_EQ(priv().ext_routing, c.ext_routing);
    EXPECT_EQ(priv().new_timers, c.new_timers);
    EXPECT_EQ(priv().scan_clk_ok, c.scan_clk_ok);
    EXPECT_EQ(priv().large_mem, c.large_mem);
    EXPECT_EQ(m.regs->reg(0x08) & 0x10, c.reg08_bit4);
    tpx::close();
  }
}

TEST_F(Hardware, InitialisationBringsATpx184IntoAKnownState) {
  tpx_sim::VirtualModule m = add(184, 0, 1, "", false, 0x0300);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  EXPECT_EQ(TPX_get_init_status(0), 0);
  EXPECT_EQ(TPX_test_id(0), 184);
  EXPECT_TRUE(m.regs->in_use_bit());
  EXPECT_TRUE(tpx::holds_card_lock(0));
  EXPECT_EQ(priv().large_mem, 1);  // FPGA version 0x300
  EXPECT_EQ(priv().port1_offset, 0x24);
  // The last DAC words by the bit-serial protocol, after the self-test's register patterns and
  // the built-in adjust values: the four calibration DACs of the adjust values in the module's
  // EEPROM (128 each in the factory image); then the DACs of the default record in the order it
  // is applied: CFD limits, zero cross and hold-off 0 on this wide-range module, the zero-cross
  // levels at mid-scale, sync hold-off 1020 / 4 ns, sync threshold 20 mV of 500, TAC gain 1
  // (adjust word 3 less 14), TAC limits 10 % and 80 % of 255.
  const std::vector<std::pair<int, int>> want_dacs = {
      {0x8000, 128}, {0x4000, 128}, {0xC000, 128}, {0x2000, 128},
      {2, 0},        {12, 0},       {0xE000, 128}, {14, 0},       {0x1000, 128},
      {1, 255},      {6, 10},       {0x2000, 114}, {0x6000, 26},  {0xA000, 204}};
  ASSERT_GE(m.regs->frames().size(), want_dacs.size());
  std::vector<std::pair<int, int>> dacs;
  const size_t first = m.regs->frames().size() - want_dacs.size();
  for (size_t i = 0; i < want_dacs.size(); ++i) {
    const tpx_sim::DacWord w = decode_dac_frame(m.regs->frames()[first + i], want_dacs[i].first > 16);
    dacs.emplace_back(w.address, w.value);
  }
  EXPECT_EQ(dacs, want_dacs);
  EXPECT_EQ(writes_after_self_test(0x00), std::vector<uint16_t>{0});
  // the port defaults set register 6 bits 8..10; the rate counting time (1 s, code 0) and
  // the macro-time clock (code 0) of the record clear them again
  const std::vector<uint16_t> w06 = writes_after_self_test(0x06);
  EXPECT_TRUE(std::any_of(w06.begin(), w06.end(), [](uint16_t v) { return (v & 0x0700) == 0x0700; }));
  EXPECT_EQ(m.regs->reg(0x06) & 0x07F0, 0);
  // count increment 1 and the in-use bit; the low byte keeps the self-test's last pattern
  EXPECT_EQ(m.regs->reg(0x0E) & 0xFF08, 0x0108);
  // port defaults 0x2010, then ADC resolution 10 (code 0), MODE 0 and the external pixel
  // clock divider 1 (bit 14)
  const std::vector<uint16_t> w10 = writes_after_self_test(0x10);
  EXPECT_TRUE(std::any_of(w10.begin(), w10.end(), [](uint16_t v) { return (v & 0xFFF0) == 0x2010; }));
  EXPECT_EQ(m.regs->reg(0x10) & 0xFFFE, 0x4000);
  EXPECT_EQ(m.regs->reg(0x08) & 3, 3);  // stop on overflow and on time
  // the counters are cleared first, then the collection timer gets 5000 x 2 us and the
  // repeat timer 2000 x 5 ms
  const std::vector<uint16_t> w18 = writes_after_self_test(0x18);
  ASSERT_FALSE(w18.empty());
  EXPECT_EQ(w18.front(), 0);
  EXPECT_EQ(writes_after_self_test(0x1A).at(0), 0);
  // register 0x1C: both load strobes and 0 from the counter set-up, then the two restart
  // pulses of the rate counters before the record is applied
  const std::vector<uint16_t> w1c = writes_after_self_test(0x1C);
  ASSERT_GE(w1c.size(), 6u);
  EXPECT_EQ(std::vector<uint16_t>(w1c.begin(), w1c.begin() + 6),
            (std::vector<uint16_t>{0x0A00, 0, 0, 0x10, 0, 0x20}));
  EXPECT_EQ(priv().col_word, 0x5388);
  EXPECT_EQ(m.regs->reg(0x18), 0x5388);
  EXPECT_EQ(m.regs->reg(0x1A), 0xC7D0);
  EXPECT_EQ(m.regs->reg(0x1C) & 0xF040, 0);  // dead-time compensation on
  tpx::close();
  EXPECT_FALSE(m.regs->in_use_bit());
  EXPECT_FALSE(tpx::holds_card_lock(0));
}

TEST_F(Hardware, InitialisationOfAnEvt136WritesBothTdcBlocks) {
  tpx_sim::VirtualModule m = add(136, 0, 1, "E1", false, 0x0100);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  EXPECT_EQ(TPX_get_init_status(0), 0);
  EXPECT_EQ(TPX_test_id(0), 136);
  EXPECT_EQ(m.tdc[0]->ctrl(2) & 0x1000000, 0x1000000u);  // in use
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {32, 0},       {34, 0x81000000}, {35, 0},         {0, 0x7FC81}, {1, 0},
      {3, 0},        {4, 0x20000FF},   {5, 0x602710},   {2, 0xFC2},   {6, 0xC0000C0},
      {7, 0x281FB4}, {11, 0x7FF0000},  {12, 0x4000000}, {14, 0},      {4, 0x64000FF}};
  // TDC 1 gets the defaults first, then the registers of the default record; TDC 0 carries
  // the serial word of the EVT-136 as well
  const auto& writes = m.tdc[1]->writes();
  ASSERT_GT(writes.size(), want.size());
  const std::vector<std::pair<uint32_t, uint32_t>> first(writes.begin(),
                                                         writes.begin() + want.size());
  EXPECT_EQ(first, want);
  // detector type 1: first detector mode, register 0x18 bits 0..7 inverted; every channel
  // enabled, so register 0x08 keeps bits 4..5 clear under bits 6..11
  EXPECT_EQ(m.tdc[1]->data(6), 0xC00003Fu);
  EXPECT_EQ(m.tdc[1]->data(2), 0xFC2u);
  // slopes of this TDC from bits 12..21 of the slope word that the TDC set-ups raised to
  // 0xFFFF: 0x00F, its bits 2..7 with bits 0..1 set give the mask 0x0F
  EXPECT_EQ(m.tdc[1]->data(0), (0x7FC81u & ~0x0FF7F800u) | (0x0Fu << 11) | (0xF0u << 20));
  // rate counting (bit 5), stop on time (bit 7), special channel 19 of this TDC (7 in bits
  // 13..15), routed through the other TDC (bit 22 clear)
  EXPECT_EQ(m.tdc[1]->ctrl(2), 0x81000000u | 0x20u | 0x80u | (7u << 13));
  EXPECT_EQ(m.tdc[1]->ctrl(7), 100u);            // collection time 10 ms in 100 us
  EXPECT_EQ(m.tdc[1]->ctrl(9), 0x8000u << 16);   // TAC offset 0 %, MODE 8
  // the control bits of both TDC set-ups, then the eight input levels, the routing mode, MODE
  // and the sync divider of the record
  ASSERT_EQ(m.tdc[0]->frames().size(), 13u);
  for (const tpx_sim::Frame& f : m.tdc[0]->frames()) ASSERT_EQ(f.size(), 20u);
  EXPECT_EQ(decode_word(m.tdc[0]->frames()[0], 0, 20), 0u);
  EXPECT_EQ(decode_word(m.tdc[0]->frames()[1], 0, 20), 0u);
  const std::vector<std::pair<uint32_t, uint32_t>> want_dacs = {
      {10, 0}, {6, 0}, {14, 0}, {1, 0}, {8, 128}, {4, 123}, {12, 154}, {2, 22}};
  std::vector<std::pair<uint32_t, uint32_t>> dacs;
  for (size_t i = 2; i < 10; ++i) {
    const tpx_sim::Frame& f = m.tdc[0]->frames()[i];
    dacs.emplace_back(decode_word(f, 0, 4), reversed(decode_word(f, 4, 8), 8));
  }
  EXPECT_EQ(dacs, want_dacs);
  // the control bits: the routing mode 0, then MODE 8 (the request 0 raised) sets its bits
  // 0..1 to 1 and the sync divider 4 its bits 2..3 to 2; the last DAC stays in the word
  const uint32_t last_dac = 2u | (reversed(22, 8) << 4);
  EXPECT_EQ(decode_word(m.tdc[0]->frames()[10], 0, 20), last_dac);
  EXPECT_EQ(decode_word(m.tdc[0]->frames()[11], 0, 20), last_dac | (reversed(0x01, 8) << 12));
  EXPECT_EQ(decode_word(m.tdc[0]->frames()[12], 0, 20), last_dac | (reversed(0x09, 8) << 12));
  EXPECT_EQ(priv().serial_word0 & 0xFFFFF, last_dac | (reversed(0x09, 8) << 12));
  EXPECT_TRUE(m.tdc[1]->frames().empty());
  TPXdata d{};
  ASSERT_EQ(TPX_get_parameters(0, &d), 0);
  // the TDC set-ups enable channels 8..15 of the word; applying it limits it to 0x3FF3FF
  EXPECT_EQ(uint32_t{d.chan_enable}, 0x3FF3FFu);
  EXPECT_EQ(uint32_t{d.chan_slope}, 0xFFFFu & 0xFF0FFu);
  EXPECT_EQ(d.routing_mode & 0xFFFF, 0x09);
  EXPECT_EQ(d.mode & 0xFFFF, 8);
  EXPECT_FLOAT_EQ(d.tac_enable_hold, 82.305f);
  EXPECT_FLOAT_EQ(d.rate_count_time, 1.0f);
  tpx::close();
  EXPECT_EQ(m.tdc[0]->ctrl(2) & 0x1000000, 0u);
}

TEST_F(Hardware, EvtSerialWordGoesThroughTheTdcOfItsType) {
  for (int16_t type : {136, 121}) {
    SCOPED_TRACE(type);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule m = take(type, 0x106 - (type == 136 ? 6 : 0));
    const size_t before0 = m.tdc[0]->frames().size(), before1 = m.tdc[1]->frames().size();
    tpx::set_evt_dac(0, 0x15, 0x96);
    const auto& frames = m.tdc[type == 121 ? 1 : 0]->frames();
    ASSERT_EQ(m.tdc[0]->frames().size() + m.tdc[1]->frames().size(), before0 + before1 + 1);
    const tpx_sim::Frame& f = frames.back();
    EXPECT_EQ(decode_word(f, 0, 4), 5u);
    EXPECT_EQ(decode_word(f, 4, 8), reversed(0x96, 8));
    tpx::set_evt_ctrl_bits(0, 0x0F);
    EXPECT_EQ(decode_word(frames.back(), 12, 8), reversed(0x0F, 8));
    EXPECT_EQ(decode_word(frames.back(), 4, 8), reversed(0x96, 8));  // the DAC field kept
    tpx::close();
  }
}

TEST_F(Hardware, EvtFirmwareOutsideTheAcceptedVersionsMarksTheInit) {
  add(136, 0, 1, "E1", false, 0x0200);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  EXPECT_EQ(TPX_get_init_status(0), -9);
  EXPECT_EQ(TPX_test_id(0), 136);  // the module is still taken
}

TEST_F(Hardware, EvtRegisterServiceCalls) {
  tpx_sim::VirtualModule m = take(136, 0x100);
  uint32_t v = 0;
  // known values in the registers read below (initialisation has rewritten both)
  m.tdc[1]->set_ctrl(2, 0x81234567u);
  m.tdc[0]->set_data(6, 0xC0000C0u);
  EXPECT_EQ(tpx::TPX_read_evt_reg(0, 0, 0, 6, &v), -24);  // rates are being counted
  EXPECT_EQ(tpx::TPX_read_evt_reg(0, 1, 1, 2, &v), 0);
  EXPECT_EQ(v, 0x81234567u);
  ASSERT_EQ(TPX_set_parameter(0, 40, 0.0f), 0);
  EXPECT_EQ(tpx::TPX_read_evt_reg(0, 0, 0, 6, &v), 0);
  EXPECT_EQ(v, 0xC0000C0u ^ 0xFFu);
  EXPECT_EQ(tpx::TPX_write_evt_reg(0, 1, 0, 0, 0x55u << 11), 0);
  EXPECT_EQ(m.tdc[1]->data(0), 0x55u << 11);
  TPXdata d{};
  ASSERT_EQ(TPX_get_parameters(0, &d), 0);
  EXPECT_EQ((d.chan_slope >> 12) & 0xFFF, 0x155u);
  EXPECT_EQ(tpx::TPX_write_evt_reg(0, 0, 0, 2, 0xAAu << 4), 0);
  ASSERT_EQ(TPX_get_parameters(0, &d), 0);
  EXPECT_EQ(d.chan_enable & 0xFFF, 0x2AAu);
  EXPECT_EQ(tpx::TPX_read_evt_reg(8, 0, 1, 0, &v), -32);
  EXPECT_EQ(tpx::TPX_read_evt_reg(1, 0, 1, 0, &v), -33);
}

TEST_F(Hardware, RegisterServiceCalls) {
  tpx_sim::VirtualModule m = take(184);
  int16_t v = 0;
  EXPECT_EQ(tpx::TPX_write_reg(0, 0x12, 0x1234), 0);
  EXPECT_EQ(m.regs->reg(0x12), 0x1234);
  EXPECT_EQ(tpx::TPX_read_reg(0, 0x12, &v), 0);
  EXPECT_EQ(v, 0x1234);
  EXPECT_EQ(tpx::TPX_read_reg(0, 0x12, nullptr), 0);
  EXPECT_EQ(tpx::TPX_read_reg(-1, 0, &v), -32);
  EXPECT_EQ(tpx::TPX_write_reg(3, 0, 0), -33);
  EXPECT_EQ(tpx::tpx_error, -33);
  priv().col_word = 0x4321;
  EXPECT_EQ(tpx::TPX_get_col_timer_count(0, &v), 0);
  EXPECT_EQ(v, 0x4321);
}

TEST_F(Hardware, RegisterServiceCallsInSimulationTouchNothing) {
  attach();
  ASSERT_EQ(init_with("SIMULATION = 184\r\n"), 0);
  plat::pci::sim::clear_log();
  int16_t v = 7;
  EXPECT_EQ(tpx::TPX_write_reg(0, 0x12, 0x1234), 0);
  EXPECT_EQ(tpx::TPX_read_reg(0, 0x12, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(plat::pci::sim::log().empty());
}

}  // namespace
}  // namespace tpx_test
