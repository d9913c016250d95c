// The command-line settings and their values when none is given.
#include "app/shell/command_line.h"

namespace tpxm {

int16_t sim_switch = 0;
int16_t sim_mver_switch = 0;
int16_t hard_switch = 0;
int16_t sim_mod_no = 0;
int16_t first_mod_no = 0;
int16_t raw_switch = 0;
int16_t log_fifo = 0;
int16_t phot_from_file = 0;
int16_t run_hist = 0;
int16_t overwrite_default_set = 0;
int force_start = 0;
std::array<std::string, 8> phot_fname, log_fname;

void command_line_reset() {
  sim_switch = 0;
  sim_mver_switch = 0;
  hard_switch = 0;
  sim_mod_no = 0;
  first_mod_no = 0;
  raw_switch = 0;
  log_fifo = 0;
  phot_from_file = 0;
  run_hist = 0;
  overwrite_default_set = 0;
  force_start = 0;
  for (auto& n : phot_fname) n.clear();
  for (auto& n : log_fname) n.clear();
}

}  // namespace tpxm
