/*
 * Exercises the date, rounding, timing, file size, counted-string and scrambling helpers, mostly
 * by running tables of inputs and expected results. Constructing a fake clock or a fault object is
 * enough to affect the helpers, since none of them takes it as an argument. That makes declaration
 * order matter: files and strings a test relies on are prepared before its fault object is
 * declared. Where a call must fail through an injected file fault, the test also checks that the
 * fault fired, so an unrelated error cannot pass for it.
 */
#include "common/utilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/clock/clock.h"
#include "platform/fs/fs_fault.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace qd {
namespace {

using plat::lvstr::LStrHandle;
using qd_test::read_bytes;
using qd_test::TempDir;
using qd_test::write_bytes;

// A counted-string handle that is disposed of at the end of the scope.
struct Handle {
  LStrHandle h = plat::lvstr::new_handle(0);
  ~Handle() { plat::lvstr::dispose_handle(h); }
  // The length comes from the count because the stored text has no terminator to stop at.
  std::string text() const { return std::string(reinterpret_cast<const char*>((*h)->str), (*h)->cnt); }
};

TEST(DateText, FollowsTheClocksDate) {
  const struct {
    plat::clock::Date date;
    const char* iso;
    const char* short_form;
  } kCases[] = {
      {{2024, 3, 3}, "2024-03-03", "24/03/03"},
      {{1999, 12, 31}, "1999-12-31", "99/12/31"},
      {{2000, 1, 5}, "2000-01-05", "00/01/05"},
  };
  plat::clock::FakeClock clock;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.iso);
    clock.set_today(c.date);
    EXPECT_STREQ(MyDateStr(), c.iso);
    EXPECT_STREQ(MyDateStr1(), c.short_form);
  }
}

TEST(NextPowerOfTwo, RoundsUpToAPowerOfTwo) {
  // Zero rounds up to 1. Above 0x80000000 the next power would be 2^32, which does not fit in 32
  // bits, so the result is 0.
  const struct {
    uint32_t n, want;
  } kCases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {1024, 1024}, {1025, 2048},
                {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xffffffffu, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(NextPowerOfTwo(c.n), c.want);
  }
}

TEST(TimeBase, TimerAndDelayRunOnTheSystemClock) {
  plat::clock::FakeClock clock(500.0);
  EXPECT_DOUBLE_EQ(QDTimer(), 500.0);
  QDDelay(2.5);
  // A negative delay neither sleeps nor turns the clock back: 500.0 + 2.5 stays 502.5.
  QDDelay(-1.0);
  EXPECT_DOUBLE_EQ(QDTimer(), 502.5);
  EXPECT_DOUBLE_EQ(clock.slept(), 2.5);
}

TEST(GetFileSize64, MeasuresExistingFilesOnly) {
  TempDir tmp;
  write_bytes(tmp.file("five"), "12345");
  write_bytes(tmp.file("empty"), "");
  {
    // a sparse file past 4 GiB: the size must not be cut to 32 bits
    const int fd = ::open(tmp.file("big").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The size is 5368709127 bytes; kept in 32 bits it would read as 1073741831. The cast matters
    // too, as 5 << 30 overflows a 32-bit int.
    ASSERT_EQ(::ftruncate(fd, (int64_t{5} << 30) + 7), 0);
    ::close(fd);
  }
  const struct {
    std::string path;
    int rc;
    int64_t size;
  } kCases[] = {
      {tmp.file("five"), 0, 5},
      {tmp.file("empty"), 0, 0},
      {tmp.file("big"), 0, (int64_t{5} << 30) + 7},
      {tmp.file("missing"), -1, 0},
      {tmp.path(), -1, 0},      // a folder has no size of its own
      {tmp.file("pipe"), -1, 0},  // nor has a FIFO, and measuring it does not block
  };
  ASSERT_TRUE(qd_test::make_fifo(tmp.file("pipe")));
  // Opening a FIFO for reading can wait forever for a writer, so the guard is set up before the
  // loop.
  qd_test::Watchdog watchdog;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // No case expects 99, so the failing rows prove that the size is set to 0 and not merely left
    // alone.
    int64_t size = 99;
    EXPECT_EQ(GetFileSize64(c.path.c_str(), &size), c.rc);
    EXPECT_EQ(size, c.size);
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.file("missing")));
}

TEST(GetFileSize64, FailingMeasurementGivesMinusOneAndZero) {
  TempDir tmp;
  write_bytes(tmp.file("five"), "12345");
  plat::fs_test::FailNth fail(0, plat::fs_test::kSeek);
  int64_t size = 99;
  EXPECT_EQ(GetFileSize64(tmp.file("five").c_str(), &size), -1);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(fail.fired(), 1);
}

TEST(LvStringCopy, SetsTheCountAndCopiesWithoutTerminator) {
  Handle h;
  // One handle takes all the texts in turn, so it must grow, shrink to nothing and grow again
  // without keeping an old count.
  const char* kTexts[] = {"hello", "a longer text than before", "", "x"};
  for (const char* t : kTexts) {
    SCOPED_TRACE(t);
    ASSERT_EQ(CopyCStringToLVString(h.h, t), 0);
    EXPECT_EQ(h.text(), t);
  }
  // A null source counts as empty text and succeeds, while a null handle is an argument error.
  EXPECT_EQ(CopyCStringToLVString(h.h, nullptr), 0);
  EXPECT_EQ((*h.h)->cnt, 0);
  EXPECT_EQ(CopyCStringToLVString(nullptr, "x"), plat::lvstr::kArgError);
}

TEST(LvStringCopy, FailingResizeCopiesNothing) {
  Handle h;
  ASSERT_EQ(CopyCStringToLVString(h.h, "old"), 0);
  plat::lvstr::FailResize fail;
  EXPECT_EQ(CopyCStringToLVString(h.h, "longer"), plat::lvstr::kMemFull);
  EXPECT_EQ(h.text(), "old");
  // the same length needs no resize
  EXPECT_EQ(CopyCStringToLVString(h.h, "new"), 0);
  EXPECT_EQ(h.text(), "new");
}

TEST(LvStringCopy, CopiesBackWithinTheTargetSize) {
  Handle h;
  ASSERT_EQ(CopyCStringToLVString(h.h, "hello"), 0);
  // The size includes the terminator: 5 leaves room for four characters, "hell", and 1 for the
  // terminator alone.
  const struct {
    int32_t size;
    const char* want;
  } kCases[] = {{10, "hello"}, {6, "hello"}, {5, "hell"}, {3, "he"}, {1, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    char buf[16];
    // The filler makes a missing terminator show up as trailing z characters.
    std::memset(buf, 'z', sizeof buf);
    CopyLVStringToCString(buf, h.h, c.size);
    EXPECT_STREQ(buf, c.want);
  }
  char buf[4] = "abc";
  // With size 0 there is no room even for a terminator, so the buffer stays untouched.
  CopyLVStringToCString(buf, h.h, 0);
  EXPECT_STREQ(buf, "abc");
  CopyLVStringToCString(buf, nullptr, 4);
  EXPECT_STREQ(buf, "");
}

class Scramble : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string original() const {
    std::string all;
    // Three rounds of all 256 byte values give 768 bytes, zero bytes included.
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
  }
};

TEST_F(Scramble, TwiceGivesBackTheOriginal) {
  write_bytes(tmp.file("a"), original());
  // The target starts longer than the 768 bytes written to it, so the size check fails if old
  // content is left behind.
  write_bytes(tmp.file("stale"), std::string(5000, 'q'));
  ASSERT_EQ(scramble_file(tmp.file("a").c_str(), tmp.file("stale").c_str()), 0);
  const std::string scrambled = read_bytes(tmp.file("stale"));
  EXPECT_EQ(scrambled.size(), original().size());
  EXPECT_NE(scrambled, original());
  ASSERT_EQ(scramble_file(tmp.file("stale").c_str(), tmp.file("back").c_str()), 0);
  EXPECT_EQ(read_bytes(tmp.file("back")), original());

  write_bytes(tmp.file("empty"), "");
  EXPECT_EQ(scramble_file(tmp.file("empty").c_str(), tmp.file("out").c_str()), 0);
  EXPECT_EQ(read_bytes(tmp.file("out")), "");
}

TEST_F(Scramble, ReportsFilesThatCannotBeOpenedOrWritten) {
  write_bytes(tmp.file("a"), original());
  EXPECT_EQ(scramble_file(tmp.file("missing").c_str(), tmp.file("out").c_str()), -1);
  EXPECT_EQ(scramble_file(tmp.file("a").c_str(), (tmp.path() + "/no/out").c_str()), -1);
  EXPECT_EQ(scramble_file(nullptr, tmp.file("out").c_str()), -1);
  plat::fs_test::FailNth fail(0, plat::fs_test::kWrite, true, ENOSPC);
  EXPECT_EQ(scramble_file(tmp.file("a").c_str(), tmp.file("out").c_str()), -1);
  EXPECT_GT(fail.fired(), 0);
}

}  // namespace
}  // namespace qd
