// The data and setup file reader: the writer's files back into a fresh program state, the
// revision and resolution rules of the INFO section, the whole-area and per-block paths, the
// operator's answers to a block beyond the memory, and crafted files refused without harm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/measure_para.h"
#include "app/scanner/scanner_records.h"
#include "platform/fs/fs_fault.h"
#include "app/datafiles/meas_info_index.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "tests/app/datafiles/reader_fixture.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"
#include "tests/common/wfx_checker.h"
#include "tests/support/peak_memory.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class Reader : public ReaderTest {};

// Each scenario of the writer saved, then loaded into a fresh state: memory, block bookkeeping
// and the descriptions the blocks carry are what was saved.
TEST_F(Reader, WritersMemoryFilesLoadBackIntoAFreshState) {
  struct Scenario {
    const char* name;
    int16_t modules;
    std::vector<int> slots;
    std::function<void(std::vector<uint32_t>*)> arrange;
  };
  const std::vector<Scenario> scenarios = {
      {"memory_blocks.wfx", 1, {0},
       [](std::vector<uint32_t>* sel) {
         measured_block(0, 2, 3);
         measured_block(0, 5, 4);
         description(0, 3, 2, 1);
         description(0, 4, 5, 1);
         list({4, 3});
         sel->assign(kWBlocks, 0);
         (*sel)[2] = (*sel)[5] = 7;
       }},
      {"modules_0_and_2.wfx", 2, {0, 2},
       [](std::vector<uint32_t>* sel) {
         measured_block(0, 0, 1);
         measured_block(2, 4, 1);
         description(0, 1, 0, 1);
         description(2, 1, 4, 1);
         list({1, 2u << 24 | 1});
         sel->assign(2 * kWBlocks, 0);
         (*sel)[0] = (*sel)[kWBlocks + 4] = 7;
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    memory_layout(s.slots);
    std::vector<uint32_t> sel;
    s.arrange(&sel);
    smem_block = sel.data();
    const std::string path = dir.file(s.name);
    ASSERT_EQ(save(0, s.modules, kSaveMemoryBlocks, path.c_str(), nullptr, 0), 0);
    std::vector<ModuleState> saved;
    for (int m : s.slots) saved.push_back(snapshot(m));

    // the setup whole or in the four calls of the start-up, each followed by the memory
    // layout that the start-up then creates; or the data alone
    for (const std::vector<int>& parts : {std::vector<int>{1}, std::vector<int>{2, 5, 3, 4}, std::vector<int>{}}) {
      SCOPED_TRACE(parts.size());
      const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
      start_case();
      ASSERT_TRUE(inspect(path));
      for (int part : parts) EXPECT_EQ(load(32, path.c_str(), 3, part), 0);
      memory_layout(s.slots);
      ASSERT_TRUE(inspect(path));
      select_all();
      EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
      EXPECT_EQ(data_from_file, 1);
      EXPECT_EQ(load_data_file, 0);
      for (size_t k = 0; k < s.slots.size(); ++k) {
        SCOPED_TRACE(s.slots[k]);
        const ModuleState got = snapshot(s.slots[k]);
        EXPECT_EQ(got.memory, saved[k].memory);
        EXPECT_EQ(got.used, saved[k].used);
        EXPECT_EQ(got.not_saved, saved[k].not_saved);
        EXPECT_EQ(got.total_used, std::count(got.used.begin(), got.used.end(), 7));
        EXPECT_EQ(got.total_not_saved, 0);
        for (size_t b = 0; b < got.block_description.size(); ++b) {
          SCOPED_TRACE(b);
          EXPECT_EQ(got.block_description[b].empty(), saved[k].block_description[b].empty());
          if (!got.block_description[b].empty()) {
            EXPECT_EQ(got.block_description[b].substr(0, 375), saved[k].block_description[b].substr(0, 375));
          }
        }
      }
      // every description of the file got a memory description
      ASSERT_EQ(file_info_blocks.size(), 2u);
      EXPECT_NE(file_info_blocks[0], 0u);
      EXPECT_NE(file_info_blocks[1], 0u);
    }
  }
}


// A file of INFO lines and a setup text, with a binary setup part of revision `bin_rev` (none
// for 0).
void info_setup_file(const std::string& path, const char* ident, const std::vector<std::string>& info,
                     uint16_t bin_rev) {
  qd::file_class f{};
  ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
  const std::string items = joined(info);
  ASSERT_EQ(qd::put_info(&f, ident, 0, items.c_str()), 0);
  std::string text = joined({"SYS_PARA_BEGIN:", "SYS_PARA_END:"});
  if (bin_rev != 0) {
    text += std::string("BIN_PARA_BEGIN:\0", 16);
    const uint32_t n = 14;
    text.append(reinterpret_cast<const char*>(&n), 4);
    uint8_t hdr[14] = {};
    std::memcpy(hdr, &bin_rev, 2);
    text.append(reinterpret_cast<const char*>(hdr), sizeof hdr);
  }
  ASSERT_EQ(qd::put_body(&f, text.c_str()), 0);
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
}

TEST_F(Reader, InfoGivesTheWritersRevisionAndResolution) {
  struct Case {
    const char* what;
    int kind;
    std::vector<std::string> info;
    uint16_t bin_rev;
    int revision;
    int adc_res;  // 8: the value found by the file inspection stays
  };
  const std::vector<Case> cases = {
      {"both numbers", 16, {"TITLE : t", "VERSION : 1 870", "REVISION : 12"}, 0, 870, 4096},
      {"data file, no second number", 32, {"TITLE : t", "VERSION : 1", "REVISION : 10"}, 0, 410, 1024},
      {"setup file, no VERSION colon", 16, {"TITLE : t", "VERSION 1 870"}, 0, 410, 8},
      {"data file without INFO lines", 32, {}, 0, 790, 8},
      {"binary part of 921 over INFO", 32, {"TITLE : t", "VERSION : 1 870"}, 921, 921, 8},
      {"binary part of 921, no revision", 32, {"TITLE : t", "VERSION : 1"}, 921, 921, 8},
      {"binary part below 810 ignored", 16, {"TITLE : t", "VERSION : 1 870"}, 800, 870, 8},
      {"REVISION without a number", 32, {"TITLE : t", "VERSION : 1 870", "REVISION : x"}, 0, 870, 8},
      {"REVISION 40", 32, {"TITLE : t", "VERSION : 1 870", "REVISION : 40"}, 0, 870, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(c.kind == 16 ? "r.set" : "r.wfx");
    info_setup_file(path, c.kind == 16 ? setup_identifier : data_identifier, c.info, c.bin_rev);
    file_adc_res = 8;
    EXPECT_EQ(load(c.kind, path.c_str(), 3, 0), 0);
    EXPECT_EQ(file_soft_revision, c.revision);
    EXPECT_EQ(file_adc_res, c.adc_res);
  }
}

// The start-up's four calls: the module type of the file is taken in the part-5 call, and only
// from files of revision 861 on.
TEST_F(Reader, StartSetupTakesTheModuleTypeInItsBinaryPartCall) {
  const std::string kept = std::string(std::getenv("QD_TEST_SOURCE_DIR") != nullptr
                                           ? std::getenv("QD_TEST_SOURCE_DIR") : ".") +
                           "/tests/app/datafiles/data/auto.set";
  file_mod_type = 0;
  for (int part : {2, 5, 3, 4}) {
    EXPECT_EQ(load(16, kept.c_str(), 3, part), 0);
    EXPECT_EQ(file_mod_type, part == 2 ? 0 : 112) << part;
  }
  const std::string old = dir.file("old.set");
  info_setup_file(old, setup_identifier, {"TITLE : t", "VERSION : 1 790"}, 0);
  file_mod_type = 0;
  for (int part : {2, 5, 3, 4}) EXPECT_EQ(load(16, old.c_str(), 3, part), 0);
  EXPECT_EQ(file_soft_revision, 790);
  EXPECT_EQ(file_mod_type, 0);
  // a setup file read for its blocks fails; another file kind does nothing
  EXPECT_EQ(load(16, kept.c_str(), 4, 1), -1);
  EXPECT_EQ(load(8, kept.c_str(), 3, 1), 0);
}

// Of 100 blocks, loading 50 reads the whole data area at once, 49 read block by block.
TEST_F(Reader, HalfTheBlocksOrMoreAreReadInOnePiece) {
  memory_layout({0}, 128);
  std::vector<uint32_t> blocks;
  for (uint32_t b = 1; b <= 100; ++b) blocks.push_back(b);
  const std::string path = dir.file("hundred.wfx");
  data_file(path, blocks, kWPoints, 3);
  int reads_whole = 0;
  for (int n : {50, 49}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(inspect(path));
    mem_block.assign(file_block.size(), 0);
    for (int k = 0; k < n; ++k) mem_block[static_cast<size_t>(2 * k)] = file_block[static_cast<size_t>(2 * k)];
    load_total = n;
    int reads = 0;
    {
      plat::fs_test::FailNth count(1 << 30, plat::fs_test::kRead);
      EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
      reads = count.calls();
    }
    EXPECT_EQ(load_counters.area_reads, n == 50 ? 1 : 0);
    EXPECT_EQ(load_counters.buffer_blocks, n == 50 ? 50 : 0);
    EXPECT_EQ(load_counters.file_blocks, n == 50 ? 0 : 49);
    if (n == 50) reads_whole = reads;
    if (n == 49) {
      EXPECT_GT(reads, reads_whole + 40);
    }
    // block 99 (index 98) was loaded either way, block 100 not
    EXPECT_EQ(point(0, 98, 3), 9903);
    EXPECT_EQ(point(0, 99, 3), 0);
  }
}

// A block number beyond the memory asks the operator: Continue skips it, Cancel ends the loop
// and the load counts as incomplete.
TEST_F(Reader, BlockBeyondTheMemoryAsksTheOperator) {
  const std::string path = dir.file("high.wfx");
  data_file(path, {1, kWBlocks + 1, 3}, kWPoints, 3);
  for (int answer : {2, 1}) {
    SCOPED_TRACE(answer);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    memory_layout({0});
    ASSERT_TRUE(inspect(path));
    select_all();
    responder.answer(answer);
    const int before = popups("Error");
    EXPECT_EQ(load(32, path.c_str(), 4, 0), answer == 2 ? 0 : -1);
    EXPECT_EQ(data_from_file, answer == 2 ? 1 : 0);
    EXPECT_EQ(popups("Error"), before + 1);
    EXPECT_EQ(point(0, 0, 1), 101);
    EXPECT_EQ(point(0, 2, 1), answer == 2 ? 301 : 0);
  }
}

const uint8_t* g_applied = nullptr;
std::vector<uint8_t> g_applied_copy;
void note_applied(const uint8_t* d, int16_t, int) {
  g_applied_copy.assign(d, d + kMeasInfoLength);
  g_applied = g_applied_copy.data();
}

// A library data file has no setup text: its first description is applied, both scanner
// lasers switched off.
TEST_F(Reader, LibraryDataFileTakesItsFirstDescription) {
  const std::string path = dir.file("dll.wfx");
  Container c;
  c.ident = dll_data_identifier;
  c.info = {"TITLE : t", "VERSION : 1 921", "REVISION : 3"};
  meas_info_block d = desc_of("TPX-112", 0, kWPoints);
  put_meas_info_u16(&d, mi::kSteps, 4321);
  c.descriptions = {d};
  c.blocks = {{1, 1, 0, 2 * kWPoints}};
  write_container(path, c);
  RSXpar.rsx.lasers_active = 0x0103;
  g_applied = nullptr;
  const MeasureParaObserver before = set_measure_para_observer(&note_applied);
  ASSERT_TRUE(inspect(path));
  EXPECT_EQ(dll_data_file, 1);
  EXPECT_EQ(load(32, path.c_str(), 3, 1), 0);
  (void)set_measure_para_observer(before);
  ASSERT_NE(g_applied, nullptr);
  meas_info_block seen{};
  std::memcpy(seen.bytes, g_applied, kMeasInfoLength);
  EXPECT_EQ(get_meas_info_u16(&seen, mi::kSteps), 4321);
  EXPECT_EQ(+RSXpar.rsx.lasers_active, 0x0002);
  // with setup part 0 nothing is applied
  g_applied = nullptr;
  (void)set_measure_para_observer(&note_applied);
  EXPECT_EQ(load(32, path.c_str(), 3, 0), 0);
  (void)set_measure_para_observer(before);
  EXPECT_EQ(g_applied, nullptr);
}

// A load of the whole memory drops the old descriptions; a load of chosen blocks keeps them.
TEST_F(Reader, WholeMemoryLoadDropsOldDescriptions) {
  const std::string path = dir.file("all.wfx");
  std::vector<uint32_t> blocks;
  for (uint32_t b = 1; b <= kWBlocks; ++b) blocks.push_back(b);
  data_file(path, blocks, kWPoints, 3);
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    memory_layout({0});
    // two older measurements in blocks 10 and 11
    measured_block(0, 10, 1);
    measured_block(0, 11, 2);
    description(0, 1, 10, 1);
    description(0, 2, 11, 1);
    ASSERT_TRUE(inspect(path));
    select_all();
    if (!whole) {
      std::fill(mem_block.begin() + 2, mem_block.end(), 0);
      load_total = 2;
      load_mode = 1;
    }
    EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
    // the file's one description was given number 1 on a whole load, else a new number 3
    EXPECT_EQ(m_block_info[0][0]->meas_info_no, whole ? 1 : 3);
    EXPECT_EQ(no_of_meas_info_blocks, whole ? 2 : 4);
    EXPECT_EQ(m_meas_info[0][2] != nullptr, !whole);
    EXPECT_EQ(m_minfo[0][static_cast<size_t>(whole ? 1 : 3)].no_of_blocks, whole ? kWBlocks : 2);
    EXPECT_EQ(get_meas_info_u16(m_meas_info[0][whole ? 1 : 3], mi::kSteps), 500);
  }
}

// Crafted files are refused block- or file-wise; nothing of a refused block reaches memory or
// the bookkeeping.
TEST_F(Reader, CraftedFilesAreRefusedWithoutHarm) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    int result;            // of load
    bool block_1_loaded;   // block 1 (two) is a good block beside the crafted one
    bool block_2_loaded = false;
  };
  const std::vector<Case> cases = {
      {"module byte 7", [](const std::string& p) { data_file(p, {1, 7u << 24 | 2}, kWPoints, 3); }, -1, true},
      {"block number 0", [](const std::string& p) { data_file(p, {1, 1u << 24 | 0}, kWPoints, 3); }, -1, true},
      {"description beyond the table",
       [](const std::string& p) {
         data_file(p, {1, 2}, kWPoints, 3, 2);
         // block 2's description number 1 points beyond the one description left
         edit_header(p, [](qd::qdfile_header& h) { h.no_of_meas_info_blocks = 1; });
       },
       -1, true},
      {"truncated last block",
       [](const std::string& p) {
         data_file(p, {1, 2}, kWPoints, 3, 2);
         std::string bytes = qd_test::read_bytes(p);
         bytes.resize(bytes.size() - 4);
         qd_test::write_bytes(p, bytes);
       },
       -1, true},
      {"bad checksum",
       [](const std::string& p) {
         data_file(p, {1, 2}, kWPoints, 3);
         edit_header(p, [](qd::qdfile_header& h) { h.chksum ^= 1; }, true);
       },
       -2, false},
      {"REVISION 40", [](const std::string& p) { data_file(p, {1, 2}, kWPoints, 40, 2); }, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    memory_layout({0});
    const std::string path = dir.file("crafted.wfx");
    c.make(path);
    const int r = load_all(path);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(point(0, 0, 1), c.block_1_loaded ? 101 : 0);
    EXPECT_EQ(point(0, 1, 1), c.block_2_loaded ? 201 : 0);
    // nothing beyond block 1 and the good second block is marked
    int used = 0;
    for (int32_t u : m_block_used[0]) used += u != 0 ? 1 : 0;
    EXPECT_EQ(m_total_block_used[0], used);
    EXPECT_EQ(load_data_file, 0);
  }
}

// A file that is not there is reported once, as a file that does not exist, data or setup.
TEST_F(Reader, AMissingFileIsReportedAsOneThatDoesNotExist) {
  constexpr int kSetupFile = 16, kDataFile = 32;   // the kinds load takes
  for (const int kind : {kDataFile, kSetupFile}) {
    SCOPED_TRACE(kind);
    tpxm_test::ReportRecorder rec;
    const std::string path = dir.file(kind == kDataFile ? "gone.wfx" : "gone.set");
    EXPECT_EQ(load(kind, path.c_str(), 3, kind == kSetupFile ? 2 : 0), -1);
    ASSERT_EQ(rec.ids(), std::vector<std::string>{"BFILE_NOTEXIST"});
    ASSERT_EQ(rec.reports[0].args.size(), 1u);
    EXPECT_EQ(rec.reports[0].args[0], path);
  }
}

// The writer's setup files load back into a fresh state: the parameters saved are the
// parameters after the load, and the module type of the writer is known.
TEST_F(Reader, WritersSetupFilesLoadBack) {
  for (int modules : {1, 2}) {
    SCOPED_TRACE(modules);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    if (modules == 2) {
      if (mod_par[1] == nullptr)
        mod_par[1] = create_parameter_set(nullptr, "module_parameters", module_par_table.data(),
                                          nullptr, mod_discrete_table.data(), kNoOfModParameters);
      memory_layout({0, 1});
    }
    parameter_value v{};
    v.f = 12.5f;
    ASSERT_EQ(set_parameter(syst_params, SP_COL_T, v), 0);
    const std::string path = dir.file(modules == 1 ? "auto.set" : "two_modules.set");
    ASSERT_EQ(save(-1, static_cast<int16_t>(modules), kSaveSetupFile, path.c_str(), nullptr, 0), 0);
    const tpxm_test::FreshProgram program_again{[this] { withdraw(); }};
    start_case();
    v.f = 3.0f;
    ASSERT_EQ(set_parameter(syst_params, SP_COL_T, v), 0);
    ASSERT_TRUE(inspect(path, true));
    EXPECT_EQ(load(16, path.c_str(), 3, 1), 0);
    EXPECT_EQ(read_parameter(syst_params, SP_COL_T).f, 12.5f);
    EXPECT_EQ(file_mod_type, 112);
    EXPECT_GE(file_soft_revision, 861);
    EXPECT_EQ(load_data_file, 0);
    // the INFO section alone
    EXPECT_EQ(load(16, path.c_str(), 1, 0), 0);
  }
}

// The writer's data file of descriptions (one of a block, one of 12 blocks) loads back with the
// same memory and the same description ranges.
TEST_F(Reader, WritersDescriptionFileLoadsBack) {
  measured_block(0, 3, 1);
  for (int b = 4; b < kWBlocks; ++b) measured_block(0, b, 2);
  description(0, 1, 3, 1);
  description(0, 2, 4, 12);
  list({1, 2});
  const std::string path = dir.file("descriptions.wfx");
  ASSERT_EQ(save(0, 1, kSaveDataFile, path.c_str(), nullptr, 0), 0);
  const std::vector<uint16_t> memory = tpx_buf[0];
  const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
  start_case();
  memory_layout({0});
  ASSERT_TRUE(inspect(path));
  EXPECT_EQ(long_bl_in_file, 1);
  select_all();
  EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
  EXPECT_EQ(tpx_buf[0], memory);
  // both descriptions of the file found a memory description with their range and content
  ASSERT_EQ(file_info_blocks.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const uint32_t n = file_info_blocks[k];
    ASSERT_GT(n, 0u);
    const MinfoRecord& r = m_minfo[0][n];
    const meas_info_block* d = m_meas_info[0][n];
    ASSERT_NE(d, nullptr);
    const int mark = get_meas_info_u16(d, mi::kSteps);
    EXPECT_EQ(r.state, 7);
    EXPECT_EQ(r.first_block, mark == 1 ? 3 : 4);
    EXPECT_EQ(r.no_of_blocks, mark == 1 ? 1 : 12);
  }
}

// The writer's kept setup files load with the writer's module type. (Its kept data files name a
// 12-bit ADC beside blocks of 8 points; the round trips above save their scenarios afresh.)
TEST_F(Reader, KeptWriterSetupFilesLoad) {
  const char* src = std::getenv("QD_TEST_SOURCE_DIR");
  const std::string kept = std::string(src != nullptr ? src : ".") + "/tests/app/datafiles/data/";
  for (const char* name : {"auto.set", "two_modules.set"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(inspect(kept + name, true));
    EXPECT_EQ(load(16, (kept + name).c_str(), 3, 1), 0);
    EXPECT_EQ(file_mod_type, 112);
  }
}

// A data file at `path` begun with its INFO lines (REVISION `bits`) and one description of
// `points` points, open for its blocks.
void begin_data_file(qd::file_class* f, const std::string& path, int bits, int points) {
  ASSERT_EQ(qd::create_qdfile(f, path.c_str(), nullptr), 1);
  const std::string items = joined({"TITLE : t", "VERSION : 1 921", "REVISION : " + std::to_string(bits)});
  ASSERT_EQ(qd::put_info(f, data_identifier, 0, items.c_str()), 0);
  const meas_info_block d = desc_of("TPX-112", 0, points);
  ASSERT_GE(qd::put_measure_info(f, d.bytes, 1, kMeasInfoLength, static_cast<uint32_t>(points) * 2), 0);
}

// Blocks with extended headers: the whole data area is read up to the file's end, so the last
// blocks load too.
TEST_F(Reader, WholeAreaReachesTheLastExtendedBlock) {
  memory_layout({0});
  const std::string path = dir.file("extended.wfx");
  qd::file_class f{};
  begin_data_file(&f, path, 3, kWPoints);
  f.header->ext_block_hdr_length = 64;
  std::vector<uint16_t> curve(kWPoints);
  const std::vector<uint8_t> ext(64, 0x5A);
  for (int b = 1; b <= 4; ++b) {
    curve.assign(kWPoints, static_cast<uint16_t>(b));
    ASSERT_GT(qd::put_extended_data_block(&f, b, 1, 0, curve.data(), ext.data()), 0);
  }
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
  ASSERT_EQ(load_all(path), 0);
  EXPECT_EQ(load_counters.area_reads, 1);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(point(0, b, kWPoints - 1), b + 1) << b;
}

// Patches the header of block `k` (from 0) of the file at `path`: `offset` within the 22 bytes,
// a 32-bit little-endian value.
void patch_block_header(const std::string& path, size_t k, size_t offset, uint32_t value) {
  std::string bytes = qd_test::read_bytes(path);
  const wfx_check::Report r = wfx_check::check(bytes);
  ASSERT_LT(k, r.blocks.size());
  const size_t at = static_cast<size_t>(r.blocks[k].at) + offset;
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  qd_test::write_bytes(path, bytes);
}

// A load that stores fewer blocks than it was asked for fails, however the blocks after the bad
// one fare, and says once which file lost how many blocks; the good blocks are in memory.
TEST_F(Reader, IncompleteLoadFailsWithOneReport) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::vector<int> lost;  // blocks (from 0) that do not arrive
  };
  constexpr size_t kDataOffset = 2, kLength = 18;  // fields of a block header
  const std::vector<Case> cases = {
      {"middle block without a description",
       [](const std::string& p) { edit_header(p, [](qd::qdfile_header& h) { h.no_of_meas_info_blocks = 1; }); },
       {1, 3}},
      {"middle block's data behind its end",
       [&](const std::string& p) {
         const wfx_check::Report r = wfx_check::check(qd_test::read_bytes(p));
         patch_block_header(p, 1, kDataOffset, r.blocks[1].next + 1);
       },
       {1}},
      {"first block's length 0xFFFFFFF0",
       [&](const std::string& p) { patch_block_header(p, 0, kLength, 0xFFFFFFF0u); }, {}},
      {"header's block length 0xFFFFFFF0",
       [&](const std::string& p) {
         edit_header(p, [](qd::qdfile_header& h) { h.data_block_length = 0xFFFFFFF0u; });
       },
       {}},  // the blocks of their own lengths load
      {"first block's length 0xFFFFFFF0 in a file of long blocks",
       [&](const std::string& p) {
         edit_header(p, [](qd::qdfile_header& h) { h.data_block_length = 0xFFFFFFF0u; });
         patch_block_header(p, 0, kLength, 0xFFFFFFF0u);
       },
       {0, 1, 2, 3}},
      {"file cut by one byte",
       [](const std::string& p) {
         std::string bytes = qd_test::read_bytes(p);
         bytes.pop_back();
         qd_test::write_bytes(p, bytes);
       },
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    memory_layout({0});
    const std::string path = dir.file("four.wfx");
    data_file(path, {1, 2, 3, 4}, kWPoints, 3, 2);
    c.damage(path);
    const int before = popups("Error");
    const int r = load_all(path);
    for (int b = 0; b < 4; ++b) {
      const bool lost = std::find(c.lost.begin(), c.lost.end(), b) != c.lost.end();
      EXPECT_EQ(point(0, b, 1), lost ? 0 : 100 * (b + 1) + 1) << b;
    }
    if (c.lost.empty()) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(popups("Error"), before);
      continue;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(data_from_file, 0);
    ASSERT_EQ(popups("Error"), before + 1);
    const std::string want = std::to_string(c.lost.size()) + " of 4 data blocks of " + path;
    EXPECT_NE(responder.shown().back().text.find(want), std::string::npos) << responder.shown().back().text;
  }
}

// The reader's reports name what they are about: the file, or the block.
TEST_F(Reader, ReportsNameTheFileOrTheBlock) {
  memory_layout({0});
  const std::string data = dir.file("d.wfx");
  data_file(data, {1, kWBlocks + 1}, kWPoints, 3);
  const std::string setup = dir.file("s.set");
  info_setup_file(setup, setup_identifier, {"TITLE : t", "VERSION : 1 921"}, 0);
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"a setup file read as a data file", [&] { (void)load(32, setup.c_str(), 3, 0); }, setup},
      {"a data file read as a setup file", [&] { (void)load(16, data.c_str(), 3, 0); }, data},
      {"a block beyond the memory",
       [&] {
         ASSERT_TRUE(inspect(data));
         select_all();
         responder.answer(2);
         (void)load(32, data.c_str(), 4, 0);
       },
       "Block number " + std::to_string(kWBlocks + 1) + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = responder.shown().size();
    c.run();
    ASSERT_GT(responder.shown().size(), before);
    EXPECT_NE(responder.shown()[before].text.find(c.named), std::string::npos)
        << responder.shown()[before].text;
  }
}

// A file padded far beyond its blocks (sparse, so the padding costs no disk) loads its blocks
// and takes no more memory than they describe and a fixed margin: neither the whole-area read
// nor the per-block buffer grows with the file's size.
TEST_F(Reader, PaddedFileTakesTheMemoryOfItsBlocks) {
  memory_layout({0});
  std::vector<uint32_t> blocks;
  for (uint32_t b = 1; b <= kWBlocks; ++b) blocks.push_back(b);
  const std::string path = dir.file("padded.wfx");
  data_file(path, blocks, kWPoints, 3);
  constexpr long long kPadded = 5LL << 30;
  ASSERT_EQ(::truncate(path.c_str(), kPadded), 0);
  ASSERT_TRUE(inspect(path));
  select_all();
  const qd_test::PeakMemory peak;
  if (!peak.usable()) GTEST_SKIP() << "the resident high-water mark cannot be set back here";
  EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
  const long long described = int64_t{file_total} * (2 * file_block_length + qd::kQdBlockHeaderSize);
  constexpr long long kMargin = 64LL << 20;
  EXPECT_LE(peak.growth(), described + kMargin);
  EXPECT_EQ(load_counters.area_reads, 1);
  for (int b = 0; b < kWBlocks; ++b) EXPECT_EQ(point(0, b, 2), 100 * (b + 1) + 2) << b;
}

// Compressed blocks (as the writer stores images) reach the memory expanded, whether the whole
// data area is read at once or each block on its own.
TEST_F(Reader, CompressedBlocksLoadExpandedEitherWay) {
  constexpr int kPoints = 1024;  // a curve that compresses into less than its own size
  const std::string path = dir.file("compressed.wfx");
  {
    qd::file_class f{};
    begin_data_file(&f, path, 10, kPoints);
    std::vector<uint16_t> curve(kPoints);
    for (int b = 1; b <= 4; ++b) {
      for (int i = 0; i < kPoints; ++i) curve[static_cast<size_t>(i)] = static_cast<uint16_t>(100 * b + i % 7);
      ASSERT_GT(qd::put_long_data_block(&f, b, 0x1001, kPoints * 2, 0, curve.data()), 0);
    }
    ASSERT_EQ(qd::unlink_qdfile(&f), 0);
  }
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole area" : "block by block");
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    no_of_adc_bits = 10;
    memory_layout({0}, 4, kPoints);
    ASSERT_TRUE(inspect(path));
    ASSERT_EQ(long_bl_in_file, 0);
    mem_block.assign(file_block.size(), 0);
    mem_block[3] = file_block[3];
    load_total = 1;
    if (whole) select_all();
    EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
    EXPECT_EQ(load_counters.area_reads, whole ? 1 : 0);
    for (int i : {0, 5, kPoints - 1}) EXPECT_EQ(point(0, 3, i), 400 + i % 7) << i;
  }
}

}  // namespace
}  // namespace tpxm_test
