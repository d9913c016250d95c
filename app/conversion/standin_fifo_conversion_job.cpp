// Stand-in of the FIFO conversion panel's inputs to the conversion engine until the panel is built.
#include "app/conversion/fifo_conversion_job.h"

#include <cstring>

namespace tpxm {

int32_t create_fcs_file = 0;
char set_fname[kConvNameLength] = {};
char s_fname[kConvNameLength] = {};
char f_fname[kConvNameLength] = {};
double ftime = 0.0, c_time = 0.0, mtime = 0.0;
int32_t curves = 1;
int32_t rout_chan = 1, first_rout_chan = 0, ignore_routing = 0;
int32_t sfile_valid = 0;

void fifo_conversion_job_reset() {
  create_fcs_file = 0;
  std::memset(set_fname, 0, sizeof set_fname);
  std::memset(s_fname, 0, sizeof s_fname);
  std::memset(f_fname, 0, sizeof f_fname);
  ftime = c_time = mtime = 0.0;
  curves = 1;
  rout_chan = 1;
  first_rout_chan = ignore_routing = 0;
  sfile_valid = 0;
}

}  // namespace tpxm
