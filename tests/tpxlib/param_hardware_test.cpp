/*
 * Sends parameter requests to virtual modules and checks what arrives in their registers: single
 * bit fields, serial DAC frames, write counts or whole register images. ParamHw plugs modules into
 * the simulated bus, attaches the library and initialises it in hardware mode; its restart has to
 * come between two such set-ups in one test. The table tests hand their rows to run_cases, which
 * gives each row a fresh module, presets registers, applies the requests in order and then runs
 * the row's check. Other tests hold on to their modules to compare registers before and after a
 * request.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/param_apply.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpx_test {
namespace {

using tpx_sim::VirtualModule;

struct Step {
  int16_t id;
  float value;
};

// Every register a module shows: the TPX registers and the detector FPGA, or both TDC blocks.
std::vector<uint32_t> image(const VirtualModule& m) {
  std::vector<uint32_t> out;
  if (m.regs != nullptr) {
    // The registers are 16 bits wide at even offsets, so this gives 32 words, followed by 4
    // detector registers; each TDC block adds 64 values. The order is fixed, so two images of one
    // module can be compared with ==.
    for (uint32_t off = 0; off < 0x40; off += 2) out.push_back(m.regs->reg(off));
    for (int n = 0; n < 4; ++n) out.push_back(m.regs->det_reg(static_cast<uint8_t>(n)));
  }
  for (const auto& t : m.tdc)
    if (t != nullptr)
      for (uint32_t n = 0; n < 32; ++n) out.push_back(t->data(n)), out.push_back(t->ctrl(n));
  return out;
}

class ParamHw : public HwTest {
 public:
  // Modules of `type` on bus 0 (serials in slot order), initialised in hardware mode. A TPX-194
  // carries a configured detector FPGA whose version needs no new configuration; its register 1
  // holds 5.
  std::vector<VirtualModule> modules(int16_t type, int count = 1) {
    std::vector<VirtualModule> ms;
    const bool evt = type == 121 || type == 136;
    for (int i = 0; i < count; ++i) {
      VirtualModule m = add(type, 0, static_cast<uint32_t>(i + 1), "A" + std::to_string(i + 1), false,
                            evt ? 0x0900 : 0x0300);
      if (type == 194) m.regs->set_det_reg(1, 5);
      ms.push_back(m);
    }
    attach();
    EXPECT_EQ(init_hardware(), 0);
    for (int i = 0; i < count; ++i) EXPECT_EQ(TPX_get_init_status(static_cast<int16_t>(i)), 0);
    return ms;
  }
  void apply(int16_t mod, const std::vector<Step>& steps) {
    for (const Step& s : steps) ASSERT_EQ(TPX_set_parameter(mod, s.id, s.value), 0) << s.id;
  }
  float get(int16_t mod, int16_t id) {
    float v = -1;
    EXPECT_EQ(TPX_get_parameter(mod, id, &v), 0);
    return v;
  }
  // Modules without the setting take the parameter and leave their registers as they were.
  void expect_no_register_change(int16_t type, int16_t id, float value) {
    SCOPED_TRACE(type);
    restart();
    auto m = modules(type);
    const auto before = image(m[0]);
    ASSERT_EQ(TPX_set_parameter(0, id, value), 0);
    EXPECT_EQ(image(m[0]), before);
  }
  // Closes and detaches the library before the simulated bus is reset, so the library has let go
  // of the modules when they vanish. The next call of modules() plugs in new ones and attaches
  // again.
  void restart() {
    tpx::close();
    tpx::library_detach();
    plat::pci::sim::reset();
  }
};

using Check = std::function<void(const VirtualModule&)>;
// One row of a register table. prepare presets bits that the request must clear or keep; without
// it a check could pass just because the register already held the wanted value.
struct RegCase {
  const char* name;
  int16_t type;
  std::function<void(const VirtualModule&)> prepare;  // registers set past the library
  std::vector<Step> steps;
  Check check;
};

void run_cases(ParamHw* t, const std::vector<RegCase>& cases);

// Gives count bits from bit first upwards, shifted down to bit 0: for a register of 0x5000, first
// 12 and count 4 give 5.
uint16_t bits(const VirtualModule& m, uint32_t off, int first, int count) {
  return static_cast<uint16_t>((m.regs->reg(off) >> first) & ((1u << count) - 1));
}
// Does the same for a 32-bit TDC register, data or control. A count of 32 needs its own mask,
// since shifting a 32-bit value by 32 is undefined.
uint32_t tdc_bits(const VirtualModule& m, int tdc, bool ctrl, uint32_t n, int first, int count) {
  const uint32_t v = ctrl ? m.tdc[tdc]->ctrl(n) : m.tdc[tdc]->data(n);
  return (v >> first) & ((count == 32 ? 0xFFFFFFFFu : (1u << count) - 1));
}
// A DAC value as the shift word carries it, most significant bit first.
uint32_t reversed(uint32_t v) {
  // Swaps bit 0 with bit 7, bit 1 with bit 6 and so on, so applying it twice gives the value back:
  // 208 (11010000) becomes 11 (00001011).
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1u) << (7 - i);
  return r;
}
// The TDC control registers at bytes 0x88, 0x9C and 0xA4 of a block.
constexpr uint32_t kCtl88 = 2, kCtl9C = 7, kCtlA4 = 9;

// For rows without presets: run_cases calls prepare without testing it, and an empty std::function
// would throw.
const auto nothing = [](const VirtualModule&) {};

TEST_F(ParamHw, ModeRegisters) {
  // The presets set bits that the mode must clear, such as bit 2 of 0x0E for type 116. Rows that
  // end with a second mode request check the way back, where the effects of the first have to be
  // undone.
  const std::vector<RegCase> cases = {
      {"fifo_mode_116", 116, [](const VirtualModule& m) { m.regs->set_reg(0x0E, static_cast<uint16_t>(m.regs->reg(0x0E) | 4)); },
       {{23, 1}, {27, 1}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 6, 2), 1);
         EXPECT_EQ(m.regs->reg(0x10) & 0x2030, 0x0010);  // resolution 12
         EXPECT_EQ(bits(m, 0x0E, 2, 1), 0);
         EXPECT_EQ(bits(m, 0x1C, 6, 1), 1);  // dead-time compensation off
         // Bit 1 of the word at 0xF8 follows the mode: set in FIFO mode here, clear again in the
         // next row after mode 0.
         uint32_t bridge = 0;
         ASSERT_EQ(plat::pci::space_read(tpx::module_handle(0), 0, 0xF8, 4, &bridge), plat::pci::kOk);
         EXPECT_EQ(bridge & 2, 2u);
       }},
      {"fifo_mode_and_back_116", 116, nothing, {{23, 1}, {27, 1}, {27, 0}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 6, 2), 0);
         EXPECT_EQ(bits(m, 0x1C, 6, 1), 0);  // compensation on again
         uint32_t bridge = 0;
         ASSERT_EQ(plat::pci::space_read(tpx::module_handle(0), 0, 0xF8, 4, &bridge), plat::pci::kOk);
         EXPECT_EQ(bridge & 2, 0u);
       }},
      {"scan_mode_116", 116, nothing, {{27, 2}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 6, 2), 2);
         EXPECT_EQ(bits(m, 0x06, 8, 3), 7);  // scan clock
         EXPECT_EQ(bits(m, 0x08, 12, 4), 0);  // one frame per page
       }},
      {"scan_mode_164", 164, [](const VirtualModule& m) { m.regs->set_reg(0x10, static_cast<uint16_t>(m.regs->reg(0x10) | 0x8000)); },
       {{27, 2}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 6, 2), 2);
         EXPECT_EQ(bits(m, 0x10, 4, 2), 1);
         EXPECT_EQ(bits(m, 0x10, 15, 1), 0);
       }},
      {"fifo_mode_5_184", 184, nothing, {{27, 5}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 6, 2), 1);
         EXPECT_EQ(m.regs->reg(0x10) & 0x2030, 0x0010);
         EXPECT_EQ(bits(m, 0x32, 12, 4), 0x6);  // marker bits: FIFO marker and polarity
         EXPECT_EQ(tpx::tpx_priv[0]->fifo_type, 9);
       }},
      {"scan_mode_3_194", 194, [](const VirtualModule& m) { m.regs->set_det_reg(2, 0xFF); },
       {{50, 2}, {27, 3}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 6, 2), 3);
         EXPECT_EQ(m.regs->reg(0x36), 0xA006);  // detector value + 1, standard mode, mode 3
         // From the preset 0xFF the delay request makes 0xAF, with delay 2 in bits 4 to 6, and the
         // mode request then clears bits 0 to 3, leaving 0xA0.
         EXPECT_EQ(m.regs->det_reg(2), 0x80 | 0x20);
       }},
      {"image_mode_194", 194,
       [](const VirtualModule& m) { m.regs->set_det_reg(0, HwTest::kImgDetectorVersion); }, {{27, 4}},
       [](const VirtualModule& m) {
         EXPECT_EQ(m.regs->reg(0x36), 0x0006);
         EXPECT_EQ(tpx::tpx_priv[0]->fifo_type, 0);
       }},
      {"odd_mode_evt_136", 136, nothing, {{27, 9}},
       [](const VirtualModule& m) {
         for (int t = 0; t < 2; ++t) {
           EXPECT_EQ(tdc_bits(m, t, true, kCtl88, 9, 3), 1u);
           EXPECT_EQ(tdc_bits(m, t, true, kCtlA4, 9, 3), 0u);
           // The upper half word carries the offset from -100 to 100 as 0 to 0xFFFF, so an offset
           // of 0 sits in the middle at 0x8000.
           EXPECT_EQ(tdc_bits(m, t, true, kCtlA4, 16, 16), 0x8000u);  // offset 0
         }
       }},
      {"even_mode_evt_136", 136, nothing, {{27, 9}, {27, 8}},
       [](const VirtualModule& m) {
         for (int t = 0; t < 2; ++t) EXPECT_EQ(tdc_bits(m, t, true, kCtl88, 9, 1), 0u);
       }},
  };
  run_cases(this, cases);
}

TEST_F(ParamHw, TriggerRegisters) {
  // Returns a closure that keeps its own copy of v, since the row runs it after this call has
  // returned.
  const auto memcfg = [](uint16_t v) {
    return [v](const VirtualModule& m) { m.regs->set_reg(0x08, v); };
  };
  // The mask 0x3E0 covers bits 5 to 9, checked together so that wrongly set neighbours show up.
  // Row 116_line_without_trigger presets all five and expects 0x40, so four of them have to be
  // cleared. On type 164 the trigger also reaches into register 0x14: add select, bit 15, stays on
  // with 0x0100 but goes off with 0x0101, whose low bits ask for a trigger.
  const std::vector<RegCase> cases = {
      {"116_falling_edge", 116, memcfg(0), {{38, 0x1002}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x08) & 0x3E0, 0xC0); }},
      {"116_both_lines", 116, memcfg(0x0020), {{38, 0x3301}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x08) & 0x3E0, 0x3A0); }},
      {"116_line_2_rising_edge", 116, memcfg(0), {{38, 0x2001}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x08) & 0x3E0, 0x20); }},
      {"116_no_line_falling_edge", 116, memcfg(0), {{38, 0x0002}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x08) & 0x3E0, 0x60); }},
      {"116_line_without_trigger", 116, memcfg(0x03E0), {{38, 0x1000}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x08) & 0x3E0, 0x40); }},
      {"164_masked", 164, memcfg(0), {{38, 0x3312}},
       [](const VirtualModule& m) {
         EXPECT_EQ(m.regs->reg(0x08) & 0x3C0, 0x3C0);
         EXPECT_EQ(bits(m, 0x14, 15, 1), 0);
       }},
      {"164_add_select_kept_without_trigger", 164, memcfg(0), {{42, 1}, {38, 0x0100}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x14, 15, 1), 1); }},
      {"164_add_select_off_with_trigger", 164, memcfg(0), {{42, 1}, {38, 0x0101}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x14, 15, 1), 0); }},
      {"184_two_bits", 184, memcfg(0x0300), {{38, 0x3312}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x08) & 0x3E0, 0x3C0); }},
      {"194_rising_edge", 194, memcfg(0x00C0), {{38, 0x0001}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x08) & 0xC0, 0x80); }},
      {"evt_136_falling_edge", 136, nothing, {{38, 2}},
       [](const VirtualModule& m) {
         for (int t = 0; t < 2; ++t) EXPECT_EQ(tdc_bits(m, t, true, kCtl88, 8, 1), 1u);
       }},
      {"evt_136_no_trigger_keeps_the_edge", 136, nothing, {{38, 2}, {38, 0}},
       [](const VirtualModule& m) {
         for (int t = 0; t < 2; ++t) EXPECT_EQ(tdc_bits(m, t, true, kCtl88, 8, 1), 1u);
       }},
      {"evt_136_rising_edge", 136, nothing, {{38, 2}, {38, 1}},
       [](const VirtualModule& m) {
         for (int t = 0; t < 2; ++t) EXPECT_EQ(tdc_bits(m, t, true, kCtl88, 8, 1), 0u);
       }},
  };
  run_cases(this, cases);
  // both lines on a second module take line 2 from the first
  restart();
  auto pair = modules(116, 2);
  ASSERT_EQ(TPX_set_parameter(0, 38, 0x3001), 0);
  EXPECT_EQ(bits(pair[0], 0x08, 5, 1), 1);
  ASSERT_EQ(TPX_set_parameter(1, 38, 0x3002), 0);
  // The request on module 1 reaches into module 0 as well: bit 5 goes off there and the stored
  // value loses 0x2000.
  EXPECT_EQ(bits(pair[0], 0x08, 5, 1), 0);
  EXPECT_EQ(get(0, 38), 0x1001);
  EXPECT_EQ(bits(pair[1], 0x08, 5, 1), 1);
  // On hardware the request 0x3312 is masked by module type before it is stored: 116 drops 0x0010,
  // 164 drops the 0x3000 pair as well, 184 and 194 keep only 0x0002, and 136 keeps all of it.
  const struct {
    int16_t type;
    float want;
  } kStored[] = {{116, 0x3302}, {164, 0x0302}, {184, 0x0002}, {194, 0x0002}, {136, 0x3312}};
  for (const auto& c : kStored) {
    SCOPED_TRACE(c.type);
    restart();
    (void)modules(c.type);
    ASSERT_EQ(TPX_set_parameter(0, 38, 0x3312), 0);
    EXPECT_EQ(get(0, 38), c.want);
  }
}

TEST_F(ParamHw, AdcZoomRegisters) {
  // Presets bit 1 of register 0x10, which the zoom request clears and sets again on its way, so
  // the row can check that it ends up set.
  const auto fill_bit1 = [](const VirtualModule& m) { m.regs->set_reg(0x10, static_cast<uint16_t>(m.regs->reg(0x10) | 2)); };
  const std::vector<RegCase> cases = {
      {"116_zoom_16", 116, fill_bit1, {{43, 16}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 10, 1), 1);
         EXPECT_EQ(bits(m, 0x10, 1, 1), 1);
         // Five bits from bit 4: zoom 16 leaves the four value bits at 0 and sets bit 8.
         EXPECT_EQ(bits(m, 0x0E, 4, 5), 0x10);
       }},
      {"116_zoom_5", 116, nothing, {{43, 5}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 10, 1), 0);
         EXPECT_EQ(bits(m, 0x0E, 4, 4), 5);
       }},
      {"184_zoom_16", 184, nothing, {{43, 5}, {43, 16}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x10, 10, 1), 1);
         EXPECT_EQ(bits(m, 0x12, 12, 4), 0);
       }},
      {"184_zoom_5", 184, nothing, {{43, 5}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x12, 12, 4), 5); }},
      {"194_zoom_19", 194, nothing, {{43, 19}},
       [](const VirtualModule& m) {
         // 19 is 16 + 3: the value bits take the 3, and bit 10 of register 0x10 stands for the 16.
         EXPECT_EQ(bits(m, 0x16, 12, 4), 3);
         EXPECT_EQ(bits(m, 0x10, 10, 1), 1);
       }},
  };
  run_cases(this, cases);
  // a register with bit 1 set sees it clear once, then set again
  restart();
  auto ms = modules(116);
  ms[0].regs->set_reg(0x10, static_cast<uint16_t>(ms[0].regs->reg(0x10) | 2));
  // Counted because bit 1 ends as it began; only the number of writes shows that it was cleared in
  // between.
  const size_t writes = ms[0].regs->writes_to(0x10);
  ASSERT_EQ(TPX_set_parameter(0, 43, 16), 0);
  EXPECT_EQ(ms[0].regs->writes_to(0x10), writes + 2);
  // modules without the zoom: no register changes
  for (const int16_t type : {164, 136}) expect_no_register_change(type, 43, 16);
}

TEST_F(ParamHw, MasterClockRegisters) {
  const struct {
    int16_t type;
    // In this table just type 116 has the clock bit in register 0x06. For the others no register
    // may change, and the request shows at most in the stored value, which stays 0 on type 136.
    bool has_bit;
    float stored;
  } kCases[] = {{116, true, 1}, {164, false, 1}, {184, false, 1}, {194, false, 1}, {136, false, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    restart();
    auto ms = modules(c.type, 2);
    ASSERT_EQ(tpx::master_clk_disabled, 0);
    // Presets bit 13 on the second module, so that module 0 taking the clock has to clear a bit in
    // another module's register. The null test passes over modules that have TDC blocks instead of
    // these registers.
    if (ms[1].regs != nullptr) ms[1].regs->set_reg(0x06, static_cast<uint16_t>(ms[1].regs->reg(0x06) | 0x2000));
    const auto before0 = image(ms[0]), before1 = image(ms[1]);
    ASSERT_EQ(TPX_set_parameter(0, 49, 1), 0);
    EXPECT_EQ(get(0, 49), c.stored);
    EXPECT_EQ(get(1, 49), 0.0f);
    if (c.has_bit) {
      EXPECT_EQ(bits(ms[0], 0x06, 13, 1), 1);
      EXPECT_EQ(bits(ms[1], 0x06, 13, 1), 0);
      ASSERT_EQ(TPX_set_parameter(1, 49, 1), 0);
      EXPECT_EQ(bits(ms[0], 0x06, 13, 1), 0);
      EXPECT_EQ(bits(ms[1], 0x06, 13, 1), 1);
      EXPECT_EQ(tpx::master_clk_m_no, 1);
    } else {
      EXPECT_EQ(image(ms[0]), before0);
      EXPECT_EQ(image(ms[1]), before1);
    }
  }
}

TEST_F(ParamHw, ScanSizeRegisters) {
  // The registers hold exponents and the number of the last curve. In 184_wide_scan, 128 columns
  // and 1024 lines give 7 bits and 7 + 10 = 17 in total; 128 * 1024 - 1 = 0x1FFFF does not fit
  // into 16 bits, so 0x02 takes 0xFFFF and the remaining 1 goes to 0x32. The resolution of 2 bits
  // keeps a curve at 4 points, so 131072 curves need only 524288 words.
  const std::vector<RegCase> cases = {
      {"184_wide_scan", 184, nothing, {{27, 2}, {13, 2}, {29, 1024}, {28, 128}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x14, 8, 5), 7);
         EXPECT_EQ(bits(m, 0x14, 0, 5), 17);
         EXPECT_EQ(m.regs->reg(0x02), 0xFFFF);
         EXPECT_EQ(bits(m, 0x32, 0, 12), 1);
       }},
      {"116_scan", 116, nothing, {{27, 2}, {13, 8}, {29, 4}, {28, 64}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x0A, 8, 5), 6);
         EXPECT_EQ(bits(m, 0x0A, 0, 5), 8);
         EXPECT_EQ(m.regs->reg(0x02), 0xFF);
         EXPECT_EQ(bits(m, 0x32, 0, 12), 0);
       }},
      {"194_scan", 194, nothing, {{27, 2}, {13, 8}, {29, 2}, {28, 32}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x0A, 8, 5), 5);
         EXPECT_EQ(bits(m, 0x0A, 0, 5), 6);
         EXPECT_EQ(m.regs->reg(0x02), (1 << 5) | 31);
       }},
      {"184_flyback_in_mode_3", 184, nothing, {{27, 3}, {29, 4}, {28, 4}, {33, 0x01020304}, {28, 8}},
       [](const VirtualModule& m) {
         // The halves 0x0102 and 0x0304 are split by byte: the low bytes 02 and 04 go to register
         // 0x04, the high bytes 01 and 03 to 0x34.
         EXPECT_EQ(m.regs->reg(0x04), 0x0204);
         EXPECT_EQ(m.regs->reg(0x34), 0x0103);
         EXPECT_EQ(m.regs->reg(0x02), (3 << 3) | 7);
       }},
  };
  run_cases(this, cases);
  for (const int16_t type : {164, 136}) expect_no_register_change(type, 28, 64);
}

TEST_F(ParamHw, OtherRegisterFields) {
  // Several fields hold a code, not the value itself: latch delay 30 is 3 steps of 10, line
  // compression 8 is stored as its exponent 3, and the limits 20 and 80 become 51 and 204, the low
  // and high byte of register 0x12. Sync divider 16 goes out as 4, whose exponent 2 sits in bits
  // 18 and 19 of the serial word.
  const std::vector<RegCase> cases = {
      {"tac_limits_in_one_register", 116, nothing, {{11, 20}, {12, 80}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x12), (204 << 8) | 51); }},
      {"latch_delay_field", 116, nothing, {{14, 30}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x08, 2, 3), 3); }},
      {"line_compression", 116, nothing, {{37, 8}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x0A, 5, 3), 3); }},
      {"rate_count_time", 184, [](const VirtualModule& m) { m.regs->set_reg(0x06, 0x0700); }, {{40, 0.1f}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x06, 4, 2), 2);
         EXPECT_EQ(bits(m, 0x06, 8, 3), 0);
       }},
      // the factory image holds clock option 0
      {"macro_time_clock", 116, nothing, {{41, 2}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x06, 6, 2), 1); }},
      {"macro_time_clock_option_2", 116,
       [](const VirtualModule&) {
         // Reads the whole adjust record, changes one field and writes it back, since the setter
         // takes a complete record. With variant 2 the same request for parameter 41 gives 3 in
         // the register field instead of 1.
         TPX_Adjust_Para a{};
         ASSERT_EQ(TPX_get_adjust_parameters(0, &a), 0);
         a.clock_variant = 2;
         ASSERT_EQ(TPX_set_adjust_parameters(0, &a), 0);
       },
       {{41, 2}}, [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x06, 6, 2), 3); }},
      {"add_select_116", 116, nothing, {{42, 1}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x08, 10, 2), 2); }},
      {"add_select_184", 184, [](const VirtualModule& m) { m.regs->set_reg(0x14, 0x4000); }, {{42, 1}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x14, 14, 2), 2); }},
      {"polarity_184", 184, nothing, {{32, 0x105}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x08, 8, 3), 5); }},
      {"polarity_116", 116, nothing, {{32, 0x105}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x0A, 13, 3), 5); }},
      {"dead_time_off", 184, [](const VirtualModule& m) { m.regs->set_reg(0x1C, 0xF000); }, {{23, 0}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x1C), 0x0040); }},
      {"adc_code_8", 184, nothing, {{13, 8}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x10) & 0x2030, 0x0030); }},
      {"adc_code_0", 184, nothing, {{13, 0}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x10) & 0x2030, 0x2030); }},
      {"adc_code_without_low_resolutions", 164,
       [](const VirtualModule& m) { m.regs->set_reg(0x10, static_cast<uint16_t>(m.regs->reg(0x10) | 0x2000)); },
       {{13, 6}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->reg(0x10) & 0x2030, 0x2020); }},
      {"sync_divider_16_sends_4", 116, nothing, {{5, 16}},
       [](const VirtualModule&) { EXPECT_EQ((tpx::tpx_priv[0]->serial_word0 >> 18) & 3, 2u); }},
      {"tac_range_fine_value_on_two_dacs", 116, [](const VirtualModule& m) { m.regs->clear_frames(); }, {{8, 100}},
       [](const VirtualModule& m) {
         // 417 fine steps (gain factor and calibration 1): 208 on DAC 8, 209 on DAC 4
         const auto& f = m.regs->frames();
         // Fatal, because the frames are indexed back from the end and size() - 3 would wrap
         // around for a shorter list. prepare emptied the list, so frames from the initialisation
         // cannot stand in for the expected ones.
         ASSERT_GE(f.size(), 3u);
         const uint32_t range = tpx_sim::decode_word(f[f.size() - 3], 12, 28);
         const uint32_t dac8 = tpx_sim::decode_word(f[f.size() - 2], 12, 28);
         const uint32_t dac4 = tpx_sim::decode_word(f[f.size() - 1], 12, 28);
         EXPECT_EQ((range >> 24) & 0xF, 8u);
         EXPECT_EQ(dac8 & 0xF, 8u);
         EXPECT_EQ(reversed((dac8 >> 4) & 0xFF), 208u);
         EXPECT_EQ(dac4 & 0xF, 4u);
         EXPECT_EQ(reversed((dac4 >> 4) & 0xFF), 209u);
       }},
      {"tac_range_code", 164, nothing, {{8, 100}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x04, 8, 4), 8); }},
      {"pixel_clock_divider_1", 184, nothing, {{39, 1}},
       [](const VirtualModule& m) { EXPECT_EQ(bits(m, 0x10, 14, 1), 1); }},
      {"x_axis_194", 194, nothing, {{52, 3}},
       [](const VirtualModule& m) {
         EXPECT_EQ(bits(m, 0x36, 14, 1), 1);
         EXPECT_EQ(m.regs->det_reg(3) & 7, 4 | 2);
       }},
      {"sample_delay_194", 194, [](const VirtualModule& m) { m.regs->set_det_reg(2, 0xFF); }, {{50, 5}},
       [](const VirtualModule& m) { EXPECT_EQ(m.regs->det_reg(2), 0x8F | 0x50); }},
      {"evt_offset_full", 136, nothing, {{10, 100}},
       [](const VirtualModule& m) { EXPECT_EQ(tdc_bits(m, 1, true, kCtlA4, 16, 16), 0xFFFFu); }},
      {"evt_offset_none", 136, nothing, {{10, -100}},
       [](const VirtualModule& m) { EXPECT_EQ(tdc_bits(m, 0, true, kCtlA4, 16, 16), 0u); }},
      {"evt_special_channel_12", 136, nothing, {{55, 13}, {55, 12}},
       [](const VirtualModule& m) { EXPECT_EQ(tdc_bits(m, 1, true, kCtl88, 13, 3), 0u); }},
      {"evt_special_channel_13", 136, nothing, {{55, 13}},
       [](const VirtualModule& m) { EXPECT_EQ(tdc_bits(m, 1, true, kCtl88, 13, 3), 1u); }},
      {"evt_special_routing", 136, nothing, {{55, 0x20000 | (5 << 8) | (3 << 11) | (6 << 14)}},
       [](const VirtualModule& m) {
         // The request packs three values of 3 bits at bits 8, 11 and 14 and a flag at bit 17.
         // They move to bits 25, 19, 16 and 22 of the control register, and the flag has to show
         // in both TDC blocks.
         EXPECT_EQ(tdc_bits(m, 1, true, kCtl88, 25, 3), 5u);
         EXPECT_EQ(tdc_bits(m, 1, true, kCtl88, 19, 3), 3u);
         EXPECT_EQ(tdc_bits(m, 1, true, kCtl88, 16, 3), 6u);
         EXPECT_EQ(tdc_bits(m, 1, true, kCtl88, 22, 1), 1u);
         EXPECT_EQ(tdc_bits(m, 0, true, kCtl88, 22, 1), 1u);
       }},
      {"evt_collection_time", 136, nothing, {{15, 1}},
       [](const VirtualModule& m) {
         // A time of 1 is 10000 counts, so one count is 0.0001.
         for (int t = 0; t < 2; ++t) EXPECT_EQ(m.tdc[t]->ctrl(kCtl9C), 10000u);
       }},
      {"evt_stop_and_rates", 136, nothing, {{18, 1}, {40, 1}},
       [](const VirtualModule& m) {
         for (int t = 0; t < 2; ++t) EXPECT_EQ(tdc_bits(m, t, true, kCtl88, 5, 3), 5u);
       }},
  };
  run_cases(this, cases);
}

TEST_F(ParamHw, EvtDetectorModeReprogramsOnlyTheTdcWhoseBitChanged) {
  auto ms = modules(136);
  const auto writes_of = [&](int t, uint32_t reg) {
    size_t n = 0;
    for (const auto& w : ms[0].tdc[t]->writes())
      if (w.first == reg) ++n;
    return n;
  };
  // Bit 1 of the value belongs to the first TDC and bit 2 to the second. Sending 2 twice writes
  // nothing the second time, 6 adds just the second TDC, and 0 changes both bits and so reprograms
  // both.
  const struct {
    float value;
    size_t tdc1, tdc2;
  } kSteps[] = {{2, 1, 0}, {2, 0, 0}, {6, 0, 1}, {0, 1, 1}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.value);
    const size_t a = writes_of(0, 6), b = writes_of(1, 6);
    const uint32_t mode_a = ms[0].tdc[0]->data(6);
    ASSERT_EQ(TPX_set_parameter(0, 51, s.value), 0);
    EXPECT_EQ(writes_of(0, 6) - a, s.tdc1);
    EXPECT_EQ(writes_of(1, 6) - b, s.tdc2);
    if (s.tdc1 != 0) {
      EXPECT_EQ((ms[0].tdc[0]->data(6) ^ mode_a) & 0xFF, 0xFFu);
    }
  }
  // first detector mode: bits 26..27 set; second: cleared
  EXPECT_EQ(tdc_bits(ms[0], 0, false, 6, 26, 2), 3u);
}

TEST_F(ParamHw, EvtChannelEnableTouchesOnlyTheInputEnables) {
  auto ms = modules(136);
  // 0x3FF3FF sets bits 0 to 9 and 12 to 21; the second request clears bit 21, which belongs to the
  // second TDC.
  ASSERT_EQ(TPX_set_parameter(0, 53, 0x3FF3FF), 0);
  const uint32_t before = ms[0].tdc[1]->data(2);
  const size_t writes1 = ms[0].tdc[0]->writes().size();
  ASSERT_EQ(TPX_set_parameter(0, 53, 0x3FF3FF & ~(1u << 21)), 0);
  const uint32_t after = ms[0].tdc[1]->data(2);
  // The bits that differ must lie inside 0xFF0, that is bits 4 to 11, or the request has touched
  // something other than the input enables.
  EXPECT_EQ((before ^ after) & ~0xFF0u, 0u);
  EXPECT_EQ((after >> 4) & 0xFF, 0xFEu);  // channels held on, the high one off
  // TDC 1's field did not change, so nothing was written there
  size_t enable_writes = 0;
  for (size_t i = writes1; i < ms[0].tdc[0]->writes().size(); ++i)
    if (ms[0].tdc[0]->writes()[i].first == 2) ++enable_writes;
  EXPECT_EQ(enable_writes, 0u);
}

TEST_F(ParamHw, TransferBufferFollowsTheModeAndSurvivesAFailedResize) {
  (void)modules(116);
  auto& buf = tpx::string_transfer_buf[0];
  ASSERT_EQ(buf.size(), tpx::kTransferBufBytes);  // allocated by the initialisation
  std::fill(buf.begin(), buf.end(), 7);
  ASSERT_EQ(TPX_set_parameter(0, 27, 1), 0);
  EXPECT_EQ(buf.size(), 12582912u);
  ASSERT_EQ(TPX_set_parameter(0, 27, 0), 0);
  EXPECT_EQ(buf.size(), tpx::kTransferBufBytes);
  // Replaces the library's resize function by one that always fails. The failure shows only in
  // tpx_error as -3: the request still returns 0 and sets the mode, and the old buffer stays in
  // use.
  tpx::resize_transfer_buffer = [](std::vector<uint8_t>*, size_t) { return false; };
  tpx::tpx_error = 0;
  EXPECT_EQ(TPX_set_parameter(0, 27, 5), 0);  // the mode is set all the same
  EXPECT_EQ(tpx::tpx_error, -3);
  EXPECT_EQ(buf.size(), tpx::kTransferBufBytes);
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(get(0, 27), 5.0f);
  tpx::reset_param_state();
}

TEST_F(ParamHw, RunningMeasurementKeepsItsRepeatTimerWithoutStopOnTime) {
  // A running measurement without stop on time must not get its repeat timer reloaded, unless the
  // module is in scan mode 2. An idle module and one that stops on time take the new value at
  // once.
  const struct {
    const char* name;
    int16_t stop, running, mode;
    bool loaded;
  } kCases[] = {
      {"idle", 0, 0, 0, true},
      {"running_without_stop", 0, 1, 0, false},
      {"running_with_stop", 1, 1, 0, true},
      {"pixel_clock_in_scan_mode", 0, 1, 2, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    restart();
    auto ms = modules(184);
    apply(0, {{18, static_cast<float>(c.stop)}, {27, static_cast<float>(c.mode)}});
    tpx::tpx_priv[0]->running = c.running;
    const size_t writes = ms[0].regs->writes_to(0x1A);
    ASSERT_EQ(TPX_set_parameter(0, 17, 20.0f), 0);
    EXPECT_EQ(ms[0].regs->writes_to(0x1A) > writes, c.loaded);
    tpx::tpx_priv[0]->running = 0;
  }
}

TEST_F(ParamHw, ImageDetectorTypeSetsUpTheDetectorFpgaOfThe194) {
  // The version byte holds family and revision in its two halves, so type 1203 matches (12 << 4) |
  // 3 = 0xC3. 0x11 does not match, which sends the library to the bit file; that file has no bit
  // stream, and the request returns -102 although the type itself is stored.
  const struct {
    const char* name;
    uint8_t version;  // what the detector FPGA reports
    int16_t rc;
  } kCases[] = {
      {"version_matches", (12 << 4) | 3, 0},
      {"bit_file_without_stream", 0x11, -102},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    restart();
    qd_test::write_bytes(dir_.file("det#1203.bit"), "no bit stream here");
    auto ms = modules(194);
    ms[0].regs->set_det_reg(0, kImgDetectorVersion);  // as the image bit file configured it
    ASSERT_EQ(TPX_set_parameter(0, 27, 4), 0);
    ms[0].regs->set_det_reg(0, c.version);
    // Presets the three top bits, so the register tells whether the request got as far as writing
    // it.
    ms[0].regs->set_reg(0x36, 0xE000);
    EXPECT_EQ(TPX_set_parameter(0, 51, 1203), c.rc);
    EXPECT_EQ(get(0, 51), 1203.0f);
    if (c.rc == 0) {
      EXPECT_EQ(ms[0].regs->reg(0x36), 0x0006);  // image mode: bits 13..15 written 0
    } else {
      EXPECT_EQ(ms[0].regs->reg(0x36), 0xE000);  // a failed configuration goes no further
    }
    std::filesystem::remove(dir_.file("det#1203.bit"));
  }
}

// The detector types come from the bit files of the parameter file's folder; a TPX-194
// without them stays active but is not set up, and the initialisation says why.
TEST_F(ParamHw, Tpx194WithoutItsBitFilesIsNotSetUp) {
  // remove names the bit file to take away. It holds one of the fixture's own constants, which is
  // why comparing the pointers further down is enough.
  const struct { const char* name; const char* remove; int16_t rc; } kCases[] = {
      {"both", nullptr, 0}, {"no_standard", kStdDetectorFile, -41}, {"no_image", kImgDetectorFile, -41}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    restart();
    (void)add(194, 0, 1, "A1");
    if (c.remove != nullptr) std::filesystem::remove(dir_.file(c.remove));
    attach();
    EXPECT_EQ(init_hardware(), c.rc);
    EXPECT_EQ(TPX_test_id(0), 194);  // active all the same
    EXPECT_EQ(tpx::det_type_std, c.remove == kStdDetectorFile ? -1 : 9905);
    EXPECT_EQ(tpx::det_type_img, c.remove == kImgDetectorFile ? -1 : 105);
    EXPECT_EQ(tpx::tpx_error, c.rc);
    EXPECT_EQ(TPX_get_init_status(0), c.rc == 0 ? 0 : -1);  // the set-up stopped early
    // Puts both files back, because the next round starts from the complete pair.
    qd_test::write_bytes(dir_.file(kStdDetectorFile), "std");
    qd_test::write_bytes(dir_.file(kImgDetectorFile), "img");
  }
}

// The detector FPGA is configured from the standard bit file when its version is not that
// file's: a file without a bit stream fails the initialisation's MODE.
TEST_F(ParamHw, Tpx194DetectorOfAnotherVersionIsConfiguredFromItsBitFile) {
  // Plugged in directly instead of through modules(), which expects the initialisation to succeed.
  tpx_sim::VirtualModule m = add(194, 0, 1, "A1");
  m.regs->set_det_reg(0, 9);
  attach();
  EXPECT_LT(init_hardware(), -100);
  EXPECT_LT(TPX_get_init_status(0), -100);  // the configuration from "std" failed
  EXPECT_EQ(TPX_test_id(0), 194);
}

// Requests that no integer holds reach the registers clamped: the sanitizer build reports a
// conversion that is not.
TEST_F(ParamHw, RequestsBeyondEveryRangeReachTheRegistersClamped) {
  const float kRequests[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f};
  for (const int16_t type : {112, 116, 164, 184, 194, 136}) {
    SCOPED_TRACE(type);
    restart();
    (void)modules(type);
    for (int16_t id = 0; id < 56; ++id) {
      if (id == 27 || id == 51) continue;  // MODE and DETECTOR_TYPE: the detector set-up of their own tests
      for (const float r : kRequests) {
        const int16_t rc = TPX_set_parameter(0, id, r);
        EXPECT_TRUE(rc == 0 || rc == -10 || rc == -11 || rc == -15) << id << " " << r << " " << rc;
      }
    }
  }
}

TEST_F(ParamHw, SameRecordTwiceLeavesTheSameRegisters) {
  for (const int16_t type : {116, 164, 184, 194, 136}) {
    SCOPED_TRACE(type);
    restart();
    auto ms = modules(type);
    TPXdata d{};
    // Starts from the module's own record, so fields not named below keep the values the module
    // already has.
    ASSERT_EQ(TPX_get_parameters(0, &d), 0);
    // Type 136 does not take the scan mode 2, so it gets mode 9, which it stores as requested.
    d.mode = type == 136 ? 9 : 2;
    d.scan_size_x = 16;
    d.scan_size_y = 8;
    d.trigger = 0x0102;
    d.adc_zoom = 17;
    d.master_clock = 1;
    d.collect_time = 2.5f;
    d.scan_flyback = 0x00030004;
    ASSERT_EQ(TPX_set_parameters(0, &d), 0);
    const auto first = image(ms[0]);
    ASSERT_EQ(TPX_set_parameters(0, &d), 0);
    // The second pass starts from registers that already hold the values, so a bit that the writes
    // add up or toggle would show as a difference.
    EXPECT_EQ(image(ms[0]), first);
  }
}

void run_cases(ParamHw* t, const std::vector<RegCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t->restart();
    auto ms = t->modules(c.type);
    // Stops at a fatal failure, also one left by the steps or the check of an earlier row, so no
    // later row is run after it.
    if (::testing::Test::HasFatalFailure()) return;
    // Runs after the initialisation, whose own register writes could otherwise overwrite the
    // presets.
    c.prepare(ms[0]);
    t->apply(0, c.steps);
    c.check(ms[0]);
  }
}

}  // namespace
}  // namespace tpx_test
