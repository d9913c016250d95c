// Whole FIFO measurements in simulation through the module library's FIFO read-out, started as
// the program starts them, driven by check_status on the fake clock and stopped by the stop
// command to their end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/measure/photon_handoff.h"
#include "platform/threads/threads.h"
#include "platform/threads/threads_fault.h"
#include "tests/app/measure/fcs_curve.h"
#include "tests/app/measure/fifo_run_fixture.h"
#include "tests/app/measure/stop_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class FifoRunTest : public FifoRun<StopTest> {
 protected:
  // A run on simulated modules of `type` in measurement mode `mode`, in the given slots.
  void prepare(int16_t type, int32_t mode, float seconds, const std::vector<int>& slots = {0}) {
    prepare_modules(type, mode, seconds, slots);
    ASSERT_EQ(allocate_phot_buffer(1), 0);
  }
  // Photon files of every active module named from "run.wfx", numbered from 1.
  void photon_files(int32_t records_per_file) {
    photon_file_settings(records_per_file);
    prepare_spec_filename(-1, 1);
    phot_file_no.fill(2);  // the next file is number 2
  }
  // One tick of 0.1 s; the analysis tasks it scheduled run to their end before the time moves
  // on, unless the gate holds them.
  void step() {
    clock_.advance(0.1);
    (void)tick();
    if (!held_) tasks_returned();
  }
  // Starts the run and runs `ticks` ticks. The modules count as real ones, so that the photons
  // left in the FIFO of a photon-file run are kept by answering the question "Save" (with the
  // analysis box on).
  void start_run(int ticks) {
    hardware = 1;
    fifo_stopped = 0;  // the stop of an earlier run of the process is over
    user_break = 0;
    system_status = STAT_IDLE;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    for (int i = 0; i < ticks && system_status != STAT_STOP; ++i) step();
  }
  // Stops the run with the stop item's command and runs up to `ticks` more ticks until it has
  // stopped.
  int16_t stop_run(int ticks = 100) {
    const bool asked = fifo_autosave != 0 && system_status != STAT_STOP;
    if (asked) answer(FIFWARN_SAVE);
    IntrCallback(0, MEASBAR_STOP, nullptr, 0);
    EXPECT_EQ(user_break, 2);
    if (asked) {
      EXPECT_EQ(fifo_stop_action, calculate_hst != 0 ? 2 : 1);
    }
    return stop_ticks(ticks);
  }
  int16_t stop_ticks(int ticks) {
    for (int i = 0; i < ticks && system_status != STAT_STOP; ++i) step();
    return system_status;
  }
  // Runs `ticks` ticks, then stops the run.
  int16_t run(int ticks) {
    start_run(ticks);
    return stop_run();
  }
  // Holds the analysis tasks at their start while closed.
  void hold_tasks(bool on) {
    held_ = on;
    if (on) gate_.close();
    else gate_.open();
  }

  plat::threads_test::PoolGate gate_;
  bool held_ = false;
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

// Both TDCs of an EVT module fill sequences of small photon files: each TDC's files follow
// each other under names of their own, and every byte each TDC stored is in its files.
TEST_F(FifoRunTest, EvtTdcsEachWriteTheirOwnSequenceOfFiles) {
  prepare(136, 10, 0.5f);
  ASSERT_EQ(set_system_parameter(SP_MEM_BANK, value_of(6)), 0);
  photon_files(50);
  EXPECT_EQ(run(40), STAT_STOP);
  expect_drained();
  for (const auto& [idx, half] : {std::pair{size_t{0}, "_1-8_"}, std::pair{size_t{4}, "_9-16_"}}) {
    SCOPED_TRACE(half);
    uint64_t bytes = 0;
    int n = 0;
    for (const auto& f : files()) {
      if (f.find(half) == std::string::npos) continue;
      bytes += std::filesystem::file_size(f);
      ++n;
    }
    EXPECT_GT(n, 1) << "the TDC's data fill several files: " << FCSmod[idx].rec_read.load();
    EXPECT_EQ(bytes, stored_bytes[idx]) << "no file of the TDC was written over";
  }
}

TEST_F(FifoRunTest, TwoModulesWithACrossCorrelationCurveEndDrained) {
  prepare(164, 10, 0.5f, {0, 1});
  HSTpar[kHstFcs].enable = 2;
  set_fcs_curve(0, 0, 1, 1, 1);
  photon_files(100000);
  EXPECT_EQ(run(5), STAT_STOP);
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
  hold_tasks(true);
  start_run(5);
  for (size_t m : {0u, 1u}) ASSERT_GT(FCSmod[m].analysis_pending, 0) << "a task was scheduled";
  ASSERT_TRUE(plat::threads::wait_until([&] { return gate_.waiting() == 2; }, -1));
  EXPECT_EQ(gate_.started(), 2) << "the later portions found them busy";
  EXPECT_EQ(stop_run(20), STAT_RUN) << "the rest waits for the analysis";
  EXPECT_EQ(fifo_stop_action, 2);
  for (size_t m : {0u, 1u}) {
    EXPECT_EQ(fifo_empty[m], 0);
    EXPECT_GT(FCSmod[m].rec_read.load(), FCSmod[m].rec_analysed.load());
  }

  hold_tasks(false);
  tasks_returned();
  EXPECT_EQ(stop_ticks(100), STAT_STOP);
  expect_drained();
  for (size_t m : {0u, 1u}) {
    EXPECT_GT(FCSmod[m].rec_read.load(), 0u);
    EXPECT_EQ(FCSmod[m].rec_analysed.load(), FCSmod[m].rec_read.load()) << "no record left out";
  }
}

}  // namespace
}  // namespace tpxm_test
