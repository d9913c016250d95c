// Test support: the program after load with one virtual scan-controller card on the simulated
// bus, taken as active module 0 with the record and adjust values that initialisation gives it,
// in hardware or simulation mode.
#pragma once

#include <gtest/gtest.h>

#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_library.h"
#include "common/pci_bridge.h"
#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/scanner/scan_card_model.h"
#include "tests/app/support/fresh_program.h"

namespace rsx_sim {

// The parameter record of a module before any setting.
inline tpxm::RSXdata default_record() {
  tpxm::RSXdata d{};
  d.frame_size = 9;
  d.multiplex = 20000;
  d.frame_counter = 1;
  d.line_time = 0.0032f;
  d.zoom_factor = 1.0f;
  d.l1_power = d.l2_power = 50.0f;
  return d;
}

class ScanModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    plat::pci::sim::reset();
    card_ = add_scan_card(spec_);
    take_module(tpxm::kRsxHardware);
  }
  void TearDown() override { plat::pci::sim::reset(); }

  // A factory-fresh card in place of the one there, module 0 taken anew in hardware mode.
  void replace_card() {
    plat::pci::sim::reset();
    card_ = add_scan_card(spec_);
    take_module(tpxm::kRsxHardware);
  }

  // Module 0 active on the card in the given library mode, as initialisation leaves it.
  void take_module(int16_t mode) {
    tpxm::RsxLibrary& lib = tpxm::rsx_lib;
    lib.rsx_hardware = mode;
    lib.rsx_priv[0].reg_base = spec_.port_base;
    lib.RSXcardNum[0] = 0;
    lib.rsx_version[0] = spec_.version;
    lib.rsx[0] = default_record();
    lib.rsx[0].active = 1;
    lib.rsx_active_count = 1;
    tpxm::rsx_default_adjust_parameters(0);
  }

  // The card opened for the module, as initialisation leaves it: its curve memory reachable.
  void open_card() {
    qd::PlxHandle h = 0;
    ASSERT_EQ(qd::P9050_Open(&h, tpxm::kRsxVendor, tpxm::kRsxDevice, 0, 0), 1);
    tpxm::rsx_lib.rsx_priv[0].device = h;
  }
  // A 16-bit word of the card's curve memory (byte offset).
  uint16_t curve_word(uint32_t offset) {
    uint32_t v = 0;
    EXPECT_EQ(plat::pci::space_read(tpxm::rsx_lib.rsx_priv[0].device, 1, offset, 2, &v), plat::pci::kOk);
    return static_cast<uint16_t>(v);
  }

  ScanCard& card() { return *card_.model; }
  tpx_sim::TwoWireBus& eeprom() { return card_.model->eeprom(); }

  tpxm_test::FreshProgram fresh_;   // first: the state after load before everything below and after it
  plat::clock::FakeClock clock_{1000.0};
  ScanCardSpec spec_;
  VirtualScanCard card_;
};

}  // namespace rsx_sim
