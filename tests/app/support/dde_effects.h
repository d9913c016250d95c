// Test support: what the doubles of the link server's effects were called with, in the order of
// the calls, and on which thread.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tpxm_test {

struct DdeEffect {
  std::string call;          // "set_measure_para", "copy_to_tpx_buffer"
  int part = 0;              // copy_to_tpx_buffer: the part; set_measure_para: the length
  int revision = 0;          // set_measure_para
  std::vector<uint8_t> data; // set_measure_para: the 512 bytes; copy_to_tpx_buffer: the part's
  std::thread::id thread = std::this_thread::get_id();
};

extern std::vector<DdeEffect> dde_effects;

// An observer of set_measure_para that records each description it applies as an effect.
void record_measure_para(const uint8_t* description, int16_t length, int revision);

}  // namespace tpxm_test
