// Stand-in of the data-file conversion panel until it is built: its settings as plain globals
// and a block-list fill that lists nothing.
#include "app/conversion/wfx_conversion_panel.h"

#include <algorithm>
#include <iterator>

namespace tpxm {

int32_t file_format = 0;
char wfx_fname[qd::kFileNameSize] = {};
char d_fname[qd::kFileNameSize] = {};
std::string d_fname_ext = ".wfx";
std::string dfile_dir;
int32_t dfile_valid = 0;
int32_t wfxfile_valid = 0;
int32_t conv_act_kb = 0;

void fill_conv_block_list() {}

void wfx_conversion_panel_reset() {
  file_format = 0;
  std::fill(std::begin(wfx_fname), std::end(wfx_fname), '\0');
  std::fill(std::begin(d_fname), std::end(d_fname), '\0');
  d_fname_ext = ".wfx";
  dfile_dir.clear();
  dfile_valid = 0;
  wfxfile_valid = 0;
  conv_act_kb = 0;
}

}  // namespace tpxm
