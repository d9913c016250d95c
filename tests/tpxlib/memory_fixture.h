// Test support: the module library over virtual modules with histogram memory, on a fake
// clock that moves a little at every poll so that fills end and timeouts expire at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tests/tpxlib/lib_fixture.h"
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

// A memory pattern that differs from word to word and from page to page.
inline uint16_t pattern(uint32_t a) { return static_cast<uint16_t>(a * 7u + 3u + (a >> 16)); }

}  // namespace tpx_test
