// Double of the FPGA version text of a module line: "- V" and the version in hexadecimal.
#include <cstdio>

#include "app/shell/firmware_services.h"
#include "tpxlib/tpx_library.h"

namespace tpxm {

void get_fpga_version_text(int16_t mod_no, char* text) {
  if (mod_no < 0 || mod_no >= tpx::kMaxModules) {
    std::snprintf(text, 16, "- ??");
    return;
  }
  std::snprintf(text, 16, "- V%x", static_cast<unsigned>(static_cast<uint16_t>(tpx::FPGA_ver[mod_no])));
}

}  // namespace tpxm
