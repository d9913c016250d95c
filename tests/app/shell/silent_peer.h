// Test support: a server that answers the connect and then nothing, until the client leaves
// or the test ends (a raw socket speaking the link's wire format).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "tests/platform/dde/dde_peer.h"

namespace tpxm_test {

class SilentPeer {
 public:
  explicit SilentPeer(const std::string& path) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_fd_, 4), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentPeer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

 private:
  bool readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) return true;
    }
    return false;
  }
  void serve() {
    if (!readable(listen_fd_)) return;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    // The connect frame: its length word, 10 header bytes and the topic.
    char buf[4096];
    size_t have = 0;
    while (have < 14 + 17 && readable(fd)) {
      const ssize_t n = ::recv(fd, buf + have, sizeof buf - have, 0);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    (void)dde_test::write_all(fd, dde_test::frame(0x81, 1, "", "", ""));
    while (readable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  }
  int listen_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tpxm_test
