// The program's link server: which conversations and transactions it serves, and each item
// bounded before it takes effect. A client of this program plays the other program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <string>
#include <vector>

#include "tests/app/support/load_command_record.h"
#include "app/shell/exit_handling.h"
#include "app/shell/main_window.h"
#include "tests/app/shell/dde_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/ready_child.h"

namespace {

namespace dde = plat::dde;
using tpxm_test::dde_effects;
using tpxm_test::pump_until;

constexpr const char* kService = "MTPX-184_S1";
constexpr int64_t kBufferParts = 16;

std::string bytes_of(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13);
  return s;
}

// The exit of an idle program keeps nothing here.
constexpr tpxm::ExitCalls kQuietExit = {
    .stop_modules = [] {},
    .test_flyback = [] {},
    .set_status = [](int16_t) -> int16_t { return 0; },
    .update_app_attr = [] {},
    .save_app_attr = [] { return 0; },
    .save_panel_positions = [] {},
    .store_predifined_setups = [](int) -> int32_t { return 0; },
    .save = [](int16_t, int16_t, int16_t, const char*, char**, int16_t) -> int16_t { return 0; },
    .delete_temp_list_files = [](int) {},
    .quit_user_interface = [](int) {},
};

class DdeServerThreads : public tpxm_test::DdeFixture {
 protected:
  void SetUp() override {
    DdeFixture::SetUp();
    tpxm::tpx_buf_size = kBufferParts * tpxm::kDataPartBytes;
    ASSERT_EQ(tpxm::ActivateServer(kService), 0);
    tpxm::server_active = 1;
  }
  // A conversation of another program with the server.
  dde::Conv open(const char* topic = "DDE Data Exchange", int* rc = nullptr) {
    dde::Conv conv = dde::kNoConversation;
    const int r = dde::connect(kService, topic, nullptr, nullptr, 10000, &conv);
    if (rc != nullptr) *rc = r;
    else EXPECT_EQ(r, dde::kOk);
    return conv;
  }
  static int poke(dde::Conv conv, const std::string& item, const std::string& data,
                  int format = dde::kFormatText) {
    return dde::poke(conv, item, format, data.data(), static_cast<uint32_t>(data.size()), 10000);
  }
};

TEST_F(DdeServerThreads, PokedItemsAreBoundedBeforeTheyTakeEffect) {
  const std::string path259 = std::string(255, 'p') + ".wfx";   // its NUL is byte 260
  const std::string path260 = std::string(256, 'p') + ".wfx";   // its NUL is byte 261
  const std::string info = bytes_of(512, 'I');
  const std::string part = bytes_of(65536, 'P');
  struct Case {
    const char* name;
    std::string item, data;
    int format;
    bool accepted;
    std::vector<std::string> calls;   // the doubles called, in order (the load command last)
    int part;                         // copy_to_tpx_buffer's part, set_measure_para's length
    std::string data_seen;            // what the double received
    std::string fname;                // client_fname afterwards
  };
  const std::string kept = "before.set";
  const std::vector<Case> cases = {
      {"data file", "File_Name", std::string("/m/Run1.WFX") + '\0', 1, true, {"InitLoadCallback"}, 0,
       "", "/m/Run1.WFX"},
      {"setup file, bytes after the NUL", "File_Name", std::string("/m/a.set\0junk", 13), 1, true,
       {"InitLoadCallback"}, 0, "", "/m/a.set"},
      {"NUL at byte 260", "File_Name", path259 + '\0', 1, true, {"InitLoadCallback"}, 0, "",
       path259},
      {"too long", "File_Name", path260 + '\0', 1, false, {}, 0, "", kept},
      {"without NUL", "File_Name", "/m/b.wfx", 1, false, {}, 0, "", kept},
      {"not a setup or data file", "File_Name", std::string("/m/b.txt") + '\0', 1, false, {}, 0,
       "", kept},
      {"empty", "File_Name", "", 1, false, {}, 0, "", kept},
      {"not the text format", "File_Name", std::string("/m/c.wfx") + '\0', 2, false, {}, 0, "",
       kept},
      {"description", "Data_Info", info, 1, true, {"set_measure_para"}, 512, info, kept},
      {"description with more", "Data_Info", info + "tail", 1, true, {"set_measure_para"}, 512,
       info, kept},
      {"description too short", "Data_Info", info.substr(0, 100), 1, false, {}, 0, "", kept},
      {"part 12", "Data_Part12", part, 1, true, {"copy_to_tpx_buffer"}, 12, part, kept},
      {"part without number", "Data_Partx", part.substr(0, 10), 1, true, {"copy_to_tpx_buffer"}, 0,
       part.substr(0, 10), kept},
      {"number up to a non-digit", "Data_Part3a", "xyz", 1, true, {"copy_to_tpx_buffer"}, 3,
       "xyz", kept},
      {"last part that fits", "Data_Part15", part, 1, true, {"copy_to_tpx_buffer"}, 15, part,
       kept},
      {"oversized part", "Data_Part0", part + "x", 1, false, {}, 0, "", kept},
      {"part past the buffer", "Data_Part16", "x", 1, false, {}, 0, "", kept},
      {"part ending past the buffer", "Data_Part15", part + "x", 1, false, {}, 0, "", kept},
      {"negative part", "Data_Part-1", "x", 1, false, {}, 0, "", kept},
      {"part number beyond any buffer", "Data_Part99999999999999999999", "x", 1, false, {}, 0, "",
       kept},
      // The end applies the description kept from "Data_Info" once more.
      {"end", "Data_End", bytes_of(512, 'E'), 1, true, {"set_measure_para"}, 512, info, kept},
      {"display information", "Disp_Info", bytes_of(48, 'D'), 1, true, {}, 0, "", kept},
      {"description not in text format", "Data_Info", info, 2, false, {}, 0, "", kept},
  };
  const dde::Conv conv = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tpxm::client_fname = kept;
    dde_effects.clear();
    tpxm_test::record_load_commands();
    EXPECT_EQ(poke(conv, c.item, c.data, c.format), c.accepted ? dde::kOk : dde::kErrRefused);
    std::vector<std::string> calls;
    for (const auto& e : dde_effects) calls.push_back(e.call);
    // A file name handed over is loaded at once (simulation mode: nothing is cleared first).
    for (const auto& l : tpxm_test::load_command_double.load_calls) {
      calls.emplace_back("InitLoadCallback");
      EXPECT_EQ(l.client_fname, c.fname);
      EXPECT_EQ(l.cmd_load_file, 1);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(tpxm::client_fname, c.fname);
    if (dde_effects.size() != 1) continue;
    const auto& e = dde_effects.front();
    if (e.call == "set_measure_para" || e.call == "copy_to_tpx_buffer") {
      EXPECT_EQ(e.part, c.part);
      EXPECT_EQ(std::string(e.data.begin(), e.data.end()), c.data_seen);
    }
    if (e.call == "set_measure_para") {
      EXPECT_EQ(e.revision, 0);
      EXPECT_EQ(std::string(tpxm::srv_info.begin(), tpxm::srv_info.end()), info);
    }
  }
}

TEST_F(DdeServerThreads, OnlyItsTopicIsServed) {
  int rc = 0;
  EXPECT_EQ(open("Other Topic", &rc), dde::kNoConversation);
  EXPECT_EQ(rc, dde::kErrRefused);
  EXPECT_EQ(tpxm::dde_conv, dde::kNoConversation);
  EXPECT_EQ(open("dde data exchange", &rc), dde::kNoConversation);   // compared exactly
  const dde::Conv conv = open();
  EXPECT_NE(tpxm::dde_conv, dde::kNoConversation);
  EXPECT_EQ(poke(conv, "Data_End", ""), dde::kOk);
}

TEST_F(DdeServerThreads, OtherTransactionsAndTheQuitCommand) {
  (void)tpxm::set_exit_calls(&kQuietExit);
  const dde::Conv conv = open();
  struct Case {
    const char* name;
    int server_active;
    int type;
    std::string data;
    int ends;  // the program's end flag afterwards
  };
  const std::vector<Case> cases = {
      {"quit", 1, dde::kExecute, "Quit", 1},
      {"quit without the server active", 0, dde::kExecute, "Quit", 0},
      {"quit with its NUL", 1, dde::kExecute, std::string("Quit", 5), 1},
      {"another command", 1, dde::kExecute, "Quit now", 0},
      {"request", 1, dde::kRequest, "", 0},
      {"advise start", 1, dde::kAdviseStart, "", 0},
      {"advise stop", 1, dde::kAdviseStop, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tpxm::server_active = c.server_active;
    tpxm::done = 0;
    dde_effects.clear();
    std::vector<uint8_t> reply = {1, 2};
    const std::string item = c.type == dde::kExecute ? "" : "Data_Info";
    EXPECT_EQ(dde::transact(conv, c.type, item, dde::kFormatText, c.data.data(),
                            static_cast<uint32_t>(c.data.size()), 10000, &reply),
              dde::kOk);
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(dde_effects.empty());
    // An idle program ends once the server callback has returned.
    (void)plat::ui::process_system_events();
    EXPECT_EQ(tpxm::done, c.ends);
  }
  (void)tpxm::set_exit_calls(nullptr);
  tpxm::done = 0;
}

TEST_F(DdeServerThreads, ANewConversationReplacesTheStoredOne) {
  const dde::Conv first = open();
  const uint32_t first_here = tpxm::dde_conv;
  const dde::Conv second = open();
  EXPECT_NE(tpxm::dde_conv, first_here);
  EXPECT_EQ(poke(first, "Data_End", ""), dde::kErrRefused);
  EXPECT_EQ(dde::execute(first, "Quit", 10000), dde::kErrRefused);
  EXPECT_TRUE(dde_effects.empty());
  EXPECT_EQ(poke(second, "Data_End", ""), dde::kOk);
  // The end of the first conversation leaves the second one's handle alone.
  const uint32_t second_here = tpxm::dde_conv;
  ASSERT_EQ(dde::disconnect(first), dde::kOk);
  for (int i = 0; i < 50; ++i) (void)plat::ui::process_system_events();
  EXPECT_EQ(tpxm::dde_conv, second_here);
  ASSERT_EQ(dde::disconnect(second), dde::kOk);
  EXPECT_TRUE(pump_until([] { return tpxm::dde_conv == dde::kNoConversation; }));
}

TEST_F(DdeServerThreads, StartUpNamesTheServerAfterTheModules) {
  ASSERT_EQ(tpxm::DeactivateServer(kService), 0);
  ASSERT_NE(tpxm::DeactivateServer(kService), 0);   // no longer registered
  struct Case {
    int16_t type;
    int hardware;
    int16_t active;
    const char* name;
  };
  for (const Case& c : {Case{184, 1, 2, "MTPX-184_H2"}, Case{121, 0, 1, "MEVT-121_S1"}}) {
    SCOPED_TRACE(c.name);
    tpxm::module_type = c.type;
    tpxm::hardware = c.hardware;
    tpxm::no_of_active_tpx = c.active;
    tpxm::client_active = 1;
    EXPECT_EQ(tpxm::start_link_server(), 0);
    EXPECT_EQ(tpxm::srv_type, c.name);
    EXPECT_EQ(tpxm::server_active, 1);
    EXPECT_EQ(tpxm::client_active, 0);
    dde::Conv conv = dde::kNoConversation;
    EXPECT_EQ(dde::connect(c.name, "DDE Data Exchange", nullptr, nullptr, 10000, &conv), dde::kOk);
    EXPECT_EQ(tpxm::DeactivateServer(c.name), 0);
  }
  // A name another server holds: the program runs without its server, and says so once.
  ASSERT_EQ(tpxm::ActivateServer("MTPX-184_H2"), 0);
  tpxm::module_type = 184;
  tpxm::hardware = 1;
  tpxm::no_of_active_tpx = 2;
  tpxm_test::ReportRecorder rec;
  EXPECT_EQ(tpxm::start_link_server(), dde::kErrServiceTaken);
  EXPECT_EQ(tpxm::server_active, 0);
  ASSERT_EQ(rec.ids(), std::vector<std::string>{"LINK_SERVER"});
  EXPECT_EQ(rec.reports[0].args[0], "MTPX-184_H2");
}

// Without a runtime folder the sockets live under the temporary folder, where another user may
// have made the program's folder first: the server starts in a private folder of its own, the
// operator is told once, and clients of the user find it there.
TEST_F(DdeServerThreads, ASocketFolderOfAnotherUserIsPassedOverAndReported) {
  ASSERT_EQ(tpxm::DeactivateServer(kService), 0);
  tpxm::dde_links_reset();
  qd_test::TempDir tmp;
  qd_test::ScopedEnv no_runtime("XDG_RUNTIME_DIR");
  unsetenv("XDG_RUNTIME_DIR");
  qd_test::ScopedEnv tmpdir("TMPDIR", tmp.path());
  const std::string taken = tmp.file("qd-dde-" + std::to_string(geteuid()));
  ASSERT_EQ(::mkdir(taken.c_str(), 0755), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  }
  tpxm::module_type = 184;
  tpxm::hardware = 0;
  tpxm::no_of_active_tpx = 1;
  tpxm_test::ReportRecorder rec;
  EXPECT_EQ(tpxm::start_link_server(), 0);
  EXPECT_EQ(tpxm::server_active, 1);
  ASSERT_EQ(rec.ids(), std::vector<std::string>{"LINK_FOLDER"});
  EXPECT_EQ(rec.reports[0].args[0], taken);
  EXPECT_EQ(rec.reports[0].args[1].rfind(taken + ".", 0), 0u) << rec.reports[0].args[1];
  EXPECT_EQ(tpxm::ActivateClient(kService), 0);
  const dde::Conv conv = tpxm::client_conv(kService);
  ASSERT_NE(conv, dde::kNoConversation);
  EXPECT_EQ(dde::poke(conv, "Data_End", dde::kFormatText, "", 0, 10000), dde::kOk);
  EXPECT_TRUE(std::filesystem::is_empty(taken));
}

// Once the server is gone, a client call to it connects anew instead of taking the ended
// conversation for an open one.
TEST_F(DdeServerThreads, AfterTheServerEndsAClientConnectsAnew) {
  const dde::Conv served = open();
  ASSERT_TRUE(pump_until([] { return tpxm::dde_conv != dde::kNoConversation; }));
  (void)served;
  ASSERT_EQ(tpxm::ActivateClient(kService), 0);
  const dde::Conv first = tpxm::client_conv(kService);
  ASSERT_NE(first, dde::kNoConversation);
  ASSERT_EQ(tpxm::DeactivateServer(kService), 0);
  EXPECT_EQ(tpxm::dde_conv, dde::kNoConversation);
  // the loop has not run since: the client's callback has not heard of the end yet
  EXPECT_EQ(tpxm::ActivateClient(kService), dde::kErrNoService);
  EXPECT_EQ(tpxm::client_conv(kService), dde::kNoConversation);
  ASSERT_EQ(tpxm::ActivateServer(kService), 0);
  EXPECT_EQ(tpxm::ActivateClient(kService), 0);
  const dde::Conv again = tpxm::client_conv(kService);
  ASSERT_NE(again, dde::kNoConversation);
  EXPECT_NE(again, first);
  EXPECT_EQ(tpxm::ClientSendData(kService, "Data_End", "", 0), 0);
}

// Descriptors this process has open now.
int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Another process of the user holds far more idle connections to the server than the program
// has descriptors to spare: the server keeps only its share of them, so a client still
// connects, and its "Quit" still ends the program.
TEST_F(DdeServerThreads, IdleConnectionsBeyondTheCapLeaveRoomForAClientAndItsQuit) {
  (void)tpxm::set_exit_calls(&kQuietExit);
  std::string path;
  ASSERT_EQ(dde::socket_path(kService, &path), dde::kOk);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  constexpr int kIdle = 400;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The idle peer: connects, never says a word, and stays until it is ended.
  const auto hold = [addr, before](int ready_fd) {
    (void)::setrlimit(RLIMIT_NOFILE, &before);   // its own descriptors are not short
    timespec start{}, now{};
    (void)::clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < kIdle; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (fd < 0) break;
      // a full queue of the listener is tried again, for a few seconds in all
      while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
             errno == EAGAIN) {
        (void)::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > 3) break;
        (void)::usleep(200);
      }
    }
    (void)!::write(ready_fd, "r", 1);
    for (;;) ::pause();
  };
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(open_descriptors() + 48);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  bool ready = false;
  const pid_t peer = qd_test::fork_ready_child(hold, &ready);
  ASSERT_GT(peer, 0);
  EXPECT_TRUE(ready);
  // the server has seen them all by the time a client of this program tries
  for (int i = 0; i < 200; ++i) {
    (void)plat::ui::process_system_events();
    ::usleep(1000);
  }
  dde::Conv conv = dde::kNoConversation;
  EXPECT_EQ(dde::connect(kService, "DDE Data Exchange", nullptr, nullptr, 10000, &conv), dde::kOk);
  tpxm::done = 0;
  EXPECT_EQ(dde::execute(conv, "Quit", 10000), dde::kOk);
  (void)plat::ui::process_system_events();
  EXPECT_EQ(tpxm::done, 1);
  ::kill(peer, SIGKILL);
  (void)qd_test::child_exit_code(peer);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  (void)tpxm::set_exit_calls(nullptr);
  tpxm::done = 0;
}

}  // namespace
