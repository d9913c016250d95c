// The program's server and client in two processes over real sockets: a measurement handed
// over as a description, ten parts and the end, taken over on the server's user-interface
// thread in the order it was sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "app/shell/main_window.h"
#include "tests/app/shell/dde_fixture.h"
#include "tests/support/ready_child.h"

namespace {

namespace dde = plat::dde;
using tpxm_test::dde_effects;

constexpr int kParts = 10;

std::string description() {
  std::string d(tpxm::kMeasInfoBytes, '\0');
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 3 + 1);
  return d;
}

std::string part_bytes(int part) {
  std::string d(tpxm::kDataPartBytes, '\0');
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(part * 31 + i * 7);
  return d;
}

void set_modules() {
  tpxm::module_type = 184;
  tpxm::hardware = 0;
  tpxm::no_of_active_tpx = 1;
  tpxm::tpx_buf_size = kParts * tpxm::kDataPartBytes;
}

// The server process: serves until the client asked it to quit and left, then checks what its
// doubles were called with, in which order and on which thread.
[[noreturn]] void run_server(int ready_fd) {
  alarm(60);
  const std::thread::id ui_thread = std::this_thread::get_id();
  set_modules();
  if (tpxm::start_link_server() != 0 || tpxm::srv_type != "MTPX-184_S1") _exit(10);
  (void)!::write(ready_fd, "r", 1);
  const bool served = tpxm_test::pump_until(
      [] { return tpxm::done != 0 && tpxm::dde_conv == dde::kNoConversation; });
  if (!served) _exit(11);
  std::vector<std::string> want = {"set_measure_para"};
  for (int p = 0; p < kParts; ++p) want.push_back("copy_to_tpx_buffer " + std::to_string(p));
  want.emplace_back("set_measure_para");   // the end applies the description once more
  std::vector<std::string> got;
  bool contents = true, thread = true;
  for (const auto& e : dde_effects) {
    std::string name = e.call;
    const std::string data(e.data.begin(), e.data.end());
    if (e.call == "copy_to_tpx_buffer") {
      name += " " + std::to_string(e.part);
      contents = contents && data == part_bytes(e.part);
    }
    if (e.call == "set_measure_para") contents = contents && data == description();
    thread = thread && e.thread == ui_thread;
    got.push_back(name);
  }
  (void)tpxm::DeactivateServer(tpxm::srv_type);
  if (got != want) _exit(12);
  _exit(contents && thread ? 0 : 13);
}

using DdeLinkProcess = tpxm_test::DdeFixture;

TEST_F(DdeLinkProcess, AMeasurementIsTakenOverInOrder) {
  // No thread of the layer runs when the test forks (the fixture ended them).
  bool ready = false;
  const pid_t pid = qd_test::fork_ready_child(run_server, &ready);
  ASSERT_GE(pid, 0);
  ASSERT_TRUE(ready);

  set_modules();
  ASSERT_EQ(tpxm::ActivateClient("MTPX-184_S1"), 0);
  tpxm::client_active = 1;
  const std::string info = description();
  EXPECT_EQ(tpxm::ClientSendData("MTPX-184_S1", "Data_Info", info.data(), 512), 512);
  const std::string disp(48, 'd');
  EXPECT_EQ(tpxm::ClientSendData("MTPX-184_S1", "Disp_Info", disp.data(), 48), 48);
  for (int p = 0; p < kParts; ++p) {
    const std::string part = part_bytes(p);
    EXPECT_EQ(tpxm::ClientSendData("MTPX-184_S1", "Data_Part" + std::to_string(p), part.data(),
                                   tpxm::kDataPartBytes),
              static_cast<int>(tpxm::kDataPartBytes));
  }
  EXPECT_EQ(tpxm::ClientSendData("MTPX-184_S1", "Data_End", info.data(), 512), 512);
  EXPECT_EQ(tpxm::DeactivateAndQuitClient("MTPX-184_S1"), 0);
  EXPECT_EQ(qd_test::child_exit_code(pid), 0);
}

}  // namespace
