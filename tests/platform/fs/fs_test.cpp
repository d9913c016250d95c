/*
 * Tests the file layer against a real temporary folder: path spelling, streams, descriptors,
 * listing, disk space, folders and copying. The calls go through a replaceable table of
 * operations; an fs_test::FailNth object makes a chosen call fail while it lives and puts the real
 * ones back at the end of its block. Refused calls leave their reason in last_error(), which has
 * to be read before another call fails. Copying is run with a failure at one call after another.
 */
#include "platform/fs/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>
#include <cerrno>

#include "platform/fs/fs_fault.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace plat::fs {
namespace {

using qd_test::read_bytes;
using qd_test::TempDir;
using qd_test::write_bytes;

TEST(Fs, OsPathTurnsBackslashesIntoSlashesAndKeepsCase) {
  EXPECT_EQ(os_path("C:\\Data\\Run1.WFX"), "C:/Data/Run1.WFX");
  EXPECT_EQ(os_path("/tmp/a\\b"), "/tmp/a/b");
}

TEST(Fs, StreamReadsWritesAndSeeksThroughTheSeam) {
  TempDir dir;
  const std::string p = dir.file("s.txt");
  FILE* w = open_stream(p.c_str(), "wb");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(std::fwrite("hello world", 1, 11, w), 11u);
  ASSERT_EQ(std::fclose(w), 0);

  FILE* r = open_stream((dir.path() + "\\s.txt").c_str(), "rb");  // backslash accepted
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(std::fseek(r, 6, SEEK_SET), 0);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, 5, r), 5u);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(std::ftell(r), 11);
  std::fclose(r);

  FILE* a = open_stream(p.c_str(), "ab");
  ASSERT_NE(a, nullptr);
  std::fputs("!", a);
  std::fclose(a);
  EXPECT_EQ(read_bytes(p), "hello world!");
}

TEST(Fs, InjectedWriteFailureReachesTheStreamAndTheLastError) {
  TempDir dir;
  const std::string p = dir.file("f.txt");
  FILE* w = open_stream(p.c_str(), "wb");
  ASSERT_NE(w, nullptr);
  {
    // fputs only fills the stream's buffer, so the write to the file, and with it the injected
    // failure, comes at fflush. The first argument 0 lets no write through before the failing one.
    fs_test::FailNth fail(0, fs_test::kWrite, false, ENOSPC);
    std::fputs("data", w);
    EXPECT_NE(std::fflush(w), 0);
    EXPECT_EQ(fail.fired(), 1);
    EXPECT_EQ(last_error(), ENOSPC);
  }
  std::fclose(w);
  EXPECT_FALSE(error_text(ENOSPC).empty());
}

TEST(Fs, FailNthCountsCallsAndRestoresTheRealOnes) {
  TempDir dir;
  const std::string p = dir.file("x");
  write_bytes(p, "abc");
  {
    // The count starts at 0, so 1 lets the first open pass, fails the second and leaves the third
    // alone. The close calls in between are of another kind and do not count: calls() is 3, not 5.
    fs_test::FailNth fail(1, fs_test::kOpen);
    const int first = open(p.c_str(), O_RDONLY);
    EXPECT_GE(first, 0);
    ops().close(first);
    EXPECT_LT(open(p.c_str(), O_RDONLY), 0);
    const int third = open(p.c_str(), O_RDONLY);  // only once
    EXPECT_GE(third, 0);
    ops().close(third);
    EXPECT_EQ(fail.calls(), 3);
    EXPECT_EQ(fail.fired(), 1);
  }
  {
    // With true as the third argument the failure lasts from the chosen call on, not for that one
    // call.
    fs_test::FailNth fail(0, fs_test::kOpen, true);
    EXPECT_LT(open(p.c_str(), O_RDONLY), 0);
    EXPECT_LT(open(p.c_str(), O_RDONLY), 0);
    EXPECT_EQ(fail.fired(), 2);
  }
  const int fd = open(p.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  ops().close(fd);
}

TEST(Fs, ExistenceSizeAndReadOnly) {
  TempDir dir;
  const std::string p = dir.file("ro");
  EXPECT_FALSE(exists(p.c_str()));
  EXPECT_EQ(file_size(p.c_str()), -1);
  write_bytes(p, std::string(1234, 'x'));
  EXPECT_TRUE(exists(p.c_str()));
  EXPECT_EQ(file_size(p.c_str()), 1234);
  EXPECT_FALSE(read_only(p.c_str()));
  chmod(p.c_str(), 0444);
  EXPECT_TRUE(read_only(p.c_str()));
  EXPECT_EQ(open_stream(p.c_str(), "zz"), nullptr);
}

// Opening to read never waits for a FIFO's writer and takes regular files and devices only.
TEST(Fs, ListFilesNamesRegularFilesOnly) {
  TempDir dir;
  write_bytes(dir.file("a.txt"), "1");
  write_bytes(dir.file("$$b"), "");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.file("a.txt").c_str(), dir.file("link").c_str()), 0);
  // The old entry must be gone afterwards: the list is replaced, not added to.
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(list_files((dir.path() + "\\").c_str(), &names));
  // A folder is read in no fixed order. The link is listed because it leads to a regular file,
  // while sub is left out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"$$b", "a.txt", "link"}));
  EXPECT_FALSE(list_files(dir.file("missing").c_str(), &names));
  EXPECT_EQ(last_error(), ENOENT);
}

TEST(Fs, OpenExistingRefusesFifosAndFoldersWithoutBlocking) {
  TempDir dir;
  const std::string file = dir.file("f");
  write_bytes(file, "abc");
  ASSERT_TRUE(qd_test::make_fifo(dir.file("pipe")));
  // A blocking open of a FIFO for reading waits for a writer, and none comes here, so the watchdog
  // has to be up before the first case.
  qd_test::Watchdog watchdog;
  const struct { std::string path; int flags; int error; } kCases[] = {
      {file, O_RDONLY, 0},          {file, O_RDWR, 0},
      {"/dev/null", O_RDONLY, 0},   {dir.file("pipe"), O_RDONLY, ENXIO},
      {dir.file("pipe"), O_RDWR, ENXIO}, {dir.path(), O_RDONLY, EISDIR},
      {dir.file("none"), O_RDONLY, ENOENT}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const int fd = open_existing(c.path.c_str(), c.flags);
    if (c.error == 0) {
      ASSERT_GE(fd, 0);
      // A non-blocking flag used to get past a FIFO would stay on the descriptor and change later
      // reads, so it must be off by now.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // reads wait as usual
      ::close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(last_error(), c.error);
    }
  }
  FILE* f = open_stream(dir.file("pipe").c_str(), "rb");  // read streams follow the same rule
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(regular_file(dir.file("pipe").c_str()));
  EXPECT_FALSE(regular_file(dir.path().c_str()));
  EXPECT_TRUE(regular_file(file.c_str()));
  {
    // When the type of the opened file cannot be read, the open is refused as a whole.
    plat::fs_test::FailNth fail(0, plat::fs_test::kStat);  // the check of the open descriptor
    EXPECT_EQ(open_existing(file.c_str(), O_RDONLY), -1);
    EXPECT_EQ(fail.fired(), 1);
  }
}

// Ignores the path, so even a folder that does not exist gets this answer.
int fake_space(const char*, long long* total, long long* free_bytes) {
  *total = 100;
  *free_bytes = 42;
  return 0;
}

TEST(Fs, DiskSpaceOfAFolderAndItsTestSeam) {
  TempDir dir;
  long long total = -1, free_bytes = -1;
  ASSERT_EQ(disk_space(dir.path().c_str(), &total, &free_bytes), 0);
  EXPECT_GT(total, 0);
  EXPECT_GE(free_bytes, 0);
  EXPECT_LE(free_bytes, total);
  EXPECT_EQ(disk_space((dir.path() + "/none/deeper").c_str(), &total, &free_bytes), -1);
  EXPECT_EQ(last_error(), ENOENT);
  EXPECT_EQ(disk_space(nullptr, &total, &free_bytes), -1);
  (void)set_disk_space_fn(fake_space);
  ASSERT_EQ(disk_space("anything", &total, &free_bytes), 0);
  EXPECT_EQ(free_bytes, 42);
  (void)set_disk_space_fn(nullptr);
  ASSERT_EQ(disk_space(dir.path().c_str(), &total, &free_bytes), 0);
  // Null brings back the real query, whose total cannot be the made-up 100 bytes.
  EXPECT_NE(total, 100);
}

TEST(Fs, MakeDirCreatesOneLevelAndKeepsTheError) {
  TempDir dir;
  const std::string sub = dir.file("Sub");
  EXPECT_FALSE(is_dir(sub.c_str()));
  ASSERT_EQ(make_dir((dir.path() + "\\Sub").c_str()), 0);
  EXPECT_TRUE(is_dir(sub.c_str()));
  EXPECT_EQ(make_dir(sub.c_str()), -1);
  EXPECT_EQ(last_error(), EEXIST);
  EXPECT_EQ(make_dir(dir.file("no/parent").c_str()), -1);
  EXPECT_EQ(last_error(), ENOENT);
  write_bytes(dir.file("file"), "x");
  EXPECT_FALSE(is_dir(dir.file("file").c_str()));
  {
    fs_test::FailNth fail(0, fs_test::kMkdir, false, EACCES);
    EXPECT_EQ(make_dir(dir.file("denied").c_str()), -1);
    EXPECT_EQ(fail.fired(), 1);
  }
  // The error must outlast the fault object, whose end puts the real calls back.
  EXPECT_EQ(last_error(), EACCES);
  EXPECT_FALSE(is_dir(dir.file("denied").c_str()));
}

TEST(Fs, CopyFileReplacesTheTargetWholeOrNotAtAll) {
  TempDir dir;
  const std::string from = dir.file("from"), to = dir.file("to");
  const std::string big(200000, 'n');   // more than one read's chunk
  write_bytes(from, big);
  write_bytes(to, "old");
  // Round n lets n calls pass and fails the next one, so the steps of the copy are broken one
  // after another. When n reaches the number of calls the copy makes, nothing fires, the copy must
  // succeed and the loop ends.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    write_bytes(to, "old");
    bool ok = false;
    int fired = 0;
    {
      fs_test::FailNth fail(n);
      ok = copy_file(from.c_str(), to.c_str());
      fired = fail.fired();
    }
    const std::string now = read_bytes(to);
    EXPECT_TRUE(now == "old" || now == big);
    // A half-made copy would lie under this name beside the target, and a failed round must not
    // leave it behind.
    EXPECT_FALSE(exists((to + ".TMP").c_str()));
    if (fired == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(now, big);
      break;
    }
  }
  EXPECT_FALSE(copy_file(dir.file("missing").c_str(), to.c_str()));
  EXPECT_EQ(last_error(), ENOENT);
  EXPECT_EQ(read_bytes(to), big);
  EXPECT_FALSE(copy_file(from.c_str(), dir.file("no/such/dir/to").c_str()));
  EXPECT_EQ(read_bytes(from), big);
}

}  // namespace
}  // namespace plat::fs
