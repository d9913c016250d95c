// The detector-control program link: the probe of a running program, the argument vector of
// the start, the timer's three checks, the quit request, and a start that fails.
#include "app/shell/detector_link.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/shell/tauvis_fixture.h"

namespace tpxm_test {
namespace {

// Tests choose the two halves of the link separately: register_hvk gives the start a program to
// find, serve_hvk makes one answer. The server writes into hvk_ through the pointer given at
// registration, so hvk_ must outlive it.
class DetectorLink : public TauvisTest {
 protected:
  void SetUp() override {
    TauvisTest::SetUp();
    // check_hvk_program leaves the link state alone while this is 0, so the timer test depends on
    // it.
    tpxm::meas_visible = 1;
  }
  std::string register_hvk() { return register_program(11, "hvk.exe"); }
  void serve_hvk() {
    ASSERT_EQ(dde::register_server("HVK-410", FakeServer::callback, &hvk_), dde::kOk);
  }
  FakeServer hvk_;
};

TEST_F(DetectorLink, ARunningProgramIsNotStartedAgain) {
  proc::FakeProcesses fake;
  register_hvk();
  serve_hvk();
  tpxm::hvk_link_state = 4;
  tpxm::start_hvk_program();
  EXPECT_TRUE(fake.starts().empty());
  EXPECT_TRUE(responder_.shown().empty());
  EXPECT_EQ(tpxm::hvk_link_state, 4);
  // The probe connects once to find out that the server is there and drops the conversation again,
  // so the link holds none afterwards.
  EXPECT_EQ(hvk_.connects, 1);
  EXPECT_EQ(tpxm::client_conv(tpxm::kHvkService), dde::kNoConversation);
}

TEST_F(DetectorLink, TheStartTakesItsArgumentsAsAVector) {
  struct Case {
    int hardware, qd;
    std::vector<std::string> after_path;
  };
  // The options -s410 and -m1 go with hardware 0, -qd goes with qd_flag; the order is fixed, with
  // -qd directly behind -info in both modes.
  const std::vector<Case> cases = {
      {1, 0, {"-info"}},
      {1, 1, {"-info", "-qd"}},
      {0, 0, {"-info", "-s410", "-m1"}},
      {0, 1, {"-info", "-qd", "-s410", "-m1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hardware << c.qd);
    proc::FakeProcesses fake;
    const std::string exe = register_hvk();
    tpxm::hardware = c.hardware;
    tpxm::qd_flag = c.qd;
    // A state other than 1 going in, so that the 1 expected below must come from the start.
    tpxm::hvk_link_state = 3;
    tpxm::start_hvk_program();
    ASSERT_EQ(fake.starts().size(), 1u);
    std::vector<std::string> want = {exe};
    want.insert(want.end(), c.after_path.begin(), c.after_path.end());
    EXPECT_EQ(fake.starts()[0].argv, want);
    EXPECT_EQ(fake.starts()[0].window_mode, proc::kWindowNormal);
    EXPECT_FALSE(fake.starts()[0].with_handle);
    EXPECT_EQ(tpxm::hvk_link_state, 1);
  }
  tpxm::hardware = 0;
}

TEST_F(DetectorLink, TheTimerGivesTheProgramThreeTicks) {
  struct Case {
    const char* name;
    int hardware;
    int answer_at;   // the tick at which the server is up, 0 never
    int state;
    int start_option;
  };
  const std::vector<Case> cases = {
      {"answers at once", 1, 1, 4, 1},
      {"answers at the third tick", 1, 3, 4, 1},
      {"never, hardware", 1, 0, 0, 0},
      {"never, simulation", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the server that a previous row registered; otherwise the rows without an answer would
    // still find one.
    tpxm::dde_links_reset();
    hvk_ = FakeServer{};
    tpxm::hardware = c.hardware;
    // Sets bits 1 and 4. Three ticks without an answer clear bit 1 in hardware mode, 0x5 to 0x4,
    // while simulation keeps it; bit 4 stays in each row.
    tpxm::AppAttr.start_options = 0x5;
    tpxm::hvk_link_state = 1;
    // Two ticks more than the program gets, to show that the final state, 4 or 0, stays put and
    // that no second connect follows.
    for (int tick = 1; tick <= 5; ++tick) {
      if (tick == c.answer_at) serve_hvk();
      tpxm::check_hvk_program();
    }
    EXPECT_EQ(tpxm::hvk_link_state, c.state);
    EXPECT_EQ(tpxm::AppAttr.start_options & 1, c.start_option);
    EXPECT_EQ(tpxm::AppAttr.start_options & 4, 4);
    EXPECT_EQ(hvk_.connects, c.answer_at != 0 ? 1 : 0);   // seen once, then left alone
    EXPECT_EQ(tpxm::client_conv(tpxm::kHvkService), dde::kNoConversation);
  }
  // The main panel hidden: no check.
  tpxm::dde_links_reset();
  hvk_ = FakeServer{};
  serve_hvk();
  tpxm::meas_visible = 0;
  // The server answers by now, so a check made here would connect and change the 2.
  tpxm::hvk_link_state = 2;
  tpxm::check_hvk_program();
  EXPECT_EQ(tpxm::hvk_link_state, 2);
  tpxm::hardware = 0;
}

TEST_F(DetectorLink, QuitGoesOnlyToAProgramStartedHere) {
  serve_hvk();
  for (const int state : {0, 1, 3, 4}) {
    SCOPED_TRACE(state);
    hvk_.sent.clear();
    tpxm::hvk_link_state = state;
    tpxm::quit_hvk_program();
    if (state == 0) {
      // There is no arrival to wait for, so 50 turns of the loop give a request sent by mistake
      // the chance to show up.
      for (int i = 0; i < 50; ++i) (void)ui::process_system_events();
      EXPECT_TRUE(hvk_.sent.empty());
    } else {
      ASSERT_TRUE(pump_until([&] { return hvk_.sent.size() == 1; }));
      EXPECT_EQ(hvk_.sent[0].data, "Quit");
    }
    EXPECT_EQ(tpxm::client_conv(tpxm::kHvkService), dde::kNoConversation);
  }
}

TEST_F(DetectorLink, AFailingStartOffersToLocateTheProgram) {
  proc::FakeProcesses fake;
  const std::string exe = register_hvk();
  fake.fail_next_start(proc::kErrStart);
  responder_.answer(1);   // locate: the file choice follows
  responder_.answer(0);   // the operator cancels the file choice
  tpxm::hvk_link_state = 4;
  tpxm::start_hvk_program();
  ASSERT_EQ(responder_.shown().size(), 2u);
  const auto& w = responder_.shown()[0];
  EXPECT_EQ(w.title, "Warning");
  EXPECT_EQ(w.text, "Can't start HVK - File path:\n  " + exe);
  EXPECT_EQ(w.buttons, (std::vector<std::string>{"Locate exe file", "Cancel"}));
  EXPECT_EQ(w.enter_button, 2);
  EXPECT_EQ(w.escape_button, 2);
  EXPECT_EQ(responder_.shown()[1].kind, ui::PopupKind::kFileSelect);
  // The failed attempt is counted too, which is why the next part expects 2 after its own failing
  // start.
  EXPECT_EQ(fake.starts().size(), 1u);
  EXPECT_EQ(tpxm::hvk_link_state, 0);
  // Cancel at once.
  responder_ = ui::ScriptedResponder{};
  ui::set_responder(&responder_);
  fake.fail_next_start(proc::kErrStart);
  responder_.answer(2);
  tpxm::start_hvk_program();
  EXPECT_EQ(responder_.shown().size(), 1u);
  EXPECT_EQ(fake.starts().size(), 2u);
  // Not registered, and the operator finds no file: nothing is started.
  std::filesystem::remove_all(reg_dir_.path() + "/");
  std::filesystem::create_directories(reg_dir_.path());
  responder_ = ui::ScriptedResponder{};
  tpxm::start_hvk_program();
  EXPECT_EQ(fake.starts().size(), 2u);
  // Holds as well when no popup was shown; what matters is that no warning about a failed start
  // appears.
  for (const auto& p : responder_.shown()) EXPECT_EQ(p.kind, ui::PopupKind::kFileSelect);
}

}  // namespace
}  // namespace tpxm_test
