// Script of the system-initialisation double.
#pragma once

#include <cstdint>
#include <functional>

namespace tpxm_test {

extern int init_system_calls;
// Replaces the double's own rule while set.
extern std::function<int16_t(const char*)> init_system_hook;

}  // namespace tpxm_test
