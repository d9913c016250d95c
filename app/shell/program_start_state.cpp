// The globals set at program start.
#include "app/shell/program_start.h"

namespace tpxm {

int32_t total_block = 4096;
int32_t img_bank_length = 67108864;
std::string pdata_dir;
std::string default_setdir;
std::string srv_type;
std::string client_fname;

void program_start_reset() {
  total_block = 4096;
  img_bank_length = 67108864;
  pdata_dir.clear();
  default_setdir.clear();
  srv_type.clear();
  client_fname.clear();
}

}  // namespace tpxm
