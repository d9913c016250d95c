// Test support: a peer that speaks the link's wire format over a raw socket, with its own frame
// writer and reader that share nothing with the layer's codec.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dde/dde.h"
#include "platform/ui/ui.h"

namespace dde_test {

inline void put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xff));
  s->push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string* s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A frame with every field given, whether or not the lengths fit what follows.
inline std::string raw_frame(uint32_t length, uint8_t type, uint8_t format, uint32_t topic_len,
                             uint32_t item_len, uint32_t data_len, const std::string& rest) {
  std::string s;
  put32(&s, length);
  s.push_back(static_cast<char>(type));
  s.push_back(static_cast<char>(format));
  put16(&s, topic_len);
  put16(&s, item_len);
  put32(&s, data_len);
  return s + rest;
}

// A well-formed frame.
inline std::string frame(uint8_t type, uint8_t format, const std::string& topic,
                         const std::string& item, const std::string& data) {
  const auto length = static_cast<uint32_t>(10 + topic.size() + item.size() + data.size());
  return raw_frame(length, type, format, static_cast<uint32_t>(topic.size()),
                   static_cast<uint32_t>(item.size()), static_cast<uint32_t>(data.size()),
                   topic + item + data);
}

inline int connect_raw(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

inline bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What the peer read: a frame, the end of the stream, or nothing within the time.
struct Reply {
  enum Kind { kFrame, kEnd, kNothing } kind = kNothing;
  uint8_t type = 0, format = 0;
  std::string topic, item, data;
};

// Reads one frame, running the user-interface loop of this process meanwhile (a server here
// answers from it). Gives up after `seconds` of real time.
inline Reply read_frame(int fd, double seconds = 5.0) {
  std::string buf;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto need = [&](size_t n) {
    while (buf.size() < n) {
      if (std::chrono::steady_clock::now() > until) return Reply::kNothing;
      (void)plat::ui::process_system_events();
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1) <= 0) continue;
      char chunk[65536];
      const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, n - buf.size()), 0);
      if (got <= 0) return Reply::kEnd;
      buf.append(chunk, static_cast<size_t>(got));
    }
    return Reply::kFrame;
  };
  Reply r;
  if ((r.kind = need(14)) != Reply::kFrame) return r;
  auto u16 = [&](size_t at) {
    return uint32_t(uint8_t(buf[at])) | uint32_t(uint8_t(buf[at + 1])) << 8;
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const uint32_t topic = u16(6), item = u16(8), data = u32(10);
  if ((r.kind = need(14 + topic + item + data)) != Reply::kFrame) return r;
  r.type = static_cast<uint8_t>(buf[4]);
  r.format = static_cast<uint8_t>(buf[5]);
  r.topic = buf.substr(14, topic);
  r.item = buf.substr(14 + topic, item);
  r.data = buf.substr(14 + topic + item, data);
  return r;
}

}  // namespace dde_test
