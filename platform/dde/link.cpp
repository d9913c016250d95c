// Servers, conversations and transactions: the I/O thread that reads and checks frames, and
// the delivery of callbacks and answers on the user-interface thread.
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/dde/dde.h"
#include "platform/dde/dde_internal.h"
#include "platform/ui/ui.h"

namespace plat::dde {
namespace {

using detail::Frame;
using detail::FrameReader;
using detail::kAnswerBit;

// Transactions of one connection that may wait for their callbacks; beyond it the I/O thread
// stops reading that connection until poll() catches up, so a flood cannot grow without bound.
constexpr int kMaxQueued = 16;
// Reads outside a frame's data are this small; the data go straight into the frame's buffer.
constexpr size_t kReadChunk = 4096;
// What one connection may read in one turn of the I/O loop before the others get theirs.
constexpr size_t kTurnBytes = 4u << 20;
// A transaction's answer usually comes within microseconds: the waiter spins this many polls
// before it sleeps between them.
constexpr int kSpinPolls = 200;
constexpr int kBacklog = 16;
// While a thread waits for an answer and reads for itself, the I/O thread looks at the
// connections only this often, in case the waiter is held up in a callback.
constexpr int kWaiterPollMs = 1;
constexpr auto kPollPause = std::chrono::microseconds(100);
// A peer that stops reading cannot block a transaction of this program's client for longer
// than this.
constexpr timeval kSendTimeout{10, 0};
// Connections one service keeps at a time; a program needs a few. A new one beyond them
// takes the place of the oldest that has not sent its connect yet, else it is closed.
constexpr size_t kMaxConnections = 8;
// A connection that sends no connect frame within this time is closed.
constexpr auto kConnectWait = std::chrono::seconds(3);
// Answers a peer has not read yet are kept up to this many bytes; beyond, the peer is dropped.
constexpr size_t kMaxUnsentBytes = 4 * kMaxDataBytes;

struct Pending {
  explicit Pending(int t) : type(t) {}
  int type;
  bool done = false;            // the answer came (under Link::mu)
  bool accepted = false;
  bool disconnected = false;    // the conversation ended first
  std::vector<uint8_t> reply;
};

struct Conn {
  Conv conv = kNoConversation;
  int fd = -1;
  bool server_side = false;
  std::string service;          // server side: the service it reached
  std::string topic;            // of the connect
  Callback cb = nullptr;
  void* user = nullptr;
  // Whoever reads the socket holds read_mu: the I/O thread, or a thread waiting for an answer
  // that reads for itself (wait_answer), so frames of a connection are taken in order.
  std::mutex read_mu;
  FrameReader reader;
  bool connect_seen = false;
  // Under Link::mu.
  bool established = false;     // the connect was accepted
  bool gone = false;            // ended: by this side, by the peer, or refused
  bool ended_here = false;      // by this side: what is still queued for it is dropped
  bool source_open = false;     // holds an input source of the user-interface loop
  int queued = 0;               // transactions waiting for poll()
  std::deque<std::shared_ptr<Pending>> pending;   // client side: the answers awaited, in order
  // One frame at a time; the descriptor is closed only under it and read_mu, by the I/O thread
  // or reset, never while Link::mu is held.
  std::mutex write_mu;
  bool fd_closed = false;
  // Server side: answers that did not go out at once, sent by the I/O thread when the peer
  // reads (under write_mu); the bytes still unsent are mirrored for the I/O thread's poll.
  std::deque<std::vector<uint8_t>> unsent;
  size_t unsent_head = 0;           // bytes of unsent.front() already sent
  bool close_when_sent = false;     // a refused connect: the end follows its answer
  std::atomic<size_t> unsent_bytes{0};
  // Server side, until the connect frame came (under Link::mu).
  std::chrono::steady_clock::time_point connect_by{};
};

struct Server {
  int fd = -1;
  std::string path;
  Callback cb = nullptr;
  void* user = nullptr;
};

struct Inbound {
  std::shared_ptr<Conn> conn;
  Frame frame;                  // type kDisconnect: the conversation ended on the other side
};

struct Link {
  // A program may end without reset(): the I/O thread is stopped and joined, not left running.
  ~Link() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    if (wake_fd >= 0) {
      const uint64_t one = 1;
      (void)!::write(wake_fd, &one, sizeof one);
    }
    if (io.joinable()) io.join();
  }
  std::mutex mu;
  std::condition_variable answered;
  std::map<std::string, Server, std::less<>> servers;
  std::map<Conv, std::shared_ptr<Conn>> conns;
  std::deque<Inbound> inbound;
  std::vector<int> close_fds;                   // listeners the I/O thread closes
  std::vector<std::shared_ptr<Conn>> closing;   // connections the I/O thread closes
  Conv next_conv = 1;
  std::thread io;
  std::atomic<int> wake_fd{-1};   // set and cleared under mu; read by wake_io without it
  bool stopping = false;
  int sources = 0;                              // input sources held open
} g;

// Threads now waiting for an answer: they read the connections themselves. The epoch counts
// the waits begun, so the I/O thread sees a run of transactions as one.
std::atomic<int> g_waiting{0};
std::atomic<uint32_t> g_wait_epoch{0};
// Set by the I/O thread while it leaves the connections to the waiters.
std::atomic<bool> g_io_leaves{false};

// The answer data of the request whose callback runs now (user-interface thread only).
struct ReplySlot {
  bool open = false;
  std::vector<uint8_t> data;
} g_reply;

void wake_io() {
  const int fd = g.wake_fd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

// Marks a thread that sends a transaction and waits for its answer.
struct Waiting {
  Waiting() {
    g_wait_epoch.fetch_add(1, std::memory_order_relaxed);
    if (g_waiting.fetch_add(1, std::memory_order_acq_rel) == 0 &&
        !g_io_leaves.load(std::memory_order_acquire))
      wake_io();
  }
  ~Waiting() { g_waiting.fetch_sub(1, std::memory_order_acq_rel); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
};

void open_source(Conn* c) {   // Link::mu held
  if (c != nullptr) {
    if (c->source_open) return;
    c->source_open = true;
  }
  ++g.sources;
  ui::open_input_source();
}

void close_source(Conn* c) {  // Link::mu held
  if (c != nullptr) {
    if (!c->source_open) return;
    c->source_open = false;
  }
  if (g.sources > 0) {
    --g.sources;
    ui::close_input_source();
  }
}

void post_pump() {
  ui::post_deferred_call([](void*) { (void)poll(); }, nullptr);
}

void close_fd(Conn* c) {
  std::scoped_lock lock(c->read_mu, c->write_mu);
  if (!c->fd_closed && c->fd >= 0) ::close(c->fd);
  c->fd_closed = true;
}

// Ends a connection (Link::mu held). The descriptor is shut down at once, so a blocked writer
// returns, and closed by the I/O thread. With `tell` the other side ended it: what it sent
// before still reaches the callback, and an established conversation's callback then hears of
// the end; without, this side ended it and what is still queued for it is dropped.
void lose(std::shared_ptr<Conn> c, bool tell) {   // a copy: the map entry goes
  if (c->gone) return;
  c->gone = true;
  c->ended_here = !tell;
  g.conns.erase(c->conv);
  ::shutdown(c->fd, SHUT_RDWR);
  g.closing.push_back(c);
  for (const auto& p : c->pending) p->disconnected = true;
  c->pending.clear();
  g.answered.notify_all();
  if (tell && c->established) {
    Inbound in{c, {}};
    in.frame.type = kDisconnect;
    g.inbound.push_back(std::move(in));
    post_pump();
  } else {
    close_source(c.get());
  }
  wake_io();
}

Conv take_conv() {   // Link::mu held
  while (true) {
    const Conv c = g.next_conv;
    g.next_conv = c + 1 >= kNoConversation ? 1 : c + 1;
    if (!g.conns.contains(c)) return c;
  }
}

bool same_user(int fd) {
  uint32_t uid = 0;
  return detail::ops().peer_uid(fd, &uid) == 0 && uid == static_cast<uint32_t>(geteuid());
}

void set_send_timeout(int fd) {
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
}

// Sends one frame: its head and its data as they lie, without copying them together.
// With `peer_gone`, a failure because the other side has closed its end is told apart.
bool send_frame(Conn* c, int type, int format, std::string_view topic, std::string_view item,
                const uint8_t* data, uint32_t size, bool* peer_gone = nullptr) {
  std::vector<uint8_t> head;
  detail::encode_head(static_cast<uint8_t>(type), static_cast<uint8_t>(format), topic, item, size,
                      &head);
  iovec iov[2] = {{head.data(), head.size()}, {const_cast<uint8_t*>(data), size}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = size > 0 ? 2 : 1;
  std::lock_guard lock(c->write_mu);
  if (c->fd_closed) return false;
  while (msg.msg_iovlen > 0) {
    const ssize_t n = ::sendmsg(c->fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (peer_gone != nullptr) *peer_gone = n < 0 && (errno == EPIPE || errno == ECONNRESET);
      return false;
    }
    // Step over what went out: whole pieces, then into the first one left.
    auto sent = static_cast<size_t>(n);
    while (msg.msg_iovlen > 0 && sent >= msg.msg_iov[0].iov_len) {
      sent -= msg.msg_iov[0].iov_len;
      ++msg.msg_iov;
      --msg.msg_iovlen;
    }
    if (msg.msg_iovlen > 0) {
      msg.msg_iov[0].iov_base = static_cast<uint8_t*>(msg.msg_iov[0].iov_base) + sent;
      msg.msg_iov[0].iov_len -= sent;
    }
  }
  return true;
}

// A new connection on a listener: only a peer of our own user becomes a conversation.
void accept_peer(int listen_fd) {
  const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (!same_user(fd)) {
    ::close(fd);
    return;
  }
  std::lock_guard lock(g.mu);
  for (const auto& [name, s] : g.servers) {
    if (s.fd != listen_fd) continue;
    // A silent peer holding many connections must not keep others out: beyond the service's
    // share the newest connection takes the place of the oldest that never sent its connect.
    size_t held = 0;
    std::shared_ptr<Conn> oldest_silent;
    for (const auto& [conv, c] : g.conns) {
      if (!c->server_side || c->service != name || c->gone) continue;
      ++held;
      if (!c->connect_seen && (oldest_silent == nullptr || c->conv < oldest_silent->conv))
        oldest_silent = c;
    }
    if (held >= kMaxConnections) {
      if (oldest_silent == nullptr) break;  // every place holds a conversation
      lose(oldest_silent, false);
    }
    auto c = std::make_shared<Conn>();
    c->conv = take_conv();
    c->fd = fd;
    c->server_side = true;
    c->service = name;
    c->cb = s.cb;
    c->user = s.user;
    c->connect_by = std::chrono::steady_clock::now() + kConnectWait;
    g.conns.emplace(c->conv, std::move(c));
    return;
  }
  ::close(fd);   // the server ended meanwhile, or has no place for it
}

// Closes the server-side connections whose connect is overdue (Link::mu held). Returns how
// long until the next one is due, in milliseconds, or -1 when none waits.
int drop_overdue_connects() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Conn>> overdue;
  int next_ms = -1;
  for (const auto& [conv, c] : g.conns) {
    if (!c->server_side || c->connect_seen || c->gone) continue;
    if (c->connect_by <= now) {
      overdue.push_back(c);
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(c->connect_by - now).count();
    const int ms = static_cast<int>(std::min<int64_t>(left, 60000));
    if (next_ms < 0 || ms < next_ms) next_ms = ms;
  }
  for (const auto& c : overdue) lose(c, false);
  return next_ms;
}

// Sends what goes out at once of `bytes` and the unsent answers before them, without waiting
// (the caller holds c->write_mu). False when the socket failed; *peer_gone then tells whether
// the other side had closed its end.
bool send_ready(Conn* c, bool* peer_gone) {
  while (!c->unsent.empty()) {
    std::vector<uint8_t>& front = c->unsent.front();
    const ssize_t n = ::send(c->fd, front.data() + c->unsent_head, front.size() - c->unsent_head,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      *peer_gone = n < 0 && (errno == EPIPE || errno == ECONNRESET);
      return false;
    }
    c->unsent_head += static_cast<size_t>(n);
    c->unsent_bytes.fetch_sub(static_cast<size_t>(n), std::memory_order_relaxed);
    if (c->unsent_head == front.size()) {
      c->unsent.pop_front();
      c->unsent_head = 0;
    }
  }
  return true;
}

enum class Queued { kSent, kWaiting, kFailed, kPeerGone, kOverflow };

// Hands an answer to the peer without ever waiting for it to read: what does not go out now
// waits for the I/O thread, which ends the connection after it when `then_close`. Called on
// the user-interface thread.
Queued queue_answer(Conn* c, int type, int format, const std::vector<uint8_t>& reply,
                    bool then_close) {
  std::vector<uint8_t> bytes;
  detail::encode_frame(static_cast<uint8_t>(type), static_cast<uint8_t>(format), {}, {},
                       reply.data(), static_cast<uint32_t>(reply.size()), &bytes);
  std::lock_guard lock(c->write_mu);
  if (c->fd_closed) return Queued::kFailed;
  if (c->unsent_bytes.load(std::memory_order_relaxed) + bytes.size() > kMaxUnsentBytes)
    return Queued::kOverflow;
  c->unsent_bytes.fetch_add(bytes.size(), std::memory_order_relaxed);
  c->unsent.push_back(std::move(bytes));
  c->close_when_sent = then_close;
  bool peer_gone = false;
  if (!send_ready(c, &peer_gone)) return peer_gone ? Queued::kPeerGone : Queued::kFailed;
  if (c->unsent.empty()) return Queued::kSent;
  wake_io();
  return Queued::kWaiting;
}

// One checked frame of a connection (I/O thread). False when it breaks the protocol.
bool take_frame(const std::shared_ptr<Conn>& c, Frame&& f) {
  std::lock_guard lock(g.mu);
  if (c->gone) return true;
  if (c->server_side) {
    if ((f.type & kAnswerBit) != 0 || f.type == kDisconnect) return false;
    // The first frame is the connect, and only the first.
    if (c->connect_seen == (f.type == kConnect)) return false;
    c->connect_seen = true;
    ++c->queued;
    g.inbound.push_back({c, std::move(f)});
    post_pump();
    g.answered.notify_all();   // a client of this program waiting in transact() runs it at once
    return true;
  }
  if ((f.type & kAnswerBit) == 0 || c->pending.empty()) return false;
  const std::shared_ptr<Pending> p = c->pending.front();
  if (p->type != (f.type & ~kAnswerBit)) return false;
  c->pending.pop_front();
  p->done = true;
  p->accepted = f.format == 1;
  p->reply.assign(f.data(), f.data() + f.data_size());
  detail::recycle_body(&f);
  g.answered.notify_all();
  return true;
}

// Reads what the connection has (I/O thread): a frame's data straight into its buffer, other
// bytes through the chunk. Goes on until the socket is drained or a turn's share is read, so a
// large frame does not wait for another round of poll.
// The caller holds c->read_mu. Returns how many frames it took.
int read_conn(const std::shared_ptr<Conn>& c, std::vector<uint8_t>& chunk) {
  if (c->fd_closed) return 0;
  bool broken = false;
  int frames = 0;
  for (size_t turn = 0; !broken && turn < kTurnBytes;) {
    const std::span<uint8_t> room = c->reader.room();
    uint8_t* into = room.empty() ? chunk.data() : room.data();
    const ssize_t n = ::recv(c->fd, into, room.empty() ? chunk.size() : room.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return frames;
    if (n <= 0) {
      broken = true;
      break;
    }
    turn += static_cast<size_t>(n);
    if (!room.empty()) {
      Frame f;
      const FrameReader::Result r = c->reader.commit(static_cast<size_t>(n), &f);
      frames += r == FrameReader::kFrame;
      broken = r == FrameReader::kBad || (r == FrameReader::kFrame && !take_frame(c, std::move(f)));
      continue;
    }
    for (size_t off = 0; !broken && off < static_cast<size_t>(n);) {
      size_t used = 0;
      Frame f;
      const FrameReader::Result r =
          c->reader.feed(chunk.data() + off, static_cast<size_t>(n) - off, &used, &f);
      off += used;
      frames += r == FrameReader::kFrame;
      broken = r == FrameReader::kBad || (r == FrameReader::kFrame && !take_frame(c, std::move(f)));
    }
  }
  if (broken) {
    std::lock_guard lock(g.mu);
    lose(c, true);
  }
  return frames;
}

// A thread that waits for an answer reads what its connections hold itself: a peer in this
// program, or one that answers at once, is then served without a hand-over to the I/O thread
// and back. A connection another thread is reading now is left to it.
int read_here() {
  static thread_local std::vector<uint8_t> chunk(kReadChunk);
  static thread_local std::vector<std::shared_ptr<Conn>> ready;
  ready.clear();
  {
    std::lock_guard lock(g.mu);
    for (const auto& [conv, c] : g.conns)
      if (!c->gone && c->queued < kMaxQueued) ready.push_back(c);
  }
  int frames = 0;
  for (const auto& c : ready) {
    std::unique_lock lock(c->read_mu, std::try_to_lock);
    if (lock.owns_lock()) frames += read_conn(c, chunk);
  }
  ready.clear();
  return frames;
}

void io_loop() {
  std::vector<pollfd> fds;
  std::vector<int> listeners;
  std::vector<std::shared_ptr<Conn>> polled;
  std::vector<std::shared_ptr<Conn>> writers;   // connections with answers to send
  std::vector<std::shared_ptr<Conn>> closing;
  std::vector<uint8_t> chunk(kReadChunk);
  bool waiter = false;
  uint32_t epoch_seen = 0;
  while (true) {
    fds.clear();
    listeners.clear();
    polled.clear();
    writers.clear();
    int timeout_ms = -1;
    // While threads send transactions and wait for their answers, they read for themselves:
    // the connections are left to them and looked at only in case one is held up, so the two
    // do not race for every frame. The I/O thread takes them back once a round passes with
    // no wait begun.
    const uint32_t epoch = g_wait_epoch.load(std::memory_order_relaxed);
    waiter = g_waiting.load(std::memory_order_acquire) > 0 || (waiter && epoch != epoch_seen);
    epoch_seen = epoch;
    g_io_leaves.store(waiter, std::memory_order_release);
    {
      std::lock_guard lock(g.mu);
      closing.swap(g.closing);
    }
    for (const auto& c : closing) close_fd(c.get());
    closing.clear();
    {
      std::lock_guard lock(g.mu);
      if (g.stopping) return;
      for (const int fd : g.close_fds) ::close(fd);
      g.close_fds.clear();
      fds.push_back({g.wake_fd, POLLIN, 0});
      for (const auto& [name, s] : g.servers) {
        fds.push_back({s.fd, POLLIN, 0});
        listeners.push_back(s.fd);
      }
      for (const auto& [conv, c] : g.conns) {
        if (c->queued >= kMaxQueued) continue;
        polled.push_back(c);
        if (!waiter) fds.push_back({c->fd, POLLIN, 0});
      }
      for (const auto& [conv, c] : g.conns)
        if (c->unsent_bytes.load(std::memory_order_relaxed) > 0) writers.push_back(c);
      timeout_ms = drop_overdue_connects();
    }
    const size_t first_writer = fds.size();
    for (const auto& c : writers) fds.push_back({c->fd, POLLOUT, 0});
    if (waiter) timeout_ms = kWaiterPollMs;
    const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      (void)!::read(g.wake_fd, &count, sizeof count);
    }
    for (size_t i = 0; i < listeners.size(); ++i)
      if (fds[1 + i].revents != 0) accept_peer(listeners[i]);
    for (size_t i = 0; i < polled.size(); ++i) {
      // Left to the waiters, a connection is read here only when a whole pause went by.
      if (waiter ? ready > 0 : fds[1 + listeners.size() + i].revents == 0) continue;
      {
        std::lock_guard lock(g.mu);
        if (polled[i]->gone) continue;
      }
      std::unique_lock lock(polled[i]->read_mu, std::defer_lock);
      if (waiter) {
        if (!lock.try_lock()) continue;
      } else {
        lock.lock();
      }
      (void)read_conn(polled[i], chunk);
    }
    for (size_t i = 0; i < writers.size(); ++i) {
      if (fds[first_writer + i].revents == 0) continue;
      Conn& c = *writers[i];
      bool peer_gone = false, sent = true, finished = false;
      {
        std::lock_guard lock(c.write_mu);
        if (c.fd_closed) continue;
        sent = send_ready(&c, &peer_gone);
        finished = sent && c.unsent.empty() && c.close_when_sent;
        if (!sent && peer_gone) {
          // what the peer sent before it left is still read; the end is met after it
          c.unsent.clear();
          c.unsent_head = 0;
          c.unsent_bytes.store(0, std::memory_order_relaxed);
        }
      }
      if ((sent && !finished) || peer_gone) continue;
      std::lock_guard lock(g.mu);
      lose(writers[i], !finished);
    }
  }
}

int ensure_io() {   // Link::mu held
  if (g.io.joinable()) return kOk;
  g.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g.wake_fd < 0) return kErrSocket;
  try {
    g.io = std::thread(io_loop);
  } catch (const std::system_error&) {
    ::close(g.wake_fd);
    g.wake_fd = -1;
    return kErrSocket;
  }
  return kOk;
}

// Waits for the answer of a transaction on the platform clock, running the callbacks that
// arrive meanwhile, so that a server in this program can answer.
int wait_answer(const std::shared_ptr<Pending>& p, int timeout_ms, std::vector<uint8_t>* reply) {
  const double t0 = clock::now();
  const double limit = timeout_ms / 1000.0;
  int spins = 0;
  while (true) {
    {
      std::lock_guard lock(g.mu);
      if (p->done) {
        if (reply != nullptr) *reply = std::move(p->reply);
        return p->accepted ? kOk : kErrRefused;
      }
      if (p->disconnected) return kErrDisconnected;
    }
    if (clock::now() - t0 >= limit) return kErrTimeout;   // a late answer is dropped
    const int taken = read_here();
    if (poll() > 0 || taken > 0) continue;
    if (spins < kSpinPolls) {
      ++spins;
      std::this_thread::yield();
      continue;
    }
    std::unique_lock lock(g.mu);
    g.answered.wait_for(lock, kPollPause,
                        [&] { return p->done || p->disconnected || !g.inbound.empty(); });
  }
}

struct ErrorText {
  int code;
  std::string_view text;
};
constexpr std::array kErrorTexts{
    ErrorText{kErrBadArgument, "Invalid argument"},
    ErrorText{kErrBadServiceName, "Invalid service name"},
    ErrorText{kErrServiceTaken, "The service name is in use"},
    ErrorText{kErrNoService, "No server of that service name"},
    ErrorText{kErrNotRegistered, "The service is not registered by this program"},
    ErrorText{kErrSocketDir, "The folder of the link sockets is not usable"},
    ErrorText{kErrSocket, "A link socket call failed"},
    ErrorText{kErrRefused, "The transaction was refused"},
    ErrorText{kErrTimeout, "The transaction timed out"},
    ErrorText{kErrNoConversation, "No such conversation"},
    ErrorText{kErrDisconnected, "The conversation ended"},
    ErrorText{kErrTooLarge, "Item or data too large"},
};

}  // namespace

std::string_view error_text(int code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  return code == kOk ? "No error" : "";
}

int register_server(std::string_view service, Callback cb, void* user) {
  std::string path;
  if (const int rc = socket_path(service, &path); rc != kOk) return rc;
  {
    std::lock_guard lock(g.mu);
    if (g.servers.contains(service)) return kErrServiceTaken;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const auto* sa = reinterpret_cast<const sockaddr*>(&addr);
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0) {
    // Only a socket that nobody answers on any more is replaced; anything else stays.
    if (!S_ISSOCK(st.st_mode)) return kErrServiceTaken;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return kErrSocket;
    const int rc = ::connect(probe, sa, sizeof addr);
    const int err = errno;
    ::close(probe);
    if (rc == 0) return kErrServiceTaken;
    if (err != ECONNREFUSED) return kErrSocket;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return kErrSocket;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kErrSocket;
  if (::bind(fd, sa, sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EADDRINUSE ? kErrServiceTaken : kErrSocket;
  }
  // The folder already keeps others out; the socket's own mode says the same.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return kErrSocket;
  }
  std::lock_guard lock(g.mu);
  if (const int rc = ensure_io(); rc != kOk) {
    ::close(fd);
    ::unlink(path.c_str());
    return rc;
  }
  g.servers.emplace(std::string(service), Server{fd, path, cb, user});
  open_source(nullptr);
  wake_io();
  return kOk;
}

int unregister_server(std::string_view service) {
  std::lock_guard lock(g.mu);
  const auto it = g.servers.find(service);
  if (it == g.servers.end()) return kErrNotRegistered;
  ::unlink(it->second.path.c_str());
  g.close_fds.push_back(it->second.fd);
  g.servers.erase(it);
  std::vector<std::shared_ptr<Conn>> ours;
  for (const auto& [conv, c] : g.conns)
    if (c->server_side && c->service == service) ours.push_back(c);
  for (const auto& c : ours) lose(c, false);
  close_source(nullptr);
  wake_io();
  return kOk;
}

int connect(std::string_view service, std::string_view topic, Callback cb, void* user,
            int timeout_ms, Conv* conv) {
  if (conv == nullptr) return kErrBadArgument;
  *conv = kNoConversation;
  if (timeout_ms <= 0) return kErrBadArgument;
  if (topic.size() > kMaxNameBytes) return kErrTooLarge;
  std::string path;
  if (const int rc = socket_path(service, &path); rc != kOk) return rc;
  // The service's socket in the first of the user's socket folders that has one.
  for (const std::string& dir : socket_dirs()) {
    const std::string p = dir + "/" + std::string(service);
    struct stat st{};
    if (p.size() < sizeof(sockaddr_un::sun_path) && lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      path = p;
      break;
    }
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kErrSocket;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return err == ENOENT || err == ECONNREFUSED ? kErrNoService : kErrSocket;
  }
  // The server must be of our own user as well.
  if (!same_user(fd)) {
    ::close(fd);
    return kErrRefused;
  }
  set_send_timeout(fd);
  auto c = std::make_shared<Conn>();
  c->fd = fd;
  c->topic = std::string(topic);
  c->cb = cb;
  c->user = user;
  auto p = std::make_shared<Pending>(kConnect);
  {
    std::lock_guard lock(g.mu);
    if (const int rc = ensure_io(); rc != kOk) {
      ::close(fd);
      return rc;
    }
    c->conv = take_conv();
    c->pending.push_back(p);
    g.conns.emplace(c->conv, c);
    wake_io();
  }
  std::optional<Waiting> waiting(std::in_place);
  int rc = send_frame(c.get(), kConnect, 0, topic, {}, nullptr, 0)
               ? wait_answer(p, timeout_ms, nullptr)
               : kErrDisconnected;
  std::lock_guard lock(g.mu);
  if (rc == kOk && c->gone) rc = kErrDisconnected;
  if (rc != kOk) {
    lose(c, false);
    return rc;
  }
  c->established = true;
  open_source(c.get());
  *conv = c->conv;
  return kOk;
}

bool open_conversation(Conv conv) {
  std::lock_guard lock(g.mu);
  const auto it = g.conns.find(conv);
  if (it == g.conns.end() || it->second->gone || !it->second->established) return false;
  // An end the I/O thread has not read yet: the peer has closed its side. (A connection that
  // is not gone keeps its descriptor open while Link::mu is held.)
  pollfd p{it->second->fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

int disconnect(Conv conv) {
  std::lock_guard lock(g.mu);
  const auto it = g.conns.find(conv);
  if (it == g.conns.end()) return kErrNoConversation;
  lose(it->second, false);
  return kOk;
}

int transact(Conv conv, int type, std::string_view item, int format, const void* data,
             uint32_t size, int timeout_ms, std::vector<uint8_t>* reply) {
  if (type < kDataReady || type > kExecute || timeout_ms < 0 || (size > 0 && data == nullptr) ||
      format < 0 || format > 255)
    return kErrBadArgument;
  if (item.size() > kMaxNameBytes || size > kMaxDataBytes) return kErrTooLarge;
  std::shared_ptr<Conn> c;
  const auto p = std::make_shared<Pending>(type);
  {
    std::lock_guard lock(g.mu);
    const auto it = g.conns.find(conv);
    if (it == g.conns.end() || it->second->server_side || !it->second->established)
      return kErrNoConversation;
    c = it->second;
    // Registered before the frame goes out, so the answer cannot come first.
    c->pending.push_back(p);
  }
  // Waits from before the frame goes out, so that the I/O thread leaves the answer to this one.
  std::optional<Waiting> waiting;
  if (timeout_ms > 0) waiting.emplace();
  if (!send_frame(c.get(), type, format, c->topic, item, static_cast<const uint8_t*>(data), size)) {
    // A frame cut short leaves the stream unreadable: the conversation is over.
    std::lock_guard lock(g.mu);
    lose(c, true);
    return kErrDisconnected;
  }
  if (timeout_ms == 0) return kOk;
  return wait_answer(p, timeout_ms, reply);
}

int poke(Conv conv, std::string_view item, int format, const void* data, uint32_t size,
         int timeout_ms) {
  return transact(conv, kDataReady, item, format, data, size, timeout_ms, nullptr);
}

int request(Conv conv, std::string_view item, int format, int timeout_ms,
            std::vector<uint8_t>* reply) {
  return transact(conv, kRequest, item, format, nullptr, 0, timeout_ms, reply);
}

int execute(Conv conv, std::string_view command, int timeout_ms) {
  return transact(conv, kExecute, {}, kFormatText, command.data(),
                  static_cast<uint32_t>(std::min(command.size(), kMaxDataBytes + 1)), timeout_ms,
                  nullptr);
}

int set_reply(const void* data, uint32_t size) {
  if (!g_reply.open || (size > 0 && data == nullptr)) return kErrBadArgument;
  if (size > kMaxDataBytes) return kErrTooLarge;
  const auto* bytes = static_cast<const uint8_t*>(data);
  g_reply.data.assign(bytes, bytes + size);
  return kOk;
}

int poll() {
  int ran = 0;
  while (true) {
    Inbound in;
    {
      std::lock_guard lock(g.mu);
      if (g.inbound.empty()) break;
      in = std::move(g.inbound.front());
      g.inbound.pop_front();
      if (in.frame.type != kDisconnect && in.conn->queued-- == kMaxQueued) wake_io();
    }
    // Its body serves a later frame once the callback and the answer are done with it.
    struct Recycle {
      Frame* f;
      ~Recycle() { detail::recycle_body(f); }
    } recycle{&in.frame};
    Conn& c = *in.conn;
    const Frame& f = in.frame;
    const auto size = static_cast<uint32_t>(f.data_size());
    const uint8_t* data = size == 0 ? nullptr : f.data();
    if (f.type == kDisconnect) {
      {
        std::lock_guard lock(g.mu);
        close_source(&c);
      }
      if (c.cb != nullptr) (void)c.cb(c.conv, c.topic, {}, kDisconnect, 0, 0, nullptr, c.user);
      ++ran;
      continue;
    }
    {
      // A peer that sent its last transactions and left at once ("Quit", then the end) still
      // has them carried out; a conversation this side ended, or never accepted, has not.
      std::lock_guard lock(g.mu);
      if (c.ended_here || (f.type != kConnect && !c.established)) continue;
    }
    ReplySlot outer = std::move(g_reply);
    g_reply = ReplySlot{f.type == kRequest, {}};
    const bool accepted =
        c.cb != nullptr && c.cb(c.conv, f.topic, f.item, f.type, f.format, size, data, c.user) != 0;
    std::vector<uint8_t> reply = std::move(g_reply.data);
    g_reply = std::move(outer);
    ++ran;
    const std::shared_ptr<Conn> keep = in.conn;
    if (f.type == kConnect) {
      std::lock_guard lock(g.mu);
      if (!accepted) {
        // The answer goes out before the end, so the client learns why.
      } else if (c.gone) {
        // The peer left while the callback took it: it must still hear of the end.
        c.established = true;
        c.topic = f.topic;
        Inbound end{keep, {}};
        end.frame.type = kDisconnect;
        g.inbound.push_back(std::move(end));
        post_pump();
        continue;
      } else {
        c.established = true;
        c.topic = f.topic;
      }
    }
    // The answer never waits for the peer to read: a peer that reads slowly or not at all
    // holds up nobody but itself, and is dropped once its unread answers pass their bound.
    const bool refused_connect = f.type == kConnect && !accepted;
    const Queued q = queue_answer(&c, kAnswerBit | f.type, accepted ? 1 : 0, reply, refused_connect);
    // A peer that has closed its end cannot take the answer, but what it sent before it left
    // is still to be read: the reader meets the end after it and reports it then.
    const bool left_after_sending = q == Queued::kPeerGone && (f.type != kConnect || accepted);
    const bool failed = (q == Queued::kFailed || q == Queued::kPeerGone) && !left_after_sending;
    // A refusal still waiting to go out ends the connection once it is out.
    if (failed || q == Queued::kOverflow || (refused_connect && q != Queued::kWaiting)) {
      std::lock_guard lock(g.mu);
      lose(keep, accepted);
    }
  }
  return ran;
}

void reset() {
  {
    std::lock_guard lock(g.mu);
    g.stopping = true;
    wake_io();
  }
  if (g.io.joinable()) g.io.join();
  std::vector<std::shared_ptr<Conn>> ends;
  {
    std::lock_guard lock(g.mu);
    for (const auto& [conv, c] : g.conns) ends.push_back(c);
    ends.insert(ends.end(), g.closing.begin(), g.closing.end());
  }
  for (const auto& c : ends) close_fd(c.get());
  std::lock_guard lock(g.mu);
  for (const auto& [name, s] : g.servers) {
    ::unlink(s.path.c_str());
    ::close(s.fd);
  }
  g.servers.clear();
  for (const int fd : g.close_fds) ::close(fd);
  g.close_fds.clear();
  for (const auto& p : g.conns) p.second->gone = true;
  g.conns.clear();
  g.closing.clear();
  g.inbound.clear();
  while (g.sources > 0) close_source(nullptr);
  if (g.wake_fd >= 0) ::close(g.wake_fd);
  g.wake_fd = -1;
  g.next_conv = 1;
  g.stopping = false;
  g_reply = ReplySlot{};
  detail::reset_spare_bodies();
}

}  // namespace plat::dde
