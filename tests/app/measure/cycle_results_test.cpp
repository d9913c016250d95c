// Saving the results of a cycle: the cycle number of the autosave name, when a file is due,
// the file-information lists per mode, what is prepared before the save, and the hand-over
// save of the memory's contents.
#include "app/measure/cycle_results.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/analysis/hst_trace_data.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/state_machine.h"
#include "app/shell/error_report.h"
#include "platform/fs/fs.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/display_effects.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

constexpr uint32_t slot(uint32_t m) { return m << 24; }
constexpr uint32_t kind(uint32_t k) { return k << 20; }

class CycleResults : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    // the files the saves write go into the test's folder
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    use_slots({0});
    autosave = 1;
    spec_filename = "data_c01.wfx";
    no_of_cycles = 12;
    cycles = 11;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_), 0);
    MeasureTest::TearDown();
  }
  static void use_slots(std::initializer_list<int> slots) {
    mod_active.fill(0);
    for (int s : slots) mod_active[static_cast<size_t>(s)] = 1;
    no_of_active_tpx = static_cast<int16_t>(slots.size());
  }
  static const SaveCall& last_save() { return result_doubles.saves.back(); }
  // A FIFO histogram description of routing channel `ch` with the data kinds `kinds` (k + 1).
  static MinfoRecord fcs_record(int ch, std::initializer_list<int> kinds, int32_t count = 1) {
    MinfoRecord r{8, 7, 0, ch << 8, count};
    for (int k : kinds) r.kind = static_cast<int16_t>(r.kind | 1 << (8 + k - 1));
    return r;
  }
  char cwd_[4096] = {};
};

TEST_F(CycleResults, NameCarriesTheNumberOfTheNextCycle) {
  const struct {
    const char* name;
    uint32_t no_of_cycles;
    int cycles, repeat;
    std::string want;
    int rc = 1;
  } cases[] = {
      {"data_c01.wfx", 12, 11, 0, "data_c02.wfx"},
      {"data_c02.wfx", 12, 10, 0, "data_c03.wfx"},
      {"data_c12.wfx", 12, 0, 0, "data_c12.wfx"},
      {"data_c12.wfx", 12, 0, 1, "data_c01.wfx"},
      {"data_c1.wfx", 5, 4, 0, "data_c2.wfx"},
      {"run_c001.wfx", 100, 98, 0, "run_c003.wfx"},
      {"data_c01.dat", 12, 11, 0, "data_c02.wfx"},  // the extension becomes .wfx
      // a stem shorter than the digits: the number takes the stem, never the folder
      {"c.wfx", 12, 11, 0, "02.wfx"},
      {"x/c.wfx", 12, 11, 0, "x/02.wfx"},
      {"C:\\d\\c.wfx", 12, 11, 0, "C:\\d\\02.wfx"},
      {"x/.wfx", 12, 11, 0, "x/02.wfx"},
      // no extension: saved, not advanced
      {"data_c01", 12, 11, 0, "data_c01", 0},
      {"my.dir/data_c01", 12, 11, 0, "my.dir/data_c01", 0},
  };
  for (const auto& c : cases) {
    const std::filesystem::path folder = std::filesystem::path(plat::fs::os_path(c.name)).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " cycles " << c.cycles << " repeat " << c.repeat);
    reset_result_doubles();
    spec_filename = c.name;
    no_of_cycles = c.no_of_cycles;
    cycles = c.cycles;
    repeat = c.repeat;
    EXPECT_EQ(save_results(-1), c.rc);
    EXPECT_EQ(spec_filename, c.want);
    ASSERT_EQ(result_doubles.saves.size(), 1u);
    EXPECT_EQ(last_save().file_name, c.name);
    EXPECT_TRUE(plat::fs::exists(c.name));
    EXPECT_EQ(setup_name, c.name);
    EXPECT_EQ(data_name, c.name);
  }
}

TEST_F(CycleResults, AutosaveTwoSavesOnceAfterTheLastCycle) {
  autosave = 2;
  no_of_cycles = 3;
  spec_filename = "run.wfx";
  for (int left : {2, 1}) {
    cycles = left;
    EXPECT_EQ(save_results(-1), 1);
  }
  EXPECT_TRUE(result_doubles.saves.empty());
  cycles = 0;
  EXPECT_EQ(save_results(-1), 1);
  EXPECT_EQ(result_doubles.saves.size(), 1u);
  EXPECT_EQ(spec_filename, "run.wfx");
}

TEST_F(CycleResults, GraphTitlesAfterTheLastCycleOrWhenEveryCycleIsShown) {
  const struct {
    int cycles, each;
    int titles;
  } cases[] = {{11, 0, 0}, {0, 0, 1}, {11, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cycles << " " << c.each);
    reset_result_doubles();
    tpxm_test::watch_titles();
    cycles = c.cycles;
    display_after_each_cycle = c.each;
    ASSERT_EQ(save_results(-1), 1);
    EXPECT_EQ(tpxm_test::titled(), c.titles == 1);
  }
}

TEST_F(CycleResults, FailedSaveReturnsZeroAndKeepsTheName) {
  errmsg_to_screen = 0;
  tpxm_test::watch_titles();
  spec_filename = "missing/data_c01.wfx";  // a folder that does not exist
  EXPECT_EQ(save_results(-1), 0);
  EXPECT_EQ(spec_filename, "missing/data_c01.wfx");
  EXPECT_FALSE(tpxm_test::titled());
  EXPECT_EQ(save_curr_results(-1, "missing/x.wfx"), -3);  // nothing in memory
  no_of_meas_info_blocks = 2;
  m_minfo[0][1].no_of_blocks = 1;
  EXPECT_EQ(save_curr_results(-1, "missing/x.wfx"), -1);
}

TEST_F(CycleResults, ListPerMode) {
  const struct {
    const char* name;
    int16_t image = 0, fifo = 0, moments = 0;
    int32_t mom_flags = 0;
    std::vector<int> slots;
    int16_t module;
    std::vector<uint32_t> want;
    int16_t first;  // the first slot passed to the writer
  } cases[] = {
      {"histogram", 0, 0, 0, 0, {0, 2}, -1, {slot(0) | 5, slot(2) | 5}, 0},
      {"histogram_one_slot", 0, 0, 0, 0, {0, 2}, 2, {slot(2) | 5}, 2},
      {"range_from_first_active", 0, 0, 0, 0, {1, 3}, -1, {slot(1) | 5, slot(3) | 5}, 1},
      {"only_slot_3", 0, 0, 0, 0, {3}, -1, {slot(3) | 5}, 3},
      {"image_steps_then_slots", 1, 0, 0, 0, {0, 2}, -1,
       {slot(0) | 11, slot(2) | 11, slot(0) | 12, slot(2) | 12, slot(0) | 13, slot(2) | 13}, 0},
      {"moments_with_curves", 0, 0, 1, 1, {0, 1}, -1,
       {slot(0) | kind(1) | 5, slot(0) | kind(2) | 5, slot(1) | kind(1) | 5, slot(1) | kind(2) | 5}, 0},
      {"moments_frames_only", 0, 0, 1, 2, {1}, -1, {slot(1) | kind(2) | 5}, 1},
      // every kind of every histogram description
      {"fifo", 0, 1, 0, 0, {1}, -1,
       {slot(1) | kind(2) | 1, slot(1) | kind(3) | 1, slot(1) | kind(2) | 2, slot(1) | kind(3) | 2,
        slot(1) | kind(8) | 3},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_result_doubles();
    image_mode = c.image;
    fifo_mode = c.fifo;
    moments_mode = c.moments;
    MOMpar[0].flags = c.mom_flags;
    mod_active.fill(0);
    for (int s : c.slots) mod_active[static_cast<size_t>(s)] = 1;
    no_of_active_tpx = static_cast<int16_t>(c.slots.size());
    cur_meas_info_no = 5;
    no_of_steps = 3;
    int16_t step_descriptions[] = {11, 12, 13};
    scan_meas_info_no = step_descriptions;
    m_fcs_minfo[1] = {fcs_record(3, {2, 3}), fcs_record(3, {2, 3}), fcs_record(4, {8}, 0)};
    no_of_fcs_info_blocks[1] = 3;
    ASSERT_EQ(save_results(c.module), 1);
    ASSERT_EQ(result_doubles.saves.size(), 1u);
    const SaveCall& s = last_save();
    EXPECT_EQ(s.file_info_blocks, c.want);
    EXPECT_EQ(no_of_file_info_blocks, c.want.size());
    EXPECT_EQ(s.module, c.first);
    EXPECT_EQ(s.no_of_modules, no_of_active_tpx);
    EXPECT_EQ(s.mode, 64);
    EXPECT_TRUE(s.text_null);
    EXPECT_EQ(s.flag, 0);
  }
}

TEST_F(CycleResults, HistogramTracesOfOpenWindowsArePreparedForTheSave) {
  // The FCS pairs of module 0 have display buffers but no results: a trace prepared as final
  // without a description finds no data (valid 2), or stays stale when it has points.
  fifo_module = 1;
  const int saved_rchan = max_fifo_rchan;
  max_fifo_rchan = 2;
  ASSERT_EQ(allocate_disp_buffers(), 0);
  fifo_mode = 1;
  measure_in_progress = 1;  // final only because the results are saved
  system_status = 200;
  grdata[3].open = 1;  // the FCS window
  grdata[7].open = 1;  // the MCS-TA window
  const struct {
    int n;
    int16_t active, valid;
    int32_t npoints;
    int16_t valid_after;
  } kTraces[] = {{16, 1, 0, 0, 2},   // not prepared yet
                 {17, 1, 1, 5, 1},   // final: kept
                 {18, 1, 1, 0, 2},   // final, but without points
                 {19, 0, 0, 0, 0},   // not shown
                 {20, 1, 2, 5, 0},   // not final
                 {24, 1, 0, 0, 0},   // FIDA: its window is closed
                 {55, 1, 0, 0, 2}};  // MCS-TA, last trace: a channel without photons
  for (const auto& t : kTraces) {
    traces[t.n].active = t.active;
    traces[t.n].valid = t.valid;
    traces[t.n].npoints = t.npoints;
    traces[t.n].curve = traces[t.n].cross_chan = 1;
  }
  ASSERT_EQ(save_results(-1), 1);
  for (const auto& t : kTraces) EXPECT_EQ(traces[t.n].valid, t.valid_after) << t.n;
  EXPECT_EQ(saving_hst_results, 0);
  EXPECT_EQ(last_save().saving_hst_results, 0);
  // nothing is prepared in the FIFO image mode
  traces[55].valid = 0;
  fifo_image_mode = 1;
  ASSERT_EQ(save_results(-1), 1);
  EXPECT_EQ(traces[55].valid, 0);
  photon_buffers_reset();
  max_fifo_rchan = saved_rchan;
}

TEST_F(CycleResults, TimeIntervalTracesAreWrittenBackWithoutThe3dDisplay) {
  const struct {
    int32_t d2, d3;
    int16_t module;
    std::vector<int> want;
  } cases[] = {{2, 0, -1, {1, 3}}, {2, 0, 3, {3}}, {2, 1, -1, {}}, {0, 0, -1, {}}};
  // A one-curve page of four points of which the window shows two: a written-back trace has its
  // points beyond them zeroed in the page buffer, which it keeps.
  block_length = 4;
  blocks_per_page = 1;
  active_gr->points = 2;
  auto fill_page_buffers = [] {
    for (auto& b : page_buf) b.assign(4, 9);
  };
  auto written_back = [] {
    std::vector<int> out;
    for (int s = 0; s < kModuleSlots; ++s) {
      if (page_buf[static_cast<size_t>(s)] == std::vector<uint16_t>{9, 9, 0, 0}) out.push_back(s);
      else EXPECT_EQ(page_buf[static_cast<size_t>(s)], (std::vector<uint16_t>{9, 9, 9, 9})) << s;
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d2 << " " << c.d3 << " " << c.module);
    reset_result_doubles();
    use_slots({1, 3});
    D2_disp_mode = c.d2;
    disp3d = c.d3;
    fill_page_buffers();
    ASSERT_EQ(save_results(c.module), 1);
    EXPECT_EQ(written_back(), c.want);
    reset_result_doubles();
    no_of_meas_info_blocks = 2;
    m_minfo[1][1].no_of_blocks = 1;
    fill_page_buffers();
    ASSERT_EQ(save_curr_results(c.module, "x.wfx"), 0);
    EXPECT_EQ(written_back(), c.want);
  }
}

TEST_F(CycleResults, MemoryListHasEveryDescriptionWithData) {
  use_slots({0, 2});
  no_of_meas_info_blocks = 5;
  m_minfo[0][0].no_of_blocks = 4;  // the working description is never listed
  m_minfo[0][1].no_of_blocks = 2;
  m_minfo[0][3].no_of_blocks = 1;
  m_minfo[2][4].no_of_blocks = 1;
  m_minfo[2][5].no_of_blocks = 1;  // beyond the descriptions in use
  ASSERT_EQ(save_curr_results(2, "hand_over.wfx"), 0);
  const SaveCall& s = last_save();
  // the list covers every active slot; the writer starts at the slot asked for
  EXPECT_EQ(s.file_info_blocks, (std::vector<uint32_t>{slot(0) | 1, slot(0) | 3, slot(2) | 4}));
  EXPECT_EQ(s.module, 2);
  EXPECT_EQ(s.no_of_modules, 2);
  EXPECT_EQ(s.file_name, "hand_over.wfx");
  EXPECT_EQ(s.flag, 1);
  EXPECT_EQ(setup_name, "hand_over.wfx");
  EXPECT_EQ(data_name, "hand_over.wfx");
}

TEST_F(CycleResults, FifoMemoryListHasEveryFcsSetAndTheFirstOfOtherKindsPerChannel) {
  use_slots({1});
  fifo_mode = 1;
  m_fcs_minfo[1] = {fcs_record(3, {3, 2}), fcs_record(3, {3, 2}), fcs_record(4, {3}),
                    fcs_record(3, {5}), fcs_record(3, {5}, 0), fcs_record(5, {8})};
  no_of_fcs_info_blocks[1] = 6;
  ASSERT_EQ(save_curr_results(-1, "f.wfx"), 0);
  EXPECT_EQ(last_save().file_info_blocks,
            (std::vector<uint32_t>{slot(1) | kind(2) | 1, slot(1) | kind(3) | 1, slot(1) | kind(2) | 2,
                                   slot(1) | kind(3) | 3, slot(1) | kind(5) | 4,
                                   slot(1) | kind(8) | 6}));
  // the count never reaches past the records there are
  no_of_fcs_info_blocks[1] = 9;
  fill_file_info_blocks(-1);
  EXPECT_EQ(no_of_file_info_blocks, 6);
}

TEST_F(CycleResults, HandOverRefusals) {
  EXPECT_EQ(save_curr_results(-1, nullptr), -2);
  EXPECT_EQ(save_curr_results(-1, ""), -2);
  EXPECT_EQ(save_curr_results(-1, "x.wfx"), -3);
  EXPECT_TRUE(result_doubles.saves.empty());
  EXPECT_EQ(setup_name, "");
}

}  // namespace
}  // namespace tpxm_test
