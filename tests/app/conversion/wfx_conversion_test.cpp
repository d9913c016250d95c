// The data-file conversion tool: the chosen files and their block selections, the current
// source with its destination name and block counts, and the decompressed copy of a data file
// read back through the reader and the independent container checker.
#include "app/conversion/wfx_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/panel_shared_state.h"
#include "app/shell/panel_handles.h"
#include "common/alloc.h"
#include "common/byte_codec.h"
#include "common/qd_file.h"
#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/datafiles/container_builder.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/panel_checks.h"
#include "tests/app/support/wfx_conversion_panel_model.h"
#include "tests/common/wfx_checker.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;
using tpxm_test::expect_looks;
using tpxm_test::kDimmed;
using tpxm_test::kEnabled;
using tpxm_test::kHidden;
using tpxm_test::kShown;

// One block of a hand-made file: its number (module in bits 24-31), whether it is stored
// compressed, and its data bytes (a pattern of the block that compresses).
struct Blk {
  // Case tables lean on the member order and defaults: {1} is block 1, compressed, 4000 bytes, and
  // {2, false, 300} is a plain block of 300 bytes.
  uint32_t number;
  bool zip = true;
  uint32_t bytes = 4000;
};

// Each value stands for seven bytes and the start depends on the number: block 2 begins with seven
// bytes of 26, then seven of 27, and repeats after 1792 bytes. Only the low byte of the number
// counts, so module bits leave the data as they are. Tests compute the expected data again from
// number and length instead of keeping it.
std::vector<uint8_t> pattern(uint32_t number, uint32_t bytes) {
  std::vector<uint8_t> d(bytes);
  for (uint32_t i = 0; i < bytes; ++i) d[i] = uint8_t((i / 7 + number * 13) & 0xFF);
  return d;
}

// Writes a data file of `blocks` through the container's writer: long block format, or
// fixed-length blocks with `long_format` false; the description carries `date` (a date that
// names no day leaves the file without a newest block).
void write_file(const std::string& path, const std::vector<Blk>& blocks, bool long_format = true,
                const char* date = "2026-05-06") {
  qd::file_class f{};
  // A fatal assertion returns from the function it stands in, so this helper has to stay void, and
  // a failure here ends the writing but not the test that called it.
  ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
  ASSERT_EQ(qd::put_info(&f, data_identifier, 0,
                         tpxm_test::joined({"TITLE : t", "VERSION : 1 880", "REVISION : 12"}).c_str()),
            0);
  const meas_info_block d = tpxm_test::desc_of("TPX-150", 0, 8, date);
  // The short format has one length for the whole file, taken from the first block, so all blocks
  // of such a file must be equally long. An empty list falls back to 16.
  const uint32_t fixed = blocks.empty() ? 16 : blocks[0].bytes;
  ASSERT_GE(qd::put_measure_info(&f, d.bytes, 1, kMeasInfoLength, fixed), 0);
  for (const Blk& b : blocks) {
    const std::vector<uint8_t> data = pattern(b.number, b.bytes);
    if (long_format) {
      // The two types differ in bit 0x1000 alone. The data handed over is the plain pattern in
      // both cases, with its expanded length.
      ASSERT_GT(qd::put_long_data_block(&f, int32_t(b.number), uint16_t(b.zip ? 0x1003 : 3), b.bytes, 0, data.data()),
                0);
    } else {
      // Neither a length nor the zip flag is passed on here, so a short-format block is stored
      // plain whatever its Blk says.
      ASSERT_GT(qd::put_data_block(&f, int32_t(b.number), 3, 0, data.data()), 0);
    }
  }
  // Despite the name the file stays on disk: the tests open it by its path afterwards.
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
}

// Numbers start at 1, so block n stands at index n - 1; tests that change blocks[2] change block
// 3.
std::vector<Blk> numbered(uint32_t n, bool zip = true, uint32_t bytes = 2000) {
  std::vector<Blk> v;
  for (uint32_t i = 1; i <= n; ++i) v.push_back({i, zip, bytes});
  return v;
}

// A test writes a file, sets the globals that describe the wanted conversion, calls choose(), and
// then compares the program's globals and the panel's controls. The helpers read that state and
// never change it, except choose().
class WfxConversion : public ::testing::Test {
  // As the first member it is constructed before the folders and the responder and destroyed after
  // them.
  tpxm_test::FreshProgram fresh_;

 protected:
  WfxConversion() {
    // the destination history goes to a registry of the case
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, hive.path());
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, hive.path());
    ui::reset();
    ui::set_responder(&responder);
    conv_panel = tpxm_test::make_wfx_conversion_panel();
    d_fname_ext = ".wfx";
  }
  // The body runs before the members are destroyed, so the responder and the registry folder are
  // taken out of use while they still exist. Otherwise the global settings would refer to members
  // that are gone.
  ~WfxConversion() override {
    ui::set_responder(nullptr);
    ui::reset();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, "");
  }
  // The file chosen alone as the current source.
  void choose(const std::string& path, int keep = 0) {
    std::snprintf(wfx_fname, sizeof wfx_fname, "%s", path.c_str());
    // The selection works on globals, so file_format, d_fname_ext and, with several files,
    // cur_sel_file must be set before this call. With keep 0 a single file gets a new
    // preselection.
    select_conv_source_file(keep);
  }
  // Returns a copy, one entry of 0 or 1 per block. A null sel_block, as after the file list is
  // cleared, gives an empty vector.
  std::vector<int32_t> selection() const { return sel_block != nullptr ? *sel_block : std::vector<int32_t>{}; }
  // The start value -1 keeps a failed read from passing as a count of 0.
  int value_of(int ctrl) const {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_val(conv_panel, ctrl, &v), 0);
    return v;
  }
  std::string text_of(int ctrl) const {
    std::string v;
    EXPECT_EQ(ui::get_ctrl_val(conv_panel, ctrl, &v), 0);
    return v;
  }
  // Popups shown since `from` naming `part`.
  bool shown_with(size_t from, const std::string& part) const {
    // Callers take the popup count before the action and pass it as the start, so popups of
    // earlier steps or cases cannot satisfy the check.
    for (size_t i = from; i < responder.shown().size(); ++i)
      if (responder.shown()[i].text.find(part) != std::string::npos) return true;
    return false;
  }
  // The registry has a folder of its own, so nothing it stores turns up among the data files that
  // a test lists in dir.
  qd_test::TempDir hive, dir;
  ui::ScriptedResponder responder;
};

// ---------------------------------------------------------------------------------------------
// The current source

TEST_F(WfxConversion, SourceFilesGiveTheirBlockListsCountsAndPreselection) {
  std::vector<Blk> modified = numbered(4);
  // The low 24 bits still say 2 and only the module changes, giving 0x05000002. The block stays
  // compressed, which is why the case expects all 4 blocks in the compressed count.
  modified[1].number = (5u << 24) | 2;  // a block of a module the program does not keep
  const struct {
    const char* name;
    std::vector<Blk> blocks;
    bool long_format;
    int32_t total, listed, zipped;
  } cases[] = {
      {"compressed_and_plain_blocks", {{1}, {2, false}, {3}}, true, 3, 1, 2},
      {"1024_blocks_show_the_block_list", numbered(1024), true, 1024, 1, 1024},
      {"1025_blocks_switch_to_the_range_selector", numbered(1025), true, 1025, 0, 1025},
      {"short_block_format_has_no_compressed_blocks", numbered(3, false, 16), false, 3, 1, 0},
      {"modified_mark", modified, true, 4, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("s.wfx");
    write_file(path, c.blocks, c.long_format);
    choose(path);
    ASSERT_NE(wfxfile_valid, 0);
    EXPECT_EQ(c_file_total, c.total);
    // The switch lies between 1024 and 1025 blocks: 1 means the block list is used, 0 the range
    // selector.
    EXPECT_EQ(display_block_no, c.listed);
    EXPECT_EQ(zip_total, c.zipped);
    ASSERT_EQ(selection().size(), size_t(c.total));
    // the preselection: the newest usable block, or every block not marked
    std::vector<int32_t> want(size_t(c.total), 0);
    // Either rule may apply, so the expectation follows newest_idx: at index 2 of 4 it is 0, 0, 1,
    // 0. The rule without a newest block is pinned by the next test, which forces it with an empty
    // date.
    if (newest_idx >= 0) {
      want[size_t(newest_idx)] = 1;
    } else {
      for (size_t i = 0; i < want.size(); ++i) want[i] = file_bl_modified[i] == 0 ? 1 : 0;
    }
    EXPECT_EQ(selection(), want);
    EXPECT_EQ(ctotal, std::count(want.begin(), want.end(), 1));
    EXPECT_EQ(value_of(kCwBlockCount), ctotal);
    // Visibility and dimming are separate states, so the range selector is listed twice below: it
    // must be shown and dimmed at the same time.
    if (c.listed == 1)
      expect_looks(conv_panel, {{kCwBlockList, kEnabled}, {kCwRange, kHidden}, {kCwListSwitch, kHidden},
                                {kCwConvert1, kEnabled}, {kCwConvert2, kEnabled}});
    else
      expect_looks(conv_panel, {{kCwBlockList, kDimmed}, {kCwRange, kShown}, {kCwRange, kDimmed},
                                {kCwListSwitch, kShown}});
  }
}

TEST_F(WfxConversion, NotModifiedBlocksArePreselectedWithoutANewestBlock) {
  std::vector<Blk> blocks = numbered(4);
  blocks[2].number = (6u << 24) | 3;
  const std::string path = dir.file("m.wfx");
  // The empty date names no day, so newest_idx stays negative and the selection falls back to the
  // marks: block 3 has the mark 2 and is left out, which gives 1, 1, 0, 1.
  write_file(path, blocks, true, "");
  choose(path);
  ASSERT_EQ(file_bl_modified.size(), 4u);
  EXPECT_EQ(file_bl_modified[2], 2);
  ASSERT_LT(newest_idx, 0);
  EXPECT_EQ(selection(), (std::vector<int32_t>{1, 1, 0, 1}));
  EXPECT_EQ(ctotal, 3);
}

TEST_F(WfxConversion, DestinationNamesOfTheFormats) {
  const std::string sub = dir.path() + "/x.wfx";
  ASSERT_EQ(plat::fs::make_dir(sub.c_str()), 0);
  // 258 characters without an extension: the text table's would make it longer than a path may be
  const std::string longest = dir.path() + "/" + std::string(257 - dir.path().size(), 'r');
  // Folder, slash and filler add up to 258 whatever the length of the temporary path, and ".txt"
  // would make it 262.
  ASSERT_EQ(longest.size(), 258u);
  const struct {
    const char* name;
    std::string source;
    int32_t format;
    std::string ext;
    std::string dest;
    // With 0 the destination name is just the source name again, so dfile_valid and not the text
    // tells whether there is a destination. The last two rows show it.
    int32_t valid;
  } cases[] = {
      {"text_table_takes_its_extension", dir.path() + "/run.wfx", 1, ".txt", dir.path() + "/run.txt", 1},
      {"decompressed_copy_gets_uz", dir.path() + "/run.wfx", kConvFormatDecompressed, ".wfx",
       dir.path() + "/run_uz.wfx", 1},
      {"a_folder_with_the_extension_text_keeps_its_name", sub + "/run.wfx", kConvFormatDecompressed, ".wfx",
       sub + "/run_uz.wfx", 1},
      {"no_extension_in_the_file_name", sub + "/run", kConvFormatDecompressed, "", sub + "/run", 0},
      {"a_name_too_long_for_the_extension_gives_no_destination", longest, 1, ".txt", longest, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.source, numbered(2));
    file_format = c.format;
    d_fname_ext = c.ext;
    choose(c.source);
    EXPECT_EQ(std::string(d_fname), c.dest);
    EXPECT_EQ(dfile_valid, c.valid);
    EXPECT_EQ(text_of(kCwDestName), c.dest);
  }
  // a destination that is there already is marked
  file_format = 1;
  d_fname_ext = ".txt";
  choose(dir.path() + "/run.wfx");
  expect_looks(conv_panel, {{kCwDestExists, kHidden}});
  // The content does not matter, only that the file exists. The mark is brought up to date when a
  // source is selected, so the same source is chosen again.
  qd_test::write_bytes(dir.path() + "/run.txt", "an earlier table");
  choose(dir.path() + "/run.wfx");
  expect_looks(conv_panel, {{kCwDestExists, kShown}});
}

TEST_F(WfxConversion, SeveralFilesKeepTheirSelectionsAndDestinations) {
  const std::string a = dir.file("a.wfx"), b = dir.file("b.wfx");
  write_file(a, numbered(3));
  write_file(b, numbered(5));
  // The names and their count are separate globals and must agree before update_conv_file_list(0)
  // takes them over; it leaves popup_file_names empty.
  popup_file_names = {a, b};
  no_of_popup_files = 2;
  update_conv_file_list(0);
  show_conv_file_count();
  EXPECT_EQ(no_of_sel_files, 2);
  EXPECT_TRUE(popup_file_names.empty());
  EXPECT_EQ(value_of(kCwFileCount), 2);
  expect_looks(conv_panel, {{kCwFileList, kShown}, {kCwSourceName, kDimmed}});

  file_format = kConvFormatDecompressed;
  cur_sel_file = 0;
  // A name set by the operator wins over the derived one. The second file has none set, so it gets
  // b_uz.wfx below.
  sel_dest_names[0] = dir.path() + "/mine.wfx";
  choose(a);
  EXPECT_EQ(std::string(d_fname), dir.path() + "/mine.wfx");
  ASSERT_EQ(selection().size(), 3u);
  (*sel_block) = {0, 1, 1};  // the operator's choice on the first file

  cur_sel_file = 1;
  choose(b);
  EXPECT_EQ(std::string(d_fname), dir.path() + "/b_uz.wfx");
  EXPECT_EQ(selection().size(), 5u);

  cur_sel_file = 0;
  // With several files the selection is kept per file even though keep is 0. A new preselection
  // would be one block or all three, so 0, 1, 1 can only be the operator's choice.
  choose(a);
  EXPECT_EQ(selection(), (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(ctotal, 2);  // the blocks of the kept selection
  EXPECT_EQ(value_of(kCwBlockCount), 2);

  // a single file again: the lists go
  popup_file_names = {b};
  no_of_popup_files = 1;
  update_conv_file_list(0);
  show_conv_file_count();
  EXPECT_EQ(multi_file, 0);
  EXPECT_EQ(multi_sel_block.size(), 1u);
  EXPECT_FALSE(sel_dest_names[0].has_value());
  expect_looks(conv_panel, {{kCwFileList, kHidden}, {kCwSourceName, kEnabled}});
  // The argument 1 clears the list altogether: no files remain and sel_block becomes null.
  update_conv_file_list(1);
  EXPECT_EQ(no_of_sel_files, 0);
  EXPECT_EQ(sel_block, nullptr);
}

TEST_F(WfxConversion, ASingleFileKeepsItsSelectionOnlyWhenAsked) {
  const std::string a = dir.file("a.wfx");
  write_file(a, numbered(3));
  choose(a);
  (*sel_block) = {1, 0, 1};
  // The selection 1, 0, 1 cannot come from a preselection, which picks one block or all three
  // here. It therefore tells a kept selection from a new one, in this call and in the one with 0
  // below.
  choose(a, 1);
  EXPECT_EQ(selection(), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(ctotal, 2);
  choose(a, 0);
  EXPECT_NE(selection(), (std::vector<int32_t>{1, 0, 1}));
}

TEST_F(WfxConversion, AFileThatIsNoDataFileDimsTheConversion) {
  const std::string path = dir.file("junk.wfx");
  qd_test::write_bytes(path, "no container at all");
  choose(path);
  // Choosing such a file still runs to its end: the counts are set to 0 and the convert buttons
  // are dimmed.
  EXPECT_EQ(c_file_total, 0);
  EXPECT_EQ(zip_total, 0);
  expect_looks(conv_panel, {{kCwConvert1, kDimmed}, {kCwConvert2, kDimmed}, {kCwConvert3, kDimmed},
                            {kCwRange, kHidden}, {kCwListSwitch, kHidden}});
  EXPECT_EQ(value_of(kCwBlockCount), 0);
}

TEST_F(WfxConversion, HelpIsMadeOnce) {
  init_conv_file_help();
  EXPECT_EQ(conv_help, 1);
  init_conv_file_help();
  EXPECT_EQ(conv_help, 1);
  expect_looks(conv_panel, {{kCwProgress, kHidden}});
}

// ---------------------------------------------------------------------------------------------
// The decompressed copy

class WfxDecompress : public WfxConversion {
 protected:
  // The source chosen for the decompressed format; d_fname its "_uz" copy.
  void prepare(const std::vector<Blk>& blocks, bool long_format = true) {
    source = dir.file("src.wfx");
    write_file(source, blocks, long_format);
    file_format = kConvFormatDecompressed;
    d_fname_ext = ".wfx";
    choose(source);
    // A copy of the name, because a test may overwrite d_fname afterwards and still needs the
    // "_uz" path.
    dest = std::string(d_fname);
  }
  std::string source, dest;
};

TEST_F(WfxDecompress, TheCopyHoldsTheExpandedBlocksInAValidChain) {
  const struct {
    const char* name;
    std::vector<Blk> blocks;
    // The return value counts the blocks that were expanded, not those copied: with two compressed
    // and two plain blocks it is 2.
    int expanded;
  } cases[] = {
      {"compressed_only", {{1}, {2}, {3}}, 3},
      {"plain_between_compressed", {{1}, {2, false, 300}, {3, true, 70000}, {4, false, 10}}, 2},
      {"a_block_larger_than_the_copy_pieces", {{1, true, 3u << 20}, {2, false, 3u << 20}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.blocks);
    ASSERT_EQ(dest, dir.path() + "/src_uz.wfx");
    const size_t shown = responder.shown().size();
    EXPECT_EQ(decompress_wfx_file(), c.expanded);
    EXPECT_EQ(responder.shown().size(), shown);
    // The checker does not share the program's reader, so an error made alike in writing and
    // reading would still show. The source is checked too, as the reference for info, descriptions
    // and block count.
    const wfx_check::Report src = wfx_check::check(qd_test::read_bytes(source));
    const wfx_check::Report out = wfx_check::check(qd_test::read_bytes(dest));
    EXPECT_TRUE(out.faults.empty()) << (out.faults.empty() ? "" : out.faults[0]);
    EXPECT_EQ(out.info, src.info);
    EXPECT_EQ(out.descriptions, src.descriptions);
    EXPECT_EQ(out.block_count, src.block_count);
    ASSERT_EQ(out.blocks.size(), c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const std::vector<uint8_t> want = pattern(c.blocks[i].number, c.blocks[i].bytes);
      EXPECT_EQ(out.blocks[i].data, std::string(want.begin(), want.end())) << i;
      // Plain data alone would not be enough: a type still marked compressed would make a reader
      // try to expand it.
      EXPECT_EQ(out.blocks[i].type & qd::kQdCompressed, 0) << i;
      EXPECT_EQ(out.blocks[i].long_no, c.blocks[i].number) << i;
    }
    // and through the program's reader
    qd::file_class f{};
    ASSERT_EQ(qd::open_qdfile(&f, dest.c_str(), nullptr), 1);
    ASSERT_GT(qd::valid_qdfile(&f, data_identifier, 0), 0);
    for (const Blk& b : c.blocks) {
      std::vector<uint8_t> got(b.bytes);
      uint16_t type = 0;
      int16_t info = 0;
      EXPECT_GT(qd::get_data_block(&f, int32_t(b.number), 0, &type, &info, got.data(), got.size()), 0);
      EXPECT_EQ(got, pattern(b.number, b.bytes));
    }
    (void)qd::unlink_qdfile(&f);
    // Clears the way for the next case, which must create its copy anew; the result 0 also
    // confirms that there was a file to remove.
    EXPECT_EQ(std::remove(dest.c_str()), 0);
  }
}

TEST_F(WfxDecompress, NothingToDoWritesNothing) {
  const struct {
    const char* name;
    std::vector<Blk> blocks;
    bool same_name;
  } cases[] = {
      {"no_compressed_block", {{1, false}, {2, false}}, false},
      {"destination_is_the_source", {{1}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.blocks);
    // Done after the selection, which would derive the "_uz" name again.
    if (c.same_name) std::snprintf(d_fname, sizeof d_fname, "%s", source.c_str());
    const std::string before = qd_test::read_bytes(source);
    EXPECT_EQ(decompress_wfx_file(), 0);
    // This judges only the row without compressed blocks. For the row with the same name the
    // unchanged bytes of the source decide.
    EXPECT_FALSE(plat::fs::exists(dest.c_str()) && !c.same_name);
    EXPECT_EQ(qd_test::read_bytes(source), before);
  }
}

// A failure on the way leaves no copy and keeps an existing destination; it is reported.
TEST_F(WfxDecompress, FailuresLeaveNoCopyAndReportTheirId) {
  const struct {
    const char* name;
    unsigned kinds;  // the fs operations of which one fails
    // Counted from 0 among the operations of the chosen kind, so 3 is the fourth write.
    int nth;
    // An empty text means that some popup must appear but its wording is not checked.
    const char* report;
  } cases[] = {
      {"first_write", plat::fs_test::kWrite, 0, "Cannot write file"},
      {"a_later_write", plat::fs_test::kWrite, 3, "Cannot write file"},
      {"first_read", plat::fs_test::kRead, 0, ""},
      {"a_later_read", plat::fs_test::kRead, 6, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare({{1}, {2, false, 300}, {3}});
    qd_test::write_bytes(dest, "the old copy");
    const size_t shown = responder.shown().size();
    int result = 0;
    {
      // Armed only after the source and the old copy are written, so their own writes do not
      // count, and dropped before the test reads the files back.
      plat::fs_test::FailNth fail(c.nth, c.kinds);
      result = decompress_wfx_file();
      // Without this a case whose operation is never reached, such as the seventh read, would
      // prove nothing.
      EXPECT_EQ(fail.fired(), 1);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(qd_test::read_bytes(dest), "the old copy");
    EXPECT_GT(responder.shown().size(), shown) << "a failure nobody was told of";
    if (*c.report != '\0') {
      EXPECT_TRUE(shown_with(shown, c.report));
    }
    std::vector<std::string> names;
    (void)plat::fs::list_files(dir.path().c_str(), &names);
    // The search is for "~uz", not "_uz", so the old destination src_uz.wfx, which has to stay,
    // does not match.
    for (const std::string& n : names) EXPECT_EQ(n.find("~uz"), std::string::npos) << n;
  }
}

TEST_F(WfxDecompress, ABlockNotFoundAbandonsTheCopy) {
  prepare({{1}, {2}, {3}});
  // The first and third entries stay valid, so one bad entry in the middle must be enough to give
  // up the whole copy.
  file_block[1] = 9;  // the list names a block the file does not hold there
  const size_t shown = responder.shown().size();
  EXPECT_EQ(decompress_wfx_file(), 0);
  EXPECT_FALSE(plat::fs::exists(dest.c_str()));
  EXPECT_TRUE(shown_with(shown, "Data block 9 not found"));
}

TEST_F(WfxDecompress, AnUnopenableSourceIsReported) {
  prepare({{1}});
  const size_t shown = responder.shown().size();
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kOpen);
    EXPECT_EQ(decompress_wfx_file(), 0);
  }
  EXPECT_TRUE(shown_with(shown, "Cannot open file"));
  EXPECT_FALSE(plat::fs::exists(dest.c_str()));
}

// A damaged length or archive is refused before its room is taken: no buffer of the copy is
// larger than its piece of 1 MiB for blocks of 4000 bytes.
TEST_F(WfxDecompress, DamagedCompressedBlocksAreRefused) {
  // Deflate expands at most about 1032 to 1, so 64 MiB would need an archive of some 65000 bytes.
  // A block of 4000 patterned bytes has far less, which exposes the length before anything is
  // expanded.
  constexpr uint32_t kLarge = 64u << 20;
  const struct {
    const char* name;
    uint32_t length;    // the block header's expanded length, 0 unchanged
    bool member_too;    // the archive's member declares the same length
    bool flip_archive;  // a byte of the compressed data changed
  } cases[] = {
      {"expanded_length_beyond_the_limit", kMaxExpandedBlock + 1, false, false},
      {"expanded_length_not_the_members", 3999, false, false},
      {"member_declares_more_than_deflate_makes_of_its_archive", kLarge, true, false},
      {"archive_byte", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare({{1}, {2}, {3}});
    std::string bytes = qd_test::read_bytes(source);
    const wfx_check::Report r = wfx_check::check(bytes);
    ASSERT_EQ(r.blocks.size(), 3u);
    // The positions are taken before the damage. The changes below overwrite bytes in place and
    // never move any, so the positions and the block chain stay valid.
    const size_t at = size_t(r.blocks[1].at), zip = size_t(r.blocks[1].data_offset),
                 end = size_t(r.blocks[1].next);
    const auto put32 = [&bytes](size_t pos, uint32_t v) {
      uint8_t raw[4];
      qd::store_le32(raw, v);
      std::memcpy(bytes.data() + pos, raw, 4);
    };
    if (c.length != 0) put32(at + 18, c.length);
    if (c.member_too) {
      // A ZIP member states its expanded size twice, at offset 22 of the local header and at
      // offset 24 of the central entry. Both are changed so that they agree with each other and
      // with the block header.
      put32(zip + 22, c.length);  // the local entry's expanded size
      const size_t central = bytes.find("PK\x01\x02", zip);
      // Catches two cases: a signature that is missing, since npos is larger than any position,
      // and one that belongs to a later block.
      ASSERT_LT(central, end);
      put32(central + 24, c.length);  // the central entry's
    }
    if (c.flip_archive) bytes[zip + 40] ^= 0x5A;
    qd_test::write_bytes(source, bytes);
    const qd_test::RefuseAlloc large([](std::string_view site, size_t n) {
      return site == "conversion data buffer" && n > (size_t{1} << 20);
    });
    EXPECT_EQ(decompress_wfx_file(), 0);
    // A refused buffer would also end in 0 and no copy, so only this count shows that the length
    // was rejected before memory was asked for.
    EXPECT_EQ(large.fired(), 0) << "room taken for a length the archive cannot hold";
    EXPECT_FALSE(plat::fs::exists(dest.c_str()));
  }
}

}  // namespace
