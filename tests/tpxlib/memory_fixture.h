// Test support: the module library over virtual modules with histogram memory, on a fake
// clock that moves a little at every poll so that fills end and timeouts expire at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tpxlib/fill_completion.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_library.h"

namespace tpx_test {

class MemHwTest : public HwTest {
 protected:
  void SetUp() override {
    HwTest::SetUp();
    clock_.set_step(0.0001);
  }
  // Puts one module of `type` on the bus and initialises it in hardware as module 0.
  tpx_sim::VirtualModule start(int16_t type, uint16_t version = 0x300) {
    tpx_sim::VirtualModule m = add(type, 0, 1, "A1", false, version);
    attach();
    EXPECT_EQ(init_hardware(), 0);
    EXPECT_EQ(TPX_test_id(0), type);
    return m;
  }
  // The library's view of module 0's memory window.
  static uint16_t* window() { return static_cast<uint16_t*>(tpx::tpx_priv[0]->mem_ptr); }
};

class MemSimTest : public LibTest {
 protected:
  // Simulates one module of `type` as module 0 with these [TPX_MODULE] lines.
  void start(int16_t type, const std::string& module = "") {
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(type) + "\r\nPCI_CARD_NO = 0\r\n", module), 0);
    ASSERT_EQ(TPX_test_id(0), type);
  }
};

// The fill part of the module-state poll: 1 while the module reports its fill busy, else 0
// with the fill ended.
inline int16_t poll_fill(int16_t m) {
  if (tpx::fill_not_ready(m) == 0) return 0;
  if (tpx::tpx_priv[m]->evt_type != 0) {
    const uint32_t busy = tpx::tpx_priv[m]->evt_type == 136 ? 0x30000u : 0x10000u;
    for (uint32_t bank = 0; bank < 2; ++bank)
      if ((tpx::read_evt_window(m, 0x02000084u + bank * 0x04000000u) & busy) != 0) return 1;
  } else if ((tpx::read_reg(m, 0x10) & 0x1000) != 0) {
    return 1;
  }
  tpx::finish_hardware_fill(m);
  return 0;
}

// A memory pattern that differs from word to word and from page to page.
inline uint16_t pattern(uint32_t a) { return static_cast<uint16_t>(a * 7u + 3u + (a >> 16)); }

}  // namespace tpx_test
