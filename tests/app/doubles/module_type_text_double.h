// Control of the module-type-text double: the text each slot gets.
#pragma once

#include <array>
#include <string>

#include "app/params/parameter_tables.h"

namespace tpxm_test {

extern std::array<std::string, tpxm::kModuleSlots> module_type_text_double;

}  // namespace tpxm_test
