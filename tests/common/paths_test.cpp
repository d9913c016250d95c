/*
 * Tests path helpers that split, resolve, complete and probe file names, for drive, UNC and
 * slash-rooted paths alike. Most tests walk a table of cases and name the current one with
 * SCOPED_TRACE, so a failure shows which input broke. The text tests use an overridden current
 * directory where the result depends on it, which lets drive paths be checked on a host without
 * drives. The probing tests work in a temporary directory and also compare its listing, since a
 * probe must leave nothing behind.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/fs/cwd.h"
#include "platform/fs/fs_fault.h"
#include "tests/support/dir_listing.h"
#include "tests/support/temp_dir.h"

namespace qd {
namespace {

using plat::fs::CwdOverride;
using qd_test::listing;
using qd_test::read_bytes;
using qd_test::TempDir;
using qd_test::write_bytes;

TEST(Fnsplit, SplitsIntoDriveDirectoryNameAndExtension) {
  // Leading blanks are skipped, and the last dot after the last separator starts the extension, so
  // "a.b\c" has none. A final "." or ".." counts as directory text, not as a name. The extension
  // keeps its dot and at most three more characters, which turns ".html" into ".htm".
  const struct {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
    // Sum of the parts found: 16 drive, 8 directory, 4 name, 2 extension, 1 wildcard in the name
    // or extension. "C:\d\?" gives 16 + 8 + 4 + 1 = 29, while the star in "dir*\x.dat" adds
    // nothing and leaves 14.
    int bits;
  } kCases[] = {
      {"  C:\\dir\\sub\\file.txt", "C:", "\\dir\\sub\\", "file", ".txt", 30},
      {"file*.t?t", "", "", "file*", ".t?t", 7},
      {"C:name.ext", "C:", "", "name", ".ext", 22},
      {"file.", "", "", "file", ".", 6},
      {"..", "", "..", "", "", 8},
      {".", "", ".", "", "", 8},
      {"dir\\.", "", "dir\\.", "", "", 8},
      {"dir/..", "", "dir/..", "", "", 8},
      {"C:..", "C:", "..", "", "", 24},
      {"archive.tar.gz", "", "", "archive.tar", ".gz", 6},
      {"page.html", "", "", "page", ".htm", 6},
      {"a.b\\c", "", "a.b\\", "c", "", 12},
      {"C:\\", "C:", "\\", "", "", 24},
      {"C:", "C:", "", "", "", 16},
      {"dir/", "", "dir/", "", "", 8},
      {"\\\\srv\\share\\f.dat", "", "\\\\srv\\share\\", "f", ".dat", 14},
      {"/home/u/Run1.WFX", "", "/home/u/", "Run1", ".WFX", 14},
      {"x\\*.wfx", "", "x\\", "*", ".wfx", 15},
      {"dir*\\x.dat", "", "dir*\\", "x", ".dat", 14},
      {"C:\\d\\?", "C:", "\\d\\", "?", "", 29},
      {"", "", "", "", "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // The buffers start as "x" so that a part which is absent must be written as an empty string,
    // not merely left alone.
    char drive[kDriveBuf] = "x", dir[kDirBuf] = "x", name[kNameBuf] = "x", ext[kExtBuf] = "x";
    EXPECT_EQ(fnsplit(c.path, drive, dir, name, ext), c.bits);
    EXPECT_STREQ(drive, c.drive);
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(ext, c.ext);
    // Each output may be null, and the returned bits must not depend on which parts the caller
    // asks for.
    EXPECT_EQ(fnsplit(c.path, nullptr, nullptr, nullptr, nullptr), c.bits);
  }
}

TEST(Fnsplit, CutsOverlongPartsToTheirBuffers) {
  const std::string long_name(300, 'n');
  char dir[kDirBuf], name[kNameBuf];
  // Two limits apply in turn: the path is read up to 260 characters, then each part is cut to its
  // own buffer. After "d\" that leaves 258 of the 300 letters, of which the name keeps 255.
  EXPECT_EQ(fnsplit(("d\\" + long_name).c_str(), nullptr, dir, name, nullptr), 12);
  EXPECT_STREQ(dir, "d\\");
  EXPECT_EQ(std::string(name), std::string(kMaxName, 'n'));  // 258 taken, 255 kept

  // The directory with its separator fills all 260 characters, so the "f" behind it is never read
  // and the name bit stays clear.
  const std::string long_dir = std::string(259, 'd') + "\\";
  EXPECT_EQ(fnsplit((long_dir + "f").c_str(), nullptr, dir, name, nullptr), 8);
  EXPECT_EQ(std::string(dir), std::string(kMaxDir, 'd'));  // the path itself stops at 260
}

TEST(Fullpath, ResolvesAgainstTheCurrentDirectory) {
  const struct {
    // An empty optional stands for a current directory that cannot be read. Relative paths then
    // fail, but "C:\x" still resolves because it does not need one.
    std::optional<std::string> cwd;
    const char* path;
    const char* want;  // nullptr: no result
  } kCases[] = {
      {"D:\\w", "C:\\a\\.\\b\\..\\c\\", "C:\\a\\c"},
      {"D:\\w", "C:\\..", nullptr},
      {"D:\\w", "C:", "D:\\w"},
      {"D:\\w", "C:\\", "C:\\"},
      {"D:\\w", "C:\\a\\..", "C:\\"},
      {"D:\\w", "x\\y.dat", "D:\\w\\x\\y.dat"},
      {"D:\\w\\", "x", "D:\\w\\x"},
      {"D:\\w", ".", "D:\\w"},
      {"D:\\w", "..\\up", "D:\\up"},
      {"D:\\w", "..\\..\\up", nullptr},
      {"D:\\w", "\\root\\f", "D:\\root\\f"},
      {"D:\\w", "C:/a/b/", "C:/a/b"},
      {"D:\\w", "C:\\a\\\\b", "C:\\a\\\\b"},
      {"D:\\w", "\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
      {"D:\\w", "\\\\srv\\share\\..", nullptr},
      {"/home/u", "run.dat", "/home/u/run.dat"},
      {"/home/u", "../v/./run.dat", "/home/v/run.dat"},
      {"/home/u", "/tmp/../x", "/x"},
      {"/home/u", "/a/..", "/"},
      {"/home/u", "/..", nullptr},
      {"/home/u", "\\data\\x", "\\data\\x"},
      {std::nullopt, "x", nullptr},
      {std::nullopt, "C:\\x", "C:\\x"},
      {"D:\\" + std::string(600, 'w'), "x", nullptr},
  };
  for (const auto& c : kCases) {
    // The directory is cut to 20 characters because one case uses a directory of over 600.
    SCOPED_TRACE(std::string(c.cwd.value_or("<unreadable>")).substr(0, 20) + " | " + c.path);
    CwdOverride cwd(c.cwd);
    // With a null buffer the result is allocated, whatever the size argument says, and the caller
    // must free it.
    char* got = _fullpath(nullptr, c.path, 0);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    }
    std::free(got);
  }
}

TEST(Fullpath, CopiesIntoTheBufferOnlyWhenItFits) {
  CwdOverride cwd(std::string("D:\\w"));
  char buf[16] = "unchanged";
  EXPECT_EQ(_fullpath(buf, "C:\\a\\c", 7), buf);  // six characters and the terminator
  EXPECT_STREQ(buf, "C:\\a\\c");
  std::strcpy(buf, "unchanged");
  // One byte short must fail outright: a truncated path could name a different file, so the buffer
  // keeps its old text.
  EXPECT_EQ(_fullpath(buf, "C:\\a\\c", 6), nullptr);
  EXPECT_STREQ(buf, "unchanged");
}

TEST(Fullpath, UsesTheProcessDirectoryWithoutOverride) {
  TempDir tmp;
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  char* got = _fullpath(nullptr, "sub/../f.dat", 0);
  // Go back before any assertion, because a failing ASSERT leaves the test at once and the process
  // would stay in a directory about to go away.
  std::filesystem::current_path(saved);
  ASSERT_NE(got, nullptr);
  // The expected value is canonical since the system may report the directory with symbolic links
  // resolved. "sub" is never created, which shows that "sub/.." is folded without looking at the
  // disk.
  EXPECT_EQ(std::string(got), std::filesystem::canonical(tmp.path()).string() + "/f.dat");
  std::free(got);
}

TEST(GetDir, ResolvesThePathAndReturnsItsParts) {
  TempDir tmp;
  write_bytes(tmp.file("here.dat"), "x");
  // Both path and dir are input and output: dir supplies the base for a relative path and comes
  // back as the directory of the result. "sub\x.dat" with "c:\base\" becomes "c:\base\sub\x.dat",
  // and dir becomes "c:\base\sub\". When resolving fails, path and dir keep their text, yet the
  // name is still returned.
  const struct {
    const char* label;
    std::optional<std::string> cwd;
    std::string path, dir;
    bool with_name;
    std::string want_path, want_dir, want_name;
  } kCases[] = {
      {"relative", "D:\\w", "sub\\x.dat", "c:\\base\\", true, "c:\\base\\sub\\x.dat",
       "c:\\base\\sub\\", "x.dat"},
      {"case kept", "D:\\w", "Sub\\X.Dat", "C:\\Base\\", true, "C:\\Base\\Sub\\X.Dat",
       "C:\\Base\\Sub\\", "X.Dat"},
      {"absolute", "D:\\w", "C:\\a\\..\\b\\f.txt", "c:\\base\\", true, "C:\\b\\f.txt", "C:\\b\\",
       "f.txt"},
      {"directory only", "D:\\w", "C:\\data", "x\\", true, "C:\\data", "C:\\", "data"},
      {"directory with separator", "D:\\w", "C:\\data\\", "x\\", true, "C:\\data\\",
       "C:\\data\\", ""},
      {"unc kept", "D:\\w", "\\\\srv\\share\\f.dat", "c:\\base\\", true, "\\\\srv\\share\\f.dat",
       "\\\\srv\\share\\", "f.dat"},
      {"wildcards only joined", "D:\\w", "sub\\*.dat", "c:\\base\\", true, "c:\\base\\sub\\*.dat",
       "c:\\base\\sub\\", "*.dat"},
      {"missing bare name goes to dir", "D:\\w", "x.dat", "c:\\base\\", true, "c:\\base\\x.dat",
       "c:\\base\\", "x.dat"},
      {"missing bare name without name", "D:\\w", "x.dat", "c:\\base\\", false, "D:\\w\\x.dat",
       "c:\\base\\", ""},
      {"existing bare name", tmp.path(), "here.dat", "c:\\base\\", true, tmp.file("here.dat"),
       tmp.path() + "/", "here.dat"},
      {"bare name against unc dir", "D:\\w", "x.dat", "\\\\srv\\s\\", true, "\\\\srv\\s\\x.dat",
       "\\\\srv\\s\\", "x.dat"},
      {"bare name without extension", "D:\\w", "data", "c:\\base\\", true, "data", "c:\\base\\",
       "data"},
      {"unreadable directory stops", std::nullopt, "x.dat", "c:\\base\\", true, "x.dat",
       "c:\\base\\", "x.dat"},
      {"climb above root stops", "D:\\w", "C:\\..\\f.dat", "c:\\base\\", true, "C:\\..\\f.dat",
       "c:\\base\\", "f.dat"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    CwdOverride cwd(c.cwd);
    char path[kPathBuf], dir[kPathBuf], name[kNameBuf] = "";
    std::strcpy(path, c.path.c_str());
    std::strcpy(dir, c.dir.c_str());
    // A null name changes the outcome as well as the output: a missing "x.dat" then resolves
    // against the current directory, while dir keeps its base.
    get_dir(path, dir, c.with_name ? name : nullptr);
    EXPECT_EQ(std::string(path), c.want_path);
    EXPECT_EQ(std::string(dir), c.want_dir);
    EXPECT_EQ(std::string(name), c.want_name);
  }
}

TEST(GetDir, LeavesThePathWhenTheJoinedTextWouldOverflow) {
  CwdOverride cwd(std::string("D:\\w"));
  // The base has 3 + 240 + 1 = 244 characters and the path 28, so the joined text would need 272,
  // beyond the 260 that a path may have.
  const std::string base = "c:\\" + std::string(240, 'b') + "\\";
  char path[kPathBuf] = "some\\longer\\sub\\dir\\file.dat";
  char dir[kPathBuf];
  std::strcpy(dir, base.c_str());
  get_dir(path, dir, nullptr);
  EXPECT_STREQ(path, "some\\longer\\sub\\dir\\file.dat");
  EXPECT_EQ(std::string(dir), base);
  // Null for either argument must simply return; there is no result to compare, so surviving the
  // calls is the test.
  get_dir(nullptr, dir, nullptr);
  get_dir(path, nullptr, nullptr);
}

TEST(CheckFilepath, CompletesTypedPaths) {
  // The defaults fill in what the typed path lacks, but default_path replaces the whole text when
  // the name is missing or a wildcard. The directory may come with or without its final separator.
  // The bits describe the completed path, so "Data" reports 30 once drive, directory and extension
  // are added.
  const struct {
    const char* path;
    const char* default_path;
    const char* default_dir;
    const char* default_ext;
    const char* want;
    int bits;
  } kCases[] = {
      {"Data", nullptr, "c:\\d", ".wfx", "c:\\d\\Data.wfx", 30},
      {"  Data", nullptr, "c:\\d", ".wfx", "c:\\d\\Data.wfx", 30},
      {"run.set", nullptr, "c:\\d\\", ".wfx", "c:\\d\\run.set", 30},
      {"C:\\x\\Run", nullptr, "c:\\d", ".wfx", "C:\\x\\Run.wfx", 30},
      {"run", nullptr, "/data", ".wfx", "/data/run.wfx", 14},
      {"run", nullptr, nullptr, nullptr, "run", 4},
      {"*.wfx", "c:\\d\\def.wfx", "c:\\d", ".wfx", "c:\\d\\def.wfx", 30},
      {"*.wfx", nullptr, "c:\\d", ".wfx", "*.wfx", 3},
      {"c:\\d\\", "c:\\d\\auto.set", nullptr, ".wfx", "c:\\d\\auto.set", 30},
      {"c:\\x*\\f.wfx", nullptr, nullptr, ".set", "c:\\x*\\f.wfx", 26},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    char path[kPathBuf];
    std::strcpy(path, c.path);
    EXPECT_EQ(check_filepath(path, c.default_path, c.default_dir, c.default_ext), c.bits);
    EXPECT_STREQ(path, c.want);
  }
}

TEST(CheckFilepath, KeepsAPathThatWouldNotFitWithItsDefaults) {
  const std::string name(250, 'n');
  char path[kPathBuf];
  std::strcpy(path, name.c_str());
  // Completion is all or nothing: 11 + 1 + 250 + 4 = 266 characters do not fit, so even the
  // extension, which would fit alone, is not added. The result 4 describes the bare name as typed.
  EXPECT_EQ(check_filepath(path, nullptr, "c:\\data\\dir", ".wfx"), 4);
  EXPECT_EQ(std::string(path), name);
}

TEST(FindSpace, StopsAtBlankTabCtrlZOrTheEnd) {
  // The result points into the text itself, at the terminator when no stop character occurs, so an
  // empty string gives offset 0 and not null.
  const struct {
    const char* text;
    size_t offset;
  } kCases[] = {{"abc def", 3}, {"ab\tc", 2}, {"a\x1a b", 1}, {"abc", 3}, {"", 0}, {" x", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_space(c.text) - c.text, static_cast<ptrdiff_t>(c.offset));
  }
}

class Probes : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string in_tmp(const std::string& name) const { return tmp.file(name); }
  // The "missing" directory is never created, so a probe for this path has nowhere to put its
  // file.
  std::string missing_dir_file() const { return tmp.path() + "/missing/f.dat"; }
};

TEST_F(Probes, IsPathValidAcceptsExistingFilesWritableDirectoriesAndBareNames) {
  write_bytes(in_tmp("old.dat"), "old");
  const struct {
    std::string path;
    int want;
  } kCases[] = {
      {in_tmp("old.dat"), 1},
      {in_tmp("new.dat"), 1},
      {tmp.path() + "\\new.dat", 1},
      {"bare_name.dat", 1},
      {missing_dir_file(), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsPathValid(c.path.c_str()), c.want);
    // Checked after every case, so a leftover from one probe cannot hide behind the next; it also
    // shows that the tested file itself is not created.
    EXPECT_EQ(listing(tmp.path()), std::set<std::string>{"old.dat"});  // no probe left behind
  }
  EXPECT_EQ(IsPathValid(nullptr), 0);
}

TEST_F(Probes, ProbeNeverTouchesAFileOfTheProbeName) {
  // Occupies the name the probe would use, so the probe has to succeed without overwriting or
  // deleting a file that is already there.
  write_bytes(in_tmp("temp01.$$$"), "someone's data");
  EXPECT_EQ(IsPathValid(in_tmp("new.dat").c_str()), 1);
  char out[kPathBuf];
  EXPECT_EQ(GetValidPath(in_tmp("new.dat").c_str(), "/elsewhere/", out), 0);
  EXPECT_EQ(read_bytes(in_tmp("temp01.$$$")), "someone's data");
  EXPECT_EQ(listing(tmp.path()), std::set<std::string>{"temp01.$$$"});
}

TEST_F(Probes, FailingProbeCreationMeansNotWritable) {
  plat::fs_test::FailNth fail(0, plat::fs_test::kOpen, true, EACCES);
  EXPECT_EQ(IsPathValid(in_tmp("new.dat").c_str()), 0);
  // Proves that the refusal came from the injected open error and not from some earlier exit.
  EXPECT_GT(fail.fired(), 0);
}

TEST_F(Probes, GetValidPathFallsBackToTheDefaultDirectory) {
  const struct {
    std::string path;
    std::string want;
    // 1 reports that the directory given in the path was unusable and was replaced. A bare name
    // also gets the default directory but returns 0, as nothing was replaced.
    int rc;
  } kCases[] = {
      {in_tmp("f.dat"), in_tmp("f.dat"), 0},
      {missing_dir_file(), "/def/f.dat", 1},
      {"f.dat", "/def/f.dat", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    char out[kPathBuf] = "";
    EXPECT_EQ(GetValidPath(c.path.c_str(), "/def/", out), c.rc);
    EXPECT_EQ(std::string(out), c.want);
    EXPECT_TRUE(listing(tmp.path()).empty());
  }
  // The output may be null when just the verdict is wanted.
  EXPECT_EQ(GetValidPath(missing_dir_file().c_str(), "/def/", nullptr), 1);
}

TEST_F(Probes, MyGetFileWritabilityTestsWithoutChangingAnything) {
  write_bytes(in_tmp("old.dat"), "keep me");
  std::filesystem::create_directory(in_tmp("sub"));
  const struct {
    std::string path;
    int32_t writable;
  } kCases[] = {
      {in_tmp("old.dat"), 1},
      {in_tmp("new.dat"), 1},
      {missing_dir_file(), 0},
      {in_tmp("sub"), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // Starting at -1, a value neither answer uses, shows that the call stores a result in each
    // case. "Not writable" is such an answer and not an error, so the return value stays 0 even
    // for a directory.
    int32_t writable = -1;
    EXPECT_EQ(MyGetFileWritability(c.path.c_str(), &writable), 0);
    EXPECT_EQ(writable, c.writable);
    EXPECT_EQ(read_bytes(in_tmp("old.dat")), "keep me");
    EXPECT_EQ(listing(tmp.path()), (std::set<std::string>{"old.dat", "sub"}));
  }
}

TEST_F(Probes, MyGetFileWritabilityReportsAFailingExistenceTest) {
  plat::fs_test::FailNth fail(0, plat::fs_test::kStat, false, EIO);
  // Starts as 1 so that the final 0 must come from the call: on an error the caller must not be
  // left with a stale "writable".
  int32_t writable = 1;
  EXPECT_EQ(MyGetFileWritability(in_tmp("x.dat").c_str(), &writable), -93);
  EXPECT_EQ(writable, 0);
}

}  // namespace
}  // namespace qd
