// Test support: a fixture on an empty simulated PCI bus with a fake clock, and card scenarios.
#pragma once

#include <gtest/gtest.h>

#include "common/bridge_eeprom.h"
#include "common/pci_bridge.h"
#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"

namespace qd_test {

namespace sim = plat::pci::sim;

// A card with a bridge of `bridge` type at bus:slot with the given subsystem word; ports at
// 0x1000 * (bus + 1) + 0x100 * slot.
inline sim::PlxCard bridged_card(uint32_t bridge, uint32_t bus, uint32_t slot, uint16_t sub_vendor,
                                 uint16_t sub_id, bool fpga = false) {
  sim::PlxCardSpec s;
  s.bridge = bridge;
  s.device = static_cast<uint16_t>(bridge);
  s.slot = {bus, slot, 0};
  s.sub_vendor = sub_vendor;
  s.sub_id = sub_id;
  s.eeprom_bytes = bridge == 0x9050 ? 128 : 256;
  s.bridge_port_base = 0x1000 * (bus + 1) + 0x100 * slot + 0x80;
  s.port_base = 0x1000 * (bus + 1) + 0x100 * slot;
  s.fpga = fpga;
  return sim::add_plx_card(s);
}

class SimBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    sim::reset();
    qd::SleepDMApossible = 1;
    ASSERT_EQ(qd::RegisterWinDriver(), 1);
  }
  void TearDown() override {
    for (qd::PlxHandle h : opened_) qd::plx_close(h);
    sim::reset();
  }
  // Opens the index-th card of this device id (9054 opens with DMA) with the options.
  qd::PlxHandle open(uint32_t device, uint32_t index = 0, uint32_t options = 0x10) {
    qd::PlxHandle h = 0;
    const int32_t ok = device == 0x9054 ? qd::P9054_Open(&h, qd::kPlxVendor, device, index, options)
                                        : qd::P9050_Open(&h, qd::kPlxVendor, device, index, options);
    EXPECT_EQ(ok, 1) << qd::plx_last_error();
    if (ok == 1) opened_.push_back(h);
    return h;
  }

  plat::clock::FakeClock clock_{1000.0};
  std::vector<qd::PlxHandle> opened_;
};

}  // namespace qd_test
