// The pending hardware fill of each module's histogram memory: a fill goes on in the module
// after the fill call returns, and the state poll completes it when the module reports it done.
#pragma once

#include <cstdint>

namespace tpx {

// Non-zero while a hardware fill of module `mod_no` (0..7) may still be running.
[[nodiscard]] int16_t fill_not_ready(int16_t mod_no);
void set_fill_not_ready(int16_t mod_no, int16_t pending);
// Completes a fill that the module reports done: the pending mark is cleared and the memory
// address the fill changed is put back.
void finish_hardware_fill(int16_t mod_no);
// No fill pending on any module (the state after load).
void reset_fill_marks();

}  // namespace tpx
