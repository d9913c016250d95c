#include <gtest/gtest.h>

#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/module_init.h"

namespace tpx_test {
namespace {

using Modes = HwTest;

// (type, bus, slot, in_use, init) of the first `n` entries.
std::vector<std::vector<int>> entries(int n) {
  std::vector<std::vector<int>> rows;
  for (int16_t i = 0; i < n; ++i) {
    TPXModInfo m{};
    EXPECT_EQ(TPX_get_module_info(i, &m), 0);
    rows.push_back({m.module_type, m.bus_number, m.slot_number, m.in_use, m.init});
  }
  return rows;
}

TEST_F(Modes, RefusedBeforeInitAndWithBadArguments) {
  add(116, 0, 1, "A1");
  attach();
  int32_t flags[8] = {1};
  EXPECT_EQ(TPX_set_mode(0, 0, flags), -28);
  ASSERT_EQ(init_hardware(), 0);
  EXPECT_EQ(TPX_set_mode(0, 0, nullptr), -15);
  EXPECT_EQ(TPX_set_mode(150, 0, flags), -13);  // no such module type
  EXPECT_EQ(TPX_get_mode(), 0);
  EXPECT_EQ(TPX_test_id(0), 116);
  EXPECT_EQ(TPXstd_set_mode(0, 0, nullptr), -15);
}

TEST_F(Modes, SwitchesBetweenHardwareAndSimulation) {
  tpx_sim::VirtualModule m = add(116, 2, 5, "A1");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_TRUE(m.regs->in_use_bit());

  int32_t two[8] = {1, 1};
  EXPECT_EQ(TPX_set_mode(184, 0, two), 184);
  EXPECT_EQ(TPX_get_mode(), 184);
  EXPECT_EQ(entries(3), (std::vector<std::vector<int>>{
                            {184, 2, 10, 1, 0}, {184, -1, 11, 1, 0}, {-1, -1, -1, 0, -1}}));
  EXPECT_FALSE(m.regs->in_use_bit());  // released when the simulation took over
  EXPECT_EQ(tpx::module_handle(0), 0);
  EXPECT_FALSE(tpx::holds_card_lock(0));
  EXPECT_EQ(tpx::active_modules, 2);

  int32_t one[8] = {1};
  EXPECT_EQ(TPX_set_mode(0, 0, one), 0);
  EXPECT_EQ(TPX_get_mode(), 0);
  EXPECT_EQ(entries(2), (std::vector<std::vector<int>>{{116, 2, 5, 1, 0}, {-1, -1, -1, 0, -1}}));
  EXPECT_TRUE(m.regs->in_use_bit());  // opened and taken again
  EXPECT_TRUE(tpx::holds_card_lock(0));
  EXPECT_EQ(TPX_test_id(0), 116);
  EXPECT_EQ(tpx::active_modules, 1);
}

// PCI_BUS_NO puts the modules of one bus first; the table restored when the library leaves a
// simulation is renumbered with them, so each number drives the card of its entry again.
TEST_F(Modes, BusRenumberingHoldsAfterASimulation) {
  std::vector<tpx_sim::VirtualModule> ms = {add(184, 1, 2, "A1"), add(184, 3, 4, "B2"), add(184, 3, 5, "C3")};
  attach();
  ASSERT_EQ(init_with("SIMULATION = 0\r\nPCI_BUS_NO = 1\r\n"), 0);
  const auto card_matches_entry = [](int16_t n) {
    plat::pci::Slot at{};
    if (plat::pci::slot_of(tpx::module_handle(n), &at) != plat::pci::kOk) return false;
    return static_cast<int>(at.bus) == tpx::tpx_mod[n].bus_number &&
           static_cast<int>(at.slot) == tpx::tpx_mod[n].slot_number;
  };
  EXPECT_EQ(entries(3), (std::vector<std::vector<int>>{
                            {184, 3, 4, 1, 0}, {184, 3, 5, 1, 0}, {184, 1, 2, 0, -1}}));
  EXPECT_EQ(tpx::module_serial[0], "B2");
  int32_t two[8] = {1, 1};
  ASSERT_EQ(TPX_set_mode(184, 0, two), 184);
  int32_t all[8] = {1, 1, 1};
  ASSERT_EQ(TPX_set_mode(0, 0, all), 0);
  EXPECT_EQ(entries(3), (std::vector<std::vector<int>>{
                            {184, 3, 4, 1, 0}, {184, 3, 5, 1, 0}, {184, 1, 2, 1, 0}}));
  for (int16_t n = 0; n < 3; ++n) EXPECT_TRUE(card_matches_entry(n)) << n;
  EXPECT_EQ(tpx::module_serial[0], "B2");
  // a register write to module 0 reaches the card of entry 0
  const size_t before = ms[1].regs->writes_to(0x1A);
  ASSERT_EQ(TPX_set_parameter(0, 17, 20.0f), 0);  // repeat time
  EXPECT_GT(ms[1].regs->writes_to(0x1A), before);
  // and the table a close leaves for the next TPX_init is the renumbered one as well
  tpx::close();
  ASSERT_EQ(init_with("SIMULATION = 0\r\n"), 0);
  for (int16_t n = 0; n < 3; ++n) EXPECT_TRUE(card_matches_entry(n)) << n;
}

// A second TPX_init that renumbers the table by PCI_BUS_NO while modules are taken: every
// number drives the card of its entry, as after a first initialisation with that bus.
TEST_F(Modes, SecondInitRenumberingMovesTheBridgesWithTheirCards) {
  std::vector<tpx_sim::VirtualModule> ms = {add(184, 1, 2, "A1"), add(184, 3, 4, "B2"), add(184, 3, 5, "C3")};
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(entries(3), (std::vector<std::vector<int>>{
                            {184, 1, 2, 1, 0}, {184, 3, 4, 1, 0}, {184, 3, 5, 1, 0}}));
  ASSERT_EQ(init_with("SIMULATION = 0\r\nPCI_BUS_NO = 1\r\n"), 0);  // no close between
  EXPECT_EQ(entries(3), (std::vector<std::vector<int>>{
                            {184, 3, 4, 1, 0}, {184, 3, 5, 1, 0}, {184, 1, 2, 0, -1}}));
  for (int16_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    plat::pci::Slot at{};
    ASSERT_EQ(plat::pci::slot_of(tpx::module_handle(n), &at), plat::pci::kOk);
    EXPECT_EQ(static_cast<int>(at.bus), tpx::tpx_mod[n].bus_number);
    EXPECT_EQ(static_cast<int>(at.slot), tpx::tpx_mod[n].slot_number);
    EXPECT_TRUE(tpx::holds_card_lock(n));
  }
  EXPECT_EQ(tpx::module_handle(2), 0);
  EXPECT_FALSE(tpx::holds_card_lock(2));
  EXPECT_FALSE(ms[0].regs->in_use_bit());  // the card left out is released
  EXPECT_TRUE(ms[1].regs->in_use_bit());
  EXPECT_TRUE(ms[2].regs->in_use_bit());
  EXPECT_EQ(tpx::active_modules, 2);
  // a register write to module 0 reaches the card of entry 0
  const size_t before = ms[1].regs->writes_to(0x1A);
  const size_t other = ms[0].regs->writes_to(0x1A);
  ASSERT_EQ(TPX_set_parameter(0, 17, 20.0f), 0);  // repeat time
  EXPECT_GT(ms[1].regs->writes_to(0x1A), before);
  EXPECT_EQ(ms[0].regs->writes_to(0x1A), other);
}

TEST_F(Modes, HardwareModeReleasesTheModulesNoLongerWanted) {
  tpx_sim::VirtualModule a = add(116, 0, 1, "A1");
  tpx_sim::VirtualModule b = add(116, 0, 2, "A2");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(tpx::active_modules, 2);
  int32_t second[8] = {0, 1};
  EXPECT_EQ(TPX_set_mode(0, 0, second), 0);
  EXPECT_FALSE(a.regs->in_use_bit());
  EXPECT_TRUE(b.regs->in_use_bit());
  EXPECT_EQ(entries(2), (std::vector<std::vector<int>>{{116, 0, 1, 0, -1}, {116, 0, 2, 1, 0}}));
  EXPECT_EQ(TPX_test_id(0), -33);
  int32_t none[8] = {};
  EXPECT_EQ(TPX_set_mode(0, 0, none), -31);
  EXPECT_FALSE(b.regs->in_use_bit());
}

TEST_F(Modes, HeldModuleStaysRefusedWithoutForce) {
  tpx_sim::VirtualModule m = add(116, 0, 1, "A1", true);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  int32_t one[8] = {1};
  EXPECT_EQ(TPX_set_mode(0, 0, one), -31);
  EXPECT_EQ(TPX_get_init_status(0), -6);
  EXPECT_TRUE(m.regs->in_use_bit());
  EXPECT_EQ(tpx::master_clk_disabled, 1);  // a module that is not active is held elsewhere
}

TEST_F(Modes, EvtSimulationVariantSwitchesWithoutNewInitialisation) {
  const struct {
    int16_t type;
    int16_t variant;
    int16_t want_version;
    int16_t want_addon, want_hist, want_addon_hver;
  } kCases[] = {
      {121, 2, 0x902, 0, 121, 0},
      {121, 1, 0x901, 121, 0, 0},
      {136, 1, 0x106, 136, 0, 1},
      {136, 0, 0x106, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type * 10 + c.variant);
    attach();
    tpx::force.evt_variant = c.variant == 0 ? 3 : 0;  // the variant to switch from
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(c.type) + "\r\n"), 0);
    const int16_t init_before = TPX_get_init_status(0);
    EXPECT_EQ(TPX_set_mode(static_cast<int16_t>(c.type | c.variant << 12), 0, nullptr), c.type);
    EXPECT_EQ(tpx::FPGA_ver[0], c.want_version);
    EXPECT_EQ(tpx::tpx_priv[0]->evt_addon, c.want_addon);
    EXPECT_EQ(tpx::tpx_priv[0]->evt_hist, c.want_hist);
    EXPECT_EQ(tpx::add_on_hver[0], c.want_addon_hver);
    EXPECT_EQ(tpx::force.evt_variant, c.variant);
    EXPECT_EQ(TPX_get_init_status(0), init_before);
    tpx::close();
  }
}

}  // namespace
}  // namespace tpx_test
