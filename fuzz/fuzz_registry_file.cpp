// Registry hive files: whatever decodes must encode and decode again to the same hive.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/registry_internal.h"

namespace {

using plat::registry::detail::HiveData;

// Keys and values are compared by position, so the same entries in another order count as
// different. The sizes are checked before each loop, which keeps the indexing of b in range.
bool same(const HiveData& a, const HiveData& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (size_t k = 0; k < a.keys.size(); ++k) {
    const auto& ka = a.keys[k];
    const auto& kb = b.keys[k];
    if (ka.path != kb.path || ka.values.size() != kb.values.size()) return false;
    for (size_t v = 0; v < ka.values.size(); ++v)
      if (ka.values[v].name != kb.values[v].name || ka.values[v].type != kb.values[v].type ||
          ka.values[v].data != kb.values[v].data)
        return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HiveData hive;
  // The view has an explicit length, so zero bytes in the input do not end it.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (plat::registry::detail::decode_hive(text, &hive) != plat::registry::kOk) return 0;
  HiveData again;
  // The comparison runs only when the second decoding succeeded; a failure there aborts as well,
  // because the text came from the encoder itself.
  if (plat::registry::detail::decode_hive(plat::registry::detail::encode_hive(hive), &again) !=
          plat::registry::kOk ||
      !same(hive, again))
    std::abort();
  return 0;
}
