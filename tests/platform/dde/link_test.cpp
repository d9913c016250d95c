// Servers, clients and their transactions in one program: callbacks on the loop's thread,
// answers, refusals, bad peers, the socket folder, stale and live names, time-outs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dde/dde.h"
#include "platform/dde/dde_internal.h"
#include "platform/ui/ui.h"
#include "tests/platform/dde/dde_peer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace dde = plat::dde;
namespace ui = plat::ui;
using dde_test::frame;
using dde_test::Reply;

constexpr const char* kTopic = "DDE Data Exchange";

struct Event {
  dde::Conv conv;
  std::string topic, item;
  int type, format;
  std::string data;
  bool on_ui_thread;
};

// What a callback saw, and how it answers.
struct Log {
  std::vector<Event> events;
  int answer = 1;
  int connect_answer = 1;
  std::thread::id ui_thread = std::this_thread::get_id();
  int count(int type) const {
    int n = 0;
    for (const Event& e : events) n += e.type == type;
    return n;
  }
};

int record(dde::Conv conv, std::string_view topic, std::string_view item, int type, int format,
           uint32_t size, const uint8_t* data, void* user) {
  auto* log = static_cast<Log*>(user);
  log->events.push_back({conv, std::string(topic), std::string(item), type, format,
                         std::string(reinterpret_cast<const char*>(data), size),
                         std::this_thread::get_id() == log->ui_thread});
  if (type == dde::kRequest) {
    const std::string reply = "value of " + std::string(item);
    EXPECT_EQ(dde::set_reply(reply.data(), static_cast<uint32_t>(reply.size())), dde::kOk);
  }
  return type == dde::kConnect ? log->connect_answer : log->answer;
}

// Runs the loop until `done` or five seconds of real time.
template <class F>
bool pump_until(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    (void)ui::process_system_events();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

int other_user(int, uint32_t* uid) {
  *uid = static_cast<uint32_t>(geteuid()) + 1;
  return 0;
}

class DdeLinkThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::reset();
    dde::reset();
  }
  void TearDown() override {
    dde::reset();
    ui::reset();
    dde::detail::set_ops(dde::detail::kSystemOps);
  }
  std::string path_of(const char* service) {
    std::string p;
    EXPECT_EQ(dde::socket_path(service, &p), dde::kOk);
    return p;
  }
  qd_test::TempDir dir_;
  qd_test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", dir_.path()};
  qd_test::ScopedEnv tmp_{"TMPDIR"};
  Log server_, client_;
};

TEST_F(DdeLinkThreads, AConversationInOneProgramCarriesEveryTransaction) {
  ASSERT_EQ(dde::register_server("TPX_Image", record, &server_), dde::kOk);
  dde::Conv conv = 0;
  ASSERT_EQ(dde::connect("TPX_Image", kTopic, record, &client_, 10000, &conv), dde::kOk);
  ASSERT_NE(conv, dde::kNoConversation);
  ASSERT_EQ(server_.events.size(), 1u);
  const dde::Conv server_conv = server_.events[0].conv;
  EXPECT_NE(server_conv, conv);
  EXPECT_EQ(server_.events[0].type, dde::kConnect);
  EXPECT_EQ(server_.events[0].topic, kTopic);

  std::string info(512, '\0');
  for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<char>(i * 7);
  EXPECT_EQ(dde::poke(conv, "Data_Info", dde::kFormatText, info.data(), 512, 10000), dde::kOk);
  std::vector<uint8_t> reply;
  EXPECT_EQ(dde::request(conv, "Status", dde::kFormatText, 10000, &reply), dde::kOk);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "value of Status");
  for (const int advise : {dde::kAdviseStart, dde::kAdviseStop})
    EXPECT_EQ(dde::transact(conv, advise, "Status", 1, nullptr, 0, 10000, nullptr), dde::kOk);
  EXPECT_EQ(dde::execute(conv, "Quit", 10000), dde::kOk);
  server_.answer = 0;
  EXPECT_EQ(dde::poke(conv, "Data_End", 2, "x", 1, 10000), dde::kErrRefused);

  ASSERT_EQ(server_.events.size(), 7u);
  const struct {
    int type;
    const char* item;
    int format;
    std::string data;
  } kWant[] = {{dde::kConnect, "", 0, ""},
               {dde::kDataReady, "Data_Info", 1, info},
               {dde::kRequest, "Status", 1, ""},
               {dde::kAdviseStart, "Status", 1, ""},
               {dde::kAdviseStop, "Status", 1, ""},
               {dde::kExecute, "", 1, "Quit"},
               {dde::kDataReady, "Data_End", 2, "x"}};
  for (size_t i = 0; i < server_.events.size(); ++i) {
    SCOPED_TRACE(i);
    const Event& e = server_.events[i];
    EXPECT_EQ(e.conv, server_conv);
    EXPECT_EQ(e.topic, kTopic);
    EXPECT_EQ(e.type, kWant[i].type);
    EXPECT_EQ(e.item, kWant[i].item);
    EXPECT_EQ(e.format, kWant[i].format);
    EXPECT_EQ(e.data, kWant[i].data);
    EXPECT_TRUE(e.on_ui_thread);
  }
  EXPECT_TRUE(client_.events.empty());

  // The client ends it: the server hears of it from the loop, the client itself does not.
  EXPECT_EQ(dde::disconnect(conv), dde::kOk);
  EXPECT_TRUE(pump_until([&] { return server_.count(dde::kDisconnect) == 1; }));
  EXPECT_EQ(server_.events.back().conv, server_conv);
  EXPECT_EQ(server_.events.back().topic, kTopic);
  EXPECT_TRUE(client_.events.empty());
  EXPECT_EQ(dde::poke(conv, "Data_Info", 1, "x", 1, 10000), dde::kErrNoConversation);
  EXPECT_EQ(dde::disconnect(conv), dde::kErrNoConversation);
}

TEST_F(DdeLinkThreads, BadTransactionsAreRefusedBeforeAnythingIsSent) {
  ASSERT_EQ(dde::register_server("TPX_Image", record, &server_), dde::kOk);
  dde::Conv conv = 0;
  ASSERT_EQ(dde::connect("TPX_Image", kTopic, record, &client_, 10000, &conv), dde::kOk);
  const dde::Conv server_conv = server_.events.at(0).conv;
  const std::string big((1 << 20) + 1, 'd');
  const std::string item256(256, 'i');
  const struct {
    const char* name;
    int rc, want;
  } kCases[] = {
      {"connect as a transaction",
       dde::transact(conv, dde::kConnect, "i", 1, nullptr, 0, 100, nullptr),
       dde::kErrBadArgument},
      {"disconnect as a transaction",
       dde::transact(conv, dde::kDisconnect, "i", 1, nullptr, 0, 100, nullptr),
       dde::kErrBadArgument},
      {"type 8", dde::transact(conv, 8, "i", 1, nullptr, 0, 100, nullptr), dde::kErrBadArgument},
      {"negative time-out", dde::poke(conv, "i", 1, "x", 1, -1), dde::kErrBadArgument},
      {"bytes without data", dde::poke(conv, "i", 1, nullptr, 4, 100), dde::kErrBadArgument},
      {"format 256", dde::poke(conv, "i", 256, "x", 1, 100), dde::kErrBadArgument},
      {"item of 256 bytes", dde::poke(conv, item256, 1, "x", 1, 100), dde::kErrTooLarge},
      {"data above 1 MiB",
       dde::poke(conv, "i", 1, big.data(), static_cast<uint32_t>(big.size()), 100),
       dde::kErrTooLarge},
      {"command above 1 MiB", dde::execute(conv, big, 100), dde::kErrTooLarge},
      {"unknown conversation", dde::poke(conv + 100, "i", 1, "x", 1, 100), dde::kErrNoConversation},
      {"the server's side", dde::poke(server_conv, "i", 1, "x", 1, 100), dde::kErrNoConversation},
      {"reply outside a request", dde::set_reply("x", 1), dde::kErrBadArgument},
      {"connect without a place",
       dde::connect("TPX_Image", kTopic, record, &client_, 100, nullptr),
       dde::kErrBadArgument},
      {"connect without a time-out",
       dde::connect("TPX_Image", kTopic, record, &client_, 0, &conv),
       dde::kErrBadArgument},
      {"connect with a topic of 256",
       dde::connect("TPX_Image", item256, record, &client_, 100, &conv),
       dde::kErrTooLarge},
      {"connect to a bad name",
       dde::connect("a/b", kTopic, record, &client_, 100, &conv),
       dde::kErrBadServiceName},
      {"connect to nobody",
       dde::connect("Nobody", kTopic, record, &client_, 100, &conv),
       dde::kErrNoService},
      {"unregister of a stranger", dde::unregister_server("Nobody"), dde::kErrNotRegistered},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rc, c.want);
  }
  EXPECT_EQ(server_.events.size(), 1u);   // only the connect reached the server
  EXPECT_EQ(dde::error_text(dde::kErrTooLarge), "Item or data too large");
  EXPECT_EQ(dde::error_text(1234), "");
}

TEST_F(DdeLinkThreads, TransactionsSentJustBeforeTheEndAreStillCarriedOut) {
  ASSERT_EQ(dde::register_server("TPX_Image", record, &server_), dde::kOk);
  dde::Conv conv = 0;
  ASSERT_EQ(dde::connect("TPX_Image", kTopic, record, &client_, 10000, &conv), dde::kOk);
  // Quit without waiting for the answer, then leave at once.
  EXPECT_EQ(dde::execute(conv, "Quit", 0), dde::kOk);
  EXPECT_EQ(dde::disconnect(conv), dde::kOk);
  ASSERT_TRUE(pump_until([&] { return server_.count(dde::kDisconnect) == 1; }));
  ASSERT_EQ(server_.events.size(), 3u);
  EXPECT_EQ(server_.events[1].type, dde::kExecute);
  EXPECT_EQ(server_.events[1].data, "Quit");
  // A raw peer that pipelines its connect, a poke and its end, without waiting for anything.
  server_.events.clear();
  const int fd = dde_test::connect_raw(path_of("TPX_Image"));
  ASSERT_GE(fd, 0);
  const std::string name("a.wfx\0", 6);
  ASSERT_TRUE(dde_test::write_all(
      fd, frame(1, 0, kTopic, "", "") + frame(3, 1, kTopic, "File_Name", name)));
  ::close(fd);
  ASSERT_TRUE(pump_until([&] { return server_.count(dde::kDisconnect) == 1; }));
  ASSERT_EQ(server_.events.size(), 3u);
  EXPECT_EQ(server_.events[0].type, dde::kConnect);
  EXPECT_EQ(server_.events[1].item, "File_Name");
  EXPECT_EQ(server_.events[1].data, name);
}

TEST_F(DdeLinkThreads, ARefusedConnectEndsTheConversation) {
  server_.connect_answer = 0;
  ASSERT_EQ(dde::register_server("TPX_Image", record, &server_), dde::kOk);
  dde::Conv conv = 0;
  EXPECT_EQ(dde::connect("TPX_Image", "Other Topic", record, &client_, 10000, &conv),
            dde::kErrRefused);
  EXPECT_EQ(conv, dde::kNoConversation);
  ASSERT_EQ(server_.events.size(), 1u);
  EXPECT_EQ(server_.events[0].topic, "Other Topic");
  // No disconnect follows a refused connect, on either side.
  for (int i = 0; i < 20; ++i) (void)ui::process_system_events();
  EXPECT_EQ(server_.events.size(), 1u);
  EXPECT_TRUE(client_.events.empty());
}

TEST_F(DdeLinkThreads, AServerThatEndsTellsItsClientsAndRemovesItsSocket) {
  ASSERT_EQ(dde::register_server("HVK-410", record, &server_), dde::kOk);
  dde::Conv conv = 0;
  ASSERT_EQ(dde::connect("HVK-410", kTopic, record, &client_, 10000, &conv), dde::kOk);
  const std::string path = path_of("HVK-410");
  EXPECT_EQ(dde::unregister_server("HVK-410"), dde::kOk);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  ASSERT_TRUE(pump_until([&] { return client_.count(dde::kDisconnect) == 1; }));
  EXPECT_EQ(client_.events.size(), 1u);
  EXPECT_EQ(client_.events[0].conv, conv);
  EXPECT_TRUE(client_.events[0].on_ui_thread);
  EXPECT_EQ(dde::poke(conv, "Data_Info", 1, "x", 1, 10000), dde::kErrNoConversation);
  EXPECT_EQ(server_.count(dde::kDisconnect), 0);
  EXPECT_EQ(dde::connect("HVK-410", kTopic, record, &client_, 1000, &conv), dde::kErrNoService);
}

// A raw peer that sent a good connect and then one bad frame: each closes the connection.
TEST_F(DdeLinkThreads, ABadFrameClosesTheConnection) {
  ASSERT_EQ(dde::register_server("TPX_Image", record, &server_), dde::kOk);
  const std::string path = path_of("TPX_Image");
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"lengths pass the frame's end", dde_test::raw_frame(12, 3, 1, 0, 5, 0, "Data_")},
      {"topic of 256 bytes", dde_test::raw_frame(10 + 256, 3, 1, 256, 0, 0, std::string(256, 't'))},
      {"data above 1 MiB", dde_test::raw_frame(10 + (1 << 20) + 1, 3, 1, 0, 0, (1 << 20) + 1, "")},
      {"zero length", dde_test::raw_frame(0, 3, 1, 0, 0, 0, "")},
      {"length above every frame", dde_test::raw_frame(0xFFFFFFFFu, 3, 1, 0, 0, 0, "")},
      {"a second connect", frame(1, 0, kTopic, "", "")},
      {"an answer from the client", frame(0x83, 1, "", "", "")},
      {"a disconnect frame", frame(2, 0, kTopic, "", "")},
      {"a frame cut short", frame(3, 1, kTopic, "Data_Info", "abc").substr(0, 20)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.events.clear();
    const int fd = dde_test::connect_raw(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(dde_test::write_all(fd, frame(1, 0, kTopic, "", "")));
    const Reply accepted = dde_test::read_frame(fd);
    ASSERT_EQ(accepted.kind, Reply::kFrame);
    EXPECT_EQ(accepted.type, 0x81);
    EXPECT_EQ(accepted.format, 1);
    ASSERT_TRUE(dde_test::write_all(fd, c.bytes));
    ::shutdown(fd, SHUT_WR);   // a frame cut short ends here
    EXPECT_EQ(dde_test::read_frame(fd).kind, Reply::kEnd);
    ::close(fd);
    ASSERT_TRUE(pump_until([&] { return server_.count(dde::kDisconnect) == 1; }));
    EXPECT_EQ(server_.events.size(), 2u);   // the connect and the end, nothing of the bad frame
  }
  // A first frame that is not a connect never reaches the callback.
  server_.events.clear();
  const int fd = dde_test::connect_raw(path);
  ASSERT_TRUE(dde_test::write_all(fd, frame(3, 1, kTopic, "Data_Info", "x")));
  EXPECT_EQ(dde_test::read_frame(fd).kind, Reply::kEnd);
  ::close(fd);
  // The server goes on serving good clients.
  dde::Conv conv = 0;
  ASSERT_EQ(dde::connect("TPX_Image", kTopic, record, &client_, 10000, &conv), dde::kOk);
  EXPECT_EQ(dde::poke(conv, "Data_End", 1, "x", 1, 10000), dde::kOk);
  ASSERT_EQ(server_.events.size(), 2u);
  EXPECT_EQ(server_.events[0].type, dde::kConnect);
}

TEST_F(DdeLinkThreads, APeerOfAnotherUserIsNeverServed) {
  ASSERT_EQ(dde::register_server("TPX_Image", record, &server_), dde::kOk);
  dde::detail::set_ops({.peer_uid = other_user});
  const int fd = dde_test::connect_raw(path_of("TPX_Image"));
  ASSERT_GE(fd, 0);
  (void)dde_test::write_all(fd, frame(1, 0, kTopic, "", ""));
  EXPECT_EQ(dde_test::read_frame(fd).kind, Reply::kEnd);
  ::close(fd);
  // A client does not talk to a server of another user either.
  dde::Conv conv = 0;
  EXPECT_EQ(dde::connect("TPX_Image", kTopic, record, &client_, 1000, &conv), dde::kErrRefused);
  for (int i = 0; i < 20; ++i) (void)ui::process_system_events();
  EXPECT_TRUE(server_.events.empty());
}

TEST_F(DdeLinkThreads, SocketsAndTheirFolderAreTheUsersAlone) {
  ASSERT_EQ(dde::register_server("TPX_Image", record, &server_), dde::kOk);
  struct stat st{};
  ASSERT_EQ(lstat((dir_.path() + "/qd-dde").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(path_of("TPX_Image").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Without a runtime folder: qd-dde-<uid> in the temporary folder.
  qd_test::TempDir tmp;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", tmp.path().c_str(), 1);
  std::string dir;
  ASSERT_EQ(dde::socket_dir(&dir), dde::kOk);
  const std::string fallback = tmp.path() + "/qd-dde-" + std::to_string(geteuid());
  EXPECT_EQ(dir, fallback);
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(dde::passed_over_dir(), "");
  // A folder of another user (or one others may enter), a link or a file in its place is not
  // used: the sockets go into a private folder of the user's own beside it, the same one for
  // every program, and servers and clients meet there.
  const struct {
    const char* what;
    void (*make)(const std::string& fallback, const std::string& elsewhere);
  } kTaken[] = {
      {"a folder of another user",
       [](const std::string& f, const std::string&) {
         ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
         // as root the folder is handed to another user; else its mode lets others in
         if (geteuid() == 0) ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
         else ASSERT_EQ(chmod(f.c_str(), 0755), 0);
       }},
      {"a folder others may enter",
       [](const std::string& f, const std::string&) { ASSERT_EQ(mkdir(f.c_str(), 0755), 0); }},
      {"a link", [](const std::string& f, const std::string& e) { ASSERT_EQ(symlink(e.c_str(), f.c_str()), 0); }},
      {"a file", [](const std::string& f, const std::string&) { qd_test::write_bytes(f, "x"); }},
  };
  for (const auto& t : kTaken) {
    SCOPED_TRACE(t.what);
    dde::reset();
    std::filesystem::remove_all(tmp.path());
    std::filesystem::create_directory(tmp.path());
    qd_test::TempDir elsewhere;
    t.make(fallback, elsewhere.path());
    ASSERT_EQ(dde::socket_dir(&dir), dde::kOk);
    EXPECT_NE(dir, fallback);
    EXPECT_EQ(dir.rfind(fallback + ".", 0), 0u) << dir;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(dde::passed_over_dir(), fallback);
    std::string again;
    ASSERT_EQ(dde::socket_dir(&again), dde::kOk);
    EXPECT_EQ(again, dir);
    ASSERT_EQ(dde::register_server("Other", record, &server_), dde::kOk);
    dde::Conv conv = dde::kNoConversation;
    EXPECT_EQ(dde::connect("Other", kTopic, record, &client_, 10000, &conv), dde::kOk);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));  // nothing went where the link points
  }
}

TEST_F(DdeLinkThreads, AStaleSocketIsReplacedAndALiveNameRefused) {
  // A socket file left by a server that died.
  const std::string stale = path_of("Stale");
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  EXPECT_EQ(dde::register_server("Stale", record, &server_), dde::kOk);
  dde::Conv conv = 0;
  EXPECT_EQ(dde::connect("Stale", kTopic, record, &client_, 10000, &conv), dde::kOk);
  // A name this program or another live server holds, and a file that is not a socket.
  EXPECT_EQ(dde::register_server("Stale", record, &server_), dde::kErrServiceTaken);
  const std::string live = path_of("Live");
  const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, live.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(other, 4), 0);
  EXPECT_EQ(dde::register_server("Live", record, &server_), dde::kErrServiceTaken);
  ::close(other);
  const std::string plain = path_of("Plain");
  qd_test::write_bytes(plain, "keep me");
  EXPECT_EQ(dde::register_server("Plain", record, &server_), dde::kErrServiceTaken);
  EXPECT_EQ(qd_test::read_bytes(plain), "keep me");
}

TEST(DdeNames, ServiceNamesAreShortPlainWords) {
  const struct {
    std::string name;
    bool valid;
  } kCases[] = {
      {"MTPX-184_S1", true}, {"TPX_Image", true}, {"HVK-410", true}, {"v1.2", true},
      {std::string(64, 'x'), true}, {std::string(65, 'x'), false}, {"", false},
      {".", false}, {"..", false}, {"a/b", false}, {"with space", false},
      {"\xc3\xbc", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dde::valid_service_name(c.name), c.valid);
  }
}

// A server of the test's own that answers the connect and then only when told.
struct SilentServer {
  int listen_fd = -1;
  std::atomic<bool> answer_now{false};
  std::atomic<int> frames{0};
  std::thread thread;

  void start(const std::string& path) {
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listen_fd, 4), 0);
    thread = std::thread([this] {
      const int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) return;
      // connect, then two frames held back; they are answered late, the first refused.
      std::vector<Reply> held;
      while (frames.load() < 4) {
        const Reply r = read_raw(fd);
        if (r.kind != Reply::kFrame) break;
        ++frames;
        if (r.type == 1) {
          (void)dde_test::write_all(fd, frame(0x81, 1, "", "", ""));
          continue;
        }
        held.push_back(r);
        if (held.size() < 2) continue;
        while (!answer_now.load()) std::this_thread::yield();
        for (size_t i = 0; i < held.size(); ++i)
          (void)dde_test::write_all(
              fd, frame(static_cast<uint8_t>(0x80 | held[i].type), i == 0 ? 0 : 1, "", "", ""));
        held.clear();
        if (frames.load() == 3) {
          const Reply third = read_raw(fd);
          ++frames;
          (void)dde_test::write_all(
              fd, frame(static_cast<uint8_t>(0x80 | third.type), 1, "", "", ""));
        }
      }
      ::close(fd);
    });
  }
  static Reply read_raw(int fd) {
    std::string buf;
    Reply r;
    auto need = [&](size_t n) {
      while (buf.size() < n) {
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, n - buf.size()), 0);
        if (got <= 0) return false;
        buf.append(chunk, static_cast<size_t>(got));
      }
      return true;
    };
    if (!need(14)) return r;
    const auto len = uint32_t(uint8_t(buf[0])) | uint32_t(uint8_t(buf[1])) << 8 |
                     uint32_t(uint8_t(buf[2])) << 16;
    if (!need(4 + len)) return r;
    r.kind = Reply::kFrame;
    r.type = static_cast<uint8_t>(buf[4]);
    return r;
  }
  void stop() {
    answer_now = true;
    if (thread.joinable()) thread.join();
    if (listen_fd >= 0) ::close(listen_fd);
  }
};

TEST_F(DdeLinkThreads, AnUnansweredTransactionTimesOutOnThePlatformClock) {
  SilentServer silent;
  silent.start(path_of("Silent"));
  dde::Conv conv = 0;
  ASSERT_EQ(dde::connect("Silent", kTopic, record, &client_, 10000, &conv), dde::kOk);
  {
    plat::clock::FakeClock clock(0.0, 0.01);
    EXPECT_EQ(dde::poke(conv, "Data_Info", 1, "x", 1, 10000), dde::kErrTimeout);
    EXPECT_GE(clock.time(), 10.0);
    // Time-out 0 sends and does not wait.
    const double before = clock.time();
    EXPECT_EQ(dde::execute(conv, "Quit", 0), dde::kOk);
    EXPECT_LT(clock.time() - before, 0.1);
    // The late answers belong to the two before; the third transaction gets its own.
    silent.answer_now = true;
    clock.set_step(0.0);
    EXPECT_EQ(dde::poke(conv, "Data_End", 1, "y", 1, 10000), dde::kOk);
  }
  silent.stop();
  EXPECT_EQ(silent.frames.load(), 4);
}

// Connections that never send their connect cost the service only its share: each new one
// beyond it takes the place of the oldest silent one, so a conversation still begins, and a
// silent one is closed after a few seconds.
TEST_F(DdeLinkThreads, SilentConnectionsLeaveRoomForAConversation) {
  ASSERT_EQ(dde::register_server("TPX_Image", record, &server_), dde::kOk);
  const std::string path = path_of("TPX_Image");
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) {
    const int fd = dde_test::connect_raw(path);
    ASSERT_GE(fd, 0) << i;
    silent.push_back(fd);
  }
  dde::Conv conv = dde::kNoConversation;
  ASSERT_EQ(dde::connect("TPX_Image", kTopic, record, &client_, 10000, &conv), dde::kOk);
  EXPECT_EQ(dde::poke(conv, "Data_End", 1, "x", 1, 10000), dde::kOk);
  // The first silent ones were closed to make room; the newest are closed once their time for
  // a connect is over. The conversation stays.
  EXPECT_EQ(dde_test::read_frame(silent.front(), 1.0).kind, Reply::kEnd);
  EXPECT_EQ(dde_test::read_frame(silent.back(), 10.0).kind, Reply::kEnd);
  EXPECT_EQ(dde::poke(conv, "Data_End", 1, "y", 1, 10000), dde::kOk);
  for (const int fd : silent) ::close(fd);
  EXPECT_EQ(server_.count(dde::kConnect), 1);
}

// A peer that never reads its answers does not hold up the program: the answers wait beside
// the conversation, others are served meanwhile, and once its unread answers pass their bound
// the peer is dropped.
TEST_F(DdeLinkThreads, AnswersNeverWaitForAPeerThatDoesNotRead) {
  // every request is answered with the most data a transaction may carry
  static const std::string big(dde::kMaxDataBytes, 'b');
  auto answer_big = [](dde::Conv conv, std::string_view topic, std::string_view item, int type, int format,
                       uint32_t size, const uint8_t* data, void* user) {
    if (type == dde::kRequest) {
      EXPECT_EQ(dde::set_reply(big.data(), static_cast<uint32_t>(big.size())), dde::kOk);
      return 1;
    }
    return record(conv, topic, item, type, format, size, data, user);
  };
  ASSERT_EQ(dde::register_server("TPX_Image", answer_big, &server_), dde::kOk);
  const int peer = dde_test::connect_raw(path_of("TPX_Image"));
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(dde_test::write_all(peer, frame(1, 0, kTopic, "", "")));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(dde_test::write_all(peer, frame(4, 1, kTopic, "Data_Info", "")));
  // Another conversation is served at once, while the peer's answers lie unread.
  dde::Conv conv = dde::kNoConversation;
  ASSERT_EQ(dde::connect("TPX_Image", kTopic, record, &client_, 2000, &conv), dde::kOk);
  EXPECT_EQ(dde::poke(conv, "Data_End", 1, "x", 1, 2000), dde::kOk);
  // The peer was dropped: past what was sent before, its stream ends.
  Reply r;
  int answers = 0;
  while ((r = dde_test::read_frame(peer, 10.0)).kind == Reply::kFrame) ++answers;
  EXPECT_EQ(r.kind, Reply::kEnd);
  EXPECT_LT(answers, 9);
  ::close(peer);
  EXPECT_EQ(dde::poke(conv, "Data_End", 1, "y", 1, 2000), dde::kOk);
}

}  // namespace
