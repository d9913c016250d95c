// The registry value of the predefined setups: what decodes keeps to the list's limits and
// encodes and decodes again to the same entries.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/params/predefined_setups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<tpxm::SetupEntry> list = tpxm::decode_setup_list(std::span(data, size));
  if (list.size() > static_cast<size_t>(tpxm::kMaxSetups)) std::abort();
  for (const auto& e : list)
    if (e.name.size() > tpxm::kMaxSetupText || e.path.size() > tpxm::kMaxSetupText ||
        e.data_flag > 1)
      std::abort();
  const std::vector<tpxm::SetupEntry> again =
      tpxm::decode_setup_list(tpxm::encode_setup_list(list));
  if (again.size() != list.size()) std::abort();
  for (size_t i = 0; i < list.size(); ++i)
    if (again[i].name != list[i].name || again[i].path != list[i].path ||
        again[i].data_flag != list[i].data_flag)
      std::abort();
  return 0;
}
