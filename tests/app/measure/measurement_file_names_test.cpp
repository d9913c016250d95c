// Measurement file names: photon, setup and autosave names from the base name, for TPX and EVT
// modules, with Windows-style and '/' paths.
#include "app/measure/measurement_file_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Feeds tables of measurement settings to prepare_spec_filename and compares the complete names it
// leaves in the per-slot global arrays. A row describes one situation: arrange clears the names,
// copies the row into the program's globals, and the call then works from those globals alone.
// Names stay in the arrays between calls, so several tests call twice in a row to see which names
// are renewed and which are kept. EvtFileNames simulates modules before it arranges a row, because
// there the names also depend on a selection held by the module library.
struct NameCase {
  const char* name;
  std::string base;
  int16_t fifo = 1, fimg = 0;
  int modules = 1;            // slots 0 .. modules - 1 active
  uint32_t cycles_wanted = 1;
  int remaining = 0;          // cycles after the running one
  int running = 0;
  int limited = 0, files = 1;
  uint32_t file_no = 1;
  int slot = 0;               // the slot checked
  std::string tpx = "", set = "", wfx = "";  // expected names; empty: not prepared
  int single = 0;
};

// The same text with every backslash turned into '/'.
std::string slashed(std::string s) {
  // Applied to the base name and to the expected names alike, so one table covers both path styles
  // and a separator changed on the way to the result shows up as a difference.
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

class FileNames : public MeasureTest {
 protected:
  // Copies everything but the file number and the checked slot, which the test uses itself.
  // user_break, act_mod and the autosave selection are not touched and keep what the fixture or an
  // earlier step of the test gave them.
  static void arrange(const NameCase& c, bool slash) {
    // Must come before the first call of a row: a setup name, once made, outlives later calls with
    // higher file numbers, so the row before would otherwise show through.
    measurement_file_names_reset();
    base_spec_fname = slash ? slashed(c.base) : c.base;
    fifo_mode = c.fifo;
    fifo_image_mode = c.fimg;
    // The simulation of an EVT row has already marked slot 0 active; clearing all slots first
    // makes the row's count the only source.
    mod_active = {};
    for (int i = 0; i < c.modules; ++i) mod_active[i] = 1;
    no_of_active_tpx = static_cast<int16_t>(c.modules);
    // The photon files take their cycle number from these two: 3 wanted with 1 remaining gives c2,
    // and 5 wanted with 3 remaining gives c2 as well. With none remaining and no run going on the
    // number is c1.
    no_of_cycles = c.cycles_wanted;
    cycles = c.remaining;
    measure_in_progress = c.running;
    disk_space_limited = c.limited;
    fifo_files = c.files;
  }
  static void set_autosave(int32_t selection) {
    ASSERT_EQ(set_parameter(syst_params, SP_ASAVE, value_of(selection)), 0);
  }
};

// Photon and setup names carry module, cycle and file number, the autosave name at most a cycle.
// In plain FIFO mode the autosave name counts one ahead, so file 3 of 12 cycles gives run_c04.wfx,
// while the histogram and FIFO image rows use the file number itself. While a FIFO run is in
// progress no autosave name is made, which is why the two such rows leave wfx empty.
TEST_F(FileNames, TpxModules) {
  const NameCase cases[] = {
      {.name = "numbered_photon_file", .base = "c:\\data\\run.set",
       .tpx = "c:\\data\\run_001.tpx", .set = "c:\\data\\run_001.set", .wfx = "c:\\data\\run.wfx"},
      {.name = "single_photon_file", .base = "c:\\data\\run.set", .limited = 1,
       .tpx = "c:\\data\\run.tpx", .set = "c:\\data\\run.set", .wfx = "c:\\data\\run.wfx",
       .single = 1},
      {.name = "limit_over_several_files", .base = "c:\\data\\run.set", .limited = 1,
       .files = 3, .tpx = "c:\\data\\run_001.tpx", .set = "c:\\data\\run_001.set",
       .wfx = "c:\\data\\run.wfx"},
      {.name = "several_files_unlimited", .base = "c:\\data\\run.set", .files = 1,
       .tpx = "c:\\data\\run_001.tpx", .set = "c:\\data\\run_001.set",
       .wfx = "c:\\data\\run.wfx"},
      {.name = "trailing_number_dropped", .base = "c:\\data\\scan_12.set", .file_no = 2,
       .tpx = "c:\\data\\scan_002.tpx", .set = "c:\\data\\scan_002.set",
       .wfx = "c:\\data\\scan_12.wfx"},
      {.name = "single_file_keeps_number", .base = "c:\\data\\scan_12.set", .limited = 1,
       .file_no = 2, .tpx = "c:\\data\\scan_12.tpx", .set = "c:\\data\\scan_12.set",
       .wfx = "c:\\data\\scan_12.wfx", .single = 1},
      {.name = "name_of_digits_only", .base = "c:\\data\\12_3.set", .tpx = "c:\\data\\_001.tpx",
       .set = "c:\\data\\_001.set", .wfx = "c:\\data\\12_3.wfx"},
      {.name = "two_modules_second_cycle_running", .base = "c:\\data\\data.set", .modules = 2,
       .cycles_wanted = 3, .remaining = 1, .running = 1, .slot = 1,
       .tpx = "c:\\data\\data_m2_c2_001.tpx", .set = "c:\\data\\data_m2_c2_001.set"},
      {.name = "two_modules_one_cycle", .base = "c:\\data\\run.set", .modules = 2, .slot = 1,
       .tpx = "c:\\data\\run_m2_001.tpx", .set = "c:\\data\\run_m2_001.set",
       .wfx = "c:\\data\\run.wfx"},
      {.name = "two_modules_single_file_cycles", .base = "c:\\data\\run.set", .modules = 2,
       .cycles_wanted = 3, .remaining = 2, .limited = 1, .tpx = "c:\\data\\run_m1_c1.tpx",
       .set = "c:\\data\\run_m1_c1.set", .wfx = "c:\\data\\run_c2.wfx", .single = 1},
      {.name = "two_modules_single_file", .base = "c:\\data\\run.set", .modules = 2,
       .limited = 1, .tpx = "c:\\data\\run_m1.tpx", .set = "c:\\data\\run_m1.set",
       .wfx = "c:\\data\\run.wfx", .single = 1},
      // the cycle number has the digits of the larger of file number and cycles
      {.name = "cycle_width_from_cycles", .base = "c:\\data\\run.set", .cycles_wanted = 12,
       .file_no = 3, .tpx = "c:\\data\\run_c01_003.tpx", .set = "c:\\data\\run_c01_003.set",
       .wfx = "c:\\data\\run_c04.wfx"},
      {.name = "cycle_width_from_file_number", .base = "c:\\data\\run.set", .cycles_wanted = 3,
       .file_no = 100, .tpx = "c:\\data\\run_c001_100.tpx", .set = "c:\\data\\run_c001_100.set",
       .wfx = "c:\\data\\run_c101.wfx"},
      {.name = "single_file_cycles_running", .base = "c:\\data\\run.set", .cycles_wanted = 5,
       .remaining = 3, .running = 1, .limited = 1, .tpx = "c:\\data\\run_c2.tpx",
       .set = "c:\\data\\run_c2.set", .single = 1},
      {.name = "file_number_above_999", .base = "c:\\data\\run.set", .file_no = 1234,
       .tpx = "c:\\data\\run_1234.tpx", .set = "c:\\data\\run_1234.set",
       .wfx = "c:\\data\\run.wfx"},
      {.name = "file_number_0", .base = "c:\\data\\run.set", .file_no = 0,
       .tpx = "c:\\data\\run_000.tpx", .set = "c:\\data\\run_000.set",
       .wfx = "c:\\data\\run.wfx"},
      {.name = "no_extension", .base = "c:\\data\\run", .tpx = "c:\\data\\run_001.tpx",
       .set = "c:\\data\\run_001.set", .wfx = "c:\\data\\run.wfx"},
      {.name = "dot_in_directory", .base = "c:\\my.dir\\run", .tpx = "c:\\my.dir\\run_001.tpx",
       .set = "c:\\my.dir\\run_001.set", .wfx = "c:\\my.dir\\run.wfx"},
      {.name = "drive_without_directory", .base = "c:run.set", .tpx = "c:run_001.tpx",
       .set = "c:run_001.set", .wfx = "c:run.wfx"},
      {.name = "case_kept", .base = "C:\\Data\\Run.SET", .tpx = "C:\\Data\\Run_001.tpx",
       .set = "C:\\Data\\Run_001.set", .wfx = "C:\\Data\\Run.wfx"},
      {.name = "histogram_mode_no_photon_names", .base = "c:\\data\\run.set", .fifo = 0,
       .limited = 1, .wfx = "c:\\data\\run.wfx"},
      {.name = "histogram_mode_running", .base = "c:\\data\\run.set", .fifo = 0,
       .cycles_wanted = 2, .running = 1, .wfx = "c:\\data\\run_c1.wfx"},
      {.name = "fifo_image_autosave", .base = "c:\\data\\run.set", .fimg = 1, .cycles_wanted = 3,
       .tpx = "c:\\data\\run_c1_001.tpx", .set = "c:\\data\\run_c1_001.set",
       .wfx = "c:\\data\\run_c1.wfx"},
  };
  for (const auto& c : cases) {
    for (const bool slash : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (slash ? " with /" : ""));
      arrange(c, slash);
      // -1 asks for the names of every active slot; the row's slot then picks the one to look at.
      prepare_spec_filename(-1, c.file_no);
      const auto s = static_cast<size_t>(c.slot);
      EXPECT_EQ(fifo_tpx_name[s], slash ? slashed(c.tpx) : c.tpx);
      EXPECT_EQ(fifo_set_name[s], slash ? slashed(c.set) : c.set);
      EXPECT_EQ(spec_fname[s], slash ? slashed(c.wfx) : c.wfx);
      EXPECT_EQ(single_phot_file, c.single);
      // Converted photon files exist for EVT modules alone, so this array has to stay empty in
      // every row here.
      EXPECT_TRUE(evt_tpx_name[s].empty());
      EXPECT_TRUE(fifo_tpx_name[4].empty());  // no second half without an EVT module
    }
  }
}

TEST_F(FileNames, BackslashInNameOnSlashPath) {
  // a '/' path whose name holds a dot before a backslash: the backslash separates too
  arrange({.name = "mixed", .base = "/data/a.b\\run"}, false);
  prepare_spec_filename(-1, 1);
  // If only '/' separated, the last part would be "a.b\run", its extension would seem to begin at
  // the dot, and the stem would be cut down to "a".
  EXPECT_EQ(fifo_tpx_name[0], "/data/a.b\\run_001.tpx");
  EXPECT_EQ(spec_fname[0], "/data/a.b\\run.wfx");
}

TEST_F(FileNames, AllSlotsShareTheAutosaveNameAndTheActiveModuleHasItsCopy) {
  arrange({.name = "three", .base = "/data/run.set", .modules = 4, .cycles_wanted = 2}, false);
  // Slot 2 is switched off after arrange, which leaves a gap between active slots. The last module
  // is still called m4, since the number comes from the slot and not from a count of active ones.
  mod_active[2] = 0;
  act_mod = 3;
  prepare_spec_filename(-1, 4);
  // File number 4 counts one ahead to 5, and both 4 and the 2 cycles have a single digit, so the
  // cycle is written c5 without a leading zero.
  EXPECT_EQ(spec_fname[0], "/data/run_c5.wfx");
  EXPECT_EQ(spec_fname[1], spec_fname[0]);
  EXPECT_TRUE(spec_fname[2].empty());
  EXPECT_EQ(spec_fname[3], spec_fname[0]);
  EXPECT_EQ(spec_filename, spec_fname[3]);
  EXPECT_EQ(fifo_tpx_name[3], "/data/run_m4_c1_004.tpx");
  EXPECT_TRUE(fifo_tpx_name[2].empty());

  act_mod = -1;  // no selected module: the copy is left as it was
  // A new base name makes a refreshed copy visible: had spec_filename been renewed, it would now
  // begin with /data/other.
  base_spec_fname = "/data/other.set";
  prepare_spec_filename(-1, 4);
  EXPECT_EQ(spec_filename, "/data/run_c5.wfx");
}

TEST_F(FileNames, OneModuleCallRenewsOnlyThatModule) {
  arrange({.name = "two", .base = "/data/first.set", .modules = 2}, false);
  act_mod = 1;
  prepare_spec_filename(-1, 1);
  // Changing the base between the two calls marks which names the second call has written:
  // "second" where it renewed them, "first" where it did not.
  base_spec_fname = "/data/second.set";
  prepare_spec_filename(5, 2);  // module numbers count modulo 4
  // Slot 0 is active too, yet a call for one module leaves both its photon name and its autosave
  // name alone.
  EXPECT_EQ(fifo_tpx_name[0], "/data/first_m1_001.tpx");
  EXPECT_EQ(spec_fname[0], "/data/first.wfx");
  EXPECT_EQ(fifo_tpx_name[1], "/data/second_m2_002.tpx");
  // the next file of a sequence: the setup keeps the name of the sequence's first file
  EXPECT_EQ(fifo_set_name[1], "/data/first_m2_001.set");
  EXPECT_EQ(spec_fname[1], "/data/second.wfx");
  // act_mod is 1, the very module renewed, so the copy for the selected module follows along.
  EXPECT_EQ(spec_filename, "/data/second.wfx");

  // The second check after this call shows that slot 1, renewed before, is not disturbed either.
  prepare_spec_filename(2, 3);  // an inactive module: nothing
  EXPECT_TRUE(fifo_tpx_name[2].empty());
  EXPECT_EQ(fifo_tpx_name[1], "/data/second_m2_002.tpx");
}

// The steps build on each other: each changes one global and keeps the rest, so their order
// matters. With 10 cycles, odd numbers give the last cycle's name c10 and even numbers c09, so a
// file is never written over the one saved just before it.
TEST_F(FileNames, OneFileForTheRunAlternatesBetweenTwoNames) {
  arrange({.name = "ten", .base = "/data/run.set", .fifo = 0, .cycles_wanted = 10}, false);
  set_autosave(2);
  const char* want[] = {"/data/run_c10.wfx", "/data/run_c09.wfx", "/data/run_c10.wfx"};
  for (uint32_t f = 1; f <= 3; ++f) {
    SCOPED_TRACE(f);
    prepare_spec_filename(-1, f);
    EXPECT_EQ(spec_fname[0], want[f - 1]);
  }
  // 0x12 masked with 0x0F is 2 again, so file 2 must give the same c09 as in the loop.
  set_autosave(0x12);  // only the low four bits select
  prepare_spec_filename(-1, 2);
  EXPECT_EQ(spec_fname[0], "/data/run_c09.wfx");
  user_break = 1;  // an interrupt keeps the alternation
  prepare_spec_filename(-1, 1);
  EXPECT_EQ(spec_fname[0], "/data/run_c10.wfx");
  user_break = 2;  // a stop names the file by its number
  prepare_spec_filename(-1, 1);
  EXPECT_EQ(spec_fname[0], "/data/run_c01.wfx");
  user_break = 0;
  // Counting from the next file turns number 1 into 2, which is even and therefore c09; user_break
  // had to go back to 0 first, or the stop rule would still apply.
  fifo_mode = 1;  // the FIFO modes count from the next file
  prepare_spec_filename(-1, 1);
  EXPECT_EQ(spec_fname[0], "/data/run_c09.wfx");
  // Without the alternation the FIFO count shows directly: file 1 gives cycle 2, with two digits
  // because of the 10 cycles.
  set_autosave(1);  // one data file per cycle
  prepare_spec_filename(-1, 1);
  EXPECT_EQ(spec_fname[0], "/data/run_c02.wfx");
}

TEST_F(FileNames, LongBaseNameIsNotCut) {
  // The folder name and the stem are each longer than the 260 characters of the classic Windows
  // path limit, so a fixed buffer of that size anywhere on the way would shorten a name.
  const std::string dir = "/data/" + std::string(280, 'd') + "/";
  const std::string stem = std::string(300, 'r');
  arrange({.name = "long", .base = dir + stem + ".set", .cycles_wanted = 2}, false);
  prepare_spec_filename(-1, 7);
  EXPECT_EQ(fifo_tpx_name[0], dir + stem + "_c1_007.tpx");
  EXPECT_EQ(fifo_set_name[0], dir + stem + "_c1_007.set");
  EXPECT_EQ(spec_fname[0], dir + stem + "_c8.wfx");
}

// ---- EVT modules: a raw TDC file per half, the converted photon file ----

struct EvtCase {
  // The rows fill these fields by position, so a new field belongs at the end; short rows such as
  // {"no_data_dir", 6} rely on the defaults of the rest.
  const char* name;
  float mem_bank;  // the library's TDC selection: 2 first, 4 second, 6 both
  int modules = 1;
  uint32_t cycles_wanted = 1;
  int limited = 0;
  std::string set = "", raw0 = "", raw4 = "", conv = "";  // below the data or base folder
};

// Adds simulated EVT modules to the name tests. Slots 0 to 3 stand for the first halves of the
// modules and slots 4 to 7 for the second halves, so slot 4 belongs to the same module as slot 0.
class EvtFileNames : public FileNames {
 protected:
  void start(const EvtCase& c) {
    // Every row starts its own simulation, so the library is closed before it is initialised again
    // with one module or with all.
    tpx::close();
    simulate(136, c.modules > 1);
    NameCase n{.name = c.name, .base = "/data/run.set", .fifo = 8, .modules = c.modules,
               .cycles_wanted = c.cycles_wanted, .limited = c.limited};
    // Has to follow simulate, which sets one active module; arrange then puts the row's own count
    // in its place.
    arrange(n, false);
    // Differs from the folder of the base name, so the expected names show which files go to the
    // data directory and which beside the data file.
    pdata_dir = "/prog/data/";
    for (int16_t m = 0; m < c.modules; ++m) ASSERT_EQ(TPX_set_parameter(m, 22, c.mem_bank), 0);
    // Reading the value back makes sure that the library took the selection; otherwise the row
    // would check names for another one.
    float read = 0;
    ASSERT_EQ(TPX_get_parameter(0, 22, &read), 0);
    ASSERT_EQ(read, c.mem_bank);
  }
};

TEST_F(EvtFileNames, HalvesAndTdcSelection) {
  const EvtCase cases[] = {
      // one module, numbered, one cycle: each half's raw file carries its half
      {"numbered_both_tdcs", 6, 1, 1, 0, "fifo_raw_1-16_001.set", "fifo_raw_1-8_001.tpx",
       "fifo_raw_9-16_001.tpx", "run.tpx"},
      {"numbered_first_tdc", 2, 1, 1, 0, "fifo_raw_1-8_001.set", "fifo_raw_1-8_001.tpx",
       "fifo_raw_9-16_001.tpx", "run.tpx"},
      // numbered with cycles: the TDC selection names the raw files
      {"numbered_cycles_first_tdc", 2, 1, 3, 0, "fifo_raw_1-8_c1_001.set",
       "fifo_raw_1-8_c1_001.tpx", "fifo_raw_1-8_c1_001.tpx", "run.tpx"},
      {"numbered_cycles_second_tdc", 4, 1, 3, 0, "fifo_raw_9-16_c1_001.set",
       "fifo_raw_9-16_c1_001.tpx", "fifo_raw_9-16_c1_001.tpx", "run.tpx"},
      // ... except with both TDCs running, when the two would share one file
      {"numbered_cycles_both_tdcs", 6, 1, 3, 0, "fifo_raw_1-16_c1_001.set",
       "fifo_raw_1-8_c1_001.tpx", "fifo_raw_9-16_c1_001.tpx", "run.tpx"},
      {"single_file", 4, 1, 1, 1, "fifo_raw_9-16.set", "fifo_raw_1-8.tp1", "fifo_raw_9-16.tp1",
       "run.tpx"},
      {"single_file_cycles", 2, 1, 2, 1, "fifo_raw_1-8_c1.set", "fifo_raw_1-8_c1.tp1",
       "fifo_raw_9-16_c1.tp1", "run_c1.tpx"},
      // two modules
      {"two_numbered", 2, 2, 1, 0, "fifo_raw_1-8_m1_001.set", "fifo_raw_1-8_m1_001.tpx",
       "fifo_raw_1-8_m1_001.tpx", "run.tpx"},
      {"two_numbered_both_tdcs", 6, 2, 1, 0, "fifo_raw_1-16_m1_001.set",
       "fifo_raw_1-8_m1_001.tpx", "fifo_raw_9-16_m1_001.tpx", "run.tpx"},
      {"two_numbered_cycles_both_tdcs", 6, 2, 3, 0, "fifo_raw_1-16_m1_c1_001.set",
       "fifo_raw_1-8_m1_c1_001.tpx", "fifo_raw_9-16_m1_c1_001.tpx", "run.tpx"},
      {"two_single_file", 2, 2, 1, 1, "fifo_raw_m1.set", "fifo_raw_m1.tp1", "fifo_raw_m1.tp1",
       "run_m1.tpx"},
      {"two_single_file_both_tdcs", 6, 2, 1, 1, "fifo_raw_m1.set", "fifo_raw_1-8_m1.tp1",
       "fifo_raw_9-16_m1.tp1", "run_m1.tpx"},
      {"two_single_file_cycles", 2, 2, 3, 1, "fifo_raw_1-8_m1_c1.set", "fifo_raw_1-8_m1_c1.tp1",
       "fifo_raw_9-16_m1_c1.tp1", "run_m1_c1.tpx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c);
    prepare_spec_filename(-1, 1);
    EXPECT_EQ(fifo_set_name[0], "/prog/data/" + c.set);
    // Both halves share one setup file, whose channel range follows the selection: 2 gives 1-8, 4
    // gives 9-16 and 6 gives 1-16.
    EXPECT_EQ(fifo_set_name[4], fifo_set_name[0]);
    EXPECT_EQ(fifo_tpx_name[0], "/prog/data/" + c.raw0);
    EXPECT_EQ(fifo_tpx_name[4], "/prog/data/" + c.raw4);
    EXPECT_EQ(evt_tpx_name[0], "/data/" + c.conv);
    EXPECT_EQ(evt_tpx_name[4], evt_tpx_name[0]);
    // FIFO modes count one ahead, so file 1 of several cycles gives c2 here although the raw files
    // of the same call carry c1.
    EXPECT_EQ(spec_fname[0], c.cycles_wanted == 1 ? "/data/run.wfx" : "/data/run_c2.wfx");
    EXPECT_EQ(spec_fname[4], spec_fname[0]);
    // Two modules must not end up with the same raw file, or both would write their data into it.
    if (c.modules > 1) {
      EXPECT_NE(fifo_tpx_name[1], fifo_tpx_name[0]);
    }
  }
}

// Without a data directory the raw files go beside the data file, not into the current folder.
TEST_F(EvtFileNames, RawFilesGoBesideTheDataFileWithoutADataDirectory) {
  start({"no_data_dir", 6});
  // Cleared after start, which sets it for every row.
  pdata_dir.clear();
  prepare_spec_filename(-1, 1);
  EXPECT_EQ(fifo_tpx_name[0], "/data/fifo_raw_1-8_001.tpx");
  EXPECT_EQ(fifo_tpx_name[4], "/data/fifo_raw_9-16_001.tpx");
  EXPECT_EQ(fifo_set_name[0], "/data/fifo_raw_1-16_001.set");
}

TEST_F(EvtFileNames, OneSlotCallRenewsOnlyThatHalf) {
  start({"first_half", 6});
  prepare_spec_filename(-1, 1);
  prepare_spec_filename(0, 2);
  EXPECT_EQ(fifo_tpx_name[0], "/prog/data/fifo_raw_1-8_002.tpx");
  EXPECT_EQ(fifo_tpx_name[4], "/prog/data/fifo_raw_9-16_001.tpx");
  // With EVT modules in a FIFO mode 4 addresses the second half of module 0, where it would wrap
  // around to slot 0 without them.
  prepare_spec_filename(4, 3);  // the second half's next file
  EXPECT_EQ(fifo_tpx_name[0], "/prog/data/fifo_raw_1-8_002.tpx");
  EXPECT_EQ(fifo_tpx_name[4], "/prog/data/fifo_raw_9-16_003.tpx");
  // both setups keep the names of their sequences' first files
  EXPECT_EQ(fifo_set_name[0], "/prog/data/fifo_raw_1-16_001.set");
  EXPECT_EQ(fifo_set_name[4], fifo_set_name[0]);
}

TEST_F(EvtFileNames, HistogramModeHasNoSecondHalf) {
  start({"histogram", 6});
  // Set after start, whose arrange chose a FIFO mode. The halves are separate only there, so slot
  // 4 gets no name at all.
  fifo_mode = 0;
  prepare_spec_filename(-1, 1);
  EXPECT_EQ(spec_fname[0], "/data/run.wfx");
  EXPECT_TRUE(spec_fname[4].empty());
  EXPECT_TRUE(fifo_tpx_name[0].empty());
  EXPECT_TRUE(evt_tpx_name[0].empty());
}

}  // namespace
}  // namespace tpxm_test
