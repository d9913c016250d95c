// Count of the memory-clear double.
#pragma once

namespace tpxm_test {
extern int clear_memory_banks_calls;
}  // namespace tpxm_test
