// Test support for the preparation of the analysis state: the program's parameter sets, one
// active module whose slot records (four routing channels and the markers) the program start
// made, spill files in a temporary data directory, and the system parameters as the tests set
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/histogram_init.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/spill_files.h"
#include "app/datafiles/data_file_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/settings_defaults.h"
#include "app/panels/evt_inputs.h"
#include "app/params/system_setter.h"
#include "app/shell/large_file.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs.h"
#include "platform/threads/threads.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {

inline void reset_analysis_state() {
  using namespace tpxm;
  qd_test::allow_allocations();
  plat::threads::lock_reset();
}

class HistogramInitTest : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  HistogramInitTest() {
    reset_analysis_state();
    create_program_parameter_sets();
    saved_dir_ = tpxm::pdata_dir;
    tpxm::pdata_dir = dir.path() + "/";
    tpxm::max_fifo_rchan = 4;
    tpxm::mod_active[0] = 1;
    tpxm::fifo_mode = 1;
    tpxm::block_length = 256;
  }
  ~HistogramInitTest() override {
    tpxm::free_photon_state();
    tpxm::pdata_dir = saved_dir_;
    reset_analysis_state();
  }

  // The program start's records (after evt_module and max_fifo_rchan are set).
  void allocate() {
    ASSERT_EQ(tpxm::allocate_photon_state(), 0);
    tpxm::app_time = 0x1234;
  }
  static void sys_i(int16_t id, int32_t v) {
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, id, value_of(v)), 0) << id;
    ASSERT_EQ(tpxm::read_parameter(tpxm::syst_params, id).i, v) << id;
  }
  static void sys_f(int16_t id, float v) {
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, id, value_of(v)), 0) << id;
    ASSERT_EQ(tpxm::read_parameter(tpxm::syst_params, id).f, v) << id;
  }
  // A spill file of `kind` for the channel record, named and on disk.
  static std::string spill(tpxm::chan_list_rec* rec, const char* kind, int slot, int chan) {
    char*& name = std::strcmp(kind, "diff") == 0 ? rec->diff_file : rec->adc_file;
    name = static_cast<char*>(std::calloc(tpxm::kSpillNameSize, 1));
    (void)tpxm::format_spill_name(name, kind, slot, chan);
    std::ofstream(name, std::ios::binary) << "0123456789";
    return name;
  }
  static bool exists(const std::string& path) { return plat::fs::exists(path.c_str()); }

  qd_test::TempDir dir;
  ReportRecorder reports;

 private:
  std::string saved_dir_;
};

}  // namespace tpxm_test
