// Test support: the module library over virtual modules on the simulated bus, with a fake
// clock, a folder for its files and a folder of its own for the card lock files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/sim/tpx_models.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpx_test {

class HwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    plat::pci::sim::reset();
    tpx::set_lock_dir(locks_.path());
  }
  void TearDown() override {
    tpx::close();
    tpx::library_detach();
    tpx::set_lock_dir("");
    plat::pci::sim::reset();
  }

  // Puts a module on the bus; call before attach().
  tpx_sim::VirtualModule add(int16_t type, uint32_t bus, uint32_t slot,
                             const std::string& serial = "", bool in_use = false,
                             uint16_t version = 0x300) {
    tpx_sim::ModuleSpec s;
    s.type = type;
    s.bus = bus;
    s.slot = slot;
    s.serial = serial;
    s.in_use = in_use;
    s.version = version;
    tpx_sim::VirtualModule m = tpx_sim::add_module(s);
    give_detector_files(type, m);
    return m;
  }
  // A TPX-194 finds its detector bit files in the parameter file's folder, and its detector
  // FPGA is as the standard one configures it (version 5). Other modules are left alone.
  void give_detector_files(int16_t type, const tpx_sim::VirtualModule& m) {
    if (type != 194 || m.regs == nullptr) return;
    qd_test::write_bytes(dir_.file(kStdDetectorFile), "std");
    qd_test::write_bytes(dir_.file(kImgDetectorFile), "img");
    m.regs->set_det_reg(0, kStdDetectorVersion);
  }
  static constexpr const char* kStdDetectorFile = "std#9905.bit";
  static constexpr const char* kImgDetectorFile = "img#105.bit";
  static constexpr uint8_t kStdDetectorVersion = 5;     // (9905 % 100) & 15
  static constexpr uint8_t kImgDetectorVersion = 0x15;  // (105 / 100) << 4 | (105 % 100) & 15
  // Library load: discovery over the modules added so far.
  void attach() { tpx::library_attach(); }

  // Initialises the library from a parameter file with these [TPX_BASE] and [TPX_MODULE] lines.
  int16_t init_with(const std::string& base, const std::string& module = "") {
    const std::string path = dir_.file("tpxm.ini");
    qd_test::write_bytes(path, "TPXM\r\n[TPX_BASE]\r\n" + base + "[TPX_MODULE]\r\n" + module);
    std::string p = path;
    return TPX_init(p.data());
  }
  int16_t init_hardware() { return init_with("SIMULATION = 0\r\n"); }

  qd_test::TempDir dir_;
  qd_test::TempDir locks_;
  plat::clock::FakeClock clock_{1000.0};
};

}  // namespace tpx_test
