/*
 * Tests an in-memory file tree that takes over the paths under its root, here /mem, while a
 * MemoryFs object lives; other paths go on to the disk. The tests work through the same calls as
 * for a disk, open_stream, ops() and copy_file among them, and use the object's put, get and
 * open_count to set up and look at the tree from the side. They hold it to the errors and
 * open-file rules of a disk, to locks between descriptors, a capacity, injected failures and use
 * by several threads.
 */
#include "platform/fs/memory_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "tests/support/temp_dir.h"

namespace plat::fs {
namespace {

using qd_test::read_bytes;
using qd_test::TempDir;
using qd_test::write_bytes;

// Reads through open_stream, so the path may lie in memory or on the disk. A file that cannot be
// opened gives a marker text, which keeps it apart from an empty one.
std::string slurp(const char* path) {
  FILE* f = open_stream(path, "rb");
  if (f == nullptr) return "<none>";
  std::string out;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(MemoryFs, FilesWrittenThroughTheSeamReadBackAndNeverReachTheDisk) {
  MemoryFs mem("/mem");
  const std::string p = mem.path("run/a.txt");
  // Opening a file does not create its folder, so run has to exist first; mem.put makes the
  // folders on its way itself.
  ASSERT_EQ(make_dir(mem.path("run").c_str()), 0);
  FILE* w = open_stream(p.c_str(), "wb");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(std::fputs("hello world", w), 1);
  ASSERT_EQ(std::fclose(w), 0);
  // ::access asks the operating system directly and not the seam, so finding the file here would
  // mean that the write had reached the disk.
  EXPECT_FALSE(::access("/mem", F_OK) == 0 && ::access(p.c_str(), F_OK) == 0);

  // Dot parts are worked out from the text alone: x does not exist, yet it falls away with the two
  // dots after it, and the path comes out as /mem/run/a.txt.
  EXPECT_EQ(slurp("\\mem\\run\\.\\x\\..\\a.txt"), "hello world");  // the system's separators
  EXPECT_TRUE(exists(p.c_str()));
  EXPECT_TRUE(regular_file(p.c_str()));
  EXPECT_TRUE(is_dir(mem.path("run").c_str()));
  EXPECT_EQ(file_size(p.c_str()), 11);
  std::string bytes;
  ASSERT_TRUE(mem.get(p, &bytes));
  EXPECT_EQ(bytes, "hello world");

  FILE* a = open_stream(p.c_str(), "ab");
  ASSERT_NE(a, nullptr);
  std::fputs("!", a);
  std::fclose(a);
  FILE* r = open_stream(p.c_str(), "r+b");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(std::fseek(r, 6, SEEK_SET), 0);
  std::fputs("WORLD", r);
  std::fclose(r);
  EXPECT_EQ(slurp(p.c_str()), "hello WORLD!");
  EXPECT_EQ(mem.open_count(), 0);
}

TEST(MemoryFs, DescriptorWritesAtPositionsAppendsAndTruncates) {
  MemoryFs mem("/mem");
  const std::string p = mem.path("f");
  const auto& o = ops();
  const int fd = open(p.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, kFirstMemoryFd);
  EXPECT_EQ(o.write(fd, "abc", 3), 3);
  // After this write the file is abc, two zero bytes and Z, 6 bytes long, with the position still
  // 3, so the read below gives the last three bytes and moves to 6. The gathered write adds def
  // for 9 bytes; 4 back from the end is 5, where Zdef begins.
  EXPECT_EQ(o.pwrite(fd, "Z", 1, 5), 1);  // past the end: the gap reads as zeros
  EXPECT_EQ(o.lseek(fd, 0, SEEK_CUR), 3);  // pwrite leaves the position
  char buf[8] = {};
  EXPECT_EQ(o.read(fd, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), std::string("\0\0Z", 3));
  const iovec pieces[] = {{const_cast<char*>("de"), 2}, {const_cast<char*>("f"), 1}};
  EXPECT_EQ(o.writev(fd, pieces, 2), 3);
  EXPECT_EQ(o.lseek(fd, -4, SEEK_END), 5);
  EXPECT_EQ(o.read(fd, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "Zdef");
  EXPECT_EQ(o.ftruncate(fd, 2), 0);
  struct stat st{};
  ASSERT_EQ(o.fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 2);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(o.lseek(fd, -1, SEEK_SET), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(o.close(fd), 0);
  EXPECT_EQ(o.close(fd), -1);
  EXPECT_EQ(errno, EBADF);

  const int app = open(p.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(app, 0);
  EXPECT_EQ(o.pwrite(app, "!", 1, 0), 1);  // an appending descriptor writes at the end, as on Linux
  EXPECT_EQ(o.read(app, buf, 1), -1);
  EXPECT_EQ(errno, EBADF);
  o.close(app);
  std::string bytes;
  ASSERT_TRUE(mem.get(p, &bytes));
  EXPECT_EQ(bytes, "ab!");
}

// What each refused operation leaves in errno, as the operating system would answer.
TEST(MemoryFs, RefusedOperationsGiveTheErrorsOfADisk) {
  MemoryFs mem("/mem");
  ASSERT_TRUE(mem.put(mem.path("file"), "x"));
  ASSERT_TRUE(mem.put(mem.path("ro"), "r", 0444));
  ASSERT_TRUE(mem.put(mem.path("full/inner"), "i"));
  ASSERT_EQ(make_dir(mem.path("empty").c_str()), 0);
  const auto& o = ops();
  const std::string file = mem.path("file");
  const auto stat_rc = [&](const std::string& p) {
    struct stat st{};
    return o.stat(p.c_str(), &st) == 0 ? 0 : errno;
  };
  // A descriptor that does open is closed here, or the open_count check at the end would see it.
  const auto open_rc = [&](const std::string& p, int flags) {
    const int fd = o.open(p.c_str(), flags, 0644);
    if (fd >= 0) o.close(fd);
    return fd >= 0 ? 0 : errno;
  };
  // The rows run while the table is built, from top to bottom, and the loop only compares the
  // results. The changes tried in them are all refused, so no row alters the tree for those after
  // it.
  const struct { const char* name; int got; int want; } kCases[] = {
      {"open a missing file", open_rc(mem.path("none"), O_RDONLY), ENOENT},
      {"create in a missing folder", open_rc(mem.path("no/x"), O_WRONLY | O_CREAT), ENOENT},
      {"create under a file", open_rc(mem.path("file/x"), O_WRONLY | O_CREAT), ENOTDIR},
      {"exclusive create of a file", open_rc(file, O_WRONLY | O_CREAT | O_EXCL), EEXIST},
      {"write a folder", open_rc(mem.path("empty"), O_WRONLY), EISDIR},
      {"a file as a folder", open_rc(file, O_RDONLY | O_DIRECTORY), ENOTDIR},
      {"a file with a slash", open_rc(file + "/", O_RDONLY), ENOTDIR},
      {"write a read-only file", open_rc(mem.path("ro"), O_WRONLY), EACCES},
      {"read a folder", open_rc(mem.path("empty"), O_RDONLY | O_DIRECTORY), 0},
      {"make an existing folder", o.mkdir(mem.path("empty").c_str(), 0755) == 0 ? 0 : errno, EEXIST},
      {"make the root", o.mkdir("/mem", 0755) == 0 ? 0 : errno, EEXIST},
      {"unlink a folder", o.unlink(mem.path("empty").c_str()) == 0 ? 0 : errno, EISDIR},
      {"unlink a missing file", o.unlink(mem.path("none").c_str()) == 0 ? 0 : errno, ENOENT},
      {"rename a missing file", o.rename(mem.path("none").c_str(), file.c_str()) == 0 ? 0 : errno, ENOENT},
      {"rename a folder into itself",
       o.rename(mem.path("full").c_str(), mem.path("full/sub").c_str()) == 0 ? 0 : errno, EINVAL},
      {"rename over a full folder",
       o.rename(mem.path("empty").c_str(), mem.path("full").c_str()) == 0 ? 0 : errno, ENOTEMPTY},
      {"rename a file over a folder",
       o.rename(file.c_str(), mem.path("empty").c_str()) == 0 ? 0 : errno, EISDIR},
      {"rename to the disk", o.rename(file.c_str(), "/tmp/qd_memory_fs_out") == 0 ? 0 : errno, EXDEV},
      {"stat a missing file", stat_rc(mem.path("none")), ENOENT},
      {"stat below a file", stat_rc(mem.path("file/x")), ENOTDIR},
      {"write access to a read-only file", o.access(mem.path("ro").c_str(), W_OK) == 0 ? 0 : errno, EACCES},
      {"read access to a read-only file", o.access(mem.path("ro").c_str(), R_OK) == 0 ? 0 : errno, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_TRUE(read_only(mem.path("ro").c_str()));
  EXPECT_TRUE(exists(file.c_str()));
  EXPECT_FALSE(exists("/tmp/qd_memory_fs_out"));
  EXPECT_EQ(mem.open_count(), 0);
}

TEST(MemoryFs, RenameAndUnlinkKeepOpenFilesReadable) {
  MemoryFs mem("/mem");
  const std::string a = mem.path("a"), b = mem.path("b");
  ASSERT_TRUE(mem.put(a, "new"));
  ASSERT_TRUE(mem.put(b, "old"));
  const auto& o = ops();
  // Opened before the rename, this descriptor stays with the old contents of b, although the name
  // b then leads to the file that was a.
  const int old_fd = open_existing(b.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  ASSERT_EQ(o.rename(a.c_str(), b.c_str()), 0);  // replaces b
  EXPECT_FALSE(exists(a.c_str()));
  EXPECT_EQ(slurp(b.c_str()), "new");
  char buf[4] = {};
  EXPECT_EQ(o.read(old_fd, buf, 3), 3);
  EXPECT_EQ(std::string(buf), "old");
  ASSERT_EQ(o.unlink(b.c_str()), 0);
  EXPECT_FALSE(exists(b.c_str()));
  EXPECT_EQ(o.close(old_fd), 0);

  // a folder moves with its contents
  ASSERT_TRUE(mem.put(mem.path("dir/sub/f"), "f"));
  ASSERT_EQ(o.rename(mem.path("dir").c_str(), mem.path("moved").c_str()), 0);
  EXPECT_EQ(slurp(mem.path("moved/sub/f").c_str()), "f");
  EXPECT_FALSE(exists(mem.path("dir/sub/f").c_str()));
}

TEST(MemoryFs, OtherPathsStillReachTheDisk) {
  TempDir dir;
  const std::string disk = dir.file("d.txt");
  write_bytes(disk, "on disk");
  MemoryFs mem("/mem");
  ASSERT_TRUE(mem.put(mem.path("m.txt"), "in memory"));
  EXPECT_EQ(slurp(disk.c_str()), "on disk");
  EXPECT_EQ(slurp(mem.path("m.txt").c_str()), "in memory");
  EXPECT_TRUE(copy_file(mem.path("m.txt").c_str(), dir.file("copy.txt").c_str()));
  EXPECT_EQ(read_bytes(dir.file("copy.txt")), "in memory");
  EXPECT_TRUE(copy_file(disk.c_str(), mem.path("back.txt").c_str()));
  EXPECT_EQ(slurp(mem.path("back.txt").c_str()), "on disk");
  EXPECT_FALSE(exists("/memory/m.txt"));  // a name that only begins like the root
}

TEST(MemoryFs, ListsFilesAndAnswersDiskSpaceUpToItsCapacity) {
  MemoryFs mem("/mem", 100);
  ASSERT_TRUE(mem.put(mem.path("a"), std::string(30, 'a')));
  ASSERT_TRUE(mem.put(mem.path("sub/b"), "b"));
  std::vector<std::string> names;
  ASSERT_TRUE(list_files("/mem/", &names));
  EXPECT_EQ(names, std::vector<std::string>{"a"});
  EXPECT_FALSE(list_files(mem.path("none").c_str(), &names));
  EXPECT_EQ(last_error(), ENOENT);
  long long total = 0, free_bytes = 0;
  ASSERT_EQ(disk_space(mem.path("sub").c_str(), &total, &free_bytes), 0);
  EXPECT_EQ(total, 100);
  // The 30 bytes of a and the 1 byte of sub/b are taken from 100: the space is that of the whole
  // tree, even when asked for one folder.
  EXPECT_EQ(free_bytes, 69);

  const int fd = open(mem.path("big").c_str(), O_WRONLY | O_CREAT);
  ASSERT_GE(fd, 0);
  // As on a disk that fills up, the write is cut short: 69 of the 80 bytes go in. The next write,
  // with no room at all, fails with ENOSPC, so a caller must look at the count as well as for -1.
  EXPECT_EQ(ops().write(fd, std::string(80, 'x').data(), 80), 69);  // what still fits
  EXPECT_EQ(ops().write(fd, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  ops().close(fd);
  EXPECT_FALSE(mem.put(mem.path("more"), "x"));
  ASSERT_EQ(ops().unlink(mem.path("big").c_str()), 0);  // its bytes are free again
  EXPECT_TRUE(mem.put(mem.path("more"), "x"));
  mem.clear();
  EXPECT_FALSE(exists(mem.path("a").c_str()));
  EXPECT_TRUE(is_dir("/mem"));
}

TEST(MemoryFs, LocksOfOpenFilesConflictBetweenDescriptors) {
  MemoryFs mem("/mem");
  const std::string p = mem.path("locked");
  const auto& o = ops();
  const int first = open(p.c_str(), O_RDWR | O_CREAT);
  const int second = open(p.c_str(), O_RDWR);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // Zeroed fields mean start 0 and length 0, which is the whole file, and l_pid must be 0 for the
  // F_OFD commands.
  struct flock lk{};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  // An F_OFD lock belongs to the open file and not to the process, so two descriptors opened in
  // one thread can stand in each other's way.
  ASSERT_EQ(o.lock(first, F_OFD_SETLK, &lk), 0);
  EXPECT_EQ(o.lock(second, F_OFD_SETLK, &lk), -1);
  EXPECT_EQ(errno, EAGAIN);
  struct flock probe{};
  probe.l_type = F_RDLCK;
  // F_OFD_GETLK sets no lock; it overwrites probe with the lock in the way, so the read lock asked
  // about comes back as the write lock held through first.
  ASSERT_EQ(o.lock(second, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK);
  EXPECT_EQ(o.lock(second, F_SETLK, &lk), 0);  // a process lock never meets its own process
  ASSERT_EQ(o.close(first), 0);                 // closing lets go
  EXPECT_EQ(o.lock(second, F_OFD_SETLK, &lk), 0);
  o.close(second);
}

// Faults injected over the memory back end reach its files like a disk's.
TEST(MemoryFs, InjectedFailuresLeaveTheTargetWholeOrReplaced) {
  MemoryFs mem("/mem");
  const std::string from = mem.path("from"), to = mem.path("to");
  const std::string big(70000, 'n');
  ASSERT_TRUE(mem.put(from, big));
  // Round n fails the call numbered n of the copy, until n is past the last call and nothing
  // fires; that round must succeed and ends the loop.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(mem.put(to, "old"));
    bool ok = false;
    int fired = 0;
    {
      fs_test::FailNth fail(n);
      ok = copy_file(from.c_str(), to.c_str());
      fired = fail.fired();
    }
    std::string now;
    ASSERT_TRUE(mem.get(to, &now));
    EXPECT_TRUE(now == "old" || now == big);
    EXPECT_FALSE(exists((to + ".TMP").c_str()));
    EXPECT_EQ(mem.open_count(), 0);
    if (fired == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(now, big);
      break;
    }
    // A fired fault may still end in success, and then the new bytes must be there. After a
    // reported failure either contents will do.
    if (ok) {
      EXPECT_EQ(now, big);  // only the folder's sync may fail unseen
    }
  }
}

// Writers of several threads (the program saves from worker threads) share the tree.
TEST(MemoryFsThreads, ThreadsWriteRenameReadAndListSideBySide) {
  MemoryFs mem("/mem");
  constexpr int kThreads = 4, kRounds = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::string tmp = mem.path("t" + std::to_string(t) + ".TMP");
      const std::string dest = mem.path("t" + std::to_string(t) + ".dat");
      for (int r = 0; r < kRounds; ++r) {
        // Length and letter tell round and thread: thread 2 writes 105 times c in round 5, so old
        // or foreign contents would show.
        const std::string text(static_cast<size_t>(100 + r), static_cast<char>('a' + t));
        FILE* w = open_stream(tmp.c_str(), "wb");
        const bool written = w != nullptr && std::fwrite(text.data(), 1, text.size(), w) == text.size();
        // The order matters: fclose comes before the look at written, so the stream is closed
        // after a short write too, and a null stream is not passed to it.
        if (w == nullptr || std::fclose(w) != 0 || !written) ++wrong;
        if (ops().rename(tmp.c_str(), dest.c_str()) != 0 || slurp(dest.c_str()) != text) ++wrong;
        std::vector<std::string> names;
        if (!list_files("/mem", &names)) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(list_files("/mem", &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"t0.dat", "t1.dat", "t2.dat", "t3.dat"}));
  EXPECT_EQ(mem.open_count(), 0);
}

TEST(MemoryFs, GoingAwayRestoresTheDisk) {
  {
    MemoryFs mem("/mem");
    ASSERT_TRUE(mem.put(mem.path("gone"), "x"));
  }
  // The tree ended with the block, so this asks the disk.
  EXPECT_FALSE(exists("/mem/gone"));
  TempDir dir;
  write_bytes(dir.file("f"), "disk");
  EXPECT_EQ(slurp(dir.file("f").c_str()), "disk");
}

}  // namespace
}  // namespace plat::fs
