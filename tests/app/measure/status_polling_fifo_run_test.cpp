// Whole FIFO measurements in simulation through the module library's FIFO read-out, started as
// the program starts them and driven by check_status on the fake clock to their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/portion_sizing.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/params/system_parameter_setter.h"
#include "platform/threads/threads.h"
#include "tests/app/doubles/analyze_thread_double.h"
#include "tests/app/measure/fcs_curve.h"
#include "tests/app/measure/poll_fixture.h"
#include "tpxlib/photon_stream.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class FifoRunTest : public PollTest {
 protected:
  void SetUp() override {
    PollTest::SetUp();
    save_photons144_seam = nullptr;  // the real read-out
    analyze_double.reset();
  }
  void TearDown() override {
    // a task still working must not outlive the buffers it reads
    analyze_double.hold = false;
    tasks_returned();
    (void)allocate_phot_buffer(0);
    free_disp_buffers();
    PollTest::TearDown();
  }
  // A run on simulated modules of `type` in measurement mode `mode`, in the given slots.
  void prepare(int16_t type, int32_t mode, float seconds, const std::vector<int>& slots = {0}) {
    simulate(type, true);
    layout(slots);
    ASSERT_EQ(set_system_parameter(SP_MODE, value_of(mode)), 0);
    ASSERT_NE(fifo_mode, 0);
    col_time = seconds;
    dis_time = 100.0f;
    rep_time = 0.0f;
    stop_on_time = 1;
    ASSERT_EQ(allocate_phot_buffer(1), 0);
  }
  // Photon files of every active module named from "run.wfx", numbered from 1.
  void photon_files(int32_t records_per_file) {
    fifo_autosave = 1;
    set_sys(SP_PHOT_F, records_per_file);  // the start takes the records per file from here
    phot_per_file = records_per_file;
    pdata_dir = dir_.path() + "/";  // EVT raw files go there
    fifo_files = 100;
    base_spec_fname = dir_.file("run.wfx");
    prepare_spec_filename(-1, 1);
    phot_file_no.fill(2);  // the next file is number 2
  }
  // The photon files of the run, in order.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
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
  // Every index of the active modules has ended.
  static void expect_drained() {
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
  // Every analysis task scheduled so far has returned.
  static void tasks_returned() {
    EXPECT_TRUE(plat::threads::wait_until([] { return plat::threads::pool_pending() == 0; }, -1));
  }
  // One tick of 0.1 s. The fake time stands still for the pool's threads: the analysis tasks
  // the tick scheduled run to their end before the time moves on, unless the double holds them,
  // so that the run does not depend on how soon the threads get the processor.
  void step() {
    clock_.advance(0.1);
    (void)tick();
    if (!analyze_double.hold) tasks_returned();
  }
  // Starts the run and runs `ticks` ticks.
  void start_run(int ticks) {
    fifo_stopped = 0;  // the stop of an earlier run of the process is over
    user_break = 0;
    system_status = STAT_IDLE;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    for (int i = 0; i < ticks && system_status != STAT_STOP; ++i) step();
  }
  // Stops the run as the stop item does with the photons left read and saved (and analysed
  // with stop action 2), and runs up to `ticks` more ticks until the run has stopped.
  int16_t stop_run(int stop_action, int ticks = 100) {
    for (int m = 0; m < kModuleSlots; ++m)
      if (mod_active[static_cast<size_t>(m)] != 0) (void)TPX_stop_measurement(static_cast<int16_t>(m));
    user_break = 2;
    fifo_stopped = 1;
    fifo_stop_action = stop_action;
    return stop_ticks(ticks);
  }
  int16_t stop_ticks(int ticks) {
    for (int i = 0; i < ticks && system_status != STAT_STOP; ++i) step();
    return system_status;
  }
  // Runs `ticks` ticks, then stops the run with `stop_action`.
  int16_t run(int ticks, int stop_action = 1) {
    start_run(ticks);
    return stop_run(stop_action);
  }
};

TEST_F(FifoRunTest, Tpx164InMode10WithoutPhotonFilesEndsDrained) {
  prepare(164, 10, 0.5f);
  fifo_autosave = 0;
  EXPECT_EQ(run(5), STAT_STOP);
  EXPECT_EQ(fifo_type, 3);
  EXPECT_GT(FCSmod[0].rec_read.load(), 0u);
  expect_drained();
  EXPECT_EQ(stored_bytes[0], FCSmod[0].rec_read.load() * 4) << "every record passed through";
  EXPECT_TRUE(files().empty());
}

TEST_F(FifoRunTest, Tpx184WithPhotonFilesStopsAtTheDiskLimitAfterTwoFiles) {
  prepare(184, 11, 0.5f);
  // a disk limit sizes the files: the limit shared by the run's two files
  photon_files(5000);
  fifo_files = 2;
  disk_space_limited = 1;
  disk_limit = 40000;
  EXPECT_EQ(run(100), STAT_STOP);
  EXPECT_EQ(fifo_type, 5);
  expect_drained();
  EXPECT_EQ(limit_reached[0], 1);
  const std::vector<std::string> f = files();
  ASSERT_EQ(f.size(), 2u);
  uint64_t bytes = 0;
  for (const auto& p : f) bytes += std::filesystem::file_size(p);
  EXPECT_EQ(bytes, stored_bytes[0]);
  EXPECT_LE(stored_bytes[0], uint64_t{disk_limit});
  int16_t count = 0;
  const uint64_t photons = photons_read_back(5, f[0], &count);
  EXPECT_EQ(count, 2);
  EXPECT_GT(photons, 5000u);
  EXPECT_LE(photons, (stored_bytes[0] - 8) / 4);
}

TEST_F(FifoRunTest, Evt136UsingBothTdcsEndsWithBothIndicesDrained) {
  prepare(136, 10, 0.5f);
  ASSERT_EQ(set_system_parameter(SP_MEM_BANK, value_of(6)), 0);
  photon_files(100000);
  EXPECT_EQ(run(5), STAT_STOP);
  EXPECT_EQ(fifo_type, 8);
  expect_drained();
  EXPECT_GT(FCSmod[0].rec_read.load(), 2u);
  EXPECT_GT(FCSmod[4].rec_read.load(), 2u);
  EXPECT_EQ(stored_bytes[0], FCSmod[0].rec_read.load() * 4 + 8) << "header and start records";
  EXPECT_EQ(stored_bytes[4], FCSmod[4].rec_read.load() * 4 + 8);
  EXPECT_EQ(files().size(), 2u) << "one file per TDC";
}

TEST_F(FifoRunTest, TwoModulesWithACrossCorrelationCurveEndDrained) {
  prepare(164, 10, 0.5f, {0, 1});
  HSTpar[kHstFcs].enable = 2;
  set_fcs_curve(0, 0, 1, 1, 1);
  photon_files(100000);
  EXPECT_EQ(run(5, 2), STAT_STOP);
  expect_drained();
  for (size_t m : {0u, 1u}) {
    EXPECT_GT(FCSmod[m].rec_read.load(), 0u);
    EXPECT_EQ(FCSmod[m].rec_analysed.load(), FCSmod[m].rec_read.load()) << "analysed to the end";
  }
  EXPECT_EQ(files().size(), 2u);
  int16_t count = 0;
  const uint64_t photons = photons_read_back(3, files()[0], &count);
  EXPECT_GT(photons, 0u);
  EXPECT_LE(photons, FCSmod[0].rec_read.load()) << "records beside photons: overflow marks";
}

TEST_F(FifoRunTest, StopWithAnalysisWaitsForABusyTaskAndEndsOnceItReturns) {
  prepare(164, 10, 0.5f, {0, 1});
  HSTpar[kHstFcs].enable = 2;
  set_fcs_curve(0, 0, 1, 1, 1);
  photon_files(100000);
  // the tasks of the first portions are kept busy: the later portions and the stop find them so
  analyze_double.hold = true;
  start_run(5);
  for (size_t m : {0u, 1u}) ASSERT_GT(FCSmod[m].analysis_pending, 0) << "a task was scheduled";
  ASSERT_TRUE(plat::threads::wait_until([] { return analyze_double.held == 2; }, -1));
  EXPECT_EQ(analyze_double.taken().size(), 2u) << "the later portions found them busy";
  EXPECT_EQ(stop_run(2, 20), STAT_RUN) << "the rest waits for the analysis";
  for (size_t m : {0u, 1u}) {
    EXPECT_EQ(fifo_empty[m], 0);
    EXPECT_GT(FCSmod[m].rec_read.load(), FCSmod[m].rec_analysed.load());
  }

  analyze_double.hold = false;
  tasks_returned();
  EXPECT_EQ(stop_ticks(100), STAT_STOP);
  expect_drained();
  for (size_t m : {0u, 1u}) {
    EXPECT_GT(FCSmod[m].rec_read.load(), 0u);
    EXPECT_EQ(FCSmod[m].rec_analysed.load(), FCSmod[m].rec_read.load()) << "no record left out";
  }
  EXPECT_EQ(analyze_double.overlaps, 0);
}

}  // namespace
}  // namespace tpxm_test
