// Fault injection over the file-system seam for tests.
#include "platform/fs/fs_fault.h"

#include <atomic>

namespace plat::fs_test {
namespace {

// Makes a chosen file-system call fail by standing between the callers and the table that was in
// force. FailNth fills this shared state and installs kFaultOps; each wrapper there asks
// should_fail and otherwise passes the call on to `real`. f_close alone calls `real` before it
// asks. The destructor puts the earlier table back.
struct FaultState {
  std::atomic<int> target{-1};
  std::atomic<int> seen{0};
  std::atomic<int> fired{0};
  unsigned kinds = 0;
  bool persistent = false;
  int error = EIO;
  fs::Ops real{};
} g_fault;

// True when this call of kind `k` is to fail; sets errno then.
bool should_fail(Kind k) {
  // Calls of other kinds leave before the count, so they do not shift the number of the call that
  // is to fail.
  if ((g_fault.kinds & k) == 0) return false;
  const int i = g_fault.seen.fetch_add(1);
  const int t = g_fault.target.load();
  // With target 2, calls 0 and 1 pass and call 2 fails; call 3 passes again unless persistent is
  // set. A negative target lets everything pass but still counts it.
  if (t < 0 || i < t || (i > t && !g_fault.persistent)) return false;
  g_fault.fired.fetch_add(1);
  errno = g_fault.error;
  return true;
}

int f_open(const char* p, int fl, mode_t m) { return should_fail(kOpen) ? -1 : g_fault.real.open(p, fl, m); }
int f_close(int fd) {
  // the descriptor is released even when the close is made to fail, as Linux does
  const int rc = g_fault.real.close(fd);
  return should_fail(kClose) ? -1 : rc;
}
ssize_t f_read(int fd, void* b, size_t n) { return should_fail(kRead) ? -1 : g_fault.real.read(fd, b, n); }
ssize_t f_write(int fd, const void* b, size_t n) {
  return should_fail(kWrite) ? -1 : g_fault.real.write(fd, b, n);
}
off_t f_lseek(int fd, off_t o, int w) { return should_fail(kSeek) ? -1 : g_fault.real.lseek(fd, o, w); }
int f_fsync(int fd) { return should_fail(kSync) ? -1 : g_fault.real.fsync(fd); }
int f_rename(const char* a, const char* b) { return should_fail(kRename) ? -1 : g_fault.real.rename(a, b); }
int f_unlink(const char* p) { return should_fail(kUnlink) ? -1 : g_fault.real.unlink(p); }
int f_stat(const char* p, struct stat* st) { return should_fail(kStat) ? -1 : g_fault.real.stat(p, st); }
int f_access(const char* p, int m) { return should_fail(kAccess) ? -1 : g_fault.real.access(p, m); }
int f_fstat(int fd, struct stat* st) { return should_fail(kStat) ? -1 : g_fault.real.fstat(fd, st); }
int f_ftruncate(int fd, off_t n) { return should_fail(kTruncate) ? -1 : g_fault.real.ftruncate(fd, n); }
ssize_t f_pwrite(int fd, const void* b, size_t n, off_t at) {
  return should_fail(kWrite) ? -1 : g_fault.real.pwrite(fd, b, n, at);
}
ssize_t f_writev(int fd, const struct iovec* v, int count) {
  return should_fail(kWrite) ? -1 : g_fault.real.writev(fd, v, count);
}
int f_lock(int fd, int cmd, struct flock* lk) {
  return should_fail(kLock) ? -1 : g_fault.real.lock(fd, cmd, lk);
}
int f_mkdir(const char* p, mode_t m) { return should_fail(kMkdir) ? -1 : g_fault.real.mkdir(p, m); }

constexpr fs::Ops kFaultOps = {
    .open = f_open, .close = f_close, .read = f_read, .write = f_write, .lseek = f_lseek,
    .fsync = f_fsync, .rename = f_rename, .unlink = f_unlink, .stat = f_stat, .access = f_access,
    .fstat = f_fstat,
    .ftruncate = f_ftruncate, .lock = f_lock, .pwrite = f_pwrite, .writev = f_writev,
    .mkdir = f_mkdir};

}  // namespace

FailNth::FailNth(int n, unsigned kinds, bool persistent, int error) {
  // With a second FailNth alive this would fetch kFaultOps itself, and the wrappers would then
  // call themselves without end.
  g_fault.real = fs::ops();
  g_fault.kinds = kinds;
  g_fault.persistent = persistent;
  g_fault.error = error;
  g_fault.seen = 0;
  g_fault.fired = 0;
  g_fault.target = n;
  // Installed last, when the counters and `real` are ready for the first call.
  previous_ = fs::set_ops(kFaultOps);
}

FailNth::~FailNth() {
  fs::set_ops(previous_);
  g_fault.target = -1;
}

int FailNth::fired() const { return g_fault.fired.load(); }
int FailNth::calls() const { return g_fault.seen.load(); }

}  // namespace plat::fs_test
