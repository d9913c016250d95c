#include "tpxlib/module_eeprom.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/tpxlib/hw_fixture.h"

namespace tpx_test {
namespace {

using ModuleEeprom = HwTest;

TEST_F(ModuleEeprom, ReadsRangesAndSplitsAtByte256) {
  for (int16_t type : {184, 112, 172}) {
    SCOPED_TRACE(type);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule m = add(type, 0, 1);
    for (size_t i = 0; i < 512; ++i)
      m.module_eeprom->bytes()[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    attach();
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_EQ(TPX_test_id(0), type);
    const struct {
      int32_t address, count;
      int16_t want;
      int transfers;
    } kCases[] = {{0, 16, 0, 1},   {250, 10, 0, 2}, {300, 12, 0, 1}, {505, 7, 0, 1},
                  {505, 8, -1, 0}, {0, 0, -1, 0},   {-1, 4, -1, 0}};
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.address);
      std::vector<uint8_t> buf(16, 0xEE);
      const int before = m.module_eeprom->reads_started();
      EXPECT_EQ(tpx::eeprom_read(0, c.address, c.count, buf.data()), c.want);
      EXPECT_EQ(m.module_eeprom->reads_started() - before, c.transfers);
      if (c.want != 0) continue;
      for (int32_t i = 0; i < c.count; ++i)
        EXPECT_EQ(buf[i], m.module_eeprom->bytes()[c.address + i]) << i;
    }
    tpx::close();
  }
}

TEST_F(ModuleEeprom, MissingEepromFailsTheRead) {
  tpx_sim::VirtualModule m = add(184, 0, 1, "A1");
  m.regs->attach_eeprom(nullptr, 0x26, 0x20, 0x0C, 0x2000);
  attach();
  EXPECT_EQ(tpx::module_serial[0], "");  // discovery numbers it without a serial text
  EXPECT_EQ(tpx::orig_hard_tpx_mod[0].module_type, 184);
  ASSERT_EQ(init_hardware(), 0);
  uint8_t buf[4] = {};
  // nothing pulls the data line low: no acknowledge
  m.regs->set_reg(0x0C, 0x2000);
  EXPECT_EQ(tpx::eeprom_read(0, 0, 4, buf), -1);
}

}  // namespace
}  // namespace tpx_test
