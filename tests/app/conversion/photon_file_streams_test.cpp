// The numbered photon-file sequences over a temporary folder: the analysis of a name into its
// stem, number, files and sizes, the walk to the next file and its failures.
#include "app/conversion/photon_file_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/params/system_setter.h"
#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

// Each row edits a name in place: the new ending replaces an existing extension or is appended,
// and a dot in a folder name, as in da.ta/run, does not count as an extension. A result that would
// not fit makes the call return false and leaves the name as it was.
TEST(PhotonFileStreams, SetExtensionTable) {
  // With "/d/" and ".wfx" around the n's, this name has kStreamNameLength - 1 characters, the most
  // that fit beside the terminating zero. Swapping in ".tpx" keeps that length, while "_1.tpx"
  // would add two characters.
  const std::string at_limit = "/d/" + std::string(kStreamNameLength - 1 - 7, 'n') + ".wfx";
  // This name has no extension to replace and is three characters short of the limit, so "_v2"
  // just fits and ".tpx" is one too many.
  const std::string one_over = "/d/" + std::string(kStreamNameLength - 1 - 6, 'n');
  struct Case {
    std::string name;
    const char* ext;
    std::string want;
    bool ok;
  };
  const Case kCases[] = {
      {"data/run.wfx", ".tpx", "data/run.tpx", true},
      {"data/run", ".tpx", "data/run.tpx", true},
      {"da.ta/run", ".tpx", "da.ta/run.tpx", true},
      {"da.ta\\run", ".tpx", "da.ta\\run.tpx", true},
      {"/data/run.v2/file", ".asc", "/data/run.v2/file.asc", true},
      {"data/run.wfx", "_1.tpx", "data/run_1.tpx", true},
      // at the path limit: a result of the same length fits, one character more is refused
      {at_limit, ".tpx", at_limit.substr(0, at_limit.size() - 4) + ".tpx", true},
      {at_limit, "_1.tpx", at_limit, false},
      {one_over, ".tpx", one_over, false},
      {one_over, "_v2", one_over + "_v2", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.ext);
    // The buffer has exactly the length that set_extension assumes for its argument, so the rows
    // at the limit fill it completely.
    char name[kStreamNameLength] = {};
    std::snprintf(name, sizeof name, "%s", c.name.c_str());
    EXPECT_EQ(set_extension(name, c.ext), c.ok);
    EXPECT_EQ(std::string(name), c.want);
  }
}

class StreamTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  // The body of a destructor runs before the members are destroyed, so the stream state is reset
  // while the temporary folder and the fresh program state still exist.
  ~StreamTest() override { photon_file_streams_reset(); }
  // A fresh folder for each row, so that no row sees another's files.
  std::string folder(const std::string& name) {
    const std::string f = dir.file(name);
    std::filesystem::create_directory(f);
    return f;
  }
  static void put(const std::string& path, size_t size, char fill = 'x') {
    qd_test::write_bytes(path, std::string(size, fill));
  }
  qd_test::TempDir dir;
};

// The files of a row: name and size.
using Files = std::vector<std::pair<std::string, int>>;

// The sizes are 10, 20, 30 and so on, so a sum of sizes tells which files were counted: three
// files give 60 and twelve give 780. The %03d pads to at least three digits but does not cut, so
// 999 is followed by 1000.
Files numbered_files(const char* stem, int first, int count, const char* ext = ".tpx") {
  Files f;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d%s", stem, first + i, ext);
    f.emplace_back(name, 10 * (i + 1));
  }
  return f;
}

TEST_F(StreamTest, NameAnalysisTable) {
  struct Case {
    const char* row;
    Files files;
    const char* fname;       // in the row's folder
    // 0 takes every file found, and a positive value caps the search itself: with 2 of 5 files,
    // no_of_files is 2 as well. A negative value leaves the choice to use_stream and
    // no_of_used_files.
    int32_t max_files;
    // In image mode the sequence starts at 1 instead of 0 for a name without a number. An existing
    // run.tpx then stands in for number 1: the row with sizes 10, 40 and 20 expects 10 + 20 = 30,
    // without the 40 of run001.tpx.
    bool image_mode;
    int32_t use, used_files;  // use_stream and no_of_used_files before the call
    // the record after the call
    const char* stem;
    // A choice limits only files_to_use, while no_of_files still counts the whole sequence. With 4
    // files and a wish for 0, they are 1 and 4; a choice with nothing found still gives 1 and 0.
    int32_t first_no, no_of_files, files_to_use;
    // The sum over the first files_to_use files only, so it can be smaller than total_size: one
    // chosen file of four gives 10 out of 100.
    int64_t used_size;
    const char* name;
    uint32_t flags;
    // The size array starts with room for 10 entries; the row of twelve files needs 20.
    int32_t alloc;
    // A negative max_files brings the wished count into the range from 1 to the number found: 9 of
    // 4 becomes 4 and 0 becomes 1. This happens even with use_stream at 0, where a single file is
    // used regardless.
    int32_t used_files_after;  // no_of_used_files after the call
  };
  // The last three digits form the number. A stem that ends in a digit is kept apart from it by an
  // underscore: run12.tpx continues with run12_001.tpx and never with run12001.tpx. For
  // run1234.tpx the analysis prefers run1_234.tpx if that exists, which changes the name in the
  // record; otherwise the file stands alone and its whole name serves as the stem. The TDC flags
  // come from "_1-8" or "_9-16" in the name, but a name that begins with "_1-8" gets none.
  const Case kCases[] = {
      {"run005_with_006_and_007", numbered_files("run", 5, 3), "run005.tpx", 0, false, 0, 0,
       "run", 5, 3, 3, 60, "run005.tpx", 0, 10, 0},
      {"unnumbered_then_001", {{"run.tpx", 10}, {"run001.tpx", 20}, {"run002.tpx", 30}},
       "run.tpx", 0, false, 0, 0, "run", 0, 3, 3, 60, "run.tpx", 0, 10, 0},
      {"two_digits_with_next", {{"run12.tpx", 10}, {"run12_001.tpx", 20}}, "run12.tpx", 0,
       false, 0, 0, "run12_", 0, 2, 2, 30, "run12.tpx", 0, 10, 0},
      {"two_digits_alone", {{"run12.tpx", 10}, {"run12001.tpx", 20}}, "run12.tpx", 0, false, 0,
       0, "run12_", 0, 1, 1, 10, "run12.tpx", 0, 10, 0},
      {"four_digits_numbered", {{"run1_234.tpx", 10}, {"run1_235.tpx", 20}, {"run1234.tpx", 40}},
       "run1234.tpx", 0, false, 0, 0, "run1_", 234, 2, 2, 30, "run1_234.tpx", 0, 10, 0},
      {"four_digits_single", {{"run1234.tpx", 40}, {"run1235.tpx", 20}}, "run1234.tpx", 0,
       false, 0, 0, "run1234.tpx", 234, 1, 1, 40, "run1234.tpx", 0, 10, 0},
      {"no_extension", numbered_files("run", 5, 2), "run005", 0, false, 0, 0, "run", 5, 2, 2,
       30, "run005.tpx", 0, 10, 0},
      {"no_extension_missing", {}, "run005", 0, false, 0, 0, "run", 5, 0, 0, 0,
       "run005.tpx", 0, 10, 0},
      {"image_mode_two_digits_missing", numbered_files("run12_", 1, 2), "run12.tpx", 0, true, 0,
       0, "run12_", 1, 2, 2, 30, "run12_001.tpx", 0, 10, 0},
      {"image_mode_unnumbered_then_002", {{"run.tpx", 10}, {"run001.tpx", 40}, {"run002.tpx", 20}},
       "run.tpx", 0, true, 0, 0, "run", 1, 2, 2, 30, "run.tpx", 0, 10, 0},
      {"second_tdc", numbered_files("evt_9-16_", 0, 2), "evt_9-16_000.tpx", 0, false, 0, 0,
       "evt_9-16_", 0, 2, 2, 30, "evt_9-16_000.tpx", kStreamSecondTdc, 10, 0},
      {"first_tdc", numbered_files("evt_1-8_", 0, 2), "evt_1-8_000.tpx", 0, false, 0, 0,
       "evt_1-8_", 0, 2, 2, 30, "evt_1-8_000.tpx", kStreamFirstTdc, 10, 0},
      {"first_tdc_two_digits", {{"evt_1-8.tpx", 10}}, "evt_1-8.tpx", 0, false, 0, 0, "evt_1-8_",
       0, 1, 1, 10, "evt_1-8.tpx", kStreamFirstTdc, 10, 0},
      {"short_stem", {{"_1-8.tpx", 10}}, "_1-8.tpx", 0, false, 0, 0, "_1-8_", 0, 1, 1, 10,
       "_1-8.tpx", 0, 10, 0},
      {"max_files_2_of_5", numbered_files("run", 0, 5), "run000.tpx", 2, false, 0, 0, "run", 0,
       2, 2, 30, "run000.tpx", 0, 10, 0},
      {"choice_use_stream_9_of_4", numbered_files("run", 0, 4), "run000.tpx", -1, false, 1, 9,
       "run", 0, 4, 4, 100, "run000.tpx", 0, 10, 4},
      {"choice_use_stream_0_of_4", numbered_files("run", 0, 4), "run000.tpx", -1, false, 1, 0,
       "run", 0, 4, 1, 10, "run000.tpx", 0, 10, 1},
      {"choice_single_file", numbered_files("run", 0, 4), "run000.tpx", -1, false, 0, 9, "run",
       0, 4, 1, 10, "run000.tpx", 0, 10, 4},
      {"choice_nothing_found", {}, "run000.tpx", -1, false, 1, 9, "run", 0, 0, 1, 0,
       "run000.tpx", 0, 10, 1},
      {"999_then_1000", {{"run999.tpx", 10}, {"run1000.tpx", 20}}, "run999.tpx", 0, false, 0, 0,
       "run", 999, 2, 2, 30, "run999.tpx", 0, 10, 0},
      {"twelve_files", numbered_files("run", 0, 12), "run000.tpx", 0, false, 0, 0, "run", 0, 12,
       12, 780, "run000.tpx", 0, 20, 0},
      {"dat_files", numbered_files("run", 3, 3, ".dat"), "run003.dat", 0, false, 0, 0, "run", 3,
       3, 3, 60, "run003.dat", 0, 10, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.row);
    const std::string f = folder(c.row);
    for (const auto& [name, size] : c.files) put(f + "/" + name, size_t(size));
    fifo_image_mode = c.image_mode ? 1 : 0;
    use_stream = c.use;
    no_of_used_files = c.used_files;
    // A nonzero start value makes the clearing visible: only rows with a negative max_files may
    // set it back to 0.
    max_time_known = 1;
    init_fdata64(&stream);
    // Set after init_fdata64, so that these times reach test_fname64 and the zeros checked below
    // must come from that call.
    stream.stream_max_time = stream.file_max_time = 1.5;
    test_fname64((f + "/" + c.fname).c_str(), &stream, c.max_files);
    EXPECT_EQ(std::string(stream.base_name), f + "/" + c.stem);
    EXPECT_EQ(stream.first_no, c.first_no);
    EXPECT_EQ(stream.cur_no, c.first_no);
    EXPECT_EQ(stream.no_of_files, c.no_of_files);
    EXPECT_EQ(stream.files_to_use, c.files_to_use);
    EXPECT_EQ(stream.used_size, c.used_size);
    EXPECT_EQ(std::string(stream.name), f + "/" + c.name);
    EXPECT_EQ(stream.flags, c.flags);
    EXPECT_EQ(stream.file_size_alloc, c.alloc);
    EXPECT_EQ(no_of_used_files, c.used_files_after);
    EXPECT_EQ(max_time_known, c.max_files < 0 ? 0 : 1);
    EXPECT_EQ(stream.stream_max_time, 0.0);
    EXPECT_EQ(stream.file_max_time, 0.0);
    // total_size covers all files found, including those that a choice leaves unused.
    int64_t total = 0;
    for (int32_t i = 0; i < stream.no_of_files; ++i) total += stream.file_size[size_t(i)];
    EXPECT_EQ(stream.total_size, total);
  }
}

// The header bits of the EVT file stay; an empty name changes nothing.
TEST_F(StreamTest, KeepsHeaderBitsAndIgnoresAnEmptyName) {
  put(dir.file("run_9-16_000.tpx"), 8);
  init_fdata64(&stream);
  // The first-TDC flag is deliberately stale: the "_9-16_" in the name must replace it, while the
  // header bits beside it survive.
  stream.flags = kStreamHeaderBits | kStreamFirstTdc;
  test_fname64(dir.file("run_9-16_000.tpx").c_str(), &stream, 0);
  EXPECT_EQ(stream.flags, kStreamHeaderBits | kStreamSecondTdc);
  test_fname64("", &stream, 0);
  EXPECT_EQ(stream.no_of_files, 1);
  EXPECT_EQ(std::string(stream.name), dir.file("run_9-16_000.tpx"));
}

// A record set up again starts with a fresh array of 10 sizes.
TEST_F(StreamTest, SetUpAgainStartsWithTenZeroedSizes) {
  for (const auto& [name, size] : numbered_files("run", 0, 12)) put(dir.file(name), size_t(size));
  init_fdata64(&stream);
  test_fname64(dir.file("run000.tpx").c_str(), &stream, 0);
  // Without this growth to 20, the 10 checked after the second set-up would prove nothing.
  ASSERT_EQ(stream.file_size_alloc, 20);
  init_fdata64(&stream);
  EXPECT_EQ(stream.file_size_alloc, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(stream.file_size[size_t(i)], 0);
  EXPECT_EQ(stream.no_of_files, 0);
  EXPECT_EQ(stream.name[0], '\0');
}

// The reading protocol over a sequence of ".dat" files: every byte of every file, in order,
// then the missing next file.
TEST_F(StreamTest, WalksASequenceWithItsOwnExtension) {
  std::string want;
  for (int i = 0; i < 3; ++i) {
    // The files hold 5, 6 and 7 bytes of 'a', 'b' and 'c', 18 in all, so a skipped, repeated or
    // misplaced file changes the text read.
    const std::string bytes(size_t(5 + i), char('a' + i));
    qd_test::write_bytes(dir.file("run00" + std::to_string(i) + ".dat"), bytes);
    want += bytes;
  }
  put(dir.file("run001.tpx"), 3, 'z');  // a ".tpx" file of the same number is not read
  init_fdata64(&stream);
  test_fname64(dir.file("run000.dat").c_str(), &stream, 0);
  ASSERT_EQ(stream.used_size, int64_t(want.size()));
  // The analysis leaves the opening of the first file to the caller. open_next_file64 later
  // replaces this shared handle, so the loop must read through fhndl and not through a copy.
  fhndl = plat::fs::open_existing(stream.name, O_RDONLY);
  ASSERT_GT(fhndl, 0);
  std::string got;
  std::vector<std::string> names{stream.name};
  while (int64_t(got.size()) < stream.used_size) {
    // Four bytes are fewer than any of the files holds, so a file takes several reads: the first
    // gives 4, 1 and then 0.
    char buf[4];
    const ssize_t n = plat::fs::ops().read(fhndl, buf, sizeof buf);
    ASSERT_GE(n, 0);
    total_file_rbytes += uint64_t(n);
    got.append(buf, size_t(n));
    // Only a read of zero bytes ends a file. The last file never gets that far, since its final 3
    // bytes bring the total to 18 and end the loop.
    if (n > 0) continue;
    if (++stream.files_read == stream.files_to_use) break;
    // An arbitrary nonzero count shows that opening the next file resets it.
    total_file_rbytes = 99;
    ASSERT_EQ(open_next_file64(&stream), 0);
    EXPECT_EQ(total_file_rbytes, 0u);
    EXPECT_EQ(stream.cur_no, stream.first_no + stream.next_index);
    names.emplace_back(stream.name);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(names, (std::vector<std::string>{dir.file("run000.dat"), dir.file("run001.dat"),
                                             dir.file("run002.dat")}));
  // The walk is not bounded by files_to_use: it forms the name with number 3 and fails because no
  // such file exists.
  EXPECT_EQ(open_next_file64(&stream), -1);
  EXPECT_EQ(fhndl, 0);
  EXPECT_STREQ(conv_message, ("File " + dir.file("run003.dat") + " doesn't exist").c_str());
}

TEST_F(StreamTest, NextFileFailures) {
  // The numbers 998, 999 and 1000 take the walk across the change from three digits to four.
  for (const auto& [name, size] : numbered_files("run", 998, 3)) put(dir.file(name), size_t(size));
  init_fdata64(&stream);
  test_fname64(dir.file("run998.tpx").c_str(), &stream, 0);
  ASSERT_EQ(stream.no_of_files, 3);
  ASSERT_EQ(open_next_file64(&stream), 0);
  EXPECT_EQ(std::string(stream.name), dir.file("run999.tpx"));
  {
    // run1000.tpx exists, so the failure comes from the open itself. That gives another message
    // than a missing file and leaves -1 in fhndl, where a missing file leaves 0.
    plat::fs_test::FailNth fail(0, plat::fs_test::kOpen);
    EXPECT_EQ(open_next_file64(&stream), -1);
    EXPECT_EQ(fail.fired(), 1);
  }
  EXPECT_EQ(fhndl, -1);
  // The name and number advance before the open, so a failed call is not repeated for the same
  // file.
  EXPECT_EQ(std::string(stream.name), dir.file("run1000.tpx"));
  EXPECT_STREQ(conv_message, ("Can't open file " + dir.file("run1000.tpx")).c_str());
  // The next call closes nothing that is not open and goes on with the next number.
  EXPECT_EQ(open_next_file64(&stream), -1);
  EXPECT_EQ(fhndl, 0);
  EXPECT_STREQ(conv_message, ("File " + dir.file("run1001.tpx") + " doesn't exist").c_str());
}

// A name of 259 characters whose next number needs one more: that name is never formed, even
// where a file of it exists, and the message names it whole.
TEST_F(StreamTest, NameThatWouldNotFitIsAMissingFile) {
  std::string stem = dir.file("");
  // The stem leaves room for the 7 characters of "999.tpx": 252 + 7 = 259. With "1000.tpx" the
  // name would have 260 and no place for the terminating zero.
  stem += std::string(size_t(kStreamNameLength - 1) - stem.size() - 7, 'r');
  const std::string last = stem + "999.tpx", beyond = stem + "1000.tpx";
  ASSERT_EQ(last.size(), size_t(kStreamNameLength - 1));
  put(last, 10);
  put(beyond, 20);  // Linux takes the longer name; the sequence does not
  init_fdata64(&stream);
  test_fname64(last.c_str(), &stream, 0);
  EXPECT_EQ(stream.no_of_files, 1);
  EXPECT_EQ(stream.used_size, 10);
  EXPECT_EQ(std::string(stream.name), last);
  EXPECT_EQ(open_next_file64(&stream), -1);
  EXPECT_EQ(fhndl, 0);
  EXPECT_STREQ(conv_message, ("File " + beyond + " doesn't exist").c_str());
  EXPECT_EQ(stream.name[kStreamNameLength - 1], '\0');

  // A chosen name longer than the record holds is no file either.
  const std::string too_long = stem + "r999.tpx";
  put(too_long, 30);
  init_fdata64(&stream);
  test_fname64(too_long.c_str(), &stream, -1);
  EXPECT_EQ(stream.no_of_files, 0);
  EXPECT_EQ(stream.used_size, 0);
}

// Sizes past 4 GiB count whole.
TEST_F(StreamTest, FiveGibibyteFileCountsWhole) {
  const std::string name = dir.file("big000.tpx");
  // 5 GiB is 5368709120, above the 4294967296 where 32 bits wrap; a truncated size would show up
  // as 1 GiB. The int64_t operand matters too, as 5 << 30 overflows an int.
  constexpr int64_t kSize = int64_t{5} << 30;
  const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kSize), 0);  // sparse: nothing is written
  ::close(fd);
  // A small second file checks that the sum, and not just the single size, is kept in 64 bits.
  put(dir.file("big001.tpx"), 10);
  init_fdata64(&stream);
  test_fname64(name.c_str(), &stream, 0);
  ASSERT_EQ(stream.no_of_files, 2);
  EXPECT_EQ(stream.file_size[0], kSize);
  EXPECT_EQ(stream.total_size, kSize + 10);
  EXPECT_EQ(stream.used_size, kSize + 10);
}

}  // namespace
