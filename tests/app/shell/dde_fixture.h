// Test support for the program's links: a private socket folder, the program's link state and
// the record of the server's effects cleared around each test, and a loop that runs the
// user-interface queue until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/datafiles/measure_para.h"
#include "app/measure/measure_state.h"
#include "app/measure/page_memory.h"
#include "app/shell/dde_links.h"
#include "app/shell/program_start.h"
#include "platform/dde/dde.h"
#include "platform/ui/ui.h"
#include "tests/app/support/dde_effects.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {

// Runs the user-interface queue until `done` or five seconds of real time.
template <class F>
bool pump_until(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    (void)plat::ui::process_system_events();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class DdeFixture : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    clear();
    (void)tpxm::set_measure_para_observer(&record_measure_para);
  }
  void TearDown() override {
    (void)tpxm::set_measure_para_observer(nullptr);
    clear();
  }
  static void clear() {
    plat::ui::reset();
    dde_effects.clear();
  }
  qd_test::TempDir dir_;
  qd_test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", dir_.path()};
};

}  // namespace tpxm_test
