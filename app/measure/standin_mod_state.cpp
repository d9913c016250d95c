// Stand-in: the arm test reads each active module's state word into mod_state.
#include "app/measure/arm_trigger_tests.h"

namespace tpxm {

std::array<int16_t, kModuleSlots> mod_state{};

}  // namespace tpxm
