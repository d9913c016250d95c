// Test support for the measurement control: every test starts from the state after program
// start, with the program's parameter sets built and the module library loaded over an empty
// simulated bus; `simulate` starts simulated modules and sets the module-type properties as
// the start-up does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/analysis/mcsta_histograms.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/meas_info_index.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/page_memory.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/program_state.h"
#include "app/shell/program_start.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/doubles/result_doubles.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm_test {

// The module parameter sets of slots 1..3 beside the one of slot 0.
inline void create_module_sets() {
  using namespace tpxm;
  for (int slot = 1; slot < kModuleSlots; ++slot)
    if (mod_par[slot] == nullptr)
      mod_par[slot] = create_parameter_set(nullptr, "module_parameters", module_par_table.data(),
                                           nullptr, mod_discrete_table.data(), kNoOfModParameters);
}

// The module-type properties that start-up derives from the type code.
inline void set_type_properties(int16_t type) {
  using namespace tpxm;
  module_type = type;
  const bool evt = type == 121 || type == 136;
  evt_module = evt ? type : 0;
  module_116 = (type == 113 || type == 116 || type == 118) ? 1 : 0;
  new_adc_module =
      (type == 113 || type == 114 || type == 116 || type == 118 || type == 184 || type == 194);
  switch (type) {
    case 113: case 114: case 116: case 118: case 172: case 174: big_mem_module = 1; break;
    case 121: case 136: big_mem_module = 2; break;
    case 184: case 194: big_mem_module = 4; break;
    default: big_mem_module = 0; break;
  }
  total_block = big_mem_module != 0 ? 65536 * big_mem_module : (type > 163 ? 8192 : 4096);
}

// The module library attached to an empty simulated PCI bus; and the way back.
inline void attach_simulated_library() {
  ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
  plat::pci::sim::reset();
  tpx::library_attach();
}
inline void detach_simulated_library() {
  tpx::close();
  tpx::library_detach();
}

// The program's memory layout taken from the library's configuration `mc`: pages of frames of
// curves, one bank holding every block of the module.
inline void adopt_memory_layout(const TPXMemConfig& mc) {
  using namespace tpxm;
  block_length = mc.block_length;
  max_curve = mc.blocks_per_frame;
  max_frame = mc.frames_per_page;
  blocks_per_page = max_curve * max_frame;
  max_page = mc.max_page;
  blocks_per_bank = mc.max_block_no;
  max_bank = 1;
  max_block_no = blocks_per_bank;
}
// That layout with the whole module memory in use from page 1, and the page memory allocated.
inline void use_whole_memory(const TPXMemConfig& mc) {
  using namespace tpxm;
  adopt_memory_layout(mc);
  page_length = blocks_per_page * block_length;
  total_block = max_block_no;
  can_use_binfo = 1;
  meas_page = 1;
  ASSERT_EQ(allocate_page_memory(max_block_no * block_length * 2), 0);
}

class MeasureTest : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override { start_case(); }
  void TearDown() override {
    tpxm::program_state_reset();  // the program's tasks end before the library goes
    detach_library();
  }
  // What a case starts from beside the state after load: the module library attached anew to an
  // empty simulated bus, the records of the result doubles and the program's parameter sets. A
  // derived fixture adds its own part after its base's; a row of a table that needs the state
  // after load takes a FreshProgram of its own and calls it.
  virtual void start_case() {
    detach_library();
    attach_simulated_library();
    attached_ = true;
    reset_result_doubles();
    create_program_parameter_sets();
  }
  void detach_library() {
    if (attached_) detach_simulated_library();
    attached_ = false;
  }

  // Simulates modules of `type` (one as module 0, or all eight) and takes slot 0 as the start-up
  // does: the slot active and selected, its library information and the type's properties.
  void simulate(int16_t type, bool all_modules = false, const std::string& module_lines = "") {
    const std::string path = dir_.file("tpxm.ini");
    qd_test::write_bytes(path, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = " + std::to_string(type) +
                                   "\r\n" + (all_modules ? "" : "PCI_CARD_NO = 0\r\n") +
                                   "[TPX_MODULE]\r\n" + module_lines);
    std::string p = path;
    ASSERT_EQ(TPX_init(p.data()), 0);
    ASSERT_EQ(TPX_get_module_info(0, &tpxm::mod_info[0]), 0);
    tpxm::mod_active[0] = 1;
    tpxm::no_of_active_tpx = 1;
    tpxm::act_mod = 0;
    set_type_properties(type);
  }

  qd_test::TempDir dir_;
  bool attached_ = false;
};

}  // namespace tpxm_test
