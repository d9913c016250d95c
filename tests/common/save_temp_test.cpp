#include "common/save_temp.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/dead_process.h"
#include "tests/support/dir_listing.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SaveTemp, NamesCarryTheProcessAndTheSerial) {
  EXPECT_EQ(qd::save_temp_path("/d", "ini$$", 7, ".TMP"),
            "/d/ini$$" + std::to_string(getpid()) + "_7.TMP");
}

TEST(SaveTemp, OnlyLeftoversOfDeadProcessesAreRemoved) {
  qd_test::TempDir dir;
  const std::string dead = std::to_string(qd_test::dead_pid());
  const std::string self = std::to_string(getpid());
  const std::string gone = "ini$$" + dead + "_3.TMP";
  const std::set<std::string> kept = {
      "ini$$" + self + "_4.TMP",          // this process: perhaps a save of another thread
      "ini$$1_5.TMP",                     // a running process (of another user, too)
      "ini$$" + dead + "_6.TMP.set",      // other names
      "ini$$" + dead + "_6.tmp",
      "xini$$" + dead + "_6.TMP",
      "ini$$" + dead + "_.TMP",
      "ini$$" + dead + ".TMP",
      "ini$$x" + dead + "_6.TMP",
      ".wfx" + dead + "_6.TMP",           // another save's pattern
      "tpxm.ini",
  };
  qd_test::write_bytes(dir.file(gone), "cut");
  for (const std::string& n : kept) qd_test::write_bytes(dir.file(n), "keep");
  // a folder and a link of the pattern are never removed, nor what the link points to
  const std::string folder = "ini$$" + dead + "_7.TMP";
  const std::string link = "ini$$" + dead + "_8.TMP";
  std::filesystem::create_directory(dir.file(folder));
  std::filesystem::create_symlink(dir.file("tpxm.ini"), dir.file(link));

  EXPECT_EQ(qd::remove_stale_save_temps(dir.path(), "ini$$", ".TMP"), 1);
  std::set<std::string> want = kept;
  want.insert(folder);
  want.insert(link);
  EXPECT_EQ(qd_test::listing(dir.path()), want);
  EXPECT_EQ(qd_test::read_bytes(dir.file("tpxm.ini")), "keep");
  EXPECT_EQ(qd::remove_stale_save_temps(dir.file("missing"), "ini$$", ".TMP"), 0);
}

// A writer whose process id means nothing here (another PID namespace, a container) still
// holds the lock of its temporary file: the file is kept. A save's own file is locked while the
// save runs and free once it is published.
TEST(SaveTemp, ALockedFileIsKeptWhateverItsNameSays) {
  qd_test::TempDir dir;
  const std::string dead = std::to_string(qd_test::dead_pid());
  const struct {
    const char* what;
    bool locked;
    bool removed;
  } kCases[] = {{"locked by a live writer", true, false}, {"nobody holds its lock", false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("ini$$" + dead + "_9.TMP");
    qd_test::write_bytes(path, "being written");
    int holder = -1;
    if (c.locked) {
      holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      struct flock lk{};
      lk.l_type = F_WRLCK;
      lk.l_whence = SEEK_SET;
      ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lk), 0);
    }
    EXPECT_EQ(qd::remove_stale_save_temps(dir.path(), "ini$$", ".TMP"), c.removed ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(path), !c.removed);
    if (holder >= 0) ::close(holder);
    std::filesystem::remove(path);
  }
  // the lock of a save's own file, seen from another open file description
  qd::SaveTemp temp("ini$$", ".TMP");
  ASSERT_TRUE(temp.create(dir.file("tpxm.ini")));
  auto locked = [](const std::string& p) {
    const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lk{};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    const bool taken = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
    if (fd >= 0) ::close(fd);
    return taken;
  };
  EXPECT_TRUE(locked(temp.path()));
  ASSERT_TRUE(temp.publish());
  EXPECT_FALSE(locked(dir.file("tpxm.ini")));
}

}  // namespace
