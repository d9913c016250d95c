// A FIFO measurement with photon files as the operator runs it, in simulation: Start from the
// menu bar, the ticks of timer control 76 delivered by the event loop on the fake clock, Stop
// from the menu bar with the question about the photons left in the FIFO answered "Save", and
// the end-of-run work on the next ticks; the photon files are then read back by the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/measure/fifo_run_fixture.h"
#include "tests/app/measure/tick_fixture.h"

namespace tpxm_test {

namespace {

using namespace tpxm;
namespace ui = plat::ui;

class FifoOperatorRun : public FifoRun<TickTest> {
 protected:
  static size_t index_of(const std::vector<std::string>& log, const std::string& call) {
    return static_cast<size_t>(std::find(log.begin(), log.end(), call) - log.begin());
  }
  static uint64_t file_bytes(const std::vector<std::string>& files) {
    uint64_t n = 0;
    for (const auto& f : files) n += std::filesystem::file_size(f);
    return n;
  }
};

TEST_F(FifoOperatorRun, PhotonFileRunStoppedFromTheMenuSavesTheRestAndEndsOnTheTicks) {
  // A 164 in mode 10 whose collection would run for a minute, on modules taken for real ones
  // so that the stop asks about the photons left in the FIFO; photons saved to files of 1000
  // records; the end-of-run beep switched on.
  prepare_modules(164, 10, 60.0f);
  photon_file_settings(1000);
  set_sys(SP_ASAVE, 0);  // photons of FIFO runs saved
  hardware = 1;
  system_status = STAT_IDLE;
  AppAttr.misc_flags = 1;
  const int beeps = ui::beep_count();

  ASSERT_EQ(ui::operate_menu(meas_bar, MEASBAR_START), 0);
  ASSERT_EQ(system_status, STAT_RUN);
  ASSERT_EQ(measure_in_progress, 1);
  ASSERT_EQ(fifo_autosave, 1);
  {
    const std::vector<std::string> log = take_log();
    EXPECT_LT(index_of(log, "lock"), log.size());
  }

  // Three seconds of the run: the photons collect in the buffer.
  loop_until([] { return false; }, 30, 0.1);
  ASSERT_EQ(system_status, STAT_RUN);
  ASSERT_GT(FCSmod[0].rec_read.load(), 2000u);
  ASSERT_TRUE(armed(0));

  // Stop. The question is open while the timer goes on ticking: the run waits for the answer
  // with its photons undecided, then the operator keeps them.
  int16_t status_while_asked = 0;
  std::string save_label;
  uint64_t read_while_asked = 0;
  responder_.act([&] {
    const int p = ui::top_popup();
    ASSERT_GT(p, 0);
    const uint64_t read_before = FCSmod[0].rec_read.load();
    for (int i = 0; i < 3; ++i) {
      clock_.advance(0.1);
      (void)ui::process_system_events();
    }
    status_while_asked = system_status;
    read_while_asked = FCSmod[0].rec_read.load() - read_before;
    save_label = label(p, FIFWARN_SAVE);
    (void)ui::operate_commit(p, FIFWARN_SAVE);
  });
  ASSERT_EQ(ui::operate_menu(meas_bar, MEASBAR_STOP), 0);
  EXPECT_EQ(save_label, "Save");
  EXPECT_EQ(status_while_asked, STAT_RUN);
  EXPECT_EQ(read_while_asked, 0u) << "nothing is read before the answer";
  EXPECT_EQ(ui::top_popup(), 0);
  EXPECT_EQ(user_break, 2);
  EXPECT_EQ(fifo_stopped, -1);
  EXPECT_EQ(fifo_stop_action, 1);
  EXPECT_FALSE(armed(0));
  EXPECT_EQ(measure_in_progress, 1);  // the end-of-run work is the ticks'
  take_log();

  // The rest is read and saved, the run stops and its end-of-run work is done once.
  loop_until([] { return measure_in_progress == 0; }, 100, 0.1);
  EXPECT_EQ(system_status, STAT_STOP);
  EXPECT_EQ(measure_in_progress, 0);
  expect_drained();
  const std::vector<std::string> log = take_log();
  const size_t analysed = index_of(log, "analysis question");
  const size_t unlocked = index_of(log, "unlock");
  ASSERT_LT(analysed, log.size()) << "nothing computed during the run: the files are analysed";
  ASSERT_LT(unlocked, log.size());
  EXPECT_LT(analysed, unlocked);
  EXPECT_EQ(std::count(log.begin(), log.end(), "lock"), 0);
  EXPECT_EQ(ui::beep_count(), beeps);  // stopped by the operator: no beep
  EXPECT_EQ(ui::get_sleep_policy(), norm_sleep_policy);
  int input = 0;
  (void)ui::get_input_mode(dev_panel, ui::panel_ctrls(dev_panel).front(), &input);
  EXPECT_EQ(input, 1) << "the side panels are unlocked";

  // Later ticks leave the ended run alone.
  loop_until([] { return false; }, 4, 0.1);
  const std::vector<std::string> later = take_log();
  for (const char* call : {"unlock", "lock", "analysis question"})
    EXPECT_EQ(index_of(later, call), later.size()) << call;
  EXPECT_EQ(system_status, STAT_STOP);

  // Every record read went to the files, and the library's reader gives the photons back.
  const std::vector<std::string> f = files();
  ASSERT_GE(f.size(), 2u);
  EXPECT_EQ(file_bytes(f), stored_bytes[0]);
  EXPECT_EQ(stored_bytes[0], FCSmod[0].rec_read.load() * 4 + 4 * f.size())
      << "a header record per file";
  int16_t count = 0;
  const uint64_t photons = photons_read_back(3, f[0], &count);
  EXPECT_EQ(count, static_cast<int16_t>(f.size()));
  EXPECT_GT(photons, 1000u);
  EXPECT_LE(photons, FCSmod[0].rec_read.load()) << "records beside photons: overflow marks";
}

// Three cycles in simulation, started from the menu and each stopped on its collection time of
// 2 s: every cycle is measured and its photons go into a sequence of files of its own (of the
// smallest size, so that a cycle fills more than one).
TEST_F(FifoOperatorRun, MultiCycleRunMeasuresEveryCycleIntoItsOwnFiles) {
  prepare_modules(184, 11, 2.0f);
  fifo_stopt_possible = 1;  // a TPX-184 stops its FIFO runs on time
  ASSERT_EQ(set_system_parameter(SP_STOPT, value_of(int32_t{1})), 0);
  ASSERT_EQ(set_system_parameter(SP_COL_T, value_of(2.0f)), 0);
  ASSERT_EQ(set_system_parameter(SP_REP_T, value_of(0.0f)), 0);
  ASSERT_EQ(set_system_parameter(SP_CYCLES, value_of(uint32_t{3})), 0);
  photon_file_settings(8192);
  set_sys(SP_ASAVE, 0);
  hardware = 0;
  system_status = STAT_IDLE;

  ASSERT_EQ(ui::operate_menu(meas_bar, MEASBAR_START), 0);
  ASSERT_EQ(system_status, STAT_RUN);
  std::vector<int> cycles_left{cycles};
  std::vector<uint64_t> stored{0};  // the bytes each cycle stored, as far as they grew
  loop_until(
      [&] {
        if (cycles != cycles_left.back()) {
          cycles_left.push_back(cycles);
          stored.push_back(0);
        }
        stored.back() = std::max(stored.back(), stored_bytes[0]);
        return measure_in_progress == 0;
      },
      200, 0.1);
  EXPECT_EQ(system_status, STAT_STOP);
  EXPECT_EQ(cycles_left, (std::vector<int>{2, 1, 0})) << "one count per cycle";
  ASSERT_EQ(stored.size(), 3u);
  const std::vector<std::string> f = files();
  for (int c = 1; c <= 3; ++c) {
    SCOPED_TRACE(c);
    const std::string stem = "run_c" + std::to_string(c) + "_";
    std::vector<std::string> mine;
    uint64_t bytes = 0;
    for (const std::string& name : f) {
      if (name.find(stem) == std::string::npos) continue;
      mine.push_back(name);
      bytes += std::filesystem::file_size(name);
    }
    ASSERT_FALSE(mine.empty());
    EXPECT_NE(mine[0].find(stem + "000.tpx"), std::string::npos) << "each cycle's files begin as the run's";
    EXPECT_EQ(bytes, stored[static_cast<size_t>(c - 1)]) << "no file of the cycle was written over";
    int16_t count = 0;
    EXPECT_GT(photons_read_back(5, mine[0], &count), 0u) << "cycle " << c << " has its photons";
    EXPECT_EQ(count, static_cast<int16_t>(mine.size())) << "one sequence of files";
    if (c > 1) {
      EXPECT_GT(mine.size(), 1u) << "the cycle filled several files";
    }
  }
}

}  // namespace
}  // namespace tpxm_test
