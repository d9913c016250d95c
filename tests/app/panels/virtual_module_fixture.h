// Test fixture of the service panels on a module of the simulated bus: the external-device
// panels' fixture with the module library attached anew to one virtual module, driven in
// hardware mode and used by the program as slot 0, on a clock that steps on every poll.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/measure/measure_state.h"
#include "platform/clock/clock.h"
#include "platform/pci/sim.h"
#include "tests/app/panels/panels_fixture.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/sim/tpx_models.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace panels_test {

class VirtualModuleTest : public PanelsTest {
 protected:
  void TearDown() override {
    PanelsTest::TearDown();
    tpx::set_lock_dir("");
  }
  // That module alone on the bus, initialised by the library in hardware mode.
  tpx_sim::VirtualModule virtual_module(const tpx_sim::ModuleSpec& spec) {
    using namespace tpxm;
    tpx::close();
    tpx::library_detach();
    plat::pci::sim::reset();
    tpx::set_lock_dir(locks_.path());
    tpx_sim::VirtualModule m = tpx_sim::add_module(spec);
    tpx::library_attach();
    const std::string path = dir_.file("tpxm.ini");
    qd_test::write_bytes(path, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 0\r\n[TPX_MODULE]\r\n");
    std::string p = path;
    EXPECT_EQ(TPX_init(p.data()), 0);
    EXPECT_EQ(TPX_get_module_info(0, &mod_info[0]), 0);
    mod_active.fill(0);
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    act_mod = 0;
    hardware = 1;
    tpxm_test::set_type_properties(spec.type);
    return m;
  }
  static tpx_sim::ModuleSpec spec_of(int16_t type) {
    tpx_sim::ModuleSpec s;
    s.type = type;
    s.slot = 1;
    s.serial = "A1";
    return s;
  }

  qd_test::TempDir locks_;
  plat::clock::FakeClock step_clock_{1000.0, 0.0001};
};

}  // namespace panels_test
