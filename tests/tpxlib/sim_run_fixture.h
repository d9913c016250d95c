// Test support: one simulated TPX-184 that stops on its collection time of 2 s, on a fake clock.
#pragma once

#include "platform/clock/clock.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tpxlib/run_control.h"
#include "tpxlib/tpx_library.h"

namespace tpx_test {

class SimTpx184 : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
    ASSERT_EQ(TPX_set_parameter(0, tpx::kParStopOnTime, 1), 0);
    ASSERT_EQ(TPX_set_parameter(0, tpx::kParCollectTime, 2.0f), 0);
  }
  tpx::TPXPriv& priv() { return *tpx::tpx_priv[0]; }
  plat::clock::FakeClock clock_{500.0};
};

}  // namespace tpx_test
