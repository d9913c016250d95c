// The write-enable codes of EEPROM writes.
#include "common/write_enable.h"

#include <cstdlib>

namespace qd {

bool write_enable_code_accepted(const char* variable, uint16_t default_code, uint16_t code) {
  uint32_t expected = default_code;
  bool valid = true;
  if (const char* env = std::getenv(variable); env != nullptr && *env != '\0') {
    char* end = nullptr;
    const unsigned long v = std::strtoul(env, &end, 0);
    valid = end != nullptr && *end == '\0' && v <= 0xFFFF && *env != '-';
    expected = static_cast<uint32_t>(v & 0xFFFF);
  }
  // every bit is compared, whatever the first difference
  volatile uint32_t diff = (expected ^ code) & 0xFFFF;
  return valid & (diff == 0);
}

}  // namespace qd
