/*
 * Exercises the file_class record and its operations against real files in a temporary folder,
 * with system failures injected where the disk would not give them on request. The fixture holds
 * one record and one 14-byte CRLF file; tests move the record between empty, open and closed and
 * compare return values, the record's error and state, and the bytes on disk. Failures come from
 * FailNth or from entries replaced in the table of system calls through plat::fs::set_ops, which
 * is put back within the same test. GenWrFileErr outlives a test and keeps the first write
 * failure, so a test that causes one sets it back to 0.
 */
#include "common/file_class.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/fs_fault.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace qd {
namespace {

using plat::fs_test::FailNth;
using qd_test::read_bytes;
using qd_test::TempDir;
using qd_test::write_bytes;

// Lies apart from -1, the failure result, and from the exact counts in the table, so it cannot be
// mistaken for a wanted value.
constexpr int64_t kAnyHandle = -100;  // a result that must be a descriptor (>= 0)

// Each test starts with a fresh file of 14 bytes (two lines of 5 letters plus CR LF) and an empty
// record; sizes and offsets wanted below, such as 14 or 12, rest on that content.
class FileClassTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("data.txt");
    write_bytes(path_, "hello\r\nworld\r\n");
    create_empty_file(&f_);
  }
  // Tests also call this in the middle of a loop to drop the record's descriptor. A second call
  // does nothing, since close_file leaves the state at kFileClosed.
  void TearDown() override {
    if (f_.state == kFileOpen) close_file(&f_);
  }
  // Puts the record into state 0, 1 or 2 on the fixture's file.
  void enter_state(int32_t state) {
    // The record must come in empty: open_file refuses one that is open or closed. The closed
    // state is reached by opening and closing, so that the record holds a name that reopen_file
    // can use.
    if (state == kFileEmpty) return;
    ASSERT_GE(open_file(&f_, path_.c_str()), 0);
    if (state == kFileClosed) {
      ASSERT_EQ(close_file(&f_), 0);
    }
  }

  TempDir dir_;
  std::string path_;
  file_class f_{};
};

// Runs each operation on an empty, an open and a closed record and checks result, error and state
// together. Error 4 answers an empty record, and 5 an attempt to open or create with a record
// already in use. A closed record refuses reads, writes and seeks with -1 but error 0, so callers
// must look at the result and not at the error alone.
TEST_F(FileClassTest, EveryOperationAnswersByState) {
  const std::string other = dir_.file("other.txt");
  char text[kFileNameSize];
  char buf[64];
  using Op = std::function<int64_t(file_class*)>;
  // The wanted counts are bytes in the file: write_file_c of "a\n" gives 3 because LF becomes CR
  // LF, and writef of 42 and a newline gives 4. seek_file64 by -2 from the end gives 14 - 2 = 12.
  const struct {
    const char* name;
    Op op;
    int64_t want[3];        // result in state 0, 1, 2
    int32_t want_error[3];  // error after the call
    int32_t want_state[3];  // state after the call
  } kCases[] = {
      {"get_filename", [&](file_class* f) { return get_filename(f, text); }, {-1, 0, 0}, {4, 0, 0}, {0, 1, 2}},
      {"dup_file", [&](file_class* f) {
         // The descriptor belongs to the caller, so it is closed here; the record's own handle is
         // another one.
         const int fd = dup_file(f);
         if (fd >= 0) ::close(fd);
         return fd;
       }, {-1, kAnyHandle, kAnyHandle}, {4, 7, 7}, {0, 1, 2}},  // the record is left as it was
      {"open_file", [&](file_class* f) { return open_file(f, path_.c_str()); }, {kAnyHandle, -1, -1}, {0, 5, 5}, {1, 1, 2}},
      {"create_file", [&](file_class* f) { return create_file(f, other.c_str()); }, {kAnyHandle, -1, -1}, {0, 5, 5}, {1, 1, 2}},
      {"reopen_file", [](file_class* f) { return reopen_file(f); }, {-1, kAnyHandle, kAnyHandle}, {4, 0, 0}, {0, 1, 1}},
      {"close_file", [](file_class* f) { return close_file(f); }, {-1, 0, 0}, {4, 0, 0}, {0, 2, 2}},
      {"close_and_free", [](file_class* f) { return close_and_free(f); }, {-1, 0, 0}, {4, 0, 0}, {0, 0, 0}},
      {"unlink_file", [](file_class* f) { return unlink_file(f); }, {-1, 0, 0}, {4, 0, 0}, {0, 0, 0}},
      {"read_file", [&](file_class* f) { return read_file(f, buf, 5); }, {-1, 5, -1}, {4, 0, 0}, {0, 1, 2}},
      {"read_file64", [&](file_class* f) { return read_file64(f, buf, 5); }, {-1, 5, -1}, {4, 0, 0}, {0, 1, 2}},
      {"read_file_c", [&](file_class* f) { return read_file_c(f, buf, sizeof buf); }, {-1, 6, -1}, {4, 0, 0}, {0, 1, 2}},
      {"read_compressed", [&](file_class* f) { return read_compressed(f, buf, 5); }, {-1, 5, -1}, {4, 0, 0}, {0, 1, 2}},
      {"write_file", [](file_class* f) { return write_file(f, "xy", 2); }, {-1, 2, -1}, {4, 0, 0}, {0, 1, 2}},
      {"write_file64", [](file_class* f) { return write_file64(f, "xy", 2); }, {-1, 2, -1}, {4, 0, 0}, {0, 1, 2}},
      {"write_file_c", [](file_class* f) { return write_file_c(f, "a\n"); }, {-1, 3, -1}, {4, 0, 0}, {0, 1, 2}},
      {"writef", [](file_class* f) { return writef(f, "%d\n", 42); }, {-1, 4, -1}, {4, 0, 0}, {0, 1, 2}},
      {"tell_file", [](file_class* f) { return tell_file(f); }, {-1, 0, -1}, {4, 0, 0}, {0, 1, 2}},
      {"tell_file64", [](file_class* f) { return tell_file64(f); }, {-1, 0, -1}, {4, 0, 0}, {0, 1, 2}},
      {"seek_file", [](file_class* f) { return seek_file(f, 3, 0); }, {-1, 3, -1}, {4, 0, 0}, {0, 1, 2}},
      {"seek_file64", [](file_class* f) { return seek_file64(f, -2, 2); }, {-1, 12, -1}, {4, 0, 0}, {0, 1, 2}},
      {"rewind_file", [](file_class* f) { return rewind_file(f); }, {-1, 0, -1}, {4, 0, 0}, {0, 1, 2}},
      {"end_file", [](file_class* f) { return end_file(f); }, {-1, 14, -1}, {4, 0, 0}, {0, 1, 2}},
      {"size_file", [](file_class* f) { return size_file(f); }, {-1, 14, -1}, {4, 0, 0}, {0, 1, 2}},
      {"size_file64", [](file_class* f) { return size_file64(f); }, {-1, 14, -1}, {4, 0, 0}, {0, 1, 2}},
  };
  for (const auto& c : kCases) {
    for (int32_t state = 0; state < 3; ++state) {
      SCOPED_TRACE(testing::Message() << c.name << " in state " << state);
      // The operation before may have left the record open and the file changed or deleted, so
      // descriptor, file and record are all set up anew for each state.
      TearDown();
      write_bytes(path_, "hello\r\nworld\r\n");
      create_empty_file(&f_);
      enter_state(state);
      f_.error = 7;  // a stale key, so that every call must set its own
      const int64_t got = c.op(&f_);
      if (c.want[state] == kAnyHandle) {
        EXPECT_GE(got, 0);
      } else {
        EXPECT_EQ(got, c.want[state]);
      }
      EXPECT_EQ(f_.error, c.want_error[state]);
      EXPECT_EQ(f_.state, c.want_state[state]);
      // Only a record closed both before and after the call is held to this. reopen_file ends
      // open, and unlink_file, which removes the file, ends empty, so neither is checked here.
      if (state == kFileClosed && c.want_state[state] == kFileClosed) {
        EXPECT_EQ(read_bytes(path_), "hello\r\nworld\r\n") << "a refused call touched the file";
      }
    }
  }
}

// The two create functions report failure as 0 where the others return -1. delete_file has no
// result, so the test is only that it returns.
TEST_F(FileClassTest, NullRecordsAreRefused) {
  EXPECT_EQ(create_empty_file(nullptr), 0);
  EXPECT_EQ(create_file_class(nullptr, path_.c_str()), 0);
  EXPECT_EQ(open_file(nullptr, path_.c_str()), -1);
  EXPECT_EQ(read_file(nullptr, nullptr, 1), -1);
  EXPECT_EQ(close_file(nullptr), -1);
  delete_file(nullptr);
}

// Closing a closed record succeeds without effect. The reopened file is read from its start: five
// bytes give "hello", and the zeroed buffer supplies the terminator.
TEST_F(FileClassTest, CloseReopenKeepsNameAndCloseTwiceIsHarmless) {
  enter_state(kFileOpen);
  EXPECT_EQ(close_file(&f_), 0);
  EXPECT_EQ(close_file(&f_), 0);
  EXPECT_GE(reopen_file(&f_), 0);
  EXPECT_EQ(f_.state, kFileOpen);
  EXPECT_STREQ(f_.name, path_.c_str());
  char buf[8] = {};
  EXPECT_EQ(read_file(&f_, buf, 5), 5);
  EXPECT_STREQ(buf, "hello");
}

// The failure carries BFILE_REOPEN, not BFILE_OPEN, and the record does not fall back to empty.
TEST_F(FileClassTest, ReopenOfAVanishedFileFailsAndStaysClosed) {
  enter_state(kFileClosed);
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  EXPECT_EQ(reopen_file(&f_), -1);
  EXPECT_EQ(f_.error, BFILE_REOPEN);
  EXPECT_EQ(f_.state, kFileClosed);
}

// create_file_class answers 1 or 0, not a descriptor. On failure the record is empty, yet its name
// still holds the path that was tried.
TEST_F(FileClassTest, CreateFileClassOutcomes) {
  const std::string missing = dir_.file("missing.txt");
  const std::string dirpath = dir_.path();  // a folder is no file
  const struct { const char* name; std::string path; int32_t want, want_error, want_state; bool name_set; } kCases[] = {
      {"existing", path_, 1, 0, 1, true},
      {"missing", missing, 0, 6, 0, true},
      {"folder", dirpath, 0, 6, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    file_class f{};
    // The value only has to be non-null; nothing follows it. A record handed to create_file_class
    // may hold leftovers, and the call must not keep them.
    f.header = reinterpret_cast<qdfile_header*>(&f);  // any stale pointer is cleared
    EXPECT_EQ(create_file_class(&f, c.path.c_str()), c.want);
    EXPECT_EQ(f.error, c.want_error);
    EXPECT_EQ(f.state, c.want_state);
    EXPECT_EQ(f.header, nullptr);
    if (c.name_set) {
      EXPECT_STREQ(f.name, c.path.c_str());
    }
    // TearDown knows only f_, so a record local to a test has to close its own descriptor.
    if (f.state == kFileOpen) close_file(&f);
  }
}

// The state stays empty, and that is what lets the same record be used for another open_file.
TEST_F(FileClassTest, OpenFileOfMissingPathFails) {
  EXPECT_EQ(open_file(&f_, dir_.file("nope").c_str()), -1);
  EXPECT_EQ(f_.error, BFILE_OPEN);
  EXPECT_EQ(f_.state, kFileEmpty);
}

// A file this process may read but not write (another user's, or on a read-only mount) opens
// read-only; other failures of the read-write open stay failures.
TEST_F(FileClassTest, RefusedWriteAccessOpensReadOnly) {
  const struct { int error; bool opens; } kCases[] = {
      {EACCES, true}, {EPERM, true}, {EROFS, true}, {EIO, false}, {ENOENT, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    // The three ways to open by path go through the same cases: 0 is open_file, 1 is
    // create_file_class, 2 is reopen_file.
    for (int op = 0; op < 3; ++op) {
      SCOPED_TRACE(op);
      file_class f{};
      create_empty_file(&f);
      int32_t rc = 0;
      // reopen_file needs a closed record. It is prepared before the failure is armed, or this
      // open would use the failure up.
      if (op == 2) {  // reopen
        ASSERT_GE(open_file(&f, path_.c_str()), 0);
        ASSERT_EQ(close_file(&f), 0);
      }
      {
        // Fails one open with the given code and lets later ones through, so a read-only second
        // attempt can succeed. The block ends the injection before the record is used further.
        FailNth fail(0, plat::fs_test::kOpen, false, c.error);  // the first, read-write open
        // create_file_class returns 1 or 0, so its outcome is turned into the handle or -1 to
        // compare like the other two.
        rc = op == 0 ? open_file(&f, path_.c_str())
             : op == 1 ? (create_file_class(&f, path_.c_str()), f.error == 0 ? f.handle : -1)
                       : reopen_file(&f);
        EXPECT_EQ(fail.fired(), 1);
      }
      if (!c.opens) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(f.error, op == 2 ? BFILE_REOPEN : BFILE_OPEN);
        continue;
      }
      ASSERT_GE(rc, 0);
      EXPECT_EQ(f.state, kFileOpen);
      char buf[8] = {};
      EXPECT_EQ(read_file(&f, buf, 5), 5);
      EXPECT_STREQ(buf, "hello");
      EXPECT_EQ(write_file(&f, "x", 1), -1);  // the descriptor reads only
      // The refused write set the global, which keeps its first value; left standing, it would
      // hide the failure a later test causes.
      GenWrFileErr = 0;
      close_file(&f);
    }
  }
  EXPECT_EQ(read_bytes(path_), "hello\r\nworld\r\n");
}

// The same without injection: a user without root's rights opens root's 0644 file.
TEST_F(FileClassTest, OtherUsersReadableFileOpensForThatUser) {
  // Another user needs search permission on the folder before the mode of the file inside it
  // counts at all.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  const std::string path = path_;
  // The outcome comes back as a number: 1 means the open failed, 2 that the bytes read were wrong,
  // 0 that all went well.
  const int rc = qd_test::run_unprivileged([&path] {
    // Where the user running this may write the file, for instance because the tests already run
    // as its owner without root's rights, there is no refusal to observe and the case passes.
    if (::access(path.c_str(), W_OK) == 0) return 0;  // not another user's file here
    file_class f{};
    create_empty_file(&f);
    if (open_file(&f, path.c_str()) < 0) return 1;
    char buf[8] = {};
    if (read_file(&f, buf, 5) != 5 || std::strcmp(buf, "hello") != 0) return 2;
    close_file(&f);
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// What is not a regular file is refused at once: a FIFO without writer would block the open.
TEST_F(FileClassTest, FifosAndFoldersAreRefusedWithoutBlocking) {
  const std::string fifo = dir_.file("pipe");
  ASSERT_TRUE(qd_test::make_fifo(fifo));
  qd_test::Watchdog watchdog;
  for (const std::string& p : {fifo, dir_.path()}) {
    SCOPED_TRACE(p);
    file_class f{};
    create_empty_file(&f);
    EXPECT_EQ(open_file(&f, p.c_str()), -1);
    EXPECT_EQ(f.error, BFILE_OPEN);
    EXPECT_EQ(f.state, kFileEmpty);
  }
  // a file that becomes a FIFO between the check and the open
  enter_state(kFileClosed);
  // The record was opened on a regular file and closed; the same name now leads to a FIFO, so
  // reopen_file cannot rely on what the path was earlier.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ASSERT_TRUE(qd_test::make_fifo(path_));
  EXPECT_EQ(reopen_file(&f_), -1);
  EXPECT_EQ(f_.error, BFILE_REOPEN);
  // A closed record has no descriptor to duplicate, so dup_file has to open the name and must turn
  // down a FIFO as well.
  EXPECT_EQ(dup_file(&f_), -1);
}

// The open falls back to reading, and the lack of write access shows only at the first write, as
// BFILE_WRITE.
TEST_F(FileClassTest, ReadOnlyFilesOpenReadOnly) {
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  enter_state(kFileOpen);
  char buf[8];
  EXPECT_EQ(read_file(&f_, buf, 5), 5);
  EXPECT_EQ(write_file(&f_, "x", 1), -1);
  EXPECT_EQ(f_.error, BFILE_WRITE);
  ::chmod(path_.c_str(), 0644);
  GenWrFileErr = 0;
}

TEST_F(FileClassTest, PathsTooLongForTheNameAreRefused) {
  // The last part alone fills kFileNameSize characters and leaves no room for the terminator,
  // whatever the folder's length. The path must be refused, not cut, since a cut name would lead
  // to another file.
  const std::string longpath = dir_.path() + "/" + std::string(kFileNameSize, 'x');
  EXPECT_EQ(create_file(&f_, longpath.c_str()), -1);
  EXPECT_EQ(f_.error, BFILE_OPEN);
  EXPECT_EQ(f_.state, kFileEmpty);
}

// A backslash in the path acts as a separator when the file is reached, but the record keeps the
// spelling it was given. The file is then found as Run1.WFX inside the folder.
TEST_F(FileClassTest, NameKeepsCaseAndBackslashPathsReachTheFile) {
  const std::string mixed = dir_.path() + "\\Run1.WFX";
  ASSERT_GE(create_file(&f_, mixed.c_str()), 0);
  EXPECT_STREQ(f_.name, mixed.c_str());
  EXPECT_EQ(write_file(&f_, "abc", 3), 3);
  ASSERT_EQ(close_file(&f_), 0);
  EXPECT_EQ(read_bytes(dir_.file("Run1.WFX")), "abc");
}

// The name starts after the last backslash and ends before the last dot: "run.1.wfx" gives
// "run.1". A slash does not separate, so "/tmp/data/run.wfx" keeps its folders, and the dot in
// "C:\\dir.d\\file" does not count because it stands before the name.
TEST_F(FileClassTest, GetFilenameLooksOnlyForBackslashes) {
  const struct { const char* path; const char* want; } kCases[] = {
      {"C:\\data\\run1.wfx", "run1"},
      {"run.1.wfx", "run.1"},
      {"noext", "noext"},
      {"/tmp/data/run.wfx", "/tmp/data/run"},
      {"C:\\dir.d\\file", "file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    file_class f{};
    create_empty_file(&f);
    // The name and state are set by hand because get_filename needs no file on disk, only a record
    // that is not empty. The added 1 copies the terminator.
    std::memcpy(f.name, c.path, std::strlen(c.path) + 1);
    f.state = kFileClosed;
    char out[kFileNameSize];
    EXPECT_EQ(get_filename(&f, out), 0);
    EXPECT_STREQ(out, c.want);
  }
}

// Asking for 64 bytes of a 14-byte file gives 14; only the next read, which finds nothing, returns
// 0 with BFILE_EOF.
TEST_F(FileClassTest, ReadAtEndGivesEof) {
  enter_state(kFileOpen);
  char buf[64];
  EXPECT_EQ(read_file(&f_, buf, sizeof buf), 14);
  EXPECT_EQ(read_file(&f_, buf, sizeof buf), 0);
  EXPECT_EQ(f_.error, BFILE_EOF);
}

// A target before the start and an unknown origin (7) both fail with BFILE_TELL; there is no
// separate code for seeking.
TEST_F(FileClassTest, FailedSeekReportsTell) {
  enter_state(kFileOpen);
  EXPECT_EQ(seek_file(&f_, -5, 0), -1);
  EXPECT_EQ(f_.error, BFILE_TELL);
  EXPECT_EQ(seek_file(&f_, 0, 7), -1);
  EXPECT_EQ(f_.error, BFILE_TELL);
}

// The file is 3221225477 bytes long, above 2147483647, the largest 32-bit result. The 32-bit calls
// must answer -1 with BFILE_TELL, while the 64-bit ones give the true number.
TEST_F(FileClassTest, PositionsBeyond32BitsAreErrorsNotWraps) {
  ASSERT_EQ(::truncate(path_.c_str(), (int64_t{3} << 30) + 5), 0);  // sparse
  enter_state(kFileOpen);
  ASSERT_EQ(seek_file(&f_, 100, 0), 100);
  // The end can be reached but not reported in 32 bits, so end_file has to go back to 100, or a
  // caller that saw -1 would continue from a place it does not know.
  EXPECT_EQ(end_file(&f_), -1);
  EXPECT_EQ(f_.error, BFILE_TELL);
  EXPECT_EQ(tell_file(&f_), 100) << "the refused seek was not undone";
  EXPECT_EQ(size_file(&f_), -1);
  EXPECT_EQ(f_.error, BFILE_TELL);
  EXPECT_EQ(size_file64(&f_), (int64_t{3} << 30) + 5);
  EXPECT_EQ(tell_file64(&f_), 100);
  EXPECT_EQ(seek_file64(&f_, int64_t{3} << 30, 0), int64_t{3} << 30);
  // Here the position itself is valid and stays; only its report fails, and the write below lands
  // at 3 GiB.
  EXPECT_EQ(tell_file(&f_), -1);
  EXPECT_EQ(f_.error, BFILE_TELL);
  EXPECT_EQ(write_file(&f_, "edge", 4), 4);
  EXPECT_EQ(seek_file64(&f_, int64_t{3} << 30, 0), int64_t{3} << 30);
  char buf[8] = {};
  // Five bytes remain from 3 GiB to the end: the four just written and one zero byte of the
  // extended file. The comparison gives the length 5 so that this zero counts.
  EXPECT_EQ(read_file(&f_, buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), std::string("edge\0", 5));
}

class ReadLineTest : public FileClassTest {
 protected:
  // Needs an empty record, since open_file refuses any other; the loop below therefore resets f_
  // before each call.
  void with_bytes(const std::string& bytes) {
    write_bytes(path_, bytes);
    ASSERT_GE(open_file(&f_, path_.c_str()), 0);
  }
};

TEST_F(ReadLineTest, LinesEndAtCrAndFollowingLfOnly) {
  // n is the room per call, terminator included. With n = 4, "abc" just fits, so its CR and a
  // following LF must be consumed in the same call; otherwise the next call would return an empty
  // line. In the last case 2500 = 1099 + 1099 + 302, and the rest ends with the file, hence 303.
  const struct { const char* name; std::string bytes; uint32_t n; std::vector<std::pair<int32_t, std::string>> want; } kCases[] = {
      {"crlf", "ab\r\ncd\r\n", 128, {{3, "ab"}, {3, "cd"}, {-1, ""}}},
      {"cr_only", "ab\rcd\r", 128, {{3, "ab"}, {3, "cd"}, {-1, ""}}},
      {"mixed", "ab\rcd\r\n\ref", 128, {{3, "ab"}, {3, "cd"}, {1, ""}, {3, "ef"}, {-1, ""}}},
      {"long_line", "0123456789\r\n", 4, {{-3, "012"}, {-3, "345"}, {-3, "678"}, {2, "9"}, {-1, ""}}},
      {"cr_at_end_of_room_then_lf", "abc\r\nd\r\n", 4, {{4, "abc"}, {2, "d"}, {-1, ""}}},
      {"cr_at_end_of_room_then_text", "abc\rde\r", 4, {{4, "abc"}, {3, "de"}, {-1, ""}}},
      {"last_line_without_cr", "ab\r\nxyz", 128, {{3, "ab"}, {4, "xyz"}, {-1, ""}}},
      {"empty_file", "", 128, {{-1, ""}}},
      // lines as long as the room read on the stack, and longer ones
      {"line_filling_the_stack_room", std::string(1021, 'a') + "\r\nb", 1022,
       {{1022, std::string(1021, 'a')}, {2, "b"}, {-1, ""}}},
      {"line_beyond_the_stack_room", std::string(1500, 'x') + "\r\n", 2000,
       {{1501, std::string(1500, 'x')}, {-1, ""}}},
      {"long_line_in_large_pieces", std::string(2500, 'y'), 1100,
       {{-3, std::string(1099, 'y')}, {-3, std::string(1099, 'y')}, {303, std::string(302, 'y')}, {-1, ""}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    create_empty_file(&f_);
    with_bytes(c.bytes);
    for (const auto& [want, text] : c.want) {
      // The '#' filling makes a missing terminator show up as a wrong string.
      std::vector<char> buf(c.n, '#');
      const int32_t got = read_file_c(&f_, buf.data(), c.n);
      EXPECT_EQ(got, want);
      if (got == -1) {
        EXPECT_EQ(f_.error, BFILE_EOF);
        break;
      }
      EXPECT_EQ(f_.error, 0);
      EXPECT_STREQ(buf.data(), text.c_str());
    }
  }
}

// The result counts bytes written, not characters given: "one\ntwo\n" has 8 and yields 10. An LF
// that already follows a CR gets no second one, so "already\r\nthere\n" yields 16.
TEST_F(FileClassTest, WriteTextTurnsLfIntoCrLf) {
  const struct { const char* text; std::string want; int32_t want_result; } kCases[] = {
      {"one\ntwo\n", "one\r\ntwo\r\n", 10},
      {"already\r\nthere\n", "already\r\nthere\r\n", 16},
      {"\n\n", "\r\n\r\n", 4},
      {"none", "none", 4},
      {"", "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    file_class f{};
    // Every case creates the same path again, so the exact comparison also shows that create_file
    // drops the old content: 4 bytes follow a case of 16.
    ASSERT_GE(create_file(&f, path_.c_str()), 0);
    EXPECT_EQ(write_file_c(&f, c.text), c.want_result);
    ASSERT_EQ(close_file(&f), 0);
    EXPECT_EQ(read_bytes(path_), c.want);
  }
}

TEST_F(FileClassTest, WritefHasNoLengthLimit) {
  ASSERT_GE(create_file(&f_, path_.c_str()), 0);
  const std::string big(5000, 'q');
  // The extra 5 are '<', '>', '7' and the two bytes CR LF that the newline becomes.
  EXPECT_EQ(writef(&f_, "<%s>%d\n", big.c_str(), 7), 5000 + 5);
  ASSERT_EQ(close_file(&f_), 0);
  EXPECT_EQ(read_bytes(path_), "<" + big + ">7\r\n");
}

// Runs of blanks and tabs become one blank, CRs vanish and runs of LF become one LF, so "a  \t
// b\r\n\r\n\r\nc" turns into "a b\nc". A run at the start is shortened, not removed.
TEST_F(FileClassTest, ReadCompressedPacksText) {
  const struct { const char* name; const char* file; std::string bytes; std::string want; } kCases[] = {
      {"spec_sample", "a.txt", "a  \t b\r\n\r\n\r\nc", "a b\nc"},
      {"leading_blank_and_lf", "b.txt", " \n\nx", " \nx"},
      {"tabs_only", "c.txt", "\t\t\t", " "},
      {"cfg_inverted", "d.cfg", "k = 1\r\n\r\nv", "k = 1\nv"},
      {"CFG_inverted", "e.CFG", "x\t\ty", "x y"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string stored = c.bytes;
    const std::string fname(c.file);
    // Files ending in .cfg, in small or capital letters, hold every byte inverted, and
    // read_compressed turns them back before it packs. The test stores them that way.
    if (fname.ends_with(".cfg") || fname.ends_with(".CFG"))
      for (char& ch : stored) ch = static_cast<char>(~static_cast<unsigned char>(ch));
    const std::string p = dir_.file(c.file);
    write_bytes(p, stored);
    file_class f{};
    ASSERT_GE(open_file(&f, p.c_str()), 0);
    // One byte more than is read, which leaves room for the mark after the text even if nothing
    // were packed away.
    std::vector<char> buf(stored.size() + 1, '#');
    const int32_t got = read_compressed(&f, buf.data(), static_cast<int32_t>(stored.size()));
    EXPECT_EQ(got, static_cast<int32_t>(c.want.size()));
    EXPECT_EQ(std::string(buf.data(), c.want.size()), c.want);
    // The packed text is followed by a byte of value 1, not by a zero, and the returned count
    // leaves it out. The buffer is no C string, so callers must go by the count.
    EXPECT_EQ(buf[c.want.size()], 1);
    close_file(&f);
  }
}

TEST_F(FileClassTest, WriteFailureSetsErrorAndFirstGlobalOnly) {
  // A nonzero code makes later failures be ignored, so a value left from elsewhere would mask the
  // ENOSPC expected below.
  GenWrFileErr = 0;
  GenWrFileErrStr[0] = '\0';
  ASSERT_GE(create_file(&f_, path_.c_str()), 0);
  {
    FailNth fail(0, plat::fs_test::kWrite, false, ENOSPC);
    EXPECT_EQ(write_file(&f_, "abc", 3), -1);
    EXPECT_EQ(fail.fired(), 1);
  }
  EXPECT_EQ(f_.error, BFILE_WRITE);
  EXPECT_EQ(GenWrFileErr, ENOSPC);
  EXPECT_STREQ(GenWrFileErrStr, plat::fs::error_text(ENOSPC).c_str());
  {
    // This time the code is EIO. The record reports the failure again, but the global must still
    // name the first cause.
    FailNth fail(0, plat::fs_test::kWrite, false, EIO);
    EXPECT_EQ(write_file_c(&f_, "x\n"), -1);
  }
  EXPECT_EQ(GenWrFileErr, ENOSPC) << "a later failure replaced the first";
  // A successful write resets the record's error, but the global stays until the caller clears it.
  EXPECT_EQ(write_file(&f_, "ok", 2), 2);
  EXPECT_EQ(f_.error, 0);
  EXPECT_EQ(GenWrFileErr, ENOSPC) << "the class cleared the global";
  GenWrFileErr = 0;
}

// A write that the system accepts only in part: the rest must follow, not be dropped.
ssize_t g_short_calls = 0;
// Calls the system's write through kPosixOps; going through the installed table would lead back
// into this function.
ssize_t short_write(int fd, const void* buf, size_t n) {
  ++g_short_calls;
  return plat::fs::kPosixOps.write(fd, buf, n > 3 ? 3 : n);
}

TEST_F(FileClassTest, ShortWritesAreCompleted) {
  ASSERT_GE(create_file(&f_, path_.c_str()), 0);
  // A copy of the current table with one entry changed, so the other calls, such as the close,
  // work as before.
  plat::fs::Ops ops = plat::fs::ops();
  ops.write = short_write;
  const plat::fs::Ops previous = plat::fs::set_ops(ops);
  g_short_calls = 0;
  EXPECT_EQ(write_file(&f_, "0123456789", 10), 10);
  plat::fs::set_ops(previous);
  // Ten bytes at no more than 3 per call take 3 + 3 + 3 + 1, so four calls.
  EXPECT_EQ(g_short_calls, 4);
  ASSERT_EQ(close_file(&f_), 0);
  EXPECT_EQ(read_bytes(path_), "0123456789");
}

// A gathered write that the system accepts a few bytes at a time goes on inside the piece it
// stopped in; empty pieces are passed over.
ssize_t g_short_writevs = 0;
// The pieces are copied before their lengths are cut, because the caller's array is const and is
// needed unchanged to work out where to go on. Two slots bound the copy, so a call may take part
// of a piece or parts of two.
ssize_t short_writev(int fd, const struct iovec* v, int count) {
  ++g_short_writevs;
  // at most 3 bytes, from the first pieces
  struct iovec cut[2];
  int n = 0;
  size_t room = 3;
  for (int i = 0; i < count && n < 2 && room > 0; ++i) {
    if (v[i].iov_len == 0) continue;
    cut[n] = v[i];
    cut[n].iov_len = std::min(room, v[i].iov_len);
    room -= cut[n].iov_len;
    ++n;
  }
  return n == 0 ? 0 : plat::fs::kPosixOps.writev(fd, cut, n);
}

TEST_F(FileClassTest, PiecesAreWrittenWholeInOrder) {
  ASSERT_GE(create_file(&f_, path_.c_str()), 0);
  const WritePiece pieces[] = {{"ab", 2}, {"", 0}, {"cdefgh", 6}, {"i", 1}, {"", 0}};
  plat::fs::Ops ops = plat::fs::ops();
  ops.writev = short_writev;
  const plat::fs::Ops previous = plat::fs::set_ops(ops);
  g_short_writevs = 0;
  EXPECT_EQ(write_file_pieces(&f_, pieces, 5), 9);
  plat::fs::set_ops(previous);
  // The nine bytes leave as "ab" + "c", then "def", then "gh" + "i". The first call stops inside
  // the third piece and the second resumes there, so the writer must track an offset within a
  // piece and not just its index.
  EXPECT_EQ(g_short_writevs, 3);
  EXPECT_EQ(write_file_pieces(&f_, pieces, 0), 0);
  GenWrFileErr = 0;
  {
    // The kWrite failure reaches write_file_pieces too, and it ends in the record and the global
    // just as for write_file.
    FailNth fail(0, plat::fs_test::kWrite, false, ENOSPC);
    EXPECT_EQ(write_file_pieces(&f_, pieces, 1), -1);
  }
  EXPECT_EQ(f_.error, BFILE_WRITE);
  EXPECT_EQ(GenWrFileErr, ENOSPC);
  GenWrFileErr = 0;
  ASSERT_EQ(close_file(&f_), 0);
  EXPECT_EQ(read_bytes(path_), "abcdefghi");
}

// A positioned write puts its bytes at the offset, completes a short write and leaves the
// position where it was; a failure reaches the record and GenWrFileErr.
ssize_t g_short_pwrites = 0;
// Hands the offset through unchanged, so the caller must advance it itself after a short write.
ssize_t short_pwrite(int fd, const void* buf, size_t n, off_t at) {
  ++g_short_pwrites;
  return plat::fs::kPosixOps.pwrite(fd, buf, n > 3 ? 3 : n, at);
}

TEST_F(FileClassTest, WriteAtLeavesThePositionAndReportsFailures) {
  ASSERT_GE(create_file(&f_, path_.c_str()), 0);
  ASSERT_EQ(write_file(&f_, "0123456789", 10), 10);
  plat::fs::Ops ops = plat::fs::ops();
  ops.pwrite = short_pwrite;
  const plat::fs::Ops previous = plat::fs::set_ops(ops);
  g_short_pwrites = 0;
  // Seven bytes go out as 3 + 3 + 1 at offsets 2, 5 and 8, replacing "2345678".
  EXPECT_EQ(write_file_at(&f_, "abcdefg", 7, 2), 7);
  plat::fs::set_ops(previous);
  EXPECT_EQ(g_short_pwrites, 3);
  EXPECT_EQ(tell_file64(&f_), 10);
  // Lands at offset 10, behind the old content. Had write_file_at moved the position, '!' would
  // overwrite something in the middle.
  EXPECT_EQ(write_file(&f_, "!", 1), 1);
  GenWrFileErr = 0;
  {
    FailNth fail(0, plat::fs_test::kWrite, false, ENOSPC);
    EXPECT_EQ(write_file_at(&f_, "xy", 2, 0), -1);
  }
  EXPECT_EQ(f_.error, BFILE_WRITE);
  EXPECT_EQ(GenWrFileErr, ENOSPC);
  GenWrFileErr = 0;
  ASSERT_EQ(close_file(&f_), 0);
  EXPECT_EQ(read_bytes(path_), "01abcdefg9!");
}

// The sizes of the reads asked of the layer below.
std::vector<size_t> g_read_sizes;
plat::fs::Ops g_below{};
// Passes the read to the table that was in force when the test installed this function, so an
// injected failure underneath still takes effect and its request is recorded too.
ssize_t recording_read(int fd, void* buf, size_t n) {
  g_read_sizes.push_back(n);
  return g_below.read(fd, buf, n);
}

TEST_F(FileClassTest, RefusedLargeReadComesInPieces) {
  constexpr int64_t kSize = 40 << 20;
  std::string bytes(kSize, '\0');
  // i * 7 alone repeats every 256 bytes and would make all MiB blocks equal. Adding the block
  // number gives each of the 40 blocks its own bytes, so a piece stored at the wrong MiB shows up.
  for (int64_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 20));
  write_bytes(path_, bytes);
  enter_state(kFileOpen);
  std::vector<char> buf(kSize);
  FailNth fail(0, plat::fs_test::kRead);
  // Taken after the failure is armed, so the recorder sits above it and sees the refused 40 MiB
  // request as well as the pieces that follow.
  g_below = plat::fs::ops();
  plat::fs::Ops recording = g_below;
  recording.read = recording_read;
  g_read_sizes.clear();
  plat::fs::set_ops(recording);
  EXPECT_EQ(read_file(&f_, buf.data(), static_cast<int32_t>(kSize)), kSize);
  plat::fs::set_ops(g_below);
  EXPECT_EQ(fail.fired(), 1);
  EXPECT_EQ(g_read_sizes, (std::vector<size_t>{40u << 20, 32u << 20, 8u << 20}))
      << "expected the refused read, then 32 MiB and 8 MiB";
  EXPECT_EQ(f_.error, 0);
  EXPECT_TRUE(std::memcmp(buf.data(), bytes.data(), kSize) == 0);
}

// Here the failure persists, so the smaller read after the refused one fails too. The whole call
// then returns -1 with BFILE_READ.
TEST_F(FileClassTest, FailingPieceFailsTheRead) {
  constexpr int64_t kSize = 40 << 20;
  write_bytes(path_, std::string(kSize, 'z'));
  enter_state(kFileOpen);
  std::vector<char> buf(kSize);
  FailNth fail(0, plat::fs_test::kRead, true);
  EXPECT_EQ(read_file(&f_, buf.data(), static_cast<int32_t>(kSize)), -1);
  EXPECT_EQ(f_.error, BFILE_READ);
}

// After a failed close the record counts as closed all the same, so the old handle is not used or
// closed again and reopen_file works at once.
TEST_F(FileClassTest, CloseFailureIsReportedAndReleasesTheHandle) {
  enter_state(kFileOpen);
  {
    FailNth fail(0, plat::fs_test::kClose);
    EXPECT_EQ(close_file(&f_), -1);
  }
  EXPECT_EQ(f_.error, BFILE_CLOSE);
  EXPECT_EQ(f_.state, kFileClosed);
  EXPECT_GE(reopen_file(&f_), 0);
}

TEST_F(FileClassTest, ExistFileAndHeapRecords) {
  EXPECT_EQ(exist_file(path_.c_str()), 1);
  EXPECT_EQ(exist_file(dir_.file("none").c_str()), 0);
  EXPECT_EQ(exist_file(dir_.path().c_str()), 0);  // folders are not files
  EXPECT_EQ(exist_file(nullptr), 0);
  // A heap record comes ready for open_file, with no call of create_empty_file in between.
  file_class* f = new_file_class();
  ASSERT_NE(f, nullptr);
  ASSERT_GE(open_file(f, path_.c_str()), 0);
  delete_file(f);  // closes the descriptor and frees the record (ASan reports a leak otherwise)
}

// Several threads, each with a file of its own: the first failing write of any of them is the
// one the write-failure record keeps (its code and its text together), and each thread reads
// its own last error.
TEST(FileClassThreads, FirstFailingWriteOfAnyThreadIsKeptWhole) {
  TempDir dir;
  GenWrFileErr = 0;
  GenWrFileErrStr[0] = '\0';
  constexpr int kThreads = 8;
  // Each thread writes only its own element, so no lock is needed. A thread that cannot create its
  // file returns early and leaves -1, which the check below reports.
  std::vector<int> errors(kThreads, -1);
  {
    // Fails every write, not just one, so all eight threads compete to be the first. The block
    // joins them before the injection ends.
    FailNth fail(0, plat::fs_test::kWrite, true, ENOSPC);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&dir, &errors, t] {
        file_class f{};
        create_empty_file(&f);
        if (create_file(&f, dir.file("t" + std::to_string(t)).c_str()) < 0) return;
        for (int i = 0; i < 50; ++i) (void)write_file(&f, "abcd", 4);
        // Must be read on this thread, because the last error is kept per thread, and before
        // close_file, whose own calls could change it.
        errors[t] = plat::fs::last_error();
        close_file(&f);
      });
    }
    for (auto& th : threads) th.join();
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], ENOSPC) << t;
  EXPECT_EQ(GenWrFileErr, ENOSPC);
  EXPECT_STREQ(GenWrFileErrStr, plat::fs::error_text(ENOSPC).c_str());
  GenWrFileErr = 0;

  // the last error is the calling thread's own
  std::thread missing([&dir] {
    file_class f{};
    create_empty_file(&f);
    EXPECT_EQ(create_file(&f, dir.file("no/such/folder").c_str()), -1);
    EXPECT_EQ(plat::fs::last_error(), ENOENT);
  });
  missing.join();
  // Clears only the main thread's value. The next thread must start at 0 although another one
  // ended with ENOENT, and a successful create must leave it there.
  plat::fs::set_last_error(0);
  std::thread fine([&dir] {
    file_class f{};
    create_empty_file(&f);
    EXPECT_GE(create_file(&f, dir.file("fine").c_str()), 0);
    EXPECT_EQ(plat::fs::last_error(), 0);
    close_file(&f);
  });
  fine.join();
}

}  // namespace
}  // namespace qd
