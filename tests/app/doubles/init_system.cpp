// Double of system initialisation: counts its calls; without a parameter file it keeps only
// modules of the first active module's type in use, as the real one does. A test may replace
// that with a hook of its own.
#include "app/measure/system_init.h"

#include "app/measure/measure_state.h"
#include "tests/app/doubles/init_system_double.h"

namespace tpxm_test {
int init_system_calls = 0;
std::function<int16_t(const char*)> init_system_hook;
}  // namespace tpxm_test

namespace tpxm {

int16_t init_system(const char* ini_file) {
  ++tpxm_test::init_system_calls;
  if (tpxm_test::init_system_hook) return tpxm_test::init_system_hook(ini_file);
  int16_t type = 0;
  for (int i = 0; i < kModuleSlots; ++i) {
    if (mod_active[i] == 0) continue;
    if (type == 0) type = mod_info[i].module_type;
    if (mod_info[i].module_type == type) continue;
    mod_active[i] = 0;
    --no_of_active_tpx;
    if (mod_info[i].module_type == 121 || mod_info[i].module_type == 136) --no_of_active_evt;
  }
  if (type != 0) module_type = type;
  return 0;
}

}  // namespace tpxm
