// Test support for whole FIFO measurements in simulation through the module library's FIFO
// read-out: the run's set-up on simulated modules, its photon files and what the library's
// photon-stream reader gives back of them. A mix-in over the fixture that drives the run (the
// status polling's or the main timer's).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "platform/threads/threads.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm_test {

template <class Base>
class FifoRun : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    tpxm::save_photons144_seam = nullptr;  // the real read-out
  }
  void TearDown() override {
    // a task still working must not outlive the buffers it reads
    tasks_returned();
    (void)tpxm::allocate_phot_buffer(0);
    tpxm::free_disp_buffers();
    Base::TearDown();
  }
  // Simulated modules of `type` in measurement mode `mode`, in the given slots, collecting for
  // `seconds` with stop on time.
  void prepare_modules(int16_t type, int32_t mode, float seconds,
                       const std::vector<int>& slots = {0}) {
    using namespace tpxm;
    this->simulate(type, true);
    this->layout(slots);
    ASSERT_EQ(set_system_parameter(SP_MODE, value_of(mode)), 0);
    ASSERT_NE(fifo_mode, 0);
    col_time = seconds;
    dis_time = 100.0f;
    rep_time = 0.0f;
    stop_on_time = 1;
  }
  // The settings of photon files of `records_per_file` records named from "run.wfx".
  void photon_file_settings(int32_t records_per_file) {
    using namespace tpxm;
    fifo_autosave = 1;
    this->set_sys(SP_PHOT_F, records_per_file);  // the start takes the records per file from here
    phot_per_file = records_per_file;
    pdata_dir = this->dir_.path() + "/";  // EVT raw files go there
    fifo_files = 100;
    base_spec_fname = this->dir_.file("run.wfx");
  }
  // The photon files of the run, in order.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(this->dir_.path()))
      if (e.path().extension() == ".tpx") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The photons of a photon file sequence as the library's reader gives them.
  static uint64_t photons_read_back(int16_t type, const std::string& first, int16_t* file_count) {
    const int16_t h = TPX_init_phot_stream(type, const_cast<char*>(first.c_str()), 0,
                                           tpx::kStreamHeader, 1);
    EXPECT_GE(h, 0) << first;
    if (h < 0) return 0;
    uint64_t n = 0;
    TPXPhotInfo info{};
    while (TPX_get_photon(h, &info) == 0) ++n;
    TPXPhotStreamInfo si{};
    EXPECT_EQ(TPX_get_phot_stream_info(h, &si), 0);
    *file_count = static_cast<int16_t>(si.file_count);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
    return n;
  }
  // Every analysis task scheduled so far has returned. The fake time stands still for the
  // pool's threads: a run waits for them after each tick, so that it does not depend on how
  // soon the threads get the processor.
  static void tasks_returned() {
    EXPECT_TRUE(plat::threads::wait_until([] { return plat::threads::pool_pending() == 0; }, -1));
  }
  // Every index of the active modules has ended.
  static void expect_drained() {
    using namespace tpxm;
    for (int m = 0; m < kModuleSlots; ++m) {
      if (mod_active[static_cast<size_t>(m)] == 0) continue;
      for (int i = m; i < 8; i += 4) {
        EXPECT_TRUE(fifo_empty[static_cast<size_t>(i)] != 0 ||
                    limit_reached[static_cast<size_t>(i)] != 0)
            << "index " << i;
        EXPECT_EQ(phot_buf_cnt[static_cast<size_t>(i)], 0u) << "index " << i;
        if (evt_module == 0) break;
      }
    }
  }
};

}  // namespace tpxm_test
