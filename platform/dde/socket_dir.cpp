// Service names, the private folder of the sockets and the system's peer check.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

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

}  // namespace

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
  std::string path;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    path = std::string(run) + "/qd-dde";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/qd-dde-" +
           std::to_string(geteuid());
  }
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the folder must end up exactly private.
    if (chmod(path.c_str(), 0700) != 0) return kErrSocketDir;
  } else if (errno != EEXIST) {
    return kErrSocketDir;
  }
  if (!private_dir(path)) return kErrSocketDir;
  *dir = std::move(path);
  return kOk;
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
