// Large-file access: open modes and positions, 64-bit positions, failures of every call through
// the file seam, the write lock, and the last error of each thread.
#include "app/shell/large_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/fs/fs_fault.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;
using plat::fs_test::FailNth;
using qd_test::read_bytes;
using qd_test::write_bytes;

// The count also takes in the entries "." and ".." and the descriptor that opendir itself holds.
// It is therefore no absolute number, and only the difference between two calls means something.
int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// Seeking by 0 from the current place returns the offset without moving it. This works because the
// handle is a plain descriptor.
int64_t position(int h) { return lseek(h, 0, SEEK_CUR); }

// Builds the text from the operation and the code, so with EIO, which is 5 on Linux, it starts
// "ReadLargeFile failed with error 5: ". The tail comes from strerror and is not spelled out in
// the tests.
std::string expected_text(const char* op, int code) {
  return std::string(op) + " failed with error " + std::to_string(code) + ": " + std::strerror(code);
}

class LargeFileTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  // The body runs after the members are built, so the responder exists when its address is handed
  // over. The reset comes first, so that no state of an earlier test reaches this one.
  LargeFileTest() {
    plat::ui::reset();
    plat::ui::set_responder(&responder);
  }
  // The responder is detached here because the body runs before the members are destroyed; later
  // the user interface would hold a dangling pointer.
  ~LargeFileTest() override {
    plat::ui::set_responder(nullptr);
    plat::ui::reset();
  }
  qd_test::TempDir dir;
  // Needs dir, which must stay declared above it. This only forms a name; no file exists until a
  // test writes one.
  std::string path = dir.file("photons.tpx");
  plat::ui::ScriptedResponder responder;
};

TEST_F(LargeFileTest, AMissingFileInReadModeNamesTheOpen) {
  EXPECT_EQ(OpenLargeFile(path.c_str(), 1, 2), -1);
  EXPECT_EQ(GetLastLargeFileErr(), ENOENT);
  // The caller passes just the code. The operation in the text is the one recorded by the failed
  // call, so the string must be fetched before another failure replaces it.
  EXPECT_EQ(GetLargeFileErrorString(ENOENT), expected_text("OpenLargeFile", ENOENT));
  EXPECT_STREQ(GetLargeFileErrorString(0), "");
  // any mode but 0 and 2 reads
  EXPECT_EQ(OpenLargeFile(path.c_str(), 7, 0), -1);
  // Mode 7 has to take the reading path here, since a writing mode would have created the file.
  EXPECT_FALSE(plat::fs::exists(path.c_str()));
}

// Position 0 empties the file, 1 goes to its end, and another value stays at the front without
// truncating. In the last row "NEW" replaces the three bytes of "old", which gives "NEW content".
TEST_F(LargeFileTest, ModesAndPositionsOfTheOpen) {
  const struct {
    const char* name;
    int mode, position;
    const char* after_write;   // the file after writing "NEW" at the opened position
  } kCases[] = {
      {"new_file_truncates", 0, 0, "NEW"},
      {"continue_appends", 0, 1, "old contentNEW"},
      {"write_only_truncates", 2, 0, "NEW"},
      {"write_only_appends", 2, 1, "old contentNEW"},
      {"other_position_starts_at_the_front", 0, 2, "NEW content"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row changes the file, so the content is put back before the next open.
    write_bytes(path, "old content");
    const int h = OpenLargeFile(path.c_str(), c.mode, c.position);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetLastLargeFileErr(), 0);
    EXPECT_EQ(WriteLargeFile(h, "NEW", 3), 3);
    EXPECT_EQ(CloseLargeFile(h), 0);
    EXPECT_EQ(read_bytes(path), c.after_write);
  }
  // a missing file is created by the writing modes
  std::remove(path.c_str());
  const int h = OpenLargeFile(path.c_str(), 0, 1);
  ASSERT_GE(h, 0);
  char buf[8] = {};
  // Mode 0 may also read. At the end of an empty file the result is 0 bytes, which is not an
  // error.
  EXPECT_EQ(ReadLargeFile(h, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastLargeFileErr(), 0);
  EXPECT_EQ(CloseLargeFile(h), 0);
  // reading mode: from the start, nothing truncated, writes refused
  write_bytes(path, "abcdef");
  const int r = OpenLargeFile(path.c_str(), 1, 1);
  ASSERT_GE(r, 0);
  EXPECT_EQ(ReadLargeFile(r, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // Six bytes were written and four are consumed, so a request for eight returns the remaining
  // two.
  EXPECT_EQ(ReadLargeFile(r, buf, 8), 2);
  EXPECT_EQ(WriteLargeFile(r, "x", 1), -1);
  EXPECT_EQ(GetLargeFileErrorString(GetLastLargeFileErr()), expected_text("WriteLargeFile", EBADF));
  EXPECT_EQ(CloseLargeFile(r), 0);
  // The handle is already closed and no descriptor was opened in between, so its number cannot
  // have been reused by another file.
  EXPECT_EQ(CloseLargeFile(r), -1);
}

TEST_F(LargeFileTest, PositionsAreSixtyFourBit) {
  const int h = OpenLargeFile(path.c_str(), 0, 0);
  ASSERT_GE(h, 0);
  // The offset is count times unit, measured from the origin in the last argument: 3 * 4096 =
  // 12288 from the start. The next call adds 2 * 8 = 16 to the current position, giving 12304.
  EXPECT_EQ(SetFilePtr64(h, 3, 4096, 0), 0);
  EXPECT_EQ(position(h), 12288);
  EXPECT_EQ(SetFilePtr64(h, 2, 8, 1), 0);
  EXPECT_EQ(position(h), 12304);
  // a count above 2^31 with unit 1 reaches beyond 2 GiB; the file stays sparse
  const uint32_t far = 3000000000u;
  EXPECT_EQ(SetFilePtr64(h, far, 1, 0), 0);
  EXPECT_EQ(WriteLargeFile(h, "Z", 1), 1);
  EXPECT_EQ(plat::fs::file_size(path.c_str()), int64_t{far} + 1);
  // The unit may be negative. The size is 3000000001, so 1 * -1 from the end lands on 3000000000,
  // where the "Z" is.
  EXPECT_EQ(SetFilePtr64(h, 1, -1, 2), 0);   // one byte back from the end
  EXPECT_EQ(position(h), int64_t{far});
  char c = 0;
  EXPECT_EQ(ReadLargeFile(h, &c, 1), 1);
  EXPECT_EQ(c, 'Z');
  // block 2 of 2^31 bytes
  EXPECT_EQ(SetFilePtr64(h, 2, 1 << 30, 0), 0);
  EXPECT_EQ(position(h), int64_t{1} << 31);
  EXPECT_EQ(SetFilePtr64(h, 1, -1, 0), -1);
  EXPECT_EQ(GetLargeFileErrorString(GetLastLargeFileErr()), expected_text("SetFilePtr64", EINVAL));
  // Origins run from 0 to 2, and 3 is refused even with a count of 0.
  EXPECT_EQ(SetFilePtr64(h, 0, 1, 3), -1);
  EXPECT_EQ(GetLastLargeFileErr(), EINVAL);
  EXPECT_EQ(SetFilePtr64(h, 0, 1, 0), 0);
  // A successful call clears the error that the refused one left behind.
  EXPECT_EQ(GetLastLargeFileErr(), 0);
  EXPECT_EQ(CloseLargeFile(h), 0);
}

TEST_F(LargeFileTest, EveryFailingCallIsRecordedWithItsOperation) {
  using K = plat::fs_test::Kind;
  // The writing opens use file "b", because h holds the write lock on path and would make them
  // fail before the injected fault is reached.
  const struct {
    const char* name;
    unsigned kind;
    std::function<int64_t(int h)> call;   // h: a writer handle opened before the fault
    const char* op;
  } kCases[] = {
      {"open", K::kOpen, [this](int) { return OpenLargeFile(path.c_str(), 1, 2); }, "OpenLargeFile"},
      {"lock", K::kLock, [this](int) { return OpenLargeFile(dir.file("b").c_str(), 0, 0); }, "OpenLargeFile"},
      {"seek_to_the_end", K::kSeek, [this](int) { return OpenLargeFile(dir.file("b").c_str(), 0, 1); },
       "OpenLargeFile"},
      {"truncate", K::kTruncate, [this](int) { return OpenLargeFile(dir.file("b").c_str(), 2, 0); },
       "OpenLargeFile"},
      {"read", K::kRead, [](int h) { char b[4]; return ReadLargeFile(h, b, 4); }, "ReadLargeFile"},
      {"write", K::kWrite, [](int h) { return WriteLargeFile(h, "abcd", 4); }, "WriteLargeFile"},
      {"seek", K::kSeek, [](int h) { return int64_t{SetFilePtr64(h, 1, 1, 0)}; }, "SetFilePtr64"},
  };
  write_bytes(path, "kept");
  write_bytes(dir.file("b"), "kept too");
  const int h = OpenLargeFile(path.c_str(), 0, 2);
  ASSERT_GE(h, 0);
  // Taken after h is open, so h is part of both counts and a difference can only come from the
  // failing call.
  const int descriptors = open_descriptors();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    large_file_reset();
    {
      FailNth fail(0, c.kind, true, EIO);
      EXPECT_EQ(c.call(h), -1);
      // Exactly one hit proves that the fault was reached and that the call did not try again.
      EXPECT_EQ(fail.fired(), 1);
    }
    EXPECT_EQ(GetLastLargeFileErr(), EIO);
    EXPECT_EQ(GetLargeFileErrorString(EIO), expected_text(c.op, EIO));
    // a failed open leaves nothing open and the file as it was
    EXPECT_EQ(open_descriptors(), descriptors);
    // The lock and truncate rows ask for an emptied file, yet the content survives. Truncation
    // must therefore follow a successful lock and not be part of the open itself.
    EXPECT_EQ(read_bytes(dir.file("b")), "kept too");
  }
  // a failed close records nothing
  large_file_reset();
  {
    FailNth fail(0, K::kClose, false, EIO);
    EXPECT_EQ(CloseLargeFile(h), -1);
  }
  EXPECT_EQ(GetLastLargeFileErr(), 0);
  EXPECT_EQ(read_bytes(path), "kept");
}

// Both writers live in one process, and a reader's close must not release the lock. Classic POSIX
// record locks belong to the process and would fail on both points, so the lock has to belong to
// the open file.
TEST_F(LargeFileTest, ASecondWriterIsRefused) {
  write_bytes(path, "first");
  const int w = OpenLargeFile(path.c_str(), 0, 1);
  ASSERT_GE(w, 0);
  EXPECT_EQ(OpenLargeFile(path.c_str(), 0, 0), -1);
  const int err = GetLastLargeFileErr();
  // POSIX allows either code for a lock that is held elsewhere.
  EXPECT_TRUE(err == EAGAIN || err == EACCES) << err;
  EXPECT_EQ(GetLargeFileErrorString(err), expected_text("OpenLargeFile", err));
  EXPECT_EQ(OpenLargeFile(path.c_str(), 2, 1), -1);
  EXPECT_EQ(read_bytes(path), "first");   // the refused open truncated nothing
  // readers are welcome, and closing one keeps the writer's lock
  const int r = OpenLargeFile(path.c_str(), 1, 2);
  ASSERT_GE(r, 0);
  EXPECT_EQ(CloseLargeFile(r), 0);
  EXPECT_EQ(OpenLargeFile(path.c_str(), 2, 1), -1);
  EXPECT_EQ(WriteLargeFile(w, "+more", 5), 5);
  EXPECT_EQ(CloseLargeFile(w), 0);
  // once the writer closed, the next one may open
  const int next = OpenLargeFile(path.c_str(), 2, 1);
  ASSERT_GE(next, 0);
  EXPECT_EQ(CloseLargeFile(next), 0);
  EXPECT_EQ(read_bytes(path), "first+more");
}

TEST_F(LargeFileTest, CheckShowsTheLastErrorOnce) {
  write_bytes(path, "data");
  const int h = OpenLargeFile(path.c_str(), 0, 2);
  ASSERT_GE(h, 0);
  {
    FailNth fail(0, plat::fs_test::kRead, false, EIO);
    char b[4];
    EXPECT_EQ(ReadLargeFile(h, b, 4), -1);
  }
  // A cursor other than the default is set first, so that the check below can tell whether showing
  // the message left it changed.
  plat::ui::set_mouse_cursor(plat::ui::kMouseBusy);
  EXPECT_EQ(CheckLastLargeFileErr(), 0);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].title, "File Access Error");
  EXPECT_EQ(responder.shown()[0].text, expected_text("ReadLargeFile", EIO));
  EXPECT_EQ(plat::ui::get_mouse_cursor(), plat::ui::kMouseBusy);
  EXPECT_EQ(GetLastLargeFileErr(), 0);
  // Showing the error also cleared it, so a second check has nothing to report and the count stays
  // at 1.
  EXPECT_EQ(CheckLastLargeFileErr(), 0);
  EXPECT_EQ(responder.shown().size(), 1u);
  // "already exists" is no error
  {
    FailNth fail(0, plat::fs_test::kWrite, false, EEXIST);
    // The caller still gets -1; only the recorded error stays 0.
    EXPECT_EQ(WriteLargeFile(h, "x", 1), -1);
  }
  EXPECT_EQ(GetLastLargeFileErr(), 0);
  EXPECT_EQ(CheckLastLargeFileErr(), 0);
  EXPECT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(CloseLargeFile(h), 0);
}

TEST_F(LargeFileTest, TheBeepIsTheUserInterfacesBeep) {
  const int before = plat::ui::beep_count();
  EXPECT_EQ(SDK_Beep(1000, 50), 1);
  EXPECT_EQ(plat::ui::beep_count(), before + 1);
}

// Adds nothing to the fixture but gives the thread tests their own suite name, which a gtest
// filter can select.
class LargeFileThreads : public LargeFileTest {};

TEST_F(LargeFileThreads, EachThreadKeepsItsOwnLastError) {
  const std::string missing = dir.file("missing");
  write_bytes(path, "x");
  const int h = OpenLargeFile(path.c_str(), 1, 2);
  ASSERT_GE(h, 0);
  std::string other_text;
  std::thread([&] {
    EXPECT_EQ(OpenLargeFile(missing.c_str(), 1, 2), -1);
    // The text is copied into a string inside the worker, because the error belongs to that
    // thread. The join makes it readable afterwards.
    other_text = GetLargeFileErrorString(GetLastLargeFileErr());
  }).join();
  EXPECT_EQ(other_text, expected_text("OpenLargeFile", ENOENT));
  EXPECT_EQ(GetLastLargeFileErr(), 0);
  EXPECT_EQ(WriteLargeFile(h, "y", 1), -1);
  EXPECT_EQ(GetLargeFileErrorString(GetLastLargeFileErr()), expected_text("WriteLargeFile", EBADF));
  EXPECT_EQ(CloseLargeFile(h), 0);
  // a worker's beep waits for the user-interface thread
  const int before = plat::ui::beep_count();
  // The join ends the worker but does not deliver its beep. The count moves only when this thread
  // processes its events.
  std::thread([] { (void)SDK_Beep(440, 10); }).join();
  EXPECT_EQ(plat::ui::beep_count(), before);
  (void)plat::ui::process_system_events();
  EXPECT_EQ(plat::ui::beep_count(), before + 1);
}

}  // namespace
