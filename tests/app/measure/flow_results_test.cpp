// The flow file of one run (automatic saving 2, written on this thread): the container's
// checker accepts it, and its revision word, descriptions, block headers, data and CONTENTS
// text are those of the cycle.
#include <algorithm>
#include <cstring>

#include "common/app_ident.h"

#include "app/measure/measurement_file_names.h"
#include "tests/app/measure/flow_fixture.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Drives take_spec_results() through whole small flow runs and reads the written files back with
// the container checker. The usual path is modules() for the memory layout, then globals such as
// mem_bank, hardware or scan_mode, then run(), which prepares the file name and the INFO lines,
// then one call for each finished cycle. The order matters: run() sets cycles and spec_filename,
// so a test that wants other values assigns them afterwards. Tests with a table build a
// FreshProgram and call start_case() for each row, because the measuring code keeps its state in
// globals shared by all rows.
class FlowResults : public FlowTest {};

// The CONTENTS value as the section holds it: CR LF line ends and the item's own line end.
std::string lines(const std::string& text) { return qd::crlf_line_ends(text + "\n"); }

// Reads the i-th 16-bit word of a block's raw bytes, low byte first; i counts words, not bytes.
// The bytes EF BE give 0xBEEF. Casting to uint8_t first keeps a byte of 0x80 or more from being
// sign-extended into the high half. There is no range check, so the caller must stay inside the
// block.
uint16_t word_at(const std::string& data, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(data[2 * i]) |
                               (static_cast<uint8_t>(data[2 * i + 1]) << 8));
}

// Covers one and two modules on either bank. With two modules the slot sits above bit 24 of the
// long block number, and a single module leaves it out even in slot 2. Bank 1 starts after the 64
// blocks of bank 0, hence number 65.
TEST_F(FlowResults, OneFileAtTheEndHoldsOneBlockPerModuleWithTheirNumbers) {
  struct Case {
    std::vector<int> slots;
    int bank;
    std::vector<uint32_t> long_no;
    std::vector<int16_t> desc;
  };
  const Case cases[] = {
      {{2}, 0, {1}, {0}},                                   // one module: no module part
      {{2}, 1, {65}, {0}},                                  // bank 1: its first block
      {{1, 3}, 0, {(1u << 24) + 1, (3u << 24) + 1}, {0, 1}},
      {{1, 3}, 1, {(1u << 24) + 65, (3u << 24) + 65}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slots.size() << " modules, bank " << c.bank);
    FreshProgram fresh_row;
    start_case();
    modules(c.slots);
    mem_bank = c.bank;
    run(1, 2, 1);
    // A one-file run is written when cycles is 0, the value of its last cycle.
    cycles = 0;
    ASSERT_EQ(take_spec_results(-1), 1);
    const auto r = check_file(spec_filename);
    EXPECT_TRUE(r.faults.empty()) << testing::PrintToString(r.faults);
    EXPECT_EQ(r.revision, (qd::get_app_ident(1, 164) << 4) | 0xE);
    ASSERT_EQ(r.block_count, c.slots.size());
    ASSERT_EQ(r.descriptions.size(), 512 * c.slots.size());
    for (size_t k = 0; k < c.slots.size(); ++k) {
      const auto& b = r.blocks[k];
      EXPECT_EQ(b.long_no, c.long_no[k]);
      // The short number saturates instead of wrapping: 65 stays 65, while (1 << 24) + 1 becomes
      // 32767.
      EXPECT_EQ(b.short_no, std::min<uint32_t>(c.long_no[k], 0x7FFF));
      EXPECT_EQ(b.desc, c.desc[k]);
      EXPECT_EQ(b.type, 5);
      // Length is in bytes: a bank is 64 blocks of 64 points, so 4096 points make 8192 bytes.
      EXPECT_EQ(b.length, 2u * static_cast<uint32_t>(bank_length));
      // description k is module k's; its data are module k's simulated curves
      EXPECT_EQ(get_meas_info_i16(reinterpret_cast<const meas_info_block*>(
                                      r.descriptions.data() + 512 * k),
                                  mi::kModuleType),
                164 + c.slots[k]);
      EXPECT_EQ(word_at(b.data, 0), sim3d_point(static_cast<int16_t>(c.slots[k]), 0, 0));
      EXPECT_EQ(bank_data_valid[c.slots[k]][c.bank], 1);
      EXPECT_EQ(data3D_generated[c.slots[k]][c.bank], 1);
      EXPECT_EQ(m_block_used[c.slots[k]][bank_offset], 6);
      // With 64 blocks in a bank this is the entry of its last block, so marking only the first
      // one would fail here.
      EXPECT_EQ(m_block_info[c.slots[k]][bank_offset + blocks_per_bank - 1]->block_type, 5);
    }
    // Once the file is written, the bank's file entry must be back in its empty state.
    EXPECT_EQ(flow_file_created[c.bank].load(), 0);
    EXPECT_EQ(flow_file[c.bank].state, qd::kFileEmpty);
  }
}

// Gap times are looked up by slot: gaps[1] = 1.5 belongs to module 1, and module 3 has 0, which is
// printed as 0.0. A single module gets the short "Gap Time" form.
TEST_F(FlowResults, ContentsCarriesTheGapTimesOfTheModules) {
  struct Case {
    std::vector<int> slots;
    std::array<float, 4> gaps;
    int16_t scan;
    const char* want;
  };
  const Case cases[] = {
      {{1, 3}, {0, 1.5f, 0, 0}, 0,
       "* Flow  mode Cycle 1  Start Time = 2.000 sec\n   Gap Times = [ 1.500 0.0 ] msec\n"},
      {{1, 3}, {0, 0, 0, 0}, 0, "* Flow  mode Cycle 1  Start Time = 7.000 sec\n"},
      {{2}, {0, 0, 0.25f, 0}, 1,
       "* Flow Scan mode Cycle 1  Start Time = 2.000 sec\n  Gap Time = 0.250 msec\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    FreshProgram fresh_row;
    start_case();
    modules(c.slots);
    scan_mode = c.scan;
    last_gap = c.gaps;
    // The two times differ so that the text reveals which was used: 2.000 when a module has a gap
    // time, 7.000 when none has.
    flow_prev_spec_time = 2.0f;
    spec_time = 7.0f;
    run(1, 2, 1);
    cycles = 0;
    ASSERT_EQ(take_spec_results(-1), 1);
    const auto r = check_file(spec_filename);
    EXPECT_TRUE(r.faults.empty()) << testing::PrintToString(r.faults);
    EXPECT_EQ(contents(r), lines(c.want));
    EXPECT_EQ(info_value(r, "Title").rfind("flow", 0), 0u);
  }
}

TEST_F(FlowResults, StartTimeAdvancesByTheCollectionOfACycle) {
  // Interrupted runs write the cycle at once, so each call gives one file of its own.
  struct Case {
    int flow_mode;
    int accu;
    int16_t scan;
    float step;  // advance per cycle
  };
  // Starting at 10 s, the first row gives 10, 12 and 14, the second, multiplied by its 3
  // accumulated cycles, 10, 16 and 22, and the scan row, which advances by a single collection
  // time, 10, 10.5 and 11.
  const Case cases[] = {{1, 1, 0, 4 * 0.5f}, {2, 3, 0, 4 * 0.5f * 3}, {1, 1, 1, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flow mode " << c.flow_mode << " scan " << c.scan);
    FreshProgram fresh_row;
    start_case();
    modules({0});
    scan_mode = c.scan;
    col_time = 0.5f;
    flow_accu_cycles = c.accu;
    spec_time = 10.0f;
    run(c.flow_mode, 2, 3);
    user_break = 1;
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(end_cycle(), 1);
      // The text is taken inside the loop because spec_filename names the file just written and
      // the next cycle may change it.
      texts.push_back(contents(check_file(spec_filename)));
      spec_time += 100.0f;  // not used while there are no gap times
    }
    char want[3][96];
    // Without scan mode the word is empty, which leaves two blanks between "Flow" and "mode" in
    // the expected text.
    const char* word = c.scan != 0 ? "Scan" : "";
    for (int i = 0; i < 3; ++i)
      std::snprintf(want[i], sizeof want[i], "* Flow %s mode Cycle %d  Start Time = %.3f sec\n",
                    word, i + 1, 10.0 + i * c.step);
    EXPECT_EQ(texts[0], lines(want[0]));
    EXPECT_EQ(texts[1], lines(want[1]));
    EXPECT_EQ(texts[2], lines(want[2]));
    user_break = 0;
  }
}

// The calls see cycles at 2, 1 and 0. The first two still return 1 although they write no file, so
// a return of 1 does not prove that a file exists.
TEST_F(FlowResults, OneFileRunWritesNothingUntilTheLastCycle) {
  modules({0});
  run(1, 2, 3);
  // Taken before the first cycle, so the file has to appear under the name that run() prepared.
  const std::string name = spec_filename;
  EXPECT_EQ(end_cycle(), 1);
  EXPECT_EQ(end_cycle(), 1);
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(end_cycle(), 1);
  EXPECT_EQ(files().size(), 1u);
  EXPECT_TRUE(check_file(name).faults.empty());
}

TEST_F(FlowResults, InterruptRenamesTheFileForTheCycleBefore) {
  modules({0});
  run(1, 2, 5);
  // Of 5 cycles 2 remain, so 5 - 2 = 3 have ended, and the file is expected under number 2.
  cycles = 2;  // cycle 3 just ended
  user_break = 1;
  ASSERT_EQ(take_spec_results(-1), 1);
  prepare_spec_filename(-1, 2);
  EXPECT_TRUE(std::filesystem::exists(spec_filename)) << spec_filename;
}

TEST_F(FlowResults, TitleIsTheStemCutAtItsFirstDotAndToItsLine) {
  struct Case {
    std::string name;
    std::string title;
  };
  const std::string long_stem(140, 'x');
  const Case cases[] = {{"plain", "plain"},
                        {"run.001.wfx", "run"},
                        {long_stem + ".wfx", std::string(119, 'x')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    modules({0});
    run(1, 2, 1);
    cycles = 0;
    // Replaces the name after run() has prepared its own, so the title must come from
    // spec_filename at the time of writing.
    spec_filename = dir_.file(c.name);
    ASSERT_EQ(take_spec_results(-1), 1);
    const auto r = check_file(spec_filename);
    EXPECT_TRUE(r.faults.empty());
    EXPECT_EQ(info_value(r, "Title"), c.title);
  }
}

TEST_F(FlowResults, ScanModeBlockIsOnePageOfRepeatedCurves) {
  struct Case {
    int16_t big_mem;
    int32_t curves;
  };
  // chunks of 128 KiB hold every curve; a chunk of 0 bytes still ends; no curve at all gives
  // zeros
  const Case cases[] = {{1, 3}, {0, 3}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "big_mem " << c.big_mem << " curves " << c.curves);
    FreshProgram fresh_row;
    start_case();
    modules({0});
    scan_mode = 1;
    big_mem_module = c.big_mem;
    show_sim3d_trace(c.curves, 64);
    run(1, 2, 1);
    cycles = 0;
    ASSERT_EQ(take_spec_results(-1), 1);
    const auto r = check_file(spec_filename);
    EXPECT_TRUE(r.faults.empty()) << testing::PrintToString(r.faults);
    ASSERT_EQ(r.blocks.size(), 1u);
    // One page is 16 blocks of 64 points, 1024 words or 2048 bytes, not the whole bank.
    ASSERT_EQ(r.blocks[0].data.size(), 2u * static_cast<size_t>(page_length));
    // the simulated rows one after the other, again and again
    const size_t n = 64;
    std::vector<uint16_t> rows;
    for (int32_t row = 0; row < c.curves; ++row) {
      std::vector<uint16_t> curve(n, 0);
      ASSERT_EQ(get_3Dcurve(active_trace3d(), 0, row, curve), 0);
      rows.insert(rows.end(), curve.begin(), curve.end());
    }
    // A step of 97 is no multiple of the 64 points in a row, so the samples fall on different
    // places within the rows. With 3 rows the pattern repeats after 192 points: point 194 must
    // equal point 2 of the first row.
    for (size_t i = 0; i < static_cast<size_t>(page_length); i += 97) {
      const uint16_t want = rows.empty() ? 0 : rows[i % rows.size()];
      ASSERT_EQ(word_at(r.blocks[0].data, i), want) << "point " << i;
    }
    if (c.curves > 1) {  // rows differ, so a wrong order shows
      EXPECT_FALSE(std::equal(rows.begin(), rows.begin() + n, rows.begin() + n));
    }
  }
}

TEST_F(FlowResults, HardwareBankIsReadOnceAndMarked) {
  modules({0});
  hardware = 1;
  tpx_buf[0].assign(static_cast<size_t>(bank_length) * 2, 0);
  // Bank 0 uses entry 3, which is why m_minfo[0][3] is checked below.
  flow_m_info_no = {3, 4};
  run(1, 2, 1);
  cycles = 0;
  ASSERT_EQ(take_spec_results(-1), 1);
  EXPECT_EQ(bank_data_valid[0][0], 1);
  EXPECT_EQ(m_block_used[0][0], 6);
  EXPECT_EQ(m_block_used[0][blocks_per_bank - 1], 6);
  // The first block of the other bank must stay unmarked.
  EXPECT_EQ(m_block_used[0][blocks_per_bank], 0);
  EXPECT_EQ(m_minfo[0][3].state, 6);
  EXPECT_EQ(m_block_info[0][0]->block_type, 0);  // only simulated blocks get kind 5
  auto r = check_file(spec_filename);
  EXPECT_TRUE(r.faults.empty()) << testing::PrintToString(r.faults);
  EXPECT_EQ(r.blocks[0].type, 2);
  // A valid copy is written as it stands, not read again.
  tpx_buf[0][5] = 0xBEEF;
  ASSERT_EQ(take_spec_results(-1), 1);
  r = check_file(spec_filename);
  EXPECT_EQ(word_at(r.blocks[0].data, 5), 0xBEEF);
}

TEST_F(FlowResults, HardwareScanModeReadsThePageToItsPlace) {
  modules({0});
  hardware = 1;
  scan_mode = 1;
  // Pages count from 1, so page 3 starts at 2 * 1024 = 2048 and its point 7 is word 2055 of the
  // buffer.
  meas_page = 3;
  tpx_buf[0].assign(static_cast<size_t>(bank_length), 0);
  tpx_buf[0][2 * static_cast<size_t>(page_length) + 7] = 0x1234;  // page 3, point 7
  // Marking the bank valid makes the first call write the buffer as it stands, which keeps the
  // planted word.
  bank_data_valid[0][0] = 1;
  run(1, 2, 1);
  cycles = 0;
  ASSERT_EQ(take_spec_results(-1), 1);
  const auto r = check_file(spec_filename);
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].data.size(), 2u * static_cast<size_t>(page_length));
  EXPECT_EQ(word_at(r.blocks[0].data, 7), 0x1234);
  // the bank read anew: the blocks of page 3 marked, and only those
  bank_data_valid[0][0] = 0;
  ASSERT_EQ(take_spec_results(-1), 1);
  EXPECT_EQ(bank_data_valid[0][0], 1);
  EXPECT_EQ(m_block_used[0][2 * blocks_per_page - 1], 0);
  // Page 3 covers blocks 32 to 47; its neighbours 31 and 48 are checked to be untouched.
  EXPECT_EQ(m_block_used[0][2 * blocks_per_page], 6);
  EXPECT_EQ(m_block_used[0][3 * blocks_per_page - 1], 6);
  EXPECT_EQ(m_block_used[0][3 * blocks_per_page], 0);
}

TEST_F(FlowResults, FailuresAreReportedAndWriteNoFile) {
  modules({0});
  // The INFO lines cannot be had: reported, and no file for the run.
  qd_test::refuse_allocations([](std::string_view site, size_t) { return site == "flow header"; });
  // Must run while the refusal is active, because the INFO lines are allocated during the
  // preparation.
  run(1, 2, 1);
  cycles = 0;
  EXPECT_EQ(take_spec_results(-1), 0);
  EXPECT_TRUE(files().empty());
  qd_test::allow_allocations();
  // A file that cannot be created: its error key with the name.
  run(1, 2, 1);
  cycles = 0;
  spec_filename = dir_.file("missing/flow.wfx");
  EXPECT_EQ(take_spec_results(-1), 0);
  EXPECT_EQ(flow_file[0].state, qd::kFileEmpty);
  const auto ids = reports_.ids();
  // Two reports for two failures: neither is reported a second time on the way out.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], "NOT_ALLOC");
  EXPECT_EQ(ids[1].rfind("BFILE_", 0), 0u);
  EXPECT_EQ(reports_.reports[1].args.at(0), spec_filename);
}

TEST_F(FlowResults, HardwareWithoutAPageMemoryCopyIsReported) {
  modules({0});
  hardware = 1;  // tpx_buf[0] stays empty
  run(1, 2, 1);
  cycles = 0;
  EXPECT_EQ(take_spec_results(-1), 0);
  ASSERT_EQ(reports_.ids(), std::vector<std::string>{"NOT_ALLOC"});
  EXPECT_EQ(reports_.reports[0].args.at(0), "tpx_buffer");
  EXPECT_EQ(flow_file[0].state, qd::kFileEmpty);  // closed all the same
}

// Without autosave no INFO lines are made and taking results returns 0, even though flow_mode is
// set.
TEST_F(FlowResults, PreparedOnlyForAFlowRunWithAutosave) {
  modules({0});
  flow_mode = 1;
  autosave = 0;
  prepare_spec_var();
  EXPECT_EQ(flow_hdr, nullptr);
  EXPECT_EQ(take_spec_results(-1), 0);
  run(1, 1, 2);
  ASSERT_NE(flow_hdr, nullptr);
  EXPECT_EQ(flow_header.block_type, 5);
  EXPECT_EQ(flow_header.block_length, 2u * static_cast<uint32_t>(bank_length));
  run(1, 1, 2);  // a second run replaces the lines
  EXPECT_NE(flow_hdr, nullptr);
}

}  // namespace
}  // namespace tpxm_test
