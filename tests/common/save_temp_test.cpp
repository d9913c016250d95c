#include "common/save_temp.h"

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

}  // namespace
