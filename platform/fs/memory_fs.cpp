// The in-memory back end of the file-system seam: a tree of files and folders under one root,
// with descriptors of its own, in front of the operations that were in force.
#include "platform/fs/memory_fs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fs/fs_internal.h"

namespace plat::fs {
namespace {

// More open memory files than this fail with EMFILE, as a process's descriptor limit does: a
// reader that loses descriptors is caught here as it would be on a disk, only sooner.
constexpr size_t kMaxDescriptors = 4096;
// Reported as st_dev for the memory nodes. Together with the inode number it lets a caller tell
// whether two names or descriptors mean the same file.
constexpr dev_t kDevice = 0x4d454d;
// The end of a lock that was asked for with length 0: it covers whatever the file may grow to.
constexpr off_t kToEnd = std::numeric_limits<off_t>::max();

// A lock of an open file description over bytes [start, end) of its file.
struct RangeLock {
  int owner;   // the descriptor that holds it
  short type;  // F_RDLCK or F_WRLCK
  off_t start;
  off_t end;
};

// A file or folder without its name, which is only the key in State::nodes. The tree and the open
// descriptors share ownership, so a file that was unlinked or replaced lives on until its last
// descriptor is closed. Copying is barred because the destructor gives back the bytes of `data`,
// and a copy would give them back twice.
struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();
  bool dir = false;
  mode_t mode = 0644;  // permission bits
  ino_t ino = 0;
  timespec mtime{};
  std::string data;  // a file's bytes; all of them count against the capacity
  std::vector<RangeLock> locks;
};
using NodePtr = std::shared_ptr<Node>;

// One open of a node. Two opens of the same file share the node but have positions and flags of
// their own.
struct Desc {
  NodePtr node;
  int flags = 0;
  off_t pos = 0;
};

// A path under the root, as its name in the tree: the root, then "/" and one name per level.
struct Where {
  std::string key;
  bool want_dir = false;  // the path ended in '/': only a folder has that name
};

// The one memory file system of the process. `mu` guards the tree and the descriptors: the m_
// functions, the MemoryFs members and the detail functions take it, and the helpers from `where`
// down to lock_desc expect it held. It is not recursive, so a helper must not call back into the
// table. `nodes` is keyed by full path and sorted, which puts the contents of a folder side by
// side. While active, the root is in it, and so is the folder above any other node.
struct State {
  std::mutex mu;
  bool active = false;
  std::string root;
  long long capacity = 0;
  long long used = 0;
  Ops previous{};
  uid_t uid = 0;  // the owner of every file: the process's user
  gid_t gid = 0;
  std::map<std::string, NodePtr, std::less<>> nodes;
  std::vector<std::optional<Desc>> fds;  // descriptor kFirstMemoryFd + i in slot i
  ino_t next_ino = 1;
} g;

using Guard = std::lock_guard<std::mutex>;

// Bytes are given back when the node dies, not when its name goes, so an unlinked file that is
// still open goes on using capacity, as on a disk.
Node::~Node() { g.used -= static_cast<long long>(data.size()); }

int fail(int error) {
  errno = error;
  return -1;
}

timespec wall_now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Numbers come from a counter, and a rename moves the node itself, so a file keeps its inode
// number under a new name. Bits outside 0777 are dropped, and no umask is applied.
NodePtr make_node(bool dir, mode_t mode) {
  auto n = std::make_shared<Node>();
  n->dir = dir;
  n->mode = mode & 0777;
  n->ino = g.next_ino++;
  n->mtime = wall_now();
  return n;
}

// Sets a file's size, zeros filling what grows; false (ENOSPC) when the capacity would be passed.
bool set_size(Node& n, size_t size) {
  // Negative when the file shrinks; that skips the capacity test and lowers `used`. With capacity
  // 100 and 90 used, growing a file from 5 to 20 bytes needs 15 more and is refused.
  const long long grow = static_cast<long long>(size) - static_cast<long long>(n.data.size());
  if (grow > 0 && g.used + grow > g.capacity) {
    errno = ENOSPC;
    return false;
  }
  n.data.resize(size);
  g.used += grow;
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The tree's name of `p`, or nothing when `p` is not under the root (a ".." that leaves the root
// takes the path out of it).
std::optional<Where> where(const char* p) {
  // memory_list and memory_space come here even when no MemoryFs exists; the empty answer sends
  // them to the real file system.
  if (!g.active || p == nullptr) return std::nullopt;
  const std::string_view s(p);
  const std::string& root = g.root;
  // The root must match as whole names: with root "/mem", "/mem" and "/mem/a" belong to it,
  // "/memx" does not.
  if (!starts_with(s, root) || (s.size() > root.size() && s[root.size()] != '/'))
    return std::nullopt;
  Where w;
  w.key.reserve(s.size());
  w.key = root;
  const std::string_view rest = s.substr(root.size());
  // Normalises by text alone, without looking at the tree: under root "/mem", "/mem/a/./b//../c"
  // becomes "/mem/a/c". Different spellings of a path thus end in the same key, which the map
  // lookups depend on.
  for (size_t i = 0; i < rest.size();) {
    size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    const std::string_view part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is no level left to take off; the path leaves the tree and goes to the
      // previous operations.
      if (w.key.size() == root.size()) return std::nullopt;
      w.key.resize(w.key.rfind('/'));
      continue;
    }
    w.key += '/';
    w.key += part;
  }
  w.want_dir = w.key.size() > root.size() && s.back() == '/';
  return w;
}

NodePtr find(std::string_view key) {
  const auto it = g.nodes.find(key);
  return it == g.nodes.end() ? nullptr : it->second;
}

std::string_view parent_key(std::string_view key) { return key.substr(0, key.rfind('/')); }

// Why `key` names nothing: ENOTDIR when a file stands where a folder on its way should be.
int absent_error(std::string_view key) {
  // Climbs to the nearest ancestor that exists. For "/mem/f/x/y" with "/mem/f" a file, it passes
  // "/mem/f/x", finds the file and answers ENOTDIR; were "/mem/f" a folder, the answer would be
  // ENOENT.
  for (std::string_view k = key; k.size() > g.root.size();) {
    k = parent_key(k);
    if (const NodePtr n = find(k)) return n->dir ? ENOENT : ENOTDIR;
  }
  return ENOENT;
}

// The folder that is to hold `key`, or null with errno set.
Node* parent_folder(std::string_view key) {
  const NodePtr p = find(parent_key(key));
  if (p == nullptr) {
    errno = absent_error(parent_key(key));
    return nullptr;
  }
  if (!p->dir) {
    errno = ENOTDIR;
    return nullptr;
  }
  return p.get();
}

bool has_children(std::string_view key) {
  // The '/' keeps siblings out: "/mem/a/" is no prefix of "/mem/ab". The search starts at the
  // prefix and not behind the folder's own key, since "/mem/a-b" sorts between "/mem/a" and
  // "/mem/a/x".
  const std::string prefix = std::string(key) + "/";
  const auto it = g.nodes.lower_bound(prefix);
  return it != g.nodes.end() && starts_with(it->first, prefix);
}

// Removes the contents and leaves `key` itself. Files still open stay readable through their
// descriptors.
void erase_below(std::string_view key) {
  const std::string prefix = std::string(key) + "/";
  auto it = g.nodes.lower_bound(prefix);
  while (it != g.nodes.end() && starts_with(it->first, prefix)) it = g.nodes.erase(it);
}

// Null for a number that is not a memory descriptor or whose slot is empty. The pointer leads into
// the vector, which may move its elements when an open adds a slot, so it must not outlive the
// lock.
Desc* desc(int fd) {
  if (fd < kFirstMemoryFd) return nullptr;
  const size_t i = static_cast<size_t>(fd - kFirstMemoryFd);
  return i < g.fds.size() && g.fds[i] ? &*g.fds[i] : nullptr;
}

bool readable(const Desc& d) { return (d.flags & O_ACCMODE) != O_WRONLY; }
bool writable(const Desc& d) { return (d.flags & O_ACCMODE) != O_RDONLY; }

void fill_stat(const Node& n, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  st->st_dev = kDevice;
  st->st_ino = n.ino;
  st->st_mode = (n.dir ? S_IFDIR : S_IFREG) | n.mode;
  st->st_nlink = n.dir ? 2 : 1;
  st->st_uid = g.uid;
  st->st_gid = g.gid;
  st->st_size = static_cast<off_t>(n.data.size());
  st->st_blksize = 4096;
  // Counted in units of 512 bytes, rounded up: 513 bytes give 2 blocks.
  st->st_blocks = static_cast<blkcnt_t>((n.data.size() + 511) / 512);
  // Only the time of the last change is stored, and it answers for all three times.
  st->st_atim = st->st_mtim = st->st_ctim = n.mtime;
}

// ---- operations on paths ----

int open_at(const Where& w, int flags, mode_t mode) {
  const int access = flags & O_ACCMODE;
  const bool rd = access != O_WRONLY, wr = access != O_RDONLY;
  NodePtr n = find(w.key);
  if (n != nullptr) {
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return fail(EEXIST);
    if (n->dir) {
      // A folder can be opened only for reading, which is enough to fstat or fsync it.
      if (wr || (flags & (O_CREAT | O_TRUNC)) != 0) return fail(EISDIR);
    } else {
      if ((flags & O_DIRECTORY) != 0 || w.want_dir) return fail(ENOTDIR);
      const bool trunc = (flags & O_TRUNC) != 0;
      // Only the owner's bits count, since the nodes belong to the process's user. The test
      // concerns existing files: one created with mode 0444 can still be written through the
      // descriptor that created it, as POSIX has it.
      if ((rd && (n->mode & S_IRUSR) == 0) || ((wr || trunc) && (n->mode & S_IWUSR) == 0))
        return fail(EACCES);
      if (trunc && !n->data.empty()) {
        (void)set_size(*n, 0);
        n->mtime = wall_now();
      }
    }
  } else {
    if ((flags & O_CREAT) == 0) return fail(absent_error(w.key));
    if (w.want_dir) return fail(EISDIR);
    if ((flags & O_DIRECTORY) != 0) return fail(EINVAL);
    Node* parent = parent_folder(w.key);
    if (parent == nullptr) return -1;
    // Creating a name changes the folder, so the folder's write bit decides, as it does for
    // rename, unlink and mkdir.
    if ((parent->mode & S_IWUSR) == 0) return fail(EACCES);
    n = make_node(false, mode);
    parent->mtime = n->mtime;
    g.nodes.emplace(w.key, n);
  }
  // Takes the lowest free slot, so a closed descriptor's number comes back with a later open, as
  // POSIX numbers do.
  size_t slot = 0;
  while (slot < g.fds.size() && g.fds[slot]) ++slot;
  if (slot >= kMaxDescriptors) return fail(EMFILE);
  if (slot == g.fds.size()) g.fds.emplace_back();
  g.fds[slot] = Desc{n, flags, 0};
  return kFirstMemoryFd + static_cast<int>(slot);
}

int rename_at(const Where& from, const Where& to) {
  const NodePtr src = find(from.key);
  if (src == nullptr) return fail(absent_error(from.key));
  // The root must keep its name: the keys of the whole tree begin with it.
  if (from.key == g.root || to.key == g.root) return fail(EBUSY);
  if (!src->dir && (from.want_dir || to.want_dir)) return fail(ENOTDIR);
  if (from.key == to.key) return 0;
  // Moving "/mem/a" to "/mem/a/b" would hang the folder below itself and cut it off from the root.
  if (src->dir && starts_with(to.key, from.key + "/")) return fail(EINVAL);
  Node* to_parent = parent_folder(to.key);
  if (to_parent == nullptr) return -1;
  // Not tested for null: the source exists and is not the root, so its folder is in the tree.
  Node* from_parent = parent_folder(from.key);
  if ((from_parent->mode & S_IWUSR) == 0 || (to_parent->mode & S_IWUSR) == 0) return fail(EACCES);
  if (const NodePtr dst = find(to.key)) {
    if (src->dir && !dst->dir) return fail(ENOTDIR);
    if (!src->dir && dst->dir) return fail(EISDIR);
    // A folder may replace only an empty folder; otherwise the old contents would mix with the
    // ones moved in.
    if (dst->dir && has_children(to.key)) return fail(ENOTEMPTY);
  }
  if (src->dir) {
    // the folder's contents move with it, under the new name
    const std::string prefix = from.key + "/";
    std::vector<std::pair<std::string, NodePtr>> moved;
    for (auto it = g.nodes.lower_bound(prefix); it != g.nodes.end() && starts_with(it->first, prefix);) {
      // Only the front of the key changes: moving "/mem/a" to "/mem/z" turns "/mem/a/x/f" into
      // "/mem/z" plus "/x/f".
      moved.emplace_back(to.key + it->first.substr(from.key.size()), it->second);
      it = g.nodes.erase(it);
    }
    for (auto& [key, node] : moved) g.nodes[key] = std::move(node);
  }
  // `src` keeps the node alive between the two steps. Assigning to the new key drops the tree's
  // hold on a replaced file, whose open descriptors go on with the old bytes.
  g.nodes.erase(from.key);
  g.nodes[to.key] = src;
  from_parent->mtime = to_parent->mtime = wall_now();
  return 0;
}

int unlink_at(const Where& w) {
  const NodePtr n = find(w.key);
  if (n == nullptr) return fail(absent_error(w.key));
  // Also keeps the root from being removed, so the parent looked up below exists.
  if (n->dir) return fail(EISDIR);
  if (w.want_dir) return fail(ENOTDIR);
  Node* parent = parent_folder(w.key);
  if ((parent->mode & S_IWUSR) == 0) return fail(EACCES);
  parent->mtime = wall_now();
  // Only the name goes now; the bytes are given back when the last descriptor of the file is
  // closed.
  g.nodes.erase(w.key);
  return 0;
}

int stat_at(const Where& w, struct stat* st) {
  const NodePtr n = find(w.key);
  if (n == nullptr) return fail(absent_error(w.key));
  if (w.want_dir && !n->dir) return fail(ENOTDIR);
  fill_stat(*n, st);
  return 0;
}

int access_at(const Where& w, int mode) {
  // F_OK is 0 and passes the bit tests below, so that it asks only whether the name exists.
  if ((mode & ~(R_OK | W_OK | X_OK)) != 0) return fail(EINVAL);
  const NodePtr n = find(w.key);
  if (n == nullptr) return fail(absent_error(w.key));
  if (((mode & R_OK) != 0 && (n->mode & S_IRUSR) == 0) ||
      ((mode & W_OK) != 0 && (n->mode & S_IWUSR) == 0) ||
      ((mode & X_OK) != 0 && (n->mode & S_IXUSR) == 0))
    return fail(EACCES);
  return 0;
}

int mkdir_at(const Where& w, mode_t mode) {
  if (find(w.key) != nullptr) return fail(EEXIST);
  Node* parent = parent_folder(w.key);
  if (parent == nullptr) return -1;
  if ((parent->mode & S_IWUSR) == 0) return fail(EACCES);
  NodePtr n = make_node(true, mode);
  parent->mtime = n->mtime;
  g.nodes.emplace(w.key, std::move(n));
  return 0;
}

// ---- operations on descriptors ----

// Writes at `at`; as much as the capacity lets, ENOSPC when that is nothing.
ssize_t write_at(Desc& d, const void* buf, size_t n, off_t at) {
  if (n == 0) return 0;
  Node& f = *d.node;
  // The size this file could reach if it took all free bytes. With capacity 100, 60 used and 20 of
  // those in this file, it is 60; 30 bytes at offset 50 are then cut to 10, a short write as on a
  // disk that fills up. Overwriting existing bytes needs no new room.
  const long long room = g.capacity - g.used + static_cast<long long>(f.data.size());
  if (at >= room) return fail(ENOSPC);
  const size_t k = std::min<size_t>(n, static_cast<size_t>(room - at));
  const size_t end = static_cast<size_t>(at) + k;
  // Starting beyond the end fills the gap with zeros, and these count against the capacity too.
  if (end > f.data.size() && !set_size(f, end)) return -1;
  std::memcpy(f.data.data() + at, buf, k);
  f.mtime = wall_now();
  return static_cast<ssize_t>(k);
}

int close_desc(int fd) {
  Desc* d = desc(fd);
  if (d == nullptr) return fail(EBADF);
  auto& locks = d->node->locks;
  // Locks are held under the descriptor's number. Since that number is handed out again, a lock
  // left behind would pass to the next file opened with it. This comes before the slot is emptied,
  // which may destroy the node.
  locks.erase(std::remove_if(locks.begin(), locks.end(), [&](const RangeLock& l) { return l.owner == fd; }),
              locks.end());
  g.fds[static_cast<size_t>(fd - kFirstMemoryFd)].reset();
  return 0;
}

ssize_t read_desc(Desc& d, void* buf, size_t n) {
  if (d.node->dir) return fail(EISDIR);
  if (!readable(d)) return fail(EBADF);
  const std::string& data = d.node->data;
  const size_t at = static_cast<size_t>(d.pos);
  // At or past the end nothing is left to copy: the result is 0, end of file, and the position
  // stays.
  const size_t k = at < data.size() ? std::min(n, data.size() - at) : 0;
  if (k > 0) std::memcpy(buf, data.data() + at, k);
  d.pos += static_cast<off_t>(k);
  return static_cast<ssize_t>(k);
}

ssize_t write_desc(Desc& d, const void* buf, size_t n) {
  if (!writable(d)) return fail(EBADF);
  // An appending descriptor looks up the end anew at each write, so two of them on one file do not
  // overwrite each other. The position then follows to the end of what was written.
  const off_t at = (d.flags & O_APPEND) != 0 ? static_cast<off_t>(d.node->data.size()) : d.pos;
  const ssize_t w = write_at(d, buf, n, at);
  if (w > 0) d.pos = at + w;
  return w;
}

off_t seek_desc(Desc& d, off_t offset, int whence) {
  const off_t size = static_cast<off_t>(d.node->data.size());
  off_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = d.pos; break;
    case SEEK_END: base = size; break;
    // Files count as data without holes, and the only hole is the one at the end. In a file of 10
    // bytes, offset 3 gives 3 for SEEK_DATA and 10 for SEEK_HOLE.
    case SEEK_DATA:
    case SEEK_HOLE:
      if (offset < 0) return fail(EINVAL);
      if (offset >= size) return fail(ENXIO);
      return d.pos = whence == SEEK_DATA ? offset : size;
    default: return fail(EINVAL);
  }
  off_t to = 0;
  // A position beyond the end is allowed and changes no size until something is written there; a
  // negative or overflowing one is refused and leaves the old position.
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return fail(EINVAL);
  return d.pos = to;
}

// Leaves the position alone: after a cut below it, the next write without O_APPEND leaves a gap of
// zeros.
int truncate_desc(Desc& d, off_t length) {
  if (!writable(d) || d.node->dir || length < 0) return fail(EINVAL);
  if (length > g.capacity) return fail(EFBIG);
  if (!set_size(*d.node, static_cast<size_t>(length))) return fail(EFBIG);
  d.node->mtime = wall_now();
  return 0;
}

// Record locks. A process never conflicts with its own process locks, so those always succeed
// and report no holder; locks of open file descriptions conflict between descriptors.
int lock_desc(Desc& d, int fd, int cmd, struct flock* lk) {
  if (lk == nullptr) return fail(EFAULT);
  const bool ofd = cmd == F_OFD_GETLK || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
  if (!ofd && cmd != F_GETLK && cmd != F_SETLK && cmd != F_SETLKW) return fail(EINVAL);
  if (lk->l_type != F_RDLCK && lk->l_type != F_WRLCK && lk->l_type != F_UNLCK) return fail(EINVAL);
  const bool get = cmd == F_GETLK || cmd == F_OFD_GETLK;
  if (!get && ((lk->l_type == F_RDLCK && !readable(d)) || (lk->l_type == F_WRLCK && !writable(d))))
    return fail(EBADF);
  if (!ofd) {
    if (get) lk->l_type = F_UNLCK;
    return 0;
  }
  // Linux demands l_pid 0 in requests for locks of open file descriptions.
  if (lk->l_pid != 0) return fail(EINVAL);
  off_t base = 0;
  if (lk->l_whence == SEEK_CUR) base = d.pos;
  else if (lk->l_whence == SEEK_END) base = static_cast<off_t>(d.node->data.size());
  else if (lk->l_whence != SEEK_SET) return fail(EINVAL);
  off_t start = base + lk->l_start, end = kToEnd;
  if (lk->l_len > 0) {
    end = start + lk->l_len;
  } else if (lk->l_len < 0) {
    // A negative length covers the bytes before the start: l_start 100 with l_len -20 gives [80,
    // 100).
    end = start;
    start += lk->l_len;
  }
  if (start < 0) return fail(EINVAL);

  auto& locks = d.node->locks;
  const auto conflict = std::find_if(locks.begin(), locks.end(), [&](const RangeLock& l) {
    // The ranges are half open, so [0, 10) and [10, 20) do not meet. Two read locks may overlap;
    // one write lock among them makes a conflict.
    return l.owner != fd && l.start < end && start < l.end &&
           (l.type == F_WRLCK || lk->l_type == F_WRLCK);
  });
  if (get) {
    if (conflict == locks.end() || lk->l_type == F_UNLCK) {
      lk->l_type = F_UNLCK;
    } else {
      lk->l_type = conflict->type;
      lk->l_whence = SEEK_SET;
      lk->l_start = conflict->start;
      lk->l_len = conflict->end == kToEnd ? 0 : conflict->end - conflict->start;
      // No single process owns such a lock, and Linux reports -1 for it as well.
      lk->l_pid = -1;
    }
    return 0;
  }
  // A wait could only end when another thread of this process lets go; none is waited for.
  if (lk->l_type != F_UNLCK && conflict != locks.end()) return fail(cmd == F_OFD_SETLKW ? EDEADLK : EAGAIN);
  // Rebuilds the list with the range cut out of this descriptor's own locks, then adds the new
  // lock unless it was an unlock. Holding [0, 100) and unlocking [40, 60) leaves [0, 40) and [60,
  // 100). Locking again in the other type works the same way, so a descriptor never holds two
  // types on one byte.
  std::vector<RangeLock> kept;
  for (const RangeLock& l : locks) {
    if (l.owner != fd || l.end <= start || end <= l.start) {
      kept.push_back(l);
      continue;
    }
    if (l.start < start) kept.push_back({fd, l.type, l.start, start});
    if (end < l.end) kept.push_back({fd, l.type, end, l.end});
  }
  if (lk->l_type != F_UNLCK) kept.push_back({fd, lk->l_type, start, end});
  locks = std::move(kept);
  return 0;
}

// ---- the table ----

template <typename PathOp, typename Forward>
auto on_path(const char* p, PathOp op, Forward forward) {
  {
    Guard lock(g.mu);
    if (const std::optional<Where> w = where(p)) return op(*w);
  }
  // Runs after the lock is released, so a real call that blocks does not hold up users of the
  // memory files.
  return forward();
}

// The return type is spelled out because fail gives int while many operations give ssize_t or
// off_t, and plain deduction refuses mixed types. Numbers from kFirstMemoryFd up are never
// forwarded: a closed one gets EBADF.
template <typename DescOp, typename Forward>
auto on_desc(int fd, DescOp op, Forward forward) -> decltype(forward()) {
  if (fd < kFirstMemoryFd) return forward();
  Guard lock(g.mu);
  Desc* d = desc(fd);
  if (d == nullptr) return fail(EBADF);
  return op(*d);
}

int m_open(const char* p, int flags, mode_t mode) {
  return on_path(p, [&](const Where& w) { return open_at(w, flags, mode); },
                 [&] { return g.previous.open(p, flags, mode); });
}
int m_close(int fd) {
  if (fd < kFirstMemoryFd) return g.previous.close(fd);
  Guard lock(g.mu);
  return close_desc(fd);
}
ssize_t m_read(int fd, void* buf, size_t n) {
  return on_desc(fd, [&](Desc& d) { return read_desc(d, buf, n); },
                 [&] { return g.previous.read(fd, buf, n); });
}
ssize_t m_write(int fd, const void* buf, size_t n) {
  return on_desc(fd, [&](Desc& d) { return write_desc(d, buf, n); },
                 [&] { return g.previous.write(fd, buf, n); });
}
off_t m_lseek(int fd, off_t offset, int whence) {
  return on_desc(fd, [&](Desc& d) { return seek_desc(d, offset, whence); },
                 [&] { return g.previous.lseek(fd, offset, whence); });
}
int m_fsync(int fd) {
  // There is nothing to flush, but a closed memory descriptor still fails with EBADF.
  return on_desc(fd, [](Desc&) { return 0; }, [&] { return g.previous.fsync(fd); });
}
int m_rename(const char* from, const char* to) {
  {
    Guard lock(g.mu);
    const std::optional<Where> a = where(from), b = where(to);
    if (a && b) return rename_at(*a, *b);
    // One name inside the tree and one outside count as two file systems, for which rename gives
    // EXDEV; the caller has to copy instead.
    if (a || b) return fail(EXDEV);
  }
  return g.previous.rename(from, to);
}
int m_unlink(const char* p) {
  return on_path(p, [](const Where& w) { return unlink_at(w); }, [&] { return g.previous.unlink(p); });
}
int m_stat(const char* p, struct stat* st) {
  return on_path(p, [&](const Where& w) { return stat_at(w, st); }, [&] { return g.previous.stat(p, st); });
}
int m_access(const char* p, int mode) {
  return on_path(p, [&](const Where& w) { return access_at(w, mode); },
                 [&] { return g.previous.access(p, mode); });
}
int m_fstat(int fd, struct stat* st) {
  return on_desc(fd, [&](Desc& d) {
    fill_stat(*d.node, st);
    return 0;
  }, [&] { return g.previous.fstat(fd, st); });
}
int m_ftruncate(int fd, off_t length) {
  return on_desc(fd, [&](Desc& d) { return truncate_desc(d, length); },
                 [&] { return g.previous.ftruncate(fd, length); });
}
int m_lock(int fd, int cmd, struct flock* lk) {
  return on_desc(fd, [&](Desc& d) { return lock_desc(d, fd, cmd, lk); },
                 [&] { return g.previous.lock(fd, cmd, lk); });
}
ssize_t m_pwrite(int fd, const void* buf, size_t n, off_t offset) {
  // Unlike write_desc, this does not touch the descriptor's position.
  return on_desc(fd, [&](Desc& d) -> ssize_t {
    if (!writable(d)) return fail(EBADF);
    if (offset < 0) return fail(EINVAL);
    // as on Linux, a descriptor opened to append writes at the end whatever the offset
    const off_t at = (d.flags & O_APPEND) != 0 ? static_cast<off_t>(d.node->data.size()) : offset;
    return write_at(d, buf, n, at);
  }, [&] { return g.previous.pwrite(fd, buf, n, offset); });
}
ssize_t m_writev(int fd, const struct iovec* pieces, int count) {
  return on_desc(fd, [&](Desc& d) -> ssize_t {
    if (count < 0 || count > IOV_MAX) return fail(EINVAL);
    // one write of all pieces, so that an appending writer's pieces stay together
    std::string all;
    for (int i = 0; i < count; ++i) all.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    return write_desc(d, all.data(), all.size());
  }, [&] { return g.previous.writev(fd, pieces, count); });
}
int m_mkdir(const char* p, mode_t mode) {
  return on_path(p, [&](const Where& w) { return mkdir_at(w, mode); },
                 [&] { return g.previous.mkdir(p, mode); });
}

constexpr Ops kMemoryOps = {
    .open = m_open,
    .close = m_close,
    .read = m_read,
    .write = m_write,
    .lseek = m_lseek,
    .fsync = m_fsync,
    .rename = m_rename,
    .unlink = m_unlink,
    .stat = m_stat,
    .access = m_access,
    .fstat = m_fstat,
    .ftruncate = m_ftruncate,
    .lock = m_lock,
    .pwrite = m_pwrite,
    .writev = m_writev,
    .mkdir = m_mkdir,
};

}  // namespace

// Takes the trailing slashes off the root, since `where` expects the '/' right behind it. A second
// instance aborts, because both would share `g`.
MemoryFs::MemoryFs(std::string_view root, long long capacity) : root_(root) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  {
    Guard lock(g.mu);
    if (g.active) {
      std::fputs("MemoryFs: one in-memory file system at a time\n", stderr);
      std::abort();
    }
    g.root = root_;
    g.capacity = capacity;
    g.used = 0;
    g.next_ino = 1;
    g.uid = ::getuid();
    g.gid = ::getgid();
    g.nodes.clear();
    g.fds.clear();
    // The root has to be there from the start: parent_folder looks it up for names of the first
    // level.
    g.nodes.emplace(root_, make_node(true, 0755));
    g.active = true;
    // Fetched before kMemoryOps goes in; afterwards it would be that table itself, and forwarded
    // calls would run in circles.
    g.previous = ops();
  }
  (void)set_ops(kMemoryOps);
}

// Puts the earlier operations back first, then empties the tree. With `active` false, `where`
// matches nothing, so folder listing and disk space go to the real system again.
MemoryFs::~MemoryFs() {
  (void)set_ops(g.previous);
  Guard lock(g.mu);
  g.active = false;
  g.fds.clear();
  g.nodes.clear();
}

// Sets a file up directly for a test, without looking at permission bits. False for a path outside
// the tree, the root, a trailing '/', a folder of that name, a file in the way or too little room;
// folders made on the way stay even then.
bool MemoryFs::put(std::string_view path, std::string_view bytes, mode_t mode) {
  Guard lock(g.mu);
  const std::optional<Where> w = where(std::string(path).c_str());
  if (!w || w->key == g.root || w->want_dir) return false;
  // the folders on the way, made as they are missing
  for (size_t cut = w->key.find('/', g.root.size() + 1); cut != std::string::npos;
       cut = w->key.find('/', cut + 1)) {
    // For "/mem/a/b/f" under "/mem" the cuts fall at 6 and 8, giving "/mem/a" and "/mem/a/b".
    // Going from the top down keeps the rule that a node's folder exists.
    const std::string_view folder = std::string_view(w->key).substr(0, cut);
    if (const NodePtr n = find(folder)) {
      if (!n->dir) return false;
    } else {
      g.nodes.emplace(std::string(folder), make_node(true, 0755));
    }
  }
  const NodePtr old = find(w->key);
  if (old != nullptr && old->dir) return false;
  const long long freed = old != nullptr ? static_cast<long long>(old->data.size()) : 0;
  if (g.used - freed + static_cast<long long>(bytes.size()) > g.capacity) return false;
  // a new file under the name: descriptors of the old one keep reading the old bytes
  NodePtr n = make_node(false, mode);
  n->data.assign(bytes);
  // The assignment above bypasses set_size, so the bytes are counted here; the node's destructor
  // takes them off again.
  g.used += static_cast<long long>(bytes.size());
  g.nodes[w->key] = std::move(n);
  return true;
}

// Reads past the permission bits. `bytes` may be null to ask only whether the file exists.
bool MemoryFs::get(std::string_view path, std::string* bytes) const {
  Guard lock(g.mu);
  const std::optional<Where> w = where(std::string(path).c_str());
  const NodePtr n = w ? find(w->key) : nullptr;
  if (n == nullptr || n->dir) return false;
  if (bytes != nullptr) *bytes = n->data;
  return true;
}

// An empty argument means the whole tree. The folder named stays, and a path outside the tree
// changes nothing.
void MemoryFs::clear(std::string_view folder) {
  Guard lock(g.mu);
  const std::optional<Where> w = where(folder.empty() ? g.root.c_str() : std::string(folder).c_str());
  if (w) erase_below(w->key);
}

int MemoryFs::open_count() const {
  Guard lock(g.mu);
  // Closed descriptors leave empty slots in the vector, so its size would count too many.
  return static_cast<int>(std::count_if(g.fds.begin(), g.fds.end(), [](const auto& d) { return d.has_value(); }));
}

namespace detail {

int memory_list(const std::string& folder, std::vector<std::string>* names) {
  Guard lock(g.mu);
  const std::optional<Where> w = where(folder.c_str());
  if (!w) return -1;
  const NodePtr n = find(w->key);
  if (n == nullptr || !n->dir) {
    set_last_error(n == nullptr ? absent_error(w->key) : ENOTDIR);
    return 0;
  }
  const std::string prefix = w->key + "/";
  for (auto it = g.nodes.lower_bound(prefix); it != g.nodes.end() && starts_with(it->first, prefix); ++it) {
    const std::string_view name = std::string_view(it->first).substr(prefix.size());
    // The range holds the whole subtree; a '/' in the remaining name marks an entry further down,
    // which is left out. For "/mem/a/", "f" is listed and "b/g" is not.
    if (name.find('/') == std::string_view::npos && !it->second->dir) names->emplace_back(name);
  }
  return 1;
}

int memory_space(const std::string& path, long long* total, long long* free_bytes) {
  Guard lock(g.mu);
  const std::optional<Where> w = where(path.c_str());
  if (!w) return -1;
  // As with statvfs, the path must exist, though the answer is the same for the whole tree.
  if (find(w->key) == nullptr) {
    set_last_error(absent_error(w->key));
    return 0;
  }
  *total = g.capacity;
  *free_bytes = g.capacity - g.used;
  return 1;
}

}  // namespace detail
}  // namespace plat::fs
