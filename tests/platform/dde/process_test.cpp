// The link between two processes over real sockets: a measurement handed from a client to a
// server process, and a peer process of another user that is never served.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/ui/ui.h"
#include "tests/platform/dde/dde_peer.h"
#include "tests/support/ready_child.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace dde = plat::dde;
namespace ui = plat::ui;

constexpr const char* kTopic = "DDE Data Exchange";
constexpr int kParts = 10;
constexpr uint32_t kPartBytes = 65536;

char part_byte(int part, size_t i) { return static_cast<char>(part * 31 + i * 7); }

// The server process: what arrived, in order, checked as it comes.
struct Received {
  std::vector<std::string> items;
  bool contents_ok = true;
  bool on_ui_thread = true;
  std::thread::id ui_thread = std::this_thread::get_id();
};

int server_cb(dde::Conv, std::string_view topic, std::string_view item, int type, int,
              uint32_t size, const uint8_t* data, void* user) {
  auto* r = static_cast<Received*>(user);
  if (std::this_thread::get_id() != r->ui_thread) r->on_ui_thread = false;
  if (topic != kTopic && type != dde::kDisconnect) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  switch (type) {
    case dde::kConnect: r->items.emplace_back("connect"); break;
    case dde::kDataReady:
      r->items.emplace_back(item);
      if (item == "Data_Info" || item == "Data_End") {
        if (size != 512 || bytes[0] != 'I' || bytes[511] != 'E') r->contents_ok = false;
      } else {
        const int part = std::atoi(std::string(item.substr(9)).c_str());
        if (size != kPartBytes) r->contents_ok = false;
        for (size_t i = 0; i < size && r->contents_ok; ++i)
          if (bytes[i] != part_byte(part, i)) r->contents_ok = false;
      }
      break;
    case dde::kExecute:
      r->items.emplace_back(bytes);
      if (bytes == "Quit") ui::quit_user_interface(0);
      break;
    default: r->items.emplace_back("type " + std::to_string(type)); break;
  }
  return 1;
}

// The child's whole life: serve until "Quit", then check what came and in which order.
[[noreturn]] void run_server_child(int ready_fd) {
  alarm(60);
  Received r;
  if (dde::register_server("TPX_Image", server_cb, &r) != dde::kOk) _exit(10);
  (void)!::write(ready_fd, "r", 1);
  if (ui::run_user_interface() != 0) _exit(11);
  std::vector<std::string> want = {"connect", "Data_Info"};
  for (int p = 0; p < kParts; ++p) want.push_back("Data_Part" + std::to_string(p));
  want.emplace_back("Data_End");
  want.emplace_back("Quit");
  const bool ok = r.items == want && r.contents_ok && r.on_ui_thread;
  (void)dde::unregister_server("TPX_Image");
  _exit(ok ? 0 : 12);
}

bool wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

class DdeProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // No thread of the layer may run when the test forks.
    dde::reset();
    ui::reset();
  }
  void TearDown() override {
    dde::reset();
    ui::reset();
  }
  qd_test::TempDir dir_;
  qd_test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", dir_.path()};
};

TEST_F(DdeProcess, AMeasurementGoesToAServerProcessInOrder) {
  bool ready = false;
  const pid_t pid = qd_test::fork_ready_child(run_server_child, &ready);
  ASSERT_GE(pid, 0);
  ASSERT_TRUE(ready);

  dde::Conv conv = dde::kNoConversation;
  ASSERT_EQ(dde::connect("TPX_Image", kTopic, nullptr, nullptr, 10000, &conv), dde::kOk);
  std::string info(512, '\0');
  info.front() = 'I';
  info.back() = 'E';
  EXPECT_EQ(dde::poke(conv, "Data_Info", dde::kFormatText, info.data(), 512, 10000), dde::kOk);
  std::string part(kPartBytes, '\0');
  for (int p = 0; p < kParts; ++p) {
    for (size_t i = 0; i < part.size(); ++i) part[i] = part_byte(p, i);
    EXPECT_EQ(dde::poke(conv, "Data_Part" + std::to_string(p), dde::kFormatText, part.data(),
                        kPartBytes, 10000),
              dde::kOk);
  }
  EXPECT_EQ(dde::poke(conv, "Data_End", dde::kFormatText, info.data(), 512, 10000), dde::kOk);
  EXPECT_EQ(dde::execute(conv, "Quit", 10000), dde::kOk);
  EXPECT_EQ(qd_test::child_exit_code(pid), 0);
}

TEST_F(DdeProcess, AProcessOfAnotherUserIsNotServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  constexpr uid_t kNobody = 65534;
  struct Calls {
    int n = 0;
  } calls;
  const dde::Callback count = [](dde::Conv, std::string_view, std::string_view, int, int, uint32_t,
                                 const uint8_t*, void* user) {
    ++static_cast<Calls*>(user)->n;
    return 1;
  };
  ASSERT_EQ(dde::register_server("Guarded", count, &calls), dde::kOk);
  ASSERT_EQ(dde::register_server("Opened", count, &calls), dde::kOk);
  std::string dir, guarded, opened;
  ASSERT_EQ(dde::socket_dir(&dir), dde::kOk);
  ASSERT_EQ(dde::socket_path("Guarded", &guarded), dde::kOk);
  ASSERT_EQ(dde::socket_path("Opened", &opened), dde::kOk);
  // Let the other user reach the socket files, and one of them past its mode, so that the
  // server's own check of the peer is what stands in its way.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(opened.c_str(), 0666), 0);
  const std::string hello = dde_test::frame(1, 0, kTopic, "", "");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(20);
    if (dde_test::connect_raw(guarded) >= 0) _exit(21);   // the socket's mode keeps it out
    const int fd = dde_test::connect_raw(opened);
    if (fd < 0) _exit(22);
    if (!dde_test::write_all(fd, hello)) _exit(0);        // already closed on it
    if (!wait_readable(fd, 10000)) _exit(23);
    // Closed without an answer: an end of stream, or a reset when the hello was never read.
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 24);
  }
  const int code = qd_test::child_exit_code(pid);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  EXPECT_EQ(code, 0);
  for (int i = 0; i < 20; ++i) (void)ui::process_system_events();
  EXPECT_EQ(calls.n, 0);
}

TEST_F(DdeProcess, AProgramEndsWithALinkStillOpen) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);
    static Received r;
    dde::Conv conv = dde::kNoConversation;
    if (dde::register_server("Ending", server_cb, &r) != dde::kOk ||
        dde::connect("Ending", kTopic, nullptr, nullptr, 10000, &conv) != dde::kOk)
      _exit(3);
    std::exit(0);   // static destruction stops the I/O thread
  }
  EXPECT_EQ(qd_test::child_exit_code(pid), 0);
}

}  // namespace
