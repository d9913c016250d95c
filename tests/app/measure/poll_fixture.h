// Test support for the status polling: a simulated run started as the program starts it and
// driven tick by tick by check_status on the fake clock, as the main timer would.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/measure/end_of_collection.h"
#include "app/measure/status_polling.h"
#include "app/panels/parameter_panels.h"
#include "platform/clock/clock.h"
#include "tests/app/doubles/fifo_readout_double.h"
#include "tests/app/measure/start_fixture.h"

namespace tpxm_test {

class PollTest : public StartTest {
 protected:
  void start_case() override {
    StartTest::start_case();
    reset_poll();
  }
  void TearDown() override {
    reset_poll();
    StartTest::TearDown();
  }
  static void reset_poll() {
    tpxm::axio_busy = 0;
    reset_fifo_readout_double();
  }
  // One tick of the main timer: the polled status is stored back.
  static int16_t tick() {
    tpxm::system_status = tpxm::check_status();
    return tpxm::system_status;
  }
  // Ticks every `step` seconds until the status is `want` or `max_ticks` have passed; the
  // statuses seen, one per tick.
  std::vector<int16_t> run_until(int16_t want, int max_ticks, double step) {
    std::vector<int16_t> seen;
    for (int i = 0; i < max_ticks && tpxm::system_status != want; ++i) {
      clock_.advance(step);
      seen.push_back(tick());
    }
    return seen;
  }
  static int count(const std::vector<int16_t>& seen, int16_t code) {
    int n = 0;
    for (int16_t s : seen) n += s == code ? 1 : 0;
    return n;
  }

  plat::clock::FakeClock clock_{1000.0};
};

}  // namespace tpxm_test
