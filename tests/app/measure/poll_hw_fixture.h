// Test support for the status polling against virtual modules in hardware mode: the program's
// parameter sets, TPX-112 modules on the simulated bus with the memory layout the library
// reports, and ticks of check_status as the main timer makes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/end_of_collection.h"
#include "app/measure/flow_files.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "app/measure/status_polling.h"
#include "app/params/module_parameter_setter.h"
#include "app/program_state.h"
#include "tests/app/doubles/fifo_readout_double.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/run_control.h"
#include "tpxlib/sim/tpx_models.h"

namespace tpxm_test {

class PollHwTest : public tpx_test::MemHwTest {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    MemHwTest::SetUp();
    reset_result_doubles();
    create_program_parameter_sets();
    create_module_sets();
    clean();
  }
  void TearDown() override {
    clean();
    tpxm::program_state_reset();  // the program's tasks end before the library goes
    MemHwTest::TearDown();
  }
  static void clean() {
    using namespace tpxm;
    reset_fifo_readout_double();
  }
  // `types` on the bus as modules 0.. in hardware, the slots `active` in use; with TPX modules
  // pages of 4 blocks of 1024 points and the program's layout as the library reports it.
  void start_modules(const std::vector<int16_t>& types, const std::vector<int>& active) {
    using namespace tpxm;
    for (size_t i = 0; i < types.size(); ++i) {
      const uint16_t version = types[i] == 121 ? 0x902 : types[i] == 136 ? 0x905 : 0x300;
      vms_.push_back(
          add(types[i], 0, static_cast<uint32_t>(i + 1), "A" + std::to_string(i), false, version));
    }
    attach();
    ASSERT_EQ(init_hardware(), 0);
    hardware = 1;
    mod_active.fill(0);
    TPXMemConfig mc{};
    for (int s : active) {
      if (!evt(types[static_cast<size_t>(s)])) {
        ASSERT_EQ(TPX_configure_memory(static_cast<int16_t>(s), 10, 2, &mc), 0);
        // the bridge's DMA reads the memory that the window shows
        tpx_sim::mirror_window_on_local_bus(vms_[static_cast<size_t>(s)].card,
                                            tpx::tpx_priv[s]->mem_ptr,
                                            tpx::tpx_priv[s]->mem_size * 2ull);
      }
      ASSERT_EQ(TPX_get_module_info(static_cast<int16_t>(s), &mod_info[s]), 0);
      mod_active[s] = 1;
    }
    no_of_active_tpx = static_cast<int16_t>(active.size());
    act_mod = static_cast<int16_t>(active.front());
    module_type = types[static_cast<size_t>(act_mod)];
    if (mc.block_length == 0) return;
    use_whole_memory(mc);
  }
  static bool evt(int16_t type) { return type == 121 || type == 136; }
  // The state word the virtual TPX module `m` reports next (read-only for the library).
  void state_word(size_t m, uint16_t w) { vms_[m].regs->set_reg(0x0C, w); }
  static int16_t tick() {
    tpxm::system_status = tpxm::check_status();
    return tpxm::system_status;
  }

  std::vector<tpx_sim::VirtualModule> vms_;
};

}  // namespace tpxm_test
