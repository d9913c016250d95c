// Service names, the private folder of the sockets and the system's peer check.
#include <sys/socket.h>
#include <sys/stat.h>
#include <dirent.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/dde/dde_internal.h"

namespace plat::dde {
namespace detail {
namespace {

int system_peer_uid(int fd, uint32_t* uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
  *uid = cred.uid;
  return 0;
}

std::atomic<int (*)(int, uint32_t*)> g_peer_uid{system_peer_uid};

}  // namespace

const Ops kSystemOps = {.peer_uid = system_peer_uid};
Ops ops() { return {.peer_uid = g_peer_uid.load()}; }
void set_ops(const Ops& o) {
  g_peer_uid.store(o.peer_uid != nullptr ? o.peer_uid : system_peer_uid);
}

}  // namespace detail

namespace {

// The folder is ours alone: a real folder (not a link), owned by us, with mode 0700.
bool private_dir(const std::string& dir) {
  struct stat st{};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0700;
}

// The folder the sockets belong in, and the one it stands in.
struct Place {
  std::string parent, name;
  std::string path() const { return parent + "/" + name; }
};

Place standard_place() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/')
    return {run, "qd-dde"};
  const char* tmp = std::getenv("TMPDIR");
  return {tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp", "qd-dde-" + std::to_string(geteuid())};
}

// The user's private stand-ins for a folder another user holds: "<name>.XXXXXX" beside it,
// made by mkdtemp, in name order so that every program of the user takes the same one.
std::vector<std::string> stand_ins(const Place& p) {
  std::vector<std::string> found;
  DIR* d = opendir(p.parent.c_str());
  if (d == nullptr) return found;
  const std::string prefix = p.name + ".";
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0 &&
        private_dir(p.parent + "/" + n))
      found.push_back(p.parent + "/" + n);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

std::mutex g_passed_mu;
std::string g_passed_over;  // under g_passed_mu

void note_passed_over(const std::string& dir) {
  std::lock_guard lock(g_passed_mu);
  g_passed_over = dir;
}

}  // namespace

std::string passed_over_dir() {
  std::lock_guard lock(g_passed_mu);
  return g_passed_over;
}

bool valid_service_name(std::string_view service) {
  if (service.empty() || service.size() > kMaxServiceName) return false;
  // "." and ".." would name the folder itself or its parent.
  if (service == "." || service == "..") return false;
  for (const char c : service) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

int socket_dir(std::string* dir) {
  if (dir == nullptr) return kErrBadArgument;
  const Place place = standard_place();
  const std::string path = place.path();
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the folder must end up exactly private.
    if (chmod(path.c_str(), 0700) != 0) return kErrSocketDir;
  } else if (errno != EEXIST) {
    return kErrSocketDir;
  }
  if (private_dir(path)) {
    note_passed_over({});
    *dir = path;
    return kOk;
  }
  // Someone else holds the name (another user, a link, a file): the sockets go into a private
  // folder of the user's own beside it, the one made before or a new one.
  std::vector<std::string> mine = stand_ins(place);
  if (mine.empty()) {
    std::string made = path + ".XXXXXX";
    if (mkdtemp(made.data()) == nullptr || !private_dir(made)) return kErrSocketDir;
    mine = stand_ins(place);
    if (mine.empty()) return kErrSocketDir;
  }
  note_passed_over(path);
  *dir = mine.front();
  return kOk;
}

std::vector<std::string> socket_dirs() {
  std::vector<std::string> dirs;
  const Place place = standard_place();
  if (private_dir(place.path())) dirs.push_back(place.path());
  for (std::string& d : stand_ins(place)) dirs.push_back(std::move(d));
  return dirs;
}

int socket_path(std::string_view service, std::string* path) {
  if (path == nullptr) return kErrBadArgument;
  if (!valid_service_name(service)) return kErrBadServiceName;
  std::string dir;
  if (const int rc = socket_dir(&dir); rc != kOk) return rc;
  std::string p = dir + "/" + std::string(service);
  if (p.size() >= sizeof(sockaddr_un::sun_path)) return kErrSocketDir;   // no room in an address
  *path = std::move(p);
  return kOk;
}

}  // namespace plat::dde
