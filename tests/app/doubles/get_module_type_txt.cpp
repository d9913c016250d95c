// Double of the module type texts: entry `mod_no` becomes the text a test gives for that slot.
// Also holds the selected slot until the measurement state does.
#include <cstring>

#include "app/measure/module_type_text.h"
#include "tests/app/doubles/module_type_text_double.h"

namespace tpxm_test {
std::array<std::string, tpxm::kModuleSlots> module_type_text_double;
}  // namespace tpxm_test

namespace tpxm {

std::array<std::array<char, kModuleTypeTextLength>, kModuleSlots> module_type_txt{};
int16_t act_mod = 0;

void get_module_type_txt(int mod_no) {
  if (mod_no < 0 || mod_no >= kModuleSlots) return;
  auto& entry = module_type_txt[mod_no];
  entry.fill('\0');
  std::strncpy(entry.data(), tpxm_test::module_type_text_double[mod_no].c_str(), entry.size() - 1);
}

}  // namespace tpxm
