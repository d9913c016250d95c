// The globals set at program start.
#include "app/shell/program_start.h"

namespace tpxm {

// Holds the start-up globals with their defaults, which program_start_reset repeats by hand, so a
// changed default has to be changed in both places.
int32_t total_block = 4096;
int32_t tau_bin = 3;
float min_cortime = 0.009999f, max_cortime = 10000.0f;
int32_t img_bank_length = 67108864;
int32_t img_bank_length1 = 0;
std::string pdata_dir;
std::string default_setdir;
std::string srv_type;
std::string client_fname;

void set_img_bank_length() {
  // Equals the default of 67,108,864, but puts back the full length after a division; the second
  // length is 0x1000 = 4,096 points longer.
  img_bank_length = 0x4000000;
  img_bank_length1 = 0x4001000;
}

void program_start_reset() {
  total_block = 4096;
  tau_bin = 3;
  min_cortime = 0.009999f;
  max_cortime = 10000.0f;
  img_bank_length = 67108864;
  img_bank_length1 = 0;
  pdata_dir.clear();
  default_setdir.clear();
  srv_type.clear();
  client_fname.clear();
}

}  // namespace tpxm
